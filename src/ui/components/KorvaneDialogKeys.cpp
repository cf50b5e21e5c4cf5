#include "KorvaneDialogKeys.h"

#include <QAbstractButton>
#include <QPointer>
#include <QShortcut>

namespace {

void dialogKeysBind(QWidget* scope, const QKeySequence& key, QAbstractButton* button)
{
    auto* shortcut = new QShortcut(key, scope);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, scope, [target = QPointer(button)] {
        if (target && target->isEnabled() && target->isVisible())
            target->click();
    });
}

} // namespace

void korvaneBindDialogKeys(QWidget* scope, QAbstractButton* cancel, QAbstractButton* confirm)
{
    if (cancel)
        dialogKeysBind(scope, QKeySequence(Qt::Key_Escape), cancel);
    if (confirm) {
        dialogKeysBind(scope, QKeySequence(Qt::Key_Return), confirm);
        dialogKeysBind(scope, QKeySequence(Qt::Key_Enter), confirm);
    }
}
