#include "KorvaneAPIClient.h"
#include "KorvaneCLIResolver.h"
#include "KorvaneProcessTable.h"
#include "KorvaneRuntimeClient.h"
#include "KorvaneRuntimeLogFile.h"
#include "KorvaneStandinProcess.h"
#include "KorvaneStore.h"
#include "KorvaneStoreFakes.h"
#include "KorvaneStoreTestAccess.h"
#include "KorvaneTestMain.h"
#include "KorvaneTestPorts.h"
#include "KorvaneTestTime.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QHash>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace KorvaneStoreFakes;

namespace {

// The stand-in as the store runs it: its own state folder and a scenario file that the test may
// rewrite between launches (each launch reads it once).
class World {
public:
    World()
    {
        listen = u"127.0.0.1:"_s + QString::number(korvaneFreeLoopbackPort());
        qputenv("KORVANE_STANDIN_STATE_DIR", QFile::encodeName(m_dir.filePath(u"state"_s)));
        qputenv("KORVANE_STANDIN_SCENARIO", QFile::encodeName(scenarioPath()));
        setScenario("{}");
    }
    // Whatever happened in the test, no service of ours outlives it.
    ~World()
    {
        if (store) {
            store->shutdown();
            store.reset();
        }
        const QStringList arguments = serviceArguments();
        KorvaneProcessTable().signalIfStillMatching(runningServices(), arguments, ::getuid(), SIGKILL);
        QTRY_VERIFY(runningServices().isEmpty());
        qunsetenv("KORVANE_STANDIN_SCENARIO");
    }

    QString scenarioPath() const { return m_dir.filePath(u"scenario.json"_s); }
    // Each test keeps its own activity history, so no test reads another's lines.
    QString historyPath() const { return m_dir.filePath(u"logs/activity.jsonl"_s); }
    void setScenario(const QByteArray& json) const
    {
        QFile file(scenarioPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
    }

    // The service processes of ours for this address, whoever started them.
    QList<qint32> runningServices() const
    {
        return KorvaneProcessTable().matchingProcessIdentifiers(serviceArguments(), ::getuid());
    }
    QStringList serviceArguments() const
    {
        return {KorvaneStandinProcess::executablePath(), u"gui"_s, u"serve"_s, u"--listen"_s, listen};
    }

    QString listen;
    Harness harness; // fakes for the parts that must not touch the desktop
    std::unique_ptr<KorvaneStore> store;

private:
    QTemporaryDir m_dir;
};

// The production store; the service executable is the stand-in, or the "korvane" in
// `bundleFolder` when given.
std::unique_ptr<KorvaneStore> liveStore(World& world, const QString& bundleFolder = QStringLiteral(KORVANE_BIN_DIR))
{
    KorvaneStore::LiveOptions options;
    options.listenAddress = world.listen;
    options.bundleResourcesFolder = bundleFolder;
    options.pacRunner = world.harness.pac;
    options.tunnelSecrets = world.harness.secrets;
    options.desktop = world.harness.desktop;
    options.runtimeLogFilePath = world.historyPath();
    return KorvaneStore::live(*world.harness.preferences, world.harness.sink, options);
}

// The production objects, with a shorter wait for readiness (as many times longer as the build's
// time factor: an instrumented stand-in on a busy machine takes longer to answer).
std::unique_ptr<KorvaneStore> storeWithReadiness(World& world, std::chrono::milliseconds readiness)
{
    readiness = std::chrono::milliseconds(korvaneTestWait(int(readiness.count())));
    const KorvaneDiagnosticSession diagnostics = KorvaneDiagnosticSession::fresh();
    KorvaneStore::Dependencies dependencies;
    dependencies.apiClient = std::make_shared<KorvaneAPIClient>(QUrl(u"http://"_s + world.listen), diagnostics);
    dependencies.runtimeClient = std::make_shared<KorvaneRuntimeClient>(world.listen, diagnostics);
    dependencies.pacController = std::make_shared<KorvanePACController>(world.harness.pac, u"networksetup"_s, u"scutil"_s);
    dependencies.preferences = world.harness.preferences.get();
    dependencies.cliCommand = KorvaneCLIResolver::resolve(KorvaneBundleResources{QStringLiteral(KORVANE_BIN_DIR)});
    dependencies.serviceReadinessTimeout = readiness;
    dependencies.runtimeLogPersistence = std::make_shared<KorvaneRuntimeLogFile>(world.historyPath());
    dependencies.diagnostics = diagnostics;
    dependencies.notificationSink = world.harness.sink;
    dependencies.tunnelSecrets = world.harness.secrets;
    dependencies.listenAddress = world.listen;
    dependencies.desktop = world.harness.desktop;
    return std::make_unique<KorvaneStore>(std::move(dependencies));
}

QStringList messages(const KorvaneStore& store)
{
    QStringList lines;
    for (const auto& entry : store.runtimeLog())
        lines.append(entry.message);
    return lines;
}

bool logged(const KorvaneStore& store, const QString& start)
{
    return std::ranges::any_of(store.runtimeLog(),
                               [&start](const KorvaneRuntimeLogEntry& entry) { return entry.message.startsWith(start); });
}

// Another program on the service's address: a plain web server of our own user, which answers
// every request with a page of its own, as "Not found" ("python3 -m http.server" does the same),
// or as a success (a site that shows its page at every path).
class PlainWebServer : public QObject {
public:
    explicit PlainWebServer(bool everyPathFound = false)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this, everyPathFound] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QIODevice::readyRead, socket, [this, socket, everyPathFound] {
                    m_pending[socket] += socket->readAll();
                    if (!m_pending[socket].contains("\r\n\r\n"))
                        return;
                    m_pending.remove(socket);
                    ++requests;
                    const QByteArray page = everyPathFound
                        ? QByteArray("<!DOCTYPE HTML>\n<html><head><title>Home</title></head><body><h1>Welcome</h1></body></html>\n")
                        : QByteArray("<!DOCTYPE HTML>\n<html><head><title>Error response</title></head>"
                                     "<body><h1>Error response</h1><p>Error code: 404</p></body></html>\n");
                    socket->write((everyPathFound ? QByteArray("HTTP/1.0 200 OK") : QByteArray("HTTP/1.0 404 File not found"))
                                  + "\r\nServer: SimpleHTTP/0.6\r\n"
                                    "Content-Type: text/html;charset=utf-8\r\nConnection: close\r\nContent-Length: "
                                  + QByteArray::number(page.size()) + "\r\n\r\n" + page);
                    socket->disconnectFromHost();
                });
            }
        });
    }
    // On a free loopback port, never the application's own.
    bool listen() { return m_server.listen(QHostAddress::LocalHost) && m_server.serverPort() != korvaneApplicationPort; }
    QString address() const { return u"127.0.0.1:"_s + QString::number(m_server.serverPort()); }

    int requests = 0;

