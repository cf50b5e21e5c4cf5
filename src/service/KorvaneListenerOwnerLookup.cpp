#include "KorvaneListenerOwnerLookup.h"

#include "KorvaneBackground.h"
#include "KorvaneSocketTable.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identityOf(const QByteArray& path)
{
    struct stat entry {};
    if (::stat(path.constData(), &entry) != 0)
        return std::nullopt;
    return FileIdentity{entry.st_dev, entry.st_ino};
}

// The service executables that exist, by the file they are and the path it has.
struct ServiceFile {
    FileIdentity identity;
    QString path;
};

QList<ServiceFile> presentServiceFiles(const QStringList& paths)
{
    QList<ServiceFile> files;
    for (const QString& path : paths) {
        if (const std::optional<FileIdentity> identity = identityOf(QFile::encodeName(path)))
            files.append({*identity, QFileInfo(path).canonicalFilePath()});
    }
    return files;
}

// What holds one socket: the program it runs, and the executable of a holder that is not the
// service, where one is seen.
struct Classified {
    KorvaneListenerProgram program = KorvaneListenerProgram::unseen;
    QString executable;
};

Classified classify(const QList<qint32>& holders, const QList<ServiceFile>& services, qint64 startedProcess,
                    const QByteArray& procRoot)
{
    Classified found;
    for (const qint32 pid : holders) {
        // The process Korvane started is the service, whatever file it runs now.
        if (startedProcess > 0 && pid == startedProcess)
            return {KorvaneListenerProgram::service, QString()};
        const QByteArray exe = procRoot + '/' + QByteArray::number(pid) + "/exe";
        const std::optional<FileIdentity> identity = identityOf(exe);
        if (!identity)
            continue;
        // An executable replaced while it runs (an update) shows its old path with this mark.
        QString path = QFile::symLinkTarget(QFile::decodeName(exe));
        if (path.endsWith(u" (deleted)"_s))
            path.chop(10);
        if (std::any_of(services.cbegin(), services.cend(), [&](const ServiceFile& service) {
                return service.identity == *identity || (!path.isEmpty() && service.path == path);
            }))
            return {KorvaneListenerProgram::service, QString()};
        if (found.program == KorvaneListenerProgram::unseen)
            found = {KorvaneListenerProgram::other, path};
    }
    return found;
}

// The holders found for each socket, kept between lookups: finding them reads every process's
// descriptors, which costs in proportion to all the processes of the user (and the files they
// hold open); checking that a holder found before still holds its socket reads that one's only.
class HolderMemory {
public:
    QHash<quint64, QList<qint32>> holders(const KorvaneSocketTable& table, const QSet<quint64>& inodes, uid_t uid)
    {
        const std::lock_guard lock(m_mutex);
        QHash<quint64, QList<qint32>> found;
        QSet<quint64> unknown;
        for (const quint64 inode : inodes) {
            const auto known = m_holders.constFind(inode);
            // A socket's inode number is not reused while it stays open. One whose holders could
            // not be seen is not looked for again either: none of this user's would show it.
            if (known != m_holders.cend()
                && std::all_of(known->cbegin(), known->cend(), [&](qint32 pid) { return table.holds(pid, inode, uid); }))
                found.insert(inode, *known);
            else
                unknown.insert(inode);
        }
        if (!unknown.isEmpty()) {
            const QHash<quint64, QList<qint32>> scanned = table.holders(unknown, uid);
            for (const quint64 inode : std::as_const(unknown))
                found.insert(inode, scanned.value(inode));
        }
        // Only the sockets listening now are remembered.
        m_holders = found;
        return found;
    }

private:
    std::mutex m_mutex;
    QHash<quint64, QList<qint32>> m_holders;
};

class SystemListenerOwnerLookup final : public KorvaneListenerOwnerLookup {
public:
    explicit SystemListenerOwnerLookup(QString procRoot) : m_procRoot(std::move(procRoot)) { }

    QCoro::Task<std::optional<QList<KorvaneListenerOwner>>>
    listenerOwners(QString listenAddress, QStringList serviceExecutables, qint64 startedProcess) override
    {
        auto look = [listenAddress, serviceExecutables, startedProcess, procRoot = m_procRoot,
                     memory = m_memory]() -> std::optional<QList<KorvaneListenerOwner>> {
            const KorvaneSocketTable table(procRoot);
            const auto sockets = table.listenersFor(listenAddress);
            if (!sockets)
                return std::nullopt;
            const QList<ServiceFile> services = presentServiceFiles(serviceExecutables);
            // Only a process of our own user shows which sockets it holds.
            const uid_t ownUser = ::geteuid();
            QSet<quint64> ownInodes;
            for (const KorvaneListeningSocket& socket : *sockets) {
                if (socket.uid == ownUser)
                    ownInodes.insert(socket.inode);
            }
            const QHash<quint64, QList<qint32>> holders = memory->holders(table, ownInodes, ownUser);
            QList<KorvaneListenerOwner> owners;
            for (const KorvaneListeningSocket& socket : *sockets) {
                const QList<qint32> held = holders.value(socket.inode);
                const Classified found = classify(held, services, startedProcess, QFile::encodeName(procRoot));
                auto known = std::find_if(owners.begin(), owners.end(),
                                          [&socket](const KorvaneListenerOwner& owner) { return owner.uid == socket.uid; });
                if (known == owners.end()) {
                    owners.append({socket.uid, KorvaneSocketTable::userName(socket.uid).value_or(QString()), found.program});
                    known = owners.end() - 1;
                } else if (found.program == KorvaneListenerProgram::other
                           || (found.program == KorvaneListenerProgram::service
                               && known->program == KorvaneListenerProgram::unseen)) {
                    known->program = found.program;
                }
                known->sockets.append(socket.inode);
                for (const qint32 pid : held) {
                    if (!known->holders.contains(pid))
                        known->holders.append(pid);
                }
                if (known->executable.isEmpty())
                    known->executable = found.executable;
            }
            return owners;
        };
        co_return co_await KorvaneBackground::run(std::move(look));
    }

private:
    QString m_procRoot;
    std::shared_ptr<HolderMemory> m_memory = std::make_shared<HolderMemory>();
};

} // namespace

std::shared_ptr<KorvaneListenerOwnerLookup> KorvaneListenerOwnerLookup::system()
{
    static const auto lookup = std::make_shared<SystemListenerOwnerLookup>(QStringLiteral("/proc"));
    return lookup;
}

std::shared_ptr<KorvaneListenerOwnerLookup> KorvaneListenerOwnerLookup::reading(QString procRoot)
{
    return std::make_shared<SystemListenerOwnerLookup>(std::move(procRoot));
}
