#include "KorvaneSettingsQuestions.h"

#include "KorvaneButtonKeys.h"
#include "KorvaneKeyboardPlace.h"
#include "KorvaneLook.h"
#include "KorvanePlainText.h"
#include "KorvaneSettingsWindow.h"
#include "KorvaneStore.h"
#include "KorvaneText.h"
#include "KorvaneUnsavedInput.h"
#include "KorvaneWindowForward.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <utility>

using namespace Qt::StringLiterals;
using Kind = KorvaneSettingsSelection::Kind;

namespace {

// Whether a page holds input that quitting now would lose.
bool questionPageHoldsUnsentInput(const QWidget* page)
{
    const auto* input = dynamic_cast<const KorvaneUnsavedInput*>(page);
    return input && input->holdsUnsentInput();
}

// A sheet of the window (unless it is `except`) holds input that quitting now would lose: any
// open sheet does, but one whose save is on its way to the service.
bool questionSheetHoldsUnsentInput(const QWidget* window, const QDialog* except)
{
    for (const QDialog* sheet : window->findChildren<QDialog*>()) {
        if (sheet == except || !sheet->isVisible())
            continue;
        const auto* input = dynamic_cast<const KorvaneUnsavedInput*>(sheet);
        if (!input || input->holdsUnsentInput())
            return true;
    }
    return false;
}

// The selection that shows a kept page of `kind`; none for a profile, which needs its name.
std::optional<KorvaneSettingsSelection> questionPageOfKind(Kind kind)
{
    switch (kind) {
    case Kind::profiles:
    case Kind::profile:
        return std::nullopt;
    case Kind::tunnels:
        return KorvaneSettingsSelection::tunnels();
    case Kind::publications:
        return KorvaneSettingsSelection::publications();
    case Kind::diagnostics:
        return KorvaneSettingsSelection::diagnostics();
    case Kind::logs:
        return KorvaneSettingsSelection::logs();
    case Kind::settings:
        return KorvaneSettingsSelection::settings();
    case Kind::feedback:
        return KorvaneSettingsSelection::feedback();
    case Kind::about:
        return KorvaneSettingsSelection::about();
    }
    return std::nullopt;
}

} // namespace

KorvaneSettingsQuestions::KorvaneSettingsQuestions(KorvaneSettingsWindowView& view)
    : QObject(&view), m_view(view), m_clicks(new KorvaneMouseClicks(this))
{
}

bool KorvaneSettingsQuestions::editorHoldsUnsentEdits() const
{
    return m_view.m_selection.kind() == Kind::profile && questionPageHoldsUnsentInput(m_view.m_page);
}

std::optional<KorvaneSettingsSelection> KorvaneSettingsQuestions::unsavedInputPage() const
{
    // A sheet holds what was entered into it (but for what its save is sending); the window's own
    // question holds nothing.
    if (questionSheetHoldsUnsentInput(m_view.window(), m_question) || questionPageHoldsUnsentInput(m_view.m_page))
        return m_view.m_selection;
    for (const auto& [kind, page] : m_view.m_keptPages) {
        if (questionPageHoldsUnsentInput(page)) {
            if (const std::optional<KorvaneSettingsSelection> selection = questionPageOfKind(kind))
                return selection;
        }
    }
    // Input a save is writing to the service is not lost: the quit awaits the write.
    KorvaneStore& store = m_view.m_context.store;
    if (store.editors().routerDraftHoldsUnsentChanges())
        return KorvaneSettingsSelection::settings();
    if (const std::optional<QString>& original = store.editors().profileDraft().originalName;
        original && store.editors().draftHoldsUnsentEdits())
        return KorvaneSettingsSelection::profile(*original);
    return std::nullopt;
}

// --- Leaving the editor's edits -------------------------------------------------------------

void KorvaneSettingsQuestions::askBeforeLeavingEdits(const KorvaneSettingsSelection& next,
                                                     const std::optional<QString>& createdProfile)
{
    // An open question, or a move waiting for a save, answers for the latest move.
    m_askedSelection = next;
    m_askedForCreatedProfile = createdProfile;
    m_askedForQuit = nullptr;
    judgeLeavingEdits();
}

void KorvaneSettingsQuestions::dropWaitingMove()
{
    m_askedSelection.reset();
    m_askedForCreatedProfile.reset();
    if (m_question)
        m_question->reject();
}

