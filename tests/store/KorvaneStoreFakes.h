#pragma once

#include "KorvaneAPIClientProtocol.h"
#include "KorvaneAppPreferences.h"
#include "KorvaneBroadcast.h"
#include "KorvaneDesktopServices.h"
#include "KorvaneKeyringLock.h"
#include "KorvaneListenerOwnerLookup.h"
#include "KorvaneLoginItemControlling.h"
#include "KorvaneNotificationSink.h"
#include "KorvanePACCommandRunning.h"
#include "KorvanePACWorker.h"
#include "KorvanePreferenceStore.h"
#include "KorvaneRuntimeClientProtocol.h"
#include "KorvaneRuntimeLogPersisting.h"
#include "KorvaneSecretRecipientCheck.h"
#include "KorvaneStore.h"
#include "KorvaneTunnelSecretStoring.h"
#include "KorvaneVirtualTime.h"

#include <QCoro/QCoroTimer>

#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QPromise>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <unistd.h>

// Fakes of every object the store works through, and a harness that builds a store on them with
// virtual time. Each fake answers at once unless told to hold its calls until released.
// Each fake's destructor, and the body of every coroutine and every member function longer than a
// line or two, live in KorvaneStoreFakes.cpp (library korvane_store_fakes): that makes the .cpp the
// one place the virtual functions, coroutine frames and endpoint templates are compiled, instead of
// in every test file that includes this header. Only one-line accessors and setters stay here.

namespace KorvaneStoreFakes {

// One scripted endpoint of the fake API client.
template <typename T>
struct Endpoint {
    KorvaneAPIResult<T> result;
    // Answers for the next calls, in order, before `result` applies again.
    QList<KorvaneAPIResult<T>> queued;
    // While set, calls wait until release() (or their cancellation).
    bool hold = false;
    int calls = 0;
    std::vector<KorvaneBroadcast<bool>> waiting;

    explicit Endpoint(KorvaneAPIResult<T> value) : result(std::move(value)) { }

    // Both defined in KorvaneStoreFakes.cpp and instantiated there for the endpoint types
    // FakeAPIClient has; an endpoint of another type needs its instantiation added there.
    void release();
    QCoro::Task<KorvaneAPIResult<T>> serve(KorvaneCancellationToken cancellation);
};

// Like the real client, it asks the secret recipient check the store sets before every write
// (a request that carries the control token or a password) and fails a refused one unsent.
class FakeAPIClient final : public KorvaneAPIClientProtocol {
public:
    // Defined in KorvaneStoreFakes.cpp, so the class's virtual functions are compiled once there.
    ~FakeAPIClient() override;
    std::shared_ptr<KorvaneSecretRecipientCheck> recipientCheck;
    // The writes the check refused, each as "METHOD what" ("secret db", "start db", "shutdown").
    QStringList refusedWrites;

    void setSecretRecipientCheck(std::shared_ptr<KorvaneSecretRecipientCheck> check) override
    {
        recipientCheck = std::move(check);
    }
    // How often the store had the control token read again.
    int tokensForgotten = 0;
    void forgetControlToken() override { ++tokensForgotten; }
    // Health answers; when the list is empty, `healthy` answers.
    QList<bool> healthAnswers;
    bool healthy = false;
    int healthChecks = 0;
    bool holdHealth = false;
    std::vector<KorvaneBroadcast<bool>> healthWaiting;

    Endpoint<QList<KorvaneProfile>> profiles{QList<KorvaneProfile>{}};
    Endpoint<KorvaneConfig> config{KorvaneConfig{}};
    Endpoint<KorvaneEditableConfig> editableConfig{KorvaneEditableConfig::emptyForFirstProfile()};
    Endpoint<KorvaneEnvironment> environment{KorvaneEnvironment{true, QStringLiteral("tailscaled")}};
    Endpoint<QList<KorvaneTunnel>> tunnels{QList<KorvaneTunnel>{}};
    Endpoint<QList<KorvanePublication>> publications{QList<KorvanePublication>{}};
    Endpoint<void> shutdownEndpoint{KorvaneAPIResult<void>{}};
    QList<std::pair<QString, QString>> secretsSent;
    QList<Context> contexts;

    void releaseHealth();

