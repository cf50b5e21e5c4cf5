/*
 * Turns the store's service state and preference into switch-on and switch-off operations for the
 * PAC worker, and their outcomes into log lines. Each operation is a closure with its own copies
 * of the URLs, built before it is handed over, so it needs nothing from the store while it runs.
 * The coroutines suspend until the worker answers, then check the store's guard before touching a
 * member again; deactivateBeforeExit() blocks instead. A switch-off whose deadline passes yields
 * no outcome, which is logged apart from a failure.
 */
#include "KorvaneAutoProxy.h"

#include "KorvaneAppPreferences.h"
#include "KorvaneStore.h"

#include <QElapsedTimer>

using namespace Qt::StringLiterals;

KorvaneAutoProxy::KorvaneAutoProxy(KorvaneStore& store, std::shared_ptr<const KorvanePACController> controller)
    : m_store(store)
    , m_worker(std::make_shared<KorvanePACWorker>(controller))
{
    Q_ASSERT(controller);
}

QCoro::Task<> KorvaneAutoProxy::syncWithServiceState()
{
    if (!m_store.preferences()->autoConfigurePAC())
        co_return;
    if (m_store.serviceState().isOnline() && !m_store.isQuitting())
        co_await activate();
    else
        co_await deactivate(u"service offline"_s);
}

void KorvaneAutoProxy::applyPreference()
{
    // syncWithServiceState() does nothing while the preference is off, so the switch-off is asked
    // for directly here. Neither task is awaited: the message is set without knowing the outcome.
    if (!m_store.preferences()->autoConfigurePAC()) {
        deactivate(u"automatic PAC disabled"_s);
        m_store.setLastActionMessage(u"Automatic PAC configuration disabled."_s);
        return;
    }
    syncWithServiceState();
    m_store.setLastActionMessage(u"Automatic PAC configuration enabled."_s);
}

QCoro::Task<> KorvaneAutoProxy::activate()
{
    // Once quitting has begun the system proxy is only ever switched off.
    if (m_store.isQuitting())
        co_return;
    const auto self = m_store.guard();
    // The local pointer keeps the worker alive while this coroutine is suspended, even if the
    // store and this object with its m_worker are destroyed meanwhile.
    const std::shared_ptr<KorvanePACWorker> worker = m_worker;
    const KorvanePACWorker::Operation activation = [url = m_store.pacURL().toString(), known = knownKorvanePACURLs()](
                                                       const KorvanePACController& controller) {
        return controller.activate(url, known);
    };
    const KorvanePACOutcome outcome = co_await worker->run(activation);
    if (!self)
        co_return;
    appendMessages(outcome ? m_policy.messages(*outcome, KorvanePACActivityLogPolicy::Mode::active)
                           : m_policy.failure(u"activate"_s, outcome.error()));
}

QCoro::Task<> KorvaneAutoProxy::deactivate(QString reason, QDeadlineTimer deadline)
{
    const auto self = m_store.guard();
    const std::shared_ptr<KorvanePACWorker> worker = m_worker;
    const KorvanePACWorker::Operation switchOff = deactivation(knownKorvanePACURLs());
    QElapsedTimer waited;
    waited.start();
    // Two levels of result: an empty optional means the deadline passed first, while a filled one
    // may still hold an error, which logDeactivation() reports.
    const std::optional<KorvanePACOutcome> outcome = co_await worker->run(switchOff, deadline);
    if (!self)
        co_return;
    if (outcome)
        logDeactivation(*outcome, reason);
    else
        logGiveUp(reason, std::chrono::milliseconds(waited.elapsed()));
}

void KorvaneAutoProxy::deactivateBeforeExit(const QString& reason, QDeadlineTimer deadline)
{
    // Whatever was asked for before runs first, so the setting ends switched off.
    QElapsedTimer waited;
    waited.start();
    // Blocks rather than suspends, so no store guard is needed before logging.
    const std::optional<KorvanePACOutcome> outcome = m_worker->runAndWait(deactivation(knownKorvanePACURLs()), deadline);
    if (outcome)
        logDeactivation(*outcome, reason);
    else
        logGiveUp(reason, std::chrono::milliseconds(waited.elapsed()));
}

void KorvaneAutoProxy::logGiveUp(const QString& reason, std::chrono::milliseconds waited)
{
    // Tenths of a second are enough, and whole seconds are written without them.
    const qint64 tenths = (waited.count() + 50) / 100;
    // 1234 ms gives 12 tenths and "1.2"; 1960 ms gives 20 and "2". Under 50 ms tenths is 0, which
    // selects the sentence without a number below.
    const QString seconds = tenths % 10 == 0 ? QString::number(tenths / 10)
                                             : QString::number(tenths / 10) + u'.' + QString::number(tenths % 10);
    // The switch-off was handed over and may still take effect after this line.
    const QString what = tenths == 0
        ? u"the system's proxy tools did not answer before Korvane quit; the setting may still be switched off."_s
        : u"the system's proxy tools did not answer within %1 seconds; the setting may still be switched off."_s.arg(seconds);
    appendMessages(m_policy.failure(u"deactivate during "_s + reason, what));
}

KorvanePACWorker::Operation KorvaneAutoProxy::deactivation(QSet<QString> knownURLs)
{
    return [known = std::move(knownURLs)](const KorvanePACController& controller) { return controller.deactivate(known); };
}

void KorvaneAutoProxy::logDeactivation(const KorvanePACOutcome& outcome, const QString& reason)
{
    appendMessages(outcome ? m_policy.messages(*outcome, KorvanePACActivityLogPolicy::Mode::inactive)
                           : m_policy.failure(u"deactivate during "_s + reason, outcome.error()));
}

QSet<QString> KorvaneAutoProxy::knownKorvanePACURLs() const
{
    // A set, so the store's own URL counts once when it equals one of the two fixed ones.
    return {m_store.pacURL().toString(), u"http://127.0.0.1:43180/proxy.pac"_s, u"http://localhost:43180/proxy.pac"_s};
}

void KorvaneAutoProxy::appendMessages(const QStringList& lines)
{
    for (const QString& line : lines)
        m_store.appendLog(u"[PAC] "_s + line);
}
