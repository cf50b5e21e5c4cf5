/*
 * Checks how the application finds out whether a local X display accepts connections, and when it
 * picks the xcb platform because of that. The probe is tested against real listening sockets, and
 * against display names that are malformed, remote or unused. The platform choice is driven
 * through environment variables alone, so each row sets up its own environment, calls
 * choosePlatform() and compares both the answer and the resulting QT_QPA_PLATFORM. The variables
 * are put back when a row ends, even after a failed comparison.
 */
#include "KorvaneMenuApp.h"
#include "KorvaneTestMain.h"

#include <QApplication>
#include <QFileInfo>
#include <QLocalServer>
#include <QRandomGenerator>

using namespace Qt::StringLiterals;

namespace {

// Sets or clears environment variables for one test and restores them afterwards.
class Environment {
public:
    void set(const char* name, const QByteArray& value)
    {
        remember(name);
        qputenv(name, value);
    }
    void unset(const char* name)
    {
        remember(name);
        qunsetenv(name);
    }
    // nullopt marks a variable that was not set before; it is removed again rather than left
    // behind empty.
    ~Environment()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                qputenv(name.constData(), *value);
            else
                qunsetenv(name.constData());
        }
    }

private:
    void remember(const char* name)
    {
        // Only the first value seen is kept. After two calls of set() for one name, the second
        // would otherwise record the test's own value as the original.
        for (const auto& saved : m_saved) {
            if (saved.first == name)
                return;
        }
        m_saved.append({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
    }
    QList<std::pair<QByteArray, std::optional<QByteArray>>> m_saved;
};

// An X display's socket that accepts connections, as an X server listens: in the abstract
// namespace or as a file under /tmp/.X11-unix.
class FakeXDisplay {
public:
    explicit FakeXDisplay(bool abstract)
    {
        // bounded() excludes its upper end, so the number lies between 50000 and 59999, far above
        // the usual display numbers.
        number = QString::number(QRandomGenerator::global()->bounded(50000, 60000));
        m_server.setSocketOptions(abstract ? QLocalServer::AbstractNamespaceOption : QLocalServer::NoOptions);
        // The folder belongs to the X servers; a test never creates it.
        if (!abstract && !QFileInfo(u"/tmp/.X11-unix"_s).isWritable())
            return;
        listening = m_server.listen(u"/tmp/.X11-unix/X"_s + number);
    }
    QString number;
    // Stays false when the folder is not writable or listening fails; the test then decides
    // whether to skip or to fail.
    bool listening = false;

private:
    QLocalServer m_server;
};

} // namespace

class TestKorvaneMenuApp : public QObject {
    Q_OBJECT

private slots:
    void localDisplays_data();
    void localDisplays();
    void reachableDisplay();
    void platformChoice_data();
    void platformChoice();
};

void TestKorvaneMenuApp::localDisplays_data()
{
    QTest::addColumn<QString>("display");
    QTest::newRow("empty") << QString();
    QTest::newRow("no number") << u":"_s;
    QTest::newRow("letters") << u":x"_s;
    QTest::newRow("remote host") << u"example.org:0"_s;
    // A host name rules a display out even when it means this machine: such a display is reached
    // over TCP, not through the local socket.
    QTest::newRow("tcp loopback") << u"localhost:10.0"_s;
    QTest::newRow("path") << u"/tmp/.X11-unix/X0"_s;
    // A well-formed local name, so only the attempt to connect can turn it down.
    QTest::newRow("nobody listens") << u":59999"_s;
}

void TestKorvaneMenuApp::localDisplays()
{
    QFETCH(QString, display);
    QVERIFY(!KorvaneMenuApp::isLocalXDisplayReachable(display));
}

void TestKorvaneMenuApp::reachableDisplay()
{
    for (const bool abstract : {true, false}) {
        FakeXDisplay display(abstract);
        if (!display.listening) {
            // The abstract socket needs no folder, so failing to listen there is an error; the
            // file variant is merely passed over.
            QVERIFY2(!abstract, "cannot listen on an abstract socket");
            continue;
        }
        // Three spellings of one display, for example :50123, :50123.0 with a screen number, and
        // unix:50123.
        QVERIFY(KorvaneMenuApp::isLocalXDisplayReachable(u":"_s + display.number));
        QVERIFY(KorvaneMenuApp::isLocalXDisplayReachable(u":"_s + display.number + u".0"_s));
        QVERIFY(KorvaneMenuApp::isLocalXDisplayReachable(u"unix:"_s + display.number));
    }
}

void TestKorvaneMenuApp::platformChoice_data()
{
    QTest::addColumn<QByteArray>("platform");
    QTest::addColumn<QByteArray>("waylandDisplay");
    QTest::addColumn<QByteArray>("sessionType");
    QTest::addColumn<bool>("xReachable");
    QTest::addColumn<bool>("chosen");
    QTest::newRow("wayland with XWayland") << QByteArray() << QByteArray("wayland-0") << QByteArray("wayland") << true << true;
    QTest::newRow("session type only") << QByteArray() << QByteArray() << QByteArray("wayland") << true << true;
    // A platform already set wins even though an X display is reachable.
    QTest::newRow("user's choice stays") << QByteArray("wayland") << QByteArray("wayland-0") << QByteArray("wayland") << true << false;
    QTest::newRow("no X display") << QByteArray() << QByteArray("wayland-0") << QByteArray("wayland") << false << false;
    QTest::newRow("X11 session") << QByteArray() << QByteArray() << QByteArray("x11") << true << false;
}

void TestKorvaneMenuApp::platformChoice()
{
    QFETCH(QByteArray, platform);
    QFETCH(QByteArray, waylandDisplay);
    QFETCH(QByteArray, sessionType);
    QFETCH(bool, xReachable);
    QFETCH(bool, chosen);

    FakeXDisplay display(true);
    if (!display.listening)
        QSKIP("cannot listen on a display socket here");
    Environment environment;
    // An empty column stands for a variable that is not set.
    if (platform.isEmpty())
        environment.unset("QT_QPA_PLATFORM");
    else
        environment.set("QT_QPA_PLATFORM", platform);
    if (waylandDisplay.isEmpty())
        environment.unset("WAYLAND_DISPLAY");
    else
        environment.set("WAYLAND_DISPLAY", waylandDisplay);
    environment.set("XDG_SESSION_TYPE", sessionType);
    environment.set("DISPLAY", xReachable ? ":" + display.number.toLatin1() : QByteArray(":59998"));

    QCOMPARE(KorvaneMenuApp::choosePlatform(), chosen);
    // When nothing is chosen, the variable must be as the row left it. An unset one reads as an
    // empty array, which equals the empty column.
    QCOMPARE(qgetenv("QT_QPA_PLATFORM"), chosen ? QByteArray("xcb") : platform);
}

KORVANE_WIDGET_TEST_MAIN(TestKorvaneMenuApp)
#include "tst_KorvaneMenuApp.moc"
