// Journeys of the real tray application (bin/korvane-tray) as a person makes them: a private X
// server with a window manager (openbox) and an XEmbed tray (trayer), a private session bus with a
// notification server of the test's own and a keyring, and the stand-in service that the
// application starts as its child on the fixed control address. xdotool moves the pointer, clicks
// and types; the probe loaded into the application tells where its named widgets are.
#include "KorvaneFakeNotificationServer.h"
#include "KorvaneTestTime.h"
#include "KorvaneJourneyApp.h"
#include "KorvanePrivateNetwork.h"
#include "KorvanePrivateSessionBus.h"
#include "KorvaneTestHome.h"
#include "KorvaneTestKeyring.h"
#include "KorvaneTestPorts.h"
#include "KorvaneSettledWidgets.h"
#include "KorvaneVirtualDisplay.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTest>

#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The desktop the journeys run on: with a tray (trayer), or, with KORVANE_JOURNEY_DESKTOP=no-tray,
// a window manager alone, as GNOME without an indicator extension is. The journeys whose names
// begin with "withoutTray" run on the second, the others on the first.
bool journeyWithoutTray()
{
    return qEnvironmentVariable("KORVANE_JOURNEY_DESKTOP") == u"no-tray"_s;
}

// A step's time bound, and the login's (through the router's restart), scaled like every wait.
int journeyStepMs()
{
    return korvaneTestWait(30000);
}

int journeyLoginMs()
{
    return korvaneTestWait(60000);
}

// How long a click or keys are given to have their effect before they are made again.
int journeyEffectMs()
{
    return korvaneTestWait(5000);
}

bool journeyXdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(u"xdotool"_s, arguments);
    return process.waitForFinished(korvaneTestWait(20000)) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// No --sync: it waits for the pointer to move, and a pointer already on the point never does.
// The server takes the move and the click in order, so the click lands on the point.
bool journeyClickAt(const QPoint& point, int button = 1)
{
    return journeyXdotool({u"mousemove"_s, QString::number(point.x()), QString::number(point.y()), u"click"_s,
                           QString::number(button)});
}

bool journeyType(const QString& text)
{
    return journeyXdotool({u"type"_s, u"--delay"_s, u"15"_s, text});
}

bool journeyKey(const QString& key)
{
    return journeyXdotool({u"key"_s, key});
}

// What a key's target shows in the probe's "focus" answer once the key may be pressed: it holds
// the keyboard, in the state the key acts on.
using JourneyKeyTarget = std::function<bool(const QJsonObject& focus)>;

// The window `name` is active and has the keyboard, with no popup open over it.
JourneyKeyTarget journeyWindowHoldsKeyboard(const QString& name)
{
    return [name](const QJsonObject& focus) {
        return focus.value(u"focusWindow"_s).toBool() && focus.value(u"popup"_s).isNull()
            && focus.value(u"window"_s).toObject().value(u"name"_s).toString() == name;
    };
}

// The editor found at `editor` has the keyboard focus, in an active window.
JourneyKeyTarget journeyEditorHoldsKeyboard(const QJsonObject& editor)
{
    return [editor](const QJsonObject& focus) {
        const QJsonObject widget = focus.value(u"widget"_s).toObject();
        return focus.value(u"focusWindow"_s).toBool() && focus.value(u"popup"_s).isNull()
            && widget.value(u"name"_s) == editor.value(u"name"_s)
            && widget.value(u"window"_s) == editor.value(u"window"_s)
            && KorvaneProbeClient::rect(widget) == KorvaneProbeClient::rect(editor);
    };
}

// The menu `name` is open and takes the application's keys, with `highlighted` the text of its
// highlighted entry (null: none is).
JourneyKeyTarget journeyMenuHoldsKeyboard(const QString& name, const QJsonValue& highlighted)
{
    return [name, highlighted](const QJsonObject& focus) {
        const QJsonObject popup = focus.value(u"popup"_s).toObject();
        return focus.value(u"focusWindow"_s).toBool() && popup.value(u"name"_s).toString() == name
            && popup.value(u"activeAction"_s) == highlighted;
    };
}

// Where the keyboard was, for a failure message.
QString journeyDescribeFocus(const std::optional<QJsonObject>& focus)
{
    if (!focus)
        return u"the probe did not answer"_s;
    const auto named = [&focus](const QString& key) {
        const QJsonValue widget = focus->value(key);
        return widget.isObject() ? KorvaneSettledWidgets::describe(widget.toObject()) : u"none"_s;
    };
    QString popup = named(u"popup"_s);
    const QJsonValue highlighted = focus->value(u"popup"_s).toObject().value(u"activeAction"_s);
    if (highlighted.isString())
        popup += u" with \""_s + highlighted.toString() + u"\" highlighted"_s;
    return u"%1; active window: %2; popup: %3; focus widget: %4"_s.arg(
        focus->value(u"focusWindow"_s).toBool() ? u"the keyboard is the application's"_s
                                                : u"the keyboard is not the application's"_s,
        named(u"window"_s), popup, named(u"widget"_s));
}

// The first notification of `summary` the server was asked to show, from `from` on.
qsizetype journeyNotificationIndex(const KorvaneFakeNotificationServer& server, const QString& summary,
                                   qsizetype from = 0)
{
    for (qsizetype i = from; i < server.notified.size(); ++i) {
        if (server.notified.at(i).summary == summary)
            return i;
    }
    return -1;
}

// A world with one signed-in profile, "work".
const QByteArray journeyWorkWorld = R"({
  "settle_ms": 200,
  "item_settle_ms": 200,
  "initial": {
    "config": {"Version": 1, "Router": {},
      "Tailscale": {"TailscaleBin": "tailscale", "TailscaledBin": "tailscaled"},
      "Paths": {"AppSupportDir": "~/.local/share/Korvane", "ConfigDir": "~/.config/korvane"},
      "Security": {"RequireLoopbackListeners": true, "AllowCrossProfileFallback": false,
                   "AllowIPLiterals": false, "AllowUnknownTSNet": false},
      "Profiles": {"work": {"DisplayName": "Work", "Suffixes": ["corp.ts.net"]}}},
    "logged_in": ["work"]
  }
})";

} // namespace

class TestKorvaneJourneys : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void firstStartCreatesTheFirstProfileUpToItsLogin();
    void tunnelAddedInSettingsIsSwitchedFromThePopover();
    void lostServiceIsReportedAndStartedAgain();
    void quitFromTheTrayMenuEndsEverythingAndGivesTheProxyBack_data();
    void quitFromTheTrayMenuEndsEverythingAndGivesTheProxyBack();
    void quitFromTheTrayMenuAsksBeforeUnsavedEditsAreLost();
    void discardTakesTheKeyboardToThePageChosen();
    void keepEditingOverTheWizardGivesItTheKeyboardBack();
    void aSecondStartLeavesTheQuitPanelTheKeyboard();
    void aSecondStartLeavesTheQuestionTheKeyboard();
    void theWindowShowsTheKeyboardFromTheFirstKey_data();
    void theWindowShowsTheKeyboardFromTheFirstKey();
    void aShortcutAnotherProgramHoldsIsLoggedOnce();
    void withoutTrayCtrlQAndClosingTheWindowQuit();
    void withoutTrayACalledWindowLeavesMinimised();

