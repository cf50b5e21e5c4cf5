#include "KorvaneTunnelSecretStore.h"

#include <qt6keychain/keychain.h>

#include <QCoro/QCoroFuture>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QFuture>
#include <QMutex>
#include <QPointer>
#include <QPromise>
#include <QSemaphore>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

namespace {

// `probe` asks the session bus whether a keyring service is there at all.
enum class Operation { read, write, remove, probe };

// What one keyring job ended with. `data` is the item's bytes after a successful read.
struct Outcome {
    QKeychain::Error error = QKeychain::OtherError;
    QByteArray data;
};

// One job as the waiting caller and the worker thread share it. The worker fills `outcome`,
// releases `finished` and finishes `answered`, unless the caller has already given up on it. A
// caller that blocks waits on `finished`; one that awaits, on `answered`, which its own time limit
// also finishes.
struct Exchange {
    Operation operation = Operation::read;
    QString account;
    // A write or delete, which the end of the application waits for; a read is not waited for.
    bool change = false;
    QSemaphore finished;
    QMutex mutex;
    bool abandoned = false;
    bool done = false;
    Outcome outcome;
    QPromise<void> answered;
};

std::atomic<qint64> g_timeLimitMs{
    std::chrono::duration_cast<std::chrono::milliseconds>(KorvaneTunnelSecretStore::defaultTimeLimit).count()};

// Jobs whose caller stopped waiting and that have not ended yet. While there is one, the keyring
// is not answering, and new operations fail at once rather than queue behind it.
std::atomic<int> g_stuckJobs{0};

// The worker thread that runs every keyring job. qtkeychain runs its jobs one at a time through
// a queue that belongs to the thread which started the first job, so all jobs of the process
// start on this one thread, which lives until the application object is destroyed.
//
// `changesUnderWay` counts the writes and deletes handed to the thread that have not ended: when
// the application object goes, they may still run to their end (a write the user is unlocking the
// keyring for), until `end` at the latest. A read under way is not waited for: nobody is left to
// use its answer, and it may wait on an unlock prompt for as long as the user leaves it up; the
// prompt is the keyring's to close once the process has gone.
struct Worker {
    QMutex mutex;
    QWaitCondition jobEnded;
    QThread* thread = nullptr;
    QObject* context = nullptr;
    bool stopped = false;
    int changesUnderWay = 0;
    std::optional<QDeadlineTimer> end;
};

Worker& worker()
{
    static Worker instance;
    return instance;
}

// How long the end of the application waits for the jobs under way unless finishBy() said.
constexpr std::chrono::milliseconds defaultEndWait = std::chrono::seconds(2);

void stopWorker()
{
    Worker& w = worker();
    QMutexLocker lock(&w.mutex);
    w.stopped = true;
    if (!w.thread)
        return;
    const QDeadlineTimer end = w.end.value_or(QDeadlineTimer(defaultEndWait));
    // The thread's event loop carries the changes under way to their end; no new job is taken.
    while (w.changesUnderWay > 0 && !end.hasExpired())
        w.jobEnded.wait(&w.mutex, end);
    const bool idle = w.changesUnderWay == 0;
    QThread* const thread = std::exchange(w.thread, nullptr);
    QObject* const context = std::exchange(w.context, nullptr);
    // A job that ends from here on must not find the lock held.
    lock.unlock();
    thread->quit();
    // An idle thread's event loop ends at once, a read still waiting for its answer (an unlock
    // prompt) included; one held inside the keyring library is waited for only while the time
    // allows, and with no change left to carry out, hardly at all.
    const QDeadlineTimer threadEnd = idle ? QDeadlineTimer(100) : end;
    if (thread->wait(threadEnd)) {
        delete context;
        delete thread;
    }
    // A thread still held inside the keyring library is left to end with the process:
    // destroying a running QThread would abort.
}

// A job handed to the worker thread has ended (or never ran).
void jobEnded(const Exchange& exchange)
{
    if (!exchange.change)
        return;
    Worker& w = worker();
    const QMutexLocker lock(&w.mutex);
    --w.changesUnderWay;
    w.jobEnded.wakeAll();
}

// The object whose thread runs the jobs, started on first use; null without an application
// object or after it was destroyed.
QObject* workerContext()
{
    Worker& w = worker();
    QMutexLocker lock(&w.mutex);
    if (w.stopped || !QCoreApplication::instance())
        return nullptr;
    if (!w.thread) {
        w.thread = new QThread;
        w.thread->setObjectName(QStringLiteral("korvane-keyring"));
        w.context = new QObject;
        w.context->moveToThread(w.thread);
        w.thread->start();
        qAddPostRoutine(stopWorker);
    }
    return w.context;
}

// Those told of the jobs that end after their caller stopped waiting. Main thread only.
struct LateFollower {
    QPointer<QObject> context;
    std::function<void(const KorvaneLateKeyringAnswer&)> handler;
};

std::vector<LateFollower>& lateFollowers()
{
    static std::vector<LateFollower> followers;
    return followers;
}

// Runs on the main thread.
void tellLateAnswer(const KorvaneLateKeyringAnswer& answer)
{
    std::erase_if(lateFollowers(), [](const LateFollower& follower) { return !follower.context; });
    // A handler may follow too, or drop its context: it is told from a copy.
    const std::vector<LateFollower> followers = lateFollowers();
    for (const LateFollower& follower : followers) {
        if (follower.context)
            follower.handler(answer);
    }
}

// A job its caller stopped waiting for has ended: the main thread is told, unless the application
// object is going. Runs on the worker thread.
void postLateAnswer(const Exchange& exchange, const Outcome& outcome)
{
    if (exchange.operation == Operation::probe)
        return;
    KorvaneLateKeyringAnswer answer;
    answer.tunnelName = exchange.account;
    answer.succeeded = outcome.error == QKeychain::NoError;
    switch (exchange.operation) {
    case Operation::read: answer.operation = KorvaneLateKeyringAnswer::Operation::read; break;
    case Operation::write: answer.operation = KorvaneLateKeyringAnswer::Operation::write; break;
    case Operation::remove:
        answer.operation = KorvaneLateKeyringAnswer::Operation::remove;
        // A missing item is deleted all the same.
        answer.succeeded = answer.succeeded || outcome.error == QKeychain::EntryNotFound;
        break;
    case Operation::probe: return;
    }
    Worker& w = worker();
    const QMutexLocker lock(&w.mutex);
    QCoreApplication* application = QCoreApplication::instance();
    if (w.stopped || !application)
        return;
    QMetaObject::invokeMethod(application, [answer] { tellLateAnswer(answer); }, Qt::QueuedConnection);
}

void complete(const std::shared_ptr<Exchange>& exchange, Outcome outcome)
{
    jobEnded(*exchange);
    QMutexLocker lock(&exchange->mutex);
    if (exchange->abandoned) {
        // New jobs are taken again before anyone hears of this one.
        --g_stuckJobs;
        lock.unlock();
        postLateAnswer(*exchange, outcome);
        return;
    }
    exchange->outcome = std::move(outcome);
    exchange->done = true;
    exchange->finished.release();
    exchange->answered.finish();
}

// The caller stops waiting for a job that has not ended: it counts as stuck until it ends.
void abandon(const std::shared_ptr<Exchange>& exchange)
{
    QMutexLocker lock(&exchange->mutex);
    if (exchange->done || exchange->abandoned)
        return;
    exchange->abandoned = true;
    ++g_stuckJobs;
    exchange->answered.finish();
}

// The keyring services the keychain library talks to: the Secret Service, and KDE's wallet.
const QStringList keyringServices{QStringLiteral("org.freedesktop.secrets"), QStringLiteral("org.kde.kwalletd6"),
                                  QStringLiteral("org.kde.kwalletd5"), QStringLiteral("org.kde.kwalletd")};

// Whether a keyring service runs on the session bus or would be started on demand. Without a
// session bus there is none. What the bus does not answer counts as there. Blocks: worker thread.
bool keyringServicePresent()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusConnectionInterface* busInterface = bus.interface();
    if (!busInterface)
        return true;
    for (const QString& name : keyringServices) {
        const QDBusReply<bool> registered = busInterface->isServiceRegistered(name);
        if (!registered.isValid() || registered.value())
            return true;
    }
    const QDBusReply<QStringList> activatable = busInterface->activatableServiceNames();
    if (!activatable.isValid())
        return true;
    for (const QString& name : keyringServices) {
        if (activatable.value().contains(name))
            return true;
    }
    return false;
}

