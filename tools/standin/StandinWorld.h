#pragma once

#include "StandinJson.h"
#include "StandinScenario.h"

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace standin {

using Clock = std::chrono::steady_clock;

struct WorldOptions {
    Milliseconds settle{1500};
    std::optional<Milliseconds> approveAfter;
    Milliseconds itemSettle{600};
    std::optional<OrderedJson> environment; // a fixed answer for /api/environment
    std::string siteURL;                    // base of the feedback answer's url
    std::string controlListen;              // the control API's own listener, "host:port"
    std::string stateFolder;                // where the state is saved; empty: nothing is saved
};

// Everything the service knows, in memory: the configuration document, the profile nodes with
// their login state, tunnels, publications and tunnel passwords. Every operation takes the one
// lock, so the HTTP threads see a consistent world. Answers are the wire records; refusals are
// RequestErrors. State changes are saved (passwords excepted) so that a restarted service finds
// the same world, as a real one would.
class StandinWorld {
public:
    explicit StandinWorld(WorldOptions options);

    // The world to start from: the saved state, a scenario's "initial" object, or {} for a fresh
    // service. Refusals are RequestErrors whose messages start with `prefix`.
    void load(const Json& seed, const std::string& prefix);
    // Loads the saved state when there is one; throws std::runtime_error when it is unreadable.
    bool loadSaved();
    std::string stateFilePath() const;

    OrderedJson health();
    OrderedJson config();
    OrderedJson saveConfig(const Json& body, bool force);
    OrderedJson profiles();
    OrderedJson login(const std::string& name);
    OrderedJson logout(const std::string& name);
    OrderedJson environment();
    OrderedJson pathReport(const std::string& target, bool netcheck, int pingCount);
    OrderedJson tunnels();
    OrderedJson saveTunnel(const Json& body);
    OrderedJson deleteTunnel(const std::string& name);
    OrderedJson tunnelAction(const std::string& name, const std::string& action);
    OrderedJson setTunnelSecret(const std::string& name, const Json& body);
    OrderedJson publications();
    OrderedJson savePublication(const Json& body);
    OrderedJson deletePublication(const std::string& name);
    OrderedJson publicationAction(const std::string& name, const std::string& action);
    OrderedJson feedback(const Json& body);

    // For tests: the user approved the pending login in the browser.
    OrderedJson approveLogin(const std::string& name);
    // For tests: whether the tunnel's password equals `password`, without revealing it.
    bool secretMatches(const std::string& name, const std::string& password);

    // Moves timed transitions along (a profile that finished starting, an approved login) and
    // logs them. Called often by the service's clock thread; every request calls it too.
    void tick();

private:
    enum class Phase { starting, needsLogin, running };

    struct ProfileNode {
        Phase phase = Phase::starting;
        Clock::time_point settleAt;
        Clock::time_point runningSince;
        std::optional<Clock::time_point> approveAt;
        std::string authURL;                 // the pending login's approval URL
        std::optional<OrderedJson> pinned;   // a status fixed by the scenario
    };

    struct Tunnel {
        std::string name, displayName, profile, mode, listen, target;
        std::string sshBastion, sshUser, sshAuth, sshIdentity;
        bool disabled = false;
        std::optional<std::string> pinnedState, pinnedLastError;
        std::optional<std::int64_t> pinnedActiveConns;
        Clock::time_point startedAt;
    };

    struct Publication {
        std::string name, displayName, profile, target, reach;
        std::int64_t port = 0;
        bool tls = false;
        bool disabled = false;
        std::optional<std::string> pinnedState, pinnedLastError, pinnedAddress, pinnedLastActive;
        std::optional<std::int64_t> pinnedActiveConns;
        std::optional<OrderedJson> pinnedReachability;
        Clock::time_point startedAt;
    };

    struct Runtime {
        std::string state;
        std::string lastError;
    };

    // All of these run with m_mutex held.
    void advance(Clock::time_point now);
    void startNode(const std::string& name, Clock::time_point now);
    void syncNodes(const OrderedJson& previous, Clock::time_point now);
    Runtime runtimeFor(const std::string& profile, bool disabled, Clock::time_point startedAt, Clock::time_point now) const;
    OrderedJson statusJson(const std::string& name, Clock::time_point now) const;
    OrderedJson profileJson(const std::string& name, std::size_t index, Clock::time_point now) const;
    OrderedJson tunnelJson(const Tunnel& tunnel, Clock::time_point now) const;
    OrderedJson publicationJson(const Publication& publication, Clock::time_point now) const;
    OrderedJson tunnelList(Clock::time_point now) const;
    OrderedJson publicationList(Clock::time_point now) const;
    std::string profileHostname(const std::string& name) const;
    std::size_t profileIndex(const std::string& name) const;
    std::string profileListen(const std::string& name, const char* key, std::int64_t base) const;
    bool profileRunning(const std::string& name) const;
    std::string ownListenerAt(const std::string& address, const std::string& exceptTunnel) const;
    std::vector<Tunnel>::iterator findTunnel(const std::string& name);
    std::vector<Publication>::iterator findPublication(const std::string& name);
    void save();

    WorldOptions m_options;
    mutable std::mutex m_mutex;
    OrderedJson m_config;
    std::map<std::string, ProfileNode> m_nodes;
    std::set<std::string> m_loggedIn;
    std::vector<Tunnel> m_tunnels;
    std::vector<Publication> m_publications;
    std::map<std::string, std::string> m_secrets; // tunnel passwords, in memory only
};

} // namespace standin
