#include "KorvaneEditorSessions.h"

KorvaneEditorSessions::Shown KorvaneEditorSessions::shown() const
{
    return Shown{profile.draft(), profile.changedElsewhere(), router.draft(), router.changedElsewhere()};
}

void KorvaneEditorSessions::follow(const KorvaneEditableConfig& document)
{
    const KorvaneRouterEditorSession routerNow = korvaneRouterEditorSession(document.router);
    if (router.hasChanges())
        router.follow(routerNow);
    else
        router = routerNow;

    const std::optional<QString> item = profile.item();
    if (!item || profileAwaitingSettings)
        return;
    const std::optional<KorvaneEditableProfile> held = profileHeld(document);
    if (profile.isGoneFrom(held))
        return;
    // The same draft (its id kept), only showing what the profile holds now.
    const KorvaneProfileEditorSession profileNow = korvaneProfileEditorSession(*item, *held, profile.draft().id);
    if (profile.hasChanges())
        profile.follow(profileNow);
    else
        profile = profileNow;
}

std::optional<KorvaneEditableProfile> KorvaneEditorSessions::profileHeld(const KorvaneEditableConfig& document) const
{
    const std::optional<QString>& item = profile.item();
    if (!item)
        return std::nullopt;
    const auto it = document.profiles.constFind(*item);
    if (it == document.profiles.cend())
        return std::nullopt;
    return *it;
}

bool KorvaneEditorSessions::isProfileGone(const KorvaneEditableConfig& document) const
{
    return profile.isGoneFrom(profileHeld(document));
}

std::optional<QString> KorvaneEditorSessions::profileGoneNotice(const std::optional<KorvaneEditableConfig>& document) const
{
    if (!document || !profileHoldsUnsavedEdits(true) || !isProfileGone(*document))
        return std::nullopt;
    return profile.goneNotice();
}

bool KorvaneEditorSessions::profileHasChanges(bool documentRead) const
{
    // A new profile is all the user's; a saved one has what the user changed since it was loaded.
    return documentRead && (!profile.draft().originalName || profile.hasChanges());
}

bool KorvaneEditorSessions::profileHoldsUnsavedEdits(bool documentRead) const
{
    return profile.draft().originalName && documentRead && profile.hasChanges();
}

bool KorvaneEditorSessions::profileHoldsUnsentEdits(bool documentRead) const
{
    return profileHoldsUnsavedEdits(documentRead) && profileDraftInWrite != profile.draft();
}

bool KorvaneEditorSessions::routerHasChanges(bool documentRead) const
{
    return documentRead && router.hasChanges();
}

bool KorvaneEditorSessions::routerHoldsUnsentChanges(bool documentRead) const
{
    return routerHasChanges(documentRead) && routerDraftInWrite != router.draft();
}
