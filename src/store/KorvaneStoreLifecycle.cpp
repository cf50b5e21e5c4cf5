#include "KorvaneStore.h"

#include "KorvaneItemClassification.h"
#include "KorvaneRuntimeClientProtocol.h"
#include "KorvaneSleeping.h"
#include "KorvaneTrackedTunnelSecrets.h"
#include "KorvaneTunnelPasswords.h"
#include "KorvaneWritesUnderWay.h"

#include <QScopeGuard>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds readinessPollInterval = 400ms;
constexpr std::chrono::milliseconds quitShutdownGracePeriod = 350ms;
constexpr std::chrono::seconds recoveryResetWindow = 60s;
constexpr int recoveryGiveUpAfter = 2; // more attempts than this counted: give up

// The time until `deadline`, none once it has passed.
std::chrono::milliseconds timeLeft(QDeadlineTimer deadline)
{
    return std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0));
}

} // namespace

// --- Start-up sequence -----------------------------------------------------------------------

QCoro::Task<> KorvaneStore::start()
{
    const auto self = guard();
    // Marked at once, before the first wait: a window opened meanwhile waits for what the
    // start-up's first refresh brings in instead of reading a port still closed.
    KorvaneSharedOperation startUp;
    m_startUp = startUp;
    const auto startUpEnded = qScopeGuard([startUp]() mutable { startUp.finish(); });
    co_await m_activityLog.prepare();
    if (!self || m_isQuitting)
        co_return;

    // Ties the summary to the settlement line; not bound to the requests of the start-up.
    const QString correlationID = KorvaneUUID::freshText();
    appendLog(u"[APP] automatic local service startup requested"_s);

    co_await ensureServiceStarted();
    if (!self || m_isQuitting)
        co_return;
    co_await refreshInTurn(RefreshOrigin::serviceStart);
    startUp.finish();
    // A start-up that quitting overtook ends here, without effect.
    if (!self || m_isQuitting)
        co_return;

    co_await m_autoProxy.syncWithServiceState();
    if (!self || m_isQuitting)
        co_return;
    startRefreshLoop();
    const QString fields = KorvaneItemClassification::startupStateFields(m_serviceState.word(), m_profiles, m_tunnels,
                                                                         m_publications);
    appendLog(u"[APP] startup summary: "_s + fields,
              KorvaneLogFields{u"app_startup_summary"_s, m_serviceState.isOnline() ? u"info"_s : u"warn"_s,
                               u"macos_app"_s, correlationID, std::nullopt});
    beginStartupProfileSettlementObservationIfNeeded(correlationID);
}

QCoro::Task<> KorvaneStore::ensureServiceStarted()
{
    const auto self = guard();
    if (m_startServiceTask) {
        const KorvaneSharedOperation running = *m_startServiceTask;
        co_await running.wait();
        co_return;
    }
    // Once quitting has begun nothing may bring the service back.
    if (m_isQuitting)
        co_return;
    const KorvaneSharedOperation operation;
    m_startServiceTask = operation;
    emit isStartingServiceChanged();
    runServiceStart(self, this, operation, operationToken());
    co_await operation.wait();
    // Only the caller that began the start clears it.
    if (self && m_startServiceTask == operation)
        m_startServiceTask.reset();
}

QCoro::Task<> KorvaneStore::runServiceStart(Guard self, KorvaneStore* store, KorvaneSharedOperation operation,
                                            KorvaneCancellationToken cancellation)
{
    if (self)
        co_await store->performServiceStart(cancellation);
    // On every path, so that no caller waits forever.
    operation.finish();
    if (self)
        emit store->isStartingServiceChanged();
}

