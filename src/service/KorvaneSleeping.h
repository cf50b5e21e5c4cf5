#pragma once

#include "KorvaneCancellationToken.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

// Waiting a while, injected like the clock so that tests can run long waits in virtual time.
//
// A sleep ends after its duration with true, or, once its token is cancelled, with false on a
// later turn of the event loop (never inside cancel() itself). Main thread only.
class KorvaneSleeping {
public:
    virtual ~KorvaneSleeping() = default;

    virtual QCoro::Task<bool> sleep(std::chrono::milliseconds duration, KorvaneCancellationToken cancellation) = 0;

    // Sleeps on the event loop's own timers.
    static std::shared_ptr<KorvaneSleeping> system();
};
