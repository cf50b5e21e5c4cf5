#include "KorvaneWritesUnderWay.h"

#include "KorvaneBroadcast.h"
#include "KorvaneSleeping.h"

#include <QTimer>

#include <vector>

struct KorvaneWritesUnderWay::Waiters {
    std::vector<KorvaneBroadcast<bool>> waiting;
};

KorvaneWritesUnderWay::Mark::Mark(std::shared_ptr<KorvaneWritesUnderWay> writes) : m_writes(std::move(writes))
{
    ++m_writes->m_count;
    if (m_writes->m_changed)
        m_writes->m_changed();
}

KorvaneWritesUnderWay::Mark::~Mark()
{
    --m_writes->m_count;
    // Those who look again do so once the write's caller has taken the answer (on a later turn):
    // the caller resumes as the write ends.
    if (m_writes->m_changed)
        m_writes->m_changed();
    if (m_writes->m_count > 0 || m_writes->m_waiters->waiting.empty())
        return;
    // The waiters look on the next turn: by then the write's caller has had its answer and logged
    // what it did.
    QTimer::singleShot(0, [waiters = m_writes->m_waiters] {
        for (KorvaneBroadcast<bool> waiter : std::exchange(waiters->waiting, {}))
            waiter.publish(true);
    });
}

KorvaneWritesUnderWay::KorvaneWritesUnderWay(KorvaneCancellationToken lifetime, std::function<void()> changed)
    : m_cut(lifetime.child())
    , m_changed(std::move(changed))
    , m_waiters(std::make_shared<Waiters>())
{
}

namespace {

// The end of a wait for the writes: set once its time is up, and the wake of the turn that waits.
struct SettleTime {
    bool up = false;
    KorvaneBroadcast<bool> wake;
};

QCoro::Task<> endWaitAfter(std::shared_ptr<KorvaneSleeping> sleeper, std::chrono::milliseconds limit,
                           KorvaneCancellationToken cancellation, std::shared_ptr<SettleTime> time)
{
    const bool slept = co_await sleeper->sleep(limit, cancellation);
    if (!slept)
        co_return;
    time->up = true;
    time->wake.publish(false);
}

} // namespace

QCoro::Task<> KorvaneWritesUnderWay::settle(std::shared_ptr<KorvaneWritesUnderWay> writes,
                                            std::shared_ptr<KorvaneSleeping> sleeper, std::chrono::milliseconds limit)
{
    if (writes->m_count > 0) {
        const auto time = std::make_shared<SettleTime>();
        // Ended when the wait ends first, so that no sleep outlives it.
        const KorvaneCancellationToken timer = writes->m_cut.child();
        endWaitAfter(std::move(sleeper), limit, timer, time);
        while (writes->m_count > 0 && !time->up) {
            time->wake = KorvaneBroadcast<bool>();
            writes->m_waiters->waiting.push_back(time->wake);
            const KorvaneBroadcast<bool> wake = time->wake;
            co_await wake.wait();
        }
        timer.cancel();
    }
    if (writes->m_count > 0) {
        writes->m_wereCut = true;
        writes->m_cut.cancel();
    }
}
