#include "KorvanePrivateFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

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

std::expected<KorvaneFileDescriptor, int> korvaneOpenPrivateFolder(const QString& path, bool create, KorvaneFolderUse use)
{
    if (create) {
        if (const int error = korvaneMakePrivateFolders(path))
            return std::unexpected(error);
    }
    const int noFollow = use == KorvaneFolderUse::Own ? O_NOFOLLOW : 0;
    KorvaneFileDescriptor folder(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | noFollow | O_CLOEXEC));
    if (!folder.isOpen()) {
        const int error = errno;
        if (error == ENOENT && !create)
            return KorvaneFileDescriptor();
        // A link refused with O_DIRECTORY reads as "not a folder": tell it apart.
        struct stat entry {};
        if ((error == ENOTDIR || error == ELOOP) && ::lstat(QFile::encodeName(path).constData(), &entry) == 0)
            return std::unexpected(S_ISLNK(entry.st_mode) ? ELOOP : ENOTDIR);
        return std::unexpected(error);
    }
    if (use == KorvaneFolderUse::Shared)
        return folder;
    struct stat info {};
    if (::fstat(folder.get(), &info) != 0)
        return std::unexpected(errno);
    if (info.st_uid != ::geteuid())
        return std::unexpected(EPERM);
    if ((info.st_mode & 07777) != 0700 && ::fchmod(folder.get(), 0700) != 0)
        return std::unexpected(errno);
    return folder;
}

int korvaneReplacePrivateFile(int folder, const QString& name, QByteArrayView bytes)
{
    const QByteArray target = QFile::encodeName(name);
    // A hidden name of its own beside the file: nothing that reads the folder takes it for the file.
    QByteArray temporary;
    KorvaneFileDescriptor file;
    for (int attempt = 0; attempt < 8 && !file.isOpen(); ++attempt) {
        temporary = '.' + target + ".tmp-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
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

int korvaneMakeFilePrivate(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    KorvaneFileDescriptor created(::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (created.isOpen())
        return ::fchmod(created.get(), 0600) == 0 ? 0 : errno;
    if (errno != EEXIST)
        return errno;
    // Opened for reading only, and without waiting (a pipe in the place), to see what is there.
    const KorvaneFileDescriptor existing(::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!existing.isOpen())
        return errno;
    struct stat info {};
    if (::fstat(existing.get(), &info) != 0)
        return errno;
    if (S_ISDIR(info.st_mode))
        return EISDIR;
    if (!S_ISREG(info.st_mode))
        return EINVAL;
    if (info.st_uid != ::geteuid())
        return EPERM;
    if ((info.st_mode & 07777) != 0600 && ::fchmod(existing.get(), 0600) != 0)
        return errno;
    return 0;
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
