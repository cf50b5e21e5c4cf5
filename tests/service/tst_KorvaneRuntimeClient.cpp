#include "KorvaneRuntimeClient.h"
#include "KorvaneProcessTable.h"
#include "KorvaneTestMain.h"
#include "KorvaneTestProcesses.h"
#include "KorvaneTestTime.h"
#include "KorvaneVirtualTime.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString sessionID = u"6f1c2a3e-4b5d-4e6f-8a7b-9c0d1e2f3a4b"_s;

// Everything a client reports, in order.
struct Recorder {
    QStringList lines;
    QList<qint32> exits;

    void attach(KorvaneRuntimeClient& client)
    {
        client.setOnOutput([this](const QString& line) { lines.append(line); });
        client.setOnGUIServiceExit([this](qint32 status) { exits.append(status); });
    }
};

// Whether a child the test started itself has ended (it may have been reaped already while
// the event loop ran).
bool hasEnded(QProcess* process)
{
    return process->state() == QProcess::NotRunning || process->waitForFinished(2000);
}

// The system's sleeps, each one's length noted: what the client chose to wait, whatever the
// machine's pace.
class RecordingSleeper final : public KorvaneSleeping {
public:
    QCoro::Task<bool> sleep(std::chrono::milliseconds duration, KorvaneCancellationToken cancellation) override
    {
        m_total += duration;
        return KorvaneSleeping::system()->sleep(duration, std::move(cancellation));
    }

    std::chrono::milliseconds total() const { return m_total; }

private:
    std::chrono::milliseconds m_total {0};
};

// The number a writing script counts its blocks in: the script rewrites the file after each
// block, so a read can find it just emptied. The count only grows, so the highest read stands.
class BlockCount {
public:
    explicit BlockCount(QString path) : m_path(std::move(path)) { }

    int operator()()
    {
        QFile file(m_path);
        if (file.open(QIODevice::ReadOnly))
            m_highest = std::max(m_highest, file.readAll().trimmed().toInt());
        return m_highest;
    }

private:
    QString m_path;
    int m_highest = 0;
};

} // namespace

class TestKorvaneRuntimeClient : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void runtimeEnvironment_data();
    void runtimeEnvironment();
    void staleGUIArguments();

    void childGetsItsArgumentsAndEnvironment();
    void output_data();
    void output();
    void burstIsHandedOnOverSeveralTurns();
    void floodWaitsInThePipe();
    void pauseHoldsOnlyARunningService();
    void exitOnItsOwnIsReported_data();
    void exitOnItsOwnIsReported();
    void startWhileRunningDoesNothing();
    void launchFailureLeavesTheSlotAlone();
    void restartReplacesAnEndedService();

    void shutdownEndsTheServiceWithoutReportingACrash();
    void shutdownWaitsForAGracefulExit();
    void shutdownOfAnEndedServiceForgetsIt();
    void shutdownKeepsToItsDeadline();
    void terminateImmediatelyDoesNotWait();
    void destroyingTheClientDoesNotWaitForTheChild();
    void orphanIsDrainedWhateverHeldItsOutput_data();
    void orphanIsDrainedWhateverHeldItsOutput();

    void staleCopiesAreEnded();
    void noStaleCopyMeansNoPause();
    void anotherUsersCopyIsLeftAlone();

    void serviceIsStartedCapturedAndStopped();
    void serviceCrashIsReported();
    void serviceThatIgnoresTerminateIsKilled();
    void staleServicesAreEnded();
    void staleServiceThatIgnoresTerminateIsKilled();
    void ownUnhealthyServiceIsReplaced();
    void serviceStartedThroughAWrapperIsEndedByALaterRun();
    void startedServiceRecord_data();
    void startedServiceRecord();

private:
    // The stand-in service under a name inside the test folder.
    KorvaneCommand serviceCommand();
    // Makes the next service started read this scenario, for the rest of the test.
    void useScenario(const QByteArray& json);
    static bool isListening(const QStringList& lines);

    QString writeScript(const QString& name, const QString& body);
    KorvaneCommand scriptCommand(const QString& name, const QString& body);
    // A child started by the test itself, standing for a copy a previous run left behind.
    std::unique_ptr<QProcess> startLeftover(const QStringList& argv);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_nap; // `sleep` under a name inside the test folder, so leftovers are found
};

void TestKorvaneRuntimeClient::init()
{
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + u"/korvane-runtime-XXXXXX"_s);
    QVERIFY(m_dir->isValid());
    m_nap = QDir(m_dir->path()).filePath(u"nap"_s);
    QVERIFY(QFile::link(u"/bin/sleep"_s, m_nap));
    // Each service keeps its saved state in the test's own folder.
    qputenv("KORVANE_STANDIN_STATE_DIR", QFile::encodeName(QDir(m_dir->path()).filePath(u"state"_s)));
}

void TestKorvaneRuntimeClient::cleanup()
{
    // Let pending deletions and exit reports run, then make sure nothing is left.
    QTest::qWait(1);
    QList<qint32> left;
    QElapsedTimer waited;
    waited.start();
    while (!(left = korvaneLiveProcessesMentioning(m_dir->path())).isEmpty() && waited.elapsed() < korvaneTestWait(10000))
        QTest::qWait(20);
    for (const qint32 pid : left)
        ::kill(pid, SIGKILL);
    qunsetenv("KORVANE_STANDIN_SCENARIO");
    QVERIFY2(left.isEmpty(), "a child of the test is still running");
}

KorvaneCommand TestKorvaneRuntimeClient::serviceCommand()
{
    const QString service = QStringLiteral(KORVANE_BIN_DIR "/korvane");
    const QString program = QDir(m_dir->path()).filePath(u"korvane"_s);
    if (!QFile::exists(program) && !QFile::link(service, program))
        qWarning("cannot link the stand-in service");
    return KorvaneCommand{QUrl::fromLocalFile(program), {}};
}

