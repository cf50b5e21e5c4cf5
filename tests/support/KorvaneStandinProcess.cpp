/*
 * Runs the korvane executable from the build's bin folder as a child process for a test, with its
 * own environment, and reads what it prints. The setters only record settings, which reach the
 * child at the next start. Starting waits for the line in which the service names its listening
 * port, and the base URL is built from that port. Stopping asks with SIGTERM or forces with a
 * kill. Waiting is done by blocking on the process in short slices, so no running event loop is
 * needed, and whatever inspects output goes through one line buffer that each start empties.
 */
#include "KorvaneStandinProcess.h"

#include "KorvaneTestTime.h"

#include "KorvaneTestPorts.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <signal.h>
#include <sys/prctl.h>

#ifndef KORVANE_BIN_DIR
#error "KORVANE_BIN_DIR must name the build's bin folder"
#endif

KorvaneStandinProcess::KorvaneStandinProcess()
    : m_environment(QProcessEnvironment::systemEnvironment())
{
    m_environment.insert(QStringLiteral("KORVANE_STANDIN_STATE_DIR"), QDir(m_dir.path()).filePath(QStringLiteral("state")));
    // A scenario inherited from the surrounding environment must not reach the child; only
    // setScenario() brings one in.
    m_environment.remove(QStringLiteral("KORVANE_STANDIN_SCENARIO"));
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // If the test process dies, the service goes with it instead of holding its port.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

KorvaneStandinProcess::~KorvaneStandinProcess()
{
    // Asks first, and forces the end only when the service is still running after the wait.
    if (isRunning() && !terminate(3000))
        kill();
}

QString KorvaneStandinProcess::executablePath()
{
    return QStringLiteral(KORVANE_BIN_DIR "/korvane");
}

void KorvaneStandinProcess::setScenario(const QByteArray& json)
{
    QFile file(scenarioPath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(json);
    m_hasScenario = true;
}

QString KorvaneStandinProcess::scenarioPath() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("scenario.json"));
}

void KorvaneStandinProcess::setEnvironmentValue(const QString& name, const QString& value)
{
    m_environment.insert(name, value);
}

void KorvaneStandinProcess::setListenAddress(const QString& address)
{
    m_listen = address;
}

// A non-empty list replaces the whole default command line, so the listen address is then ignored
// and start() does not retry for another port.
void KorvaneStandinProcess::setArguments(const QStringList& arguments)
{
    m_arguments = arguments;
}

QString KorvaneStandinProcess::stateFolder() const
{
    return m_environment.value(QStringLiteral("KORVANE_STANDIN_STATE_DIR"));
}

// Built from the child's environment, so a data home set through setEnvironmentValue() moves this
// path too.
QString KorvaneStandinProcess::tokenFilePath() const
{
    return m_environment.value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/Korvane/control.token");
}

