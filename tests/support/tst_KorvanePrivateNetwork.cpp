// The network of a test's own, and the fall back to the machine's network where the system refuses
// a step of it: the test program carries on either way, on a loopback that works, and says which.
#include "KorvanePrivateNetwork.h"
#include "KorvaneTestHome.h"
#include "KorvaneTestTime.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr const char* childArgument = "--use-private-network";

// "net:[inode]": the same in two processes of one network namespace.
QString networkNamespace()
{
    char target[64] = {};
    const ssize_t length = ::readlink("/proc/self/ns/net", target, sizeof target - 1);
    return length > 0 ? QString::fromLatin1(target, length) : QString();
}

// A listener on the loopback address: there is none without loopback up.
bool loopbackListens()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool listens = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
        && ::listen(fd, 1) == 0;
    ::close(fd);
    return listens;
}

// The child's side: one line of what it found itself in.
int childMain()
{
    korvaneUsePrivateNetwork();
    std::printf("private=%d uid=%u listens=%d net=%s\n", korvaneInPrivateNetwork() ? 1 : 0, unsigned(::getuid()),
                loopbackListens() ? 1 : 0, qPrintable(networkNamespace()));
    return 0;
}

} // namespace

class TestKorvanePrivateNetwork : public QObject {
    Q_OBJECT

private slots:
    void carriesOnInTheNetworkItWasGiven_data();
    void carriesOnInTheNetworkItWasGiven();
};

void TestKorvanePrivateNetwork::carriesOnInTheNetworkItWasGiven_data()
{
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QString>("marker");
    QTest::addColumn<bool>("ownNetwork");
    QTest::addColumn<QString>("said");

    QTest::newRow("made") << QString() << QString() << true << QString();
    QTest::newRow("no namespace") << u"namespace"_s << QString() << false
                                  << u"no network of its own for this test (no namespace: "_s;
    QTest::newRow("namespace made, loopback refused")
        << u"loopback"_s << QString() << false
        << u"no network of its own for this test (its loopback could not be brought up: "_s;
    // Run again under dbus-run-session after a fall back: nothing more is tried or said.
    QTest::newRow("run again after a fall back") << u"loopback"_s << u"shared"_s << false << QString();
}

void TestKorvanePrivateNetwork::carriesOnInTheNetworkItWasGiven()
{
    QFETCH(QString, refused);
    QFETCH(QString, marker);
    QFETCH(bool, ownNetwork);
    QFETCH(QString, said);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"KORVANE_TEST_PRIVATE_NETWORK"_s);
    environment.remove(u"KORVANE_TEST_REFUSE_PRIVATE_NETWORK"_s);
    if (!refused.isEmpty())
        environment.insert(u"KORVANE_TEST_REFUSE_PRIVATE_NETWORK"_s, refused);
    if (!marker.isEmpty())
        environment.insert(u"KORVANE_TEST_PRIVATE_NETWORK"_s, marker);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(childArgument)});
    QVERIFY(child.waitForFinished(korvaneTestWait(20000)));
    const QString output = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed();
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError()).trimmed();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(errors));

    if (ownNetwork && errors.contains(u"(no namespace: "_s))
        QSKIP(qPrintable(u"this system gives a test no network of its own: "_s + errors));
    if (said.isEmpty())
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
    else
        QVERIFY2(errors.startsWith(said) && errors.endsWith(u"relies on the lock on its port"_s), qPrintable(errors));
    const QString sameNetwork = u" net="_s + networkNamespace();
    const QString expected = u"private=%1 uid=%2 listens=1"_s.arg(ownNetwork ? 1 : 0).arg(::getuid());
    QVERIFY2(output.startsWith(expected), qPrintable(output));
    // The child is in a network of its own, or in the test's.
    QCOMPARE(output.endsWith(sameNetwork), !ownNetwork);
}

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], childArgument) == 0)
        return childMain();
    KorvaneTestHome home;
    QCoreApplication app(argc, argv);
    TestKorvanePrivateNetwork tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_KorvanePrivateNetwork.moc"
