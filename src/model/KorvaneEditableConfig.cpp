/*
 * Converts the service's configuration document between JSON and plain value structs, with a
 * fromJson() and a toJson() for each section. A fromJson() fills a fresh struct through a
 * KorvaneJsonReader and ends in finish(), which yields the record or an error; a toJson() chains
 * the fields into a KorvaneJsonWriter. KorvaneEditableConfig joins the sections and walks the
 * profiles itself, since their keys are profile names rather than fixed ones. Each key is spelled
 * separately for reading and for writing, and the two spellings must match or the value is lost on
 * the way back to the service.
 */
#include "KorvaneEditableConfig.h"

#include "KorvaneJson.h"
#include "KorvaneProfileAppearance.h"

using namespace Qt::StringLiterals;

KorvaneDecoded<KorvaneEditableRouterConfig> KorvaneEditableRouterConfig::fromJson(const KorvaneJson& json,
                                                                                  const QString& where)
{
    KorvaneJsonReader in(json, where);
    KorvaneEditableRouterConfig router;
    // Each fallback is the value the new struct already holds, so the defaults stay in the
    // header's member initialisers alone. A document without "PACListen", for example, reads as
    // KorvaneRouterDefaults::pacListen.
    router.httpProxy = in.string("HTTPProxy", router.httpProxy);
    router.socks5Proxy = in.string("SOCKS5Proxy", router.socks5Proxy);
    router.pacListen = in.string("PACListen", router.pacListen);
    router.profileHTTPProxyBase = in.integer<qint64>("ProfileHTTPProxyBase", router.profileHTTPProxyBase);
    // The key is shorter than the field name: it lacks the "Proxy" that its HTTP counterpart has.
    // toJson() spells it the same way, so a change on one side alone breaks the round trip.
    router.profileSOCKS5ProxyBase = in.integer<qint64>("ProfileSOCKS5Base", router.profileSOCKS5ProxyBase);
    router.profileUDPPortBase = in.integer<qint64>("ProfileUDPPortBase", router.profileUDPPortBase);
    router.profileHostnameBase = in.string("ProfileHostnameBase", router.profileHostnameBase);
    router.tunnelListenBase = in.integer<qint64>("TunnelListenBase", router.tunnelListenBase);
    return in.finish(std::move(router));
}

KorvaneJson KorvaneEditableRouterConfig::toJson() const
{
    KorvaneJsonWriter out;
    out.put("HTTPProxy", httpProxy)
        .put("SOCKS5Proxy", socks5Proxy)
        .put("PACListen", pacListen)
        .put("ProfileHTTPProxyBase", profileHTTPProxyBase)
        .put("ProfileSOCKS5Base", profileSOCKS5ProxyBase)
        .put("ProfileUDPPortBase", profileUDPPortBase)
        .put("ProfileHostnameBase", profileHostnameBase)
        .put("TunnelListenBase", tunnelListenBase);
    return std::move(out).json();
}

KorvaneDecoded<KorvaneEditableTailscaleConfig> KorvaneEditableTailscaleConfig::fromJson(const KorvaneJson& json,
                                                                                        const QString& where)
{
    KorvaneJsonReader in(json, where);
    KorvaneEditableTailscaleConfig tailscale;
    // No fallback is passed here, unlike in the router section: a missing key is an error, not an
    // empty program name.
    tailscale.tailscaleBin = in.requiredString("TailscaleBin");
    tailscale.tailscaledBin = in.requiredString("TailscaledBin");
    return in.finish(std::move(tailscale));
}

KorvaneJson KorvaneEditableTailscaleConfig::toJson() const
{
    KorvaneJsonWriter out;
    out.put("TailscaleBin", tailscaleBin).put("TailscaledBin", tailscaledBin);
    return std::move(out).json();
}

