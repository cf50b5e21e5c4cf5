#include "KorvaneBusyNote.h"
#include "KorvaneDiagnosticsWidgets.h"
#include "KorvaneLabel.h"
#include "KorvaneFeedbackView.h"
#include "KorvaneFormField.h"
#include "KorvaneGlobalHotKeyController.h"
#include "KorvaneLoginApprovalContent.h"
#include "KorvaneLoginPromptPresenter.h"
#include "KorvaneMenuAppDelegate.h"
#include "KorvaneNewProfileModalView.h"
#include "KorvaneTestTime.h"
#include "KorvaneUrlOpener.h"
#include "KorvanePanel.h"
#include "KorvanePlainText.h"
#include "KorvaneProfileEditorView.h"
#include "KorvaneProminentButton.h"
#include "KorvaneQuitConfirmationModalView.h"
#include "KorvaneQuitConfirmationPresenter.h"
#include "KorvaneRestartRouterModalView.h"
#include "KorvaneRestartRouterPresenter.h"
#include "KorvaneSettingsWindow.h"
#include "KorvaneStoreFakes.h"
#include "KorvaneStoreTestData.h"
#include "KorvaneTunnelEditorSheet.h"
#include "KorvaneTestMain.h"
#include "KorvaneUserNotificationSink.h"

#include <QCoro/QCoroTask>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <QWindow>

using namespace Qt::StringLiterals;
using namespace KorvaneStoreFakes;

namespace {

class FakeStatusItem final : public KorvaneStatusItem {
public:
    explicit FakeStatusItem(int& invalidations) : m_invalidations(invalidations) { }
    bool popoverShown = false;
    KorvaneStatusItemActions actions;

    bool isPopoverShown() const override { return popoverShown; }
    void invalidate() override { ++m_invalidations; }

private:
    int& m_invalidations;
};

class FakeSettingsWindow final : public KorvaneSettingsWindowPresenting {
public:
    explicit FakeSettingsWindow(KorvaneStore& store) : m_store(store)
    {
        widget->setWindowTitle(u"Korvane Settings"_s);
        widget->resize(300, 200);
    }
    QWidget* window() const override { return widget.get(); }
    void showWindow() override
    {
        shownWith.append(m_store.requestedSettingsSection());
        m_store.setRequestedSettingsSection(std::nullopt);
        widget->show();
    }

    std::unique_ptr<QWidget> widget = std::make_unique<QWidget>();
    QList<std::optional<KorvaneSettingsSelection>> shownWith;

private:
    KorvaneStore& m_store;
};

// Records what the application asks of a panel: "present:<id>", "close" and "saving" (the quit
// panel shows that its quit waits for changes being saved).
class RecordingPanels final : public KorvaneLoginPromptPresenting,
                              public KorvaneRestartRouterPresenting,
                              public KorvaneQuitConfirmationPresenting {
public:
    QStringList calls;
    std::function<void()> confirm;
    // The quit panel is open: presented, and neither closed nor cancelled since.
    bool quitShown = false;

    // The user cancels the quit panel (it closes itself).
    void cancelQuit() { quitShown = false; }

    void present(KorvaneStore&, const KorvaneLoginPrompt& prompt) override
    {
        calls.append(u"login:"_s + prompt.profileName);
    }
    void present(KorvaneStore&, const KorvaneRouterRestartPrompt& prompt) override
    {
        calls.append(u"restart:"_s + prompt.title);
    }
    void present(KorvaneStore&, std::function<void()> onConfirm) override
    {
        calls.append(u"quit"_s);
        confirm = std::move(onConfirm);
        quitShown = true;
    }
    void closeShown() override
    {
        calls.append(u"close"_s);
        quitShown = false;
    }
    bool isShown() const override { return quitShown; }
    void showSavingChanges() override { calls.append(u"saving"_s); }
};

// One application on fakes: the store of the store tests' harness, with the delegate's sink.
struct App {
    Harness harness;
    std::shared_ptr<RecordingPanels> panels = std::make_shared<RecordingPanels>();
    FakeStatusItem* statusItem = nullptr;
    FakeSettingsWindow* settingsWindow = nullptr;
    int statusItemsMade = 0;
    int settingsWindowsMade = 0;
    int statusItemInvalidations = 0;
    bool withTray = true;
    // The application's own panels instead of the recording ones.
    bool realPanels = false;
    // The application's own settings window instead of the fake one.
    bool realSettingsWindow = false;
    QList<int> exits;
    // The application's panels, as the status item is given them.
    KorvanePresenters presenters;
    std::unique_ptr<KorvaneMenuAppDelegate> delegate;

    KorvaneMenuAppDelegate& build(bool testHost = false)
    {
        KorvaneApplicationOptions options;
        options.testHost = testHost;
        options.preferences = harness.preferences.get();
        options.loginItem = std::make_shared<NoLoginItem>();
        options.notificationSink = std::make_shared<KorvaneUserNotificationSink>(QDBusConnection(u"no bus"_s));
        // The harness's store posts its notifications to the harness's recorder.
        options.makeStore = [this](KorvaneAppPreferences&, std::shared_ptr<KorvaneNotificationSink>) {
            harness.build();
            return std::move(harness.store);
        };
        options.views.makeStatusItem = [this](KorvaneStore&, KorvaneAppPreferences&, const KorvanePresenters& shared,
                                              KorvaneStatusItemActions actions) -> std::unique_ptr<KorvaneStatusItem> {
            ++statusItemsMade;
            presenters = shared;
            if (!withTray)
                return nullptr;
            auto item = std::make_unique<FakeStatusItem>(statusItemInvalidations);
            item->actions = std::move(actions);
            statusItem = item.get();
            return item;
        };
        if (!realSettingsWindow)
            options.views.makeSettingsWindow = [this](KorvaneStore& store, KorvaneAppPreferences&, KorvaneUpdating&,
                                                      const KorvanePresenters&, KorvaneGlobalHotKeyController*) {
                ++settingsWindowsMade;
                auto window = std::make_unique<FakeSettingsWindow>(store);
                settingsWindow = window.get();
                return window;
            };
        if (!realPanels) {
            options.views.presenters.loginPrompt = panels;
            options.views.presenters.restartRouter = panels;
            options.views.presenters.quitConfirmation = panels;
        }
        options.exitProcess = [this](int status) { exits.append(status); };
        // The sink has no bus here; it says so once, at launch.
        if (!testHost)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Desktop notifications are off"_s));
        delegate = std::make_unique<KorvaneMenuAppDelegate>(std::move(options));
        return *delegate;
    }

    KorvaneStore& store() { return delegate->store(); }
    QStringList messages() const
    {
        QStringList lines;
        for (const auto& entry : delegate->store().runtimeLog())
            lines.append(entry.message);
        return lines;
    }
};

KorvaneLoginPrompt loginPrompt(const QString& profile)
{
    return KorvaneLoginPrompt{QUuid::createUuid(), profile, profile, {}, {}, {}, QUrl(u"https://login.example/a"_s)};
}

// The open panels with this title, once closed ones have gone.
QList<KorvanePanel*> openPanels(const QString& title)
{
    Harness::settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QList<KorvanePanel*> panels;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* panel = qobject_cast<KorvanePanel*>(window);
        if (panel && panel->isVisible() && panel->windowTitle() == title)
            panels.append(panel);
    }
    return panels;
}

template <typename Content>
Content* onlyContent(const QString& title)
{
    const auto panels = openPanels(title);
    return panels.size() == 1 ? qobject_cast<Content*>(panels.first()->content()) : nullptr;
}

// What the user left unsaved in the settings window before quitting.
enum class Input { none, profileEdits, settingsPage, feedback, sheet };

// A document with a profile for each listed one that the editor can save as it is.
KorvaneEditableConfig savableDocument(const QList<KorvaneProfile>& profiles)
{
    KorvaneEditableConfig document = KorvaneEditableConfig::emptyForFirstProfile();
    for (const KorvaneProfile& profile : profiles) {
        KorvaneProfileDraft draft = KorvaneProfileDraft::empty(1);
        draft.name = profile.name;
        draft.suffixesText = u"."_s + profile.name + u".ts.net"_s;
        document.profiles.insert(profile.name, *draft.makeProfile(std::nullopt));
    }
    return document;
}

// The settings window's "Discard your changes?", while it is shown.
QMessageBox* shownDiscardQuestion(QWidget* window)
{
    for (QMessageBox* box : window->findChildren<QMessageBox*>(u"settings.discardDialog"_s)) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

// Clicks the button of the question that says `text`.
bool answerDiscardQuestion(QMessageBox* box, const QString& text)
{
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text) {
            button->click();
            return true;
        }
    }
    return false;
}

// An application on fakes with its own settings window, shown, over two saved profiles.
struct WindowApp {
    App app;
    QWidget* window = nullptr;
    KorvaneSettingsWindowView* view = nullptr;

    bool launch()
    {
        app.realSettingsWindow = true;
        app.harness.preferences->setStartServiceOnLaunch(false);
        const QList<KorvaneProfile> list{KorvaneStoreTestData::profile(u"alpha"_s, true),
                                         KorvaneStoreTestData::profile(u"zulu"_s, true)};
        app.harness.api->serveOnline(list);
        app.harness.api->editableConfig.result = savableDocument(list);
        KorvaneMenuAppDelegate& delegate = app.build();
        delegate.applicationDidFinishLaunching();
        QCoro::waitFor(app.store().refresh());
        delegate.showSettingsWindow();
        window = delegate.settingsWindow();
        view = window ? window->findChild<KorvaneSettingsWindowView*>() : nullptr;
        return view && QTest::qWaitFor([this] { return view->hasAppeared(); }, korvaneTestWait(10000));
    }
    void choose(const QString& key) { view->findChild<QAbstractButton*>(u"settings.sidebar:"_s + key)->click(); }
    // Types into the shown profile editor, or into a field of the Settings page (which stays
    // shown); the page that holds the input then.
    std::optional<KorvaneSettingsSelection> type(Input input)
    {
        if (input == Input::sheet) {
            // A sheet of the page, as the tunnel and publication editors are.
            auto* sheet = new QDialog(view);
            sheet->setObjectName(u"test.sheet"_s);
            sheet->setWindowModality(Qt::WindowModal);
            sheet->open();
            return view->selection();
        }
        if (input == Input::profileEdits) {
            auto* editor = qobject_cast<KorvaneProfileEditorView*>(view->page());
            if (!editor)
                return std::nullopt;
            QTest::keyClicks(editor->displayNameField()->editor(), u"HQ "_s);
            return KorvaneSettingsSelection::profile(u"alpha"_s);
        }
        choose(u"settings"_s);
        auto* form = view->page()->findChild<KorvaneFormField*>(u"settings.router:httpProxy"_s);
        auto* field = form ? form->findChild<QLineEdit*>() : nullptr;
        if (!field || !QTest::qWaitFor([field] { return field->isEnabled(); }, korvaneTestWait(5000)))
            return std::nullopt;
        // Another port that the form accepts, so that a save can write it.
        field->selectAll();
        QTest::keyClicks(field, u"127.0.0.1:43999"_s);
        return KorvaneSettingsSelection::settings();
    }
    // Saves what type() typed, as its page's save action does; the service then holds the
    // document the save writes, as a refresh reads it back (unless it refuses the save).
    void save(Input input, bool accepted = true)
    {
        if (input == Input::sheet) {
            // Its save ended: the sheet closes.
            view->findChild<QDialog*>(u"test.sheet"_s)->accept();
            return;
        }
        KorvaneStore& store = app.store();
        KorvaneEditableConfig written = *store.editableConfig();
        if (input == Input::profileEdits) {
            const KorvaneProfileDraft& draft = store.editors().profileDraft();
            written.profiles.insert(*draft.originalName,
                                    *draft.makeProfile(written.profiles.value(*draft.originalName)));
            store.editors().saveProfileDraft();
        } else {
            written.router = *store.editors().routerDraft().makeRouter();
            store.editors().saveRouterDraft();
        }
        if (accepted)
            app.harness.api->editableConfig.result = written;
    }
    // Lets the store's quit run to its end, the grace after its shutdown request included.
    bool quitEnds()
    {
        return QTest::qWaitFor([this] {
            app.harness.advance(std::chrono::milliseconds(20));
            return !app.exits.isEmpty();
        }, korvaneTestWait(15000));
    }
};

