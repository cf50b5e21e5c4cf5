#include "KorvaneRuntimeClient.h"

#include "KorvaneBackground.h"
#include "KorvaneFileDescriptor.h"
#include "KorvaneOutputLineSplitter.h"
#include "KorvanePrivateFiles.h"
#include "KorvaneProcessTable.h"
#include "KorvaneSiteLinks.h"
#include "KorvaneSleeping.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <memory>

#include <fcntl.h>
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

} // namespace

// The read end of a service's output pipe, and the complete lines read from it that are not
// handed on yet, in order. A child of the service's process: it goes with it.
//
// The pipe is read only while few lines wait, a bounded piece at a time, so what the client holds
// stays small however fast the service writes; a service that writes faster than its lines are
// handed on fills the pipe and waits, as on a terminal; so does one whose receiver has paused the
// output. The lines go on at most outputLinesPerTurn per turn of the event loop. Once the process has ended, the pipe is read
// (one piece per turn) until it is empty, and the exit is reported after the last line. Once
// the client is gone, the output of a service that still runs is read and dropped, so that it
// never stalls on a full pipe.
class KorvaneServiceOutput : public QObject {
public:
    KorvaneServiceOutput(KorvaneFileDescriptor readEnd, QProcess* process, KorvaneRuntimeClient* client)
        : QObject(process)
        , m_pipe(std::move(readEnd))
        , m_notifier(m_pipe.get(), QSocketNotifier::Read, this)
        , m_process(process)
        , m_client(client)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, &KorvaneServiceOutput::readable);
        connect(process, &QProcess::finished, this, &KorvaneServiceOutput::processEnded);
    }

    bool hasReportedExit() const { return m_hasReportedExit; }
    qsizetype heldLines() const { return m_lines.size() - m_next; }

    // The client is going while the service still runs. Whatever it held is dropped, and the
    // pipe is watched again whatever stopped it being read (a pause, or as many lines as are
    // held), so that the service never waits on a full pipe that nobody reads.
    void orphan()
    {
        m_client.clear();
        m_lines.clear();
        m_next = 0;
        m_heldCharacters = 0;
        updateReading();
    }

    // The client's pause changed, or something else may let more lines go.
    void resume()
    {
        updateReading();
        if (!m_scheduled)
            handOn();
    }

