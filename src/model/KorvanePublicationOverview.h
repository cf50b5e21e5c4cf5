#pragma once

#include "KorvanePublication.h"

#include <QList>
#include <QString>

#include <optional>

// The counts and summary lines of the popover's compact publication section.
struct KorvanePublicationOverview {
    qsizetype totalCount = 0;
    qsizetype enabledCount = 0;     // neither disabled nor blocked
    qsizetype disabledCount = 0;    // disabled and not blocked
    qsizetype attentionCount = 0;   // enabled, not blocked, in state "error" or with a last error
    qsizetype blockedCount = 0;     // refused by the service (published to the public internet)
    qsizetype unreachableCount = 0; // listening, but the tailnet policy admits no device

    KorvanePublicationOverview() = default;
    explicit KorvanePublicationOverview(const QList<KorvanePublication>& publications);

    bool operator==(const KorvanePublicationOverview&) const = default;

    // "3 enabled · 1 off"; always present.
    QString statusSummary() const;
    // "1 needs attention", "2 need attention"; nothing when none does.
    std::optional<QString> attentionSummary() const;
    // "2 blocked — Funnel isn't available in this version"; nothing when none is blocked.
    std::optional<QString> blockedSummary() const;
    // "1 unreachable — the tailnet policy admits no device"; nothing when none is unreachable.
    std::optional<QString> unreachableSummary() const;
};
