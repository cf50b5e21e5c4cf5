/*
 * Keeps pending sleeps in a map sorted by deadline, then by start number, so the first entry is
 * the next to wake. Nothing wakes by time passing; advance() takes due entries from the front.
 */
#include "KorvaneVirtualTime.h"

#include <QTimer>

QCoro::Task<bool> KorvaneVirtualTime::sleep(std::chrono::milliseconds duration, KorvaneCancellationToken cancellation)
{
    if (cancellation.isCancelled())
        co_return false;
    KorvaneBroadcast<bool> finished;
    const Key key{m_now + std::max(duration, std::chrono::milliseconds(0)), m_nextSequence++};
    m_sleepers.emplace(key, finished);
    const auto registration = cancellation.onCancel([this, key, finished]() {
        m_sleepers.erase(key);
        QTimer::singleShot(0, [finished]() mutable { finished.publish(false); });
    });
    co_return co_await finished.wait();
}

void KorvaneVirtualTime::advance(Duration by)
{
    const Instant target = m_now + by;
    while (!m_sleepers.empty() && m_sleepers.begin()->first.first <= target) {
        // Taken out before it is woken, and the front is looked up afresh each round, so a sleep
        // started meanwhile still wakes in this call if it is due by the target.
        auto due = m_sleepers.extract(m_sleepers.begin());
        m_now = std::max(m_now, due.key().first);
        due.mapped().publish(true);
    }
    m_now = std::max(m_now, target);
}

bool KorvaneVirtualTime::advanceToNextDeadline()
{
    const auto until = untilNextDeadline();
    if (!until)
        return false;
    advance(*until);
    return true;
}

std::optional<KorvaneMonotonicClock::Duration> KorvaneVirtualTime::untilNextDeadline() const
{
    if (m_sleepers.empty())
        return std::nullopt;
    return std::max(Duration::zero(), m_sleepers.begin()->first.first - m_now);
}
