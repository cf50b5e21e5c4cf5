#include "KorvanePrivateFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

bool isLink(const QByteArray& path)
{
    struct stat entry {};
    return ::lstat(path.constData(), &entry) == 0 && S_ISLNK(entry.st_mode);
}

// Checks that the open file or folder is of the expected kind (S_IFREG or S_IFDIR) and the user's
// own, and narrows its mode to `mode`. Reached through a link, whatever is amiss is the link's
// fault (ELOOP): it leads to something that is not Korvane's to write.
int makeOwnPrivate(int descriptor, mode_t kind, mode_t mode, bool throughLink)
{
    struct stat info {};
    if (::fstat(descriptor, &info) != 0)
        return errno;
    int error = 0;
    if ((info.st_mode & S_IFMT) != kind)
        error = kind == S_IFDIR ? ENOTDIR : S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    else if (info.st_uid != ::geteuid())
        error = EPERM;
    if (error)
        return throughLink ? ELOOP : error;
    if ((info.st_mode & 07777) != mode && ::fchmod(descriptor, mode) != 0)
        return errno;
    return 0;
}

// A temporary of the file `target`: "." + target + ".tmp-" + the random suffix, which is a 64-bit
// number in lower-case hexadecimal (1 to 16 digits).
const QByteArray temporaryInfix = QByteArrayLiteral(".tmp-");

QByteArray temporaryName(const QByteArray& target, quint64 suffix)
{
    return '.' + target + temporaryInfix + QByteArray::number(suffix, 16);
}

// Whether `entry` is a temporary name of the file whose temporaries start with `prefix`
// (".NAME.tmp-"), its suffix in exactly the form temporaryName() writes.
bool isTemporaryName(const char* entry, const QByteArray& prefix)
{
    const QByteArrayView name(entry);
    if (!name.startsWith(prefix))
        return false;
    const QByteArrayView suffix = name.sliced(prefix.size());
    if (suffix.isEmpty() || suffix.size() > 16)
        return false;
    for (const char c : suffix) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    // The number as written has no leading zero (0 itself aside).
    return suffix.size() == 1 || suffix.front() != '0';
}

// Removes the temporaries of `target` in the open folder that a crash left behind: plain files of
// the user's own, not written to for korvaneStaleTemporaryAge. Best effort: what cannot be read or
// removed stays, and the write goes on.
void removeStaleTemporaries(int folder, const QByteArray& target)
{
    // A description of the folder of its own: reading it moves no offset the caller shares.
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return;
    DIR* entries = ::fdopendir(listing);
    if (!entries) {
        ::close(listing);
        return;
    }
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const auto staleAge = std::chrono::duration_cast<std::chrono::seconds>(korvaneStaleTemporaryAge).count();
    const QByteArray prefix = '.' + target + temporaryInfix;
    while (const struct dirent* entry = ::readdir(entries)) {
        if (!isTemporaryName(entry->d_name, prefix))
            continue;
        struct stat info {};
        // The entry itself: a link is looked at, never followed.
        if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
            continue;
        // Written to lately (or, by a clock set back, in the future): a write may be under way.
        if (now.tv_sec - info.st_mtim.tv_sec < staleAge)
            continue;
        ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(entries);
}

} // namespace

