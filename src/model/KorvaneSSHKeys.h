#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringView>

#include <array>

// One private-key file offered for a tunnel's key authentication.
struct KorvaneSSHKey {
    QString path; // absolute
    QString name; // the file name, shown in the picker

    bool operator==(const KorvaneSSHKey&) const = default;
};

inline size_t qHash(const KorvaneSSHKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.path, key.name);
}

// The private keys in the user's SSH folder. A file counts as a key when a public key of the same
// name plus ".pub" lies beside it, or when it has one of the conventional private-key names. No
// file is ever opened or read.
namespace KorvaneSSHKeys {

inline constexpr std::array<QStringView, 6> knownPrivateNames{
    u"id_rsa", u"id_ecdsa", u"id_ecdsa_sk", u"id_ed25519", u"id_ed25519_sk", u"id_dsa"};

inline constexpr std::array<QStringView, 5> excludedNames{
    u"config", u"known_hosts", u"known_hosts_old", u"authorized_keys", u"agent"};

// The keys in ".ssh" of the user's home folder, sorted by name in code-point order. Hidden
// entries, public keys, the excluded names and anything that is not itself a regular file
// (folders, symbolic links, sockets) are left out. A missing or unreadable folder gives the empty
// list; nothing is reported.
QList<KorvaneSSHKey> discover();

// The same for the given home folder.
QList<KorvaneSSHKey> discover(const QString& homeFolder);

} // namespace KorvaneSSHKeys
