/*
 * Wraps another secret store and keeps a list of the writes and deletes that it has not answered
 * yet. Reads and the other calls go straight through, while each change runs in a coroutine that
 * enters it in the shared State, awaits the inner store and takes it out again. Taking one out
 * wakes the settle() calls, which look at the list again and either return or wait once more. The
 * coroutines hold State and the inner store by shared pointer, so a change under way can end after
 * the wrapper is gone.
 */
#include "KorvaneTrackedTunnelSecrets.h"

#include "KorvaneBroadcast.h"

#include <QTimer>

#include <algorithm>
#include <vector>

struct KorvaneTrackedTunnelSecrets::State {
    QList<Change> underWay;
    // Holds the last number given out: the first change gets 1.
    quint64 nextNumber = 0;
    // The settle() calls waiting for a change to end.
    std::vector<KorvaneBroadcast<bool>> waiters;

    quint64 begin(Change::Kind kind, const QString& tunnelName)
    {
        const quint64 number = ++nextNumber;
        underWay.append(Change{kind, tunnelName, number});
        return number;
    }

    // `self` is the same State as `this`, passed in so that the timer's lambda keeps it alive
    // until the next turn.
    void end(const std::shared_ptr<State>& self, quint64 number)
    {
        // Matched by number, not by name: two writes for one tunnel can be under way together, and
        // only the one that ended may go.
        underWay.removeIf([number](const Change& change) { return change.number == number; });
        if (waiters.empty())
            return;
        // The waiters look on the next turn: by then the caller of the ended change has had its
        // answer and may have asked for the change that follows it.
        QTimer::singleShot(0, [self] {
            // The list is emptied before anyone is woken: a woken settle() may add itself again,
            // which would otherwise change the vector during the loop.
            for (KorvaneBroadcast<bool> waiter : std::exchange(self->waiters, {}))
                waiter.publish(true);
        });
    }
};

namespace {

using State = KorvaneTrackedTunnelSecrets::State;
using Kind = KorvaneTrackedTunnelSecrets::Change::Kind;

QCoro::Task<bool> trackedWrite(std::shared_ptr<State> state, std::shared_ptr<KorvaneTunnelSecretStoring> secrets,
                               QString password, QString tunnelName)
{
    // The kind is read from the password before the move below empties it. The change is listed
    // before the inner store is asked, so it shows for the whole wait.
    const quint64 number = state->begin(password.isEmpty() ? Kind::remove : Kind::write, tunnelName);
    const bool written = co_await secrets->setPasswordAsync(std::move(password), std::move(tunnelName));
    state->end(state, number);
    co_return written;
}

QCoro::Task<KorvaneStoredPasswordWrite> trackedWriteTelling(std::shared_ptr<State> state,
                                                             std::shared_ptr<KorvaneTunnelSecretStoring> secrets,
                                                             QString password, QString tunnelName)
{
    const quint64 number = state->begin(password.isEmpty() ? Kind::remove : Kind::write, tunnelName);
    const KorvaneStoredPasswordWrite written =
        co_await secrets->writePasswordAsync(std::move(password), std::move(tunnelName));
    // Any answer ends the change, a failed or unanswered write included: the list tells what is
    // still awaited, not what was stored.
    state->end(state, number);
    co_return written;
}

QCoro::Task<> trackedDelete(std::shared_ptr<State> state, std::shared_ptr<KorvaneTunnelSecretStoring> secrets,
                            QString tunnelName)
{
    const quint64 number = state->begin(Kind::remove, tunnelName);
    co_await secrets->deletePasswordAsync(std::move(tunnelName));
    state->end(state, number);
}

} // namespace

KorvaneTrackedTunnelSecrets::KorvaneTrackedTunnelSecrets(std::shared_ptr<KorvaneTunnelSecretStoring> secrets)
    : m_secrets(std::move(secrets))
    , m_state(std::make_shared<State>())
{
}

KorvaneTrackedTunnelSecrets::~KorvaneTrackedTunnelSecrets() = default;

QCoro::Task<std::optional<QString>> KorvaneTrackedTunnelSecrets::passwordAsync(QString tunnelName)
{
    // Reads are not listed, so settle() does not wait for them.
    return m_secrets->passwordAsync(std::move(tunnelName));
}

QCoro::Task<KorvaneStoredPasswordRead> KorvaneTrackedTunnelSecrets::readPasswordAsync(QString tunnelName)
{
    return m_secrets->readPasswordAsync(std::move(tunnelName));
}

QCoro::Task<bool> KorvaneTrackedTunnelSecrets::hasPasswordAsync(QString tunnelName)
{
    return m_secrets->hasPasswordAsync(std::move(tunnelName));
}

QCoro::Task<bool> KorvaneTrackedTunnelSecrets::setPasswordAsync(QString password, QString tunnelName)
{
    return trackedWrite(m_state, m_secrets, std::move(password), std::move(tunnelName));
}

QCoro::Task<> KorvaneTrackedTunnelSecrets::deletePasswordAsync(QString tunnelName)
{
    return trackedDelete(m_state, m_secrets, std::move(tunnelName));
}

QCoro::Task<KorvaneStoredPasswordWrite> KorvaneTrackedTunnelSecrets::writePasswordAsync(QString password,
                                                                                       QString tunnelName)
{
    return trackedWriteTelling(m_state, m_secrets, std::move(password), std::move(tunnelName));
}

void KorvaneTrackedTunnelSecrets::followLateAnswers(QObject* context,
                                                    std::function<void(const KorvaneLateKeyringAnswer&)> handler)
{
    m_secrets->followLateAnswers(context, std::move(handler));
}

QCoro::Task<bool> KorvaneTrackedTunnelSecrets::keyringPresentAsync()
{
    return m_secrets->keyringPresentAsync();
}

void KorvaneTrackedTunnelSecrets::finishBy(QDeadlineTimer deadline)
{
    m_secrets->finishBy(deadline);
}

QList<KorvaneTrackedTunnelSecrets::Change> KorvaneTrackedTunnelSecrets::changesUnderWay() const
{
    return m_state->underWay;
}

QCoro::Task<> KorvaneTrackedTunnelSecrets::settle(QDeadlineTimer deadline)
{
    // A copy of its own, since the wrapper may be destroyed while this waits.
    const std::shared_ptr<State> state = m_state;
    // Checked anew after each wake. If change 1 ends and change 2 begins before the waiters run,
    // the list holds 2 and the loop waits again.
    while (!state->underWay.isEmpty() && !deadline.hasExpired()) {
        // A fresh broadcast each round, as the last one is already published. Its copies in the
        // waiters and in the timer wake this same wait, whichever publishes first.
        KorvaneBroadcast<bool> wake;
        state->waiters.push_back(wake);
        // Owned by no frame: a timer that fires after the wait has ended finds it published.
        if (!deadline.isForever())
            QTimer::singleShot(std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0)), Qt::PreciseTimer,
                               [wake]() mutable { wake.publish(false); });
        // The published value is not looked at: the loop's condition decides whether the wait is
        // over.
        co_await wake.wait();
    }
}