// Runs on the worker thread.
void startJob(const std::shared_ptr<Exchange>& exchange, Operation operation, const QString& account,
              const QString& password)
{
    if (operation == Operation::probe) {
        complete(exchange, Outcome{keyringServicePresent() ? QKeychain::NoError : QKeychain::NoBackendAvailable, {}});
        return;
    }
    const QString service = KorvaneTunnelSecretStore::serviceName.toString();
    QKeychain::Job* job = nullptr;
    switch (operation) {
    case Operation::probe:
        return;
    case Operation::read:
        job = new QKeychain::ReadPasswordJob(service);
        break;
    case Operation::write: {
        auto* write = new QKeychain::WritePasswordJob(service);
        write->setTextData(password);
        job = write;
        break;
    }
    case Operation::remove:
        job = new QKeychain::DeletePasswordJob(service);
        break;
    }
    job->setKey(account);
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    QObject::connect(job, &QKeychain::Job::finished, job, [exchange, operation](QKeychain::Job* finished) {
        Outcome outcome{finished->error(), {}};
        if (operation == Operation::read && outcome.error == QKeychain::NoError)
            outcome.data = static_cast<QKeychain::ReadPasswordJob*>(finished)->binaryData();
        complete(exchange, std::move(outcome));
    });
    job->start();
}

