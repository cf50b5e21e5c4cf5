// The probe loaded into a small widget application: its answers, and that it stays out of the
// way when it is not asked for.
#include "KorvaneProbeClient.h"
#include "KorvaneSettledWidgets.h"
#include "KorvaneTestTime.h"
#include "KorvaneTestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSet>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <csignal>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;

namespace {

void probeTestStart(QProcess& process, const QString& socketPath, const QStringList& arguments = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    if (!socketPath.isEmpty())
        KorvaneProbeClient::addTo(environment, socketPath);
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process.start(QStringLiteral(KORVANE_PROBE_TEST_APP), arguments);
}

void probeTestStop(QProcess& process)
{
    process.kill();
    process.waitForFinished(5000);
}

// The test application with the probe listening on `socketPath`, killed with this object.
struct ProbedTestApp {
    explicit ProbedTestApp(const QString& socketPath, const QStringList& arguments = {})
        : probe(socketPath)
    {
        probeTestStart(app, socketPath, arguments);
    }
    ~ProbedTestApp() { probeTestStop(app); }

    QProcess app;
    KorvaneProbeClient probe;
};

} // namespace

class TestKorvaneTestProbe : public QObject {
    Q_OBJECT

private slots:
    void answersAboutTheApplicationsWidgets();
    void withoutItsSocketItDoesNothing();
    void aPlaceIsGivenOnceItsWindowIsPaintedAndAtRest();
    void aFieldAndItsEditorComeFromOneAnswer();
    void aLookThatGivesUpSaysWhatItSawLast();
    void saysWhereTheKeyboardIs();

private:
    QTemporaryDir m_dir;
};

void TestKorvaneTestProbe::answersAboutTheApplicationsWidgets()
{
    ProbedTestApp run(m_dir.filePath(u"probe.socket"_s));
    KorvaneProbeClient& probe = run.probe;
    QVERIFY2(probe.connectWithin(korvaneTestWait(20000)), "the probe did not listen");

    QTRY_VERIFY_WITH_TIMEOUT(probe.painted(u"probe.button"_s).has_value(), korvaneTestWait(10000));
    const qint64 painted = *probe.painted(u"probe.button"_s);
    QVERIFY2(painted > 0 && painted < 60000, qPrintable(QString::number(painted)));
    // The first paint is kept: asking again gives the same time.
    QCOMPARE(probe.painted(u"probe.button"_s), painted);
    QCOMPARE(probe.painted(u"probe.nothing"_s), std::nullopt);

    const auto window = probe.find(u"probeWindow"_s);
    const auto button = probe.find(u"probe.button"_s);
    const auto label = probe.find(u"probe.label"_s);
    QVERIFY(window && button && label);
    QCOMPARE(button->value(u"class"_s).toString(), u"QPushButton"_s);
    QCOMPARE(button->value(u"text"_s).toString(), u"Press"_s);
    QCOMPARE(button->value(u"checked"_s), QJsonValue(true));
    QCOMPARE(button->value(u"enabled"_s), QJsonValue(true));
    QCOMPARE(button->value(u"window"_s).toString(), u"probeWindow"_s);
    // Places are global: the button sits inside its window where the application put it.
    const QRect windowRect = KorvaneProbeClient::rect(*window);
    const QRect buttonRect = KorvaneProbeClient::rect(*button);
    QCOMPARE(buttonRect.topLeft() - windowRect.topLeft(), QPoint(20, 30));
    QCOMPARE(buttonRect.size(), QSize(100, 40));
    QCOMPARE(label->value(u"text"_s).toString(), u"Some text"_s);
    QCOMPARE(label->value(u"enabled"_s), QJsonValue(false));
    QVERIFY(label->value(u"checked"_s).isNull());
    QVERIFY(window->value(u"text"_s).isNull());
    QCOMPARE(probe.find(u"probe.notes"_s)->value(u"text"_s).toString(), u"two\nlines"_s);

    // Hidden widgets are not found; unnamed ones are not listed.
    QCOMPARE(probe.find(u"probe.hidden"_s), std::nullopt);
    QStringList names;
    for (const QJsonValue& widget : probe.widgets()) {
        // Qt names some widgets of its own (a scroll area's viewport).
        const QString name = widget.toObject().value(u"name"_s).toString();
        if (!name.startsWith(u"qt_"_s))
            names.append(name);
    }
    names.sort();
    QCOMPARE(names, (QStringList{u"probe.button"_s, u"probe.label"_s, u"probe.notes"_s, u"probeWindow"_s}));

    // No tray icon in this application; an unknown request says so, and the line stays usable.
    QCOMPARE(probe.tray(), std::nullopt);
    QVERIFY(probe.request(u"click probe.button"_s).toObject().value(u"error"_s).toString().contains(u"click"_s));
    QVERIFY(probe.find(u"probe.button"_s).has_value());
}

