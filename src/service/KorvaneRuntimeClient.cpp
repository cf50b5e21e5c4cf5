#include "KorvaneRuntimeClient.h"

#include "KorvaneBackground.h"
#include "KorvaneOutputLineSplitter.h"
#include "KorvaneProcessTable.h"
#include "KorvaneSiteLinks.h"
#include "KorvaneSleeping.h"

#include <QDeadlineTimer>
#include <QProcess>

#include <algorithm>
#include <csignal>
#include <limits>
#include <memory>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const QString linePrefix = QStringLiteral("[GUI] ");
const QString defaultSearchPath = QStringLiteral("/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
// A search path that already holds this was completed before (or needs nothing).
const QString completedSearchPathMarker = QStringLiteral("/usr/local/bin");

constexpr std::chrono::milliseconds terminateGrace = 1500ms;
constexpr std::chrono::milliseconds killGrace = 500ms;
constexpr std::chrono::milliseconds stalePause = 350ms;
// How long the cleanup waits for killed copies to be gone, so that their port is free again.
constexpr std::chrono::milliseconds staleExitGrace = 1000ms;
constexpr std::chrono::milliseconds exitPollInterval = 50ms;

QStringList serveArguments(const QString& listen)
{
    return {QStringLiteral("gui"), QStringLiteral("serve"), QStringLiteral("--listen"), listen};
}

bool hasEnded(const QPointer<QProcess>& process)
{
    return !process || process->state() == QProcess::NotRunning;
}

// Polls until the process has ended or the time is up; true when it has ended. The process
// object notices its child's end while the event loop runs, which it does during each pause.
QCoro::Task<bool> waitForExit(QPointer<QProcess> process, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    while (!deadline.hasExpired()) {
        if (hasEnded(process))
            co_return true;
        const auto remaining = std::chrono::milliseconds(deadline.remainingTime());
        co_await KorvaneSleeping::system()->sleep(std::clamp(remaining, 1ms, exitPollInterval), {});
    }
    co_return hasEnded(process);
}

} // namespace

// A service's complete output lines not yet handed on, in order.
struct KorvaneServiceOutputQueue {
    KorvaneOutputLineSplitter splitter;
    QStringList lines;
    qsizetype next = 0;     // the first line not yet handed on
    bool scheduled = false; // a later turn hands on the rest

    void take(const QStringList& more)
    {
        if (more.isEmpty())
            return;
        lines.remove(0, next);
        next = 0;
        lines.append(more);
    }
};

KorvaneRuntimeClient::KorvaneRuntimeClient(QString guiListen, KorvaneDiagnosticSession diagnostics, QObject* parent)
    : QObject(parent)
    , m_guiListen(std::move(guiListen))
    , m_diagnostics(std::move(diagnostics))
{
}

KorvaneRuntimeClient::~KorvaneRuntimeClient()
{
    // Ended processes go with this object. One that still runs is let go instead: destroying
    // it would block until it ends. It keeps draining its output so that it never stalls on a
    // full pipe, and deletes itself when it ends.
    const auto processes = findChildren<QProcess*>(Qt::FindDirectChildrenOnly);
    for (QProcess* process : processes) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->disconnect(this);
        process->setParent(nullptr);
        connect(process, &QProcess::readyReadStandardOutput, process, [process] { process->readAllStandardOutput(); });
        connect(process, &QProcess::finished, process, &QObject::deleteLater);
    }
}

bool KorvaneRuntimeClient::isGUIServiceRunning() const
{
    return m_guiProcess && m_guiProcess->state() == QProcess::Running;
}

std::optional<qint32> KorvaneRuntimeClient::guiServiceExitStatus() const
{
    if (!m_guiProcess || m_guiProcess->state() != QProcess::NotRunning)
        return std::nullopt;
    return m_guiProcess->exitCode();
}

qint64 KorvaneRuntimeClient::guiProcessIdentifier() const
{
    return isGUIServiceRunning() ? m_guiProcess->processId() : 0;
}

QProcessEnvironment KorvaneRuntimeClient::runtimeEnvironment(const QProcessEnvironment& inherited, const QString& siteURL, const QString& sessionID)
{
    QProcessEnvironment environment = inherited;
    const QString path = environment.value(QStringLiteral("PATH"));
    if (path.isEmpty())
        environment.insert(QStringLiteral("PATH"), defaultSearchPath);
    else if (!path.contains(completedSearchPathMarker))
        environment.insert(QStringLiteral("PATH"), defaultSearchPath + u':' + path);
    if (environment.value(QStringLiteral("KORVANE_SITE_URL")).isEmpty())
        environment.insert(QStringLiteral("KORVANE_SITE_URL"), siteURL);
    environment.insert(QStringLiteral("KORVANE_SESSION_ID"), sessionID);
    environment.insert(QStringLiteral("KORVANE_START_REASON"), QStringLiteral("app_managed"));
    return environment;
}

