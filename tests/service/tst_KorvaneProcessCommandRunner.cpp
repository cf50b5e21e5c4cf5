/*
 * Runs real programs through the command runner, which blocks until they end and gives back either
 * their decoded output and status or an error. The table-driven test covers commands that finish;
 * the others cover full pipes, the inherited environment, a program that cannot be started and one
 * that exceeds the time limit given to the constructor. A non-zero status still counts as a
 * result, while a failed start or a timeout is an error.
 */
#include "KorvaneProcessCommandRunner.h"
#include "KorvaneTestMain.h"

#include <QElapsedTimer>

using namespace Qt::StringLiterals;

class TestKorvaneProcessCommandRunner : public QObject {
    Q_OBJECT

private slots:
    void finishedCommands_data();
    void finishedCommands();
    void largeOutputOnBothPipes();
    void environmentIsInherited();
    void missingExecutable();
    void hungCommandIsStopped();
};

namespace {
const QString shell = u"/bin/sh"_s;
}

void TestKorvaneProcessCommandRunner::finishedCommands_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::addColumn<int>("status");

    // The line end stays in the output, so nothing is trimmed, and status 3 still arrives as a
    // result.
    QTest::newRow("both streams and a status")
        << QStringList{u"-c"_s, u"printf 'out\\n'; printf 'err' >&2; exit 3"_s} << u"out\n"_s << u"err"_s << 3;
    // Each argument reaches the program unchanged; nothing is interpreted by a shell on the way.
    QTest::newRow("arguments stay a list")
        << QStringList{u"-c"_s, u"printf '%s|' \"$@\""_s, u"sh"_s, u"two words"_s, u"$(id)"_s, u";"_s, u"'"_s, QString()}
        << u"two words|$(id)|;|'||"_s << QString() << 0;
    // The shell's printf turns the octal escapes into bytes: 303 251 is é and 342 200 224 is the
    // dash.
    QTest::newRow("UTF-8 decoded") << QStringList{u"-c"_s, u"printf 'caf\\303\\251 \\342\\200\\224'"_s}
                                   << u"café —"_s << QString() << 0;
    // The byte 377 cannot occur in UTF-8. The whole stream is then given as empty text, the
    // readable "ok" included.
    QTest::newRow("invalid UTF-8 gives empty text, the other stream stays")
        << QStringList{u"-c"_s, u"printf 'ok\\377'; printf 'fine' >&2"_s} << QString() << u"fine"_s << 0;
    // The status is the bare signal number, 15 for SIGTERM, not the 143 (128 + 15) a shell would
    // show.
    QTest::newRow("ended by a signal reports the signal")
        << QStringList{u"-c"_s, u"kill -TERM $$"_s} << QString() << QString() << 15;
}

void TestKorvaneProcessCommandRunner::finishedCommands()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(int, status);

    KorvaneProcessCommandRunner runner;
    const KorvaneCommandResult result = runner.run(shell, arguments);
    // The conditional keeps error() from being called on a successful result, as the message may
    // be evaluated even when the check passes.
    QVERIFY2(result.has_value(), qPrintable(result ? QString() : result.error().description()));
    QCOMPARE(result->standardOutput, out);
    QCOMPARE(result->standardError, err);
    QCOMPARE(result->status, status);
}

void TestKorvaneProcessCommandRunner::largeOutputOnBothPipes()
{
    // Far more than a pipe holds, standard error first: a runner that read one stream to its end
    // before the other would wait forever.
    const QStringList arguments{
        u"-c"_s, u"head -c 3000000 /dev/zero | tr '\\000' e >&2; head -c 2000000 /dev/zero | tr '\\000' o; exit 2"_s};
    // A limit of a minute leaves room for slow machines, yet turns a deadlock into a failed test
    // instead of an endless one.
    KorvaneProcessCommandRunner runner(std::chrono::seconds(60));
    const KorvaneCommandResult result = runner.run(shell, arguments);
    QVERIFY2(result.has_value(), qPrintable(result ? QString() : result.error().description()));
    QCOMPARE(result->standardError.size(), 3000000);
    QCOMPARE(result->standardOutput.size(), 2000000);
    // One stream is all "e" and the other all "o", so a full count of "e" shows that nothing was
    // lost or mixed in.
    QCOMPARE(result->standardError.count(u'e'), 3000000);
    QCOMPARE(result->status, 2);
}

void TestKorvaneProcessCommandRunner::environmentIsInherited()
{
    qputenv("KORVANE_RUNNER_PROBE", "inherited");
    KorvaneProcessCommandRunner runner;
    const KorvaneCommandResult result = runner.run(shell, {u"-c"_s, u"printf %s \"$KORVANE_RUNNER_PROBE\""_s});
    // Removed before the checks, since a failing check leaves the function at once and the
    // variable would stay for later tests.
    qunsetenv("KORVANE_RUNNER_PROBE");
    QVERIFY(result);
    QCOMPARE(result->standardOutput, u"inherited"_s);
}

void TestKorvaneProcessCommandRunner::missingExecutable()
{
    // The blank in the name must come back unchanged in both the error's executable and its
    // description.
    const QString missing = KorvaneTestHome::current()->path() + u"/no such tool"_s;
    KorvaneProcessCommandRunner runner;
    const KorvaneCommandResult result = runner.run(missing, {u"-listallnetworkservices"_s});
    QVERIFY(!result);
    QCOMPARE(result.error().executable, missing);
    QCOMPARE(result.error().arguments, QStringList{u"-listallnetworkservices"_s});
    QVERIFY2(result.error().description().startsWith(u"Could not start "_s + missing + u": "_s),
             qPrintable(result.error().description()));
}

void TestKorvaneProcessCommandRunner::hungCommandIsStopped()
{
    KorvaneProcessCommandRunner runner(std::chrono::milliseconds(300));
    QElapsedTimer clock;
    clock.start();
    const KorvaneCommandResult result = runner.run(u"/bin/sleep"_s, {u"30"_s});
    // Ten seconds lies far above the 300 ms limit and far below the 30 s sleep, so passing means
    // the command was cut short.
    QVERIFY(clock.elapsed() < 10'000);
    QVERIFY(!result);
    // The 300 ms limit is shown in seconds, as 0.3.
    QCOMPARE(result.error().description(), u"/bin/sleep did not finish within 0.3 seconds and was stopped."_s);
}

KORVANE_TEST_MAIN(TestKorvaneProcessCommandRunner)
#include "tst_KorvaneProcessCommandRunner.moc"
