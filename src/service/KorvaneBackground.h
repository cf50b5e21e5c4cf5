#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>
#include <type_traits>
#include <utility>

namespace KorvaneBackground {

// Runs `work` on a thread of the global pool and resumes the awaiting coroutine on its own
// thread with the result. `work` must own everything it touches (capture by value) and must
// not touch objects of the main thread. Name the callable before awaiting this.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work>> run(Work work)
{
    using Result = std::invoke_result_t<Work>;
    static_assert(!std::is_void_v<Result>, "return a value from background work");
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        promise->addResult(work());
        promise->finish();
    });
    Result result = co_await future;
    co_return result;
}

} // namespace KorvaneBackground
