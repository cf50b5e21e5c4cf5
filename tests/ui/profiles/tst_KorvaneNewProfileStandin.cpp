// The new-connection wizard on a store that runs the stand-in service as its own child process:
// creation, router restart (a real stop and relaunch) and login go through the control API. The
// store's waits (readiness polls, the wizard's two seconds between login attempts) run in virtual
// time, moved on whenever the test waits.

#include "KorvaneAPIClient.h"
#include "KorvaneCLIResolver.h"
#include "KorvaneFormField.h"
#include "KorvaneLabel.h"
#include "KorvaneNewProfileModalView.h"
#include "KorvaneNewProfilePresenter.h"
#include "KorvanePanel.h"
#include "KorvaneProcessTable.h"
#include "KorvaneRuntimeClient.h"
#include "KorvaneStandinProcess.h"
#include "KorvaneStore.h"
#include "KorvaneStoreFakes.h"
#include "KorvaneTestMain.h"
#include "KorvaneTestPorts.h"
#include "KorvaneUrlOpener.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Kind = KorvaneNewProfileStage::Kind;

namespace {

// The stand-in as the store runs it, with its own state folder and a scenario file that each
// launch reads once (a test may rewrite it before the router restart relaunches the service).
class WizardWorld {
public:
    WizardWorld()
    {
        listen = u"127.0.0.1:"_s + QString::number(korvaneFreeLoopbackPort());
        qputenv("KORVANE_STANDIN_STATE_DIR", QFile::encodeName(m_dir.filePath(u"state"_s)));
        qputenv("KORVANE_STANDIN_SCENARIO", QFile::encodeName(m_dir.filePath(u"scenario.json"_s)));
    }
    ~WizardWorld()
    {
        presenter.reset();
        if (store) {
            store->shutdown();
            store.reset();
        }
        const QStringList arguments = {KorvaneStandinProcess::executablePath(), u"gui"_s, u"serve"_s, u"--listen"_s, listen};
        const KorvaneProcessTable table;
        table.signalIfStillMatching(table.matchingProcessIdentifiers(arguments, ::getuid()), arguments, ::getuid(), SIGKILL);
        QTRY_VERIFY(table.matchingProcessIdentifiers(arguments, ::getuid()).isEmpty());
        qunsetenv("KORVANE_STANDIN_SCENARIO");
        qunsetenv("KORVANE_STANDIN_STATE_DIR");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void setScenario(const QByteArray& json) const
    {
        QFile file(m_dir.filePath(u"scenario.json"_s));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
    }

    // Launches the service through the store and reads its state.
    bool start(const QByteArray& scenario)
    {
        setScenario(scenario);
        const KorvaneDiagnosticSession diagnostics = KorvaneDiagnosticSession::fresh();
        KorvaneStore::Dependencies dependencies;
        dependencies.apiClient = std::make_shared<KorvaneAPIClient>(QUrl(u"http://"_s + listen), diagnostics);
        dependencies.runtimeClient = std::make_shared<KorvaneRuntimeClient>(listen, diagnostics);
        dependencies.pacController =
            std::make_shared<KorvanePACController>(harness.pac, u"networksetup"_s, u"scutil"_s);
        dependencies.preferences = harness.preferences.get();
        dependencies.cliCommand = KorvaneCLIResolver::resolve(KorvaneBundleResources{QStringLiteral(KORVANE_BIN_DIR)});
        // Virtual minutes: a relaunch is never given up while the real process starts.
        dependencies.serviceReadinessTimeout = 600s;
        dependencies.runtimeLogPersistence = harness.log;
        dependencies.diagnostics = diagnostics;
        dependencies.notificationSink = harness.sink;
        dependencies.tunnelSecrets = harness.secrets;
        dependencies.listenAddress = listen;
        dependencies.desktop = harness.desktop;
        dependencies.clock = harness.time;
        dependencies.sleeper = harness.time;
        store = std::make_unique<KorvaneStore>(std::move(dependencies));
        bool started = false;
        run(store->ensureServiceStarted(), started);
        if (!pump([&] { return started; }))
            return false;
        bool refreshed = false;
        run(store->refresh(), refreshed);
        return pump([&] { return refreshed; }) && store->serviceState().isOnline();
    }

    // Runs the event loop until `done`, moving virtual time on a little at every turn, so the
    // store's waits pass while the real service gets its real time.
    bool pump(const std::function<bool()>& done, int realMilliseconds = 30000)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!done()) {
            if (elapsed.elapsed() > realMilliseconds)
                return false;
            QTimer::singleShot(4, [] { });
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (!done() && harness.time->pendingSleeps() > 0)
                harness.time->advanceToNextDeadline();
        }
        return true;
    }

