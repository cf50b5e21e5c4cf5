#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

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

    // Whether both are the same tunnel. Host names (the target's and the bastion's) are alike
    // whatever their case, as DNS names are; the rest compares exactly, as the service keeps it.
    bool isSameTunnel(const KorvaneTunnelSecretOwner& other) const;
    // Whether both log in at the same place with the same account: the password is the bastion's,
    // so only the profile (whose tailnet the bastion is reached in), the bastion, the account and
    // how it logs in count; the target behind the bastion does not.
    bool isSameLogin(const KorvaneTunnelSecretOwner& other) const;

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
// (adopt()), and from then on a password without an owner belongs to no tunnel. Only what the
// file records is adopted: an adoption made again at a later start would hand each password to
// whatever tunnel has its name by then.
//
// An owner says whose a stored password is, not that one exists: an adopted name may hold nothing.
// Each owner also records whether Korvane has seen the item itself (stored it, or read it), which
// is all there is to go by while the keyring is locked. A record written before this was kept
// counts as not seen.
class KorvaneTunnelSecretOwners {
public:
    static inline const QString preferenceKey = QStringLiteral("korvane.tunnelPasswordOwners");

    // In memory only: nothing adopted yet.
    KorvaneTunnelSecretOwners();
    // Kept under preferenceKey in `file`, read once now. A value there that cannot be read (of
    // any kind) counts as owners adopted and none known: no stored password is sent until the
    // tunnel is saved again.
    explicit KorvaneTunnelSecretOwners(std::shared_ptr<KorvanePreferenceStore> file);
    ~KorvaneTunnelSecretOwners();

    std::optional<KorvaneTunnelSecretOwner> owner(const QString& tunnelName) const;
    // A change the file could not take holds until the application ends. What is known of the
    // item under the name (itemSeen()) stays: it is the same item, now the owner's.
    void setOwner(const QString& tunnelName, const KorvaneTunnelSecretOwner& owner);
    void forget(const QString& tunnelName);

    // Whether Korvane stored or read the item under the name since its owner was recorded (and
    // learned of nothing since that says it is gone). False for a name without an owner.
    bool itemSeen(const QString& tunnelName) const;
    // What Korvane learned of the item under the name: it stored or read it (`present`), or a
    // keyring that answers holds none. Nothing for a name without an owner.
    void noteItem(const QString& tunnelName, bool present);

    // Whether the passwords stored before owners were kept have been given theirs (or, when the
    // file could not record that, will go to no tunnel).
    bool adopted() const { return m_adopted; }
    // Gives each listed password tunnel that has no owner yet the password under its name, once,
    // when the file records it; when it cannot, none of them gets one.
    void adopt(const QList<KorvaneTunnel>& listed);

    // What the user is to be told about the file's record, each at most once: it could not be
    // read, or not written. Each sentence names the preference and what to do.
    QStringList takeNotices();

    // Whether the password stored under the tunnel's name is this tunnel's: the owner logs in
    // where the tunnel does (KorvaneTunnelSecretOwner::isSameLogin()), wherever its target is.
    bool owns(const KorvaneTunnel& tunnel) const;

private:
    // False when the file could not be written.
    bool save();

    std::shared_ptr<KorvanePreferenceStore> m_file;
    QHash<QString, KorvaneTunnelSecretOwner> m_owners;
    // The names whose item Korvane has seen (see itemSeen()); each has an owner.
    QSet<QString> m_seen;
    bool m_adopted = false;
    // An adoption the file could not record: undone, and not recorded as made by a later write.
    bool m_adoptionDropped = false;
    bool m_unreadable = false;
    bool m_unwritable = false;
    bool m_toldUnreadable = false;
    bool m_toldUnwritable = false;
};
