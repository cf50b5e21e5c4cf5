#pragma once

#include "KorvanePACController.h"

#include <QCoro/QCoroTask>

#include <QDeadlineTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

// Runs the auto-proxy controller's operations on a thread of their own, so that the tools they
// start (networksetup and scutil), or the desktop's settings store they wait on, never hold the
// caller's thread:
// one operation at a time, in the order they were asked for, whichever way they were asked.
class KorvanePACWorker {
public:
    using Operation = std::function<KorvanePACOutcome(const KorvanePACController&)>;

    // How long the destructor waits for the operation under way unless finishBy() said otherwise.
    static constexpr std::chrono::milliseconds defaultEndWait{2'000};

    explicit KorvanePACWorker(std::shared_ptr<const KorvanePACController> controller);
    // Waits for the operation under way until the deadline of finishBy(), or defaultEndWait when
    // none was set; one held longer by a tool is left to end with the process.
    ~KorvanePACWorker();

    KorvanePACWorker(const KorvanePACWorker&) = delete;
    KorvanePACWorker& operator=(const KorvanePACWorker&) = delete;

    // The operation's outcome, once it and every operation asked for before it have ended. To be
    // awaited on a thread with an event loop, as the main thread has.
    QCoro::Task<KorvanePACOutcome> run(Operation operation);

    // The same, giving up at `deadline`: nothing then; the operation still runs, and its outcome
    // goes nowhere. The calling thread's event loop runs meanwhile.
    QCoro::Task<std::optional<KorvanePACOutcome>> run(Operation operation, QDeadlineTimer deadline);

    // The same, blocking the calling thread until `deadline` at most. Nothing when that ran out;
    // the operation then still runs, and its outcome goes nowhere.
    std::optional<KorvanePACOutcome> runAndWait(Operation operation, QDeadlineTimer deadline);

    // The process is ending: the operations under way may take until `deadline` once the worker
    // is destroyed, and not longer.
    void finishBy(QDeadlineTimer deadline) { m_end = deadline; }

    // Operations of every worker in this process whose outcome has not been handed back yet (or
    // given up on), for tests that wait until the system proxy settled.
    static int operationsUnderWay();

private:
    struct Job;
    std::shared_ptr<Job> post(Operation operation);

    std::shared_ptr<const KorvanePACController> m_controller;
    std::unique_ptr<QThreadPool> m_pool;
    std::optional<QDeadlineTimer> m_end;
};