int korvaneMakePrivateFolders(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return 0;
    if (info.exists() || info.isSymLink())
        return ENOTDIR;
    const QString parent = info.absolutePath();
    if (parent != info.absoluteFilePath()) {
        if (const int error = korvaneMakePrivateFolders(parent))
            return error;
    }
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

std::expected<KorvaneFileDescriptor, int> korvaneOpenPrivateFolder(const QString& path, bool create, KorvaneFolderUse use,
                                                                   KorvaneLinks links)
{
    const QByteArray native = QFile::encodeName(path);
    const bool shared = use == KorvaneFolderUse::Shared;
    const bool follow = shared || links == KorvaneLinks::FollowedToOwn;
    if (create) {
        if (const int error = korvaneMakePrivateFolders(path))
            // A link that leads nowhere reads as "something in the way": tell it apart.
            return std::unexpected(!shared && isLink(native) ? ELOOP : error);
    }
    KorvaneFileDescriptor folder(::open(native.constData(), O_RDONLY | O_DIRECTORY | (follow ? 0 : O_NOFOLLOW) | O_CLOEXEC));
    if (!folder.isOpen()) {
        const int error = errno;
        if (!shared && isLink(native))
            return std::unexpected(ELOOP);
        if (error == ENOENT && !create)
            return KorvaneFileDescriptor();
        return std::unexpected(error);
    }
    if (shared)
        return folder;
    if (const int error = makeOwnPrivate(folder.get(), S_IFDIR, 0700, follow && isLink(native)))
        return std::unexpected(error);
    return folder;
}

int korvaneReplacePrivateFile(int folder, const QString& name, QByteArrayView bytes, KorvaneFolderUse use)
{
    const QByteArray target = QFile::encodeName(name);
    if (use == KorvaneFolderUse::Own)
        removeStaleTemporaries(folder, target);
    // A hidden name of its own beside the file: nothing that reads the folder takes it for the file.
    QByteArray temporary;
    KorvaneFileDescriptor file;
    for (int attempt = 0; attempt < 8 && !file.isOpen(); ++attempt) {
        temporary = temporaryName(target, QRandomGenerator::global()->generate64());
        // Created with its final mode (the creation mask can only narrow it); O_EXCL never follows
        // a link, whatever appears at the name meanwhile.
        file = KorvaneFileDescriptor(::openat(folder, temporary.constData(),
                                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file.isOpen() && errno != EEXIST)
            return errno;
    }
    if (!file.isOpen())
        return EEXIST;
    int error = 0;
    // A creation mask wider than 077 leaves 600 as it is; a narrower one (0400) is undone.
    if (::fchmod(file.get(), 0600) != 0)
        error = errno;
    if (!error)
        error = file.writeAll(bytes);
    if (!error && ::fsync(file.get()) != 0)
        error = errno;
    file.reset();
    if (!error && ::renameat(folder, temporary.constData(), folder, target.constData()) != 0)
        error = errno;
    if (error)
        ::unlinkat(folder, temporary.constData(), 0);
    return error;
}

std::expected<void, QString> korvaneWritePrivateFile(const QString& path, QByteArrayView bytes)
{
    const QFileInfo info(path);
    const QString folderPath = info.absolutePath();
    const auto folder = korvaneOpenPrivateFolder(folderPath, true);
    if (!folder)
        return std::unexpected(korvanePrivateFileProblem(folderPath, folder.error()));
    if (const int error = korvaneReplacePrivateFile(folder->get(), info.fileName(), bytes))
        return std::unexpected(korvanePrivateFileProblem(path, error));
    return {};
}

int korvaneMakeFilePrivate(const QString& path, KorvaneLinks links)
{
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL never follows a link: a new file is made only where nothing is.
    KorvaneFileDescriptor created(::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (created.isOpen())
        return ::fchmod(created.get(), 0600) == 0 ? 0 : errno;
    if (errno != EEXIST)
        return errno;
    // Opened for reading only, and without waiting (a pipe in the place), to see what is there.
    const bool follow = links == KorvaneLinks::FollowedToOwn;
    const KorvaneFileDescriptor existing(
        ::open(native.constData(), O_RDONLY | (follow ? 0 : O_NOFOLLOW) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!existing.isOpen())
        return isLink(native) ? ELOOP : errno;
    return makeOwnPrivate(existing.get(), S_IFREG, 0600, follow && isLink(native));
}

QString korvanePrivateFileProblem(const QString& path, int error)
{
    switch (error) {
    case ELOOP:
        return u"%1 is a symbolic link, and Korvane writes only to files and folders of its own"_s.arg(path);
    case ENOTDIR:
        return u"%1 is not a folder, or something other than a folder is in its way"_s.arg(path);
    case EISDIR:
        return u"%1 is a folder, not a file"_s.arg(path);
    case EINVAL:
        return u"%1 is not a plain file"_s.arg(path);
    case EPERM:
        return u"%1 belongs to another user"_s.arg(path);
    default:
        return u"%1: %2"_s.arg(path, QString::fromLocal8Bit(std::strerror(error)));
    }
}

KorvanePrivateFileMask::KorvanePrivateFileMask()
    : m_previous(::umask(077))
{
}

KorvanePrivateFileMask::~KorvanePrivateFileMask()
{
    ::umask(static_cast<mode_t>(m_previous));
}