// Hands one job to the worker thread; null when it cannot run (the keyring is stuck, there is no
// worker, or this is the worker's own thread).
std::shared_ptr<Exchange> post(Operation operation, const QString& account, const QString& password)
{
    if (g_stuckJobs.load() > 0)
        return nullptr;
    QObject* context = workerContext();
    if (!context || QThread::currentThread() == context->thread())
        return nullptr;

    auto exchange = std::make_shared<Exchange>();
    exchange->operation = operation;
    exchange->account = account;
    exchange->change = operation != Operation::read;
    exchange->answered.start();
    const auto start = [exchange, operation, account, password] { startJob(exchange, operation, account, password); };
    if (exchange->change) {
        Worker& w = worker();
        const QMutexLocker lock(&w.mutex);
        ++w.changesUnderWay;
    }
    if (!QMetaObject::invokeMethod(context, start, Qt::QueuedConnection)) {
        jobEnded(*exchange);
        return nullptr;
    }
    return exchange;
}

// Runs one job on the worker thread and waits for it, without running events on this thread.
// Nothing when the job could not run or did not end within the time limit.
std::optional<Outcome> run(Operation operation, const QString& account, const QString& password = {})
{
    const std::shared_ptr<Exchange> exchange = post(operation, account, password);
    if (!exchange)
        return std::nullopt;

    if (exchange->finished.tryAcquire(1, std::chrono::milliseconds(g_timeLimitMs.load())))
        return exchange->outcome;

    QMutexLocker lock(&exchange->mutex);
    if (exchange->done) {
        // It ended just as the wait ran out.
        exchange->finished.acquire();
        return exchange->outcome;
    }
    exchange->abandoned = true;
    ++g_stuckJobs;
    return std::nullopt;
}

// What a job run without blocking ended with: nothing when it could not run or did not end within
// the time limit (`unanswered`: it ran, and may still end).
struct Ran {
    std::optional<Outcome> outcome;
    bool unanswered = false;
};

// Runs one job on the worker thread while this thread's event loop goes on.
QCoro::Task<Ran> runTelling(Operation operation, QString account, QString password = {})
{
    const std::shared_ptr<Exchange> exchange = post(operation, account, password);
    if (!exchange)
        co_return Ran{};
    // The time limit runs on this thread, which stays free, so it holds even while the worker
    // thread is held inside the keyring library.
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    QObject::connect(&limit, &QTimer::timeout, [exchange] { abandon(exchange); });
    limit.start(std::chrono::milliseconds(g_timeLimitMs.load()));

    co_await exchange->answered.future();
    QMutexLocker lock(&exchange->mutex);
    if (!exchange->done)
        co_return Ran{std::nullopt, true};
    co_return Ran{exchange->outcome, false};
}

// runTelling() without telling why there is no outcome.
QCoro::Task<std::optional<Outcome>> runWithoutBlocking(Operation operation, QString account, QString password = {})
{
    Ran ran = co_await runTelling(operation, std::move(account), std::move(password));
    co_return std::move(ran.outcome);
}

