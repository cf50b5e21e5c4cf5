/*
 * Serves the control API and the test hooks over HTTP and applies the scenario's misbehaviour to
 * the answers. The library routes all accepted requests to handle(), which picks a rule, rotates
 * and checks the token, calls dispatch() or dispatchTestHook(), lets the rule alter the result,
 * and then journals and logs API requests. afterResponse() runs once an answer has been written
 * and carries out exits that must not lose it. Requests run on several threads, so the journal and
 * the rule counters each have a mutex. bind() must succeed before run().
 */
#include "StandinServer.h"

#include "StandinFiles.h"
#include "StandinLog.h"
#include "StandinText.h"

#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <thread>

namespace standin {

namespace {

// When the journal holds more entries than this, the oldest are dropped.
constexpr std::size_t journalLimit = 2000;
// The most lines one request to the output hook may ask for.
constexpr std::int64_t maxOutputLines = 100000;
// The longest flood of output one request may ask for, in seconds.
constexpr std::int64_t maxFloodSeconds = 600;

std::string errorBody(const std::string& message)
{
    return dumped(OrderedJson{{"error", message}});
}

std::string libraryRefusal(int status)
{
    switch (status) {
    case 400:
        return "malformed request";
    case 404:
        return "no such endpoint";
    case 413:
        return "request body too large";
    case 414:
        return "request line too long";
    case 416:
        return "range not satisfiable";
    default:
        return "request refused with status " + std::to_string(status);
    }
}

std::string headerOrEmpty(const httplib::Request& request, const char* name)
{
    return request.has_header(name) ? request.get_header_value(name) : std::string();
}

// A body of blanks only is reported as empty, apart from the syntax error, so that a client that
// forgot its body gets a clear message.
Json parsedBody(const std::string& body)
{
    if (trimmed(body).empty())
        throw RequestError(400, "decoding json body: the body is empty");
    Json value = Json::parse(body, nullptr, false);
    if (value.is_discarded())
        throw RequestError(400, "decoding json body: the body is not valid JSON");
    return value;
}

std::string decodedQueryValue(std::string_view text)
{
    const auto decoded = percentDecoded(text);
    if (!decoded)
        throw RequestError(400, "malformed percent-encoding in the query");
    return *decoded;
}

// The query is split before it is decoded, so an encoded "&" or "=" stays inside its value.
// "a=1&b" gives ("a", "1") and ("b", ""). Only the first "=" of a piece separates, so "a=b=c"
// gives the value "b=c".
std::vector<std::pair<std::string, std::string>> queryPairs(const std::string& rawQuery)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    if (rawQuery.empty())
        return pairs;
    std::size_t start = 0;
    for (;;) {
        const std::size_t amp = rawQuery.find('&', start);
        const std::string_view piece =
            std::string_view(rawQuery).substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        const std::size_t eq = piece.find('=');
        pairs.emplace_back(decodedQueryValue(piece.substr(0, eq)),
                           eq == std::string_view::npos ? std::string() : decodedQueryValue(piece.substr(eq + 1)));
        if (amp == std::string::npos)
            break;
        start = amp + 1;
    }
    return pairs;
}

struct ReportQuery {
    std::string target;
    bool hasTarget = false;
    bool netcheck = false;
    int pingCount = 0;
};

// Keys other than these two are ignored. An option without a value arrives as an empty string,
// which netcheck refuses.
void readReportOption(ReportQuery& query, const std::string& key, const std::string& value)
{
    if (key == "netcheck") {
        if (value != "true" && value != "false" && value != "1" && value != "0")
            throw RequestError(400, "netcheck must be true or false");
        query.netcheck = value == "true" || value == "1";
    } else if (key == "ping_count") {
        const auto count = parseDecimal(value, 0, 100);
        if (!count)
            throw RequestError(400, "ping_count must be a number between 0 and 100");
        query.pingCount = static_cast<int>(*count);
    }
}

// The target is a URL whose "&" and "=" may arrive unencoded, so the options are read from the
// end of the query and everything between "target=" and them is the target.
ReportQuery reportQuery(const std::string& rawQuery)
{
    // For "target=x?a=1&b=2&ping_count=3" the pieces are "target=x?a=1", "b=2" and "ping_count=3".
    // The last one is taken as an option, "b=2" ends the search, and the target becomes
    // "x?a=1&b=2".
    ReportQuery query;
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t amp = rawQuery.find('&', start);
        pieces.push_back(rawQuery.substr(start, amp == std::string::npos ? std::string::npos : amp - start));
        if (amp == std::string::npos)
            break;
        start = amp + 1;
    }
    // Reading from the end works only when the target comes first. The front piece exists even for
    // an empty query, because the loop above adds at least one.
    if (pieces.front().starts_with("target=")) {
        bool seenNetcheck = false;
        bool seenPing = false;
        // The first piece is never removed, since it holds the start of the target.
        while (pieces.size() > 1) {
            const std::string& last = pieces.back();
            const std::string key = decodedQueryValue(last.substr(0, last.find('=')));
            // Each option is taken once from the end. In "target=x&netcheck=1&netcheck=0" the last
            // piece sets the option to false, and the earlier one stays part of the target.
            const bool option = (key == "netcheck" && !seenNetcheck) || (key == "ping_count" && !seenPing);
            if (!option)
                break;
            seenNetcheck = seenNetcheck || key == "netcheck";
            seenPing = seenPing || key == "ping_count";
            const std::size_t eq = last.find('=');
            readReportOption(query, key, eq == std::string::npos ? std::string() : decodedQueryValue(last.substr(eq + 1)));
            // `last` refers to the piece removed here, so it must not be used after this line.
            pieces.pop_back();
        }
        std::string raw;
        for (std::size_t i = 0; i < pieces.size(); ++i)
            raw += (i ? "&" : "") + pieces[i];
        // The 7 skips "target=". Decoding comes after the pieces are joined again, so a decoded
        // "&" cannot be mistaken for a separator.
        query.target = decodedQueryValue(std::string_view(raw).substr(7));
        query.hasTarget = true;
        return query;
    }
    // With the target elsewhere in the query, an unencoded "&" does end it. If a key is repeated,
    // the last value counts.
    for (const auto& [key, value] : queryPairs(rawQuery)) {
        if (key == "target") {
            query.target = value;
            query.hasTarget = true;
        } else {
            readReportOption(query, key, value);
        }
    }
    return query;
}

