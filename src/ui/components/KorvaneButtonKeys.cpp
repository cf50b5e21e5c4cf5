#include "KorvaneButtonKeys.h"

#include "KorvaneSwitch.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QKeyEvent>
#include <QPointer>
#include <QRadioButton>

namespace {

// Looks at every key pressed in the application and clicks the focused push button on Return.
class ButtonReturnKey final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Looked at for every event of the application: the kind first.
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || !button->hasFocus() || !button->isEnabled() || qobject_cast<QCheckBox*>(button)
            || qobject_cast<QRadioButton*>(button) || qobject_cast<KorvaneSwitch*>(button)
            || qobject_cast<QDialog*>(button->window()))
            return false;
        // Held down, the key presses once, as Space does.
        if (!key->isAutoRepeat())
            button->click();
        return true;
    }
};

} // namespace

void korvanePressButtonsWithReturn(bool pressed)
{
    static QPointer<ButtonReturnKey> filter;
    if (!pressed) {
        delete filter.data();
        return;
    }
    if (filter || !qApp)
        return;
    filter = new ButtonReturnKey(qApp);
    qApp->installEventFilter(filter);
}