private:
    bool startKeyring();
    // Launches the application and waits for its tray icon (without a tray: its settings window)
    // and its service.
    bool launch(const QByteArray& scenario);
    // The visible widget `name` once `ready` holds for it, or nothing after the time-out (0: a
    // step's bound).
    std::optional<QJsonObject> waitForWidget(const QString& name, int timeoutMs = 0,
                                             const KorvaneSettledWidgets::Ready& ready = {});
    // The widget's place once it is enabled, its window painted, and it stays put.
    std::optional<QRect> settledPlace(const QString& name, int timeoutMs = 0);
    bool clickWidget(const QString& name, const std::function<bool()>& done, int timeoutMs = 0);
    bool clickWidgetUntilShown(const QString& name, const QString& shown);
    // The editor of a form field (a field's editor or a suffix token field's), from one answer.
    std::optional<QJsonObject> fieldEditor(const QString& field, int timeoutMs, bool settledOnly,
                                           const KorvaneSettledWidgets::Ready& ready = {});
    bool typeIntoField(const QString& field, const QString& text);
    // Waits until `target` holds the keyboard; false once `deadline` has passed.
    bool waitForKeyboard(const JourneyKeyTarget& target, const QDeadlineTimer& deadline);
    // Presses `key` (xdotool's name for it) once `target` holds the keyboard, and waits for
    // `done`. A key whose effect does not come is pressed again, each time the target again
    // holds the keyboard in the state the key acts on, until the step's bound: the target says
    // when a second press is safe (a question still open, a menu entry not yet highlighted).
    bool pressKey(const QString& key, const JourneyKeyTarget& target, const std::function<bool()>& done);
    bool openPopover();
    std::optional<QRect> waitForTray();
    // Chooses "Quit Korvane…" in the tray icon's menu, until `asked` (what the quit shows first).
    bool quitFromTrayMenu(const std::function<bool()>& asked);
    // Starts the application a second time, as a user does, and waits until that start has ended
    // (it hands over to the one running); true when it ended on its own and succeeded.
    bool startAgain();
    void clickQuitAndSeeEverythingEnd(qint64 pid);
    QString failure(const QString& what);

    KorvaneFakeNotificationServer m_notifications;
    QProcess m_keyring;
    std::unique_ptr<KorvaneJourneyApp> m_app;
    std::unique_ptr<KorvaneSettledWidgets> m_look;
    // Where the keyboard was at the last look, for a failure message.
    QString m_lastFocus;
};

void TestKorvaneJourneys::initTestCase()
{
    if (journeyWithoutTray()) {
        QVERIFY2(!QSystemTrayIcon::isSystemTrayAvailable(), "a tray is there on the desktop without one");
        QVERIFY2(m_notifications.start(), "the notification server could not take its name on the bus");
        QVERIFY2(startKeyring(), "gnome-keyring-daemon did not start");
        return;
    }
    QVERIFY2(QSystemTrayIcon::isSystemTrayAvailable() || QTest::qWaitFor([] {
                 return QSystemTrayIcon::isSystemTrayAvailable();
             }, korvaneTestWait(30000)),
             "the tray (trayer) did not come up");
    QVERIFY2(m_notifications.start(), "the notification server could not take its name on the bus");
    QVERIFY2(startKeyring(), "gnome-keyring-daemon did not start");
}

void TestKorvaneJourneys::init()
{
    // Each journey on the desktop it is made for.
    const bool forNoTray = QByteArray(QTest::currentTestFunction()).startsWith("withoutTray");
    if (forNoTray && !journeyWithoutTray())
        QSKIP("a journey of the desktop without a tray (tst_KorvaneJourneysWithoutTray)");
    if (!forNoTray && journeyWithoutTray())
        QSKIP("a journey of the desktop with a tray (tst_KorvaneJourneys)");
    // The application's control address is fixed: nothing else may hold it. A run that just
    // ended may still be closing its listener; a connection that was given the port as its own
    // end holds it for as long as the system keeps that end after it closes (TIME_WAIT, a minute).
    const bool free = QTest::qWaitFor([] {
        QTcpServer port;
        return port.listen(QHostAddress(u"127.0.0.1"_s), korvaneApplicationPort);
    }, qMax(korvaneTestWait(10000), 65000));
    QVERIFY2(free, qPrintable(u"port 127.0.0.1:43200 is in use (%1): another Korvane (or a test of it) is running; "
                              "stop it and run again. Held by: %2"_s
                                  .arg(korvaneInPrivateNetwork() ? u"in the test's own network"_s
                                                                 : u"on the machine's network"_s,
                                       KorvaneJourneyApp::controlAddressHolders().join(u"; "_s))));
    QVERIFY2(KorvaneJourneyApp::runningServices().isEmpty(), "a Korvane service is already running on 127.0.0.1:43200");
    m_notifications.notified.clear();
    m_notifications.closed.clear();
    m_app = std::make_unique<KorvaneJourneyApp>();
    m_look = std::make_unique<KorvaneSettledWidgets>(m_app->probe());
}

void TestKorvaneJourneys::cleanup()
{
    if (QTest::currentTestFailed() && m_app) {
        // Beside the test, in the build's test folder.
        const QString base =
            QCoreApplication::applicationDirPath() + u'/' + QString::fromLatin1(QTest::currentTestFunction());
        const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
        if (screen.save(base + u"-screen.png"_s))
            qInfo("screen at the failure: %s", qPrintable(base + u"-screen.png"_s));
        QFile log(base + u"-output.txt"_s);
        if (log.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            log.write(m_app->output());
            qInfo("application's output: %s", qPrintable(log.fileName()));
        }
        // The application's activity history of the run.
        const QString history = base + u"-activity.jsonl"_s;
        QFile::remove(history);
        if (QFile::copy(m_app->dataHome() + u"/Korvane/logs/activity.jsonl"_s, history))
            qInfo("application's activity history: %s", qPrintable(history));
        const QJsonArray widgets = m_app->probe().widgets();
        QStringList names;
        for (const QJsonValue& widget : widgets)
            names.append(widget.toObject().value(u"name"_s).toString());
        qInfo("visible named widgets: %s", qPrintable(names.join(u", "_s)));
        // A journey that finds the control address taken by someone else names who it is.
        qInfo("listening on %s: %s", qPrintable(KorvaneJourneyApp::controlAddress),
              qPrintable(KorvaneJourneyApp::controlAddressHolders().join(u"; "_s)));
    }
    m_look.reset();
    m_app.reset();
    // Nothing of the run is left, however it ended.
    QVERIFY(KorvaneJourneyApp::runningServices().isEmpty());
    // The next run starts with no window of this one under the pointer.
    journeyXdotool({u"mousemove"_s, u"500"_s, u"700"_s});
}

