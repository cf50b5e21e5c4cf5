#include "KorvaneStore.h"

using namespace Qt::StringLiterals;

void KorvaneStore::startAddingProfile()
{
    setIsCreatingProfile(true);
    setProfileTestFeedback(std::nullopt);
    setLastActionMessage(QString());
    loadProfileEditor(KorvaneProfileEditorSession(KorvaneProfileDraft::empty(nextProfileIndex())));
}

int KorvaneStore::nextProfileIndex() const
{
    qsizetype count = m_profiles.size();
    QList<QString> names;
    if (m_editableConfig) {
        count = m_editableConfig->profiles.size();
        names = m_editableConfig->profiles.keys();
    }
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
        publish(m_profileAwaitingSettings, std::optional<QString>(name), &KorvaneStore::profileAwaitingSettingsChanged);
        return;
    }
    const auto it = m_editableConfig->profiles.constFind(name);
    if (it == m_editableConfig->profiles.cend()) {
        // Back to the saved state of a profile gone elsewhere: its edits go, and the editor moves
        // on as it does for a profile gone under no edits.
        if (profileDraft().originalName == name && draftHoldsUnsavedEdits()) {
            KorvaneProfileEditorSession reverted = m_profileEditor;
            reverted.edit(reverted.loadedDraft());
            loadProfileEditor(reverted);
            ensureDraftTargetsAvailableProfile();
        }
        return;
    }
    publish(m_profileAwaitingSettings, std::optional<QString>(), &KorvaneStore::profileAwaitingSettingsChanged);
    setIsCreatingProfile(false);
    setProfileTestFeedback(std::nullopt);
    loadProfileEditor(korvaneProfileEditorSession(name, *it));
}

void KorvaneStore::loadProfileEditor(const KorvaneProfileEditorSession& session)
{
    if (m_profileEditor == session)
        return;
    const bool draftChanges = m_profileEditor.draft() != session.draft();
    if (draftChanges)
        emit aboutToChange();
    m_profileEditor = session;
    if (draftChanges)
        emit profileDraftChanged();
}

void KorvaneStore::loadRouterDraft(const KorvaneEditableRouterConfig& router)
{
    const KorvaneRouterEditorSession session = korvaneRouterEditorSession(router);
    if (m_routerEditor == session)
        return;
    const bool draftChanges = m_routerEditor.draft() != session.draft();
    if (draftChanges)
        emit aboutToChange();
    m_routerEditor = session;
    if (draftChanges)
        emit routerDraftChanged();
}

void KorvaneStore::followDocumentInUnchangedEditors()
{
    if (!m_editableConfig)
        return;
    if (!m_routerEditor.hasChanges())
        loadRouterDraft(m_editableConfig->router);
    // A profile gone from the document is left to ensureDraftTargetsAvailableProfile().
    const std::optional<QString>& item = m_profileEditor.item();
    if (!item || m_profileEditor.hasChanges() || m_profileAwaitingSettings)
        return;
    const auto it = m_editableConfig->profiles.constFind(*item);
    if (it == m_editableConfig->profiles.cend())
        return;
    // The same draft, only showing what the profile holds now.
    loadProfileEditor(korvaneProfileEditorSession(*item, *it, m_profileEditor.draft().id));
}

std::optional<QString> KorvaneStore::profileDraftGoneNotice() const
{
    if (!m_editableConfig || !draftHoldsUnsavedEdits())
        return std::nullopt;
    const auto holds = [this](const QString& name) { return m_editableConfig->profiles.contains(name); };
    if (!m_profileEditor.isGone(holds))
        return std::nullopt;
    return m_profileEditor.goneNotice();
}

bool KorvaneStore::routerDraftHasChanges() const
{
    return m_editableConfig && m_routerEditor.hasChanges();
}

bool KorvaneStore::routerDraftHoldsUnsentChanges() const
{
    return routerDraftHasChanges() && m_routerDraftInWrite != routerDraft();
}

void KorvaneStore::setRouterDraftInWrite(const std::optional<KorvaneRouterSettingsDraft>& draft)
{
    publish(m_routerDraftInWrite, draft, &KorvaneStore::draftsInWriteChanged);
}