QCoro::Task<> KorvaneStore::performServiceStart(KorvaneCancellationToken cancellation)
{
    const auto self = guard();
    const std::shared_ptr<KorvaneAPIClientProtocol> api = m_apiClient;
    const std::shared_ptr<KorvaneRuntimeClientProtocol> runtime = m_runtimeClient;
    const std::shared_ptr<KorvaneMonotonicClock> clock = m_clock;
    const std::shared_ptr<KorvaneSleeping> sleeper = m_sleeper;
    const QString listen = m_listenAddress;
    // Whoever starts the service now (the user, a router restart) sees how that start ends.
    m_recoveryGiveUp.reset();
    m_launchExitedAtLastStart = false;

    appendLog(u"[GUI] probing local service health at "_s + listen);
    const bool alreadyRunning = co_await api->healthCheck({}, cancellation);
    if (!self || cancellation.isCancelled())
        co_return;
    if (alreadyRunning) {
        // Whatever answers there gets the control token and the tunnel passwords next: it is
        // taken for our service only when it runs as our own user, and is the service or
        // answers as it.
        const auto refusal = co_await m_serviceListener.refusalAtStart(cancellation);
        if (!self || cancellation.isCancelled())
            co_return;
        if (refusal) {
            recordServiceStartFailure(refusal->first, refusal->second);
            co_return;
        }
        // Adopted: the service runs, but not as our child.
        setServiceState(ServiceState::online());
        observeFailureTransitions();
        m_recoveryAttempts = 0;
        m_lastRecoveryAttemptAt.reset();
        appendLog(u"[GUI] local service health check succeeded; connected to existing service"_s);
        co_return;
    }

    appendLog(u"[GUI] local service health check failed; starting bundled service"_s);
    if (!m_cliCommand) {
        recordServiceStartFailure(u"Korvane's bundled service could not be found. Reinstall Korvane and try again."_s);
        co_return;
    }
    const KorvaneCommand command = *m_cliCommand;
    setServiceState(ServiceState::starting());
    observeFailureTransitions();

    co_await runtime->terminateStaleGUIService(command);
    if (!self || cancellation.isCancelled())
        co_return;

    if (const auto launched = runtime->startGUI(command); !launched) {
        recordServiceStartFailure(launched.error().description());
        co_return;
    }

    // Readiness: poll until the service answers, the process has ended, or time runs out.
    const KorvaneMonotonicClock::Instant deadline = clock->now() + m_serviceReadinessTimeout;
    bool ready = false;
    while (clock->now() < deadline && !cancellation.isCancelled()) {
        const bool healthy = co_await api->healthCheck({}, cancellation);
        if (!self)
            co_return;
        if (healthy) {
            ready = true;
            break;
        }
        if (!runtime->isGUIServiceRunning())
            break;
        const bool waited = co_await sleeper->sleep(readinessPollInterval, cancellation);
        if (!self)
            co_return;
        if (!waited)
            break;
    }
    if (cancellation.isCancelled())
        co_return;
    if (ready) {
        // What answered may not be the child we launched, if another program held the port.
        const auto refusal = co_await m_serviceListener.refusalAtStart(cancellation);
        if (!self || cancellation.isCancelled())
            co_return;
        if (refusal) {
            recordServiceStartFailure(refusal->first, refusal->second);
            co_return;
        }
    }

    if (ready) {
        setServiceState(ServiceState::online());
        observeFailureTransitions();
        m_recoveryAttempts = 0;
        m_lastRecoveryAttemptAt.reset();
        appendLog(u"[GUI] service ready on "_s + listen);
        co_return;
    }
    const std::optional<qint32> exitStatus = runtime->guiServiceExitStatus();
    if (exitStatus && !runtime->isGUIServiceRunning()) {
        // Whatever answers on the address from now on is not our service (see the refresh).
        m_launchExitedAtLastStart = true;
        recordServiceStartFailure(u"GUI service exited on launch (status "_s + QString::number(*exitStatus)
                                  + u"). Check the runtime log for the cause."_s);
    } else
        recordServiceStartFailure(u"GUI service did not become reachable on "_s + listen + u"."_s);
}

bool KorvaneStore::serviceStartUnderWay() const
{
    return m_startServiceTask && !m_startServiceTask->isFinished();
}

bool KorvaneStore::isStartingService() const
{
    return serviceStartUnderWay();
}

void KorvaneStore::recordServiceStartFailure(const QString& message, const std::optional<QString>& logged)
{
    setServiceState(ServiceState::error(message));
    observeFailureTransitions();
    appendLog(u"[GUI] start failed: "_s + logged.value_or(message));
}

// --- Start-up profile settlement -------------------------------------------------------------

void KorvaneStore::beginStartupProfileSettlementObservationIfNeeded(const QString& correlationID)
{
    cancelStartupProfileSettlementObservation();
    if (!profilesSettling())
        return;
    m_startupProfileSettlementObservation = StartupProfileSettlementObservation{correlationID, m_clock->now()};
    const KorvaneCancellationToken cancellation = m_lifetime.child();
    m_startupProfileSettlementTimeoutTask = cancellation;
    runStartupProfileSettlementTimer(cancellation);
}

QCoro::Task<> KorvaneStore::runStartupProfileSettlementTimer(KorvaneCancellationToken cancellation)
{
    const auto self = guard();
    const std::shared_ptr<KorvaneSleeping> sleeper = m_sleeper;
    const bool waited = co_await sleeper->sleep(m_startupProfileSettlementTimeout, cancellation);
    if (!waited || !self || cancellation.isCancelled())
        co_return;
    finishStartupProfileSettlement(u"timeout"_s);
}

