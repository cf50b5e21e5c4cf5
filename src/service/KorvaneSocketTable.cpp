/*
 * Finds out which sockets listen on a local TCP address and which processes hold them, by reading
 * the kernel's text tables and the descriptor links under the proc folder. listenersFor() turns an
 * address into target hosts and a port, has parseListeners() decode each table, and keeps the
 * sockets that would take such a connection. The inode numbers it returns are the link to the
 * second half: holders() searches the user's processes for them, and holds() asks one process
 * about one inode. Input that cannot be read gives an absent value or is skipped, so an empty list
 * of listeners means that a table was read and nothing in it matched.
 */
#include "KorvaneSocketTable.h"

#include "KorvaneFileDescriptor.h"
#include "KorvaneText.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The state column's value for a socket that listens.
constexpr quint64 listenState = 0x0A;

std::optional<quint64> hexNumber(const QByteArray& text)
{
    // Sixteen hexadecimal digits are 64 bits, the most that the result can hold.
    if (text.isEmpty() || text.size() > 16)
        return std::nullopt;
    bool ok = false;
    const quint64 value = text.toULongLong(&ok, 16);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<quint64> decimalNumber(const QByteArray& text)
{
    // The digits are checked first because toULongLong() alone also accepts a sign and surrounding
    // white space. A value too large for 64 bits passes this test and is refused by ok below.
    if (text.isEmpty() || !std::all_of(text.cbegin(), text.cend(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    bool ok = false;
    const quint64 value = text.toULongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

// The kernel prints an address as the 32-bit words of its network-order bytes, each word read in
// the machine's own byte order and written as eight hexadecimal digits.
std::optional<QHostAddress> address(const QByteArray& hex)
{
    // Eight digits are one word, an IPv4 address; thirty-two are the four words of an IPv6 one.
    if (hex.size() != 8 && hex.size() != 32)
        return std::nullopt;
    quint8 bytes[16] {};
    for (qsizetype word = 0; word * 8 < hex.size(); ++word) {
        const auto value = hexNumber(hex.mid(word * 8, 8));
        if (!value)
            return std::nullopt;
        const quint32 machineWord = static_cast<quint32>(*value);
        // Copying the word as it lies in memory restores the network-order bytes on either kind of
        // machine. On a little-endian one, "0100007F" becomes the number 0x0100007F, whose bytes
        // in memory are 7F 00 00 01, which is 127.0.0.1.
        std::memcpy(bytes + word * 4, &machineWord, 4);
    }
    if (hex.size() == 8)
        return QHostAddress(qFromBigEndian<quint32>(bytes));
    return QHostAddress(bytes);
}

// "ADDRESS:PORT", the port as four hexadecimal digits.
bool readEndpoint(const QByteArray& text, KorvaneListeningSocket& into)
{
    const qsizetype colon = text.indexOf(':');
    if (colon < 0)
        return false;
    const auto host = address(text.first(colon));
    const auto port = hexNumber(text.sliced(colon + 1));
    // Exactly four digits keep the port within 16 bits, so the cast below loses nothing:
    // "0100007F:1F90" has its colon at 8 and 13 - 8 - 1 = 4 digits after it, and 1F90 is port
    // 8080.
    if (!host || !port || text.size() - colon - 1 != 4)
        return false;
    into.address = *host;
    into.port = static_cast<quint16>(*port);
    return true;
}

std::optional<QByteArray> readTable(const QString& path)
{
    // O_CLOEXEC keeps the descriptor from leaking into a program started while the table is being
    // read.
    KorvaneFileDescriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (!file.isOpen())
        return std::nullopt;
    QByteArray content;
    if (file.readAll(content) != 0)
        return std::nullopt;
    return content;
}

// Whether a socket bound to `bound` takes connections made to `target`.
bool takesConnectionsTo(const QHostAddress& bound, const QHostAddress& target)
{
    if (bound.isEqual(target, QHostAddress::ConvertV4MappedToIPv4))
        return true;
    if (target.protocol() == QHostAddress::IPv4Protocol && bound == QHostAddress(QHostAddress::AnyIPv4))
        return true;
    // The IPv6 wildcard takes IPv6 connections, and IPv4 ones unless bound to IPv6 only.
    return bound == QHostAddress(QHostAddress::AnyIPv6);
}

// Calls `visit` with the inode of each socket that process `pid` holds open, while it returns
// true; a process of another user than `uid`, or one whose descriptors cannot be read, has none.
template <typename Visit>
void forEachSocket(const QByteArray& procRoot, qint32 pid, uid_t uid, Visit&& visit)
{
    const QByteArray process = procRoot + '/' + QByteArray::number(pid);
    struct stat entry {};
    if (::stat(process.constData(), &entry) != 0 || entry.st_uid != uid)
        return;
    const QByteArray fdFolder = process + "/fd";
    DIR* folder = ::opendir(fdFolder.constData());
    if (!folder)
        return;
    // Closes the folder on every way out from here, also when the visitor ends the walk early.
    const auto closeFolder = qScopeGuard([folder] { ::closedir(folder); });
    while (const dirent* item = ::readdir(folder)) {
        if (item->d_name[0] == '.')
            continue;
        const QByteArray link = fdFolder + '/' + item->d_name;
        char target[64];
        // readlink() cuts a long target short without saying so and adds no terminating zero. A
        // result that fills the buffer may therefore be cut and is skipped; a socket link, with at
        // most 20 digits of inode, fits easily.
        const ssize_t length = ::readlink(link.constData(), target, sizeof target);
        if (length <= 0 || length >= ssize_t(sizeof target))
            continue;
        const QByteArray text(target, length);
        if (!text.startsWith("socket:[") || !text.endsWith(']'))
            continue;
        bool ok = false;
        // Nine characters surround the number, eight before and one after: "socket:[12345]" has
        // 14, so five are taken from position 8.
        const quint64 inode = text.mid(8, text.size() - 9).toULongLong(&ok);
        if (ok && !visit(inode))
            return;
    }
}

} // namespace

KorvaneSocketTable::KorvaneSocketTable(QString procRoot)
    : m_procRoot(std::move(procRoot))
{
}

QList<KorvaneListeningSocket> KorvaneSocketTable::parseListeners(const QByteArray& table)
{
    // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode …"
    QList<KorvaneListeningSocket> sockets;
    for (const QByteArray& line : table.split('\n')) {
        // The kernel pads its columns with spaces; simplified() reduces each run to one, so that
        // the field positions hold. Field 3 is the state, 7 the user id and 9 the inode. The
        // header is dropped because its first field, "sl", has no colon at the end.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 10 || !fields[0].endsWith(':'))
            continue;
        const auto state = hexNumber(fields[3]);
        if (!state || *state != listenState)
            continue;
        KorvaneListeningSocket socket;
        const auto uid = decimalNumber(fields[7]);
        const auto inode = decimalNumber(fields[9]);
        // The user id is checked against the range of uid_t before it is narrowed, since a larger
        // number would wrap round to some other user's id.
        if (!readEndpoint(fields[1], socket) || !uid || *uid > std::numeric_limits<uid_t>::max() || !inode)
            continue;
        socket.uid = static_cast<uid_t>(*uid);
        socket.inode = *inode;
        sockets.append(socket);
    }
    return sockets;
}

std::optional<QList<KorvaneListeningSocket>> KorvaneSocketTable::listenersFor(const QString& listenAddress) const
{
    // The last colon separates the port, because an IPv6 host has colons of its own: "[::1]:8080"
    // splits into "[::1]" and "8080", and the brackets are then removed. A colon at position 0
    // means an empty host and is refused.
    const qsizetype colon = listenAddress.lastIndexOf(u':');
    if (colon <= 0)
        return std::nullopt;
    const auto port = KorvaneText::parseInteger(listenAddress.sliced(colon + 1));
    if (!port || *port <= 0 || *port > 65535)
        return std::nullopt;
    QString host = listenAddress.first(colon);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.sliced(1, host.size() - 2);
    QList<QHostAddress> targets;
    if (host == u"localhost")
        targets = {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)};
    else if (QHostAddress parsed; parsed.setAddress(host))
        targets = {parsed};
    else
        return std::nullopt;

    const auto tcp = readTable(m_procRoot + QStringLiteral("/net/tcp"));
    const auto tcp6 = readTable(m_procRoot + QStringLiteral("/net/tcp6"));
    // One table is enough, as a system without IPv6 has no tcp6. Only when both fail is the answer
    // absent rather than empty.
    if (!tcp && !tcp6)
        return std::nullopt;
    QList<KorvaneListeningSocket> found;
    // The kernel writes a table a page at a time and carries on from where it thinks the last page
    // ended: when sockets come and go in between (a busy machine), a line may be written twice.
    // One socket is one inode, however often it was listed.
    QSet<quint64> seen;
    for (const auto& table : {tcp, tcp6}) {
        if (!table)
            continue;
        for (const KorvaneListeningSocket& socket : parseListeners(*table)) {
            if (socket.port != *port)
                continue;
            // Testing all targets together adds a socket once even when it takes connections for
            // both loopback addresses, as one on the IPv6 wildcard does.
            if (!std::any_of(targets.cbegin(), targets.cend(),
                             [&socket](const QHostAddress& target) { return takesConnectionsTo(socket.address, target); }))
                continue;
            // Inode 0 identifies no socket, so rows that carry it are not taken for repeats of
            // each other.
            if (socket.inode != 0 && seen.contains(socket.inode))
                continue;
            seen.insert(socket.inode);
            found.append(socket);
        }
    }
    return found;
}

QHash<quint64, QList<qint32>> KorvaneSocketTable::holders(const QSet<quint64>& inodes, uid_t uid) const
{
    QHash<quint64, QList<qint32>> found;
    if (inodes.isEmpty())
        return found;
    const QByteArray root = QFile::encodeName(m_procRoot);
    const QStringList names = QDir(m_procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QList<qint32> pids;
    for (const QString& name : names) {
        const auto pid = KorvaneText::parseInteger(name);
        if (pid && *pid > 0 && *pid <= std::numeric_limits<qint32>::max())
            pids.append(static_cast<qint32>(*pid));
    }
    // Sorted as numbers, because the folder lists names as text, with "10" before "9". The lists
    // built below inherit this order.
    std::sort(pids.begin(), pids.end());
    for (const qint32 pid : std::as_const(pids)) {
        forEachSocket(root, pid, uid, [&](quint64 inode) {
            if (inodes.contains(inode)) {
                QList<qint32>& list = found[inode];
                // A process may have several descriptors for one socket. Processes are visited one
                // after another, so a repeat can only be the last entry.
                if (list.isEmpty() || list.constLast() != pid)
                    list.append(pid);
            }
            // Never stops early: one process may hold more than one of the wanted sockets.
            return true;
        });
    }
    return found;
}

bool KorvaneSocketTable::holds(qint32 pid, quint64 inode, uid_t uid) const
{
    bool held = false;
    forEachSocket(QFile::encodeName(m_procRoot), pid, uid, [&](quint64 socket) {
        // The walk stops at the first match, so a later descriptor cannot overwrite a true result.
        held = socket == inode;
        return !held;
    });
    return held;
}

std::optional<QString> KorvaneSocketTable::userName(uid_t uid)
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf() gives -1 when the system sets no limit.
    if (size <= 0)
        size = 16384;
    std::vector<char> buffer(static_cast<size_t>(size));
    struct passwd entry {};
    struct passwd* result = nullptr;
    // A user id without an entry is not an error to getpwuid_r(): it returns 0 and leaves result
    // null. The name points into the buffer, so it is copied into a QString before the buffer goes
    // away.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result) != 0 || !result || !result->pw_name
        || !*result->pw_name)
        return std::nullopt;
    return QString::fromLocal8Bit(result->pw_name);
}
