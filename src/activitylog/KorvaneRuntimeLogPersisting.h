#pragma once

#include "KorvaneRuntimeLogEntry.h"

#include <QDeadlineTimer>
#include <QFuture>
#include <QList>
#include <QString>
#include <QUrl>

#include <expected>
#include <optional>

// Why the activity history could not be read or written, as a sentence the user can act on.
struct KorvaneRuntimeLogError {
    QString message;

    QString description() const { return message; }
    bool operator==(const KorvaneRuntimeLogError&) const = default;
};

template <typename T>
using KorvaneRuntimeLogResult = std::expected<T, KorvaneRuntimeLogError>;

// Where the activity history is kept. Implementations own their state behind their own serial
// worker: calls return at once, run one at a time in the order they were made, and their futures
// finish later. Awaiting a future with co_await resumes on the awaiting thread.
class KorvaneRuntimeLogPersisting {
public:
    virtual ~KorvaneRuntimeLogPersisting() = default;

    // The live history file; nothing when the implementation stores nothing. Fixed at
    // construction and safe to read from any thread.
    virtual std::optional<QUrl> fileURL() const = 0;

    // The last `limit` readable entries, oldest first; empty for a limit below 1.
    virtual QFuture<KorvaneRuntimeLogResult<QList<KorvaneRuntimeLogEntry>>> loadRecent(int limit) = 0;

    // Adds one entry at the end of the history.
    virtual QFuture<KorvaneRuntimeLogResult<void>> append(const KorvaneRuntimeLogEntry& entry) = 0;
    // Adds the entries at the end of the history, in their order, as one call: the history ends
    // as after one append() per entry. The error is the first one met.
    virtual QFuture<KorvaneRuntimeLogResult<void>> appendAll(QList<KorvaneRuntimeLogEntry> entries) = 0;

    // Blocks the calling thread until every call made so far has ended, or until `deadline`;
    // whether they all ended. For the application's last moment, when no event loop turns any
    // more. An implementation whose calls end before they return has nothing to wait for.
    virtual bool waitForWrites(QDeadlineTimer deadline)
    {
        Q_UNUSED(deadline);
        return true;
    }
};