void TestKorvaneRuntimeClient::useScenario(const QByteArray& json)
{
    const QString path = QDir(m_dir->path()).filePath(u"scenario.json"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(json);
    file.close();
    qputenv("KORVANE_STANDIN_SCENARIO", QFile::encodeName(path));
}

bool TestKorvaneRuntimeClient::isListening(const QStringList& lines)
{
    return std::any_of(lines.cbegin(), lines.cend(),
                       [](const QString& line) { return line.startsWith(u"[GUI] control API listening"_s); });
}

QString TestKorvaneRuntimeClient::writeScript(const QString& name, const QString& body)
{
    const QString path = QDir(m_dir->path()).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("#!/bin/sh\nnap=\"" + QFile::encodeName(m_nap) + "\"\n" + body.toUtf8() + '\n');
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

KorvaneCommand TestKorvaneRuntimeClient::scriptCommand(const QString& name, const QString& body)
{
    return KorvaneCommand{QUrl::fromLocalFile(writeScript(name, body)), {}};
}

std::unique_ptr<QProcess> TestKorvaneRuntimeClient::startLeftover(const QStringList& argv)
{
    auto process = std::make_unique<QProcess>();
    process->start(argv.first(), argv.sliced(1));
    if (!process->waitForStarted())
        return nullptr;
    return process;
}

void TestKorvaneRuntimeClient::runtimeEnvironment_data()
{
    QTest::addColumn<QStringList>("inherited"); // NAME=value, or NAME alone for an empty value
    QTest::addColumn<QString>("path");           // the expected PATH
    QTest::addColumn<QString>("siteURL");        // the expected KORVANE_SITE_URL

    const QString site = u"https://site.example"_s;
    const QString standard = u"/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"_s;
    QTest::newRow("nothing inherited") << QStringList{} << standard << site;
    QTest::newRow("empty search path") << QStringList{u"PATH"_s} << standard << site;
    QTest::newRow("short search path completed in front")
        << QStringList{u"PATH=/usr/bin:/bin"_s} << standard + u":/usr/bin:/bin"_s << site;
    QTest::newRow("search path with the usual places kept")
        << QStringList{u"PATH=/usr/local/sbin:/usr/local/bin:/usr/bin"_s} << u"/usr/local/sbin:/usr/local/bin:/usr/bin"_s << site;
    QTest::newRow("marker inside a longer entry kept")
        << QStringList{u"PATH=/home/u/usr/local/bin2"_s} << u"/home/u/usr/local/bin2"_s << site;
    QTest::newRow("site address inherited")
        << QStringList{u"KORVANE_SITE_URL= https://mine.example/ "_s} << standard << u" https://mine.example/ "_s;
    QTest::newRow("empty site address replaced") << QStringList{u"KORVANE_SITE_URL"_s} << standard << site;
}

void TestKorvaneRuntimeClient::runtimeEnvironment()
{
    QFETCH(QStringList, inherited);
    QFETCH(QString, path);
    QFETCH(QString, siteURL);

    QProcessEnvironment environment;
    for (const QString& entry : inherited)
        environment.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    environment.insert(u"KORVANE_SESSION_ID"_s, u"from-the-parent"_s);
    environment.insert(u"KORVANE_START_REASON"_s, u"manual"_s);
    environment.insert(u"OTHER"_s, u"kept"_s);

    const QProcessEnvironment result = KorvaneRuntimeClient::runtimeEnvironment(environment, u"https://site.example"_s, sessionID);
    QCOMPARE(result.value(u"PATH"_s), path);
    QCOMPARE(result.value(u"KORVANE_SITE_URL"_s), siteURL);
    QCOMPARE(result.value(u"KORVANE_SESSION_ID"_s), sessionID);
    QCOMPARE(result.value(u"KORVANE_START_REASON"_s), u"app_managed"_s);
    QCOMPARE(result.value(u"OTHER"_s), u"kept"_s);
    QCOMPARE(result.keys().size(), environment.keys().size() + (environment.contains(u"PATH"_s) ? 0 : 1)
                 + (environment.contains(u"KORVANE_SITE_URL"_s) ? 0 : 1));
}

void TestKorvaneRuntimeClient::staleGUIArguments()
{
    KorvaneRuntimeClient client(u"127.0.0.1:43200"_s, KorvaneDiagnosticSession(sessionID, QString()));
    const KorvaneCommand command {QUrl::fromLocalFile(u"/opt/k v/korvane"_s), {u"--profile"_s, u"a b"_s}};
    QCOMPARE(client.staleGUIArguments(command),
             (QStringList{u"/opt/k v/korvane"_s, u"--profile"_s, u"a b"_s, u"gui"_s, u"serve"_s, u"--listen"_s, u"127.0.0.1:43200"_s}));
}

void TestKorvaneRuntimeClient::childGetsItsArgumentsAndEnvironment()
{
    qputenv("KORVANE_SESSION_ID", "inherited-session");
    qputenv("KORVANE_SITE_URL", "https://inherited.example");
    const auto restore = qScopeGuard([] {
        qunsetenv("KORVANE_SESSION_ID");
        qunsetenv("KORVANE_SITE_URL");
    });

    KorvaneRuntimeClient client(u"127.0.0.1:43999"_s, KorvaneDiagnosticSession(sessionID, QString()));
    Recorder recorder;
    recorder.attach(client);
    KorvaneCommand command = scriptCommand(u"korvane"_s,
        uR"(printf 'argument: %s\n' "$@"
echo "session: $KORVANE_SESSION_ID"
echo "site: $KORVANE_SITE_URL"
echo "reason: $KORVANE_START_REASON"
echo "to standard error" >&2
exit 0)"_s);
    command.leadingArguments = QStringList{u"--first"_s, u"two words"_s};
    QVERIFY(client.startGUI(command));

    QTRY_COMPARE(recorder.exits, QList<qint32>{0});
    QCOMPARE(recorder.lines,
             (QStringList{u"[GUI] started"_s, u"[GUI] argument: --first"_s, u"[GUI] argument: two words"_s,
                          u"[GUI] argument: gui"_s, u"[GUI] argument: serve"_s, u"[GUI] argument: --listen"_s,
                          u"[GUI] argument: 127.0.0.1:43999"_s, u"[GUI] session: "_s + sessionID,
                          u"[GUI] site: https://inherited.example"_s, u"[GUI] reason: app_managed"_s,
                          u"[GUI] to standard error"_s, u"[GUI] exited with status 0"_s}));
}

// Each script's output reaches the log as whole lines, whatever the pipe does with it.
void TestKorvaneRuntimeClient::output_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("lines"); // between "[GUI] started" and the exit line

    // Pauses make the pieces arrive in separate reads.
    QTest::newRow("character split across reads")
        << uR"(printf 'caf\303'; $nap 0.2; printf '\251 \342\202'; $nap 0.2; printf '\254\n')"_s
        << QStringList{u"[GUI] café €"_s};
    QTest::newRow("line split across reads")
        << uR"(printf 'profile work '; $nap 0.2; printf 'is '; $nap 0.2; printf 'ready\nnext\n')"_s
        << QStringList{u"[GUI] profile work is ready"_s, u"[GUI] next"_s};
    QTest::newRow("blank pieces skipped")
        << uR"(printf 'a\r\nb\n\n  c  \n     \n')"_s << QStringList{u"[GUI] a"_s, u"[GUI] b"_s, u"[GUI] c"_s};
    QTest::newRow("last line without a line break")
        << uR"(printf 'first\nlast words')"_s << QStringList{u"[GUI] first"_s, u"[GUI] last words"_s};
    QTest::newRow("invalid text dropped, later text kept")
        << uR"(printf '\377\376 not text\n'; $nap 0.2; printf 'text again\n')"_s << QStringList{u"[GUI] text again"_s};
    QStringList many;
    for (int i = 1; i <= 3000; ++i)
        many.append(u"[GUI] line %1"_s.arg(i));
    QTest::newRow("burst still in the pipe at exit") << uR"(i=1; while [ $i -le 3000 ]; do echo "line $i"; i=$((i+1)); done)"_s << many;
}

void TestKorvaneRuntimeClient::output()
{
    QFETCH(QString, script);
    QFETCH(QStringList, lines);

    KorvaneRuntimeClient client(u"127.0.0.1:0"_s, KorvaneDiagnosticSession(sessionID, QString()));
    Recorder recorder;
    recorder.attach(client);
    QVERIFY(client.startGUI(scriptCommand(u"korvane"_s, script + u"\nexit 3"_s)));
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.exits.isEmpty(), korvaneTestWait(10000));

    const QStringList expected = QStringList{u"[GUI] started"_s} + lines + QStringList{u"[GUI] exited with status 3"_s};
    QCOMPARE(recorder.lines, expected);
    QCOMPARE(recorder.exits, QList<qint32>{3});
}

