#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

// How long this thread's event loop went at most without running a 10 ms timer, from the meter's
// creation until longest() is asked: the longest stall of the thread while a test waits.
class KorvaneStallMeter {
public:
    KorvaneStallMeter()
    {
        m_clock.start();
        m_ticker.setInterval(10);
        m_ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] { tick(); });
        m_ticker.start();
    }

    KorvaneStallMeter(const KorvaneStallMeter&) = delete;
    KorvaneStallMeter& operator=(const KorvaneStallMeter&) = delete;

    // In milliseconds, including the time since the last tick.
    qint64 longest()
    {
        tick();
        return m_longest;
    }

private:
    void tick()
    {
        const qint64 now = m_clock.elapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }

    QElapsedTimer m_clock;
    QTimer m_ticker;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};