void TestKorvaneTestProbe::withoutItsSocketItDoesNothing()
{
    // Preloaded but not asked for: the application runs and listens nowhere.
    const QTemporaryDir dir;
    const QString socket = dir.filePath(u"unused.socket"_s);
    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    KorvaneProbeClient::addTo(environment, socket);
    environment.remove(u"KORVANE_PROBE_SOCKET"_s);
    QVERIFY(environment.value(u"LD_PRELOAD"_s).contains(KorvaneProbeClient::libraryPath()));
    app.setProcessEnvironment(environment);
    app.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    app.start(QStringLiteral(KORVANE_PROBE_TEST_APP), {});
    const auto stop = qScopeGuard([&app] { probeTestStop(app); });
    QVERIFY(app.waitForStarted(10000));
    QTest::qWait(1500);
    QCOMPARE(app.state(), QProcess::Running);
    QVERIFY(!QFileInfo::exists(socket));
    QVERIFY(QDir(dir.path()).isEmpty());
}

// A field that moves for a while and whose window is painted only later: its place is given once
// the window shows it, where it came to rest; the probe never calls the window painted before it
// is.
void TestKorvaneTestProbe::aPlaceIsGivenOnceItsWindowIsPaintedAndAtRest()
{
    ProbedTestApp run(m_dir.filePath(u"settling.socket"_s), {u"settling"_s});
    KorvaneProbeClient& probe = run.probe;
    QVERIFY2(probe.connectWithin(korvaneTestWait(20000)), "the probe did not listen");
    QByteArray output;
    const auto appPainted = [&run, &output] {
        while (run.app.waitForReadyRead(0))
            ;
        output += run.app.readAllStandardOutput();
        return output.contains("painted");
    };
    const auto shown = probe.find(u"settling.field"_s);
    QVERIFY(shown);
    QVERIFY(!shown->value(u"windowPainted"_s).toBool() || appPainted());

    KorvaneSettledWidgets look(probe);
    const auto editor = look.inside(u"settling.field"_s, {u"formField.editor"_s}, korvaneTestWait(20000), true);
    QVERIFY2(editor, qPrintable(look.lastSeen()));
    // What the window shows by now, the screen shows: it was painted before the answer.
    QVERIFY2(appPainted(), "a place was given before its window was painted");
    QVERIFY(editor->value(u"windowPainted"_s).toBool());
    // Where the field came to rest (20 steps of 12 pixels down from 20), the editor inside it.
    const QRect window = KorvaneProbeClient::rect(editor->value(u"windowPlace"_s).toObject());
    QCOMPARE(KorvaneProbeClient::rect(*editor).topLeft() - window.topLeft(), QPoint(30, 265));
    const auto field = look.settled(u"settling.field"_s, korvaneTestWait(20000));
    QVERIFY2(field, qPrintable(look.lastSeen()));
    QCOMPARE(KorvaneProbeClient::rect(*field).topLeft() - window.topLeft(), QPoint(20, 260));
}

// A window being laid out between two answers: the editor is looked for in the same answer as
// its field, so it is found inside it however the field moves.
void TestKorvaneTestProbe::aFieldAndItsEditorComeFromOneAnswer()
{
    ProbedTestApp run(m_dir.filePath(u"moving.socket"_s), {u"moving"_s});
    KorvaneProbeClient& probe = run.probe;
    QVERIFY2(probe.connectWithin(korvaneTestWait(20000)), "the probe did not listen");
    KorvaneSettledWidgets look(probe);
    QVERIFY2(look.waitFor(u"settling.field"_s, korvaneTestWait(20000)), qPrintable(look.lastSeen()));

    // The field moves 12 pixels every 20 ms: looks spread over about a second see it at many
    // places, and each finds the editor (one look each: no second chance).
    QSet<int> places;
    for (int i = 0; i < 20; ++i) {
        const auto editor = look.inside(u"settling.field"_s, {u"formField.editor"_s}, 1);
        QVERIFY2(editor, qPrintable(look.lastSeen()));
        places.insert(KorvaneProbeClient::rect(*editor).y());
        QTest::qWait(50);
    }
    QVERIFY2(places.size() > 1, "the field did not move while it was looked at");
    // A field that never comes to rest gives no place to act on.
    QVERIFY(!look.settled(u"settling.field"_s, 1500));
    QVERIFY2(look.lastSeen().contains(u"not yet at the same place twice"_s), qPrintable(look.lastSeen()));
}

