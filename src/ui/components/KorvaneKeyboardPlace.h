#pragma once

// Where the keyboard is after something other than the user moved it, in every window of the
// application. Installed once, on the application object.
//
// - A control that takes the keyboard by itself (a window opened or activated again, a page
//   shown, back from a sheet or a question, Tab) is scrolled into view by every scrolling frame
//   around it. A control clicked is where the user looks already and scrolls nothing.
// - A window that is activated while a window-modal sheet of its own is open (the desktop hands
//   it the keyboard after another program's window, such as the keyring's prompt, has gone)
//   passes the activation on to the sheet, where the keyboard was.
void korvaneKeepKeyboardPlace();