private:
    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_pending;
};

// Saves the router settings with another hostname base: a write to the service.
bool saveHostnameBase(KorvaneStore& store, const QString& base)
{
    KorvaneRouterSettingsDraft draft = store.editors().routerDraft();
    draft.profileHostnameBase = base;
    store.editors().setRouterDraft(draft);
    return QCoro::waitFor(store.editors().saveRouterDraftAsync());
}

// Runs the quit to its end.
void quit(KorvaneStore& store)
{
    auto task = store.quitAndShutdown();
    QTRY_VERIFY_WITH_TIMEOUT(task.isReady(), korvaneTestWait(15000));
}

} // namespace

class TestKorvaneStoreEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void coldStartThenQuit();
    void adoptsARunningService();
    void anotherUsersServiceIsNotAdopted();
    void crashesThreeTimesThenStaysDown();
    void neverBecomesHealthy();
    void startServiceReplacesOurHungService();
    void anotherProgramHoldsTheAddress();
    void serviceFromAnyInstall_data();
    void serviceFromAnyInstall();
    void webServerAnsweringEveryPathIsRefused();
    void quitWhileStarting();
    void quitWhileRefreshing();
    void passwordTunnelShownOnceHandedOver();
    void noWriteRefusedAfterARestart_data();
    void noWriteRefusedAfterARestart();
};

void TestKorvaneStoreEndToEnd::coldStartThenQuit()
{
    World world;
    world.store = liveStore(world);
    KorvaneStore* const store = world.store.get();
    const auto dump = qScopeGuard([&] {
        if (QTest::currentTestFailed())
            qInfo().noquote() << messages(*store).join(u'\n');
    });
    QVERIFY(store->cliCommand());
    auto started = store->start();
    QTRY_VERIFY_WITH_TIMEOUT(started.isReady(), korvaneTestWait(20000));
    QCOMPARE(store->serviceState(), KorvaneServiceState::online());
    QVERIFY2(logged(*store, u"[APP] startup summary: service=online profiles_ready="_s), qPrintable(messages(*store).join(u'\n')));
    QVERIFY(logged(*store, u"[GUI] service ready on "_s + world.listen));
    QVERIFY(logged(*store, u"[APP] session started: "_s));
    // The service's own output reaches the log.
    QVERIFY(std::ranges::any_of(store->runtimeLog(), [](const KorvaneRuntimeLogEntry& entry) {
        return entry.message.startsWith(u"[GUI] control API listening"_s) && entry.component == u"service"_s;
    }));
    QVERIFY(store->editableConfig().has_value());
    QVERIFY(world.harness.pac->enabled);
    QCOMPARE(world.runningServices().size(), 1);

    quit(*store);
    QCOMPARE(store->serviceState(), KorvaneServiceState::offline());
    QCOMPARE(store->lastActionMessage(), u"Korvane stopped."_s);
    // The shutdown request carried a valid token, and nothing is left running.
    QVERIFY(logged(*store, u"[GUI] shutdown requested"_s));
    QVERIFY(!logged(*store, u"[GUI] shutdown request failed"_s));
    QVERIFY(!store->runtimeClient()->isGUIServiceRunning());
    QTRY_VERIFY(world.runningServices().isEmpty());
    QVERIFY(!world.harness.pac->enabled);
    QVERIFY(world.harness.sink->posted.isEmpty());
}