// Where the user is when a question opens or a panel is called, for the keyboard table.
enum class KeyboardCase { discardFromSidebar, keepEditingFromSidebar, keepEditingBeforeQuit, feedbackSent,
                          wizardKeepEditing, secondStartOverQuitPanel, secondStartOverDiscardQuestion,
                          secondStartOverSheetQuestion, secondStartOverLoginApproval, secondStartOverWizardQuestion };

// The first control of a page, where the keyboard starts in it: the first one Tab reaches that
// is not a scrolling frame.
QWidget* firstControlOf(QWidget* page)
{
    for (QWidget* at = page->nextInFocusChain(); at && at != page; at = at->nextInFocusChain()) {
        if (page->isAncestorOf(at) && (at->focusPolicy() & Qt::TabFocus) && at->isVisibleTo(page) && at->isEnabled()
            && !qobject_cast<QAbstractScrollArea*>(at))
            return at;
    }
    return nullptr;
}

// Answers the question box with the keys alone, once it is the active window: Tab to the button
// titled `answer`, then Return.
bool answerWithKeys(QMessageBox* box, const QString& answer)
{
    if (!box)
        return false;
    // As the desktop activates a question box it shows.
    box->activateWindow();
    if (!QTest::qWaitFor([box] { return QApplication::activeWindow() == box; }, korvaneTestWait(5000)))
        return false;
    QAbstractButton* target = nullptr;
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == answer)
            target = button;
    }
    for (int step = 0; target && step < 6 && QApplication::focusWidget() != target; ++step)
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box, Qt::Key_Tab);
    if (!target || QApplication::focusWidget() != target)
        return false;
    QTest::keyClick(target, Qt::Key_Return);
    return QTest::qWaitFor([box] { return !box->isVisible(); }, korvaneTestWait(5000));
}

QString describeFocus()
{
    QWidget* focus = QApplication::focusWidget();
    QWidget* active = QApplication::activeWindow();
    return u"focus %1 in %2, active %3"_s.arg(focus ? focus->objectName() + u":"_s + focus->metaObject()->className()
                                                     : u"none"_s,
                                             focus ? focus->window()->windowTitle() : u"-"_s,
                                             active ? active->windowTitle() : u"none"_s);
}

} // namespace

Q_DECLARE_METATYPE(Input)
Q_DECLARE_METATYPE(KeyboardCase)

class TestKorvaneMenuAppDelegate : public QObject {
    Q_OBJECT

private slots:
    void launchWithStartupDisabled_data();
    void launchWithStartupDisabled();
    void launchStartsTheService();
    void testHostShowsAndStartsNothing();
    void refusedLinksReachTheActivityLog();
    void withoutTrayTheSettingsWindowOpens();
    void withoutTrayTheWindowWaitsForTheStartUp();
    void promptsFollowTheStore();
    void quitAsksFirstAndStopsTheServiceOnce();
    void standardPanelsFollowTheStore();
    void standardQuitPanelConfirmsIntoTheQuitRoad();
    void finalTeardownRunsOnce();
    void quitKeepsOneTimeBudget();
    void quitAsksBeforeUnsavedInputIsLost_data();
    void quitAsksBeforeUnsavedInputIsLost();
    void terminationByTheSystemIsNotHeldByUnsavedInput();
    void quitAsksNothingAboutInputBeingSaved_data();
    void quitAsksNothingAboutInputBeingSaved();
    void anOpenQuitQuestionFollowsTheSave_data();
    void anOpenQuitQuestionFollowsTheSave();
    void onceQuittingHasBegunNothingAsks_data();
    void onceQuittingHasBegunNothingAsks();
    void aConfirmedQuitFollowsTheSaveItCountedAsSent_data();
    void aConfirmedQuitFollowsTheSaveItCountedAsSent();
    void laterQuitsJoinTheConfirmedQuit_data();
    void laterQuitsJoinTheConfirmedQuit();
    void aConfirmedQuitAsksOnlyAboutARefusal_data();
    void aConfirmedQuitAsksOnlyAboutARefusal();
    void quitAsksNothingAboutATunnelBeingSaved();
    void quitAsksAboutWhatTheWizardHolds_data();
    void quitAsksAboutWhatTheWizardHolds();
    void closingTheSettingsWindow_data();
    void closingTheSettingsWindow();
    void ctrlQStartsTheQuitInEveryWindow();
    void aCalledWindowLeavesMinimised_data();
    void aCalledWindowLeavesMinimised();
    void visibilityRule();
    void failureNotificationsWhileTheUserIsElsewhere_data();
    void failureNotificationsWhileTheUserIsElsewhere();
    void settingsWindowOpensOnAPageOnce();
    void keyboardStaysWhereTheUserWorks_data();
    void keyboardStaysWhereTheUserWorks();
};

// The tests run on the offscreen platform, where no global shortcut can be grabbed: the log says
// so once, when a shortcut is chosen.
void TestKorvaneMenuAppDelegate::launchWithStartupDisabled_data()
{
    QTest::addColumn<QString>("shortcut");
    QTest::addColumn<QStringList>("lines");
    const QString startupDisabled = u"[APP] automatic local service startup is disabled in Settings"_s;
    QTest::newRow("a shortcut chosen")
        << KorvaneAppPreferences::defaultShortcutID
        << QStringList{u"[APP] global shortcut unavailable: it needs an X11 session or XWayland, and the display "
                       "platform is \"offscreen\""_s,
                       startupDisabled};
    QTest::newRow("shortcut off") << KorvaneAppPreferences::offShortcutID << QStringList{startupDisabled};
}

void TestKorvaneMenuAppDelegate::launchWithStartupDisabled()
{
    QFETCH(QString, shortcut);
    QFETCH(QStringList, lines);
    App app;
    app.harness.preferences->setStartServiceOnLaunch(false);
    app.harness.preferences->setSettingsShortcutID(shortcut);
    KorvaneMenuAppDelegate& delegate = app.build();
    QVERIFY(!QGuiApplication::quitOnLastWindowClosed());
    delegate.applicationDidFinishLaunching();
    Harness::settle();

    QStringList logged = app.messages();
    QVERIFY(logged.takeFirst().startsWith(u"[APP] session started: "_s));
    QCOMPARE(logged, lines);
    QCOMPARE(app.harness.runtime->launches, 0);
    QCOMPARE(app.harness.api->healthChecks, 0);
    QCOMPARE(app.statusItemsMade, 1);
    QCOMPARE(app.settingsWindowsMade, 0);
}

void TestKorvaneMenuAppDelegate::launchStartsTheService()
{
    App app;
    app.harness.api->serveOnline();
    KorvaneMenuAppDelegate& delegate = app.build();
    delegate.applicationDidFinishLaunching();
    app.harness.advance(std::chrono::seconds(1));
    QCOMPARE(app.store().serviceState(), KorvaneServiceState::online());
    QVERIFY(app.messages().contains(u"[APP] automatic local service startup requested"_s));
    QVERIFY(app.messages().constFirst().startsWith(u"[APP] session started: "_s));

    // The status item's commands reach the application. (Launch showed the prompts it found:
    // none, so each panel was told to close.)
    QCOMPARE(app.panels->calls, (QStringList{u"close"_s, u"close"_s}));
    app.panels->calls.clear();
    app.statusItem->actions.openSettingsSection(KorvaneSettingsSelection::about());
    QCOMPARE(app.settingsWindow->shownWith, QList<std::optional<KorvaneSettingsSelection>>{KorvaneSettingsSelection::about()});
    app.statusItem->actions.requestQuit();
    QCOMPARE(app.panels->calls, QStringList{u"quit"_s});
}

// A link the opener refuses (or the desktop did not open) is recorded in the activity log while
// the application runs, and nowhere once it has gone.
void TestKorvaneMenuAppDelegate::refusedLinksReachTheActivityLog()
{
    {
        App app;
        app.harness.preferences->setStartServiceOnLaunch(false);
        KorvaneMenuAppDelegate& delegate = app.build();
        delegate.applicationDidFinishLaunching();
        Harness::settle();
        KorvaneUrlOpener::open(QUrl(u"file:///etc/passwd"_s));
        QTRY_VERIFY(app.messages().contains(KorvaneUrlOpener::refusalLine(QUrl(u"file:///etc/passwd"_s))));
    }
    // Without the application the line goes to the console.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^\\[GUI\\] refused to open a link"_s));
    KorvaneUrlOpener::open(QUrl(u"file:///etc/passwd"_s));
}

void TestKorvaneMenuAppDelegate::testHostShowsAndStartsNothing()
{
    App app;
    app.harness.api->serveOnline();
    KorvaneMenuAppDelegate& delegate = app.build(true);
    delegate.applicationDidFinishLaunching();
    app.harness.advance(std::chrono::seconds(1));
    QCOMPARE(app.statusItemsMade, 0);
    QCOMPARE(app.harness.log->loads, 0);
    QCOMPARE(app.harness.api->healthChecks, 0);
    QVERIFY(app.panels->calls.isEmpty());

    // The shortcut still opens the settings window.
    QVERIFY(delegate.hotKeyController().onTrigger);
    delegate.hotKeyController().onTrigger();
    QCOMPARE(app.settingsWindowsMade, 1);

    QCOMPARE(delegate.requestTermination(), KorvaneMenuAppDelegate::TerminateReply::now);
    QCOMPARE(app.exits, QList<int>{0});
    QVERIFY(!app.store().isQuitting());
    delegate.applicationWillTerminate();
    QCOMPARE(app.harness.runtime->immediateTerminations, 0);
}