// A service that fills the pipe at once while it keeps running: every line, in order, but never
// more of them in one event-loop turn than the client takes per turn.
void TestKorvaneRuntimeClient::burstIsHandedOnOverSeveralTurns()
{
    KorvaneRuntimeClient client(u"127.0.0.1:0"_s, KorvaneDiagnosticSession(sessionID, QString()));
    QStringList lines;
    QList<int> turnOfLine;
    int turn = 0;
    QTimer ticker; // fires once in each turn of the event loop
    ticker.setInterval(0);
    connect(&ticker, &QTimer::timeout, this, [&turn] { ++turn; });
    ticker.start();
    client.setOnOutput([&](const QString& line) {
        lines.append(line);
        turnOfLine.append(turn);
    });
    // One write of 2000 lines (about 20 kB), then the service stays.
    QVERIFY(client.startGUI(scriptCommand(
        u"korvane"_s, uR"(s=$(i=1; while [ $i -le 2000 ]; do echo "line $i"; i=$((i+1)); done); printf '%s\n' "$s"; exec "$nap" 30)"_s)));
    const auto stop = qScopeGuard([&client] { client.terminateImmediately(); });
    QTRY_COMPARE_WITH_TIMEOUT(lines.size(), 2001, korvaneTestWait(10000));

    QStringList expected{u"[GUI] started"_s};
    for (int i = 1; i <= 2000; ++i)
        expected.append(u"[GUI] line %1"_s.arg(i));
    QCOMPARE(lines, expected);
    QMap<int, qsizetype> perTurn;
    for (const int of : std::as_const(turnOfLine))
        ++perTurn[of];
    QVERIFY2(std::ranges::max(perTurn.values()) <= KorvaneRuntimeClient::outputLinesPerTurn,
             qPrintable(u"%1 lines in one turn"_s.arg(std::ranges::max(perTurn.values()))));
}

// A service that writes far faster than its lines are taken: it waits on its full pipe instead
// of the client reading everything into memory, and once it has ended the rest still comes over
// several turns, in order, with the exit line last.
void TestKorvaneRuntimeClient::floodWaitsInThePipe()
{
    constexpr int total = 30000;
    KorvaneRuntimeClient client(u"127.0.0.1:0"_s, KorvaneDiagnosticSession(sessionID, QString()));
    const QString done = QDir(m_dir->path()).filePath(u"korvane.done"_s);
    QStringList lines;
    QList<int> turnOfLine;
    QList<qint32> exits;
    int turn = 0;
    // Lines handed on by the time the service had written its last one.
    std::optional<qsizetype> handedWhenWritten;
    QTimer ticker; // fires once in each turn of the event loop
    ticker.setInterval(0);
    connect(&ticker, &QTimer::timeout, this, [&turn] { ++turn; });
    ticker.start();
    client.setOnOutput([&](const QString& line) {
        lines.append(line);
        turnOfLine.append(turn);
        if (!handedWhenWritten && QFile::exists(done))
            handedWhenWritten = lines.size();
        QThread::usleep(20); // a receiver slower than the service
    });
    client.setOnGUIServiceExit([&exits](qint32 status) { exits.append(status); });
    QVERIFY(client.startGUI(scriptCommand(
        u"korvane"_s, u"seq -f 'line %g' 1 %1; : > \"$0.done\"; exit 3"_s.arg(total))));
    QTRY_COMPARE_WITH_TIMEOUT(exits, QList<qint32>{3}, korvaneTestWait(60000));

    QStringList expected{u"[GUI] started"_s};
    for (int i = 1; i <= total; ++i)
        expected.append(u"[GUI] line %1"_s.arg(i));
    expected.append(u"[GUI] exited with status 3"_s);
    QCOMPARE(lines, expected);

    // What was written and not handed on yet was in the pipe (64 KiB, lines of 11 or 12 bytes)
    // or held by the client.
    QVERIFY(handedWhenWritten);
    const qsizetype waiting = total + 1 - *handedWhenWritten;
    const qsizetype bound = KorvaneRuntimeClient::outputLinesHeld + (64 * 1024 + KorvaneRuntimeClient::outputReadSize) / 10;
    QVERIFY2(waiting <= bound, qPrintable(u"%1 lines were read ahead of the receiver"_s.arg(waiting)));

    // The lines left at the exit went over several turns too, the exit line among them.
    QMap<int, qsizetype> perTurn;
    for (const int of : std::as_const(turnOfLine))
        ++perTurn[of];
    QVERIFY2(std::ranges::max(perTurn.values()) <= KorvaneRuntimeClient::outputLinesPerTurn + 1,
             qPrintable(u"%1 lines in one turn"_s.arg(std::ranges::max(perTurn.values()))));
}

