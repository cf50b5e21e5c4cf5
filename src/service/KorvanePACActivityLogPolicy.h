#pragma once

#include "KorvanePACApplyResult.h"
#include "KorvanePACFailure.h"

#include <QString>
#include <QStringList>

#include <optional>

// Turns the auto-proxy controller's results and failures into activity-log lines without
// repeating itself: every real change is logged; a state that was only confirmed is logged once
// and then not again until it differs; a failure is logged once until something else happens.
// The caller writes each returned line with the prefix "[PAC] ".
struct KorvanePACActivityLogPolicy {
    enum class Mode {
        active,   // after activation
        inactive, // after deactivation
    };

    // The signature of the last state or failure that was logged; never reset once set.
    std::optional<QString> lastStableSignature;

    // The lines for one result, possibly none.
    QStringList messages(const KorvanePACApplyResult& result, Mode mode);

    // The line "<operation> failed: <description>", or nothing when the same failure was the last
    // thing logged. The operation is "activate" or "deactivate during <reason>".
    QStringList failure(const QString& operation, const KorvanePACFailure& error);
    QStringList failure(const QString& operation, const QString& errorDescription);

    bool operator==(const KorvanePACActivityLogPolicy&) const = default;
};