[[noreturn]] void methodNotAllowed()
{
    throw RequestError(405, "method not allowed");
}

// HEAD is accepted wherever GET is, because it asks for the same answer without the body.
void allow(const httplib::Request& request, const char* method)
{
    if (request.method != method && !(std::string_view(method) == "GET" && request.method == "HEAD"))
        methodNotAllowed();
}

} // namespace

// The counters in m_ruleUses are sized from the member m_scenario, as the parameter has been moved
// from by then. Members are initialised in the order of their declaration, so m_scenario has to be
// declared first.
StandinServer::StandinServer(StandinWorld& world, StandinToken& token, StandinScenario scenario)
    : m_world(world)
    , m_token(token)
    , m_scenario(std::move(scenario))
    , m_ruleUses(m_scenario.endpoints.size(), 0)
{
    // Enough workers that a few delayed answers and the application's kept-alive connections do
    // not starve each other.
    m_server.new_task_queue = [] { return new httplib::ThreadPool(16); };
    // Only SO_REUSEADDR: the library's default would also allow a second service on the same port.
    m_server.set_socket_options([](socket_t socket) {
        int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Answers go out as header and body writes; without this, Nagle and the client's delayed
    // acknowledgement hold each answer back for tens of milliseconds.
    m_server.set_tcp_nodelay(true);
    // A connection serves as many requests as the client sends on it, as the service's does: the
    // library's default of 5 closes every fifth answer's connection and makes the application
    // open a new one for the next request.
    m_server.set_keep_alive_max_count(std::numeric_limits<std::size_t>::max());
    // Bodies are limited to 1 MiB (1048576 bytes); the library refuses longer ones with status
    // 413.
    m_server.set_payload_max_length(1 << 20);
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) { handle(request, response); };
    // Writes read their body here rather than in the library: this version of the library waits
    // for the connection to close when a request says nothing of its length, and a POST without
    // a body (the application's login, start, stop…) says nothing of it.
    const auto writeHandler = [this](const httplib::Request& request, httplib::Response& response,
                                     const httplib::ContentReader& reader) {
        // The library hands the request over as const, so the body is collected in a copy, and
        // that copy is what handle() sees.
        httplib::Request complete = request;
        if (request.has_header("Content-Length") || request.has_header("Transfer-Encoding")) {
            const bool read = reader([&complete](const char* data, std::size_t length) {
                complete.body.append(data, length);
                return true;
            });
            if (!read) {
                // The library may already have set a more exact status, such as 413, and that one
                // is kept; 400 is used only when no error status is there.
                if (response.status < 400)
                    response.status = 400;
                response.set_content(errorBody(libraryRefusal(response.status)), "application/json");
                return;
            }
        }
        handle(complete, response);
    };
    // In these regular expressions "." does not match a line break, while this class matches any
    // character. The library therefore does no routing by path; that happens in dispatch() and
    // dispatchTestHook().
    const std::string everything = "[\\s\\S]*";
    // The library also sends HEAD requests to the GET handlers, so HEAD needs no registration of
    // its own.
    m_server.Get(everything, handler);
    m_server.Options(everything, handler);
    m_server.Post(everything, httplib::Server::HandlerWithContentReader(writeHandler));
    m_server.Put(everything, httplib::Server::HandlerWithContentReader(writeHandler));
    m_server.Patch(everything, httplib::Server::HandlerWithContentReader(writeHandler));
    m_server.Delete(everything, httplib::Server::HandlerWithContentReader(writeHandler));
    // Requests the library refuses itself (a malformed request line, a body too large) still get
    // an {"error": …} body. A GET whose query holds another "?" (a diagnostic target with a query
    // of its own) is valid, but this version of the library refuses it before reading its
    // headers; it is answered here, on a connection that then closes.
    m_server.set_error_handler(httplib::Server::HandlerWithResponse([this](const httplib::Request& request,
                                                                           httplib::Response& response) {
        // An empty header list and an empty response body show that the library gave up at the
        // request line, not that handle() answered 400 itself. GET requests are served without a
        // token, so the missing headers do not block them.
        const bool questionMarks = response.status == 400 && response.body.empty() && request.headers.empty()
            && request.method == "GET" && request.target.starts_with("/api/")
            && std::count(request.target.begin(), request.target.end(), '?') > 1;
        if (questionMarks) {
            handle(request, response);
            response.set_header("Connection", "close");
            return httplib::Server::HandlerResponse::Handled;
        }
        // This handler also runs for error answers that handle() has already filled in, so only an
        // empty body is replaced.
        if (response.body.empty())
            response.set_content(errorBody(libraryRefusal(response.status)), "application/json");
        return httplib::Server::HandlerResponse::Handled;
    }));
    m_server.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        response.status = 500;
        response.set_content(errorBody("internal error"), "application/json");
    });
    // The library calls the logger after it has written the answer, which is why exits that must
    // follow an answer hang on this hook.
    m_server.set_logger([this](const httplib::Request& request, const httplib::Response&) { afterResponse(request); });
}