// A paused output holds a service that runs (floodWaitsInThePipe); once the service has ended,
// its last lines and its exit go on at once, in order, paused or not: a slow receiver (a history
// file that stalls) never makes an exit noticed late.
void TestKorvaneRuntimeClient::pauseHoldsOnlyARunningService()
{
    KorvaneRuntimeClient client(u"127.0.0.1:0"_s, KorvaneDiagnosticSession(sessionID, QString()));
    Recorder recorder;
    recorder.attach(client);
    client.setOutputPaused(true);
    QVERIFY(client.startGUI(scriptCommand(u"korvane"_s, uR"(echo one; echo two; : > "$0.wrote"
while [ ! -e "$0.go" ]; do sleep 0.05; done
seq -f 'line %g' 1 3000; exit 5)"_s)));
    QTRY_VERIFY(QFile::exists(QDir(m_dir->path()).filePath(u"korvane.wrote"_s)));

    QFile go(QDir(m_dir->path()).filePath(u"korvane.go"_s));
    QVERIFY(go.open(QIODevice::WriteOnly));
    go.close();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.exits, QList<qint32>{5}, korvaneTestWait(20000));
    QStringList expected{u"[GUI] started"_s, u"[GUI] one"_s, u"[GUI] two"_s};
    for (int i = 1; i <= 3000; ++i)
        expected.append(u"[GUI] line %1"_s.arg(i));
    expected.append(u"[GUI] exited with status 5"_s);
    QCOMPARE(recorder.lines, expected);
    QVERIFY(!client.isGUIServiceRunning());
}

void TestKorvaneRuntimeClient::exitOnItsOwnIsReported_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("status");

    QTest::newRow("exit status") << u"exit 7"_s << 7;
    QTest::newRow("ended by a signal") << u"kill -KILL $$"_s << 9;
    QTest::newRow("crash") << u"kill -SEGV $$"_s << 11;
}

void TestKorvaneRuntimeClient::exitOnItsOwnIsReported()
{
    QFETCH(QString, script);
    QFETCH(int, status);

    KorvaneRuntimeClient client(u"127.0.0.1:0"_s, KorvaneDiagnosticSession(sessionID, QString()));
    Recorder recorder;
    recorder.attach(client);
    QVERIFY(client.startGUI(scriptCommand(u"korvane"_s, script)));
    QVERIFY(client.isGUIServiceRunning());
    QCOMPARE(client.guiServiceExitStatus(), std::nullopt);

    QTRY_COMPARE(recorder.exits, QList<qint32>{status});
    QCOMPARE(recorder.lines, (QStringList{u"[GUI] started"_s, u"[GUI] exited with status %1"_s.arg(status)}));
    // The handle of the ended service stays.
    QVERIFY(!client.isGUIServiceRunning());
    QCOMPARE(client.guiServiceExitStatus(), std::optional<qint32>(status));
}

void TestKorvaneRuntimeClient::startWhileRunningDoesNothing()
{
    KorvaneRuntimeClient client(u"127.0.0.1:0"_s, KorvaneDiagnosticSession(sessionID, QString()));
    Recorder recorder;
    recorder.attach(client);
    const KorvaneCommand command = scriptCommand(u"korvane"_s, u"exec \"$nap\" 30"_s);
    QVERIFY(client.startGUI(command));
    const qint64 pid = client.guiProcessIdentifier();
    QVERIFY(pid > 0);

    QVERIFY(client.startGUI(command));
    QVERIFY(client.startGUI(scriptCommand(u"other"_s, u"exit 0"_s)));
    QCOMPARE(client.guiProcessIdentifier(), pid);
    QCOMPARE(recorder.lines, QStringList{u"[GUI] started"_s});

    QCoro::waitFor(client.shutdown());
}

void TestKorvaneRuntimeClient::launchFailureLeavesTheSlotAlone()
{
    KorvaneRuntimeClient client(u"127.0.0.1:0"_s, KorvaneDiagnosticSession(sessionID, QString()));
    Recorder recorder;
    recorder.attach(client);
    QVERIFY(client.startGUI(scriptCommand(u"korvane"_s, u"exit 4"_s)));
    QTRY_COMPARE(recorder.exits, QList<qint32>{4});
    recorder.lines.clear();

    const QString notExecutable = QDir(m_dir->path()).filePath(u"plain"_s);
    QFile file(notExecutable);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    for (const QString& path : {QDir(m_dir->path()).filePath(u"absent"_s), notExecutable, m_dir->path()}) {
        const auto started = client.startGUI(KorvaneCommand{QUrl::fromLocalFile(path), {}});
        QVERIFY2(!started, qPrintable(path));
        QVERIFY(!started.error().description().isEmpty());
    }
    QVERIFY(recorder.lines.isEmpty());
    QCOMPARE(client.guiServiceExitStatus(), std::optional<qint32>(4));
}

void TestKorvaneRuntimeClient::restartReplacesAnEndedService()
{
    KorvaneRuntimeClient client(u"127.0.0.1:0"_s, KorvaneDiagnosticSession(sessionID, QString()));
    Recorder recorder;
    recorder.attach(client);
    QVERIFY(client.startGUI(scriptCommand(u"korvane"_s, u"exit 5"_s)));
    QTRY_COMPARE(recorder.exits, QList<qint32>{5});

    QVERIFY(client.startGUI(scriptCommand(u"korvane2"_s, u"echo again; exec \"$nap\" 30"_s)));
    QVERIFY(client.isGUIServiceRunning());
    QCOMPARE(client.guiServiceExitStatus(), std::nullopt);
    QTRY_COMPARE(recorder.lines.size(), 4);
    QCOMPARE(recorder.lines.sliced(2), (QStringList{u"[GUI] started"_s, u"[GUI] again"_s}));
    QCoro::waitFor(client.shutdown());
}

void TestKorvaneRuntimeClient::shutdownEndsTheServiceWithoutReportingACrash()
{
    KorvaneRuntimeClient client(u"127.0.0.1:0"_s, KorvaneDiagnosticSession(sessionID, QString()));
    Recorder recorder;
    recorder.attach(client);
    QVERIFY(client.startGUI(scriptCommand(u"korvane"_s, u"exec \"$nap\" 30"_s)));

    const auto sleeper = std::make_shared<RecordingSleeper>();
    client.setSleeper(sleeper);
    QCoro::waitFor(client.shutdown());
    // Short of the 1.5 s the terminate is given: the shutdown looked for the end as it went, and
    // the service ended on the terminate.
    QVERIFY2(sleeper->total() < 1500ms, qPrintable(QString::number(sleeper->total().count())));
    QCOMPARE(recorder.lines, (QStringList{u"[GUI] started"_s, u"[GUI] exited with status 15"_s}));
    QVERIFY(recorder.exits.isEmpty());
    QVERIFY(!client.isTearingDownGUIService());
    QVERIFY(!client.isGUIServiceRunning());
    QCOMPARE(client.guiServiceExitStatus(), std::nullopt); // forgotten

    // A service that then dies on its own is reported again.
    QVERIFY(client.startGUI(scriptCommand(u"korvane2"_s, u"exit 6"_s)));
    QTRY_COMPARE(recorder.exits, QList<qint32>{6});
}