// The bytes as text when they are valid UTF-8 throughout (a leading byte-order mark is kept, so
// the password comes back exactly as it was stored).
std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// A password the keyring would cut short.
bool unstorable(const QString& password)
{
    return password.contains(QChar(u'\0'));
}

} // namespace

namespace KorvaneTunnelSecretStore {

std::optional<QString> password(const QString& tunnelName)
{
    const auto outcome = run(Operation::read, tunnelName);
    if (!outcome || outcome->error != QKeychain::NoError)
        return std::nullopt;
    return strictUtf8(outcome->data);
}

bool hasPassword(const QString& tunnelName)
{
    const auto outcome = run(Operation::read, tunnelName);
    return outcome && outcome->error == QKeychain::NoError;
}

QCoro::Task<std::optional<QString>> passwordAsync(QString tunnelName)
{
    const auto outcome = co_await runWithoutBlocking(Operation::read, tunnelName);
    if (!outcome || outcome->error != QKeychain::NoError)
        co_return std::nullopt;
    co_return strictUtf8(outcome->data);
}

QCoro::Task<KorvaneStoredPasswordRead> readPasswordAsync(QString tunnelName)
{
    const auto outcome = co_await runWithoutBlocking(Operation::read, tunnelName);
    if (outcome && outcome->error == QKeychain::NoError)
        co_return KorvaneStoredPasswordRead{strictUtf8(outcome->data), false};
    co_return KorvaneStoredPasswordRead{std::nullopt, !outcome || outcome->error != QKeychain::EntryNotFound};
}

QCoro::Task<bool> hasPasswordAsync(QString tunnelName)
{
    const auto outcome = co_await runWithoutBlocking(Operation::read, tunnelName);
    co_return outcome && outcome->error == QKeychain::NoError;
}

bool setPassword(const QString& password, const QString& tunnelName)
{
    if (password.isEmpty()) {
        deletePassword(tunnelName);
        return true;
    }
    if (unstorable(password))
        return false;
    const auto outcome = run(Operation::write, tunnelName, password);
    return outcome && outcome->error == QKeychain::NoError;
}

void deletePassword(const QString& tunnelName)
{
    run(Operation::remove, tunnelName);
}

QCoro::Task<bool> setPasswordAsync(QString password, QString tunnelName)
{
    if (password.isEmpty()) {
        co_await deletePasswordAsync(std::move(tunnelName));
        co_return true;
    }
    if (unstorable(password))
        co_return false;
    const auto outcome = co_await runWithoutBlocking(Operation::write, std::move(tunnelName), std::move(password));
    co_return outcome && outcome->error == QKeychain::NoError;
}

QCoro::Task<KorvaneStoredPasswordWrite> writePasswordAsync(QString password, QString tunnelName)
{
    if (password.isEmpty()) {
        co_await deletePasswordAsync(std::move(tunnelName));
        co_return KorvaneStoredPasswordWrite::stored;
    }
    if (unstorable(password))
        co_return KorvaneStoredPasswordWrite::failed;
    const Ran ran = co_await runTelling(Operation::write, std::move(tunnelName), std::move(password));
    if (!ran.outcome)
        co_return ran.unanswered ? KorvaneStoredPasswordWrite::unanswered : KorvaneStoredPasswordWrite::failed;
    co_return ran.outcome->error == QKeychain::NoError ? KorvaneStoredPasswordWrite::stored
                                                       : KorvaneStoredPasswordWrite::failed;
}

void followLateAnswers(QObject* context, std::function<void(const KorvaneLateKeyringAnswer&)> handler)
{
    if (context && handler)
        lateFollowers().push_back(LateFollower{context, std::move(handler)});
}

QCoro::Task<> deletePasswordAsync(QString tunnelName)
{
    co_await runWithoutBlocking(Operation::remove, std::move(tunnelName));
}

QCoro::Task<bool> keyringPresentAsync()
{
    const auto outcome = co_await runWithoutBlocking(Operation::probe, QString());
    // A keyring that does not answer in time is there, only slow.
    co_return !outcome || outcome->error != QKeychain::NoBackendAvailable;
}

void setTimeLimit(std::chrono::milliseconds limit)
{
    g_timeLimitMs = limit.count();
}

void finishBy(QDeadlineTimer deadline)
{
    Worker& w = worker();
    const QMutexLocker lock(&w.mutex);
    w.end = deadline;
}

} // namespace KorvaneTunnelSecretStore
