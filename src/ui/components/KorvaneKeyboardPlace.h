#pragma once

#include <Qt>

class QWidget;

// Where the keyboard is, and what is in view, in every window of the application. Installed once,
// on the application object.
//
// - A control is brought into view by every scrolling frame around it when the keyboard moves to
//   it: Tab and Shift+Tab, the arrow keys between controls, a shortcut, a window opened, a page
//   shown, the keyboard given back after a sheet or a question (korvaneGiveKeyboard()). It comes
//   whole, with its focus mark, a text field too, unless it is larger than the frame. It is kept
//   in view while the layouts around it settle, until the user does something.
// - Nothing else scrolls a page: a window activated again (after another program's window, such as
//   the keyring's prompt), a popup closed, a click, a control disabled or hidden while it has the
//   keyboard (Qt hands the keyboard to the next control), a list rebuilt under the keyboard. What
//   the user scrolled to stays until the keyboard moves again.
// - A window that is activated while a window-modal sheet of its own is open (the desktop hands
//   it the keyboard after another program's window has gone) passes the activation on to the
//   sheet, where the keyboard was.
void korvaneKeepKeyboardPlace();

// What handing a control the keyboard means.
enum class KorvaneKeyboardMove {
    // The keyboard moves there (a page shown, a panel's field, back where it was after a sheet or
    // a question): the control is brought into view.
    intoView,
    // The keyboard stays where the user left it, on a control that takes the place of the one it
    // was on (a row rebuilt by a refresh, a control disabled while it saves): nothing scrolls.
    inPlace,
};

// Whether the control that has the keyboard has just been disabled or hidden, so that Qt is handing
// the keyboard on to the next control: no move of the keyboard, after which a scrolling frame does
// not scroll to that control (QScrollArea::focusNextPrevChild() does).
bool korvaneKeyboardLeavesAControlGone();

using KorvaneFocusGiver = void (*)(QWidget* control, Qt::FocusReason reason);

// Gives `control` the keyboard focus for `reason`, as `move` says: through `give` where it is set
// (KorvaneLook::giveFocus(), which marks the control as `reason` does also in a window that is not
// active), else through QWidget::setFocus(). In a window that is not active, the control takes the
// keyboard when the window is activated, and is brought into view then or not as `move` says.
void korvaneGiveKeyboard(QWidget* control, Qt::FocusReason reason, KorvaneKeyboardMove move,
                         KorvaneFocusGiver give = nullptr);