KorvaneDecoded<KorvaneEditablePathsConfig> KorvaneEditablePathsConfig::fromJson(const KorvaneJson& json,
                                                                                const QString& where)
{
    KorvaneJsonReader in(json, where);
    KorvaneEditablePathsConfig paths;
    paths.appSupportDir = in.requiredString("AppSupportDir");
    paths.configDir = in.requiredString("ConfigDir");
    return in.finish(std::move(paths));
}

KorvaneJson KorvaneEditablePathsConfig::toJson() const
{
    KorvaneJsonWriter out;
    out.put("AppSupportDir", appSupportDir).put("ConfigDir", configDir);
    return std::move(out).json();
}

KorvaneDecoded<KorvaneEditableSecurityConfig> KorvaneEditableSecurityConfig::fromJson(const KorvaneJson& json,
                                                                                      const QString& where)
{
    KorvaneJsonReader in(json, where);
    KorvaneEditableSecurityConfig security;
    // The struct's initialisers are not offered as fallbacks, so a switch missing from the
    // document is reported rather than quietly read as its default.
    security.requireLoopbackListeners = in.requiredBoolean("RequireLoopbackListeners");
    security.allowCrossProfileFallback = in.requiredBoolean("AllowCrossProfileFallback");
    security.allowIPLiterals = in.requiredBoolean("AllowIPLiterals");
    security.allowUnknownTSNet = in.requiredBoolean("AllowUnknownTSNet");
    return in.finish(std::move(security));
}

KorvaneJson KorvaneEditableSecurityConfig::toJson() const
{
    KorvaneJsonWriter out;
    out.put("RequireLoopbackListeners", requireLoopbackListeners)
        .put("AllowCrossProfileFallback", allowCrossProfileFallback)
        .put("AllowIPLiterals", allowIPLiterals)
        .put("AllowUnknownTSNet", allowUnknownTSNet);
    return std::move(out).json();
}

const QSet<QString>& KorvaneEditableProfile::validIcons()
{
    // Forwarded to the class that fromJson() resolves icons and colours with, so there is no
    // second list here to keep in step.
    return KorvaneProfileAppearance::iconIds();
}

const QSet<QString>& KorvaneEditableProfile::validColors()
{
    return KorvaneProfileAppearance::colorIds();
}

KorvaneDecoded<KorvaneEditableProfile> KorvaneEditableProfile::fromJson(const KorvaneJson& json, const QString& where)
{
    KorvaneJsonReader in(json, where);
    KorvaneEditableProfile profile;
    // Must be read before the icon and the colour, which are resolved against this name; read
    // after them, it would still be empty when their defaults are chosen.
    profile.displayName = in.string("DisplayName");
    profile.icon = KorvaneProfileAppearance::resolvedIcon(in.string("Icon"), profile.displayName);
    profile.color = KorvaneProfileAppearance::resolvedColor(in.string("Color"), profile.displayName);
    // The one string of a profile that is given a fallback: without the key the backend stays
    // "tsnet".
    profile.backend = in.string("Backend", profile.backend);
    profile.hostname = in.string("Hostname");
    profile.authKeyEnv = in.string("AuthKeyEnv");
    profile.controlURL = in.string("ControlURL");
    profile.suffixes = in.stringList("Suffixes");
    profile.matchRoot = in.boolean("MatchRoot");
    profile.acceptRoutes = in.boolean("AcceptRoutes");
    profile.ipRoutes = in.stringList("IPRoutes");
    profile.stateDir = in.string("StateDir");
    profile.socket = in.string("Socket");
    profile.httpProxy = in.string("HTTPProxy");
    profile.socks5Proxy = in.string("SOCKS5Proxy");
    profile.port = in.integer<qint64>("Port", 0);
    return in.finish(std::move(profile));
}