// Presses "Quit Korvane" in the quit panel: the application exits 0, its service is gone and the
// desktop's proxy mode is back to what it was ("manual" in these journeys).
void TestKorvaneJourneys::clickQuitAndSeeEverythingEnd(qint64 pid)
{
    QVERIFY(clickWidget(u"quitConfirmation.quit"_s, [this] {
        return m_app->process().state() == QProcess::NotRunning || !m_app->probe().find(u"quitConfirmation.quit"_s)
            || !m_app->probe().find(u"quitConfirmation.quit"_s)->value(u"enabled"_s).toBool();
    }));
    QVERIFY2(QTest::qWaitFor([this] { return m_app->process().state() == QProcess::NotRunning; }, journeyStepMs()),
             qPrintable(failure(u"korvane-tray did not exit"_s)));
    QCOMPARE(m_app->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_app->process().exitCode(), 0);
    QVERIFY(!QFile::exists(u"/proc/"_s + QString::number(pid)));
    QTRY_VERIFY_WITH_TIMEOUT(KorvaneJourneyApp::runningServices().isEmpty(), korvaneTestWait(10000));
    QCOMPARE(m_app->gsettings({u"get"_s, u"org.gnome.system.proxy"_s, u"mode"_s}), u"'manual'"_s);
}

void TestKorvaneJourneys::cleanupTestCase()
{
    korvaneStopTestKeyring(m_keyring);
}

bool TestKorvaneJourneys::startKeyring()
{
    return korvaneStartTestKeyring(m_keyring);
}

QString TestKorvaneJourneys::failure(const QString& what)
{
    return what + u"; application output so far:\n"_s + QString::fromUtf8(m_app->output().right(4000));
}

bool TestKorvaneJourneys::launch(const QByteArray& scenario)
{
    m_app->setScenario(scenario);
    if (!m_app->launch()) {
        qWarning("korvane-tray did not start");
        return false;
    }
    if (!m_app->probe().connectWithin(journeyStepMs())) {
        qWarning("%s", qPrintable(failure(u"the probe in korvane-tray did not answer"_s)));
        return false;
    }
    if (journeyWithoutTray() ? !waitForWidget(u"settings.window"_s) : !waitForTray())
        return false;
    // The start-up is over, with the service online: the application's own child.
    const bool started = QTest::qWaitFor([this] {
        return m_app->historyHas(u"[APP] startup summary: "_s);
    }, journeyStepMs());
    if (!started || !m_app->historyHas(u"[APP] startup summary: service=online "_s)) {
        qWarning("%s", qPrintable(failure(u"the start-up did not end with the service online"_s)));
        return false;
    }
    const auto services = KorvaneJourneyApp::runningServices();
    if (services.size() != 1 || services.constFirst().parent != m_app->process().processId()) {
        qWarning("%s", qPrintable(failure(u"the service is not the application's one child"_s)));
        return false;
    }
    return true;
}

std::optional<QRect> TestKorvaneJourneys::waitForTray()
{
    // The icon's place once it has docked, been painted there, and held over two answers in a
    // row: trayer places the icon once it has docked, and on a busy machine may still be laying
    // out its panel when Qt first reports the place.
    std::optional<QRect> before;
    QString seen;
    const QDeadlineTimer deadline(journeyStepMs());
    while (true) {
        const QJsonValue answer = m_app->probe().request(u"tray"_s);
        std::optional<QRect> now;
        if (answer.isObject()) {
            const QJsonObject icon = answer.toObject();
            // An icon drawn by the tray itself (StatusNotifierItem) has no window of ours to paint.
            const bool painted = !icon.contains(u"windowPainted"_s) || icon.value(u"windowPainted"_s).toBool();
            const QRect place = KorvaneProbeClient::rect(icon);
            seen = KorvaneSettledWidgets::describe(icon);
            if (painted && !place.isEmpty() && place.top() >= 0)
                now = place;
        } else {
            seen = answer.isNull() ? u"no tray icon"_s : u"the probe did not answer"_s;
        }
        if (now && now == before)
            return now;
        before = now;
        if (deadline.hasExpired())
            break;
        QTest::qWait(150);
    }
    qWarning("%s", qPrintable(failure(u"the tray icon did not dock and settle; last seen: "_s + seen)));
    return std::nullopt;
}

std::optional<QJsonObject> TestKorvaneJourneys::waitForWidget(const QString& name, int timeoutMs,
                                                              const KorvaneSettledWidgets::Ready& ready)
{
    const auto widget = m_look->waitFor(name, timeoutMs > 0 ? timeoutMs : journeyStepMs(), ready);
    if (!widget)
        qWarning("%s", qPrintable(failure(u"no visible widget "_s + name + u"; last seen: "_s + m_look->lastSeen())));
    return widget;
}

std::optional<QRect> TestKorvaneJourneys::settledPlace(const QString& name, int timeoutMs)
{
    // A window that has just appeared may not be painted yet, and may still be placed by the
    // window manager or laid out: a click before it has settled lands beside the widget.
    const auto widget = m_look->settled(name, timeoutMs > 0 ? timeoutMs : journeyStepMs(),
                                        [](const QJsonObject& found) { return found.value(u"enabled"_s).toBool(); });
    if (!widget) {
        qWarning("%s", qPrintable(failure(u"no settled, enabled widget "_s + name + u"; last seen: "_s + m_look->lastSeen())));
        return std::nullopt;
    }
    return KorvaneProbeClient::rect(*widget);
}

bool TestKorvaneJourneys::clickWidget(const QString& name, const std::function<bool()>& done, int timeoutMs)
{
    // A click the application missed (its window not yet taking input) is made again, as a
    // person would; `done` tells whether it has had its effect.
    const QDeadlineTimer deadline(timeoutMs > 0 ? timeoutMs : journeyStepMs());
    while (!deadline.hasExpired()) {
        const auto place = settledPlace(name, int(qMax<qint64>(1, deadline.remainingTime())));
        if (!place)
            return done();
        if (!journeyClickAt(place->center()))
            return false;
        if (QTest::qWaitFor(done, journeyEffectMs()))
            return true;
    }
    qWarning("%s", qPrintable(failure(u"a click on "_s + name + u" had no effect"_s)));
    return false;
}

bool TestKorvaneJourneys::clickWidgetUntilShown(const QString& name, const QString& shown)
{
    return clickWidget(name, [this, &shown] { return m_app->probe().find(shown).has_value(); });
}

std::optional<QJsonObject> TestKorvaneJourneys::fieldEditor(const QString& field, int timeoutMs, bool settledOnly,
                                                            const KorvaneSettledWidgets::Ready& ready)
{
    return m_look->inside(field, {u"formField.editor"_s, u"suffixTokenField.editor"_s}, timeoutMs, settledOnly, ready);
}

