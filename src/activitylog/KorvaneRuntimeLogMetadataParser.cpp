#include "KorvaneRuntimeLogMetadataParser.h"

#include "KorvaneRegex.h"
#include "KorvaneText.h"

#include <QHash>
#include <QMutex>

#include <array>

using namespace Qt::StringLiterals;

namespace KorvaneRuntimeLogMetadataParser {

namespace {

QRegularExpression makeFieldPattern(const QString& key)
{
    return KorvaneRegex::compile(uR"re((?:^|\s))re"_s + QRegularExpression::escape(key) + uR"re(=(?:"([^"]*)"|([^\s]+)))re"_s);
}

// The keys every line is read for, in the order of the metadata's fields.
constexpr std::array<const char16_t*, 15> knownKeys{u"session_id", u"correlation_id", u"request_id",
                                                    u"component_instance_id", u"config_generation", u"attempt",
                                                    u"event_code", u"level", u"component", u"operation",
                                                    u"outcome", u"failure_stage", u"retryable", u"http_status",
                                                    u"duration_ms"};

struct KeyPattern {
    QString key;
    QRegularExpression pattern;
};

// The well-known keys' patterns, compiled once for the life of the process.
const std::array<KeyPattern, knownKeys.size()>& knownPatterns()
{
    static const std::array<KeyPattern, knownKeys.size()> patterns = [] {
        std::array<KeyPattern, knownKeys.size()> compiled;
        for (std::size_t i = 0; i < knownKeys.size(); ++i) {
            const QString key = QString::fromUtf16(knownKeys[i]);
            compiled[i] = {key, makeFieldPattern(key)};
        }
        return compiled;
    }();
    return patterns;
}

// The pattern of a key, compiled once per key for the life of the process. The well-known keys
// are compiled up front; others (from callers' own lookups) on first use.
QRegularExpression fieldPattern(const QString& key)
{
    for (const KeyPattern& known : knownPatterns()) {
        if (known.key == key)
            return known.pattern;
    }
    static QMutex mutex;
    static QHash<QString, QRegularExpression> patterns;
    QMutexLocker lock(&mutex);
    auto found = patterns.constFind(key);
    if (found == patterns.constEnd())
        found = patterns.insert(key, makeFieldPattern(key));
    return *found;
}

// Whether the key directly followed by "=" is anywhere in the line: the key's pattern cannot
// match otherwise, and most lines hold few of the keys, so most patterns need not run.
bool mayHold(QStringView line, QStringView key)
{
    for (qsizetype at = line.indexOf(key); at >= 0; at = line.indexOf(key, at + 1)) {
        if (at + key.size() < line.size() && line[at + key.size()] == u'=')
            return true;
    }
    return false;
}

std::optional<QString> matchField(const QRegularExpression& pattern, const QString& key, const QString& line)
{
    if (!mayHold(line, key))
        return std::nullopt;
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    if (match.capturedStart(1) >= 0)
        return match.captured(1);
    return match.captured(2);
}

std::optional<qint64> integerOf(const std::optional<QString>& value)
{
    if (!value || value->isEmpty())
        return std::nullopt;
    return KorvaneText::parseInteger(*value);
}

std::optional<bool> booleanOf(const std::optional<QString>& value)
{
    if (!value)
        return std::nullopt;
    const QString lowered = value->toLower();
    if (lowered == u"true")
        return true;
    if (lowered == u"false")
        return false;
    return std::nullopt;
}

} // namespace

std::optional<QString> field(const QString& key, const QString& line)
{
    return matchField(fieldPattern(key), key, line);
}

std::optional<qint64> intField(const QString& key, const QString& line)
{
    return integerOf(field(key, line));
}

std::optional<bool> boolField(const QString& key, const QString& line)
{
    return booleanOf(field(key, line));
}

KorvaneRuntimeLogMetadata parse(const QString& line)
{
    const auto& known = knownPatterns();
    std::array<std::optional<QString>, knownKeys.size()> values;
    for (std::size_t i = 0; i < known.size(); ++i)
        values[i] = matchField(known[i].pattern, known[i].key, line);
    KorvaneRuntimeLogMetadata metadata;
    metadata.sessionID = values[0];
    metadata.correlationID = values[1];
    metadata.requestID = values[2];
    metadata.componentInstanceID = values[3];
    metadata.configGenerationID = values[4];
    metadata.attempt = integerOf(values[5]);
    metadata.eventCode = values[6];
    if (values[7])
        metadata.level = values[7]->toLower();
    metadata.component = values[8];
    metadata.operation = values[9];
    metadata.outcome = values[10];
    metadata.failureStage = values[11];
    metadata.retryable = booleanOf(values[12]);
    metadata.httpStatus = integerOf(values[13]);
    metadata.durationMS = integerOf(values[14]);
    return metadata;
}

} // namespace KorvaneRuntimeLogMetadataParser
