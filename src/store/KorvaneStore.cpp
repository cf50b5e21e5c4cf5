#include "KorvaneStore.h"

#include "KorvaneAppPreferences.h"
#include "KorvaneDesktopServices.h"
#include "KorvaneItemClassification.h"
#include "KorvaneListenerOwnerLookup.h"
#include "KorvaneRuntimeClientProtocol.h"
#include "KorvaneSleeping.h"
#include "KorvaneTunnelPasswords.h"
#include "KorvaneTunnelSecretOwners.h"
#include "KorvaneTunnelSecretStoring.h"
#include "KorvaneWritesUnderWay.h"

#include <QTimer>

using namespace Qt::StringLiterals;

KorvaneStore::KorvaneStore(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_apiClient(std::move(dependencies.apiClient))
    , m_runtimeClient(std::move(dependencies.runtimeClient))
    , m_autoProxy(*this, std::move(dependencies.pacController))
    , m_preferences(dependencies.preferences)
    , m_cliCommand(std::move(dependencies.cliCommand))
    , m_serviceReadinessTimeout(dependencies.serviceReadinessTimeout)
    , m_startupProfileSettlementTimeout(dependencies.startupProfileSettlementTimeout)
    , m_activityLog(*this, std::move(dependencies.runtimeLogPersistence))
    , m_diagnostics(std::move(dependencies.diagnostics))
    , m_failureNotifier(std::move(dependencies.notificationSink))
    , m_quitTimeLimit(dependencies.quitTimeLimit)
    , m_writeAnswerTimeLimit(dependencies.writeAnswerTimeLimit)
    , m_listenAddress(std::move(dependencies.listenAddress))
    , m_clock(dependencies.clock ? std::move(dependencies.clock) : KorvaneMonotonicClock::system())
    , m_sleeper(dependencies.sleeper ? std::move(dependencies.sleeper) : KorvaneSleeping::system())
    , m_desktop(dependencies.desktop ? std::move(dependencies.desktop) : KorvaneDesktopServices::system())
    , m_serviceListener(*this,
                        dependencies.listenerOwners ? std::move(dependencies.listenerOwners)
                                                    : KorvaneListenerOwnerLookup::system(),
                        std::move(dependencies.serviceExecutables))
    , m_operations(m_lifetime.child())
{
    Q_ASSERT(m_apiClient && m_runtimeClient && m_preferences && m_activityLog.persistence()
             && dependencies.tunnelSecrets);
    m_tunnelPasswords = std::make_unique<KorvaneTunnelPasswords>(*this, std::move(dependencies.tunnelSecrets),
                                                                 std::move(dependencies.tunnelSecretOwners),
                                                                 std::move(dependencies.keyringLock));
    // The control token and the tunnel passwords go only to the service as it listens when each
    // request is sent.
    m_apiClient->setSecretRecipientCheck(m_serviceListener.recipientCheck());

    // The callbacks hold the store weakly: a line or an exit that arrives after the store is gone
    // is dropped, and the runtime client never keeps the store alive.
    const Guard self = guard();
    m_writesUnderWay = std::make_shared<KorvaneWritesUnderWay>(m_lifetime, [self, store = this] {
        if (self)
            emit store->writesUnderWayChanged();
    });
    m_runtimeClient->setOnOutput([self, store = this](const QString& line) {
        if (self)
            store->appendLog(line);
    });
    m_runtimeClient->setOnGUIServiceExit([self, store = this](qint32 status) {
        if (self)
            store->handleGUIServiceExit(status);
    });

    evaluatePulseRule();
}

KorvaneStore::~KorvaneStore()
{
    // From here on no coroutine or callback touches the store.
    m_alive.reset();
    // Lines of this last turn, and those waiting for the write under way, still go to the file,
    // within the quit's time budget.
    m_activityLog.finishWrites(quitBudget().logEnd());
    m_runtimeClient->setOnOutput({});
    m_runtimeClient->setOnGUIServiceExit({});
    // A service still running must not wait on its full pipe for a store that is gone.
    m_runtimeClient->setOutputPaused(false);
    m_lifetime.cancel();
    // A save waiting for the queued refresh resumes on a later turn, finds the store gone and ends.
    if (m_queuedRefresh)
        QTimer::singleShot(0, [queued = *m_queuedRefresh, answered = *m_queuedRefreshAnswered]() mutable {
            answered.finish();
            queued.finish();
        });
}

// --- Values views may set ----------------------------------------------------------------------

void KorvaneStore::setDiagnosticTarget(const QString& target)
{
    publish(m_diagnosticTarget, target, &KorvaneStore::diagnosticTargetChanged);
}

void KorvaneStore::setRequestedSettingsSection(const std::optional<KorvaneSettingsSelection>& section)
{
    publish(m_requestedSettingsSection, section, &KorvaneStore::requestedSettingsSectionChanged);
}

void KorvaneStore::setLoginPrompt(const std::optional<KorvaneLoginPrompt>& prompt)
{
    publish(m_loginPrompt, prompt, &KorvaneStore::loginPromptChanged);
}

void KorvaneStore::setRouterRestartPrompt(const std::optional<KorvaneRouterRestartPrompt>& prompt)
{
    publish(m_routerRestartPrompt, prompt, &KorvaneStore::routerRestartPromptChanged);
}

// --- The store's own setters -------------------------------------------------------------------

void KorvaneStore::setServiceState(const ServiceState& state)
{
    // A service in error no longer vouches for the lists last read.
    if (state.isError()) {
        setProfilesRead(false);
        if (m_tunnelsRead) {
            m_tunnelsRead = false;
            emit tunnelsReadChanged();
        }
        if (m_publicationsRead) {
            m_publicationsRead = false;
            emit publicationsReadChanged();
        }
    }
    // A service taken for running after it was not (started, restarted after a crash or by the
    // user, or found running) may be another process than the one the control token was read for,
    // with a token of its own. It has answered by now: the next write reads the token file as it
    // wrote it, whatever was read from the file before (while it started, the old one may still
    // have been there).
    if (state.isOnline() && !m_serviceState.isOnline())
        m_apiClient->forgetControlToken();
    publish(m_serviceState, state, &KorvaneStore::serviceStateChanged);
    evaluatePulseRule();
}

void KorvaneStore::setProfiles(const QList<KorvaneProfile>& profiles)
{
    publish(m_profiles, profiles, &KorvaneStore::profilesChanged);
    evaluatePulseRule();
}

void KorvaneStore::setProfilesRead(bool read)
{
    publish(m_profilesRead, read, &KorvaneStore::profilesReadChanged);
}

namespace {

// Applies one read of a list to its two fields; true when either changed.
bool applyListRead(bool& read, QString& readFailure, const std::optional<KorvaneAPIFailure>& failure)
{
    const bool nowRead = !failure.has_value();
    const QString sentence = failure ? failure->shownDescription() : QString();
    if (read == nowRead && readFailure == sentence)
        return false;
    read = nowRead;
    readFailure = sentence;
    return true;
}

} // namespace

void KorvaneStore::setTunnelsRead(const std::optional<KorvaneAPIFailure>& failure)
{
    if (failure && failure->shownDescription() != m_tunnelsReadFailure)
        appendLog(u"[GUI] tunnels refresh failed: "_s + failure->description());
    if (applyListRead(m_tunnelsRead, m_tunnelsReadFailure, failure))
        emit tunnelsReadChanged();
}

void KorvaneStore::setPublicationsRead(const std::optional<KorvaneAPIFailure>& failure)
{
    if (failure && failure->shownDescription() != m_publicationsReadFailure)
        appendLog(u"[GUI] publications refresh failed: "_s + failure->description());
    if (applyListRead(m_publicationsRead, m_publicationsReadFailure, failure))
        emit publicationsReadChanged();
}

QString KorvaneStore::unreadMessage(bool read, const QString& readFailure) const
{
    if (read)
        return {};
    if (m_serviceState.isError())
        return serviceStateMessage();
    return readFailure;
}

QString KorvaneStore::profilesUnreadMessage() const { return unreadMessage(m_profilesRead, {}); }
QString KorvaneStore::tunnelsUnreadMessage() const { return unreadMessage(m_tunnelsRead, m_tunnelsReadFailure); }
QString KorvaneStore::publicationsUnreadMessage() const
{
    return unreadMessage(m_publicationsRead, m_publicationsReadFailure);
}

void KorvaneStore::setTunnels(const QList<KorvaneTunnel>& tunnels)
{
    publish(m_tunnels, tunnels, &KorvaneStore::tunnelsChanged);
    evaluatePulseRule();
}

void KorvaneStore::setPublications(const QList<KorvanePublication>& publications)
{
    publish(m_publications, publications, &KorvaneStore::publicationsChanged);
    evaluatePulseRule();
}

void KorvaneStore::setConfig(const KorvaneConfig& config)
{
    publish(m_config, config, &KorvaneStore::configChanged);
}

void KorvaneStore::setEditableConfig(const std::optional<KorvaneEditableConfig>& config)
{
    publish(m_editableConfig, config, &KorvaneStore::editableConfigChanged);
}

void KorvaneStore::setEnvironment(const KorvaneEnvironment& environment)
{
    publish(m_environment, environment, &KorvaneStore::environmentChanged);
}

void KorvaneStore::setIsRefreshing(bool value)
{
    publish(m_isRefreshing, value, &KorvaneStore::isRefreshingChanged);
}

void KorvaneStore::setIsDiagnosing(bool value)
{
    publish(m_isDiagnosing, value, &KorvaneStore::isDiagnosingChanged);
}

void KorvaneStore::setIsSavingSettings(bool value)
{
    publish(m_isSavingSettings, value, &KorvaneStore::isSavingSettingsChanged);
}

void KorvaneStore::setLastActionMessage(const QString& message)
{
    publish(m_lastActionMessage, message, &KorvaneStore::lastActionMessageChanged);
}

void KorvaneStore::setPathReport(const std::optional<KorvanePathReport>& report)
{
    publish(m_pathReport, report, &KorvaneStore::pathReportChanged);
}

void KorvaneStore::setDiagnosticFailure(const std::optional<QString>& failure)
{
    publish(m_diagnosticFailure, failure, &KorvaneStore::diagnosticFailureChanged);
}

void KorvaneStore::setIsCreatingProfile(bool value)
{
    publish(m_isCreatingProfile, value, &KorvaneStore::isCreatingProfileChanged);
}

void KorvaneStore::setIsQuitting(bool value)
{
    publish(m_isQuitting, value, &KorvaneStore::isQuittingChanged);
}

void KorvaneStore::setTestingProfileName(const std::optional<QString>& name)
{
    publish(m_testingProfileName, name, &KorvaneStore::testingProfileNameChanged);
}

void KorvaneStore::setProfileTestFeedback(const std::optional<KorvaneProfileTestFeedback>& feedback)
{
    publish(m_profileTestFeedback, feedback, &KorvaneStore::profileTestFeedbackChanged);
}

void KorvaneStore::setRouterNeedsRestart(bool value)
{
    publish(m_routerNeedsRestart, value, &KorvaneStore::routerNeedsRestartChanged);
}

void KorvaneStore::setIsRestartingRouter(bool value)
{
    publish(m_isRestartingRouter, value, &KorvaneStore::isRestartingRouterChanged);
}

void KorvaneStore::setMenuBarPulse(double brightness)
{
    if (m_menuBarPulse == brightness)
        return;
    m_menuBarPulse = brightness;
    emit menuBarPulseChanged(brightness);
}

// --- Failure notifications ---------------------------------------------------------------------

void KorvaneStore::observeFailureTransitions()
{
    const bool busy = m_isRestartingRouter || m_isQuitting || m_isSavingSettings;
    m_failureNotifier.observe(KorvaneNotificationSnapshot{m_serviceState, busy, m_profiles, m_tunnels, m_publications});
}

// --- Pulse rule ---------------------------------------------------------------------------------

void KorvaneStore::evaluatePulseRule()
{
    const bool wanted = KorvaneItemClassification::pulses(m_serviceState, m_profiles, m_tunnels, m_publications);
    if (m_pulseRuleValue == wanted)
        return;
    m_pulseRuleValue = wanted;
    // On a later turn, never inside the change that caused it; dropped if the store is gone.
    QTimer::singleShot(0, this, [this, wanted] {
        if (wanted)
            startPulse();
        else
            stopPulse();
    });
}

#include "moc_KorvaneStore.cpp"

// --- Failures and writes ----------------------------------------------------------------------

void KorvaneStore::logUnreadableAnswer(const QString& scope, const KorvaneAPIFailure& failure)
{
    if (failure.isUnreadableAnswer())
        appendLog(u"["_s + scope + u"] unreadable answer: "_s + failure.description());
}

QString KorvaneStore::shownFailure(const QString& scope, const KorvaneAPIFailure& failure)
{
    logUnreadableAnswer(scope, failure);
    return failure.shownDescription();
}

bool KorvaneStore::hasWritesUnderWay() const
{
    return m_writesUnderWay->count() > 0;
}

int KorvaneStore::configurationWritesRefused() const
{
    return m_writesUnderWay->refusals();
}