// A service that takes its time over a terminate is given it, and is not killed.
void TestKorvaneRuntimeClient::shutdownWaitsForAGracefulExit()
{
    KorvaneRuntimeClient client(u"127.0.0.1:0"_s, KorvaneDiagnosticSession(sessionID, QString()));
    Recorder recorder;
    recorder.attach(client);
    QVERIFY(client.startGUI(scriptCommand(u"korvane"_s,
        uR"("$nap" 30 & nap_pid=$!
trap 'kill $nap_pid; echo stopping; "$nap" 0.5; exit 42' TERM
echo ready
wait $nap_pid)"_s)));
    QTRY_COMPARE(recorder.lines.size(), 2); // ready: the trap is set

    QCoro::waitFor(client.shutdown());
    QCOMPARE(recorder.lines, (QStringList{u"[GUI] started"_s, u"[GUI] ready"_s, u"[GUI] stopping"_s, u"[GUI] exited with status 42"_s}));
    QVERIFY(recorder.exits.isEmpty());
}

// The service had already ended before the shutdown looked at it: its exit was a crash and
// was reported as one; the shutdown only forgets the handle.
void TestKorvaneRuntimeClient::shutdownOfAnEndedServiceForgetsIt()
{
    KorvaneRuntimeClient client(u"127.0.0.1:0"_s, KorvaneDiagnosticSession(sessionID, QString()));
    Recorder recorder;
    recorder.attach(client);
    QVERIFY(client.startGUI(scriptCommand(u"korvane"_s, u"exit 2"_s)));
    QTRY_COMPARE(recorder.exits, QList<qint32>{2});

    QCoro::waitFor(client.shutdown());
    QCOMPARE(client.guiServiceExitStatus(), std::nullopt);
    QVERIFY(!client.isTearingDownGUIService());
    QCoro::waitFor(client.shutdown()); // nothing left to stop
    QCOMPARE(recorder.lines.size(), 2);
}

// A service that ignores the terminate, stopped with less time than the graces: it is killed
// within that time, not after the 1.5 s the terminate is given otherwise.
void TestKorvaneRuntimeClient::shutdownKeepsToItsDeadline()
{
    KorvaneRuntimeClient client(u"127.0.0.1:0"_s, KorvaneDiagnosticSession(sessionID, QString()));
    Recorder recorder;
    recorder.attach(client);
    QVERIFY(client.startGUI(scriptCommand(u"korvane"_s, uR"(trap '' TERM
echo ready
exec "$nap" 30)"_s)));
    QTRY_COMPARE(recorder.lines.size(), 2); // ready: the terminate is ignored from here on

    const auto sleeper = std::make_shared<RecordingSleeper>();
    client.setSleeper(sleeper);
    QCoro::waitFor(client.shutdown(QDeadlineTimer(std::chrono::milliseconds(600))));
    // Its waits fit in the deadline, short of the 2 s of the graces.
    QVERIFY2(sleeper->total() <= 600ms, qPrintable(QString::number(sleeper->total().count())));
    QTRY_COMPARE(recorder.lines.size(), 3);
    QCOMPARE(recorder.lines.last(), u"[GUI] exited with status 9"_s);
    QVERIFY(recorder.exits.isEmpty());
    QVERIFY(!client.isGUIServiceRunning());
}

void TestKorvaneRuntimeClient::terminateImmediatelyDoesNotWait()
{
    KorvaneRuntimeClient client(u"127.0.0.1:0"_s, KorvaneDiagnosticSession(sessionID, QString()));
    Recorder recorder;
    recorder.attach(client);
    QVERIFY(client.startGUI(scriptCommand(u"korvane"_s, u"exec \"$nap\" 30"_s)));

    client.terminateImmediately();
    // It returned before the exit was seen: the exit comes on a later turn of the event loop.
    QCOMPARE(recorder.lines, QStringList{u"[GUI] started"_s});
    QVERIFY(client.isTearingDownGUIService());
    QVERIFY(!client.isGUIServiceRunning());
    QCOMPARE(client.guiServiceExitStatus(), std::nullopt);

    QTRY_COMPARE(recorder.lines.size(), 2);
    QCOMPARE(recorder.lines.last(), u"[GUI] exited with status 15"_s);
    QVERIFY(recorder.exits.isEmpty());
    QVERIFY(!client.isTearingDownGUIService());
    client.terminateImmediately(); // nothing to do
}

void TestKorvaneRuntimeClient::destroyingTheClientDoesNotWaitForTheChild()
{
    Recorder recorder;
    auto client = std::make_unique<KorvaneRuntimeClient>(u"127.0.0.1:0"_s, KorvaneDiagnosticSession(sessionID, QString()));
    recorder.attach(*client);
    // It keeps writing after the client is gone, 64 KiB at a time (as much as a pipe holds), and
    // counts the blocks it got out; nobody listens, but it must not stall.
    QVERIFY(client->startGUI(scriptCommand(u"korvane"_s,
        uR"(trap '' TERM
yes 'still here' | head -c 65536 > "$0.block"
i=0
while :; do cat "$0.block"; i=$((i+1)); echo $i > "$0.count"; done)"_s)));
    const qint64 pid = client->guiProcessIdentifier();
    const QList<QProcess*> children = client->findChildren<QProcess*>(Qt::FindDirectChildrenOnly);
    QCOMPARE(children.size(), 1);
    const QPointer<QProcess> orphan = children.constFirst();

    client.reset();
    // It was let go, not ended: a process object that went with the client would have killed
    // the service and waited for it.
    QVERIFY(orphan);
    QCOMPARE(::kill(static_cast<pid_t>(pid), 0), 0);
    QCOMPARE(orphan->state(), QProcess::Running);
    recorder.lines.clear();
    // Its output goes on being read (16 times what a pipe holds), and reaches no one.
    BlockCount written(QDir(m_dir->path()).filePath(u"korvane.count"_s));
    QTRY_VERIFY_WITH_TIMEOUT(written() >= 16, korvaneTestWait(30000));
    QVERIFY(recorder.lines.isEmpty());

    // Once it ends, it goes, and no exit is reported.
    QCOMPARE(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    QTRY_VERIFY(orphan.isNull());
    QVERIFY(recorder.lines.isEmpty());
    QVERIFY(recorder.exits.isEmpty());
}

void TestKorvaneRuntimeClient::orphanIsDrainedWhateverHeldItsOutput_data()
{
    QTest::addColumn<bool>("paused");
    // The history file's pause: the client takes what fits and then leaves the pipe alone.
    QTest::newRow("output paused") << true;
    // The client holds as many lines as it keeps when it goes: it goes from within the callback
    // of the first line, with the rest of that read still waiting to be handed on.
    QTest::newRow("as many lines held as it keeps") << false;
}

// Whatever stopped the client reading the pipe when it went, a service that still runs has its
// output drained from then on, and never waits on a full pipe.
void TestKorvaneRuntimeClient::orphanIsDrainedWhateverHeldItsOutput()
{
    QFETCH(bool, paused);
    // Blocks of one page, each written at once or not at all: the blocks the service got out
    // beyond what the pipe holds are the pages the client took.
    int ends[2] = {-1, -1};
    QVERIFY(::pipe(ends) == 0);
    const int pipeSize = ::fcntl(ends[0], F_GETPIPE_SZ);
    ::close(ends[0]);
    ::close(ends[1]);
    QVERIFY(pipeSize >= 4096);
    const int pipeBlocks = pipeSize / 4096;

    auto client = std::make_unique<KorvaneRuntimeClient>(u"127.0.0.1:0"_s, KorvaneDiagnosticSession(sessionID, QString()));
    QStringList lines;
    client->setOnOutput([&client, &lines, paused](const QString& line) {
        lines.append(line);
        if (!paused && line != u"[GUI] started"_s)
            client.reset();
    });
    client->setOutputPaused(paused);
    // Lines of two bytes: one page is over a thousand lines, as many as the client keeps.
    static_assert(4096 / 2 > KorvaneRuntimeClient::outputLinesHeld);
    QVERIFY(client->startGUI(scriptCommand(u"korvane"_s, uR"(trap '' TERM
yes x | head -c 4096 > "$0.block"
i=0
while :; do cat "$0.block"; i=$((i+1)); echo $i > "$0.count"; done)"_s)));
    const qint64 pid = client->guiProcessIdentifier();
    const QPointer<QProcess> service = client->findChildren<QProcess*>(Qt::FindDirectChildrenOnly).value(0);
    QVERIFY(service);
    BlockCount written(QDir(m_dir->path()).filePath(u"korvane.count"_s));
    // A page beyond what the pipe holds: the client has read, and holds as many lines as it keeps.
    QTRY_VERIFY_WITH_TIMEOUT(written() > pipeBlocks, korvaneTestWait(30000));
    if (paused) {
        QCOMPARE(lines, QStringList{u"[GUI] started"_s});
        client.reset();
    } else {
        QTRY_VERIFY(!client);
        QCOMPARE(lines.size(), 2);
    }

    // Twice what the pipe holds goes through after the client went.
    const int before = written();
    QTRY_VERIFY_WITH_TIMEOUT(written() >= before + 2 * pipeBlocks, korvaneTestWait(30000));
    QCOMPARE(lines.size(), paused ? 1 : 2);
    QVERIFY(service);
    QCOMPARE(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    QTRY_VERIFY(service.isNull());
}

void TestKorvaneRuntimeClient::staleCopiesAreEnded()
{
    const QString program = QDir(m_dir->path()).filePath(u"korvane"_s);
    QVERIFY(QFile::link(u"/bin/sh"_s, program));
    // `read` keeps the shell itself waiting, so its arguments stay what they are.
    const KorvaneCommand command {QUrl::fromLocalFile(program), {u"-c"_s, u"read line"_s}};
    KorvaneRuntimeClient client(u"127.0.0.1:43211"_s, KorvaneDiagnosticSession(sessionID, QString()));
    Recorder recorder;
    recorder.attach(client);
    const QStringList argv = client.staleGUIArguments(command);

    auto stale = startLeftover(argv);
    auto secondStale = startLeftover(argv);
    auto longer = startLeftover(argv + QStringList{u"extra"_s});
    auto otherAddress = startLeftover(QStringList(argv.first(argv.size() - 1)) << u"127.0.0.1:43212"_s);
    // The same words, but not the same arguments.
    auto joined = startLeftover({program, u"-c"_s, u"read line"_s, u"gui serve"_s, u"--listen"_s, u"127.0.0.1:43211"_s});
    QVERIFY(stale && secondStale && longer && otherAddress && joined);

    QCoro::waitFor(client.terminateStaleGUIService(command));
    for (QProcess* ended : {stale.get(), secondStale.get()}) {
        QVERIFY(hasEnded(ended));
        QCOMPARE(ended->exitCode(), SIGTERM);
    }
    for (QProcess* kept : {longer.get(), otherAddress.get(), joined.get()}) {
        QCOMPARE(kept->state(), QProcess::Running);
        kept->kill();
        QVERIFY(kept->waitForFinished(2000));
    }
    QVERIFY(recorder.lines.isEmpty());
}

void TestKorvaneRuntimeClient::noStaleCopyMeansNoPause()
{
    KorvaneRuntimeClient client(u"127.0.0.1:43214"_s, KorvaneDiagnosticSession(sessionID, QString()));
    // In virtual time a pause would never end: the search for copies is all that may be waited on.
    const auto time = std::make_shared<KorvaneVirtualTime>();
    client.setSleeper(time);
    const KorvaneCommand command {QUrl::fromLocalFile(QDir(m_dir->path()).filePath(u"korvane"_s)), {}};
    bool done = false;
    const auto search = [&client, &done](KorvaneCommand searched) -> QCoro::Task<> {
        co_await client.terminateStaleGUIService(std::move(searched));
        done = true;
    };
    QCoro::Task<> task = search(command);
    QTRY_VERIFY(done || time->pendingSleeps() > 0);
    QCOMPARE(time->pendingSleeps(), 0u);
    QVERIFY(done);
}

void TestKorvaneRuntimeClient::anotherUsersCopyIsLeftAlone()
{
    if (::getuid() != 0)
        QSKIP("starting a process as another user needs root");

    constexpr uid_t nobody = 65534;
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                                    | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup));
    const QString program = QDir(m_dir->path()).filePath(u"korvane"_s);
    QVERIFY(QFile::link(u"/bin/sh"_s, program));
    const KorvaneCommand command {QUrl::fromLocalFile(program), {u"-c"_s, u"id -u; read line"_s}};
    KorvaneRuntimeClient client(u"127.0.0.1:43215"_s, KorvaneDiagnosticSession(sessionID, QString()));
    const QStringList argv = client.staleGUIArguments(command);

    QProcess foreign;
    foreign.setChildProcessModifier([] {
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(127);
    });
    foreign.start(argv.first(), argv.sliced(1));
    QVERIFY(foreign.waitForStarted());
    QVERIFY(foreign.waitForReadyRead(2000));
    QCOMPARE(foreign.readLine().trimmed(), QByteArray::number(nobody));

    QCoro::waitFor(client.terminateStaleGUIService(command));
    QCOMPARE(foreign.state(), QProcess::Running);
    foreign.kill();
    QVERIFY(foreign.waitForFinished(2000));
}

void TestKorvaneRuntimeClient::serviceIsStartedCapturedAndStopped()
{
    KorvaneRuntimeClient client(u"127.0.0.1:0"_s, KorvaneDiagnosticSession(sessionID, QString()));
    Recorder recorder;
    recorder.attach(client);
    QVERIFY(client.startGUI(serviceCommand()));
    QTRY_VERIFY_WITH_TIMEOUT(isListening(recorder.lines), korvaneTestWait(10000));

    QCOMPARE(recorder.lines.first(), u"[GUI] started"_s);
    const QString starting = recorder.lines.at(1);
    QVERIFY2(starting.startsWith(u"[GUI] korvane service starting "_s), qPrintable(starting));
    QVERIFY2(starting.contains(u" session_id=%1 "_s.arg(sessionID)), qPrintable(starting));
    QVERIFY2(starting.contains(u" start_reason=app_managed "_s), qPrintable(starting));
    QVERIFY(client.isGUIServiceRunning());

    const auto sleeper = std::make_shared<RecordingSleeper>();
    client.setSleeper(sleeper);
    QCoro::waitFor(client.shutdown());
    // It ended on the terminate, within the 1.5 s it is given.
    QVERIFY2(sleeper->total() < 1500ms, qPrintable(QString::number(sleeper->total().count())));
    QVERIFY(recorder.lines.contains(u"[GUI] stopping on SIGTERM level=info component=service signal=SIGTERM"_s));
    QCOMPARE(recorder.lines.last(), u"[GUI] exited with status 0"_s);
    QVERIFY(recorder.exits.isEmpty());
    QVERIFY(!client.isGUIServiceRunning());
    QCOMPARE(client.guiServiceExitStatus(), std::nullopt);
}

void TestKorvaneRuntimeClient::serviceCrashIsReported()
{
    useScenario(R"({"exit_after_ms": 300, "exit_status": 3})");
    KorvaneRuntimeClient client(u"127.0.0.1:0"_s, KorvaneDiagnosticSession(sessionID, QString()));
    Recorder recorder;
    recorder.attach(client);
    QVERIFY(client.startGUI(serviceCommand()));

    QTRY_COMPARE_WITH_TIMEOUT(recorder.exits, QList<qint32>{3}, korvaneTestWait(10000));
    QCOMPARE(recorder.lines.first(), u"[GUI] started"_s);
    QCOMPARE(recorder.lines.last(), u"[GUI] exited with status 3"_s);
    QVERIFY(isListening(recorder.lines));
    QCOMPARE(client.guiServiceExitStatus(), std::optional<qint32>(3));
}

void TestKorvaneRuntimeClient::serviceThatIgnoresTerminateIsKilled()
{
    useScenario(R"({"ignore_sigterm": true})");
    KorvaneRuntimeClient client(u"127.0.0.1:0"_s, KorvaneDiagnosticSession(sessionID, QString()));
    Recorder recorder;
    recorder.attach(client);
    QVERIFY(client.startGUI(serviceCommand()));
    QTRY_VERIFY_WITH_TIMEOUT(isListening(recorder.lines), korvaneTestWait(10000));

    // The main thread stays free while the shutdown waits.
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start(50);
    QElapsedTimer elapsed;
    elapsed.start();
    QCoro::waitFor(client.shutdown());
    const qint64 took = elapsed.elapsed();
    ticker.stop();

    // The 1.5 s the terminate is given, then the kill, which ends it at once (an instrumented
    // build on a busy machine takes longer to see it go).
    QVERIFY2(took >= 1450 && took < 1500 + korvaneTestWait(1000), qPrintable(QString::number(took)));
    QVERIFY2(ticks >= 20, qPrintable(QString::number(ticks)));
    QVERIFY(recorder.lines.contains(u"[GUI] ignoring SIGTERM as the scenario asks level=warn component=service signal=SIGTERM"_s));
    QCOMPARE(recorder.lines.last(), u"[GUI] exited with status 9"_s);
    QVERIFY(recorder.exits.isEmpty());
    QVERIFY(!client.isGUIServiceRunning());
}

void TestKorvaneRuntimeClient::staleServicesAreEnded()
{
    const KorvaneCommand command = serviceCommand();
    KorvaneRuntimeClient client(u"127.0.0.1:0"_s, KorvaneDiagnosticSession(sessionID, QString()));
    const QStringList argv = client.staleGUIArguments(command);
    auto stale = startLeftover(argv);
    auto otherAddress = startLeftover(QStringList(argv.first(argv.size() - 1)) << u"localhost:0"_s);
    QVERIFY(stale && otherAddress);
    // Once they are listening, their signal handling is in place.
    QTRY_VERIFY_WITH_TIMEOUT(stale->peek(1 << 16).contains("control API listening")
                                 && otherAddress->peek(1 << 16).contains("control API listening"), korvaneTestWait(10000));

    QCoro::waitFor(client.terminateStaleGUIService(command));
    QVERIFY(hasEnded(stale.get()));
    QCOMPARE(stale->exitStatus(), QProcess::NormalExit); // it stopped on the terminate signal
    QCOMPARE(otherAddress->state(), QProcess::Running);
    otherAddress->terminate();
    QVERIFY(otherAddress->waitForFinished(5000));
}

void TestKorvaneRuntimeClient::staleServiceThatIgnoresTerminateIsKilled()
{
    useScenario(R"({"ignore_sigterm": true})");
    const KorvaneCommand command = serviceCommand();
    KorvaneRuntimeClient client(u"127.0.0.1:0"_s, KorvaneDiagnosticSession(sessionID, QString()));
    auto stale = startLeftover(client.staleGUIArguments(command));
    QVERIFY(stale);
    QTRY_VERIFY_WITH_TIMEOUT(stale->peek(1 << 16).contains("control API listening"), korvaneTestWait(10000));

    QElapsedTimer elapsed;
    elapsed.start();
    QCoro::waitFor(client.terminateStaleGUIService(command));
    QVERIFY2(elapsed.elapsed() >= 340, qPrintable(QString::number(elapsed.elapsed())));
    QVERIFY(hasEnded(stale.get()));
    QCOMPARE(stale->exitCode(), SIGKILL);
}

// After a start that timed out, our own child still runs but does not answer. Ending stale
// copies ends it too, and only returns once it is gone, so the next start launches a new
// service; the old one's exit is one we caused, not a crash of the new one.
void TestKorvaneRuntimeClient::ownUnhealthyServiceIsReplaced()
{
    // Hung: it listens but never answers its health check, and ignores the terminate signal.
    useScenario(R"({"ignore_sigterm": true, "endpoints": [{"method": "GET", "path": "/api/health", "delay_ms": 600000}]})");
    const KorvaneCommand command = serviceCommand();
    KorvaneRuntimeClient client(u"127.0.0.1:0"_s, KorvaneDiagnosticSession(sessionID, QString()));
    Recorder recorder;
    recorder.attach(client);
    QVERIFY(client.startGUI(command));
    QTRY_VERIFY_WITH_TIMEOUT(isListening(recorder.lines), korvaneTestWait(10000));
    const qint64 hung = client.guiProcessIdentifier();
    QVERIFY(hung > 0);

    QCoro::waitFor(client.terminateStaleGUIService(command));
    QVERIFY(!client.isGUIServiceRunning());
    QVERIFY(korvaneLiveProcessesMentioning(m_dir->path()).isEmpty()); // gone, not only signalled

    useScenario("{}");
    QVERIFY(client.startGUI(command));
    QVERIFY(client.isGUIServiceRunning());
    QVERIFY(client.guiProcessIdentifier() != hung);
    // The old one's exit (killed: it ignored the terminate) is reported whenever it comes, and is
    // not taken for a crash.
    QTRY_VERIFY(recorder.lines.contains(u"[GUI] exited with status 9"_s));
    QVERIFY(recorder.exits.isEmpty());
    const qsizetype started = recorder.lines.lastIndexOf(u"[GUI] started"_s);
    QVERIFY(started > 0); // the second one
    QTRY_VERIFY_WITH_TIMEOUT(isListening(recorder.lines.mid(started)), korvaneTestWait(10000));
    QVERIFY(recorder.exits.isEmpty());
    QVERIFY(client.isGUIServiceRunning());

    QCoro::waitFor(client.shutdown());
    QVERIFY(recorder.exits.isEmpty());
}

// A wrapper script (as packages install the service) that replaces itself with the service:
// the process then shows the service's path, not the command's. When the application ends
// without stopping it (a crash) and the service hangs, the next run still ends it before
// starting its own, by the process the first run noted it started.
void TestKorvaneRuntimeClient::serviceStartedThroughAWrapperIsEndedByALaterRun()
{
    const QString record = QDir(m_dir->path()).filePath(u"data/service-process"_s);
    const QString service = serviceCommand().executablePath();
    const KorvaneCommand wrapper = scriptCommand(u"launcher"_s, u"exec \"%1\" \"$@\""_s.arg(service));

    auto first = std::make_unique<KorvaneRuntimeClient>(u"127.0.0.1:0"_s, KorvaneDiagnosticSession(sessionID, QString()));
    first->setStartedServiceRecord(record);
    Recorder recorder;
    recorder.attach(*first);
    QVERIFY(first->startGUI(wrapper));
    QTRY_VERIFY_WITH_TIMEOUT(isListening(recorder.lines), korvaneTestWait(10000));
    const auto pid = static_cast<qint32>(first->guiProcessIdentifier());
    // It runs as the service now, not as the command the client started.
    QVERIFY(!KorvaneProcessTable().stillMatches(pid, first->staleGUIArguments(wrapper), ::getuid()));
    QVERIFY(KorvaneProcessTable().stillMatches(pid, first->staleGUIArguments(KorvaneCommand{QUrl::fromLocalFile(service), {}}),
                                               ::getuid()));
    const QPointer<QProcess> leftover = first->findChildren<QProcess*>(Qt::FindDirectChildrenOnly).value(0);
    QVERIFY(leftover);
    first.reset();
    QCOMPARE(leftover->state(), QProcess::Running);

    KorvaneRuntimeClient second(u"127.0.0.1:0"_s, KorvaneDiagnosticSession(sessionID, QString()));
    second.setStartedServiceRecord(record);
    QCoro::waitFor(second.terminateStaleGUIService(wrapper));
    QTRY_VERIFY_WITH_TIMEOUT(leftover.isNull(), korvaneTestWait(5000));
}

void TestKorvaneRuntimeClient::startedServiceRecord_data()
{
    QTest::addColumn<QString>("change"); // how the record differs from the running process's
    QTest::addColumn<bool>("ended");

    QTest::newRow("the process itself") << QString() << true;
    QTest::newRow("its id, begun at another moment") << u"start"_s << false;
    QTest::newRow("its id and start, in another boot") << u"boot"_s << false;
    QTest::newRow("not a record") << u"garbage"_s << false;
    QTest::newRow("no record") << u"missing"_s << false;
}

// The record names one process: a process of ours that only has the recorded id (the id used
// again since) is never ended, nor anything for a record that cannot be read.
void TestKorvaneRuntimeClient::startedServiceRecord()
{
    QFETCH(QString, change);
    QFETCH(bool, ended);
    auto process = startLeftover({m_nap, u"600"_s});
    QVERIFY(process);
    std::optional<KorvaneProcessIdentity> identity = KorvaneProcessTable().identityOf(static_cast<qint32>(process->processId()));
    QVERIFY(identity);
    QByteArray text = identity->encoded();
    if (change == u"start"_s)
        text = KorvaneProcessIdentity{identity->boot, identity->pid, identity->startTime + 1}.encoded();
    else if (change == u"boot"_s)
        text = KorvaneProcessIdentity{"another-boot", identity->pid, identity->startTime}.encoded();
    else if (change == u"garbage"_s)
        text = QByteArray::number(identity->pid) + '\n';
    const QString record = QDir(m_dir->path()).filePath(u"service-process"_s);
    if (change != u"missing"_s) {
        QFile file(record);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    KorvaneRuntimeClient client(u"127.0.0.1:0"_s, KorvaneDiagnosticSession(sessionID, QString()));
    client.setStartedServiceRecord(record);
    QCoro::waitFor(client.terminateStaleGUIService(serviceCommand()));
    if (ended) {
        QVERIFY(hasEnded(process.get()));
        QCOMPARE(process->exitCode(), SIGTERM);
    } else {
        QCOMPARE(process->state(), QProcess::Running);
        process->kill();
        QVERIFY(process->waitForFinished(2000));
    }
}

KORVANE_TEST_MAIN(TestKorvaneRuntimeClient)
#include "tst_KorvaneRuntimeClient.moc"