void TestKorvaneMenuAppDelegate::withoutTrayTheSettingsWindowOpens()
{
    App app;
    app.withTray = false;
    app.harness.preferences->setStartServiceOnLaunch(false);
    KorvaneMenuAppDelegate& delegate = app.build();
    delegate.applicationDidFinishLaunching();
    QTRY_COMPARE(app.settingsWindowsMade, 1);
    QVERIFY(app.settingsWindow->widget->isVisible());
    Harness::settle();
    const QStringList lines = app.messages();
    // The session, the global shortcut that the offscreen platform cannot have, the missing tray,
    // the start-up left off.
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines.at(0).startsWith(u"[APP] session started: "_s));
    QCOMPARE(lines.at(2), KorvaneMenuAppDelegate::noTrayLine);
}

// Without a tray the settings window opens beside the start-up. The service's port answers nothing
// until the service has started; the window waits for what the start-up's first refresh brings in
// and then shows the first profile in its own order, with the keyboard on that page.
void TestKorvaneMenuAppDelegate::withoutTrayTheWindowWaitsForTheStartUp()
{
    App app;
    app.withTray = false;
    app.realSettingsWindow = true;
    // "home" is the document's first profile, "work" the window's.
    const QList<KorvaneProfile> list{KorvaneStoreTestData::profile(u"home"_s, true),
                                     KorvaneStoreTestData::profile(u"work"_s, true)};
    app.harness.api->serveOnline(list);
    app.harness.api->editableConfig.result = savableDocument(list);
    const KorvaneAPIResult<QList<KorvaneProfile>> started = app.harness.api->profiles.result;
    app.harness.api->profiles.result = std::unexpected(KorvaneAPIFailure::localServiceUnavailable());
    app.harness.api->holdHealth = true;
    KorvaneMenuAppDelegate& delegate = app.build();
    delegate.applicationDidFinishLaunching();
    QTRY_VERIFY(delegate.settingsWindow() && delegate.settingsWindow()->isVisible());
    auto* view = delegate.settingsWindow()->findChild<KorvaneSettingsWindowView*>();
    QVERIFY(view);
    QTRY_VERIFY(!app.harness.api->healthWaiting.empty());
    Harness::settle();
    QVERIFY(!view->hasAppeared());

    app.harness.api->profiles.result = started;
    app.harness.api->releaseHealth();
    QTRY_VERIFY(view->hasAppeared());
    QCOMPARE(view->selection(), KorvaneSettingsSelection::profile(u"work"_s));
    QVERIFY(QTest::qWaitForWindowActive(delegate.settingsWindow()));
    QTRY_VERIFY(QApplication::focusWidget() && view->page()->isAncestorOf(QApplication::focusWidget()));
}

void TestKorvaneMenuAppDelegate::promptsFollowTheStore()
{
    App app;
    app.harness.preferences->setStartServiceOnLaunch(false);
    KorvaneMenuAppDelegate& delegate = app.build();
    // A prompt held before launch shows at launch.
    delegate.store().setLoginPrompt(loginPrompt(u"work"_s));
    QVERIFY(app.panels->calls.isEmpty());
    delegate.applicationDidFinishLaunching();
    QCOMPARE(app.panels->calls, (QStringList{u"login:work"_s, u"close"_s}));

    app.panels->calls.clear();
    const KorvaneLoginPrompt home = loginPrompt(u"home"_s);
    delegate.store().setLoginPrompt(home);
    // A late close of the old panel withdraws only its own prompt: the newer one stays.
    delegate.store().dismissLoginPrompt(QUuid::createUuid());
    QCOMPARE(delegate.store().loginPrompt(), home);
    delegate.store().dismissLoginPrompt(home.id);
    delegate.store().setRouterRestartPrompt(KorvaneRouterRestartPrompt{QUuid::createUuid(), u"Restart"_s, u"now"_s});
    delegate.store().setRouterRestartPrompt(std::nullopt);
    QCOMPARE(app.panels->calls, (QStringList{u"login:home"_s, u"close"_s, u"restart:Restart"_s, u"close"_s}));
}

void TestKorvaneMenuAppDelegate::quitAsksFirstAndStopsTheServiceOnce()
{
    App app;
    app.harness.api->serveOnline();
    KorvaneMenuAppDelegate& delegate = app.build();
    delegate.applicationDidFinishLaunching();
    app.harness.advance(std::chrono::seconds(1));
    QCOMPARE(app.store().serviceState(), KorvaneServiceState::online());
    app.panels->calls.clear();

    delegate.requestQuit();
    QCOMPARE(app.panels->calls, QStringList{u"quit"_s});
    QVERIFY(!app.store().isQuitting());

    // Confirming closes the panel and starts the quit road; the service is asked to stop and
    // the answer is held, so a second termination request arrives while the first waits.
    app.harness.api->shutdownEndpoint.hold = true;
    app.panels->confirm();
    QCOMPARE(app.panels->calls, (QStringList{u"quit"_s, u"close"_s}));
    QVERIFY(app.store().isQuitting());
    QCOMPARE(delegate.requestTermination(), KorvaneMenuAppDelegate::TerminateReply::later);
    Harness::settle();
    QVERIFY(app.exits.isEmpty());

    app.harness.api->shutdownEndpoint.release();
    app.harness.advance(std::chrono::seconds(1));
    QCOMPARE(app.harness.api->shutdownEndpoint.calls, 1);
    QCOMPARE(app.harness.runtime->shutdowns, 1);
    QCOMPARE(app.exits, (QList<int>{0, 0}));
    QVERIFY(delegate.isCompletingTerminateRequest());
    QVERIFY(!app.harness.pac->enabled);

    // After the road has ended, the next request ends at once.
    QCOMPARE(delegate.requestTermination(), KorvaneMenuAppDelegate::TerminateReply::now);
    QCOMPARE(app.exits.size(), 3);
    QCOMPARE(app.harness.api->shutdownEndpoint.calls, 1);
}

// The application's own login and restart panels on the store's prompts: a newer prompt replaces
// the panel and stays in the store; leaving a panel withdraws its prompt and closes it.
void TestKorvaneMenuAppDelegate::standardPanelsFollowTheStore()
{
    App app;
    app.realPanels = true;
    app.harness.preferences->setStartServiceOnLaunch(false);
    KorvaneMenuAppDelegate& delegate = app.build();
    delegate.applicationDidFinishLaunching();
    const QString loginTitle = KorvaneLoginPromptPresenter::panelTitle();

    const KorvaneLoginPrompt work = loginPrompt(u"work"_s);
    const KorvaneLoginPrompt home = loginPrompt(u"home"_s);
    app.store().setLoginPrompt(work);
    QCOMPARE(onlyContent<KorvaneLoginApprovalContent>(loginTitle)->prompt(), work);
    app.store().setLoginPrompt(home);
    QCOMPARE(onlyContent<KorvaneLoginApprovalContent>(loginTitle)->prompt(), home);
    QCOMPARE(app.store().loginPrompt(), home);
    onlyContent<KorvaneLoginApprovalContent>(loginTitle)->cancelButton()->click();
    QCOMPARE(app.store().loginPrompt(), std::nullopt);
    QVERIFY(openPanels(loginTitle).isEmpty());

    const QString restartTitle = KorvaneRestartRouterPresenter::panelTitle();
    const KorvaneRouterRestartPrompt first{QUuid::createUuid(), u"Restart router?"_s, u"first"_s};
    const KorvaneRouterRestartPrompt second{QUuid::createUuid(), u"Restart router?"_s, u"second"_s};
    app.store().setRouterRestartPrompt(first);
    app.store().setRouterRestartPrompt(second);
    QCOMPARE(onlyContent<KorvaneRestartRouterModalView>(restartTitle)->prompt(), second);
    QCOMPARE(app.store().routerRestartPrompt(), second);
    onlyContent<KorvaneRestartRouterModalView>(restartTitle)->nextRestartButton()->click();
    QCOMPARE(app.store().routerRestartPrompt(), std::nullopt);
    QCOMPARE(app.store().lastActionMessage(), u"Changes saved. They will apply on the next router restart."_s);
    QVERIFY(openPanels(restartTitle).isEmpty());

    // Whatever withdraws a prompt closes its panel.
    app.store().setLoginPrompt(work);
    QCOMPARE(openPanels(loginTitle).size(), 1);
    app.store().setLoginPrompt(std::nullopt);
    QVERIFY(openPanels(loginTitle).isEmpty());
}

// The quit command opens the application's quit panel; cancelling leaves everything running, and
// "Quit Korvane" closes the panel and takes the quit road.
void TestKorvaneMenuAppDelegate::standardQuitPanelConfirmsIntoTheQuitRoad()
{
    App app;
    app.realPanels = true;
    app.harness.preferences->setStartServiceOnLaunch(false);
    KorvaneMenuAppDelegate& delegate = app.build();
    delegate.applicationDidFinishLaunching();
    const QString title = KorvaneQuitConfirmationPresenter::panelTitle();

    app.statusItem->actions.requestQuit();
    onlyContent<KorvaneQuitConfirmationModalView>(title)->cancelButton()->click();
    QVERIFY(openPanels(title).isEmpty());
    QVERIFY(!app.store().isQuitting());

    app.statusItem->actions.requestQuit();
    onlyContent<KorvaneQuitConfirmationModalView>(title)->quitButton()->click();
    QVERIFY(openPanels(title).isEmpty());
    QVERIFY(app.store().isQuitting());
    app.harness.advance(std::chrono::seconds(5));
    QCOMPARE(app.exits, QList<int>{0});
}

void TestKorvaneMenuAppDelegate::finalTeardownRunsOnce()
{
    App app;
    app.harness.api->serveOnline();
    KorvaneMenuAppDelegate& delegate = app.build();
    delegate.applicationDidFinishLaunching();
    app.harness.advance(std::chrono::seconds(1));
    QVERIFY(app.harness.pac->enabled);

    delegate.applicationWillTerminate();
    QCOMPARE(app.statusItemInvalidations, 1);
    QCOMPARE(delegate.statusItem(), nullptr);
    QCOMPARE(app.harness.runtime->immediateTerminations, 1);
    QVERIFY(!app.harness.pac->enabled);
    // Once is enough.
    delegate.applicationWillTerminate();
    QCOMPARE(app.harness.runtime->immediateTerminations, 1);
    QCOMPARE(app.statusItemInvalidations, 1);
}

