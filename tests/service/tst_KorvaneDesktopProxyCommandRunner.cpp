#include "KorvaneDesktopProxyCommandRunner.h"
#include "KorvaneDesktopProxyTestSupport.h"
#include "KorvanePACController.h"
#include "KorvaneTestHome.h"
#include "KorvaneTestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace KorvaneDesktopProxyTest;

namespace {

QString stateFolder()
{
    return QDir(KorvaneTestHome::current()->dataHome()).filePath(u"Korvane"_s);
}

QString stateFile()
{
    return QDir(stateFolder()).filePath(KorvaneDesktopProxyCommandRunner::stateFileName);
}

// What the record holds, read as written (a missing file holds nothing).
QJsonObject record()
{
    QFile file(stateFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QStringList recordedURLs()
{
    return record().value(u"korvane_urls"_s).toVariant().toStringList();
}

// The PAC address the router serves on `port`, and the URLs the store counts as its own with it.
QString portURL(int port)
{
    return u"http://127.0.0.1:%1/proxy.pac"_s.arg(port);
}

QSet<QString> knownURLs(int port)
{
    return {portURL(port), pacURL, localhostURL};
}

} // namespace

// The desktop's proxy settings in GIO's key file backend, a private key file in the test's own
// configuration folder, so neither a session bus nor a display is needed and the user's own
// settings are never touched. The gsettings tool sets them up and checks them, as another program
// would; the desktops whose setting cannot be changed, and dconf itself, are
// tst_KorvaneDesktopProxyDconf's.
class TestKorvaneDesktopProxyCommandRunner : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void answersAsTheToolsWould();
    void activateThenDeactivate_data();
    void activateThenDeactivate();
    void foreignURLIsLeftAlone_data();
    void foreignURLIsLeftAlone();
    void valuesRoundTrip();
    void followsChangesByAnotherProgram_data() { addChangeByAnotherProgramRows(); }
    void followsChangesByAnotherProgram() { KorvaneDesktopProxyTest::followsChangesByAnotherProgram(); }
    void stateFileIsPrivate();
    void linkedStateFolderIsRefused();
    void damagedRecordSwitchesToNoProxy();
    void movedPACAddressIsGivenBack_data();
    void movedPACAddressIsGivenBack();
    void urlFoundInPlaceAfterADamagedRecord();
    void urlSetByHandSinceIsLeftAlone();
    void recordOfURLsIsBounded();
};

void TestKorvaneDesktopProxyCommandRunner::initTestCase()
{
    qputenv("GSETTINGS_BACKEND", "keyfile");
    qunsetenv("GSETTINGS_SCHEMA_DIR");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QVERIFY2(!QStandardPaths::findExecutable(u"gsettings"_s).isEmpty(),
             "gsettings is missing; scripts/bootstrap installs libglib2.0-bin and gsettings-desktop-schemas");
    QCOMPARE(read(u"mode"_s), u"'none'"_s);
    QVERIFY(QFile::exists(KorvaneTestHome::current()->configHome() + u"/glib-2.0/settings/keyfile"_s)
            || read(u"autoconfig-url"_s) == u"''"_s);
}

void TestKorvaneDesktopProxyCommandRunner::init()
{
    QFile::remove(KorvaneTestHome::current()->configHome() + u"/glib-2.0/settings/keyfile"_s);
    QDir(stateFolder()).removeRecursively();
    QFile::remove(stateFolder());
}

void TestKorvaneDesktopProxyCommandRunner::answersAsTheToolsWould()
{
    KorvaneDesktopProxyCommandRunner runner;
    const auto order = runner.run(u"networksetup"_s, {u"-listnetworkserviceorder"_s});
    const auto nwi = runner.run(u"/usr/sbin/scutil"_s, {u"--nwi"_s});
    const auto all = runner.run(u"networksetup"_s, {u"-listallnetworkservices"_s});
    const auto proxy = runner.run(u"networksetup"_s, {u"-getautoproxyurl"_s, desktop});
    QVERIFY(order && nwi && all && proxy);
    QCOMPARE(order->status | nwi->status | all->status | proxy->status, 0);
    QCOMPARE(KorvanePACController::orderedNetworkServices(order->standardOutput),
             (QList<KorvaneNetworkService>{{desktop, u"desktop"_s, false}}));
    QCOMPARE(KorvanePACController::activeServiceNames(order->standardOutput, nwi->standardOutput), QStringList{desktop});
    QCOMPARE(KorvanePACController::networkServiceNames(all->standardOutput), QStringList{desktop});
    QCOMPARE(KorvanePACController::autoProxySettings(proxy->standardOutput), KorvaneAutoProxySettings{});

    // Anything else is refused without touching the desktop.
    const auto otherService = runner.run(u"networksetup"_s, {u"-getautoproxyurl"_s, u"Wi-Fi"_s});
    QVERIFY(otherService);
    QCOMPARE(otherService->status, 1);
    const auto otherCommand = runner.run(u"networksetup"_s, {u"-setwebproxy"_s, desktop, u"proxy"_s, u"80"_s});
    QVERIFY(otherCommand);
    QCOMPARE(otherCommand->status, 1);
    const auto otherState = runner.run(u"networksetup"_s, {u"-setautoproxystate"_s, desktop, u"maybe"_s});
    QVERIFY(otherState);
    QCOMPARE(otherState->status, 1);
    const auto otherTool = runner.run(u"/usr/bin/true"_s, {});
    QVERIFY(!otherTool);
    QCOMPARE(read(u"mode"_s), u"'none'"_s);
}

void TestKorvaneDesktopProxyCommandRunner::activateThenDeactivate_data()
{
    QTest::addColumn<QStringList>("before");   // key=value pairs of the proxy schema
    QTest::addColumn<KorvanePACApplyResult>("activated");
    QTest::addColumn<QString>("modeAfter");    // after deactivation
    QTest::addColumn<QString>("urlAfter");
    QTest::addColumn<QStringList>("keptURLs"); // the URLs the record still holds as Korvane's

    const KorvanePACApplyResult enabled{{desktop}, {}, {}, {}};
    const KorvanePACApplyResult verified{{}, {}, {}, {desktop}};
    QTest::newRow("no proxy") << QStringList{} << enabled << u"'none'"_s << quoted(pacURL) << QStringList{pacURL};
    QTest::newRow("manual proxy") << QStringList{u"mode='manual'"_s} << enabled << u"'manual'"_s << quoted(pacURL)
                                  << QStringList{pacURL};
    // Automatic mode without a URL is proxy discovery; it comes back as it was, without our URL.
    QTest::newRow("proxy discovery") << QStringList{u"mode='auto'"_s} << verified << u"'auto'"_s << u"''"_s
                                     << QStringList{};
    QTest::newRow("our older URL, switched off")
        << QStringList{u"mode='manual'"_s, u"autoconfig-url="_s + quoted(localhostURL)} << enabled << u"'manual'"_s
        << quoted(pacURL) << QStringList{pacURL};
    // Left on by a run that ended without switching off: nothing tells what came before.
    QTest::newRow("ours, left on") << QStringList{u"mode='auto'"_s, u"autoconfig-url="_s + quoted(pacURL)} << verified
                                   << u"'none'"_s << quoted(pacURL) << QStringList{};
}

void TestKorvaneDesktopProxyCommandRunner::activateThenDeactivate()
{
    QFETCH(QStringList, before);
    QFETCH(KorvanePACApplyResult, activated);
    QFETCH(QString, modeAfter);
    QFETCH(QString, urlAfter);
    QFETCH(QStringList, keptURLs);

    // A manual proxy's own settings are never touched.
    write(u"host"_s, u"'proxy.corp.example'"_s, proxySchema + u".http"_s);
    write(u"port"_s, u"3128"_s, proxySchema + u".http"_s);
    for (const QString& pair : before)
        write(pair.section(u'=', 0, 0), pair.section(u'=', 1));

    const KorvanePACController controller = KorvanePACController::live();
    KorvanePACOutcome outcome = controller.activate(pacURL, knownURLs());
    QVERIFY2(outcome.has_value(), qPrintable(outcome ? QString() : korvaneDescription(outcome.error())));
    QCOMPARE(*outcome, activated);
    QCOMPARE(read(u"mode"_s), u"'auto'"_s);
    QCOMPARE(read(u"autoconfig-url"_s), quoted(pacURL));

    outcome = controller.activate(pacURL, knownURLs());
    QVERIFY(outcome);
    QCOMPARE(*outcome, (KorvanePACApplyResult{{}, {}, {}, {desktop}}));

    outcome = controller.deactivate(knownURLs());
    QVERIFY2(outcome.has_value(), qPrintable(outcome ? QString() : korvaneDescription(outcome.error())));
    QCOMPARE(*outcome, (KorvanePACApplyResult{{}, {desktop}, {}, {}}));
    QCOMPARE(read(u"mode"_s), modeAfter);
    QCOMPARE(read(u"autoconfig-url"_s), urlAfter);
    QCOMPARE(read(u"host"_s, proxySchema + u".http"_s), u"'proxy.corp.example'"_s);
    QCOMPARE(read(u"port"_s, proxySchema + u".http"_s), u"3128"_s);
    // The mode given back is forgotten; a URL of ours left in place stays ours.
    QVERIFY(!record().contains(u"previous_mode"_s));
    QCOMPARE(recordedURLs(), keptURLs);
    QCOMPARE(QFile::exists(stateFile()), !keptURLs.isEmpty());

    // Switched off stays off; a URL of ours that is off is confirmed, an empty one is not ours.
    outcome = controller.deactivate(knownURLs());
    QVERIFY(outcome);
    const KorvanePACApplyResult secondOff =
        urlAfter == u"''" ? KorvanePACApplyResult{} : KorvanePACApplyResult{{}, {}, {}, {desktop}};
    QCOMPARE(*outcome, secondOff);
    QCOMPARE(read(u"mode"_s), modeAfter);
}

void TestKorvaneDesktopProxyCommandRunner::foreignURLIsLeftAlone_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("url");

