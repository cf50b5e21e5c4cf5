#include "KorvaneMenuAppDelegate.h"

#include "KorvaneAppPreferences.h"
#include "KorvaneAutostartLoginItem.h"
#include "KorvaneGlobalHotKeyController.h"
#include "KorvaneUpdaterController.h"
#include "KorvaneUrlOpener.h"
#include "KorvaneUserNotificationSink.h"
#include "KorvaneWindowForward.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

// Ctrl+Q, the desktop's Quit key, in every window of the application: a key press that no control
// of the window took (a field, the shortcut recorder) starts the quit as the tray's Quit does.
class QuitKey final : public QObject {
public:
    QuitKey(std::function<void()> quit, QObject* parent) : QObject(parent), m_quit(std::move(quit)) { }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Looked at for every event of the application: the kind first.
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        auto* window = static_cast<QWidget*>(watched);
        // The press reaches the window itself only once every control on its way let it go.
        if (key->key() != Qt::Key_Q || key->modifiers() != Qt::ControlModifier || !window->isWindow()
            || key->isAutoRepeat())
            return false;
        // A popup (the popover, a menu) closes first, as it does for its own Quit.
        if (window->windowType() == Qt::Popup)
            window->close();
        m_quit();
        return true;
    }

private:
    std::function<void()> m_quit;
};

// Runs `then` once, on the turn after `window` next becomes the active window; it goes with the
// window.
class NextActivation final : public QObject {
public:
    NextActivation(QWidget* window, std::function<void()> then) : QObject(window), m_then(std::move(then))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::WindowActivate && m_then) {
            QTimer::singleShot(0, this, [this, then = std::exchange(m_then, nullptr)] {
                then();
                deleteLater();
            });
        }
        return false;
    }

private:
    std::function<void()> m_then;
};

// The order in which the application's windows were last in front: a window goes first each time
// it is shown or activated. Each window is held once, and only while it exists.
class WindowOrder final : public QObject {
public:
    explicit WindowOrder(QObject* parent) : QObject(parent) { qApp->installEventFilter(this); }

    // The window of `windows` that was in front last; one never seen counts as the oldest.
    QWidget* latest(const QList<QWidget*>& windows) const
    {
        QWidget* latest = nullptr;
        qsizetype latestAt = m_order.size();
        for (QWidget* window : windows) {
            const qsizetype at = m_order.indexOf(window);
            const qsizetype rank = at < 0 ? m_order.size() : at;
            if (!latest || rank < latestAt) {
                latest = window;
                latestAt = rank;
            }
        }
        return latest;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Looked at for every event of the application: the kind first.
        const QEvent::Type type = event->type();
        if ((type != QEvent::Show && type != QEvent::WindowActivate) || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (!widget->isWindow())
            return false;
        m_order.removeIf([widget](const QPointer<QWidget>& window) { return !window || window == widget; });
        m_order.prepend(widget);
        return false;
    }

private:
    QList<QPointer<QWidget>> m_order;
};

// A window the user works in: shown, neither a popup (a menu, the popover) nor a tool tip, and one
// the window manager sees. The tray icon's own window (on an XEmbed tray) bypasses the window
// manager: asked to take the keyboard, it only makes Qt believe it has it, while the keys go on
// to the window the desktop activated, whose focus is then never shown.
bool isWorkWindow(const QWidget* window)
{
    const Qt::WindowType type = window->windowType();
    return window->isVisible() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen
        && type != Qt::Desktop && !window->windowFlags().testFlag(Qt::X11BypassWindowManagerHint);
}

// The open dialogs that wait for an answer over `window` (a sheet, a question) and so block it.
QList<QWidget*> modalOver(const QWidget* window)
{
    QList<QWidget*> found;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* dialog : windows) {
        if (dialog == window || !isWorkWindow(dialog) || dialog->windowModality() == Qt::NonModal)
            continue;
        const QWidget* parent = dialog->parentWidget();
        if (dialog->windowModality() == Qt::ApplicationModal || (parent && parent->window() == window))
            found.append(dialog);
    }
    return found;
}

} // namespace

KorvaneMenuAppDelegate::KorvaneMenuAppDelegate(KorvaneApplicationOptions options, QObject* parent)
    : QObject(parent)
    , m_testHost(options.testHost)
    , m_loginItem(std::move(options.loginItem))
    , m_views(options.views.completed())
    , m_exitProcess(std::move(options.exitProcess))
{
    // Closing a window never ends the application on its own (without a tray, closing the
    // settings window asks to quit: see eventFilter()).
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

    m_windowOrder = new WindowOrder(this);

    // The last moment of the process, whichever road led here.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &KorvaneMenuAppDelegate::applicationWillTerminate);

    const QPointer<KorvaneMenuAppDelegate> self(this);
    KorvaneQuit::Parts quit;
    quit.store = m_store.get();
    quit.panel = m_views.presenters.quitConfirmation;
    quit.newProfile = m_views.presenters.newProfile;
    quit.settingsWindow = [self]() -> KorvaneSettingsWindowPresenting* {
        return self ? self->m_settingsWindow.get() : nullptr;
    };
    quit.exit = [self] {
        if (self)
            self->exitProcess(0);
    };
    m_quit = std::make_unique<KorvaneQuit>(std::move(quit));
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
    qApp->installEventFilter(new QuitKey([self] {
        if (self)
            self->requestQuit();
    }, this));

    // Without a tray the settings window is the only way in; the launch task opens it.
    runLaunchTask(self);
}

