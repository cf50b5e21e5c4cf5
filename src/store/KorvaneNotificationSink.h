#pragma once

#include "KorvaneDesktopNotification.h"

// Where failure notifications go. Called on the main thread; it must not fail: delivery
// problems stay inside the implementation.
class KorvaneNotificationSink {
public:
    virtual ~KorvaneNotificationSink() = default;
    virtual void post(const KorvaneDesktopNotification& notification) = 0;
};

// Posts nothing; for runs that want no desktop notifications.
class KorvaneSilentNotificationSink final : public KorvaneNotificationSink {
public:
    void post(const KorvaneDesktopNotification&) override { }
};
