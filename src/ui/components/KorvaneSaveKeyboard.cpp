#include "KorvaneSaveKeyboard.h"

#include "KorvaneButtonKeys.h"
#include "KorvaneKeyboardPlace.h"
#include "KorvaneLook.h"

#include <QAbstractButton>
#include <QRect>
#include <QWidget>

#include <utility>

namespace {

bool takesKeyboardNow(const QWidget* control)
{
    return (control->focusPolicy() & Qt::TabFocus) && control->isEnabled()
           && control->isVisibleTo(control->window()) && !control->focusProxy();
}

// Whether the whole of `control` is shown in its window: no widget around it cuts it off.
bool wholeInSight(const QWidget* control)
{
    const QWidget* window = control->window();
    const QRect whole(control->mapTo(window, QPoint(0, 0)), control->size());
    QRect shown = whole & window->rect();
    for (const QWidget* around = control->parentWidget(); around && around != window; around = around->parentWidget())
        shown &= QRect(around->mapTo(window, QPoint(0, 0)), around->size());
    return shown == whole;
}

} // namespace

KorvaneSaveKeyboard::KorvaneSaveKeyboard(QWidget* page, QWidget* form, const QList<QWidget*>& bar)
    : QObject(page), m_page(page), m_form(form), m_clicks(new KorvaneMouseClicks(this))
{
    for (QWidget* control : bar)
        m_bar.append(control);
}

bool KorvaneSaveKeyboard::inBar(const QWidget* widget) const
{
    for (const QPointer<QWidget>& control : m_bar) {
        if (control && (control == widget || control->isAncestorOf(widget)))
            return true;
    }
    return false;
}

void KorvaneSaveKeyboard::watchSaveButton(QAbstractButton* button)
{
    m_clicks->watch(button);
}

void KorvaneSaveKeyboard::changed(QWidget* control)
{
    if (!control || !m_form || !m_form->isAncestorOf(control))
        return;
    QWidget* focus = control->window()->focusWidget();
    m_changed = focus && (focus == control || control->isAncestorOf(focus)) ? focus : control;
}

void KorvaneSaveKeyboard::changedAtTheKeyboard()
{
    if (m_page)
        changed(m_page->window()->focusWidget());
}

QWidget* KorvaneSaveKeyboard::reachable(QWidget* control) const
{
    if (!control || !m_page || !control->isVisibleTo(m_page->window()))
        return nullptr;
    if (takesKeyboardNow(control))
        return control;
    for (QWidget* at = control->nextInFocusChain(); at && at != control; at = at->nextInFocusChain()) {
        if (!control->isAncestorOf(at))
            continue;
        if (takesKeyboardNow(at))
            return at;
    }
    return nullptr;
}

QWidget* KorvaneSaveKeyboard::firstInSight() const
{
    if (!m_form)
        return nullptr;
    for (QWidget* at = m_form->nextInFocusChain(); at && at != m_form; at = at->nextInFocusChain()) {
        if (m_form->isAncestorOf(at) && !inBar(at) && takesKeyboardNow(at) && wholeInSight(at))
            return at;
    }
    return nullptr;
}

void KorvaneSaveKeyboard::give(QWidget* control, bool intoView)
{
    korvaneGiveKeyboard(control, m_clicked ? Qt::MouseFocusReason : Qt::OtherFocusReason,
                        intoView ? KorvaneKeyboardMove::intoView : KorvaneKeyboardMove::inPlace,
                        KorvaneLook::giveFocus);
}

void KorvaneSaveKeyboard::saveStarts(QAbstractButton* button)
{
    m_clicked = button && m_clicks->clicking();
    m_holding = false;
    if (!m_page)
        return;
    QWidget* focus = m_page->window()->focusWidget();
    if (!focus || (focus != m_page && !m_page->isAncestorOf(focus)))
        return;
    const bool fromBar = focus == m_page || inBar(focus);
    // A key in a control the save leaves enabled (Ctrl+S, Return in a sheet's field): the
    // keyboard stays where it is, and so does the page.
    if (!m_clicked && !fromBar)
        return;
    // A click moves the keyboard where the page stands, out of sight or not; a key on the bar
    // takes it back to the field, which comes into view with it.
    if (QWidget* changed = reachable(m_changed)) {
        give(changed, !m_clicked);
        return;
    }
    // A control the save leaves enabled keeps the keyboard.
    if (!fromBar)
        return;
    m_holding = true;
    give(m_page, false);
}

void KorvaneSaveKeyboard::saveEnded()
{
    if (!std::exchange(m_holding, false) || !m_page)
        return;
    // Only a keyboard the page still holds: a user who went elsewhere meanwhile stays there.
    if (m_page->window()->focusWidget() != m_page)
        return;
    for (const QPointer<QWidget>& control : std::as_const(m_bar)) {
        if (QWidget* first = reachable(control)) {
            give(first, !m_clicked);
            return;
        }
    }
    if (QWidget* shown = firstInSight())
        give(shown, !m_clicked);
}