void TestKorvaneStoreEndToEnd::adoptsARunningService()
{
    World world;
    KorvaneStandinProcess standin;
    standin.setListenAddress(world.listen);
    KORVANE_START_STANDIN(standin);

    world.store = liveStore(world);
    KorvaneStore* const store = world.store.get();
    auto started = store->start();
    QTRY_VERIFY_WITH_TIMEOUT(started.isReady(), korvaneTestWait(20000));
    QCOMPARE(store->serviceState(), KorvaneServiceState::online());
    QVERIFY(logged(*store, u"[GUI] local service health check succeeded; connected to existing service"_s));
    QVERIFY(!store->runtimeClient()->isGUIServiceRunning());

    // Quitting asks the adopted service to stop; it is not our child.
    quit(*store);
    QVERIFY(logged(*store, u"[GUI] shutdown requested"_s));
    QVERIFY(standin.waitForExit(10000));
}

// A service of another user on the same address answers like ours, but gets nothing secret.
void TestKorvaneStoreEndToEnd::anotherUsersServiceIsNotAdopted()
{
    if (::getuid() != 0)
        QSKIP("running a service as another user needs root");
    constexpr uid_t nobody = 65534;
    World world;
    // The other user's service keeps its token and state in folders of its own.
    QTemporaryDir foreignHome;
    QVERIFY(foreignHome.isValid());
    QVERIFY(QFile::setPermissions(foreignHome.path(), QFileDevice::Permissions(0x7777)));
    QProcess foreign;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"KORVANE_STANDIN_SCENARIO"_s);
    for (const QString& name : {u"HOME"_s, u"XDG_DATA_HOME"_s, u"XDG_CONFIG_HOME"_s, u"KORVANE_STANDIN_STATE_DIR"_s})
        environment.insert(name, foreignHome.filePath(name.toLower()));
    foreign.setProcessEnvironment(environment);
    foreign.setProcessChannelMode(QProcess::MergedChannels);
    foreign.setChildProcessModifier([] {
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(126);
    });
    foreign.start(KorvaneStandinProcess::executablePath(), {u"gui"_s, u"serve"_s, u"--listen"_s, world.listen});
    const auto stop = qScopeGuard([&foreign] {
        foreign.kill();
        foreign.waitForFinished(5000);
    });
    QVERIFY(foreign.waitForStarted());
    QTRY_VERIFY2_WITH_TIMEOUT(foreign.peek(1 << 16).contains("control API listening"), qPrintable(QString::fromUtf8(foreign.peek(1 << 16))), korvaneTestWait(10000));

    world.store = liveStore(world);
    KorvaneStore* const store = world.store.get();
    const auto dump = qScopeGuard([&] {
        if (QTest::currentTestFailed())
            qInfo().noquote() << messages(*store).join(u'\n');
    });
    auto started = store->start();
    QTRY_VERIFY_WITH_TIMEOUT(started.isReady(), korvaneTestWait(20000));
    const QString refusal = u"Another user's program (user nobody) is listening on "_s + world.listen
        + u". Korvane will not use it as its service."_s;
    QCOMPARE(store->serviceState(), KorvaneServiceState::error(refusal));
    QVERIFY(logged(*store, u"[GUI] start failed: "_s + refusal));
    QVERIFY(!store->runtimeClient()->isGUIServiceRunning());
    QVERIFY(world.runningServices().isEmpty());

    // Nor is it taken for the service at a refresh, or by "Restart Korvane", which does not ask
    // it to stop either.
    auto refreshed = store->refresh();
    QTRY_VERIFY_WITH_TIMEOUT(refreshed.isReady(), korvaneTestWait(10000));
    QCOMPARE(store->serviceState(), KorvaneServiceState::error(refusal));
    auto restarted = store->restartRouterForPendingChangesAsync();
    QTRY_VERIFY_WITH_TIMEOUT(restarted.isReady(), korvaneTestWait(20000));
    QCOMPARE(store->serviceState(), KorvaneServiceState::error(refusal));
    QVERIFY(foreign.state() == QProcess::Running);

    // It was asked for its health and nothing else: no write, so no token and no password.
    KorvaneAPIClient reader(QUrl(u"http://"_s + world.listen), KorvaneDiagnosticSession::fresh());
    auto journalTask = reader.requestData(u"/_standin/requests"_s, "GET", std::nullopt, {}, {});
    const auto journal = QCoro::waitFor(journalTask);
    QVERIFY(journal);
    const QJsonArray requests = QJsonDocument::fromJson(journal->data).array();
    QVERIFY(!requests.isEmpty());
    for (const QJsonValue& request : requests) {
        QCOMPARE(request[u"method"_s].toString(), u"GET"_s);
        QCOMPARE(request[u"token"_s].toString(), u"missing"_s);
    }
    quit(*store);
}