bool TestKorvaneJourneys::typeIntoField(const QString& field, const QString& text)
{
    // A field may come filled in with a suggestion: the typed text replaces it. The keys go once
    // the clicked editor holds the keyboard; typing that did not arrive whole is typed again from
    // the click (all of the text selected first, so it replaces what came before), until the
    // step's bound.
    const QDeadlineTimer deadline(journeyStepMs());
    while (true) {
        const auto editor = fieldEditor(field, int(qMax<qint64>(1, deadline.remainingTime())), true);
        if (!editor) {
            qWarning("%s", qPrintable(failure(u"no editor to type into in the field "_s + field + u"; last seen: "_s
                                              + m_look->lastSeen())));
            return false;
        }
        if (!journeyClickAt(KorvaneProbeClient::rect(*editor).center())) {
            qWarning("%s", qPrintable(failure(u"xdotool did not click into "_s + field)));
            return false;
        }
        const QDeadlineTimer clicked(qMin<qint64>(journeyEffectMs(), qMax<qint64>(1, deadline.remainingTime())));
        if (waitForKeyboard(journeyEditorHoldsKeyboard(*editor), clicked)) {
            if (!journeyKey(u"ctrl+a"_s) || !journeyType(text)) {
                qWarning("%s", qPrintable(failure(u"xdotool did not type into "_s + field)));
                return false;
            }
            // The text has arrived once the editor shows it.
            const auto shown = fieldEditor(field, journeyEffectMs(), false, [&text](const QJsonObject& found) {
                return found.value(u"text"_s).toString() == text;
            });
            if (shown)
                return true;
        }
        if (deadline.hasExpired()) {
            qWarning("%s", qPrintable(failure(u"the field "_s + field + u" does not show "_s + text + u"; last seen: "_s
                                              + m_look->lastSeen() + u"; keyboard: "_s + m_lastFocus)));
            return false;
        }
    }
}

bool TestKorvaneJourneys::waitForKeyboard(const JourneyKeyTarget& target, const QDeadlineTimer& deadline)
{
    while (true) {
        const auto focus = m_app->probe().focus();
        m_lastFocus = journeyDescribeFocus(focus);
        if (focus && target(*focus))
            return true;
        if (deadline.hasExpired())
            return false;
        QTest::qWait(100);
    }
}

bool TestKorvaneJourneys::pressKey(const QString& key, const JourneyKeyTarget& target, const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(journeyStepMs());
    while (!done()) {
        // A press whose effect is late has left its target: then only its effect is waited for.
        if (waitForKeyboard(target, QDeadlineTimer(qMin<qint64>(500, qMax<qint64>(1, deadline.remainingTime()))))) {
            if (!journeyKey(key)) {
                qWarning("%s", qPrintable(failure(u"xdotool did not press "_s + key)));
                return false;
            }
            if (QTest::qWaitFor(done, int(qBound(qint64(1), deadline.remainingTime(), qint64(journeyEffectMs())))))
                return true;
        }
        if (deadline.hasExpired()) {
            qWarning("%s", qPrintable(failure(u"the key "_s + key + u" had no effect; keyboard last seen: "_s + m_lastFocus)));
            return false;
        }
    }
    return true;
}

bool TestKorvaneJourneys::openPopover()
{
    const auto icon = m_app->probe().tray();
    if (!icon)
        return false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (m_app->probe().find(u"popover"_s))
            return true;
        if (!journeyClickAt(icon->center()))
            return false;
        if (QTest::qWaitFor([this] { return m_app->probe().find(u"popover"_s).has_value(); }, journeyEffectMs()))
            return true;
    }
    return waitForWidget(u"popover"_s).has_value();
}

bool TestKorvaneJourneys::startAgain()
{
    QProcess second;
    second.setProcessEnvironment(m_app->environment());
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(m_app->process().program(), {});
    return second.waitForFinished(journeyStepMs()) && second.exitStatus() == QProcess::NormalExit
        && second.exitCode() == 0;
}

bool TestKorvaneJourneys::quitFromTrayMenu(const std::function<bool()>& asked)
{
    const auto icon = m_app->probe().tray();
    if (!icon)
        return false;
    const QString menu = u"statusItem.menu"_s;
    const QJsonValue quitEntry = u"Quit Korvane…"_s;
    const auto highlighted = [this, &menu]() -> std::optional<QJsonValue> {
        const auto shown = m_app->probe().find(menu);
        return shown ? std::optional(shown->value(u"activeAction"_s)) : std::nullopt;
    };
    if (!asked() && !highlighted()) {
        // A right click can be spent elsewhere (closing a popup that was still open, or lost on
        // a busy display): click again only while no menu has come, as openPopover() does.
        for (int attempt = 0; attempt < 3 && !m_app->probe().find(menu); ++attempt) {
            if (!journeyClickAt(icon->center(), 3))
                return false;
            if (QTest::qWaitFor([&] { return m_app->probe().find(menu).has_value(); }, journeyEffectMs()))
                break;
        }
        if (!settledPlace(menu))
            return false;
    }
    // Up from no highlighted entry wraps to the last one, "Quit Korvane…"; Down moves on from
    // another (one the pointer may have highlighted) towards it. Each key is pressed again only
    // while the highlight has not moved.
    for (int step = 0; step < 6 && !asked(); ++step) {
        const std::optional<QJsonValue> now = highlighted();
        if (!now)
            break;
        if (*now == quitEntry)
            return pressKey(u"Return"_s, journeyMenuHoldsKeyboard(menu, quitEntry), asked);
        if (!pressKey(now->isNull() ? u"Up"_s : u"Down"_s, journeyMenuHoldsKeyboard(menu, *now),
                      [&] { return highlighted() != now; }))
            return false;
    }
    if (!asked())
        qWarning("%s", qPrintable(failure(u"\"Quit Korvane…\" was not chosen in the tray menu; keyboard last seen: "_s
                                          + m_lastFocus)));
    return asked();
}

void TestKorvaneJourneys::firstStartCreatesTheFirstProfileUpToItsLogin()
{
    // No profiles yet; a login waits for the user's approval in the browser.
    QVERIFY(launch(R"({"settle_ms": 300, "approve_after_ms": null})"));
    const qint32 firstService = KorvaneJourneyApp::runningServices().constFirst().pid;
    QVERIFY(openPopover());
    QVERIFY(clickWidgetUntilShown(u"activeProfiles.createFirstProfile"_s, u"newProfile"_s));

    // The wizard: name, display name and suffix, then Continue.
    QVERIFY(waitForWidget(u"newProfile.form"_s));
    QVERIFY(typeIntoField(u"newProfile.name"_s, u"work"_s));
    QVERIFY(typeIntoField(u"newProfile.displayName"_s, u"Work"_s));
    QVERIFY(typeIntoField(u"newProfile.suffixes"_s, u"corp.ts.net"_s));
    QVERIFY(clickWidget(u"newProfile.continue"_s, [this] { return !m_app->probe().find(u"newProfile.form"_s); }));

    // Through creation, the router's restart and the login, to the approval card with the
    // service's login address.
    const auto url = waitForWidget(u"loginApproval.url"_s, journeyLoginMs(), [](const QJsonObject& found) {
        return !found.value(u"text"_s).toString().isEmpty();
    });
    QVERIFY(url);
    QVERIFY2(url->value(u"text"_s).toString().startsWith(u"https://login.tailscale.com/a/"_s),
             qPrintable(url->value(u"text"_s).toString()));
    QVERIFY(waitForWidget(u"loginApproval.open"_s));

    // The service holds the new profile, waiting for its login.
    QJsonObject profiles;
    QTRY_VERIFY_WITH_TIMEOUT((profiles = m_app->getJson(u"/api/config"_s).toObject().value(u"Profiles"_s).toObject())
                                 .contains(u"work"_s),
                             journeyStepMs());
    QVERIFY2(profiles.contains(u"work"_s), qPrintable(QJsonDocument(profiles).toJson()));
    QCOMPARE(profiles.value(u"work"_s).toObject().value(u"DisplayName"_s).toString(), u"Work"_s);
    QCOMPARE(profiles.value(u"work"_s).toObject().value(u"Suffixes"_s).toArray(), QJsonArray{u"corp.ts.net"_s});
    // The router was restarted for it (a new service of the application's own) before the login.
    // The history reaches its file behind the window, and the old service may still be ending.
    QTRY_VERIFY_WITH_TIMEOUT(m_app->historyHas(u"[work] profile created"_s), journeyStepMs());
    QTRY_VERIFY_WITH_TIMEOUT(m_app->historyHas(u"[GUI] restart requested"_s), journeyStepMs());
    QList<KorvaneJourneyApp::ServiceProcess> services;
    QTRY_VERIFY_WITH_TIMEOUT((services = KorvaneJourneyApp::runningServices()).size() == 1
                                 && services.constFirst().pid != firstService,
                             journeyStepMs());
    QCOMPARE(services.constFirst().parent, m_app->process().processId());
}

