#include "KorvaneRuntimeLogFile.h"

#include "KorvaneFileDescriptor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QStandardPaths>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <limits>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString reason(int error)
{
    return qt_error_string(error);
}

KorvaneRuntimeLogError failure(const QString& sentence)
{
    return KorvaneRuntimeLogError{sentence};
}

// Sets the mode of a folder entry that is known not to be a link, without following one should it
// have been swapped in since.
int setMode(int dirfd, const QByteArray& name, mode_t mode)
{
    if (::fchmodat(dirfd, name.constData(), mode, AT_SYMLINK_NOFOLLOW) == 0)
        return 0;
    if (errno != EOPNOTSUPP && errno != ENOTSUP)
        return errno;
    // Without /proc the C library cannot change a mode without following links; the entry was
    // checked to be no link just before.
    if (::fchmodat(dirfd, name.constData(), mode, 0) == 0)
        return 0;
    return errno;
}

} // namespace

// The disk side of the history. Its fields never change, so the worker may use it without locks.
class KorvaneRuntimeLogFile::Disk {
public:
    Disk(const QString& path, qint64 maxBytes, int backupCount)
        : filePath(path)
        , folderPath(QFileInfo(path).absolutePath())
        , fileName(QFileInfo(path).fileName())
        , maxBytes(std::max<qint64>(maxBytes, 1))
        , backupCount(std::max(backupCount, 0))
    {
    }

    QString backupName(int number) const { return fileName + u'.' + QString::number(number); }
    QString pathOf(const QString& name) const { return QDir(folderPath).filePath(name); }

    KorvaneRuntimeLogResult<QList<KorvaneRuntimeLogEntry>> loadRecent(int limit) const;
    KorvaneRuntimeLogResult<void> append(const QList<KorvaneRuntimeLogEntry>& entries) const;

    const QString filePath;
    const QString folderPath;
    const QString fileName;
    const qint64 maxBytes;
    const int backupCount;

private:
    KorvaneRuntimeLogResult<KorvaneFileDescriptor> prepareFolder() const;
    KorvaneRuntimeLogResult<void> prepareFile(int dirfd) const;
    KorvaneRuntimeLogResult<KorvaneFileDescriptor> prepare() const;
    KorvaneRuntimeLogResult<void> rotate(int dirfd) const;
    // The whole content of one file of the history; nothing when it does not exist.
    KorvaneRuntimeLogResult<std::optional<QByteArray>> readWhole(int dirfd, const QString& name) const;
};

KorvaneRuntimeLogResult<KorvaneFileDescriptor> KorvaneRuntimeLogFile::Disk::prepareFolder() const
{
    const QByteArray folder = QFile::encodeName(folderPath);
    if (fileName.isEmpty())
        return std::unexpected(failure(u"“%1” does not name a file for the activity log."_s.arg(filePath)));

    // Missing folders are made from the top down with mode 700. Folders above the log folder may
    // be links (a data folder on another disk, say) and are used as they are.
    for (qsizetype slash = folder.indexOf('/', 1); ; slash = folder.indexOf('/', slash + 1)) {
        const bool last = slash < 0;
        const QByteArray prefix = last ? folder : folder.left(slash);
        const QString shown = QFile::decodeName(prefix);
        struct stat info {};
        const int found = last ? ::lstat(prefix.constData(), &info) : ::stat(prefix.constData(), &info);
        if (found == 0) {
            if (last && S_ISLNK(info.st_mode))
                return std::unexpected(failure(
                    u"The activity log folder “%1” is a symbolic link. Korvane keeps its history only in a real folder."_s.arg(shown)));
            if (!S_ISDIR(info.st_mode))
                return std::unexpected(failure(u"“%1” is not a folder, so the activity log cannot be kept there."_s.arg(shown)));
        } else if (errno != ENOENT) {
            return std::unexpected(failure(u"The folder “%1” could not be checked: %2."_s.arg(shown, reason(errno))));
        } else if (::mkdir(prefix.constData(), 0700) != 0 && errno != EEXIST) {
            return std::unexpected(failure(u"The folder “%1” could not be created: %2."_s.arg(shown, reason(errno))));
        }
        if (last)
            break;
    }

    if (const int error = setMode(AT_FDCWD, folder, 0700))
        return std::unexpected(failure(
            u"The permissions of the activity log folder “%1” could not be set: %2."_s.arg(folderPath, reason(error))));
    KorvaneFileDescriptor dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) {
        const int error = errno;
        if (error == ELOOP)
            return std::unexpected(failure(
                u"The activity log folder “%1” is a symbolic link. Korvane keeps its history only in a real folder."_s.arg(folderPath)));
        return std::unexpected(failure(u"The activity log folder “%1” could not be opened: %2."_s.arg(folderPath, reason(error))));
    }
    return dir;
}

