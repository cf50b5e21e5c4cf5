#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The bytes of a hand-written file under tests/fixtures, or an empty array when it cannot be
// read (tests compare against expected content, so a missing file fails them visibly).
inline QByteArray korvaneFixture(const QString& relativePath)
{
    QFile file(QStringLiteral(KORVANE_FIXTURES_DIR "/") + relativePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}
