#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// A system tool that ended with a non-zero status while the auto-proxy setting was read or
// changed.
struct KorvanePACCommandError {
    QString executable;    // the tool's path as called
    QStringList arguments; // the arguments as called
    qint32 status = 0;     // the non-zero status
    QString output;        // what the tool printed (standard output, then standard error)

    // "<executable> <arguments…> exited with status <status>", then ": <output>" when the tool
    // printed anything. A tool answered on this desktop by KorvaneDesktopProxyCommandRunner (called
    // by its bare name) never ran: its answer names what did, and is the description alone.
    QString description() const;

    bool operator==(const KorvanePACCommandError&) const = default;
};
