// The probe loaded into a small widget application: its answers, and that it stays out of the
// way when it is not asked for.
#include "KorvaneProbeClient.h"
#include "KorvaneTestTime.h"
#include "KorvaneTestMain.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <csignal>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;

namespace {

void probeTestStart(QProcess& process, const QString& socketPath)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    if (!socketPath.isEmpty())
        KorvaneProbeClient::addTo(environment, socketPath);
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process.start(QStringLiteral(KORVANE_PROBE_TEST_APP), {});
}

void probeTestStop(QProcess& process)
{
    process.kill();
    process.waitForFinished(5000);
}

} // namespace

class TestKorvaneTestProbe : public QObject {
    Q_OBJECT

private slots:
    void answersAboutTheApplicationsWidgets();
    void withoutItsSocketItDoesNothing();

private:
    QTemporaryDir m_dir;
};

void TestKorvaneTestProbe::answersAboutTheApplicationsWidgets()
{
    const QString socket = m_dir.filePath(u"probe.socket"_s);
    QProcess app;
    probeTestStart(app, socket);
    const auto stop = qScopeGuard([&app] { probeTestStop(app); });
    KorvaneProbeClient probe(socket);
    QVERIFY2(probe.connectWithin(20000), "the probe did not listen");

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

KORVANE_TEST_MAIN(TestKorvaneTestProbe)
#include "tst_KorvaneTestProbe.moc"
