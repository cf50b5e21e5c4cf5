#include "KorvaneStore.h"

#include "KorvaneRuntimeClientProtocol.h"
#include "KorvaneSaveErrorMessage.h"
#include "KorvaneSleeping.h"
#include "KorvaneTunnelPasswords.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Gives the service a moment to close its listeners after it accepted the shutdown request.
constexpr std::chrono::milliseconds routerShutdownGracePeriod = 450ms;

} // namespace

void KorvaneStore::restartRouterForPendingChanges()
{
    restartRouterForPendingChangesAsync();
}

QCoro::Task<> KorvaneStore::restartRouterForPendingChangesAsync()
{
    // Checked and set with no suspension in between: two restarts never both pass.
    if (m_isRestartingRouter || m_isQuitting)
        co_return;
    const auto self = guard();
    setRouterRestartPrompt(std::nullopt);
    setIsRestartingRouter(true);
    ++m_routerRestartsBegun;
    m_routerRestartStopsService = true;
    // Busy from here on, so the stop does not notify as a lost service.
    observeFailureTransitions();
    setLastActionMessage(u"Restarting router..."_s);
    cancelRefreshLoop();
    // Passwords still being sent (the keyring may wait for the user) would go to the service
    // about to stop, which forgets them: that re-send ends now, and the restart's refresh sends
    // them to the new service.
    m_tunnelPasswords->cancelResends();

    const std::shared_ptr<KorvaneAPIClientProtocol> api = m_apiClient;
    const std::shared_ptr<KorvaneRuntimeClientProtocol> runtime = m_runtimeClient;
    const std::shared_ptr<KorvaneSleeping> sleeper = m_sleeper;
    const KorvaneCancellationToken cancellation = operationToken();

    // Asked whatever the service state says: a service we only adopted stops this way alone.
    // Never another user's program on the address: the request carries the control token.
    const KorvaneServiceListener::Check listener = co_await m_serviceListener.check(false);
    if (!self)
        co_return;
    // Not asked, it counts as a request cut short: nothing is logged for it.
    KorvaneAPIResult<void> stopped = std::unexpected(KorvaneAPIFailure::cancelled());
    if (!listener.refusal) {
        stopped = co_await api->shutdown({}, cancellation);
        if (!self)
            co_return;
    }
    if (stopped) {
        co_await sleeper->sleep(routerShutdownGracePeriod, cancellation);
        if (!self)
            co_return;
        appendLog(u"[GUI] restart requested"_s);
    } else if (!stopped.error().isCancellation()) {
        appendLog(u"[GUI] restart shutdown failed: "_s + stopped.error().description());
    }

    co_await runtime->shutdown();
    if (!self)
        co_return;
    // From the start on, an exit of the service is one like any other (the start reports one
    // before the service answered).
    m_routerRestartStopsService = false;
    if (m_isQuitting) {
        // Quitting took over; it stops everything itself.
        setIsRestartingRouter(false);
        observeFailureTransitions();
        co_return;
    }
    setServiceState(ServiceState::starting());
    observeFailureTransitions();

    co_await ensureServiceStarted();
    if (!self)
        co_return;
    // The restart's own refresh: it runs after one that is running, and decides how the
    // restart ends. The restart ends once the service has answered it; the stored tunnel
    // passwords go out after that, as in any refresh, and a keyring that waits for the user does
    // not hold the restart.
    const KorvaneSharedOperation answered;
    refreshInTurn(RefreshOrigin::routerRestart, answered);
    co_await answered.wait();
    if (!self)
        co_return;
    startRefreshLoop();

    if (m_serviceState.isOnline()) {
        setRouterNeedsRestart(false);
        setLastActionMessage(u"Router restarted. Changes are active."_s);
    } else if (!m_isQuitting) {
        setLastActionMessage(u"Router restart failed: "_s + routerStatusDetail());
    }
    setIsRestartingRouter(false);
    observeFailureTransitions();
}

void KorvaneStore::startRouter()
{
    startRouterAsync();
}

QCoro::Task<> KorvaneStore::startRouterAsync()
{
    const auto self = guard();
    co_await ensureServiceStarted();
    if (!self)
        co_return;
    co_await refreshInTurn(RefreshOrigin::serviceStart);
    if (!self)
        co_return;
    // A failed start reports itself in the service state.
    if (m_serviceState.isOnline())
        setLastActionMessage(u"Router is active and managed by Korvane service."_s);
}

void KorvaneStore::dismissRouterRestartPrompt(const QUuid& id)
{
    if (m_routerRestartPrompt && m_routerRestartPrompt->id == id)
        setRouterRestartPrompt(std::nullopt);
}

void KorvaneStore::keepRouterChangesForNextRestart(const QUuid& promptID)
{
    dismissRouterRestartPrompt(promptID);
    setLastActionMessage(u"Changes saved. They will apply on the next router restart."_s);
}
