#include "KorvaneListenerOwnerLookup.h"
#include "KorvaneSocketTable.h"
#include "KorvaneTestMain.h"
#include "KorvaneTestPorts.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString fixtureRoot = QStringLiteral(KORVANE_FIXTURES_DIR "/proc");

QList<uid_t> owners(const QList<KorvaneListeningSocket>& sockets)
{
    QList<uid_t> uids;
    for (const KorvaneListeningSocket& socket : sockets)
        uids.append(socket.uid);
    return uids;
}

} // namespace

class TestKorvaneSocketTable : public QObject {
    Q_OBJECT

private slots:
    void parseListeners();
    void listenersFor_data();
    void listenersFor();
    void unreadableTables();
    void aSocketListedTwiceIsOneSocket();
    void anotherUsersListenerIsSeenAsTheirs();
    void ourListenerIsToldByItsProcess();
    void holdersAreFoundOncePerSocket();
};

// The fixtures are tables as the kernel writes them on a little-endian machine.
void TestKorvaneSocketTable::parseListeners()
{
    QFile tcp(fixtureRoot + u"/net/tcp"_s);
    QVERIFY(tcp.open(QIODevice::ReadOnly));
    const QList<KorvaneListeningSocket> sockets = KorvaneSocketTable::parseListeners(tcp.readAll());
    // The header, the connected socket, the garbled line and the one with a name for its owner
    // are not listening sockets that can be read.
    const QList<KorvaneListeningSocket> expected {
        {QHostAddress(u"127.0.0.1"_s), 43200, 1000, 41231},
        {QHostAddress(u"0.0.0.0"_s), 22, 0, 18021},
        {QHostAddress(u"127.0.0.2"_s), 43200, 1003, 41232},
        {QHostAddress(u"127.0.0.1"_s), 43201, 1004, 41233},
        {QHostAddress(u"0.0.0.0"_s), 43200, 1005, 41234},
    };
    QCOMPARE(sockets, expected);

    QFile tcp6(fixtureRoot + u"/net/tcp6"_s);
    QVERIFY(tcp6.open(QIODevice::ReadOnly));
    const QList<KorvaneListeningSocket> sockets6 = KorvaneSocketTable::parseListeners(tcp6.readAll());
    const QList<KorvaneListeningSocket> expected6 {
        {QHostAddress(u"::"_s), 43200, 1006, 61231},
        {QHostAddress(u"::1"_s), 43200, 1007, 61232},
        {QHostAddress(u"::ffff:127.0.0.1"_s), 43200, 1008, 61233},
    };
    QCOMPARE(sockets6, expected6);

    QVERIFY(KorvaneSocketTable::parseListeners({}).isEmpty());
    QVERIFY(KorvaneSocketTable::parseListeners("   0: 0100007F:A8C0 00000000:0000 0A\n").isEmpty());
    // An address of the wrong length, a port of the wrong length.
    QVERIFY(KorvaneSocketTable::parseListeners("   0: 0100007F00:A8C0 00000000:0000 0A 0:0 00:0 0 1000 0 5 1\n").isEmpty());
    QVERIFY(KorvaneSocketTable::parseListeners("   0: 0100007F:A8C00 00000000:0000 0A 0:0 00:0 0 1000 0 5 1\n").isEmpty());
}

void TestKorvaneSocketTable::listenersFor_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QList<uid_t>>("uids");

    // 127.0.0.1 itself, the IPv4 wildcard, the IPv6 wildcard and the v4-mapped 127.0.0.1; not
    // 127.0.0.2, not ::1, not port 43201, not the connected socket.
    QTest::newRow("IPv4 loopback") << u"127.0.0.1:43200"_s << QList<uid_t>{1000, 1005, 1006, 1008};
    QTest::newRow("IPv6 loopback") << u"[::1]:43200"_s << QList<uid_t>{1006, 1007};
    QTest::newRow("both loopbacks") << u"localhost:43200"_s << QList<uid_t>{1000, 1005, 1006, 1007, 1008};
    QTest::newRow("another port") << u"127.0.0.1:43201"_s << QList<uid_t>{1004};
    QTest::newRow("nothing listens") << u"127.0.0.1:9"_s << QList<uid_t>{};
}

void TestKorvaneSocketTable::listenersFor()
{
    QFETCH(QString, address);
    QFETCH(QList<uid_t>, uids);
    const auto sockets = KorvaneSocketTable(fixtureRoot).listenersFor(address);
    QVERIFY(sockets);
    QCOMPARE(owners(*sockets), uids);
}

