#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <sys/types.h>

// Finds and signals processes by their exact argument vector and their owner, read from the
// kernel's process table (/proc). Comparing the argument vector itself, not a line of words
// joined with blanks, means an argument that contains a blank can never pass for two.
class KorvaneProcessTable {
public:
    explicit KorvaneProcessTable(QString procRoot = QStringLiteral("/proc"));

    // The ids of the processes whose real and effective user id are `uid` and whose argument
    // vector is exactly `arguments` (program path first), in ascending order.
    QList<qint32> matchingProcessIdentifiers(const QStringList& arguments, uid_t uid) const;

    // Whether the process `pid` still has exactly these arguments and this owner.
    bool stillMatches(qint32 pid, const QStringList& arguments, uid_t uid) const;

    // Sends `signal` to each process that still matches when it is its turn; a process that
    // has gone or now runs something else is skipped. Returns how many were signalled.
    int signalIfStillMatching(const QList<qint32>& pids, const QStringList& arguments, uid_t uid, int signal) const;

    // The argument vector as the kernel shows it in /proc/PID/cmdline: each argument in the
    // file-name encoding, followed by a NUL byte.
    static QByteArray encodedArguments(const QStringList& arguments);

    // Whether a /proc/PID/status text names `uid` as both the real and the effective user id.
    static bool isOwnedBy(const QByteArray& status, uid_t uid);

private:
    QByteArray readEntry(qint32 pid, const char* name) const;

    QString m_procRoot;
};
