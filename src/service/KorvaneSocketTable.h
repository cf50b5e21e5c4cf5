#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QSet>
#include <QList>
#include <QString>

#include <optional>

#include <sys/types.h>

// A TCP socket in the listening state, as the kernel's socket tables show it.
struct KorvaneListeningSocket {
    QHostAddress address;
    quint16 port = 0;
    // The socket's owner: the user whose process opened it.
    uid_t uid = 0;
    quint64 inode = 0;

    bool operator==(const KorvaneListeningSocket&) const = default;
};

// Reads who listens on a local TCP port from the kernel's socket tables (/proc/net/tcp and
// /proc/net/tcp6). The owner column of a socket is the user id of the process that opened it,
// which is what tells a service of ours from another user's program on the same port.
class KorvaneSocketTable {
public:
    explicit KorvaneSocketTable(QString procRoot = QStringLiteral("/proc"));

    // The listening sockets of one table's text, in its order. The header line, sockets in any
    // other state and lines that cannot be read are skipped.
    static QList<KorvaneListeningSocket> parseListeners(const QByteArray& table);

    // The listening sockets that take connections made to `listenAddress` ("host:port"; the
    // host an IPv4 or bracketed IPv6 address, or "localhost" for both loopback addresses):
    // those bound to the address itself, to the wildcard address of its family, or to the
    // IPv6 wildcard, which takes IPv4 connections too unless it was bound to IPv6 only (this
    // cannot be seen in the tables, so it counts). Each socket once, also when a table read while
    // sockets came and went listed it twice. Absent when the address cannot be read or neither
    // table can be read.
    std::optional<QList<KorvaneListeningSocket>> listenersFor(const QString& listenAddress) const;

    // For each of `inodes`, the processes of user `uid` that hold that socket open, in
    // ascending order; a process whose descriptors cannot be read is not among them.
    QHash<quint64, QList<qint32>> holders(const QSet<quint64>& inodes, uid_t uid) const;

    // Whether process `pid`, of user `uid`, holds socket `inode` open. Reads that one process's
    // descriptors alone: what tells that a holder found before still holds its socket.
    bool holds(qint32 pid, quint64 inode, uid_t uid) const;

    // The name of a user id, or nothing when it has none.
    static std::optional<QString> userName(uid_t uid);

private:
    QString m_procRoot;
};
