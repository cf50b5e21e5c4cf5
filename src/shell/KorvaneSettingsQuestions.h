#pragma once

#include "KorvaneSettingsSelection.h"

#include <QAbstractScrollArea>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <Qt>

#include <functional>
#include <optional>

class KorvaneMouseClicks;
class KorvaneSettingsWindowView;
class QWidget;

// The settings window's one question, "Discard your changes?", and where the keyboard goes once
// it has closed. It is asked before a move that the user did not make inside the page leaves the
// profile editor's unsaved edits, and before a quit loses unsaved input the window holds; the
// latest request is the one it answers. It follows the input it asks about: it goes away (the move
// or the quit going on) once that input is saved or sent, and it is not asked about edits a save
// is writing to the service (a move waits for that save).
//
// Once the question has closed after "Keep Editing", the window is as the user left it when the
// quit or the move asked: every scrolling frame (the page's, the sidebar's, the window's own) is
// scrolled back to where it stood, and the keyboard is back on the control it was on, without
// scrolling anything to it; marked when the question was answered with a key, unmarked when its
// button was clicked (a text field is marked either way). After a move ("Discard", or the edits
// saved meanwhile) the keyboard goes to the first control of the page shown then; so it does where
// the control has gone since. Main thread; it lives as long as its view.
class KorvaneSettingsQuestions final : public QObject {
    Q_OBJECT

public:
    explicit KorvaneSettingsQuestions(KorvaneSettingsWindowView& view);

    // The question box while it is open.
    QMessageBox* question() const { return m_question; }
    // A move to `next` away from the editor's unsaved edits; `createdProfile` is the profile the
    // wizard created when that is what moves the window. Edits no save is writing are asked
    // about; edits a save is writing are not: the move waits for the save, and goes on once they
    // are saved.
    void askBeforeLeavingEdits(const KorvaneSettingsSelection& next, const std::optional<QString>& createdProfile);
    // The window's askBeforeQuitting() (see KorvaneSettingsWindowView).
    void askBeforeQuitting(std::function<void()> quit);
    // A page was chosen without asking: the move waiting on the answer is given up, and an open
    // question closes as "Keep Editing" would.
    void dropWaitingMove();
    // The input the open question (or the move waiting on a save) is about may have changed:
    // judged again once per turn of the event loop.
    void scheduleCheck();
    // The page that holds input a quit would lose (KorvaneSettingsWindowView::unsavedInputPage()).
    std::optional<KorvaneSettingsSelection> unsavedInputPage() const;
    // The profile editor is shown and holds edits no save is writing.
    bool editorHoldsUnsentEdits() const;

private:
    // How far a scrolling frame of the window was scrolled.
    struct Scrolled {
        QPointer<QAbstractScrollArea> frame;
        int horizontal = 0;
        int vertical = 0;
    };

    void judgeLeavingEdits();
    void discardEditsAndMove();
    // Opens the question, or, when it is open already, makes it say `detail`.
    void openQuestion(const QString& detail);
    void answered(bool discard);
    // Shows `page` and asks, or makes the open question ask, about its input before quitting.
    void askAboutInputBeforeQuitting(const KorvaneSettingsSelection& page);
    void check();
    void checkQuitQuestion();
    // Closes the open question without an answer.
    void withdraw();
    // Notes where the user is in the window, unless the open question has noted it already.
    void notePlace();
    // The keyboard once the question has closed: back to the control it was on, with the frames
    // scrolled as they were, given for `reason`; or, after a move, to the first control of the page
    // shown.
    void returnKeyboard(bool moved, Qt::FocusReason reason = Qt::ActiveWindowFocusReason);

    KorvaneSettingsWindowView& m_view;
    QPointer<QMessageBox> m_question;
    // The move that waits on the answer.
    std::optional<KorvaneSettingsSelection> m_askedSelection;
    std::optional<QString> m_askedForCreatedProfile;
    // The quit that waits on the answer instead of a move.
    std::function<void()> m_askedForQuit;
    bool m_checkQueued = false;
    // Where the user was when the quit or the move asked: the control that had the window's
    // keyboard, and how far each of its scrolling frames was scrolled.
    QPointer<QWidget> m_keyboardBefore;
    QList<Scrolled> m_scrolledBefore;
    // Tells a button of the question clicked with the mouse from one pressed with a key.
    KorvaneMouseClicks* m_clicks = nullptr;
};
