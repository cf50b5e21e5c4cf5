// The tray application as a process of its own, with the stand-in service as its child, on a
// private session bus with a notification server of the test's own: launch, the one copy per
// session, notifications, and every road out (SIGTERM, SIGINT, twice).
#include "KorvaneFakeNotificationServer.h"
#include "KorvaneTestTime.h"
#include "KorvanePreferenceStore.h"
#include "KorvaneAppPreferences.h"
#include "KorvanePrivateNetwork.h"
#include "KorvanePrivateSessionBus.h"
#include "KorvaneProcessTable.h"
#include "KorvaneRuntimeLogEntry.h"
#include "KorvaneStandinProcess.h"
#include "KorvaneTestHome.h"
#include "KorvaneTestPorts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QNetworkProxy>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int launchTimeoutMs = 30000;

// gsettings on the same private key file the application writes through.
QString proxyMode()
{
    QProcess process;
    process.start(u"gsettings"_s, {u"get"_s, u"org.gnome.system.proxy"_s, u"mode"_s});
    if (!process.waitForFinished(10000))
        return u"(gsettings did not answer)"_s;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

bool processExists(qint64 pid)
{
    return pid > 0 && QFile::exists(u"/proc/"_s + QString::number(pid));
}

// One run of the application: its own address, history, service state and scenario.
class World {
public:
    World()
    {
        listen = u"127.0.0.1:"_s + QString::number(korvaneFreeLoopbackPort());
        setScenario("{}");
    }

    ~World()
    {
        for (QProcess* process : {&app, &second}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
        const QStringList arguments = serviceArguments();
        KorvaneProcessTable().signalIfStillMatching(runningServices(), arguments, ::getuid(), SIGKILL);
        QTRY_VERIFY(runningServices().isEmpty());
    }

    void setScenario(const QByteArray& json) const
    {
        QFile file(m_dir.filePath(u"scenario.json"_s));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        environment.insert(u"KORVANE_STANDIN_SCENARIO"_s, m_dir.filePath(u"scenario.json"_s));
        environment.insert(u"KORVANE_STANDIN_STATE_DIR"_s, m_dir.filePath(u"state"_s));
        return environment;
    }

    QString historyPath() const { return m_dir.filePath(u"logs/activity.jsonl"_s); }
    QStringList hostArguments() const { return {u"--listen"_s, listen, u"--history"_s, historyPath()}; }

    // The messages of the activity history on disk, in order.
    QStringList history() const
    {
        QFile file(historyPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList messages;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (const auto entry = KorvaneRuntimeLogEntry::decodeLine(line))
                messages.append(entry->message);
        }
        return messages;
    }

    // Starts the application under test (or `program` with `arguments` as a second copy).
    void launch(QProcess& process, const QString& program, const QStringList& arguments)
    {
        process.setProcessEnvironment(environment());
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [this, &process] {
            while (process.canReadLine()) {
                const QString line = QString::fromUtf8(process.readLine()).trimmed();
                (&process == &app ? lines : secondLines).append(line);
            }
        });
        QObject::connect(&process, &QProcess::readyReadStandardError, &process, [&process] {
            qInfo().noquote() << QString::fromUtf8(process.readAllStandardError()).trimmed();
        });
        process.start(program, arguments);
    }

    void launchApp() { launch(app, QStringLiteral(KORVANE_TRAY_TEST_HOST), hostArguments()); }

    // Waits until a printed line starts with `start`; the event loop runs meanwhile, so the
    // test's own bus objects answer the application.
    bool waitForLine(const QString& start, int timeoutMs = launchTimeoutMs, int occurrences = 1)
    {
        return QTest::qWaitFor([&] { return count(start) >= occurrences; }, korvaneTestWait(timeoutMs));
    }
    qsizetype count(const QString& start) const
    {
        return std::ranges::count_if(lines, [&start](const QString& line) { return line.startsWith(start); });
    }
    qsizetype countExactly(const QString& line) const { return lines.count(line); }
    qsizetype indexOf(const QString& start) const
    {
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].startsWith(start))
                return i;
        }
        return -1;
    }

    bool waitForExit(QProcess& process, int timeoutMs = 20000)
    {
        return QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; },
                               korvaneTestWait(timeoutMs));
    }

    QList<qint32> runningServices() const
    {
        return KorvaneProcessTable().matchingProcessIdentifiers(serviceArguments(), ::getuid());
    }
    QStringList serviceArguments() const
    {
        return {KorvaneStandinProcess::executablePath(), u"gui"_s, u"serve"_s, u"--listen"_s, listen};
    }

    // A write to the running service, as another client would make it.
    int post(const QString& path)
    {
        QFile tokenFile(KorvaneTestHome::current()->dataHome() + u"/Korvane/control.token"_s);
        if (!tokenFile.open(QIODevice::ReadOnly))
            return -1;
        QNetworkRequest request(QUrl(u"http://"_s + listen + path));
        request.setRawHeader("X-Korvane-Token", tokenFile.readAll().trimmed());
        request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
        QNetworkAccessManager network;
        network.setProxy(QNetworkProxy::NoProxy);
        QNetworkReply* reply = network.post(request, QByteArray("{}"));
        const bool finished = QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000);
        const int status = finished ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : -1;
        delete reply;
        return status;
    }

    QString listen;
    QProcess app;
    QProcess second;
    QStringList lines;
    QStringList secondLines;

