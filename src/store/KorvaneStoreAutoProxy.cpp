#include "KorvaneStore.h"

#include "KorvaneAppPreferences.h"

using namespace Qt::StringLiterals;

void KorvaneStore::syncSystemPACWithServiceState()
{
    if (!m_preferences->autoConfigurePAC())
        return;
    if (m_serviceState.isOnline() && !m_isQuitting)
        activateSystemPAC();
    else
        deactivateSystemPAC(u"service offline"_s);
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

void KorvaneStore::activateSystemPAC()
{
    // Once quitting has begun the system proxy is only ever switched off.
    if (m_isQuitting)
        return;
    const KorvanePACOutcome outcome = m_pacController->activate(pacURL().toString(), knownKorvanePACURLs());
    appendPACMessages(outcome ? m_pacActivityLogPolicy.messages(*outcome, KorvanePACActivityLogPolicy::Mode::active)
                              : m_pacActivityLogPolicy.failure(u"activate"_s, outcome.error()));
}

void KorvaneStore::deactivateSystemPAC(const QString& reason)
{
    const KorvanePACOutcome outcome = m_pacController->deactivate(knownKorvanePACURLs());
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
