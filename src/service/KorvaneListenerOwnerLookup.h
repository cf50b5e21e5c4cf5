#pragma once

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include <sys/types.h>

// What runs in the processes that hold a listening socket, as far as this user can see them.
enum class KorvaneListenerProgram {
    // No process holding the socket could be seen (another user's, or none found in time).
    unseen,
    // One of them is the service: the process Korvane started, or one that runs one of the
    // service executables.
    service,
    // They run something else, as far as their process tells: only their answers can tell
    // whether it is the service (started another way, or from a file that has changed since).
    other,
};

// The user that owns a socket listening on the service's address.
struct KorvaneListenerOwner {
    uid_t uid = 0;
    // The user's name; empty when the id has none.
    QString userName;
    // For all of this user's sockets there: `other` when any of them is held by another program
    // only, else `service` when one is held by the service, else `unseen`.
    KorvaneListenerProgram program = KorvaneListenerProgram::unseen;
    // This user's sockets there (their inode numbers) and the processes seen holding them (for
    // this user only), in the order found: while both stay the same, the same program listens.
    QList<quint64> sockets = {};
    QList<qint32> holders = {};
    // The executable of a process of this user holding one of them that is not the service,
    // where one is seen; empty otherwise.
    QString executable = {};

    bool operator==(const KorvaneListenerOwner&) const = default;
};

// Who listens on the service's address. The store asks before it takes a program that answers
// there for its service, and before a refresh that may hand it a secret: another user's
// program holding the port must never receive the control token or a tunnel password.
// Tests put a fake in its place.
class KorvaneListenerOwnerLookup {
public:
    virtual ~KorvaneListenerOwnerLookup() = default;

    // The owners of the sockets listening on `listenAddress` ("host:port"), each user once,
    // in the order found; empty when nothing listens there; absent when it cannot be told.
    // A process is the service when it is `startedProcess` (the process Korvane started, 0 for
    // none: a wrapper script that replaces itself with the service keeps its id), or when its
    // executable is the same file as one of `serviceExecutables` (or was, under that path,
    // before an update replaced it).
    virtual QCoro::Task<std::optional<QList<KorvaneListenerOwner>>>
    listenerOwners(QString listenAddress, QStringList serviceExecutables, qint64 startedProcess) = 0;

    // Reads the kernel's socket tables on a pool thread. Which processes hold a socket is found
    // once for each socket: while the process found still holds it, later lookups read that
    // one process's descriptors instead of every process's.
    static std::shared_ptr<KorvaneListenerOwnerLookup> system();
    // The same over another folder in place of /proc (for tests), with a memory of its own.
    static std::shared_ptr<KorvaneListenerOwnerLookup> reading(QString procRoot);
};
