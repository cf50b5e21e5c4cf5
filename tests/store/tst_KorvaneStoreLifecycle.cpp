#include "KorvaneRuntimeLogFile.h"
#include "KorvaneStore.h"
#include "KorvaneStoreFakes.h"
#include "KorvaneStoreTestAccess.h"
#include "KorvaneStoreTestData.h"
#include "KorvaneTestMain.h"
#include "KorvaneTestTime.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QPromise>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace KorvaneStoreFakes;
using namespace KorvaneStoreTestData;
using Access = KorvaneStoreTestAccess;

namespace {

const QString ownPAC = u"http://127.0.0.1:43180/proxy.pac"_s;
const QString crashText = u"GUI service keeps crashing. Check the runtime log, then restart Korvane manually."_s;

std::optional<KorvaneRuntimeLogEntry> lineStartingWith(const KorvaneStore& store, const QString& start)
{
    for (const auto& entry : store.runtimeLog()) {
        if (entry.message.startsWith(start))
            return entry;
    }
    return std::nullopt;
}

int linesStartingWith(const Harness& harness, const QString& start)
{
    int count = 0;
    for (const QString& line : harness.messages())
        count += line.startsWith(start) ? 1 : 0;
    return count;
}

// A draft that renames the password tunnel "db" to "db2" with a new password: the keyring is
// asked to write "db2", then to delete "db".
// The password tunnel "db" as the service lists it.
KorvaneTunnel storedPasswordTunnel()
{
    KorvaneTunnel stored = tunnel(u"db"_s, u"listening"_s);
    stored.mode = u"ssh"_s;
    stored.sshAuth = u"password"_s;
    stored.profile = u"work"_s;
    stored.target = u"db.internal:5432"_s;
    stored.sshBastion = u"bastion"_s;
    stored.sshUser = u"ops"_s;
    return stored;
}

// The tunnel as the service lists it after the rename of renamingPasswordDraft().
KorvaneTunnel renamedPasswordTunnel()
{
    KorvaneTunnel renamed = storedPasswordTunnel();
    renamed.name = u"db2"_s;
    return renamed;
}

KorvaneTunnelDraft renamingPasswordDraft()
{
    KorvaneTunnelDraft draft(storedPasswordTunnel(), true);
    draft.name = u"db2"_s;
    draft.password = u"pw-new"_s;
    return draft;
}

// An activity history whose every write takes `perWrite` on its own thread, as on a slow disk.
// written() tells what it had written by the time it is asked.
class SlowHistory final : public KorvaneRuntimeLogPersisting {
public:
    explicit SlowHistory(std::chrono::milliseconds perWrite) : m_perWrite(perWrite) { m_worker.setMaxThreadCount(1); }
    ~SlowHistory() override { m_worker.waitForDone(); }

