#include "KorvaneTunnelSecretOwners.h"

#include "KorvaneJson.h"
#include "KorvanePreferenceStore.h"
#include "KorvaneTunnel.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace {

bool usesStoredPassword(const KorvaneTunnel& tunnel)
{
    return tunnel.mode == "ssh"_L1 && tunnel.sshAuth == "password"_L1;
}

// The value under the preference key: {"adopted": bool, "owners": [{"name", "profile", "mode",
// "target", "bastion", "user", "auth", "seen"}, ...]}. "seen" (whether Korvane stored or read the
// item) came later: an entry without it has not been seen.
struct OwnersDocument {
    bool adopted = false;
    QHash<QString, KorvaneTunnelSecretOwner> owners;
    QSet<QString> seen;
};

std::optional<OwnersDocument> readDocument(const QString& text)
{
    const KorvaneDecoded<KorvaneJson> json = KorvaneJsonText::parse(text.toUtf8());
    if (!json || !json->is_object())
        return std::nullopt;
    // Every field is written every time: an object without them (an empty one, a hand edit) is not
    // the record, and reading it as "nothing adopted yet" would adopt again.
    KorvaneJsonReader in(*json, u"tunnel password owners"_s);
    OwnersDocument document;
    const std::optional<bool> adopted = in.optionalBoolean("adopted");
    const auto list = in.find("owners");
    if (in.failed() || !adopted || !list || !list->second->is_array())
        return std::nullopt;
    document.adopted = *adopted;
    for (const KorvaneJson& item : *list->second) {
        KorvaneJsonReader entry(item, u"tunnel password owner"_s);
        const std::optional<QString> name = entry.optionalString("name");
        const bool seen = entry.boolean("seen", false);
        KorvaneTunnelSecretOwner owner;
        for (auto [key, field] : {std::pair{"profile", &owner.profile}, std::pair{"mode", &owner.mode},
                                  std::pair{"target", &owner.target}, std::pair{"bastion", &owner.bastion},
                                  std::pair{"user", &owner.user}, std::pair{"auth", &owner.auth}}) {
            const std::optional<QString> value = entry.optionalString(key);
            if (!value)
                return std::nullopt;
            *field = *value;
        }
        if (entry.failed() || !name)
            return std::nullopt;
        document.owners.insert(*name, owner);
        if (seen)
            document.seen.insert(*name);
    }
    return document;
}

} // namespace

KorvaneTunnelSecretOwner KorvaneTunnelSecretOwner::of(const KorvaneTunnel& tunnel)
{
    KorvaneTunnelSecretOwner owner{tunnel.profile, tunnel.mode, tunnel.target, {}, {}, {}};
    if (tunnel.mode == "ssh"_L1) {
        owner.bastion = tunnel.sshBastion;
        owner.user = tunnel.sshUser;
        owner.auth = tunnel.sshAuth;
    }
    return owner;
}

KorvaneTunnelSecretOwner KorvaneTunnelSecretOwner::of(const KorvaneEditableTunnel& tunnel)
{
    KorvaneTunnelSecretOwner owner{tunnel.profile, tunnel.mode, tunnel.target, {}, {}, {}};
    if (tunnel.mode == "ssh"_L1 && tunnel.ssh) {
        owner.bastion = tunnel.ssh->bastion;
        owner.user = tunnel.ssh->user;
        owner.auth = tunnel.ssh->auth;
    }
    return owner;
}

bool KorvaneTunnelSecretOwner::isSameTunnel(const KorvaneTunnelSecretOwner& other) const
{
    return isSameLogin(other) && target.compare(other.target, Qt::CaseInsensitive) == 0;
}

bool KorvaneTunnelSecretOwner::isSameLogin(const KorvaneTunnelSecretOwner& other) const
{
    return profile == other.profile && mode == other.mode && bastion.compare(other.bastion, Qt::CaseInsensitive) == 0
        && user == other.user && auth == other.auth;
}

KorvaneTunnelSecretOwners::KorvaneTunnelSecretOwners() = default;

KorvaneTunnelSecretOwners::KorvaneTunnelSecretOwners(std::shared_ptr<KorvanePreferenceStore> file)
    : m_file(std::move(file))
{
    if (!m_file->contains(preferenceKey))
        return;
    // A value of another kind (a hand edit read as a list, say) is as unreadable as text that is
    // not the record.
    const std::optional<QString> text = m_file->stringValue(preferenceKey);
    const std::optional<OwnersDocument> document = text ? readDocument(*text) : std::nullopt;
    // An unreadable record names no owner, and adopting again could hand an old password to a
    // tunnel made since under its name.
    m_unreadable = !document;
    m_adopted = !document || document->adopted;
    if (document) {
        m_owners = document->owners;
        m_seen = document->seen;
    }
}

