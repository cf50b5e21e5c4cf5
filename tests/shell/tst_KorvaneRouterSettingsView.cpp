#include "KorvaneAppPreferences.h"
#include "KorvaneClampedLabel.h"
#include "KorvaneCommandLineInstall.h"
#include "KorvaneFormField.h"
#include "KorvaneLabel.h"
#include "KorvaneLook.h"
#include "KorvanePreferenceStore.h"
#include "KorvaneProminentButton.h"
#include "KorvaneRouterSettingsView.h"
#include "KorvaneStandinStore.h"
#include "KorvaneStoreFakes.h"
#include "KorvaneStoreTestAccess.h"
#include "KorvaneSwitch.h"
#include "KorvaneTestMain.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QByteArray scenario()
{
    return R"({
  "settle_ms": 0, "item_settle_ms": 0, "approve_after_ms": null, "endpoints": [],
  "initial": {
    "config": {
      "Version": 1,
      "Router": {},
      "Tailscale": {"TailscaleBin": "tailscale", "TailscaledBin": "tailscaled"},
      "Paths": {"AppSupportDir": "/srv/korvane", "ConfigDir": "/etc/korvane"},
      "Profiles": {"work": {"DisplayName": "Work", "Hostname": "host-work", "Suffixes": [".work.ts.net"]}},
      "Security": {"RequireLoopbackListeners": true, "AllowCrossProfileFallback": false,
                   "AllowIPLiterals": false, "AllowUnknownTSNet": false}
    },
    "tunnels": [], "publications": [], "logged_in": ["work"]
  }
})";
}

// Runs the administrator commands itself once the test lets it go: creates the folder and the
// link as asked, or answers with the outcome the test chose.
class FakeRunner final : public QObject, public KorvanePrivilegedRunning {
    Q_OBJECT

public:
    QCoro::Task<KorvanePrivilegedResult> run(QString program, QStringList arguments) override
    {
        ++runs;
        co_await qCoro(this, &FakeRunner::released);
        if (outcome.kind == KorvanePrivilegedResult::Kind::succeeded) {
            if (program == KorvaneCLICommandLineInstaller::linkProgram) {
                QFile::remove(arguments.last());
                QFile::link(arguments.at(arguments.size() - 2), arguments.last());
            } else {
                QDir().mkpath(arguments.last());
            }
        }
        co_return outcome;
    }
    void release() { emit released(); }

    KorvanePrivilegedResult outcome = KorvanePrivilegedResult::succeeded();
    int runs = 0;

signals:
    void released();
};

// The page on a store of fakes, with an install whose bundle holds the tool and whose link goes
// into a temporary folder.
struct PageFixture {
    KorvaneStoreFakes::Harness harness;
    QTemporaryDir folder;
    std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
    std::unique_ptr<KorvaneCommandLineInstall> install;
    std::unique_ptr<KorvaneRouterSettingsView> page;

    PageFixture()
    {
        harness.build();
        QDir(folder.path()).mkpath(u"bundle"_s);
        QFile tool(folder.filePath(u"bundle/korvane"_s));
        tool.open(QIODevice::WriteOnly);
        auto installer = std::make_shared<KorvaneCLICommandLineInstaller>(
            KorvaneBundleResources{folder.filePath(u"bundle"_s)}, runner, folder.filePath(u"bin/korvane"_s));
        install = std::make_unique<KorvaneCommandLineInstall>(installer);
        makePage();
    }
    void makePage()
    {
        page = std::make_unique<KorvaneRouterSettingsView>(*harness.store, *harness.preferences, *install, nullptr);
        page->resize(900, 700);
        page->show();
    }
    template <typename T>
    T* find(const QString& name) const
    {
        return page->findChild<T*>(name);
    }
    QString cliStatus() const { return find<KorvaneLabel>(u"settings.cli.status"_s)->plainText(); }
    QString cliResult() const { return find<KorvaneLabel>(u"settings.cli.result"_s)->plainText(); }
    QPushButton* cliButton() const { return find<QPushButton>(u"settings.cli.install"_s); }
};

} // namespace

