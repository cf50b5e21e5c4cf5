#include "KorvaneKeyboardPlace.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>

namespace {

// Room kept between the control and the edge of the frame that scrolls it, so that its focus
// mark shows whole.
constexpr int inSightMargin = 8;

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

class KeyboardPlace final : public QObject {
public:
    explicit KeyboardPlace(QObject* parent) : QObject(parent) { }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::FocusIn:
            if (static_cast<QFocusEvent*>(event)->reason() != Qt::MouseFocusReason)
                follow(widget);
            else
                follow(nullptr);
            break;
        case QEvent::FocusOut:
            if (widget == m_control)
                follow(nullptr);
            break;
        // The user takes over: what is shown is the user's to choose from now on.
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
            follow(nullptr);
            break;
        case QEvent::Move:
        case QEvent::Resize:
            // The layouts the change set off are still placing the control, or sizing the frames
            // around it.
            if (m_control && (widget == m_control || m_frames.contains(widget)))
                scheduleBringIntoSight();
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
                area->ensureWidgetVisible(control, inSightMargin, inSightMargin);
        }
    }

    QPointer<QWidget> m_control;
    QList<QPointer<QWidget>> m_frames;
    bool m_scheduled = false;
};

} // namespace

void korvaneKeepKeyboardPlace()
{
    static QPointer<KeyboardPlace> place;
    if (place || !qApp)
        return;
    place = new KeyboardPlace(qApp);
    qApp->installEventFilter(place);
}