KorvaneTunnelSecretOwners::~KorvaneTunnelSecretOwners() = default;

std::optional<KorvaneTunnelSecretOwner> KorvaneTunnelSecretOwners::owner(const QString& tunnelName) const
{
    const auto it = m_owners.constFind(tunnelName);
    if (it == m_owners.cend())
        return std::nullopt;
    return *it;
}

void KorvaneTunnelSecretOwners::setOwner(const QString& tunnelName, const KorvaneTunnelSecretOwner& owner)
{
    if (this->owner(tunnelName) == owner)
        return;
    m_owners.insert(tunnelName, owner);
    save();
}

void KorvaneTunnelSecretOwners::forget(const QString& tunnelName)
{
    m_seen.remove(tunnelName);
    if (m_owners.remove(tunnelName) > 0)
        save();
}

bool KorvaneTunnelSecretOwners::itemSeen(const QString& tunnelName) const
{
    return m_seen.contains(tunnelName);
}

void KorvaneTunnelSecretOwners::noteItem(const QString& tunnelName, bool present)
{
    if (!m_owners.contains(tunnelName) || m_seen.contains(tunnelName) == present)
        return;
    if (present)
        m_seen.insert(tunnelName);
    else
        m_seen.remove(tunnelName);
    save();
}

void KorvaneTunnelSecretOwners::adopt(const QList<KorvaneTunnel>& listed)
{
    if (m_adopted)
        return;
    const QHash<QString, KorvaneTunnelSecretOwner> known = m_owners;
    for (const KorvaneTunnel& tunnel : listed) {
        if (usesStoredPassword(tunnel) && !m_owners.contains(tunnel.name))
            m_owners.insert(tunnel.name, KorvaneTunnelSecretOwner::of(tunnel));
    }
    m_adopted = true;
    // Not recorded, the adoption would be made again at the next start, for whatever tunnel has
    // each name by then: the passwords go to no tunnel instead, and it is not tried again in this
    // run. A later write leaves it to the first start that can record it.
    if (!save()) {
        m_owners = known;
        m_adoptionDropped = true;
    }
}

bool KorvaneTunnelSecretOwners::owns(const KorvaneTunnel& tunnel) const
{
    // The rule a save keeps a stored password by: the login counts, not the target behind it.
    const std::optional<KorvaneTunnelSecretOwner> known = owner(tunnel.name);
    return known && known->isSameLogin(KorvaneTunnelSecretOwner::of(tunnel));
}

QStringList KorvaneTunnelSecretOwners::takeNotices()
{
    QStringList notices;
    if (!m_file)
        return notices;
    const QString where = preferenceKey + u" in "_s + m_file->filePath();
    const QString record = u", the record of which tunnel each stored SSH password belongs to"_s;
    if (m_unreadable && !std::exchange(m_toldUnreadable, true))
        notices.append(u"[APP] Korvane could not read "_s + where + record
                       + u": stored passwords are not handed to the service. Save each password tunnel again with "
                         "its password."_s);
    if (m_unwritable && !std::exchange(m_toldUnwritable, true))
        notices.append(u"[APP] Korvane could not write "_s + where + record
                       + u": a stored password it does not name is not handed to the service. Make the file "
                         "writable, then save each password tunnel again with its password."_s);
    return notices;
}

bool KorvaneTunnelSecretOwners::save()
{
    if (!m_file)
        return true;
    KorvaneJson owners = KorvaneJson::array();
    QStringList names = m_owners.keys();
    names.sort();
    for (const QString& name : std::as_const(names)) {
        const KorvaneTunnelSecretOwner& owner = m_owners[name];
        owners.push_back(KorvaneJsonWriter()
                             .put("name", name)
                             .put("profile", owner.profile)
                             .put("mode", owner.mode)
                             .put("target", owner.target)
                             .put("bastion", owner.bastion)
                             .put("user", owner.user)
                             .put("auth", owner.auth)
                             .put("seen", m_seen.contains(name))
                             .json());
    }
    const KorvaneJson document =
        KorvaneJsonWriter().put("adopted", m_adopted && !m_adoptionDropped).put("owners", std::move(owners)).json();
    // A failed write keeps the owners known in this process; the file keeps what it held.
    if (m_file->setString(preferenceKey, QString::fromUtf8(KorvaneJsonText::serialize(document))))
        return true;
    m_unwritable = true;
    return false;
}
