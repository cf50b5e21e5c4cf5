#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

// An explicit cancellation signal that an operation hands to everything it waits on.
//
// Copies share one state: cancelling any copy cancels them all. A default-constructed token is
// a fresh one that nobody has cancelled yet; a caller that never cancels simply keeps no copy.
// Waiters register a callback with onCancel(); the callback runs once, on the thread that calls
// cancel(), and should only start the abort (post it, set a flag), never finish the work inline.
//
// Everything runs on the main thread; the token is not meant to be shared across threads.
class KorvaneCancellationToken {
    struct State;

public:
    // Keeps a callback registered for as long as it lives; destroying it unregisters.
    class Registration {
    public:
        Registration() = default;
        Registration(Registration&& other) noexcept;
        Registration& operator=(Registration&& other) noexcept;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration();

        void reset();

    private:
        friend class KorvaneCancellationToken;
        Registration(std::weak_ptr<State> state, quint64 id) : m_state(std::move(state)), m_id(id) { }

        std::weak_ptr<State> m_state;
        quint64 m_id = 0;
    };

    KorvaneCancellationToken();

    // Marks the token cancelled and runs every registered callback once. Later calls do nothing.
    void cancel() const;
    bool isCancelled() const;

    // Runs `callback` when the token is cancelled; at once when it already is (and then the
    // returned registration is empty).
    [[nodiscard]] Registration onCancel(std::function<void()> callback) const;

    // A new token that is cancelled together with this one and can also be cancelled on its own,
    // so an operation can abandon its children without cancelling itself.
    KorvaneCancellationToken child() const;

    bool operator==(const KorvaneCancellationToken& other) const { return m_state == other.m_state; }

private:
    std::shared_ptr<State> m_state;
};
