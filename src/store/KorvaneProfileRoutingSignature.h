#pragma once

#include "KorvaneEditableConfig.h"

#include <QString>
#include <QStringList>

#include <optional>

// The fields of a saved profile that decide how the router reaches it. The router picks up a
// change of any of them only when it restarts; the display name, icon, colour, auth-key variable
// and control URL are not among them, so changing only those never asks for a restart.
struct KorvaneProfileRoutingSignature {
    QString backend;
    QString hostname;
    QStringList suffixes;
    bool matchRoot = false;
    bool acceptRoutes = false;
    QStringList ipRoutes;
    QString stateDir;
    QString socket;
    QString httpProxy;
    QString socks5Proxy;
    qint64 port = 0;

    bool operator==(const KorvaneProfileRoutingSignature&) const = default;

    static KorvaneProfileRoutingSignature of(const KorvaneEditableProfile& profile);

    // Whether saving `built` under `name` needs a router restart: always for a new profile and
    // for a change of name, otherwise only when the routing fields differ from `saved`.
    static bool saveNeedsRouterRestart(const std::optional<QString>& originalName, const QString& name,
                                       const std::optional<KorvaneEditableProfile>& saved,
                                       const KorvaneEditableProfile& built);
};