// Port 0 lets the system choose a free port, and the result is the port really in use. No value
// means that binding failed.
std::optional<int> StandinServer::bind(const std::string& host, int port)
{
    if (port == 0) {
        const int bound = m_server.bind_to_any_port(host);
        return bound > 0 ? std::optional(bound) : std::nullopt;
    }
    return m_server.bind_to_port(host, port) ? std::optional(port) : std::nullopt;
}

int StandinServer::run()
{
    // This blocks until stop() is called, so the exit status is read only afterwards.
    m_server.listen_after_bind();
    return m_exitStatus.load();
}

void StandinServer::stop(int status)
{
    // The first call decides the exit status; later calls return at once and change nothing.
    if (m_stopping.exchange(true))
        return;
    // The status must be stored before the server stops, because run() may return and read it
    // immediately afterwards.
    m_exitStatus = status;
    m_server.stop();
    // Connections kept alive by clients, or an answer a scenario delays, could hold the server
    // open for seconds; a service that was asked to stop is gone within one.
    std::thread([status] {
        // The thread captures only the number and not `this`, because the server object may be
        // gone by the time it wakes. If the process ends normally within the second, the thread
        // ends with it.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        logLine(LogLevel::info, "service stopped", {{"exit_status", std::to_string(status)}});
        std::_Exit(status);
    }).detach();
}

void StandinServer::exitNow(int status, const std::string& reason)
{
    logLine(LogLevel::error, "exiting at once: " + reason, {{"component", "service"}, {"exit_status", std::to_string(status)}});
    // _Exit skips the flushing that a normal exit does, so buffered output is written out here
    // first. It skips destructors and exit handlers too.
    std::fflush(nullptr);
    std::_Exit(status);
}

void StandinServer::killNow(const std::string& reason)
{
    logLine(LogLevel::error, "killed: " + reason, {{"component", "service"}});
    std::fflush(nullptr);
    ::kill(::getpid(), SIGKILL);
    // Reached only if the signal did not end the process; 137 is what a shell reports for a
    // process killed by signal 9 (128 + 9).
    std::_Exit(137);
}

