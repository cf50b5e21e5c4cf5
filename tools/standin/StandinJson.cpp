/*
 * Checks and converts the members of one JSON object, turning each mismatch into a status 400
 * refusal that names the member's path. The typed readers all look their key up through find(),
 * which makes null and absent the same, and report through fail(). Nested objects are read by a
 * new JsonFields that carries the longer path and the same prefix. The values stay in the caller's
 * document, which is referenced and not copied.
 */
#include "StandinJson.h"

#include <limits>

namespace standin {

std::string dumped(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Only a reference to `value` is kept, so the document must outlive this object and any pointer
// its methods return. An empty `where` stands for the top level, which messages call "the body".
JsonFields::JsonFields(const Json& value, std::string where, std::string prefix)
    : m_value(value)
    , m_where(std::move(where))
    , m_prefix(std::move(prefix))
{
    if (!m_value.is_object())
        throw RequestError(400, m_prefix + (m_where.empty() ? std::string("the body") : m_where) + " must be a JSON object");
}

std::string JsonFields::path(std::string_view key) const
{
    return m_where.empty() ? std::string(key) : m_where + "." + std::string(key);
}

void JsonFields::fail(std::string_view key, std::string_view problem) const
{
    throw RequestError(400, m_prefix + path(key) + " " + std::string(problem));
}

void JsonFields::onlyKeys(std::initializer_list<std::string_view> known) const
{
    for (const auto& [key, value] : m_value.items()) {
        bool found = false;
        for (std::string_view candidate : known)
            found = found || candidate == key;
        // A key counts as unknown even when its value is null, because this loop looks at the
        // members directly and not through find().
        if (!found)
            throw RequestError(400, m_prefix + "unknown field \"" + path(key) + "\"");
    }
}

const Json* JsonFields::find(std::string_view key) const
{
    const auto it = m_value.find(std::string(key));
    if (it == m_value.end() || it->is_null())
        return nullptr;
    return &*it;
}

bool JsonFields::present(std::string_view key) const
{
    return find(key) != nullptr;
}

std::string JsonFields::text(std::string_view key) const
{
    const Json* value = find(key);
    if (!value)
        fail(key, "is required");
    if (!value->is_string())
        fail(key, "must be a string");
    return value->get<std::string>();
}

std::string JsonFields::text(std::string_view key, const std::string& fallback) const
{
    // The fallback covers only a missing or null key; a value of the wrong kind is still refused
    // by the call to text(key).
    return present(key) ? text(key) : fallback;
}

bool JsonFields::boolean(std::string_view key) const
{
    const Json* value = find(key);
    if (!value)
        fail(key, "is required");
    if (!value->is_boolean())
        fail(key, "must be true or false");
    return value->get<bool>();
}

bool JsonFields::boolean(std::string_view key, bool fallback) const
{
    return present(key) ? boolean(key) : fallback;
}

std::int64_t JsonFields::integer(std::string_view key) const
{
    const Json* value = find(key);
    if (!value)
        fail(key, "is required");
    // This test comes first because is_number_integer() is also true for unsigned numbers. The
    // parser stores non-negative numbers as unsigned, so 9223372036854775808, one above the
    // largest signed value, is caught here instead of turning negative.
    if (value->is_number_unsigned()) {
        if (value->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            fail(key, "is out of range");
        return static_cast<std::int64_t>(value->get<std::uint64_t>());
    }
    // A number written with a fraction or an exponent, such as 1.0, is a floating-point value and
    // is refused even when it is whole.
    if (!value->is_number_integer())
        fail(key, "must be an integer");
    return value->get<std::int64_t>();
}

std::int64_t JsonFields::integer(std::string_view key, std::int64_t fallback) const
{
    return present(key) ? integer(key) : fallback;
}

std::vector<std::string> JsonFields::texts(std::string_view key) const
{
    const Json* value = find(key);
    std::vector<std::string> out;
    if (!value)
        return out;
    if (!value->is_array())
        fail(key, "must be a list of strings");
    for (const Json& item : *value) {
        if (!item.is_string())
            fail(key, "must be a list of strings");
        out.push_back(item.get<std::string>());
    }
    return out;
}

JsonFields JsonFields::object(std::string_view key) const
{
    const Json* value = find(key);
    if (!value)
        fail(key, "is required");
    if (!value->is_object())
        fail(key, "must be a JSON object");
    // The path grows with each level: reading "Port" from the object under "Tunnel" reports
    // problems as "Tunnel.Port".
    return JsonFields(*value, path(key), m_prefix);
}

const Json* JsonFields::optionalObject(std::string_view key) const
{
    const Json* value = find(key);
    if (value && !value->is_object())
        fail(key, "must be a JSON object");
    return value;
}

const Json* JsonFields::optionalArray(std::string_view key) const
{
    const Json* value = find(key);
    if (value && !value->is_array())
        fail(key, "must be a list");
    return value;
}

const Json* JsonFields::raw(std::string_view key) const
{
    return find(key);
}

} // namespace standin
