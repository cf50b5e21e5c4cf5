/*
 * Carries a tunnel between the service's JSON, the KorvaneTunnel record it is listed as and the
 * KorvaneEditableTunnel form a save sends. A listed tunnel is read leniently, with defaults for
 * absent keys, while the editable form is read strictly. of() turns the first form into the
 * second, and KorvaneTunnelSaveRequest wraps the result with its names. Mode and login method
 * travel as raw text throughout, so an unknown value survives decoding; korvaneTunnelSSHAuth()
 * gives the enum case where one is needed.
 */
#include "KorvaneTunnel.h"

#include "KorvaneJson.h"

std::optional<KorvaneTunnelSSHAuth> korvaneTunnelSSHAuth(const QString& raw)
{
    // Searching through korvaneRawValue() keeps the spellings in one place, so both directions
    // agree. A new case must also join korvaneTunnelSSHAuthCases(), or its text is not found here.
    for (const KorvaneTunnelSSHAuth auth : korvaneTunnelSSHAuthCases()) {
        if (korvaneRawValue(auth) == raw)
            return auth;
    }
    return std::nullopt;
}

QString korvaneRawValue(KorvaneTunnelSSHAuth auth)
{
    switch (auth) {
    case KorvaneTunnelSSHAuth::agent: return QStringLiteral("agent");
    case KorvaneTunnelSSHAuth::key: return QStringLiteral("key");
    case KorvaneTunnelSSHAuth::password: return QStringLiteral("password");
    }
    // Reached only by a value that is none of the enumerators, such as one made by a cast.
    return QStringLiteral("agent");
}

const QList<KorvaneTunnelSSHAuth>& korvaneTunnelSSHAuthCases()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const QList<KorvaneTunnelSSHAuth> cases{KorvaneTunnelSSHAuth::agent, KorvaneTunnelSSHAuth::key,
                                                   KorvaneTunnelSSHAuth::password};
    return cases;
}

KorvaneDecoded<KorvaneTunnel> KorvaneTunnel::fromJson(const KorvaneJson& json, const QString& where)
{
    KorvaneJsonReader in(json, where);
    KorvaneTunnel tunnel;
    // Each fallback is the member's own initial value, so the defaults live only in the struct:
    // without "Mode" the tunnel stays "native".
    tunnel.name = in.string("Name", tunnel.name);
    tunnel.displayName = in.string("DisplayName", tunnel.displayName);
    tunnel.profile = in.string("Profile", tunnel.profile);
    tunnel.mode = in.string("Mode", tunnel.mode);
    tunnel.listen = in.string("Listen", tunnel.listen);
    tunnel.target = in.string("Target", tunnel.target);
    tunnel.sshBastion = in.string("SSHBastion", tunnel.sshBastion);
    tunnel.sshUser = in.string("SSHUser", tunnel.sshUser);
    tunnel.sshAuth = in.string("SSHAuth", tunnel.sshAuth);
    tunnel.sshIdentity = in.string("SSHIdentity", tunnel.sshIdentity);
    tunnel.disabled = in.boolean("Disabled", tunnel.disabled);
    tunnel.state = in.string("State", tunnel.state);
    tunnel.activeConns = in.integer<qint64>("ActiveConns", tunnel.activeConns);
    tunnel.lastError = in.string("LastError", tunnel.lastError);
    // The reads above return plain values, so a failed one shows only in the result of finish().
    return in.finish(std::move(tunnel));
}

KorvaneDecoded<QList<KorvaneTunnel>> KorvaneTunnel::listFromJson(const KorvaneJson& json, const QString& where)
{
    return KorvaneJsonReader::decodeList<KorvaneTunnel>(json, where);
}

QString korvaneTunnelSubtitle(const KorvaneTunnel& tunnel)
{
    // Without a bastion the login part would be meaningless, so the target stands alone. With
    // target "db:5432", user "ana" and bastion "gate" the line is "db:5432 via ana@gate".
    if (tunnel.mode == u"ssh" && !tunnel.sshBastion.isEmpty())
        return tunnel.target + QStringLiteral(" via ") + tunnel.sshUser + QLatin1Char('@') + tunnel.sshBastion;
    return tunnel.target;
}

KorvaneJson KorvaneEditableTunnelSSH::toJson() const
{
    return KorvaneJsonWriter()
        .put("Bastion", bastion)
        .put("User", user)
        .put("Auth", auth)
        .put("IdentityFile", identityFile)
        .json();
}

KorvaneDecoded<KorvaneEditableTunnelSSH> KorvaneEditableTunnelSSH::fromJson(const KorvaneJson& json, const QString& where)
{
    KorvaneJsonReader in(json, where);
    KorvaneEditableTunnelSSH ssh;
    // No defaults here: toJson() writes all four keys, so an absent one means the block did not
    // come from it.
    ssh.bastion = in.requiredString("Bastion");
    ssh.user = in.requiredString("User");
    ssh.auth = in.requiredString("Auth");
    ssh.identityFile = in.requiredString("IdentityFile");
    return in.finish(std::move(ssh));
}

KorvaneJson KorvaneEditableTunnel::toJson() const
{
    KorvaneJsonWriter out;
    out.put("DisplayName", displayName)
        .put("Profile", profile)
        .put("Mode", mode)
        .put("Listen", listen)
        .put("Target", target);
    if (ssh)
        out.put("SSH", ssh->toJson());
    out.put("Disabled", disabled);
    // The writer is a named variable here because "SSH" is conditional; it is moved from and must
    // not be used afterwards.
    return std::move(out).json();
}

KorvaneDecoded<KorvaneEditableTunnel> KorvaneEditableTunnel::fromJson(const KorvaneJson& json, const QString& where)
{
    KorvaneJsonReader in(json, where);
    KorvaneEditableTunnel tunnel;
    tunnel.displayName = in.requiredString("DisplayName");
    tunnel.profile = in.requiredString("Profile");
    tunnel.mode = in.requiredString("Mode");
    tunnel.listen = in.requiredString("Listen");
    tunnel.target = in.requiredString("Target");
    tunnel.ssh = in.optionalRecord<KorvaneEditableTunnelSSH>("SSH");
    tunnel.disabled = in.requiredBoolean("Disabled");
    return in.finish(std::move(tunnel));
}

KorvaneEditableTunnel KorvaneEditableTunnel::of(const KorvaneTunnel& tunnel)
{
    KorvaneEditableTunnel editable;
    editable.displayName = tunnel.displayName;
    editable.profile = tunnel.profile;
    editable.mode = tunnel.mode;
    editable.listen = tunnel.listen;
    editable.target = tunnel.target;
    // The mode alone decides, so SSH fields left in a "native" tunnel are dropped, and an "ssh"
    // tunnel gets its block even when the fields are empty. The login method is copied as raw
    // text, not checked against the known cases.
    if (tunnel.mode == QStringLiteral("ssh"))
        editable.ssh = KorvaneEditableTunnelSSH{tunnel.sshBastion, tunnel.sshUser, tunnel.sshAuth, tunnel.sshIdentity};
    editable.disabled = tunnel.disabled;
    return editable;
}

KorvaneJson KorvaneTunnelSaveRequest::toJson() const
{
    return KorvaneJsonWriter()
        .put("Name", name)
        .putOptional("OriginalName", originalName)
        .put("Tunnel", tunnel.toJson())
        .json();
}
