/*
 * Turns the service state, the pending-restart flag and the item lists into the texts, icon and
 * choices shown as status, and runs the menu bar pulse. The status getters are const and work from
 * the current members at each call, so they hold no copy that could go stale. The pulse is a
 * coroutine loop that startPulse() begins and stopPulse() ends, both through the token in
 * m_pulseTask.
 */
#include "KorvaneStore.h"

#include "KorvaneItemClassification.h"
#include "KorvaneSleeping.h"

using namespace Qt::StringLiterals;

KorvaneStore::MenuBarIcon KorvaneStore::menuBarIcon() const
{
    return KorvaneItemClassification::menuBarIcon(m_serviceState, m_profiles, m_tunnels, m_publications);
}

bool KorvaneStore::menuBarNeedsAttention() const
{
    return KorvaneItemClassification::needsAttention(m_profiles, m_tunnels, m_publications);
}

bool KorvaneStore::profilesSettling() const
{
    return KorvaneItemClassification::profilesSettling(m_profiles);
}

QString KorvaneStore::statusTitle() const
{
    // A pending restart hides the service state: even an online service reads "Restart to apply".
    if (m_routerNeedsRestart)
        return u"Restart to apply"_s;
    switch (m_serviceState.kind()) {
    case ServiceState::Kind::starting:
        return u"Starting"_s;
    case ServiceState::Kind::online:
        return u"Online"_s;
    case ServiceState::Kind::offline:
        return u"Offline"_s;
    case ServiceState::Kind::error:
        break;
    }
    return u"Error"_s;
}

QString KorvaneStore::routerStatusDetail(const std::optional<QString>& startButton) const
{
    if (m_serviceState.isOnline())
        return u"Managed by Korvane service"_s;
    // Starting Korvane again does not help while another program holds the service's address.
    if (m_serviceState == ServiceState::error(m_serviceListener.addressTakenState()))
        return KorvaneServiceListener::addressTakenSentence(m_listenAddress, startButton);
    return u"Start Korvane to enable local routing"_s;
}

QString KorvaneStore::serviceStateMessage() const
{
    // The same address-taken test as in routerStatusDetail(), but with no start button to name in
    // the sentence.
    if (m_serviceState == ServiceState::error(m_serviceListener.addressTakenState()))
        return KorvaneServiceListener::addressTakenSentence(m_listenAddress, std::nullopt);
    return m_serviceState.message();
}

bool KorvaneStore::statusActionRestartsService() const
{
    if (m_routerNeedsRestart)
        return true;
    // While starting or online, with no restart pending, the answer is false.
    const auto kind = m_serviceState.kind();
    return kind == ServiceState::Kind::offline || kind == ServiceState::Kind::error;
}

QUrl KorvaneStore::pacURL() const
{
    // The configuration reader keeps the PAC listener a loopback host:port, so this always
    // parses; should it ever not, the default listener stands in rather than a broken URL.
    QUrl url(u"http://"_s + m_config.router.pacListen + u"/proxy.pac"_s, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        url = QUrl(u"http://"_s + KorvaneRouterDefaults::pacListen + u"/proxy.pac"_s);
    return url;
}

const QList<double>& KorvaneStore::pulseSteps()
{
    static const QList<double> steps = {0.35, 0.55, 0.8, 1.0, 0.8, 0.55};
    return steps;
}

void KorvaneStore::startPulse()
{
    // A token still held means a loop is running; a second one would write the same pulse value.
    if (m_pulseTask)
        return;
    const KorvaneCancellationToken cancellation = m_lifetime.child();
    m_pulseTask = cancellation;
    runPulse(cancellation);
}

void KorvaneStore::stopPulse()
{
    if (m_pulseTask) {
        m_pulseTask->cancel();
        m_pulseTask.reset();
    }
    // Comes after the cancel: the loop checks its token before each write, so it cannot overwrite
    // this resting value.
    setMenuBarPulse(1.0);
}

QCoro::Task<> KorvaneStore::runPulse(KorvaneCancellationToken cancellation)
{
    const auto self = guard();
    const std::shared_ptr<KorvaneSleeping> sleeper = m_sleeper;
    const QList<double>& steps = pulseSteps();
    for (qsizetype step = 0;; ++step) {
        if (!self || cancellation.isCancelled())
            co_return;
        // The steps wrap around: with six of them, step 7 reads index 1, which is 0.55.
        setMenuBarPulse(steps.at(step % steps.size()));
        co_await sleeper->sleep(pulseStepInterval, cancellation);
    }
}
