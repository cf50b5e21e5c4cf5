#pragma once

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

class KorvanePreferenceStore;
struct KorvaneEditableTunnel;
struct KorvaneTunnel;

// The tunnel a stored password belongs to, as far as the password goes: the profile it runs
// through, where it reaches, and for a bastion tunnel the bastion, the account and how it logs
// in. The keyring knows its items only by the tunnel's name, and a name can come back for another
// tunnel (one deleted outside Korvane, or whose delete got no answer, then made again elsewhere).
struct KorvaneTunnelSecretOwner {
    QString profile;
    QString mode;
    QString target;
    // Empty unless the mode is exactly "ssh".
    QString bastion;
    QString user;
    QString auth;

    bool operator==(const KorvaneTunnelSecretOwner&) const = default;

    // The tunnel as the service lists it.
    static KorvaneTunnelSecretOwner of(const KorvaneTunnel& tunnel);
    // The tunnel as a save sends it.
    static KorvaneTunnelSecretOwner of(const KorvaneEditableTunnel& tunnel);
};

// For each tunnel name whose password Korvane stored, the tunnel it stored it for. Kept in the
// preference file beside the keyring (it holds no secret), or in memory only. Main thread only.
//
// Passwords that earlier versions stored have no owner: the first time the tunnels are read after
// that, each listed password tunnel without an owner becomes the owner of whatever its name holds
// (adopt()), and from then on a password without an owner belongs to no tunnel.
class KorvaneTunnelSecretOwners {
public:
    static inline const QString preferenceKey = QStringLiteral("korvane.tunnelPasswordOwners");

    // In memory only: nothing adopted yet.
    KorvaneTunnelSecretOwners();
    // Kept under preferenceKey in `file`, read once now. A value that cannot be read counts as
    // owners adopted and none known: no stored password is sent until the tunnel is saved again.
    explicit KorvaneTunnelSecretOwners(std::shared_ptr<KorvanePreferenceStore> file);
    ~KorvaneTunnelSecretOwners();

    std::optional<KorvaneTunnelSecretOwner> owner(const QString& tunnelName) const;
    void setOwner(const QString& tunnelName, const KorvaneTunnelSecretOwner& owner);
    void forget(const QString& tunnelName);

    // Whether the passwords stored before owners were kept have been given theirs.
    bool adopted() const { return m_adopted; }
    // Gives each listed password tunnel that has no owner yet the password under its name, once.
    void adopt(const QList<KorvaneTunnel>& listed);

    // Whether the password stored under the tunnel's name is this tunnel's.
    bool owns(const KorvaneTunnel& tunnel) const;

private:
    void save();

    std::shared_ptr<KorvanePreferenceStore> m_file;
    QHash<QString, KorvaneTunnelSecretOwner> m_owners;
    bool m_adopted = false;
};
