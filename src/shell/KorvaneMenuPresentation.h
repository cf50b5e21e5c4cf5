#pragma once

#include <QObject>
#include <QRect>

#include <optional>

// How tall the popover may be and whether its content must scroll, decided by the status item
// controller from the content's natural height and the screen, and obeyed by the popover's
// content. Main thread.
class KorvaneMenuPresentation : public QObject {
    Q_OBJECT

public:
    // What the popover keeps free of the screen's available height.
    static constexpr qreal screenMargin = 24;

    using QObject::QObject;

    qreal viewportHeight() const { return m_viewportHeight; }
    bool requiresScrolling() const { return m_requiresScrolling; }

    // `availableGeometry` is the screen's available area, none without a screen. The content
    // scrolls when it is taller than that area's height minus the margin; the viewport is then
    // exactly that tall, otherwise exactly the content's height, and never less than 1.
    // Announces viewportHeight before requiresScrolling; then changed() once.
    void update(qreal naturalContentHeight, std::optional<QRect> availableGeometry);

signals:
    void viewportHeightChanged(qreal height);
    void requiresScrollingChanged(bool scrolling);
    void changed();

private:
    qreal m_viewportHeight = 1.0;
    bool m_requiresScrolling = false;
};
