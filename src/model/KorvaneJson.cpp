/*
 * Turns UTF-8 bytes into JSON values and back, and reads or builds single objects for the records.
 * A decoder makes one KorvaneJsonReader for an object, calls its typed reads, then finish(). Those
 * reads go through find() or requirePresent(), which both give up once m_error is set, so one
 * failure turns later reads into fallbacks and finish() hands back that first error.
 * KorvaneJsonWriter works the other way, collecting members into an object that serialize() can
 * turn into text.
 */
#include "KorvaneJson.h"

namespace KorvaneJsonText {

namespace {

// Thrown from the parser callback; a type of its own lets parse() tell excessive nesting from
// nlohmann's syntax errors.
struct TooDeep { };

} // namespace

KorvaneDecoded<KorvaneJson> parse(QByteArrayView bytes)
{
    const auto* begin = reinterpret_cast<const char*>(bytes.data());
    const auto* end = begin + bytes.size();
    const KorvaneJson::parser_callback_t limitDepth =
        [](int depth, KorvaneJson::parse_event_t event, KorvaneJson&) {
            // Throwing ends the parse at once. Returning false would only discard the value while
            // the parser still walked through its contents.
            if (depth > maxDepth
                && (event == KorvaneJson::parse_event_t::object_start
                    || event == KorvaneJson::parse_event_t::array_start))
                throw TooDeep{};
            return true;
        };
    try {
        return KorvaneJson::parse(begin, end, limitDepth);
    } catch (const TooDeep&) {
        return std::unexpected(KorvaneDecodeError{
            QStringLiteral("The JSON is nested more than %1 levels deep.").arg(maxDepth)});
    } catch (const KorvaneJson::exception& error) {
        return std::unexpected(KorvaneDecodeError{
            QStringLiteral("The data is not valid JSON (%1).").arg(QString::fromUtf8(error.what()))});
    }
}

QByteArray serialize(const KorvaneJson& value)
{
    // Strings built by our records are valid UTF-8; "replace" keeps a stray byte from throwing.
    const std::string text = value.dump(-1, ' ', false, KorvaneJson::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::string toStd(const QString& text)
{
    return text.toStdString();
}

QString fromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

QString typeName(const KorvaneJson& value)
{
    switch (value.type()) {
    case KorvaneJson::value_t::null: return QStringLiteral("null");
    case KorvaneJson::value_t::object: return QStringLiteral("an object");
    case KorvaneJson::value_t::array: return QStringLiteral("an array");
    case KorvaneJson::value_t::string: return QStringLiteral("a string");
    case KorvaneJson::value_t::boolean: return QStringLiteral("a boolean");
    // Only numbers carry their value into the message, as in "the number 2.5"; the content of a
    // string stays out of it.
    case KorvaneJson::value_t::number_integer:
    case KorvaneJson::value_t::number_unsigned:
    case KorvaneJson::value_t::number_float: return QStringLiteral("the number %1").arg(QString::fromStdString(value.dump()));
    case KorvaneJson::value_t::binary: return QStringLiteral("binary data");
    case KorvaneJson::value_t::discarded: break;
    }
    return QStringLiteral("an unreadable value");
}

} // namespace KorvaneJsonText

namespace {

// Static because the reader keeps a reference to it; a temporary object would be gone once the
// constructor returned.
const KorvaneJson& emptyObject()
{
    static const KorvaneJson empty = KorvaneJson::object();
    return empty;
}

} // namespace

KorvaneJsonReader::KorvaneJsonReader(const KorvaneJson& object, QString where)
    : m_object(object.is_object() ? object : emptyObject())
    , m_where(std::move(where))
{
    if (!object.is_object())
        m_error = KorvaneDecodeError{QStringLiteral("%1: expected an object, found %2.")
                                         .arg(m_where, KorvaneJsonText::typeName(object))};
}

// With {"backend": null, "Backend": "x"} the second spelling is returned. A first spelling of the
// wrong type is still returned, so the caller fails on it instead of trying the second. The
// pointer refers into the object being read.
std::optional<std::pair<std::string_view, const KorvaneJson*>> KorvaneJsonReader::find(const KorvaneJsonKeys& keys) const
{
    if (m_error)
        return std::nullopt;
    const auto lookup = [this](std::string_view key) -> const KorvaneJson* {
        const auto it = m_object.find(key);
        if (it == m_object.end() || it->is_null())
            return nullptr;
        return &*it;
    };
    if (const KorvaneJson* value = lookup(keys.first()))
        return std::pair{keys.first(), value};
    if (keys.hasSecond()) {
        if (const KorvaneJson* value = lookup(keys.second()))
            return std::pair{keys.second(), value};
    }
    return std::nullopt;
}

// A wrong type also yields the fallback here; only the recorded error tells it from a missing
// member.
QString KorvaneJsonReader::string(const KorvaneJsonKeys& keys, const QString& fallback)
{
    return optionalString(keys).value_or(fallback);
}

std::optional<QString> KorvaneJsonReader::optionalString(const KorvaneJsonKeys& keys)
{
    const auto found = find(keys);
    if (!found)
        return std::nullopt;
    if (!found->second->is_string()) {
        fail(found->first, *found->second, QStringLiteral("a string"));
        return std::nullopt;
    }
    return KorvaneJsonText::fromStd(found->second->get_ref<const std::string&>());
}

bool KorvaneJsonReader::boolean(const KorvaneJsonKeys& keys, bool fallback)
{
    return optionalBoolean(keys).value_or(fallback);
}

std::optional<bool> KorvaneJsonReader::optionalBoolean(const KorvaneJsonKeys& keys)
{
    const auto found = find(keys);
    if (!found)
        return std::nullopt;
    if (!found->second->is_boolean()) {
        fail(found->first, *found->second, QStringLiteral("true or false"));
        return std::nullopt;
    }
    return found->second->get<bool>();
}

// One element that isn't a string gives the whole fallback, never the part of the list read so
// far. An empty array gives an empty list, not the fallback.
QStringList KorvaneJsonReader::stringList(const KorvaneJsonKeys& keys, const QStringList& fallback)
{
    const auto found = find(keys);
    if (!found)
        return fallback;
    const KorvaneJson& value = *found->second;
    if (!value.is_array()) {
        fail(found->first, value, QStringLiteral("an array of strings"));
        return fallback;
    }
    QStringList list;
    list.reserve(static_cast<qsizetype>(value.size()));
    for (const KorvaneJson& element : value) {
        if (!element.is_string()) {
            fail(found->first, element, QStringLiteral("an array of strings"));
            return fallback;
        }
        list.append(KorvaneJsonText::fromStd(element.get_ref<const std::string&>()));
    }
    return list;
}

// Looks the key up itself because find() treats missing and null alike, while the messages here
// tell them apart.
bool KorvaneJsonReader::requirePresent(std::string_view key)
{
    if (m_error)
        return false;
    const auto it = m_object.find(key);
    if (it == m_object.end()) {
        failWith(KorvaneDecodeError{QStringLiteral("%1: the required member is missing.").arg(path(key))});
        return false;
    }
    if (it->is_null()) {
        failWith(KorvaneDecodeError{QStringLiteral("%1: the required member is null.").arg(path(key))});
        return false;
    }
    return true;
}

QString KorvaneJsonReader::requiredString(std::string_view key)
{
    if (!requirePresent(key))
        return {};
    // The key is now known to hold a non-null value, so only a wrong type can still fail.
    return string(key);
}

// A failure returns false, the same as a real false, so callers must check the error or use
// finish() before trusting it.
bool KorvaneJsonReader::requiredBoolean(std::string_view key)
{
    if (!requirePresent(key))
        return false;
    return boolean(key);
}

QStringList KorvaneJsonReader::requiredStringList(std::string_view key)
{
    if (!requirePresent(key))
        return {};
    return stringList(key);
}

const KorvaneJson* KorvaneJsonReader::requiredObject(std::string_view key)
{
    if (!requirePresent(key))
        return nullptr;
    // at() cannot throw here, because requirePresent() has just found the key.
    const KorvaneJson& value = m_object.at(key);
    if (!value.is_object()) {
        fail(key, value, QStringLiteral("an object"));
        return nullptr;
    }
    return &value;
}

// The pointer refers into the caller's JSON and is valid only as long as that is.
const KorvaneJson* KorvaneJsonReader::requiredValue(std::string_view key)
{
    if (!requirePresent(key))
        return nullptr;
    return &m_object.at(key);
}

void KorvaneJsonReader::fail(std::string_view key, const KorvaneJson& value, const QString& expected)
{
    // The three-argument arg() fills all places in one pass, so a "%2" inside a key is not
    // expanded. A result reads "environment.TailscaledBin: expected a string, found the number 1."
    failWith(KorvaneDecodeError{QStringLiteral("%1: expected %2, found %3.")
                                    .arg(path(key), expected, KorvaneJsonText::typeName(value))});
}

void KorvaneJsonReader::failWith(const KorvaneDecodeError& error)
{
    // Keeps the earliest failure; later calls leave it unchanged.
    if (!m_error)
        m_error = error;
}

QString KorvaneJsonReader::path(std::string_view key) const
{
    const QString name = QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
    // An empty `where` gives the bare member name, without a leading dot.
    return m_where.isEmpty() ? name : m_where + u'.' + name;
}

// Writing a key again replaces its value but keeps its first position in the object.
KorvaneJsonWriter& KorvaneJsonWriter::put(std::string_view key, const QString& value)
{
    m_object[key] = KorvaneJsonText::toStd(value);
    return *this;
}

KorvaneJsonWriter& KorvaneJsonWriter::put(std::string_view key, bool value)
{
    m_object[key] = value;
    return *this;
}

KorvaneJsonWriter& KorvaneJsonWriter::put(std::string_view key, qint64 value)
{
    // qint64 and std::int64_t can be different C++ types of equal width; the cast picks the one
    // nlohmann stores by default.
    m_object[key] = static_cast<std::int64_t>(value);
    return *this;
}

KorvaneJsonWriter& KorvaneJsonWriter::put(std::string_view key, quint64 value)
{
    // Stays unsigned so that values above 2^63 - 1, such as 18446744073709551615, are not written
    // as negative numbers.
    m_object[key] = static_cast<std::uint64_t>(value);
    return *this;
}

// An empty list is written as [], not left out.
KorvaneJsonWriter& KorvaneJsonWriter::put(std::string_view key, const QStringList& values)
{
    KorvaneJson array = KorvaneJson::array();
    for (const QString& value : values)
        array.push_back(KorvaneJsonText::toStd(value));
    m_object[key] = std::move(array);
    return *this;
}

// Takes a ready-made value, such as a nested object, and moves it in to avoid a second deep copy.
KorvaneJsonWriter& KorvaneJsonWriter::put(std::string_view key, KorvaneJson value)
{
    m_object[key] = std::move(value);
    return *this;
}
