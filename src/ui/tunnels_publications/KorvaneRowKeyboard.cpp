#include "KorvaneRowKeyboard.h"

#include "KorvaneKeyboardPlace.h"
#include "KorvaneLook.h"

namespace {

bool takesKeyboard(const QWidget* widget)
{
    return widget && (widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled()
        && widget->isVisibleTo(widget->window()) && widget->window()->isVisible();
}

// The control named `name` in `row`, else the row's first control the keyboard can reach.
QWidget* controlIn(QWidget* row, const QString& name)
{
    if (!row || !row->isVisibleTo(row->window()))
        return nullptr;
    QWidget* first = nullptr;
    for (QWidget* at = row->nextInFocusChain(); at && at != row; at = at->nextInFocusChain()) {
        if (!row->isAncestorOf(at) || !takesKeyboard(at))
            continue;
        if (!name.isEmpty() && at->objectName() == name)
            return at;
        if (!first)
            first = at;
    }
    return first;
}

} // namespace

std::optional<KorvaneRowKeyboard> KorvaneRowKeyboard::find(const QList<Row>& rows, QWidget* pressed)
{
    const auto placeOf = [&rows](QWidget* control) -> std::optional<KorvaneRowKeyboard> {
        for (qsizetype index = 0; index < rows.size(); ++index) {
            QWidget* row = rows.at(index).widget;
            if (!row || !control || !row->isAncestorOf(control))
                continue;
            KorvaneRowKeyboard place;
            place.m_control = control;
            place.m_controlName = control->objectName();
            place.m_rowKey = rows.at(index).key;
            place.m_index = index;
            return place;
        }
        return std::nullopt;
    };
    // The control pressed, whichever control holds the keyboard: a click on a button that takes
    // no focus from the mouse leaves the keyboard where it was, perhaps on another row.
    if (std::optional<KorvaneRowKeyboard> place = placeOf(pressed)) {
        place->m_unmarked = pressed->window()->focusWidget() != pressed || !KorvaneLook::focusMarked(pressed);
        return place;
    }
    for (const Row& row : rows) {
        if (row.widget) {
            if (std::optional<KorvaneRowKeyboard> place = placeOf(row.widget->window()->focusWidget())) {
                // Moved to another row's control, the keyboard is marked as it was here.
                place->m_unmarked = !KorvaneLook::focusMarked(place->m_control);
                return place;
            }
        }
    }
    return std::nullopt;
}

void KorvaneRowKeyboard::restore(const QList<Row>& rows, QWidget* fallback, KorvaneKeyboardMove move) const
{
    QWidget* target = nullptr;
    if (takesKeyboard(m_control)) {
        if (m_control->window()->focusWidget() == m_control.data())
            return;
        target = m_control;
    }
    if (!target) {
        for (const Row& row : rows) {
            if (row.key == m_rowKey)
                target = controlIn(row.widget, m_controlName);
        }
    }
    // The row in its place: the one that came after it, or the last one.
    if (!target && !rows.isEmpty())
        target = controlIn(rows.at(std::min(m_index, rows.size() - 1)).widget, m_controlName);
    if (!target && takesKeyboard(fallback))
        target = fallback;
    // Often while the sheet's window is going and this one is not active yet.
    if (target)
        korvaneGiveKeyboard(target, m_unmarked ? Qt::MouseFocusReason : Qt::OtherFocusReason, move,
                            KorvaneLook::giveFocus);
}