void TestKorvaneStoreEndToEnd::crashesThreeTimesThenStaysDown()
{
    const KorvaneServiceState givenUp =
        KorvaneServiceState::error(u"GUI service keeps crashing. Check the runtime log, then restart Korvane manually."_s);
    World world;
    world.store = storeWithReadiness(world, 1000ms);
    KorvaneStore* const store = world.store.get();
    const auto dump = qScopeGuard([&] {
        if (QTest::currentTestFailed())
            qInfo().noquote() << messages(*store).join(u'\n');
    });
    auto started = store->start();
    QTRY_VERIFY_WITH_TIMEOUT(started.isReady(), korvaneTestWait(20000));
    QCOMPARE(store->serviceState(), KorvaneServiceState::online());
    // Every later one runs without ever answering its health check or a refresh (either would
    // count as recovered), and dies well after its start has given up waiting for it: an exit
    // during the start would be the start's to report, and end the recovery early.
    world.setScenario(QByteArray(R"({"exit_after_ms": )") + QByteArray::number(korvaneTestWait(4000))
                      + R"(, "exit_status": 7,
                          "endpoints": [{"method": "GET", "path": "/api/health", "status": 503},
                                        {"method": "GET", "path": "/api/profiles", "status": 503}]})");
    // The first one dies now.
    KorvaneAPIClient client(QUrl(u"http://"_s + world.listen), KorvaneDiagnosticSession::fresh());
    auto crash = client.requestData(u"/_standin/exit"_s, "POST", QByteArray(R"({"status": 7})"), {}, {});
    QTRY_VERIFY_WITH_TIMEOUT(crash.isReady(), korvaneTestWait(10000));

    QTRY_COMPARE_WITH_TIMEOUT(store->serviceState(), givenUp, korvaneTestWait(60000));
    QVERIFY(logged(*store, u"[GUI] service crashed 3 times; stopping automatic recovery"_s));
    QCOMPARE(messages(*store).filter(u"[GUI] service exited unexpectedly with status 7"_s).size(), 4);
    QCOMPARE(messages(*store).filter(u"[GUI] start failed: GUI service did not become reachable on "_s + world.listen + u"."_s).size(), 3);
    // The lost service was reported once.
    QCOMPARE(world.harness.sink->posted.size(), 1);
    QCOMPARE(world.harness.sink->posted.constFirst().kind, KorvaneDesktopNotification::Kind::serviceLost);

    // It stays down: a refresh finds nothing to talk to and leaves the sentence in place.
    auto refreshed = store->refresh();
    QTRY_VERIFY_WITH_TIMEOUT(refreshed.isReady(), korvaneTestWait(10000));
    QCOMPARE(store->serviceState(), givenUp);
    QTRY_VERIFY(world.runningServices().isEmpty());
    QCOMPARE(messages(*store).filter(u"[GUI] started"_s).size(), 4);
    QVERIFY(!world.harness.pac->enabled);
    quit(*store);
}

void TestKorvaneStoreEndToEnd::neverBecomesHealthy()
{
    World world;
    world.setScenario(R"({"listen_delay_ms": 600000})");
    world.store = storeWithReadiness(world, 2000ms);
    KorvaneStore* const store = world.store.get();
    auto started = store->ensureServiceStarted();
    QTRY_VERIFY_WITH_TIMEOUT(started.isReady(), korvaneTestWait(20000));
    QCOMPARE(store->serviceState(), KorvaneServiceState::error(u"GUI service did not become reachable on "_s + world.listen + u"."_s));
    QCOMPARE(world.runningServices().size(), 1);
    quit(*store);
    QVERIFY(!logged(*store, u"[GUI] shutdown request"_s));
    QTRY_VERIFY(world.runningServices().isEmpty());
}

// A start that timed out leaves our own service running but not answering. "Start Service"
// then ends it and launches a new one, instead of taking the old one for running.
void TestKorvaneStoreEndToEnd::startServiceReplacesOurHungService()
{
    World world;
    // It listens, never answers its health check and ignores the terminate signal.
    world.setScenario(R"({"ignore_sigterm": true,
                          "endpoints": [{"method": "GET", "path": "/api/health", "delay_ms": 600000}]})");
    world.store = storeWithReadiness(world, 2000ms);
    KorvaneStore* const store = world.store.get();
    const auto dump = qScopeGuard([&] {
        if (QTest::currentTestFailed())
            qInfo().noquote() << messages(*store).join(u'\n');
    });
    auto first = store->ensureServiceStarted();
    QTRY_VERIFY_WITH_TIMEOUT(first.isReady(), korvaneTestWait(20000));
    QCOMPARE(store->serviceState(), KorvaneServiceState::error(u"GUI service did not become reachable on "_s + world.listen + u"."_s));
    const QList<qint32> hung = world.runningServices();
    QCOMPARE(hung.size(), 1);

    world.setScenario("{}");
    auto second = store->startRouterAsync();
    QTRY_VERIFY_WITH_TIMEOUT(second.isReady(), korvaneTestWait(30000));
    QCOMPARE(store->serviceState(), KorvaneServiceState::online());
    QCOMPARE(messages(*store).filter(u"[GUI] started"_s).size(), 2);
    const QList<qint32> running = world.runningServices();
    QCOMPARE(running.size(), 1);
    QVERIFY(running != hung);
    QVERIFY(store->runtimeClient()->isGUIServiceRunning());
    // The old one's end was ours, not a crash: once its exit has been reported, nothing took it
    // for one (that would have followed at once, in the same report).
    QTRY_COMPARE(messages(*store).filter(u"[GUI] exited with status "_s).size(), 1);
    QVERIFY(!logged(*store, u"[GUI] service exited unexpectedly"_s));
    QCOMPARE(store->serviceState(), KorvaneServiceState::online());
    quit(*store);
    QTRY_VERIFY(world.runningServices().isEmpty());
}