private:
    enum class Read { data, empty, ended };

    bool isFull() const
    {
        return heldLines() >= KorvaneRuntimeClient::outputLinesHeld
            || m_heldCharacters >= KorvaneRuntimeClient::outputCharactersHeld;
    }

    // The pause holds a service that runs, which then waits on its full pipe. Once it has ended
    // it can wait for nothing: its last lines (no more than its pipe held) and its exit go on at
    // once, so that an exit is never noticed late because the receiver is slow.
    bool isPaused() const { return m_client && m_client->m_isOutputPaused && !m_processHasEnded; }

    // The pipe is watched while the service runs and there is room for more lines; an orphan's
    // pipe always, to be drained. After the end, the pipe is read from handOn() instead: a
    // process the service started may still hold it open, and then it never reports its end.
    void updateReading()
    {
        const bool watch = m_pipe.isOpen() && (!m_client || (!m_processHasEnded && !isFull()));
        if (m_notifier.isEnabled() != watch)
            m_notifier.setEnabled(watch);
    }

    Read readOnce()
    {
        char buffer[KorvaneRuntimeClient::outputReadSize];
        ssize_t count;
        do {
            count = ::read(m_pipe.get(), buffer, sizeof buffer);
        } while (count < 0 && errno == EINTR);
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Read::empty;
        if (count <= 0) {
            // The end of the stream (every writer has closed it), or a pipe that cannot be read.
            closePipe();
            return Read::ended;
        }
        if (m_client)
            take(m_splitter.feed(QByteArray(buffer, count)));
        return Read::data;
    }

    void closePipe()
    {
        m_notifier.setEnabled(false);
        m_pipe.reset();
        // A last line without a line break.
        take(m_splitter.finish());
    }

    void take(const QStringList& more)
    {
        if (more.isEmpty())
            return;
        if (m_next > 0) {
            m_lines.remove(0, m_next);
            m_next = 0;
        }
        m_lines.append(more);
        for (const QString& line : more)
            m_heldCharacters += line.size();
    }

    void readable()
    {
        readOnce();
        updateReading();
        if (m_client && !m_scheduled)
            handOn();
    }

    void processEnded()
    {
        if (!m_client)
            return; // an orphan goes with its process
        m_processHasEnded = true;
        updateReading();
        if (!m_scheduled)
            handOn();
    }

    // One turn's share: a piece of what the pipe still holds once the process has ended, and at
    // most outputLinesPerTurn lines; the next turn is scheduled for the rest. The exit is reported
    // once the pipe is done and every line has gone.
    void handOn()
    {
        if (!m_client || isPaused())
            return;
        if (m_processHasEnded && m_pipe.isOpen() && !isFull()) {
            // Whatever the service wrote is in the pipe by now: empty means done.
            if (readOnce() == Read::empty)
                closePipe();
        }
        const QPointer<KorvaneServiceOutput> self(this);
        for (qsizetype taken = 0; taken < KorvaneRuntimeClient::outputLinesPerTurn && heldLines() > 0; ++taken) {
            const QString line = m_lines[m_next++];
            m_heldCharacters -= line.size();
            m_client->emitLine(linePrefix + line);
            if (!self || !m_client)
                return;
            if (isPaused())
                break;
        }
        if (heldLines() == 0) {
            m_lines.clear();
            m_next = 0;
            m_heldCharacters = 0;
        }
        updateReading();
        if (isPaused())
            return;
        if (heldLines() > 0 || (m_processHasEnded && m_pipe.isOpen())) {
            schedule();
            return;
        }
        if (m_processHasEnded && !m_hasReportedExit) {
            m_hasReportedExit = true;
            m_client->handleExit(m_process);
        }
    }

    void schedule()
    {
        if (m_scheduled)
            return;
        m_scheduled = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_scheduled = false;
                handOn();
            },
            Qt::QueuedConnection);
    }

    KorvaneFileDescriptor m_pipe;
    QSocketNotifier m_notifier;
    QProcess* m_process;
    QPointer<KorvaneRuntimeClient> m_client;
    KorvaneOutputLineSplitter m_splitter;
    QStringList m_lines;
    qsizetype m_next = 0; // the first line not yet handed on
    qsizetype m_heldCharacters = 0;
    bool m_scheduled = false; // a later turn hands on the rest
    bool m_processHasEnded = false;
    bool m_hasReportedExit = false;
};

namespace {

KorvaneServiceOutput* outputOf(const QProcess* process)
{
    if (!process)
        return nullptr;
    for (QObject* child : process->children()) {
        if (auto* output = dynamic_cast<KorvaneServiceOutput*>(child))
            return output;
    }
    return nullptr;
}

// Ended, and every line of its output handed on with its exit.
bool hasEnded(const QPointer<QProcess>& process)
{
    if (!process)
        return true;
    if (process->state() != QProcess::NotRunning)
        return false;
    const KorvaneServiceOutput* output = outputOf(process);
    return !output || output->hasReportedExit();
}

// The time until `deadline`, none once it has passed.
std::chrono::milliseconds timeLeft(QDeadlineTimer deadline)
{
    if (deadline.isForever())
        return std::chrono::milliseconds::max();
    return std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0));
}

// How long a terminated process is given to end before it is killed: the grace, or less when the
// deadline is nearer, so that the kill keeps a part of what is left (up to its own grace).
std::chrono::milliseconds terminateWait(QDeadlineTimer deadline)
{
    const std::chrono::milliseconds left = timeLeft(deadline);
    if (left >= terminateGrace + killGrace)
        return terminateGrace;
    return left - std::min(killGrace, left / 4);
}

// Polls until the process has ended or the time is up; true when it has ended. The process
// object notices its child's end while the event loop runs, which it does during each pause.
QCoro::Task<bool> waitForExit(std::shared_ptr<KorvaneSleeping> sleeper, QPointer<QProcess> process,
                              std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    while (!deadline.hasExpired()) {
        if (hasEnded(process))
            co_return true;
        const auto remaining = std::chrono::milliseconds(deadline.remainingTime());
        co_await sleeper->sleep(std::clamp(remaining, 1ms, exitPollInterval), {});
    }
    co_return hasEnded(process);
}

} // namespace

KorvaneRuntimeClient::KorvaneRuntimeClient(QString guiListen, KorvaneDiagnosticSession diagnostics, QObject* parent)
    : QObject(parent)
    , m_guiListen(std::move(guiListen))
    , m_diagnostics(std::move(diagnostics))
    , m_sleeper(KorvaneSleeping::system())
{
}

