/*
 * Holds what the user types for a tunnel and turns it into the record a save sends. The
 * constructor fills the draft from a listed tunnel, the small checks judge it while it is edited,
 * and makeTunnel() runs the full validation and builds the result. Text stays as typed in the
 * fields; trimming happens on each read, so every check must trim in the same way. Name conflicts
 * are judged only by nameConflict(), which the caller has to ask separately.
 */
#include "KorvaneTunnelDraft.h"

#include "KorvaneLoopback.h"
#include "KorvaneProfileDraft.h"
#include "KorvaneText.h"

namespace {

const QString modeSSH = QStringLiteral("ssh");
const QString modeNative = QStringLiteral("native");
const QString tunnelTargetLabel = QStringLiteral("Target");
const QString listenLabel = QStringLiteral("Local endpoint");

} // namespace

// A display name equal to the name is shown as empty, and makeTunnel() then saves it as empty. A
// login method that is not a known raw text becomes agent, so saving the draft replaces the
// unknown text.
KorvaneTunnelDraft::KorvaneTunnelDraft(const KorvaneTunnel& tunnel, bool passwordStored)
    : originalName(tunnel.name)
    , name(tunnel.name)
    , displayName(tunnel.displayName == tunnel.name ? QString() : tunnel.displayName)
    , profile(tunnel.profile)
    , target(tunnel.target)
    , useSSH(tunnel.mode == modeSSH)
    , bastion(tunnel.sshBastion)
    , sshUser(tunnel.sshUser)
    , sshAuth(korvaneTunnelSSHAuth(tunnel.sshAuth).value_or(KorvaneTunnelSSHAuth::agent))
    , identityFile(tunnel.sshIdentity)
    , listen(tunnel.listen)
    , disabled(tunnel.disabled)
{
    // The password field stays empty; only this flag tells needsPassword() that one is already
    // stored.
    hasStoredPassword = passwordStored && logsInWithPassword(tunnel);
}

bool KorvaneTunnelDraft::logsInWithPassword(const KorvaneTunnel& tunnel)
{
    return tunnel.mode == modeSSH && tunnel.sshAuth == korvaneRawValue(KorvaneTunnelSSHAuth::password);
}

QString KorvaneTunnelDraft::nameKey() const
{
    return KorvaneText::trimmed(name).toLower();
}

bool KorvaneTunnelDraft::isValidName() const
{
    const QString key = nameKey();
    // An empty name passes so that a fresh form shows no error; isReadyToSave() and makeTunnel()
    // do not use this shortcut.
    return key.isEmpty() || KorvaneProfileDraft::isValidProfileName(key);
}

bool KorvaneTunnelDraft::isValidTarget() const
{
    const QString value = KorvaneText::trimmed(target);
    return value.isEmpty() || KorvaneLoopback::endpoint(value, tunnelTargetLabel).has_value();
}

bool KorvaneTunnelDraft::needsPassword() const
{
    // A password of blanks only counts as not typed, but a stored one still satisfies the check.
    return useSSH && sshAuth == KorvaneTunnelSSHAuth::password && KorvaneText::trimmed(password).isEmpty()
        && !hasStoredPassword;
}

// Passing here does not guarantee that makeTunnel() succeeds: a relative key path such as
// "keys/id" is accepted here and refused there.
bool KorvaneTunnelDraft::isReadyToSave() const
{
    if (!KorvaneProfileDraft::isValidProfileName(nameKey()))
        return false;
    if (profile.isEmpty())
        return false;
    if (!KorvaneLoopback::endpoint(KorvaneText::trimmed(target), tunnelTargetLabel))
        return false;
    // Half-filled SSH fields do not hold back a native tunnel.
    if (!useSSH)
        return true;
    if (KorvaneText::trimmed(bastion).isEmpty() || KorvaneText::trimmed(sshUser).isEmpty())
        return false;
    switch (sshAuth) {
    case KorvaneTunnelSSHAuth::agent: return true;
    case KorvaneTunnelSSHAuth::password: return !needsPassword();
    case KorvaneTunnelSSHAuth::key: return !KorvaneText::trimmed(identityFile).isEmpty();
    }
    return false;
}

