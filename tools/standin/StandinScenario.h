#pragma once

#include "StandinJson.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace standin {

using Milliseconds = std::chrono::milliseconds;

// One rule of misbehaviour for the requests that match a method and a path pattern.
struct EndpointRule {
    std::string method;                // empty: any method
    std::vector<std::string> segments; // the path pattern split at "/"; "*" matches any one segment
    std::optional<Milliseconds> delay;
    std::optional<int> status;
    std::optional<std::string> error;  // body {"error": error}
    std::optional<std::string> body;   // raw body, sent as it is
    std::optional<Json> json;          // any JSON body, sent as it is
    std::string contentType;           // for `body`; default text/html
    std::optional<std::int64_t> times; // applies to this many matching requests only
    bool crash = false;                // the service is killed once it has read the request
};

// What a test asks of one run of the stand-in (the KORVANE_STANDIN_SCENARIO file). Every key is
// optional; the defaults make a well-behaved service. The format is described in tools/README.md.
struct StandinScenario {
    Milliseconds settle{1500};                           // how long a profile node stays "Starting"
    std::optional<Milliseconds> approveAfter{Milliseconds(4000)}; // a pending login is approved by itself
    Milliseconds itemSettle{600};                        // tunnels and publications stay "starting"
    Milliseconds listenDelay{0};                         // the port opens this late
    bool ignoreSigterm = false;
    std::optional<std::int64_t> exitAfterRequests;
    std::optional<Milliseconds> exitAfter;
    int exitStatus = 1;
    std::vector<std::int64_t> rotateTokenAtWrites;       // 1-based numbers of API writes
    std::optional<OrderedJson> environment;
    std::vector<EndpointRule> endpoints;
    std::optional<Json> initial;                         // the world to start from when nothing is saved

    // Reads a scenario strictly; refusals are RequestErrors whose messages start with `prefix`.
    static StandinScenario fromJson(const Json& document, const std::string& prefix);
    // Reads and parses the file; throws std::runtime_error with a sentence naming the file.
    static StandinScenario fromFile(const std::string& path);
};

// Splits a path at "/" into its segments, as they stand (still percent-encoded).
std::vector<std::string> pathSegments(std::string_view path);

} // namespace standin