Q_DECLARE_METATYPE(KorvanePrivilegedResult)

class TestKorvaneRouterSettingsView : public QObject {
    Q_OBJECT

private slots:
    void editRevertAndSaveAgainstTheService();
    void invalidFieldKeepsTheTextAndSavesNothing();
    void pacSwitchAppliesThePreference();
    void appSwitchStoresItsPreference_data();
    void appSwitchStoresItsPreference();
    void longMessageKeepsTwoWholeLines();
    void refusedLoginItemFlipsBack();
    void serviceRowWhileNotOnline();
    void startServiceNotOfferedWhileTheServiceComesUp();
    void serviceRowStaysThroughARouterRestart_data();
    void serviceRowStaysThroughARouterRestart();
    void anotherProgramOnTheAddressNamesStartService();
    void install_data();
    void install();
    void installSurvivesThePage();
};

namespace {

bool startWorld(KorvaneStandinStore& world)
{
    QString error;
    if (!world.start(scenario(), &error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    KorvaneStandinStore::await(world.store->refresh());
    return world.store->editableConfig().has_value();
}

} // namespace

namespace {

// The colour a button fills its face with, a few pixels inside its left edge.
QColor buttonFace(QWidget* button)
{
    QImage image(button->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    button->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.pixelColor(3, button->height() / 2);
}

} // namespace

void TestKorvaneRouterSettingsView::editRevertAndSaveAgainstTheService()
{
    KorvaneStandinStore world;
    QVERIFY(startWorld(world));
    KorvaneStore& store = *world.store;
    KorvaneCommandLineInstall install(std::make_shared<KorvaneCLICommandLineInstaller>(KorvaneBundleResources{}));
    KorvaneRouterSettingsView page(store, *world.preferences, install, nullptr);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    auto* save = page.findChild<QPushButton*>(u"settings.save"_s);
    auto* revert = page.findChild<QPushButton*>(u"settings.revert"_s);
    auto* http = qobject_cast<QLineEdit*>(page.routerField(u"httpProxy"_s)->editor());
    QVERIFY(http);
    const QString saved = http->text();
    QCOMPARE(saved, store.editors().routerDraft().httpProxy);

    // "Save Changes" is drawn as the look's prominent buttons are: the accent colour, faint
    // while there is nothing to save, full while there is.
    QVERIFY(qobject_cast<KorvaneProminentButton*>(save));
    QVERIFY(qobject_cast<KorvaneProminentButton*>(save)->isLarge());

    // Nothing to save: both disabled, and Ctrl+S does nothing.
    QVERIFY(!save->isEnabled());
    QVERIFY(!revert->isEnabled());
    QVERIFY(buttonFace(save).alphaF() < 0.6);
    http->setFocus();
    QTest::keyClick(http, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(!store.isSavingSettings());

    // One character enables both; typing it away disables them again.
    http->end(false);
    QTest::keyClick(http, Qt::Key_1);
    QCOMPARE(store.editors().routerDraft().httpProxy, saved + u"1"_s);
    QTRY_VERIFY(save->isEnabled());
    QVERIFY(revert->isEnabled());
    QCOMPARE(buttonFace(save), KorvaneLook::accentOrange());
    QTest::keyClick(http, Qt::Key_Backspace);
    QTRY_VERIFY(!save->isEnabled());
    QVERIFY(!revert->isEnabled());

    // Revert puts the saved value back into the field.
    http->selectAll();
    QTest::keyClicks(http, u"127.0.0.1:18999"_s);
    QTRY_VERIFY(revert->isEnabled());
    revert->click();
    QTRY_COMPARE(http->text(), saved);
    QVERIFY(!save->isEnabled());

    // Ctrl+S saves an edit; the service holds it afterwards.
    http->selectAll();
    QTest::keyClicks(http, u"127.0.0.1:18081"_s);
    QTRY_VERIFY(save->isEnabled());
    QTest::keyClick(http, Qt::Key_S, Qt::ControlModifier);
    QTRY_VERIFY(store.isSavingSettings() || store.lastActionMessage().startsWith(u"Settings saved"_s));
    QTRY_VERIFY(!store.isSavingSettings());
    QCOMPARE(store.lastActionMessage(), u"Settings saved. Router restart required."_s);
    QTRY_COMPARE(page.findChild<KorvaneClampedLabel*>(u"settings.saveBar.message"_s)->fullText(), store.lastActionMessage());
    QCOMPARE(world.serviceDocument()->router.httpProxy, u"127.0.0.1:18081"_s);
    QVERIFY(store.routerNeedsRestart());
    QTRY_VERIFY(!save->isEnabled());
    QCOMPARE(save->text(), u"Save Changes"_s);
}

void TestKorvaneRouterSettingsView::invalidFieldKeepsTheTextAndSavesNothing()
{
    KorvaneStandinStore world;
    QVERIFY(startWorld(world));
    KorvaneStore& store = *world.store;
    KorvaneCommandLineInstall install(std::make_shared<KorvaneCLICommandLineInstaller>(KorvaneBundleResources{}));
    KorvaneRouterSettingsView page(store, *world.preferences, install, nullptr);
    page.show();
    const auto before = world.serviceDocument()->router;
    auto* port = qobject_cast<QLineEdit*>(page.routerField(u"profileSOCKS5ProxyBase"_s)->editor());
    port->selectAll();
    QTest::keyClicks(port, u"not a port"_s);
    auto* save = page.findChild<QPushButton*>(u"settings.save"_s);
    QTRY_VERIFY(save->isEnabled());
    save->click();
    QTRY_VERIFY(!store.isSavingSettings());
    QTRY_VERIFY(!store.lastActionMessage().isEmpty());
    QVERIFY(!store.lastActionMessage().startsWith(u"Settings saved"_s));
    QTRY_COMPARE(page.findChild<KorvaneClampedLabel*>(u"settings.saveBar.message"_s)->fullText(), store.lastActionMessage());
    QCOMPARE(port->text(), u"not a port"_s);
    QVERIFY(save->isEnabled());
    QVERIFY(world.serviceDocument()->router == before);
    QVERIFY(!store.routerNeedsRestart());
}

void TestKorvaneRouterSettingsView::pacSwitchAppliesThePreference()
{
    PageFixture fixture;
    KorvaneStore& store = *fixture.harness.store;
    auto* pac = fixture.find<KorvaneSwitch>(u"settings.autoConfigurePAC"_s);
    QVERIFY(fixture.harness.preferences->autoConfigurePAC());
    QVERIFY(pac->isChecked());
    pac->click();
    QVERIFY(!fixture.harness.preferences->autoConfigurePAC());
    QCOMPARE(store.lastActionMessage(), u"Automatic PAC configuration disabled."_s);
    QTRY_VERIFY(!pac->isChecked());
    QTRY_COMPARE(pac->knobPosition(), 0.0);
    QTRY_COMPARE(fixture.find<KorvaneClampedLabel>(u"settings.saveBar.message"_s)->fullText(),
                 u"Automatic PAC configuration disabled."_s);
    QVERIFY(fixture.find<KorvaneClampedLabel>(u"settings.saveBar.message"_s)->isVisibleTo(fixture.page.get()));
    pac->click();
    QCOMPARE(store.lastActionMessage(), u"Automatic PAC configuration enabled."_s);
    QTRY_VERIFY(pac->isChecked());
    QTRY_COMPARE(pac->knobPosition(), 1.0);
    // A page that is gone applies nothing.
    fixture.page.reset();
    store.editors().setRouterDraft(store.editors().routerDraft());
    fixture.harness.preferences->setAutoConfigurePAC(false);
    QCOMPARE(store.lastActionMessage(), u"Automatic PAC configuration enabled."_s);
}

// A switch of the App section stores its preference. When the preferences file cannot be written,
// the switch stays where it was, the preference keeps its stored value (an automatic PAC
// configuration is not changed), and the page says which setting could not be saved and why.
void TestKorvaneRouterSettingsView::appSwitchStoresItsPreference_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("writable");
    const QString startService = u"settings.startServiceOnLaunch"_s;
    const QString pac = u"settings.autoConfigurePAC"_s;
    QTest::newRow("start service") << startService << KorvaneAppPreferences::startServiceOnLaunchKey
                                   << KorvaneAppPreferences::startServiceOnLaunchTitle << true;
    QTest::newRow("start service, file not writable")
        << startService << KorvaneAppPreferences::startServiceOnLaunchKey
        << KorvaneAppPreferences::startServiceOnLaunchTitle << false;
    QTest::newRow("automatic PAC, file not writable") << pac << KorvaneAppPreferences::autoConfigurePACKey
                                                      << KorvaneAppPreferences::autoConfigurePACTitle << false;
}

void TestKorvaneRouterSettingsView::appSwitchStoresItsPreference()
{
    QFETCH(QString, name);
    QFETCH(QString, key);
    QFETCH(QString, setting);
    QFETCH(bool, writable);
    PageFixture fixture;
    const QString file = fixture.harness.preferenceFolder->filePath(u"Korvane.conf"_s);
    auto* toggle = fixture.find<KorvaneSwitch>(name);
    auto* error = fixture.find<KorvaneLabel>(u"settings.loginItemError"_s);
    QVERIFY(toggle->isChecked());
    const QString message = fixture.harness.store->lastActionMessage();
    if (!writable) {
        // A folder in the file's place: no write reaches it, for root as well.
        QFile::remove(file);
        QVERIFY(QDir().mkdir(file));
        // A short window, whose page scrolls: the line comes below the fold.
        fixture.page->resize(480, 300);
    }
    toggle->click();
    if (writable) {
        QTRY_VERIFY(!toggle->isChecked());
        QCOMPARE(KorvanePreferenceStore(file).boolValue(key), std::optional(false));
        QVERIFY(!error->isVisibleTo(fixture.page.get()));
        return;
    }
    QTRY_VERIFY(error->isVisibleTo(fixture.page.get()));
    QCOMPARE(error->plainText(), u"The setting \u201C%1\u201D could not be saved: %2 is a folder, not a file."_s
                                     .arg(setting, file));
    // Scrolled into view, where the user who toggled the switch is looking.
    QScrollArea* scroll = fixture.page->scrollArea();
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
    QTRY_VERIFY(scroll->viewport()->rect().contains(
        QRect(error->mapTo(scroll->viewport(), QPoint(0, 0)), error->size())));
    QVERIFY(toggle->isChecked());
    QCOMPARE(toggle->knobPosition(), 1.0);
    QVERIFY(fixture.harness.preferences->startServiceOnLaunch());
    QVERIFY(fixture.harness.preferences->autoConfigurePAC());
    QCOMPARE(fixture.harness.store->lastActionMessage(), message);
}

// A message longer than two lines shows two whole lines, the second ending in "…", and the bar
// is as tall as they are: no line is cut in half.
void TestKorvaneRouterSettingsView::longMessageKeepsTwoWholeLines()
{
    PageFixture fixture;
    const QString longText = QString(u"Router restart failed because the service did not answer "_s).repeated(8).trimmed();
    KorvaneStoreTestAccess::setLastActionMessage(*fixture.harness.store, longText);
    auto* message = fixture.find<KorvaneClampedLabel>(u"settings.saveBar.message"_s);
    QTRY_COMPARE(message->fullText(), longText);
    QTRY_VERIFY(message->isVisibleTo(fixture.page.get()));
    QCoreApplication::processEvents();
    QCOMPARE(message->text().count(u'\n'), 1);
    QVERIFY(message->text().endsWith(u"\u2026"_s));
    QCOMPARE(message->height(), 2 * message->lineHeight());
}

namespace {

class RefusingLoginItem final : public KorvaneLoginItemControlling {
public:
    bool isEnabled() override { return false; }
    std::expected<void, QString> registerItem() override { return std::unexpected(u"Autostart folder is read-only"_s); }
    std::expected<void, QString> unregisterItem() override { return {}; }
};

} // namespace

void TestKorvaneRouterSettingsView::refusedLoginItemFlipsBack()
{
    PageFixture fixture;
    fixture.page.reset();
    fixture.harness.store.reset();
    fixture.harness.preferences = std::make_unique<KorvaneAppPreferences>(
        std::make_shared<KorvanePreferenceStore>(fixture.harness.preferenceFolder->filePath(u"Other.conf"_s)),
        std::make_shared<RefusingLoginItem>());
    fixture.harness.build();
    fixture.makePage();
    auto* login = fixture.find<KorvaneSwitch>(u"settings.launchAtLogin"_s);
    auto* error = fixture.find<KorvaneLabel>(u"settings.loginItemError"_s);
    QVERIFY(!login->isChecked());
    QVERIFY(error->isHidden() || !error->isVisibleTo(fixture.page.get()));
    login->click();
    QVERIFY(!login->isChecked());
    QVERIFY(!fixture.harness.preferences->launchAtLogin());
    QTRY_VERIFY(error->isVisibleTo(fixture.page.get()));
    QVERIFY(error->plainText().contains(u"Autostart folder is read-only"_s));
}

void TestKorvaneRouterSettingsView::serviceRowWhileNotOnline()
{
    PageFixture fixture;
    auto* row = fixture.find<QWidget>(u"settings.serviceRow"_s);
    // The store starts offline: the row and its button are there.
    QVERIFY(!fixture.harness.store->serviceState().isOnline());
    QVERIFY(row->isVisibleTo(fixture.page.get()));
    auto* start = fixture.find<QPushButton>(u"settings.startService"_s);
    QVERIFY(start->isEnabled());
    QVERIFY(qobject_cast<KorvaneProminentButton*>(start));
    QCOMPARE(buttonFace(start), KorvaneLook::accentOrange());
    // Online after a refresh: the row goes.
    fixture.harness.api->serveOnline();
    KorvaneStandinStore::await(fixture.harness.store->refresh());
    QVERIFY(fixture.harness.store->serviceState().isOnline());
    QTRY_VERIFY(!row->isVisibleTo(fixture.page.get()));
}

// While a start or a router restart runs, it brings the service up by itself: "Start Service"
// would do nothing, so it is not offered. Once the transition has ended it is again.
void TestKorvaneRouterSettingsView::startServiceNotOfferedWhileTheServiceComesUp()
{
    using namespace std::chrono_literals;
    PageFixture fixture;
    KorvaneStoreFakes::Harness& harness = fixture.harness;
    KorvaneStore& store = *harness.store;
    auto* row = fixture.find<QWidget>(u"settings.serviceRow"_s);
    auto* start = fixture.find<QPushButton>(u"settings.startService"_s);
    QVERIFY(start->isEnabled());
    // The service never comes up.
    harness.api->profiles.result = std::unexpected(KorvaneAPIFailure::localServiceUnavailable());

    // A start whose health probe has not answered yet, then one waiting for the launched service.
    harness.api->holdHealth = true;
    store.ensureServiceStarted();
    QTRY_VERIFY(!start->isEnabled());
    QVERIFY(row->isVisibleTo(fixture.page.get()));
    harness.api->holdHealth = false;
    harness.api->releaseHealth();
    harness.advance(1s);
    QCOMPARE(store.serviceState(), KorvaneServiceState::starting());
    QVERIFY(!start->isEnabled());
    // It never answers: the start ends in error, and the button is offered again.
    harness.advance(30s);
    QVERIFY(store.serviceState().isError());
    QTRY_VERIFY(start->isEnabled());

    // A router restart, from its stop to its end.
    harness.api->shutdownEndpoint.hold = true;
    store.restartRouterForPendingChangesAsync();
    QTRY_VERIFY(!start->isEnabled());
    harness.api->shutdownEndpoint.hold = false;
    harness.api->shutdownEndpoint.release();
    harness.advance(1s);
    QCOMPARE(store.serviceState(), KorvaneServiceState::starting());
    QVERIFY(store.isRestartingRouter());
    QVERIFY(!start->isEnabled());
    harness.advance(30s);
    QVERIFY(!store.isRestartingRouter());
    QTRY_VERIFY(start->isEnabled());
    QVERIFY(row->isVisibleTo(fixture.page.get()));
}

void TestKorvaneRouterSettingsView::serviceRowStaysThroughARouterRestart_data()
{
    QTest::addColumn<bool>("onlineBefore");
    QTest::newRow("online before the restart") << true;
    QTest::newRow("not running before the restart") << false;
}

// A router restart takes the service down and brings it back. The page keeps its rows as they
// were through it, rather than showing the service row for the while and taking it away again
// under the pointer; a service row that is there says that the restart runs.
void TestKorvaneRouterSettingsView::serviceRowStaysThroughARouterRestart()
{
    using namespace std::chrono_literals;
    QFETCH(bool, onlineBefore);
    PageFixture fixture;
    KorvaneStoreFakes::Harness& harness = fixture.harness;
    KorvaneStore& store = *harness.store;
    QWidget* page = fixture.page.get();
    auto* row = fixture.find<QWidget>(u"settings.serviceRow"_s);
    auto* detail = fixture.find<KorvaneLabel>(u"settings.serviceDetail"_s);
    if (onlineBefore) {
        harness.api->serveOnline();
        KorvaneStandinStore::await(store.refresh());
        QVERIFY(store.serviceState().isOnline());
    }
    QTRY_COMPARE(row->isVisibleTo(page), !onlineBefore);
    const auto runTurns = [] {
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
    };

    // The restart's stop, then its start, wait for the test.
    harness.api->serveOnline();
    harness.api->shutdownEndpoint.hold = true;
    harness.api->holdHealth = true;
    store.restartRouterForPendingChangesAsync();
    QTRY_COMPARE(detail->plainText(), u"Restarting router..."_s);
    QCOMPARE(row->isVisibleTo(page), !onlineBefore);
    harness.api->shutdownEndpoint.hold = false;
    harness.api->shutdownEndpoint.release();
    harness.advance(1s);
    QCOMPARE(store.serviceState(), KorvaneServiceState::starting());
    runTurns();
    QCOMPARE(row->isVisibleTo(page), !onlineBefore);
    QCOMPARE(detail->plainText(), u"Restarting router..."_s);

    // The service answers and the restart ends: online, the row is not there.
    harness.api->holdHealth = false;
    harness.api->releaseHealth();
    harness.advance(1s);
    QVERIFY(!store.isRestartingRouter());
    QVERIFY(store.serviceState().isOnline());
    QTRY_VERIFY(!row->isVisibleTo(page));
}

// While another program holds the service's address, the row's sentence ends with the button the
// row offers; the menu's service banner, which shows the service state, offers "Restart Korvane".
void TestKorvaneRouterSettingsView::anotherProgramOnTheAddressNamesStartService()
{
    PageFixture fixture;
    KorvaneStore& store = *fixture.harness.store;
    const QString taken = u"Another program is listening on "_s + store.listenAddress()
        + u" and does not answer as Korvane's service, so Korvane's service could not start. Quit that program, "
          "then choose "_s;
    KorvaneStoreTestAccess::setServiceState(store, KorvaneServiceState::error(taken + u"Restart Korvane."_s));
    auto* detail = fixture.find<KorvaneLabel>(u"settings.serviceDetail"_s);
    QTRY_COMPARE(detail->plainText(), taken + u"Start Service."_s);
    QCOMPARE(fixture.find<QPushButton>(u"settings.startService"_s)->text(), u"Start Service"_s);
    QVERIFY(fixture.find<QWidget>(u"settings.serviceRow"_s)->isVisibleTo(fixture.page.get()));
}

void TestKorvaneRouterSettingsView::install_data()
{
    QTest::addColumn<KorvanePrivilegedResult>("outcome");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("isError");
    QTest::addColumn<QString>("button");

    QTest::newRow("success") << KorvanePrivilegedResult::succeeded() << u"installed"_s
                             << u"Command-line tool installed."_s << false << u"Reinstall"_s;
    QTest::newRow("cancelled prompt") << KorvanePrivilegedResult::cancelled() << u"Not installed."_s
                                      << u"Installation was cancelled."_s << true << u"Install command-line tool"_s;
    QTest::newRow("refused") << KorvanePrivilegedResult::failed(u"ln: permission denied"_s) << u"Not installed."_s
                             << u"ln: permission denied"_s << true << u"Install command-line tool"_s;
}

void TestKorvaneRouterSettingsView::install()
{
    QFETCH(KorvanePrivilegedResult, outcome);
    QFETCH(QString, status);
    QFETCH(QString, result);
    QFETCH(bool, isError);
    QFETCH(QString, button);

    PageFixture fixture;
    QDir(fixture.folder.path()).mkpath(u"bin"_s); // one administrator command: the link
    fixture.runner->outcome = outcome;
    QTRY_COMPARE(fixture.cliStatus(), u"Not installed."_s);
    QCOMPARE(fixture.cliButton()->text(), u"Install command-line tool"_s);
    fixture.cliButton()->click();
    QTRY_COMPARE(fixture.cliButton()->text(), u"Installing..."_s);
    QVERIFY(!fixture.cliButton()->isEnabled());
    // A second press while installing starts nothing.
    fixture.install->install();
    fixture.runner->release();
    QTRY_VERIFY(!fixture.install->isInstalling());
    QTRY_COMPARE(fixture.cliResult(), result);
    QCOMPARE(fixture.find<KorvaneLabel>(u"settings.cli.result"_s)->tint(),
             KorvaneLook::Tint(isError ? KorvaneLook::Role::red : KorvaneLook::Role::green));
    QCOMPARE(fixture.runner->runs, 1);
    QCOMPARE(fixture.cliButton()->text(), button);
    QVERIFY(fixture.cliButton()->isEnabled());
    if (status == u"installed"_s)
        QCOMPARE(fixture.cliStatus(), u"Installed at "_s + fixture.folder.filePath(u"bin/korvane"_s) + u"."_s);
    else
        QCOMPARE(fixture.cliStatus(), status);
}

void TestKorvaneRouterSettingsView::installSurvivesThePage()
{
    PageFixture fixture;
    QDir(fixture.folder.path()).mkpath(u"bin"_s); // one administrator command only: the link
    fixture.cliButton()->click();
    QTRY_COMPARE(fixture.runner->runs, 1);
    // Leave the page and come back while the prompt is open.
    fixture.page.reset();
    fixture.makePage();
    QTRY_COMPARE(fixture.cliButton()->text(), u"Installing..."_s);
    QVERIFY(!fixture.cliButton()->isEnabled());
    fixture.cliButton()->click();
    fixture.install->install();
    fixture.runner->release();
    QTRY_COMPARE(fixture.cliResult(), u"Command-line tool installed."_s);
    QCOMPARE(fixture.runner->runs, 1);
    QCOMPARE(fixture.cliButton()->text(), u"Reinstall"_s);
}

KORVANE_WIDGET_TEST_MAIN(TestKorvaneRouterSettingsView)
#include "tst_KorvaneRouterSettingsView.moc"