private:
    QTemporaryDir m_dir;
};

const QByteArray onlineWorld = R"({
  "settle_ms": 0,
  "initial": {
    "config": {"Version": 1, "Router": {},
      "Tailscale": {"TailscaleBin": "tailscale", "TailscaledBin": "tailscaled"},
      "Paths": {"AppSupportDir": "~/.local/share/Korvane", "ConfigDir": "~/.config/korvane"},
      "Security": {"RequireLoopbackListeners": true, "AllowCrossProfileFallback": false,
                   "AllowIPLiterals": false, "AllowUnknownTSNet": false},
      "Profiles": {
      "work": {"DisplayName": "Work", "Suffixes": ["corp.ts.net"]},
      "home": {"DisplayName": "Home", "Suffixes": ["home.ts.net"]},
      "lab": {"DisplayName": "Lab", "Suffixes": ["lab.ts.net"]}}},
    "logged_in": ["work", "home"],
    "profile_status": {"lab": {"ok": false, "backend_state": "Starting", "error": ""}}
  }
})";

} // namespace

class TestKorvaneTrayProcess : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void launchesAndEndsOnSigterm();
    void startupDisabledInSettings();
    void sigtermDuringStart();
    void quitRequestedTwiceStopsTheServiceOnce();
    void secondCopyRaisesTheFirst();
    void notificationClickOpensItsSection();

private:
    KorvaneFakeNotificationServer m_server;
};

void TestKorvaneTrayProcess::initTestCase()
{
    // The application and the test read and write the same private proxy settings.
    qputenv("GSETTINGS_BACKEND", "keyfile");
    QVERIFY2(!QStandardPaths::findExecutable(u"gsettings"_s).isEmpty(), "gsettings is missing; run scripts/bootstrap");
    QVERIFY(m_server.start());
}

void TestKorvaneTrayProcess::init()
{
    QFile::remove(KorvaneTestHome::current()->configHome() + u"/glib-2.0/settings/keyfile"_s);
    QFile::remove(KorvanePreferenceStore::standardFilePath());
    m_server.notified.clear();
    m_server.closed.clear();
    QCOMPARE(proxyMode(), u"'none'"_s);
}

void TestKorvaneTrayProcess::cleanup()
{
    QFile::remove(KorvanePreferenceStore::standardFilePath());
}

