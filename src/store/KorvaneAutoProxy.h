#pragma once

#include "KorvanePACActivityLogPolicy.h"
#include "KorvanePACController.h"
#include "KorvanePACWorker.h"

#include <QCoro/QCoroTask>

#include <QDeadlineTimer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

class KorvaneStore;

// The system proxy setting that points at the router's PAC file: switched on while the service is
// online and the automatic proxy preference is on, switched off otherwise, when quitting and at
// process end. The auto-proxy controller's commands run off the main thread, one operation at a
// time in the order asked; their activity-log lines are written when each operation has ended.
// The quit and the last-moment shutdown wait for the setting to be switched off only within the
// quit's time budget.
//
// Part of the store, which owns one (KorvaneStore::autoProxy()): it follows the store's service
// state and preferences and reports through the store's lastActionMessage and activity log, on
// the main thread. Its coroutines follow the store's rules (KorvaneStore's guard).
class KorvaneAutoProxy final {
public:
    KorvaneAutoProxy(KorvaneStore& store, std::shared_ptr<const KorvanePACController> controller);
    KorvaneAutoProxy(const KorvaneAutoProxy&) = delete;
    KorvaneAutoProxy& operator=(const KorvaneAutoProxy&) = delete;

    // Applies a change of the automatic proxy preference and reports it in the store's
    // lastActionMessage. The system proxy itself changes in the background.
    void applyPreference();

    // --- For the store -------------------------------------------------------------------------

    // Each ends once its change of the system proxy has ended and been logged.
    //
    // Switched on while the service is online and the store is not quitting, else off; nothing
    // while the preference is off.
    QCoro::Task<> syncWithServiceState();
    // The switch-off waits until `deadline` at most (and still runs after that).
    QCoro::Task<> deactivate(QString reason, QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    // The final switch-off: blocks the main thread until `deadline` at most.
    void deactivateBeforeExit(const QString& reason, QDeadlineTimer deadline);
    // The process is ending: the commands under way may take until `deadline`, and not longer.
    void finishBy(QDeadlineTimer deadline) { m_worker->finishBy(deadline); }

private:
    QCoro::Task<> activate();
    void logGiveUp(const QString& reason, std::chrono::milliseconds waited);
    static KorvanePACWorker::Operation deactivation(QSet<QString> knownURLs);
    void logDeactivation(const KorvanePACOutcome& outcome, const QString& reason);
    QSet<QString> knownKorvanePACURLs() const;
    void appendMessages(const QStringList& lines);

    KorvaneStore& m_store;
    std::shared_ptr<KorvanePACWorker> m_worker;
    KorvanePACActivityLogPolicy m_policy;
};
