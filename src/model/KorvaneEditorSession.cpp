/*
 * Supplies the parts of an editor session that depend on the kind of item: comparing forms,
 * bringing service changes into them, recognising an item, wording notices and building sessions
 * from stored items. The class template calls these overloads: hasChanges() uses
 * korvaneSameInput(), follow() uses korvaneFollowFields() and isGoneFrom() uses korvaneSameItem().
 * The session builders at the end choose the record that a later save is measured against in
 * toWrite(). Nothing here keeps state; the functions work on their arguments alone.
 */
#include "KorvaneEditorSession.h"

#include "KorvaneText.h"

using namespace Qt::StringLiterals;

bool korvaneSameInput(const KorvaneProfileDraft& a, const KorvaneProfileDraft& b)
{
    if (KorvaneText::trimmed(a.name) != KorvaneText::trimmed(b.name))
        return false;
    // The copy takes the other form's name, so that spacing around the name cannot make the full
    // comparison fail: "Work " and "Work" are the same input if all else is equal.
    KorvaneProfileDraft named = a;
    named.name = b.name;
    return named == b;
}

namespace {

// One field of a form following the service: left by the user, it takes the current value.
template <typename Draft, typename Field>
void followField(Draft& loaded, Draft& shown, const Draft& current, Field Draft::*field, const QString& label,
                 QStringList& changed)
{
    // The service still holds what was loaded, so there is nothing to follow, whatever the user
    // typed.
    if (loaded.*field == current.*field)
        return;
    // Tested before `loaded` moves on below, because the old loaded value is what shows whether
    // the user touched the field.
    if (shown.*field == loaded.*field) {
        shown.*field = current.*field;
        // A field without a label, such as a profile's backend, follows just the same but is not
        // named in the notice.
        if (!label.isEmpty())
            changed.append(label);
    }
    // Moves on even where the user's input was kept. With "a" loaded, "b" typed and "c" now
    // stored, the form keeps "b" and is measured against "c". Had the service also come to hold
    // "b", the field would no longer count as changed.
    loaded.*field = current.*field;
}

} // namespace

void korvaneFollowFields(KorvaneRouterSettingsDraft& loaded, KorvaneRouterSettingsDraft& shown,
                         const KorvaneRouterSettingsDraft& current, QStringList& changed)
{
    using Draft = KorvaneRouterSettingsDraft;
    // The labels of the router settings' fields.
    const std::pair<QString Draft::*, QString> fields[] = {
        {&Draft::httpProxy, u"HTTP proxy"_s},
        {&Draft::socks5Proxy, u"SOCKS5 proxy"_s},
        {&Draft::pacListen, u"PAC server"_s},
        {&Draft::profileHTTPProxyBase, u"HTTP base port"_s},
        {&Draft::profileSOCKS5ProxyBase, u"SOCKS5 base port"_s},
        {&Draft::profileUDPPortBase, u"UDP base port"_s},
        {&Draft::profileHostnameBase, u"Hostname base"_s},
        {&Draft::tunnelListenBase, u"Tunnel base port"_s},
    };
    // The draft holds its port bases as text too, so one table of QString members covers all the
    // fields. Its order is the order in which labels are added to `changed`.
    for (const auto& [field, label] : fields)
        followField(loaded, shown, current, field, label, changed);
}

void korvaneFollowFields(KorvaneProfileDraft& loaded, KorvaneProfileDraft& shown, const KorvaneProfileDraft& current,
                         QStringList& changed)
{
    using Draft = KorvaneProfileDraft;
    // The name is the item's own: a profile of another name is another item, never followed.
    followField(loaded, shown, current, &Draft::displayName, u"Display Name"_s, changed);
    // Followed as one text, not entry by entry: a user who edited one suffix keeps the whole text
    // as typed.
    followField(loaded, shown, current, &Draft::suffixesText, u"Tailnet Suffixes"_s, changed);
    followField(loaded, shown, current, &Draft::ipRoutesText, u"Subnet Routes (IP)"_s, changed);
    followField(loaded, shown, current, &Draft::hostname, u"Router Hostname"_s, changed);
    followField(loaded, shown, current, &Draft::acceptRoutes, u"Accept subnet routes"_s, changed);
    followField(loaded, shown, current, &Draft::icon, u"Icon"_s, changed);
    followField(loaded, shown, current, &Draft::color, u"Color"_s, changed);
    followField(loaded, shown, current, &Draft::backend, QString(), changed);
    followField(loaded, shown, current, &Draft::matchRoot, QString(), changed);
    followField(loaded, shown, current, &Draft::runtimeFields, QString(), changed);
}

