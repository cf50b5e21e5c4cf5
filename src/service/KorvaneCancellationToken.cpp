#include "KorvaneCancellationToken.h"

#include <map>
#include <utility>

struct KorvaneCancellationToken::State {
    bool cancelled = false;
    quint64 nextID = 1;
    std::map<quint64, std::function<void()>> callbacks;
    // A child keeps its link to the parent alive; the link goes away with the child.
    Registration parentLink;
};

KorvaneCancellationToken::Registration::Registration(Registration&& other) noexcept
    : m_state(std::move(other.m_state))
    , m_id(std::exchange(other.m_id, 0))
{
}

KorvaneCancellationToken::Registration& KorvaneCancellationToken::Registration::operator=(Registration&& other) noexcept
{
    if (this != &other) {
        reset();
        m_state = std::move(other.m_state);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

KorvaneCancellationToken::Registration::~Registration()
{
    reset();
}

void KorvaneCancellationToken::Registration::reset()
{
    if (const auto state = m_state.lock())
        state->callbacks.erase(m_id);
    m_state.reset();
    m_id = 0;
}

KorvaneCancellationToken::KorvaneCancellationToken()
    : m_state(std::make_shared<State>())
{
}

void KorvaneCancellationToken::cancel() const
{
    // Hold the state and take the callbacks out first: a callback may drop the last copy of the
    // token or destroy other registrations while we are still running the rest.
    const std::shared_ptr<State> state = m_state;
    if (state->cancelled)
        return;
    state->cancelled = true;
    auto callbacks = std::exchange(state->callbacks, {});
    for (auto& [id, callback] : callbacks) {
        Q_UNUSED(id);
        callback();
    }
}

bool KorvaneCancellationToken::isCancelled() const
{
    return m_state->cancelled;
}

KorvaneCancellationToken::Registration KorvaneCancellationToken::onCancel(std::function<void()> callback) const
{
    if (m_state->cancelled) {
        callback();
        return {};
    }
    const quint64 id = m_state->nextID++;
    m_state->callbacks.emplace(id, std::move(callback));
    return Registration(m_state, id);
}

KorvaneCancellationToken KorvaneCancellationToken::child() const
{
    KorvaneCancellationToken child;
    std::weak_ptr<State> weakChild = child.m_state;
    child.m_state->parentLink = onCancel([weakChild] {
        if (const auto state = weakChild.lock()) {
            KorvaneCancellationToken token;
            token.m_state = state;
            token.cancel();
        }
    });
    return child;
}
