#include "KorvaneKeyboardPlace.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

#include <optional>
#include <utility>

namespace {

// Room kept between the control and the edge of the frame that scrolls it, so that its focus
// mark shows whole.
constexpr int inSightMargin = 8;

// Scrolls `area` so that the whole of `control` is in sight, with `margin` around it where it had
// to scroll. QScrollArea::ensureWidgetVisible() looks only at a text field's cursor, which leaves
// the field's edge and the focus mark along it cut off where the cursor alone is in sight; a
// control taller or wider than the frame is left to it (the cursor, or the control's middle).
void bringWholeIntoSight(QScrollArea* area, QWidget* control, int margin)
{
    QWidget* content = area->widget();
    const QRect whole(control->mapTo(content, QPoint(0, 0)), control->size());
    const QRect shown(-content->pos(), area->viewport()->size());
    if (shown.contains(whole))
        return;
    const QRect wanted = whole.adjusted(-margin, -margin, margin, margin);
    if (wanted.width() > shown.width() || wanted.height() > shown.height()) {
        area->ensureWidgetVisible(control, margin, margin);
        return;
    }
    if (wanted.right() > shown.right())
        area->horizontalScrollBar()->setValue(wanted.right() - shown.width() + 1);
    else if (wanted.left() < shown.left())
        area->horizontalScrollBar()->setValue(wanted.left());
    if (wanted.bottom() > shown.bottom())
        area->verticalScrollBar()->setValue(wanted.bottom() - shown.height() + 1);
    else if (wanted.top() < shown.top())
        area->verticalScrollBar()->setValue(wanted.top());
}

// The window-modal dialog open over `window`, if any: the one the keyboard belongs to.
QWidget* openSheetOver(const QWidget* window)
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == window || !modal->isVisible() || modal->windowModality() != Qt::WindowModal)
        return nullptr;
    // A question over a sheet over the window: the topmost one.
    for (QWidget* owner = modal->parentWidget(); owner; owner = owner->window()->parentWidget()) {
        if (owner->window() == window)
            return modal;
    }
    return nullptr;
}

// A window that takes the keyboard when it opens: not a popup, a tool tip or a splash screen.
bool takesKeyboard(const QWidget* widget)
{
    if (!widget->isWindow())
        return false;
    const Qt::WindowType type = widget->windowType();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen && type != Qt::Desktop;
}

class KeyboardPlace final : public QObject {
public:
    explicit KeyboardPlace(QObject* parent) : QObject(parent) { }