    // Every fetch of one refresh answers at once with these.
    void serveOnline(const QList<KorvaneProfile>& list = {}, const QList<KorvaneTunnel>& tunnelList = {},
                     const QList<KorvanePublication>& publicationList = {});

    int refreshReads() const { return profiles.calls; }

    QCoro::Task<bool> healthCheck(Context, Cancellation cancellation) override;

    QCoro::Task<KorvaneAPIResult<void>> shutdown(Context, Cancellation cancellation) override;

    QCoro::Task<KorvaneAPIResult<KorvaneEnvironment>> fetchEnvironment(Context, Cancellation cancellation) override;

    QCoro::Task<KorvaneAPIResult<QList<KorvaneProfile>>> fetchProfiles(Context context, Cancellation cancellation) override;

    QCoro::Task<KorvaneAPIResult<KorvaneConfig>> fetchConfig(Context, Cancellation cancellation) override;

    QCoro::Task<KorvaneAPIResult<KorvaneEditableConfig>> fetchEditableConfig(Context, Cancellation cancellation,
                                                                             ConfigRead read = ConfigRead::cached) override;

    QCoro::Task<KorvaneAPIResult<QList<KorvaneTunnel>>> fetchTunnels(Context, Cancellation cancellation) override;

    QCoro::Task<KorvaneAPIResult<QList<KorvanePublication>>> fetchPublications(Context, Cancellation cancellation) override;

    // The service's tunnels change without the store's doing (another client, or an operation a
    // test publishes itself): the next read and the next hand-over answer with `list`.
    void listTunnels(const QList<KorvaneTunnel>& list)
    {
        tunnels.result = list;
        m_lastTunnelList = list;
    }
    // The password hand-overs: one held here reaches the service (secretsSent) once released.
    Endpoint<void> secretEndpoint{KorvaneAPIResult<void>{}};
    // Answers with the tunnel list the last tunnel read or operation gave (before any, the list a
    // read gives now): a password changes nothing else the fake lists, unless `secretStartsTunnel`.
    QCoro::Task<KorvaneAPIResult<QList<KorvaneTunnel>>> setTunnelSecret(QString name, QString password, Context,
                                                                        Cancellation cancellation) override;
    // While set, a password the service takes starts its tunnel (unless switched off), as the
    // service does with one that had none: the tunnel is listed "listening" without a last error,
    // in the answer and by the reads that follow.
    bool secretStartsTunnel = false;

    // The user operations answer as an unreachable service unless a test says otherwise.
    Endpoint<void> saveConfigEndpoint{unavailable()};
    Endpoint<KorvaneProfileAction> loginEndpoint{unavailable()};
    Endpoint<KorvaneProfileAction> logoutEndpoint{unavailable()};
    Endpoint<KorvanePathReport> diagnoseEndpoint{unavailable()};
    Endpoint<QList<KorvaneTunnel>> tunnelOperation{unavailable()};
    Endpoint<QList<KorvanePublication>> publicationOperation{unavailable()};
    Endpoint<KorvaneFeedbackResult> feedbackEndpoint{unavailable()};

    // Every document sent to be saved, in order, whatever the answer.
    QList<KorvaneEditableConfig> savedDocuments;
    // How each read of the editable document was asked for, in order.
    QList<ConfigRead> editableConfigReads;

    QCoro::Task<KorvaneAPIResult<void>> saveConfig(KorvaneEditableConfig document, Context, Cancellation cancellation) override;
    QCoro::Task<KorvaneAPIResult<KorvaneProfileAction>> login(QString name, Context, Cancellation cancellation) override;
    QCoro::Task<KorvaneAPIResult<KorvaneProfileAction>> logout(QString name, Context, Cancellation cancellation) override;
    QCoro::Task<KorvaneAPIResult<KorvanePathReport>> diagnose(QString, Context, Cancellation cancellation) override;
    // Every tunnel and publication sent to be saved, in order, whatever the answer.
    QList<KorvaneEditableTunnel> tunnelsSaved;
    QList<KorvaneEditablePublication> publicationsSaved;