KorvaneRuntimeClient::~KorvaneRuntimeClient()
{
    // Ended processes go with this object. One that still runs is let go instead: destroying
    // it would block until it ends. Its output keeps draining, whatever held it back until now,
    // so that it never stalls on a full pipe, and it deletes itself when it ends.
    const auto processes = findChildren<QProcess*>(Qt::FindDirectChildrenOnly);
    for (QProcess* process : processes) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->disconnect(this);
        process->setParent(nullptr);
        if (KorvaneServiceOutput* output = outputOf(process))
            output->orphan();
        connect(process, &QProcess::finished, process, &QObject::deleteLater);
    }
}

void KorvaneRuntimeClient::setSleeper(std::shared_ptr<KorvaneSleeping> sleeper)
{
    m_sleeper = sleeper ? std::move(sleeper) : KorvaneSleeping::system();
}

void KorvaneRuntimeClient::setOutputPaused(bool paused)
{
    if (m_isOutputPaused == paused)
        return;
    m_isOutputPaused = paused;
    if (paused)
        return;
    const auto processes = findChildren<QProcess*>(Qt::FindDirectChildrenOnly);
    for (QProcess* process : processes) {
        if (KorvaneServiceOutput* output = outputOf(process))
            output->resume();
    }
}

void KorvaneRuntimeClient::release(QProcess* process)
{
    const KorvaneServiceOutput* output = outputOf(process);
    if (!output || output->hasReportedExit())
        process->deleteLater();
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
        release(previous); // it has ended: only running processes are never replaced
    noteStartedService(m_guiProcess->processId());
    // Before any output line: those need the event loop, which this call still holds.
    emitLine(linePrefix + QStringLiteral("started"));
    return {};
}

void KorvaneRuntimeClient::noteStartedService(qint64 pid)
{
    if (m_startedServiceRecord.isEmpty())
        return;
    // A few bytes to a file of the user's own, as a preference is saved.
    const std::optional<KorvaneProcessIdentity> identity = KorvaneProcessTable().identityOf(static_cast<qint32>(pid));
    QString problem;
    if (!identity) {
        problem = QStringLiteral("its start could not be read");
    } else if (const auto written = korvaneWritePrivateFile(m_startedServiceRecord, identity->encoded()); !written) {
        problem = written.error();
    }
    if (!problem.isEmpty())
        emitLine(linePrefix + QStringLiteral("could not note the service's process in %1 (%2): a copy left behind by "
                                             "this run may have to be ended by hand")
                                  .arg(m_startedServiceRecord, problem));
}

