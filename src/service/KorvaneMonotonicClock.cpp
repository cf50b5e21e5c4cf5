/*
 * Supplies the real clock: one steady clock object, created on the first call and shared by every
 * later caller.
 */
#include "KorvaneMonotonicClock.h"

namespace {

class SteadyClock final : public KorvaneMonotonicClock {
public:
    Instant now() const override { return std::chrono::steady_clock::now(); }
};

} // namespace

std::shared_ptr<KorvaneMonotonicClock> KorvaneMonotonicClock::system()
{
    static const std::shared_ptr<KorvaneMonotonicClock> clock = std::make_shared<SteadyClock>();
    return clock;
}