// The whole road out (the quit, the last-moment teardown and the end of the delegate) with proxy
// tools that hang and a keyring that does not answer stays within the store's one time budget;
// the switch-off is handed over first, and what the keyring had not stored is in the history.
void TestKorvaneMenuAppDelegate::quitKeepsOneTimeBudget()
{
    using namespace std::chrono_literals;
    App app;
    app.harness.quitTimeLimit = 1500ms;
    app.harness.pac->url = u"http://127.0.0.1:43180/proxy.pac"_s;
    app.harness.pac->enabled = true;
    app.harness.pac->delay = 3s;
    const auto keyring = std::make_shared<SlowTunnelSecrets>(10s);
    app.harness.keyring = keyring;
    // The service's answer lists the tunnel as the save writes it.
    KorvaneTunnel saved = KorvaneStoreTestData::tunnel(u"db"_s, u"listening"_s);
    saved.profile = u"work"_s;
    saved.mode = u"ssh"_s;
    saved.target = u"db.internal:5432"_s;
    saved.sshBastion = u"bastion"_s;
    saved.sshUser = u"ops"_s;
    saved.sshAuth = u"password"_s;
    app.harness.api->tunnelOperation.result = QList<KorvaneTunnel>{saved};
    app.harness.preferences->setStartServiceOnLaunch(false);
    KorvaneMenuAppDelegate& delegate = app.build();
    delegate.applicationDidFinishLaunching();
    Harness::settle();
    KorvaneTunnelDraft draft;
    draft.name = u"db"_s;
    draft.profile = u"work"_s;
    draft.target = u"db.internal:5432"_s;
    draft.useSSH = true;
    draft.sshAuth = KorvaneTunnelSSHAuth::password;
    draft.bastion = u"bastion"_s;
    draft.sshUser = u"ops"_s;
    draft.password = u"pw"_s;
    auto saving = app.store().saveTunnelDraft(draft);
    QTRY_COMPARE_WITH_TIMEOUT(keyring->pending, 1, korvaneTestWait(5000));

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(delegate.requestTermination(), KorvaneMenuAppDelegate::TerminateReply::later);
    // Without waiting for the keyring's 10 s.
    QTRY_COMPARE_WITH_TIMEOUT(app.harness.pac->started.load(), 1, korvaneTestWait(3000));
    QTRY_COMPARE_WITH_TIMEOUT(app.exits, QList<int>{0}, korvaneTestWait(10000));
    delegate.applicationWillTerminate();
    app.delegate.reset();
    const qint64 total = clock.elapsed();
    // The quit's budget, and a little more for a loaded machine (more in an instrumented build).
    QVERIFY2(total < 1500 + korvaneTestWait(500), qPrintable(QString::number(total)));

    QStringList stored;
    for (const auto& entry : std::as_const(app.harness.log->stored))
        stored.append(entry.message);
    QCOMPARE(stored.filter(u"[PAC] deactivate during"_s).size(), 2);
    QCOMPARE(stored.filter(u"[APP] tunnel db: the system keyring had not stored its password"_s).size(), 1);
    // The keyring answers at last, and what waited for it ends before the test does.
    keyring->answerNow();
    QTRY_VERIFY(saving.isReady());
}

// Quit from the tray (menu or popover footer) with input left unsaved in the settings window:
// the window comes forward on the page that holds it and asks "Discard your changes?" before the
// quit panel. "Discard" goes on to the quit panel; "Keep Editing" quits nothing. The input is left
// as it is either way (only the quit itself ends it).
void TestKorvaneMenuAppDelegate::quitAsksBeforeUnsavedInputIsLost_data()
{
    QTest::addColumn<Input>("input");
    QTest::addColumn<bool>("discard");
    QTest::newRow("nothing unsaved") << Input::none << true;
    const QList<std::pair<const char*, Input>> inputs = {
        {"profile edits in the shown editor", Input::profileEdits},
        {"Settings page edits, then Logs chosen and the window closed", Input::settingsPage},
        {"Feedback typed, then About chosen", Input::feedback},
    };
    for (const auto& [name, input] : inputs) {
        QTest::addRow("%s, Discard", name) << input << true;
        QTest::addRow("%s, Keep Editing", name) << input << false;
    }
}

void TestKorvaneMenuAppDelegate::quitAsksBeforeUnsavedInputIsLost()
{
    QFETCH(Input, input);
    QFETCH(bool, discard);
    WindowApp fixture;
    QVERIFY(fixture.launch());
    App& app = fixture.app;
    KorvaneSettingsWindowView* view = fixture.view;
    QCOMPARE(view->selection(), KorvaneSettingsSelection::profile(u"alpha"_s));

    std::function<bool()> inputKept = [] { return true; };
    std::optional<KorvaneSettingsSelection> holding;
    switch (input) {
    case Input::none:
    case Input::sheet: // (no row of this table)
        break;
    case Input::profileEdits: {
        auto* editor = qobject_cast<KorvaneProfileEditorView*>(view->page());
        QVERIFY(editor);
        QTest::keyClicks(editor->displayNameField()->editor(), u"HQ "_s);
        QVERIFY(app.store().editors().draftHoldsUnsavedEdits());
        inputKept = [&app, typed = app.store().editors().profileDraft()] {
            return app.store().editors().profileDraft() == typed;
        };
        holding = KorvaneSettingsSelection::profile(u"alpha"_s);
        break;
    }
    case Input::settingsPage: {
        fixture.choose(u"settings"_s);
        auto* form = view->page()->findChild<KorvaneFormField*>(u"settings.router:httpProxy"_s);
        auto* field = form ? form->findChild<QLineEdit*>() : nullptr;
        QVERIFY(field);
        QTRY_VERIFY(field->isEnabled());
        field->end(false);
        QTest::keyClicks(field, u"7"_s);
        QVERIFY(app.store().editors().routerDraftHasChanges());
        fixture.choose(u"logs"_s);
        QVERIFY(fixture.window->close());
        inputKept = [&app, typed = app.store().editors().routerDraft()] {
            return app.store().editors().routerDraft() == typed;
        };
        holding = KorvaneSettingsSelection::settings();
        break;
    }
    case Input::feedback: {
        fixture.choose(u"feedback"_s);
        auto* page = qobject_cast<KorvaneFeedbackView*>(view->page());
        QVERIFY(page);
        QTest::keyClicks(page->messageEditor(), u"The tunnel drops every hour."_s);
        fixture.choose(u"about"_s);
        inputKept = [view] {
            const auto* kept = view->findChild<KorvaneFeedbackView*>();
            return kept && kept->messageEditor()->toPlainText() == u"The tunnel drops every hour."_s;
        };
        holding = KorvaneSettingsSelection::feedback();
        break;
    }
    }
    app.panels->calls.clear();

    app.statusItem->actions.requestQuit();
    if (!holding) {
        // Nothing to lose: the quit panel, at once.
        QCOMPARE(app.panels->calls, QStringList{u"quit"_s});
        QVERIFY(!shownDiscardQuestion(fixture.window));
    } else {
        // Asked first, window-modal, over the page that holds the input; nothing else yet.
        QVERIFY(QTest::qWaitFor([&fixture] { return shownDiscardQuestion(fixture.window) != nullptr; }, korvaneTestWait(10000)));
        QMessageBox* box = shownDiscardQuestion(fixture.window);
        QCOMPARE(box->text(), u"Discard your changes?"_s);
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QVERIFY(fixture.window->isVisible());
        QCOMPARE(view->selection(), *holding);
        QVERIFY(app.panels->calls.isEmpty());
        QVERIFY(inputKept());

        QAbstractButton* answer = nullptr;
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == (discard ? u"Discard"_s : u"Keep Editing"_s))
                answer = button;
        }
        QVERIFY(answer);
        answer->click();
        QVERIFY(QTest::qWaitFor([&fixture] { return !shownDiscardQuestion(fixture.window); }, korvaneTestWait(10000)));
        QVERIFY(inputKept());
        if (!discard) {
            QVERIFY(app.panels->calls.isEmpty());
            QVERIFY(fixture.window->isVisible());
            QCOMPARE(view->selection(), *holding);
            QVERIFY(!app.store().isQuitting());
            return;
        }
        QCOMPARE(app.panels->calls, QStringList{u"quit"_s});
    }
    QVERIFY(!app.store().isQuitting());
    app.panels->confirm();
    QVERIFY(app.store().isQuitting());
    QVERIFY(fixture.quitEnds());
    QCOMPARE(app.exits, QList<int>{0});
}

// A termination nobody can answer (a signal, the end of the desktop session) takes the quit road
// at once, whatever the settings window holds.
void TestKorvaneMenuAppDelegate::terminationByTheSystemIsNotHeldByUnsavedInput()
{
    WindowApp fixture;
    QVERIFY(fixture.launch());
    auto* editor = qobject_cast<KorvaneProfileEditorView*>(fixture.view->page());
    QVERIFY(editor);
    QTest::keyClicks(editor->displayNameField()->editor(), u"HQ "_s);
    QVERIFY(fixture.app.store().editors().draftHoldsUnsavedEdits());

    QCOMPARE(fixture.app.delegate->requestTermination(), KorvaneMenuAppDelegate::TerminateReply::later);
    QVERIFY(fixture.app.store().isQuitting());
    QVERIFY(fixture.quitEnds());
    QCOMPARE(fixture.app.exits, QList<int>{0});
    QVERIFY(!shownDiscardQuestion(fixture.window));
}

// Input whose save has sent it to the service is not lost by quitting (the quit awaits the
// write): quitting asks nothing about it and goes on to the quit panel. A save that fails leaves
// the input unsaved, and the next quit asks about it.
void TestKorvaneMenuAppDelegate::quitAsksNothingAboutInputBeingSaved_data()
{
    QTest::addColumn<Input>("input");
    QTest::addColumn<bool>("saved");
    QTest::newRow("profile edits, saved") << Input::profileEdits << true;
    QTest::newRow("profile edits, the save fails") << Input::profileEdits << false;
    QTest::newRow("Settings page edits, saved") << Input::settingsPage << true;
    QTest::newRow("Settings page edits, the save fails") << Input::settingsPage << false;
}

