/*
 * Answers every load and append with a future that is already finished and holds a default result,
 * so callers never wait.
 */
#include "KorvaneRuntimeLogDiscarder.h"

#include <QPromise>

namespace {

template <typename T>
QFuture<T> finished(T value)
{
    QPromise<T> promise;
    QFuture<T> future = promise.future();
    promise.start();
    promise.addResult(std::move(value));
    // The promise is destroyed on return, and an unfinished QPromise cancels its future, so
    // finish() must come first.
    promise.finish();
    return future;
}

} // namespace

QFuture<KorvaneRuntimeLogResult<QList<KorvaneRuntimeLogEntry>>> KorvaneRuntimeLogDiscarder::loadRecent(int)
{
    return finished(KorvaneRuntimeLogResult<QList<KorvaneRuntimeLogEntry>>{});
}

QFuture<KorvaneRuntimeLogResult<void>> KorvaneRuntimeLogDiscarder::append(const KorvaneRuntimeLogEntry&)
{
    return finished(KorvaneRuntimeLogResult<void>{});
}

QFuture<KorvaneRuntimeLogResult<void>> KorvaneRuntimeLogDiscarder::appendAll(QList<KorvaneRuntimeLogEntry>)
{
    return finished(KorvaneRuntimeLogResult<void>{});
}
