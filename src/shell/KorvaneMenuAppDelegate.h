#pragma once

#include "KorvaneQuit.h"
#include "KorvaneShellViews.h"
#include "KorvaneStore.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class KorvaneAppPreferences;
class KorvaneGlobalHotKeyController;
class KorvaneLoginItemControlling;
class KorvaneNotificationSink;
class KorvaneUpdaterController;
class KorvaneUserNotificationSink;
class QDBusConnection;
class QWidget;

// How the application is built. The defaults are the real application; tests choose the rest.
struct KorvaneApplicationOptions {
    // Hosted by a test runner: the store exists and the shortcut is registered, but nothing is
    // shown, no service is started, termination is immediate and the final teardown does nothing.
    bool testHost = false;
    // The preferences; none: the application's shared preferences.
    KorvaneAppPreferences* preferences = nullptr;
    // Where the launch-at-login state is read; none: the XDG autostart entry.
    std::shared_ptr<KorvaneLoginItemControlling> loginItem;
    // The store, built from the preferences and the notification sink; empty: the production
    // store with `storeOptions`.
    std::function<std::unique_ptr<KorvaneStore>(KorvaneAppPreferences&, std::shared_ptr<KorvaneNotificationSink>)>
        makeStore;
    KorvaneStore::LiveOptions storeOptions;
    // The notification sink; none: one on the session bus.
    std::shared_ptr<KorvaneUserNotificationSink> notificationSink;
    // The windows and panels; parts left empty show nothing.
    KorvaneShellViews views = KorvaneShellViews::standard();
    // Ends the process's event loop with this status; empty: QCoreApplication::exit.
    std::function<void(int)> exitProcess;
};

// The application process: it builds every long-lived object in a fixed order, runs the launch
// sequence, connects the store's prompts and failure notifications to the windows, and carries
// out quitting and termination through the application's one quit (KorvaneQuit). Every way the
// process is asked to end (the confirmed quit, a termination signal, the end of the desktop
// session) joins that quit: the store's orderly quit runs to its end (later requests join it),
// then the event loop ends, and the store's last-moment teardown runs when the application is
// about to quit.
//
// Main thread only. Every callback handed to another object holds the delegate weakly.
class KorvaneMenuAppDelegate final : public QObject {
    Q_OBJECT

public:
    static inline const QString startupDisabledLine =
        QStringLiteral("[APP] automatic local service startup is disabled in Settings");
    static inline const QString noTrayLine =
        QStringLiteral("[APP] no system tray is available; the settings window opens instead");
    static inline const QString settingsWindowTitle = QStringLiteral("Korvane Settings");

    enum class TerminateReply { now, later };

    // Builds the updater, the notification sink, the shortcut controller, the preferences and the
    // store, in that order. Shows and starts nothing.
    explicit KorvaneMenuAppDelegate(KorvaneApplicationOptions options = {}, QObject* parent = nullptr);
    ~KorvaneMenuAppDelegate() override;

    // The launch sequence; the launch task runs on after it returns.
    void applicationDidFinishLaunching();
    // Asks the application to end. Under a test host, or once the quit road has finished, it ends
    // at once; otherwise the store's orderly quit runs first (joined when it already runs) and the
    // process ends after it.
    TerminateReply requestTermination();
    // The final teardown, when the application is about to quit.
    void applicationWillTerminate();

    // Brings the settings window forward, on `section` when one is given. What waits for the
    // user's answer keeps the keyboard and stays in front (windowThatWaits()).
    void showSettingsWindow(const std::optional<KorvaneSettingsSelection>& section = std::nullopt);
    // What waits for the user's answer when the settings window is called: of the windows open
    // over it (the panels, which stay on top of it, and its sheets and questions), the one the
    // user had in front last, or, when a question or a sheet is open over that one, the newest of
    // those (and of the questions over that in turn). None when nothing else is open.
    QWidget* windowThatWaits() const;
    // The settings window, if one exists.
    QWidget* settingsWindow() const;
    // The quit command of the status item (its menu and its popover), of Ctrl+Q in every window,
    // and, without a tray, of closing the settings window: the application's one quit asks about
    // unsaved input in the settings window and the new-connection wizard, then for confirmation;
    // a confirmed quit is joined as it stands, never begun again (see KorvaneQuit).
    void requestQuit();
    // Whether the popover is shown or the user works in the settings window (the failure
    // notifier's rule).
    bool isAppVisible() const;

    KorvaneStore& store() const { return *m_store; }
    KorvaneAppPreferences& preferences() const { return *m_preferences; }
    KorvaneUpdaterController& updater() const { return *m_updater; }
    KorvaneUserNotificationSink& notificationSink() const { return *m_notificationSink; }
    KorvaneGlobalHotKeyController& hotKeyController() const { return *m_hotKeyController; }
    KorvaneStatusItem* statusItem() const { return m_statusItem.get(); }
    bool isTestHost() const { return m_testHost; }
    bool isCompletingTerminateRequest() const { return m_quit->stage() == KorvaneQuit::Stage::done; }
    const KorvaneQuit& quit() const { return *m_quit; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void configureSettingsShortcut();
    void scheduleShortcutRegistration();
    void observePrompts();
    void presentLoginPrompt(const std::optional<KorvaneLoginPrompt>& prompt);
    void presentRestartPrompt(const std::optional<KorvaneRouterRestartPrompt>& prompt);
    void activateFailureNotifications();
    void exitProcess(int status);

    static QCoro::Task<> runLaunchTask(QPointer<KorvaneMenuAppDelegate> self);

    // In the order they are built.
    std::unique_ptr<KorvaneUpdaterController> m_updater;
    std::shared_ptr<KorvaneUserNotificationSink> m_notificationSink;
    std::unique_ptr<KorvaneGlobalHotKeyController> m_hotKeyController;
    std::unique_ptr<KorvaneStatusItem> m_statusItem;
    std::unique_ptr<KorvaneSettingsWindowPresenting> m_settingsWindow;
    KorvaneAppPreferences* m_preferences = nullptr;
    std::unique_ptr<KorvaneStore> m_store;
    std::unique_ptr<KorvaneQuit> m_quit;

    bool m_testHost = false;
    bool m_launched = false;
    bool m_tornDown = false;
    bool m_shortcutRegistrationScheduled = false;
    std::shared_ptr<KorvaneLoginItemControlling> m_loginItem;
    KorvaneShellViews m_views;
    std::function<void(int)> m_exitProcess;
    // The order in which the windows were last in front.
    QObject* m_windowOrder = nullptr;
    // Brings what waits for an answer forward again once a window called while it was open is
    // activated.
    QPointer<QObject> m_answerKeepsKeyboard;
};