    QCoro::Task<KorvaneAPIResult<QList<KorvaneTunnel>>> saveTunnel(QString name, std::optional<QString>, KorvaneEditableTunnel tunnel,
                                                                   Context, Cancellation cancellation) override;
    QCoro::Task<KorvaneAPIResult<QList<KorvaneTunnel>>> deleteTunnel(QString name, Context, Cancellation cancellation) override;
    QCoro::Task<KorvaneAPIResult<QList<KorvaneTunnel>>> startTunnel(QString name, Context, Cancellation cancellation) override;
    QCoro::Task<KorvaneAPIResult<QList<KorvaneTunnel>>> stopTunnel(QString name, Context, Cancellation cancellation) override;
    QCoro::Task<KorvaneAPIResult<QList<KorvaneTunnel>>> restartTunnel(QString name, Context, Cancellation cancellation) override;
    QCoro::Task<KorvaneAPIResult<QList<KorvanePublication>>> savePublication(QString, std::optional<QString>,
                                                                             KorvaneEditablePublication publication, Context,
                                                                             Cancellation cancellation) override;
    QCoro::Task<KorvaneAPIResult<QList<KorvanePublication>>> deletePublication(QString name, Context, Cancellation cancellation) override;
    QCoro::Task<KorvaneAPIResult<QList<KorvanePublication>>> startPublication(QString name, Context, Cancellation cancellation) override;
    QCoro::Task<KorvaneAPIResult<QList<KorvanePublication>>> stopPublication(QString name, Context, Cancellation cancellation) override;
    QCoro::Task<KorvaneAPIResult<QList<KorvanePublication>>> restartPublication(QString name, Context, Cancellation cancellation) override;
    QCoro::Task<KorvaneAPIResult<KorvaneFeedbackResult>> submitFeedback(QString, QString, QString, Context,
                                                                        Cancellation cancellation) override;

private:
    static std::unexpected<KorvaneAPIFailure> unavailable()
    {
        return std::unexpected(KorvaneAPIFailure::localServiceUnavailable());
    }

    // The check's refusal of the write `what`, noted in refusedWrites; nothing without a check.
    QCoro::Task<std::optional<KorvaneAPIFailure>> refusal(QString what, Cancellation cancellation);

    // A write through `endpoint`, once the check admits it.
    template <typename T>
    QCoro::Task<KorvaneAPIResult<T>> written(Endpoint<T>& endpoint, QString what, Cancellation cancellation);

    // The answer of a tunnel read or operation, its list kept as the one a password hand-over gives.
    QCoro::Task<KorvaneAPIResult<QList<KorvaneTunnel>>> listed(QCoro::Task<KorvaneAPIResult<QList<KorvaneTunnel>>> answer);
    std::optional<QList<KorvaneTunnel>> m_lastTunnelList;
};

class FakeRuntimeClient final : public KorvaneRuntimeClientProtocol {
public:
    // Defined in KorvaneStoreFakes.cpp, so the class's virtual functions are compiled once there.
    ~FakeRuntimeClient() override;
    bool running = false;
    std::optional<qint32> exitStatus;
    std::optional<KorvaneCommandLaunchError> launchFailure;
    // What a launch leaves behind: a running process, or one that has already exited.
    bool launchRuns = true;
    std::optional<qint32> launchExitStatus;
    int launches = 0;
    // The process id of a launched service while it runs.
    qint64 processIdentifier = 4242;
    int staleCleanups = 0;
    int shutdowns = 0;
    int immediateTerminations = 0;
    // How long (real time) a running service takes to end once stopped, and the deadline each
    // stop was given.
    std::chrono::milliseconds exitTakes{0};
    QList<QDeadlineTimer> stopDeadlines;
    // Whether the store has paused the output, and how often it has changed that.
    bool outputPaused = false;
    int outputPauseChanges = 0;

    OutputCallback onOutput() const override { return m_onOutput; }
    void setOnOutput(OutputCallback callback) override { m_onOutput = std::move(callback); }
    void setOutputPaused(bool paused) override;
    ExitCallback onGUIServiceExit() const override { return m_onExit; }
    void setOnGUIServiceExit(ExitCallback callback) override { m_onExit = std::move(callback); }

    bool isGUIServiceRunning() const override { return running; }
    qint64 guiProcessIdentifier() const override { return running ? processIdentifier : 0; }
    std::optional<qint32> guiServiceExitStatus() const override { return exitStatus; }

    std::expected<void, KorvaneCommandLaunchError> startGUI(const KorvaneCommand&) override;

    QCoro::Task<> terminateStaleGUIService(KorvaneCommand) override;