void TestKorvaneMenuAppDelegate::quitAsksNothingAboutInputBeingSaved()
{
    QFETCH(Input, input);
    QFETCH(bool, saved);
    WindowApp fixture;
    QVERIFY(fixture.launch());
    App& app = fixture.app;
    const std::optional<KorvaneSettingsSelection> holding = fixture.type(input);
    QVERIFY(holding);
    auto& endpoint = app.harness.api->saveConfigEndpoint;
    endpoint.hold = true;
    if (saved)
        endpoint.result = KorvaneAPIResult<void>{};
    fixture.save(input);
    QTRY_COMPARE_WITH_TIMEOUT(endpoint.calls, 1, korvaneTestWait(5000));
    app.panels->calls.clear();

    // Sent: no question, the quit panel at once.
    app.statusItem->actions.requestQuit();
    QCOMPARE(app.panels->calls, QStringList{u"quit"_s});
    Harness::settle();
    QVERIFY(!shownDiscardQuestion(fixture.window));

    // The panel is cancelled (nothing runs); the save ends.
    app.panels->calls.clear();
    endpoint.hold = false;
    endpoint.release();
    QTRY_VERIFY_WITH_TIMEOUT(!app.store().isSavingSettings(), korvaneTestWait(5000));
    // (Saved router settings bring the restart prompt.)
    app.panels->calls.removeIf([](const QString& call) { return call.startsWith(u"restart:"_s); });
    QVERIFY(app.panels->calls.isEmpty());
    app.statusItem->actions.requestQuit();
    if (saved) {
        QCOMPARE(app.panels->calls, QStringList{u"quit"_s});
        Harness::settle();
        QVERIFY(!shownDiscardQuestion(fixture.window));
        return;
    }
    // Unsaved again: asked over the page that holds it.
    QVERIFY(QTest::qWaitFor([&fixture] { return shownDiscardQuestion(fixture.window) != nullptr; },
                            korvaneTestWait(5000)));
    QCOMPARE(fixture.view->selection(), *holding);
    QVERIFY(app.panels->calls.isEmpty());
}

// A question already open follows the input it asks about: once a save has sent it (or a sheet
// that saved its input has closed), the question goes away and the quit goes on to the quit
// panel; while the save fails, it stays.
void TestKorvaneMenuAppDelegate::anOpenQuitQuestionFollowsTheSave_data()
{
    QTest::addColumn<Input>("input");
    QTest::addColumn<bool>("saved");
    QTest::newRow("profile edits, saved") << Input::profileEdits << true;
    QTest::newRow("profile edits, the save fails") << Input::profileEdits << false;
    QTest::newRow("Settings page edits, saved") << Input::settingsPage << true;
    QTest::newRow("a sheet, closed once saved") << Input::sheet << true;
}

void TestKorvaneMenuAppDelegate::anOpenQuitQuestionFollowsTheSave()
{
    QFETCH(Input, input);
    QFETCH(bool, saved);
    WindowApp fixture;
    QVERIFY(fixture.launch());
    App& app = fixture.app;
    QVERIFY(fixture.type(input));
    app.panels->calls.clear();
    app.statusItem->actions.requestQuit();
    QVERIFY(QTest::qWaitFor([&fixture] { return shownDiscardQuestion(fixture.window) != nullptr; },
                            korvaneTestWait(5000)));
    QMessageBox* box = shownDiscardQuestion(fixture.window);

    // The save goes out while the question is open (as one that waited behind another write does).
    if (saved)
        app.harness.api->saveConfigEndpoint.result = KorvaneAPIResult<void>{};
    fixture.save(input);
    QTRY_VERIFY_WITH_TIMEOUT(!app.store().isSavingSettings(), korvaneTestWait(5000));
    Harness::settle();
    if (!saved) {
        QCOMPARE(shownDiscardQuestion(fixture.window), box);
        QVERIFY(app.panels->calls.isEmpty());
        return;
    }
    QVERIFY(!shownDiscardQuestion(fixture.window));
    app.panels->calls.removeIf([](const QString& call) { return call.startsWith(u"restart:"_s); });
    QCOMPARE(app.panels->calls, QStringList{u"quit"_s});
    QVERIFY(!app.store().isQuitting());
    app.panels->confirm();
    QVERIFY(fixture.quitEnds());
    QCOMPARE(app.exits, QList<int>{0});
}

// Once quitting has begun, nothing asks any more: a further quit command asks nothing (the quit
// under way ends the application), and a question still open when the system ended the
// application goes away unanswered.
void TestKorvaneMenuAppDelegate::onceQuittingHasBegunNothingAsks_data()
{
    QTest::addColumn<bool>("fromTheTray");
    QTest::newRow("Quit again while stopping") << true;
    QTest::newRow("the system ends the application over the question") << false;
}

void TestKorvaneMenuAppDelegate::onceQuittingHasBegunNothingAsks()
{
    QFETCH(bool, fromTheTray);
    WindowApp fixture;
    QVERIFY(fixture.launch());
    App& app = fixture.app;
    QVERIFY(fixture.type(Input::profileEdits));
    app.harness.api->shutdownEndpoint.hold = true;
    app.panels->calls.clear();
    app.statusItem->actions.requestQuit();
    QVERIFY(QTest::qWaitFor([&fixture] { return shownDiscardQuestion(fixture.window) != nullptr; },
                            korvaneTestWait(5000)));

    if (fromTheTray) {
        QVERIFY(answerDiscardQuestion(shownDiscardQuestion(fixture.window), u"Discard"_s));
        QCOMPARE(app.panels->calls, QStringList{u"quit"_s});
        app.panels->confirm();
        app.panels->calls.clear();
        QCOMPARE(app.store().lastActionMessage(), u"Stopping Korvane and profile connections..."_s);
        app.statusItem->actions.requestQuit();
    } else {
        QCOMPARE(app.delegate->requestTermination(), KorvaneMenuAppDelegate::TerminateReply::later);
    }
    QVERIFY(app.store().isQuitting());
    Harness::settle();
    QVERIFY(!shownDiscardQuestion(fixture.window));
    QVERIFY(app.panels->calls.isEmpty());

    app.harness.api->shutdownEndpoint.release();
    QVERIFY(fixture.quitEnds());
    QCOMPARE(app.exits, QList<int>{0});
    QCOMPARE(app.harness.api->shutdownEndpoint.calls, 1);
    QVERIFY(app.panels->calls.isEmpty());
}

// The quit panel opened with no question over edits a save had sent. Confirmed while the save
// still waits for the service, it stays open saying that changes are being saved, and nothing
// is stopped until the service has answered; then the quit goes on, the service asked to stop
// only after the save's answer. Edits the service refused are unsaved again: whether the panel
// was confirmed before or after the refusal, "Discard your changes?" is asked over the page that
// holds them (which shows the refusal) before anything quits. A panel cancelled while it waits
// quits nothing.
void TestKorvaneMenuAppDelegate::aConfirmedQuitFollowsTheSaveItCountedAsSent_data()
{
    QTest::addColumn<bool>("confirmedFirst");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("refused, then Quit Korvane") << false << false << false;
    QTest::newRow("Quit Korvane, then refused") << true << false << false;
    QTest::newRow("Quit Korvane, then saved") << true << true << false;
    QTest::newRow("Quit Korvane, Cancel, then saved") << true << true << true;
}

void TestKorvaneMenuAppDelegate::aConfirmedQuitFollowsTheSaveItCountedAsSent()
{
    QFETCH(bool, confirmedFirst);
    QFETCH(bool, saved);
    QFETCH(bool, cancelled);
    WindowApp fixture;
    QVERIFY(fixture.launch());
    App& app = fixture.app;
    QVERIFY(fixture.type(Input::profileEdits));
    const KorvaneProfileDraft typed = app.store().editors().profileDraft();
    auto& endpoint = app.harness.api->saveConfigEndpoint;
    endpoint.hold = true;
    endpoint.result = saved ? KorvaneAPIResult<void>{}
                            : KorvaneAPIResult<void>{std::unexpected(KorvaneAPIFailure::service({u"normalizeSuffix: bad suffix"_s}))};
    fixture.save(Input::profileEdits, saved);
    QTRY_COMPARE_WITH_TIMEOUT(endpoint.calls, 1, korvaneTestWait(5000));
    app.panels->calls.clear();
    app.statusItem->actions.requestQuit();
    QCOMPARE(app.panels->calls, QStringList{u"quit"_s});

    const auto answer = [&] {
        // The service answers the save; what it makes of it is in the store on the next turn.
        endpoint.hold = false;
        endpoint.release();
        QTRY_VERIFY_WITH_TIMEOUT(!app.store().hasWritesUnderWay(), korvaneTestWait(5000));
        Harness::settle();
    };
    if (!confirmedFirst)
        answer();
    app.panels->confirm();
    if (confirmedFirst) {
        // Waits, the panel open and saying so: nothing stops, nothing is asked.
        QCOMPARE(app.panels->calls, (QStringList{u"quit"_s, u"saving"_s}));
        Harness::settle();
        app.harness.advance(std::chrono::seconds(2));
        QVERIFY(!app.store().isQuitting());
        QCOMPARE(app.harness.api->shutdownEndpoint.calls, 0);
        QVERIFY(!shownDiscardQuestion(fixture.window));
        if (cancelled)
            app.panels->cancelQuit();
        answer();
    }
    if (cancelled) {
        QCOMPARE(app.panels->calls, (QStringList{u"quit"_s, u"saving"_s}));
        QVERIFY(!app.store().isQuitting());
        QVERIFY(app.exits.isEmpty());
        return;
    }
    if (saved) {
        // The panel stays, and says that Korvane is stopping.
        QVERIFY(app.panels->calls.filter(u"close"_s).isEmpty());
        QVERIFY(app.panels->isShown());
        QVERIFY(app.store().isQuitting());
        QVERIFY(!shownDiscardQuestion(fixture.window));
        QVERIFY(fixture.quitEnds());
        QCOMPARE(app.exits, QList<int>{0});
        const QStringList lines = app.messages();
        QVERIFY2(lines.indexOf(u"[alpha] settings saved"_s) >= 0
                     && lines.indexOf(u"[alpha] settings saved"_s) < lines.indexOf(u"[GUI] shutdown requested"_s),
                 qPrintable(lines.join(u'\n')));
        return;
    }
    QCOMPARE(app.panels->calls.filter(u"close"_s).size(), 1);
    // Refused: asked over the page that holds the edits, which shows the refusal; nothing quits
    // before the answer.
    QVERIFY(QTest::qWaitFor([&fixture] { return shownDiscardQuestion(fixture.window) != nullptr; },
                            korvaneTestWait(5000)));
    QCOMPARE(fixture.view->selection(), KorvaneSettingsSelection::profile(u"alpha"_s));
    QCOMPARE(app.store().lastActionMessage(), u"A tailnet suffix is invalid. Suffixes cannot contain spaces or a slash."_s);
    QCOMPARE(app.store().editors().profileDraft(), typed);
    app.harness.advance(std::chrono::seconds(2));
    QVERIFY(!app.store().isQuitting());
    QVERIFY(app.exits.isEmpty());
    // "Discard" ends the application; the panel was confirmed already.
    QVERIFY(answerDiscardQuestion(shownDiscardQuestion(fixture.window), u"Discard"_s));
    QVERIFY(app.store().isQuitting());
    QVERIFY(fixture.quitEnds());
    QCOMPARE(app.exits, QList<int>{0});
    QCOMPARE(app.panels->calls.filter(u"quit"_s).size(), 1);
}