void StandinServer::afterResponse(const httplib::Request& request)
{
    const std::string& target = request.target.empty() ? request.path : request.target;
    if (target.starts_with("/_standin/")) {
        if (request.path == "/_standin/exit") {
            // A negative value means that no exit has been asked for. The exit hook stores its
            // status before its answer goes out, so it is in place when this runs.
            if (const int status = m_askedExitStatus.load(); status >= 0)
                exitNow(status, "a test asked the service to exit");
        }
        // Test hooks are not counted, so a test can look at the journal without bringing a planned
        // exit closer.
        return;
    }
    const std::int64_t answered = ++m_answered;
    // The comparison is with exactly one number, so the exit belongs to the request that reaches
    // it. With 3 the third answer is still delivered and then the service ends.
    if (m_scenario.exitAfterRequests && answered == *m_scenario.exitAfterRequests)
        exitNow(m_scenario.exitStatus, "the scenario ends the service after " + std::to_string(answered) + " requests");
}

// The first rule in scenario order that matches and is not used up wins, so specific rules belong
// before general ones. Given a rule with times 2 followed by an unlimited one for the same path,
// the first two requests take the former and the third takes the latter. Finding and counting
// happen under one lock, so parallel requests cannot use a rule too often.
std::optional<EndpointRule> StandinServer::takeRule(const std::string& method, const std::vector<std::string>& segments)
{
    const std::lock_guard lock(m_rulesMutex);
    for (std::size_t i = 0; i < m_scenario.endpoints.size(); ++i) {
        const EndpointRule& rule = m_scenario.endpoints[i];
        if (!rule.method.empty() && rule.method != method)
            continue;
        if (rule.segments.size() != segments.size())
            continue;
        bool matches = true;
        for (std::size_t k = 0; k < segments.size() && matches; ++k)
            matches = rule.segments[k] == "*" || rule.segments[k] == segments[k];
        if (!matches)
            continue;
        if (rule.times && m_ruleUses[i] >= *rule.times)
            continue;
        ++m_ruleUses[i];
        return rule;
    }
    return std::nullopt;
}

void StandinServer::record(OrderedJson entry)
{
    const std::lock_guard lock(m_journalMutex);
    m_journal.push_back(std::move(entry));
    while (m_journal.size() > journalLimit)
        m_journal.pop_front();
}

