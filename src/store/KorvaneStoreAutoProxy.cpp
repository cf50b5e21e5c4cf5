/*
 * Hands proxy switch-on and switch-off operations to a shared worker and turns each outcome into
 * "[PAC]" lines of the activity log. Switching on and the ordinary switch-off are coroutines: they
 * resume on the worker's answer and check the guard before they touch the store again. The
 * switch-off before exit blocks its caller instead. Both switch-offs build the same operation and
 * report through the same two log methods, one for an answer and one for a deadline that ran out.
 */
#include "KorvaneStore.h"

#include "KorvaneAppPreferences.h"

#include <QElapsedTimer>

using namespace Qt::StringLiterals;

QCoro::Task<> KorvaneStore::syncSystemPACWithServiceState()
{
    // With the preference off this leaves the system setting as it is, which is why
    // applyPACPreference() asks for the switch-off itself.
    if (!m_preferences->autoConfigurePAC())
        co_return;
    // Quitting counts as offline here, so a sync that arrives during a quit switches the setting
    // off even while the service still answers.
    if (m_serviceState.isOnline() && !m_isQuitting)
        co_await activateSystemPAC();
    else
        co_await deactivateSystemPAC(u"service offline"_s);
}

void KorvaneStore::applyPACPreference()
{
    if (!m_preferences->autoConfigurePAC()) {
        // Not awaited, like the sync below: the message confirms the preference, while the worker
        // may still be busy with the setting.
        deactivateSystemPAC(u"automatic PAC disabled"_s);
        setLastActionMessage(u"Automatic PAC configuration disabled."_s);
        return;
    }
    syncSystemPACWithServiceState();
    setLastActionMessage(u"Automatic PAC configuration enabled."_s);
}

QCoro::Task<> KorvaneStore::activateSystemPAC()
{
    // Once quitting has begun the system proxy is only ever switched off.
    if (m_isQuitting)
        co_return;
    const auto self = guard();
    const std::shared_ptr<KorvanePACWorker> worker = m_pacWorker;
    // The URL and the known set are worked out now and captured by value, so the operation reads
    // nothing from the store when the worker runs it.
    const KorvanePACWorker::Operation activation = [url = pacURL().toString(), known = knownKorvanePACURLs()](
                                                       const KorvanePACController& controller) {
        return controller.activate(url, known);
    };
    const KorvanePACOutcome outcome = co_await worker->run(activation);
    if (!self)
        co_return;
    appendPACMessages(outcome ? m_pacActivityLogPolicy.messages(*outcome, KorvanePACActivityLogPolicy::Mode::active)
                              : m_pacActivityLogPolicy.failure(u"activate"_s, outcome.error()));
}

QCoro::Task<> KorvaneStore::deactivateSystemPAC(QString reason, QDeadlineTimer deadline)
{
    const auto self = guard();
    const std::shared_ptr<KorvanePACWorker> worker = m_pacWorker;
    const KorvanePACWorker::Operation deactivation = pacDeactivation(knownKorvanePACURLs());
    QElapsedTimer waited;
    waited.start();
    // Two levels of failure: an empty optional means no answer by the deadline, while an outcome
    // holding an error is an answer and goes to logPACDeactivation().
    const std::optional<KorvanePACOutcome> outcome = co_await worker->run(deactivation, deadline);
    if (!self)
        co_return;
    if (outcome)
        logPACDeactivation(*outcome, reason);
    else
        logPACGiveUp(reason, std::chrono::milliseconds(waited.elapsed()));
}

void KorvaneStore::deactivateSystemPACBeforeExit(const QString& reason, QDeadlineTimer deadline)
{
    // Whatever was asked for before runs first, so the setting ends switched off.
    QElapsedTimer waited;
    waited.start();
    const std::optional<KorvanePACOutcome> outcome = m_pacWorker->runAndWait(pacDeactivation(knownKorvanePACURLs()), deadline);
    if (outcome)
        logPACDeactivation(*outcome, reason);
    else
        logPACGiveUp(reason, std::chrono::milliseconds(waited.elapsed()));
}

void KorvaneStore::logPACGiveUp(const QString& reason, std::chrono::milliseconds waited)
{
    // Tenths of a second are enough, and whole seconds are written without them.
    const qint64 tenths = (waited.count() + 50) / 100;
    // Adding 50 before the division rounds to the nearest tenth: 1949 ms gives 19 and reads "1.9",
    // 1950 ms gives 20 and reads "2". Below 50 ms the result is 0, and the message names no
    // duration.
    const QString seconds = tenths % 10 == 0 ? QString::number(tenths / 10)
                                             : QString::number(tenths / 10) + u'.' + QString::number(tenths % 10);
    // The switch-off was handed over and may still take effect after this line.
    const QString what = tenths == 0
        ? u"the system's proxy tools did not answer before Korvane quit; the setting may still be switched off."_s
        : u"the system's proxy tools did not answer within %1 seconds; the setting may still be switched off."_s.arg(seconds);
    appendPACMessages(m_pacActivityLogPolicy.failure(u"deactivate during "_s + reason, what));
}

KorvanePACWorker::Operation KorvaneStore::pacDeactivation(QSet<QString> knownURLs)
{
    return [known = std::move(knownURLs)](const KorvanePACController& controller) { return controller.deactivate(known); };
}

void KorvaneStore::logPACDeactivation(const KorvanePACOutcome& outcome, const QString& reason)
{
    appendPACMessages(outcome ? m_pacActivityLogPolicy.messages(*outcome, KorvanePACActivityLogPolicy::Mode::inactive)
                              : m_pacActivityLogPolicy.failure(u"deactivate during "_s + reason, outcome.error()));
}

QSet<QString> KorvaneStore::knownKorvanePACURLs() const
{
    // The two fixed loopback addresses are listed whatever pacURL() returns now; being a set, it
    // holds an address once when pacURL() equals one of them.
    return {pacURL().toString(), u"http://127.0.0.1:43180/proxy.pac"_s, u"http://localhost:43180/proxy.pac"_s};
}

void KorvaneStore::appendPACMessages(const QStringList& lines)
{
    // One log entry or more per message; componentByPrefix() maps this prefix to "pac" when the
    // line's metadata names no component.
    for (const QString& line : lines)
        appendLog(u"[PAC] "_s + line);
}
