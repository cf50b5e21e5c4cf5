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
    void anotherUsersListenerIsSeenAsTheirs();
    void ourListenerIsToldByItsProgram();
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
        const auto found = QCoro::waitFor(KorvaneListenerOwnerLookup::system()->listenerOwners(address, {u"/bin/sleep"_s}));
        QVERIFY(found);
        QCOMPARE(*found, (QList<KorvaneListenerOwner>{{nobody, KorvaneSocketTable::userName(nobody).value_or(QString())}}));
        QCOMPARE(KorvaneSocketTable::userName(0), std::optional<QString>(u"root"_s));
    }

    QTcpServer ours;
    QVERIFY(ours.listen(QHostAddress::LocalHost, port));
    const auto mine = KorvaneSocketTable().listenersFor(address);
    QVERIFY(mine);
    QCOMPARE(owners(*mine), QList<uid_t>{::getuid()});
}

// What holds our own socket is seen: this test program, told from the service by the file it
// runs, whatever its name. With no service executable present nothing is told apart.
void TestKorvaneSocketTable::ourListenerIsToldByItsProgram()
{
    QTcpServer ours;
    QVERIFY(ours.listen(QHostAddress::LocalHost, 0));
    const QString address = u"127.0.0.1:"_s + QString::number(ours.serverPort());
    QTemporaryDir home;
    const QString me = QCoreApplication::applicationFilePath();
    const QString link = home.filePath(u"korvane"_s);
    QVERIFY(QFile::link(me, link));
    const struct {
        QStringList services;
        KorvaneListenerProgram program;
    } cases[] = {
        {{me}, KorvaneListenerProgram::service},
        {{u"/nonexistent/korvane"_s, link}, KorvaneListenerProgram::service},
        {{u"/bin/sh"_s}, KorvaneListenerProgram::other},
        {{}, KorvaneListenerProgram::unseen},
        {{u"/nonexistent/korvane"_s}, KorvaneListenerProgram::unseen},
    };
    for (const auto& row : cases) {
        const auto found = QCoro::waitFor(KorvaneListenerOwnerLookup::system()->listenerOwners(address, row.services));
        QVERIFY(found);
        QCOMPARE(found->size(), 1);
        QCOMPARE(found->constFirst().uid, ::geteuid());
        QVERIFY2(found->constFirst().program == row.program, qPrintable(row.services.join(u' ')));
    }
}

KORVANE_TEST_MAIN(TestKorvaneSocketTable)
#include "tst_KorvaneSocketTable.moc"
