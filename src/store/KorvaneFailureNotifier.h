#pragma once

#include "KorvaneNotificationSink.h"
#include "KorvaneNotificationSnapshot.h"

#include <functional>
#include <memory>
#include <optional>

// Remembers the last snapshot of the store's failure-relevant state and posts, through its sink,
// what changed for the worse since then. The first snapshot only sets the baseline. Main thread.
class KorvaneFailureNotifier {
public:
    explicit KorvaneFailureNotifier(std::shared_ptr<KorvaneNotificationSink> sink);

    // Answers whether the popover or the settings window is visible; while it answers true,
    // changes are recorded but not posted. Answers false until the shell replaces it.
    std::function<bool()> isAppVisible = [] { return false; };

    void observe(const KorvaneNotificationSnapshot& current);

    const std::optional<KorvaneNotificationSnapshot>& previous() const { return m_previous; }

private:
    std::shared_ptr<KorvaneNotificationSink> m_sink;
    std::optional<KorvaneNotificationSnapshot> m_previous;
};
