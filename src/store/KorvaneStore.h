#pragma once

#include "KorvaneAPIClientProtocol.h"
#include "KorvaneActivityLog.h"
#include "KorvaneAutoProxy.h"
#include "KorvaneCancellationToken.h"
#include "KorvaneCommand.h"
#include "KorvaneConfig.h"
#include "KorvaneDesktopOpener.h"
#include "KorvaneDiagnosticOperationContext.h"
#include "KorvaneDiagnosticSession.h"
#include "KorvaneEditableConfig.h"
#include "KorvaneEditorSessions.h"
#include "KorvaneEnvironment.h"
#include "KorvaneFailureNotifier.h"
#include "KorvaneLoginPrompt.h"
#include "KorvaneLoginOutcome.h"
#include "KorvaneMenuBarIcon.h"
#include "KorvaneMonotonicClock.h"
#include "KorvanePathReport.h"
#include "KorvaneProfile.h"
#include "KorvaneProfileDraft.h"
#include "KorvaneProfileTestFeedback.h"
#include "KorvanePublication.h"
#include "KorvanePublicationActionResult.h"
#include "KorvanePublicationDraft.h"
#include "KorvaneQuitBudget.h"
#include "KorvaneRouterRestartPrompt.h"
#include "KorvaneRouterSettingsDraft.h"
#include "KorvaneRuntimeLogEntry.h"
#include "KorvaneServiceListener.h"
#include "KorvaneServiceState.h"
#include "KorvaneSettingsSelection.h"
#include "KorvaneSharedOperation.h"
#include "KorvaneTunnel.h"
#include "KorvaneTunnelDraft.h"
#include "KorvaneTunnelSaveResult.h"
#include "KorvaneWritesUnderWay.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class KorvaneAppPreferences;
class KorvaneDesktopServices;
class KorvaneKeyringLock;
class KorvaneListenerOwnerLookup;
class KorvaneNotificationSink;
class KorvaneRuntimeClientProtocol;
class KorvaneRuntimeLogPersisting;
class KorvaneSleeping;
class KorvaneTunnelPasswords;
class KorvaneTunnelSecretOwners;
class KorvaneTunnelSecretStoring;

// The one application model. It owns every object that talks to the local service or to the
// system, holds all state the windows show, starts and supervises the service, refreshes its
// state, feeds the activity log and derives the menu-bar status and the failure notifications.
//
// Main thread only. Every published value has a getter and a change signal; before any of them
// changes the store emits aboutToChange(), which the status item coalesces into one redraw per
// turn of the event loop. The icon's pulse brightness has only its own signal, so each pulse
// step repaints the icon and nothing else.
//
// Asynchronous work is QCoro tasks on the main thread. The rules every coroutine of the store
// follows, so that none resumes into a destroyed store:
// - it takes `const auto self = guard();` first and returns at once after any co_await that
//   finds `!self`, before it touches a member;
// - it keeps a local shared_ptr to each service object it awaits, so the call's object outlives
//   the call;
// - it waits only on things the store's lifetime token cancels (requests, sleeps) or on shared
//   operations whose runner always finishes them; the destructor cancels that token, so every
//   suspended coroutine resumes on a later turn, finds the store gone and ends.
//
// The operations live in several source files, one per area: KorvaneStore.cpp (construction and
// state), KorvaneStoreStatus.cpp (menu-bar status and pulse), KorvaneStoreRefresh.cpp,
// KorvaneStoreLifecycle.cpp (start, crash recovery, quit) and the user operations:
// KorvaneStoreLogin.cpp, KorvaneStoreRouter.cpp, KorvaneStoreTunnels.cpp,
// KorvaneStorePublications.cpp and KorvaneStoreDiagnostics.cpp. The parts with state of their own
// are objects the store owns, each read on its own: the profile editor and the router form, with
// their configuration writes (KorvaneEditorSessions); the tunnels' stored passwords and their
// hand-over to the service (KorvaneTunnelPasswords); the activity log's entries and their writes
// to the history file (KorvaneActivityLog); the system proxy setting and the worker that changes
// it (KorvaneAutoProxy); who listens on the service's address and whether it is taken for the
// service (KorvaneServiceListener).
class KorvaneStore final : public QObject {
    Q_OBJECT

public:
    using ServiceState = KorvaneServiceState;
    using MenuBarIcon = KorvaneMenuBarIcon;
    using Context = KorvaneDiagnosticOperationContext;