void TestKorvaneSocketTable::unreadableTables()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(!KorvaneSocketTable(dir.path()).listenersFor(u"127.0.0.1:43200"_s));

    // One table is enough.
    QVERIFY(QDir(dir.path()).mkpath(u"net"_s));
    QVERIFY(QFile::copy(fixtureRoot + u"/net/tcp6"_s, dir.filePath(u"net/tcp6"_s)));
    const auto sockets = KorvaneSocketTable(dir.path()).listenersFor(u"127.0.0.1:43200"_s);
    QVERIFY(sockets);
    QCOMPARE(owners(*sockets), (QList<uid_t>{1006, 1008}));

    for (const QString& address : {u"127.0.0.1"_s, u"127.0.0.1:"_s, u"127.0.0.1:70000"_s, u"host.example:43200"_s, u":43200"_s})
        QVERIFY2(!KorvaneSocketTable(fixtureRoot).listenersFor(address), qPrintable(address));
}

// A table read while sockets come and go may list a socket twice (the kernel writes it a page at
// a time and carries on from a position that moved): it is still one socket.
void TestKorvaneSocketTable::aSocketListedTwiceIsOneSocket()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(u"net"_s));
    QFile table(dir.filePath(u"net/tcp"_s));
    QVERIFY(table.open(QIODevice::WriteOnly));
    table.write(
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:A8C0 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 41231 1 0 100 0 0 10 0\n"
        "   1: 00000000:A8C0 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1005        0 41234 1 0 100 0 0 10 0\n"
        "   1: 00000000:A8C0 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1005        0 41234 1 0 100 0 0 10 0\n"
        "   2: 0100007F:A8C0 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 41231 1 0 100 0 0 10 0\n");
    table.close();
    const auto sockets = KorvaneSocketTable(dir.path()).listenersFor(u"127.0.0.1:43200"_s);
    QVERIFY(sockets);
    QCOMPARE(owners(*sockets), (QList<uid_t>{1000, 1005}));
    QCOMPARE(sockets->at(0).inode, 41231u);
    QCOMPARE(sockets->at(1).inode, 41234u);
}

// The real tables: a socket that a process of another user listens on is theirs, ours is ours.
void TestKorvaneSocketTable::anotherUsersListenerIsSeenAsTheirs()
{
    if (::getuid() != 0)
        QSKIP("listening as another user needs root");
    constexpr uid_t nobody = 65534;
    const quint16 port = korvaneFreeLoopbackPort();
    QVERIFY(port != 0);
    const QString address = u"127.0.0.1:"_s + QString::number(port);

    {
        // The child becomes nobody, opens the listening socket, and keeps it while it sleeps.
        QProcess foreign;
        foreign.setChildProcessModifier([port] {
            if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                ::_exit(126);
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in where {};
            where.sin_family = AF_INET;
            where.sin_port = htons(port);
            where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || ::listen(fd, 1) != 0)
                ::_exit(125);
        });
        foreign.start(u"/bin/sleep"_s, {u"30"_s});
        QVERIFY(foreign.waitForStarted());
        const auto stop = qScopeGuard([&foreign] {
            foreign.kill();
            foreign.waitForFinished(2000);
        });
        QTRY_VERIFY(!korvaneLoopbackPortIsFree(port));

        const auto sockets = KorvaneSocketTable().listenersFor(address);
        QVERIFY(sockets);
        QCOMPARE(owners(*sockets), QList<uid_t>{nobody});
        const auto found =
            QCoro::waitFor(KorvaneListenerOwnerLookup::system()->listenerOwners(address, {u"/bin/sleep"_s}, foreign.processId()));
        QVERIFY(found);
        QCOMPARE(found->size(), 1);
        QCOMPARE(found->constFirst().uid, nobody);
        QCOMPARE(found->constFirst().userName, KorvaneSocketTable::userName(nobody).value_or(QString()));
        // Only a process of our own user shows what it holds.
        QVERIFY(found->constFirst().holders.isEmpty());
        QVERIFY(found->constFirst().program == KorvaneListenerProgram::unseen);
        QCOMPARE(KorvaneSocketTable::userName(0), std::optional<QString>(u"root"_s));
    }

    QTcpServer ours;
    QVERIFY(ours.listen(QHostAddress::LocalHost, port));
    const auto mine = KorvaneSocketTable().listenersFor(address);
    QVERIFY(mine);
    QCOMPARE(owners(*mine), QList<uid_t>{::getuid()});
}

