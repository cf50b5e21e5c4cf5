/*
 * Reads the router's listeners and port bases out of the service's configuration JSON, with the
 * built-in defaults filling the gaps. KorvaneConfig hands its router record to
 * KorvaneRouterConfig, and a failed read comes back as an error instead of a half-filled value.
 */
#include "KorvaneConfig.h"

#include "KorvaneJson.h"
#include "KorvaneLoopback.h"

using namespace Qt::StringLiterals;

KorvaneDecoded<KorvaneRouterConfig> KorvaneRouterConfig::fromJson(const KorvaneJson& json, const QString& where)
{
    KorvaneJsonReader in(json, where);
    KorvaneRouterConfig router;
    router.httpProxy = in.string({"http_proxy", "HTTPProxy"}, router.httpProxy);
    router.socks5Proxy = in.string({"socks5_proxy", "SOCKS5Proxy"}, router.socks5Proxy);
    // Kept apart from the record until the reader is known to have succeeded, because it still has
    // to be normalised.
    const QString pac = in.string({"pac_listen", "PACListen"}, router.pacListen);
    router.profileHTTPProxyBase =
        in.integer<qint64>({"profile_http_proxy_base", "ProfileHTTPProxyBase"}, router.profileHTTPProxyBase);
    router.profileSOCKS5ProxyBase =
        in.integer<qint64>({"profile_socks5_proxy_base", "ProfileSOCKS5Base"}, router.profileSOCKS5ProxyBase);
    // The port bases are taken as read, with no range check here, so code that computes ports from
    // them must check the range.
    router.profileUDPPortBase =
        in.integer<qint64>({"profile_udp_port_base", "ProfileUDPPortBase"}, router.profileUDPPortBase);
    router.profileHostnameBase =
        in.string({"profile_hostname_base", "ProfileHostnameBase"}, router.profileHostnameBase);
    router.tunnelListenBase = in.integer<qint64>({"tunnel_listen_base", "TunnelListenBase"}, router.tunnelListenBase);
    // One test after all the reads covers every field above.
    if (in.failed())
        return std::unexpected(*in.error());

    // A PAC listener that is not a loopback address is not an error here: the status view falls
    // back to the default and the editor reports the problem when the user edits it.
    router.pacListen = KorvaneLoopback::normalizedAddress(pac, u"PAC server"_s).value_or(KorvaneRouterDefaults::pacListen);
    return router;
}

KorvaneDecoded<KorvaneConfig> KorvaneConfig::fromJson(const KorvaneJson& json, const QString& where)
{
    KorvaneJsonReader in(json, where);
    KorvaneConfig config;
    config.router = in.record<KorvaneRouterConfig>({"router", "Router"}, KorvaneRouterConfig{});
    return in.finish(std::move(config));
}