void korvaneFollowFields(KorvaneTunnelDraft& loaded, KorvaneTunnelDraft& shown, const KorvaneTunnelDraft& current,
                         QStringList& changed)
{
    using Draft = KorvaneTunnelDraft;
    followField(loaded, shown, current, &Draft::profile, u"Profile"_s, changed);
    followField(loaded, shown, current, &Draft::target, u"Target"_s, changed);
    // The switch and the SSH fields follow separately, so the form can end up with SSH switched
    // off elsewhere and a bastion the user typed still in place.
    followField(loaded, shown, current, &Draft::useSSH, u"Forward through an SSH bastion"_s, changed);
    followField(loaded, shown, current, &Draft::bastion, u"Bastion host"_s, changed);
    followField(loaded, shown, current, &Draft::sshUser, u"SSH user"_s, changed);
    followField(loaded, shown, current, &Draft::sshAuth, u"Authentication"_s, changed);
    followField(loaded, shown, current, &Draft::identityFile, u"Private key"_s, changed);
    followField(loaded, shown, current, &Draft::listen, u"Local endpoint"_s, changed);
    followField(loaded, shown, current, &Draft::displayName, QString(), changed);
    followField(loaded, shown, current, &Draft::disabled, QString(), changed);
}

void korvaneFollowFields(KorvanePublicationDraft& loaded, KorvanePublicationDraft& shown,
                         const KorvanePublicationDraft& current, QStringList& changed)
{
    using Draft = KorvanePublicationDraft;
    followField(loaded, shown, current, &Draft::profile, u"Profile"_s, changed);
    followField(loaded, shown, current, &Draft::target, u"Local service"_s, changed);
    // Compared as typed text, so "443" and "443 " are different input here, though both read as
    // the same number.
    followField(loaded, shown, current, &Draft::port, u"Tailnet port"_s, changed);
    followField(loaded, shown, current, &Draft::tls, u"Serve over HTTPS"_s, changed);
    followField(loaded, shown, current, &Draft::reach, QString(), changed);
    followField(loaded, shown, current, &Draft::displayName, QString(), changed);
    followField(loaded, shown, current, &Draft::disabled, QString(), changed);
}

bool korvaneSameItem(const KorvaneEditableRouterConfig&, const KorvaneEditableRouterConfig&)
{
    // Needed so that isGoneFrom() compiles for the router's session, which carries no item name
    // and so returns before asking.
    return true;
}

bool korvaneSameItem(const KorvaneEditableProfile& opened, const KorvaneEditableProfile& now)
{
    const QString was = KorvaneText::trimmed(opened.stateDir);
    const QString is = KorvaneText::trimmed(now.stateDir);
    // An empty folder on either side proves nothing, so the profile counts as the same. Only two
    // different folders, say "/a" and "/b", make it another one.
    return was.isEmpty() || is.isEmpty() || was == is;
}

bool korvaneSameItem(const KorvaneEditableTunnel& opened, const KorvaneEditableTunnel& now)
{
    // One match is enough: a tunnel moved to another profile with its target kept is still the
    // same tunnel. Its listen address and SSH settings play no part.
    return opened.profile == now.profile || opened.target == now.target;
}

bool korvaneSameItem(const KorvaneEditablePublication& opened, const KorvaneEditablePublication& now)
{
    // The port, TLS and reach are left out, so changing them elsewhere does not make the
    // publication count as gone.
    return opened.profile == now.profile || opened.target == now.target;
}