// A web server of our own user holds the service's address: our service cannot listen and
// exits. What answers there is not our service, and the state and a router restart say so,
// rather than that its answers could not be read or that Korvane should be started.
void TestKorvaneStoreEndToEnd::anotherProgramHoldsTheAddress()
{
    World world;
    PlainWebServer web;
    QVERIFY(web.listen());
    world.listen = web.address();
    world.store = liveStore(world);
    KorvaneStore* const store = world.store.get();
    const auto dump = qScopeGuard([&] {
        if (QTest::currentTestFailed())
            qInfo().noquote() << messages(*store).join(u'\n');
    });
    const QString taken = u"Another program is listening on "_s + world.listen
        + u" and does not answer as Korvane's service, so Korvane's service could not start. Quit that program, "
          "then "_s;

    auto started = store->start();
    QTRY_VERIFY_WITH_TIMEOUT(started.isReady(), korvaneTestWait(20000));
    QVERIFY(logged(*store, u"[GUI] start failed: GUI service exited on launch (status 1)."_s));
    QVERIFY(logged(*store, u"[GUI] cannot listen"_s));
    QVERIFY(web.requests > 0);
    QCOMPARE(store->serviceState(), KorvaneServiceState::error(taken + u"choose Restart Korvane."_s));
    QVERIFY(!logged(*store, u"[GUI] status refresh failed: "_s + KorvaneServiceState::unreadableAnswerMessage()));

    auto restarted = store->restartRouterForPendingChangesAsync();
    QTRY_VERIFY_WITH_TIMEOUT(restarted.isReady(), korvaneTestWait(20000));
    QCOMPARE(store->serviceState(), KorvaneServiceState::error(taken + u"choose Restart Korvane."_s));
    QCOMPARE(store->lastActionMessage(), u"Router restart failed: "_s + taken + u"start Korvane's service again."_s);
    QCOMPARE(messages(*store).filter(u"[GUI] start failed: GUI service exited on launch (status 1)."_s).size(), 2);
    quit(*store);
    QTRY_VERIFY(world.runningServices().isEmpty());
}

void TestKorvaneStoreEndToEnd::serviceFromAnyInstall_data()
{
    QTest::addColumn<QString>("install");
    QTest::newRow("the stand-in itself") << u"file"_s;
    QTest::newRow("a wrapper script that replaces itself with it") << u"wrapper"_s;
    QTest::newRow("a link whose version folder is switched while it runs") << u"versions"_s;
}

