#pragma once

#include <QObject>

class QAbstractButton;
class QEvent;
class QWidget;

// Return and Enter (on the keypad too) press the button that has the keyboard focus, as Space
// does, in every window of the application: panels, dialogs and question boxes included, the
// sidebar's entries, segments, chips, rows and every other push button, drawn by us or by the
// style. The window's own meaning of Return (a panel's confirming key, korvaneBindDialogKeys; a
// dialog's default button) applies only while the focus is on no such button: in a text field,
// a list, a check box. A check box, a radio button and a switch keep Space alone, as a check box
// does. Call it once, after the application is made; `false` takes it away.
void korvanePressButtonsWithReturn(bool pressed = true);

// The button Return presses while `focus` holds the keyboard: `focus` itself when it is an
// enabled, visible push button (not a check box, a radio button or a switch), else none.
QAbstractButton* korvaneButtonPressedByReturn(QWidget* focus);

// Tells a button clicked with the mouse from one pressed with a key, for whatever its click
// leads to (a ring shown or not, a page scrolled or not): a button clicks as the mouse button is
// released over it, while that event is delivered, and a key presses it at another time. Main
// thread; it belongs to its parent.
class KorvaneMouseClicks final : public QObject {
public:
    explicit KorvaneMouseClicks(QObject* parent) : QObject(parent) { }

    void watch(QAbstractButton* button);
    // A watched button is handling the release of a mouse button: its click is the mouse's.
    bool clicking() const { return m_releasing; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_releasing = false;
};