    QTest::newRow("someone else's file, in use") << u"'auto'"_s << u"'http://wpad.corp.example/proxy.pac'"_s;
    QTest::newRow("someone else's file, not in use") << u"'manual'"_s << u"'http://wpad.corp.example/proxy.pac'"_s;
    // Only the exact text counts as ours; a line break must not make it read as ours.
    QTest::newRow("ours with a line break after it") << u"'auto'"_s << u"'http://127.0.0.1:43180/proxy.pac\\nx'"_s;
    QTest::newRow("ours with a blank before it") << u"'auto'"_s << u"' http://127.0.0.1:43180/proxy.pac'"_s;
}

void TestKorvaneDesktopProxyCommandRunner::foreignURLIsLeftAlone()
{
    QFETCH(QString, mode);
    QFETCH(QString, url);
    write(u"mode"_s, mode);
    write(u"autoconfig-url"_s, url);
    const QString storedURL = read(u"autoconfig-url"_s);

    const KorvanePACController controller = KorvanePACController::live();
    KorvanePACOutcome outcome = controller.activate(pacURL, knownURLs());
    QVERIFY(outcome);
    QCOMPARE(*outcome, (KorvanePACApplyResult{{}, {}, {u"skipped Desktop: existing PAC is not managed by Korvane"_s}, {}}));
    outcome = controller.deactivate(knownURLs());
    QVERIFY(outcome);
    QCOMPARE(*outcome, KorvanePACApplyResult{});
    QCOMPARE(read(u"mode"_s), mode);
    QCOMPARE(read(u"autoconfig-url"_s), storedURL);
    QVERIFY(!QFile::exists(stateFile()));
}

