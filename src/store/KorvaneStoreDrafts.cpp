#include "KorvaneStore.h"

#include "KorvaneEditMerge.h"

using namespace Qt::StringLiterals;

void KorvaneStore::startAddingProfile()
{
    setIsCreatingProfile(true);
    setProfileTestFeedback(std::nullopt);
    setLastActionMessage(QString());
    setProfileDraft(KorvaneProfileDraft::empty(nextProfileIndex()));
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
    if (it == m_editableConfig->profiles.cend())
        return;
    publish(m_profileAwaitingSettings, std::optional<QString>(), &KorvaneStore::profileAwaitingSettingsChanged);
    setIsCreatingProfile(false);
    setProfileTestFeedback(std::nullopt);
    KorvaneProfileDraft draft = KorvaneProfileDraft::fromProfile(name, *it);
    m_profileDraftLoadedFrom = ProfileDraftOrigin{draft.id, *it};
    setProfileDraft(draft);
}

void KorvaneStore::loadRouterDraft(const KorvaneEditableRouterConfig& router)
{
    m_routerDraftLoadedFrom = router;
    setRouterDraft(KorvaneRouterSettingsDraft::fromRouter(router));
}

KorvaneEditableRouterConfig KorvaneStore::routerToWrite(const KorvaneEditableRouterConfig& edited,
                                                        const KorvaneEditableRouterConfig& current) const
{
    // A draft typed in before any block was loaded into it started from the block the store holds.
    const KorvaneEditableRouterConfig loaded =
        m_routerDraftLoadedFrom.value_or(m_editableConfig ? m_editableConfig->router : current);
    // Compared as the form writes it: a stored value the form only writes differently was not
    // changed by the user.
    const auto loadedAsWritten = KorvaneRouterSettingsDraft::fromRouter(loaded).makeRouter();
    return korvaneMergeEdits(loadedAsWritten.value_or(loaded), edited, current);
}

KorvaneEditableProfile KorvaneStore::profileToWrite(const KorvaneProfileDraft& draft,
                                                    const KorvaneEditableProfile& edited,
                                                    const KorvaneEditableProfile& current) const
{
    // A draft not loaded by editProfile() has nothing to compare with: it is written as it is.
    if (!m_profileDraftLoadedFrom || m_profileDraftLoadedFrom->draftID != draft.id || !draft.originalName)
        return edited;
    const KorvaneEditableProfile& loaded = m_profileDraftLoadedFrom->profile;
    const auto loadedAsWritten = KorvaneProfileDraft::fromProfile(*draft.originalName, loaded).makeProfile(loaded);
    return korvaneMergeEdits(loadedAsWritten.value_or(loaded), edited, current);
}

bool KorvaneStore::routerDraftHasChanges() const
{
    if (!m_editableConfig)
        return false;
    const auto router = m_routerDraft.makeRouter();
    if (!router)
        return true;
    return *router != m_editableConfig->router;
}

bool KorvaneStore::routerDraftHoldsUnsentChanges() const
{
    return routerDraftHasChanges() && m_routerDraftInWrite != m_routerDraft;
}

void KorvaneStore::setRouterDraftInWrite(const std::optional<KorvaneRouterSettingsDraft>& draft)
{
    publish(m_routerDraftInWrite, draft, &KorvaneStore::draftsInWriteChanged);
}
