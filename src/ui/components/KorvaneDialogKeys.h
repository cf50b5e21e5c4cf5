#pragma once

class QAbstractButton;
class QWidget;

// The keys of a confirmation: Escape presses `cancel` and Return (or Enter on the keypad)
// presses `confirm`, wherever the focus is in the window that holds `scope`. A key does nothing
// while its button is disabled or hidden. Either button may be none.
//
// The shortcuts belong to `scope`: a view placed inside another window brings its keys along,
// and that window must not bind the same keys itself (two bindings of one key both stay silent).
void korvaneBindDialogKeys(QWidget* scope, QAbstractButton* cancel, QAbstractButton* confirm);