// What holds our own socket is seen: this test program, told from the service by being the
// process Korvane started, or by the file it runs, whatever its name. Any other is another
// program, named by its executable.
void TestKorvaneSocketTable::ourListenerIsToldByItsProcess()
{
    QTcpServer ours;
    QVERIFY(ours.listen(QHostAddress::LocalHost, 0));
    const QString address = u"127.0.0.1:"_s + QString::number(ours.serverPort());
    QTemporaryDir home;
    const QString me = QCoreApplication::applicationFilePath();
    const QString link = home.filePath(u"korvane"_s);
    QVERIFY(QFile::link(me, link));
    const qint64 myself = QCoreApplication::applicationPid();
    const struct {
        QStringList services;
        qint64 started;
        KorvaneListenerProgram program;
    } cases[] = {
        {{me}, 0, KorvaneListenerProgram::service},
        {{u"/nonexistent/korvane"_s, link}, 0, KorvaneListenerProgram::service},
        // Started by Korvane from another file (a wrapper script that replaced itself).
        {{u"/bin/sh"_s}, myself, KorvaneListenerProgram::service},
        {{}, myself, KorvaneListenerProgram::service},
        {{u"/bin/sh"_s}, 0, KorvaneListenerProgram::other},
        {{u"/bin/sh"_s}, myself + 1, KorvaneListenerProgram::other},
        {{}, 0, KorvaneListenerProgram::other},
        {{u"/nonexistent/korvane"_s}, 0, KorvaneListenerProgram::other},
    };
    for (const auto& row : cases) {
        const auto found =
            QCoro::waitFor(KorvaneListenerOwnerLookup::system()->listenerOwners(address, row.services, row.started));
        const QString label = row.services.join(u' ') + u" started "_s + QString::number(row.started);
        QVERIFY2(found, qPrintable(label));
        QCOMPARE(found->size(), 1);
        const KorvaneListenerOwner& owner = found->constFirst();
        QCOMPARE(owner.uid, ::geteuid());
        QVERIFY2(owner.program == row.program, qPrintable(label));
        QCOMPARE(owner.holders, QList<qint32>{qint32(myself)});
        QCOMPARE(owner.sockets.size(), 1);
        QCOMPARE(owner.executable, row.program == KorvaneListenerProgram::other ? me : QString());
    }
}

// Which processes hold a socket is found once, by reading every process's descriptors: while
// the holder found still holds the socket, later lookups read that one's alone (a process that
// took it up since is not looked for). Once the holder has let it go, or for a new socket, the
// holders are looked for again.
void TestKorvaneSocketTable::holdersAreFoundOncePerSocket()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QDir proc(root.path());
    const QString program = root.filePath(u"web-server"_s);
    QFile programFile(program);
    QVERIFY(programFile.open(QIODevice::WriteOnly));
    programFile.close();
    const auto setSocket = [&](quint64 inode) {
        QVERIFY(proc.mkpath(u"net"_s));
        QFile tcp(root.filePath(u"net/tcp"_s));
        QVERIFY(tcp.open(QIODevice::WriteOnly | QIODevice::Truncate));
        tcp.write("  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
                  "   0: 0100007F:A8C0 00000000:0000 0A 00000000:00000000 00:00000000 00000000 "
                  + QByteArray::number(::geteuid()) + " 0 " + QByteArray::number(inode)
                  + " 1 0000000000000000 100 0 0 10 0\n");
    };
    // A process of ours, holding these descriptors.
    const auto setProcess = [&](qint32 pid, const QStringList& descriptors) {
        const QString folder = QString::number(pid);
        QDir(root.filePath(folder)).removeRecursively();
        QVERIFY(proc.mkpath(folder + u"/fd"_s));
        QVERIFY(QFile::link(program, root.filePath(folder + u"/exe"_s)));
        for (qsizetype fd = 0; fd < descriptors.size(); ++fd)
            QVERIFY(QFile::link(descriptors[fd], root.filePath(folder + u"/fd/"_s + QString::number(fd))));
    };
    const auto lookup = KorvaneListenerOwnerLookup::reading(root.path());
    const auto holders = [&](qint64 started = 0) -> std::optional<KorvaneListenerOwner> {
        const auto found = QCoro::waitFor(lookup->listenerOwners(u"127.0.0.1:43200"_s, {u"/nonexistent/korvane"_s}, started));
        if (!found || found->size() != 1)
            return std::nullopt;
        return found->constFirst();
    };

    setSocket(9001);
    setProcess(100, {u"/dev/null"_s, u"socket:[9001]"_s});
    setProcess(200, {u"/dev/null"_s, u"socket:[5]"_s});
    auto owner = holders();
    QVERIFY(owner);
    QCOMPARE(owner->holders, QList<qint32>{100});
    QCOMPARE(owner->sockets, QList<quint64>{9001});
    QVERIFY(owner->program == KorvaneListenerProgram::other);
    QCOMPARE(owner->executable, program);

    // Another process takes the same socket up (a child it was handed to): not looked for.
    setProcess(300, {u"socket:[9001]"_s});
    owner = holders();
    QCOMPARE(owner->holders, QList<qint32>{100});
    // The process Korvane started is told from what is remembered as well.
    owner = holders(100);
    QVERIFY(owner->program == KorvaneListenerProgram::service);

    // The first one lets it go: the holders are looked for again.
    setProcess(100, {u"/dev/null"_s});
    owner = holders();
    QCOMPARE(owner->holders, QList<qint32>{300});
    QVERIFY(holders(300)->program == KorvaneListenerProgram::service);

    // Another socket listens in its place.
    setSocket(9002);
    setProcess(200, {u"socket:[9002]"_s});
    owner = holders();
    QCOMPARE(owner->sockets, QList<quint64>{9002});
    QCOMPARE(owner->holders, QList<qint32>{200});
}

KORVANE_TEST_MAIN(TestKorvaneSocketTable)
#include "tst_KorvaneSocketTable.moc"
