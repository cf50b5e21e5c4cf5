#include "KorvaneStore.h"

#include "KorvaneKeyringLock.h"
#include "KorvaneTunnelSecretOwners.h"
#include "KorvaneTunnelSecretStoring.h"

#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

bool usesStoredPassword(const KorvaneTunnel& tunnel)
{
    return tunnel.mode == "ssh"_L1 && tunnel.sshAuth == "password"_L1;
}

QCoro::Task<> readInto(std::shared_ptr<KorvaneTunnelSecretStoring> secrets, QString tunnelName,
                       KorvaneBroadcast<KorvaneStoredPasswordRead> answer)
{
    KorvaneStoredPasswordRead read = co_await secrets->readPasswordAsync(std::move(tunnelName));
    answer.publish(std::move(read));
}

} // namespace

// --- Re-sending the stored tunnel passwords ---------------------------------------------------

void KorvaneStore::scheduleTunnelSecretResend(Context context)
{
    if (m_isQuitting)
        return;
    if (m_passwordResendRunning) {
        m_passwordResendWaiting = std::move(context);
        return;
    }
    m_passwordResendRunning = true;
    runTunnelSecretResends(guard(), this, std::move(context));
}

QCoro::Task<> KorvaneStore::runTunnelSecretResends(Guard self, KorvaneStore* store, Context context)
{
    while (self && !store->m_isQuitting) {
        const KorvaneCancellationToken cancellation = store->operationToken();
        store->m_passwordResend = cancellation;
        co_await store->republishTunnelSecrets(context, cancellation);
        if (!self)
            co_return;
        if (!store->m_passwordResendWaiting)
            break;
        context = *std::exchange(store->m_passwordResendWaiting, std::nullopt);
    }
    if (self) {
        store->m_passwordResendRunning = false;
        store->m_passwordResendWaiting.reset();
    }
}

void KorvaneStore::cancelTunnelSecretResends()
{
    m_passwordResendWaiting.reset();
    if (m_passwordResend)
        m_passwordResend->cancel();
}

QCoro::Task<> KorvaneStore::republishTunnelSecrets(Context context, KorvaneCancellationToken cancellation)
{
    const auto self = guard();
    const std::shared_ptr<KorvaneAPIClientProtocol> api = m_apiClient;
    const std::shared_ptr<KorvaneTunnelSecretStoring> secrets = m_tunnelSecrets;
    // The list as published now; the sends go one after another.
    const QList<KorvaneTunnel> tunnels = m_tunnels;
    // Each password goes only to the tunnel it was stored for: a tunnel made later under the
    // same name (after a delete that got no answer, or one outside Korvane) does not get it.
    const std::shared_ptr<KorvaneTunnelSecretOwners> owners = m_tunnelSecretOwners;
    owners->adopt(tunnels);
    logTunnelSecretOwnerNotices();
    for (const KorvaneTunnel& tunnel : tunnels) {
        if (!usesStoredPassword(tunnel) || !owners->owns(tunnel))
            continue;
        // Nobody asked for this: a keyring that would not give a password is left alone.
        if (m_keyringDeclined)
            co_return;
        const KorvaneStoredPasswordRead read = co_await readStoredPassword(secrets, tunnel.name, cancellation);
        if (!self || cancellation.isCancelled())
            co_return;
        if (!noteKeyringAnswer(read))
            continue;
        // The answer is not used and a failure is dropped.
        co_await api->setTunnelSecret(tunnel.name, *read.password, context, cancellation);
        if (!self || cancellation.isCancelled())
            co_return;
    }
}

QCoro::Task<> KorvaneStore::sendStoredPassword(QString tunnelName)
{
    const auto self = guard();
    const std::shared_ptr<KorvaneAPIClientProtocol> api = m_apiClient;
    // The service keeps passwords in memory only: it gets the stored one before it connects. The
    // keyring is asked whatever it answered before: the user asked for this.
    const KorvaneStoredPasswordRead read = co_await readStoredPassword(m_tunnelSecrets, tunnelName, operationToken());
    if (!self || !noteKeyringAnswer(read))
        co_return;
    co_await api->setTunnelSecret(tunnelName, *read.password, {}, operationToken());
}

// --- Asking the keyring ------------------------------------------------------------------------

QCoro::Task<KorvaneStoredPasswordRead> KorvaneStore::readStoredPassword(std::shared_ptr<KorvaneTunnelSecretStoring> secrets,
                                                                        QString tunnelName,
                                                                        KorvaneCancellationToken cancellation)
{
    KorvaneBroadcast<KorvaneStoredPasswordRead> answer;
    // The read runs on its own: a keyring may take long to answer (it may wait for the user to
    // unlock it), and a cancellation must not wait for it.
    readInto(std::move(secrets), std::move(tunnelName), answer);
    const auto cancelled = [answer] {
        QTimer::singleShot(0, [answer]() mutable { answer.publish(KorvaneStoredPasswordRead{}); });
    };
    const KorvaneCancellationToken::Registration registration = cancellation.onCancel(cancelled);
    co_return co_await answer.wait();
}

bool KorvaneStore::noteKeyringAnswer(const KorvaneStoredPasswordRead& read)
{
    if (read.password) {
        m_toldKeyringDeclined = false;
        // Unlocked for something the user did: the passwords it would not give before go now.
        if (std::exchange(m_keyringDeclined, false) && m_tunnelsRead)
            scheduleTunnelSecretResend({});
        return true;
    }
    // No such item in a keyring that answers: nothing to send, and nothing to hold back.
    if (!read.refused && !m_keyringLock->isLocked())
        return false;
    m_keyringDeclined = true;
    if (!std::exchange(m_toldKeyringDeclined, true))
        appendLog(u"[APP] Stored SSH passwords wait for the system keyring, which is locked or did not give them: "
                  "Korvane asks for them again once it is unlocked, or when you open, save, switch on or restart "
                  "a password tunnel."_s);
    return false;
}

void KorvaneStore::storedPasswordsWanted()
{
    if (std::exchange(m_keyringDeclined, false) && m_tunnelsRead)
        scheduleTunnelSecretResend({});
}

bool KorvaneStore::storedPasswordRecorded(const QString& tunnelName) const
{
    const auto tunnel = std::find_if(m_tunnels.cbegin(), m_tunnels.cend(),
                                     [&tunnelName](const KorvaneTunnel& item) { return item.name == tunnelName; });
    return tunnel != m_tunnels.cend() && usesStoredPassword(*tunnel) && m_tunnelSecretOwners->owns(*tunnel);
}
