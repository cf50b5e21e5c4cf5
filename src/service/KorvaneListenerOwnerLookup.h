#pragma once

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>

#include <memory>
#include <optional>

#include <sys/types.h>

// The user that owns a socket listening on the service's address.
struct KorvaneListenerOwner {
    uid_t uid = 0;
    // The user's name; empty when the id has none.
    QString userName;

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
    virtual QCoro::Task<std::optional<QList<KorvaneListenerOwner>>> listenerOwners(QString listenAddress) = 0;

    // Reads the kernel's socket tables on a pool thread.
    static std::shared_ptr<KorvaneListenerOwnerLookup> system();
};