void KorvaneStore::cancelStartupProfileSettlementObservation()
{
    if (m_startupProfileSettlementTimeoutTask) {
        m_startupProfileSettlementTimeoutTask->cancel();
        m_startupProfileSettlementTimeoutTask.reset();
    }
    m_startupProfileSettlementObservation.reset();
}

void KorvaneStore::finishStartupProfileSettlement(const QString& outcome)
{
    if (!m_startupProfileSettlementObservation)
        return;
    const StartupProfileSettlementObservation observation = *m_startupProfileSettlementObservation;
    cancelStartupProfileSettlementObservation();

    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(m_clock->now() - observation.startedAt);
    const qint64 durationMS = std::max<qint64>(0, elapsed.count());
    const bool attention = !m_serviceState.isOnline() || menuBarNeedsAttention();
    const bool calm = outcome == "settled"_L1 && !attention;
    const QString fields = KorvaneItemClassification::startupStateFields(m_serviceState.word(), m_profiles, m_tunnels,
                                                                         m_publications);
    appendLog(u"[APP] startup profile settlement: outcome="_s + outcome + u" duration_ms="_s
                  + QString::number(durationMS) + u' ' + fields,
              KorvaneLogFields{u"app_startup_profile_settlement"_s, calm ? u"info"_s : u"warn"_s, u"macos_app"_s,
                               observation.correlationID, std::nullopt});
}

// --- Crash recovery --------------------------------------------------------------------------

void KorvaneStore::handleGUIServiceExit(qint32 status)
{
    // Whatever follows, the passwords waiting to be re-sent were meant for the service that has
    // gone: what listens next gets them from the refresh that finds it the service.
    m_tunnelPasswords->cancelResends();
    // Exits we cause or expect are not crashes (quitting, a router restart stopping the service);
    // an exit during a start is the start's to report. Once a router restart has started the
    // service again, its exit is handled as any other.
    if (m_isQuitting || m_routerRestartStopsService || m_startServiceTask)
        return;
    ++m_serviceExitsHandled;
    appendLog(u"[GUI] service exited unexpectedly with status "_s + QString::number(status));
    setServiceState(ServiceState::error(u"GUI service stopped unexpectedly (status "_s + QString::number(status) + u")."_s));
    observeFailureTransitions();
    m_autoProxy.syncWithServiceState();

    const KorvaneMonotonicClock::Instant now = m_clock->now();
    if (m_lastRecoveryAttemptAt && now - *m_lastRecoveryAttemptAt > recoveryResetWindow)
        m_recoveryAttempts = 0;
    if (m_recoveryAttempts > recoveryGiveUpAfter) {
        appendLog(u"[GUI] service crashed "_s + QString::number(m_recoveryAttempts) + u" times; stopping automatic recovery"_s);
        setServiceState(ServiceState::error(u"GUI service keeps crashing. Check the runtime log, then restart Korvane manually."_s));
        observeFailureTransitions();
        m_recoveryGiveUp = RecoveryGiveUp{};
        return;
    }
    m_recoveryGiveUp.reset();
    const int attempt = m_recoveryAttempts;
    m_recoveryAttempts = attempt + 1;
    m_lastRecoveryAttemptAt = now;
    runCrashRestart(attempt);
}

QCoro::Task<> KorvaneStore::runCrashRestart(int attempt)
{
    const auto self = guard();
    if (m_isQuitting)
        co_return;
    // A router restart begun after the exit brings the service back itself; one that was under
    // way already had started the service that exited.
    const quint64 restartsBegun = m_routerRestartsBegun;
    const std::shared_ptr<KorvaneSleeping> sleeper = m_sleeper;
    // 1 s, 2 s, 4 s. An interrupted wait counts as over; the checks below decide.
    co_await sleeper->sleep(std::chrono::milliseconds(1000LL << attempt), operationToken());
    // A later exit may have ended recovery while this restart waited.
    if (!self || m_isQuitting || m_recoveryGiveUp || (m_isRestartingRouter && m_routerRestartsBegun != restartsBegun))
        co_return;
    co_await ensureServiceStarted();
    if (!self || m_isQuitting)
        co_return;
    co_await refreshInTurn(RefreshOrigin::serviceStart);
    if (!self || m_isQuitting)
        co_return;
    co_await m_autoProxy.syncWithServiceState();
}

// --- Quit and shutdown -----------------------------------------------------------------------

QCoro::Task<> KorvaneStore::quitAndShutdown()
{
    if (m_quitShutdownTask) {
        const KorvaneSharedOperation running = *m_quitShutdownTask;
        co_await running.wait();
        co_return;
    }
    const KorvaneSharedOperation operation;
    m_quitShutdownTask = operation;
    runQuit(this, operation);
    co_await operation.wait();
}