// The service Korvane starts is its service, whatever file it was started from and whatever
// that file is now: started, adopted at the next refreshes (the desktop keeps its proxy) and
// after "Restart Korvane".
void TestKorvaneStoreEndToEnd::serviceFromAnyInstall()
{
    QFETCH(QString, install);
    World world;
    QTemporaryDir installed;
    QVERIFY(installed.isValid());
    const QString standin = KorvaneStandinProcess::executablePath();
    QString bundle = QStringLiteral(KORVANE_BIN_DIR);
    // Switches the version the link leads to, as an upgrade does: the new link takes the old
    // one's place in one step.
    const auto switchVersion = [&installed](const QString& version) {
        const QString next = installed.filePath(u"opt/next"_s);
        QVERIFY(QFile::link(version, next));
        QCOMPARE(::rename(QFile::encodeName(next).constData(), QFile::encodeName(installed.filePath(u"opt/current"_s)).constData()), 0);
    };
    const QFileDevice::Permissions executable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
        | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    if (install == "wrapper"_L1) {
        // As packages ship a program: bin/korvane is a script, the program lies elsewhere.
        bundle = installed.filePath(u"bin"_s);
        QVERIFY(QDir().mkpath(bundle));
        QFile script(bundle + u"/korvane"_s);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexec '" + QFile::encodeName(standin) + "' \"$@\"\n");
        script.close();
        QVERIFY(script.setPermissions(executable));
    } else if (install == "versions"_L1) {
        // bin/korvane -> ../opt/current/korvane, current -> v1 (a copy of the program each).
        bundle = installed.filePath(u"bin"_s);
        QVERIFY(QDir().mkpath(bundle));
        for (const QString& version : {u"v1"_s, u"v2"_s}) {
            QVERIFY(QDir().mkpath(installed.filePath(u"opt/"_s + version)));
            const QString copy = installed.filePath(u"opt/"_s + version + u"/korvane"_s);
            QVERIFY(QFile::copy(standin, copy));
            QVERIFY(QFile::setPermissions(copy, executable));
        }
        switchVersion(u"v1"_s);
        QVERIFY(QFile::link(u"../opt/current/korvane"_s, bundle + u"/korvane"_s));
    }
    // The service as launched from the bundle's path (the copies run under it).
    const QStringList launchedArguments{bundle + u"/korvane"_s, u"gui"_s, u"serve"_s, u"--listen"_s, world.listen};
    const auto launched = [&] { return KorvaneProcessTable().matchingProcessIdentifiers(launchedArguments, ::getuid()); };
    const auto noneLeft = qScopeGuard([&] {
        KorvaneProcessTable().signalIfStillMatching(launched(), launchedArguments, ::getuid(), SIGKILL);
    });

    world.store = liveStore(world, bundle);
    KorvaneStore* const store = world.store.get();
    const auto dump = qScopeGuard([&] {
        if (QTest::currentTestFailed())
            qInfo().noquote() << messages(*store).join(u'\n');
    });
    QVERIFY(store->cliCommand());
    QCOMPARE(store->cliCommand()->executablePath(), bundle + u"/korvane"_s);
    auto started = store->start();
    QTRY_VERIFY_WITH_TIMEOUT(started.isReady(), korvaneTestWait(20000));
    QCOMPARE(store->serviceState(), KorvaneServiceState::online());
    QVERIFY(logged(*store, u"[GUI] service ready on "_s + world.listen));
    QVERIFY(world.harness.pac->enabled);
    const qint64 first = store->runtimeClient()->guiProcessIdentifier();
    QVERIFY(first > 0);

    if (install == "versions"_L1)
        switchVersion(u"v2"_s);
    for (int turn = 0; turn < 2; ++turn) {
        auto refreshed = store->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(refreshed.isReady(), korvaneTestWait(10000));
        QCOMPARE(store->serviceState(), KorvaneServiceState::online());
    }
    QVERIFY(world.harness.pac->enabled);
    QVERIFY(!logged(*store, u"[PAC] disabled"_s));

    // "Restart Korvane": the service is stopped, started again (from the new version), and
    // taken for the service again.
    auto restarted = store->restartRouterForPendingChangesAsync();
    QTRY_VERIFY_WITH_TIMEOUT(restarted.isReady(), korvaneTestWait(30000));
    QCOMPARE(store->serviceState(), KorvaneServiceState::online());
    const qint64 second = store->runtimeClient()->guiProcessIdentifier();
    QVERIFY(second > 0 && second != first);
    auto refreshed = store->refresh();
    QTRY_VERIFY_WITH_TIMEOUT(refreshed.isReady(), korvaneTestWait(10000));
    QCOMPARE(store->serviceState(), KorvaneServiceState::online());
    QVERIFY(world.harness.pac->enabled);
    QVERIFY(!logged(*store, u"[GUI] start failed"_s));
    QVERIFY(!logged(*store, u"[GUI] status refresh failed"_s));

    quit(*store);
    QVERIFY(!world.harness.pac->enabled);
    QTRY_VERIFY(launched().isEmpty());
    QTRY_VERIFY(world.runningServices().isEmpty());
}

// A web server of our own user that answers every path with a page of its own, health check
// included, holds the service's address: it is not taken for the service, at the start, at a
// refresh, or after "Restart Korvane", and the activity log names its program.
void TestKorvaneStoreEndToEnd::webServerAnsweringEveryPathIsRefused()
{
    World world;
    PlainWebServer web(true);
    QVERIFY(web.listen());
    world.listen = web.address();
    world.store = liveStore(world);
    KorvaneStore* const store = world.store.get();
    const auto dump = qScopeGuard([&] {
        if (QTest::currentTestFailed())
            qInfo().noquote() << messages(*store).join(u'\n');
    });
    const QString taken = u"Another program is listening on "_s + world.listen
        + u" and does not answer as Korvane's service, so Korvane's service could not start. Quit that program, "
          "then choose Restart Korvane."_s;
    // This test program holds the address.
    const QString named = taken + u" The program listening there is "_s + QCoreApplication::applicationFilePath() + u'.';

    auto started = store->start();
    QTRY_VERIFY_WITH_TIMEOUT(started.isReady(), korvaneTestWait(20000));
    QCOMPARE(store->serviceState(), KorvaneServiceState::error(taken));
    QVERIFY2(logged(*store, u"[GUI] start failed: "_s + named), qPrintable(messages(*store).join(u'\n')));
    QVERIFY(!logged(*store, u"[GUI] local service health check succeeded; connected to existing service"_s));

    auto refreshed = store->refresh();
    QTRY_VERIFY_WITH_TIMEOUT(refreshed.isReady(), korvaneTestWait(10000));
    QCOMPARE(store->serviceState(), KorvaneServiceState::error(taken));

    auto restarted = store->restartRouterForPendingChangesAsync();
    QTRY_VERIFY_WITH_TIMEOUT(restarted.isReady(), korvaneTestWait(20000));
    QCOMPARE(store->serviceState(), KorvaneServiceState::error(taken));
    QCOMPARE(messages(*store).filter(u"[GUI] start failed: "_s + named).size(), 2);
    QVERIFY(world.runningServices().isEmpty());
    QVERIFY(!world.harness.pac->enabled);
    quit(*store);
}

