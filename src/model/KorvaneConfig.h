#pragma once

#include "KorvaneJsonFwd.h"

#include <QString>

// The router's built-in settings, shared by the status reading, the editable document and the
// router settings form.
namespace KorvaneRouterDefaults {

inline const QString httpProxy = QStringLiteral("127.0.0.1:43100");
inline const QString socks5Proxy = QStringLiteral("127.0.0.1:43101");
inline const QString pacListen = QStringLiteral("127.0.0.1:43180");
inline constexpr qint64 profileHTTPProxyBase = 43110;
inline constexpr qint64 profileSOCKS5ProxyBase = 43111;
inline constexpr qint64 profileUDPPortBase = 43400;
inline const QString profileHostnameBase = QStringLiteral("korvane");
inline constexpr qint64 tunnelListenBase = 43300;

} // namespace KorvaneRouterDefaults

// The router's listeners and port bases as the status view reads them. Reading is tolerant:
// each field comes from its snake_case key, else its PascalCase key, else the default. Only the
// PAC listener is checked: it is normalised, and a value that is not a loopback "host:port"
// becomes the default, because the system proxy setting is built from it.
struct KorvaneRouterConfig {
    QString httpProxy = KorvaneRouterDefaults::httpProxy;
    QString socks5Proxy = KorvaneRouterDefaults::socks5Proxy;
    QString pacListen = KorvaneRouterDefaults::pacListen;
    qint64 profileHTTPProxyBase = KorvaneRouterDefaults::profileHTTPProxyBase;
    qint64 profileSOCKS5ProxyBase = KorvaneRouterDefaults::profileSOCKS5ProxyBase;
    qint64 profileUDPPortBase = KorvaneRouterDefaults::profileUDPPortBase;
    QString profileHostnameBase = KorvaneRouterDefaults::profileHostnameBase;
    qint64 tunnelListenBase = KorvaneRouterDefaults::tunnelListenBase;

    bool operator==(const KorvaneRouterConfig&) const = default;

    static KorvaneDecoded<KorvaneRouterConfig> fromJson(const KorvaneJson& json,
                                                        const QString& where = QStringLiteral("router"));
};

// The router part of the service's configuration (GET /api/config), read tolerantly. Every
// other key of the document is ignored here.
struct KorvaneConfig {
    KorvaneRouterConfig router;

    bool operator==(const KorvaneConfig&) const = default;

    static KorvaneDecoded<KorvaneConfig> fromJson(const KorvaneJson& json,
                                                  const QString& where = QStringLiteral("configuration"));
};