    using KorvaneRuntimeClientProtocol::shutdown;
    QCoro::Task<> shutdown(QDeadlineTimer deadline) override;

    void terminateImmediately() override;

    // The service prints a line, or ends on its own.
    void printLine(const QString& line);
    void crash(qint32 status);

private:
    OutputCallback m_onOutput;
    ExitCallback m_onExit;
};

// networksetup and scutil for one network service, "Wi-Fi", kept in memory. The store runs it on
// its proxy worker's thread; read its fields once the store's change has ended (settle()).
class FakePACRunner final : public KorvanePACCommandRunning {
public:
    // Defined in KorvaneStoreFakes.cpp, so the class's virtual functions are compiled once there.
    ~FakePACRunner() override;
    QString url;
    bool enabled = false;
    bool failing = false;
    QStringList commands;
    // How long each command takes, as a slow tool would (on the thread that runs it).
    std::chrono::milliseconds delay{0};
    // Commands begun, counted before their delay; readable while one runs.
    std::atomic<int> started{0};

    KorvaneCommandResult run(const QString& executable, const QStringList& arguments) override;
};

// An activity history in memory: loads what it was given, records what is appended.
class FakeLogPersistence final : public KorvaneRuntimeLogPersisting {
public:
    // Defined in KorvaneStoreFakes.cpp, so the class's virtual functions are compiled once there.
    ~FakeLogPersistence() override;
    QList<KorvaneRuntimeLogEntry> stored;
    std::optional<KorvaneRuntimeLogError> loadFailure;
    // Appends fail with this error for as long as it is set.
    std::optional<KorvaneRuntimeLogError> appendFailure;
    // While set, loads wait until releaseLoad().
    bool holdLoad = false;
    std::optional<QUrl> file;
    int loads = 0;
    // Calls of append() and appendAll().
    int appendCalls = 0;
    // While set, appends wait until releaseAppends(), as on a slow disk.
    bool holdAppends = false;

    std::optional<QUrl> fileURL() const override { return file; }

    QFuture<KorvaneRuntimeLogResult<QList<KorvaneRuntimeLogEntry>>> loadRecent(int limit) override;

    void releaseLoad();

    QFuture<KorvaneRuntimeLogResult<void>> append(const KorvaneRuntimeLogEntry& entry) override;

    QFuture<KorvaneRuntimeLogResult<void>> appendAll(QList<KorvaneRuntimeLogEntry> entries) override;

    void releaseAppends();

private:
    std::function<void()> m_pendingLoad;
    QList<std::function<void()>> m_pendingAppends;
};

class FakeDesktop final : public KorvaneDesktopServices {
public:
    // Defined in KorvaneStoreFakes.cpp, so the class's virtual functions are compiled once there.
    ~FakeDesktop() override;
    QStringList copied;
    QStringList revealed;
    bool copyWorks = true;
    bool revealWorks = true;
    // Why a reveal that does not work did not show the file.
    KorvaneOpenResult revealFailure = KorvaneOpenResult::notOpened;

    bool copyText(const QString& text) override;
    void revealFile(const QString& filePath, NotShown notShown) override;
};

// Who listens on the service's address: by default the service, run by our own user.
class FakeListenerOwners final : public KorvaneListenerOwnerLookup {
public:
    // Defined in KorvaneStoreFakes.cpp, so the class's virtual functions are compiled once there.
    ~FakeListenerOwners() override;
    std::optional<QList<KorvaneListenerOwner>> owners =
        QList<KorvaneListenerOwner>{{::geteuid(), QStringLiteral("me"), KorvaneListenerProgram::service}};
    QStringList asked;
    QStringList serviceExecutablesAsked;
    // The process the store said it started, at the last lookup.
    qint64 startedProcessAsked = -1;
    // While set, lookups wait until release(), then answer with `owners` as it is then.
    bool hold = false;
    std::vector<KorvaneBroadcast<bool>> waiting;

    void release();

