#pragma once

#include "KorvaneJsonFwd.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

// One line of the activity history: the logged message with its time, the profile it concerns and
// the correlation and outcome fields the line carried. Stored as one JSON object per line.
//
// Line form: compact UTF-8 JSON, keys named as the members below; `id` is the upper-case
// 36-character UUID (either case is read), `timestamp` is milliseconds since 1970 as a JSON number
// (an integer or a fraction is read), absent optionals are left out and never written as null,
// and "/" inside texts is written as "\/" so the lines are byte-identical to the ones the
// application has always written.
struct KorvaneRuntimeLogEntry {
    QUuid id;
    QDateTime timestamp;
    std::optional<QString> profileName;
    QString message;
    std::optional<qint64> schemaVersion;
    std::optional<qint64> eventRedactionVersion;
    std::optional<qint64> redactionVersion; // older name of eventRedactionVersion; only ever read
    std::optional<QString> sessionID;
    std::optional<QString> correlationID;
    std::optional<QString> requestID;
    std::optional<QString> componentInstanceID;
    std::optional<QString> configGenerationID;
    std::optional<quint64> sequence;
    std::optional<qint64> attempt;
    std::optional<QString> eventCode;
    std::optional<QString> level;
    std::optional<QString> component;
    std::optional<QString> operation;
    std::optional<QString> outcome;
    std::optional<QString> failureStage;
    std::optional<bool> retryable;
    std::optional<qint64> httpStatus;
    std::optional<qint64> durationMS;

    bool operator==(const KorvaneRuntimeLogEntry&) const = default;

    // The JSON object of the record. The timestamp must be valid (see encodedLine()).
    KorvaneJson toJson() const;
    static KorvaneDecoded<KorvaneRuntimeLogEntry> fromJson(const KorvaneJson& json, const QString& where);

    // The record as one line of the history file, without the closing line feed. Fails, and
    // nothing should be written, when the timestamp is not a valid date.
    KorvaneDecoded<QByteArray> encodedLine() const;
    // Reads one line (without its line feed). Anything that is not one JSON object of the right
    // shape fails: malformed or truncated JSON, invalid UTF-8, a wrong type, a bad id.
    static KorvaneDecoded<KorvaneRuntimeLogEntry> decodeLine(QByteArrayView line);

    // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F": the 36-character form, upper case.
    static QString idText(const QUuid& id);
    // Only the 36-character form with hyphens, in either letter case; nothing else.
    static std::optional<QUuid> parseID(const QString& text);
};