void TestKorvaneJourneys::tunnelAddedInSettingsIsSwitchedFromThePopover()
{
    QVERIFY(launch(journeyWorkWorld));
    QVERIFY(openPopover());
    QVERIFY(clickWidgetUntilShown(u"menuFooter.open"_s, u"settings.window"_s));
    QVERIFY(clickWidgetUntilShown(u"settings.sidebar:tunnels"_s, u"tunnels.add"_s));
    QVERIFY(clickWidgetUntilShown(u"tunnels.add"_s, u"tunnelEditor"_s));

    QVERIFY(waitForWidget(u"tunnelEditor"_s));
    QVERIFY(typeIntoField(u"tunnelEditor.name"_s, u"web"_s));
    QVERIFY(typeIntoField(u"tunnelEditor.target"_s, u"git.corp.ts.net:443"_s));
    QVERIFY(clickWidget(u"tunnelEditor.primary"_s, [this] { return !m_app->probe().find(u"tunnelEditor"_s); }));

    const auto tunnelState = [this]() -> std::optional<QJsonObject> {
        for (const QJsonValue& tunnel : m_app->getJson(u"/api/tunnels"_s).toArray()) {
            if (tunnel.toObject().value(u"Name"_s).toString() == u"web")
                return tunnel.toObject();
        }
        return std::nullopt;
    };
    QTRY_VERIFY_WITH_TIMEOUT(tunnelState().has_value(), journeyStepMs());
    QCOMPARE(tunnelState()->value(u"Profile"_s).toString(), u"work"_s);
    QCOMPARE(tunnelState()->value(u"Target"_s).toString(), u"git.corp.ts.net:443"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!m_app->probe().find(u"tunnelEditor"_s), journeyStepMs());

    // The popover's tunnels section: switched off, then on again.
    QVERIFY(openPopover());
    const auto isOn = [](bool on) {
        return [on](const QJsonObject& found) { return found.value(u"checked"_s) == QJsonValue(on)
                                                    && found.value(u"enabled"_s).toBool(); };
    };
    QVERIFY(waitForWidget(u"activeTunnels:web"_s));
    for (const bool on : {false, true}) {
        QVERIFY(waitForWidget(u"activeTunnels.switch"_s, journeyStepMs(), isOn(!on)));
        QVERIFY(clickWidget(u"activeTunnels.switch"_s, [&] {
            return tunnelState() && tunnelState()->value(u"Disabled"_s) == QJsonValue(!on);
        }));
        // The row shows what the service answered.
        QVERIFY(waitForWidget(u"activeTunnels.switch"_s, journeyStepMs(), isOn(on)));
    }
}

void TestKorvaneJourneys::lostServiceIsReportedAndStartedAgain()
{
    QVERIFY(launch(journeyWorkWorld));
    const auto services = KorvaneJourneyApp::runningServices();
    QCOMPARE(services.size(), 1);
    const qint32 first = services.constFirst().pid;

    QElapsedTimer sinceKill;
    QCOMPARE(::kill(first, SIGKILL), 0);
    sinceKill.start();
    const QString lost = u"Korvane stopped routing"_s;
    QTRY_VERIFY_WITH_TIMEOUT(journeyNotificationIndex(m_notifications, lost) >= 0, journeyStepMs());
    const auto& notification = m_notifications.notified.at(journeyNotificationIndex(m_notifications, lost));
    QCOMPARE(notification.appName, u"Korvane"_s);
    QVERIFY2(notification.body.contains(u"no longer answering"_s), qPrintable(notification.body));

    // A new service of the application's own answers, started about a second after the loss.
    qint32 second = 0;
    QTRY_VERIFY_WITH_TIMEOUT([&] {
        const auto now = KorvaneJourneyApp::runningServices();
        if (now.size() != 1 || now.constFirst().pid == first)
            return false;
        second = now.constFirst().pid;
        return now.constFirst().parent == m_app->process().processId();
    }(), journeyStepMs());
    const qint64 restartedAfter = sinceKill.elapsed();
    QVERIFY2(restartedAfter >= 900, qPrintable(QString::number(restartedAfter)));
    QVERIFY2(restartedAfter < korvaneTestWait(15000), qPrintable(QString::number(restartedAfter)));
    QTRY_VERIFY_WITH_TIMEOUT(m_app->getJson(u"/api/health"_s).isObject(), journeyStepMs());
    QVERIFY(second != first);
    QCOMPARE(m_app->process().state(), QProcess::Running);
    // One loss, one notification: the failed refreshes around it add none.
    const auto readyCount = [this] {
        return std::ranges::count_if(m_app->history(),
                                     [](const QString& line) { return line.startsWith(u"[GUI] service ready"_s); });
    };
    QTRY_COMPARE_WITH_TIMEOUT(readyCount(), 2, journeyStepMs());
    QTest::qWait(500);
    QCOMPARE(std::ranges::count_if(m_notifications.notified,
                                   [&lost](const auto& posted) { return posted.summary == lost; }),
             1);
}

// The second row is what scripts/run starts: the application of this build with the stand-in's
// demo world.
void TestKorvaneJourneys::quitFromTheTrayMenuEndsEverythingAndGivesTheProxyBack_data()
{
    QTest::addColumn<QByteArray>("world");
    QTest::newRow("one profile") << journeyWorkWorld;
    QFile demo(QStringLiteral(KORVANE_DEMO_WORLD));
    QVERIFY2(demo.open(QIODevice::ReadOnly), qPrintable(demo.fileName()));
    QTest::newRow("the demo world") << demo.readAll();
}

