#include "KorvaneMenuAppDelegate.h"

#include "KorvaneAppPreferences.h"
#include "KorvaneAutostartLoginItem.h"
#include "KorvaneGlobalHotKeyController.h"
#include "KorvaneUpdaterController.h"
#include "KorvaneUrlOpener.h"
#include "KorvaneUserNotificationSink.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

using namespace Qt::StringLiterals;

KorvaneMenuAppDelegate::KorvaneMenuAppDelegate(KorvaneApplicationOptions options, QObject* parent)
    : QObject(parent)
    , m_testHost(options.testHost)
    , m_loginItem(std::move(options.loginItem))
    , m_views(options.views.completed())
    , m_exitProcess(std::move(options.exitProcess))
{
    // Closing the settings window never ends the application.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    m_updater = std::make_unique<KorvaneUpdaterController>();
    m_notificationSink = options.notificationSink ? std::move(options.notificationSink)
                                                  : std::make_shared<KorvaneUserNotificationSink>();
    m_hotKeyController = std::make_unique<KorvaneGlobalHotKeyController>();
    m_preferences = options.preferences ? options.preferences : &KorvaneAppPreferences::shared();
    m_store = options.makeStore ? options.makeStore(*m_preferences, m_notificationSink)
                                : KorvaneStore::live(*m_preferences, m_notificationSink, std::move(options.storeOptions));
    if (!m_loginItem)
        m_loginItem = std::make_shared<KorvaneAutostartLoginItem>();

    // The last moment of the process, whichever road led here.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &KorvaneMenuAppDelegate::applicationWillTerminate);
    // A confirmed quit that waits for changes being saved goes on once they have ended.
    connect(m_store.get(), &KorvaneStore::writesUnderWayChanged, this, &KorvaneMenuAppDelegate::scheduleQuitAfterWrites);
}

KorvaneMenuAppDelegate::~KorvaneMenuAppDelegate()
{
    // The windows go before the store they show.
    if (m_launched && !m_testHost)
        KorvaneUrlOpener::setLogSink({});
    m_statusItem.reset();
    m_settingsWindow.reset();
}

// --- Launch ---------------------------------------------------------------------------------

void KorvaneMenuAppDelegate::applicationDidFinishLaunching()
{
    if (m_launched)
        return;
    m_launched = true;

    // The launch-at-login switch shows what the autostart entry says now.
    m_preferences->setLaunchAtLoginFlag(m_loginItem->isEnabled());

    configureSettingsShortcut();
    m_hotKeyController->onTrigger = [self = QPointer(this)] {
        if (self)
            self->showSettingsWindow();
    };
    // Any change of the chosen shortcut (a preset, or the recorded custom one) registers it again,
    // once per turn of the event loop however many of its parts changed.
    connect(m_preferences, &KorvaneAppPreferences::settingsShortcutIDChanged, this,
            &KorvaneMenuAppDelegate::scheduleShortcutRegistration);
    connect(m_preferences, &KorvaneAppPreferences::customSettingsShortcutKeyCodeChanged, this,
            &KorvaneMenuAppDelegate::scheduleShortcutRegistration);
    connect(m_preferences, &KorvaneAppPreferences::customSettingsShortcutModifiersChanged, this,
            &KorvaneMenuAppDelegate::scheduleShortcutRegistration);
    connect(m_preferences, &KorvaneAppPreferences::customSettingsShortcutTitleChanged, this,
            &KorvaneMenuAppDelegate::scheduleShortcutRegistration);

    if (m_testHost)
        return;

    // Links refused or not opened by the desktop are recorded in the activity log.
    KorvaneUrlOpener::setLogSink([store = QPointer<KorvaneStore>(m_store.get())](const QString& line) {
        if (store)
            store->appendLog(line);
    });

    const QPointer<KorvaneMenuAppDelegate> self(this);
    KorvaneStatusItemActions actions;
    actions.openSettings = [self] {
        if (self)
            self->showSettingsWindow();
    };
    actions.openSettingsSection = [self](const KorvaneSettingsSelection& section) {
        if (self)
            self->showSettingsWindow(section);
    };
    actions.requestQuit = [self] {
        if (self)
            self->requestQuit();
    };
    m_statusItem = m_views.makeStatusItem(*m_store, *m_preferences, m_views.presenters, std::move(actions));

    observePrompts();
    activateFailureNotifications();

    // Without a tray the settings window is the only way in.
    if (!m_statusItem)
        showSettingsWindow();

    runLaunchTask(self);
}

