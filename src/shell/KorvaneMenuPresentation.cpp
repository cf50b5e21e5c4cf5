/*
 * Turns content height and screen area into a viewport height and a scrolling flag, and signals
 * what changed. While viewportHeightChanged is emitted, requiresScrolling() still has its old
 * value; both are settled at changed().
 */
#include "KorvaneMenuPresentation.h"

#include <QtMath>

void KorvaneMenuPresentation::update(qreal naturalContentHeight, std::optional<QRect> availableGeometry)
{
    // A screen height of 800 leaves 776: content of 900 scrolls at 776, content of 500 stays 500.
    const qreal available = qMax<qreal>((availableGeometry ? availableGeometry->height() : 0) - screenMargin, 1);
    const qreal natural = qMax<qreal>(naturalContentHeight, 1);
    const bool scrolling = availableGeometry.has_value() && available < natural;
    const qreal height = scrolling ? available : natural;
    bool anything = false;
    if (!qFuzzyCompare(height, m_viewportHeight)) {
        m_viewportHeight = height;
        anything = true;
        emit viewportHeightChanged(height);
    }
    if (scrolling != m_requiresScrolling) {
        m_requiresScrolling = scrolling;
        anything = true;
        emit requiresScrollingChanged(scrolling);
    }
    if (anything)
        emit changed();
}

#include "moc_KorvaneMenuPresentation.cpp"
