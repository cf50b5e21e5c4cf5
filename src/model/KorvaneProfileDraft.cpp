/*
 * Turns one profile between its stored form and the all-text draft that a form edits, and checks
 * it on the way back. A draft starts from empty() or fromProfile(), is edited field by field, and
 * leaves through makeProfile(), which trims, splits and validates the texts without touching the
 * draft. isValidName() and isReadyToSave() answer from the same rules while the user is still
 * typing, so a rule changed in one place has to be changed in the others too.
 */
#include "KorvaneProfileDraft.h"

#include "KorvaneProfileAppearance.h"
#include "KorvaneText.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Compares against ASCII ranges on purpose: QChar::isLower() and isDigit() would also accept
// letters and digits of other scripts, and the name rule counts on one code unit per character.
bool isLowerOrDigit(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

bool isNameCharacter(QChar c)
{
    return isLowerOrDigit(c) || c == u'_' || c == u'-';
}

bool isHostnameCharacter(QChar c)
{
    return isLowerOrDigit(c) || (c >= u'A' && c <= u'Z') || c == u'-';
}

} // namespace

bool KorvaneProfileDraft::isValidProfileName(const QString& name)
{
    // Every allowed character is a single ASCII code unit, so code units count characters here.
    if (name.isEmpty() || name.size() > 63)
        return false;
    // Must follow the empty check, because front() on an empty string is undefined. "-web" and
    // "_web" fail here, although both characters are allowed further in.
    if (!isLowerOrDigit(name.front()))
        return false;
    return std::all_of(name.cbegin(), name.cend(), isNameCharacter);
}

bool KorvaneProfileDraft::isValidHostname(const QString& host)
{
    if (host.isEmpty())
        return true;
    if (host.size() > 63 || host.startsWith(u'-') || host.endsWith(u'-'))
        return false;
    // Unlike a profile name, a host name may hold capitals but no underscore: "Node-1" passes and
    // "node_1" fails.
    return std::all_of(host.cbegin(), host.cend(), isHostnameCharacter);
}

KorvaneProfileRuntimeFields KorvaneProfileRuntimeFields::trimmed() const
{
    // The values are matched to the fields by position. The first four are all strings, so a
    // swapped pair would still compile.
    return {KorvaneText::trimmed(stateDir), KorvaneText::trimmed(socket), KorvaneText::trimmed(httpProxy),
            KorvaneText::trimmed(socks5Proxy), port};
}

KorvaneProfileDraft KorvaneProfileDraft::empty(int nextIndex)
{
    KorvaneProfileDraft draft;
    // The defaulted comparison includes the id, so two drafts compare unequal even when all their
    // other fields agree.
    draft.id = QUuid::createUuid();
    draft.name = u"tailnet"_s + QString::number(nextIndex);
    draft.displayName = u"Tailnet "_s + QString::number(nextIndex);
    draft.icon = u"network"_s;
    draft.color = u"green"_s;
    draft.backend = u"tsnet"_s;
    // Gives ".example.ts.net".
    draft.suffixesText = u".example."_s + magicDNSSuffix;
    draft.matchRoot = true;
    return draft;
}

KorvaneProfileDraft KorvaneProfileDraft::fromProfile(const QString& name, const KorvaneEditableProfile& profile)
{
    KorvaneProfileDraft draft;
    draft.id = QUuid::createUuid();
    draft.originalName = name;
    draft.name = name;
    draft.displayName = profile.displayName;
    draft.icon = KorvaneProfileAppearance::resolvedIcon(profile.icon, profile.displayName);
    draft.color = KorvaneProfileAppearance::resolvedColor(profile.color, profile.displayName);
    // A stored profile may name no backend. Without this default, isKnownBackend() would reject
    // the empty text and the profile could not be saved again.
    draft.backend = profile.backend.isEmpty() ? u"tsnet"_s : profile.backend;
    // Lists become one line of text: two suffixes ".a.ts.net" and ".b.ts.net" are shown as
    // ".a.ts.net, .b.ts.net". makeProfile() takes the line apart again with splitList().
    draft.suffixesText = profile.suffixes.join(u", "_s);
    draft.ipRoutesText = profile.ipRoutes.join(u", "_s);
    draft.matchRoot = profile.matchRoot;
    draft.acceptRoutes = profile.acceptRoutes;
    draft.hostname = profile.hostname;
    draft.runtimeFields = {profile.stateDir, profile.socket, profile.httpProxy, profile.socks5Proxy, profile.port};
    return draft;
}