// The order of the steps matters: the rule's delay and crash come before any effect on the world,
// a rotation comes before the token check, and the journal entry is made last, when the final
// status is known. Errors thrown while dispatching become JSON answers here.
void StandinServer::handle(const httplib::Request& request, httplib::Response& response)
{
    const auto started = std::chrono::steady_clock::now();
    // The target is the request line's path as it was sent, still encoded and with its query; the
    // library's decoded path is only a substitute when the target is empty.
    const std::string& target = request.target.empty() ? request.path : request.target;
    const std::size_t question = target.find('?');
    const std::string rawPath = target.substr(0, question);
    const std::string rawQuery = question == std::string::npos ? std::string() : target.substr(question + 1);
    const bool testHook = rawPath.starts_with("/_standin/");
    const bool write = request.method != "GET" && request.method != "HEAD";
    const std::vector<std::string> rawSegments = pathSegments(rawPath);

    // The rule is taken before the token is checked, so a write that ends in 403 also uses up one
    // of its times. Test hooks are exempt, which lets a test keep control under a rule that
    // matches everything.
    const std::optional<EndpointRule> rule = testHook ? std::nullopt : takeRule(request.method, rawSegments);
    // The delay occupies one of the server's worker threads for its whole length.
    if (rule && rule->delay)
        std::this_thread::sleep_for(*rule->delay);
    // The request has been read whole (a write's body too); the client gets nothing back.
    if (rule && rule->crash)
        killNow("the scenario kills the service while it handles " + request.method + " " + rawPath);

    const bool hasToken = request.has_header("X-Korvane-Token");
    if (write && !testHook) {
        // The counter includes writes that are refused later, for a wrong token or by a rule.
        // Every method except GET and HEAD counts as a write.
        const std::int64_t number = ++m_writes;
        const auto& rotations = m_scenario.rotateTokenAtWrites;
        if (std::find(rotations.begin(), rotations.end(), number) != rotations.end()) {
            try {
                // The rotation happens before this request's own token is compared, so the write
                // with the chosen number is checked against the new token. With [2] the first
                // write is checked as usual and the second meets the changed token.
                m_token.rotate();
                logLine(LogLevel::info, "control token rotated", {{"component", "control_api"}, {"write", std::to_string(number)}});
            } catch (const std::exception& error) {
                logLine(LogLevel::error, "could not rotate the control token", {{"error", error.what()}});
            }
        }
    }
    const bool tokenValid = hasToken && m_token.matches(request.get_header_value("X-Korvane-Token"));

    Answer answer;
    std::string operation;
    // The token check comes before a rule's status, so a write without a valid token gets 403
    // whatever status the rule asks for.
    if (write && !tokenValid) {
        answer = Answer{403, errorBody("missing or invalid control token"), "application/json", "auth"};
    } else if (rule && rule->status && (*rule->status < 200 || *rule->status > 299)) {
        // A rule with a status outside 200 to 299 plays a refusal: the request is never
        // dispatched, so the world stays unchanged.
        answer.status = *rule->status;
        answer.operation = "scenario";
    } else {
        try {
            std::vector<std::string> segments;
            // Each segment is decoded after the split, so a name sent as "a%2Fb" stays one segment
            // instead of becoming two.
            for (const std::string& raw : rawSegments) {
                const auto decoded = percentDecoded(raw);
                if (!decoded)
                    throw RequestError(400, "malformed percent-encoding in the path");
                segments.push_back(*decoded);
            }
            answer = testHook ? dispatchTestHook(request, segments) : dispatch(request, segments, rawQuery, operation);
        } catch (const RequestError& error) {
            // dispatch() sets `operation` through its reference before it throws, so a failed
            // request is still logged under the name of what it tried.
            answer.operation = operation;
            answer.status = error.status();
            answer.body = errorBody(error.what());
            answer.contentType = "application/json";
        } catch (const std::exception& error) {
            answer.operation = operation;
            answer.status = 500;
            answer.body = errorBody(std::string("internal error: ") + error.what());
            answer.contentType = "application/json";
        }
        // A success status from a rule lets the request do its work first and then only replaces
        // the number, for example 200 by 202.
        if (rule && rule->status)
            answer.status = *rule->status;
    }
    if (rule) {
        // The override applies to whichever answer was chosen above, including a 403, and changes
        // body and type but not the status. At most one of the three is set, because reading the
        // scenario refuses combinations.
        if (rule->error) {
            answer.body = errorBody(*rule->error);
            answer.contentType = "application/json";
        } else if (rule->json) {
            answer.body = dumped(*rule->json);
            answer.contentType = "application/json";
        } else if (rule->body) {
            answer.body = *rule->body;
            answer.contentType = rule->contentType.empty() ? "text/html; charset=utf-8" : rule->contentType;
        } else if (answer.operation == "scenario") {
            answer.body = errorBody("the scenario refuses this request");
            answer.contentType = "application/json";
        }
    }

    response.status = answer.status;
    response.set_header("Cache-Control", "no-store");
    // A HEAD answer carries the type that GET would have had, but no content.
    if (request.method == "HEAD")
        response.set_header("Content-Type", answer.contentType);
    else
        response.set_content(answer.body, answer.contentType);

    if (testHook)
        return;
    const std::string sessionID = headerOrEmpty(request, "X-Korvane-Session-ID");
    const std::string correlationID = headerOrEmpty(request, "X-Correlation-ID");
    const std::string attempt = headerOrEmpty(request, "X-Korvane-Attempt");
    OrderedJson entry;
    entry["method"] = request.method;
    entry["path"] = rawPath;
    entry["query"] = rawQuery;
    // Null in the journal means that the header was not sent; an empty string means that it was
    // sent without a value. The other header fields follow the same rule.
    entry["session_id"] = request.has_header("X-Korvane-Session-ID") ? OrderedJson(sessionID) : OrderedJson();
    entry["correlation_id"] = request.has_header("X-Correlation-ID") ? OrderedJson(correlationID) : OrderedJson();
    entry["attempt"] = request.has_header("X-Korvane-Attempt") ? OrderedJson(attempt) : OrderedJson();
    entry["token"] = !hasToken ? "missing" : tokenValid ? "valid" : "invalid";
    entry["content_type"] = request.has_header("Content-Type") ? OrderedJson(request.get_header_value("Content-Type")) : OrderedJson();
    if (request.body.empty()) {
        entry["body"] = nullptr;
    } else if (rawPath.ends_with("/secret")) {
        entry["body"] = "[REDACTED]"; // a tunnel password
    } else {
        // A body that parses as JSON is stored as a structure, so tests can compare members;
        // anything else is stored as plain text.
        const OrderedJson parsed = OrderedJson::parse(request.body, nullptr, false);
        entry["body"] = parsed.is_discarded() ? OrderedJson(request.body) : parsed;
    }
    entry["status"] = answer.status;
    // The entry is added before the library sends the answer, so a client that has its answer can
    // already find the request in the journal.
    record(std::move(entry));

    // Reads that went well are not worth a line each; the application polls them all the time.
    if (!write && answer.status < 400)
        return;
    // The time runs from the start of handle(), so a delay from a rule is included.
    const auto duration = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    // Statuses below 200 and from 300 up count as not ok, so a write that a rule answers with 302
    // is logged as a warning with the outcome "failed".
    const bool ok = answer.status >= 200 && answer.status < 300;
    logLine(ok ? LogLevel::info : LogLevel::warn, request.method + " " + rawPath + " answered " + std::to_string(answer.status),
            {{"component", "control_api"},
             {"operation", answer.operation.empty() ? std::string("request") : answer.operation},
             {"outcome", ok ? "ok" : answer.status == 403 ? "denied" : "failed"},
             {"http_status", std::to_string(answer.status)},
             {"duration_ms", std::to_string(duration.count())},
             {"attempt", attempt.empty() ? std::string("1") : attempt},
             {"correlation_id", correlationID},
             {"session_id", sessionID}});
}

