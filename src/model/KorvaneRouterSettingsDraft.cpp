/*
 * Converts the router section between its stored form and the all-text draft. fromRouter fills a
 * draft for editing; makeRouter goes the other way, checking the fields one by one and returning
 * at the first error, then comparing the ports, and at last building the result from the checked
 * values instead of the draft's raw text. The port comparison relies on the earlier checks, since
 * it reads numbers out of addresses that have already been normalised.
 */
#include "KorvaneRouterSettingsDraft.h"

#include "KorvaneLoopback.h"
#include "KorvaneText.h"

#include <QList>
#include <QSet>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The host-name base: trimmed, lower-cased, letters, digits and inner hyphens. No length limit:
// the service adds each profile's own part to it.
KorvaneValidated<QString> hostnameBase(const QString& text)
{
    // Lower-casing comes before the character check, which accepts only a-z: " My-Mac " becomes
    // "my-mac" and passes.
    const QString base = KorvaneText::trimmed(text).toLower();
    if (base.isEmpty())
        return korvaneDraftFailure(u"Hostname base is required."_s);
    // all_of is true for an empty text, so the empty case has to be handled before this. Letters
    // outside ASCII, such as "ü", are refused.
    const bool allowed = std::all_of(base.cbegin(), base.cend(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-';
    });
    if (!allowed || base.startsWith(u'-') || base.endsWith(u'-'))
        return korvaneDraftFailure(u"Hostname base can contain letters, numbers, and hyphens only."_s);
    return base;
}

// The port of an address that normalizedAddress has already accepted.
int portOf(const QString& normalizedAddress)
{
    // Searches from the end, so colons inside a bracketed IPv6 host do not matter: "[::1]:8080"
    // gives 8080. toInt returns 0 for text that is not a number, hence the need for an accepted
    // address.
    return normalizedAddress.mid(normalizedAddress.lastIndexOf(u':') + 1).toInt();
}

} // namespace

KorvaneRouterSettingsDraft KorvaneRouterSettingsDraft::fromRouter(const KorvaneEditableRouterConfig& router)
{
    // Each default is overwritten below. A field added to the draft must be copied here as well,
    // or the editor would show its default in place of the stored value.
    KorvaneRouterSettingsDraft draft;
    draft.httpProxy = router.httpProxy;
    draft.socks5Proxy = router.socks5Proxy;
    draft.pacListen = router.pacListen;
    draft.profileHTTPProxyBase = QString::number(router.profileHTTPProxyBase);
    draft.profileSOCKS5ProxyBase = QString::number(router.profileSOCKS5ProxyBase);
    draft.profileUDPPortBase = QString::number(router.profileUDPPortBase);
    draft.profileHostnameBase = router.profileHostnameBase;
    draft.tunnelListenBase = QString::number(router.tunnelListenBase);
    return draft;
}

KorvaneValidated<KorvaneEditableRouterConfig> KorvaneRouterSettingsDraft::makeRouter() const
{
    const QString httpLabel = u"HTTP proxy"_s;
    const QString socksLabel = u"SOCKS5 proxy"_s;
    const QString pacLabel = u"PAC server"_s;
    const QString httpBaseLabel = u"Profile HTTP base"_s;
    const QString socksBaseLabel = u"Profile SOCKS5 base"_s;
    const QString tunnelBaseLabel = u"Tunnel base port"_s;

    const auto http = KorvaneLoopback::normalizedAddress(httpProxy, httpLabel);
    if (!http)
        return std::unexpected(http.error());
    const auto socks = KorvaneLoopback::normalizedAddress(socks5Proxy, socksLabel);
    if (!socks)
        return std::unexpected(socks.error());
    const auto pac = KorvaneLoopback::normalizedAddress(pacListen, pacLabel);
    if (!pac)
        return std::unexpected(pac.error());
    const auto httpBase = KorvaneLoopback::port(profileHTTPProxyBase, httpBaseLabel);
    if (!httpBase)
        return std::unexpected(httpBase.error());
    const auto socksBase = KorvaneLoopback::port(profileSOCKS5ProxyBase, socksBaseLabel);
    if (!socksBase)
        return std::unexpected(socksBase.error());
    // The extra argument belongs to the one base that may be 0; the clash test further down leaves
    // that 0 out.
    const auto udpBase = KorvaneLoopback::port(profileUDPPortBase, u"Profile UDP base"_s, true);
    if (!udpBase)
        return std::unexpected(udpBase.error());
    const auto hostBase = hostnameBase(profileHostnameBase);
    if (!hostBase)
        return std::unexpected(hostBase.error());
    const auto tunnelBase = KorvaneLoopback::port(tunnelListenBase, tunnelBaseLabel);
    if (!tunnelBase)
        return std::unexpected(tunnelBase.error());

    // Only equal numbers clash: hosts are not compared, and a base counts as its one number.
    const QList<std::pair<int, QString>> assigned{
        {portOf(*http), httpLabel},    {portOf(*socks), socksLabel},    {portOf(*pac), pacLabel},
        {*httpBase, httpBaseLabel},    {*socksBase, socksBaseLabel},    {*tunnelBase, tunnelBaseLabel},
    };
    QSet<int> seen;
    // List order decides which label is reported: with 8080 for both the HTTP proxy and the PAC
    // server, the first is recorded and the PAC server is named.
    for (const auto& [port, label] : assigned) {
        if (seen.contains(port))
            return korvaneDraftFailure(label + u" uses a port that is already assigned."_s);
        seen.insert(port);
    }
    // Compared after the loop and not as a list entry, because 0 is no port number to compare. A
    // UDP base equal to any of the six recorded ports is the one named.
    if (*udpBase != 0 && seen.contains(*udpBase))
        return korvaneDraftFailure(u"Profile UDP base uses a port that is already assigned."_s);

    KorvaneEditableRouterConfig router;
    router.httpProxy = *http;
    router.socks5Proxy = *socks;
    router.pacListen = *pac;
    router.profileHTTPProxyBase = *httpBase;
    router.profileSOCKS5ProxyBase = *socksBase;
    router.profileUDPPortBase = *udpBase;
    router.profileHostnameBase = *hostBase;
    router.tunnelListenBase = *tunnelBase;
    return router;
}
