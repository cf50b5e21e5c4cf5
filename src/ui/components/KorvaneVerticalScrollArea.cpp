#include "KorvaneVerticalScrollArea.h"

#include "KorvaneKeyboardPlace.h"

#include <QEvent>
#include <QScrollBar>

KorvaneVerticalScrollArea::KorvaneVerticalScrollArea(QWidget* parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A frame around content, not a Tab stop: the keyboard goes from control to control inside it,
    // and the area scrolls to the one the focus moves to.
    setFocusPolicy(Qt::NoFocus);
    // The content's layout asks its parent, the viewport, again when what it needs changes.
    viewport()->installEventFilter(this);
}

QSize KorvaneVerticalScrollArea::minimumSizeHint() const
{
    QSize hint = QScrollArea::minimumSizeHint();
    const QWidget* content = widget();
    if (!content)
        return hint;
    const int contentWidth = std::max(content->minimumSizeHint().width(), content->minimumWidth());
    // Room for the vertical scroll bar whether it shows or not: its showing never widens the area.
    int bar = 0;
    if (verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
        bar = verticalScrollBar()->sizeHint().width();
    const QMargins margins = contentsMargins() + viewportMargins();
    hint.setWidth(std::max(hint.width(), contentWidth + bar + margins.left() + margins.right()));
    return hint;
}

bool KorvaneVerticalScrollArea::event(QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest)
        contentMinimumMayHaveChanged();
    return QScrollArea::event(event);
}

bool KorvaneVerticalScrollArea::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == viewport() && event->type() == QEvent::LayoutRequest)
        contentMinimumMayHaveChanged();
    return QScrollArea::eventFilter(watched, event);
}

bool KorvaneVerticalScrollArea::focusNextPrevChild(bool next)
{
    if (korvaneKeyboardLeavesAControlGone())
        return QWidget::focusNextPrevChild(next);
    return QScrollArea::focusNextPrevChild(next);
}

void KorvaneVerticalScrollArea::contentMinimumMayHaveChanged()
{
    const QWidget* content = widget();
    const int width = content ? std::max(content->minimumSizeHint().width(), content->minimumWidth()) : 0;
    if (width == m_contentMinimumWidth)
        return;
    m_contentMinimumWidth = width;
    updateGeometry();
}