    static QCoro::Task<> runTask(QCoro::Task<> task, bool& finished)
    {
        co_await std::move(task);
        finished = true;
    }
    static void run(QCoro::Task<> task, bool& finished) { runTask(std::move(task), finished); }

    KorvaneNewProfileModalView* openWizard()
    {
        if (!presenter)
            presenter = std::make_unique<KorvaneNewProfilePresenter>();
        presenter->present(*store);
        return presenter->view();
    }

    static QCoro::Task<QByteArray> journal(QString listen)
    {
        KorvaneAPIClient client{QUrl(u"http://"_s + listen), KorvaneDiagnosticSession::fresh()};
        const auto answer = co_await client.requestData(u"/_standin/requests"_s, "GET", std::nullopt, {}, {});
        co_return answer ? answer->data : QByteArray();
    }

    // The calls of this method and path that the running service received. A call is counted once
    // however often the client sent it: a write refused with 403 is sent again with the token read
    // anew (same correlation id).
    int requests(const QByteArray& method, const QString& path) const
    {
        const QByteArray body = QCoro::waitFor(journal(listen));
        QSet<QString> calls;
        for (const QJsonValue& entry : QJsonDocument::fromJson(body).array()) {
            const QJsonObject request = entry.toObject();
            if (request.value(u"method"_s).toString() == QLatin1String(method) && request.value(u"path"_s).toString() == path)
                calls.insert(request.value(u"correlation_id"_s).toString());
        }
        return int(calls.size());
    }

    QString listen;
    KorvaneStoreFakes::Harness harness; // the fakes for what must not touch the desktop, and the time
    std::unique_ptr<KorvaneStore> store;
    std::unique_ptr<KorvaneNewProfilePresenter> presenter;

private:
    QTemporaryDir m_dir;
};

// Fast nodes, logins approved only by the test.
QByteArray wizardScenario(const QByteArray& extra = {})
{
    return "{\"settle_ms\": 0, \"approve_after_ms\": null" + (extra.isEmpty() ? QByteArray() : ", " + extra) + "}";
}

void pressButton(QWidget* view, const QString& objectName)
{
    auto* button = view ? view->findChild<QAbstractButton*>(objectName) : nullptr;
    QVERIFY2(button, qPrintable(objectName));
    QVERIFY2(button->isEnabled(), qPrintable(objectName));
    button->click();
}

} // namespace

