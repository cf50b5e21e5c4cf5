#pragma once

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// One result, published once, that any number of coroutines wait for.
//
// A QCoro::Task can be awaited only once, so work that several callers share (one request that
// every concurrent reader joins, a start that later callers wait on) runs on its own and
// publishes its result here; each waiter gets its own copy. Copies of a broadcast share one
// state; a waiter keeps that state alive while it waits.
//
// Waiters are resumed in the order they began to wait, inside publish(). Main thread only.
template <typename T>
class KorvaneBroadcast {
    struct State {
        std::optional<T> value;
        std::vector<std::coroutine_handle<>> waiters;
    };

public:
    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<State> state) : m_state(std::move(state)) { }
        bool await_ready() const noexcept { return m_state->value.has_value(); }
        void await_suspend(std::coroutine_handle<> waiter) { m_state->waiters.push_back(waiter); }
        T await_resume() const { return *m_state->value; }

    private:
        std::shared_ptr<State> m_state;
    };

    KorvaneBroadcast() : m_state(std::make_shared<State>()) { }

    bool isPublished() const { return m_state->value.has_value(); }

    // Stores the result and resumes every waiter. Only the first publication counts.
    void publish(T value)
    {
        const std::shared_ptr<State> state = m_state;
        if (state->value)
            return;
        state->value = std::move(value);
        const auto waiters = std::exchange(state->waiters, {});
        for (const auto waiter : waiters)
            waiter.resume();
    }

    // co_await broadcast.wait() gives the published result, at once when it is already there.
    Awaiter wait() const { return Awaiter(m_state); }

    // The number of coroutines waiting right now.
    std::size_t waiterCount() const { return m_state->waiters.size(); }

    bool operator==(const KorvaneBroadcast& other) const { return m_state == other.m_state; }

private:
    std::shared_ptr<State> m_state;
};
