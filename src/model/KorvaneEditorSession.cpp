#include "KorvaneEditorSession.h"

#include "KorvaneText.h"

using namespace Qt::StringLiterals;

bool korvaneSameInput(const KorvaneProfileDraft& a, const KorvaneProfileDraft& b)
{
    if (KorvaneText::trimmed(a.name) != KorvaneText::trimmed(b.name))
        return false;
    KorvaneProfileDraft named = a;
    named.name = b.name;
    return named == b;
}

QString korvaneItemGoneNotice(const QString& shownName)
{
    return u"\u201C"_s + KorvaneText::shownName(shownName)
        + u"\u201D is no longer in Korvane's configuration: it was deleted or renamed elsewhere."_s;
}

QString korvaneItemGoneSentence(const QString& shownName)
{
    return korvaneItemGoneNotice(shownName) + u" Nothing was saved."_s;
}

KorvaneRouterEditorSession korvaneRouterEditorSession(const KorvaneEditableRouterConfig& router)
{
    const KorvaneRouterSettingsDraft draft = KorvaneRouterSettingsDraft::fromRouter(router);
    return KorvaneRouterEditorSession::loadedFrom(draft, draft.makeRouter().value_or(router));
}

KorvaneProfileEditorSession korvaneProfileEditorSession(const QString& name, const KorvaneEditableProfile& profile,
                                                        std::optional<QUuid> draftID)
{
    KorvaneProfileDraft draft = KorvaneProfileDraft::fromProfile(name, profile);
    if (draftID)
        draft.id = *draftID;
    const QString shown = KorvaneText::trimmed(profile.displayName).isEmpty() ? name : profile.displayName;
    return KorvaneProfileEditorSession::loadedFrom(draft, draft.makeProfile(profile).value_or(profile), name, shown);
}

KorvaneTunnelEditorSession korvaneTunnelEditorSession(const KorvaneTunnelDraft& opened)
{
    if (!opened.originalName)
        return KorvaneTunnelEditorSession(opened);
    const QString shown = opened.displayName.isEmpty() ? *opened.originalName : opened.displayName;
    // The password is no part of the record: one the form has not learnt of yet makes no difference.
    KorvaneTunnelDraft asStored = opened;
    asStored.hasStoredPassword = true;
    const auto record = asStored.makeTunnel();
    if (!record) {
        // A stored tunnel the form would not write as it is: compared with its fields as listed.
        KorvaneEditableTunnel listed;
        listed.displayName = opened.displayName;
        listed.profile = opened.profile;
        listed.mode = opened.useSSH ? u"ssh"_s : u"native"_s;
        listed.listen = opened.listen;
        listed.target = opened.target;
        if (opened.useSSH)
            listed.ssh = KorvaneEditableTunnelSSH{opened.bastion, opened.sshUser, korvaneRawValue(opened.sshAuth),
                                                  opened.identityFile};
        listed.disabled = opened.disabled;
        return KorvaneTunnelEditorSession::loadedFrom(opened, listed, opened.originalName, shown);
    }
    return KorvaneTunnelEditorSession::loadedFrom(opened, *record, opened.originalName, shown);
}

KorvanePublicationEditorSession korvanePublicationEditorSession(const KorvanePublicationDraft& opened)
{
    if (!opened.originalName)
        return KorvanePublicationEditorSession(opened);
    const QString shown = opened.displayName.isEmpty() ? *opened.originalName : opened.displayName;
    const auto record = opened.makePublication();
    if (!record) {
        KorvaneEditablePublication listed;
        listed.displayName = opened.displayName;
        listed.profile = opened.profile;
        listed.target = opened.target;
        listed.reach = korvaneRawValue(opened.reach);
        listed.port = KorvaneText::parseInteger(KorvaneText::trimmed(opened.port)).value_or(0);
        listed.tls = opened.tls;
        listed.disabled = opened.disabled;
        return KorvanePublicationEditorSession::loadedFrom(opened, listed, opened.originalName, shown);
    }
    return KorvanePublicationEditorSession::loadedFrom(opened, *record, opened.originalName, shown);
}
