#pragma once

#include "KorvaneConfig.h"
#include "KorvaneJsonFwd.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

// The service's whole configuration document (GET /api/config, written back with
// POST /api/config?force=true), PascalCase JSON. The top level and the "Tailscale", "Paths" and
// "Security" sections must be complete; "Router" and each profile are read tolerantly. Keys this
// document does not name are dropped on reading, so a written document holds only these keys.
// Every integer is signed 64-bit.

// The "Router" section, taken as it stands: no trimming, normalising or range checks here.
struct KorvaneEditableRouterConfig {
    QString httpProxy = KorvaneRouterDefaults::httpProxy;
    QString socks5Proxy = KorvaneRouterDefaults::socks5Proxy;
    QString pacListen = KorvaneRouterDefaults::pacListen;
    qint64 profileHTTPProxyBase = KorvaneRouterDefaults::profileHTTPProxyBase;
    qint64 profileSOCKS5ProxyBase = KorvaneRouterDefaults::profileSOCKS5ProxyBase;
    qint64 profileUDPPortBase = KorvaneRouterDefaults::profileUDPPortBase;
    QString profileHostnameBase = KorvaneRouterDefaults::profileHostnameBase;
    qint64 tunnelListenBase = KorvaneRouterDefaults::tunnelListenBase;

    bool operator==(const KorvaneEditableRouterConfig&) const = default;

    static KorvaneDecoded<KorvaneEditableRouterConfig> fromJson(const KorvaneJson& json, const QString& where);
    KorvaneJson toJson() const;
};

// The "Tailscale" section: where the service finds the Tailscale programs.
struct KorvaneEditableTailscaleConfig {
    QString tailscaleBin;
    QString tailscaledBin;

    bool operator==(const KorvaneEditableTailscaleConfig&) const = default;

    static KorvaneDecoded<KorvaneEditableTailscaleConfig> fromJson(const KorvaneJson& json, const QString& where);
    KorvaneJson toJson() const;
};

// The "Paths" section: the service's data and configuration folders.
struct KorvaneEditablePathsConfig {
    QString appSupportDir;
    QString configDir;

    bool operator==(const KorvaneEditablePathsConfig&) const = default;

    static KorvaneDecoded<KorvaneEditablePathsConfig> fromJson(const KorvaneJson& json, const QString& where);
    KorvaneJson toJson() const;
};

// The "Security" section.
struct KorvaneEditableSecurityConfig {
    bool requireLoopbackListeners = true;
    bool allowCrossProfileFallback = false;
    bool allowIPLiterals = false;
    bool allowUnknownTSNet = false;

    bool operator==(const KorvaneEditableSecurityConfig&) const = default;

    static KorvaneDecoded<KorvaneEditableSecurityConfig> fromJson(const KorvaneJson& json, const QString& where);
    KorvaneJson toJson() const;
};

// One member of "Profiles"; its name is the member's key. Every key is optional. On reading, an
// icon or colour outside the appearance tables is replaced by the default for the display name;
// writing stores the values as they are.
struct KorvaneEditableProfile {
    QString displayName;
    QString icon;
    QString color;
    QString backend = QStringLiteral("tsnet");
    QString hostname;
    QString authKeyEnv;
    QString controlURL;
    QStringList suffixes;
    bool matchRoot = false;
    bool acceptRoutes = false;
    QStringList ipRoutes;
    QString stateDir;
    QString socket;
    QString httpProxy;
    QString socks5Proxy;
    qint64 port = 0;

    bool operator==(const KorvaneEditableProfile&) const = default;

    // The ids of the icon and colour tables.
    static const QSet<QString>& validIcons();
    static const QSet<QString>& validColors();

    static KorvaneDecoded<KorvaneEditableProfile> fromJson(const KorvaneJson& json, const QString& where);
    KorvaneJson toJson() const;
};

struct KorvaneEditableConfig {
    qint64 version = 1;
    KorvaneEditableRouterConfig router;
    KorvaneEditableTailscaleConfig tailscale;
    KorvaneEditablePathsConfig paths;
    // Keyed by profile name; a sorted map, so a written document is the same for the same content.
    QMap<QString, KorvaneEditableProfile> profiles;
    KorvaneEditableSecurityConfig security;

    bool operator==(const KorvaneEditableConfig&) const = default;

    // The document to start from when a profile is saved before any document came from the
    // service.
    static KorvaneEditableConfig emptyForFirstProfile();

    static KorvaneDecoded<KorvaneEditableConfig> fromJson(const KorvaneJson& json,
                                                          const QString& where = QStringLiteral("configuration"));
    KorvaneJson toJson() const;
};
