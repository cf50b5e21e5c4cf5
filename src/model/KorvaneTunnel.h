#pragma once

#include "KorvaneJsonFwd.h"

#include <QList>
#include <QString>

#include <optional>

// How a tunnel logs in to its SSH bastion. The raw texts are the service's.
enum class KorvaneTunnelSSHAuth { agent, key, password };

// The case named by a raw text, compared exactly (case included); nothing for any other text.
std::optional<KorvaneTunnelSSHAuth> korvaneTunnelSSHAuth(const QString& raw);
// "agent", "key" or "password".
QString korvaneRawValue(KorvaneTunnelSSHAuth auth);
// agent, key, password: the order in which the editor offers them.
const QList<KorvaneTunnelSSHAuth>& korvaneTunnelSSHAuthCases();

// One tunnel as the service reports it. Every tunnel call answers with the whole list of these.
// The SSH password is never part of it: it lives in the tunnel secret store.
struct KorvaneTunnel {
    QString name;
    QString displayName;          // may be empty; no fallback to the name here
    QString profile;
    QString mode = QStringLiteral("native"); // "native" or "ssh"; anything else kept as sent
    QString listen;
    QString target;
    QString sshBastion;
    QString sshUser;
    QString sshAuth = QStringLiteral("agent"); // raw text; anything else kept as sent
    QString sshIdentity;
    bool disabled = false;
    QString state = QStringLiteral("stopped");
    qint64 activeConns = 0;
    QString lastError;

    bool operator==(const KorvaneTunnel&) const = default;

    // Missing or null keys take the defaults above; a value of the wrong kind fails the record.
    static KorvaneDecoded<KorvaneTunnel> fromJson(const KorvaneJson& json, const QString& where = QStringLiteral("tunnel"));
    // The service's tunnel list, a JSON array; one bad tunnel fails the whole list.
    static KorvaneDecoded<QList<KorvaneTunnel>> listFromJson(const KorvaneJson& json, const QString& where = QStringLiteral("tunnels"));
};

// The line under a tunnel's name in the popover and on the tunnels page: its target, and for a
// tunnel through an SSH bastion "target via user@bastion".
QString korvaneTunnelSubtitle(const KorvaneTunnel& tunnel);

// The SSH block of a tunnel as the application saves it.
struct KorvaneEditableTunnelSSH {
    QString bastion;
    QString user;
    QString auth;         // raw text of a KorvaneTunnelSSHAuth case
    QString identityFile; // absolute key path for "key", empty otherwise

    bool operator==(const KorvaneEditableTunnelSSH&) const = default;

    // Writes all four keys, empty texts included.
    KorvaneJson toJson() const;
    // Every key is required.
    static KorvaneDecoded<KorvaneEditableTunnelSSH> fromJson(const KorvaneJson& json, const QString& where = QStringLiteral("SSH"));
};

// A tunnel as the application saves it. The name travels in the save request, not here.
struct KorvaneEditableTunnel {
    QString displayName;
    QString profile;
    QString mode;   // "native" or "ssh"
    QString listen; // normalised loopback host:port, or empty to let the service choose
    QString target;
    std::optional<KorvaneEditableTunnelSSH> ssh; // present exactly for mode "ssh"
    bool disabled = false;

    bool operator==(const KorvaneEditableTunnel&) const = default;

    // "SSH" is left out (never null) when there is no SSH block.
    KorvaneJson toJson() const;
    // Every key is required except "SSH".
    static KorvaneDecoded<KorvaneEditableTunnel> fromJson(const KorvaneJson& json, const QString& where = QStringLiteral("Tunnel"));
    // The tunnel as the service lists it, in the form a save sends: the SSH block for mode "ssh".
    static KorvaneEditableTunnel of(const KorvaneTunnel& tunnel);
};

// The body of a tunnel save call.
struct KorvaneTunnelSaveRequest {
    QString name;                        // trimmed and lower-cased by the caller
    std::optional<QString> originalName; // present whenever an existing tunnel is edited
    KorvaneEditableTunnel tunnel;

    bool operator==(const KorvaneTunnelSaveRequest&) const = default;

    // "Name", then "OriginalName" only when present, then "Tunnel".
    KorvaneJson toJson() const;
};
