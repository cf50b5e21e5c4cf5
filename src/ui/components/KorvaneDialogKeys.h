#pragma once

class QAbstractButton;
class QWidget;

// The keys of a confirmation: Escape presses `cancel`, wherever the focus is in the window that
// holds `scope`, and Return (or Enter on the keypad) presses `confirm` while the focus is on no
// push button there (a text field, a list, a check box); on a push button, Return presses that
// button (korvaneButtonPressedByReturn). A key does nothing while its button is disabled or
// hidden. Either button may be none.
//
// The shortcuts belong to `scope`: a view placed inside another window brings its keys along,
// and that window must not bind the same keys itself (two bindings of one key both stay silent).
void korvaneBindDialogKeys(QWidget* scope, QAbstractButton* cancel, QAbstractButton* confirm);
