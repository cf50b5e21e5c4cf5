#include "KorvanePACWorker.h"

#include <QCoro/QCoroFuture>

#include <QFuture>
#include <QMutex>
#include <QPromise>
#include <QSemaphore>
#include <QThreadPool>

#include <atomic>

namespace {

std::atomic<int> g_operationsUnderWay{0};

// How long the destructor waits for the operation under way.
constexpr std::chrono::milliseconds endWait{2'000};

} // namespace

// One operation as the asking thread and the worker share it: the worker stores the outcome,
// then releases `finished` and finishes `answered`.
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
    if (!m_pool->waitForDone(int(endWait.count())))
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
        {
            const QMutexLocker lock(&job->mutex);
            job->outcome = std::move(outcome);
        }
        job->finished.release();
        job->answered.finish();
    });
    return job;
}

QCoro::Task<KorvanePACOutcome> KorvanePACWorker::run(Operation operation)
{
    ++g_operationsUnderWay;
    const std::shared_ptr<Job> job = post(std::move(operation));
    co_await job->answered.future();
    --g_operationsUnderWay;
    const QMutexLocker lock(&job->mutex);
    co_return *job->outcome;
}

std::optional<KorvanePACOutcome> KorvanePACWorker::runAndWait(Operation operation, std::chrono::milliseconds limit)
{
    const std::shared_ptr<Job> job = post(std::move(operation));
    if (!job->finished.tryAcquire(1, limit))
        return std::nullopt;
    const QMutexLocker lock(&job->mutex);
    return job->outcome;
}

int KorvanePACWorker::operationsUnderWay()
{
    return g_operationsUnderWay.load();
}
