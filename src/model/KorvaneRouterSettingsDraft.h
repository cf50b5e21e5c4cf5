#pragma once

#include "KorvaneDraftError.h"
#include "KorvaneEditableConfig.h"

#include <QString>

// The editable, all-text form of the router section: the three loopback listeners, the base
// ports of the profiles' proxies and UDP ports, the host-name base and the tunnels' base port.
// A default-constructed draft holds the router defaults.
struct KorvaneRouterSettingsDraft {
    QString httpProxy = KorvaneRouterDefaults::httpProxy;
    QString socks5Proxy = KorvaneRouterDefaults::socks5Proxy;
    QString pacListen = KorvaneRouterDefaults::pacListen;
    QString profileHTTPProxyBase = QString::number(KorvaneRouterDefaults::profileHTTPProxyBase);
    QString profileSOCKS5ProxyBase = QString::number(KorvaneRouterDefaults::profileSOCKS5ProxyBase);
    QString profileUDPPortBase = QString::number(KorvaneRouterDefaults::profileUDPPortBase); // 0 allowed
    QString profileHostnameBase = KorvaneRouterDefaults::profileHostnameBase;
    QString tunnelListenBase = QString::number(KorvaneRouterDefaults::tunnelListenBase);

    bool operator==(const KorvaneRouterSettingsDraft&) const = default;

    // The draft of the router defaults.
    static KorvaneRouterSettingsDraft empty() { return {}; }
    // The draft of a stored router section: texts copied, numbers written in decimal.
    static KorvaneRouterSettingsDraft fromRouter(const KorvaneEditableRouterConfig& router);

    // The router section to store, with normalised addresses and host-name base, or the first
    // failing check's message. Every field is checked on its own first; only then are the ports
    // compared, and the later of two clashing entries is named.
    KorvaneValidated<KorvaneEditableRouterConfig> makeRouter() const;
};