void KorvaneSettingsQuestions::judgeLeavingEdits()
{
    if (!m_view.editorHoldsUnsavedEdits()) {
        // Saved: nothing is lost by the move any more.
        const bool wasAsking = m_question != nullptr;
        withdraw();
        const KorvaneSettingsSelection next = *std::exchange(m_askedSelection, std::nullopt);
        m_askedForCreatedProfile.reset();
        m_view.setSelection(next);
        if (wasAsking)
            returnKeyboard(true);
        return;
    }
    if (!editorHoldsUnsentEdits()) {
        // A save is writing the edits to the service: nothing to ask while it may still save
        // them. The move waits for its outcome: it goes on once they are saved, and the question
        // is asked, over the refusal, if the service refuses them.
        if (m_question) {
            withdraw();
            returnKeyboard(false);
        }
        return;
    }
    notePlace();
    const std::optional<QString>& original = m_view.m_context.store.editors().profileDraft().originalName;
    openQuestion(u"The edits to "_s + (original ? KorvaneText::shownName(*original) : u"this profile"_s)
                 + u" have not been saved, and leaving now loses them."_s);
}

void KorvaneSettingsQuestions::discardEditsAndMove()
{
    const std::optional<KorvaneSettingsSelection> next = std::exchange(m_askedSelection, std::nullopt);
    m_askedForCreatedProfile.reset();
    if (!next)
        return;
    // Back to the saved profile, so that no unsaved edit stays behind in the store's draft.
    KorvaneStore& store = m_view.m_context.store;
    if (const std::optional<QString> original = store.editors().profileDraft().originalName)
        store.editors().editProfile(*original);
    m_view.setSelection(*next);
}

// --- Before quitting ------------------------------------------------------------------------

void KorvaneSettingsQuestions::askBeforeQuitting(std::function<void()> quit)
{
    const std::optional<KorvaneSettingsSelection> page = unsavedInputPage();
    if (!page) {
        quit();
        return;
    }
    // A move that waited on an open question gives way to the quit.
    m_askedSelection.reset();
    m_askedForCreatedProfile.reset();
    m_askedForQuit = std::move(quit);
    askAboutInputBeforeQuitting(*page);
}

void KorvaneSettingsQuestions::askAboutInputBeforeQuitting(const KorvaneSettingsSelection& page)
{
    // Where the user is, before anything is shown for the question.
    notePlace();
    // The question is asked over the input it is about.
    m_view.showPageHoldingInput(page);
    // A sheet that holds the input is judged again once it has closed (saved, or given up).
    for (QDialog* sheet : m_view.window()->findChildren<QDialog*>()) {
        if (sheet != m_question && sheet->isVisible())
            connect(sheet, &QDialog::finished, this, &KorvaneSettingsQuestions::scheduleCheck, Qt::UniqueConnection);
    }
    QString detail;
    switch (page.kind()) {
    case Kind::profile:
        detail = u"The edits to "_s + KorvaneText::shownName(page.profileName())
                 + u" have not been saved, and quitting now loses them."_s;
        break;
    case Kind::settings:
        detail = u"The changes on the Settings page have not been saved, and quitting now loses them."_s;
        break;
    case Kind::feedback:
        detail = u"The feedback you typed has not been sent, and quitting now loses it."_s;
        break;
    default:
        detail = u"What you entered here has not been saved, and quitting now loses it."_s;
        break;
    }
    openQuestion(detail);
}

void KorvaneSettingsQuestions::checkQuitQuestion()
{
    if (!m_askedForQuit || !m_question)
        return;
    // Once quitting has begun, nothing is left to ask.
    if (m_view.m_context.store.isQuitting()) {
        m_askedForQuit = nullptr;
        withdraw();
        return;
    }
    if (const std::optional<KorvaneSettingsSelection> page = unsavedInputPage()) {
        askAboutInputBeforeQuitting(*page);
        return;
    }
    // What the question was about has been saved, or is on its way: the quit goes on.
    const std::function<void()> quit = std::exchange(m_askedForQuit, nullptr);
    withdraw();
    quit();
}

// --- The question ---------------------------------------------------------------------------

void KorvaneSettingsQuestions::scheduleCheck()
{
    if ((!m_askedForQuit && !m_askedSelection) || m_checkQueued)
        return;
    // Once per turn of the event loop: a save ends with several changes at once.
    m_checkQueued = true;
    QTimer::singleShot(0, this, &KorvaneSettingsQuestions::check);
}

void KorvaneSettingsQuestions::check()
{
    m_checkQueued = false;
    if (m_askedForQuit)
        checkQuitQuestion();
    else if (m_askedSelection)
        judgeLeavingEdits();
}

