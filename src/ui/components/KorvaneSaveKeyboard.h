#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <Qt>

class KorvaneMouseClicks;
class QAbstractButton;
class QWidget;

// Where the keyboard goes when a page or a sheet saves from its save bar. The bar's buttons are
// disabled while the save runs, and Qt would hand the keyboard of a disabled Save on to whatever
// comes next in the window, out of the user's sight. Instead, when a save starts while the
// keyboard is in the page:
//
// - Save pressed with a key (Space or Return on it) takes the keyboard from the bar back to the
//   control of the page the user changed last, which comes into view with it;
// - Save clicked with the mouse gives that control the keyboard where the page stands: a click
//   scrolls nothing, so a page the user scrolled away from the control stays where it is;
// - a key that saves from a control the save leaves enabled (the page's shortcut, Return in a
//   sheet's field) leaves the keyboard, and the page, where they are;
// - without a changed control (nothing changed since the page was built, or the control has
//   gone), a control of the page that stays enabled keeps the keyboard; one of the save bar hands
//   it to the page itself while the save runs, and the page to the bar's first enabled control
//   once it has ended, or, with none enabled, to the first control of the page in sight.
//
// The keyboard stays there through the save and through whatever window the save brings up (the
// desktop hands a window activated again the keyboard where it was). It is marked as after a key,
// unless Save was clicked with the mouse. The keyboard elsewhere in the window (the sidebar, a
// list beside the page) stays where it is. The object belongs to the page. Main thread.
class KorvaneSaveKeyboard final : public QObject {
public:
    // `page` holds the keyboard itself while a save runs; `form` holds the controls the user
    // changes (the page's scrolling column); `bar` is the save bar's buttons, in their order.
    KorvaneSaveKeyboard(QWidget* page, QWidget* form, const QList<QWidget*>& bar);

    // Tells a save started by clicking `button` from one started with a key on it.
    void watchSaveButton(QAbstractButton* button);
    // The user changed `control` (a field typed into, a box ticked, a tile chosen): the control
    // of it that has the keyboard is the one, else `control` itself.
    void changed(QWidget* control);
    // The user changed the control of the form that has the keyboard.
    void changedAtTheKeyboard();
    // A save starts from `button` (one of the watched ones), or from the page's shortcut.
    void saveStarts(QAbstractButton* button = nullptr);
    // Called whenever the page shows no save running, its bar's buttons enabled as they now are:
    // the keyboard the page holds for a save that has ended goes to the bar.
    void saveEnded();

private:
    // `control`, or its first control, if the keyboard can go there now.
    QWidget* reachable(QWidget* control) const;
    bool inBar(const QWidget* widget) const;
    QWidget* firstInSight() const;
    void give(QWidget* control, bool intoView);

    QPointer<QWidget> m_page;
    QPointer<QWidget> m_form;
    QList<QPointer<QWidget>> m_bar;
    QPointer<QWidget> m_changed;
    // How the last save started: a click of the mouse on its button, or a key.
    bool m_clicked = false;
    // The page holds the keyboard until the save has ended.
    bool m_holding = false;
    KorvaneMouseClicks* m_clicks = nullptr;
};