void TestKorvaneStoreEndToEnd::quitWhileStarting()
{
    World world;
    // It never listens while the test runs: the quit always comes during the start.
    world.setScenario(R"({"listen_delay_ms": 600000})");
    world.store = liveStore(world);
    KorvaneStore* const store = world.store.get();
    const auto dump = qScopeGuard([&] {
        if (QTest::currentTestFailed())
            qInfo().noquote() << messages(*store).join(u'\n');
    });
    auto started = store->start();
    QTRY_COMPARE_WITH_TIMEOUT(store->serviceState(), KorvaneServiceState::starting(), korvaneTestWait(10000));
    QTRY_COMPARE_WITH_TIMEOUT(world.runningServices().size(), 1, korvaneTestWait(10000));
    quit(*store);
    // Once the start has ended too, no task of the store is left that could bring the service back.
    QTRY_VERIFY_WITH_TIMEOUT(started.isReady(), korvaneTestWait(10000));
    QCOMPARE(store->serviceState(), KorvaneServiceState::offline());
    QTRY_VERIFY(world.runningServices().isEmpty());
    QCOMPARE(messages(*store).filter(u"[GUI] started"_s).size(), 1);
    QVERIFY(!world.harness.pac->enabled);
    QVERIFY(!logged(*store, u"[APP] startup summary: "_s));
}

void TestKorvaneStoreEndToEnd::quitWhileRefreshing()
{
    World world;
    world.setScenario(R"({"endpoints": [{"method": "GET", "path": "/api/profiles", "delay_ms": 1500}]})");
    world.store = liveStore(world);
    KorvaneStore* const store = world.store.get();
    auto started = store->start();
    QTRY_VERIFY_WITH_TIMEOUT(started.isReady(), korvaneTestWait(20000));
    QCOMPARE(store->serviceState(), KorvaneServiceState::online());

    auto refreshing = store->refresh();
    QVERIFY(store->isRefreshing());
    quit(*store);
    // The refresh has ended without effect: its late answers change nothing.
    QTRY_VERIFY_WITH_TIMEOUT(refreshing.isReady(), korvaneTestWait(10000));
    QVERIFY(!store->isRefreshing());
    QCOMPARE(store->serviceState(), KorvaneServiceState::offline());
    QVERIFY(!world.harness.pac->enabled);
    QTRY_VERIFY(world.runningServices().isEmpty());
}

KORVANE_TEST_MAIN(TestKorvaneStoreEndToEnd)
// A password tunnel whose password is stored: each service Korvane starts lists it as lacking its
// password until the store hands it over. At the launch, and after the service is killed and
// started again, the row shows the tunnel as the service holds it once it has the password,
// without another refresh: the refresh loop is stopped here, so only the hand-over can tell.
void TestKorvaneStoreEndToEnd::passwordTunnelShownOnceHandedOver()
{
    World world;
    world.setScenario(R"({"settle_ms": 0, "item_settle_ms": 0, "approve_after_ms": null,
      "initial": {
        "config": {"Version": 1, "Router": {},
                   "Tailscale": {"TailscaleBin": "tailscale", "TailscaledBin": "tailscaled"},
                   "Paths": {"AppSupportDir": "/srv/korvane", "ConfigDir": "/etc/korvane"},
                   "Profiles": {"work": {"DisplayName": "Work", "Hostname": "mac-work", "Suffixes": [".work.ts.net"]}},
                   "Security": {"RequireLoopbackListeners": true, "AllowCrossProfileFallback": false,
                                "AllowIPLiterals": false, "AllowUnknownTSNet": false}},
        "tunnels": [{"Name": "jump2", "Profile": "work", "Mode": "ssh", "Target": "db.work.ts.net:5432",
                     "Listen": "127.0.0.1:15432", "SSHBastion": "bastion.corp.ts.net", "SSHUser": "ops",
                     "SSHAuth": "password"}],
        "logged_in": ["work"]}})");
    world.harness.secrets->setPassword(u"pw-C"_s, u"jump2"_s);
    world.store = storeWithReadiness(world, 5000ms);
    KorvaneStore* const store = world.store.get();
    const auto dump = qScopeGuard([&] {
        if (QTest::currentTestFailed())
            qInfo().noquote() << messages(*store).join(u'\n');
    });
    const auto lacksPassword = [store] {
        const auto tunnel = std::ranges::find(store->tunnels(), u"jump2"_s, &KorvaneTunnel::name);
        return tunnel == store->tunnels().cend() || tunnel->lastError.startsWith(u"no SSH password has been set"_s);
    };
    // Whether the store showed the tunnel lacking its password since the service was killed.
    bool killed = false;
    bool shownLacking = false;
    QObject::connect(store, &KorvaneStore::tunnelsChanged, store, [&] {
        if (killed && lacksPassword())
            shownLacking = true;
    });

    auto started = store->start();
    QTRY_VERIFY_WITH_TIMEOUT(started.isReady(), korvaneTestWait(20000));
    KorvaneStoreTestAccess::cancelRefreshLoop(*store);
    QTRY_VERIFY_WITH_TIMEOUT(!lacksPassword(), korvaneTestWait(10000));

    const qint64 service = store->runtimeClient()->guiProcessIdentifier();
    QVERIFY(service > 0);
    killed = true;
    QCOMPARE(::kill(pid_t(service), SIGKILL), 0);
    QTRY_VERIFY_WITH_TIMEOUT(logged(*store, u"[GUI] service exited unexpectedly"_s), korvaneTestWait(10000));
    QTRY_VERIFY_WITH_TIMEOUT(store->serviceState().isOnline() && shownLacking && !lacksPassword(), korvaneTestWait(20000));
    QCOMPARE(messages(*store).filter(u"[GUI] started"_s).size(), 2);
    quit(*store);
}