void TestKorvaneTrayProcess::launchesAndEndsOnSigterm()
{
    World world;
    world.setScenario(onlineWorld);
    const auto dump = qScopeGuard([&world] {
        if (QTest::currentTestFailed())
            qInfo().noquote() << world.lines.join(u'\n');
    });
    world.launchApp();
    QVERIFY(world.waitForLine(u"log: [APP] startup summary: service=online"_s));

    // The session line opens the run, before the service is started.
    const qsizetype session = world.indexOf(u"log: [APP] session started: version="_s);
    QVERIFY(session >= 0);
    QVERIFY(session < world.indexOf(u"log: [APP] automatic local service startup requested"_s));
    QCOMPARE(world.runningServices().size(), 1);
    QCOMPARE(proxyMode(), u"'auto'"_s);

    const qint64 pid = world.app.processId();
    ::kill(pid, SIGTERM);
    QVERIFY(world.waitForExit(world.app));
    QCOMPARE(world.app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(world.app.exitCode(), 0);
    QCOMPARE(world.countExactly(u"log: [GUI] shutdown requested"_s), 1);
    QTRY_VERIFY(world.runningServices().isEmpty());
    QVERIFY(!processExists(pid));
    QCOMPARE(proxyMode(), u"'none'"_s);

    // Every line of the run reached the history before the process ended, in order, the last
    // ones of the quit too.
    QStringList shown;
    for (const QString& line : std::as_const(world.lines)) {
        if (line.startsWith(u"log: "_s))
            shown.append(line.mid(5));
    }
    const QStringList stored = world.history();
    QVERIFY(stored.size() >= shown.size());
    QCOMPARE(stored.mid(0, shown.size()), shown);
    QVERIFY(stored.contains(u"[GUI] shutdown requested"_s));
}

void TestKorvaneTrayProcess::startupDisabledInSettings()
{
    KorvanePreferenceStore(KorvanePreferenceStore::standardFilePath())
        .setBool(KorvaneAppPreferences::startServiceOnLaunchKey, false);
    World world;
    world.launchApp();
    QVERIFY(world.waitForLine(u"log: [APP] automatic local service startup is disabled in Settings"_s));
    const qsizetype session = world.indexOf(u"log: [APP] session started: "_s);
    QVERIFY(session >= 0);
    QVERIFY(world.indexOf(u"log: [APP] automatic local service startup is disabled in Settings"_s) > session);
    QVERIFY(world.runningServices().isEmpty());

    ::kill(world.app.processId(), SIGINT);
    QVERIFY(world.waitForExit(world.app));
    QCOMPARE(world.app.exitCode(), 0);
    // Over its whole run, nothing started the service or asked for it.
    QCOMPARE(world.indexOf(u"log: [APP] automatic local service startup requested"_s), -1);
    QCOMPARE(world.indexOf(u"log: [GUI] probing local service health"_s), -1);
    QCOMPARE(world.indexOf(u"log: [GUI] started"_s), -1);
    QVERIFY(world.runningServices().isEmpty());
    QCOMPARE(proxyMode(), u"'none'"_s);
}

void TestKorvaneTrayProcess::sigtermDuringStart()
{
    World world;
    // The service never opens its port while the test runs, so the application is still waiting
    // for it when the signal comes.
    world.setScenario(R"({"listen_delay_ms": 600000})");
    world.launchApp();
    QVERIFY(world.waitForLine(u"log: [APP] automatic local service startup requested"_s));
    QTRY_COMPARE_WITH_TIMEOUT(world.runningServices().size(), 1, korvaneTestWait(10000));

    const qint64 pid = world.app.processId();
    ::kill(pid, SIGTERM);
    QVERIFY(world.waitForExit(world.app, 10000));
    QCOMPARE(world.app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(world.app.exitCode(), 0);
    QTRY_VERIFY(world.runningServices().isEmpty());
    QVERIFY(!processExists(pid));
    QCOMPARE(world.indexOf(u"log: [APP] startup summary"_s), -1);
    QCOMPARE(proxyMode(), u"'none'"_s);
}

void TestKorvaneTrayProcess::quitRequestedTwiceStopsTheServiceOnce()
{
    World world;
    world.setScenario(onlineWorld);
    world.launchApp();
    QVERIFY(world.waitForLine(u"log: [APP] startup summary: service=online"_s));

    // Three requests to end (a signal of each kind) while the first quit runs: one road.
    const qint64 pid = world.app.processId();
    ::kill(pid, SIGTERM);
    ::kill(pid, SIGHUP);
    ::kill(pid, SIGINT);
    QVERIFY(world.waitForExit(world.app));
    QCOMPARE(world.app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(world.app.exitCode(), 0);
    QCOMPARE(world.countExactly(u"log: [GUI] shutdown requested"_s), 1);
    QCOMPARE(world.count(u"log: [GUI] shutdown request failed"_s), 0);
    QTRY_VERIFY(world.runningServices().isEmpty());
    QCOMPARE(proxyMode(), u"'none'"_s);
}

void TestKorvaneTrayProcess::secondCopyRaisesTheFirst()
{
    KorvanePreferenceStore(KorvanePreferenceStore::standardFilePath())
        .setBool(KorvaneAppPreferences::startServiceOnLaunchKey, false);
    World world;
    world.launchApp();
    // Without a tray the first copy shows its settings window at launch.
    QVERIFY(world.waitForLine(u"settings window shown: section=none"_s));
    QVERIFY(world.waitForLine(u"log: [APP] automatic local service startup is disabled in Settings"_s));

    world.launch(world.second, QStringLiteral(KORVANE_TRAY_TEST_HOST), world.hostArguments());
    QVERIFY(world.waitForExit(world.second));
    QCOMPARE(world.second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(world.second.exitCode(), 0);
    QVERIFY(world.secondLines.isEmpty());
    QVERIFY(world.waitForLine(u"settings window shown: section=none"_s, 10000, 2));

    // The installed program finds the running copy the same way.
    world.launch(world.second, QStringLiteral(KORVANE_BIN_DIR "/korvane-tray"), {});
    QVERIFY(world.waitForExit(world.second));
    QCOMPARE(world.second.exitCode(), 0);
    QVERIFY(world.waitForLine(u"settings window shown: section=none"_s, 10000, 3));
    QCOMPARE(world.count(u"log: [APP] session started: "_s), 1);

    ::kill(world.app.processId(), SIGTERM);
    QVERIFY(world.waitForExit(world.app));
    QCOMPARE(world.app.exitCode(), 0);
}

void TestKorvaneTrayProcess::notificationClickOpensItsSection()
{
    World world;
    world.setScenario(onlineWorld);
    const auto dump = qScopeGuard([&world] {
        if (QTest::currentTestFailed())
            qInfo().noquote() << world.lines.join(u'\n');
    });
    world.launchApp();
    QVERIFY(world.waitForLine(u"log: [APP] startup summary: service=online"_s));
    QVERIFY(world.waitForLine(u"settings window shown: section=none"_s));

    // A profile that is signed out elsewhere needs the user: one notification, with its click.
    QCOMPARE(world.post(u"/api/profiles/work/logout"_s), 200);
    QVERIFY(QTest::qWaitFor([this] { return m_server.notified.size() == 1; }, korvaneTestWait(20000)));
    const auto first = m_server.notified.constFirst();
    QCOMPARE(first.appName, u"Korvane"_s);
    QCOMPARE(first.summary, u"Korvane needs you to sign in"_s);
    QVERIFY2(first.body.contains(u"Work"_s), qPrintable(first.body));
    QCOMPARE(first.replacesID, 0u);
    QCOMPARE(first.actions, (QStringList{u"default"_s, u"Open Settings"_s}));
    QCOMPARE(first.hints.value(u"desktop-entry"_s).toString(), u"korvane"_s);

    // A second one of the same kind replaces the first.
    QCOMPARE(world.post(u"/api/profiles/home/logout"_s), 200);
    QVERIFY(QTest::qWaitFor([this] { return m_server.notified.size() == 2; }, korvaneTestWait(20000)));
    QCOMPARE(m_server.notified.at(1).replacesID, first.id);

    // A button other than the notification itself opens nothing; the click opens Profiles and
    // withdraws what is shown.
    // The two arrive in the order sent, so once the click has had its effect the other button
    // has been handled as well.
    m_server.invoke(first.id, u"other"_s);
    m_server.invoke(first.id, u"default"_s);
    QVERIFY(world.waitForLine(u"settings window shown: section=profiles"_s, 10000));
    QCOMPARE(world.count(u"settings window shown: "_s), 2);
    QTRY_COMPARE(m_server.closed, QList<uint>{first.id});

    ::kill(world.app.processId(), SIGTERM);
    QVERIFY(world.waitForExit(world.app));
    QCOMPARE(world.app.exitCode(), 0);
    QTRY_VERIFY(world.runningServices().isEmpty());
}

// KORVANE_PRIVATE_BUS_TEST_MAIN in a network of the test's own: the installed program it starts
// as a second copy has the application's fixed control address, which is then the test's alone.
int main(int argc, char** argv)
{
    korvaneUsePrivateNetwork();
    korvaneRunOnPrivateSessionBus(argc, argv);
    KorvaneTestHome home;
    QCoreApplication app(argc, argv);
    TestKorvaneTrayProcess tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_KorvaneTrayProcess.moc"
