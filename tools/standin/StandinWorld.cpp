/*
 * Simulates a service that joins several tailnet profiles and offers tunnels and publications on
 * them, and answers API calls with JSON. A call that changes something validates its input, locks
 * m_mutex, takes one clock reading, lets advance() apply what has fallen due, changes the members,
 * saves and builds its answer. Run states are computed on request from timestamps and the
 * profile's phase, and "pinned" values from a scenario override them. Helpers such as advance(),
 * save() and tunnelJson() do not lock and count on the caller to hold m_mutex.
 */
#include "StandinWorld.h"

#include "StandinAddress.h"
#include "StandinConfig.h"
#include "StandinFiles.h"
#include "StandinLog.h"
#include "StandinText.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace standin {

namespace {

const char* const bodyPrefix = "decoding json body: ";

std::string inQuotes(const std::string& text)
{
    return "\"" + text + "\"";
}

// Marked noreturn because callers go on without a return or an else: after refuse(404, ...) they
// use the iterator they have just tested.
[[noreturn]] void refuse(int status, const std::string& message)
{
    throw RequestError(status, message);
}

bool isExecutable(const std::string& path)
{
    return ::access(path.c_str(), X_OK) == 0;
}

// Where the configured tailscaled program is, if it can be run: a path is checked as it stands,
// a bare name is looked up in PATH.
std::optional<std::string> findProgram(const std::string& program)
{
    if (program.empty())
        return std::nullopt;
    if (program.find('/') != std::string::npos)
        return isExecutable(program) ? std::optional(program) : std::nullopt;
    const char* path = std::getenv("PATH");
    const std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t colon = folders.find(':', start);
        const std::string folder = folders.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // Empty PATH entries, as in "/usr/bin::/bin" or after a trailing colon, are skipped
        // instead of standing for the current folder. The first folder with a match wins.
        if (!folder.empty() && isExecutable(folder + "/" + program))
            return folder + "/" + program;
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> parseIPv4(std::string_view text)
{
    std::uint32_t value = 0;
    int parts = 0;
    for (;;) {
        const std::size_t dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        const auto number = part.size() <= 3 ? parseDecimal(part, 0, 255) : std::nullopt;
        if (!number || ++parts > 4)
            return std::nullopt;
        value = (value << 8) | static_cast<std::uint32_t>(*number);
        if (dot == std::string_view::npos)
            break;
        text.remove_prefix(dot + 1);
    }
    if (parts != 4)
        return std::nullopt;
    return value;
}

// A text member of a status object that a scenario fixed; anything else reads as empty.
std::string textMember(const OrderedJson& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool routeContains(const std::string& route, std::uint32_t address)
{
    const std::size_t slash = route.find('/');
    const auto network = parseIPv4(std::string_view(route).substr(0, slash));
    if (!network)
        return false;
    std::int64_t bits = 32;
    if (slash != std::string::npos) {
        const auto parsed = parseDecimal(std::string_view(route).substr(slash + 1), 0, 32);
        if (!parsed)
            return false;
        bits = *parsed;
    }
    const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t(0) << (32 - bits);
    return (address & mask) == (*network & mask);
}

std::string tailnetAddress(std::string_view seed)
{
    const std::uint32_t h = stableHash(seed);
    return "100." + std::to_string(64 + (h & 63)) + "." + std::to_string((h >> 8) & 255) + "."
        + std::to_string(1 + ((h >> 16) % 254));
}

// The parts of a report target that routing needs. The scheme is empty when the target has none.
// The host is lower-case, without user, port, brackets or trailing dots, and can be empty, which
// pathReport() refuses.
struct ParsedTarget {
    std::string scheme;
    std::string host;
};

// Cuts the target down step by step: the scheme goes first, then everything from the first "/",
// "?" or "#", then a user part, then the port. "Files.Corp.:22/a" gives the host "files.corp" and
// an empty scheme. Cutting the path before looking for "@" and ":" keeps those characters in a
// path or query from being misread.
ParsedTarget parseTarget(const std::string& target)
{
    ParsedTarget out;
    std::string_view rest = target;
    const std::size_t separator = rest.find("://");
    if (separator != std::string_view::npos) {
        out.scheme = toLower(rest.substr(0, separator));
        rest.remove_prefix(separator + 3);
    }
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host = authority;
    // Brackets hold an IPv6 address, whose colons must not be taken for the port separator.
    // Without a closing bracket the rest of the authority is the host.
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        host = close == std::string_view::npos ? authority.substr(1) : authority.substr(1, close - 1);
    } else {
        const std::size_t colon = authority.rfind(':');
        if (colon != std::string_view::npos)
            host = authority.substr(0, colon);
    }
    out.host = toLower(host);
    while (!out.host.empty() && out.host.back() == '.')
        out.host.pop_back();
    return out;
}

} // namespace

// Sets the default configuration only. Nodes come from load() or saveConfig(), so until one of
// them has run, login() and logout() answer 404 for any name.
StandinWorld::StandinWorld(WorldOptions options)
    : m_options(std::move(options))
    , m_config(defaultConfig())
{
}

// Empty when no state folder is set: the state then lives in memory only, save() does nothing and
// loadSaved() returns false.
std::string StandinWorld::stateFilePath() const
{
    return m_options.stateFolder.empty() ? std::string() : m_options.stateFolder + "/config.json";
}

// ---------------------------------------------------------------------------------------------
// Loading and saving

void StandinWorld::load(const Json& seed, const std::string& prefix)
{
    // Everything is read and checked into local variables first. A fault throws before the lock is
    // taken and before any member changes, so a rejected seed leaves the running state as it was.
    const JsonFields fields(seed, "", prefix);
    fields.onlyKeys({"config", "tunnels", "publications", "logged_in", "profile_status"});

    OrderedJson config = defaultConfig();
    if (const Json* document = fields.optionalObject("config"))
        config = normalizedConfig(*document, prefix + "config: ", false);

    std::vector<Tunnel> tunnels;
    if (const Json* list = fields.optionalArray("tunnels")) {
        for (std::size_t i = 0; i < list->size(); ++i) {
            const JsonFields t((*list)[i], "tunnels[" + std::to_string(i) + "]", prefix);
            t.onlyKeys({"Name", "DisplayName", "Profile", "Mode", "Listen", "Target", "SSHBastion", "SSHUser", "SSHAuth",
                        "SSHIdentity", "Disabled", "State", "LastError", "ActiveConns"});
            Tunnel tunnel;
            tunnel.name = t.text("Name");
            if (tunnel.name.empty())
                t.fail("Name", "must not be empty");
            // findTunnel() returns the first match for a name, so a second tunnel of that name
            // could not be reached.
            for (const Tunnel& other : tunnels) {
                if (other.name == tunnel.name)
                    t.fail("Name", "is used twice");
            }
            tunnel.displayName = t.text("DisplayName", "");
            tunnel.profile = t.text("Profile", "");
            tunnel.mode = t.text("Mode", "native");
            tunnel.listen = t.text("Listen", "");
            tunnel.target = t.text("Target", "");
            tunnel.sshBastion = t.text("SSHBastion", "");
            tunnel.sshUser = t.text("SSHUser", "");
            // The default depends on the mode read above: an SSH tunnel without "SSHAuth" uses the
            // agent, and a native one gets an empty value, so that tunnelJson() can leave its SSH
            // members out.
            tunnel.sshAuth = t.text("SSHAuth", tunnel.mode == "ssh" ? "agent" : "");
            tunnel.sshIdentity = t.text("SSHIdentity", "");
            tunnel.disabled = t.boolean("Disabled", false);
            // A pin is set only when the member is present. An absent "State" keeps the state
            // computed, whereas a present one fixes it until tunnelAction() or a new save of the
            // tunnel clears it.
            if (t.present("State"))
                tunnel.pinnedState = t.text("State");
            if (t.present("LastError"))
                tunnel.pinnedLastError = t.text("LastError");
            if (t.present("ActiveConns"))
                tunnel.pinnedActiveConns = t.integer("ActiveConns");
            tunnels.push_back(std::move(tunnel));
        }
    }

    std::vector<Publication> publications;
    if (const Json* list = fields.optionalArray("publications")) {
        for (std::size_t i = 0; i < list->size(); ++i) {
            const JsonFields p((*list)[i], "publications[" + std::to_string(i) + "]", prefix);
            p.onlyKeys({"Name", "DisplayName", "Profile", "Target", "Reach", "Port", "TLS", "Disabled", "State", "Address",
                        "ActiveConns", "LastError", "LastActive", "Reachability"});
            Publication publication;
            publication.name = p.text("Name");
            if (publication.name.empty())
                p.fail("Name", "must not be empty");
            for (const Publication& other : publications) {
                if (other.name == publication.name)
                    p.fail("Name", "is used twice");
            }
            publication.displayName = p.text("DisplayName", "");
            publication.profile = p.text("Profile", "");
            publication.target = p.text("Target", "");
            publication.reach = p.text("Reach", "tailnet");
            publication.port = p.integer("Port", 0);
            publication.tls = p.boolean("TLS", false);
            publication.disabled = p.boolean("Disabled", false);
            if (p.present("State"))
                publication.pinnedState = p.text("State");
            if (p.present("Address"))
                publication.pinnedAddress = p.text("Address");
            if (p.present("ActiveConns"))
                publication.pinnedActiveConns = p.integer("ActiveConns");
            if (p.present("LastError"))
                publication.pinnedLastError = p.text("LastError");
            if (p.present("LastActive"))
                publication.pinnedLastActive = p.text("LastActive");
            // Served exactly as given, so a test can hand the application any reachability.
            if (const Json* reachability = p.raw("Reachability"))
                publication.pinnedReachability = *reachability;
            publications.push_back(std::move(publication));
        }
    }

    std::set<std::string> loggedIn;
    for (const std::string& name : fields.texts("logged_in"))
        loggedIn.insert(name);

    std::map<std::string, OrderedJson> pinned;
    if (const Json* statuses = fields.optionalObject("profile_status")) {
        for (const auto& [name, status] : statuses->items()) {
            if (!status.is_object())
                throw RequestError(400, prefix + "profile_status." + name + " must be a JSON object");
            pinned[name] = status;
        }
    }

    const std::lock_guard lock(m_mutex);
    const Clock::time_point now = Clock::now();
    m_config = std::move(config);
    m_tunnels = std::move(tunnels);
    m_publications = std::move(publications);
    m_loggedIn = std::move(loggedIn);
    // Old nodes go entirely, with their approval links and pins. One new node per profile follows,
    // which statusJson() relies on because it looks nodes up with at().
    m_nodes.clear();
    for (const auto& [name, profile] : m_config["Profiles"].items())
        startNode(name, now);
    // Must follow startNode(), which replaces the whole node and would wipe a pin set earlier. A
    // pinned status for a profile that is not configured is dropped.
    for (auto& [name, status] : pinned) {
        if (m_nodes.contains(name))
            m_nodes[name].pinned = std::move(status);
    }
    for (Tunnel& tunnel : m_tunnels) {
        tunnel.startedAt = now;
        if (tunnel.listen.empty()) {
            // Same rule as a save with an empty listener: the next free port from the base.
            const RouterSettings router = routerSettings(m_config);
            // m_tunnels already holds the complete list, so the port chosen here also avoids
            // listeners that later tunnels have fixed. With base 9000 and a later tunnel on port
            // 9000, this one gets 9001 if that is free. When no port up to 65535 is free, the
            // listener stays empty.
            for (std::int64_t port = std::max<std::int64_t>(router.tunnelListenBase, 1); port <= 65535; ++port) {
                const std::string candidate = "127.0.0.1:" + std::to_string(port);
                if (ownListenerAt(candidate, tunnel.name).empty()) {
                    tunnel.listen = candidate;
                    break;
                }
            }
        }
    }
    for (Publication& publication : m_publications)
        publication.startedAt = now;
}

// Returns false when there is no state folder or readPrivateFile() yields nothing. Content that
// cannot be used throws std::runtime_error, so a damaged file is not silently taken for an empty
// state. No lock is taken here because load() locks m_mutex itself.
bool StandinWorld::loadSaved()
{
    if (m_options.stateFolder.empty())
        return false;
    const std::optional<std::string> content = readPrivateFile(m_options.stateFolder, "config.json");
    if (!content)
        return false;
    const Json seed = Json::parse(*content, nullptr, false);
    if (seed.is_discarded())
        throw std::runtime_error("the saved state " + stateFilePath() + " is not valid JSON; move it away to start afresh");
    try {
        load(seed, stateFilePath() + ": ");
    } catch (const RequestError& error) {
        throw std::runtime_error(std::string(error.what()) + " (move the file away to start afresh)");
    }
    return true;
}

// Writes the state in the form load() reads, so key names must change in both places together. The
// passwords in m_secrets, node phases and approval links are left out: after a restart nodes begin
// as starting, and an enabled tunnel with password auth reports an error until its password is set
// again.
void StandinWorld::save()
{
    if (m_options.stateFolder.empty())
        return;
    OrderedJson seed;
    seed["config"] = m_config;
    seed["tunnels"] = OrderedJson::array();
    for (const Tunnel& t : m_tunnels) {
        OrderedJson item{{"Name", t.name},           {"DisplayName", t.displayName}, {"Profile", t.profile},
                         {"Mode", t.mode},           {"Listen", t.listen},           {"Target", t.target},
                         {"SSHBastion", t.sshBastion}, {"SSHUser", t.sshUser},       {"SSHAuth", t.sshAuth},
                         {"SSHIdentity", t.sshIdentity}, {"Disabled", t.disabled}};
        // Written only when pinned; otherwise a computed state would come back from load() as a
        // fixed one.
        if (t.pinnedState)
            item["State"] = *t.pinnedState;
        if (t.pinnedLastError)
            item["LastError"] = *t.pinnedLastError;
        if (t.pinnedActiveConns)
            item["ActiveConns"] = *t.pinnedActiveConns;
        seed["tunnels"].push_back(std::move(item));
    }
    seed["publications"] = OrderedJson::array();
    for (const Publication& p : m_publications) {
        OrderedJson item{{"Name", p.name},     {"DisplayName", p.displayName}, {"Profile", p.profile},
                         {"Target", p.target}, {"Reach", p.reach},             {"Port", p.port},
                         {"TLS", p.tls},       {"Disabled", p.disabled}};
        if (p.pinnedState)
            item["State"] = *p.pinnedState;
        if (p.pinnedAddress)
            item["Address"] = *p.pinnedAddress;
        if (p.pinnedActiveConns)
            item["ActiveConns"] = *p.pinnedActiveConns;
        if (p.pinnedLastError)
            item["LastError"] = *p.pinnedLastError;
        if (p.pinnedLastActive)
            item["LastActive"] = *p.pinnedLastActive;
        if (p.pinnedReachability)
            item["Reachability"] = *p.pinnedReachability;
        seed["publications"].push_back(std::move(item));
    }
    seed["logged_in"] = OrderedJson::array();
    for (const std::string& name : m_loggedIn)
        seed["logged_in"].push_back(name);
    seed["profile_status"] = OrderedJson::object();
    // Only pinned nodes need an entry. For the others the "logged_in" list is enough, since
    // advance() works out the phase from it.
    for (const auto& [name, node] : m_nodes) {
        if (node.pinned)
            seed["profile_status"][name] = *node.pinned;
    }
    try {
        preparePrivateFolder(m_options.stateFolder);
        // The replace handler writes U+FFFD for bytes that are not valid UTF-8. With the library's
        // default such a text would throw, and nothing of the state would be saved.
        writePrivateFile(m_options.stateFolder, "config.json", seed.dump(2, ' ', false, OrderedJson::error_handler_t::replace) + "\n");
    } catch (const std::exception& error) {
        // The change stays in memory; only a restart would lose it.
        logLine(LogLevel::error, "could not save the state", {{"component", "config"}, {"error", error.what()}});
    }
}

// ---------------------------------------------------------------------------------------------
// Profile nodes

void StandinWorld::startNode(const std::string& name, Clock::time_point now)
{
    // Puts a fresh node in place of any old one, so a restart also drops a pinned status, an
    // approval link and a pending approval. The name stays in m_loggedIn, which lets the node
    // reach running again without a new login.
    ProfileNode node;
    node.phase = Phase::starting;
    node.settleAt = now + m_options.settle;
    m_nodes[name] = std::move(node);
    logLine(LogLevel::info, "profile node starting",
            {{"component", "profiles"}, {"profile", name}, {"backend_state", "Starting"}});
}

// Moves each unpinned node through its phases: starting becomes running or needsLogin when the
// settle time is over, and needsLogin becomes running once a scheduled approval is due. There is
// no timer per node; calls that depend on node phases run this before they look at them.
void StandinWorld::advance(Clock::time_point now)
{
    bool changed = false;
    for (auto& [name, node] : m_nodes) {
        if (node.pinned)
            continue;
        if (node.phase == Phase::starting && now >= node.settleAt) {
            if (m_loggedIn.contains(name)) {
                node.phase = Phase::running;
                // The due time counts, not the time of the call. If settling ended at second 3 and
                // the first request comes at second 10, the node has been running for 7 seconds,
                // and tunnels started before then have had that long to settle.
                node.runningSince = node.settleAt;
                logLine(LogLevel::info, "profile node running",
                        {{"component", "profiles"}, {"profile", name}, {"backend_state", "Running"}});
            } else {
                node.phase = Phase::needsLogin;
                logLine(LogLevel::warn, "profile node needs an interactive login",
                        {{"component", "profiles"}, {"profile", name}, {"backend_state", "NeedsLogin"}});
            }
        }
        if (node.phase == Phase::needsLogin && node.approveAt && now >= *node.approveAt) {
            node.phase = Phase::running;
            node.runningSince = *node.approveAt;
            node.approveAt.reset();
            node.authURL.clear();
            // Remembering the login makes the approval outlast a node restart. It is also the only
            // change in this function that save() stores, hence the flag.
            m_loggedIn.insert(name);
            changed = true;
            logLine(LogLevel::info, "login approved, profile node running",
                    {{"component", "profiles"}, {"profile", name}, {"backend_state", "Running"}, {"outcome", "ok"}});
        }
    }
    if (changed)
        save();
}

// Lets changes that depend on time, such as a delayed approval, happen and be saved and logged
// while no requests come in.
void StandinWorld::tick()
{
    const std::lock_guard lock(m_mutex);
    advance(Clock::now());
}

// Brings the nodes in line with the configuration that saveConfig() has just put in m_config. Both
// versions need every identity and node key in each profile they share, because at() throws on a
// missing one. A renamed profile counts as one removed and one added, so its login does not carry
// over.
void StandinWorld::syncNodes(const OrderedJson& previous, Clock::time_point now)
{
    const OrderedJson& before = previous.at("Profiles");
    const OrderedJson& after = m_config.at("Profiles");
    for (auto it = m_nodes.begin(); it != m_nodes.end();) {
        if (!after.contains(it->first)) {
            logLine(LogLevel::info, "profile node stopped", {{"component", "profiles"}, {"profile", it->first}});
            // Forgetting the login along with the node means that a profile of the same name added
            // later does not inherit it.
            m_loggedIn.erase(it->first);
            it = m_nodes.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [name, profile] : after.items()) {
        if (!before.contains(name)) {
            startNode(name, now);
            continue;
        }
        const OrderedJson& old = before.at(name);
        bool newIdentity = false;
        bool restart = false;
        for (const std::string& key : identityKeys())
            newIdentity = newIdentity || old.at(key) != profile.at(key);
        for (const std::string& key : nodeKeys())
            restart = restart || old.at(key) != profile.at(key);
        // Only the login is dropped here. If the node is restarted below, advance() no longer
        // finds the name in m_loggedIn and the node ends in needsLogin.
        if (newIdentity)
            m_loggedIn.erase(name);
        if (restart || !m_nodes.contains(name))
            startNode(name, now);
    }
}

// A pinned status decides by its "ok" alone, which must be the boolean true; a missing "ok" or one
// of another type counts as not running, whatever "backend_state" says. Without a pin the phase
// decides. An unknown name gives false instead of throwing.
bool StandinWorld::profileRunning(const std::string& name) const
{
    const auto it = m_nodes.find(name);
    if (it == m_nodes.end())
        return false;
    if (it->second.pinned)
    {
        const auto ok = it->second.pinned->find("ok");
        return ok != it->second.pinned->end() && ok->is_boolean() && ok->get<bool>();
    }
    return it->second.phase == Phase::running;
}

// A pinned status goes out as the scenario wrote it, and only a missing "checked_at" is filled in.
// The name must have a node, or at() throws.
OrderedJson StandinWorld::statusJson(const std::string& name, Clock::time_point) const
{
    const ProfileNode& node = m_nodes.at(name);
    if (node.pinned) {
        OrderedJson status = *node.pinned;
        if (!status.contains("checked_at"))
            status["checked_at"] = utcTimestamp();
        return status;
    }
    std::string state;
    std::string error;
    switch (node.phase) {
    case Phase::starting:
        state = "Starting";
        break;
    case Phase::needsLogin:
        state = "NeedsLogin";
        // This is the only phase with an error text. A starting node reports ok false with an
        // empty error, so a reader has to look at "backend_state" to tell waiting from failure.
        error = "logged out: log in to connect this profile to its tailnet";
        break;
    case Phase::running:
        state = "Running";
        break;
    }
    return OrderedJson{{"ok", node.phase == Phase::running},
                       {"backend_state", state},
                       {"raw", "BackendState: " + state},
                       {"error", error},
                       {"checked_at", utcTimestamp()}};
}

// Counts profiles in configuration order. Default proxy ports build on this position, so removing
// an earlier profile or changing the order moves the default ports of those after it. An unknown
// name yields the number of profiles.
std::size_t StandinWorld::profileIndex(const std::string& name) const
{
    std::size_t index = 0;
    for (const auto& [key, value] : m_config.at("Profiles").items()) {
        if (key == name)
            return index;
        ++index;
    }
    return index;
}

std::string StandinWorld::profileHostname(const std::string& name) const
{
    const std::string configured = m_config.at("Profiles").at(name).at("Hostname");
    return configured.empty() ? routerSettings(m_config).profileHostnameBase + "-" + name : configured;
}

std::string StandinWorld::profileListen(const std::string& name, const char* key, std::int64_t base) const
{
    const std::string configured = m_config.at("Profiles").at(name).at(key);
    if (!configured.empty())
        return configured;
    // The step of two leaves room for the other kind of proxy: with bases 8001 and 8002, HTTP
    // proxies get 8001, 8003 and 8005, and SOCKS5 proxies 8002, 8004 and 8006. This interleaving
    // works when the two bases differ by an odd number.
    return "127.0.0.1:" + std::to_string(base + 2 * static_cast<std::int64_t>(profileIndex(name)));
}

// Describes one profile, with empty settings such as the socket or the proxies replaced by the
// values in effect. The index must be the one profileIndex() gives, since the default UDP port is
// counted from it; profiles() counts along instead of searching again.
OrderedJson StandinWorld::profileJson(const std::string& name, std::size_t index, Clock::time_point now) const
{
    const OrderedJson& p = m_config.at("Profiles").at(name);
    const RouterSettings router = routerSettings(m_config);
    const std::string displayName = p.at("DisplayName");
    const std::string backend = p.at("Backend");
    std::string stateDir = p.at("StateDir");
    // Has to be settled before the socket, whose default lies inside this folder unless the
    // backend is tailscaled.
    if (stateDir.empty())
        stateDir = m_config.at("Paths").at("AppSupportDir").get<std::string>() + "/profiles/" + name;
    std::string socket = p.at("Socket");
    if (socket.empty())
        socket = backend == "tailscaled" ? "/var/run/tailscale/tailscaled.sock" : stateDir + "/tailscaled.sock";

    OrderedJson out;
    out["name"] = name;
    out["display_name"] = displayName.empty() ? name : displayName;
    out["icon"] = p.at("Icon");
    out["color"] = p.at("Color");
    out["hostname"] = profileHostname(name);
    out["backend"] = backend;
    out["suffixes"] = p.at("Suffixes");
    out["match_root"] = p.at("MatchRoot");
    out["ip_routes"] = p.at("IPRoutes");
    out["state_dir"] = stateDir;
    out["socket"] = socket;
    out["http_proxy"] = profileListen(name, "HTTPProxy", router.profileHTTPProxyBase);
    out["socks5_proxy"] = profileListen(name, "SOCKS5Proxy", router.profileSOCKS5Base);
    // A tailscaled profile uses the daemon's own port, so it reports none.
    const std::int64_t port = p.at("Port");
    // A port of 0 means that none was set. A tsnet profile at index 2 then reports the base plus
    // 2, and for another backend the member is missing altogether, so readers need a default, as
    // in pathReport().
    if (port != 0)
        out["udp_port"] = port;
    else if (backend == "tsnet")
        out["udp_port"] = router.profileUDPPortBase + static_cast<std::int64_t>(index);
    out["status"] = statusJson(name, now);
    return out;
}

OrderedJson StandinWorld::profiles()
{
    const std::lock_guard lock(m_mutex);
    const Clock::time_point now = Clock::now();
    advance(now);
    OrderedJson list = OrderedJson::array();
    std::size_t index = 0;
    for (const auto& [name, profile] : m_config.at("Profiles").items())
        list.push_back(profileJson(name, index++, now));
    return list;
}

// Has three outcomes: ok true when the profile is already running, ok false with an error while
// its node is starting, and ok false with an empty error plus "auth_url" when approval is needed.
// That last case is a login under way, completed later by advance() or approveLogin().
OrderedJson StandinWorld::login(const std::string& name)
{
    const std::lock_guard lock(m_mutex);
    const Clock::time_point now = Clock::now();
    advance(now);
    const auto it = m_nodes.find(name);
    if (it == m_nodes.end())
        refuse(404, "profile " + inQuotes(name) + " is not configured");
    ProfileNode& node = it->second;
    OrderedJson answer{{"profile", name}, {"action", "login"}};
    if (profileRunning(name)) {
        answer["ok"] = true;
        answer["output"] = "Success. Profile " + name + " is already logged in.";
        answer["error"] = "";
        return answer;
    }
    // The phase of a pinned node is not what the client sees, so a pinned status that is not ok
    // goes on to the link below.
    if (!node.pinned && node.phase == Phase::starting) {
        answer["ok"] = false;
        answer["output"] = "";
        answer["error"] = "the tailnet node of profile " + inQuotes(name) + " is still starting; try again in a moment";
        logLine(LogLevel::warn, "login refused: node still starting",
                {{"component", "profiles"}, {"profile", name}, {"operation", "login"}, {"outcome", "failed"}, {"retryable", "true"}});
        return answer;
    }
    // Repeated calls return the same link and leave the approval time alone, so asking again does
    // not postpone the approval. The link is cleared on approval, on logout or by a node restart.
    if (node.authURL.empty()) {
        node.authURL = "https://login.tailscale.com/a/" + randomHex(6);
        if (m_options.approveAfter)
            node.approveAt = now + *m_options.approveAfter;
    }
    answer["ok"] = false;
    answer["output"] = "\nTo authenticate, visit:\n\n\t" + node.authURL + "\n\n";
    answer["error"] = "";
    answer["auth_url"] = node.authURL;
    // The approval link is as good as a password to the tailnet, so it is not logged.
    logLine(LogLevel::info, "login started; waiting for approval in the browser",
            {{"component", "profiles"}, {"profile", name}, {"operation", "login"}, {"outcome", "needs_approval"}});
    return answer;
}

// Removes the login, any pinned status and any pending approval. The pin has to go, or the profile
// would still report what the scenario fixed.
OrderedJson StandinWorld::logout(const std::string& name)
{
    const std::lock_guard lock(m_mutex);
    const Clock::time_point now = Clock::now();
    advance(now);
    const auto it = m_nodes.find(name);
    if (it == m_nodes.end())
        refuse(404, "profile " + inQuotes(name) + " is not configured");
    ProfileNode& node = it->second;
    m_loggedIn.erase(name);
    node.pinned.reset();
    node.approveAt.reset();
    node.authURL.clear();
    // A starting node keeps its phase: advance() moves it to needsLogin when it settles, because
    // the name is no longer in m_loggedIn.
    if (node.phase == Phase::running)
        node.phase = Phase::needsLogin;
    save();
    logLine(LogLevel::info, "profile logged out",
            {{"component", "profiles"}, {"profile", name}, {"operation", "logout"}, {"outcome", "ok"}, {"backend_state", "NeedsLogin"}});
    return OrderedJson{{"profile", name}, {"action", "logout"}, {"ok", true}, {"output", "Logged out."}, {"error", ""}};
}

OrderedJson StandinWorld::approveLogin(const std::string& name)
{
    const std::lock_guard lock(m_mutex);
    const Clock::time_point now = Clock::now();
    advance(now);
    const auto it = m_nodes.find(name);
    if (it == m_nodes.end())
        refuse(404, "profile " + inQuotes(name) + " is not configured");
    ProfileNode& node = it->second;
    m_loggedIn.insert(name);
    node.pinned.reset();
    node.approveAt.reset();
    node.authURL.clear();
    // A starting node is left to settle; advance() then takes it to running because the name is
    // now in m_loggedIn.
    if (node.phase != Phase::starting) {
        node.phase = Phase::running;
        node.runningSince = now;
    }
    save();
    logLine(LogLevel::info, "login approved, profile node running",
            {{"component", "profiles"}, {"profile", name}, {"backend_state", "Running"}, {"outcome", "ok"}});
    return OrderedJson{{"profile", name}, {"approved", true}};
}

// ---------------------------------------------------------------------------------------------
// Configuration, health, environment, feedback

OrderedJson StandinWorld::health()
{
    return OrderedJson{{"status", "ok"}};
}

OrderedJson StandinWorld::config()
{
    const std::lock_guard lock(m_mutex);
    return m_config;
}

// Replaces the whole configuration and adjusts the nodes to it. The body is normalized before the
// lock, so a refused one changes nothing. Tunnels and publications of a removed profile are kept:
// runtimeFor() treats the enabled ones as errors until the profile is back.
OrderedJson StandinWorld::saveConfig(const Json& body, bool force)
{
    if (!force)
        refuse(409, "refusing to replace the configuration without force=true");
    OrderedJson next = normalizedConfig(body, bodyPrefix);
    const std::lock_guard lock(m_mutex);
    const Clock::time_point now = Clock::now();
    // Must come before m_config is moved from: an approval that falls due here calls save(), which
    // writes m_config.
    advance(now);
    const OrderedJson previous = std::move(m_config);
    m_config = std::move(next);
    // Compares both versions, so m_config must already hold the new one. It comes before save() so
    // that logins dropped with a changed identity or a removed profile do not stay in the file.
    syncNodes(previous, now);
    save();
    logLine(LogLevel::info, "configuration saved",
            {{"component", "config"}, {"operation", "save_config"}, {"outcome", "ok"},
             {"profiles", std::to_string(m_config.at("Profiles").size())}});
    return OrderedJson{{"status", "saved"}, {"path", stateFilePath()}};
}

OrderedJson StandinWorld::environment()
{
    if (m_options.environment)
        return *m_options.environment;
    const std::lock_guard lock(m_mutex);
    const std::string configured = m_config.at("Tailscale").at("TailscaledBin");
    const std::optional<std::string> found = findProgram(configured);
    return OrderedJson{{"TailscaledAvailable", found.has_value()}, {"TailscaledBin", found.value_or(configured)}};
}

// Checks the report, gives it a random id and logs it without its text. The message is not kept
// and no member changes, hence no lock.
OrderedJson StandinWorld::feedback(const Json& body)
{
    const JsonFields fields(body, "", bodyPrefix);
    fields.onlyKeys({"message", "kind", "contact", "appVersion", "os"});
    const std::string message = fields.text("message");
    const std::string kind = fields.text("kind");
    const std::string contact = fields.text("contact");
    const std::string appVersion = fields.text("appVersion");
    const std::string os = fields.text("os");
    if (trimmed(message).empty())
        refuse(400, "feedback message is empty");
    if (kind != "problem" && kind != "idea")
        refuse(400, "unknown feedback kind " + inQuotes(kind) + "; use \"problem\" or \"idea\"");
    const std::string id = randomHex(4);
    // The message and the contact are the user's own words and address; they are not logged.
    logLine(LogLevel::info, "feedback received",
            {{"component", "feedback"}, {"operation", "submit_feedback"}, {"outcome", "ok"}, {"kind", kind},
             {"app_version", appVersion}, {"os", os}, {"feedback_id", id}});
    OrderedJson answer{{"status", "received"}};
    if (!m_options.siteURL.empty())
        answer["url"] = m_options.siteURL + "/feedback/" + id;
    return answer;
}

// ---------------------------------------------------------------------------------------------
// Route reports

OrderedJson StandinWorld::pathReport(const std::string& target, bool netcheck, int pingCount)
{
    // Works in three steps: find the profile that owns the host, describe that profile and its
    // node, then invent DNS, ping and HTTP results. Nothing is contacted. The figures come from a
    // hash of the host, so they repeat from one report to the next, and whether they show success
    // depends on whether the profile is running.
    if (trimmed(target).empty())
        refuse(400, "target is required");
    const ParsedTarget parsed = parseTarget(target);
    if (parsed.host.empty())
        refuse(400, "target " + inQuotes(target) + " has no host name");

    const std::lock_guard lock(m_mutex);
    const Clock::time_point now = Clock::now();
    advance(now);
    const RouterSettings router = routerSettings(m_config);

    std::string profile;
    std::string ruleSuffix;
    std::string ipRoute;
    const auto address = parseIPv4(parsed.host);
    for (const auto& [name, p] : m_config.at("Profiles").items()) {
        if (address) {
            for (const auto& route : p.at("IPRoutes")) {
                // The first matching route in configuration order wins; the length of the prefix
                // plays no part. An IPv4 host is not compared with suffixes at all.
                if (ipRoute.empty() && routeContains(route.get<std::string>(), *address)) {
                    profile = name;
                    ipRoute = route.get<std::string>();
                }
            }
            continue;
        }
        for (const auto& suffixValue : p.at("Suffixes")) {
            std::string suffix = toLower(suffixValue.get<std::string>());
            while (suffix.starts_with('.'))
                suffix.erase(0, 1);
            if (suffix.empty())
                continue;
            // The added dot keeps matches on label boundaries: the suffix "corp.example" owns
            // "files.corp.example" but not "mycorp.example". The bare "corp.example" belongs to it
            // only when "MatchRoot" is true.
            const bool matches = parsed.host.ends_with("." + suffix) || (parsed.host == suffix && p.at("MatchRoot") == true);
            // The longest suffix is the most specific rule and wins.
            if (matches && suffix.size() > ruleSuffix.size()) {
                // Reached only for a strictly longer suffix, so when two profiles have the same
                // one, the profile that comes first in the configuration keeps the host.
                profile = name;
                ruleSuffix = suffix;
            }
        }
    }

    OrderedJson report;
    // A host without an owner gets a short report and not an error. It has no "profile", "status"
    // or probe members, so a reader must cope with their absence.
    if (profile.empty()) {
        report["target"] = target;
        report["host"] = parsed.host;
        report["router_http_proxy"] = router.httpProxy;
        report["recommendations"] = OrderedJson::array(
            {"No profile owns " + parsed.host + ". Add its tailnet suffix to a profile, or check the spelling."});
        logLine(LogLevel::warn, "route report: no profile owns the host",
                {{"component", "reports"}, {"operation", "path_report"}, {"outcome", "no_route"}, {"host", parsed.host}});
        return report;
    }

    const OrderedJson& p = m_config.at("Profiles").at(profile);
    const OrderedJson profileRecord = profileJson(profile, profileIndex(profile), now);
    const bool running = profileRunning(profile);
    const OrderedJson status = statusJson(profile, now);
    const std::string hostname = profileHostname(profile);
    const std::uint32_t h = stableHash(parsed.host);

    report["profile"] = profile;
    report["profile_backend"] = p.at("Backend");
    report["target"] = target;
    report["host"] = parsed.host;
    report["rule_suffix"] = ruleSuffix;
    report["route_type"] = ipRoute.empty() ? "suffix" : "ip_route";
    report["ip_route"] = ipRoute;
    report["profile_socket"] = profileRecord.at("socket");
    report["profile_http_proxy"] = profileRecord.at("http_proxy");
    report["profile_socks5_proxy"] = profileRecord.at("socks5_proxy");
    report["profile_udp_port"] = profileRecord.value("udp_port", std::int64_t(0));
    report["router_http_proxy"] = router.httpProxy;

    OrderedJson pathStatus{{"ok", running}, {"backend_state", textMember(status, "backend_state")}};
    if (running) {
        std::string dnsName = hostname;
        if (!p.at("Suffixes").empty()) {
            // Only the first suffix names the node: the host name "node-work" with the suffixes
            // ".corp.example" and "lab.example" gives "node-work.corp.example.", the final dot of
            // a full DNS name being added below.
            std::string suffix = p.at("Suffixes").at(0);
            while (suffix.starts_with('.'))
                suffix.erase(0, 1);
            dnsName += "." + suffix;
        }
        pathStatus["self"] = OrderedJson{{"host_name", hostname},
                                         {"dns_name", dnsName + "."},
                                         {"tailscale_ips", OrderedJson::array({tailnetAddress(profile)})},
                                         {"online", true}};
    }
    report["status"] = pathStatus;

    const std::string notRunning = "profile " + inQuotes(profile) + " is not connected (" + textMember(status, "backend_state") + ")";
    const std::string peer = address ? parsed.host : tailnetAddress(parsed.host);
    if (!address) {
        report["dns"] = running ? OrderedJson{{"ok", true}, {"profile", profile}, {"host", parsed.host}, {"network", "tailnet"},
                                              {"addresses", OrderedJson::array({peer})}, {"error", ""}}
                                : OrderedJson{{"ok", false}, {"profile", profile}, {"host", parsed.host}, {"network", "tailnet"},
                                              {"addresses", OrderedJson::array()}, {"error", notRunning}};
    }
    if (pingCount > 0) {
        // Picks one of three paths, so exactly one of "direct", "derp" and "peer_relay" is true
        // while the profile runs, and none otherwise. For h = 100 the path is 1, which is "derp",
        // and the duration is 8 + 100 % 90 = 18 ms.
        const int path = static_cast<int>(h % 3);
        report["ping"] = OrderedJson{{"ok", running},
                                     {"target", peer},
                                     {"direct", running && path == 0},
                                     {"derp", running && path == 1},
                                     {"peer_relay", running && path == 2},
                                     {"error", running ? "" : notRunning},
                                     {"command_duration", running ? std::to_string(8 + h % 90) + "ms" : "0s"}};
    }
    if (parsed.scheme == "http" || parsed.scheme == "https") {
        OrderedJson http{{"ok", running}, {"url", target}, {"method", "GET"}};
        if (running) {
            // The other times build on this one, so they stay in a plausible order: for h = 100
            // the headers take 20 + 20 = 40 ms, the first body byte 42 and the total 52.
            const std::int64_t headers = 20 + h % 80;
            http["status"] = "200 OK";
            http["status_code"] = 200;
            http["content_type"] = "text/html; charset=utf-8";
            http["total_ms"] = headers + 12;
            http["time_to_headers_ms"] = headers;
            http["time_to_first_body_byte_ms"] = headers + 2;
            http["bytes_read"] = 1024 + h % 8192;
            http["error"] = "";
        } else {
            http["error"] = notRunning;
        }
        report["http"] = http;
    }
    if (netcheck)
        report["netcheck"] = OrderedJson{{"ok", running}, {"error", running ? "" : notRunning}};
    if (running) {
        report["recommendations"] = OrderedJson::array();
        report["summary"] = parsed.host + " is routed through profile " + profile
            + (ipRoute.empty() ? " by the suffix " + ruleSuffix : " by the IP route " + ipRoute) + ".";
    } else {
        // No summary: the reader takes the first recommendation.
        report["recommendations"] = OrderedJson::array(
            {"Log in to profile " + profile + " from Korvane, then run the diagnostic again."});
    }
    logLine(running ? LogLevel::info : LogLevel::warn, "route report",
            {{"component", "reports"}, {"operation", "path_report"}, {"outcome", running ? "ok" : "profile_down"},
             {"profile", profile}, {"host", parsed.host}});
    return report;
}

// ---------------------------------------------------------------------------------------------
// Tunnels and publications: run state

StandinWorld::Runtime StandinWorld::runtimeFor(const std::string& profile, bool disabled, Clock::time_point startedAt,
                                               Clock::time_point now) const
{
    // The order of the checks decides which cause is reported: switched off, profile unknown,
    // profile not connected, still settling. A disabled item is therefore "stopped" even when its
    // profile is missing.
    if (disabled)
        return {"stopped", ""};
    const auto it = m_nodes.find(profile);
    if (it == m_nodes.end())
        return {"error", "profile " + inQuotes(profile) + " is not configured"};
    const ProfileNode& node = it->second;
    Clock::time_point runningSince = node.runningSince;
    if (node.pinned) {
        if (!profileRunning(profile))
            return {"error", "profile " + inQuotes(profile) + " is not connected (" + textMember(*node.pinned, "backend_state") + ")"};
        // advance() skips pinned nodes, so their runningSince may be out of date. With the clock's
        // epoch in its place, only startedAt counts for settling.
        runningSince = Clock::time_point{};
    } else if (node.phase == Phase::starting) {
        return {"starting", ""};
    } else if (node.phase == Phase::needsLogin) {
        return {"error", "profile " + inQuotes(profile) + " needs login"};
    }
    // An item needs both itself and its profile up, so the later of the two times counts. Started
    // at second 0 on a profile running since second 5, with an itemSettle of 2 seconds, it listens
    // from second 7.
    if (now < std::max(startedAt, runningSince) + m_options.itemSettle)
        return {"starting", ""};
    return {"listening", ""};
}

// Builds the public record from the stored settings and the computed run state, with pinned values
// winning over computed ones. The password is not part of it; a missing one shows only as an
// error.
OrderedJson StandinWorld::tunnelJson(const Tunnel& t, Clock::time_point now) const
{
    Runtime runtime = runtimeFor(t.profile, t.disabled, t.startedAt, now);
    // A missing password replaces "starting" and "listening" only. A stopped tunnel, or one whose
    // profile is at fault, keeps its own state and message.
    if (runtime.state != "stopped" && runtime.state != "error" && t.mode == "ssh" && t.sshAuth == "password"
        && !m_secrets.contains(t.name))
        runtime = {"error", "no SSH password has been set for tunnel " + inQuotes(t.name)};
    // A pinned state replaces the error text as well, with an empty one if none is pinned, so a
    // tunnel fixed at "listening" does not carry the message of the computed state. A pinned error
    // alone leaves the computed state standing.
    if (t.pinnedState) {
        runtime.state = *t.pinnedState;
        runtime.lastError = t.pinnedLastError.value_or("");
    } else if (t.pinnedLastError) {
        runtime.lastError = *t.pinnedLastError;
    }
    OrderedJson out;
    out["Name"] = t.name;
    out["DisplayName"] = t.displayName;
    out["Profile"] = t.profile;
    out["Mode"] = t.mode;
    out["Listen"] = t.listen;
    out["Target"] = t.target;
    // A direct tunnel has no SSH settings, and the service leaves them out.
    if (t.mode == "ssh" || !t.sshBastion.empty() || !t.sshUser.empty() || !t.sshAuth.empty() || !t.sshIdentity.empty()) {
        out["SSHBastion"] = t.sshBastion;
        out["SSHUser"] = t.sshUser;
        out["SSHAuth"] = t.sshAuth;
        out["SSHIdentity"] = t.sshIdentity;
    }
    out["Disabled"] = t.disabled;
    out["State"] = runtime.state;
    out["ActiveConns"] = t.pinnedActiveConns.value_or(0);
    out["LastError"] = runtime.lastError;
    return out;
}

OrderedJson StandinWorld::publicationJson(const Publication& p, Clock::time_point now) const
{
    Runtime runtime = runtimeFor(p.profile, p.disabled, p.startedAt, now);
    // Replaces the computed state whole, so a funnel publication reads "blocked" whatever its
    // profile does, unless a state is pinned.
    if (p.reach == "funnel")
        runtime = {"blocked", "publishing to the public internet with funnel is not available"};
    if (p.pinnedState) {
        runtime.state = *p.pinnedState;
        runtime.lastError = p.pinnedLastError.value_or("");
    } else if (p.pinnedLastError) {
        runtime.lastError = *p.pinnedLastError;
    }
    const bool listening = runtime.state == "listening";
    std::string address;
    // A pinned state can be "listening" for a profile that is no longer configured, and
    // profileHostname() would throw for it, hence the second test. The result looks like
    // "node-work.corp.example:443".
    if (listening && m_config.at("Profiles").contains(p.profile)) {
        address = profileHostname(p.profile);
        const OrderedJson& suffixes = m_config.at("Profiles").at(p.profile).at("Suffixes");
        if (!suffixes.empty()) {
            std::string suffix = suffixes.at(0);
            while (suffix.starts_with('.'))
                suffix.erase(0, 1);
            address += "." + suffix;
        }
        address += ":" + std::to_string(p.port);
    }
    OrderedJson out;
    out["Name"] = p.name;
    out["DisplayName"] = p.displayName;
    out["Profile"] = p.profile;
    out["Target"] = p.target;
    out["Reach"] = p.reach;
    out["Port"] = p.port;
    out["TLS"] = p.tls;
    out["Disabled"] = p.disabled;
    out["State"] = runtime.state;
    out["Address"] = p.pinnedAddress.value_or(address);
    out["ActiveConns"] = p.pinnedActiveConns.value_or(0);
    out["LastError"] = runtime.lastError;
    out["LastActive"] = p.pinnedLastActive.value_or("");
    // The member is written in all three cases: the pinned value as given, an invented one while
    // the publication listens, and null otherwise. The number of peers is 1 to 4 and comes from a
    // hash of the name, so it stays the same between calls.
    if (p.pinnedReachability)
        out["Reachability"] = *p.pinnedReachability;
    else if (listening)
        out["Reachability"] = OrderedJson{{"State", "reachable"},
                                          {"Peers", 1 + stableHash(p.name) % 4},
                                          {"Everyone", false},
                                          {"Detail", ""}};
    else
        out["Reachability"] = nullptr;
    return out;
}

OrderedJson StandinWorld::tunnelList(Clock::time_point now) const
{
    OrderedJson list = OrderedJson::array();
    for (const Tunnel& tunnel : m_tunnels)
        list.push_back(tunnelJson(tunnel, now));
    return list;
}

OrderedJson StandinWorld::publicationList(Clock::time_point now) const
{
    OrderedJson list = OrderedJson::array();
    for (const Publication& publication : m_publications)
        list.push_back(publicationJson(publication, now));
    return list;
}

// Finds a tunnel by its exact name, end() meaning that there is none. The iterator holds only
// until m_tunnels grows or shrinks, so callers must finish with it before they add or erase.
std::vector<StandinWorld::Tunnel>::iterator StandinWorld::findTunnel(const std::string& name)
{
    return std::find_if(m_tunnels.begin(), m_tunnels.end(), [&](const Tunnel& t) { return t.name == name; });
}

std::vector<StandinWorld::Publication>::iterator StandinWorld::findPublication(const std::string& name)
{
    return std::find_if(m_publications.begin(), m_publications.end(), [&](const Publication& p) { return p.name == name; });
}

// Which of the service's own listeners (router, control API, profile proxies, tunnels) already
// uses `address`, described for a message; empty when none does.
std::string StandinWorld::ownListenerAt(const std::string& address, const std::string& exceptTunnel) const
{
    // A text that is not host:port yields an empty answer, the same as a free address, so the
    // callers that pass on an address from a request check its format first.
    const auto wanted = parseHostPort(address);
    if (!wanted)
        return {};
    const auto uses = [&](const std::string& other) {
        const auto parsed = parseHostPort(other);
        return parsed && sameLoopbackListener(*wanted, *parsed);
    };
    const RouterSettings router = routerSettings(m_config);
    if (uses(m_options.controlListen))
        return "the control API";
    if (uses(router.httpProxy))
        return "the router's HTTP proxy";
    if (uses(router.socks5Proxy))
        return "the router's SOCKS5 proxy";
    if (uses(router.pacListen))
        return "the PAC server";
    for (const auto& [name, profile] : m_config.at("Profiles").items()) {
        // profileListen() fills in default ports too, so an address counts as taken even when the
        // profile's configuration does not spell it out.
        if (uses(profileListen(name, "HTTPProxy", router.profileHTTPProxyBase))
            || uses(profileListen(name, "SOCKS5Proxy", router.profileSOCKS5Base)))
            return "a proxy of profile " + inQuotes(name);
    }
    for (const Tunnel& tunnel : m_tunnels) {
        // Disabled tunnels count as well, so their addresses stay reserved. The excepted tunnel is
        // the one being edited, which may keep its own address.
        if (tunnel.name != exceptTunnel && uses(tunnel.listen))
            return "tunnel " + inQuotes(tunnel.name);
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// Tunnels

OrderedJson StandinWorld::tunnels()
{
    const std::lock_guard lock(m_mutex);
    const Clock::time_point now = Clock::now();
    advance(now);
    return tunnelList(now);
}

// Creates a tunnel, or changes or renames one when "OriginalName" is given. The body is read and
// the name checked before the lock; checks against other tunnels and the configuration need it.
// The tunnels and passwords change only after the last check, so a refused request leaves them as
// they were.
OrderedJson StandinWorld::saveTunnel(const Json& body)
{
    const JsonFields request(body, "", bodyPrefix);
    request.onlyKeys({"Name", "OriginalName", "Tunnel"});
    Tunnel tunnel;
    tunnel.name = request.text("Name");
    const std::optional<std::string> original =
        request.present("OriginalName") ? std::optional(request.text("OriginalName")) : std::nullopt;
    const JsonFields settings = request.object("Tunnel");
    settings.onlyKeys({"DisplayName", "Profile", "Mode", "Listen", "Target", "SSH", "Disabled"});
    tunnel.displayName = settings.text("DisplayName", "");
    tunnel.profile = settings.text("Profile", "");
    tunnel.mode = settings.text("Mode", "");
    tunnel.listen = settings.text("Listen", "");
    tunnel.target = settings.text("Target", "");
    tunnel.disabled = settings.boolean("Disabled", false);
    const bool hasSSH = settings.optionalObject("SSH") != nullptr;
    if (hasSSH) {
        const JsonFields ssh = settings.object("SSH");
        ssh.onlyKeys({"Bastion", "User", "Auth", "IdentityFile"});
        tunnel.sshBastion = ssh.text("Bastion", "");
        tunnel.sshUser = ssh.text("User", "");
        tunnel.sshAuth = ssh.text("Auth", "");
        tunnel.sshIdentity = ssh.text("IdentityFile", "");
    }

    if (!isValidName(tunnel.name))
        refuse(400, "invalid tunnel name " + inQuotes(tunnel.name)
                        + ": use 1-63 characters a-z, 0-9, \"_\" and \"-\", starting with a letter or digit");

    const std::lock_guard lock(m_mutex);
    const Clock::time_point now = Clock::now();
    advance(now);

    auto existing = m_tunnels.end();
    if (original) {
        existing = findTunnel(*original);
        if (existing == m_tunnels.end())
            refuse(404, "tunnel " + inQuotes(*original) + " does not exist");
        if (tunnel.name != *original && findTunnel(tunnel.name) != m_tunnels.end())
            refuse(409, "tunnel " + inQuotes(tunnel.name) + " already exists");
    } else if (findTunnel(tunnel.name) != m_tunnels.end()) {
        refuse(409, "tunnel " + inQuotes(tunnel.name) + " already exists");
    }

    if (tunnel.profile.empty())
        refuse(400, "a tunnel needs a profile");
    if (!m_config.at("Profiles").contains(tunnel.profile))
        refuse(400, "unknown profile " + inQuotes(tunnel.profile));
    if (tunnel.mode != "native" && tunnel.mode != "ssh")
        refuse(400, "unknown tunnel mode " + inQuotes(tunnel.mode) + "; use \"native\" or \"ssh\"");
    if (!parseHostPort(tunnel.target))
        refuse(400, "tunnel target " + inQuotes(tunnel.target) + " must be host:port");
    if (tunnel.mode == "ssh") {
        if (!hasSSH)
            refuse(400, "a tunnel in mode \"ssh\" needs its SSH settings");
        if (trimmed(tunnel.sshBastion).empty())
            refuse(400, "the SSH bastion must not be empty");
        if (trimmed(tunnel.sshUser).empty())
            refuse(400, "the SSH user must not be empty");
        if (tunnel.sshAuth != "agent" && tunnel.sshAuth != "key" && tunnel.sshAuth != "password")
            refuse(400, "unknown SSH auth " + inQuotes(tunnel.sshAuth) + "; use \"agent\", \"key\" or \"password\"");
        if (tunnel.sshAuth == "key" && !tunnel.sshIdentity.starts_with('/'))
            refuse(400, "the SSH identity file must be an absolute path");
    } else if (hasSSH) {
        refuse(400, "SSH settings belong only to a tunnel in mode \"ssh\"");
    }

    // Names the tunnel whose listener ownListenerAt() must ignore; without it, saving an unchanged
    // tunnel would collide with itself. For a new tunnel it is empty and excepts none, since
    // stored names are not empty.
    const std::string replaced = original.value_or(std::string());
    if (tunnel.listen.empty()) {
        const RouterSettings router = routerSettings(m_config);
        for (std::int64_t port = std::max<std::int64_t>(router.tunnelListenBase, 1); port <= 65535 && tunnel.listen.empty();
             ++port) {
            const std::string candidate = "127.0.0.1:" + std::to_string(port);
            if (ownListenerAt(candidate, replaced).empty())
                tunnel.listen = candidate;
        }
        if (tunnel.listen.empty())
            refuse(409, "no free loopback port is left for the tunnel");
    } else {
        const auto listen = parseHostPort(tunnel.listen);
        if (!listen || !isLoopbackHost(listen->host))
            refuse(400, "tunnel listen address " + inQuotes(tunnel.listen) + " must be a loopback host:port");
        const std::string user = ownListenerAt(tunnel.listen, replaced);
        if (!user.empty())
            refuse(409, "listen address " + tunnel.listen + " is already used by " + user);
    }

    tunnel.startedAt = now;
    const bool renamed = original && *original != tunnel.name;
    if (renamed) {
        // The password moves with the name; otherwise the renamed tunnel would report that none
        // has been set.
        const auto secret = m_secrets.find(*original);
        if (secret != m_secrets.end()) {
            m_secrets[tunnel.name] = secret->second;
            m_secrets.erase(*original);
        }
    }
    // Follows the move above, so that a rename that also changes the kind of auth leaves no
    // password under the new name.
    if (tunnel.sshAuth != "password")
        m_secrets.erase(tunnel.name);
    // The iterator is still valid, because nothing has added or erased tunnels since findTunnel().
    // Overwriting in place keeps the position in the list, and as the new value has no pins, a
    // state fixed by a scenario ends here.
    if (existing != m_tunnels.end())
        *existing = tunnel;
    else
        m_tunnels.push_back(tunnel);
    save();
    logLine(LogLevel::info, renamed ? "tunnel saved under a new name" : "tunnel saved",
            {{"component", "tunnels"}, {"operation", "save_tunnel"}, {"outcome", "ok"}, {"tunnel", tunnel.name},
             {"profile", tunnel.profile}, {"mode", tunnel.mode}, {"listen", tunnel.listen}});
    return tunnelList(now);
}

OrderedJson StandinWorld::deleteTunnel(const std::string& name)
{
    const std::lock_guard lock(m_mutex);
    const Clock::time_point now = Clock::now();
    advance(now);
    const auto it = findTunnel(name);
    if (it == m_tunnels.end())
        refuse(404, "tunnel " + inQuotes(name) + " is not configured");
    const std::string profile = it->profile;
    m_tunnels.erase(it);
    // Otherwise a new tunnel with this name would take over the old password.
    m_secrets.erase(name);
    save();
    logLine(LogLevel::info, "tunnel deleted",
            {{"component", "tunnels"}, {"operation", "delete_tunnel"}, {"outcome", "ok"}, {"tunnel", name}, {"profile", profile}});
    return tunnelList(now);
}

// Switches a tunnel on or off, or restarts it. Any action other than "start" or "stop" leaves the
// switch alone and only begins the settle time again, so the caller has to pass a valid one.
OrderedJson StandinWorld::tunnelAction(const std::string& name, const std::string& action)
{
    const std::lock_guard lock(m_mutex);
    const Clock::time_point now = Clock::now();
    advance(now);
    const auto it = findTunnel(name);
    if (it == m_tunnels.end())
        refuse(404, "tunnel " + inQuotes(name) + " is not configured");
    Tunnel& tunnel = *it;
    if (action == "restart" && tunnel.disabled)
        refuse(409, "tunnel " + inQuotes(name) + " is switched off; start it instead");
    // Pins would hide the result of the action: a tunnel fixed at "error" would stay there after a
    // start.
    tunnel.pinnedState.reset();
    tunnel.pinnedLastError.reset();
    tunnel.pinnedActiveConns.reset();
    if (action == "start")
        tunnel.disabled = false;
    else if (action == "stop")
        tunnel.disabled = true;
    tunnel.startedAt = now;
    save();
    logLine(LogLevel::info, action == "start" ? "tunnel started" : action == "stop" ? "tunnel stopped" : "tunnel restarted",
            {{"component", "tunnels"}, {"operation", action + "_tunnel"}, {"outcome", "ok"}, {"tunnel", name},
             {"profile", tunnel.profile}});
    return tunnelList(now);
}

// Keeps the password in memory only; nothing is saved, and the tunnel list in the answer does not
// contain it.
OrderedJson StandinWorld::setTunnelSecret(const std::string& name, const Json& body)
{
    const JsonFields fields(body, "", bodyPrefix);
    fields.onlyKeys({"Password"});
    const std::string password = fields.text("Password");
    if (password.empty())
        refuse(400, "the password must not be empty");
    const std::lock_guard lock(m_mutex);
    const Clock::time_point now = Clock::now();
    advance(now);
    const auto it = findTunnel(name);
    if (it == m_tunnels.end())
        refuse(404, "tunnel " + inQuotes(name) + " is not configured");
    // The index operator creates an empty entry for a tunnel without a password. Empty passwords
    // were refused above, so the first one set counts as a change.
    const bool changed = m_secrets[name] != password;
    m_secrets[name] = password;
    if (changed)
        it->startedAt = now; // the tunnel reconnects with the new password
    logLine(LogLevel::info, changed ? "tunnel password set" : "tunnel password unchanged",
            {{"component", "tunnels"}, {"operation", "set_tunnel_secret"}, {"outcome", "ok"}, {"tunnel", name}});
    return tunnelList(now);
}

// Tells whether a password equals the stored one without giving the stored one out. A tunnel
// without a password gives false, while an unknown tunnel is refused with 404.
bool StandinWorld::secretMatches(const std::string& name, const std::string& password)
{
    const std::lock_guard lock(m_mutex);
    if (findTunnel(name) == m_tunnels.end())
        refuse(404, "tunnel " + inQuotes(name) + " is not configured");
    const auto it = m_secrets.find(name);
    return it != m_secrets.end() && constantTimeEquals(it->second, password);
}

// ---------------------------------------------------------------------------------------------
// Publications

OrderedJson StandinWorld::publications()
{
    const std::lock_guard lock(m_mutex);
    const Clock::time_point now = Clock::now();
    advance(now);
    return publicationList(now);
}

// Follows the course of saveTunnel(): read, check the name, lock, check the rest, then write. A
// missing "Port" is read as 0, which the range check refuses, so a request has to name one.
OrderedJson StandinWorld::savePublication(const Json& body)
{
    const JsonFields request(body, "", bodyPrefix);
    request.onlyKeys({"Name", "OriginalName", "Publication"});
    Publication publication;
    publication.name = request.text("Name");
    const std::optional<std::string> original =
        request.present("OriginalName") ? std::optional(request.text("OriginalName")) : std::nullopt;
    const JsonFields settings = request.object("Publication");
    settings.onlyKeys({"DisplayName", "Profile", "Target", "Reach", "Port", "TLS", "Disabled"});
    publication.displayName = settings.text("DisplayName", "");
    publication.profile = settings.text("Profile", "");
    publication.target = settings.text("Target", "");
    publication.reach = settings.text("Reach", "tailnet");
    publication.port = settings.integer("Port", 0);
    publication.tls = settings.boolean("TLS", false);
    publication.disabled = settings.boolean("Disabled", false);

    if (!isValidName(publication.name))
        refuse(400, "invalid publication name " + inQuotes(publication.name)
                        + ": use 1-63 characters a-z, 0-9, \"_\" and \"-\", starting with a letter or digit");

    const std::lock_guard lock(m_mutex);
    const Clock::time_point now = Clock::now();
    advance(now);

    auto existing = m_publications.end();
    if (original) {
        existing = findPublication(*original);
        if (existing == m_publications.end())
            refuse(404, "publication " + inQuotes(*original) + " does not exist");
        if (publication.name != *original && findPublication(publication.name) != m_publications.end())
            refuse(409, "publication " + inQuotes(publication.name) + " already exists");
    } else if (findPublication(publication.name) != m_publications.end()) {
        refuse(409, "publication " + inQuotes(publication.name) + " already exists");
    }

    if (publication.profile.empty())
        refuse(400, "a publication needs a profile");
    if (!m_config.at("Profiles").contains(publication.profile))
        refuse(400, "cannot publish: profile " + inQuotes(publication.profile) + " is not configured");
    const std::string backend = m_config.at("Profiles").at(publication.profile).at("Backend");
    if (backend != "tsnet")
        refuse(400, "publications require the tsnet backend (profile " + inQuotes(publication.profile) + " uses " + backend + ")");
    const auto target = parseHostPort(publication.target);
    if (!target)
        refuse(400, "publication target " + inQuotes(publication.target) + " must be host:port");
    if (!isLoopbackHost(target->host))
        refuse(400, "publication target " + inQuotes(publication.target) + " must be a loopback address");
    // Such a target would offer the control API, a proxy or a tunnel of the service itself to the
    // tailnet. The empty name excepts no tunnel from the search.
    const std::string own = ownListenerAt(publication.target, std::string());
    if (!own.empty())
        refuse(400, "publication target " + publication.target + " is one of korvane's own listeners (" + own + ")");
    if (publication.port < 1 || publication.port > 65535)
        refuse(400, "publication port " + std::to_string(publication.port) + " must be in 1-65535");
    // "funnel" is accepted and stored, although publicationJson() then shows it as blocked; the
    // message names only the value that can listen.
    if (publication.reach != "tailnet" && publication.reach != "funnel")
        refuse(400, "unknown reach " + inQuotes(publication.reach) + "; use \"tailnet\"");
    const std::string replaced = original.value_or(std::string());
    for (const Publication& other : m_publications) {
        // Within one profile a port belongs to one publication, disabled ones included, while two
        // profiles may both use 443. The publication being edited is left out by its old name.
        if (other.name != replaced && other.profile == publication.profile && other.port == publication.port)
            refuse(409, "publication endpoint " + publication.profile + ":" + std::to_string(publication.port)
                            + " is already used by publication " + inQuotes(other.name));
    }

    publication.startedAt = now;
    const bool renamed = original && *original != publication.name;
    if (existing != m_publications.end())
        *existing = publication;
    else
        m_publications.push_back(publication);
    save();
    logLine(publication.reach == "funnel" ? LogLevel::warn : LogLevel::info,
            publication.reach == "funnel" ? "publication saved but blocked: funnel is not available"
                                          : renamed ? "publication saved under a new name" : "publication saved",
            {{"component", "publications"}, {"operation", "save_publication"}, {"outcome", "ok"},
             {"publication", publication.name}, {"profile", publication.profile}, {"port", std::to_string(publication.port)}});
    return publicationList(now);
}

OrderedJson StandinWorld::deletePublication(const std::string& name)
{
    const std::lock_guard lock(m_mutex);
    const Clock::time_point now = Clock::now();
    advance(now);
    const auto it = findPublication(name);
    if (it == m_publications.end())
        refuse(404, "publication " + inQuotes(name) + " is not configured");
    const std::string profile = it->profile;
    m_publications.erase(it);
    save();
    logLine(LogLevel::info, "publication deleted",
            {{"component", "publications"}, {"operation", "delete_publication"}, {"outcome", "ok"},
             {"publication", name}, {"profile", profile}});
    return publicationList(now);
}

// Works like tunnelAction(), but also looks at the outcome: a start or restart that ends in an
// error state is answered with 409, although the change has been saved.
OrderedJson StandinWorld::publicationAction(const std::string& name, const std::string& action)
{
    const std::lock_guard lock(m_mutex);
    const Clock::time_point now = Clock::now();
    advance(now);
    const auto it = findPublication(name);
    if (it == m_publications.end())
        refuse(404, "publication " + inQuotes(name) + " is not configured");
    Publication& publication = *it;
    if (action == "restart" && publication.disabled)
        refuse(409, "publication " + inQuotes(name) + " is switched off; start it instead");
    publication.pinnedState.reset();
    publication.pinnedLastError.reset();
    publication.pinnedActiveConns.reset();
    publication.pinnedAddress.reset();
    if (action == "start")
        publication.disabled = false;
    else if (action == "stop")
        publication.disabled = true;
    publication.startedAt = now;
    save();
    // Computed after the pins are cleared and startedAt is set, so it shows what the action led
    // to. On a running profile an enabled publication is "starting" here, or "listening" if
    // itemSettle is zero, and both count as success.
    const Runtime runtime = runtimeFor(publication.profile, publication.disabled, publication.startedAt, now);
    if (action != "stop" && publication.reach != "funnel" && runtime.state == "error") {
        // The switch is saved; only the start failed, and the list shows why.
        logLine(LogLevel::warn, "publication could not be started",
                {{"component", "publications"}, {"operation", action + "_publication"}, {"outcome", "failed"},
                 {"publication", name}, {"profile", publication.profile}, {"error", runtime.lastError}});
        // Throws after save(), so a client must not take this 409 to mean that nothing has
        // changed; a newly fetched list shows the switch as on.
        refuse(409, action == "start" ? "publication " + inQuotes(name) + " is switched on and saved, but it could not be started: " + runtime.lastError
                                      : "publication " + inQuotes(name) + " could not be restarted: " + runtime.lastError);
    }
    logLine(LogLevel::info,
            action == "start" ? "publication started" : action == "stop" ? "publication stopped" : "publication restarted",
            {{"component", "publications"}, {"operation", action + "_publication"}, {"outcome", "ok"},
             {"publication", name}, {"profile", publication.profile}});
    return publicationList(now);
}

} // namespace standin