std::expected<QProcess*, KorvaneCommandLaunchError> KorvaneRuntimeClient::launch(const KorvaneCommand& command, const QStringList& arguments)
{
    auto* process = new QProcess(this);
    process->setProgram(command.executablePath());
    process->setArguments(command.leadingArguments + arguments);
    process->setProcessEnvironment(runtimeEnvironment(QProcessEnvironment::systemEnvironment(),
                                                      KorvaneSiteLinks::baseURLString(), m_diagnostics.sessionID()));
    // Standard output and error arrive interleaved on one pipe of our own, so that it is read
    // only as fast as its lines are handed on (a process object reads everything its child
    // writes, as fast as the child writes it). Standard input and the working folder are the
    // application's own. The write end becomes the child's standard output and error; the copy
    // here is closed once the child has it, so that the pipe ends when the service (and whatever
    // it started) has closed it.
    int ends[2] = {-1, -1};
    const bool piped = ::pipe2(ends, O_CLOEXEC) == 0;
    KorvaneFileDescriptor readEnd(ends[0]);
    const KorvaneFileDescriptor writeEnd(ends[1]);
    if (!piped || ::fcntl(readEnd.get(), F_SETFL, O_NONBLOCK) != 0) {
        const int error = errno;
        const KorvaneCommandLaunchError failure {process->program(), process->arguments(),
                                                 QStringLiteral("Could not start %1: %2.").arg(process->program(), qt_error_string(error))};
        delete process;
        return std::unexpected(failure);
    }
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setInputChannelMode(QProcess::ForwardedInputChannel);
    // Runs in the child between fork and exec: only async-signal-safe calls. The copies lose the
    // close-on-exec flag and the original keeps it, closing at exec; should the write end itself
    // be one of the two (the application started with them closed), it loses the flag instead.
    const int childOutput = writeEnd.get();
    process->setChildProcessModifier([childOutput] {
        for (const int target : {STDOUT_FILENO, STDERR_FILENO}) {
            if (childOutput == target)
                ::fcntl(target, F_SETFD, 0);
            else
                ::dup2(childOutput, target);
        }
    });
    new KorvaneServiceOutput(std::move(readEnd), process, this);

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
    const std::shared_ptr<KorvaneSleeping> sleeper = m_sleeper; // this may go while it waits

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

    // The copies run this command, or are the process an earlier run noted it started (whatever
    // it runs now), unless that is our own child, which stays as it is.
    struct Found {
        QList<qint32> pids;
        std::optional<KorvaneProcessIdentity> started;
    };
    auto find = [arguments, uid, record = m_startedServiceRecord, ownChild = guiProcessIdentifier()] {
        const KorvaneProcessTable table;
        Found found {table.matchingProcessIdentifiers(arguments, uid), std::nullopt};
        if (record.isEmpty())
            return found;
        QFile file(record);
        // The record is one short line: a longer file is read no further.
        if (!file.open(QIODevice::ReadOnly))
            return found;
        const std::optional<KorvaneProcessIdentity> started = KorvaneProcessIdentity::decoded(file.read(256));
        if (started && started->pid != ownChild && !found.pids.contains(started->pid) && table.stillRuns(*started, uid))
            found.started = started;
        return found;
    };
    const Found found = co_await KorvaneBackground::run(std::move(find));
    const QList<qint32> pids = found.pids;
    const std::optional<KorvaneProcessIdentity> started = found.started;
    if (pids.isEmpty() && !started)
        co_return;

    const auto signal = [pids, started, arguments, uid](int number) {
        const KorvaneProcessTable table;
        const int signalled = table.signalIfStillMatching(pids, arguments, uid, number);
        return signalled + (started && table.signalIfStillRunning(*started, uid, number) ? 1 : 0);
    };
    auto terminate = [signal] { return signal(SIGTERM); };
    co_await KorvaneBackground::run(std::move(terminate));
    // A precise timer: a coarse one may end the pause up to 5 % early.
    co_await sleeper->sleep(stalePause, {});
    auto kill = [signal] { return signal(SIGKILL); };
    co_await KorvaneBackground::run(std::move(kill));

    // A signalled process is not gone yet, and holds the port until it is: wait (a while at
    // most) until none of them runs this command any more. An ended one no longer does.
    const QDeadlineTimer deadline(staleExitGrace);
    for (;;) {
        auto remaining = [pids, started, arguments, uid] {
            const KorvaneProcessTable table;
            return static_cast<int>(std::count_if(pids.cbegin(), pids.cend(),
                                                  [&](qint32 pid) { return table.stillMatches(pid, arguments, uid); }))
                + (started && table.stillRuns(*started, uid) ? 1 : 0);
        };
        if (co_await KorvaneBackground::run(std::move(remaining)) == 0 || deadline.hasExpired())
            co_return;
        co_await sleeper->sleep(exitPollInterval, {});
    }
}

QCoro::Task<> KorvaneRuntimeClient::shutdown(QDeadlineTimer deadline)
{
    if (isGUIServiceRunning())
        m_isTearingDownGUIService = true;
    co_await stopGUIProcess(deadline);
}

QCoro::Task<> KorvaneRuntimeClient::stopGUIProcess(QDeadlineTimer deadline)
{
    QPointer<QProcess> process = m_guiProcess;
    if (!process)
        co_return;
    QPointer<KorvaneRuntimeClient> self(this);
    if (process->state() == QProcess::Running) {
        const std::shared_ptr<KorvaneSleeping> sleeper = m_sleeper;
        process->terminate();
        const bool gone = co_await waitForExit(sleeper, process, terminateWait(deadline));
        // QProcess signals only a child it has not reaped yet, so the id cannot have been
        // handed to another process meanwhile.
        if (!gone && process && process->state() == QProcess::Running) {
            process->kill();
            co_await waitForExit(sleeper, process, std::min(killGrace, timeLeft(deadline)));
        }
    }
    if (!self || !process)
        co_return;
    // A start during the waits may have put another process in the slot; that one stays.
    if (m_guiProcess != process)
        co_return;
    m_guiProcess = nullptr;
    // One that still runs after the kill (or whose last lines still go on) is deleted by its
    // exit report.
    if (process->state() == QProcess::NotRunning)
        release(process);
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
        release(process);
    }
}

#include "moc_KorvaneRuntimeClient.cpp"