// A confirmed quit is one quit: a Quit command while it waits for a save (the tray menu's and
// the popover's, which both take the status item's quit road) joins it as it stands, and so does
// a termination. The panel keeps saying where the quit stands (saving, then stopping), and the
// quit ends once the save does.
void TestKorvaneMenuAppDelegate::laterQuitsJoinTheConfirmedQuit_data()
{
    QTest::addColumn<bool>("terminated");
    QTest::newRow("Quit again from the tray menu or the popover") << false;
    QTest::newRow("a termination signal") << true;
}

void TestKorvaneMenuAppDelegate::laterQuitsJoinTheConfirmedQuit()
{
    QFETCH(bool, terminated);
    WindowApp fixture;
    fixture.app.realPanels = true;
    QVERIFY(fixture.launch());
    App& app = fixture.app;
    QVERIFY(fixture.type(Input::profileEdits));
    auto& endpoint = app.harness.api->saveConfigEndpoint;
    endpoint.hold = true;
    endpoint.result = KorvaneAPIResult<void>{};
    fixture.save(Input::profileEdits);
    QTRY_COMPARE_WITH_TIMEOUT(endpoint.calls, 1, korvaneTestWait(5000));

    const QString title = KorvaneQuitConfirmationPresenter::panelTitle();
    app.statusItem->actions.requestQuit();
    auto* panel = onlyContent<KorvaneQuitConfirmationModalView>(title);
    QVERIFY(panel);
    panel->quitButton()->click();
    const auto saving = [&] {
        auto* shown = onlyContent<KorvaneQuitConfirmationModalView>(title);
        return shown == panel && panel->isSavingChanges() && !panel->quitButton()->isEnabled()
            && panel->cancelButton()->isEnabled()
            && panel->busyNote()->label()->plainText() == u"Saving changes before quitting..."_s;
    };
    QVERIFY(saving());
    QVERIFY(!app.store().isQuitting());

    if (terminated) {
        QCOMPARE(app.delegate->requestTermination(), KorvaneMenuAppDelegate::TerminateReply::later);
        QVERIFY(app.store().isQuitting());
    } else {
        app.statusItem->actions.requestQuit();
        app.harness.advance(std::chrono::seconds(2));
        // The same panel, as it stood: nothing asked, nothing begun again.
        QVERIFY(saving());
        QVERIFY(!app.store().isQuitting());
        QVERIFY(!shownDiscardQuestion(fixture.window));
    }
    endpoint.hold = false;
    endpoint.release();
    QTRY_VERIFY_WITH_TIMEOUT(app.store().isQuitting(), korvaneTestWait(5000));
    // Stopping now: the panel says so, and nothing cancels it.
    QCOMPARE(onlyContent<KorvaneQuitConfirmationModalView>(title), panel);
    QCOMPARE(panel->busyNote()->label()->plainText(), u"Stopping Korvane..."_s);
    QVERIFY(!panel->cancelButton()->isEnabled());
    QVERIFY(fixture.quitEnds());
    QCOMPARE(app.exits, QList<int>{0});
    QCOMPARE(app.harness.api->shutdownEndpoint.calls, 1);
    const QStringList lines = app.messages();
    QVERIFY2(lines.indexOf(u"[alpha] settings saved"_s) >= 0, qPrintable(lines.join(u'\n')));
}

// Once "Quit Korvane" was pressed, a save that gets no answer (the client's time-out) is no
// refusal: the service may have applied it, so the quit asks nothing and ends. A refusal asks
// "Discard your changes?" before anything stops: that of the save under way, and that of a save
// the user made after pressing "Quit Korvane", which waited for its turn behind it.
void TestKorvaneMenuAppDelegate::aConfirmedQuitAsksOnlyAboutARefusal_data()
{
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("secondSave");
    QTest::newRow("no answer") << false << false;
    QTest::newRow("a second save, refused") << true << true;
    QTest::newRow("a second save, no answer") << false << true;
}

void TestKorvaneMenuAppDelegate::aConfirmedQuitAsksOnlyAboutARefusal()
{
    using namespace std::chrono_literals;
    QFETCH(bool, refused);
    QFETCH(bool, secondSave);
    WindowApp fixture;
    QVERIFY(fixture.launch());
    App& app = fixture.app;
    QVERIFY(fixture.type(Input::profileEdits));
    auto& endpoint = app.harness.api->saveConfigEndpoint;
    const KorvaneAPIResult<void> noAnswer = std::unexpected(KorvaneAPIFailure::noAnswer());
    const KorvaneAPIResult<void> refusal = std::unexpected(KorvaneAPIFailure::service({u"normalizeSuffix: bad suffix"_s}));
    endpoint.hold = true;
    endpoint.result = secondSave ? KorvaneAPIResult<void>{} : noAnswer;
    // A save without an answer leaves the service busy with it: the refresh after it still reads
    // the document without the edits.
    fixture.save(Input::profileEdits, secondSave);
    QTRY_COMPARE_WITH_TIMEOUT(endpoint.calls, 1, korvaneTestWait(5000));
    app.panels->calls.clear();
    app.statusItem->actions.requestQuit();
    QCOMPARE(app.panels->calls, QStringList{u"quit"_s});
    app.panels->confirm();
    QCOMPARE(app.panels->calls, (QStringList{u"quit"_s, u"saving"_s}));

    if (secondSave) {
        // More edits, saved while the first save still waits: this one waits for its turn.
        auto* editor = qobject_cast<KorvaneProfileEditorView*>(fixture.view->page());
        QVERIFY(editor);
        QTest::keyClicks(editor->displayNameField()->editor(), u"West "_s);
        app.store().editors().saveProfileDraft();
        endpoint.result = refused ? refusal : noAnswer;
        endpoint.release();
        QTRY_COMPARE_WITH_TIMEOUT(endpoint.calls, 2, korvaneTestWait(5000));
        QVERIFY(!app.store().isQuitting());
    }
    // The service answers the save under way at the client's time-out, or refuses it.
    app.harness.advance(refused ? 1s : 12s);
    endpoint.hold = false;
    endpoint.release();
    QTRY_VERIFY_WITH_TIMEOUT(!app.store().hasWritesUnderWay() && !app.store().isSavingSettings(),
                             korvaneTestWait(5000));
    if (!refused) {
        QVERIFY(fixture.quitEnds());
        QCOMPARE(app.exits, QList<int>{0});
        QVERIFY(!shownDiscardQuestion(fixture.window));
        const QStringList lines = app.messages();
        QVERIFY2(lines.contains(u"[settings] save not confirmed: The Korvane service did not answer in time; the change may "
                                u"have been applied."_s),
                 qPrintable(lines.join(u'\n')));
        return;
    }
    QVERIFY(QTest::qWaitFor([&fixture] { return shownDiscardQuestion(fixture.window) != nullptr; },
                            korvaneTestWait(5000)));
    QCOMPARE(fixture.view->selection(), KorvaneSettingsSelection::profile(u"alpha"_s));
    app.harness.advance(2s);
    QVERIFY(!app.store().isQuitting());
    QVERIFY(app.exits.isEmpty());
    QVERIFY(answerDiscardQuestion(shownDiscardQuestion(fixture.window), u"Discard"_s));
    QVERIFY(fixture.quitEnds());
    QCOMPARE(app.exits, QList<int>{0});
}

// A tunnel sheet whose save is sent holds nothing a quit would lose: the quit waits for that
// save. Once the save has failed, the sheet holds unsent input again, and the quit asks.
void TestKorvaneMenuAppDelegate::quitAsksNothingAboutATunnelBeingSaved()
{
    WindowApp fixture;
    QVERIFY(fixture.launch());
    App& app = fixture.app;
    fixture.choose(u"tunnels"_s);
    KorvaneTunnelDraft draft;
    draft.profile = u"alpha"_s;
    draft.name = u"billing-db"_s;
    draft.target = u"db:5432"_s;
    auto* sheet = new KorvaneTunnelEditorSheet(&app.store(), draft, fixture.view);
    sheet->open();
    auto& endpoint = app.harness.api->tunnelOperation;
    endpoint.hold = true;
    endpoint.result = std::unexpected(KorvaneAPIFailure::localServiceUnavailable());
    QVERIFY(sheet->primaryButton()->isEnabled());
    sheet->primaryButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(sheet->isSaving(), korvaneTestWait(5000));
    app.panels->calls.clear();

    app.statusItem->actions.requestQuit();
    QCOMPARE(app.panels->calls, QStringList{u"quit"_s});
    Harness::settle();
    QVERIFY(!shownDiscardQuestion(fixture.window));

    // The panel is cancelled; the save fails and the sheet keeps what was entered.
    app.panels->cancelQuit();
    app.panels->calls.clear();
    endpoint.hold = false;
    endpoint.release();
    QTRY_VERIFY_WITH_TIMEOUT(!sheet->isSaving(), korvaneTestWait(5000));
    QVERIFY(sheet->isVisible());
    app.statusItem->actions.requestQuit();
    QVERIFY(QTest::qWaitFor([&fixture] { return shownDiscardQuestion(fixture.window) != nullptr; },
                            korvaneTestWait(5000)));
    QVERIFY(app.panels->calls.isEmpty());
}

// What was typed into the new-connection wizard is asked about before the quit panel, over the
// wizard: "Discard" goes on to the panel, "Keep Editing" quits nothing and keeps the text. A
// wizard that holds nothing typed asks nothing.
void TestKorvaneMenuAppDelegate::quitAsksAboutWhatTheWizardHolds_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("quitPanel");
    QTest::newRow("nothing typed") << QString() << QString() << true;
    QTest::newRow("typed, Discard") << u"Lab"_s << u"Discard"_s << true;
    QTest::newRow("typed, Keep Editing") << u"Lab"_s << u"Keep Editing"_s << false;
}

