#include "KorvaneListenerOwnerLookup.h"

#include "KorvaneBackground.h"
#include "KorvaneSocketTable.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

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

KorvaneListenerProgram classify(const QList<qint32>& holders, const QList<ServiceFile>& services,
                               const QByteArray& procRoot)
{
    bool seen = false;
    for (const qint32 pid : holders) {
        const QByteArray exe = procRoot + '/' + QByteArray::number(pid) + "/exe";
        const std::optional<FileIdentity> identity = identityOf(exe);
        if (!identity)
            continue;
        seen = true;
        // An executable replaced while it runs (an update) shows its old path with this mark.
        QString path = QFile::symLinkTarget(QFile::decodeName(exe));
        if (path.endsWith(u" (deleted)"_s))
            path.chop(10);
        if (std::any_of(services.cbegin(), services.cend(), [&](const ServiceFile& service) {
                return service.identity == *identity || (!path.isEmpty() && service.path == path);
            }))
            return KorvaneListenerProgram::service;
    }
    return seen ? KorvaneListenerProgram::other : KorvaneListenerProgram::unseen;
}

class SystemListenerOwnerLookup final : public KorvaneListenerOwnerLookup {
public:
    QCoro::Task<std::optional<QList<KorvaneListenerOwner>>> listenerOwners(QString listenAddress,
                                                                         QStringList serviceExecutables) override
    {
        auto look = [listenAddress, serviceExecutables] () -> std::optional<QList<KorvaneListenerOwner>> {
            const KorvaneSocketTable table;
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
            const QHash<quint64, QList<qint32>> holders =
                services.isEmpty() ? QHash<quint64, QList<qint32>>{} : table.holders(ownInodes, ownUser);
            QList<KorvaneListenerOwner> owners;
            for (const KorvaneListeningSocket& socket : *sockets) {
                const KorvaneListenerProgram program =
                    classify(holders.value(socket.inode), services, QByteArrayLiteral("/proc"));
                auto known = std::find_if(owners.begin(), owners.end(),
                                          [&socket](const KorvaneListenerOwner& owner) { return owner.uid == socket.uid; });
                if (known == owners.end()) {
                    owners.append({socket.uid, KorvaneSocketTable::userName(socket.uid).value_or(QString()), program});
                    continue;
                }
                if (program == KorvaneListenerProgram::other
                    || (program == KorvaneListenerProgram::service && known->program == KorvaneListenerProgram::unseen))
                    known->program = program;
            }
            return owners;
        };
        co_return co_await KorvaneBackground::run(std::move(look));
    }
};

} // namespace

std::shared_ptr<KorvaneListenerOwnerLookup> KorvaneListenerOwnerLookup::system()
{
    static const auto lookup = std::make_shared<SystemListenerOwnerLookup>();
    return lookup;
}