    QCoro::Task<std::optional<QList<KorvaneListenerOwner>>>
    listenerOwners(QString listenAddress, QStringList serviceExecutables, qint64 startedProcess) override;
};

class RecordingSink final : public KorvaneNotificationSink {
public:
    // Defined in KorvaneStoreFakes.cpp, so the class's virtual functions are compiled once there.
    ~RecordingSink() override;
    void post(const KorvaneDesktopNotification& notification) override { posted.append(notification); }
    QList<KorvaneDesktopNotification> posted;
};

class NoLoginItem final : public KorvaneLoginItemControlling {
public:
    // Defined in KorvaneStoreFakes.cpp, so the class's virtual functions are compiled once there.
    ~NoLoginItem() override;
    bool isEnabled() override { return false; }
    std::expected<void, QString> registerItem() override { return {}; }
    std::expected<void, QString> unregisterItem() override { return {}; }
};

// A keyring that takes `delay` (real time) to answer, as one waiting for the user to unlock it
// would: every operation answers from a timer, one at a time in the order asked, as the real one
// does. The items live in `items` (make its writes fail with items.setFailWrites); `operations`
// records each operation as it is carried out ("read a", "write b", "delete c").
class SlowTunnelSecrets final : public KorvaneTunnelSecretStoring {
public:
    // Defined in KorvaneStoreFakes.cpp, so the class's virtual functions are compiled once there.
    ~SlowTunnelSecrets() override;
    explicit SlowTunnelSecrets(std::chrono::milliseconds delay) : m_delay(delay) { }

    KorvaneInMemoryTunnelSecrets items;
    // Reads begun that have not answered yet.
    int pendingReads = 0;
    // Operations begun that have not answered yet.
    int pending = 0;
    QStringList operations;

    QCoro::Task<std::optional<QString>> passwordAsync(QString tunnelName) override;
    QCoro::Task<bool> hasPasswordAsync(QString tunnelName) override;
    QCoro::Task<bool> setPasswordAsync(QString password, QString tunnelName) override;
    QCoro::Task<> deletePasswordAsync(QString tunnelName) override;

    // Answers what waits, and all that follows, at once: a test that leaves operations waiting
    // (a keyring that never answers) lets them end before it does, so that none outlives it.
    void answerNow();

private:
    // One operation at a time: each waits for the one before it, then for the delay, on a
    // precise timer (a coarse one may fire up to 5 % early).
    QCoro::Task<> answerLater();

    // The delay of the operation that waits now, if any.
    QTimer* m_waiting = nullptr;

    std::chrono::milliseconds m_delay;
    KorvaneBroadcast<bool> m_last = [] {
        KorvaneBroadcast<bool> done;
        done.publish(true);
        return done;
    }();
};

// A keyring that holds every read until the test answers it, as a locked one does while its
// unlock prompt is up: give() answers what waits from `items`, refuse() as a refused or timed-out
// read, dismiss() as a dismissed prompt (no such item). With `hold` off, reads answer at once,
// refused while `refusing`. Writes and deletes answer at once. `reads` lists the names read.
// With `oneAtATime`, reads and writes are carried out one at a time in the order asked, as the
// real store does: a write asked while a read is held waits for its answer. While a write is held
// past its caller's time limit (see writesUnanswered), every other read and write is refused at
// once, as the real store refuses them while a job is stuck.
class PromptingTunnelSecrets final : public KorvaneTunnelSecretStoring {
public:
    // Defined in KorvaneStoreFakes.cpp, so the class's virtual functions are compiled once there.
    ~PromptingTunnelSecrets() override;

    enum class Answer { give, refuse, dismiss };

    KorvaneInMemoryTunnelSecrets items;
    bool hold = true;
    bool refusing = false;
    bool oneAtATime = false;
    QStringList reads;

    int waiting() const { return int(m_waiting.size()); }
    void give() { answer(Answer::give); }
    void refuse() { answer(Answer::refuse); }
    void dismiss() { answer(Answer::dismiss); }

    QCoro::Task<KorvaneStoredPasswordRead> readPasswordAsync(QString tunnelName) override;
    QCoro::Task<std::optional<QString>> passwordAsync(QString tunnelName) override;
    QCoro::Task<bool> hasPasswordAsync(QString tunnelName) override;
    QCoro::Task<bool> setPasswordAsync(QString password, QString tunnelName) override;
    QCoro::Task<> deletePasswordAsync(QString tunnelName) override;

    // Writes held past the caller's time limit (an unlock prompt left up): the caller hears at
    // once that the keyring did not answer; storeLate() then carries them out, or not, and tells
    // those following the late answers.
    bool writesUnanswered = false;
    // No keyring on the session bus at all.
    bool noKeyring = false;