void TestKorvaneMenuAppDelegate::quitAsksAboutWhatTheWizardHolds()
{
    QFETCH(QString, typed);
    QFETCH(QString, answer);
    QFETCH(bool, quitPanel);
    App app;
    app.harness.preferences->setStartServiceOnLaunch(false);
    KorvaneMenuAppDelegate& delegate = app.build();
    delegate.applicationDidFinishLaunching();
    Harness::settle();
    QVERIFY(app.presenters.newProfile);
    app.presenters.newProfile->present(app.store());
    const QList<KorvanePanel*> panels = openPanels(u"Add Tailnet Connection"_s);
    QCOMPARE(panels.size(), 1);
    KorvanePanel* panel = panels.constFirst();
    auto* wizard = qobject_cast<KorvaneNewProfileModalView*>(panel->content());
    QVERIFY(wizard);
    auto* field = wizard->findChild<KorvaneFormField*>(u"newProfile.displayName"_s);
    QVERIFY(field);
    if (!typed.isEmpty())
        QTest::keyClicks(field->editor(), typed);
    const QString shown = field->text();
    app.panels->calls.clear();

    app.statusItem->actions.requestQuit();
    Harness::settle();
    QMessageBox* question = panel->findChild<QMessageBox*>(u"newProfile.discardDialog"_s);
    if (typed.isEmpty()) {
        QVERIFY(!question);
        QCOMPARE(app.panels->calls, QStringList{u"quit"_s});
        return;
    }
    QVERIFY(question && question->isVisible());
    QVERIFY(app.panels->calls.isEmpty());
    QVERIFY(answerDiscardQuestion(question, answer));
    Harness::settle();
    QCOMPARE(app.panels->calls, quitPanel ? QStringList{u"quit"_s} : QStringList{});
    // The wizard stays, with what was typed, until the quit ends it.
    QCOMPARE(openPanels(u"Add Tailnet Connection"_s).size(), 1);
    QCOMPARE(field->text(), shown);
    QVERIFY(shown.contains(typed));
}

// Without a tray, the settings window is the only face: closing it (the window manager's close)
// asks to quit, through the quit panel, and the window stays; Cancel keeps it, and "Quit Korvane"
// ends the application. With a tray, closing it only hides it.
void TestKorvaneMenuAppDelegate::closingTheSettingsWindow_data()
{
    QTest::addColumn<bool>("withTray");
    QTest::newRow("without a tray") << false;
    QTest::newRow("with a tray") << true;
}

void TestKorvaneMenuAppDelegate::closingTheSettingsWindow()
{
    QFETCH(bool, withTray);
    App app;
    app.withTray = withTray;
    app.harness.preferences->setStartServiceOnLaunch(false);
    KorvaneMenuAppDelegate& delegate = app.build();
    delegate.applicationDidFinishLaunching();
    if (withTray)
        delegate.showSettingsWindow();
    QTRY_VERIFY(app.settingsWindow && app.settingsWindow->widget->isVisible());
    QWidget* window = app.settingsWindow->widget.get();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    Harness::settle();
    app.panels->calls.clear();

    // As the window manager closes it.
    QVERIFY(window->windowHandle());
    window->windowHandle()->close();
    Harness::settle();
    if (withTray) {
        QVERIFY(!window->isVisible());
        QVERIFY(app.panels->calls.isEmpty());
        return;
    }
    QCOMPARE(app.panels->calls, QStringList{u"quit"_s});
    QVERIFY(window->isVisible());

    app.panels->cancelQuit();
    window->windowHandle()->close();
    Harness::settle();
    QCOMPARE(app.panels->calls, (QStringList{u"quit"_s, u"quit"_s}));
    QVERIFY(window->isVisible());
    QVERIFY(app.exits.isEmpty());

    app.panels->confirm();
    QVERIFY(QTest::qWaitFor([&app] {
        app.harness.advance(std::chrono::milliseconds(20));
        return !app.exits.isEmpty();
    }, korvaneTestWait(15000)));
    QCOMPARE(app.exits, QList<int>{0});
}