QCoro::Task<> KorvaneMenuAppDelegate::runLaunchTask(QPointer<KorvaneMenuAppDelegate> self)
{
    if (!self)
        co_return;
    KorvaneStore* store = self->m_store.get();
    co_await store->prepareRuntimeLog();
    if (!self)
        co_return;
    if (!self->m_statusItem)
        store->appendLog(noTrayLine);
    if (!self->m_preferences->startServiceOnLaunch()) {
        store->appendLog(startupDisabledLine);
        co_return;
    }
    co_await store->start();
}

void KorvaneMenuAppDelegate::configureSettingsShortcut()
{
    m_shortcutRegistrationScheduled = false;
    m_hotKeyController->registerShortcut(m_preferences->settingsShortcut());
}

void KorvaneMenuAppDelegate::scheduleShortcutRegistration()
{
    if (m_shortcutRegistrationScheduled)
        return;
    m_shortcutRegistrationScheduled = true;
    QTimer::singleShot(0, this, &KorvaneMenuAppDelegate::configureSettingsShortcut);
}

// --- Prompts --------------------------------------------------------------------------------

void KorvaneMenuAppDelegate::observePrompts()
{
    connect(m_store.get(), &KorvaneStore::loginPromptChanged, this,
            [this] { presentLoginPrompt(m_store->loginPrompt()); });
    connect(m_store.get(), &KorvaneStore::routerRestartPromptChanged, this,
            [this] { presentRestartPrompt(m_store->routerRestartPrompt()); });
    // The values held now count as the first change.
    presentLoginPrompt(m_store->loginPrompt());
    presentRestartPrompt(m_store->routerRestartPrompt());
}

void KorvaneMenuAppDelegate::presentLoginPrompt(const std::optional<KorvaneLoginPrompt>& prompt)
{
    if (prompt)
        m_views.presenters.loginPrompt->present(*m_store, *prompt);
    else
        m_views.presenters.loginPrompt->closeShown();
}

void KorvaneMenuAppDelegate::presentRestartPrompt(const std::optional<KorvaneRouterRestartPrompt>& prompt)
{
    if (prompt)
        m_views.presenters.restartRouter->present(*m_store, *prompt);
    else
        m_views.presenters.restartRouter->closeShown();
}

// --- Failure notifications ------------------------------------------------------------------

void KorvaneMenuAppDelegate::activateFailureNotifications()
{
    m_store->failureNotifier().isAppVisible = [self = QPointer(this)] { return self && self->isAppVisible(); };
    m_notificationSink->activate([self = QPointer(this)](const std::optional<KorvaneSettingsSelection>& section) {
        if (self)
            self->showSettingsWindow(section);
    });
}

bool KorvaneMenuAppDelegate::isAppVisible() const
{
    if (m_statusItem && m_statusItem->isPopoverShown())
        return true;
    // The desktop does not say whether other windows cover the settings window (a covered window
    // stays exposed), but it does say which window the user works in: the settings window counts
    // as seen only while it, or one of its sheets, is the active window.
    const QWidget* window = settingsWindow();
    if (!window || !window->isVisible() || window->isMinimized())
        return false;
    for (const QWidget* active = QApplication::activeWindow(); active;
         active = active->parentWidget() ? active->parentWidget()->window() : nullptr) {
        if (active == window)
            return true;
    }
    return false;
}

// --- Settings window ------------------------------------------------------------------------

void KorvaneMenuAppDelegate::showSettingsWindow(const std::optional<KorvaneSettingsSelection>& section)
{
    if (section)
        m_store->setRequestedSettingsSection(section);
    m_notificationSink->withdrawAll();
    if (!m_settingsWindow)
        m_settingsWindow = m_views.makeSettingsWindow(*m_store, *m_preferences, *m_updater, m_views.presenters,
                                                      m_hotKeyController.get());
    m_settingsWindow->showWindow();
}

QWidget* KorvaneMenuAppDelegate::settingsWindow() const
{
    if (m_settingsWindow) {
        if (QWidget* window = m_settingsWindow->window())
            return window;
    }
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window->windowTitle() == settingsWindowTitle)
            return window;
    }
    return nullptr;
}

