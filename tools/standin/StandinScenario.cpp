/*
 * Turns a scenario document into a StandinScenario, refusing unknown keys and values outside their
 * ranges before the service uses any of them. fromFile() reads and parses the text and hands it to
 * fromJson(), which reads the top-level keys and passes each entry of "endpoints" to
 * endpointRule(). Keys that are absent leave the defaults of the structure in place.
 * pathSegments() splits the rule patterns here, and the server splits request paths with it too,
 * so both sides compare in the same form.
 */
#include "StandinScenario.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace standin {

// One leading slash is dropped and empty segments are kept: "/api/tunnels/" gives "api", "tunnels"
// and "", so it differs from "/api/tunnels". Both "/" and an empty path give a single empty
// segment, so the result is never empty.
std::vector<std::string> pathSegments(std::string_view path)
{
    std::vector<std::string> out;
    if (path.starts_with('/'))
        path.remove_prefix(1);
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        out.emplace_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return out;
}

namespace {

Milliseconds duration(const JsonFields& fields, std::string_view key, Milliseconds fallback)
{
    const std::int64_t value = fields.integer(key, fallback.count());
    if (value < 0)
        fields.fail(key, "must not be negative");
    return Milliseconds(value);
}

// JsonFields treats null as missing, so a key for which null has a meaning of its own has to be
// looked up in the document itself.
bool explicitNull(const Json& document, const char* key)
{
    const auto it = document.find(key);
    return it != document.end() && it->is_null();
}

EndpointRule endpointRule(const Json& value, const std::string& where, const std::string& prefix)
{
    const JsonFields fields(value, where, prefix);
    fields.onlyKeys({"method", "path", "delay_ms", "status", "error", "body", "json", "content_type", "times", "crash"});
    EndpointRule rule;
    rule.method = fields.text("method", "");
    // Methods are compared exactly when a request is matched, so "post" in a scenario becomes
    // "POST" here. Only ASCII letters change.
    for (char& c : rule.method)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    const std::string path = fields.text("path");
    if (!path.starts_with('/'))
        fields.fail("path", "must start with \"/\"");
    rule.segments = pathSegments(path);
    if (fields.present("delay_ms"))
        rule.delay = duration(fields, "delay_ms", Milliseconds(0));
    if (fields.present("status")) {
        const std::int64_t status = fields.integer("status");
        if (status < 100 || status > 599)
            fields.fail("status", "must be an HTTP status between 100 and 599");
        rule.status = static_cast<int>(status);
    }
    // The three keys are alternatives for one response body, so at most one may be present; with
    // none the normal answer's body is kept.
    const int bodies = int(fields.present("error")) + int(fields.present("body")) + int(fields.present("json"));
    if (bodies > 1)
        throw RequestError(400, prefix + where + " may have only one of \"error\", \"body\" and \"json\"");
    if (fields.present("error"))
        rule.error = fields.text("error");
    if (fields.present("body"))
        rule.body = fields.text("body");
    // raw() gives nullptr for null, so "json": null sets no body at all. Other values, false and 0
    // included, are taken as they are.
    if (const Json* json = fields.raw("json"))
        rule.json = *json;
    rule.contentType = fields.text("content_type", "");
    if (fields.present("times")) {
        // A limit of 0 would make a rule that never applies, so it is refused; leaving the key out
        // means no limit.
        rule.times = fields.integer("times");
        if (*rule.times < 1)
            fields.fail("times", "must be at least 1");
    }
    rule.crash = fields.boolean("crash", false);
    return rule;
}

} // namespace

StandinScenario StandinScenario::fromJson(const Json& document, const std::string& prefix)
{
    const JsonFields fields(document, "", prefix);
    fields.onlyKeys({"settle_ms", "approve_after_ms", "item_settle_ms", "listen_delay_ms", "ignore_sigterm",
                     "exit_after_requests", "exit_after_ms", "exit_status", "rotate_token_at_writes", "environment",
                     "endpoints", "initial"});
    StandinScenario scenario;
    scenario.settle = duration(fields, "settle_ms", scenario.settle);
    // There are three cases: null clears the delay, an absent key keeps the default of 4000 ms,
    // and a number replaces it. The dereference in the last branch relies on that default still
    // being set.
    if (explicitNull(document, "approve_after_ms"))
        scenario.approveAfter.reset();
    else
        scenario.approveAfter = duration(fields, "approve_after_ms", *scenario.approveAfter);
    scenario.itemSettle = duration(fields, "item_settle_ms", scenario.itemSettle);
    scenario.listenDelay = duration(fields, "listen_delay_ms", scenario.listenDelay);
    scenario.ignoreSigterm = fields.boolean("ignore_sigterm", false);
    if (fields.present("exit_after_requests")) {
        scenario.exitAfterRequests = fields.integer("exit_after_requests");
        if (*scenario.exitAfterRequests < 1)
            fields.fail("exit_after_requests", "must be at least 1");
    }
    if (fields.present("exit_after_ms"))
        scenario.exitAfter = duration(fields, "exit_after_ms", Milliseconds(0));
    // The range is what a process can hand to its parent as an exit status, which is 8 bits wide.
    const std::int64_t status = fields.integer("exit_status", 1);
    if (status < 0 || status > 255)
        fields.fail("exit_status", "must be between 0 and 255");
    scenario.exitStatus = static_cast<int>(status);
    if (const Json* writes = fields.optionalArray("rotate_token_at_writes")) {
        for (const Json& item : *writes) {
            // Numbers start at 1 because the server increases its write counter before comparing.
            // The order of the list does not matter, since it is searched for each write.
            if (!item.is_number_integer() || item.get<std::int64_t>() < 1)
                fields.fail("rotate_token_at_writes", "must be a list of write numbers (1 or more)");
            scenario.rotateTokenAtWrites.push_back(item.get<std::int64_t>());
        }
    }
    if (fields.optionalObject("environment")) {
        const JsonFields environment = fields.object("environment");
        // Once "environment" is given, both of its keys are required; there is no default for just
        // one of them.
        environment.onlyKeys({"TailscaledAvailable", "TailscaledBin"});
        scenario.environment = OrderedJson{{"TailscaledAvailable", environment.boolean("TailscaledAvailable")},
                                           {"TailscaledBin", environment.text("TailscaledBin")}};
    }
    if (const Json* endpoints = fields.optionalArray("endpoints")) {
        // The index becomes part of the path, so a mistake in the third rule is reported as
        // "endpoints[2].path is required".
        for (std::size_t i = 0; i < endpoints->size(); ++i)
            scenario.endpoints.push_back(endpointRule((*endpoints)[i], "endpoints[" + std::to_string(i) + "]", prefix));
    }
    // Only the kind is checked here; the object is copied with its contents unread.
    if (const Json* initial = fields.optionalObject("initial"))
        scenario.initial = *initial;
    return scenario;
}

StandinScenario StandinScenario::fromFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read the scenario file " + path);
    std::ostringstream content;
    content << file.rdbuf();
    // With exceptions switched off, a syntax error gives a discarded value, which must be tested
    // for before the document is used.
    const Json document = Json::parse(content.str(), nullptr, false);
    if (document.is_discarded())
        throw std::runtime_error("the scenario file " + path + " is not valid JSON");
    try {
        return fromJson(document, "scenario " + path + ": ");
    } catch (const RequestError& error) {
        // The HTTP status means nothing for a file, so only the message is passed on; it already
        // names the file through the prefix.
        throw std::runtime_error(error.what());
    }
}

} // namespace standin