std::optional<QString> KorvaneTunnelDraft::nameConflict(const QList<KorvaneTunnel>& existing) const
{
    const QString key = nameKey();
    if (key.isEmpty())
        return std::nullopt;
    // An edited tunnel that keeps its name would otherwise conflict with its own entry in the
    // list.
    if (originalName && key == *originalName)
        return std::nullopt;
    for (const KorvaneTunnel& tunnel : existing) {
        if (tunnel.name == key)
            return QStringLiteral("A tunnel named \"%1\" already exists.").arg(key);
    }
    return std::nullopt;
}

KorvaneValidated<KorvaneEditableTunnel> KorvaneTunnelDraft::makeTunnel() const
{
    // Checks run one after another and the first failure is returned, so their order decides which
    // sentence the user sees.
    const QString key = nameKey();
    if (key.isEmpty())
        return korvaneDraftFailure(QStringLiteral("Tunnel name is required."));
    if (!KorvaneProfileDraft::isValidProfileName(key))
        return korvaneDraftFailure(QStringLiteral(
            "Tunnel name must be lowercase letters, numbers, hyphen, or underscore, and be at most 63 characters."));
    if (profile.isEmpty())
        return korvaneDraftFailure(QStringLiteral("A profile is required."));

    const QString trimmedTarget = KorvaneText::trimmed(target);
    // Only success matters here: the endpoint's own error gives way to targetMessage, and the
    // trimmed text is saved, not a normalised form.
    if (!KorvaneLoopback::endpoint(trimmedTarget, tunnelTargetLabel))
        return korvaneDraftFailure(targetMessage);

    const QString trimmedBastion = KorvaneText::trimmed(bastion);
    const QString trimmedUser = KorvaneText::trimmed(sshUser);
    const QString trimmedIdentity = KorvaneText::trimmed(identityFile);
    if (useSSH) {
        if (trimmedBastion.isEmpty() || trimmedUser.isEmpty())
            return korvaneDraftFailure(QStringLiteral("SSH tunnels need a bastion host and an SSH user."));
        if (sshAuth == KorvaneTunnelSSHAuth::key) {
            if (trimmedIdentity.isEmpty())
                return korvaneDraftFailure(QStringLiteral("Choose a private key, or switch to SSH agent or password."));
            if (!trimmedIdentity.startsWith(u'/'))
                return korvaneDraftFailure(QStringLiteral("The private key must be an absolute path."));
        }
        // A stored password is enough. The password is not part of the returned tunnel, so the
        // caller has to take it from the draft.
        if (sshAuth == KorvaneTunnelSSHAuth::password && needsPassword())
            return korvaneDraftFailure(QStringLiteral("Enter the SSH password."));
    }

    QString normalizedListen;
    const QString trimmedListen = KorvaneText::trimmed(listen);
    // An empty endpoint is allowed and stays empty; otherwise the normalised address is saved, and
    // a failure passes on the parser's own error.
    if (!trimmedListen.isEmpty()) {
        const auto address = KorvaneLoopback::normalizedAddress(trimmedListen, listenLabel);
        if (!address)
            return std::unexpected(address.error());
        normalizedListen = *address;
    }

    KorvaneEditableTunnel tunnel;
    tunnel.displayName = KorvaneText::trimmed(displayName);
    tunnel.profile = profile;
    tunnel.mode = useSSH ? modeSSH : modeNative;
    tunnel.listen = normalizedListen;
    tunnel.target = trimmedTarget;
    if (useSSH) {
        // A key path typed before switching to agent or password is left out of the save, though
        // the draft keeps it.
        tunnel.ssh = KorvaneEditableTunnelSSH{
            trimmedBastion,
            trimmedUser,
            korvaneRawValue(sshAuth),
            sshAuth == KorvaneTunnelSSHAuth::key ? trimmedIdentity : QString(),
        };
    }
    tunnel.disabled = disabled;
    return tunnel;
}
