#include "KorvaneRuntimeLogMetadataParser.h"

#include "KorvaneRegex.h"
#include "KorvaneText.h"

#include <QHash>
#include <QMutex>

using namespace Qt::StringLiterals;

namespace KorvaneRuntimeLogMetadataParser {

namespace {

QRegularExpression makeFieldPattern(const QString& key)
{
    return KorvaneRegex::compile(uR"re((?:^|\s))re"_s + QRegularExpression::escape(key) + uR"re(=(?:"([^"]*)"|([^\s]+)))re"_s);
}

// The pattern of a key, compiled once per key for the life of the process. The well-known keys
// are compiled up front; others (from callers' own lookups) on first use.
QRegularExpression fieldPattern(const QString& key)
{
    static QMutex mutex;
    static QHash<QString, QRegularExpression> patterns = [] {
        QHash<QString, QRegularExpression> known;
        for (const char16_t* name : {u"session_id", u"correlation_id", u"request_id", u"component_instance_id",
                                     u"config_generation", u"attempt", u"event_code", u"level", u"component",
                                     u"operation", u"outcome", u"failure_stage", u"retryable", u"http_status",
                                     u"duration_ms"}) {
            const QString key = QString::fromUtf16(name);
            known.insert(key, makeFieldPattern(key));
        }
        return known;
    }();
    QMutexLocker lock(&mutex);
    auto found = patterns.constFind(key);
    if (found == patterns.constEnd())
        found = patterns.insert(key, makeFieldPattern(key));
    return *found;
}

} // namespace

std::optional<QString> field(const QString& key, const QString& line)
{
    const QRegularExpression pattern = fieldPattern(key);
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    if (match.capturedStart(1) >= 0)
        return match.captured(1);
    return match.captured(2);
}

std::optional<qint64> intField(const QString& key, const QString& line)
{
    const std::optional<QString> value = field(key, line);
    if (!value || value->isEmpty())
        return std::nullopt;
    return KorvaneText::parseInteger(*value);
}

std::optional<bool> boolField(const QString& key, const QString& line)
{
    const std::optional<QString> value = field(key, line);
    if (!value)
        return std::nullopt;
    const QString lowered = value->toLower();
    if (lowered == u"true")
        return true;
    if (lowered == u"false")
        return false;
    return std::nullopt;
}

KorvaneRuntimeLogMetadata parse(const QString& line)
{
    KorvaneRuntimeLogMetadata metadata;
    metadata.sessionID = field(u"session_id"_s, line);
    metadata.correlationID = field(u"correlation_id"_s, line);
    metadata.requestID = field(u"request_id"_s, line);
    metadata.componentInstanceID = field(u"component_instance_id"_s, line);
    metadata.configGenerationID = field(u"config_generation"_s, line);
    metadata.attempt = intField(u"attempt"_s, line);
    metadata.eventCode = field(u"event_code"_s, line);
    if (const auto level = field(u"level"_s, line))
        metadata.level = level->toLower();
    metadata.component = field(u"component"_s, line);
    metadata.operation = field(u"operation"_s, line);
    metadata.outcome = field(u"outcome"_s, line);
    metadata.failureStage = field(u"failure_stage"_s, line);
    metadata.retryable = boolField(u"retryable"_s, line);
    metadata.httpStatus = intField(u"http_status"_s, line);
    metadata.durationMS = intField(u"duration_ms"_s, line);
    return metadata;
}

} // namespace KorvaneRuntimeLogMetadataParser
