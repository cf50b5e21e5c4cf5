// The stand-in `korvane` service. It is started the way the application starts the real one:
//
//     korvane gui serve --listen 127.0.0.1:43200
//
// and serves the control API on that loopback address, with the control token in
// $XDG_DATA_HOME/Korvane/control.token. KORVANE_STANDIN_SCENARIO names a JSON file that sets up
// the world and the misbehaviour a test wants (tools/README.md).

#include "StandinAddress.h"
#include "StandinFiles.h"
#include "StandinLog.h"
#include "StandinScenario.h"
#include "StandinServer.h"
#include "StandinText.h"
#include "StandinToken.h"
#include "StandinWorld.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace standin;

namespace {

// Exit status for a wrong command line, a refused listen address or an unusable scenario. Failures
// of the token, the saved state or the listener return 1 instead, so a caller can tell the two
// kinds apart.
constexpr int usageStatus = 2;

void printUsage(std::FILE* stream)
{
    std::fputs("usage: korvane gui serve --listen ADDRESS\n"
               "  ADDRESS is a loopback host:port (127.0.0.1, localhost or [::1]); port 0 picks a free port.\n"
               "environment:\n"
               "  KORVANE_SESSION_ID, KORVANE_START_REASON, KORVANE_SITE_URL  as set by the application\n"
               "  KORVANE_STANDIN_SCENARIO   a scenario file (see tools/README.md)\n"
               "  KORVANE_STANDIN_STATE_DIR  where the service keeps its state (default $XDG_CONFIG_HOME/korvane)\n",
               stream);
}

// getenv gives null for an unset variable, which must not reach std::string. Unset and empty
// therefore look the same to the callers.
std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Signals are taken by one thread with sigwait, so no handler runs at an awkward moment.
void waitForSignals(StandinServer* server, bool ignoreSigterm)
{
    // These must be the signals that main blocks: sigwait can only be relied on to collect signals
    // that are blocked in every thread.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0)
            continue;
        const std::string name = signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "SIGHUP";
        // Only SIGTERM can be ignored; SIGINT and SIGHUP still stop a service whose scenario asks
        // for this.
        if (signal == SIGTERM && ignoreSigterm) {
            logLine(LogLevel::warn, "ignoring SIGTERM as the scenario asks", {{"component", "service"}, {"signal", name}});
            continue;
        }
        logLine(LogLevel::info, "stopping on " + name, {{"component", "service"}, {"signal", name}});
        // The loop goes on after this, so a further signal calls stop again.
        server->stop(0);
    }
}

} // namespace