void TestKorvaneDesktopProxyCommandRunner::valuesRoundTrip()
{
    // Quotes, backslashes and characters beyond ASCII are written and read back exactly.
    KorvaneDesktopProxyCommandRunner runner;
    const QString value = u"http://127.0.0.1:43180/o'clock\\\"caf\u00e9\U0001F600.pac"_s;
    const auto set = runner.run(u"networksetup"_s, {u"-setautoproxyurl"_s, desktop, value});
    QVERIFY(set);
    QCOMPARE(set->status, 0);
    const auto get = runner.run(u"networksetup"_s, {u"-getautoproxyurl"_s, desktop});
    QVERIFY(get);
    QCOMPARE(KorvanePACController::autoProxySettings(get->standardOutput), (KorvaneAutoProxySettings{value, false}));

    // A PAC URL with a quote in it goes through the whole controller as well.
    write(u"autoconfig-url"_s, u"''"_s);
    const QString quotedPath = u"http://127.0.0.1:43180/o'clock.pac"_s;
    const auto outcome = KorvanePACController::live().activate(quotedPath, knownURLs());
    QVERIFY(outcome);
    QCOMPARE(*outcome, (KorvanePACApplyResult{{desktop}, {}, {}, {}}));
    QCOMPARE(read(u"autoconfig-url"_s), u"\"http://127.0.0.1:43180/o'clock.pac\""_s);
}

