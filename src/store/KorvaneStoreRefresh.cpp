#include "KorvaneStore.h"

#include "KorvaneSleeping.h"
#include "KorvaneTunnelPasswords.h"
#include "KorvaneTunnelSecretStoring.h"

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds regularRefreshWait = 15s;
constexpr std::chrono::milliseconds settlingRefreshWait = 2s;
constexpr int maximumSettlingWaitsInARow = 30;

// Whether something answered on the service's address, though not as the service answers.
bool answeredOtherwise(const KorvaneAPIFailure& failure)
{
    using Kind = KorvaneAPIFailure::Kind;
    return failure.kind() == Kind::serviceError || failure.kind() == Kind::badServerResponse
        || failure.kind() == Kind::decoding;
}

// A read's answer and when it came.
template <typename T>
struct Answered {
    T answer;
    KorvaneMonotonicClock::Instant at;
};

template <typename T>
QCoro::Task<Answered<T>> timed(QCoro::Task<T> read, std::shared_ptr<KorvaneMonotonicClock> clock)
{
    T answer = co_await std::move(read);
    Answered<T> answered{std::move(answer), clock->now()};
    co_return answered;
}

// Finishes an operation on every way out of the scope that holds it.
struct FinishedOnExit {
    KorvaneSharedOperation operation;
    ~FinishedOnExit() { operation.finish(); }
};

} // namespace

QCoro::Task<> KorvaneStore::refresh(Context context)
{
    // Once quitting has begun nothing may mark the service online again.
    if (m_isQuitting)
        co_return;
    co_await performRefresh(context.bindingCorrelationID(), operationToken());
}

QCoro::Task<> KorvaneStore::refreshOnceStarted()
{
    const auto self = guard();
    if (m_startUp && !m_startUp->isFinished()) {
        const KorvaneSharedOperation startUp = *m_startUp;
        co_await startUp.wait();
        if (!self)
            co_return;
    }
    if (serviceStartUnderWay()) {
        co_await ensureServiceStarted();
        if (!self)
            co_return;
    }
    co_await refreshInTurn(RefreshOrigin::request);
}

QCoro::Task<> KorvaneStore::refreshInTurn(RefreshOrigin origin, KorvaneSharedOperation answered)
{
    const FinishedOnExit answeredAtTheLatest{answered};
    if (m_isQuitting)
        co_return;
    if (!m_isRefreshing) {
        co_await performRefresh(Context{}.bindingCorrelationID(), operationToken(), origin, answered);
        co_return;
    }
    // One refresh waits behind the running one, for everyone who asked for it meanwhile; it
    // ends the latest transition among them.
    if (!m_queuedRefresh) {
        m_queuedRefresh = KorvaneSharedOperation();
        m_queuedRefreshAnswered = KorvaneSharedOperation();
    }
    m_queuedRefreshOrigin = std::max(m_queuedRefreshOrigin, origin);
    const KorvaneSharedOperation queued = *m_queuedRefresh;
    const KorvaneSharedOperation queuedAnswered = *m_queuedRefreshAnswered;
    co_await queuedAnswered.wait();
    answered.finish();
    co_await queued.wait();
}

bool KorvaneStore::transitionDecidesFor(RefreshOrigin origin) const
{
    return serviceStartUnderWay() || (m_isRestartingRouter && origin != RefreshOrigin::routerRestart);
}