KorvaneJson KorvaneEditableProfile::toJson() const
{
    // No field is skipped for being empty or at its default; all of them go to the writer.
    KorvaneJsonWriter out;
    out.put("DisplayName", displayName)
        .put("Icon", icon)
        .put("Color", color)
        .put("Backend", backend)
        .put("Hostname", hostname)
        .put("AuthKeyEnv", authKeyEnv)
        .put("ControlURL", controlURL)
        .put("Suffixes", suffixes)
        .put("MatchRoot", matchRoot)
        .put("AcceptRoutes", acceptRoutes)
        .put("IPRoutes", ipRoutes)
        .put("StateDir", stateDir)
        .put("Socket", socket)
        .put("HTTPProxy", httpProxy)
        .put("SOCKS5Proxy", socks5Proxy)
        .put("Port", port);
    return std::move(out).json();
}

KorvaneEditableConfig KorvaneEditableConfig::emptyForFirstProfile()
{
    // The router keeps its defaults and the profile map stays empty. Only the version and the
    // sections that must be complete on reading are filled in.
    KorvaneEditableConfig config;
    config.version = 1;
    config.tailscale = {u"tailscale"_s, u"tailscaled"_s};
    // Written in the "~/" form the service expands itself: this platform's data folder for Korvane.
    config.paths = {u"~/.local/share/Korvane"_s, u"~/.config/korvane"_s};
    // Filled by position, in the order the header declares the members: requireLoopbackListeners
    // is on, the other three are off. Reordering the members there would silently switch on a
    // different one.
    config.security = {true, false, false, false};
    return config;
}

KorvaneDecoded<KorvaneEditableConfig> KorvaneEditableConfig::fromJson(const KorvaneJson& json, const QString& where)
{
    KorvaneJsonReader in(json, where);
    KorvaneEditableConfig config;
    config.version = in.requiredInteger<qint64>("Version");
    // A section that yields no record leaves its initial value in place and reading goes on; the
    // outcome is settled by finish() at the end.
    if (auto router = in.requiredRecord<KorvaneEditableRouterConfig>("Router"))
        config.router = std::move(*router);
    if (auto tailscale = in.requiredRecord<KorvaneEditableTailscaleConfig>("Tailscale"))
        config.tailscale = std::move(*tailscale);
    if (auto paths = in.requiredRecord<KorvaneEditablePathsConfig>("Paths"))
        config.paths = std::move(*paths);
    // A null pointer means there is no object to walk, so the loop is skipped.
    if (const KorvaneJson* profiles = in.requiredObject("Profiles")) {
        const QString profilesWhere = in.path("Profiles");
        for (auto member = profiles->begin(); member != profiles->end(); ++member) {
            const QString name = KorvaneJsonText::fromStd(member.key());
            // The profile's name is appended to the path, so an error in profile "Work" is placed
            // at a path ending in ".Work".
            KorvaneDecoded<KorvaneEditableProfile> profile =
                KorvaneEditableProfile::fromJson(member.value(), profilesWhere + u'.' + name);
            if (!profile) {
                // Each profile is decoded by a reader of its own, so its error has to be handed to
                // this one by hand, or finish() would not learn of it. The first bad profile ends
                // the loop.
                in.failWith(profile.error());
                break;
            }
            config.profiles.insert(name, std::move(*profile));
        }
    }
    if (auto security = in.requiredRecord<KorvaneEditableSecurityConfig>("Security"))
        config.security = *security;
    return in.finish(std::move(config));
}

KorvaneJson KorvaneEditableConfig::toJson() const
{
    // Made an object up front, so that "Profiles" is still an object when there are no profiles,
    // which is what fromJson() requires.
    KorvaneJson profileMap = KorvaneJson::object();
    for (auto it = profiles.cbegin(); it != profiles.cend(); ++it)
        profileMap[KorvaneJsonText::toStd(it.key())] = it.value().toJson();
    KorvaneJsonWriter out;
    out.put("Version", version)
        .put("Router", router.toJson())
        .put("Tailscale", tailscale.toJson())
        .put("Paths", paths.toJson())
        .put("Profiles", std::move(profileMap))
        .put("Security", security.toJson());
    return std::move(out).json();
}
