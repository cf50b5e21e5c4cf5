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
    // One of them runs one of the service executables.
    service,
    // They run something else.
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
    // A process runs the service when its executable is the same file as one of
    // `serviceExecutables` (or was, under that path, before an update replaced it); with none of
    // them present, no program is told apart and every one is `unseen`.
    virtual QCoro::Task<std::optional<QList<KorvaneListenerOwner>>> listenerOwners(QString listenAddress,
                                                                                 QStringList serviceExecutables) = 0;


    // Reads the kernel's socket tables on a pool thread.
    static std::shared_ptr<KorvaneListenerOwnerLookup> system();
};
