#pragma once

#include <QCoro/QCoroTask>

#include <QObject>
#include <QPointer>

#include <type_traits>
#include <utility>

// Keeps a coroutine from resuming into a view that was closed while it waited. A view's
// coroutine takes a guard first and returns at once after any co_await that finds it empty:
//
//     const KorvaneGuard self(this);
//     const auto result = co_await store->saveTunnelDraft(draft);
//     if (!self)
//         co_return;
//
// The guard is a QPointer: empty once the object is destroyed.
template <typename T>
class KorvaneGuard {
public:
    explicit KorvaneGuard(T* object) : m_object(object) { }

    explicit operator bool() const { return !m_object.isNull(); }
    T* get() const { return m_object.data(); }
    T* operator->() const { return m_object.data(); }

private:
    QPointer<T> m_object;
};

namespace KorvaneGuardDetail {

template <typename Owner, typename T, typename Continuation>
QCoro::Task<> awaitThen(QPointer<Owner> owner, QCoro::Task<T> task, Continuation continuation)
{
    if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        if (owner)
            continuation(owner.data());
    } else {
        auto result = co_await std::move(task);
        if (owner)
            continuation(owner.data(), std::move(result));
    }
}

} // namespace KorvaneGuardDetail

// Starts `task` and returns at once; when it finishes, runs `continuation(owner)` (or
// `continuation(owner, result)`) only if `owner` still exists. For a view's button that awaits
// a store operation and then shows the outcome itself.
template <typename Owner, typename T, typename Continuation>
void korvaneWhenDone(Owner* owner, QCoro::Task<T>&& task, Continuation continuation)
{
    KorvaneGuardDetail::awaitThen<Owner, T, Continuation>(QPointer<Owner>(owner), std::move(task),
                                                          std::move(continuation));
}
