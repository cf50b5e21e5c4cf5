#pragma once

#include "KorvaneLook.h"

#include <QString>

class QAbstractButton;
class QBoxLayout;
class QHBoxLayout;
class QPushButton;
class QWidget;

// The pieces the quit and restart-router confirmations share.
namespace KorvaneConfirmationParts {

// A 1-pixel rule in the separator colour across the whole width.
QWidget* divider(QWidget* parent);
// The confirmation's large symbol: 34 points, semibold, in `tint`.
QWidget* symbol(const QString& name, KorvaneLook::Tint tint, QWidget* parent);
// The plain cancelling button of a confirmation, in the body font; large: 28 high.
QPushButton* plainButton(const QString& title, bool large, QWidget* parent);
// The confirmation's button bar: a divider across its width above a row of buttons with `margin`
// on every side. The caller fills the row.
struct ButtonBar {
    QWidget* bar = nullptr;
    QHBoxLayout* buttons = nullptr;
};
ButtonBar buttonBar(int margin, QWidget* parent);

} // namespace KorvaneConfirmationParts