QCoro::Task<> KorvaneMenuAppDelegate::runLaunchTask(QPointer<KorvaneMenuAppDelegate> self)
{
    if (!self)
        co_return;
    KorvaneStore* store = self->m_store.get();
    co_await store->activityLog().prepare();
    if (!self)
        co_return;
    // Without X11 no shortcut can be grabbed at all: said once, when one is chosen. One that
    // another program holds is said once too, from here on as it happens.
    if (self->m_preferences->settingsShortcut()) {
        if (const QString reason = KorvaneGlobalHotKeyController::unavailableReason(); !reason.isEmpty())
            store->appendLog(u"[APP] "_s + reason);
    }
    if (const std::optional<KorvaneGlobalShortcut>& taken = self->m_hotKeyController->takenShortcut())
        store->appendLog(u"[APP] "_s + KorvaneGlobalHotKeyController::takenReason(*taken));
    connect(self->m_hotKeyController.get(), &KorvaneGlobalHotKeyController::shortcutTaken, self,
            [delegate = self.data()](const KorvaneGlobalShortcut& shortcut) {
                if (delegate->m_store)
                    delegate->m_store->appendLog(u"[APP] "_s + KorvaneGlobalHotKeyController::takenReason(shortcut));
            });
    const bool noTray = !self->m_statusItem;
    if (noTray)
        store->appendLog(noTrayLine);
    if (!self->m_preferences->startServiceOnLaunch()) {
        store->appendLog(startupDisabledLine);
        if (noTray)
            self->showSettingsWindow();
        co_return;
    }
    // The start-up is under way from this call on, so the window opened beside it shows what its
    // first refresh brings in, not a service that is not there yet.
    QCoro::Task<> startUp = store->start();
    if (noTray && self)
        self->showSettingsWindow();
    co_await std::move(startUp);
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
    // What waits for the user is judged before the window is shown (which puts it in front).
    QWidget* answer = windowThatWaits();
    if (!m_settingsWindow) {
        m_settingsWindow = m_views.makeSettingsWindow(*m_store, *m_preferences, *m_updater, m_views.presenters,
                                                      m_hotKeyController.get());
        if (QWidget* window = m_settingsWindow->window())
            window->installEventFilter(this);
    }
    m_settingsWindow->showWindow();
    QWidget* window = m_settingsWindow->window();
    if (!answer || answer == window)
        return;
    // A question, a sheet or a panel waits for the user's answer: the window comes forward behind
    // it (a panel stays on top, a sheet or a question over its window), and it keeps the keyboard.
    const auto bringAnswerForward = [answer = QPointer<QWidget>(answer)] {
        if (!answer || !answer->isVisible())
            return;
        // The windows it stands on come back from the task bar too.
        for (QWidget* below = answer->parentWidget() ? answer->parentWidget()->window() : nullptr; below;
             below = below->parentWidget() ? below->parentWidget()->window() : nullptr) {
            if (below->windowState() & Qt::WindowMinimized)
                below->setWindowState(below->windowState() & ~Qt::WindowMinimized);
        }
        korvaneBringWindowForward(answer);
    };
    bringAnswerForward();
    // The desktop activates a window it maps or restores once it gets to it, which may be after
    // the answer was brought forward: the answer takes the keyboard back then, once.
    if (window) {
        delete m_answerKeepsKeyboard.data();
        m_answerKeepsKeyboard = new NextActivation(window, bringAnswerForward);
    }
}

QWidget* KorvaneMenuAppDelegate::windowThatWaits() const
{
    // Of the windows open over the settings window (the panels, which stay on top of it; its
    // sheets and questions), the one the user had in front last.
    const QWidget* settings = settingsWindow();
    QList<QWidget*> open;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window != settings && isWorkWindow(window))
            open.append(window);
    }
    const auto* order = static_cast<const WindowOrder*>(m_windowOrder);
    QWidget* front = order->latest(open);
    // A window with a question or a sheet open over it can only answer through that: the newest
    // of them, and of the questions over that in turn.
    QList<QWidget*> seen;
    while (front && !seen.contains(front)) {
        seen.append(front);
        const QList<QWidget*> over = modalOver(front);
        if (over.isEmpty())
            break;
        front = order->latest(over);
    }
    return front;
}

bool KorvaneMenuAppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    // Without a tray the settings window is the application's only face: closing it (its title
    // bar's button, the window manager's key; nothing of ours closes it) asks to quit, and the
    // window stays until the quit ends the application. Cancel in the quit panel keeps it open.
    // With a tray, closing it only hides it.
    if (event->type() == QEvent::Close && m_launched && !m_testHost && !m_statusItem
        && m_settingsWindow && watched == m_settingsWindow->window()) {
        event->ignore();
        requestQuit();
        return true;
    }
    return QObject::eventFilter(watched, event);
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
    m_quit->request();
}

KorvaneMenuAppDelegate::TerminateReply KorvaneMenuAppDelegate::requestTermination()
{
    if (m_testHost || m_quit->stage() == KorvaneQuit::Stage::done) {
        exitProcess(0);
        return TerminateReply::now;
    }
    // Never held up by a question: the quit as it stands goes on to stop Korvane.
    m_quit->terminate();
    return TerminateReply::later;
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

#include "moc_KorvaneMenuAppDelegate.cpp"
