#pragma once

#include "KorvaneCommand.h"
#include "KorvaneCommandLaunchError.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QString>

#include <expected>
#include <functional>
#include <optional>

// How the application store holds the service process client, so that tests can put another
// implementation in its place. Every member is used on the main thread, and both callbacks
// are called there.
class KorvaneRuntimeClientProtocol {
public:
    using OutputCallback = std::function<void(const QString& line)>;
    using ExitCallback = std::function<void(qint32 status)>;

    virtual ~KorvaneRuntimeClientProtocol() = default;

    // Receives every line the client emits: the service's output and its start and exit.
    virtual OutputCallback onOutput() const = 0;
    virtual void setOnOutput(OutputCallback callback) = 0;
    // Receives the exit status of a service that ended on its own.
    virtual ExitCallback onGUIServiceExit() const = 0;
    virtual void setOnGUIServiceExit(ExitCallback callback) = 0;
    // While paused, no line of a running service is handed on; its output waits, and a service
    // that goes on writing waits on its full pipe. The receiver pauses while it cannot keep up,
    // and the lines follow in order once it resumes. A service that has ended is not held: its
    // last lines (what its pipe still held) and then its exit line and exit report go on at once.
    virtual void setOutputPaused(bool paused) = 0;

    // Whether the service this client launched is running.
    virtual bool isGUIServiceRunning() const = 0;
    // The process id of the service this client launched while it runs, 0 otherwise. A wrapper
    // script that replaces itself with the service keeps this id.
    virtual qint64 guiProcessIdentifier() const = 0;
    // The exit status of the service this client launched, once it has ended.
    virtual std::optional<qint32> guiServiceExitStatus() const = 0;

    // Launches the service unless it already runs.
    virtual std::expected<void, KorvaneCommandLaunchError> startGUI(const KorvaneCommand& command) = 0;
    // Ends copies of the service that an earlier run left behind. Never fails.
    virtual QCoro::Task<> terminateStaleGUIService(KorvaneCommand command) = 0;
    // Stops the service: terminate, wait, kill if it is still there, wait, forget it. The waits
    // end by `deadline` at the latest: the wait after the terminate leaves a part of the time to
    // the kill, so a service that ignores the terminate is killed before the deadline.
    virtual QCoro::Task<> shutdown(QDeadlineTimer deadline) = 0;
    QCoro::Task<> shutdown() { return shutdown(QDeadlineTimer(QDeadlineTimer::Forever)); }
    // Sends the service the terminate signal and forgets it, without waiting.
    virtual void terminateImmediately() = 0;
};
