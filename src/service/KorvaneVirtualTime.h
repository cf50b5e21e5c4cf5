#pragma once

#include "KorvaneBroadcast.h"
#include "KorvaneMonotonicClock.h"
#include "KorvaneSleeping.h"

#include <QtGlobal>

#include <map>
#include <memory>
#include <optional>
#include <utility>

// A clock and a sleeper that only move when told to, so that tests run seconds of waiting at
// once and in a fixed order. Sleeps that fall due wake in order of their deadline (and of their
// start when deadlines are equal), each with the clock showing its own deadline.
class KorvaneVirtualTime final : public KorvaneMonotonicClock, public KorvaneSleeping {
public:
    Instant now() const override { return m_now; }
    QCoro::Task<bool> sleep(std::chrono::milliseconds duration, KorvaneCancellationToken cancellation) override;

    // Moves the clock forward, waking each sleep that falls due on the way.
    void advance(Duration by);
    // Moves the clock to the earliest deadline and wakes what falls due then; false when nothing
    // sleeps.
    bool advanceToNextDeadline();

    std::size_t pendingSleeps() const { return m_sleepers.size(); }
    // How long until the earliest pending deadline; nothing when nothing sleeps.
    std::optional<Duration> untilNextDeadline() const;

private:
    using Key = std::pair<Instant, quint64>;

    Instant m_now{std::chrono::hours(1)};
    quint64 m_nextSequence = 0;
    std::map<Key, KorvaneBroadcast<bool>> m_sleepers;
};
