#pragma once

#include <chrono>
#include <memory>

// The clock that lifetimes and waits are measured on. It never jumps with the wall clock, and it
// is injected so that tests can move time by hand instead of sleeping.
class KorvaneMonotonicClock {
public:
    using Instant = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::steady_clock::duration;

    virtual ~KorvaneMonotonicClock() = default;
    virtual Instant now() const = 0;

    // The process's steady clock.
    static std::shared_ptr<KorvaneMonotonicClock> system();
};

// A clock that only moves when told to; for tests and benchmarks.
class KorvaneManualClock final : public KorvaneMonotonicClock {
public:
    Instant now() const override { return m_now; }
    void advance(Duration by) { m_now += by; }

private:
    Instant m_now{std::chrono::hours(1)};
};
