#pragma once

#include "KorvanePanel.h"
#include "KorvaneStore.h"

#include <QMessageBox>
#include <QPointer>

#include <functional>

class KorvaneNewProfileModalView;

// Owns the one new-connection panel. A request for a new connection brings the open wizard back
// to the front while the store saves settings or restarts the router (the wizard's own creation
// is such a save), whatever stage it shows; at any other time it replaces an open wizard with a
// fresh one at the form, with a new draft.
//
// The panel is closed by its own close button or by the wizard's close action, which closes only
// the panel of its own wizard: a wizard task that goes on after its panel was closed or replaced
// never closes the wizard that is open then. Main thread.
class KorvaneNewProfilePresenter {
public:
    KorvaneNewProfilePresenter() = default;
    // Deletes the open panel, like every presenter: a panel never outlives its presenter.
    ~KorvaneNewProfilePresenter();

    KorvaneNewProfilePresenter(const KorvaneNewProfilePresenter&) = delete;
    KorvaneNewProfilePresenter& operator=(const KorvaneNewProfilePresenter&) = delete;

    void present(KorvaneStore& store);

    // The open panel and its wizard; none when no panel is open.
    KorvanePanel* panel() const { return m_panel; }
    KorvaneNewProfileModalView* view() const;

    // Before the application quits on the user's command. Without a wizard that holds unsaved
    // input (KorvaneNewProfileModalView::holdsUnsavedInput()) `quit` runs at once. Otherwise the
    // panel comes forward and asks "Discard your changes?": "Discard" runs `quit` (the wizard
    // stays until the quit ends it), "Keep Editing" quits nothing and gives the keyboard back to the
    // wizard, on the control it was on, so that its keys (Escape) act again. A question already open asks
    // for the latest quit; it goes away unanswered when the panel closes or the store begins to
    // quit another way.
    void askBeforeQuitting(std::function<void()> quit);
    // The open question, if any.
    QMessageBox* discardQuestion() const { return m_question; }

private:
    KorvanePanel* makePanel(KorvaneStore& store);

    QPointer<KorvanePanel> m_panel;
    QPointer<KorvaneStore> m_store;
    QPointer<QMessageBox> m_question;
    std::function<void()> m_askedForQuit;
    // The wizard's control that had the keyboard when the question opened.
    QPointer<QWidget> m_keyboardBefore;
};
