#include "KorvanePACWorker.h"

#include <QCoro/QCoroFuture>

#include <QFuture>
#include <QMutex>
#include <QPromise>
#include <QSemaphore>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <limits>

namespace {

std::atomic<int> g_operationsUnderWay{0};

// QThreadPool's wait in milliseconds: -1 waits without end, as a deadline that never expires does.
int waitMilliseconds(const QDeadlineTimer& deadline)
{
    const qint64 remaining = deadline.remainingTime();
    return remaining < 0 ? -1 : int(std::min<qint64>(remaining, std::numeric_limits<int>::max()));
}

} // namespace

// One operation as the asking thread and the worker share it: the worker stores the outcome,
// then releases `finished` and finishes `answered`. A caller that stops waiting finishes
// `answered` itself, without an outcome.
struct KorvanePACWorker::Job {
    Operation operation;
    QMutex mutex;
    std::optional<KorvanePACOutcome> outcome;
    QSemaphore finished;
    QPromise<void> answered;
};

KorvanePACWorker::KorvanePACWorker(std::shared_ptr<const KorvanePACController> controller)
    : m_controller(std::move(controller))
    , m_pool(std::make_unique<QThreadPool>())
{
    m_pool->setMaxThreadCount(1);
    m_pool->setObjectName(QStringLiteral("korvane-pac"));
}

KorvanePACWorker::~KorvanePACWorker()
{
    const QDeadlineTimer end = m_end.value_or(QDeadlineTimer(defaultEndWait));
    if (!m_pool->waitForDone(waitMilliseconds(end)))
        // Destroying the pool would wait for the tool without end: it is let go instead.
        (void)m_pool.release();
}

std::shared_ptr<KorvanePACWorker::Job> KorvanePACWorker::post(Operation operation)
{
    auto job = std::make_shared<Job>();
    job->operation = std::move(operation);
    job->answered.start();
    m_pool->start([job, controller = m_controller] {
        KorvanePACOutcome outcome = job->operation(*controller);
        const QMutexLocker lock(&job->mutex);
        job->outcome = std::move(outcome);
        job->finished.release();
        job->answered.finish();
    });
    return job;
}

QCoro::Task<KorvanePACOutcome> KorvanePACWorker::run(Operation operation)
{
    // Without a deadline the outcome always comes.
    const std::optional<KorvanePACOutcome> outcome = co_await run(std::move(operation), QDeadlineTimer(QDeadlineTimer::Forever));
    co_return *outcome;
}

QCoro::Task<std::optional<KorvanePACOutcome>> KorvanePACWorker::run(Operation operation, QDeadlineTimer deadline)
{
    ++g_operationsUnderWay;
    const std::shared_ptr<Job> job = post(std::move(operation));
    // The limit runs on this thread, which stays free while the tool holds the worker.
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    QObject::connect(&limit, &QTimer::timeout, [job] {
        const QMutexLocker lock(&job->mutex);
        job->answered.finish();
    });
    if (!deadline.isForever())
        limit.start(waitMilliseconds(deadline));
    co_await job->answered.future();
    --g_operationsUnderWay;
    const QMutexLocker lock(&job->mutex);
    co_return job->outcome;
}

std::optional<KorvanePACOutcome> KorvanePACWorker::runAndWait(Operation operation, QDeadlineTimer deadline)
{
    const std::shared_ptr<Job> job = post(std::move(operation));
    if (!job->finished.tryAcquire(1, waitMilliseconds(deadline)))
        return std::nullopt;
    const QMutexLocker lock(&job->mutex);
    return job->outcome;
}

int KorvanePACWorker::operationsUnderWay()
{
    return g_operationsUnderWay.load();
}
