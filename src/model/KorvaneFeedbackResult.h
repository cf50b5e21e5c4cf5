#pragma once

#include "KorvaneJsonFwd.h"

#include <QString>

#include <optional>

// The service's answer to submitted feedback: where the feedback can be followed, when it says.
struct KorvaneFeedbackResult {
    std::optional<QString> url;

    bool operator==(const KorvaneFeedbackResult&) const = default;

    // "url" may be missing or null (no url); other members are ignored.
    static KorvaneDecoded<KorvaneFeedbackResult> fromJson(const KorvaneJson& json, const QString& where = QStringLiteral("feedback result"));
};
