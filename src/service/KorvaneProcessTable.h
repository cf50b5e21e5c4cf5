#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include <sys/types.h>

// One process, told apart from every other that had or will have its id: the boot it runs in,
// its id, and the moment it began (clock ticks after boot). It stays the same process whatever
// program it replaces itself with.
struct KorvaneProcessIdentity {
    QByteArray boot;
    qint32 pid = 0;
    quint64 startTime = 0;

    bool operator==(const KorvaneProcessIdentity&) const = default;

    // One line of text, and back; nothing for text that is not one.
    QByteArray encoded() const;
    static std::optional<KorvaneProcessIdentity> decoded(const QByteArray& text);
};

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

    // The identity of the process `pid` while it runs; nothing once it has gone.
    std::optional<KorvaneProcessIdentity> identityOf(qint32 pid) const;
    // Whether `process` still runs, and its real and effective user id are `uid`.
    bool stillRuns(const KorvaneProcessIdentity& process, uid_t uid) const;
    // Sends `signal` to `process` if it still runs with this owner. Returns whether it was sent.
    bool signalIfStillRunning(const KorvaneProcessIdentity& process, uid_t uid, int signal) const;

    // The start time (the 22nd field) of a /proc/PID/stat text.
    static std::optional<quint64> startTimeIn(const QByteArray& stat);

    // The argument vector as the kernel shows it in /proc/PID/cmdline: each argument in the
    // file-name encoding, followed by a NUL byte.
    static QByteArray encodedArguments(const QStringList& arguments);

    // Whether a /proc/PID/status text names `uid` as both the real and the effective user id.
    static bool isOwnedBy(const QByteArray& status, uid_t uid);

private:
    QByteArray readEntry(qint32 pid, const char* name) const;
    QByteArray bootIdentifier() const;

    QString m_procRoot;
};
