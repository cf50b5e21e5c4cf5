#include "KorvaneKeyboardPlace.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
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
                bringIntoSight(widget);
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
    void bringIntoSight(QWidget* control)
    {
        // Once the layouts the change set off have placed the control.
        const QPointer<QWidget> target = control;
        QTimer::singleShot(0, this, [target] {
            if (!target || !target->hasFocus())
                return;
            // The innermost frame first: an outer one then scrolls to where the inner one put it.
            // The window itself may be the outermost (a window smaller than its content).
            for (QWidget* around = target->parentWidget(); around;
                 around = around->isWindow() ? nullptr : around->parentWidget()) {
                if (auto* area = qobject_cast<QScrollArea*>(around);
                    area && area->widget() && area->widget()->isAncestorOf(target))
                    area->ensureWidgetVisible(target, inSightMargin, inSightMargin);
            }
        });
    }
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