// Each service Korvane starts writes a new control token. The first write to it (or the quit's
// shutdown request, when the quit comes first) carries that token: none is refused with the
// token of the service before, which the service would log as a denied write, in the activity
// log after every restart.
void TestKorvaneStoreEndToEnd::noWriteRefusedAfterARestart_data()
{
    QTest::addColumn<QString>("restart");
    QTest::addColumn<bool>("quitAtOnce"); // the quit right after the restart, before any other write
    for (const QString& restart : {u"crash"_s, u"router"_s, u"Restart Korvane"_s}) {
        QTest::addRow("%s, then a write", qPrintable(restart)) << restart << false;
        QTest::addRow("%s, then the quit", qPrintable(restart)) << restart << true;
    }
}

void TestKorvaneStoreEndToEnd::noWriteRefusedAfterARestart()
{
    QFETCH(QString, restart);
    QFETCH(bool, quitAtOnce);
    World world;
    world.store = liveStore(world);
    KorvaneStore* const store = world.store.get();
    const auto dump = qScopeGuard([&] {
        if (QTest::currentTestFailed())
            qInfo().noquote() << messages(*store).join(u'\n');
    });
    auto started = store->start();
    QTRY_VERIFY_WITH_TIMEOUT(started.isReady(), korvaneTestWait(20000));
    QCOMPARE(store->serviceState(), KorvaneServiceState::online());
    // A write, so that the first service's token is the one read.
    QVERIFY(saveHostnameBase(*store, u"first"_s));
    const qint64 first = store->runtimeClient()->guiProcessIdentifier();
    QVERIFY(first > 0);

    if (restart == u"router") {
        QVERIFY(store->routerNeedsRestart());
        auto restarted = store->restartRouterForPendingChangesAsync();
        QTRY_VERIFY_WITH_TIMEOUT(restarted.isReady(), korvaneTestWait(20000));
    } else {
        // The service is lost. On its own, Korvane starts it again a second later; the user's
        // "Restart Korvane" comes before that, as soon as the loss shows.
        std::optional<QCoro::Task<>> restarted;
        const QObject listening; // goes before what it writes to
        if (restart == u"Restart Korvane") {
            QObject::connect(
                store, &KorvaneStore::serviceStateChanged, &listening,
                [store, &restarted] {
                    if (!restarted && store->serviceState().isError() && store->statusActionRestartsService())
                        restarted = store->restartRouterForPendingChangesAsync();
                },
                Qt::QueuedConnection);
        }
        QCOMPARE(::kill(pid_t(first), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(logged(*store, u"[GUI] service exited unexpectedly"_s), korvaneTestWait(10000));
        if (restart == u"Restart Korvane") {
            QTRY_VERIFY_WITH_TIMEOUT(restarted && restarted->isReady(), korvaneTestWait(20000));
            // The lost service could not be asked to stop.
            QVERIFY(logged(*store, u"[GUI] restart shutdown failed: "_s));
        }
        QTRY_COMPARE_WITH_TIMEOUT(messages(*store).filter(u"[GUI] service ready on "_s).size(), 2, korvaneTestWait(20000));
    }
    QTRY_COMPARE_WITH_TIMEOUT(store->serviceState(), KorvaneServiceState::online(), korvaneTestWait(10000));
    const qint64 second = store->runtimeClient()->guiProcessIdentifier();
    QVERIFY(second > 0 && second != first);

    if (!quitAtOnce)
        QVERIFY(saveHostnameBase(*store, u"second"_s));
    quit(*store);
    QVERIFY(logged(*store, u"[GUI] shutdown requested"_s));
    QTRY_VERIFY(world.runningServices().isEmpty());
    // Every write the services answered (their lines reach the log before their exit does),
    // none of them refused.
    QCOMPARE(messages(*store).filter(u"POST /api/config answered 200"_s).size(), quitAtOnce ? 1 : 2);
    const QStringList refused = messages(*store).filter(u" answered 403"_s);
    QVERIFY2(refused.isEmpty(), qPrintable(refused.join(u'\n')));
}

#include "tst_KorvaneStoreEndToEnd.moc"
