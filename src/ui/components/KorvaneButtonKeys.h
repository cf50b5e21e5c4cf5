#pragma once

// Return and Enter (on the keypad too) press the button that has the keyboard focus, as Space
// does, in every window of the application: the sidebar's entries, segments, chips, rows and
// every other push button, drawn by us or by the style. Where the window gives Return a meaning
// of its own it keeps it: a panel's confirming key (korvaneBindDialogKeys) comes first as a
// shortcut, and in a dialog Return stays the dialog's, for its default button. A check box, a
// radio button and a switch keep Space alone, as a check box does. Call it once, after the
// application is made; `false` takes it away.
void korvanePressButtonsWithReturn(bool pressed = true);