// The order of the steps matters: signals are blocked before threads exist, the token and the
// world are ready before the port opens, and the signal and clock threads start only once the bind
// has succeeded. SIGPIPE is ignored so that writing to a closed connection gives an error instead
// of ending the process.
int main(int argc, char** argv)
{
    ::signal(SIGPIPE, SIG_IGN);

    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        printUsage(stdout);
        return 0;
    }
    if (args.size() != 4 || args[0] != "gui" || args[1] != "serve" || args[2] != "--listen") {
        printUsage(stderr);
        return usageStatus;
    }
    const auto listen = parseHostPort(args[3], true);
    if (!listen || !isLoopbackHost(listen->host)) {
        logLine(LogLevel::error, "the listen address must be a loopback host:port", {{"listen", args[3]}});
        return usageStatus;
    }

    // Block the signals before any thread starts, so every thread inherits the mask and only the
    // signal thread receives them.
    sigset_t signals;
    // Keep this set equal to the one in waitForSignals. A signal missing here would take its
    // default action and end the process without the orderly stop.
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    StandinScenario scenario;
    const std::string scenarioPath = environment("KORVANE_STANDIN_SCENARIO");
    if (!scenarioPath.empty()) {
        try {
            scenario = StandinScenario::fromFile(scenarioPath);
        } catch (const std::exception& error) {
            logLine(LogLevel::error, std::string("cannot use the scenario: ") + error.what(), {{"component", "service"}});
            return usageStatus;
        }
    }

    std::string siteURL = trimmed(environment("KORVANE_SITE_URL"));
    while (!siteURL.empty() && siteURL.back() == '/')
        siteURL.pop_back();
    if (!siteURL.starts_with("https://") && !siteURL.starts_with("http://"))
        siteURL.clear();
    logLine(LogLevel::info, "korvane service starting",
            {{"component", "service"},
             {"event_code", "service_started"},
             {"session_id", environment("KORVANE_SESSION_ID")},
             {"start_reason", environment("KORVANE_START_REASON")},
             {"scenario", scenarioPath.empty() ? std::string("none") : scenarioPath}});

    std::string stateFolder;
    try {
        // A relative folder would depend on the working directory, so it is refused; the throw
        // lands in the handler below and ends with status 1.
        const std::string stateOverride = environment("KORVANE_STANDIN_STATE_DIR");
        if (!stateOverride.empty() && !stateOverride.starts_with('/'))
            throw std::runtime_error("KORVANE_STANDIN_STATE_DIR must be an absolute path");
        stateFolder = stateOverride.empty() ? configHome() + "/korvane" : stateOverride;
    } catch (const std::exception& error) {
        logLine(LogLevel::error, std::string("cannot find a place for the state: ") + error.what(), {{"component", "service"}});
        return 1;
    }

    StandinToken token(dataHome() + "/Korvane");
    try {
        token.rotate();
    } catch (const std::exception& error) {
        logLine(LogLevel::error, std::string("cannot write the control token: ") + error.what(), {{"component", "service"}});
        return 1;
    }
    logLine(LogLevel::info, "control token written", {{"component", "service"}, {"path", token.filePath()}});

    WorldOptions options;
    options.settle = scenario.settle;
    options.approveAfter = scenario.approveAfter;
    options.itemSettle = scenario.itemSettle;
    options.environment = scenario.environment;
    options.siteURL = siteURL;
    options.controlListen = formatHostPort(*listen);
    options.stateFolder = stateFolder;
    StandinWorld world(options);
    try {
        // Saved state wins over the scenario's initial world, so a restart with the same scenario
        // file keeps earlier changes. The scenario's timings and other options apply either way.
        if (world.loadSaved()) {
            logLine(LogLevel::info, "state loaded", {{"component", "config"}, {"path", world.stateFilePath()}});
        } else if (scenario.initial) {
            // Caught separately from the outer handler because a bad initial world is the
            // scenario's error and returns usageStatus, not 1.
            try {
                world.load(*scenario.initial, "scenario " + scenarioPath + ": initial: ");
            } catch (const RequestError& error) {
                logLine(LogLevel::error, std::string("cannot use the scenario: ") + error.what(), {{"component", "service"}});
                return usageStatus;
            }
            logLine(LogLevel::info, "starting from the scenario's world", {{"component", "config"}});
        } else {
            world.load(Json::object(), "");
            logLine(LogLevel::info, "starting with an empty configuration", {{"component", "config"}});
        }
    } catch (const std::exception& error) {
        logLine(LogLevel::error, std::string("cannot load the state: ") + error.what(), {{"component", "config"}});
        return 1;
    }

    // The port is still closed during this delay. A blocked signal that arrives meanwhile stays
    // pending until the signal thread starts.
    if (scenario.listenDelay.count() > 0)
        std::this_thread::sleep_for(scenario.listenDelay);

    StandinServer server(world, token, scenario);
    // "localhost" in any letter case is pinned to the IPv4 address, so the bind doesn't depend on
    // how the name resolves.
    const std::string bindHost = toLower(listen->host) == "localhost" ? "127.0.0.1" : listen->host;
    const std::optional<int> port = server.bind(bindHost, listen->port);
    if (!port) {
        logLine(LogLevel::error, "cannot listen: is another service using the address?",
                {{"component", "service"}, {"listen", formatHostPort(*listen)}});
        return 1;
    }
    // Tests that ask for port 0 read the port from this line.
    logLine(LogLevel::info, "control API listening",
            {{"component", "service"}, {"listen", formatHostPort(HostPort{bindHost, *port})}});

    // Detached because it waits in sigwait with no way to be told to finish. Its pointer to the
    // server stays valid since main leaves through _Exit, which runs no destructors.
    std::thread(waitForSignals, &server, scenario.ignoreSigterm).detach();

    // The clock: timed transitions of the world, and an exit a scenario schedules.
    std::mutex clockMutex;
    std::condition_variable clockWake;
    bool clockStop = false;
    // Taken after the bind, so exitAfter doesn't include listenDelay: a delay of 2000 ms and an
    // exit after 500 ms end the service about 2500 ms into the run.
    const auto startedAt = std::chrono::steady_clock::now();
    std::thread clock([&] {
        std::unique_lock lock(clockMutex);
        // A timeout returns false and runs one round; a set clockStop returns true and ends the
        // loop. Rounds come about 50 ms apart, so an exit after 120 ms fires at roughly 150 ms.
        while (!clockWake.wait_for(lock, std::chrono::milliseconds(50), [&] { return clockStop; })) {
            world.tick();
            if (scenario.exitAfter && std::chrono::steady_clock::now() - startedAt >= *scenario.exitAfter)
                StandinServer::exitNow(scenario.exitStatus, "the scenario ends the service after "
                                                                + std::to_string(scenario.exitAfter->count()) + " ms");
        }
    });

    const int status = server.run();
    {
        // Changing the flag under the mutex keeps the wake-up from slipping between the clock's
        // check of it and its wait.
        const std::lock_guard lock(clockMutex);
        clockStop = true;
    }
    clockWake.notify_all();
    clock.join();
    logLine(LogLevel::info, "service stopped", {{"component", "service"}, {"exit_status", std::to_string(status)}});
    // _Exit doesn't flush stdio buffers, so without this the last output could be lost.
    std::fflush(nullptr);
    // Detached threads (signals, a delayed answer) may still exist; end without waiting for them.
    std::_Exit(status);
}