// --- Quit and termination -------------------------------------------------------------------

void KorvaneMenuAppDelegate::requestQuit()
{
    // Once quitting has begun it ends the application: nothing is left to ask.
    if (m_store->isQuitting())
        return;
    const QPointer<KorvaneMenuAppDelegate> self(this);
    const auto presentQuitPanel = [self] {
        if (!self || self->m_store->isQuitting())
            return;
        // A new panel waits for its own confirmation. Edits a save is writing now were not asked
        // about: they are, should the service refuse them.
        self->m_quitWaitsForWrites = false;
        self->m_quitCountedDraftsAsSent = self->m_store->hasDraftsInWrite();
        self->m_views.presenters.quitConfirmation->present(*self->m_store, [self] {
            if (self)
                self->quitConfirmed();
        });
    };
    // Input the user has not saved in the settings window is asked about before the panel; a
    // window never made holds none. A termination nobody asked for here (a signal, the end of the
    // session) is never held up by a question.
    if (m_settingsWindow)
        m_settingsWindow->askBeforeQuitting(presentQuitPanel);
    else
        presentQuitPanel();
}

void KorvaneMenuAppDelegate::quitConfirmed()
{
    m_quitWaitsForWrites = false;
    if (m_store->isQuitting())
        return;
    KorvaneQuitConfirmationPresenting& panel = *m_views.presenters.quitConfirmation;
    // Changes on their way to the service may yet be refused: the quit waits for their answers
    // (each ends on its own time-out at the latest), the panel open and saying so, before anything
    // is given up.
    if (m_store->hasWritesUnderWay()) {
        m_quitWaitsForWrites = true;
        panel.showSavingChanges();
        return;
    }
    panel.closeShown();
    // Edits that counted as sent when the panel opened are unsaved again if the service refused
    // them: they are asked about, over the refusal, as input never sent is, and "Discard" quits.
    // (Input the user chose to discard before the panel opened is not asked about again.)
    const QPointer<KorvaneMenuAppDelegate> self(this);
    const auto quit = [self] {
        if (self)
            self->requestTermination();
    };
    if (m_settingsWindow && std::exchange(m_quitCountedDraftsAsSent, false))
        m_settingsWindow->askBeforeQuitting(quit);
    else
        quit();
}

void KorvaneMenuAppDelegate::scheduleQuitAfterWrites()
{
    if (!m_quitWaitsForWrites || m_quitAfterWritesQueued)
        return;
    // On a later turn: a write's caller takes its answer (a refusal leaves its draft unsaved
    // again) as the write ends.
    m_quitAfterWritesQueued = true;
    QTimer::singleShot(0, this, &KorvaneMenuAppDelegate::quitAfterWrites);
}

void KorvaneMenuAppDelegate::quitAfterWrites()
{
    m_quitAfterWritesQueued = false;
    if (!m_quitWaitsForWrites || m_store->hasWritesUnderWay())
        return;
    m_quitWaitsForWrites = false;
    // A panel cancelled meanwhile quits nothing; a quit begun on another road ends the application.
    if (!m_views.presenters.quitConfirmation->isShown() || m_store->isQuitting())
        return;
    quitConfirmed();
}

KorvaneMenuAppDelegate::TerminateReply KorvaneMenuAppDelegate::requestTermination()
{
    if (m_testHost || m_isCompletingTerminateRequest) {
        exitProcess(0);
        return TerminateReply::now;
    }
    runTermination(QPointer(this));
    return TerminateReply::later;
}

QCoro::Task<> KorvaneMenuAppDelegate::runTermination(QPointer<KorvaneMenuAppDelegate> self)
{
    // Joins the store's one quit when it already runs, so the service is stopped once.
    co_await self->m_store->quitAndShutdown();
    if (!self)
        co_return;
    self->m_isCompletingTerminateRequest = true;
    self->exitProcess(0);
}

void KorvaneMenuAppDelegate::applicationWillTerminate()
{
    if (m_testHost || m_tornDown)
        return;
    m_tornDown = true;
    if (m_statusItem) {
        m_statusItem->invalidate();
        m_statusItem.reset();
    }
    m_store->shutdown();
}

void KorvaneMenuAppDelegate::exitProcess(int status)
{
    if (m_exitProcess)
        m_exitProcess(status);
    else
        QCoreApplication::exit(status);
}
