#include "KorvaneProcessTable.h"

#include "KorvaneText.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <limits>
#include <optional>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Reads a whole file the kernel generates on demand (its reported size is 0).
QByteArray readWholeFile(const QByteArray& path)
{
    QByteArray content;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return content;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        content.append(buffer, count);
    }
    ::close(fd);
    return content;
}

std::optional<qint32> processIdentifier(const QString& name)
{
    if (name.isEmpty() || !std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    const auto value = KorvaneText::parseInteger(name);
    if (!value || *value <= 0 || *value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(*value);
}

// Process file descriptors through the system calls themselves (the C library's header lacks
// C++ linkage on the systems we build on).
int openProcess(qint32 pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0U));
}

int signalProcess(int pidfd, int signal)
{
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0U));
}

} // namespace

QByteArray KorvaneProcessIdentity::encoded() const
{
    return boot + ' ' + QByteArray::number(pid) + ' ' + QByteArray::number(startTime) + '\n';
}

std::optional<KorvaneProcessIdentity> KorvaneProcessIdentity::decoded(const QByteArray& text)
{
    const QList<QByteArray> fields = text.trimmed().split(' ');
    if (fields.size() != 3 || fields[0].isEmpty())
        return std::nullopt;
    bool pidOK = false;
    bool startOK = false;
    const int pid = fields[1].toInt(&pidOK);
    const quint64 startTime = fields[2].toULongLong(&startOK);
    if (!pidOK || !startOK || pid <= 0)
        return std::nullopt;
    return KorvaneProcessIdentity{fields[0], pid, startTime};
}

KorvaneProcessTable::KorvaneProcessTable(QString procRoot)
    : m_procRoot(std::move(procRoot))
{
}

QByteArray KorvaneProcessTable::encodedArguments(const QStringList& arguments)
{
    QByteArray encoded;
    for (const QString& argument : arguments) {
        encoded += QFile::encodeName(argument);
        encoded += '\0';
    }
    return encoded;
}

bool KorvaneProcessTable::isOwnedBy(const QByteArray& status, uid_t uid)
{
    for (const QByteArray& line : status.split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        // "Uid:" real, effective, saved set, file system.
        const QList<QByteArray> fields = line.mid(4).simplified().split(' ');
        if (fields.size() < 2)
            return false;
        bool realOK = false;
        bool effectiveOK = false;
        const qulonglong real = fields[0].toULongLong(&realOK);
        const qulonglong effective = fields[1].toULongLong(&effectiveOK);
        return realOK && effectiveOK && real == uid && effective == uid;
    }
    return false;
}

QByteArray KorvaneProcessTable::readEntry(qint32 pid, const char* name) const
{
    return readWholeFile(QFile::encodeName(m_procRoot) + '/' + QByteArray::number(pid) + '/' + name);
}

QByteArray KorvaneProcessTable::bootIdentifier() const
{
    return readWholeFile(QFile::encodeName(m_procRoot) + "/sys/kernel/random/boot_id").trimmed();
}

std::optional<quint64> KorvaneProcessTable::startTimeIn(const QByteArray& stat)
{
    // "PID (NAME) STATE PPID ...": the name may hold blanks and parentheses, the fields after
    // its last parenthesis never do. The state is the 3rd field, the start time the 22nd.
    const qsizetype nameEnd = stat.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(nameEnd + 1).simplified().split(' ');
    constexpr qsizetype startTimeField = 22 - 3;
    if (fields.size() <= startTimeField)
        return std::nullopt;
    bool ok = false;
    const quint64 value = fields[startTimeField].toULongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

std::optional<KorvaneProcessIdentity> KorvaneProcessTable::identityOf(qint32 pid) const
{
    if (pid <= 0)
        return std::nullopt;
    const std::optional<quint64> startTime = startTimeIn(readEntry(pid, "stat"));
    const QByteArray boot = bootIdentifier();
    if (!startTime || boot.isEmpty())
        return std::nullopt;
    return KorvaneProcessIdentity{boot, pid, *startTime};
}

bool KorvaneProcessTable::stillRuns(const KorvaneProcessIdentity& process, uid_t uid) const
{
    if (process.pid <= 0 || !isOwnedBy(readEntry(process.pid, "status"), uid))
        return false;
    return identityOf(process.pid) == process;
}

bool KorvaneProcessTable::stillMatches(qint32 pid, const QStringList& arguments, uid_t uid) const
{
    if (pid <= 0 || arguments.isEmpty())
        return false;
    if (!isOwnedBy(readEntry(pid, "status"), uid))
        return false;
    return readEntry(pid, "cmdline") == encodedArguments(arguments);
}

QList<qint32> KorvaneProcessTable::matchingProcessIdentifiers(const QStringList& arguments, uid_t uid) const
{
    QList<qint32> found;
    const QStringList names = QDir(m_procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const auto pid = processIdentifier(name);
        if (pid && stillMatches(*pid, arguments, uid))
            found.append(*pid);
    }
    std::sort(found.begin(), found.end());
    return found;
}

namespace {

// Sends `signal` to `pid` if `stillOurs()` holds for it, never to a process that took its id
// meanwhile. Returns whether it was sent.
template <typename Check>
bool signalPinned(qint32 pid, int signal, Check stillOurs)
{
    if (pid <= 0)
        return false;
    // Holding a process file descriptor pins the process: if it exits and its id is reused
    // between the check and the signal, the signal goes nowhere instead of to the newcomer.
    const int pidfd = openProcess(pid);
    if (pidfd < 0 && errno != ENOSYS)
        return false; // gone
    bool signalled = false;
    if (stillOurs())
        signalled = (pidfd >= 0 ? signalProcess(pidfd, signal) : ::kill(pid, signal)) == 0;
    if (pidfd >= 0)
        ::close(pidfd);
    return signalled;
}

} // namespace

int KorvaneProcessTable::signalIfStillMatching(const QList<qint32>& pids, const QStringList& arguments, uid_t uid, int signal) const
{
    int signalled = 0;
    for (const qint32 pid : pids) {
        if (signalPinned(pid, signal, [&] { return stillMatches(pid, arguments, uid); }))
            ++signalled;
    }
    return signalled;
}

bool KorvaneProcessTable::signalIfStillRunning(const KorvaneProcessIdentity& process, uid_t uid, int signal) const
{
    return signalPinned(process.pid, signal, [&] { return stillRuns(process, uid); });
}
