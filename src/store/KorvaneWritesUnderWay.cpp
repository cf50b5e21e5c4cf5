#include "KorvaneWritesUnderWay.h"

#include "KorvaneBroadcast.h"

#include <QTimer>

#include <algorithm>
#include <vector>

struct KorvaneWritesUnderWay::Waiters {
    std::vector<KorvaneBroadcast<bool>> waiting;
};

KorvaneWritesUnderWay::Mark::Mark(std::shared_ptr<KorvaneWritesUnderWay> writes) : m_writes(std::move(writes))
{
    ++m_writes->m_count;
}

KorvaneWritesUnderWay::Mark::~Mark()
{
    --m_writes->m_count;
    if (m_writes->m_count > 0 || m_writes->m_waiters->waiting.empty())
        return;
    // The waiters look on the next turn: by then the write's caller has had its answer and logged
    // what it did.
    QTimer::singleShot(0, [waiters = m_writes->m_waiters] {
        for (KorvaneBroadcast<bool> waiter : std::exchange(waiters->waiting, {}))
            waiter.publish(true);
    });
}

KorvaneWritesUnderWay::KorvaneWritesUnderWay(KorvaneCancellationToken lifetime)
    : m_cut(lifetime.child())
    , m_waiters(std::make_shared<Waiters>())
{
}

QCoro::Task<> KorvaneWritesUnderWay::settle(std::shared_ptr<KorvaneWritesUnderWay> writes, QDeadlineTimer deadline)
{
    while (writes->m_count > 0 && !deadline.hasExpired()) {
        KorvaneBroadcast<bool> wake;
        writes->m_waiters->waiting.push_back(wake);
        // Owned by no frame: a timer that fires after the wait has ended finds it published.
        if (!deadline.isForever())
            QTimer::singleShot(std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0)), Qt::PreciseTimer,
                               [wake]() mutable { wake.publish(false); });
        co_await wake.wait();
    }
    if (writes->m_count > 0) {
        writes->m_wereCut = true;
        writes->m_cut.cancel();
    }
}