// Chooses the action by the number of decoded segments and their text, calls the world and wraps
// its result as a 200 answer. Refusals leave as exceptions, which handle() converts. A path that
// matches no branch, including a known area with an unknown action, falls through to the 404 at
// the end.
StandinServer::Answer StandinServer::dispatch(const httplib::Request& request, const std::vector<std::string>& segments,
                                              const std::string& rawQuery, std::string& operation)
{
    const auto json = [&operation](const OrderedJson& value, std::string name) {
        // The name has to be copied here before it is moved into the answer on the next line.
        operation = name;
        return Answer{200, dumped(value), "application/json", std::move(name)};
    };
    // The arguments of json() are evaluated before its body runs, so a world call that throws
    // would leave `operation` empty. Branches that can be refused therefore set the name with
    // named() first.
    const auto named = [&operation](std::string name) { operation = std::move(name); };
    const std::size_t n = segments.size();
    if (n >= 2 && segments[0] == "api") {
        const std::string& area = segments[1];
        if (area == "health" && n == 2) {
            allow(request, "GET");
            return json(m_world.health(), "health");
        }
        if (area == "config" && n == 2) {
            if (request.method == "POST") {
                bool force = false;
                // One "force" with the value "true" or "1" is enough, wherever it stands; a later
                // "force=false" does not take it back.
                for (const auto& [key, value] : queryPairs(rawQuery))
                    force = force || (key == "force" && (value == "true" || value == "1"));
                named("save_config");
                return json(m_world.saveConfig(parsedBody(request.body), force), "save_config");
            }
            allow(request, "GET");
            return json(m_world.config(), "config");
        }
        if (area == "profiles" && n == 2) {
            allow(request, "GET");
            return json(m_world.profiles(), "profiles");
        }
        if (area == "profiles" && n == 4 && (segments[3] == "login" || segments[3] == "logout")) {
            allow(request, "POST");
            named(segments[3]);
            return segments[3] == "login" ? json(m_world.login(segments[2]), "login")
                                          : json(m_world.logout(segments[2]), "logout");
        }
        if (area == "environment" && n == 2) {
            allow(request, "GET");
            return json(m_world.environment(), "environment");
        }
        if (area == "reports" && n == 3 && segments[2] == "path") {
            allow(request, "GET");
            named("path_report");
            const ReportQuery query = reportQuery(rawQuery);
            // Only a missing target is refused here: "target=" counts as given and passes an empty
            // string on.
            if (!query.hasTarget)
                throw RequestError(400, "target is required");
            return json(m_world.pathReport(query.target, query.netcheck, query.pingCount), "path_report");
        }
        if (area == "tunnels" && n == 2) {
            if (request.method == "POST") {
                named("save_tunnel");
                return json(m_world.saveTunnel(parsedBody(request.body)), "save_tunnel");
            }
            allow(request, "GET");
            return json(m_world.tunnels(), "tunnels");
        }
        if (area == "tunnels" && n == 3) {
            allow(request, "DELETE");
            named("delete_tunnel");
            return json(m_world.deleteTunnel(segments[2]), "delete_tunnel");
        }
        if (area == "tunnels" && n == 4) {
            const std::string& action = segments[3];
            if (action == "secret") {
                allow(request, "POST");
                named("set_tunnel_secret");
                return json(m_world.setTunnelSecret(segments[2], parsedBody(request.body)), "set_tunnel_secret");
            }
            // Other actions match nothing here and end in the 404 below. The action's text also
            // builds the operation name, so "start" is logged as "start_tunnel".
            if (action == "start" || action == "stop" || action == "restart") {
                allow(request, "POST");
                named(action + "_tunnel");
                return json(m_world.tunnelAction(segments[2], action), action + "_tunnel");
            }
        }
        if (area == "publications" && n == 2) {
            if (request.method == "POST") {
                named("save_publication");
                return json(m_world.savePublication(parsedBody(request.body)), "save_publication");
            }
            allow(request, "GET");
            return json(m_world.publications(), "publications");
        }
        if (area == "publications" && n == 3) {
            allow(request, "DELETE");
            named("delete_publication");
            return json(m_world.deletePublication(segments[2]), "delete_publication");
        }
        if (area == "publications" && n == 4) {
            const std::string& action = segments[3];
            if (action == "start" || action == "stop" || action == "restart") {
                allow(request, "POST");
                named(action + "_publication");
                return json(m_world.publicationAction(segments[2], action), action + "_publication");
            }
        }
        if (area == "feedback" && n == 2) {
            allow(request, "POST");
            named("submit_feedback");
            return json(m_world.feedback(parsedBody(request.body)), "submit_feedback");
        }
        if (area == "shutdown" && n == 2) {
            allow(request, "POST");
            logLine(LogLevel::info, "shutdown requested through the control API",
                    {{"component", "service"}, {"operation", "shutdown"}, {"outcome", "ok"}});
            // Answer first, then stop.
            std::thread([this] {
                // The pause gives the worker time to write the answer before the server stops. The
                // thread uses `this` after the request is over, so the server object must still
                // exist then. An earlier stop() keeps its own status.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                stop(0);
            }).detach();
            return json(OrderedJson{{"status", "shutting down"}}, "shutdown");
        }
    }
    std::string path;
    for (const std::string& segment : segments)
        path += "/" + segment;
    throw RequestError(404, "no such endpoint: " + request.method + " " + path);
}

