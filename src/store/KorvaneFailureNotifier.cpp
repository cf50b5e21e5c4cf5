/*
 * Feeds each changed snapshot, together with the one before it, to KorvaneFailureNotifications and
 * hands the results to the sink.
 */
#include "KorvaneFailureNotifier.h"

#include "KorvaneFailureNotifications.h"

KorvaneFailureNotifier::KorvaneFailureNotifier(std::shared_ptr<KorvaneNotificationSink> sink)
    : m_sink(std::move(sink))
{
}

void KorvaneFailureNotifier::observe(const KorvaneNotificationSnapshot& current)
{
    if (m_previous && *m_previous == current)
        return;
    if (!m_previous) {
        // With nothing to compare against, failures already present at the start are not
        // announced.
        m_previous = current;
        return;
    }
    // Calling an empty std::function would throw, so a cleared callback counts as not visible.
    const bool visible = isAppVisible ? isAppVisible() : false;
    const auto posts = KorvaneFailureNotifications::notifications(*m_previous, current, visible);
    // Remember first: a sink that reacts by changing the store reports against this snapshot.
    m_previous = current;
    if (m_sink) {
        for (const auto& notification : posts)
            m_sink->post(notification);
    }
}