QStringList KorvaneRuntimeClient::staleGUIArguments(const KorvaneCommand& command) const
{
    return QStringList{command.executablePath()} + command.leadingArguments + serveArguments(m_guiListen);
}

std::expected<void, KorvaneCommandLaunchError> KorvaneRuntimeClient::startGUI(const KorvaneCommand& command)
{
    if (isGUIServiceRunning())
        return {};
    m_isTearingDownGUIService = false;
    const auto launched = launch(command, serveArguments(m_guiListen));
    if (!launched)
        return std::unexpected(launched.error());
    QPointer<QProcess> previous = m_guiProcess;
    m_guiProcess = *launched;
    if (previous)
        previous->deleteLater(); // it has ended: only running processes are never replaced
    // Before any output line: those need the event loop, which this call still holds.
    emitLine(linePrefix + QStringLiteral("started"));
    return {};
}

std::expected<QProcess*, KorvaneCommandLaunchError> KorvaneRuntimeClient::launch(const KorvaneCommand& command, const QStringList& arguments)
{
    auto* process = new QProcess(this);
    process->setProgram(command.executablePath());
    process->setArguments(command.leadingArguments + arguments);
    process->setProcessEnvironment(runtimeEnvironment(QProcessEnvironment::systemEnvironment(),
                                                      KorvaneSiteLinks::baseURLString(), m_diagnostics.sessionID()));
    // Standard output and error arrive interleaved on one pipe; standard input and the
    // working folder are the application's own.
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setInputChannelMode(QProcess::ForwardedInputChannel);

    auto queue = std::make_shared<KorvaneServiceOutputQueue>();
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process, queue] {
        queue->take(queue->splitter.feed(process->readAllStandardOutput()));
        if (!queue->scheduled)
            emitQueuedLines(process, queue, outputLinesPerTurn);
    });
    connect(process, &QProcess::finished, this, [this, process, queue] {
        // Output still queued or in the pipe, and a last line without a line break, come before
        // the exit line.
        queue->take(queue->splitter.feed(process->readAllStandardOutput()));
        queue->take(queue->splitter.finish());
        QPointer<KorvaneRuntimeClient> self(this);
        emitQueuedLines(process, queue, std::numeric_limits<qsizetype>::max());
        if (!self)
            return;
        handleExit(process);
    });

    // Starting only waits for the child to have replaced itself with the program (or to have
    // failed to), not for the program to do anything.
    process->start();
    if (!process->waitForStarted(-1)) {
        const KorvaneCommandLaunchError error {process->program(), process->arguments(),
                                               QStringLiteral("Could not start %1: %2.").arg(process->program(), process->errorString())};
        delete process; // it never ran
        return std::unexpected(error);
    }
    return process;
}

void KorvaneRuntimeClient::emitQueuedLines(QProcess* process, const std::shared_ptr<KorvaneServiceOutputQueue>& queue,
                                           qsizetype limit)
{
    QPointer<KorvaneRuntimeClient> self(this);
    for (qsizetype taken = 0; taken < limit && queue->next < queue->lines.size(); ++taken) {
        emitLine(linePrefix + queue->lines[queue->next++]);
        if (!self)
            return;
    }
    if (queue->next == queue->lines.size()) {
        queue->lines.clear();
        queue->next = 0;
        return;
    }
    if (queue->scheduled)
        return;
    queue->scheduled = true;
    QMetaObject::invokeMethod(
        process,
        [self, process, queue] {
            queue->scheduled = false;
            if (self)
                self->emitQueuedLines(process, queue, outputLinesPerTurn);
        },
        Qt::QueuedConnection);
}

void KorvaneRuntimeClient::emitLine(const QString& line)
{
    if (!m_onOutput)
        return;
    const OutputCallback callback = m_onOutput; // the callback may replace itself
    callback(line);
}