QString korvaneChangedElsewhereNotice(const QStringList& labels)
{
    // notice() returns this result directly, so an empty string here means that there is no notice
    // to show.
    if (labels.isEmpty())
        return {};
    return u"Changed elsewhere while you were editing: "_s + labels.join(u", "_s)
        + u". The form shows the new values; your changes stay."_s;
}

QString korvaneItemGoneNotice(const QString& shownName)
{
    return u"\u201C"_s + KorvaneText::shownName(shownName)
        + u"\u201D is no longer in Korvane's configuration: it was deleted or renamed elsewhere."_s;
}

QString korvaneItemGoneSentence(const QString& shownName)
{
    // Built on the notice, so that the editor and a refused save describe the missing item in the
    // same words.
    return korvaneItemGoneNotice(shownName) + u" Nothing was saved."_s;
}

KorvaneRouterEditorSession korvaneRouterEditorSession(const KorvaneEditableRouterConfig& router)
{
    const KorvaneRouterSettingsDraft draft = KorvaneRouterSettingsDraft::fromRouter(router);
    // Measured against what the untouched form would write, or against the stored record if the
    // form cannot make one. No item name is passed, so this session is never reported as gone.
    return KorvaneRouterEditorSession::loadedFrom(draft, draft.makeRouter().value_or(router));
}

KorvaneProfileEditorSession korvaneProfileEditorSession(const QString& name, const KorvaneEditableProfile& profile,
                                                        std::optional<QUuid> draftID)
{
    KorvaneProfileDraft draft = KorvaneProfileDraft::fromProfile(name, profile);
    // Set before loadedFrom() copies the draft, so the shown and the loaded form carry the same
    // id.
    if (draftID)
        draft.id = *draftID;
    // A display name that is blank after trimming gives way to the profile's key, so notices have
    // something to call it.
    const QString shown = KorvaneText::trimmed(profile.displayName).isEmpty() ? name : profile.displayName;
    return KorvaneProfileEditorSession::loadedFrom(draft, draft.makeProfile(profile).value_or(profile), name, shown);
}

KorvaneTunnelEditorSession korvaneTunnelEditorSession(const KorvaneTunnelDraft& opened)
{
    // Without an original name there is no stored item: the session holds no record, toWrite()
    // returns the form's record unchanged, and the item cannot be gone.
    if (!opened.originalName)
        return KorvaneTunnelEditorSession(opened);
    const QString shown = opened.displayName.isEmpty() ? *opened.originalName : opened.displayName;
    // The password is no part of the record: one the form has not learnt of yet makes no difference.
    KorvaneTunnelDraft asStored = opened;
    // Set on the copy alone; the session gets `opened` with its own flag untouched.
    asStored.hasStoredPassword = true;
    const auto record = asStored.makeTunnel();
    if (!record) {
        // A stored tunnel the form would not write as it is: compared with its fields as listed.
        KorvaneEditableTunnel listed;
        listed.displayName = opened.displayName;
        listed.profile = opened.profile;
        // The mode and the SSH block both come from useSSH, which keeps the rule that a tunnel has
        // the block exactly while its mode is "ssh".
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
    // The fields as listed still give the session a record to compare with. Without one, a save
    // would write the whole form over changes made elsewhere.
    if (!record) {
        KorvaneEditablePublication listed;
        listed.displayName = opened.displayName;
        listed.profile = opened.profile;
        listed.target = opened.target;
        listed.reach = korvaneRawValue(opened.reach);
        // The record needs a number, so a port text that does not parse becomes 0: "443" gives
        // 443, "abc" gives 0. The form itself keeps the text.
        listed.port = KorvaneText::parseInteger(KorvaneText::trimmed(opened.port)).value_or(0);
        listed.tls = opened.tls;
        listed.disabled = opened.disabled;
        return KorvanePublicationEditorSession::loadedFrom(opened, listed, opened.originalName, shown);
    }
    return KorvanePublicationEditorSession::loadedFrom(opened, *record, opened.originalName, shown);
}