    void give(QWidget* control, Qt::FocusReason reason, KorvaneKeyboardMove move, KorvaneFocusGiver giver)
    {
        QWidget* window = control->window();
        const bool had = control->hasFocus();
        Place& place = placeIn(window);
        place.control = control;
        place.move = move;
        giver(control, reason);
        // In a window that is not active, the control takes the keyboard when the window is
        // activated; in an active one it has taken it by now, or had it already.
        if (!window->isActiveWindow())
            return;
        forget(window);
        if (had && move == KorvaneKeyboardMove::intoView)
            follow(control);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::FocusIn:
            focusIn(widget, static_cast<QFocusEvent*>(event)->reason());
            break;
        case QEvent::FocusOut:
            // A control disabled or hidden while it has the keyboard: Qt hands the keyboard on to
            // the next control at once, as Tab would.
            if (!widget->isEnabled() || !widget->isVisible()) {
                m_leftGone = true;
                QTimer::singleShot(0, this, [this] { m_leftGone = false; });
            }
            if (widget == m_control)
                follow(nullptr);
            break;
        // The user takes over: what is shown is the user's to choose from now on.
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
            m_leftGone = false;
            follow(nullptr);
            forget(widget->window());
            break;
        case QEvent::Move:
        case QEvent::Resize:
            // The layouts the change set off are still placing the control, or sizing the frames
            // around it.
            if (m_control && (widget == m_control || m_frames.contains(widget)))
                scheduleBringIntoSight();
            break;
        case QEvent::Show:
            // A window opened: the control that takes its keyboard comes into view.
            if (!event->spontaneous() && takesKeyboard(widget))
                placeIn(widget).opened = true;
            break;
        case QEvent::Hide:
            // A sheet or a question gone: the keyboard is given back to the window it was over.
            if (!event->spontaneous() && takesKeyboard(widget) && widget->parentWidget()
                && widget->windowModality() != Qt::NonModal)
                placeIn(widget->parentWidget()->window()).opened = true;
            break;
        case QEvent::WindowActivate:
            if (widget->isWindow()) {
                // Once the activation is over: the sheet may be what is being activated next.
                const QPointer<QWidget> window = widget;
                QTimer::singleShot(0, this, [window] {
                    if (!window || !window->isActiveWindow())
                        return;
                    if (QWidget* sheet = openSheetOver(window))
                        sheet->activateWindow();
                });
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    // What the next control to take the keyboard in a window that is not active yet means: the
    // one the application gave it to, and whether the window has just opened (or got it back
    // from a sheet).
    struct Place {
        QPointer<QWidget> window;
        QPointer<QWidget> control;
        KorvaneKeyboardMove move = KorvaneKeyboardMove::inPlace;
        bool opened = false;
    };

    Place& placeIn(QWidget* window)
    {
        // One for each window; none for a window that has gone.
        m_places.removeIf([](const Place& place) { return !place.window; });
        for (Place& place : m_places) {
            if (place.window == window)
                return place;
        }
        m_places.append(Place{window, nullptr, KorvaneKeyboardMove::inPlace, false});
        return m_places.last();
    }

    std::optional<Place> take(const QWidget* window)
    {
        for (qsizetype at = 0; at < m_places.size(); ++at) {
            if (m_places.at(at).window == window)
                return m_places.takeAt(at);
        }
        return std::nullopt;
    }

    void forget(const QWidget* window) { take(window); }

    void focusIn(QWidget* widget, Qt::FocusReason reason)
    {
        // A dialog being shown tells the control it will give the keyboard to before its window
        // is active (QDialog::setVisible()); the control takes the keyboard with the activation,
        // and that is the move that counts.
        if (!widget->hasFocus())
            return;
        const bool leftGone = std::exchange(m_leftGone, false);
        std::optional<KorvaneKeyboardMove> move;
        if (const std::optional<Place> place = take(widget->window())) {
            if (place->control == widget)
                move = place->move;
            else if (place->opened && reason != Qt::MouseFocusReason)
                move = KorvaneKeyboardMove::intoView;
        }
        if (!move) {
            switch (reason) {
            // A click (the control is where the user looks), the keyboard back where it was in a
            // window activated again, or after a popup.
            case Qt::MouseFocusReason:
            case Qt::ActiveWindowFocusReason:
            case Qt::PopupFocusReason:
                move = KorvaneKeyboardMove::inPlace;
                break;
            case Qt::TabFocusReason:
            case Qt::BacktabFocusReason:
                move = leftGone ? KorvaneKeyboardMove::inPlace : KorvaneKeyboardMove::intoView;
                break;
            default:
                move = KorvaneKeyboardMove::intoView;
                break;
            }
        }
        follow(*move == KorvaneKeyboardMove::intoView ? widget : nullptr);
    }

    // Keeps `control` in sight until the user does something, or another control takes the
    // keyboard: the frames around it are watched for as long.
    void follow(QWidget* control)
    {
        m_control = control;
        m_frames.clear();
        if (!control)
            return;
        for (QWidget* around = control->parentWidget(); around;
             around = around->isWindow() ? nullptr : around->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(around); area && area->widget()) {
                m_frames.append(area->viewport());
                m_frames.append(area->widget());
            }
        }
        scheduleBringIntoSight();
    }

    void scheduleBringIntoSight()
    {
        if (m_scheduled)
            return;
        m_scheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_scheduled = false;
            bringIntoSight();
        });
    }

    void bringIntoSight()
    {
        QWidget* control = m_control;
        if (!control || !control->hasFocus())
            return;
        // The innermost frame first: an outer one then scrolls to where the inner one put it. The
        // window itself may be the outermost (a window smaller than its content).
        for (QWidget* around = control->parentWidget(); around;
             around = around->isWindow() ? nullptr : around->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(around);
                area && area->widget() && area->widget()->isAncestorOf(control))
                bringWholeIntoSight(area, control, inSightMargin);
        }
    }

    QPointer<QWidget> m_control;
    QList<QPointer<QWidget>> m_frames;
    // One for each window that is not active yet.
    QList<Place> m_places;
    bool m_scheduled = false;
    // The control that had the keyboard has just been disabled or hidden.
    bool m_leftGone = false;
};

QPointer<KeyboardPlace>& keyboardPlace()
{
    static QPointer<KeyboardPlace> place;
    return place;
}

} // namespace

void korvaneKeepKeyboardPlace()
{
    QPointer<KeyboardPlace>& place = keyboardPlace();
    if (place || !qApp)
        return;
    place = new KeyboardPlace(qApp);
    qApp->installEventFilter(place);
}

bool korvaneKeyboardLeavesAControlGone()
{
    const QWidget* focus = QApplication::focusWidget();
    return focus && (!focus->isEnabled() || !focus->isVisible());
}

void korvaneGiveKeyboard(QWidget* control, Qt::FocusReason reason, KorvaneKeyboardMove move, KorvaneFocusGiver give)
{
    if (!control)
        return;
    if (!give)
        give = [](QWidget* to, Qt::FocusReason why) { to->setFocus(why); };
    if (KeyboardPlace* place = keyboardPlace())
        place->give(control, reason, move, give);
    else
        give(control, reason);
}
