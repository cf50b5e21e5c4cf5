/*
 * Turns activity entries into single JSON lines and back. Writing goes from encodedLine() through
 * toJson() and then escapes slashes; reading goes from decodeLine() through fromJson(), which
 * checks the id and the time more strictly than their types alone would. Failures come back as
 * decode errors in the result, so a caller has to test it before using the line or the entry.
 */
#include "KorvaneRuntimeLogEntry.h"

#include "KorvaneJson.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Milliseconds since 1970 from a JSON number. Fractions of a millisecond are dropped (rounded
// towards the past), since a date holds whole milliseconds; dates outside what a date can hold
// give nothing.
std::optional<QDateTime> dateFromMilliseconds(const KorvaneJson& value)
{
    qint64 milliseconds = 0;
    // is_number_integer() is also true for unsigned numbers, so those are excluded here and get
    // their own range check below.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        milliseconds = value.get<std::int64_t>();
    } else if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        // An unsigned value can be larger than qint64 holds. 9223372036854775808 is one too many
        // and would turn negative in the cast.
        if (!std::in_range<qint64>(number))
            return std::nullopt;
        milliseconds = static_cast<qint64>(number);
    } else if (value.is_number_float()) {
        // floor() rounds down for negative numbers too: 1.9 becomes 1, and -0.5 becomes -1.
        const double whole = std::floor(value.get<double>());
        // The limits are -2^63, which is allowed, and 2^63, which is not. The largest qint64 has
        // no exact double and would round up to 2^63, so the upper test uses >=. Without these
        // tests the cast below would be undefined for values out of range, infinities and NaN.
        if (!std::isfinite(whole) || whole < -9223372036854775808.0 || whole >= 9223372036854775808.0)
            return std::nullopt;
        milliseconds = static_cast<qint64>(whole);
    } else {
        return std::nullopt;
    }
    QDateTime date = QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

} // namespace

QString KorvaneRuntimeLogEntry::idText(const QUuid& id)
{
    // QUuid writes its hex digits in lower case, while the stored form is upper case.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> KorvaneRuntimeLogEntry::parseID(const QString& text)
{
    // QUuid also reads braces and other shapes; the history only ever holds the plain form.
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Hyphens are required at these four places and hex digits everywhere else, which gives
        // groups of 8, 4, 4, 4 and 12 characters.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return std::nullopt;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return std::nullopt;
        }
    }
    return QUuid::fromString(text);
}

KorvaneJson KorvaneRuntimeLogEntry::toJson() const
{
    KorvaneJsonWriter out;
    out.put("id", idText(id));
    out.put("timestamp", timestamp.toMSecsSinceEpoch());
    out.putOptional("profileName", profileName);
    out.put("message", message);
    out.putOptional("schemaVersion", schemaVersion);
    out.putOptional("eventRedactionVersion", eventRedactionVersion);
    out.putOptional("redactionVersion", redactionVersion);
    out.putOptional("sessionID", sessionID);
    out.putOptional("correlationID", correlationID);
    out.putOptional("requestID", requestID);
    out.putOptional("componentInstanceID", componentInstanceID);
    out.putOptional("configGenerationID", configGenerationID);
    out.putOptional("sequence", sequence);
    out.putOptional("attempt", attempt);
    out.putOptional("eventCode", eventCode);
    out.putOptional("level", level);
    out.putOptional("component", component);
    out.putOptional("operation", operation);
    out.putOptional("outcome", outcome);
    out.putOptional("failureStage", failureStage);
    out.putOptional("retryable", retryable);
    out.putOptional("httpStatus", httpStatus);
    out.putOptional("durationMS", durationMS);
    // json() is called on the moved writer, so out must not be used after this line.
    return std::move(out).json();
}

