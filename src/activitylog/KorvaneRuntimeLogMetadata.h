#pragma once

#include <QString>

#include <optional>

// The well-known key=value fields of one log line; each is absent when its key is not in the line
// or its value does not convert.
struct KorvaneRuntimeLogMetadata {
    std::optional<QString> sessionID;           // session_id
    std::optional<QString> correlationID;       // correlation_id
    std::optional<QString> requestID;           // request_id
    std::optional<QString> componentInstanceID; // component_instance_id
    std::optional<QString> configGenerationID;  // config_generation
    std::optional<qint64> attempt;              // attempt
    std::optional<QString> eventCode;           // event_code
    std::optional<QString> level;               // level, lower-cased
    std::optional<QString> component;           // component
    std::optional<QString> operation;           // operation
    std::optional<QString> outcome;             // outcome
    std::optional<QString> failureStage;        // failure_stage
    std::optional<bool> retryable;              // retryable
    std::optional<qint64> httpStatus;           // http_status
    std::optional<qint64> durationMS;           // duration_ms

    bool operator==(const KorvaneRuntimeLogMetadata&) const = default;
};