void TestKorvaneTestProbe::aLookThatGivesUpSaysWhatItSawLast()
{
    ProbedTestApp run(m_dir.filePath(u"gives-up.socket"_s));
    KorvaneProbeClient& probe = run.probe;
    QVERIFY2(probe.connectWithin(korvaneTestWait(20000)), "the probe did not listen");
    KorvaneSettledWidgets look(probe);
    QVERIFY2(look.settled(u"probe.button"_s, korvaneTestWait(20000)), qPrintable(look.lastSeen()));

    // Each look keeps looking until its bound, then says what the last answer showed.
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!look.waitFor(u"probe.nothing"_s, 600));
    QVERIFY(clock.elapsed() >= 600);
    QVERIFY2(look.lastSeen().startsWith(u"probe.nothing not shown; shown: "_s), qPrintable(look.lastSeen()));
    QVERIFY2(look.lastSeen().contains(u"probe.button"_s), qPrintable(look.lastSeen()));

    // Shown, but not in the state waited for: the widget as it was.
    QVERIFY(!look.waitFor(u"probe.label"_s, 300, [](const QJsonObject& found) { return found.value(u"enabled"_s).toBool(); }));
    QVERIFY2(look.lastSeen().startsWith(u"probe.label at ("_s), qPrintable(look.lastSeen()));
    QVERIFY2(look.lastSeen().contains(u" disabled"_s) && look.lastSeen().contains(u"text \"Some text\""_s)
                 && look.lastSeen().contains(u"not in the state waited for"_s),
             qPrintable(look.lastSeen()));

    // A field without the editor looked for inside it: the field, and where such editors are.
    QVERIFY(!look.inside(u"probeWindow"_s, {u"probe.nothing"_s}, 300));
    QVERIFY2(look.lastSeen().startsWith(u"probeWindow at ("_s) && look.lastSeen().contains(u"with no probe.nothing inside it"_s),
             qPrintable(look.lastSeen()));
    QVERIFY(!look.inside(u"probe.label"_s, {u"probe.button"_s}, 300));
    QVERIFY2(look.lastSeen().contains(u"elsewhere: probe.button at ("_s), qPrintable(look.lastSeen()));
    // Inside the window, the button is found.
    QVERIFY(look.inside(u"probeWindow"_s, {u"probe.nothing"_s, u"probe.button"_s}, 300));
}

// The window with the keyboard and its focused widget; then a menu opened over them, which takes
// the keys, with its highlighted entry.
void TestKorvaneTestProbe::saysWhereTheKeyboardIs()
{
    ProbedTestApp run(m_dir.filePath(u"focus.socket"_s), {u"menu"_s});
    KorvaneProbeClient& probe = run.probe;
    QVERIFY2(probe.connectWithin(korvaneTestWait(20000)), "the probe did not listen");

    const auto nameOf = [](const QJsonObject& focus, const QString& key) {
        return focus.value(key).isNull() ? u"null"_s : focus.value(key).toObject().value(u"name"_s).toString();
    };
    std::optional<QJsonObject> focus;
    QTRY_VERIFY_WITH_TIMEOUT((focus = probe.focus()) && focus->value(u"focusWindow"_s).toBool(), korvaneTestWait(10000));
    QCOMPARE(nameOf(*focus, u"window"_s), u"probeWindow"_s);
    if (nameOf(*focus, u"popup"_s) == u"null"_s) {
        QCOMPARE(nameOf(*focus, u"widget"_s), u"probe.button"_s);
        QCOMPARE(focus->value(u"widget"_s).toObject().value(u"window"_s).toString(), u"probeWindow"_s);
    }

    QTRY_VERIFY_WITH_TIMEOUT(nameOf(*(focus = probe.focus()), u"popup"_s) == u"probe.menu"_s, korvaneTestWait(10000));
    QCOMPARE(focus->value(u"popup"_s).toObject().value(u"activeAction"_s).toString(), u"Second"_s);
    QVERIFY(focus->value(u"focusWindow"_s).toBool());
    // A widget that is no menu has no highlighted entry to report.
    QVERIFY(!probe.find(u"probe.button"_s)->contains(u"activeAction"_s));
}

KORVANE_TEST_MAIN(TestKorvaneTestProbe)
#include "tst_KorvaneTestProbe.moc"
