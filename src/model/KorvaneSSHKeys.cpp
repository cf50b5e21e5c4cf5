#include "KorvaneSSHKeys.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

template <std::size_t N>
bool isOneOf(const QString& name, const std::array<QStringView, N>& names)
{
    return std::ranges::find(names, QStringView(name)) != names.end();
}

struct Entry {
    QString name;
    QByteArray rawName;
};

// The visible entries of the folder in listing order, or nothing when it cannot be listed.
// Names that do not survive decoding unchanged are left out: their path could not be given back.
std::optional<std::vector<Entry>> listFolder(DIR* dir)
{
    std::vector<Entry> entries;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0)
                return std::nullopt;
            return entries;
        }
        const QByteArray raw(entry->d_name);
        if (raw.startsWith('.'))
            continue;
        QString name = QFile::decodeName(raw);
        if (QFile::encodeName(name) != raw)
            continue;
        entries.push_back({std::move(name), raw});
    }
}

} // namespace

namespace KorvaneSSHKeys {

QList<KorvaneSSHKey> discover()
{
    return discover(QDir::homePath());
}

QList<KorvaneSSHKey> discover(const QString& homeFolder)
{
    const QString folder = QDir(homeFolder).absoluteFilePath(u".ssh"_s);
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return {};
    const auto entries = listFolder(dir);
    const int dirFd = ::dirfd(dir);

    QList<KorvaneSSHKey> keys;
    if (entries) {
        QSet<QString> names;
        for (const Entry& entry : *entries)
            names.insert(entry.name);

        for (const Entry& entry : *entries) {
            const QString& name = entry.name;
            if (name.endsWith(u".pub") || isOneOf(name, excludedNames))
                continue;
            // The entry itself must be a regular file; a symbolic link is not one, even to a key.
            struct stat status {};
            if (::fstatat(dirFd, entry.rawName.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
                continue;
            if (names.contains(name + u".pub"_s) || isOneOf(name, knownPrivateNames))
                keys.append({folder + u"/"_s + name, name});
        }
    }
    ::closedir(dir);

    // Code-point order is the byte order of UTF-8.
    std::vector<std::pair<QByteArray, KorvaneSSHKey>> sortable;
    sortable.reserve(keys.size());
    for (const KorvaneSSHKey& key : std::as_const(keys))
        sortable.emplace_back(key.name.toUtf8(), key);
    std::ranges::stable_sort(sortable, {}, &std::pair<QByteArray, KorvaneSSHKey>::first);
    QList<KorvaneSSHKey> sorted;
    sorted.reserve(keys.size());
    for (auto& [sortKey, key] : sortable)
        sorted.append(std::move(key));
    return sorted;
}

} // namespace KorvaneSSHKeys
