#include "KorvaneButtonKeys.h"

#include "KorvaneSwitch.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPointer>
#include <QRadioButton>
#include <QTimer>

namespace {

bool buttonKeysIsReturn(const QKeyEvent* key)
{
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// Looks at every key pressed in the application and clicks the focused push button on Return.
class ButtonReturnKey final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Looked at for every event of the application: the kind first.
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!buttonKeysIsReturn(key) || !watched->isWidgetType())
            return false;
        QAbstractButton* button = korvaneButtonPressedByReturn(static_cast<QWidget*>(watched));
        if (!button || !button->hasFocus())
            return false;
        if (event->type() == QEvent::ShortcutOverride) {
            // The key is the focused button's: the window's Return (a panel's confirming key)
            // does not take it.
            event->accept();
            return true;
        }
        // Held down, the key presses once, as Space does. A dialog's default button does not
        // take it either: this is the dialog's own rule for a focused push button, kept for
        // every kind of button.
        if (!key->isAutoRepeat())
            button->click();
        return true;
    }
};

} // namespace

QAbstractButton* korvaneButtonPressedByReturn(QWidget* focus)
{
    auto* button = qobject_cast<QAbstractButton*>(focus);
    if (!button || !button->isEnabled() || !button->isVisible() || qobject_cast<QCheckBox*>(button)
        || qobject_cast<QRadioButton*>(button) || qobject_cast<KorvaneSwitch*>(button))
        return nullptr;
    return button;
}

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

void KorvaneMouseClicks::watch(QAbstractButton* button)
{
    button->installEventFilter(this);
}

bool KorvaneMouseClicks::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        m_releasing = true;
        QTimer::singleShot(0, this, [this] { m_releasing = false; });
    }
    return QObject::eventFilter(watched, event);
}
