#pragma once

#include <QDeadlineTimer>

#include <chrono>

// The time the end of the application may take for what it hands back or hands over: the
// desktop's proxy setting, the keyring writes still under way and the last activity-log lines.
// It is one deadline, set when the first of them begins; every wait for one of them, on the
// event loop or blocking in the last moment, ends at that deadline at the latest, so together
// they never take longer than the limit.
//
// The proxy setting matters most (a proxy left pointing at a stopped router cuts the desktop
// off), so it is the last thing cut: the keyring's wait leaves a share for the proxy and one for
// the log, and the proxy's waits leave only the log's share, which a local file needs to take
// the lines that tell what happened.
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
    // For switching the proxy setting off.
    QDeadlineTimer proxyEnd() const { return keeping(share()); }
    // For the keyring's writes and deletes still under way.
    QDeadlineTimer keyringEnd() const { return keeping(2 * share()); }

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