KorvaneDecoded<KorvaneRuntimeLogEntry> KorvaneRuntimeLogEntry::fromJson(const KorvaneJson& json, const QString& where)
{
    KorvaneJsonReader in(json, where);
    KorvaneRuntimeLogEntry entry;

    const QString idString = in.requiredString("id");
    // The id is parsed only if the reader got a string. This also guards json.at("id") below,
    // which throws when the key is absent.
    if (!in.failed()) {
        if (const auto id = parseID(idString))
            entry.id = *id;
        else
            in.fail("id", json.at("id"), u"a UUID"_s);
    }
    // The raw value is taken rather than an integer, because dateFromMilliseconds() accepts whole
    // numbers and fractions alike.
    if (const KorvaneJson* time = in.requiredValue("timestamp")) {
        if (const auto date = dateFromMilliseconds(*time))
            entry.timestamp = *date;
        else
            in.fail("timestamp", *time, u"milliseconds since 1970"_s);
    }
    entry.profileName = in.optionalString("profileName");
    entry.message = in.requiredString("message");
    entry.schemaVersion = in.optionalInteger<qint64>("schemaVersion");
    entry.eventRedactionVersion = in.optionalInteger<qint64>("eventRedactionVersion");
    entry.redactionVersion = in.optionalInteger<qint64>("redactionVersion");
    entry.sessionID = in.optionalString("sessionID");
    entry.correlationID = in.optionalString("correlationID");
    entry.requestID = in.optionalString("requestID");
    entry.componentInstanceID = in.optionalString("componentInstanceID");
    entry.configGenerationID = in.optionalString("configGenerationID");
    entry.sequence = in.optionalInteger<quint64>("sequence");
    entry.attempt = in.optionalInteger<qint64>("attempt");
    entry.eventCode = in.optionalString("eventCode");
    entry.level = in.optionalString("level");
    entry.component = in.optionalString("component");
    entry.operation = in.optionalString("operation");
    entry.outcome = in.optionalString("outcome");
    entry.failureStage = in.optionalString("failureStage");
    entry.retryable = in.optionalBoolean("retryable");
    entry.httpStatus = in.optionalInteger<qint64>("httpStatus");
    entry.durationMS = in.optionalInteger<qint64>("durationMS");

    // Nothing above returns early after a failure. finish() decides whether the caller gets the
    // entry or an error, so the entry must not be returned directly.
    return in.finish(std::move(entry));
}

KorvaneDecoded<QByteArray> KorvaneRuntimeLogEntry::encodedLine() const
{
    // This must come before toJson(), which writes the time as a number without checking that the
    // date is valid.
    if (!timestamp.isValid())
        return std::unexpected(KorvaneDecodeError{u"The activity entry has no valid time and cannot be stored."_s});
    const QByteArray line = KorvaneJsonText::serialize(toJson());
    // Compact JSON has "/" only inside strings, and a "/" byte is never inside a longer UTF-8
    // sequence, so every one of them is a slash in a text. Written out in one pass: this runs for
    // every line a chatty service prints.
    const qsizetype slashes = line.count('/');
    // A line without slashes needs no second buffer and is returned as it is.
    if (slashes == 0)
        return line;
    QByteArray escaped;
    // Each slash adds exactly one byte, so a line of 100 bytes with 3 slashes needs 103 and the
    // buffer does not have to grow.
    escaped.reserve(line.size() + slashes);
    for (const char c : line) {
        // The text a/b is stored as a\/b. JSON reads both spellings as the same text, so
        // decodeLine() needs no step to undo this.
        if (c == '/')
            escaped.append('\\');
        escaped.append(c);
    }
    return escaped;
}

KorvaneDecoded<KorvaneRuntimeLogEntry> KorvaneRuntimeLogEntry::decodeLine(QByteArrayView line)
{
    // Broken JSON stops here with the parser's own error. JSON of the wrong shape is refused later
    // by fromJson(), with "entry" passed as the place.
    const auto json = KorvaneJsonText::parse(line);
    if (!json)
        return std::unexpected(json.error());
    return fromJson(*json, u"entry"_s);
}