QCoro::Task<> KorvaneStore::performRefresh(Context context, KorvaneCancellationToken cancellation,
                                           RefreshOrigin origin, KorvaneSharedOperation answered)
{
    const FinishedOnExit answeredAtTheLatest{answered};
    if (m_isRefreshing || m_isQuitting)
        co_return;
    const auto self = guard();
    setIsRefreshing(true);
    // A service start or a router restart is one transition: from its first step to its own
    // refresh, it decides what the service state becomes. A refresh begun or ending meanwhile
    // (the popover opened, the loop's turn) finds the port still closed, or the service being
    // stopped, which is no failure of the service. Such a refresh applies the lists it read, and
    // leaves the service state, the crash counters and the system proxy to the transition; the
    // refresh that ends every transition reports what still fails then.
    // An exit of the service handled while the reads ran outdates what they found: the crash
    // recovery decides what follows it.
    const bool transitionWasUnderWay = transitionDecidesFor(origin);
    const quint64 exitsHandled = m_serviceExitsHandled;
    const auto transitionDecides = [this, origin, transitionWasUnderWay, exitsHandled] {
        return transitionWasUnderWay || transitionDecidesFor(origin) || m_serviceExitsHandled != exitsHandled;
    };
    // A refresh hands the service the tunnel passwords, and its answers mark it online: never
    // another user's program that holds the port. A program of ours known by its answers alone
    // is the service once the reads that come before the passwords have decoded.
    const KorvaneServiceListener::Check listener = co_await m_serviceListener.check(false);
    if (!self)
        co_return;
    if (listener.refusal) {
        if (!cancellation.isCancelled() && !transitionDecides())
            recordRefreshFailure(*listener.refusal, context);
        endRefresh();
        co_return;
    }
    // Crash recovery that gives up while the reads run outdates whatever they found.
    const bool recoveryHadGivenUp = m_recoveryGiveUp.has_value();
    const quint64 publicationGeneration = m_publicationMutationGeneration;
    const quint64 tunnelGeneration = m_tunnelMutationGeneration;
    const quint64 configurationGeneration = m_configurationSaveGeneration;
    // Whether no configuration save has succeeded since the reads began. After one, the document
    // read here may be older than the service's, and publishing it would let the next save (which
    // starts from the published document) undo that change.
    const auto documentIsCurrent = [this, configurationGeneration] {
        return m_configurationSaveGeneration == configurationGeneration;
    };

    // The six reads run side by side and are applied one by one, in this order.
    const std::shared_ptr<KorvaneAPIClientProtocol> api = m_apiClient;
    const KorvaneCancellationToken reads = cancellation.child();
    auto profilesRead = api->fetchProfiles(context, reads);
    auto configRead = api->fetchConfig(context, reads);
    auto editableConfigRead = api->fetchEditableConfig(context, reads);
    auto environmentRead = api->fetchEnvironment(context, reads);
    // When the tunnels were read counts: a password is judged on a list only a moment old.
    auto tunnelsRead = timed(api->fetchTunnels(context, reads), m_clock);
    auto publicationsRead = api->fetchPublications(context, reads);
    // The router form is rebuilt at the end only when it had no unsaved changes now and the user
    // has not typed into it while the reads ran.

    // Set by the first essential read that fails, or by a cancellation (quit, the loop's end).
    std::optional<KorvaneAPIFailure> failure;
    const auto stopped = [&cancellation, &failure] {
        if (!failure && cancellation.isCancelled())
            failure = KorvaneAPIFailure::cancelled();
        return failure.has_value();
    };

    auto profiles = co_await profilesRead;
    if (!self)
        co_return;
    if (!stopped()) {
        if (profiles) {
            setProfiles(*profiles);
            setProfilesRead(true);
            observeFailureTransitions();
        } else {
            failure = profiles.error();
        }
    }

    if (!stopped()) {
        auto config = co_await configRead;
        if (!self)
            co_return;
        if (!stopped()) {
            if (!config)
                failure = config.error();
            else if (documentIsCurrent())
                setConfig(*config);
        }
    }

    if (!stopped()) {
        auto editableConfig = co_await editableConfigRead;
        if (!self)
            co_return;
        if (!stopped()) {
            if (!editableConfig)
                failure = editableConfig.error();
            else if (documentIsCurrent())
                setEditableConfig(*editableConfig);
        }
    }

    if (!stopped()) {
        // Optional: a failure keeps the value we had.
        auto environment = co_await environmentRead;
        if (!self)
            co_return;
        if (!stopped() && environment)
            setEnvironment(*environment);
    }

    if (!stopped()) {
        Answered<KorvaneAPIResult<QList<KorvaneTunnel>>> tunnelsAnswered = co_await tunnelsRead;
        auto& tunnels = tunnelsAnswered.answer;
        if (!self)
            co_return;
        if (!stopped() && tunnels) {
            // A tunnel operation that published its own list meanwhile wins over this read.
            if (m_tunnelMutationGeneration == tunnelGeneration) {
                m_tunnelsListedAt = tunnelsAnswered.at;
                setTunnels(*tunnels);
                observeFailureTransitions();
            }
            setTunnelsRead(std::nullopt);
            // The stored passwords go out after this refresh, on their own: a keyring slow to
            // answer (its unlock prompt up) holds up nothing else.
            if (!cancellation.isCancelled())
                m_tunnelPasswords->scheduleResend(context);
        } else if (!stopped()) {
            // Optional as well: the tunnels last read stay, but no longer count as read.
            setTunnelsRead(tunnels.error());
        }
    }

    if (!stopped()) {
        auto publications = co_await publicationsRead;
        if (!self)
            co_return;
        if (!stopped() && publications) {
            if (m_publicationMutationGeneration == publicationGeneration) {
                setPublications(*publications);
                observeFailureTransitions();
            }
            setPublicationsRead(std::nullopt);
        } else if (!stopped()) {
            setPublicationsRead(publications.error());
        }
    }

    if (!stopped()) {
        // Every read that must be read has decoded: what listens answers as the service.
        m_serviceListener.noteAnsweredAsService(listener);
        // The editors show the document the store holds now: this refresh's, or a later write's.
        // What the user typed meanwhile stays.
        m_editors.followDocument();
        m_editors.keepOnAvailableProfile();
        if (!transitionDecides() && (!m_recoveryGiveUp || recoveryHadGivenUp)) {
            setServiceState(ServiceState::online());
            observeFailureTransitions();
            m_recoveryAttempts = 0;
            m_lastRecoveryAttemptAt.reset();
            m_recoveryGiveUp.reset();
            m_launchExitedAtLastStart = false;
            co_await m_autoProxy.syncWithServiceState();
            if (!self)
                co_return;
        }
        if (m_startupProfileSettlementObservation && !profilesSettling())
            finishStartupProfileSettlement(u"settled"_s);
    } else {
        // The reads still running are abandoned, and their end awaited, before the failure is
        // handled (awaiting a read that has ended returns at once).
        reads.cancel();
        co_await profilesRead;
        co_await configRead;
        co_await editableConfigRead;
        co_await environmentRead;
        co_await tunnelsRead;
        co_await publicationsRead;
        if (!self)
            co_return;
        if (!failure->isCancellation() && !cancellation.isCancelled() && !transitionDecides()) {
            // An answer that could not be read gets one sentence; what the parser said goes to
            // the activity log alone.
            if (listener.toldByAnswers && failure->isUnreadableAnswer())
                // A program of ours that its process did not show to be the service, and that
                // does not answer as it.
                recordRefreshFailure(m_serviceListener.addressTakenState(), context,
                                     m_serviceListener.anotherProgramLogLine(listener));
            else if (m_launchExitedAtLastStart && answeredOtherwise(*failure))
                // Our service exited on launch, and what answers in its place is not it.
                recordRefreshFailure(m_serviceListener.addressTakenState(), context);
            else if (failure->kind() == KorvaneAPIFailure::Kind::decoding
                || failure->kind() == KorvaneAPIFailure::Kind::badServerResponse)
                recordRefreshFailure(ServiceState::unreadableAnswerMessage(), context, failure->description());
            else
                recordRefreshFailure(failure->description(), context);
        }
    }
    // Answered: who waits for the service's answer alone (a router restart) goes on now.
    answered.finish();
    endRefresh();
}