void KorvaneSettingsQuestions::openQuestion(const QString& detail)
{
    const QString title = u"Discard your changes?"_s;
    if (m_question) {
        KorvanePlainText::setMessageBoxTexts(m_question, title, detail);
        return;
    }
    QWidget* window = m_view.window();
    QMessageBox* box = KorvanePlainText::question(&m_view, u"settings.discardDialog"_s, title, detail);
    QPushButton* discard = box->addButton(u"Discard"_s, QMessageBox::DestructiveRole);
    QPushButton* keep = box->addButton(u"Keep Editing"_s, QMessageBox::RejectRole);
    discard->setObjectName(u"settings.discardDialog.discard"_s);
    keep->setObjectName(u"settings.discardDialog.keep"_s);
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    m_clicks->watch(discard);
    m_clicks->watch(keep);
    connect(box, &QDialog::finished, this, [this, box, discard] {
        if (m_question != box)
            return;
        m_question = nullptr;
        answered(box->clickedButton() == discard);
    });
    m_question = box;
    // A notification asks for its page just before the window it opens is shown: the question
    // waits for the window.
    if (window->isVisible())
        box->open();
    else
        QTimer::singleShot(0, box, [box] { box->open(); });
}

void KorvaneSettingsQuestions::answered(bool discard)
{
    // The keyboard comes back as the answer was given: unmarked after a click on a button, marked
    // after a key (Escape, Return or Space on a button) or the window manager's close.
    const Qt::FocusReason answerReason = m_clicks->clicking() ? Qt::MouseFocusReason : Qt::OtherFocusReason;
    if (const std::function<void()> quit = std::exchange(m_askedForQuit, nullptr)) {
        // Keep Editing: the window stays forward on the page that holds the input, with the
        // keyboard where the user left it.
        if (!discard) {
            korvaneBringWindowForward(m_view.window());
            returnKeyboard(false, answerReason);
            return;
        }
        // The quit panel comes next, and takes the keyboard.
        quit();
        return;
    }
    if (discard) {
        const bool moves = m_askedSelection.has_value();
        discardEditsAndMove();
        returnKeyboard(moves);
        return;
    }
    // Keep Editing: the page, the selection and the draft stay. A created profile is shown
    // once the edits are saved.
    m_askedSelection.reset();
    if (const std::optional<QString> created = std::exchange(m_askedForCreatedProfile, std::nullopt))
        m_view.m_pendingProfile = created;
    returnKeyboard(false, answerReason);
}

void KorvaneSettingsQuestions::withdraw()
{
    // Closed unanswered: its answer no longer runs.
    if (QMessageBox* box = std::exchange(m_question, nullptr)) {
        box->reject();
        box->deleteLater();
    }
}

void KorvaneSettingsQuestions::notePlace()
{
    // An open question answers for the place it was asked from.
    if (m_question)
        return;
    QWidget* window = m_view.window();
    QWidget* focus = QApplication::focusWidget();
    m_keyboardBefore = focus && focus->window() == window ? focus : window->focusWidget();
    m_scrolledBefore.clear();
    QList<QAbstractScrollArea*> frames = window->findChildren<QAbstractScrollArea*>();
    if (auto* itself = qobject_cast<QAbstractScrollArea*>(window))
        frames.prepend(itself);
    for (QAbstractScrollArea* frame : std::as_const(frames))
        m_scrolledBefore.append(
            {frame, frame->horizontalScrollBar()->value(), frame->verticalScrollBar()->value()});
}

void KorvaneSettingsQuestions::returnKeyboard(bool moved, Qt::FocusReason reason)
{
    const QPointer<QWidget> before = std::exchange(m_keyboardBefore, nullptr);
    const QList<Scrolled> scrolled = std::exchange(m_scrolledBefore, {});
    QWidget* window = m_view.window();
    if (!window->isVisible())
        return;
    if (!moved && before && before->window() == window && before->isVisibleTo(window) && before->isEnabled()) {
        // The window as the user left it: the frames where they stood, and the keyboard on the
        // control, wherever that is in them.
        for (const Scrolled& frame : scrolled) {
            if (!frame.frame || frame.frame->window() != window)
                continue;
            frame.frame->horizontalScrollBar()->setValue(frame.horizontal);
            frame.frame->verticalScrollBar()->setValue(frame.vertical);
        }
        korvaneGiveKeyboard(before, reason, KorvaneKeyboardMove::inPlace, KorvaneLook::giveFocus);
    } else {
        m_view.focusPageStart();
    }
    // The question was the window the user worked in: the desktop may hand the keyboard to any
    // window once it has gone, so the window it was asked over takes it back. One the user has
    // gone on to meanwhile (another window of Korvane's) keeps it.
    const QWidget* active = QApplication::activeWindow();
    if (!active || !active->isVisible() || active == window)
        korvaneBringWindowForward(window);
}

#include "moc_KorvaneSettingsQuestions.cpp"
