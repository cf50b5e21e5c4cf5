#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

// Objects keep their members in the order they came, so what a test gives is served as it was.
using Json = nlohmann::ordered_json;
using OrderedJson = nlohmann::ordered_json;

// A refusal with its HTTP status; the message becomes the {"error": …} body.
class RequestError : public std::runtime_error {
public:
    RequestError(int status, const std::string& message)
        : std::runtime_error(message)
        , m_status(status)
    {
    }
    int status() const { return m_status; }

private:
    int m_status;
};

// Compact JSON text; text that is not UTF-8 is replaced rather than throwing.
std::string dumped(const Json& value);

// Strict reading of one JSON object, the way the service decodes a request body, a scenario or
// its saved state: a value of the wrong kind, a missing required key and a key it does not know
// are refused with a RequestError (status 400) whose message starts with `prefix` and names the
// key by its path ("Tunnel.Port"). Null counts as missing.
class JsonFields {
public:
    JsonFields(const Json& value, std::string where, std::string prefix);

    void onlyKeys(std::initializer_list<std::string_view> known) const;
    bool present(std::string_view key) const;

    std::string text(std::string_view key) const;
    std::string text(std::string_view key, const std::string& fallback) const;
    bool boolean(std::string_view key) const;
    bool boolean(std::string_view key, bool fallback) const;
    std::int64_t integer(std::string_view key) const;
    std::int64_t integer(std::string_view key, std::int64_t fallback) const;
    std::vector<std::string> texts(std::string_view key) const; // missing gives an empty list
    JsonFields object(std::string_view key) const;             // required
    const Json* optionalObject(std::string_view key) const;    // nullptr when missing
    const Json* optionalArray(std::string_view key) const;     // nullptr when missing
    const Json* raw(std::string_view key) const;               // nullptr when missing

    std::string path(std::string_view key) const;
    const std::string& prefix() const { return m_prefix; }
    [[noreturn]] void fail(std::string_view key, std::string_view problem) const;

private:
    const Json* find(std::string_view key) const;

    const Json& m_value;
    std::string m_where;
    std::string m_prefix;
};

} // namespace standin
