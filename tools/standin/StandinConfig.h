#pragma once

#include "StandinJson.h"

#include <cstdint>
#include <string>
#include <vector>

// The configuration document, the way the service keeps it: the keys "Version", "Router",
// "Tailscale", "Paths", "Profiles" and "Security", every key of every section present, in the
// service's own order, and nothing else.
namespace standin {

// A fresh service's document: version 1, the router defaults, no profiles.
OrderedJson defaultConfig();

// Reads a document strictly (unknown keys, wrong kinds and missing required keys are refused) and
// checks what the service checks (profile names, backends, listeners, ports). Absent optional
// keys take their defaults. Refusals are RequestErrors (status 400) whose messages start with
// `prefix`. Without `checkValues` only the shape is checked: a test may start the service from a
// world the service would not accept through its API (a profile name that needs encoding, say).
OrderedJson normalizedConfig(const Json& document, const std::string& prefix, bool checkValues = true);

// The router section, read from a normalised document.
struct RouterSettings {
    std::string httpProxy;
    std::string socks5Proxy;
    std::string pacListen;
    std::int64_t profileHTTPProxyBase = 0;
    std::int64_t profileSOCKS5Base = 0;
    std::int64_t profileUDPPortBase = 0;
    std::string profileHostnameBase;
    std::int64_t tunnelListenBase = 0;
};
RouterSettings routerSettings(const OrderedJson& config);

// Profile keys whose change means the profile's node starts over with a new login.
const std::vector<std::string>& identityKeys();
// Profile keys whose change restarts the profile's node.
const std::vector<std::string>& nodeKeys();

} // namespace standin
