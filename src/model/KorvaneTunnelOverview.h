#pragma once

#include "KorvaneTunnel.h"

#include <QList>
#include <QString>

#include <optional>

// The counts and summary lines of the popover's compact tunnel section.
struct KorvaneTunnelOverview {
    qsizetype totalCount = 0;
    qsizetype enabledCount = 0;
    qsizetype disabledCount = 0;
    // Enabled tunnels in state "error" or with a last error (not trimmed: blanks count).
    qsizetype attentionCount = 0;

    KorvaneTunnelOverview() = default;
    explicit KorvaneTunnelOverview(const QList<KorvaneTunnel>& tunnels);

    bool operator==(const KorvaneTunnelOverview&) const = default;

    // "3 enabled · 1 off"; always present.
    QString statusSummary() const;
    // "1 needs attention", "2 need attention"; nothing when no tunnel needs attention.
    std::optional<QString> attentionSummary() const;
};
