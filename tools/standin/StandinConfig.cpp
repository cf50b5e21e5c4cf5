/*
 * Builds configuration documents with a fixed set of sections and keys, either wholly from
 * defaults or by copying a JSON document field by field into a fresh one. normalizedConfig()
 * drives the copying: it reads the loopback rule from Security, then passes it to the Router and
 * profile helpers, which supply fallbacks and, when checkValues is set, throw RequestError 400 on
 * bad values. routerSettings() turns the Router section of such a document into a plain struct.
 */
#include "StandinConfig.h"

#include "StandinAddress.h"
#include "StandinText.h"

#include <map>

namespace standin {

namespace {

// Used whole by defaultConfig() and key by key as fallbacks in normalizedRouter(). A new key also
// needs a place in that function's key list and reads, and in routerSettings() if the struct is to
// carry it.
OrderedJson routerDefaults()
{
    return OrderedJson{
        {"HTTPProxy", "127.0.0.1:43100"},
        {"SOCKS5Proxy", "127.0.0.1:43101"},
        {"PACListen", "127.0.0.1:43180"},
        {"ProfileHTTPProxyBase", 43110},
        {"ProfileSOCKS5Base", 43111},
        {"ProfileUDPPortBase", 43400},
        {"ProfileHostnameBase", "korvane"},
        {"TunnelListenBase", 43300},
    };
}

void checkListener(const std::string& value, const std::string& label, bool loopbackOnly, const std::string& prefix)
{
    const auto address = parseHostPort(value);
    if (!address)
        throw RequestError(400, prefix + label + " must be host:port");
    if (loopbackOnly && !isLoopbackHost(address->host))
        throw RequestError(400, prefix + label + " must be bound to loopback");
}

// The value stays 64-bit until it has been compared, so a huge number is rejected rather than
// wrapped into the valid range.
void checkPortBase(std::int64_t value, const std::string& label, std::int64_t lowest, const std::string& prefix)
{
    if (value < lowest || value > 65535)
        throw RequestError(400, prefix + label + " must be in " + std::to_string(lowest) + "-65535");
}

OrderedJson normalizedRouter(const JsonFields& router, bool loopbackOnly, bool checkValues)
{
    router.onlyKeys({"HTTPProxy", "SOCKS5Proxy", "PACListen", "ProfileHTTPProxyBase", "ProfileSOCKS5Base",
                     "ProfileUDPPortBase", "ProfileHostnameBase", "TunnelListenBase"});
    const OrderedJson defaults = routerDefaults();
    OrderedJson out;
    // The keys looped over here and below must exist in routerDefaults(), because the lookup in a
    // const document does not create missing entries.
    for (const char* key : {"HTTPProxy", "SOCKS5Proxy", "PACListen"})
        out[key] = router.text(key, defaults[key].get<std::string>());
    for (const char* key : {"ProfileHTTPProxyBase", "ProfileSOCKS5Base", "ProfileUDPPortBase"})
        out[key] = router.integer(key, defaults[key].get<std::int64_t>());
    // These two fallbacks repeat the values in routerDefaults(); change both places together, or a
    // document without the keys will differ from the default configuration.
    out["ProfileHostnameBase"] = router.text("ProfileHostnameBase", "korvane");
    out["TunnelListenBase"] = router.integer("TunnelListenBase", 43300);

    // Without checkValues the fields have still been read through JsonFields and given their
    // fallbacks; only the address and range rules below are skipped.
    if (!checkValues)
        return out;
    const std::string& prefix = router.prefix();
    checkListener(out["HTTPProxy"], "Router.HTTPProxy", loopbackOnly, prefix);
    checkListener(out["SOCKS5Proxy"], "Router.SOCKS5Proxy", loopbackOnly, prefix);
    // The PAC listener must be on loopback even when RequireLoopbackListeners is false, hence the
    // fixed true.
    checkListener(out["PACListen"], "Router.PACListen", true, prefix);
    checkPortBase(out["ProfileHTTPProxyBase"], "Router.ProfileHTTPProxyBase", 1, prefix);
    checkPortBase(out["ProfileSOCKS5Base"], "Router.ProfileSOCKS5Base", 1, prefix);
    // This base alone may be 0; a 0 in any of the other three fails with "must be in 1-65535".
    checkPortBase(out["ProfileUDPPortBase"], "Router.ProfileUDPPortBase", 0, prefix);
    checkPortBase(out["TunnelListenBase"], "Router.TunnelListenBase", 1, prefix);
    return out;
}

OrderedJson normalizedProfile(const std::string& name, const JsonFields& profile, bool loopbackOnly, bool checkValues)
{
    const std::string& prefix = profile.prefix();
    // The name is the key in Profiles, not a field of the profile, so it is passed in separately.
    // It is checked before the fields are read, so a bad name is reported ahead of a bad field.
    if (checkValues && !isValidName(name))
        throw RequestError(400, prefix + "invalid profile name \"" + name
                                    + "\": use 1-63 characters a-z, 0-9, \"_\" and \"-\", starting with a letter or digit");
    profile.onlyKeys({"DisplayName", "Icon", "Color", "Backend", "Hostname", "AuthKeyEnv", "ControlURL", "Suffixes",
                      "MatchRoot", "AcceptRoutes", "IPRoutes", "StateDir", "Socket", "HTTPProxy", "SOCKS5Proxy", "Port"});
    OrderedJson out;
    out["DisplayName"] = profile.text("DisplayName", "");
    out["Icon"] = profile.text("Icon", "");
    out["Color"] = profile.text("Color", "");
    out["Backend"] = profile.text("Backend", "tsnet");
    out["Hostname"] = profile.text("Hostname", "");
    out["AuthKeyEnv"] = profile.text("AuthKeyEnv", "");
    out["ControlURL"] = profile.text("ControlURL", "");
    out["Suffixes"] = profile.texts("Suffixes");
    out["MatchRoot"] = profile.boolean("MatchRoot", false);
    out["AcceptRoutes"] = profile.boolean("AcceptRoutes", false);
    out["IPRoutes"] = profile.texts("IPRoutes");
    out["StateDir"] = profile.text("StateDir", "");
    out["Socket"] = profile.text("Socket", "");
    out["HTTPProxy"] = profile.text("HTTPProxy", "");
    out["SOCKS5Proxy"] = profile.text("SOCKS5Proxy", "");
    out["Port"] = profile.integer("Port", 0);

    if (!checkValues)
        return out;
    const std::string backend = out["Backend"];
    if (backend != "tsnet" && backend != "tailscaled")
        throw RequestError(400, prefix + "profile \"" + name + "\" uses unknown backend \"" + backend + "\"");
    // An empty listener, which is also the fallback, means none was given and skips the check. A
    // filled one follows the same loopback rule as the router's HTTP and SOCKS5 listeners.
    for (const char* key : {"HTTPProxy", "SOCKS5Proxy"}) {
        const std::string value = out[key];
        if (!value.empty())
            checkListener(value, "profile \"" + name + "\" " + key, loopbackOnly, prefix);
    }
    const std::int64_t port = out["Port"];
    // 0 is the fallback for Port, so it has to stay valid here.
    if (port < 0 || port > 65535)
        throw RequestError(400, prefix + "profile \"" + name + "\" Port must be in 0-65535");
    return out;
}

} // namespace

OrderedJson defaultConfig()
{
    OrderedJson config;
    config["Version"] = 1;
    config["Router"] = routerDefaults();
    config["Tailscale"] = OrderedJson{{"TailscaleBin", "tailscale"}, {"TailscaledBin", "tailscaled"}};
    config["Paths"] = OrderedJson{{"AppSupportDir", "~/.local/share/Korvane"}, {"ConfigDir", "~/.config/korvane"}};
    config["Profiles"] = OrderedJson::object();
    config["Security"] = OrderedJson{
        {"RequireLoopbackListeners", true},
        {"AllowCrossProfileFallback", false},
        {"AllowIPLiterals", false},
        {"AllowUnknownTSNet", false},
    };
    return config;
}

// The order of assignments to the result is the order of keys in the output, whatever order the
// input used. The prefix goes in front of the error messages thrown here and in the helpers.
OrderedJson normalizedConfig(const Json& document, const std::string& prefix, bool checkValues)
{
    const JsonFields top(document, "", prefix);
    top.onlyKeys({"Version", "Router", "Tailscale", "Paths", "Profiles", "Security"});

    const std::int64_t version = top.integer("Version");
    const JsonFields tailscale = top.object("Tailscale");
    tailscale.onlyKeys({"TailscaleBin", "TailscaledBin"});
    const JsonFields paths = top.object("Paths");
    paths.onlyKeys({"AppSupportDir", "ConfigDir"});
    const JsonFields security = top.object("Security");
    security.onlyKeys({"RequireLoopbackListeners", "AllowCrossProfileFallback", "AllowIPLiterals", "AllowUnknownTSNet"});
    const JsonFields profiles = top.object("Profiles");

    OrderedJson out;
    out["Version"] = version;
    // Read ahead of the other Security fields because the router and every profile need it for
    // their listener checks.
    const bool loopbackOnly = security.boolean("RequireLoopbackListeners");
    out["Router"] = normalizedRouter(top.object("Router"), loopbackOnly, checkValues);
    out["Tailscale"] = OrderedJson{{"TailscaleBin", tailscale.text("TailscaleBin")},
                                   {"TailscaledBin", tailscale.text("TailscaledBin")}};
    out["Paths"] = OrderedJson{{"AppSupportDir", paths.text("AppSupportDir")}, {"ConfigDir", paths.text("ConfigDir")}};

    // Profiles are kept sorted by name.
    std::map<std::string, OrderedJson> sorted;
    // Walks the raw document because the profile names are free-form keys. Each value is tested
    // for being an object before JsonFields wraps it, so the failure is reported under the
    // profile's own name.
    for (const auto& [name, value] : document.at("Profiles").items()) {
        if (!value.is_object())
            profiles.fail(name, "must be a JSON object");
        sorted[name] = normalizedProfile(name, JsonFields(value, profiles.path(name), prefix), loopbackOnly, checkValues);
    }
    // Set explicitly so that a document without profiles yields an empty object instead of null.
    // The sorted map then fills it in name order, for example "home" before "work".
    out["Profiles"] = OrderedJson::object();
    for (auto& [name, profile] : sorted)
        out["Profiles"][name] = std::move(profile);

    out["Security"] = OrderedJson{
        {"RequireLoopbackListeners", loopbackOnly},
        {"AllowCrossProfileFallback", security.boolean("AllowCrossProfileFallback")},
        {"AllowIPLiterals", security.boolean("AllowIPLiterals")},
        {"AllowUnknownTSNet", security.boolean("AllowUnknownTSNet")},
    };
    // Checked last, so errors in the router or a profile are reported before an unsupported
    // version. Without checkValues any version number is passed through.
    if (checkValues && version != 1)
        throw RequestError(400, prefix + "unsupported configuration version " + std::to_string(version));
    return out;
}

// Expects a document from defaultConfig() or normalizedConfig(): at() throws on a missing key, and
// neither fallbacks nor range checks are applied here.
RouterSettings routerSettings(const OrderedJson& config)
{
    const OrderedJson& router = config.at("Router");
    RouterSettings out;
    out.httpProxy = router.at("HTTPProxy");
    out.socks5Proxy = router.at("SOCKS5Proxy");
    out.pacListen = router.at("PACListen");
    out.profileHTTPProxyBase = router.at("ProfileHTTPProxyBase");
    out.profileSOCKS5Base = router.at("ProfileSOCKS5Base");
    out.profileUDPPortBase = router.at("ProfileUDPPortBase");
    out.profileHostnameBase = router.at("ProfileHostnameBase");
    out.tunnelListenBase = router.at("TunnelListenBase");
    return out;
}

// These are keys of a normalized profile and must match the spelling in normalizedProfile(). The
// list is static, so the returned reference stays valid between calls.
const std::vector<std::string>& identityKeys()
{
    static const std::vector<std::string> keys{"Backend", "ControlURL", "StateDir"};
    return keys;
}

// Contains all of identityKeys() plus Hostname, AuthKeyEnv and Socket. A key added to the shorter
// list has to be added here too to keep it a subset.
const std::vector<std::string>& nodeKeys()
{
    static const std::vector<std::string> keys{"Backend", "ControlURL", "StateDir", "Hostname", "AuthKeyEnv", "Socket"};
    return keys;
}

} // namespace standin
