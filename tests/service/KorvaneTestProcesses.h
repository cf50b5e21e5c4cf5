#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <unistd.h>

// The processes (zombies aside) whose argument vector mentions `needle`, such as a test's own
// temporary folder; a test checks this is empty when it ends, so nothing it started lives on.
inline QList<qint32> korvaneLiveProcessesMentioning(const QString& needle)
{
    QList<qint32> found;
    const QByteArray encodedNeedle = QFile::encodeName(needle);
    const QStringList names = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        bool ok = false;
        const qint32 pid = name.toInt(&ok);
        if (!ok || pid == ::getpid())
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly) || !cmdline.readAll().contains(encodedNeedle))
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue; // gone meanwhile
        const QByteArray fields = stat.readAll();
        const qsizetype afterName = fields.lastIndexOf(')');
        if (afterName >= 0 && fields.mid(afterName + 2, 1) == "Z")
            continue;
        found.append(pid);
    }
    return found;
}
