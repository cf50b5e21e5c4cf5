#pragma once

#include "KorvaneSettingsPages.h"
#include "KorvaneSidebarButton.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

class KorvaneSettingsQuestions;
class QHBoxLayout;
class QScrollArea;

// The settings window's content: the sidebar, the profile column beside the Profiles pages, and
// the selected page, which is built afresh on every change of page. A page left while it holds
// unsaved input of its own (KorvaneUnsavedInput::inputLivesInThePage(), the Feedback form) is
// kept, hidden, and shown again, as it was left, the next time its page is chosen.
//
// The page changes when the user chooses one. On its own the window moves only to keep the
// profile editor on the profile the store's draft shows, and to show a profile the new-connection
// wizard created; it never replaces a page that holds unsaved input (KorvaneUnsavedInput) or has a
// sheet open.
//
// Leaving the profile editor while it holds unsaved edits loses them (the next profile is loaded
// into the store's one draft), so every move away from it that the user did not make inside the
// page (a sidebar entry, a row of the profile column, a notification or the tray opening a page,
// a profile the wizard created) first asks "Discard your changes?" (KorvaneSettingsQuestions).
// "Discard" reloads the saved profile and moves; "Keep Editing" leaves the page, the selection and
// the draft as they are. A profile created while the user keeps editing is shown once the edits
// are saved, unless the user has chosen another page first. Quitting the application asks the
// same question over any unsaved input the window holds (askBeforeQuitting()).
//
// objectNames: "settings.sidebar", "settings.sidebar:<kind>" (the buttons), "settings.profileColumn",
// "settings.pageArea", "settings.discardDialog" (its buttons "settings.discardDialog.discard" and
// "settings.discardDialog.keep"); the shown page is page().
class KorvaneSettingsWindowView final : public QWidget {
    Q_OBJECT
    friend class KorvaneSettingsQuestions;

public:
    KorvaneSettingsWindowView(KorvaneSettingsPageContext context, KorvaneSettingsPages pages,
                              KorvaneSettingsSelection selection = KorvaneSettingsSelection::profiles(),
                              QWidget* parent = nullptr);

    const KorvaneSettingsSelection& selection() const { return m_selection; }
    // Moves to `selection` at once, whatever the page holds.
    void setSelection(const KorvaneSettingsSelection& selection);
    // A move the user asked for from outside the page: asks before it throws away unsaved
    // profile edits, and moves at once otherwise.
    void requestSelection(const KorvaneSettingsSelection& selection);
    QWidget* page() const { return m_page; }
    QWidget* profileColumn() const { return m_profileColumn; }
    bool showsProfileColumn() const;
    // Whether the first refresh after the content was first shown has finished.
    bool hasAppeared() const { return m_appeared; }
    // The least room the view needs, in its narrowest layout (the sidebar's symbols alone, the
    // profile column at its narrowest) whatever its width now: the window's minimum size.
    QSize narrowestSize() const;

    // The Profiles entry: the first profile in display order, or the placeholder without one
    // (asked for as the user's move).
    void selectFirstProfile();
    // Whether the shown page holds unsaved input, or a sheet of this window is open.
    bool pageHoldsUserWork() const;
    // The page that holds input the user has not saved or sent, if any: the shown page (its own
    // input, or a sheet open over it) first, then a page kept with what was typed into it, then
    // the unsaved router or profile edits the store keeps while another page is shown. Edits a
    // save is writing to the service count as sent (the quit awaits the write) until it fails.
    std::optional<KorvaneSettingsSelection> unsavedInputPage() const;
    // Before the application quits on the user's command. Without unsaved input `quit` runs at
    // once. Otherwise the page that holds the input is shown and the window asks "Discard your
    // changes?": "Discard" runs `quit` (the input stays until the quit ends it), "Keep Editing"
    // leaves the window on that page and quits nothing. While the question is open it follows
    // the input: once none is left unsaved (saved, or sent) it goes away and `quit` runs; once
    // the quit has begun on another road it goes away and `quit` does not run.
    void askBeforeQuitting(std::function<void()> quit);

    // The least height the view needs at `width`: the window that scrolls it gives it the
    // window's height unless its parts need more, and each page scrolls its own content below
    // its save bar.
    int heightForWidth(int width) const override;

signals:
    void selectionChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateCompact();
    QWidget* buildSidebar();
    // The sidebar's scroll bar, only where the window is shorter than the sidebar.
    void updateSidebarScroll();
    // A window too narrow for the sidebar's titles beside the pages shows only their symbols, and
    // lets the profile column go narrower.
    void setCompact(bool compact);
    void rebuildPage();
    void updateSidebar();
    // A key pressed on the sidebar entry `from`: Up and Down show the entry above or below, Home
    // and End the first or last, and the keyboard goes with them. False for another key.
    bool sidebarKey(KorvaneSidebarButton* from, int key);
    // Shows the page of a sidebar entry, as the user's move.
    void chooseSidebarEntry(KorvaneSettingsSelection::Kind kind);
    void applyRequestedSection();
    void selectFirstProfileIfNeeded();
    void firstAppearanceFinished();
    // Gives the keyboard focus to the page's first control.
    void focusPageStart();
    // The store's draft moved to another profile without the user choosing it here.
    void followDraftProfile(const QString& name);
    void showCreatedProfile(const QString& name);
    void showPendingProfile();
    // The shown page is the profile editor and holds edits that leaving it would lose.
    bool editorHoldsUnsavedEdits() const;
    // Shows `selection` without reloading the store's draft, whose edits are what it shows.
    void showPageHoldingInput(const KorvaneSettingsSelection& selection);
    // Marks another profile as selected without rebuilding the editor, which shows the store's
    // draft whatever profile it is made from.
    void retargetProfileSelection(const QString& name);

    KorvaneSettingsPageContext m_context;
    KorvaneSettingsPages m_pages;
    KorvaneSettingsSelection m_selection;
    std::map<KorvaneSettingsSelection::Kind, KorvaneSidebarButton*> m_buttons;
    QHBoxLayout* m_row = nullptr;
    QWidget* m_sidebar = nullptr;
    QScrollArea* m_sidebarScroll = nullptr;
    QWidget* m_sidebarNames = nullptr;
    bool m_compact = false;
    QPointer<QWidget> m_watchedParent;
    // The profile column's own minimum width, beside the full sidebar.
    int m_columnMinimum = 0;
    QWidget* m_profileColumn = nullptr;
    QWidget* m_columnDivider = nullptr;
    QWidget* m_pageArea = nullptr;
    QPointer<QWidget> m_page;
    // The kind m_page was built for.
    std::optional<KorvaneSettingsSelection::Kind> m_pageKind;
    // Pages left while holding input of their own, by kind.
    std::map<KorvaneSettingsSelection::Kind, QPointer<QWidget>> m_keptPages;
    std::optional<QString> m_lastDraftName;
    // A created profile that waits for the editor's unsaved edits to be saved.
    std::optional<QString> m_pendingProfile;
    // "Discard your changes?" and the keyboard's return after it.
    KorvaneSettingsQuestions* m_questions = nullptr;
    bool m_firstShowStarted = false;
    bool m_appeared = false;
    // Until the first appearance ends: whether the window has taken the focus, and whether it
    // moved after that (the user's Tab or click, or a focus taken away).
    bool m_watchingFocus = false;
    bool m_focusTaken = false;
    bool m_focusMovedBeforeAppearance = false;
};