// Ctrl+Q, the desktop's Quit key, asks to quit from every window: the settings window with the
// focus in a field (which lets the key go), a floating panel, a question box over the window.
// Q alone is typed.
void TestKorvaneMenuAppDelegate::ctrlQStartsTheQuitInEveryWindow()
{
    App app;
    app.harness.preferences->setStartServiceOnLaunch(false);
    KorvaneMenuAppDelegate& delegate = app.build();
    delegate.applicationDidFinishLaunching();
    delegate.showSettingsWindow();
    QWidget* window = app.settingsWindow->widget.get();
    auto* field = new QLineEdit(window);
    field->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    Harness::settle();
    app.panels->calls.clear();
    const auto asked = [&app] { return app.panels->calls.count(u"quit"_s); };

    QTest::keyClick(field, Qt::Key_Q);
    QCOMPARE(field->text(), u"q"_s);
    QCOMPARE(asked(), 0);
    QTest::keyClick(field, Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(asked(), 1);
    QCOMPARE(field->text(), u"q"_s);
    app.panels->cancelQuit();

    KorvanePanel panel(u"A panel"_s);
    auto* button = new QPushButton(u"Close"_s);
    panel.setContent(button);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QTest::keyClick(button, Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(asked(), 2);
    app.panels->cancelQuit();

    QMessageBox box(window);
    box.setWindowModality(Qt::WindowModal);
    box.open();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QTest::keyClick(&box, Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(asked(), 3);
}

// A called settings window leaves the minimised state, whoever calls it: the global shortcut, a
// second start of Korvane (which asks the running one to show its window), the tray's "Open
// Options…" and its page entries. A maximised window comes back maximised.
void TestKorvaneMenuAppDelegate::aCalledWindowLeavesMinimised_data()
{
    QTest::addColumn<QString>("caller");
    QTest::addColumn<bool>("maximised");
    QTest::newRow("global shortcut") << u"shortcut"_s << false;
    QTest::newRow("second start") << u"second start"_s << false;
    QTest::newRow("tray's Open Options") << u"tray"_s << false;
    QTest::newRow("tray's page") << u"tray page"_s << false;
    QTest::newRow("maximised, global shortcut") << u"shortcut"_s << true;
}

void TestKorvaneMenuAppDelegate::aCalledWindowLeavesMinimised()
{
    QFETCH(QString, caller);
    QFETCH(bool, maximised);
    App app;
    app.realSettingsWindow = true;
    app.harness.preferences->setStartServiceOnLaunch(false);
    KorvaneMenuAppDelegate& delegate = app.build();
    delegate.applicationDidFinishLaunching();
    delegate.showSettingsWindow();
    QWidget* window = delegate.settingsWindow();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    if (maximised)
        window->setWindowState(Qt::WindowMaximized);
    window->setWindowState(window->windowState() | Qt::WindowMinimized);
    QTRY_VERIFY(window->isMinimized());

    if (caller == u"shortcut")
        delegate.hotKeyController().onTrigger();
    else if (caller == u"second start")
        delegate.showSettingsWindow();
    else if (caller == u"tray")
        app.statusItem->actions.openSettings();
    else
        app.statusItem->actions.openSettingsSection(KorvaneSettingsSelection::about());
    QTRY_VERIFY(!window->isMinimized());
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowState() & Qt::WindowMaximized, maximised ? Qt::WindowMaximized : Qt::WindowNoState);
}

void TestKorvaneMenuAppDelegate::visibilityRule()
{
    App app;
    app.harness.preferences->setStartServiceOnLaunch(false);
    KorvaneMenuAppDelegate& delegate = app.build();
    delegate.applicationDidFinishLaunching();
    const auto visible = [&] { return app.store().failureNotifier().isAppVisible(); };
    QVERIFY(!visible());

    app.statusItem->popoverShown = true;
    QVERIFY(visible());
    app.statusItem->popoverShown = false;

    delegate.showSettingsWindow();
    QWidget* window = app.settingsWindow->widget.get();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(visible());
    QCOMPARE(delegate.settingsWindow(), window);

    window->showMinimized();
    QTRY_VERIFY(window->isMinimized());
    QVERIFY(!visible());
    window->hide();
    QVERIFY(!visible());
}

void TestKorvaneMenuAppDelegate::failureNotificationsWhileTheUserIsElsewhere_data()
{
    QTest::addColumn<QString>("settingsWindow");
    QTest::addColumn<bool>("posted");
    QTest::newRow("active") << u"active"_s << false;
    QTest::newRow("one of its sheets active") << u"sheet"_s << false;
    QTest::newRow("covered by another window") << u"covered"_s << true;
    QTest::newRow("minimised") << u"minimised"_s << true;
    QTest::newRow("hidden") << u"hidden"_s << true;
}

void TestKorvaneMenuAppDelegate::failureNotificationsWhileTheUserIsElsewhere()
{
    QFETCH(QString, settingsWindow);
    QFETCH(bool, posted);
    App app;
    app.harness.preferences->setStartServiceOnLaunch(false);
    KorvaneMenuAppDelegate& delegate = app.build();
    delegate.applicationDidFinishLaunching();
    app.harness.api->serveOnline({}, {KorvaneStoreTestData::tunnel(u"db"_s, u"running"_s)});
    QCoro::waitFor(app.store().refresh());

    delegate.showSettingsWindow();
    QWidget* window = app.settingsWindow->widget.get();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QWidget other;
    if (settingsWindow == u"sheet"_s) {
        auto* sheet = new QDialog(window);
        sheet->setWindowModality(Qt::WindowModal);
        sheet->show();
        QVERIFY(QTest::qWaitForWindowActive(sheet));
    } else if (settingsWindow == u"covered"_s) {
        other.setGeometry(window->geometry());
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        // Still shown, not minimised and exposed: only the active window tells it is not seen.
        QVERIFY(window->isVisible() && !window->isMinimized() && window->windowHandle()->isExposed());
    } else if (settingsWindow == u"minimised"_s) {
        window->showMinimized();
        QTRY_VERIFY(window->isMinimized());
    } else if (settingsWindow == u"hidden"_s) {
        window->hide();
    }

    app.harness.api->serveOnline({}, {KorvaneStoreTestData::tunnel(u"db"_s, u"error"_s, u"bastion refused"_s)});
    QCoro::waitFor(app.store().refresh());
    QCOMPARE(app.harness.sink->posted.size(), posted ? 1 : 0);
    if (posted)
        QCOMPARE(app.harness.sink->posted.first().kind, KorvaneDesktopNotification::Kind::tunnelFailure);
}

void TestKorvaneMenuAppDelegate::settingsWindowOpensOnAPageOnce()
{
    App app;
    app.harness.preferences->setStartServiceOnLaunch(false);
    KorvaneMenuAppDelegate& delegate = app.build();
    delegate.applicationDidFinishLaunching();
    delegate.showSettingsWindow(KorvaneSettingsSelection::tunnels());
    delegate.showSettingsWindow();
    delegate.hotKeyController().onTrigger();
    QCOMPARE(app.settingsWindowsMade, 1);
    QCOMPARE(app.settingsWindow->shownWith,
             (QList<std::optional<KorvaneSettingsSelection>>{KorvaneSettingsSelection::tunnels(), std::nullopt, std::nullopt}));
}

void TestKorvaneMenuAppDelegate::keyboardStaysWhereTheUserWorks_data()
{
    QTest::addColumn<KeyboardCase>("scenario");
    QTest::newRow("Discard, moving from the sidebar: the new page's first control")
        << KeyboardCase::discardFromSidebar;
    QTest::newRow("Keep Editing, moving from the sidebar: the sidebar entry") << KeyboardCase::keepEditingFromSidebar;
    QTest::newRow("Keep Editing before quitting: the field typed into") << KeyboardCase::keepEditingBeforeQuit;
    QTest::newRow("feedback sent with Return: Send more") << KeyboardCase::feedbackSent;
    QTest::newRow("Keep Editing over the wizard: the wizard, Escape reaching it") << KeyboardCase::wizardKeepEditing;
    QTest::newRow("second start with the quit panel open: the quit panel") << KeyboardCase::secondStartOverQuitPanel;
    QTest::newRow("second start with Discard your changes? open before quitting: the question")
        << KeyboardCase::secondStartOverDiscardQuestion;
    QTest::newRow("second start with a sheet's question open: the question over the sheet")
        << KeyboardCase::secondStartOverSheetQuestion;
    QTest::newRow("second start with a sheet open, then the login approval: the login approval")
        << KeyboardCase::secondStartOverLoginApproval;
    QTest::newRow("second start while the user is in the window, the wizard asking: the wizard's question")
        << KeyboardCase::secondStartOverWizardQuestion;
}

// After a question closes, the keyboard is back in the window and on the control the user was
// in, or on the first control of the page a move showed; a page whose focused control goes gives
// the keyboard to the control that takes its place; a panel the user must answer keeps it. Keys go
// only to a window that is active with its focus settled.
void TestKorvaneMenuAppDelegate::keyboardStaysWhereTheUserWorks()
{
    QFETCH(KeyboardCase, scenario);
    WindowApp windowApp;
    windowApp.app.realPanels = true;
    windowApp.app.harness.api->feedbackEndpoint.result = KorvaneFeedbackResult{};
    QVERIFY(windowApp.launch());
    App& app = windowApp.app;
    KorvaneMenuAppDelegate& delegate = *app.delegate;
    KorvaneSettingsWindowView* view = windowApp.view;
    QWidget* window = windowApp.window;
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTRY_VERIFY(QApplication::focusWidget() && view->page()->isAncestorOf(QApplication::focusWidget()));
    QWidget* expected = nullptr;

    switch (scenario) {
    case KeyboardCase::discardFromSidebar:
    case KeyboardCase::keepEditingFromSidebar:
    case KeyboardCase::keepEditingBeforeQuit: {
        auto* editor = qobject_cast<KorvaneProfileEditorView*>(view->page());
        QVERIFY(editor);
        QWidget* field = editor->displayNameField()->editor();
        field->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(field, u"HQ "_s);
        QTRY_VERIFY(app.store().editors().draftHoldsUnsentEdits());
        const bool discard = scenario == KeyboardCase::discardFromSidebar;
        if (scenario == KeyboardCase::keepEditingBeforeQuit) {
            app.statusItem->actions.requestQuit();
            expected = field;
        } else {
            auto* tunnels = view->findChild<QAbstractButton*>(u"settings.sidebar:tunnels"_s);
            tunnels->setFocus(Qt::BacktabFocusReason);
            QTest::keyClick(tunnels, Qt::Key_Space);
            expected = tunnels;
        }
        QTRY_VERIFY(shownDiscardQuestion(window));
        QVERIFY(answerWithKeys(shownDiscardQuestion(window), discard ? u"Discard"_s : u"Keep Editing"_s));
        if (discard) {
            QCOMPARE(view->selection(), KorvaneSettingsSelection::tunnels());
            expected = firstControlOf(view->page());
            QVERIFY(expected);
        }
        QTRY_COMPARE(QApplication::activeWindow(), window);
        break;
    }
    case KeyboardCase::feedbackSent: {
        windowApp.choose(u"feedback"_s);
        auto* page = qobject_cast<KorvaneFeedbackView*>(view->page());
        QVERIFY(page);
        page->messageEditor()->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(page->messageEditor(), u"It works well"_s);
        QTRY_VERIFY(page->sendButton()->isEnabled());
        page->contactField()->setFocus(Qt::TabFocusReason);
        // The service takes its time to answer.
        auto& endpoint = app.harness.api->feedbackEndpoint;
        endpoint.hold = true;
        QTest::keyClick(page->contactField(), Qt::Key_Return);
        QTRY_COMPARE(endpoint.calls, 1);
        Harness::settle();
        endpoint.hold = false;
        endpoint.release();
        QTRY_VERIFY_WITH_TIMEOUT(page->isSent(), korvaneTestWait(5000));
        expected = page->sendMoreButton();
        break;
    }
    case KeyboardCase::wizardKeepEditing: {
        app.presenters.newProfile->present(app.store());
        const QList<KorvanePanel*> panels = openPanels(u"Add Tailnet Connection"_s);
        QCOMPARE(panels.size(), 1);
        KorvanePanel* panel = panels.constFirst();
        QVERIFY(QTest::qWaitForWindowActive(panel));
        auto* field = panel->findChild<KorvaneFormField*>(u"newProfile.displayName"_s);
        QVERIFY(field);
        field->editor()->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(field->editor(), u"Lab"_s);
        app.statusItem->actions.requestQuit();
        auto* question = panel->findChild<QMessageBox*>(u"newProfile.discardDialog"_s);
        QVERIFY(question);
        QVERIFY(answerWithKeys(question, u"Keep Editing"_s));
        QTRY_COMPARE(QApplication::activeWindow(), panel);
        QTRY_COMPARE(QApplication::focusWidget(), field->editor());
        // Escape reaches the wizard: its Cancel closes it.
        const QPointer<KorvanePanel> wizard = panel;
        QTest::keyClick(field->editor(), Qt::Key_Escape);
        QTRY_VERIFY2(!wizard || !wizard->isVisible(), qPrintable(describeFocus()));
        return;
    }
    case KeyboardCase::secondStartOverQuitPanel: {
        app.statusItem->actions.requestQuit();
        QTRY_COMPARE(openPanels(u"Quit Korvane"_s).size(), 1);
        KorvanePanel* panel = openPanels(u"Quit Korvane"_s).constFirst();
        QVERIFY(QTest::qWaitForWindowActive(panel));
        QWidget* inPanel = QApplication::focusWidget();
        QVERIFY(inPanel && panel->isAncestorOf(inPanel));
        // What a second start of Korvane asks of the first.
        delegate.showSettingsWindow();
        QVERIFY(window->isVisible());
        Harness::settle();
        QTRY_COMPARE(QApplication::activeWindow(), panel);
        QTRY_COMPARE(QApplication::focusWidget(), inPanel);
        return;
    }
    case KeyboardCase::secondStartOverDiscardQuestion:
    case KeyboardCase::secondStartOverSheetQuestion:
    case KeyboardCase::secondStartOverLoginApproval:
    case KeyboardCase::secondStartOverWizardQuestion: {
        // What waits for the user's answer, and must keep the keyboard.
        QPointer<QWidget> waits;
        if (scenario == KeyboardCase::secondStartOverDiscardQuestion) {
            windowApp.choose(u"feedback"_s);
            auto* page = qobject_cast<KorvaneFeedbackView*>(view->page());
            QVERIFY(page);
            page->messageEditor()->setFocus(Qt::TabFocusReason);
            QTest::keyClicks(page->messageEditor(), u"It works well"_s);
            app.statusItem->actions.requestQuit();
            QTRY_VERIFY((waits = shownDiscardQuestion(window)));
        } else if (scenario == KeyboardCase::secondStartOverWizardQuestion) {
            app.presenters.newProfile->present(app.store());
            QTRY_COMPARE(openPanels(u"Add Tailnet Connection"_s).size(), 1);
            KorvanePanel* wizard = openPanels(u"Add Tailnet Connection"_s).constFirst();
            auto* field = wizard->findChild<KorvaneFormField*>(u"newProfile.displayName"_s);
            QVERIFY(field);
            QTest::keyClicks(field->editor(), u"Lab"_s);
            app.statusItem->actions.requestQuit();
            waits = wizard->findChild<QMessageBox*>(u"newProfile.discardDialog"_s);
        } else {
            // A sheet of the window with a field, as the tunnel editor is.
            auto* sheet = new QDialog(view);
            sheet->setObjectName(u"test.sheet"_s);
            sheet->setWindowModality(Qt::WindowModal);
            (new QLineEdit(sheet))->setFocus();
            sheet->open();
            QVERIFY(QTest::qWaitForWindowActive(sheet));
            if (scenario == KeyboardCase::secondStartOverSheetQuestion) {
                QMessageBox* question = KorvanePlainText::question(sheet, u"test.sheetQuestion"_s, u"Discard?"_s,
                                                                   u"The sheet holds what was typed."_s);
                question->addButton(QMessageBox::Discard);
                question->setEscapeButton(question->addButton(QMessageBox::Cancel));
                question->open();
                waits = question;
            } else {
                app.presenters.loginPrompt->present(app.store(), loginPrompt(u"alpha"_s));
                for (QWidget* open : QApplication::topLevelWidgets()) {
                    if (qobject_cast<KorvanePanel*>(open) && open->isVisible())
                        waits = open;
                }
            }
        }
        QVERIFY(waits);
        QVERIFY(QTest::qWaitForWindowActive(waits));
        QTRY_VERIFY2(QApplication::focusWidget() && waits->isAncestorOf(QApplication::focusWidget()),
                     qPrintable(describeFocus()));
        const QPointer<QWidget> inside = QApplication::focusWidget();
        // The user is elsewhere: the settings window minimised, or, while the wizard asks, in
        // the settings window.
        if (scenario == KeyboardCase::secondStartOverWizardQuestion) {
            window->activateWindow();
            QTRY_COMPARE(QApplication::activeWindow(), window);
        } else {
            window->showMinimized();
            QTRY_VERIFY(window->isMinimized());
        }
        // What a second start of Korvane asks of the first.
        delegate.showSettingsWindow();
        QVERIFY(window->isVisible() && !window->isMinimized());
        Harness::settle();
        QTRY_VERIFY2(QApplication::activeWindow() == waits, qPrintable(describeFocus()));
        QTRY_VERIFY2(QApplication::focusWidget() == inside, qPrintable(describeFocus()));
        // The keys reach it: a question's Escape answers it.
        if (qobject_cast<QMessageBox*>(waits)) {
            QTest::keyClick(inside, Qt::Key_Escape);
            QTRY_VERIFY(!waits || !waits->isVisible());
            QVERIFY(!app.store().isQuitting());
        }
        return;
    }
    }
    QTRY_VERIFY2(QApplication::focusWidget() == expected, qPrintable(describeFocus()));
}

KORVANE_WIDGET_TEST_MAIN(TestKorvaneMenuAppDelegate)
#include "tst_KorvaneMenuAppDelegate.moc"