    static constexpr std::chrono::milliseconds defaultServiceReadinessTimeout{30'000};
    static constexpr std::chrono::milliseconds defaultStartupProfileSettlementTimeout{65'000};
    static inline const QString defaultListenAddress = QStringLiteral("127.0.0.1:43200");
    // How long the end of the application may wait, all in all, for the desktop's proxy setting
    // to be switched off, for the keyring writes under way and for the last activity-log lines
    // (see KorvaneQuitBudget).
    static constexpr std::chrono::milliseconds defaultQuitTimeLimit{5'000};
    // How long the quit waits, at most, for the writes already sent to end before
    // that budget begins: the control API client's own time-out for one exchange, within which
    // each of them ends by itself.
    static constexpr std::chrono::milliseconds defaultWriteAnswerTimeLimit{12'000};

    // Everything the store works through. Each service-facing object comes through its role
    // interface, so tests can hand in fakes.
    struct Dependencies {
        std::shared_ptr<KorvaneAPIClientProtocol> apiClient;
        std::shared_ptr<KorvaneRuntimeClientProtocol> runtimeClient;
        std::shared_ptr<KorvanePACController> pacController;
        // Not owned; it outlives the store.
        KorvaneAppPreferences* preferences = nullptr;
        std::optional<KorvaneCommand> cliCommand;
        std::chrono::milliseconds serviceReadinessTimeout = defaultServiceReadinessTimeout;
        std::chrono::milliseconds startupProfileSettlementTimeout = defaultStartupProfileSettlementTimeout;
        std::chrono::milliseconds quitTimeLimit = defaultQuitTimeLimit;
        std::chrono::milliseconds writeAnswerTimeLimit = defaultWriteAnswerTimeLimit;
        std::shared_ptr<KorvaneRuntimeLogPersisting> runtimeLogPersistence;
        KorvaneDiagnosticSession diagnostics = KorvaneDiagnosticSession::fresh();
        std::shared_ptr<KorvaneNotificationSink> notificationSink;
        std::shared_ptr<KorvaneTunnelSecretStoring> tunnelSecrets;
        // The tunnel each stored password belongs to. Empty: known in memory only.
        std::shared_ptr<KorvaneTunnelSecretOwners> tunnelSecretOwners;
        // The service's listen address as the activity log and the start failures name it.
        QString listenAddress = defaultListenAddress;
        // Empty: the process's steady clock, the event loop's timers and the real desktop.
        std::shared_ptr<KorvaneMonotonicClock> clock;
        std::shared_ptr<KorvaneSleeping> sleeper;
        std::shared_ptr<KorvaneDesktopServices> desktop;
        // Who listens on the service's address. Empty: the kernel's socket tables.
        std::shared_ptr<KorvaneListenerOwnerLookup> listenerOwners;
        // The files a service of ours runs from, to tell it from another program on its address.
        // Empty: the service command's executable alone.
        QStringList serviceExecutables;
        // Whether the keyring of `tunnelSecrets` is locked. Empty: never known to be.
        std::shared_ptr<KorvaneKeyringLock> keyringLock;
    };

    // What the production factory may be told instead of its defaults, for tests and the demo:
    // where the service listens, where the service executable is looked for, which runner the
    // auto-proxy controller uses and where the activity log is kept.
    struct LiveOptions {
        QString listenAddress = defaultListenAddress;
        // Empty: the folder of the application executable.
        std::optional<QString> bundleResourcesFolder;
        std::shared_ptr<KorvanePACCommandRunning> pacRunner;
        std::optional<QString> runtimeLogFilePath;
        std::shared_ptr<KorvaneTunnelSecretStoring> tunnelSecrets;
        std::shared_ptr<KorvaneMonotonicClock> clock;
        std::shared_ptr<KorvaneSleeping> sleeper;
        std::shared_ptr<KorvaneDesktopServices> desktop;
    };

    // The production store: the control API client on http://<listen address>, the service
    // process client for that address, the auto-proxy controller of this platform, the resolved
    // service executable (none when not found), the activity-log file (2 MiB, 3 backups), the
    // keyring tunnel-secret store, a fresh diagnostic session and the failure notifier posting to
    // `notificationSink`. Starts nothing.
    static std::unique_ptr<KorvaneStore> live(KorvaneAppPreferences& preferences,
                                              std::shared_ptr<KorvaneNotificationSink> notificationSink);
    static std::unique_ptr<KorvaneStore> live(KorvaneAppPreferences& preferences,
                                              std::shared_ptr<KorvaneNotificationSink> notificationSink,
                                              LiveOptions options);

    // Starts nothing: no service start, no refresh, no log loading.
    explicit KorvaneStore(Dependencies dependencies, QObject* parent = nullptr);
    // Cancels everything the store runs; nothing resumes into it afterwards. The lines logged
    // until now reach the history file before it returns (within the quit's time budget).
    ~KorvaneStore() override;

    KorvaneStore(const KorvaneStore&) = delete;
    KorvaneStore& operator=(const KorvaneStore&) = delete;

    // --- Published state -------------------------------------------------------------------

    const ServiceState& serviceState() const { return m_serviceState; }
    const QList<KorvaneProfile>& profiles() const { return m_profiles; }
    // Whether `profiles` is what the service listed when last asked: true once a refresh has
    // read the profiles, false before that and from the moment the service is in error (an
    // answer that could not be read, a service gone, another user's program on the port). Only
    // then does an empty list mean that there is no profile; the profiles stay as last read.
    bool profilesRead() const { return m_profilesRead; }
    const QList<KorvaneTunnel>& tunnels() const { return m_tunnels; }
    const QList<KorvanePublication>& publications() const { return m_publications; }
    // The same for the tunnels and the publications: true while the list is what the service
    // listed when last asked (by a refresh, or in the answer to an operation); false before the
    // first read, after a read of that list failed (the list stays as last read) and from the
    // moment the service is in error. Only then does an empty list mean there is none.
    bool tunnelsRead() const { return m_tunnelsRead; }
    bool publicationsRead() const { return m_publicationsRead; }
    // Why a list is not read, for the page that shows it: the service's error sentence while it is
    // in error, else the sentence of that list's last failed read (the fixed sentence for an
    // answer that could not be read); empty when the list is read or has not been asked for yet.
    QString profilesUnreadMessage() const;
    QString tunnelsUnreadMessage() const;
    QString publicationsUnreadMessage() const;
    const KorvaneConfig& config() const { return m_config; }
    const std::optional<KorvaneEditableConfig>& editableConfig() const { return m_editableConfig; }
    const KorvaneEnvironment& environment() const { return m_environment; }
    bool isRefreshing() const { return m_isRefreshing; }
    bool isDiagnosing() const { return m_isDiagnosing; }
    bool isSavingSettings() const { return m_isSavingSettings; }
    const QString& lastActionMessage() const { return m_lastActionMessage; }
    const std::optional<KorvanePathReport>& pathReport() const { return m_pathReport; }
    // Why the latest route diagnostic did not run or failed (no target, service down); none
    // while one runs, after one succeeded and after clearDiagnosticReport().
    const std::optional<QString>& diagnosticFailure() const { return m_diagnosticFailure; }
    // The activity log's newest entries (see activityLog()).
    const QList<KorvaneRuntimeLogEntry>& runtimeLog() const { return m_activityLog.entries(); }
    bool isCreatingProfile() const { return m_isCreatingProfile; }
    bool isQuitting() const { return m_isQuitting; }
    // Whether a write sent to the service waits for its answer (a configuration document: a
    // profile or router save, a profile created or deleted; a tunnel or publication save, until
    // its password is handed to the service). The quit lets such writes end before it asks the
    // service to stop.
    bool hasWritesUnderWay() const;
    // How many configuration writes the service refused so far (it said no, or could not be
    // reached: the edits are certainly not saved). One that got no answer is not counted.
    int configurationWritesRefused() const;
    const std::optional<QString>& testingProfileName() const { return m_testingProfileName; }
    const std::optional<KorvaneProfileTestFeedback>& profileTestFeedback() const { return m_profileTestFeedback; }
    bool routerNeedsRestart() const { return m_routerNeedsRestart; }
    bool isRestartingRouter() const { return m_isRestartingRouter; }
    // A service start runs (at launch, after a crash, asked for by the user or by a router
    // restart) and has not ended yet.
    bool isStartingService() const;
    const std::optional<KorvaneLoginPrompt>& loginPrompt() const { return m_loginPrompt; }
    const std::optional<KorvaneRouterRestartPrompt>& routerRestartPrompt() const { return m_routerRestartPrompt; }
    // The profile editor and the router form, with their drafts and their configuration writes.
    KorvaneEditorSessions& editors() { return m_editors; }
    const KorvaneEditorSessions& editors() const { return m_editors; }
    const QString& diagnosticTarget() const { return m_diagnosticTarget; }
    const std::optional<KorvaneSettingsSelection>& requestedSettingsSection() const { return m_requestedSettingsSection; }
    double menuBarPulse() const { return m_menuBarPulse; }

    // The values views may set.
    void setDiagnosticTarget(const QString& target);
    void setRequestedSettingsSection(const std::optional<KorvaneSettingsSelection>& section);
    void setLoginPrompt(const std::optional<KorvaneLoginPrompt>& prompt);
    void setRouterRestartPrompt(const std::optional<KorvaneRouterRestartPrompt>& prompt);

    // --- Fixed references ------------------------------------------------------------------

    const std::shared_ptr<KorvaneAPIClientProtocol>& apiClient() const { return m_apiClient; }
    const std::shared_ptr<KorvaneRuntimeClientProtocol>& runtimeClient() const { return m_runtimeClient; }
    KorvaneAppPreferences* preferences() const { return m_preferences; }
    const std::optional<KorvaneCommand>& cliCommand() const { return m_cliCommand; }
    std::chrono::milliseconds serviceReadinessTimeout() const { return m_serviceReadinessTimeout; }
    std::chrono::milliseconds startupProfileSettlementTimeout() const { return m_startupProfileSettlementTimeout; }
    const KorvaneDiagnosticSession& diagnostics() const { return m_diagnostics; }
    KorvaneFailureNotifier& failureNotifier() { return m_failureNotifier; }
    // The tunnels' stored passwords: whose each one is, and their hand-over to the service.
    KorvaneTunnelPasswords& tunnelPasswords() const { return *m_tunnelPasswords; }
    const QString& listenAddress() const { return m_listenAddress; }
    // The store's sleeper, for views whose waits must run in the store's (possibly virtual) time.
    const std::shared_ptr<KorvaneSleeping>& sleeper() const { return m_sleeper; }

    // --- Menu-bar status (KorvaneStoreStatus.cpp) ------------------------------------------

    MenuBarIcon menuBarIcon() const;
    // "Restart to apply" while saved settings wait for a router restart, else the service
    // state's word: "Starting", "Online", "Offline" or "Error".
    QString statusTitle() const;
    // "Managed by Korvane service" while the service is online; otherwise why it is not, and what
    // starts it: while another program holds the service's address, the sentence that says so,
    // ending with `startButton` (the button that starts the service where the sentence is read)
    // or, without one, with starting the service again; else "Start Korvane to enable local
    // routing".
    QString routerStatusDetail(const std::optional<QString>& startButton = std::nullopt) const;
    // The service state's message where no button to start the service is offered (a page's
    // notice that a list or a profile's settings could not be read): while another program holds
    // the service's address, the sentence asks to start the service again rather than naming the
    // menu's button.
    QString serviceStateMessage() const;
    // Whether the status action restarts the service rather than only refreshing.
    bool statusActionRestartsService() const;
    // "http://" + the router's PAC listener + "/proxy.pac".
    QUrl pacURL() const;

    // The pulse brightness steps, one every pulseStepInterval.
    static const QList<double>& pulseSteps();
    static constexpr std::chrono::milliseconds pulseStepInterval{180};

    // --- Activity log (KorvaneActivityLog) -------------------------------------------------

    // The entries, the history file and the writes to it.
    KorvaneActivityLog& activityLog() { return m_activityLog; }
    const KorvaneActivityLog& activityLog() const { return m_activityLog; }
    // Records one or more lines (see KorvaneActivityLog::append()).
    void appendLog(const QString& text, const KorvaneLogFields& fields = {}, const Context& context = {})
    {
        m_activityLog.append(text, fields, context);
    }

    // --- Auto-proxy (KorvaneAutoProxy) -----------------------------------------------------

    // The system proxy setting; applyPreference() applies a change of the preference.
    KorvaneAutoProxy& autoProxy() { return m_autoProxy; }

    // --- Refresh (KorvaneStoreRefresh.cpp) -------------------------------------------------

    // Reads profiles, configuration, environment, tunnels and publications together and applies
    // them; returns at once while another refresh runs. Never fails: a failure shows in
    // serviceState. A refresh whose reads began before a configuration save succeeded leaves the
    // configuration document as it is (see refreshAfterConfigurationSave()).
    QCoro::Task<> refresh(Context context = {});
    // A refresh for a caller that goes on from what it brings in (a window's first appearance):
    // it waits for the start-up sequence up to its first refresh and for a service start under
    // way (the port is still closed meanwhile), and for a refresh that runs, which refresh()
    // would leave alone, and then reads in turn.
    QCoro::Task<> refreshOnceStarted();

    // --- Service start, crash recovery, quit (KorvaneStoreLifecycle.cpp) -------------------

    // The start-up sequence: service start, first refresh, auto-proxy, refresh loop, start-up
    // summary and the profile-settlement watch.
    QCoro::Task<> start();
    // Runs the one service start, or joins the one that runs.
    QCoro::Task<> ensureServiceStarted();
    // The orderly stop; runs once, later callers join it. It first hands the switch-off of the
    // auto-proxy setting over (it needs nothing from the service), then lets the writes already
    // sent end, each on its own answer or time-out (writeAnswerTimeLimit at most), so that the
    // service is never asked to stop under one. From then on its waits share the quit's time
    // budget (quitTimeLimit, see KorvaneQuitBudget) with shutdown() and the store's end: the
    // shutdown request, the wait for the switch-off, the stop of the service processes, then the
    // keyring writes and deletes still under way. A write it stopped waiting
    // for is reported as possibly applied, and a change the keyring had not carried out by then
    // is named in the activity log.
    QCoro::Task<> quitAndShutdown();
    // The last-moment stop at process end: cancels the loops, removes the auto-proxy setting
    // (waiting for the system's tools within the quit's time budget) and ends the service
    // processes without waiting. The keyring and the auto-proxy worker may finish what they were
    // given until the budget's end once the event loop has stopped.
    void shutdown();

    // --- Login and logout (KorvaneStoreLogin.cpp) ------------------------------------------

    // Starts a login for the profile; the outcome shows in profileTestFeedback,
    // lastActionMessage and, when Tailscale asks for approval, loginPrompt.
    void login(const KorvaneProfile& profile);
    QCoro::Task<> loginAsync(KorvaneProfile profile);
    // Starts a logout for the profile; the outcome shows in lastActionMessage.
    void logout(const KorvaneProfile& profile);
    QCoro::Task<> logoutAsync(KorvaneProfile profile);
    // The wizard's login: sets neither loginPrompt nor lastActionMessage.
    QCoro::Task<KorvaneLoginOutcome> startLogin(QString profileName);
    // Withdraws the login prompt with this id; a newer prompt stays.
    void dismissLoginPrompt(const QUuid& id);

    // --- Router settings and restart (KorvaneStoreRouter.cpp) ------------------------------

    void restartRouterForPendingChanges();
    // Stops the service, starts it again and refreshes; the outcome shows in lastActionMessage.
    // A restart requested while one runs does nothing.
    QCoro::Task<> restartRouterForPendingChangesAsync();
    // Makes sure the service runs, then refreshes.
    void startRouter();
    QCoro::Task<> startRouterAsync();
    // Withdraws the restart prompt with this id; a newer prompt stays.
    void dismissRouterRestartPrompt(const QUuid& id);
    // The restart panel's "Next Restart": withdraws the prompt with this id and reports that the
    // saved changes wait for the next router restart. The pending-restart state stays as it is.
    void keepRouterChangesForNextRestart(const QUuid& promptID);

    // --- Tunnels (KorvaneStoreTunnels.cpp) -------------------------------------------------

    struct TunnelGroup {
        KorvaneProfile profile;
        QList<KorvaneTunnel> tunnels;
        bool operator==(const TunnelGroup&) const = default;
    };
    // The profiles in display order, each with its tunnels; profiles without tunnels left out.
    QList<TunnelGroup> tunnelsByProfile() const;
    // What a tunnel save ended with (see KorvaneTunnelSaveResult.h).
    using TunnelSaveResult = KorvaneTunnelSaveResult;
    // A password tunnel's password is kept in the keyring under the saved name and handed to the
    // service; when the keyring would not keep a password the user gave, the save reports it
    // (the service still has the password until it stops), and so it does when a renamed
    // tunnel's stored password could not be read (it stays under the old name). A save that got
    // no answer waits for the refresh that follows it: when the service lists the tunnel as it
    // was sent, the password is kept as after an answer and the tunnel counts as saved; when it
    // lists another tunnel under the name the save took, the save counts as not saved.
    //
    // The save starts from the tunnels the service lists now: only the fields the user changed
    // since the editor was loaded (`session`) are laid onto the tunnel as listed, and a tunnel
    // no longer listed under the name it was opened for is not saved. A draft given alone is
    // written as it is.
    //
    // `passwordWaits`, when given, is called with the saved name once the service holds the tunnel
    // and the save goes on to wait for the keyring with its password (an unlock prompt may hold it).
    QCoro::Task<TunnelSaveResult> saveTunnelDraft(KorvaneTunnelEditorSession session,
                                                  std::function<void(const QString&)> passwordWaits = {});
    QCoro::Task<TunnelSaveResult> saveTunnelDraft(KorvaneTunnelDraft draft);
    // What the service's list, as last read, says of a save that got no answer.
    using UnansweredTunnelSave = KorvaneUnansweredTunnelSave;
    // `sent` is the tunnel the save sent (TunnelSaveResult::sent); without it, the tunnel the
    // draft makes.
    UnansweredTunnelSave unansweredTunnelSave(const KorvaneTunnelDraft& draft,
                                              const std::optional<KorvaneEditableTunnel>& sent = std::nullopt) const;
    // For a save of `draft` that got no answer: whether the service's list, as last read, holds
    // the tunnel as the save sent it. False while the list could not be read.
    bool tunnelListedAsSaved(const KorvaneTunnelDraft& draft,
                             const std::optional<KorvaneEditableTunnel>& sent = std::nullopt) const;
    // Ends a save of `draft` that got no answer once tunnelListedAsSaved(draft): its password is
    // kept as after an answer, and the tunnel counts as saved.
    QCoro::Task<TunnelSaveResult> keepUnansweredTunnelSave(KorvaneTunnelDraft draft,
                                                           std::function<void(const QString&)> passwordWaits = {});
    QCoro::Task<std::optional<QString>> deleteTunnel(QString name);
    // A failure shows in lastActionMessage.
    QCoro::Task<> restartTunnel(QString name);
    QCoro::Task<> setTunnelEnabled(QString name, bool enabled);

    // --- Publications (KorvaneStorePublications.cpp) ---------------------------------------

    struct PublicationGroup {
        KorvaneProfile profile;
        QList<KorvanePublication> publications;
        bool operator==(const PublicationGroup&) const = default;
    };
    // The profiles that may host a publication (tsnet backend), in display order.
    QList<KorvaneProfile> publishableProfiles() const;
    QList<PublicationGroup> publicationsByProfile() const;
    // Why publications cannot be edited right now; none when they can.
    std::optional<QString> publicationsUnavailableReason() const;
    // Like a tunnel save: from the publications listed now, with only the user's changes.
    QCoro::Task<KorvanePublicationActionResult> savePublicationDraft(KorvanePublicationEditorSession session);
    QCoro::Task<KorvanePublicationActionResult> savePublicationDraft(KorvanePublicationDraft draft);
    QCoro::Task<KorvanePublicationActionResult> deletePublication(QString name);
    QCoro::Task<KorvanePublicationActionResult> restartPublication(QString name);
    QCoro::Task<KorvanePublicationActionResult> setPublicationEnabled(QString name, bool enabled);

    // --- Diagnostics, connection test, feedback (KorvaneStoreDiagnostics.cpp) --------------

    // Runs a route diagnostic for diagnosticTarget; the report goes to pathReport, a failure's
    // sentence to lastActionMessage and diagnosticFailure.
    void diagnose();
    QCoro::Task<> diagnoseAsync();
    // The diagnostics views' "Clear": no report, no failure, an empty last-action line.
    void clearDiagnosticReport();
    // Tests the profile's own MagicDNS route; the verdict goes to profileTestFeedback. Nothing
    // happens while another test runs.
    void testProfileConnection(const KorvaneProfile& profile);
    QCoro::Task<> testProfileConnectionAsync(KorvaneProfile profile);
    // Sends the user's feedback; none when sent, else the sentence to show.
    QCoro::Task<std::optional<QString>> submitFeedback(QString message, QString kind, QString contact);

signals:
    // Before any published value changes (not the pulse).
    void aboutToChange();

    void serviceStateChanged();
    void profilesChanged();
    void profilesReadChanged();
    // Also when the sentence of a failed read changes.
    void tunnelsReadChanged();
    void publicationsReadChanged();
    void tunnelsChanged();
    void publicationsChanged();
    void configChanged();
    void editableConfigChanged();
    void environmentChanged();
    void isRefreshingChanged();
    void isDiagnosingChanged();
    void isSavingSettingsChanged();
    void lastActionMessageChanged();
    void pathReportChanged();
    void diagnosticFailureChanged();
    void runtimeLogChanged();
    void runtimeLogPersistenceErrorChanged();
    // KorvaneActivityLog::revealFile() could not show the file at `filePath`: the desktop did not
    // open its folder (notOpened), or the folder was not handed to the desktop (tooManyWaiting).
    void runtimeLogFileNotShown(const QString& filePath, KorvaneOpenResult why);
    void isCreatingProfileChanged();
    void isQuittingChanged();
    void testingProfileNameChanged();
    void profileTestFeedbackChanged();
    void routerNeedsRestartChanged();
    void isRestartingRouterChanged();
    void isStartingServiceChanged();
    void loginPromptChanged();
    void routerRestartPromptChanged();
    void profileDraftChanged();
    void profileAwaitingSettingsChanged();
    void routerDraftChanged();
    // A save began or ended writing a profile or router draft to the service.
    void draftsInWriteChanged();
    // A write went out, or ended (hasWritesUnderWay()). At its end, what the write's caller makes
    // of the answer is in the store from the next turn of the event loop on.
    void writesUnderWayChanged();
    void diagnosticTargetChanged();
    void requestedSettingsSectionChanged();
    void menuBarPulseChanged(double brightness);
    // The new-connection wizard created this profile (emitted once its save has ended), for the
    // settings window to show it.
    void profileCreated(const QString& name);
    // The keyring stored the password of the tunnel saved under this name after the save had
    // stopped waiting for it (an unlock prompt answered late): it is recorded as stored now.
    void tunnelPasswordStoredLate(const QString& tunnelName);

private:
    // Lets tests put the store into a state directly.
    friend struct KorvaneStoreTestAccess;
    // Run their coroutines under the store's guard and tokens.
    friend class KorvaneTunnelPasswords;
    friend class KorvaneActivityLog;
    friend class KorvaneServiceListener;
    friend class KorvaneAutoProxy;

    // Whether the store still exists, for coroutines to check after each co_await.
    class Guard {
    public:
        explicit operator bool() const { return !m_alive.expired(); }

    private:
        friend class KorvaneStore;
        explicit Guard(std::weak_ptr<const bool> alive) : m_alive(std::move(alive)) { }
        std::weak_ptr<const bool> m_alive;
    };
    Guard guard() const { return Guard(m_alive); }

    struct StartupProfileSettlementObservation {
        QString correlationID;
        KorvaneMonotonicClock::Instant startedAt;
    };

    // Sets a published value: announces, assigns, signals. Nothing happens for an equal value.
    template <typename T>
    void publish(T& field, const T& value, void (KorvaneStore::*changed)())
    {
        if (field == value)
            return;
        emit aboutToChange();
        field = value;
        emit(this->*changed)();
    }

    // Published state with the store's own rules attached.
    void setServiceState(const ServiceState& state);
    void setProfiles(const QList<KorvaneProfile>& profiles);
    void setProfilesRead(bool read);
    // A read of the list that succeeded (no failure) or failed with `failure`.
    void setTunnelsRead(const std::optional<KorvaneAPIFailure>& failure);
    void setPublicationsRead(const std::optional<KorvaneAPIFailure>& failure);
    QString unreadMessage(bool read, const QString& readFailure) const;
    void setTunnels(const QList<KorvaneTunnel>& tunnels);
    void setPublications(const QList<KorvanePublication>& publications);
    void setConfig(const KorvaneConfig& config);
    void setEditableConfig(const std::optional<KorvaneEditableConfig>& config);
    void setEnvironment(const KorvaneEnvironment& environment);
    void setIsRefreshing(bool value);
    void setIsDiagnosing(bool value);
    void setIsSavingSettings(bool value);
    void setLastActionMessage(const QString& message);
    void setPathReport(const std::optional<KorvanePathReport>& report);
    void setDiagnosticFailure(const std::optional<QString>& failure);
    void setIsCreatingProfile(bool value);
    void setIsQuitting(bool value);
    void setTestingProfileName(const std::optional<QString>& name);
    void setProfileTestFeedback(const std::optional<KorvaneProfileTestFeedback>& feedback);
    void setRouterNeedsRestart(bool value);
    void setIsRestartingRouter(bool value);
    void setMenuBarPulse(double brightness);

    // Hands the failure-relevant state to the failure notifier; every path that changes the
    // service state, the busy flags or the three lists calls it right after the change.
    void observeFailureTransitions();

    // The pulse follows the pulse rule over the service state and the three lists; a change of
    // the rule's answer starts or stops the pulse on a later turn of the event loop.
    void evaluatePulseRule();
    void startPulse();
    void stopPulse();
    QCoro::Task<> runPulse(KorvaneCancellationToken cancellation);
    bool menuBarNeedsAttention() const;
    bool profilesSettling() const;

    // Refresh.
    //
    // Who asked for a refresh. A service start and a router restart each end with a refresh of
    // their own, which always runs (after the one running, if any) and reports what it reads;
    // any other refresh that begins or ends while one of them runs leaves the service state and
    // the system proxy to it.
    enum class RefreshOrigin { request, serviceStart, routerRestart };
    // `answered` is finished once the refresh has applied what it read and settled the service
    // state: the stored tunnel passwords go out after that, and the refresh ends once they have.
    QCoro::Task<> performRefresh(Context context, KorvaneCancellationToken cancellation,
                                 RefreshOrigin origin = RefreshOrigin::request, KorvaneSharedOperation answered = {});
    // A refresh that runs now, or once the running one has ended; returns when it has ended, and
    // finishes `answered` once it has answered.
    // The refresh that ends a service start or a router restart is one (see RefreshOrigin).
    QCoro::Task<> refreshInTurn(RefreshOrigin origin, KorvaneSharedOperation answered = {});
    // Whether a service start or a router restart other than the one a refresh of `origin` ends
    // decides the service state now.
    bool transitionDecidesFor(RefreshOrigin origin) const;
    // Puts the service in error with `message`; the activity log gets `logged` in its place when
    // given (the detail the user is not shown).
    void recordRefreshFailure(const QString& message, const Context& context,
                              const std::optional<QString>& logged = std::nullopt);
    // The refresh a configuration save ends with: a refresh of its own, or, while one runs (whose
    // document may predate the save), one more after it; returns when that refresh has ended.
    QCoro::Task<> refreshAfterConfigurationSave();
    static QCoro::Task<> runQueuedRefresh(Guard self, KorvaneStore* store, KorvaneSharedOperation operation,
                                          KorvaneSharedOperation answered, RefreshOrigin origin);
    // Every way a refresh ends once it has begun: not refreshing any more, and the refresh that a
    // save queued behind it started.
    void endRefresh();
    // A write that went out but got no answer may have been carried out: the store reads what
    // the service holds now (in the background, after any refresh that is running).
    void followUnansweredWrite(const KorvaneAPIFailure& failure);
    void startRefreshLoop();
    void cancelRefreshLoop();
    QCoro::Task<> runRefreshLoop(KorvaneCancellationToken cancellation);

    // Service start and the start-up settlement watch.
    static QCoro::Task<> runServiceStart(Guard self, KorvaneStore* store, KorvaneSharedOperation operation,
                                         KorvaneCancellationToken cancellation);
    QCoro::Task<> performServiceStart(KorvaneCancellationToken cancellation);
    // Puts the service in error with `message`; the activity log gets `logged` in its place when
    // given.
    void recordServiceStartFailure(const QString& message, const std::optional<QString>& logged = std::nullopt);
    // A service start runs and has not ended: it decides what the service state becomes.
    bool serviceStartUnderWay() const;
    void beginStartupProfileSettlementObservationIfNeeded(const QString& correlationID);
    void cancelStartupProfileSettlementObservation();
    void finishStartupProfileSettlement(const QString& outcome);
    QCoro::Task<> runStartupProfileSettlementTimer(KorvaneCancellationToken cancellation);

    // Crash recovery.
    void handleGUIServiceExit(qint32 status);
    QCoro::Task<> runCrashRestart(int attempt);

    // Quit.
    static QCoro::Task<> runQuit(KorvaneStore* store, KorvaneSharedOperation operation);
    QCoro::Task<> performQuit();
    // The quit's time budget, begun by the first step that needs it.
    const KorvaneQuitBudget& quitBudget();

    // The editors and their configuration writes.
    friend class KorvaneEditorSessions;

    // Failures.
    // The text to show for a failed call other than a settings save: its description, or the
    // fixed sentence for an answer that could not be read, whose description (what the parser
    // said) goes to the activity log under `scope` ("[scope] …").
    QString shownFailure(const QString& scope, const KorvaneAPIFailure& failure);
    // Logs what the parser said of an answer that could not be read ("[scope] unreadable answer:
    // …"); nothing for any other failure.
    void logUnreadableAnswer(const QString& scope, const KorvaneAPIFailure& failure);

    // Login.
    void handleProfileActionResult(const KorvaneProfileAction& result, const QString& label, const QString& displayName);

    // Tunnels.
    void publishTunnelsFromOperation(const QList<KorvaneTunnel>& tunnels);
    // Raised by every operation that publishes its own tunnel list, before it does.
    quint64 tunnelMutationGeneration() const { return m_tunnelMutationGeneration; }
    // The list an answer gave to a request sent at `generation`: published as an operation's,
    // unless another operation published its own since, or it is the list shown already.
    void publishTunnelsAnsweredSince(quint64 generation, const QList<KorvaneTunnel>& tunnels);
    // When the service gave the tunnel list the store holds: the refresh's read as it answered, or
    // an operation's answer; nothing before any.
    std::optional<KorvaneMonotonicClock::Instant> tunnelsListedAt() const { return m_tunnelsListedAt; }

    // Publications.
    void publishPublicationsFromOperation(const QList<KorvanePublication>& publications);

    // A token for one operation: cancelled by quit and by the store's end.
    KorvaneCancellationToken operationToken() const { return m_operations.child(); }

    // --- Published state ---
    ServiceState m_serviceState;
    QList<KorvaneProfile> m_profiles;
    bool m_profilesRead = false;
    bool m_tunnelsRead = false;
    bool m_publicationsRead = false;
    // The sentence of the last failed read of each list; empty after one that succeeded.
    QString m_tunnelsReadFailure;
    QString m_publicationsReadFailure;
    QList<KorvaneTunnel> m_tunnels;
    QList<KorvanePublication> m_publications;
    KorvaneConfig m_config;
    std::optional<KorvaneEditableConfig> m_editableConfig;
    KorvaneEnvironment m_environment{true, QStringLiteral("tailscaled")};
    // The start-up sequence from its beginning to the end of its first refresh.
    std::optional<KorvaneSharedOperation> m_startUp;
    bool m_isRefreshing = false;
    bool m_isDiagnosing = false;
    bool m_isSavingSettings = false;
    QString m_lastActionMessage;
    std::optional<KorvanePathReport> m_pathReport;
    std::optional<QString> m_diagnosticFailure;
    bool m_isCreatingProfile = false;
    bool m_isQuitting = false;
    std::optional<QString> m_testingProfileName;
    std::optional<KorvaneProfileTestFeedback> m_profileTestFeedback;
    bool m_routerNeedsRestart = false;
    bool m_isRestartingRouter = false;
    // A router restart stops the service: from its beginning until its start of the service has
    // begun. The service's exit in that time is the restart's own doing.
    bool m_routerRestartStopsService = false;
    // Router restarts begun, and service exits handled as unexpected, since construction.
    quint64 m_routerRestartsBegun = 0;
    quint64 m_serviceExitsHandled = 0;
    std::optional<KorvaneLoginPrompt> m_loginPrompt;
    std::optional<KorvaneRouterRestartPrompt> m_routerRestartPrompt;
    KorvaneEditorSessions m_editors{*this};
    QString m_diagnosticTarget;
    std::optional<KorvaneSettingsSelection> m_requestedSettingsSection;
    double m_menuBarPulse = 1.0;

    // --- Fixed references ---
    std::shared_ptr<KorvaneAPIClientProtocol> m_apiClient;
    std::shared_ptr<KorvaneRuntimeClientProtocol> m_runtimeClient;
    KorvaneAutoProxy m_autoProxy;
    KorvaneAppPreferences* m_preferences = nullptr;
    std::optional<KorvaneCommand> m_cliCommand;
    std::chrono::milliseconds m_serviceReadinessTimeout;
    std::chrono::milliseconds m_startupProfileSettlementTimeout;
    KorvaneActivityLog m_activityLog;
    KorvaneDiagnosticSession m_diagnostics;
    KorvaneFailureNotifier m_failureNotifier;
    // Made in the constructor's body: it takes the store's guard.
    std::unique_ptr<KorvaneTunnelPasswords> m_tunnelPasswords;
    std::chrono::milliseconds m_quitTimeLimit;
    std::chrono::milliseconds m_writeAnswerTimeLimit;
    QString m_listenAddress;
    std::shared_ptr<KorvaneMonotonicClock> m_clock;
    std::shared_ptr<KorvaneSleeping> m_sleeper;
    std::shared_ptr<KorvaneDesktopServices> m_desktop;
    // Who listens on the service's address, and whether it is taken for the service.
    KorvaneServiceListener m_serviceListener;

    // --- Private state ---
    // Tasks are held by their cancellation token (loops, timers) or their shared operation.
    std::optional<KorvaneCancellationToken> m_refreshTask;
    std::optional<KorvaneSharedOperation> m_quitShutdownTask;
    std::optional<KorvaneQuitBudget> m_quitBudget;
    std::optional<KorvaneCancellationToken> m_pulseTask;
    std::optional<KorvaneCancellationToken> m_startupProfileSettlementTimeoutTask;
    std::optional<StartupProfileSettlementObservation> m_startupProfileSettlementObservation;
    quint64 m_publicationMutationGeneration = 0;
    quint64 m_tunnelMutationGeneration = 0;
    std::optional<KorvaneMonotonicClock::Instant> m_tunnelsListedAt;
    // Raised by every successful configuration save (profiles, router), before anything else
    // happens: a refresh whose reads began before it does not apply the document it read.
    quint64 m_configurationSaveGeneration = 0;
    // The refresh that runs once the running one ends, asked for by a configuration save or by
    // the end of a service start or router restart, and the latest of those it ends.
    std::optional<KorvaneSharedOperation> m_queuedRefresh;
    // Finished once that refresh has answered (see performRefresh).
    std::optional<KorvaneSharedOperation> m_queuedRefreshAnswered;
    RefreshOrigin m_queuedRefreshOrigin = RefreshOrigin::request;
    // The latest service start launched our service and saw it exit before it answered: until
    // the next start, or a refresh that reaches a service, what answers on the service's address
    // is another program's.
    bool m_launchExitedAtLastStart = false;
    std::optional<KorvaneSharedOperation> m_startServiceTask;
    int m_recoveryAttempts = 0;
    std::optional<KorvaneMonotonicClock::Instant> m_lastRecoveryAttemptAt;
    // Set while crash recovery has given up: until the next start or a refresh that reaches the
    // service, the sentence that says so stays. Holds the last refresh failure logged meanwhile.
    struct RecoveryGiveUp {
        std::optional<QString> loggedRefreshFailure;
    };
    std::optional<RecoveryGiveUp> m_recoveryGiveUp;
    // The pulse rule's last answer; none until the first evaluation.
    std::optional<bool> m_pulseRuleValue;

    // Cancelled by the destructor; parent of every token the store hands out.
    KorvaneCancellationToken m_lifetime;
    // Cancelled when quitting begins: starts, refreshes and their requests end without effect.
    KorvaneCancellationToken m_operations;
    // The configuration writes sent and not answered yet, which quitting lets end.
    std::shared_ptr<KorvaneWritesUnderWay> m_writesUnderWay;
    // Reset first thing in the destructor; coroutines hold weak references to it.
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};