void KorvaneRuntimeClient::handleExit(QProcess* process)
{
    const qint32 status = process->exitCode(); // the signal number when a signal ended it
    QPointer<KorvaneRuntimeClient> self(this);
    emitLine(linePrefix + QStringLiteral("exited with status ") + QString::number(status));
    if (!self)
        return;
    if (process != m_guiProcess) {
        // Let go before it ended, by a stop that gave up waiting for it: an exit we caused,
        // and never one of the service that runs now.
        process->deleteLater();
        if (!m_guiProcess)
            m_isTearingDownGUIService = false;
        return;
    }
    if (m_isTearingDownGUIService) {
        m_isTearingDownGUIService = false;
        return;
    }
    if (m_onGUIServiceExit) {
        const ExitCallback callback = m_onGUIServiceExit;
        callback(status);
    }
}

QCoro::Task<> KorvaneRuntimeClient::terminateStaleGUIService(KorvaneCommand command)
{
    const QStringList arguments = staleGUIArguments(command);
    const uid_t uid = ::getuid();
    QPointer<KorvaneRuntimeClient> self(this);

    // Our own child is one of the copies when it runs but does not answer (after a start that
    // timed out, or once it hangs). It is stopped the way shutdown() stops it: its exit is one
    // we caused, not a crash, and once it is gone the next startGUI() launches a new service
    // instead of taking the old one for running.
    if (m_guiProcess && m_guiProcess->state() != QProcess::NotRunning
        && QStringList{m_guiProcess->program()} + m_guiProcess->arguments() == arguments) {
        m_isTearingDownGUIService = true;
        co_await stopGUIProcess();
        if (!self)
            co_return;
    }

    auto find = [arguments, uid] { return KorvaneProcessTable().matchingProcessIdentifiers(arguments, uid); };
    const QList<qint32> pids = co_await KorvaneBackground::run(std::move(find));
    if (pids.isEmpty())
        co_return;

    auto terminate = [pids, arguments, uid] { return KorvaneProcessTable().signalIfStillMatching(pids, arguments, uid, SIGTERM); };
    co_await KorvaneBackground::run(std::move(terminate));
    // A precise timer: a coarse one may end the pause up to 5 % early.
    co_await KorvaneSleeping::system()->sleep(stalePause, {});
    auto kill = [pids, arguments, uid] { return KorvaneProcessTable().signalIfStillMatching(pids, arguments, uid, SIGKILL); };
    co_await KorvaneBackground::run(std::move(kill));

    // A signalled process is not gone yet, and holds the port until it is: wait (a while at
    // most) until none of them runs this command any more. An ended one no longer does.
    const QDeadlineTimer deadline(staleExitGrace);
    for (;;) {
        auto remaining = [pids, arguments, uid] {
            const KorvaneProcessTable table;
            return static_cast<int>(std::count_if(pids.cbegin(), pids.cend(),
                                                  [&](qint32 pid) { return table.stillMatches(pid, arguments, uid); }));
        };
        if (co_await KorvaneBackground::run(std::move(remaining)) == 0 || deadline.hasExpired())
            co_return;
        co_await KorvaneSleeping::system()->sleep(exitPollInterval, {});
    }
}

QCoro::Task<> KorvaneRuntimeClient::shutdown()
{
    if (isGUIServiceRunning())
        m_isTearingDownGUIService = true;
    co_await stopGUIProcess();
}

QCoro::Task<> KorvaneRuntimeClient::stopGUIProcess()
{
    QPointer<QProcess> process = m_guiProcess;
    if (!process)
        co_return;
    QPointer<KorvaneRuntimeClient> self(this);
    if (process->state() == QProcess::Running) {
        process->terminate();
        const bool gone = co_await waitForExit(process, terminateGrace);
        // QProcess signals only a child it has not reaped yet, so the id cannot have been
        // handed to another process meanwhile.
        if (!gone && process && process->state() == QProcess::Running) {
            process->kill();
            co_await waitForExit(process, killGrace);
        }
    }
    if (!self || !process)
        co_return;
    // A start during the waits may have put another process in the slot; that one stays.
    if (m_guiProcess != process)
        co_return;
    m_guiProcess = nullptr;
    // One that still runs after the kill is deleted by its exit report.
    if (process->state() == QProcess::NotRunning)
        process->deleteLater();
}

void KorvaneRuntimeClient::terminateImmediately()
{
    QPointer<QProcess> process = m_guiProcess;
    if (!process)
        return;
    m_guiProcess = nullptr;
    if (process->state() == QProcess::Running) {
        m_isTearingDownGUIService = true;
        process->terminate(); // its exit report still comes, and deletes it
    } else {
        process->deleteLater();
    }
}
