#pragma once

class QWidget;

// Brings a window the user called for to the front: shown, out of the minimised state (a
// maximised window stays maximised), raised and given the keyboard, as the desktop does for a
// window called back from its task bar.
void korvaneBringWindowForward(QWidget* window);