// Serves the paths below "/_standin/", with segments[0] being that prefix. These requests skip the
// rules, the write counter and the journal, so a test can steer and inspect the service without
// disturbing what it measures.
StandinServer::Answer StandinServer::dispatchTestHook(const httplib::Request& request, const std::vector<std::string>& segments)
{
    const auto json = [](const OrderedJson& value) { return Answer{200, dumped(value), "application/json", "test_hook"}; };
    const std::size_t n = segments.size();
    const bool write = request.method != "GET" && request.method != "HEAD";
    // The hooks obey the token rule like every other write.
    if (write && !(request.has_header("X-Korvane-Token") && m_token.matches(request.get_header_value("X-Korvane-Token"))))
        throw RequestError(403, "missing or invalid control token");
    if (n == 2 && segments[1] == "requests") {
        // The lock is held while the list is cleared or copied, so the result is one consistent
        // state; requests that want to record an entry wait until then.
        const std::lock_guard lock(m_journalMutex);
        if (request.method == "DELETE") {
            // The size has to be taken before clearing, or the answer would report 0.
            const std::size_t cleared = m_journal.size();
            m_journal.clear();
            return json(OrderedJson{{"cleared", cleared}});
        }
        allow(request, "GET");
        OrderedJson list = OrderedJson::array();
        for (const OrderedJson& entry : m_journal)
            list.push_back(entry);
        return json(list);
    }
    if (n == 4 && segments[1] == "profiles" && segments[3] == "approve") {
        allow(request, "POST");
        return json(m_world.approveLogin(segments[2]));
    }
    if (n == 2 && segments[1] == "rotate-token") {
        allow(request, "POST");
        // The request was checked against the old token; later writes are checked against the new
        // one.
        m_token.rotate();
        logLine(LogLevel::info, "control token rotated", {{"component", "control_api"}});
        return json(OrderedJson{{"rotated", true}});
    }
    if (n == 4 && segments[1] == "tunnels" && segments[3] == "secret-check") {
        allow(request, "POST");
        const Json body = parsedBody(request.body);
        // `fields` refers to `body`, so the parsed body is kept in a named variable that lives as
        // long.
        const JsonFields fields(body, "", "decoding json body: ");
        fields.onlyKeys({"Password"});
        // Only whether the password matches is returned, so the stored one does not appear in the
        // answer.
        return json(OrderedJson{{"match", m_world.secretMatches(segments[2], fields.text("Password"))}});
    }
    if (n == 2 && segments[1] == "output") {
        allow(request, "POST");
        const Json body = parsedBody(request.body);
        const JsonFields fields(body, "", "decoding json body: ");
        fields.onlyKeys({"count", "message"});
        const std::int64_t count = fields.integer("count");
        if (count < 1 || count > maxOutputLines)
            fields.fail("count", "must be between 1 and " + std::to_string(maxOutputLines));
        // logLine keeps the text on its one line whatever it holds.
        std::string message = trimmed(fields.text("message", std::string()));
        if (message.empty())
            message = "output line";
        // All lines are written before the request is answered, so the call waits if nobody reads
        // the output.
        for (std::int64_t i = 1; i <= count; ++i)
            logLine(LogLevel::info, message, {{"component", "test_hook"}, {"line", std::to_string(i)}});
        return json(OrderedJson{{"written", count}});
    }
    if (n == 2 && segments[1] == "flood") {
        allow(request, "POST");
        const Json body = parsedBody(request.body);
        const JsonFields fields(body, "", "decoding json body: ");
        fields.onlyKeys({"seconds", "message", "exit_status"});
        const std::int64_t seconds = fields.integer("seconds");
        if (seconds < 1 || seconds > maxFloodSeconds)
            fields.fail("seconds", "must be between 1 and " + std::to_string(maxFloodSeconds));
        // Without "exit_status" the service goes on running after the flood. The optional keeps
        // that apart from an exit with status 0.
        std::optional<int> exitStatus;
        if (fields.present("exit_status")) {
            const std::int64_t value = fields.integer("exit_status");
            if (value < 0 || value > 255)
                fields.fail("exit_status", "must be between 0 and 255");
            exitStatus = static_cast<int>(value);
        }
        std::string message = trimmed(fields.text("message", std::string()));
        if (message.empty())
            message = "flood line";
        // Lines as fast as the output takes them, a few dozen per write, as a service stuck in a
        // loop that logs would write them; the request is answered at once. The longest time one
        // write of them was held up (a full pipe) is measured too, and reported with the count
        // in the log and in "flood-report.json" beside the control token: an application that
        // leaves output lines out of its history may leave that line out.
        const std::string reportFolder = m_token.filePath().substr(0, m_token.filePath().rfind('/'));
        std::thread([seconds, exitStatus, message, reportFolder] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
            std::int64_t line = 0;
            std::string batch;
            std::chrono::steady_clock::duration longestWrite{};
            // The time is checked only between batches, so a write that blocks can carry the flood
            // past its end.
            while (std::chrono::steady_clock::now() < end) {
                batch.clear();
                // Each batch has 64 lines numbered on from the one before, so the final count is a
                // multiple of 64.
                for (int i = 0; i < 64; ++i)
                    batch += formatLine(LogLevel::info, message, {{"component", "test_hook"}, {"line", std::to_string(++line)}});
                const auto before = std::chrono::steady_clock::now();
                writeLines(LogLevel::info, batch);
                longestWrite = std::max(longestWrite, std::chrono::steady_clock::now() - before);
            }
            const auto longestMs = std::chrono::duration_cast<std::chrono::milliseconds>(longestWrite).count();
            try {
                // The report and the closing log line come before the optional exit, since
                // exitNow() ends the process at once. A report that cannot be written is logged
                // and does not prevent that exit.
                writePrivateFile(reportFolder, "flood-report.json",
                                 OrderedJson{{"lines", line}, {"longest_write_ms", longestMs}}.dump() + "\n");
            } catch (const std::exception& error) {
                logLine(LogLevel::error, "could not write the flood report", {{"error", error.what()}});
            }
            logLine(LogLevel::info, "flood ended", {{"component", "test_hook"}, {"lines", std::to_string(line)},
                                                    {"longest_write_ms", std::to_string(longestMs)}});
            if (exitStatus)
                exitNow(*exitStatus, "a test asked the service to exit after its flood");
        }).detach();
        return json(OrderedJson{{"flooding", seconds}});
    }
    if (n == 2 && segments[1] == "exit") {
        allow(request, "POST");
        int status = 1;
        // The body is optional: without one the status is 1, as it is for a body that leaves
        // "status" out.
        if (!trimmed(request.body).empty()) {
            const Json body = parsedBody(request.body);
            const JsonFields fields(body, "", "decoding json body: ");
            fields.onlyKeys({"status"});
            const std::int64_t value = fields.integer("status", 1);
            if (value < 0 || value > 255)
                fields.fail("status", "must be between 0 and 255");
            status = static_cast<int>(value);
        }
        // The service exits once the answer has been sent (afterResponse); should that never be
        // reported (the test hung up), it exits after 30 seconds anyway. Not sooner: on a busy
        // machine the answer can take seconds to be written, and exiting first loses it.
        m_askedExitStatus = status;
        // Whichever comes first ends the process, the finished answer or this timer; both use the
        // same status. The thread captures only the number, so it does not depend on the server
        // object.
        std::thread([status] {
            std::this_thread::sleep_for(std::chrono::seconds(30));
            exitNow(status, "a test asked the service to exit");
        }).detach();
        return json(OrderedJson{{"exiting", status}});
    }
    throw RequestError(404, "no such test hook");
}

} // namespace standin
