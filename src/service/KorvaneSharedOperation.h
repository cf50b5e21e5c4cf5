#pragma once

#include "KorvaneBroadcast.h"

// One long operation that runs once while every later caller joins it instead of starting its
// own (the service start, the quit). Whoever runs the operation calls finish() when it has ended,
// on every path; each caller awaits wait(). Copies share one state. Main thread only.
class KorvaneSharedOperation {
public:
    bool isFinished() const { return m_done.isPublished(); }
    // Wakes every caller that waits, in the order they began to wait. Later calls do nothing.
    void finish() { m_done.publish(true); }
    // co_await operation.wait() returns once the operation has finished (at once when it has).
    auto wait() const { return m_done.wait(); }

    bool operator==(const KorvaneSharedOperation&) const = default;

private:
    KorvaneBroadcast<bool> m_done;
};
