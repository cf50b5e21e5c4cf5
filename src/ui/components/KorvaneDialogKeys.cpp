#include "KorvaneDialogKeys.h"

#include "KorvaneButtonKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QShortcut>

namespace {

void dialogKeysBind(QWidget* scope, const QKeySequence& key, QAbstractButton* button, bool focusedButtonFirst)
{
    auto* shortcut = new QShortcut(key, scope);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, scope,
                     [target = QPointer(button), scope = QPointer(scope), focusedButtonFirst] {
        // Return presses the button that has the focus; the confirming one only while the focus
        // is on no button. (With the application's Return filter the key never comes here then.)
        if (focusedButtonFirst && scope) {
            if (QAbstractButton* focused = korvaneButtonPressedByReturn(QApplication::focusWidget());
                focused && focused->window() == scope->window()) {
                focused->click();
                return;
            }
        }
        if (target && target->isEnabled() && target->isVisible())
            target->click();
    });
}

} // namespace

void korvaneBindDialogKeys(QWidget* scope, QAbstractButton* cancel, QAbstractButton* confirm)
{
    if (cancel)
        dialogKeysBind(scope, QKeySequence(Qt::Key_Escape), cancel, false);
    if (confirm) {
        dialogKeysBind(scope, QKeySequence(Qt::Key_Return), confirm, true);
        dialogKeysBind(scope, QKeySequence(Qt::Key_Enter), confirm, true);
    }
}