class tst_KorvaneNewProfileStandin : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_opened.clear();
        KorvaneUrlOpener::setLauncher([this](const QUrl& url) {
            m_opened.append(url);
            return true;
        });
    }
    void cleanup()
    {
        KorvaneUrlOpener::setLauncher({});
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    void wholeRunReachesTheApprovalCard()
    {
        WizardWorld world;
        QVERIFY(world.start(wizardScenario()));
        QPointer<KorvaneNewProfileModalView> view = world.openWizard();
        QVERIFY(view);
        QCOMPARE(view->draft().name, u"tailnet1"_s);
        QVERIFY(view->canContinue());

        QList<KorvaneNewProfileStage> seen;
        connect(view, &KorvaneNewProfileModalView::stageChanged, view, [&] { seen.append(view->stage()); });
        pressButton(view, u"newProfile.continue"_s);
        QVERIFY(world.pump([&] { return view && view->stage().kind == Kind::approve; }));

        // Every working step showed, in order, and the panel took each stage's size.
        QCOMPARE(seen.size(), 4);
        QCOMPARE(seen.at(0), KorvaneNewProfileStage::creating());
        QCOMPARE(seen.at(1), KorvaneNewProfileStage::restarting());
        QCOMPARE(seen.at(2), KorvaneNewProfileStage::startingLogin());
        QCOMPARE(world.presenter->panel()->size(), world.presenter->panel()->preferredSize());
        QCOMPARE(world.presenter->panel()->width(), 484);

        // Created, activated by a real relaunch, and logged in once.
        QVERIFY(world.store->editableConfig()->profiles.contains(u"tailnet1"_s));
        QCOMPARE(world.store->lastActionMessage(), u"Router restarted. Changes are active."_s);
        QCOMPARE(world.requests("POST", u"/api/profiles/tailnet1/login"_s), 1);
        const KorvaneLoginPrompt prompt = *view->stage().prompt;
        QCOMPARE(prompt.profileName, u"tailnet1"_s);
        QVERIFY(prompt.authURL.toString().startsWith(u"https://login.tailscale.com/a/"_s));
        // The approval stays inside the wizard: the store's prompt (the login panel's) is untouched.
        QCOMPARE(world.store->loginPrompt(), std::nullopt);

        // "Open Login Page" opens the URL through the checked opener and closes the wizard.
        pressButton(view, u"loginApproval.open"_s);
        QCOMPARE(m_opened, QList<QUrl>{prompt.authURL});
        QVERIFY(world.pump([&] { return !world.presenter->panel(); }));
        QVERIFY(!view);
    }

    void creationRefusalShowsTheStoreTextAndBackKeepsTheDraft()
    {
        WizardWorld world;
        QVERIFY(world.start(wizardScenario(
            "\"endpoints\": [{\"method\": \"POST\", \"path\": \"/api/config\", \"status\": 500, \"error\": \"disk is full\"}]")));
        QPointer<KorvaneNewProfileModalView> view = world.openWizard();
        auto* displayName = view->findChild<KorvaneFormField*>(u"newProfile.displayName"_s);
        QVERIFY(displayName);
        const KorvaneProfileDraft typed = view->draft();
        pressButton(view, u"newProfile.continue"_s);
        QVERIFY(world.pump([&] { return view->stage().kind == Kind::failed; }));
        QVERIFY2(view->stage().message.contains(u"disk is full"_s), qPrintable(view->stage().message));
        QCOMPARE(world.presenter->panel()->size(), world.presenter->panel()->preferredSize());
        QCOMPARE(world.presenter->panel()->width(), 460);
        // Nothing was restarted and no login was tried.
        QCOMPARE(world.requests("POST", u"/api/shutdown"_s), 0);
        QCOMPARE(world.requests("POST", u"/api/profiles/tailnet1/login"_s), 0);

        pressButton(view, u"newProfile.failed.confirm"_s);
        QCOMPARE(view->stage().kind, Kind::form);
        QCOMPARE(view->draft(), typed);
        QCOMPARE(displayName->text(), typed.displayName);
        QCOMPARE(world.presenter->panel()->size(), QSize(690, 760));
    }

    void loginRetriesUntilItStartsOrGivesUp_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("expectedAttempts");
        QTest::addColumn<int>("expectedKind");
        QTest::newRow("second attempt starts") << 1 << 2 << int(Kind::approve);
        QTest::newRow("third attempt starts") << 2 << 3 << int(Kind::approve);
        QTest::newRow("never starts") << 5 << 3 << int(Kind::loginPending);
    }
    void loginRetriesUntilItStartsOrGivesUp()
    {
        QFETCH(int, failures);
        QFETCH(int, expectedAttempts);
        QFETCH(int, expectedKind);
        WizardWorld world;
        // The rule belongs to the relaunched service too: it reads the same scenario. The first
        // login carries the relaunched service's own token, so each use is an attempt refused.
        QVERIFY(world.start(wizardScenario(
            "\"endpoints\": [{\"method\": \"POST\", \"path\": \"/api/profiles/*/login\", \"status\": 503, \"error\": \"not up\", \"times\": "
            + QByteArray::number(failures) + "}]")));
        QPointer<KorvaneNewProfileModalView> view = world.openWizard();
        pressButton(view, u"newProfile.continue"_s);
        const auto start = world.harness.time->now();
        QVERIFY(world.pump([&] { return view->stage().kind == Kind(expectedKind); }));
        QCOMPARE(world.requests("POST", u"/api/profiles/tailnet1/login"_s), expectedAttempts);
        // Two seconds between attempts (the restart's own waits come on top).
        QVERIFY(world.harness.time->now() - start >= 2s * (expectedAttempts - 1));

        if (expectedKind == int(Kind::loginPending)) {
            QCOMPARE(view->stage(), KorvaneNewProfileStage::loginPending(u"tailnet1"_s, std::nullopt));
            auto* text = view->findChild<KorvaneLabel*>(u"newProfile.loginPendingMessage"_s);
            QVERIFY(text);
            QVERIFY(text->plainText().startsWith(u"\u201Ctailnet1\u201D was created and activated, but its login didn't start in time."_s));
            QCOMPARE(world.presenter->panel()->size(), world.presenter->panel()->preferredSize());
            QCOMPARE(world.presenter->panel()->width(), 460);
            // "Retry login" tries three more times; the service has two refusals left.
            pressButton(view, u"newProfile.loginPending.confirm"_s);
            QVERIFY(world.pump([&] { return view->stage().kind == Kind::approve; }));
            QCOMPARE(world.requests("POST", u"/api/profiles/tailnet1/login"_s), 6);
        }
    }

    void routerRestartFailureIsNotReportedAsActive()
    {
        WizardWorld world;
        QVERIFY(world.start(wizardScenario()));
        // The relaunched service finds a scenario it refuses and exits at once.
        world.setScenario("{\"no_such_setting\": true}");
        QPointer<KorvaneNewProfileModalView> view = world.openWizard();
        pressButton(view, u"newProfile.continue"_s);
        QVERIFY(world.pump([&] { return view->stage().kind == Kind::loginPending; }));

        const KorvaneNewProfileStage stage = view->stage();
        QVERIFY(stage.routerRestartFailure.has_value());
        QVERIFY2(stage.routerRestartFailure->startsWith(u"Router restart failed: "_s), qPrintable(*stage.routerRestartFailure));
        auto* text = view->findChild<KorvaneLabel*>(u"newProfile.loginPendingMessage"_s);
        auto* reason = view->findChild<KorvaneLabel*>(u"newProfile.loginPendingReason"_s);
        QVERIFY(text && reason);
        QVERIFY(!text->plainText().contains(u"activated"_s));
        QVERIFY(text->plainText().contains(u"the router restart failed"_s));
        QCOMPARE(reason->plainText(), *stage.routerRestartFailure);
        // The profile exists (the service saved it before it stopped), and a retry is offered.
        QVERIFY(view->findChild<QAbstractButton*>(u"newProfile.loginPending.confirm"_s));
    }

    void closedWizardRunsOnAndClosesNoOtherPanel()
    {
        WizardWorld world;
        // The new profile's node runs as soon as it starts: its login completes without approval.
        QVERIFY(world.start(wizardScenario("\"initial\": {\"logged_in\": [\"tailnet1\"]}")));
        QPointer<KorvaneNewProfileModalView> first = world.openWizard();
        QPointer<KorvanePanel> firstPanel = world.presenter->panel();
        pressButton(first, u"newProfile.continue"_s);
        QVERIFY(world.pump([&] { return first->stage() == KorvaneNewProfileStage::restarting(); }));
        firstPanel->close();
        QVERIFY(world.pump([&] { return !firstPanel; }));

        // A new wizard while the restart runs is a fresh one at the form.
        QPointer<KorvaneNewProfileModalView> second = world.openWizard();
        QVERIFY(second);
        QCOMPARE(second->stage(), KorvaneNewProfileStage::form());

        // The first task ends in a completed login: it shows nothing and the second stays open.
        QVERIFY(world.pump([&] { return world.requests("POST", u"/api/profiles/tailnet1/login"_s) == 1; }));
        QVERIFY(world.pump([&] { return !world.store->isRestartingRouter(); }));
        QTest::qWait(50);
        QVERIFY(second);
        QVERIFY(world.presenter->panel()->isVisible());
        QCOMPARE(second->stage(), KorvaneNewProfileStage::form());

        // The next wizard starts at the form with a new draft that counts the new profile.
        QVERIFY(world.pump([&] { return !world.store->isSavingSettings(); }));
        QPointer<KorvaneNewProfileModalView> third = world.openWizard();
        QVERIFY(world.pump([&] { return !second; }));
        QCOMPARE(third->stage(), KorvaneNewProfileStage::form());
        QCOMPARE(third->draft().name, u"tailnet2"_s);
    }

    void requestWhileTheStoreWorksBringsBackTheSameWizard()
    {
        WizardWorld world;
        QVERIFY(world.start(wizardScenario("\"endpoints\": [{\"method\": \"POST\", \"path\": \"/api/config\", \"delay_ms\": 400}]")));
        QPointer<KorvaneNewProfileModalView> view = world.openWizard();
        QPointer<KorvanePanel> panel = world.presenter->panel();
        pressButton(view, u"newProfile.continue"_s);
        QVERIFY(world.store->isSavingSettings());
        QCOMPARE(world.openWizard(), view.data());
        QCOMPARE(world.presenter->panel(), panel.data());
        QCOMPARE(view->stage(), KorvaneNewProfileStage::creating());

        QVERIFY(world.pump([&] { return world.store->isRestartingRouter(); }));
        QCOMPARE(world.openWizard(), view.data());
        QCOMPARE(view->stage(), KorvaneNewProfileStage::restarting());
        QCOMPARE(panel->size(), QSize(460, 260));

        // Once the store is idle again, a request replaces the wizard.
        QVERIFY(world.pump([&] { return view->stage().kind == Kind::approve; }));
        QVERIFY(world.openWizard() != view.data());
        QVERIFY(world.pump([&] { return !view && !panel; }));
    }

private:
    QList<QUrl> m_opened;
};

KORVANE_WIDGET_TEST_MAIN(tst_KorvaneNewProfileStandin)
#include "tst_KorvaneNewProfileStandin.moc"
