#include "KorvaneStore.h"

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
    setProfileDraft(KorvaneProfileDraft::fromProfile(name, *it));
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