    QCoro::Task<KorvaneStoredPasswordWrite> writePasswordAsync(QString password, QString tunnelName) override;
    void followLateAnswers(QObject* context, std::function<void(const KorvaneLateKeyringAnswer&)> handler) override;
    QCoro::Task<bool> keyringPresentAsync() override;
    void storeLate(bool stored);

private:
    QList<std::pair<QString, QString>> m_unansweredWrites;
    QList<std::pair<QPointer<QObject>, std::function<void(const KorvaneLateKeyringAnswer&)>>> m_followers;

    void answer(Answer how);
    // The job's turn (see oneAtATime); publish the broadcast returned once the job has ended.
    QCoro::Task<KorvaneBroadcast<bool>> turn();

    std::vector<KorvaneBroadcast<Answer>> m_waiting;
    KorvaneBroadcast<bool> m_last = [] {
        KorvaneBroadcast<bool> done;
        done.publish(true);
        return done;
    }();
};

// A keyring lock that, like gnome-keyring unlocked by another program, says nothing when it is
// unlocked: only check() finds out what `lockedNow` says. `checks` counts the calls.
class QuietKeyringLock final : public KorvaneKeyringLock {
public:
    bool lockedNow = false;
    int checks = 0;

    void check() override
    {
        ++checks;
        setLocked(lockedNow);
    }
};

// A store on fakes, with virtual time.
struct Harness {
    std::shared_ptr<FakeAPIClient> api = std::make_shared<FakeAPIClient>();
    std::shared_ptr<FakeRuntimeClient> runtime = std::make_shared<FakeRuntimeClient>();
    std::shared_ptr<FakePACRunner> pac = std::make_shared<FakePACRunner>();
    std::shared_ptr<FakeLogPersistence> log = std::make_shared<FakeLogPersistence>();
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
    // The store's desktop when set (the real one, say), in place of `desktop`.
    std::shared_ptr<KorvaneDesktopServices> desktopServices;
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    std::shared_ptr<KorvaneInMemoryTunnelSecrets> secrets = std::make_shared<KorvaneInMemoryTunnelSecrets>();
    // The store's tunnel-secret store when set, in place of `secrets`.
    std::shared_ptr<KorvaneTunnelSecretStoring> keyring;
    // The tunnel each stored password belongs to when set; else the store keeps them in memory.
    std::shared_ptr<KorvaneTunnelSecretOwners> secretOwners;
    // Whether the keyring is locked, as the store is told.
    std::shared_ptr<KorvaneKeyringLock> keyringLock = std::make_shared<KorvaneKeyringLock>();
    // The store's activity history when set, in place of `log`.
    std::shared_ptr<KorvaneRuntimeLogPersisting> history;
    std::chrono::milliseconds quitTimeLimit = KorvaneStore::defaultQuitTimeLimit;
    std::shared_ptr<KorvaneVirtualTime> time = std::make_shared<KorvaneVirtualTime>();
    std::shared_ptr<FakeListenerOwners> listeners = std::make_shared<FakeListenerOwners>();
    // Preferences of this harness alone, so one test's choices never reach the next.
    std::unique_ptr<QTemporaryDir> preferenceFolder = std::make_unique<QTemporaryDir>();
    std::unique_ptr<KorvaneAppPreferences> preferences = std::make_unique<KorvaneAppPreferences>(
        std::make_shared<KorvanePreferenceStore>(preferenceFolder->filePath(QStringLiteral("Korvane.conf"))),
        std::make_shared<NoLoginItem>());
    std::optional<KorvaneCommand> command = KorvaneCommand{QUrl::fromLocalFile(QStringLiteral("/opt/korvane/korvane")), {}};
    std::chrono::milliseconds serviceReadinessTimeout = KorvaneStore::defaultServiceReadinessTimeout;
    std::unique_ptr<KorvaneStore> store;

    KorvaneStore& build();

    // Runs what is ready on the event loop (posted calls, finished futures). The system proxy
    // changes on a thread of its own: a change under way is waited for, and what follows it run.
    static void settle();

    // Moves virtual time forward in steps, letting the event loop run between them.
    void advance(std::chrono::milliseconds by);

    QStringList messages() const;
};

} // namespace KorvaneStoreFakes