    std::optional<QUrl> fileURL() const override { return std::nullopt; }
    QFuture<KorvaneRuntimeLogResult<QList<KorvaneRuntimeLogEntry>>> loadRecent(int) override
    {
        return QtFuture::makeReadyFuture(KorvaneRuntimeLogResult<QList<KorvaneRuntimeLogEntry>>{});
    }
    QFuture<KorvaneRuntimeLogResult<void>> append(const KorvaneRuntimeLogEntry& entry) override
    {
        return appendAll({entry});
    }
    QFuture<KorvaneRuntimeLogResult<void>> appendAll(QList<KorvaneRuntimeLogEntry> entries) override
    {
        auto promise = std::make_shared<QPromise<KorvaneRuntimeLogResult<void>>>();
        promise->start();
        QFuture<KorvaneRuntimeLogResult<void>> future = promise->future();
        m_worker.start([this, promise, entries = std::move(entries)] {
            QThread::msleep(static_cast<unsigned long>(m_perWrite.count()));
            {
                const QMutexLocker locker(&m_mutex);
                for (const KorvaneRuntimeLogEntry& entry : entries)
                    m_written.append(entry.message);
            }
            promise->addResult(KorvaneRuntimeLogResult<void>{});
            promise->finish();
        });
        return future;
    }
    bool waitForWrites(QDeadlineTimer deadline) override
    {
        return m_worker.waitForDone(int(std::min<qint64>(deadline.remainingTime(), 60'000)));
    }

    QStringList written() const
    {
        const QMutexLocker locker(&m_mutex);
        return m_written;
    }

private:
    std::chrono::milliseconds m_perWrite;
    QThreadPool m_worker;
    mutable QMutex m_mutex;
    QStringList m_written;
};

// A launched service that answers from the second health check on.
void serviceComesUp(Harness& harness, const QList<KorvaneProfile>& profiles = {})
{
    harness.api->serveOnline(profiles);
    harness.api->healthAnswers = {false};
}

} // namespace

class TestKorvaneStoreLifecycle : public QObject {
    Q_OBJECT

private slots:
    void adoptsARunningService();
    void adoptsOnlyTheService_data();
    void adoptsOnlyTheService();
    void refreshTellsAListenerByItsAnswers();
    void launchesAndWaitsUntilReady();
    void concurrentStartsShareOne();
    void startFailures_data();
    void startFailures();
    void neverReachable();
    void listenerOfAnotherUserIsNotAdopted_data();
    void listenerOfAnotherUserIsNotAdopted();
    void launchedServiceAnsweringFromAnotherUser();
    void startupSummaryAndSettlement();
    void settlementTimesOut();
    void settlementWarnsAboutFailingTunnel();
    void refreshWhileTheServiceStarts_data();
    void refreshWhileTheServiceStarts();
    void refreshReachingAStartingService();
    void refreshFailingAfterTheStartEnded();
    void refreshWhileTheRouterRestartStops_data();
    void refreshWhileTheRouterRestartStops();
    void transitionsOwnRefreshRunsAfterTheRunningOne_data();
    void transitionsOwnRefreshRunsAfterTheRunningOne();
    void anotherProgramOnTheAddress_data();
    void anotherProgramOnTheAddress();

    void ignoredExits();
    void routerRestartEndsWithTheServicesAnswer_data();
    void routerRestartEndsWithTheServicesAnswer();
    void exitDuringARouterRestartIsRecovered();
    void restartsThenGivesUp();
    void givingUpOutlastsRefreshes_data();
    void givingUpOutlastsRefreshes();
    void restartPendingAtGivingUpEnds();
    void quietExitCountsAgain();
    void healthyRestartResetsCount();
    void preferenceOffKeepsProxyOnCrash();
    void quitDuringRestartWait();

    void quitJoinsOneTask();
    void quitWhileOffline();
    void quitWithFailingShutdownRequest();
    void shutdownAfterQuit();
    void quitStopsAStartUnderWay();
    void quitStopsARefreshUnderWay();
    void destroyedStoreDoesNotResume();
    void quitLetsKeyringChangesEnd();
    void quitNamesKeyringChangesLeftUndone();
    void stuckProxyToolsKeepTheQuitBudget();
    void stuckProxyToolsAndASlowServiceKeepOneBudget();
    void lastLinesReachTheHistoryFile();
    void writeInFlightAtQuit_data();
    void writeInFlightAtQuit();
    void saveAnsweredAfterTheQuitBeganIsCarriedThrough_data();
    void saveAnsweredAfterTheQuitBeganIsCarriedThrough();
    void desktopProxyComesBackBeforeTheWritesEnd();
};

void TestKorvaneStoreLifecycle::adoptsARunningService()
{
    Harness harness;
    harness.api->healthy = true;
    KorvaneStore& store = harness.build();
    QList<KorvaneServiceState> states;
    connect(&store, &KorvaneStore::serviceStateChanged, &store, [&] { states.append(store.serviceState()); });
    store.ensureServiceStarted();
    Harness::settle();
    QCOMPARE(states, QList<KorvaneServiceState>{KorvaneServiceState::online()});
    QCOMPARE(harness.runtime->staleCleanups, 0);
    QCOMPARE(harness.runtime->launches, 0);
    QVERIFY(harness.messages().contains(u"[GUI] local service health check succeeded; connected to existing service"_s));
    QCOMPARE(harness.messages().constFirst(), u"[GUI] probing local service health at 127.0.0.1:43200"_s);
    // The service found may not be the one a token was read for: the next write reads it anew.
    QCOMPARE(harness.api->tokensForgotten, 1);
}

// Whatever answers the health probe is taken for the service only when it is ours: the
// service by its process, or a program of this user that answers as the service does (one
// started another way, or from a file that differs from the one Korvane finds). A web server of
// this user that answers with pages is not, nor is another user's program.
void TestKorvaneStoreLifecycle::adoptsOnlyTheService_data()
{
    QTest::addColumn<uint>("uid");
    QTest::addColumn<int>("program"); // KorvaneListenerProgram
    QTest::addColumn<bool>("answersAsTheService"); // its reads decode
    QTest::addColumn<QString>("refusal"); // empty: adopted
    QTest::addColumn<QString>("logged"); // the activity log's words for the refusal

    const uint own = ::geteuid();
    const QString taken = u"Another program is listening on 127.0.0.1:43200 and does not answer as Korvane's service, so "
                          "Korvane's service could not start. Quit that program, then choose Restart Korvane."_s;
    const int service = int(KorvaneListenerProgram::service);
    const int unseen = int(KorvaneListenerProgram::unseen);
    const int other = int(KorvaneListenerProgram::other);
    QTest::newRow("the service, by its process") << own << service << true << QString() << QString();
    QTest::newRow("process not seen, answers as the service") << own << unseen << true << QString() << QString();
    QTest::newRow("process not seen, answers with a page") << own << unseen << false << taken << taken;
    QTest::newRow("another file of ours, answers as the service") << own << other << true << QString() << QString();
    QTest::newRow("another program of ours, answers with a page")
        << own << other << false << taken << taken + u" The program listening there is /usr/bin/python3.11."_s;
    const QString foreign =
        u"Another user's program (user mallory) is listening on 127.0.0.1:43200. Korvane will not use it as its service."_s;
    QTest::newRow("another user's program") << own + 5 << unseen << true << foreign << foreign;
}

void TestKorvaneStoreLifecycle::adoptsOnlyTheService()
{
    QFETCH(uint, uid);
    QFETCH(int, program);
    QFETCH(bool, answersAsTheService);
    QFETCH(QString, refusal);
    QFETCH(QString, logged);

    Harness harness;
    harness.api->healthy = true;
    if (!answersAsTheService)
        harness.api->profiles.result = std::unexpected(KorvaneAPIFailure::decoding({u"<html> is not JSON"_s}));
    const bool other = KorvaneListenerProgram(program) == KorvaneListenerProgram::other;
    harness.listeners->owners = QList<KorvaneListenerOwner>{{static_cast<uid_t>(uid), u"mallory"_s,
                                                             KorvaneListenerProgram(program), {9001}, {other ? 77 : 0},
                                                             other ? u"/usr/bin/python3.11"_s : QString()}};
    KorvaneStore& store = harness.build();
    QVERIFY(store.cliCommand());
    const bool toldByAnswers = uid == ::geteuid() && KorvaneListenerProgram(program) != KorvaneListenerProgram::service;
    for (int attempt = 0; attempt < 2; ++attempt) { // the user's "Restart Korvane" asks again
        const int readsBefore = harness.api->profiles.calls;
        store.ensureServiceStarted();
        Harness::settle();
        QCOMPARE(harness.listeners->serviceExecutablesAsked, QStringList{store.cliCommand()->executablePath()});
        QCOMPARE(harness.listeners->startedProcessAsked, 0);
        QCOMPARE(harness.runtime->launches, 0);
        // One read tells a program known by its answers alone, and only until it has answered as
        // the service.
        QCOMPARE(harness.api->profiles.calls - readsBefore, toldByAnswers && (attempt == 0 || !refusal.isEmpty()) ? 1 : 0);
        QCOMPARE(harness.messages().contains(u"[GUI] local service health check succeeded; connected to existing service"_s),
                 refusal.isEmpty());
        if (refusal.isEmpty()) {
            QCOMPARE(store.serviceState(), KorvaneServiceState::online());
            continue;
        }
        QCOMPARE(store.serviceState(), KorvaneServiceState::error(refusal));
        QCOMPARE(harness.messages().last(), u"[GUI] start failed: "_s + logged);
    }
    const int readsBefore = harness.api->profiles.calls;
    store.refresh();
    Harness::settle();
    if (refusal.isEmpty()) {
        QCOMPARE(store.serviceState(), KorvaneServiceState::online());
        return;
    }
    // Nor does a refresh take it for the service, or hand it a password. Another user's program
    // is sent nothing; a program of ours is read from, and its answers keep it refused.
    QCOMPARE(harness.api->profiles.calls - readsBefore, toldByAnswers ? 1 : 0);
    QCOMPARE(store.serviceState(), KorvaneServiceState::error(refusal));
    QVERIFY(harness.api->secretsSent.isEmpty());
    QCOMPARE(harness.messages().last(), u"[GUI] start failed: "_s + logged);

    // "Restart Korvane" asks neither to stop: the request carries the control token, which goes
    // only to a listener taken for the service (the user quits the other program).
    store.restartRouterForPendingChangesAsync();
    harness.advance(1s);
    QVERIFY(!store.isRestartingRouter());
    QCOMPARE(harness.api->shutdownEndpoint.calls, 0);
    QCOMPARE(store.serviceState(), KorvaneServiceState::error(refusal));
}

// A program of ours that its process does not show to be the service (the service started by
// the user's service manager from another install, or from a file replaced since) is known by
// its answers at the refresh: one whose reads decode is the service, and stays so while the same
// socket, held by the same process, listens; one that answers with pages is another program,
// and the activity log names its executable. Each refresh reads from it, never hands it a
// password before its reads have decoded.
void TestKorvaneStoreLifecycle::refreshTellsAListenerByItsAnswers()
{
    const QString taken = u"Another program is listening on 127.0.0.1:43200 and does not answer as Korvane's service, so "
                          "Korvane's service could not start. Quit that program, then choose Restart Korvane."_s;
    Harness harness;
    KorvaneTunnel tunnel = KorvaneStoreTestData::tunnel(u"web"_s, u"listening"_s);
    tunnel.mode = u"ssh"_s;
    tunnel.sshAuth = u"password"_s;
    harness.api->serveOnline({}, {tunnel});
    harness.secrets->setPassword(u"pw"_s, u"web"_s);
    KorvaneStore& store = harness.build();
    store.refresh();
    Harness::settle();
    QCOMPARE(store.serviceState(), KorvaneServiceState::online());

    // The service's file was replaced: its process no longer shows it.
    const KorvaneListenerOwner upgraded{::geteuid(), u"me"_s, KorvaneListenerProgram::other, {9001}, {77},
                                        u"/opt/korvane/v1/korvane"_s};
    harness.listeners->owners = QList<KorvaneListenerOwner>{upgraded};
    store.refresh();
    Harness::settle();
    QCOMPARE(store.serviceState(), KorvaneServiceState::online());
    QVERIFY(harness.pac->enabled);
    // Heard as the service: an answer it garbles later is the service's, not another program's.
    harness.api->profiles.result = std::unexpected(KorvaneAPIFailure::badServerResponse());
    store.refresh();
    Harness::settle();
    QCOMPARE(store.serviceState(), KorvaneServiceState::error(KorvaneServiceState::unreadableAnswerMessage()));

    // Another process holds another socket there, and answers with pages.
    harness.api->secretsSent.clear();
    harness.listeners->owners = QList<KorvaneListenerOwner>{
        {::geteuid(), u"me"_s, KorvaneListenerProgram::other, {9002}, {78}, u"/usr/bin/python3.11"_s}};
    harness.api->profiles.result = std::unexpected(KorvaneAPIFailure::decoding({u"<html> is not JSON"_s}));
    store.refresh();
    Harness::settle();
    QCOMPARE(store.serviceState(), KorvaneServiceState::error(taken));
    QCOMPARE(harness.messages().last(),
             u"[GUI] status refresh failed: "_s + taken + u" The program listening there is /usr/bin/python3.11."_s);
    QVERIFY(harness.api->secretsSent.isEmpty());
    QVERIFY(!harness.pac->enabled);
    // Refused again at the next refresh, logged once.
    const qsizetype lines = harness.messages().size();
    store.refresh();
    Harness::settle();
    QCOMPARE(store.serviceState(), KorvaneServiceState::error(taken));
    QCOMPARE(harness.messages().size(), lines);
}

void TestKorvaneStoreLifecycle::launchesAndWaitsUntilReady()
{
    Harness harness;
    harness.api->healthAnswers = {false, false, false};
    harness.api->healthy = true;
    KorvaneStore& store = harness.build();
    Access::setRecoveryAttempts(store, 2);
    store.ensureServiceStarted();
    Harness::settle();
    QCOMPARE(store.serviceState(), KorvaneServiceState::starting());
    QCOMPARE(harness.runtime->staleCleanups, 1);
    QCOMPARE(harness.runtime->launches, 1);
    harness.advance(400ms);
    QCOMPARE(store.serviceState(), KorvaneServiceState::starting());
    // The token file may still be the one of the service before this one: a write now would
    // read that.
    QCOMPARE(harness.api->tokensForgotten, 0);
    harness.advance(400ms);
    QCOMPARE(store.serviceState(), KorvaneServiceState::online());
    QCOMPARE(harness.api->healthChecks, 4);
    // Once it answers, the next write reads the token it wrote.
    QCOMPARE(harness.api->tokensForgotten, 1);
    // The listener is checked against the process just started.
    QCOMPARE(harness.listeners->startedProcessAsked, harness.runtime->processIdentifier);
    QCOMPARE(Access::recoveryAttempts(store), 0);
    QCOMPARE(harness.messages(),
             (QStringList{u"[GUI] probing local service health at 127.0.0.1:43200"_s,
                          u"[GUI] local service health check failed; starting bundled service"_s,
                          u"[GUI] service ready on 127.0.0.1:43200"_s}));
}

void TestKorvaneStoreLifecycle::concurrentStartsShareOne()
{
    Harness harness;
    harness.api->holdHealth = true;
    harness.api->healthy = true;
    KorvaneStore& store = harness.build();
    auto first = store.ensureServiceStarted();
    auto second = store.ensureServiceStarted();
    QCOMPARE(harness.api->healthChecks, 1);
    harness.api->holdHealth = false;
    harness.api->releaseHealth();
    Harness::settle();
    QVERIFY(first.isReady());
    QVERIFY(second.isReady());
    QCOMPARE(harness.api->healthChecks, 1);
    QCOMPARE(harness.runtime->launches, 0);
    // Once it has finished, the next call starts a new one.
    store.ensureServiceStarted();
    Harness::settle();
    QCOMPARE(harness.api->healthChecks, 2);
}

void TestKorvaneStoreLifecycle::startFailures_data()
{
    QTest::addColumn<bool>("haveCommand");
    QTest::addColumn<bool>("launchFails");
    QTest::addColumn<bool>("exitsAtOnce");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("healthChecks");

    QTest::newRow("no service executable")
        << false << false << false << u"Korvane's bundled service could not be found. Reinstall Korvane and try again."_s << 1;
    QTest::newRow("launch fails") << true << true << false << u"Could not start /opt/korvane/korvane: permission denied."_s << 1;
    QTest::newRow("exits on launch")
        << true << false << true << u"GUI service exited on launch (status 1). Check the runtime log for the cause."_s << 2;
}

void TestKorvaneStoreLifecycle::startFailures()
{
    QFETCH(bool, haveCommand);
    QFETCH(bool, launchFails);
    QFETCH(bool, exitsAtOnce);
    QFETCH(QString, message);
    QFETCH(int, healthChecks);
    Harness harness;
    if (!haveCommand)
        harness.command.reset();
    if (launchFails)
        harness.runtime->launchFailure = KorvaneCommandLaunchError{u"/opt/korvane/korvane"_s, {}, message};
    if (exitsAtOnce) {
        harness.runtime->launchRuns = false;
        harness.runtime->launchExitStatus = 1;
    }
    KorvaneStore& store = harness.build();
    store.ensureServiceStarted();
    Harness::settle();
    // Ends at once, not after the readiness limit.
    QCOMPARE(store.serviceState(), KorvaneServiceState::error(message));
    QCOMPARE(harness.messages().last(), u"[GUI] start failed: "_s + message);
    QCOMPARE(harness.api->healthChecks, healthChecks);
    QCOMPARE(harness.time->pendingSleeps(), 0u);
}

void TestKorvaneStoreLifecycle::neverReachable()
{
    Harness harness;
    KorvaneStore& store = harness.build();
    store.ensureServiceStarted();
    harness.advance(29s);
    QCOMPARE(store.serviceState(), KorvaneServiceState::starting());
    harness.advance(1s);
    QCOMPARE(store.serviceState(), KorvaneServiceState::error(u"GUI service did not become reachable on 127.0.0.1:43200."_s));
    // The probe, then one check every 0.4 s for 30 s.
    QCOMPARE(harness.api->healthChecks, 1 + 75);
}

// A program that answers on the service's address receives the control token and every tunnel
// password once it is taken for the service: only one of our own user's is.
void TestKorvaneStoreLifecycle::listenerOfAnotherUserIsNotAdopted_data()
{
    QTest::addColumn<bool>("tablesReadable");
    QTest::addColumn<QList<uint>>("uids");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("message");

    const uint own = ::geteuid();
    const uint other = own + 4242;
    const QString otherID = QString::number(other);
    QTest::newRow("another user")
        << true << QList<uint>{other} << QStringList{u"mallory"_s}
        << u"Another user's program (user mallory) is listening on 127.0.0.1:43200. Korvane will not use it as its service."_s;
    QTest::newRow("another user without a name")
        << true << QList<uint>{other} << QStringList{QString()}
        << u"Another user's program (user id %1) is listening on 127.0.0.1:43200. Korvane will not use it as its service."_s.arg(otherID);
    QTest::newRow("ours and another user's")
        << true << QList<uint>{own, other} << QStringList{u"me"_s, u"mallory"_s}
        << u"Another user's program (user mallory) is listening on 127.0.0.1:43200. Korvane will not use it as its service."_s;
    QTest::newRow("who listens cannot be told")
        << false << QList<uint>{} << QStringList{}
        << u"Korvane could not check who is listening on 127.0.0.1:43200, so it will not use it as its service."_s;
    QTest::newRow("answers, but no listener is found")
        << true << QList<uint>{} << QStringList{}
        << u"Korvane could not check who is listening on 127.0.0.1:43200, so it will not use it as its service."_s;
}

void TestKorvaneStoreLifecycle::listenerOfAnotherUserIsNotAdopted()
{
    QFETCH(bool, tablesReadable);
    QFETCH(QList<uint>, uids);
    QFETCH(QStringList, names);
    QFETCH(QString, message);

    Harness harness;
    KorvaneTunnel tunnel = KorvaneStoreTestData::tunnel(u"web"_s, u"listening"_s);
    tunnel.mode = u"ssh"_s;
    tunnel.sshAuth = u"password"_s;
    harness.api->serveOnline({}, {tunnel});
    harness.secrets->setPassword(u"pw"_s, u"web"_s);
    if (tablesReadable) {
        QList<KorvaneListenerOwner> owners;
        for (qsizetype i = 0; i < uids.size(); ++i)
            owners.append({static_cast<uid_t>(uids[i]), names[i]});
        harness.listeners->owners = owners;
    } else {
        harness.listeners->owners.reset();
    }
    KorvaneStore& store = harness.build();

    store.ensureServiceStarted();
    Harness::settle();
    QCOMPARE(store.serviceState(), KorvaneServiceState::error(message));
    QCOMPARE(harness.messages().last(), u"[GUI] start failed: "_s + message);
    QCOMPARE(harness.listeners->asked, QStringList{u"127.0.0.1:43200"_s});
    // The port is taken: nothing is launched in its place.
    QCOMPARE(harness.runtime->staleCleanups, 0);
    QCOMPARE(harness.runtime->launches, 0);

    // Nor does a refresh take it for the service, or hand it a password. (With no listener
    // found, a refresh goes ahead: its reads find out whether anything answers.)
    if (tablesReadable && uids.isEmpty())
        return;
    store.refresh();
    Harness::settle();
    QCOMPARE(store.serviceState(), KorvaneServiceState::error(message));
    QCOMPARE(harness.api->refreshReads(), 0);
    QVERIFY(harness.api->secretsSent.isEmpty());
    // The same sentence is not logged a second time.
    QCOMPARE(harness.messages().last(), u"[GUI] start failed: "_s + message);
}

// The readiness wait ends on an answer; that it came from our own child is checked as well.
void TestKorvaneStoreLifecycle::launchedServiceAnsweringFromAnotherUser()
{
    Harness harness;
    serviceComesUp(harness);
    harness.listeners->owners = QList<KorvaneListenerOwner>{{::geteuid() + 7, QString()}};
    KorvaneStore& store = harness.build();
    store.ensureServiceStarted();
    harness.advance(400ms);
    const QString message = u"Another user's program (user id %1) is listening on 127.0.0.1:43200. Korvane will not use it as its service."_s
                                .arg(::geteuid() + 7);
    QCOMPARE(store.serviceState(), KorvaneServiceState::error(message));
    QCOMPARE(harness.runtime->launches, 1);
    QVERIFY(!harness.messages().contains(u"[GUI] service ready on 127.0.0.1:43200"_s));
}

void TestKorvaneStoreLifecycle::startupSummaryAndSettlement()
{
    Harness harness;
    serviceComesUp(harness, {profile(u"home"_s, true), profile(u"lab"_s, false, u"Starting"_s)});
    KorvaneStore& store = harness.build();
    store.start();
    harness.advance(400ms);
    QCOMPARE(store.serviceState(), KorvaneServiceState::online());
    QVERIFY(Access::hasRefreshLoop(store));
    QVERIFY(harness.pac->enabled);

    const auto summary = lineStartingWith(store, u"[APP] startup summary: "_s);
    QVERIFY(summary);
    QCOMPARE(summary->message,
             u"[APP] startup summary: service=online profiles_ready=1 profiles_starting=1 profiles_failed=0 "
             "tunnels_ready=0 tunnels_starting=0 tunnels_disabled=0 tunnels_failed=0 publications_ready=0 "
             "publications_starting=0 publications_disabled=0 publications_failed=0 publications_blocked=0"_s);
    QCOMPARE(summary->eventCode, std::optional(u"app_startup_summary"_s));
    QCOMPARE(summary->level, std::optional(u"info"_s));
    QCOMPARE(summary->component, std::optional(u"macos_app"_s));
    QVERIFY(summary->correlationID.has_value());
    QVERIFY(lineStartingWith(store, u"[APP] session started: "_s));
    QVERIFY(lineStartingWith(store, u"[APP] automatic local service startup requested"_s));
    QVERIFY(Access::isWatchingSettlement(store));

    // The next refresh of the loop (2 s later) finds every profile ready.
    harness.api->profiles.result = QList<KorvaneProfile>{profile(u"home"_s, true), profile(u"lab"_s, true)};
    harness.advance(2s);
    const auto settlement = lineStartingWith(store, u"[APP] startup profile settlement: "_s);
    QVERIFY(settlement);
    QVERIFY2(settlement->message.startsWith(u"[APP] startup profile settlement: outcome=settled duration_ms=2000 service=online "
                                            "profiles_ready=2 profiles_starting=0 profiles_failed=0"_s),
             qPrintable(settlement->message));
    QCOMPARE(settlement->eventCode, std::optional(u"app_startup_profile_settlement"_s));
    QCOMPARE(settlement->level, std::optional(u"info"_s));
    QCOMPARE(settlement->correlationID, summary->correlationID);
    QVERIFY(!Access::isWatchingSettlement(store));
    harness.advance(70s);
    QCOMPARE(linesStartingWith(harness, u"[APP] startup profile settlement: "_s), 1);
}

void TestKorvaneStoreLifecycle::settlementTimesOut()
{
    Harness harness;
    serviceComesUp(harness, {profile(u"ok"_s, true), profile(u"needs"_s, false, u"NeedsLogin"_s), profile(u"slow"_s, false)});
    KorvaneStore& store = harness.build();
    store.start();
    harness.advance(400ms);
    const auto summary = lineStartingWith(store, u"[APP] startup summary: "_s);
    QVERIFY(summary);
    QVERIFY(summary->message.contains(u"profiles_ready=1 profiles_starting=1 profiles_failed=1 "_s));
    harness.advance(64s);
    QVERIFY(!lineStartingWith(store, u"[APP] startup profile settlement: "_s));
    harness.advance(1s);
    const auto settlement = lineStartingWith(store, u"[APP] startup profile settlement: "_s);
    QVERIFY(settlement);
    QVERIFY(settlement->message.startsWith(u"[APP] startup profile settlement: outcome=timeout duration_ms=65000 "_s));
    QCOMPARE(settlement->level, std::optional(u"warn"_s));
}

void TestKorvaneStoreLifecycle::settlementWarnsAboutFailingTunnel()
{
    Harness harness;
    serviceComesUp(harness, {profile(u"slow"_s, false, u"NoState"_s)});
    KorvaneStore& store = harness.build();
    store.start();
    harness.advance(400ms);
    harness.api->profiles.result = QList<KorvaneProfile>{profile(u"slow"_s, true)};
    harness.api->tunnels.result = QList<KorvaneTunnel>{tunnel(u"web"_s, u"error"_s)};
    harness.advance(2s);
    const auto settlement = lineStartingWith(store, u"[APP] startup profile settlement: "_s);
    QVERIFY(settlement);
    QVERIFY(settlement->message.contains(u"outcome=settled"_s));
    QCOMPARE(settlement->level, std::optional(u"warn"_s));
}

void TestKorvaneStoreLifecycle::refreshWhileTheServiceStarts_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<bool>("comesUp");
    QTest::newRow("launch, answers after 9 s") << u"launch"_s << true;
    QTest::newRow("launch, never answers") << u"launch"_s << false;
    QTest::newRow("restart after a crash") << u"crash"_s << true;
    QTest::newRow("router restart") << u"router"_s << true;
}

// A service that takes 9 s to open its port: a refresh meanwhile (the popover opened, the
// settings window, the loop) finds nothing listening. That is no failure while the start still
// waits for the service: the state stays "starting", the proxy is left alone and nothing is
// logged as failed; the start's own wait decides how it ends.
void TestKorvaneStoreLifecycle::refreshWhileTheServiceStarts()
{
    QFETCH(QString, start);
    QFETCH(bool, comesUp);
    const auto unavailable = std::unexpected(KorvaneAPIFailure::localServiceUnavailable());
    const QString stoppedText = u"GUI service stopped unexpectedly (status 9)."_s;
    const QString unreachableText = u"GUI service did not become reachable on 127.0.0.1:43200."_s;
    Harness harness;
    harness.api->serveOnline();
    KorvaneStore& store = harness.build();
    if (start != "launch"_L1)
        Access::setServiceState(store, KorvaneServiceState::online());
    QList<KorvaneServiceState> states;
    connect(&store, &KorvaneStore::serviceStateChanged, &store, [&] { states.append(store.serviceState()); });
    // Every read answers "unavailable" until the service opens its port.
    harness.api->healthy = false;
    harness.api->profiles.result = unavailable;

    if (start == "launch"_L1) {
        store.start();
    } else if (start == "crash"_L1) {
        harness.runtime->crash(9);
        harness.advance(1s);
    } else {
        store.restartRouterForPendingChangesAsync();
        harness.advance(450ms);
    }
    Harness::settle();
    QCOMPARE(harness.runtime->launches, 1);
    QCOMPARE(store.serviceState(), KorvaneServiceState::starting());

    harness.advance(2s);
    const QStringList proxyCommands = harness.pac->commands;
    const int reads = harness.api->refreshReads();
    store.refresh();
    Harness::settle();
    QCOMPARE(harness.api->refreshReads(), reads + 1);
    QCOMPARE(store.serviceState(), KorvaneServiceState::starting());
    QCOMPARE(store.statusTitle(), u"Starting"_s);
    QCOMPARE(store.menuBarIcon(), KorvaneMenuBarIcon::busy);
    QCOMPARE(harness.pac->commands, proxyCommands);
    QVERIFY(harness.messages().filter(u"[GUI] status refresh failed: "_s).isEmpty());

    if (!comesUp) {
        harness.advance(28s - 1ms);
        QCOMPARE(states, (QList<KorvaneServiceState>{KorvaneServiceState::starting()}));
        harness.advance(1ms);
        // The start's own failure first; the refresh that follows it reports what it finds.
        QVERIFY(states.size() >= 2);
        QCOMPARE(states.at(1), KorvaneServiceState::error(unreachableText));
        QVERIFY(harness.messages().contains(u"[GUI] start failed: "_s + unreachableText));
        return;
    }

    harness.advance(7s - 1ms);
    QCOMPARE(store.serviceState(), KorvaneServiceState::starting());
    harness.api->serveOnline();
    harness.advance(400ms);
    QCOMPARE(store.serviceState(), KorvaneServiceState::online());
    QVERIFY(harness.pac->enabled);
    QVERIFY(harness.messages().filter(u"[GUI] status refresh failed: "_s).isEmpty());
    QList<KorvaneServiceState> expected = {KorvaneServiceState::starting(), KorvaneServiceState::online()};
    if (start == "crash"_L1)
        expected.prepend(KorvaneServiceState::error(stoppedText));
    QCOMPARE(states, expected);
    if (start == "router"_L1) {
        QCOMPARE(store.lastActionMessage(), u"Router restarted. Changes are active."_s);
        QVERIFY(!store.isRestartingRouter());
    }
}

// A refresh that does reach the service while the start still waits for its health answer
// brings the lists in, and leaves the service state and the proxy to the start.
void TestKorvaneStoreLifecycle::refreshReachingAStartingService()
{
    Harness harness;
    harness.api->serveOnline({profile(u"home"_s, true)});
    // The probe and the first readiness check find nothing; the next check, 0.4 s later, does.
    harness.api->healthAnswers = {false, false};
    KorvaneStore& store = harness.build();
    store.ensureServiceStarted();
    Harness::settle();
    QCOMPARE(store.serviceState(), KorvaneServiceState::starting());

    store.refresh();
    Harness::settle();
    QCOMPARE(store.profiles().size(), 1);
    QCOMPARE(store.serviceState(), KorvaneServiceState::starting());
    QVERIFY(harness.pac->commands.isEmpty());
    harness.advance(400ms);
    QCOMPARE(store.serviceState(), KorvaneServiceState::online());
    QVERIFY(harness.messages().contains(u"[GUI] service ready on 127.0.0.1:43200"_s));
}

// Reads sent while the port was still closed, whose failure arrives once the start has found
// the service, say nothing about the service any more.
void TestKorvaneStoreLifecycle::refreshFailingAfterTheStartEnded()
{
    Harness harness;
    harness.api->healthAnswers = {false, false};
    harness.api->healthy = true;
    harness.api->profiles.result = std::unexpected(KorvaneAPIFailure::localServiceUnavailable());
    harness.api->profiles.hold = true;
    KorvaneStore& store = harness.build();
    store.ensureServiceStarted();
    Harness::settle();
    store.refresh();
    Harness::settle();
    QVERIFY(store.isRefreshing());
    harness.advance(400ms);
    QCOMPARE(store.serviceState(), KorvaneServiceState::online());

    harness.api->profiles.hold = false;
    harness.api->profiles.release();
    Harness::settle();
    QVERIFY(!store.isRefreshing());
    QCOMPARE(store.serviceState(), KorvaneServiceState::online());
    QVERIFY(harness.pac->commands.isEmpty());
    QVERIFY(harness.messages().filter(u"[GUI] status refresh failed: "_s).isEmpty());
    // The next refresh is judged on its own again.
    harness.api->profiles.result = std::unexpected(KorvaneAPIFailure::localServiceUnavailable());
    store.refresh();
    Harness::settle();
    QCOMPARE(store.serviceState(), KorvaneServiceState::error(KorvaneAPIFailure::localServiceUnavailable().description()));
}

void TestKorvaneStoreLifecycle::refreshWhileTheRouterRestartStops_data()
{
    QTest::addColumn<bool>("duringGrace");
    QTest::newRow("the stop request not answered yet") << false;
    QTest::newRow("the grace after the stop request") << true;
}

// The popover opened while the router restart stops the service: the refresh finds nothing to
// talk to. The restart decides the state and the proxy from its first step to its end, so the
// refresh changes neither, logs no failure, and the restart ends online with the proxy never off.
void TestKorvaneStoreLifecycle::refreshWhileTheRouterRestartStops()
{
    QFETCH(bool, duringGrace);
    const auto unavailable = std::unexpected(KorvaneAPIFailure::localServiceUnavailable());
    Harness harness;
    harness.api->serveOnline({profile(u"home"_s, true)});
    KorvaneStore& store = harness.build();
    store.refresh();
    Harness::settle();
    QCOMPARE(store.serviceState(), KorvaneServiceState::online());
    QVERIFY(harness.pac->enabled);
    QList<KorvaneServiceState> states;
    connect(&store, &KorvaneStore::serviceStateChanged, &store, [&] { states.append(store.serviceState()); });

    harness.api->shutdownEndpoint.hold = !duringGrace;
    store.restartRouterForPendingChangesAsync();
    Harness::settle();
    QVERIFY(store.isRestartingRouter());
    // The service stops: every read finds it gone, and it answers again only once launched anew.
    harness.api->healthy = false;
    harness.api->profiles.result = unavailable;
    const QStringList proxyCommands = harness.pac->commands;
    store.refresh();
    Harness::settle();
    QVERIFY(!store.isRefreshing());
    QCOMPARE(store.serviceState(), KorvaneServiceState::online());
    QCOMPARE(harness.pac->commands, proxyCommands);
    QVERIFY(harness.messages().filter(u"[GUI] status refresh failed: "_s).isEmpty());

    if (!duringGrace) {
        harness.api->shutdownEndpoint.hold = false;
        harness.api->shutdownEndpoint.release();
    }
    harness.advance(450ms);
    QCOMPARE(store.serviceState(), KorvaneServiceState::starting());
    harness.api->serveOnline({profile(u"home"_s, true)});
    harness.advance(400ms);
    QVERIFY(!store.isRestartingRouter());
    QCOMPARE(store.lastActionMessage(), u"Router restarted. Changes are active."_s);
    QCOMPARE(states, (QList<KorvaneServiceState>{KorvaneServiceState::starting(), KorvaneServiceState::online()}));
    QVERIFY(harness.messages().filter(u"[GUI] status refresh failed: "_s).isEmpty());
    QVERIFY(harness.pac->enabled);
    QVERIFY(harness.pac->commands.filter(u"-setautoproxystate Wi-Fi off"_s).isEmpty());
}

void TestKorvaneStoreLifecycle::transitionsOwnRefreshRunsAfterTheRunningOne_data()
{
    QTest::addColumn<QString>("transition");
    QTest::addColumn<bool>("readable"); // what the service answers once it is up
    QTest::newRow("start-up, profiles ready") << u"launch"_s << true;
    QTest::newRow("start-up, answers that cannot be read") << u"launch"_s << false;
    QTest::newRow("restart after a crash, answers that cannot be read") << u"crash"_s << false;
    QTest::newRow("router restart, profiles ready") << u"router"_s << true;
    QTest::newRow("router restart, answers that cannot be read") << u"router"_s << false;
}

// A refresh begun while a start waits for the service (the popover opened) is still reading
// when the start finds it. The start's own refresh does not give way to it: it runs once that
// one has ended, and reports what it reads, as every refresh after a start does.
void TestKorvaneStoreLifecycle::transitionsOwnRefreshRunsAfterTheRunningOne()
{
    QFETCH(QString, transition);
    QFETCH(bool, readable);
    Harness harness;
    // The probe and the first readiness check find nothing; the next one, 0.4 s later, does.
    harness.api->healthAnswers = {false, false};
    harness.api->healthy = true;
    harness.api->profiles.result = readable ? KorvaneAPIResult<QList<KorvaneProfile>>(QList{profile(u"home"_s, true)})
                                            : std::unexpected(KorvaneAPIFailure::badServerResponse());
    KorvaneStore& store = harness.build();
    if (transition != "launch"_L1)
        Access::setServiceState(store, KorvaneServiceState::online());
    if (transition == "launch"_L1) {
        store.start();
        Harness::settle();
    } else if (transition == "crash"_L1) {
        harness.runtime->crash(9);
        harness.advance(1s);
    } else {
        store.restartRouterForPendingChangesAsync();
        harness.advance(450ms);
    }
    QVERIFY(store.isStartingService());
    QCOMPARE(store.serviceState(), KorvaneServiceState::starting());

    // The popover's refresh: its reads went out while the port was closed, and their answer
    // comes once the start has found the service.
    harness.api->profiles.queued = {std::unexpected(KorvaneAPIFailure::localServiceUnavailable())};
    harness.api->profiles.hold = true;
    store.refresh();
    Harness::settle();
    QVERIFY(store.isRefreshing());
    harness.advance(400ms);
    QVERIFY(!store.isStartingService());
    QCOMPARE(harness.api->refreshReads(), 1);
    harness.api->profiles.hold = false;
    harness.api->profiles.release();
    Harness::settle();

    QCOMPARE(harness.api->refreshReads(), 2);
    QVERIFY(!store.isRefreshing());
    const QString unreadable = KorvaneServiceState::unreadableAnswerMessage();
    QCOMPARE(store.serviceState(), readable ? KorvaneServiceState::online() : KorvaneServiceState::error(unreadable));
    QCOMPARE(harness.pac->enabled, readable);
    QCOMPARE(harness.messages().filter(u"[GUI] status refresh failed: "_s).size(), readable ? 0 : 1);
    if (transition == "launch"_L1) {
        const auto summary = lineStartingWith(store, u"[APP] startup summary: "_s);
        QVERIFY(summary);
        QVERIFY2(summary->message.startsWith(readable ? u"[APP] startup summary: service=online profiles_ready=1 "_s
                                                      : u"[APP] startup summary: service=error "_s),
                 qPrintable(summary->message));
    } else if (transition == "router"_L1) {
        QVERIFY(!store.isRestartingRouter());
        QCOMPARE(store.lastActionMessage(), readable ? u"Router restarted. Changes are active."_s
                                                     : u"Router restart failed: Start Korvane to enable local routing"_s);
    }
}

void TestKorvaneStoreLifecycle::anotherProgramOnTheAddress_data()
{
    QTest::addColumn<bool>("somethingAnswers");
    QTest::newRow("a web server answers with its own pages") << true;
    QTest::newRow("nothing answers any more") << false;
}

// Our service exits on launch because another program of our own user holds its address, and
// that program answers the refresh with pages of its own. The state says so, and so does a
// router restart that meets the same, rather than asking to start Korvane.
void TestKorvaneStoreLifecycle::anotherProgramOnTheAddress()
{
    QFETCH(bool, somethingAnswers);
    // The state's sentence names the menu banner's button; where no one button goes with it (a
    // failed restart's message) it asks to start the service again, and a page passes its own.
    const QString taken = u"Another program is listening on 127.0.0.1:43200 and does not answer as Korvane's service, "
                          "so Korvane's service could not start. Quit that program, then "_s;
    const QString takenState = taken + u"choose Restart Korvane."_s;
    const QString takenDetail = taken + u"start Korvane's service again."_s;
    const auto answer = somethingAnswers ? KorvaneAPIFailure::badServerResponse()
                                         : KorvaneAPIFailure::localServiceUnavailable();
    const KorvaneServiceState expected =
        KorvaneServiceState::error(somethingAnswers ? takenState : KorvaneAPIFailure::localServiceUnavailable().description());
    Harness harness;
    harness.runtime->launchRuns = false;
    harness.runtime->launchExitStatus = 1;
    harness.api->profiles.result = std::unexpected(answer);
    harness.api->shutdownEndpoint.result = std::unexpected(answer);
    KorvaneStore& store = harness.build();
    store.start();
    Harness::settle();
    QVERIFY(harness.messages().contains(
        u"[GUI] start failed: GUI service exited on launch (status 1). Check the runtime log for the cause."_s));
    QCOMPARE(store.serviceState(), expected);
    QCOMPARE(store.routerStatusDetail(), somethingAnswers ? takenDetail : u"Start Korvane to enable local routing"_s);
    QCOMPARE(store.routerStatusDetail(u"Start Service"_s),
             somethingAnswers ? taken + u"choose Start Service."_s : u"Start Korvane to enable local routing"_s);
    // A page's notice that a list could not be read offers no button to start the service.
    const QString noticed = somethingAnswers ? takenDetail : expected.message();
    QCOMPARE(store.serviceStateMessage(), noticed);
    QCOMPARE(store.profilesUnreadMessage(), noticed);
    QCOMPARE(store.tunnelsUnreadMessage(), noticed);

    store.restartRouterForPendingChangesAsync();
    harness.advance(1s);
    QVERIFY(!store.isRestartingRouter());
    QCOMPARE(harness.runtime->launches, 2);
    QCOMPARE(store.serviceState(), expected);
    QCOMPARE(store.lastActionMessage(), u"Router restart failed: "_s
                                            + (somethingAnswers ? takenDetail : u"Start Korvane to enable local routing"_s));

    // Once the program has gone and our service starts, the service is ours again.
    harness.runtime->launchRuns = true;
    harness.runtime->launchExitStatus.reset();
    harness.api->healthAnswers = {false};
    harness.api->serveOnline();
    store.restartRouterForPendingChangesAsync();
    harness.advance(1s);
    QCOMPARE(store.serviceState(), KorvaneServiceState::online());
    QCOMPARE(store.lastActionMessage(), u"Router restarted. Changes are active."_s);
    // Answers that cannot be read now come from our own service.
    harness.api->profiles.result = std::unexpected(KorvaneAPIFailure::badServerResponse());
    store.refresh();
    Harness::settle();
    QCOMPARE(store.serviceState(), KorvaneServiceState::error(KorvaneServiceState::unreadableAnswerMessage()));
}

void TestKorvaneStoreLifecycle::ignoredExits()
{
    Harness harness;
    harness.api->serveOnline();
    KorvaneStore& store = harness.build();
    Access::setServiceState(store, KorvaneServiceState::online());
    // The service ends as a router restart asked it to, before the restart has stopped its
    // process: the restart's own doing.
    harness.api->shutdownEndpoint.hold = true;
    auto restart = store.restartRouterForPendingChangesAsync();
    Harness::settle();
    harness.runtime->crash(0);
    QCOMPARE(store.serviceState(), KorvaneServiceState::online());
    harness.api->shutdownEndpoint.hold = false;
    harness.api->shutdownEndpoint.release();
    Harness::settle();
    harness.runtime->crash(2); // during the grace after the stop request
    harness.advance(1s);
    QVERIFY(restart.isReady());
    QCOMPARE(store.serviceState(), KorvaneServiceState::online());
    QVERIFY(harness.messages().filter(u"exited unexpectedly"_s).isEmpty());

    harness.api->holdHealth = true;
    store.ensureServiceStarted();
    harness.runtime->crash(3);
    QVERIFY(harness.messages().filter(u"exited unexpectedly"_s).isEmpty());
    harness.api->releaseHealth();
    Harness::settle();

    Access::setIsQuitting(store);
    harness.runtime->crash(4);
    QVERIFY(harness.messages().filter(u"exited unexpectedly"_s).isEmpty());
}

void TestKorvaneStoreLifecycle::routerRestartEndsWithTheServicesAnswer_data()
{
    QTest::addColumn<bool>("refreshRunning");
    QTest::newRow("the restart's own refresh waits for the keyring") << false;
    QTest::newRow("a re-send begun before the restart waits for it") << true;
}

// A keyring that waits for the user (it may take up to 30 s) holds up only the stored passwords:
// the router restart ends as soon as the service has answered its refresh, and the password
// goes out, to the service the restart started, once the keyring answers.
void TestKorvaneStoreLifecycle::routerRestartEndsWithTheServicesAnswer()
{
    QFETCH(bool, refreshRunning);
    Harness harness;
    const auto keyring = std::make_shared<SlowTunnelSecrets>(30s);
    keyring->items.setPassword(u"pw-db"_s, u"db"_s);
    harness.keyring = keyring;
    KorvaneTunnel db = tunnel(u"db"_s, u"listening"_s);
    db.mode = u"ssh"_s;
    db.sshAuth = u"password"_s;
    harness.api->serveOnline({profile(u"work"_s, true)}, {db});
    KorvaneStore& store = harness.build();
    Access::setServiceState(store, KorvaneServiceState::online());
    Access::setRouterNeedsRestart(store, true);
    if (refreshRunning) {
        store.refresh();
        QTRY_COMPARE_WITH_TIMEOUT(keyring->pendingReads, 1, korvaneTestWait(5000));
        // The refresh itself ends: only its passwords wait.
        QTRY_VERIFY_WITH_TIMEOUT(!store.isRefreshing(), korvaneTestWait(5000));
        QCOMPARE(keyring->pendingReads, 1);
    }

    auto restart = store.restartRouterForPendingChangesAsync();
    harness.advance(1s);
    QCOMPARE(keyring->pendingReads, refreshRunning ? 2 : 1);
    QVERIFY(restart.isReady());
    QVERIFY(!store.isRestartingRouter());
    QCOMPARE(store.lastActionMessage(), u"Router restarted. Changes are active."_s);
    QCOMPARE(store.serviceState(), KorvaneServiceState::online());
    QVERIFY(!store.routerNeedsRestart());
    QVERIFY(harness.api->secretsSent.isEmpty());

    keyring->answerNow();
    QTRY_COMPARE_WITH_TIMEOUT(harness.api->secretsSent, (QList<std::pair<QString, QString>>{{u"db"_s, u"pw-db"_s}}),
                              korvaneTestWait(5000));
}

// The service the router restart started exits while the restart's refresh waits for its
// answers. That exit is handled as any other: the state says the service stopped, the restart
// does not report success, and crash recovery starts the service again.
void TestKorvaneStoreLifecycle::exitDuringARouterRestartIsRecovered()
{
    const QString stoppedText = u"GUI service stopped unexpectedly (status 9)."_s;
    Harness harness;
    harness.api->serveOnline({profile(u"work"_s, true)});
    KorvaneStore& store = harness.build();
    Access::setServiceState(store, KorvaneServiceState::online());
    Access::setRouterNeedsRestart(store, true);
    // Nothing answers the probe after the stop, so the restart launches a new service, which
    // answers its first readiness check; the refresh then waits for the profiles.
    harness.api->healthAnswers = {false};
    harness.api->profiles.hold = true;
    auto restart = store.restartRouterForPendingChangesAsync();
    harness.advance(450ms);
    QCOMPARE(harness.runtime->launches, 1);
    QVERIFY(store.isRestartingRouter());
    QVERIFY(store.isRefreshing());

    harness.runtime->crash(9);
    QVERIFY(harness.messages().contains(u"[GUI] service exited unexpectedly with status 9"_s));
    QCOMPARE(store.serviceState(), KorvaneServiceState::error(stoppedText));
    // The answers that come now predate the exit.
    harness.api->profiles.hold = false;
    harness.api->profiles.release();
    Harness::settle();
    QVERIFY(restart.isReady());
    QVERIFY(!store.isRestartingRouter());
    QCOMPARE(store.serviceState(), KorvaneServiceState::error(stoppedText));
    QCOMPARE(store.lastActionMessage(), u"Router restart failed: Start Korvane to enable local routing"_s);
    QVERIFY(store.routerNeedsRestart());

    harness.api->healthAnswers = {false};
    harness.advance(1s);
    QCOMPARE(harness.runtime->launches, 2);
    QCOMPARE(store.serviceState(), KorvaneServiceState::online());
    QCOMPARE(Access::recoveryAttempts(store), 0);
}

void TestKorvaneStoreLifecycle::restartsThenGivesUp()
{
    Harness harness;
    harness.api->serveOnline();
    KorvaneStore& store = harness.build();
    harness.pac->url = ownPAC;
    harness.pac->enabled = true;
    Access::setServiceState(store, KorvaneServiceState::online());
    // Each restart launches a service that never answers and has ended by its first check.
    harness.api->healthy = false;
    harness.runtime->launchRuns = false;
    harness.runtime->launchExitStatus = 1;
    harness.api->profiles.result = std::unexpected(KorvaneAPIFailure::localServiceUnavailable());

    harness.runtime->crash(9);
    QCOMPARE(store.serviceState(), KorvaneServiceState::error(u"GUI service stopped unexpectedly (status 9)."_s));
    QVERIFY(harness.messages().contains(u"[GUI] service exited unexpectedly with status 9"_s));
    Harness::settle(); // the proxy is switched off on a thread of its own
    QVERIFY(!harness.pac->enabled);

    const QList<std::chrono::milliseconds> delays = {1s, 2s, 4s};
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int launches = harness.runtime->launches;
        harness.advance(delays.at(attempt) - 1ms);
        QCOMPARE(harness.runtime->launches, launches);
        harness.advance(1ms);
        QCOMPARE(harness.runtime->launches, launches + 1);
        harness.runtime->crash(9);
    }
    QCOMPARE(harness.messages().last(), u"[GUI] service crashed 3 times; stopping automatic recovery"_s);
    QCOMPARE(store.serviceState(), KorvaneServiceState::error(crashText));
    const int launches = harness.runtime->launches;
    harness.advance(30s);
    QCOMPARE(harness.runtime->launches, launches);
}

void TestKorvaneStoreLifecycle::givingUpOutlastsRefreshes_data()
{
    QTest::addColumn<bool>("lastReadsAnswer");
    // The service answered the reads of the last restart's refresh and then crashed for good,
    // or it was already failing them.
    QTest::newRow("reads fail") << false;
    QTest::newRow("reads answer") << true;
}

// Once recovery has given up, only a start or a refresh begun after it may replace its sentence:
// not the refresh that was under way when the last exit came, nor the refresh loop's failures.
void TestKorvaneStoreLifecycle::givingUpOutlastsRefreshes()
{
    QFETCH(bool, lastReadsAnswer);
    const auto unavailable = std::unexpected(KorvaneAPIFailure::localServiceUnavailable());
    const QString unavailableLine = u"[GUI] status refresh failed: "_s + KorvaneAPIFailure::localServiceUnavailable().description();
    Harness harness;
    harness.api->serveOnline();
    KorvaneStore& store = harness.build();
    Access::setServiceState(store, KorvaneServiceState::online());
    Access::startRefreshLoop(store);
    harness.api->healthy = false;
    harness.runtime->launchRuns = false;
    harness.runtime->launchExitStatus = 1;
    harness.api->profiles.result = unavailable;

    harness.runtime->crash(9);
    harness.advance(1s);
    harness.runtime->crash(9);
    harness.advance(2s);
    harness.runtime->crash(9);
    if (lastReadsAnswer)
        harness.api->profiles.result = QList<KorvaneProfile>{};
    harness.api->profiles.hold = true;
    harness.advance(4s);
    QCOMPARE(harness.runtime->launches, 3);
    QVERIFY(store.isRefreshing());

    harness.runtime->crash(9);
    QCOMPARE(store.serviceState(), KorvaneServiceState::error(crashText));
    const qsizetype gaveUpAt = harness.messages().size();
    harness.api->profiles.hold = false;
    harness.api->profiles.release();
    Harness::settle();
    QVERIFY(!store.isRefreshing());
    QCOMPARE(store.serviceState(), KorvaneServiceState::error(crashText));
    QVERIFY(!harness.pac->enabled);

    // The loop's refreshes (every 15 s) fail against the service that is gone: logged once.
    harness.api->profiles.result = unavailable;
    const int reads = harness.api->refreshReads();
    harness.advance(31s);
    QCOMPARE(harness.api->refreshReads(), reads + 2);
    QCOMPARE(store.serviceState(), KorvaneServiceState::error(crashText));
    QCOMPARE(harness.messages().mid(gaveUpAt).filter(u"[GUI] status refresh failed: "_s), QStringList{unavailableLine});
    QCOMPARE(harness.runtime->launches, 3);

    // A service that answers again (started by hand) ends it, and failures show once more.
    harness.api->serveOnline();
    harness.advance(15s);
    QCOMPARE(store.serviceState(), KorvaneServiceState::online());
    QCOMPARE(Access::recoveryAttempts(store), 0);
    harness.api->profiles.result = unavailable;
    harness.advance(15s);
    QCOMPARE(store.serviceState(), KorvaneServiceState::error(KorvaneAPIFailure::localServiceUnavailable().description()));
}

// A restart still waiting when a later exit gives up does not bring the service back.
void TestKorvaneStoreLifecycle::restartPendingAtGivingUpEnds()
{
    Harness harness;
    harness.serviceReadinessTimeout = 1s;
    KorvaneStore& store = harness.build();
    Access::setServiceState(store, KorvaneServiceState::online());
    Access::setRecoveryAttempts(store, 2);
    harness.runtime->crash(9); // the third restart waits 4 s
    QCOMPARE(Access::recoveryAttempts(store), 3);

    // Meanwhile the user starts a service that never answers, and it crashes as well.
    harness.advance(500ms);
    store.ensureServiceStarted();
    harness.advance(1200ms);
    QCOMPARE(store.serviceState(), KorvaneServiceState::error(u"GUI service did not become reachable on 127.0.0.1:43200."_s));
    QCOMPARE(harness.runtime->launches, 1);
    harness.runtime->crash(9);
    QCOMPARE(harness.messages().last(), u"[GUI] service crashed 3 times; stopping automatic recovery"_s);

    harness.advance(10s);
    QCOMPARE(harness.runtime->launches, 1);
    QCOMPARE(store.serviceState(), KorvaneServiceState::error(crashText));
}

void TestKorvaneStoreLifecycle::quietExitCountsAgain()
{
    Harness harness;
    KorvaneStore& store = harness.build();
    harness.runtime->launchRuns = false;
    harness.runtime->launchExitStatus = 1;
    Access::setRecoveryAttempts(store, 3);
    harness.advance(61s);
    harness.runtime->crash(1);
    QCOMPARE(Access::recoveryAttempts(store), 1);
    harness.advance(1s);
    QCOMPARE(harness.runtime->launches, 1);
}

void TestKorvaneStoreLifecycle::healthyRestartResetsCount()
{
    Harness harness;
    harness.api->serveOnline();
    KorvaneStore& store = harness.build();
    Access::setServiceState(store, KorvaneServiceState::online());
    harness.api->healthAnswers = {false};
    harness.runtime->crash(1);
    harness.advance(1s);
    QCOMPARE(store.serviceState(), KorvaneServiceState::online());
    QCOMPARE(Access::recoveryAttempts(store), 0);
    QVERIFY(harness.pac->enabled);
    // The next exit is again restarted after 1 s.
    harness.api->healthAnswers = {false};
    const int launches = harness.runtime->launches;
    harness.runtime->crash(1);
    harness.advance(1s);
    QCOMPARE(harness.runtime->launches, launches + 1);
}

void TestKorvaneStoreLifecycle::preferenceOffKeepsProxyOnCrash()
{
    Harness harness;
    harness.preferences->setAutoConfigurePAC(false);
    KorvaneStore& store = harness.build();
    Access::setServiceState(store, KorvaneServiceState::online());
    harness.runtime->crash(1);
    harness.advance(2s);
    QVERIFY(harness.pac->commands.isEmpty());
}

void TestKorvaneStoreLifecycle::quitDuringRestartWait()
{
    Harness harness;
    KorvaneStore& store = harness.build();
    Access::setServiceState(store, KorvaneServiceState::online());
    harness.runtime->crash(1);
    harness.advance(500ms);
    store.quitAndShutdown();
    harness.advance(5s);
    QCOMPARE(harness.runtime->launches, 0);
    QCOMPARE(harness.api->healthChecks, 0);
    QCOMPARE(store.serviceState(), KorvaneServiceState::offline());
}

void TestKorvaneStoreLifecycle::quitJoinsOneTask()
{
    Harness harness;
    harness.api->shutdownEndpoint.hold = true;
    KorvaneStore& store = harness.build();
    Access::setServiceState(store, KorvaneServiceState::online());
    Access::setRouterNeedsRestart(store, true);
    auto first = store.quitAndShutdown();
    auto second = store.quitAndShutdown();
    QVERIFY(store.isQuitting());
    QCOMPARE(store.lastActionMessage(), u"Stopping Korvane and profile connections..."_s);
    QCOMPARE(harness.api->shutdownEndpoint.calls, 1);
    harness.api->shutdownEndpoint.release();
    Harness::settle();
    QVERIFY(!first.isReady());
    harness.advance(349ms);
    QVERIFY(!first.isReady());
    harness.advance(1ms);
    QVERIFY(first.isReady());
    QVERIFY(second.isReady());
    QCOMPARE(harness.messages().filter(u"[GUI] shutdown"_s), QStringList{u"[GUI] shutdown requested"_s});
    QCOMPARE(store.serviceState(), KorvaneServiceState::offline());
    QCOMPARE(store.lastActionMessage(), u"Korvane stopped."_s);
    QVERIFY(!store.routerNeedsRestart());
    QVERIFY(store.isQuitting());
    QCOMPARE(harness.runtime->shutdowns, 1);
    // Later calls return at once and run nothing again.
    auto third = store.quitAndShutdown();
    QVERIFY(third.isReady());
    QCOMPARE(harness.api->shutdownEndpoint.calls, 1);
    QCOMPARE(harness.runtime->shutdowns, 1);
    // Quitting while online and then stopping posts nothing.
    QVERIFY(harness.sink->posted.isEmpty());
}

void TestKorvaneStoreLifecycle::quitWhileOffline()
{
    Harness harness;
    harness.pac->url = ownPAC;
    harness.pac->enabled = true;
    harness.preferences->setAutoConfigurePAC(false);
    KorvaneStore& store = harness.build();
    Access::setServiceState(store, KorvaneServiceState::error(u"down"_s));
    store.quitAndShutdown();
    Harness::settle();
    QCOMPARE(harness.api->shutdownEndpoint.calls, 0);
    QVERIFY(harness.messages().filter(u"[GUI] shutdown"_s).isEmpty());
    // The proxy setting is removed whatever the preference says.
    QVERIFY(!harness.pac->enabled);
    QCOMPARE(harness.runtime->shutdowns, 1);
    QCOMPARE(store.lastActionMessage(), u"Korvane stopped."_s);
}

void TestKorvaneStoreLifecycle::quitWithFailingShutdownRequest()
{
    Harness harness;
    harness.api->shutdownEndpoint.result = std::unexpected(KorvaneAPIFailure::service({u"busy"_s}));
    KorvaneStore& store = harness.build();
    Access::setServiceState(store, KorvaneServiceState::online());
    store.quitAndShutdown();
    Harness::settle();
    QCOMPARE(harness.messages().filter(u"[GUI] shutdown"_s), QStringList{u"[GUI] shutdown request failed: busy"_s});
    QCOMPARE(harness.runtime->shutdowns, 1);
    QCOMPARE(store.lastActionMessage(), u"Korvane stopped."_s);
    QCOMPARE(store.serviceState(), KorvaneServiceState::offline());
}

void TestKorvaneStoreLifecycle::shutdownAfterQuit()
{
    Harness harness;
    KorvaneStore& store = harness.build();
    store.quitAndShutdown();
    Harness::settle();
    const qsizetype commands = harness.pac->commands.size();
    store.shutdown();
    QVERIFY(harness.pac->commands.size() > commands);
    QCOMPARE(harness.runtime->immediateTerminations, 1);
    QCOMPARE(store.lastActionMessage(), u"Korvane stopped."_s);
}

void TestKorvaneStoreLifecycle::quitStopsAStartUnderWay()
{
    Harness harness;
    harness.api->serveOnline({profile(u"work"_s, true)});
    harness.api->healthy = false;
    harness.api->holdHealth = true;
    KorvaneStore& store = harness.build();
    auto starting = store.start();
    Harness::settle();
    QCOMPARE(harness.api->healthChecks, 1);

    auto quitting = store.quitAndShutdown();
    Harness::settle();
    harness.api->releaseHealth();
    harness.advance(35s);
    QVERIFY(starting.isReady());
    QVERIFY(quitting.isReady());
    // The start ends without effect: nothing launched, nothing online, no proxy switched on.
    QCOMPARE(harness.runtime->launches, 0);
    QCOMPARE(store.serviceState(), KorvaneServiceState::offline());
    QVERIFY(!harness.pac->enabled);
    QVERIFY(!Access::hasRefreshLoop(store));
    QVERIFY(!lineStartingWith(store, u"[APP] startup summary: "_s));
    // And nothing after the quit brings the service back.
    store.refresh();
    store.ensureServiceStarted();
    Harness::settle();
    QCOMPARE(harness.api->profiles.calls, 0);
    QCOMPARE(store.serviceState(), KorvaneServiceState::offline());
}

void TestKorvaneStoreLifecycle::quitStopsARefreshUnderWay()
{
    Harness harness;
    harness.api->serveOnline({profile(u"work"_s, true)});
    KorvaneStore& store = harness.build();
    store.refresh();
    Harness::settle();
    harness.pac->commands.clear();
    harness.api->profiles.result = QList<KorvaneProfile>{profile(u"work"_s, true), profile(u"new"_s, true)};
    harness.api->profiles.hold = true;
    store.refresh();
    store.quitAndShutdown();
    harness.api->profiles.release();
    harness.advance(1s);
    QVERIFY(!store.isRefreshing());
    QCOMPARE(store.profiles().size(), 1);
    QCOMPARE(store.serviceState(), KorvaneServiceState::offline());
    QVERIFY(!harness.pac->enabled);
    QVERIFY(harness.pac->commands.filter(u"-setautoproxystate Wi-Fi on"_s).isEmpty());
}

void TestKorvaneStoreLifecycle::destroyedStoreDoesNotResume()
{
    Harness harness;
    harness.api->serveOnline({profile(u"slow"_s, false)});
    harness.api->healthAnswers = {false};
    harness.api->profiles.hold = true;
    harness.build();
    harness.store->start();
    harness.advance(400ms);
    QCOMPARE(harness.api->profiles.calls, 1);
    harness.store.reset();
    // Every wait ends on a later turn and finds the store gone.
    harness.api->profiles.release();
    harness.advance(100s);
    QCOMPARE(harness.time->pendingSleeps(), 0u);
}

// A password saved while the keyring waits (for the user to unlock it, say) is kept when the
// keyring answers within the quit's budget: the quit waits for the write, and for the delete of
// the renamed tunnel's old item that follows it, before it ends.
void TestKorvaneStoreLifecycle::quitLetsKeyringChangesEnd()
{
    Harness harness;
    const auto keyring = std::make_shared<SlowTunnelSecrets>(1s);
    keyring->items.setPassword(u"pw-old"_s, u"db"_s);
    harness.keyring = keyring;
    harness.api->tunnelOperation.result = QList<KorvaneTunnel>{renamedPasswordTunnel()};
    KorvaneStore& store = harness.build();
    // The save reads the list first: "db" is listed until the rename.
    harness.api->tunnels.queued.append(QList<KorvaneTunnel>{storedPasswordTunnel()});
    auto saving = store.saveTunnelDraft(renamingPasswordDraft());
    QTRY_COMPARE_WITH_TIMEOUT(keyring->pending, 1, korvaneTestWait(5000));

    QElapsedTimer clock;
    clock.start();
    auto quitting = store.quitAndShutdown();
    QTRY_VERIFY_WITH_TIMEOUT(quitting.isReady(), korvaneTestWait(15000));
    // Checked as the quit ends: the process would end right after it.
    QCOMPARE(keyring->operations, (QStringList{u"write db2"_s, u"delete db"_s}));
    QCOMPARE(keyring->items.password(u"db2"_s), std::optional(u"pw-new"_s));
    QVERIFY(!keyring->items.hasPassword(u"db"_s));
    QVERIFY(harness.messages().filter(u"system keyring"_s).isEmpty());
    QCOMPARE(store.lastActionMessage(), u"Korvane stopped."_s);
    QVERIFY2(clock.elapsed() < KorvaneStore::defaultQuitTimeLimit.count(), qPrintable(QString::number(clock.elapsed())));
}

// A keyring that does not answer within the budget: the quit ends on time and the activity log
// names each tunnel whose password change the keyring had not carried out, once, also in the
// history that outlives the process.
void TestKorvaneStoreLifecycle::quitNamesKeyringChangesLeftUndone()
{
    Harness harness;
    harness.quitTimeLimit = 1500ms;
    const auto keyring = std::make_shared<SlowTunnelSecrets>(10s);
    harness.keyring = keyring;
    harness.api->tunnelOperation.result = QList<KorvaneTunnel>{renamedPasswordTunnel()};
    KorvaneStore& store = harness.build();
    // The save reads the list first: "db" is listed until the rename.
    harness.api->tunnels.queued.append(QList<KorvaneTunnel>{storedPasswordTunnel()});
    auto saving = store.saveTunnelDraft(renamingPasswordDraft());
    auto deleting = store.deleteTunnel(u"old"_s);
    QTRY_COMPARE_WITH_TIMEOUT(keyring->pending, 2, korvaneTestWait(5000));

    QElapsedTimer clock;
    clock.start();
    auto quitting = store.quitAndShutdown();
    QTRY_VERIFY_WITH_TIMEOUT(quitting.isReady(), korvaneTestWait(10000));
    // The budget, and a little more for the test's own polling on a loaded machine (more in an
    // instrumented build).
    QVERIFY2(clock.elapsed() < 1500 + korvaneTestWait(500), qPrintable(QString::number(clock.elapsed())));
    const QStringList expected{
        u"[APP] tunnel db2: the system keyring had not stored its password when Korvane quit; it may be lost. "
        u"Save the tunnel with its password again."_s,
        u"[APP] tunnel old: the system keyring had not removed its old password when Korvane quit; it may still be stored."_s,
    };
    QCOMPARE(harness.messages().filter(u"system keyring"_s), expected);
    const auto line = lineStartingWith(store, u"[APP] tunnel db2:"_s);
    QCOMPARE(line->eventCode, std::optional(u"app_tunnel_password_not_stored"_s));
    QCOMPARE(line->level, std::optional(u"warn"_s));
    // The last-moment shutdown does not name them again.
    store.shutdown();
    QCOMPARE(harness.messages().filter(u"system keyring"_s), expected);
    QVERIFY2(clock.elapsed() < 1500 + korvaneTestWait(500), qPrintable(QString::number(clock.elapsed())));
    harness.store.reset();
    QStringList stored;
    for (const auto& entry : std::as_const(harness.log->stored))
        stored.append(entry.message);
    QCOMPARE(stored.filter(u"system keyring"_s), expected);
    // The keyring answers at last, and what waited for it ends before the test does.
    keyring->answerNow();
    QTRY_VERIFY(saving.isReady() && deleting.isReady());
}

// Proxy tools that hang (a stuck settings daemon) hold neither the quit nor the last-moment
// shutdown past the one budget, the store's end included; the switch-off is handed to the tools
// before anything else of the budget is waited for, and the keyring's share is the one cut.
void TestKorvaneStoreLifecycle::stuckProxyToolsKeepTheQuitBudget()
{
    Harness harness;
    harness.pac->url = ownPAC;
    harness.pac->enabled = true;
    harness.pac->delay = 4s;
    const auto keyring = std::make_shared<SlowTunnelSecrets>(30s);
    harness.keyring = keyring;
    harness.api->tunnelOperation.result = QList<KorvaneTunnel>{renamedPasswordTunnel()};
    KorvaneStore& store = harness.build();
    // The save reads the list first: "db" is listed until the rename.
    harness.api->tunnels.queued.append(QList<KorvaneTunnel>{storedPasswordTunnel()});
    auto saving = store.saveTunnelDraft(renamingPasswordDraft());
    QTRY_COMPARE_WITH_TIMEOUT(keyring->pending, 1, korvaneTestWait(5000));

    QElapsedTimer clock;
    clock.start();
    auto quitting = store.quitAndShutdown();
    QTRY_COMPARE_WITH_TIMEOUT(harness.pac->started.load(), 1, korvaneTestWait(2000));
    const qint64 switchOffStarted = clock.elapsed();
    QTRY_VERIFY_WITH_TIMEOUT(quitting.isReady(), korvaneTestWait(30000));
    store.shutdown();
    harness.store.reset();
    const qint64 total = clock.elapsed();

    const qint64 limit = KorvaneStore::defaultQuitTimeLimit.count();
    // A little over the limit for the test's own polling on a loaded machine.
    QVERIFY2(total >= limit - 100 && total < limit + 800, qPrintable(QString::number(total)));
    QVERIFY2(switchOffStarted < 500, qPrintable(QString::number(switchOffStarted)));
    QStringList stored;
    for (const auto& entry : std::as_const(harness.log->stored))
        stored.append(entry.message);
    const QStringList proxy = stored.filter(u"[PAC] deactivate during"_s);
    QCOMPARE(proxy.size(), 2);
    // The quit's own wait ends at its share of the budget (2 s of 5); the switch-off goes on, and the
    // last moment waits for it again.
    QVERIFY2(proxy[0].startsWith(u"[PAC] deactivate during quit failed: the system's proxy tools did not answer within 2 seconds"_s),
             qPrintable(proxy[0]));
    QVERIFY2(proxy[1].startsWith(u"[PAC] deactivate during app shutdown failed: "_s), qPrintable(proxy[1]));
    const QStringList keyringLines = stored.filter(u"system keyring"_s);
    QCOMPARE(keyringLines.size(), 1);
    QVERIFY(stored.indexOf(keyringLines[0]) > stored.indexOf(proxy[0]));
    // The keyring answers at last, and what waited for it ends before the test does.
    keyring->answerNow();
    QTRY_VERIFY(saving.isReady());
}

// Proxy tools that hang and a service slow to end (it would take 3 s, and is killed): the whole
// road out, the service's stop included, keeps to the one budget, the proxy switch-off is still
// waited for last, and every line logged before the store goes reaches a history file that is
// slow to write.
void TestKorvaneStoreLifecycle::stuckProxyToolsAndASlowServiceKeepOneBudget()
{
    Harness harness;
    harness.pac->url = ownPAC;
    harness.pac->enabled = true;
    harness.pac->delay = 8s;
    const auto keyring = std::make_shared<SlowTunnelSecrets>(30s);
    harness.keyring = keyring;
    const auto history = std::make_shared<SlowHistory>(60ms);
    harness.history = history;
    harness.api->tunnelOperation.result = QList<KorvaneTunnel>{renamedPasswordTunnel()};
    KorvaneStore& store = harness.build();
    harness.runtime->running = true;
    harness.runtime->exitTakes = 3s;
    // The save reads the list first: "db" is listed until the rename.
    harness.api->tunnels.queued.append(QList<KorvaneTunnel>{storedPasswordTunnel()});
    auto saving = store.saveTunnelDraft(renamingPasswordDraft());
    QTRY_COMPARE_WITH_TIMEOUT(keyring->pending, 1, korvaneTestWait(5000));

    QElapsedTimer clock;
    clock.start();
    auto quitting = store.quitAndShutdown();
    QTRY_VERIFY_WITH_TIMEOUT(quitting.isReady(), korvaneTestWait(30000));
    const qint64 quitEnded = clock.elapsed();
    store.shutdown();
    const QStringList logged = harness.messages();
    harness.store.reset();
    const qint64 total = clock.elapsed();
    // Read before the history is let go: what it had not written by then is lost.
    const QStringList written = history->written();

    const qint64 limit = KorvaneStore::defaultQuitTimeLimit.count();
    // A little over the limit for the test's own polling on a loaded machine.
    QVERIFY2(total < limit + 800, qPrintable(QString::number(total)));
    // The service's stop ended at its share, before the keyring's and the proxy's last waits.
    QCOMPARE(harness.runtime->shutdowns, 1);
    QVERIFY(!harness.runtime->running);
    QVERIFY2(quitEnded < limit - 400, qPrintable(QString::number(quitEnded)));
    QCOMPARE(logged.filter(u"[PAC] deactivate during"_s).size(), 2);
    QCOMPARE(logged.filter(u"[APP] tunnel db2: the system keyring had not stored its password"_s).size(), 1);
    QCOMPARE(written, logged);
    // The keyring answers at last, and what waited for it ends before the test does.
    keyring->answerNow();
    QTRY_VERIFY(saving.isReady());
}

// A configuration write that went out before the quit: the quit waits for its own answer (the
// service takes 5 s) or its own time-out (12 s), and only then asks the service to shut down; the
// log says it was saved, or that it may have been applied, and neither is logged as failed. The
// rest of the quit then keeps its own budget.
void TestKorvaneStoreLifecycle::writeInFlightAtQuit_data()
{
    QTest::addColumn<QString>("write");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QString>("line");
    const QString notConfirmed =
        u"[settings] save not confirmed: The Korvane service did not answer in time; the change may have been applied."_s;
    QTest::newRow("profile save, answered in 5 s") << u"profile"_s << true << u"[work] settings saved"_s;
    QTest::newRow("profile save, no answer") << u"profile"_s << false << notConfirmed;
    QTest::newRow("router save, answered in 5 s") << u"router"_s << true << u"[settings] router settings saved"_s;
    QTest::newRow("router save, no answer") << u"router"_s << false << notConfirmed;
}

namespace {

// The service answers the held save after `delay` of the harness's time, and notes how many
// shutdown requests it had had by then.
QCoro::Task<> answerSaveAfter(Harness* harness, std::chrono::milliseconds delay, int* shutdownsBefore)
{
    co_await harness->time->sleep(delay, {});
    *shutdownsBefore = harness->api->shutdownEndpoint.calls;
    harness->api->saveConfigEndpoint.release();
}

} // namespace

void TestKorvaneStoreLifecycle::writeInFlightAtQuit()
{
    QFETCH(QString, write);
    QFETCH(bool, answered);
    QFETCH(QString, line);
    Harness harness;
    harness.api->serveOnline({profile(u"work"_s, true)});
    harness.api->saveConfigEndpoint.result = KorvaneAPIResult<void>{};
    harness.api->saveConfigEndpoint.hold = true;
    KorvaneStore& store = harness.build();
    QCoro::waitFor(store.refresh());
    QVERIFY(store.serviceState().isOnline());
    std::optional<QCoro::Task<bool>> saving;
    if (write == u"profile"_s) {
        KorvaneProfileDraft draft = store.editors().profileDraft();
        QCOMPARE(draft.originalName, std::optional(u"work"_s));
        draft.displayName = u"Office"_s;
        draft.suffixesText = u".work.ts.net"_s;
        store.editors().setProfileDraft(draft);
        saving = store.editors().saveProfileDraftAsync();
    } else {
        KorvaneRouterSettingsDraft draft = store.editors().routerDraft();
        draft.tunnelListenBase = u"44300"_s;
        store.editors().setRouterDraft(draft);
        saving = store.editors().saveRouterDraftAsync();
    }
    QTRY_COMPARE(harness.api->saveConfigEndpoint.calls, 1);
    QVERIFY(store.hasWritesUnderWay());

    const auto quitBegan = harness.time->now();
    auto quitting = store.quitAndShutdown();
    int shutdownsBeforeTheAnswer = -1;
    if (answered)
        answerSaveAfter(&harness, std::chrono::seconds(5), &shutdownsBeforeTheAnswer);
    // The service's time runs in small steps while the machine's runs on, so a wait bounded in
    // the machine's time would show.
    std::optional<KorvaneMonotonicClock::Instant> shutdownAt;
    QElapsedTimer sinceTheWriteEnded;
    QVERIFY(QTest::qWaitFor([&] {
        harness.advance(20ms);
        if (!shutdownAt && harness.api->shutdownEndpoint.calls > 0)
            shutdownAt = harness.time->now();
        if (!sinceTheWriteEnded.isValid() && !store.hasWritesUnderWay())
            sinceTheWriteEnded.start();
        return quitting.isReady();
    }, korvaneTestWait(60000)));
    QTRY_VERIFY(saving->isReady());

    // Asked to shut down only after the save's own answer, or its own time-out.
    QVERIFY(shutdownAt);
    QVERIFY(*shutdownAt - quitBegan >= (answered ? 5s : 12s));
    if (answered)
        QCOMPARE(shutdownsBeforeTheAnswer, 0);
    const QStringList lines = harness.messages();
    QVERIFY2(lines.contains(line), qPrintable(lines.join(u'\n')));
    QVERIFY2(lines.filter(u" failed"_s).isEmpty(), qPrintable(lines.join(u'\n')));
    QCOMPARE(harness.api->shutdownEndpoint.calls, 1);
    QVERIFY(lines.indexOf(line) < lines.indexOf(u"[GUI] shutdown requested"_s));
    QCOMPARE(harness.api->saveConfigEndpoint.calls, 1);
    QCOMPARE(store.lastActionMessage(), u"Korvane stopped."_s);
    // From the write's end the quit kept its budget.
    QVERIFY2(sinceTheWriteEnded.elapsed() < KorvaneStore::defaultQuitTimeLimit.count(),
             qPrintable(QString::number(sinceTheWriteEnded.elapsed())));
}

// A tunnel or publication save sent before the quit and answered 50 ms after it began: the quit
// waits for it as for a configuration write, and what the save's success does is done before the
// service is asked to shut down (a tunnel's password is in the keyring and was handed to the
// service). A save begun once quitting has begun sends nothing.
void TestKorvaneStoreLifecycle::saveAnsweredAfterTheQuitBeganIsCarriedThrough_data()
{
    QTest::addColumn<bool>("tunnel");
    QTest::newRow("password tunnel") << true;
    QTest::newRow("publication") << false;
}

void TestKorvaneStoreLifecycle::saveAnsweredAfterTheQuitBeganIsCarriedThrough()
{
    QFETCH(bool, tunnel);
    Harness harness;
    KorvaneProfile work = profile(u"work"_s, true);
    work.backend = u"tsnet"_s;
    harness.api->serveOnline({work});
    KorvaneTunnel saved = KorvaneStoreTestData::tunnel(u"db"_s, u"listening"_s);
    saved.mode = u"ssh"_s;
    saved.sshAuth = u"password"_s;
    saved.profile = u"work"_s;
    harness.api->tunnelOperation.result = QList<KorvaneTunnel>{saved};
    harness.api->tunnelOperation.hold = true;
    harness.api->publicationOperation.result = QList<KorvanePublication>{publication(u"docs"_s, u"serving"_s)};
    harness.api->publicationOperation.hold = true;
    harness.api->shutdownEndpoint.hold = true;
    KorvaneStore& store = harness.build();
    QCoro::waitFor(store.refresh());
    QVERIFY(store.serviceState().isOnline());

    KorvaneTunnelDraft tunnelDraft;
    tunnelDraft.name = u"db"_s;
    tunnelDraft.profile = u"work"_s;
    tunnelDraft.target = u"db.internal:5432"_s;
    tunnelDraft.useSSH = true;
    tunnelDraft.sshAuth = KorvaneTunnelSSHAuth::password;
    tunnelDraft.bastion = u"bastion"_s;
    tunnelDraft.sshUser = u"ops"_s;
    tunnelDraft.password = u"pw"_s;
    KorvanePublicationDraft publicationDraft;
    publicationDraft.name = u"docs"_s;
    publicationDraft.profile = u"work"_s;
    publicationDraft.target = u"127.0.0.1:9000"_s;
    publicationDraft.port = u"9443"_s;
    std::optional<QCoro::Task<KorvaneStore::TunnelSaveResult>> tunnelSave;
    std::optional<QCoro::Task<KorvanePublicationActionResult>> publicationSave;
    FakeAPIClient& api = *harness.api;
    const auto calls = [&api, tunnel] { return tunnel ? api.tunnelOperation.calls : api.publicationOperation.calls; };
    if (tunnel)
        tunnelSave = store.saveTunnelDraft(tunnelDraft);
    else
        publicationSave = store.savePublicationDraft(publicationDraft);
    QTRY_COMPARE(calls(), 1);
    QVERIFY(store.hasWritesUnderWay());

    auto quitting = store.quitAndShutdown();
    harness.advance(50ms);
    QCOMPARE(harness.api->shutdownEndpoint.calls, 0);
    if (tunnel)
        api.tunnelOperation.release();
    else
        api.publicationOperation.release();
    harness.advance(20ms);
    // Asked to shut down once the save's success has been carried out.
    QTRY_COMPARE(harness.api->shutdownEndpoint.calls, 1);
    if (tunnel) {
        QVERIFY(tunnelSave->isReady());
        const KorvaneStore::TunnelSaveResult result = QCoro::waitFor(std::move(*tunnelSave));
        QCOMPARE(result.error, std::nullopt);
        QVERIFY(result.tunnelSaved && result.passwordStored);
        QCOMPARE(harness.secrets->password(u"db"_s), std::optional(u"pw"_s));
        QCOMPARE(harness.api->secretsSent, (QList<std::pair<QString, QString>>{{u"db"_s, u"pw"_s}}));
    } else {
        QVERIFY(publicationSave->isReady());
        QCOMPARE(store.publications().size(), 1);
        QVERIFY(!harness.messages().filter(u"docs"_s).isEmpty() || store.publications().first().name == u"docs"_s);
    }
    harness.api->shutdownEndpoint.release();
    harness.advance(1s);
    QVERIFY(quitting.isReady());

    // Nothing more goes out once quitting has begun.
    if (tunnel) {
        const KorvaneStore::TunnelSaveResult late = QCoro::waitFor(store.saveTunnelDraft(tunnelDraft));
        QVERIFY(!late.tunnelSaved && late.error);
    } else {
        QVERIFY(store.savePublicationDraft(publicationDraft).isReady());
    }
    QCOMPARE(calls(), 1);
}

// The desktop's proxy setting is given back as the quit (or a termination) begins, before the
// quit waits for a configuration write the service never answers; the rest of the quit comes
// after that write's own time-out.
void TestKorvaneStoreLifecycle::desktopProxyComesBackBeforeTheWritesEnd()
{
    Harness harness;
    harness.pac->url = ownPAC;
    harness.pac->enabled = true;
    harness.api->serveOnline({profile(u"work"_s, true)});
    harness.api->saveConfigEndpoint.result = KorvaneAPIResult<void>{};
    harness.api->saveConfigEndpoint.hold = true;
    KorvaneStore& store = harness.build();
    QCoro::waitFor(store.refresh());
    KorvaneProfileDraft draft = store.editors().profileDraft();
    draft.displayName = u"Office"_s;
    draft.suffixesText = u".work.ts.net"_s;
    store.editors().setProfileDraft(draft);
    auto saving = store.editors().saveProfileDraftAsync();
    QTRY_COMPARE(harness.api->saveConfigEndpoint.calls, 1);
    harness.pac->commands.clear();
    const qsizetype before = harness.messages().size();

    const auto quitBegan = harness.time->now();
    auto quitting = store.quitAndShutdown();
    Harness::settle();
    // Given back while the write still waits, no time of the quit's having passed.
    QVERIFY(!harness.pac->enabled);
    QCOMPARE(harness.time->now(), quitBegan);
    QVERIFY(store.hasWritesUnderWay());
    QCOMPARE(harness.api->shutdownEndpoint.calls, 0);

    QVERIFY(QTest::qWaitFor([&] {
        harness.advance(100ms);
        return quitting.isReady();
    }, korvaneTestWait(60000)));
    QVERIFY(harness.time->now() - quitBegan >= KorvaneStore::defaultWriteAnswerTimeLimit);
    const QStringList lines = harness.messages().mid(before);
    const qsizetype proxy = lines.indexOf(QRegularExpression(u"\\[PAC\\] .*"_s));
    const qsizetype unanswered = lines.indexOf(QRegularExpression(u"\\[settings\\] save not confirmed.*"_s));
    QVERIFY2(proxy >= 0 && unanswered > proxy, qPrintable(lines.join(u'\n')));
    QCOMPARE(harness.api->shutdownEndpoint.calls, 1);
    QTRY_VERIFY(saving.isReady());
}

// The lines logged in the store's last turns reach the history file, in order, before the store
// is gone, although no event loop turns after it.
void TestKorvaneStoreLifecycle::lastLinesReachTheHistoryFile()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"logs/activity.jsonl"_s);
    Harness harness;
    harness.history = std::make_shared<KorvaneRuntimeLogFile>(path);
    KorvaneStore& store = harness.build();
    store.appendLog(u"[APP] first line"_s);
    // Its write is handed over on the next turn; its answer would come on a later one.
    QCoreApplication::processEvents();
    store.appendLog(u"[APP] second line"_s);
    store.appendLog(u"[APP] last line"_s);
    harness.history.reset();
    harness.store.reset();

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QStringList lines;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (const auto entry = KorvaneRuntimeLogEntry::decodeLine(line))
            lines.append(entry->message);
    }
    QCOMPARE(lines, (QStringList{u"[APP] first line"_s, u"[APP] second line"_s, u"[APP] last line"_s}));
}

KORVANE_TEST_MAIN(TestKorvaneStoreLifecycle)
#include "tst_KorvaneStoreLifecycle.moc"
