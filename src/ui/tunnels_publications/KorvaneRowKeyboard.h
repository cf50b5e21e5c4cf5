#pragma once

#include "KorvaneKeyboardPlace.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

// Where the keyboard is in a list of rows, kept over what happens to the rows: a refresh that
// replaces, moves or removes the row that holds it, and a sheet opened from the row, after which
// the keyboard goes back where the user was.
//
// It is the control of a row that holds the window's focus (also while a sheet makes the window
// inactive), the row's key (its item's name) and its place in the list. Put back, the keyboard
// goes to that control while it is still shown; else to the control of the same name in the row
// of that key, or, where the row has gone, in the row now in its place; without rows, to
// `fallback` (the page's Add button). Main thread.
class KorvaneRowKeyboard {
public:
    struct Row {
        QString key;
        QWidget* widget = nullptr;
    };

    // The keyboard's place among `rows` (in their order): `pressed`, a control of one of them the
    // user pressed (a sheet or a question opened from it), where there is one; the keyboard goes
    // there marked as it is when the control holds it (pressed with a key), else unmarked, as
    // after a click. Without it, the control of a row that holds the focus of their window.
    static std::optional<KorvaneRowKeyboard> find(const QList<Row>& rows, QWidget* pressed = nullptr);

    // Puts the keyboard back, unless the focus is on the control it was on; marked as it was.
    // `move`: brought into view where the keyboard comes back after a sheet; left where it is in
    // a list rebuilt under it.
    void restore(const QList<Row>& rows, QWidget* fallback, KorvaneKeyboardMove move) const;

private:
    QPointer<QWidget> m_control;
    QString m_controlName;
    QString m_rowKey;
    qsizetype m_index = 0;
    // Put back unmarked, as after a click: the user clicked the control, or it had no mark.
    bool m_unmarked = false;
};