QCoro::Task<> KorvaneStore::runQuit(KorvaneStore* store, KorvaneSharedOperation operation)
{
    co_await store->performQuit();
    operation.finish();
}

QCoro::Task<> KorvaneStore::performQuit()
{
    const auto self = guard();
    setIsQuitting(true);
    observeFailureTransitions();
    // Starts, refreshes and crash restarts under way end without effect from here on.
    m_operations.cancel();
    setLastActionMessage(u"Stopping Korvane and profile connections..."_s);
    cancelRefreshLoop();
    cancelStartupProfileSettlementObservation();

    // The desktop's proxy setting needs nothing from the service: it is given back first, whatever
    // the service does, and the quit's own wait for it ends at its share of a budget counted from
    // this moment (the switch-off goes on on its own thread, and the last moment waits again).
    QCoro::Task<> proxyGivenBack = m_autoProxy.deactivate(u"quit"_s, KorvaneQuitBudget(m_quitTimeLimit).proxyStepEnd());

    // The writes that went out before the quit end next, each on its own answer or its own
    // time-out: a service asked to stop under a write may never carry it out, and never answers
    // it.
    co_await KorvaneWritesUnderWay::settle(m_writesUnderWay, m_sleeper, m_writeAnswerTimeLimit);
    if (!self)
        co_return;
    // Every wait from here on, and shutdown() and the store's end after them, share one time
    // budget (see KorvaneQuitBudget).
    const KorvaneQuitBudget budget = quitBudget();

    if (m_serviceState.isOnline()) {
        const std::shared_ptr<KorvaneAPIClientProtocol> api = m_apiClient;
        const std::shared_ptr<KorvaneSleeping> sleeper = m_sleeper;
        // The request and the grace after it end at their share of the budget.
        const KorvaneCancellationToken request = m_lifetime.child();
        const QDeadlineTimer requestEnd = budget.serviceRequestEnd();
        QTimer cut;
        cut.setSingleShot(true);
        cut.setTimerType(Qt::PreciseTimer);
        QObject::connect(&cut, &QTimer::timeout, [request] { request.cancel(); });
        cut.start(timeLeft(requestEnd));
        const KorvaneAPIResult<void> answer = co_await api->shutdown({}, request);
        if (!self)
            co_return;
        if (answer) {
            co_await sleeper->sleep(std::min<std::chrono::milliseconds>(quitShutdownGracePeriod, timeLeft(requestEnd)),
                                    request);
            if (!self)
                co_return;
            appendLog(u"[GUI] shutdown requested"_s);
        } else if (answer.error().isCancellation() || answer.error().isNoAnswer()) {
            // Cut short by the budget, or no answer in time: the service may be stopping all the same.
            appendLog(u"[GUI] shutdown request not confirmed: "_s + KorvaneAPIFailure::noAnswer().description());
        } else {
            appendLog(u"[GUI] shutdown request failed: "_s + answer.error().description());
        }
    }

    // The switch-off handed over at the quit's start: its wait ended by now, or ends at its share.
    co_await std::move(proxyGivenBack);
    if (!self)
        co_return;
    const std::shared_ptr<KorvaneRuntimeClientProtocol> runtime = m_runtimeClient;
    co_await runtime->shutdown(budget.serviceStopEnd());
    if (!self)
        co_return;
    // Passwords handed to the keyring before the quit (a save while the keyring waits to be
    // unlocked) are kept if it answers in time; those it did not carry out are named.
    const std::shared_ptr<KorvaneTrackedTunnelSecrets> secrets = m_tunnelPasswords->tracked();
    co_await secrets->settle(budget.keyringEnd());
    if (!self)
        co_return;
    m_tunnelPasswords->logUnfinishedChanges();
    setServiceState(ServiceState::offline());
    observeFailureTransitions();
    setRouterNeedsRestart(false);
    setLastActionMessage(u"Korvane stopped."_s);
}

void KorvaneStore::shutdown()
{
    const KorvaneQuitBudget budget = quitBudget();
    cancelRefreshLoop();
    cancelStartupProfileSettlementObservation();
    stopPulse();
    m_autoProxy.deactivateBeforeExit(u"app shutdown"_s, budget.proxyEnd());
    m_runtimeClient->terminateImmediately();
    // The event loop stops after this: what the keyring and the proxy tools are still doing may
    // go on until the budget's end, and no longer.
    m_tunnelPasswords->logUnfinishedChanges();
    m_tunnelPasswords->tracked()->finishBy(budget.end());
    m_autoProxy.finishBy(budget.end());
}

const KorvaneQuitBudget& KorvaneStore::quitBudget()
{
    if (!m_quitBudget)
        m_quitBudget.emplace(m_quitTimeLimit);
    return *m_quitBudget;
}
