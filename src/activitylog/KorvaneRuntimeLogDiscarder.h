#pragma once

#include "KorvaneRuntimeLogPersisting.h"

// Keeps no history: loads nothing and drops every entry, never failing. For tests and for runs
// that must leave no file behind.
class KorvaneRuntimeLogDiscarder final : public KorvaneRuntimeLogPersisting {
public:
    std::optional<QUrl> fileURL() const override { return std::nullopt; }
    QFuture<KorvaneRuntimeLogResult<QList<KorvaneRuntimeLogEntry>>> loadRecent(int limit) override;
    QFuture<KorvaneRuntimeLogResult<void>> append(const KorvaneRuntimeLogEntry& entry) override;
    QFuture<KorvaneRuntimeLogResult<void>> appendAll(QList<KorvaneRuntimeLogEntry> entries) override;
};
