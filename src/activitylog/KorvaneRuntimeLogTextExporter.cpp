/*
 * Turns activity-log entries into one plain text for support. The entries are walked twice: an
 * anonymizer first reads them all to fix its first aliases, then each entry becomes a line made of
 * its time, its key=value fields, a label and its message. One anonymizer serves the whole call,
 * so an identifier of one kind keeps its alias from line to line, and the order of the calls on it
 * decides the numbers.
 */
#include "KorvaneRuntimeLogTextExporter.h"

#include "KorvaneSupportLogAnonymizer.h"

#include <QStringList>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace KorvaneRuntimeLogTextExporter {

// The instant stays the same and only its wall-clock form follows the zone. The offset is read
// from the converted time, so it is the one in force at that instant, daylight saving included.
QString internetDateTime(const QDateTime& time, const QTimeZone& timeZone)
{
    const QDateTime local = time.toTimeZone(timeZone);
    QString text = local.toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s);
    const int offset = local.offsetFromUtc();
    if (offset == 0)
        return text + u'Z';
    // The sign is written on its own and the digits come from the magnitude. For an offset of
    // -12600 seconds, 12600 / 3600 gives 3 and 12600 / 60 % 60 gives 30, hence "-03:30".
    const int magnitude = std::abs(offset);
    text += offset < 0 ? u'-' : u'+';
    text += u"%1:%2"_s.arg(magnitude / 3600, 2, 10, QChar(u'0')).arg(magnitude / 60 % 60, 2, 10, QChar(u'0'));
    // Offsets with seconds exist only in historical zones; they are written out rather than lost.
    if (magnitude % 60 != 0)
        text += u":%1"_s.arg(magnitude % 60, 2, 10, QChar(u'0'));
    return text;
}

namespace {

// The operation is an argument because the caller has already anonymised it; reading
// entry.operation here would bring the raw text back.
QString fieldPart(const KorvaneRuntimeLogEntry& entry, const std::optional<QString>& operation)
{
    QStringList fields;
    // An absent value leaves out the whole field, while a present but empty one still writes its
    // key.
    const auto text = [&fields](const char16_t* key, const std::optional<QString>& value) {
        if (value)
            fields.append(QString::fromUtf16(key) + *value);
    };
    const auto number = [&fields](const char16_t* key, const auto& value) {
        if (value)
            fields.append(QString::fromUtf16(key) + QString::number(*value));
    };
    number(u"seq=", entry.sequence);
    text(u"session_id=", entry.sessionID);
    text(u"correlation_id=", entry.correlationID);
    text(u"request_id=", entry.requestID);
    text(u"component_instance_id=", entry.componentInstanceID);
    text(u"config_generation=", entry.configGenerationID);
    number(u"attempt=", entry.attempt);
    text(u"component=", entry.component);
    text(u"level=", entry.level);
    text(u"event_code=", entry.eventCode);
    text(u"operation=", operation);
    text(u"outcome=", entry.outcome);
    text(u"failure_stage=", entry.failureStage);
    if (entry.retryable)
        fields.append(*entry.retryable ? u"retryable=true"_s : u"retryable=false"_s);
    number(u"http_status=", entry.httpStatus);
    number(u"duration_ms=", entry.durationMS);
    if (fields.isEmpty())
        return {};
    // The leading blank belongs to the fields, so an entry without any has a single blank between
    // its time and its label.
    return u' ' + fields.join(u' ');
}

} // namespace

QString supportText(const QList<KorvaneRuntimeLogEntry>& entries, const KorvaneAppVersion& appVersion,
                    const QTimeZone& timeZone)
{
    if (entries.isEmpty())
        return {};

    KorvaneSupportLogAnonymizer anonymizer(entries);
    QStringList lines;
    lines.reserve(entries.size());
    for (const KorvaneRuntimeLogEntry& entry : entries) {
        // The label, the message and then the operation: identifiers first met in this entry
        // are numbered in that order.
        QString label = u"System"_s;
        if (entry.profileName && !entry.profileName->isEmpty())
            label = KorvaneSupportLogAnonymizer::alias(*entry.profileName, anonymizer.profileAliases, u"profile"_s);
        const QString message = anonymizer.anonymize(entry.message);
        std::optional<QString> operation;
        if (entry.operation)
            operation = anonymizer.anonymize(*entry.operation);

        lines.append(internetDateTime(entry.timestamp, timeZone) + fieldPart(entry, operation) + u" ["_s + label
                     + u"] "_s + message);
    }

    QString text;
    text += u"Korvane Support Log\n"_s;
    text += u"format_version=3 support_redaction_version=4 events=%1\n"_s.arg(entries.size());
    text += u"app_version="_s + appVersion.version + u" build_number="_s + appVersion.buildNumber + u" build_id="_s
        + appVersion.buildID + u" build_commit="_s + appVersion.buildCommit + u" build_date="_s + appVersion.buildDate
        + u" build_channel="_s + appVersion.buildChannel + u'\n';
    text += u"Stable aliases preserve relationships within this export. The alias map is not included.\n"_s;
    text += u"Intended for a private support ticket; review before posting publicly.\n"_s;
    text += u'\n';
    text += lines.join(u'\n');
    return text;
}

} // namespace KorvaneRuntimeLogTextExporter