void TestKorvaneDesktopProxyCommandRunner::stateFileIsPrivate()
{
    write(u"mode"_s, u"'manual'"_s);
    // A link planted where the record goes is replaced, never written through.
    QDir().mkpath(stateFolder());
    QFile::setPermissions(stateFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                             | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    const QString victim = KorvaneTestHome::current()->path() + u"/victim"_s;
    {
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    QVERIFY(QFile::link(victim, stateFile()));

    const KorvanePACOutcome outcome = KorvanePACController::live().activate(pacURL, knownURLs());
    QVERIFY2(outcome.has_value(), qPrintable(outcome ? QString() : korvaneDescription(outcome.error())));
    QCOMPARE(read(u"mode"_s), u"'auto'"_s);

    QCOMPARE(korvaneEntryMode(stateFolder()), S_IFDIR | 0700);
    QCOMPARE(korvaneEntryMode(stateFile()), S_IFREG | 0600);
    QFile victimFile(victim);
    QVERIFY(victimFile.open(QIODevice::ReadOnly));
    QCOMPARE(victimFile.readAll(), QByteArray("keep me"));
    QCOMPARE(QDir(stateFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{KorvaneDesktopProxyCommandRunner::stateFileName});

    QVERIFY(KorvanePACController::live().deactivate(knownURLs()));
    QCOMPARE(read(u"mode"_s), u"'manual'"_s);
}

void TestKorvaneDesktopProxyCommandRunner::linkedStateFolderIsRefused()
{
    // Without a safe place to remember the manual proxy and the URL, neither is changed.
    write(u"mode"_s, u"'manual'"_s);
    const QString elsewhere = KorvaneTestHome::current()->path() + u"/elsewhere"_s;
    QDir().mkpath(elsewhere);
    QDir().mkpath(KorvaneTestHome::current()->dataHome());
    QVERIFY(QFile::link(elsewhere, stateFolder()));

    const KorvanePACOutcome outcome = KorvanePACController::live().activate(pacURL, knownURLs());
    QVERIFY(!outcome);
    const auto* error = std::get_if<KorvanePACCommandError>(&outcome.error());
    QVERIFY(error);
    QCOMPARE(error->arguments, (QStringList{u"-setautoproxyurl"_s, desktop, pacURL}));
    QVERIFY2(error->output.contains(u"is not a folder of its own"_s), qPrintable(error->output));
    QCOMPARE(read(u"mode"_s), u"'manual'"_s);
    QCOMPARE(read(u"autoconfig-url"_s), u"''"_s);
    QVERIFY(QDir(elsewhere).isEmpty());
}

void TestKorvaneDesktopProxyCommandRunner::damagedRecordSwitchesToNoProxy()
{
    // A record that cannot be read cannot say what came before; no proxy keeps the desktop online.
    write(u"mode"_s, u"'auto'"_s);
    write(u"autoconfig-url"_s, quoted(pacURL));
    QDir().mkpath(stateFolder());
    {
        QFile file(stateFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"previous_mode\": \"sideways\"}");
    }
    const KorvanePACOutcome outcome = KorvanePACController::live().deactivate(knownURLs());
    QVERIFY(outcome);
    QCOMPARE(*outcome, (KorvanePACApplyResult{{}, {desktop}, {}, {}}));
    QCOMPARE(read(u"mode"_s), u"'none'"_s);
    QVERIFY(!QFile::exists(stateFile()));
}

void TestKorvaneDesktopProxyCommandRunner::movedPACAddressIsGivenBack_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("routerRestart"); // switched off and on again between the two addresses

    QTest::newRow("no proxy, moved while on") << u"'none'"_s << false;
    QTest::newRow("no proxy, moved over a router restart") << u"'none'"_s << true;
    QTest::newRow("manual proxy, moved while on") << u"'manual'"_s << false;
}

// The PAC address moves (another port, saved while Korvane runs): the URL Korvane set at the old
// one is still Korvane's. It is replaced by the new one, and the quit gives the desktop back,
// also when the desktop still pointed at the old address.
void TestKorvaneDesktopProxyCommandRunner::movedPACAddressIsGivenBack()
{
    QFETCH(QString, mode);
    QFETCH(bool, routerRestart);
    write(u"mode"_s, mode);
    const KorvanePACController controller = KorvanePACController::live();

    KorvanePACOutcome outcome = controller.activate(portURL(43181), knownURLs(43181));
    QVERIFY2(outcome.has_value(), qPrintable(outcome ? QString() : korvaneDescription(outcome.error())));
    QCOMPARE(*outcome, (KorvanePACApplyResult{{desktop}, {}, {}, {}}));
    QCOMPARE(read(u"autoconfig-url"_s), quoted(portURL(43181)));

    if (routerRestart) {
        // The router stops before it serves the new address: what is switched off is the old one.
        outcome = controller.deactivate(knownURLs(43182));
        QVERIFY(outcome);
        QCOMPARE(*outcome, (KorvanePACApplyResult{{}, {desktop}, {}, {}}));
        QCOMPARE(read(u"mode"_s), mode);
    }
    outcome = controller.activate(portURL(43182), knownURLs(43182));
    QVERIFY(outcome);
    const KorvanePACApplyResult moved = routerRestart ? KorvanePACApplyResult{{desktop}, {}, {}, {}}
                                                      : KorvanePACApplyResult{{}, {}, {}, {desktop}};
    QCOMPARE(*outcome, moved);
    QCOMPARE(read(u"mode"_s), u"'auto'"_s);
    QCOMPARE(read(u"autoconfig-url"_s), quoted(portURL(43182)));

    // The quit: the mode that was there before Korvane is given back.
    outcome = controller.deactivate(knownURLs(43182));
    QVERIFY(outcome);
    QCOMPARE(*outcome, (KorvanePACApplyResult{{}, {desktop}, {}, {}}));
    QCOMPARE(read(u"mode"_s), mode);

    // Left at the last address, and the next start finds it Korvane's at yet another one.
    outcome = controller.activate(portURL(43183), knownURLs(43183));
    QVERIFY(outcome);
    QCOMPARE(*outcome, (KorvanePACApplyResult{{desktop}, {}, {}, {}}));
    QCOMPARE(read(u"autoconfig-url"_s), quoted(portURL(43183)));
    QVERIFY(controller.deactivate(knownURLs(43183)));
    QCOMPARE(read(u"mode"_s), mode);
}

// A damaged record no longer names the URL an earlier run left in place. The automatic proxy
// switched on with that URL makes it Korvane's again: it follows the PAC address when it moves,
// and the quit gives the desktop its mode back.
void TestKorvaneDesktopProxyCommandRunner::urlFoundInPlaceAfterADamagedRecord()
{
    write(u"mode"_s, u"'manual'"_s);
    write(u"autoconfig-url"_s, quoted(portURL(43182)));
    QDir().mkpath(stateFolder());
    {
        QFile file(stateFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"korvane_urls\": [\"http://127.0.0.1:431");
    }
    const KorvanePACController controller = KorvanePACController::live();

    KorvanePACOutcome outcome = controller.activate(portURL(43182), knownURLs(43182));
    QVERIFY2(outcome.has_value(), qPrintable(outcome ? QString() : korvaneDescription(outcome.error())));
    QCOMPARE(*outcome, (KorvanePACApplyResult{{desktop}, {}, {}, {}}));
    QCOMPARE(read(u"mode"_s), u"'auto'"_s);
    QCOMPARE(recordedURLs(), QStringList{portURL(43182)});

    // The PAC port moves while the router runs.
    outcome = controller.activate(portURL(43183), knownURLs(43183));
    QVERIFY(outcome);
    QCOMPARE(*outcome, (KorvanePACApplyResult{{}, {}, {}, {desktop}}));
    QCOMPARE(read(u"autoconfig-url"_s), quoted(portURL(43183)));

    // The quit.
    outcome = controller.deactivate(knownURLs(43183));
    QVERIFY(outcome);
    QCOMPARE(*outcome, (KorvanePACApplyResult{{}, {desktop}, {}, {}}));
    QCOMPARE(read(u"mode"_s), u"'manual'"_s);
}

// A URL is Korvane's while the desktop holds what Korvane set. Once the user has set one of their
// own, the URLs Korvane set before are theirs too should they come back by hand.
void TestKorvaneDesktopProxyCommandRunner::urlSetByHandSinceIsLeftAlone()
{
    const KorvanePACController controller = KorvanePACController::live();
    QVERIFY(controller.activate(portURL(43181), knownURLs(43181)));
    QCOMPARE(recordedURLs(), QStringList{portURL(43181)});

    const KorvanePACApplyResult foreign{{}, {}, {u"skipped Desktop: existing PAC is not managed by Korvane"_s}, {}};
    for (const QString& byHand : {u"http://wpad.corp.example/proxy.pac"_s, portURL(43181)}) {
        write(u"autoconfig-url"_s, quoted(byHand));
        KorvanePACOutcome outcome = controller.activate(portURL(43182), knownURLs(43182));
        QVERIFY(outcome);
        QCOMPARE(*outcome, foreign);
        QVERIFY(controller.deactivate(knownURLs(43182)));
        QCOMPARE(read(u"mode"_s), u"'auto'"_s);
        QCOMPARE(read(u"autoconfig-url"_s), quoted(byHand));
        QCOMPARE(recordedURLs(), QStringList{});
    }
}

// However often the PAC address moves, the record keeps a few of the latest URLs.
void TestKorvaneDesktopProxyCommandRunner::recordOfURLsIsBounded()
{
    const KorvanePACController controller = KorvanePACController::live();
    for (int port = 43181; port <= 43190; ++port)
        QVERIFY(controller.activate(portURL(port), knownURLs(port)));
    QCOMPARE(recordedURLs(),
             (QStringList{portURL(43187), portURL(43188), portURL(43189), portURL(43190)}));
    QVERIFY(controller.deactivate(knownURLs(43190)));
    QCOMPARE(read(u"mode"_s), u"'none'"_s);
}

KORVANE_TEST_MAIN(TestKorvaneDesktopProxyCommandRunner)
#include "tst_KorvaneDesktopProxyCommandRunner.moc"