KorvaneRuntimeLogResult<void> KorvaneRuntimeLogFile::Disk::prepareFile(int dirfd) const
{
    const QByteArray name = QFile::encodeName(fileName);
    struct stat info {};
    if (::fstatat(dirfd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            return std::unexpected(failure(u"The activity log “%1” could not be checked: %2."_s.arg(filePath, reason(errno))));
        // O_EXCL never follows a link: a link that appears meanwhile makes this fail, not write.
        KorvaneFileDescriptor created(::openat(dirfd, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (created.get() < 0 && errno != EEXIST)
            return std::unexpected(failure(u"The activity log “%1” could not be created: %2."_s.arg(filePath, reason(errno))));
        if (::fstatat(dirfd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return std::unexpected(failure(u"The activity log “%1” could not be checked: %2."_s.arg(filePath, reason(errno))));
    }
    if (S_ISLNK(info.st_mode))
        return std::unexpected(failure(
            u"The activity log “%1” is a symbolic link. Korvane writes its history only to a real file."_s.arg(filePath)));
    if (!S_ISREG(info.st_mode))
        return std::unexpected(failure(u"The activity log “%1” is not a regular file."_s.arg(filePath)));
    if (const int error = setMode(dirfd, name, 0600))
        return std::unexpected(failure(u"The permissions of the activity log “%1” could not be set: %2."_s.arg(filePath, reason(error))));
    return {};
}

KorvaneRuntimeLogResult<KorvaneFileDescriptor> KorvaneRuntimeLogFile::Disk::prepare() const
{
    auto dir = prepareFolder();
    if (!dir)
        return dir;
    if (auto file = prepareFile(dir->get()); !file)
        return std::unexpected(file.error());
    return dir;
}

KorvaneRuntimeLogResult<void> KorvaneRuntimeLogFile::Disk::rotate(int dirfd) const
{
    if (backupCount == 0) {
        // No history is kept: the full live file simply starts over.
        if (::unlinkat(dirfd, QFile::encodeName(fileName).constData(), 0) != 0 && errno != ENOENT)
            return std::unexpected(failure(u"The activity log “%1” could not be deleted: %2."_s.arg(filePath, reason(errno))));
        return prepareFile(dirfd);
    }
    for (int number = backupCount; number >= 1; --number) {
        const QString source = number == 1 ? fileName : backupName(number - 1);
        const QString target = backupName(number);
        const QByteArray sourceName = QFile::encodeName(source);
        const QByteArray targetName = QFile::encodeName(target);
        struct stat info {};
        if (::fstatat(dirfd, targetName.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0
            && ::unlinkat(dirfd, targetName.constData(), 0) != 0) {
            const int error = errno;
            return std::unexpected(failure(u"The old activity log “%1” could not be deleted: %2."_s.arg(pathOf(target), reason(error))));
        }
        if (::fstatat(dirfd, sourceName.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0
            && ::renameat(dirfd, sourceName.constData(), dirfd, targetName.constData()) != 0) {
            const int error = errno;
            return std::unexpected(failure(
                u"The activity log “%1” could not be moved to “%2”: %3."_s.arg(pathOf(source), pathOf(target), reason(error))));
        }
    }
    return prepareFile(dirfd);
}

KorvaneRuntimeLogResult<std::optional<QByteArray>> KorvaneRuntimeLogFile::Disk::readWhole(int dirfd, const QString& name) const
{
    // Read rather than mapped: a mapped file that another program cuts short would bring the
    // application down, and a full history is read in a few milliseconds.
    KorvaneFileDescriptor file(::openat(dirfd, QFile::encodeName(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        const int error = errno;
        if (error == ENOENT)
            return std::optional<QByteArray>();
        if (error == ELOOP)
            return std::unexpected(failure(
                u"The activity log “%1” is a symbolic link. Korvane reads its history only from real files."_s.arg(pathOf(name))));
        return std::unexpected(failure(u"The activity log “%1” could not be read: %2."_s.arg(pathOf(name), reason(error))));
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        const int error = errno;
        return std::unexpected(failure(u"The activity log “%1” could not be read: %2."_s.arg(pathOf(name), reason(error))));
    }
    if (!S_ISREG(info.st_mode))
        return std::unexpected(failure(u"The activity log “%1” is not a regular file."_s.arg(pathOf(name))));

    QByteArray content;
    content.reserve(static_cast<qsizetype>(info.st_size));
    if (const int error = file.readAll(content))
        return std::unexpected(failure(u"The activity log “%1” could not be read: %2."_s.arg(pathOf(name), reason(error))));
    return std::optional<QByteArray>(std::move(content));
}

KorvaneRuntimeLogResult<QList<KorvaneRuntimeLogEntry>> KorvaneRuntimeLogFile::Disk::loadRecent(int limit) const
{
    if (limit < 1)
        return QList<KorvaneRuntimeLogEntry>();
    auto dir = prepare();
    if (!dir)
        return std::unexpected(dir.error());

    // Every file is read first, oldest first, so that a file that cannot be read fails the whole
    // load rather than leaving a gap in the middle of the history.
    QList<QByteArray> contents;
    for (int number = backupCount; number >= 0; --number) {
        auto content = readWhole(dir->get(), number == 0 ? fileName : backupName(number));
        if (!content)
            return std::unexpected(content.error());
        if (*content)
            contents.append(std::move(**content));
    }

    // Only the newest `limit` entries are wanted, so lines are decoded from the end backwards
    // and the rest is never parsed. Lines that do not decode are skipped.
    QList<KorvaneRuntimeLogEntry> newestFirst;
    for (auto content = contents.crbegin(); content != contents.crend() && newestFirst.size() < limit; ++content) {
        const QByteArrayView bytes(*content);
        qsizetype end = bytes.size();
        while (end > 0 && newestFirst.size() < limit) {
            const qsizetype feed = bytes.first(end).lastIndexOf('\n');
            const qsizetype start = feed + 1;
            if (start < end) {
                auto entry = KorvaneRuntimeLogEntry::decodeLine(bytes.sliced(start, end - start));
                if (entry)
                    newestFirst.append(std::move(*entry));
            }
            end = std::max<qsizetype>(feed, 0);
        }
    }
    std::reverse(newestFirst.begin(), newestFirst.end());
    return newestFirst;
}

KorvaneRuntimeLogResult<void> KorvaneRuntimeLogFile::Disk::append(const QList<KorvaneRuntimeLogEntry>& entries) const
{
    // Every line is encoded first; one that cannot be is left out, the others are written.
    QList<QByteArray> lines;
    lines.reserve(entries.size());
    std::optional<KorvaneRuntimeLogError> firstError;
    for (const KorvaneRuntimeLogEntry& entry : entries) {
        auto encoded = entry.encodedLine();
        if (!encoded) {
            if (!firstError)
                firstError = failure(encoded.error().message);
            continue;
        }
        lines.append(std::move(*encoded));
        lines.last().append('\n');
    }
    if (lines.isEmpty())
        return firstError ? KorvaneRuntimeLogResult<void>(std::unexpected(*firstError)) : KorvaneRuntimeLogResult<void>{};

    auto dir = prepare();
    if (!dir)
        return std::unexpected(dir.error());

    const QByteArray name = QFile::encodeName(fileName);
    const auto open = [&]() -> KorvaneRuntimeLogResult<KorvaneFileDescriptor> {
        KorvaneFileDescriptor file(::openat(dir->get(), name.constData(), O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (file.get() < 0)
            return std::unexpected(failure(u"The activity log “%1” could not be opened: %2."_s.arg(filePath, reason(errno))));
        return file;
    };
    const auto sizeOf = [&](const KorvaneFileDescriptor& file) -> KorvaneRuntimeLogResult<qint64> {
        struct stat info {};
        if (::fstat(file.get(), &info) != 0)
            return std::unexpected(failure(u"The activity log “%1” could not be checked: %2."_s.arg(filePath, reason(errno))));
        if (!S_ISREG(info.st_mode))
            return std::unexpected(failure(u"The activity log “%1” is not a regular file."_s.arg(filePath)));
        return static_cast<qint64>(info.st_size);
    };

    auto file = open();
    if (!file)
        return std::unexpected(file.error());
    auto size = sizeOf(*file);
    if (!size)
        return std::unexpected(size.error());

    // The lines that go into the live file as it is now, written at once.
    QByteArray pending;
    // The file's size before `pending`, and with it.
    qint64 written = *size;
    qint64 planned = *size;
    const auto writePending = [&]() -> KorvaneRuntimeLogResult<void> {
        if (pending.isEmpty())
            return {};
        // A line cut short by a crash would swallow the next line written after it; closing it
        // first keeps the new entries readable (the cut line alone stays unreadable and is
        // skipped on load).
        if (written > 0) {
            char last = '\n';
            if (::pread(file->get(), &last, 1, written - 1) == 1 && last != '\n')
                pending.prepend('\n');
        }
        if (const int error = file->writeAll(pending)) {
            // Take back partly written lines, so that the next entry does not join them.
            if (::ftruncate(file->get(), written) != 0) {
                // Nothing more can be done; the damaged line will be skipped when the history loads.
            }
            return std::unexpected(failure(u"The activity log “%1” could not be written: %2."_s.arg(filePath, reason(error))));
        }
        written += pending.size();
        planned = written;
        pending.clear();
        return {};
    };

    for (const QByteArray& line : std::as_const(lines)) {
        // Rotated before the line that would take a non-empty file past the limit, never after.
        if (planned > 0 && planned + line.size() > maxBytes) {
            if (auto flushed = writePending(); !flushed)
                return flushed;
            file->reset();
            if (auto rotated = rotate(dir->get()); !rotated)
                return rotated;
            file = open();
            if (!file)
                return std::unexpected(file.error());
            size = sizeOf(*file);
            if (!size)
                return std::unexpected(size.error());
            written = planned = *size;
        }
        pending.append(line);
        planned += line.size();
    }
    if (auto flushed = writePending(); !flushed)
        return flushed;
    return firstError ? KorvaneRuntimeLogResult<void>(std::unexpected(*firstError)) : KorvaneRuntimeLogResult<void>{};
}

namespace {

// Runs one job of disk work and hands its result to a future; an exception (memory running
// out) becomes an error result instead of ending the worker.
template <typename R, typename Work>
void fulfil(QPromise<R>& promise, Work&& work)
{
    try {
        promise.addResult(work());
    } catch (const std::bad_alloc&) {
        promise.addResult(R(std::unexpect, KorvaneRuntimeLogError{u"There is not enough memory to use the activity log."_s}));
    } catch (const std::exception& exception) {
        promise.addResult(R(std::unexpect, KorvaneRuntimeLogError{
            u"The activity log failed unexpectedly: %1."_s.arg(QString::fromLocal8Bit(exception.what()))}));
    }
    promise.finish();
}

} // namespace

QString KorvaneRuntimeLogFile::defaultFilePath()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath();
    return QDir(base).filePath(u"Korvane/logs/activity.jsonl"_s);
}

QUrl KorvaneRuntimeLogFile::defaultFileURL()
{
    return QUrl::fromLocalFile(defaultFilePath());
}

KorvaneRuntimeLogFile::KorvaneRuntimeLogFile(const QString& filePath, qint64 maxBytes, int backupCount)
    : m_disk(std::make_shared<const Disk>(QDir::cleanPath(QFileInfo(filePath).absoluteFilePath()), maxBytes, backupCount))
    , m_worker(std::make_unique<QThreadPool>())
{
    // One thread, so the work runs one call at a time in the order of the calls.
    m_worker->setMaxThreadCount(1);
}

KorvaneRuntimeLogFile::~KorvaneRuntimeLogFile()
{
    // A disk that did not take the writes by the deadline given to waitForWrites() is not waited
    // for again: the calls own what they use and are left to end with the process.
    if (!m_worker->waitForDone(m_stuck ? 0 : -1))
        (void)m_worker.release();
}

QString KorvaneRuntimeLogFile::filePath() const
{
    return m_disk->filePath;
}

qint64 KorvaneRuntimeLogFile::maxBytes() const
{
    return m_disk->maxBytes;
}

int KorvaneRuntimeLogFile::backupCount() const
{
    return m_disk->backupCount;
}

QStringList KorvaneRuntimeLogFile::rotatedFilePaths() const
{
    QStringList paths;
    for (int number = 1; number <= m_disk->backupCount; ++number)
        paths.append(m_disk->pathOf(m_disk->backupName(number)));
    return paths;
}

std::optional<QUrl> KorvaneRuntimeLogFile::fileURL() const
{
    return QUrl::fromLocalFile(m_disk->filePath);
}

QFuture<KorvaneRuntimeLogResult<QList<KorvaneRuntimeLogEntry>>> KorvaneRuntimeLogFile::loadRecent(int limit)
{
    using Result = KorvaneRuntimeLogResult<QList<KorvaneRuntimeLogEntry>>;
    auto promise = std::make_shared<QPromise<Result>>();
    promise->start();
    QFuture<Result> future = promise->future();
    m_worker->start([promise, disk = m_disk, limit]() {
        fulfil(*promise, [&] { return disk->loadRecent(limit); });
    });
    return future;
}

QFuture<KorvaneRuntimeLogResult<void>> KorvaneRuntimeLogFile::append(const KorvaneRuntimeLogEntry& entry)
{
    return appendAll({entry});
}

QFuture<KorvaneRuntimeLogResult<void>> KorvaneRuntimeLogFile::appendAll(QList<KorvaneRuntimeLogEntry> entries)
{
    using Result = KorvaneRuntimeLogResult<void>;
    auto promise = std::make_shared<QPromise<Result>>();
    promise->start();
    QFuture<Result> future = promise->future();
    m_worker->start([promise, disk = m_disk, entries = std::move(entries)]() {
        fulfil(*promise, [&] { return disk->append(entries); });
    });
    return future;
}

bool KorvaneRuntimeLogFile::waitForWrites(QDeadlineTimer deadline)
{
    const qint64 remaining = deadline.remainingTime();
    const bool done = m_worker->waitForDone(remaining < 0 ? -1 : int(std::min<qint64>(remaining, std::numeric_limits<int>::max())));
    m_stuck = !done;
    return done;
}
