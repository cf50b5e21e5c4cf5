#include "KorvaneFocusKeeper.h"

#include "KorvaneKeyboardPlace.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

void KorvaneFocusKeeper::attach(QWidget* area)
{
    new KorvaneFocusKeeper(area);
}

KorvaneFocusKeeper::KorvaneFocusKeeper(QWidget* area) : QObject(area), m_area(area)
{
    connect(qApp, &QApplication::focusChanged, this, &KorvaneFocusKeeper::focusChanged);
}

void KorvaneFocusKeeper::focusChanged(QWidget* old, QWidget* now)
{
    if (!m_area || !old || !m_area->isAncestorOf(old))
        return;
    if (now && (m_area->isAncestorOf(now) || now->window() != m_area->window()))
        return;
    // Qt takes the focus off a control that is disabled or hidden before the change is over, and
    // a control that is being deleted passes here as well: it is looked at once the change is
    // done, when a control that is gone is known to be gone.
    const QPointer<QWidget> left = old;
    const QPointer<QWidget> taken = now;
    QTimer::singleShot(0, this, [this, left, taken] { bringBack(left, taken); });
}

void KorvaneFocusKeeper::bringBack(const QPointer<QWidget>& left, const QPointer<QWidget>& taken)
{
    // Gone with its page, or the user has moved on since.
    if (!m_area || !left || QApplication::focusWidget() != taken.data())
        return;
    // Left by the user's own move: the control is still there to come back to.
    if (left->isEnabled() && left->isVisibleTo(m_area->window()))
        return;
    const auto takesTab = [this](const QWidget* widget) {
        return m_area->isAncestorOf(widget) && (widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled()
               && widget->isVisibleTo(m_area->window()) && !widget->focusProxy();
    };
    // The next control of the area after the one that left, going round the area.
    for (QWidget* at = left->nextInFocusChain(); at && at != left.data(); at = at->nextInFocusChain()) {
        if (takesTab(at)) {
            // Where the keyboard was: the page stays as the user left it.
            korvaneGiveKeyboard(at, Qt::TabFocusReason, KorvaneKeyboardMove::inPlace);
            return;
        }
    }
}
