#pragma once

#include "KorvaneDiagnosticSession.h"
#include "KorvaneRuntimeClientProtocol.h"

#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QStringList>

#include <memory>

class QProcess;
class KorvaneServiceOutput;
class KorvaneSleeping;

// Runs the local service as a child process, turns its output into log lines, reports its
// exit, ends copies a previous run left behind and stops it, gently or at once.
//
// Nothing here blocks the main thread on a child: waits are timers, process searches and
// signalling run on a pool thread, and a process that still runs is never destroyed (a
// QProcess destructor would wait for it); it is deleted once it has finished.
class KorvaneRuntimeClient : public QObject, public KorvaneRuntimeClientProtocol {
    Q_OBJECT

public:
    // The most output lines handed on in one event-loop turn. A chatty service fills the pipe
    // with hundreds of lines between two reads; the rest follow in the next turns, in order, so
    // that no turn of the main thread grows long.
    static constexpr qsizetype outputLinesPerTurn = 100;
    // While this many lines (or characters) read from the service wait to be handed on, its pipe
    // is not read: a service that writes faster than the application takes its lines waits on
    // the full pipe, as it would on a terminal, instead of growing the application's memory.
    static constexpr qsizetype outputLinesHeld = 1000;
    static constexpr qsizetype outputCharactersHeld = 256 * 1024;
    // The most bytes taken from the pipe in one read.
    static constexpr qsizetype outputReadSize = 16 * 1024;

    KorvaneRuntimeClient(QString guiListen, KorvaneDiagnosticSession diagnostics, QObject* parent = nullptr);
    ~KorvaneRuntimeClient() override;

    OutputCallback onOutput() const override { return m_onOutput; }
    void setOnOutput(OutputCallback callback) override { m_onOutput = std::move(callback); }
    ExitCallback onGUIServiceExit() const override { return m_onGUIServiceExit; }
    void setOnGUIServiceExit(ExitCallback callback) override { m_onGUIServiceExit = std::move(callback); }
    void setOutputPaused(bool paused) override;

    bool isGUIServiceRunning() const override;
    std::optional<qint32> guiServiceExitStatus() const override;

    std::expected<void, KorvaneCommandLaunchError> startGUI(const KorvaneCommand& command) override;
    QCoro::Task<> terminateStaleGUIService(KorvaneCommand command) override;
    using KorvaneRuntimeClientProtocol::shutdown;
    QCoro::Task<> shutdown(QDeadlineTimer deadline) override;
    void terminateImmediately() override;

    // What the client's waits sleep on: the pause between ending a left-over copy gently and
    // killing it, and the polls for a process's end. The event loop's timers unless a test gives
    // virtual time.
    void setSleeper(std::shared_ptr<KorvaneSleeping> sleeper);
    // The file where the client notes which process it started for the service (empty for
    // none): a later run ends that process as a left-over copy too, whatever program it runs by
    // then (a wrapper script that replaced itself with the real service shows that one's path
    // and arguments, not the command's).
    void setStartedServiceRecord(QString filePath) { m_startedServiceRecord = std::move(filePath); }

    QString guiListen() const { return m_guiListen; }
    // Set while the application itself ends the service, so its exit is not taken for a crash.
    bool isTearingDownGUIService() const { return m_isTearingDownGUIService; }
    qint64 guiProcessIdentifier() const override;

    // The environment the service runs with: the inherited one with the search path
    // completed, the site address filled in when the environment has none, and this run's
    // session id and start reason.
    static QProcessEnvironment runtimeEnvironment(const QProcessEnvironment& inherited, const QString& siteURL, const QString& sessionID);

    // The argument vector (program path first) of a service of ours for this command.
    QStringList staleGUIArguments(const KorvaneCommand& command) const;

private:
    friend class KorvaneServiceOutput;

    std::expected<QProcess*, KorvaneCommandLaunchError> launch(const KorvaneCommand& command, const QStringList& arguments);
    void emitLine(const QString& line);
    void handleExit(QProcess* process);
    // Deletes a process that is no longer the service's slot, now if its exit has been reported,
    // else once it has.
    void release(QProcess* process);
    QCoro::Task<> stopGUIProcess(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    void noteStartedService(qint64 pid);

    QString m_guiListen;
    KorvaneDiagnosticSession m_diagnostics;
    std::shared_ptr<KorvaneSleeping> m_sleeper;
    QString m_startedServiceRecord;
    QPointer<QProcess> m_guiProcess;
    OutputCallback m_onOutput;
    ExitCallback m_onGUIServiceExit;
    bool m_isTearingDownGUIService = false;
    bool m_isOutputPaused = false;
};