void KorvaneStore::endRefresh()
{
    setIsRefreshing(false);
    // A configuration save, or the end of a transition, that found this refresh running asked
    // for one more.
    if (m_queuedRefresh)
        runQueuedRefresh(guard(), this, *std::exchange(m_queuedRefresh, std::nullopt),
                         *std::exchange(m_queuedRefreshAnswered, std::nullopt),
                         std::exchange(m_queuedRefreshOrigin, RefreshOrigin::request));
}

void KorvaneStore::followUnansweredWrite(const KorvaneAPIFailure& failure)
{
    if (!failure.isNoAnswer() || m_isQuitting)
        return;
    // Not awaited: the operation reports at once; the lists and the document follow.
    refreshAfterConfigurationSave();
}

QCoro::Task<> KorvaneStore::refreshAfterConfigurationSave()
{
    // The running refresh may have read the document before the save, in which case it leaves
    // the document alone: the next one, queued once for every save that finds this one running,
    // brings the saved document in.
    co_await refreshInTurn(RefreshOrigin::request);
}

QCoro::Task<> KorvaneStore::runQueuedRefresh(Guard self, KorvaneStore* store, KorvaneSharedOperation operation,
                                             KorvaneSharedOperation answered, RefreshOrigin origin)
{
    if (self)
        co_await store->refreshInTurn(origin, answered);
    // On every path, so that no save or transition waits forever.
    answered.finish();
    operation.finish();
}

void KorvaneStore::recordRefreshFailure(const QString& message, const Context& context,
                                        const std::optional<QString>& logged)
{
    const QString line = u"[GUI] status refresh failed: "_s + logged.value_or(message);
    if (m_recoveryGiveUp) {
        // The service is gone, and the sentence that asks the user to act stays; the failure
        // goes to the log alone, once for each text.
        if (m_recoveryGiveUp->loggedRefreshFailure != message) {
            appendLog(line, {}, context);
            m_recoveryGiveUp->loggedRefreshFailure = message;
        }
        return;
    }
    // The same failure twice in a row is logged once.
    if (m_serviceState != ServiceState::error(message))
        appendLog(line, {}, context);
    setServiceState(ServiceState::error(message));
    observeFailureTransitions();
    m_autoProxy.syncWithServiceState();
}

void KorvaneStore::startRefreshLoop()
{
    if (m_refreshTask || m_isQuitting)
        return;
    const KorvaneCancellationToken cancellation = operationToken();
    m_refreshTask = cancellation;
    runRefreshLoop(cancellation);
}

void KorvaneStore::cancelRefreshLoop()
{
    if (!m_refreshTask)
        return;
    m_refreshTask->cancel();
    m_refreshTask.reset();
}

QCoro::Task<> KorvaneStore::runRefreshLoop(KorvaneCancellationToken cancellation)
{
    const auto self = guard();
    const std::shared_ptr<KorvaneSleeping> sleeper = m_sleeper;
    // Consecutive iterations that found profiles settling.
    int settlingWaits = 0;
    while (!cancellation.isCancelled()) {
        std::chrono::milliseconds wait = regularRefreshWait;
        if (self && profilesSettling()) {
            if (settlingWaits < maximumSettlingWaitsInARow) {
                wait = settlingRefreshWait;
                ++settlingWaits;
            }
        } else {
            settlingWaits = 0;
        }
        co_await sleeper->sleep(wait, cancellation);
        if (!self || cancellation.isCancelled())
            co_return;
        co_await performRefresh(Context{}.bindingCorrelationID(), cancellation);
        if (!self)
            co_return;
    }
}
