/*
 * Changes the profile and router editor sessions and tells the views which part of them changed.
 * Starting a new profile, opening a saved one and following a newly read settings document each
 * pass a function to changeEditors(). That method applies it to a copy, compares the copy with the
 * current sessions and emits signals just for the parts that differ. Until a settings document
 * exists, a request to open a profile is kept as a waiting name.
 */
#include "KorvaneStore.h"

using namespace Qt::StringLiterals;

void KorvaneStore::startAddingProfile()
{
    setIsCreatingProfile(true);
    setProfileTestFeedback(std::nullopt);
    setLastActionMessage(QString());
    const KorvaneProfileEditorSession added(KorvaneProfileDraft::empty(nextProfileIndex()));
    // Capturing by reference works because changeEditors() calls the function before it returns.
    changeEditors([&added](KorvaneEditorSessions& editors) { editors.profile = added; });
}

int KorvaneStore::nextProfileIndex() const
{
    qsizetype count = m_profiles.size();
    QList<QString> names;
    if (m_editableConfig) {
        count = m_editableConfig->profiles.size();
        names = m_editableConfig->profiles.keys();
    }
    // Starts one past the number of profiles and moves up while the name is taken: with tailnet1
    // and tailnet3 the count is 2, 3 is taken, so the result is 4. The free 2 is not reused.
    // Capping the count one below the int maximum keeps the + 1 from overflowing.
    int index = static_cast<int>(std::min<qsizetype>(count, std::numeric_limits<int>::max() - 1)) + 1;
    while (index < std::numeric_limits<int>::max() && names.contains(u"tailnet"_s + QString::number(index)))
        ++index;
    return index;
}

void KorvaneStore::editProfile(const QString& name)
{
    if (!m_editableConfig) {
        // Nothing to load it from yet: the draft stays as it is, and the name waits for the first
        // document a refresh reads.
        changeEditors([&name](KorvaneEditorSessions& editors) { editors.profileAwaitingSettings = name; });
        return;
    }
    // A name the document lacks changes nothing, unless it is the profile in the editor and its
    // draft holds unsaved edits.
    const auto it = m_editableConfig->profiles.constFind(name);
    if (it == m_editableConfig->profiles.cend()) {
        // Back to the saved state of a profile gone elsewhere: its edits go, and the editor moves
        // on as it does for a profile gone under no edits.
        if (profileDraft().originalName == name && draftHoldsUnsavedEdits()) {
            changeEditors([](KorvaneEditorSessions& editors) { editors.profile.edit(editors.profile.loadedDraft()); });
            ensureDraftTargetsAvailableProfile();
        }
        return;
    }
    setIsCreatingProfile(false);
    setProfileTestFeedback(std::nullopt);
    const KorvaneProfileEditorSession loaded = korvaneProfileEditorSession(name, *it);
    // Opening a profile also drops a name still waiting for settings, since this choice is the
    // newer one.
    changeEditors([&loaded](KorvaneEditorSessions& editors) {
        editors.profileAwaitingSettings.reset();
        editors.profile = loaded;
    });
}

void KorvaneStore::changeEditors(const std::function<void(KorvaneEditorSessions&)>& change)
{
    // Working on a copy lets a change without effect return silently, and keeps the old state in
    // place while aboutToChange() is emitted.
    KorvaneEditorSessions next = m_editors;
    change(next);
    if (next == m_editors)
        return;
    const KorvaneEditorSessions::Shown before = m_editors.shown();
    const KorvaneEditorSessions::Shown after = next.shown();
    const bool profileShown = before.profileDraft != after.profileDraft
        || before.profileChangedElsewhere != after.profileChangedElsewhere;
    const bool routerShown =
        before.routerDraft != after.routerDraft || before.routerChangedElsewhere != after.routerChangedElsewhere;
    // Like the comparisons above, this must come before the move below, which replaces the old
    // sessions and empties the copy.
    const bool inWrite = next.profileDraftInWrite != m_editors.profileDraftInWrite
        || next.routerDraftInWrite != m_editors.routerDraftInWrite;
    const bool awaiting = next.profileAwaitingSettings != m_editors.profileAwaitingSettings;
    if (profileShown || routerShown || inWrite || awaiting)
        emit aboutToChange();
    // Stored even when none of the four flags is set: sessions can differ in something the views
    // do not show, and that is kept without a signal.
    m_editors = std::move(next);
    // Emitted after the assignment, so handlers read the new state; one change can raise several
    // of these signals.
    if (profileShown)
        emit profileDraftChanged();
    if (routerShown)
        emit routerDraftChanged();
    if (inWrite)
        emit draftsInWriteChanged();
    if (awaiting)
        emit profileAwaitingSettingsChanged();
}

void KorvaneStore::followDocumentInEditors()
{
    // Without a document there is nothing to compare the drafts with, so they stay as they are.
    if (m_editableConfig)
        changeEditors([this](KorvaneEditorSessions& editors) { editors.follow(*m_editableConfig); });
}

QString KorvaneStore::profileDraftChangedElsewhereNotice() const
{
    return korvaneChangedElsewhereNotice(m_editors.profile.changedElsewhere());
}

QString KorvaneStore::routerDraftChangedElsewhereNotice() const
{
    return korvaneChangedElsewhereNotice(m_editors.router.changedElsewhere());
}
