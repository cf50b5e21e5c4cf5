#pragma once

#include "StandinScenario.h"
#include "StandinToken.h"
#include "StandinWorld.h"

#include <httplib.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace standin {

// The control API over HTTP: routing, the token rule for writes, the scenario's misbehaviour,
// the request journal for tests, and the ways the service ends (shutdown request, signal,
// a crash on purpose).
class StandinServer {
public:
    StandinServer(StandinWorld& world, StandinToken& token, StandinScenario scenario);

    // Binds the listening socket; returns the bound port (the chosen one when `port` is 0), or
    // nothing when the address cannot be used.
    std::optional<int> bind(const std::string& host, int port);
    // Serves until stopped; returns the exit status to end the process with.
    int run();
    // Stops serving and makes run() return `status`; safe from any thread, several times.
    void stop(int status);
    // Ends the process at once with `status`, like a crash, after logging why.
    [[noreturn]] static void exitNow(int status, const std::string& reason);
    // Kills the process (SIGKILL), after logging why: connections close with nothing more sent.
    [[noreturn]] static void killNow(const std::string& reason);

private:
    struct Answer {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
        std::string operation;
    };

    void handle(const httplib::Request& request, httplib::Response& response);
    // `operation` names the endpoint for the log line, also when the call is refused.
    Answer dispatch(const httplib::Request& request, const std::vector<std::string>& segments,
                    const std::string& rawQuery, std::string& operation);
    Answer dispatchTestHook(const httplib::Request& request, const std::vector<std::string>& segments);
    std::optional<EndpointRule> takeRule(const std::string& method, const std::vector<std::string>& segments);
    void record(OrderedJson entry);
    void afterResponse(const httplib::Request& request);

    StandinWorld& m_world;
    StandinToken& m_token;
    StandinScenario m_scenario;
    httplib::Server m_server;

    std::mutex m_rulesMutex;
    std::vector<std::int64_t> m_ruleUses;
    std::atomic<std::int64_t> m_writes{0};
    std::atomic<std::int64_t> m_answered{0};
    std::atomic<int> m_exitStatus{0};
    // The status a test asked the service to exit with (-1: none asked); the exit waits for the
    // answer to that request to be sent.
    std::atomic<int> m_askedExitStatus{-1};
    std::atomic<bool> m_stopping{false};

    std::mutex m_journalMutex;
    std::deque<OrderedJson> m_journal;
};

} // namespace standin