void TestKorvaneJourneys::quitFromTheTrayMenuEndsEverythingAndGivesTheProxyBack()
{
    QFETCH(QByteArray, world);
    // The desktop had a manual proxy before the application switched it to automatic.
    QCOMPARE(m_app->gsettings({u"set"_s, u"org.gnome.system.proxy"_s, u"mode"_s, u"manual"_s}), QString());
    QCOMPARE(m_app->gsettings({u"get"_s, u"org.gnome.system.proxy"_s, u"mode"_s}), u"'manual'"_s);
    QVERIFY(launch(world));
    QTRY_COMPARE_WITH_TIMEOUT(m_app->gsettings({u"get"_s, u"org.gnome.system.proxy"_s, u"mode"_s}), u"'auto'"_s, journeyStepMs());
    // Pointed at the PAC file of the service's router.
    const QString pacListen =
        m_app->getJson(u"/api/config"_s).toObject().value(u"Router"_s).toObject().value(u"PACListen"_s).toString();
    QVERIFY(!pacListen.isEmpty());
    QCOMPARE(m_app->gsettings({u"get"_s, u"org.gnome.system.proxy"_s, u"autoconfig-url"_s}),
             u"'http://%1/proxy.pac'"_s.arg(pacListen));
    const qint64 pid = m_app->process().processId();

    QVERIFY(quitFromTrayMenu([this] { return m_app->probe().find(u"quitConfirmation"_s).has_value(); }));
    QVERIFY(waitForWidget(u"quitConfirmation"_s));
    clickQuitAndSeeEverythingEnd(pid);
}

// A display name typed into the profile editor and not saved: the quit from the tray menu asks
// the settings window's "Discard your changes?" before its panel, and "Keep Editing" (Escape)
// quits nothing and keeps the typed name.
void TestKorvaneJourneys::quitFromTheTrayMenuAsksBeforeUnsavedEditsAreLost()
{
    QVERIFY(launch(journeyWorkWorld));
    QVERIFY(openPopover());
    QVERIFY(clickWidgetUntilShown(u"menuFooter.open"_s, u"profileEditor:displayName"_s));
    QVERIFY(typeIntoField(u"profileEditor:displayName"_s, u"Work HQ"_s));
    QVERIFY(waitForWidget(u"profileEditor.save"_s, journeyStepMs(),
                          [](const QJsonObject& found) { return found.value(u"enabled"_s).toBool(); }));

    const auto asked = [this] { return m_app->probe().find(u"settings.discardDialog"_s).has_value(); };
    QVERIFY2(quitFromTrayMenu(asked), qPrintable(failure(u"no question before the quit"_s)));
    QVERIFY(!m_app->probe().find(u"quitConfirmation"_s));

    // Keep Editing: nothing quits, the typed name stays. Escape goes to the question once it
    // holds the keyboard, and again while it stays open with the keyboard.
    QVERIFY(pressKey(u"Escape"_s, journeyWindowHoldsKeyboard(u"settings.discardDialog"_s), [&] { return !asked(); }));
    QVERIFY(!m_app->probe().find(u"quitConfirmation"_s));
    QCOMPARE(m_app->process().state(), QProcess::Running);
    const auto field = fieldEditor(u"profileEditor:displayName"_s, journeyStepMs(), false);
    QVERIFY2(field, qPrintable(m_look->lastSeen()));
    QCOMPARE(field->value(u"text"_s).toString(), u"Work HQ"_s);
    // The keyboard is back in the settings window, in the field the name was typed into.
    std::optional<QJsonObject> focus;
    const bool back = QTest::qWaitFor([&] {
        focus = m_app->probe().focus();
        return focus && journeyEditorHoldsKeyboard(*field)(*focus);
    }, journeyStepMs());
    QVERIFY2(back, qPrintable(journeyDescribeFocus(focus)));
}

// "Discard" in the question before leaving unsaved edits moves to the page chosen, and the keyboard
// with it: to that page's first control, not to the sidebar, in the settings window.
void TestKorvaneJourneys::discardTakesTheKeyboardToThePageChosen()
{
    QVERIFY(launch(journeyWorkWorld));
    QVERIFY(openPopover());
    QVERIFY(clickWidgetUntilShown(u"menuFooter.open"_s, u"profileEditor:displayName"_s));
    QVERIFY(typeIntoField(u"profileEditor:displayName"_s, u"Work HQ"_s));
    QVERIFY(waitForWidget(u"profileEditor.save"_s, journeyStepMs(),
                          [](const QJsonObject& found) { return found.value(u"enabled"_s).toBool(); }));
    const auto asked = [this] { return m_app->probe().find(u"settings.discardDialog"_s).has_value(); };
    QVERIFY2(clickWidget(u"settings.sidebar:about"_s, asked), qPrintable(failure(u"no question before the move"_s)));
    QVERIFY(clickWidget(u"settings.discardDialog.discard"_s, [&] { return !asked(); }));

    std::optional<QJsonObject> focus;
    const bool inPage = QTest::qWaitFor([&] {
        focus = m_app->probe().focus();
        if (!focus || !focus->value(u"focusWindow"_s).toBool() || !focus->value(u"popup"_s).isNull())
            return false;
        const QJsonObject widget = focus->value(u"widget"_s).toObject();
        return widget.value(u"window"_s).toString() == u"settings.window"_s
            && widget.value(u"name"_s).toString().startsWith(u"about."_s);
    }, journeyStepMs());
    QVERIFY2(inPage, qPrintable(journeyDescribeFocus(focus)));
}

// The wizard opened from the settings window, with a name typed: "Keep Editing" in the quit's
// question over it gives the keyboard back to the wizard, not to the settings window, so that
// Escape reaches the wizard again (and closes it).
void TestKorvaneJourneys::keepEditingOverTheWizardGivesItTheKeyboardBack()
{
    QVERIFY(launch(journeyWorkWorld));
    QVERIFY(openPopover());
    QVERIFY(clickWidgetUntilShown(u"menuFooter.open"_s, u"profiles.add"_s));
    QVERIFY(clickWidgetUntilShown(u"profiles.add"_s, u"newProfile.form"_s));
    QVERIFY(typeIntoField(u"newProfile.displayName"_s, u"Lab"_s));
    const auto asked = [this] { return m_app->probe().find(u"newProfile.discardDialog"_s).has_value(); };
    QVERIFY2(quitFromTrayMenu(asked), qPrintable(failure(u"no question before the quit"_s)));

    QVERIFY(pressKey(u"Escape"_s, journeyWindowHoldsKeyboard(u"newProfile.discardDialog"_s), [&] { return !asked(); }));
    QVERIFY(!m_app->probe().find(u"quitConfirmation"_s));
    const auto wizardOpen = [this] { return m_app->probe().find(u"newProfile.form"_s).has_value(); };
    QVERIFY(wizardOpen());
    QVERIFY2(pressKey(u"Escape"_s, journeyWindowHoldsKeyboard(u"newProfile.panel"_s), [&] { return !wizardOpen(); }),
             qPrintable(failure(u"Escape did not reach the wizard"_s)));
    QVERIFY(m_app->probe().find(u"settings.window"_s));
}

