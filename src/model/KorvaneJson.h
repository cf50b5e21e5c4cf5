#pragma once

// The one place where JSON from the service, from files and for the service is read and written.
// Records use nlohmann's ordered_json only at this boundary and Qt types everywhere else.
//
// Reading rules, the same for every record:
// - a key that is missing or null takes the record's default;
// - a value of the wrong JSON type fails the record (and so the whole answer holding it);
// - where two spellings of a key exist (snake_case, then PascalCase) the second is read only when
//   the first is missing or null; two objects are never merged;
// - integers must be JSON numbers with an integral value inside the field's range: 2.5, "80" and
//   2^63 all fail where an integer is read. A number with an integral value written as 2.0 or 2e0
//   reads as 2, as the platform decoder the service was designed against does;
// - booleans are JSON true and false only; a number is never a boolean.
// nlohmann's exceptions never leave this file's functions.

#include "KorvaneJsonFwd.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cmath>
#include <concepts>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace KorvaneJsonText {

// Documents nested deeper than this are refused instead of being walked.
inline constexpr int maxDepth = 256;

// Parses UTF-8 bytes into one JSON value. Malformed JSON, invalid UTF-8 and nesting deeper than
// maxDepth fail with a description; nothing is thrown.
KorvaneDecoded<KorvaneJson> parse(QByteArrayView bytes);

// Compact UTF-8 text of a value; members in the order they were inserted.
QByteArray serialize(const KorvaneJson& value);

std::string toStd(const QString& text);
QString fromStd(const std::string& text);

// "a string", "a number", "an object", ... for error messages.
QString typeName(const KorvaneJson& value);

} // namespace KorvaneJsonText

// One or two spellings of a key, tried in order.
class KorvaneJsonKeys {
public:
    KorvaneJsonKeys(const char* key) : m_first(key) { }
    KorvaneJsonKeys(std::string_view key) : m_first(key) { }
    KorvaneJsonKeys(std::string_view first, std::string_view second) : m_first(first), m_second(second) { }

    std::string_view first() const { return m_first; }
    std::string_view second() const { return m_second; }
    bool hasSecond() const { return !m_second.empty(); }

private:
    std::string_view m_first;
    std::string_view m_second;
};

// Reads the members of one JSON object under the rules above. The first failure is kept; every
// later read returns its fallback, so a decoder can read all its fields and check `error()` once.
//
//     KorvaneJsonReader in(json, u"profile"_s);
//     profile.name = in.string("name", u"unknown"_s);
//     profile.backend = in.string({"backend", "Backend"}, u"tsnet"_s);
//     profile.udpPort = in.optionalInteger<qint64>("udp_port");
//     if (in.failed()) return std::unexpected(*in.error());
class KorvaneJsonReader {
public:
    // `where` names the object in error messages. A value that is not an object fails at once.
    KorvaneJsonReader(const KorvaneJson& object, QString where);

    bool failed() const { return m_error.has_value(); }
    const std::optional<KorvaneDecodeError>& error() const { return m_error; }
    const QString& where() const { return m_where; }

    // The first of the keys whose value is present and not null, with the spelling that matched.
    // Nothing when every spelling is missing or null (or the reader has failed).
    std::optional<std::pair<std::string_view, const KorvaneJson*>> find(const KorvaneJsonKeys& keys) const;

    // Optional members: missing or null gives the fallback (or nothing).
    QString string(const KorvaneJsonKeys& keys, const QString& fallback = {});
    std::optional<QString> optionalString(const KorvaneJsonKeys& keys);
    bool boolean(const KorvaneJsonKeys& keys, bool fallback = false);
    std::optional<bool> optionalBoolean(const KorvaneJsonKeys& keys);
    QStringList stringList(const KorvaneJsonKeys& keys, const QStringList& fallback = {});

    template <std::integral T>
    T integer(const KorvaneJsonKeys& keys, T fallback)
    {
        return optionalInteger<T>(keys).value_or(fallback);
    }

    template <std::integral T>
    std::optional<T> optionalInteger(const KorvaneJsonKeys& keys)
    {
        const auto found = find(keys);
        if (!found)
            return std::nullopt;
        const auto value = integerValue<T>(*found->second);
        if (!value)
            fail(found->first, *found->second, integerExpectation<T>());
        return value;
    }

    // A nested record: T::fromJson(const KorvaneJson&, const QString& where) -> KorvaneDecoded<T>.
    template <typename T>
    std::optional<T> optionalRecord(const KorvaneJsonKeys& keys)
    {
        const auto found = find(keys);
        if (!found)
            return std::nullopt;
        KorvaneDecoded<T> decoded = T::fromJson(*found->second, path(found->first));
        if (!decoded) {
            failWith(decoded.error());
            return std::nullopt;
        }
        return std::move(*decoded);
    }

    template <typename T>
    T record(const KorvaneJsonKeys& keys, T fallback)
    {
        std::optional<T> value = optionalRecord<T>(keys);
        return value ? std::move(*value) : std::move(fallback);
    }

