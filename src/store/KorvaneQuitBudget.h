#pragma once

#include <QDeadlineTimer>

#include <algorithm>
#include <chrono>

// The time the end of the application may take, from the moment the quit has seen the writes
// already sent to the service end (each on its own answer or time-out, before the budget): the
// service's shutdown request and the stop of its process, the desktop's proxy setting, the keyring
// writes still under way and the last activity-log lines. It is one deadline; every wait for one
// of them, on the event loop or blocking in the last moment, ends at its own point before that
// deadline at the latest, so together they never take longer than the limit.
//
// The steps come in this order, and each keeps the shares (tenths of the limit) of those after
// it: the shutdown request (until 7 shares before the end), the quit's own wait for the proxy
// switch-off (6; the switch-off is handed over as the quit begins, and that wait ends at its
// share of a budget counted from the quit's start, since it needs nothing from the service), the stop of the service process (3), the keyring (2), the last wait for the
// proxy switch-off (1) and the log's last lines (the end). A step that ends early leaves its time
// to the next. The proxy setting matters most (a proxy left pointing at a stopped router cuts the
// desktop off), so it is the last thing cut: its switch-off goes on on its own thread through the
// steps that follow it, and the last moment waits for it again.
class KorvaneQuitBudget {
public:
    explicit KorvaneQuitBudget(std::chrono::milliseconds limit)
        : m_limit(limit)
        , m_end(limit, Qt::PreciseTimer)
    {
    }

    std::chrono::milliseconds limit() const { return m_limit; }
    // The end of the whole budget: the log's last lines, and the workers let go at the end.
    QDeadlineTimer end() const { return m_end; }
    // For the log's last lines: the end, or, when the steps before took longer than their shares
    // (an event loop held up elsewhere), the log's own share from now, so they still reach the
    // file.
    QDeadlineTimer logEnd() const
    {
        const QDeadlineTimer floor(share(), Qt::PreciseTimer);
        return std::max(m_end, floor);
    }
    // For the service's shutdown request and the grace that follows it.
    QDeadlineTimer serviceRequestEnd() const { return keeping(7 * share()); }
    // For the quit's own wait for the proxy switch-off; the switch-off goes on after it.
    QDeadlineTimer proxyStepEnd() const { return keeping(6 * share()); }
    // For stopping the service process: terminate, wait, kill, wait.
    QDeadlineTimer serviceStopEnd() const { return keeping(3 * share()); }
    // For the keyring's writes and deletes still under way.
    QDeadlineTimer keyringEnd() const { return keeping(2 * share()); }
    // For switching the proxy setting off, the last wait before the log's.
    QDeadlineTimer proxyEnd() const { return keeping(share()); }

private:
    // The part of the budget each later step keeps for itself.
    std::chrono::milliseconds share() const { return m_limit / 10; }
    QDeadlineTimer keeping(std::chrono::milliseconds kept) const
    {
        QDeadlineTimer deadline = m_end;
        deadline -= kept.count();
        return deadline;
    }

    std::chrono::milliseconds m_limit;
    QDeadlineTimer m_end;
};