// The quit panel open over a minimised settings window: a second start of Korvane brings the window
// back, behind the panel, and the panel the user has to answer keeps the keyboard (Escape cancels
// it).
void TestKorvaneJourneys::aSecondStartLeavesTheQuitPanelTheKeyboard()
{
    QVERIFY(launch(journeyWorkWorld));
    QVERIFY(openPopover());
    QVERIFY(clickWidgetUntilShown(u"menuFooter.open"_s, u"profileEditor:displayName"_s));
    const auto minimised = [this] {
        const auto found = m_app->probe().find(u"settings.window"_s);
        return found && found->value(u"windowMinimized"_s).toBool();
    };
    QVERIFY2(journeyXdotool({u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Korvane Settings$"_s,
                             u"windowminimize"_s, u"%@"_s})
                 && QTest::qWaitFor(minimised, journeyStepMs()),
             qPrintable(failure(u"the window did not minimise"_s)));
    const auto asked = [this] { return m_app->probe().find(u"quitConfirmation"_s).has_value(); };
    QVERIFY2(quitFromTrayMenu(asked), qPrintable(failure(u"no quit panel"_s)));
    const JourneyKeyTarget panel = journeyWindowHoldsKeyboard(u"quitConfirmation.panel"_s);
    QVERIFY2(waitForKeyboard(panel, QDeadlineTimer(journeyStepMs())), qPrintable(m_lastFocus));

    QVERIFY2(startAgain(), "the second start did not end, or failed");
    QVERIFY2(QTest::qWaitFor([&] { return !minimised(); }, journeyStepMs()),
             qPrintable(failure(u"the second start did not bring the window back"_s)));
    QVERIFY2(pressKey(u"Escape"_s, panel, [&] { return !asked(); }),
             qPrintable(failure(u"the quit panel lost the keyboard; keyboard last seen: "_s + m_lastFocus)));
    QCOMPARE(m_app->process().state(), QProcess::Running);
}

// Edits typed and not saved, Ctrl+Q in the settings window: "Discard your changes?" opens over the
// window. The window minimised, a second start of Korvane brings it back with the question over it
// holding the keyboard: Escape reaches it (Keep Editing), and the typed name stays.
void TestKorvaneJourneys::aSecondStartLeavesTheQuestionTheKeyboard()
{
    QVERIFY(launch(journeyWorkWorld));
    QVERIFY(openPopover());
    QVERIFY(clickWidgetUntilShown(u"menuFooter.open"_s, u"profileEditor:displayName"_s));
    QVERIFY(typeIntoField(u"profileEditor:displayName"_s, u"Work HQ"_s));
    QVERIFY(waitForWidget(u"profileEditor.save"_s, journeyStepMs(),
                          [](const QJsonObject& found) { return found.value(u"enabled"_s).toBool(); }));
    const auto asked = [this] { return m_app->probe().find(u"settings.discardDialog"_s).has_value(); };
    QVERIFY2(pressKey(u"ctrl+q"_s, journeyWindowHoldsKeyboard(u"settings.window"_s), asked),
             qPrintable(failure(u"Ctrl+Q did not ask about the edits"_s)));
    const JourneyKeyTarget question = journeyWindowHoldsKeyboard(u"settings.discardDialog"_s);
    QVERIFY2(waitForKeyboard(question, QDeadlineTimer(journeyStepMs())), qPrintable(m_lastFocus));
    const auto minimised = [this] {
        const auto found = m_app->probe().find(u"settings.window"_s);
        return found && found->value(u"windowMinimized"_s).toBool();
    };
    QVERIFY2(journeyXdotool({u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Korvane Settings$"_s,
                             u"windowminimize"_s, u"%@"_s})
                 && QTest::qWaitFor(minimised, journeyStepMs()),
             qPrintable(failure(u"the window did not minimise"_s)));

    QVERIFY2(startAgain(), "the second start did not end, or failed");
    QVERIFY2(QTest::qWaitFor([&] { return !minimised(); }, journeyStepMs()),
             qPrintable(failure(u"the second start did not bring the window back"_s)));
    QVERIFY2(pressKey(u"Escape"_s, question, [&] { return !asked(); }),
             qPrintable(failure(u"the question lost the keyboard; keyboard last seen: "_s + m_lastFocus)));
    QVERIFY(!m_app->probe().find(u"quitConfirmation"_s));
    QCOMPARE(m_app->process().state(), QProcess::Running);
    const auto field = fieldEditor(u"profileEditor:displayName"_s, journeyStepMs(), false);
    QVERIFY2(field, qPrintable(m_look->lastSeen()));
    QCOMPARE(field->value(u"text"_s).toString(), u"Work HQ"_s);
}

void TestKorvaneJourneys::theWindowShowsTheKeyboardFromTheFirstKey_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("the popover's Open") << u"open"_s;
    QTest::newRow("the global shortcut") << u"shortcut"_s;
    QTest::newRow("a second start") << u"second start"_s;
}

// However the settings window is opened, it takes the keyboard on its page's first control with the
// focus ring drawn there, and Tab moves the ring on: the first key is shown where it lands.
void TestKorvaneJourneys::theWindowShowsTheKeyboardFromTheFirstKey()
{
    QFETCH(QString, way);
    QVERIFY(launch(journeyWorkWorld));
    const auto opened = [this] { return m_app->probe().find(u"settings.window"_s).has_value(); };
    if (way == u"open"_s) {
        QVERIFY(openPopover());
        QVERIFY(clickWidget(u"menuFooter.open"_s, opened));
    } else if (way == u"shortcut"_s) {
        // The key goes to the shortcut's grab, whatever window has the keyboard; pressed again
        // only while the window has not come.
        const QDeadlineTimer deadline(journeyStepMs());
        bool called = false;
        while (!called && !deadline.hasExpired()) {
            QVERIFY(journeyKey(u"ctrl+alt+comma"_s));
            called = QTest::qWaitFor(opened, journeyEffectMs());
        }
    } else {
        QVERIFY2(startAgain(), "the second start did not end, or failed");
    }
    QVERIFY2(QTest::qWaitFor(opened, journeyStepMs()), qPrintable(failure(u"the window did not open"_s)));

    // The keyboard on a control of the page (not the sidebar, and not a window that only Qt
    // believes active), with the ring laid over it.
    QJsonObject control;
    const auto markedInPage = [this, &control](const QJsonObject& focus) {
        if (!journeyWindowHoldsKeyboard(u"settings.window"_s)(focus))
            return false;
        const QJsonObject widget = focus.value(u"widget"_s).toObject();
        if (widget.value(u"window"_s).toString() != u"settings.window"_s
            || widget.value(u"name"_s).toString().startsWith(u"settings.sidebar"_s))
            return false;
        const auto mark = m_app->probe().find(u"korvane.focusMark"_s);
        if (!mark || KorvaneProbeClient::rect(*mark) != KorvaneProbeClient::rect(widget))
            return false;
        control = widget;
        return true;
    };
    QVERIFY2(waitForKeyboard(markedInPage, QDeadlineTimer(journeyStepMs())),
             qPrintable(failure(u"no ring on a control of the page; keyboard last seen: "_s + m_lastFocus)));
    const QJsonObject first = control;
    const auto movedOn = [this, &control, &first, &markedInPage] {
        const auto focus = m_app->probe().focus();
        return focus && markedInPage(*focus) && KorvaneProbeClient::rect(control) != KorvaneProbeClient::rect(first);
    };
    QVERIFY2(pressKey(u"Tab"_s, markedInPage, movedOn),
             qPrintable(failure(u"Tab did not move the ring; keyboard last seen: "_s + m_lastFocus)));
}