    // An array of nested records; missing or null gives an empty list, one bad element fails all.
    template <typename T>
    QList<T> recordList(const KorvaneJsonKeys& keys)
    {
        const auto found = find(keys);
        if (!found)
            return {};
        KorvaneDecoded<QList<T>> decoded = decodeList<T>(*found->second, path(found->first));
        if (!decoded) {
            failWith(decoded.error());
            return {};
        }
        return std::move(*decoded);
    }

    // Required members: missing or null fails like a wrong type does.
    QString requiredString(std::string_view key);
    bool requiredBoolean(std::string_view key);
    QStringList requiredStringList(std::string_view key);
    const KorvaneJson* requiredObject(std::string_view key);
    // Any present, non-null value, for members whose type the caller checks itself.
    const KorvaneJson* requiredValue(std::string_view key);

    template <std::integral T>
    T requiredInteger(std::string_view key)
    {
        if (!requirePresent(key))
            return T{};
        return optionalInteger<T>(key).value_or(T{});
    }

    template <typename T>
    std::optional<T> requiredRecord(std::string_view key)
    {
        if (!requirePresent(key))
            return std::nullopt;
        return optionalRecord<T>(key);
    }

    // The decoded record, or the first failure met while reading it.
    template <typename T>
    KorvaneDecoded<T> finish(T value) const
    {
        if (m_error)
            return std::unexpected(*m_error);
        return value;
    }

    // Marks the reader failed with a message of the caller's own (for rules beyond types).
    void fail(std::string_view key, const KorvaneJson& value, const QString& expected);
    void failWith(const KorvaneDecodeError& error);

    // "profile.status" for the member `status` of this object.
    QString path(std::string_view key) const;

    // Decodes every element of a JSON array with T::fromJson; `where` names the array.
    template <typename T>
    static KorvaneDecoded<QList<T>> decodeList(const KorvaneJson& array, const QString& where)
    {
        if (!array.is_array())
            return std::unexpected(KorvaneDecodeError{
                QStringLiteral("%1: expected an array, found %2.").arg(where, KorvaneJsonText::typeName(array))});
        QList<T> list;
        list.reserve(static_cast<qsizetype>(array.size()));
        qsizetype index = 0;
        for (const KorvaneJson& element : array) {
            KorvaneDecoded<T> decoded = T::fromJson(element, QStringLiteral("%1[%2]").arg(where).arg(index++));
            if (!decoded)
                return std::unexpected(decoded.error());
            list.append(std::move(*decoded));
        }
        return list;
    }

    // The integral value of a JSON number if it fits T.
    template <std::integral T>
    static std::optional<T> integerValue(const KorvaneJson& value)
    {
        if (value.is_number_unsigned()) {
            const auto number = value.get<std::uint64_t>();
            if (std::in_range<T>(number))
                return static_cast<T>(number);
            return std::nullopt;
        }
        if (value.is_number_integer()) {
            const auto number = value.get<std::int64_t>();
            if (std::in_range<T>(number))
                return static_cast<T>(number);
            return std::nullopt;
        }
        if (value.is_number_float()) {
            const double number = value.get<double>();
            if (!std::isfinite(number) || std::trunc(number) != number)
                return std::nullopt;
            // 2^63 and 2^64 are exact in a double; everything below them converts exactly.
            if (number >= -9223372036854775808.0 && number < 9223372036854775808.0) {
                const auto whole = static_cast<std::int64_t>(number);
                if (std::in_range<T>(whole))
                    return static_cast<T>(whole);
            } else if (number >= 0 && number < 18446744073709551616.0) {
                const auto whole = static_cast<std::uint64_t>(number);
                if (std::in_range<T>(whole))
                    return static_cast<T>(whole);
            }
        }
        return std::nullopt;
    }

private:
    template <std::integral T>
    static QString integerExpectation()
    {
        return QStringLiteral("an integer from %1 to %2")
            .arg(QString::number(std::numeric_limits<T>::min()), QString::number(std::numeric_limits<T>::max()));
    }

    bool requirePresent(std::string_view key);

    const KorvaneJson& m_object;
    QString m_where;
    std::optional<KorvaneDecodeError> m_error;
};

// Builds the JSON object of a record, member by member, in the order the record writes them.
class KorvaneJsonWriter {
public:
    KorvaneJsonWriter() : m_object(KorvaneJson::object()) { }

    KorvaneJsonWriter& put(std::string_view key, const QString& value);
    KorvaneJsonWriter& put(std::string_view key, const char* value) = delete;
    KorvaneJsonWriter& put(std::string_view key, bool value);
    KorvaneJsonWriter& put(std::string_view key, qint64 value);
    KorvaneJsonWriter& put(std::string_view key, quint64 value);
    KorvaneJsonWriter& put(std::string_view key, int value) { return put(key, static_cast<qint64>(value)); }
    KorvaneJsonWriter& put(std::string_view key, const QStringList& values);
    KorvaneJsonWriter& put(std::string_view key, KorvaneJson value);

    // Writes the value only when it is present: an absent optional is left out, never null.
    template <typename T>
    KorvaneJsonWriter& putOptional(std::string_view key, const std::optional<T>& value)
    {
        if (value)
            put(key, *value);
        return *this;
    }

    const KorvaneJson& json() const& { return m_object; }
    KorvaneJson json() && { return std::move(m_object); }

private:
    KorvaneJson m_object;
};