namespace {

bool isKnownBackend(const QString& backend)
{
    // An exact comparison without trimming: "Tsnet" or an empty text is unknown.
    return backend == u"tsnet" || backend == u"tailscaled";
}

bool hasSpaceOrSlash(const QString& suffix)
{
    // isSpace() covers tabs and other Unicode white space as well as the plain space.
    return std::any_of(suffix.cbegin(), suffix.cend(), [](QChar c) { return c == u'/' || c.isSpace(); });
}

} // namespace

bool KorvaneProfileDraft::isValidName() const
{
    const QString trimmedName = KorvaneText::trimmed(name);
    return trimmedName.isEmpty() || isValidProfileName(trimmedName);
}

bool KorvaneProfileDraft::isReadyToSave() const
{
    // Here an empty name counts as not ready, while isValidName() lets it pass.
    return isValidProfileName(KorvaneText::trimmed(name)) && !splitList(suffixesText).isEmpty()
        && isKnownBackend(backend) && isValidHostname(KorvaneText::trimmed(hostname));
}

KorvaneValidated<KorvaneEditableProfile>
KorvaneProfileDraft::makeProfile(const std::optional<KorvaneEditableProfile>& existing) const
{
    // The checks run in a fixed order and the first failure returns, so a draft with several
    // mistakes reports one message at a time.
    const QString trimmedName = KorvaneText::trimmed(name);
    if (trimmedName.isEmpty())
        return korvaneDraftFailure(u"Profile name is required."_s);
    if (!isValidProfileName(trimmedName))
        return korvaneDraftFailure(u"Profile name must be lowercase letters, numbers, hyphen, or underscore, "
                                   "start with a letter or number, and be at most 63 characters."_s);
    const QStringList suffixes = splitList(suffixesText);
    if (suffixes.isEmpty())
        return korvaneDraftFailure(u"At least one ."_s + magicDNSSuffix + u" suffix is required."_s);
    for (const QString& suffix : suffixes) {
        if (hasSpaceOrSlash(suffix))
            return korvaneDraftFailure(u"Suffix \""_s + suffix + u"\" cannot contain spaces or a slash."_s);
    }
    if (!isKnownBackend(backend))
        return korvaneDraftFailure(u"Backend must be tsnet or tailscaled."_s);
    const QString trimmedHostname = KorvaneText::trimmed(hostname);
    if (!isValidHostname(trimmedHostname))
        return korvaneDraftFailure(u"Router hostname must be at most 63 letters, numbers, or hyphens, "
                                   "and cannot start or end with a hyphen."_s);

    // Filled only after every check has passed, so a failure returns no half-built profile.
    KorvaneEditableProfile profile;
    const QString trimmedDisplayName = KorvaneText::trimmed(displayName);
    // With the name "work" and a display name of blanks, the stored display name is "work".
    profile.displayName = trimmedDisplayName.isEmpty() ? trimmedName : trimmedDisplayName;
    profile.icon = KorvaneProfileAppearance::resolvedIcon(icon, displayName);
    profile.color = KorvaneProfileAppearance::resolvedColor(color, displayName);
    profile.backend = backend;
    profile.hostname = trimmedHostname;
    profile.suffixes = suffixes;
    profile.matchRoot = matchRoot;
    profile.acceptRoutes = acceptRoutes;
    profile.ipRoutes = splitList(ipRoutesText);
    // For an edit the draft's runtimeFields are not read at all: changes made to them there have
    // no effect, and the stored values win.
    if (existing) {
        profile.authKeyEnv = existing->authKeyEnv;
        profile.controlURL = existing->controlURL;
        profile.stateDir = existing->stateDir;
        profile.socket = existing->socket;
        profile.httpProxy = existing->httpProxy;
        profile.socks5Proxy = existing->socks5Proxy;
        profile.port = existing->port;
    } else {
        // A new profile takes its folders, proxies and port from the draft. authKeyEnv and
        // controlURL have no draft field and keep the defaults of KorvaneEditableProfile.
        const KorvaneProfileRuntimeFields runtime = runtimeFields.trimmed();
        profile.stateDir = runtime.stateDir;
        profile.socket = runtime.socket;
        profile.httpProxy = runtime.httpProxy;
        profile.socks5Proxy = runtime.socks5Proxy;
        profile.port = runtime.port;
    }
    return profile;
}
