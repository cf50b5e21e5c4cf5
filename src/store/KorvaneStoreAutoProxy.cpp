#include "KorvaneStore.h"

#include "KorvaneAppPreferences.h"

using namespace Qt::StringLiterals;

QCoro::Task<> KorvaneStore::syncSystemPACWithServiceState()
{
    if (!m_preferences->autoConfigurePAC())
        co_return;
    if (m_serviceState.isOnline() && !m_isQuitting)
        co_await activateSystemPAC();
    else
        co_await deactivateSystemPAC(u"service offline"_s);
}

void KorvaneStore::applyPACPreference()
{
    if (!m_preferences->autoConfigurePAC()) {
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

QCoro::Task<> KorvaneStore::deactivateSystemPAC(QString reason)
{
    const auto self = guard();
    const std::shared_ptr<KorvanePACWorker> worker = m_pacWorker;
    const KorvanePACWorker::Operation deactivation = pacDeactivation(knownKorvanePACURLs());
    const KorvanePACOutcome outcome = co_await worker->run(deactivation);
    if (!self)
        co_return;
    logPACDeactivation(outcome, reason);
}

void KorvaneStore::deactivateSystemPACBeforeExit(const QString& reason)
{
    // Whatever was asked for before runs first, so the setting ends switched off.
    const std::optional<KorvanePACOutcome> outcome =
        m_pacWorker->runAndWait(pacDeactivation(knownKorvanePACURLs()), pacShutdownTimeLimit);
    if (outcome)
        logPACDeactivation(*outcome, reason);
    else
        appendPACMessages(m_pacActivityLogPolicy.failure(
            u"deactivate during "_s + reason,
            QStringLiteral("the system's proxy tools did not answer within %1 seconds.")
                .arg(std::chrono::duration_cast<std::chrono::seconds>(pacShutdownTimeLimit).count())));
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
    return {pacURL().toString(), u"http://127.0.0.1:43180/proxy.pac"_s, u"http://localhost:43180/proxy.pac"_s};
}

void KorvaneStore::appendPACMessages(const QStringList& lines)
{
    for (const QString& line : lines)
        appendLog(u"[PAC] "_s + line);
}