// Another program holds the global shortcut's combination (Ctrl+Alt+, by default) when Korvane
// starts: there is no global shortcut, and the activity log says so once, naming the key.
void TestKorvaneJourneys::aShortcutAnotherProgramHoldsIsLoggedOnce()
{
    // The other program: a connection of the test's own that grabs Ctrl+Alt+, on the root.
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    QVERIFY(other && !xcb_connection_has_error(other));
    const auto disconnect = qScopeGuard([other] { xcb_disconnect(other); });
    const xcb_setup_t* setup = xcb_get_setup(other);
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        other, xcb_get_keyboard_mapping(other, setup->min_keycode, uint8_t(setup->max_keycode - setup->min_keycode + 1)),
        nullptr);
    QVERIFY(mapping);
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
    const int length = xcb_get_keyboard_mapping_keysyms_length(mapping);
    xcb_keycode_t comma = 0;
    for (int index = 0; index < length && comma == 0; index += mapping->keysyms_per_keycode) {
        if (keysyms[index] == ',')
            comma = xcb_keycode_t(setup->min_keycode + index / mapping->keysyms_per_keycode);
    }
    std::free(mapping);
    QVERIFY(comma != 0);
    xcb_generic_error_t* refused = xcb_request_check(
        other, xcb_grab_key_checked(other, 0, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, comma, XCB_GRAB_MODE_ASYNC,
                                    XCB_GRAB_MODE_ASYNC));
    QVERIFY2(!refused, "the test could not hold Ctrl+Alt+,");
    std::free(refused);

    QVERIFY(launch(journeyWorkWorld));
    const QString line = u"[APP] global shortcut unavailable: Ctrl+Alt+, is taken by another program"_s;
    QVERIFY2(QTest::qWaitFor([&] { return m_app->history().contains(line); }, journeyStepMs()),
             qPrintable(failure(u"no line about the taken shortcut; history: "_s + m_app->history().join(u" | "_s))));
    // The settings window opened and closed, another turn of its preferences: still one line.
    QVERIFY(openPopover());
    QVERIFY(clickWidgetUntilShown(u"menuFooter.open"_s, u"settings.window"_s));
    QCOMPARE(m_app->history().count(line), 1);
}

// Without a tray the settings window is Korvane's only face. Ctrl+Q in it asks to quit, and
// Cancel keeps it; closing it (the window manager's Alt+F4) asks too, the window staying while
// the quit panel is open, and "Quit Korvane" ends everything and gives the desktop its proxy back.
void TestKorvaneJourneys::withoutTrayCtrlQAndClosingTheWindowQuit()
{
    QCOMPARE(m_app->gsettings({u"set"_s, u"org.gnome.system.proxy"_s, u"mode"_s, u"manual"_s}), QString());
    QVERIFY(launch(journeyWorkWorld));
    QTRY_COMPARE_WITH_TIMEOUT(m_app->gsettings({u"get"_s, u"org.gnome.system.proxy"_s, u"mode"_s}), u"'auto'"_s, journeyStepMs());
    const qint64 pid = m_app->process().processId();
    const auto asked = [this] { return m_app->probe().find(u"quitConfirmation"_s).has_value(); };
    const JourneyKeyTarget window = journeyWindowHoldsKeyboard(u"settings.window"_s);

    QVERIFY2(pressKey(u"ctrl+q"_s, window, asked), qPrintable(failure(u"Ctrl+Q did not ask to quit"_s)));
    QVERIFY(clickWidget(u"quitConfirmation.cancel"_s, [&] { return !asked(); }));
    QVERIFY(m_app->probe().find(u"settings.window"_s));
    QCOMPARE(m_app->process().state(), QProcess::Running);

    QVERIFY2(pressKey(u"alt+F4"_s, window, asked), qPrintable(failure(u"closing the window did not ask to quit"_s)));
    QVERIFY(m_app->probe().find(u"settings.window"_s));
    clickQuitAndSeeEverythingEnd(pid);
}

// The settings window minimised, then called with the global shortcut (Ctrl+Alt+, by default),
// and minimised again, then called by a second start of Korvane: each time it leaves the task
// bar and holds the keyboard.
void TestKorvaneJourneys::withoutTrayACalledWindowLeavesMinimised()
{
    QVERIFY(launch(journeyWorkWorld));
    const JourneyKeyTarget window = journeyWindowHoldsKeyboard(u"settings.window"_s);
    QVERIFY2(waitForKeyboard(window, QDeadlineTimer(journeyStepMs())), qPrintable(m_lastFocus));
    const auto minimised = [this] {
        const auto found = m_app->probe().find(u"settings.window"_s);
        return found && found->value(u"windowMinimized"_s).toBool();
    };
    const auto minimise = [&] {
        return journeyXdotool({u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Korvane Settings$"_s,
                               u"windowminimize"_s, u"%@"_s})
            && QTest::qWaitFor(minimised, journeyStepMs());
    };
    // In front again: out of the task bar, with the keyboard.
    const auto back = [&] {
        return QTest::qWaitFor([&] { return !minimised(); }, journeyEffectMs())
            && waitForKeyboard(window, QDeadlineTimer(journeyEffectMs()));
    };

    QVERIFY2(minimise(), qPrintable(failure(u"the window did not minimise"_s)));
    // The key goes to the shortcut's grab, whatever window has the keyboard; pressed again only
    // while the window is still minimised.
    const QDeadlineTimer deadline(journeyStepMs());
    bool called = false;
    while (!called && !deadline.hasExpired()) {
        if (minimised() && !journeyKey(u"ctrl+alt+comma"_s))
            break;
        called = back();
    }
    QVERIFY2(called, qPrintable(failure(u"the global shortcut did not bring the window back; keyboard last seen: "_s
                                        + m_lastFocus)));

    QVERIFY2(minimise(), qPrintable(failure(u"the window did not minimise again"_s)));
    QVERIFY2(startAgain(), "the second start did not end, or failed");
    QVERIFY2(QTest::qWaitFor([&] { return !minimised(); }, journeyStepMs())
                 && waitForKeyboard(window, QDeadlineTimer(journeyStepMs())),
             qPrintable(failure(u"the second start did not bring the window back; keyboard last seen: "_s + m_lastFocus)));
    QCOMPARE(m_app->process().state(), QProcess::Running);
}

// KORVANE_TRAY_DESKTOP_TEST_MAIN in a network of the test's own, where the application's fixed
// control address is free for it whatever else runs on the machine.
int main(int argc, char** argv)
{
    korvaneUsePrivateNetwork();
    korvaneRunOnPrivateSessionBus(argc, argv);
    KorvaneTestHome home;
    KorvaneVirtualDisplay display;
    if (!display.isRunning())
        qFatal("Xvfb could not be started");
    display.useForQt();
    if (journeyWithoutTray() ? !display.startClient({"openbox", "--sm-disable"}) : !display.startTrayDesktop())
        qFatal("openbox or trayer could not be started");
    QApplication app(argc, argv);
    TestKorvaneJourneys tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_KorvaneJourneys.moc"