QByteArray KorvaneStandinProcess::token() const
{
    QFile file(tokenFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().trimmed();
}

QString KorvaneStandinProcess::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

bool KorvaneStandinProcess::start(QString* error, int timeoutMs)
{
    // Given any free port, the service may be handed the application's own: it starts again
    // elsewhere rather than hold that port through the test.
    const bool anyPort = m_arguments.isEmpty() && m_listen.endsWith(QStringLiteral(":0"));
    // At most three starts, each with the full timeout: attempts 0 and 1 are dropped if they land
    // on the application's port, attempt 2 is kept whatever port it got.
    for (int attempt = 0;; ++attempt) {
        if (!startOnce(error, timeoutMs))
            return false;
        if (!anyPort || m_port != korvaneApplicationPort || attempt == 2)
            return true;
        // Waits for the process to finish, since the same QProcess is started again next.
        kill();
    }
}

bool KorvaneStandinProcess::startOnce(QString* error, int timeoutMs)
{
    timeoutMs = korvaneTestWait(timeoutMs);
    QProcessEnvironment environment = m_environment;
    if (m_hasScenario)
        environment.insert(QStringLiteral("KORVANE_STANDIN_SCENARIO"), scenarioPath());
    m_process.setProcessEnvironment(environment);
    // Lines of an earlier run would otherwise match below and yield its old port.
    m_lines.clear();
    m_pending.clear();
    m_port = 0;
    const QStringList arguments = m_arguments.isEmpty()
        ? QStringList{QStringLiteral("gui"), QStringLiteral("serve"), QStringLiteral("--listen"), m_listen}
        : m_arguments;
    m_process.start(executablePath(), arguments);
    if (!m_process.waitForStarted(timeoutMs)) {
        if (error)
            *error = QStringLiteral("cannot start %1: %2").arg(executablePath(), m_process.errorString());
        return false;
    }
    static const QRegularExpression listening(QStringLiteral("control API listening .*listen=(?:127\\.0\\.0\\.1|\\[::1\\]):(\\d+)"));
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        readOutput();
        for (const QString& line : std::as_const(m_lines)) {
            const QRegularExpressionMatch match = listening.match(line);
            if (match.hasMatch()) {
                m_port = match.captured(1).toUShort();
                return true;
            }
        }
        // An early exit ends the wait at once; the last output is collected below for the error
        // text.
        if (m_process.state() == QProcess::NotRunning)
            break;
        m_process.waitForReadyRead(50);
    }
    readOutput();
    if (error)
        *error = QStringLiteral("the service did not start listening:\n") + m_lines.join(u'\n');
    return false;
}

bool KorvaneStandinProcess::terminate(int timeoutMs)
{
    if (!isRunning())
        return true;
    ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
    return waitForExit(timeoutMs);
}

// Scales the timeout itself, so terminate() passes its own on unscaled.
bool KorvaneStandinProcess::waitForExit(int timeoutMs)
{
    timeoutMs = korvaneTestWait(timeoutMs);
    if (!isRunning())
        return true;
    const bool ended = m_process.waitForFinished(timeoutMs);
    readOutput();
    return ended;
}

void KorvaneStandinProcess::kill()
{
    if (!isRunning())
        return;
    m_process.kill();
    m_process.waitForFinished(3000);
}

bool KorvaneStandinProcess::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

int KorvaneStandinProcess::exitCode() const
{
    return m_process.exitCode();
}

QProcess::ExitStatus KorvaneStandinProcess::exitStatus() const
{
    return m_process.exitStatus();
}

qint64 KorvaneStandinProcess::processId() const
{
    return m_process.processId();
}

void KorvaneStandinProcess::readOutput()
{
    // Lets QProcess take in what the pipe already holds, without waiting for more.
    if (isRunning())
        m_process.waitForReadyRead(0);
    m_pending += m_process.readAll();
    qsizetype newline = 0;
    // Only whole lines are decoded: "ab\ncd" adds "ab" and keeps "cd" until its line feed comes,
    // so a UTF-8 character split between two reads stays intact.
    while ((newline = m_pending.indexOf('\n')) >= 0) {
        m_lines.append(QString::fromUtf8(m_pending.left(newline)));
        m_pending.remove(0, newline + 1);
    }
}

QStringList KorvaneStandinProcess::outputLines()
{
    readOutput();
    return m_lines;
}

QString KorvaneStandinProcess::output()
{
    return outputLines().join(u'\n');
}

// Searches all lines since the last start, so text printed before the call counts. The fragment
// must lie within one finished line.
bool KorvaneStandinProcess::waitForOutput(const QString& fragment, int timeoutMs)
{
    timeoutMs = korvaneTestWait(timeoutMs);
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        readOutput();
        for (const QString& line : std::as_const(m_lines)) {
            if (line.contains(fragment))
                return true;
        }
        // Checked after the search, so even a zero timeout looks once at the output.
        if (deadline.hasExpired() || !isRunning())
            return false;
        m_process.waitForReadyRead(50);
    }
}
