#include "KorvaneTunnelPasswords.h"

#include "KorvaneBroadcast.h"
#include "KorvaneKeyringLock.h"
#include "KorvaneMonotonicClock.h"
#include "KorvaneStore.h"
#include "KorvaneText.h"
#include "KorvaneTrackedTunnelSecrets.h"
#include "KorvaneTunnelErrorMessage.h"
#include "KorvaneTunnelSecretOwners.h"

#include <QStringList>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

bool usesStoredPassword(const KorvaneTunnel& tunnel)
{
    return tunnel.mode == "ssh"_L1 && tunnel.sshAuth == "password"_L1;
}

// Whether the service lists the tunnel as not running well: in state "error", or with a last
// error. A password tunnel listed so may have lost its password at the service (another client
// deleted it and made it again, or switched it off password login and back), whatever Korvane
// gave it before. The error's wording is the service's own and is not read.
bool listedInError(const KorvaneTunnel& tunnel)
{
    return tunnel.state == "error"_L1 || !tunnel.lastError.isEmpty();
}

QCoro::Task<> readInto(std::shared_ptr<KorvaneTunnelSecretStoring> secrets, QString tunnelName,
                       KorvaneBroadcast<KorvaneStoredPasswordRead> answer)
{
    KorvaneStoredPasswordRead read = co_await secrets->readPasswordAsync(std::move(tunnelName));
    answer.publish(std::move(read));
}

} // namespace

KorvaneTunnelPasswords::KorvaneTunnelPasswords(KorvaneStore& store, std::shared_ptr<KorvaneTunnelSecretStoring> secrets,
                                               std::shared_ptr<KorvaneTunnelSecretOwners> owners,
                                               std::shared_ptr<KorvaneKeyringLock> keyringLock)
    : m_store(store)
    , m_tracked(std::make_shared<KorvaneTrackedTunnelSecrets>(std::move(secrets)))
    , m_owners(owners ? std::move(owners) : std::make_shared<KorvaneTunnelSecretOwners>())
    , m_keyringLock(keyringLock ? std::move(keyringLock) : std::make_shared<KorvaneKeyringLock>())
{
    // Passwords the locked keyring would not give are asked for again once it is unlocked.
    QObject::connect(m_keyringLock.get(), &KorvaneKeyringLock::unlocked, &store, [self = store.guard(), this] {
        if (!self)
            return;
        m_unlockReported = true;
        keyringOpened();
    });
    // So are they once an operation the keyring held past its time limit ends well (an unlock
    // prompt answered late): the keyring is open, whether or not its lock said so.
    m_tracked->followLateAnswers(&store, [self = store.guard(), this](const KorvaneLateKeyringAnswer& answer) {
        if (self)
            keyringAnsweredLate(answer);
    });
    QObject::connect(&store, &KorvaneStore::tunnelsChanged, &store, [self = store.guard(), this] {
        if (self)
            noteListed();
    });
}

KorvaneTunnelPasswords::~KorvaneTunnelPasswords() = default;

std::shared_ptr<KorvaneTunnelSecretStoring> KorvaneTunnelPasswords::secrets() const
{
    return m_tracked;
}

// --- What the tunnel editor shows --------------------------------------------------------------

const KorvaneTunnel* KorvaneTunnelPasswords::listedPasswordTunnel(const QString& tunnelName) const
{
    const QList<KorvaneTunnel>& tunnels = m_store.tunnels();
    const auto tunnel = std::find_if(tunnels.cbegin(), tunnels.cend(),
                                     [&tunnelName](const KorvaneTunnel& item) { return item.name == tunnelName; });
    return tunnel != tunnels.cend() && usesStoredPassword(*tunnel) ? &*tunnel : nullptr;
}

bool KorvaneTunnelPasswords::storedPasswordIsFor(const QString& tunnelName) const
{
    const auto tunnel = std::find_if(m_store.tunnels().cbegin(), m_store.tunnels().cend(),
                                     [&tunnelName](const KorvaneTunnel& item) { return item.name == tunnelName; });
    if (tunnel == m_store.tunnels().cend())
        return false;
    // One that an earlier version stored goes to the tunnel of its name until the first read of
    // the tunnels gives it its owner.
    if (!m_owners->adopted() && !m_owners->owner(tunnelName))
        return true;
    return m_owners->owns(*tunnel);
}

bool KorvaneTunnelPasswords::storedPasswordRecorded(const QString& tunnelName) const
{
    const KorvaneTunnel* tunnel = listedPasswordTunnel(tunnelName);
    return tunnel && keyringLocked() && m_owners->owns(*tunnel) && m_owners->itemSeen(tunnelName);
}

QCoro::Task<bool> KorvaneTunnelPasswords::storedPasswordShown(QString tunnelName)
{
    const auto self = m_store.guard();
    const std::shared_ptr<KorvaneTunnelSecretStoring> secrets = m_tracked;
    const bool present = co_await secrets->hasPasswordAsync(tunnelName);
    if (!self)
        co_return false;
    // What the keyring said is of the item of this tunnel only when the record says it is its own.
    const KorvaneTunnel* tunnel = listedPasswordTunnel(tunnelName);
    const bool owned = tunnel && m_owners->owns(*tunnel);
    if (present) {
        if (owned)
            m_owners->noteItem(tunnelName, true);
        co_return storedPasswordIsFor(tunnelName);
    }
    // A locked keyring whose prompt was dismissed answers as one without the item: the record
    // tells. One that answers and holds nothing has lost the item (deleted by hand, say).
    if (owned && !keyringLocked())
        m_owners->noteItem(tunnelName, false);
    logOwnerNotices();
    co_return storedPasswordRecorded(tunnelName);
}

bool KorvaneTunnelPasswords::storedPasswordFits(const QString& tunnelName, const KorvaneTunnelDraft& draft) const
{
    const std::optional<KorvaneTunnelSecretOwner> storedFor = m_owners->owner(tunnelName);
    if (!storedFor)
        return true;
    const KorvaneTunnelSecretOwner login{draft.profile,
                                         u"ssh"_s,
                                         KorvaneText::trimmed(draft.target),
                                         KorvaneText::trimmed(draft.bastion),
                                         KorvaneText::trimmed(draft.sshUser),
                                         korvaneRawValue(draft.sshAuth)};
    return draft.useSSH && storedFor->isSameLogin(login);
}

void KorvaneTunnelPasswords::storedPasswordsWanted()
{
    if (std::exchange(m_keyringDeclined, false) && m_store.tunnelsRead())
        scheduleResend({});
}

// --- Re-sending the stored passwords after a refresh ------------------------------------------

void KorvaneTunnelPasswords::scheduleResend(Context context)
{
    if (m_store.isQuitting())
        return;
    if (m_resendRunning) {
        m_resendWaiting = std::move(context);
    } else {
        m_resendRunning = true;
        runResends(this, std::move(context));
    }
    // Passwords that wait for the keyring go once it is open, however it was opened: another
    // program may unlock it without the keyring saying so. Its lock is read again, which never
    // prompts; the reads go only once it reads unlocked (see keyringOpened()).
    if (m_keyringDeclined)
        m_keyringLock->check();
}

QCoro::Task<> KorvaneTunnelPasswords::runResends(KorvaneTunnelPasswords* passwords, Context context)
{
    const auto self = passwords->m_store.guard();
    while (self && !passwords->m_store.isQuitting()) {
        const KorvaneCancellationToken cancellation = passwords->m_store.operationToken();
        passwords->m_resend = cancellation;
        co_await passwords->republish(context, cancellation);
        if (!self)
            co_return;
        if (!passwords->m_resendWaiting)
            break;
        context = *std::exchange(passwords->m_resendWaiting, std::nullopt);
    }
    if (self) {
        passwords->m_resendRunning = false;
        passwords->m_resendWaiting.reset();
    }
}

void KorvaneTunnelPasswords::cancelResends()
{
    // The service stops: the one that follows holds no password.
    m_given.clear();
    m_resendWaiting.reset();
    if (m_resend)
        m_resend->cancel();
}

QCoro::Task<> KorvaneTunnelPasswords::republish(Context context, KorvaneCancellationToken cancellation)
{
    const auto self = m_store.guard();
    const std::shared_ptr<KorvaneTunnelSecretStoring> secrets = m_tracked;
    // The tunnels as published now, in their order; the sends go one after another.
    const QList<KorvaneTunnel> tunnels = m_store.tunnels();
    QStringList tunnelNames;
    for (const KorvaneTunnel& tunnel : tunnels)
        tunnelNames.append(tunnel.name);
    // Each password goes only to the tunnel it was stored for: a tunnel made later under the
    // same name (after a delete that got no answer, or one outside Korvane) does not get it.
    const std::shared_ptr<KorvaneTunnelSecretOwners> owners = m_owners;
    adopt(tunnels);
    // The passwords are for the service listening now: the keyring may take long to give them
    // (its unlock prompt up), and once another program listens in its place (a socket or process
    // other than this one) they are no longer sent.
    std::optional<KorvaneServiceListener::Identity> listener;
    // Each tunnel is judged by the newest list: one that a refresh or an operation has removed or
    // pointed elsewhere since is not read, and whether a password read is sent is decided when it
    // goes (see handOver()).
    for (const QString& name : tunnelNames) {
        const KorvaneTunnel* listed = listedPasswordTunnel(name);
        if (!listed || !owners->owns(*listed))
            continue;
        // Nobody asked for this: a keyring that would not give a password is left alone.
        if (m_keyringDeclined)
            co_return;
        if (!listener) {
            listener = co_await m_store.m_serviceListener.serviceListening();
            if (!self || cancellation.isCancelled() || !listener)
                co_return;
            listed = listedPasswordTunnel(name);
            if (!listed || !owners->owns(*listed))
                continue;
        }
        // Nobody asked for this either: a locked keyring would bring up its unlock prompt for a
        // password the service listening now already holds.
        if (m_keyringLock->isLocked() && serviceHolds(*listed, *listener))
            continue;
        // A save of the tunnel on its way hands the service the newer password itself: the
        // keyring is not asked (a locked one would prompt for a password that is not sent). One
        // that begins while the keyring reads gives the newer password too.
        const std::optional<quint64> change = readBegins(name);
        if (!change)
            continue;
        const KorvaneStoredPasswordRead stored = co_await read(secrets, name, cancellation);
        if (!self || cancellation.isCancelled())
            co_return;
        if (!noteKeyringAnswer(name, stored))
            continue;
        const std::optional<KorvaneServiceListener::Identity> now = co_await m_store.m_serviceListener.serviceListening();
        if (!self || cancellation.isCancelled() || now != listener)
            co_return;
        // A refusal ends the re-send: the service is not reachable.
        HandOver what{name, *stored.password, *change, std::nullopt, listener};
        const std::optional<KorvaneAPIResult<QList<KorvaneTunnel>>> sent =
            co_await handOver(std::move(what), context, cancellation);
        if (!self || cancellation.isCancelled() || (sent && !*sent && sent->error().isServiceUnavailable()))
            co_return;
    }
}

// --- Before a start or restart -----------------------------------------------------------------

QCoro::Task<> KorvaneTunnelPasswords::handOverBeforeStart(QString tunnelName, bool restart)
{
    if (restart) {
        adopt(m_store.tunnels());
        // Only the one stored for this tunnel, not one left under its name by another.
        const KorvaneTunnel* tunnel = listedPasswordTunnel(tunnelName);
        if (tunnel && m_owners->owns(*tunnel))
            co_await send(tunnelName);
        co_return;
    }
    // A password the keyring would not give at the last refresh has not reached the service, and
    // the service may have lost one (it listed the tunnel in error since it last took it): the
    // user switching the tunnel on asks the keyring for it again.
    const KorvaneTunnel* tunnel = listedPasswordTunnel(tunnelName);
    if (tunnel && m_owners->owns(*tunnel) && (m_keyringDeclined || mayHaveLost(*tunnel)))
        co_await send(tunnelName);
}

QCoro::Task<> KorvaneTunnelPasswords::send(QString tunnelName)
{
    const auto self = m_store.guard();
    // The service keeps passwords in memory only: it gets the stored one before it connects. The
    // keyring is asked whatever it answered before: the user asked for this. A save on its way,
    // or one that begins meanwhile, hands the service the newer password.
    const std::optional<quint64> change = readBegins(tunnelName);
    const KorvaneStoredPasswordRead stored = co_await read(m_tracked, tunnelName, m_store.operationToken());
    if (!self || !noteKeyringAnswer(tunnelName, stored) || !change)
        co_return;
    HandOver what{tunnelName, *stored.password, *change, std::nullopt, std::nullopt};
    const KorvaneCancellationToken cancellation = m_store.operationToken();
    co_await handOver(std::move(what), {}, cancellation);
}

// --- The newest save wins ------------------------------------------------------------------------

namespace {

template <typename T>
QCoro::Task<T> afterBroadcast(KorvaneBroadcast<bool> before, T value)
{
    co_await before.wait();
    co_return value;
}

} // namespace

QCoro::Task<std::shared_ptr<KorvaneTunnelPasswords::HandOverTurn>>
KorvaneTunnelPasswords::handOverTurn(const QString& tunnelName)
{
    auto turn = std::make_shared<HandOverTurn>();
    KorvaneBroadcast<bool> before;
    const auto previous = m_handOvers.constFind(tunnelName);
    if (previous != m_handOvers.cend())
        before = *previous;
    else
        before.publish(true);
    m_handOvers.insert(tunnelName, turn->ended);
    return afterBroadcast(std::move(before), std::move(turn));
}

quint64 KorvaneTunnelPasswords::beginChange(const QString& tunnelName)
{
    const quint64 change = ++m_lastChange;
    m_latestChange.insert(tunnelName, change);
    return change;
}

KorvaneTunnelPasswords::SaveOnItsWay::SaveOnItsWay(std::shared_ptr<QSet<quint64>> savesOnTheirWay, quint64 change)
    : m_saves(std::move(savesOnTheirWay))
    , m_change(change)
{
    m_saves->insert(m_change);
}

std::optional<quint64> KorvaneTunnelPasswords::readBegins(const QString& tunnelName) const
{
    const quint64 change = latestChange(tunnelName);
    if (m_savesOnTheirWay->contains(change))
        return std::nullopt;
    return change;
}

QCoro::Task<std::optional<KorvaneAPIResult<QList<KorvaneTunnel>>>>
KorvaneTunnelPasswords::handOver(HandOver what, Context context, KorvaneCancellationToken cancellation)
{
    const auto self = m_store.guard();
    const std::shared_ptr<KorvaneAPIClientProtocol> api = m_store.apiClient();
    const QString name = what.tunnelName;
    std::shared_ptr<HandOverTurn> turn = co_await handOverTurn(name);
    if (!self || cancellation.isCancelled() || latestChange(name) != what.change)
        co_return std::nullopt;
    // Another client may have pointed the tunnel at another login, or renamed it and made another
    // under its name, or deleted it, while the password was read (the keyring's unlock prompt
    // may have held the read for long) or waited for its turn: it is judged on the service's list
    // of a moment ago, read again now when the one held is older.
    const std::optional<KorvaneMonotonicClock::Instant> listedAt = m_store.tunnelsListedAt();
    if (!listedAt || m_store.m_clock->now() - *listedAt >= listCurrentFor) {
        const quint64 readAt = m_store.tunnelMutationGeneration();
        const KorvaneAPIResult<QList<KorvaneTunnel>> listed = co_await api->fetchTunnels(context, cancellation);
        if (!self || cancellation.isCancelled() || latestChange(name) != what.change)
            co_return std::nullopt;
        if (!listed) {
            // Nothing can be judged, and nothing is sent: a service that cannot be reached ends a
            // re-send as a refused password does.
            KorvaneAPIResult<QList<KorvaneTunnel>> failure = std::unexpected(listed.error());
            co_return std::optional(std::move(failure));
        }
        m_store.publishTunnelsAnsweredSince(readAt, *listed);
        const auto named = std::find_if(listed->cbegin(), listed->cend(),
                                        [&name](const KorvaneTunnel& item) { return item.name == name; });
        const KorvaneTunnel* now = named != listed->cend() && usesStoredPassword(*named) ? &*named : nullptr;
        if (!logsInAsStored(what, now)) {
            tellHeldBack(name, now);
            co_return std::nullopt;
        }
    }
    // The service the password is for: what it was given is remembered for that one alone.
    std::optional<KorvaneServiceListener::Identity> listener = what.listener;
    if (!listener) {
        listener = co_await m_store.m_serviceListener.serviceListening();
        if (!self || cancellation.isCancelled() || latestChange(name) != what.change)
            co_return std::nullopt;
    }
    // The list may have changed meanwhile too (an operation's, a refresh's): the newest decides.
    const KorvaneTunnel* tunnel = listedPasswordTunnel(name);
    if (!logsInAsStored(what, tunnel)) {
        tellHeldBack(name, tunnel);
        co_return std::nullopt;
    }
    const KorvaneTunnelSecretOwner login = KorvaneTunnelSecretOwner::of(*tunnel);
    const quint64 generation = m_store.tunnelMutationGeneration();
    KorvaneAPIResult<QList<KorvaneTunnel>> answer = co_await api->setTunnelSecret(name, what.password, context, cancellation);
    turn.reset();
    if (self && answer && !cancellation.isCancelled()) {
        m_heldBackTold.remove(name);
        m_listedInError.remove(name);
        // A listener that cannot be told from another (no socket seen) is never taken for the one
        // that holds it.
        if (listener && !listener->sockets.isEmpty())
            m_given.insert(name, Given{*listener, what.change, login});
        // Once the service has the password, the tunnel is listed as it is then: without the
        // error that said it had none. A list that still shows it in error, or one shown since
        // that does, has the last word on whether the service holds it.
        m_store.publishTunnelsAnsweredSince(generation, *answer);
        noteListed();
    }
    co_return std::optional(std::move(answer));
}

bool KorvaneTunnelPasswords::logsInAsStored(const HandOver& what, const KorvaneTunnel* tunnel) const
{
    if (!tunnel)
        return false;
    return what.login ? KorvaneTunnelSecretOwner::of(*tunnel).isSameLogin(*what.login) : m_owners->owns(*tunnel);
}

void KorvaneTunnelPasswords::tellHeldBack(const QString& tunnelName, const KorvaneTunnel* tunnel)
{
    const QString why = tunnel
        ? u"it now logs in to "_s + tunnel->sshBastion + u" as "_s + tunnel->sshUser + u" through profile "_s
            + tunnel->profile
            + u", not where the password was stored for. Save the tunnel with this login's password."_s
        : u"the service no longer lists it as a tunnel that logs in with a password (deleted, renamed or changed by "
          u"another program)."_s;
    if (m_heldBackTold.value(tunnelName) == why)
        return;
    m_heldBackTold.insert(tunnelName, why);
    m_store.appendLog(u"[APP] tunnel "_s + tunnelName + u": its stored SSH password was not sent: "_s + why);
}

bool KorvaneTunnelPasswords::serviceHolds(const KorvaneTunnel& tunnel,
                                          const KorvaneServiceListener::Identity& listener) const
{
    if (mayHaveLost(tunnel))
        return false;
    const auto given = m_given.constFind(tunnel.name);
    return given != m_given.cend() && !listener.sockets.isEmpty() && given->listener == listener
        && given->change == latestChange(tunnel.name) && given->login.isSameLogin(KorvaneTunnelSecretOwner::of(tunnel));
}

bool KorvaneTunnelPasswords::mayHaveLost(const KorvaneTunnel& tunnel) const
{
    return listedInError(tunnel) || m_listedInError.contains(tunnel.name);
}

void KorvaneTunnelPasswords::noteListed()
{
    // The service's own word comes first: a password tunnel it lists in error may lack its
    // password, whatever it was given, until it takes one again.
    for (const KorvaneTunnel& tunnel : m_store.tunnels()) {
        if (usesStoredPassword(tunnel) && listedInError(tunnel)) {
            m_listedInError.insert(tunnel.name);
            m_given.remove(tunnel.name);
        }
    }
    m_listedInError.removeIf([this](const QString& name) { return !listedPasswordTunnel(name); });
    m_given.removeIf([this](const QHash<QString, Given>::iterator& given) {
        const KorvaneTunnel* tunnel = listedPasswordTunnel(given.key());
        return !tunnel || !given->login.isSameLogin(KorvaneTunnelSecretOwner::of(*tunnel));
    });
    // What was said of a tunnel no longer listed at all is of no further use.
    const QList<KorvaneTunnel>& tunnels = m_store.tunnels();
    m_heldBackTold.removeIf([&tunnels](const QHash<QString, QString>::iterator& told) {
        return std::none_of(tunnels.cbegin(), tunnels.cend(),
                            [&told](const KorvaneTunnel& tunnel) { return tunnel.name == told.key(); });
    });
}

void KorvaneTunnelPasswords::dropOlderItem(const QString& tunnelName, bool tell)
{
    if (!m_owners->owner(tunnelName))
        return;
    m_owners->forget(tunnelName);
    logOwnerNotices();
    if (tell)
        m_store.appendLog(u"[APP] tunnel "_s + tunnelName
                          + u": the system keyring did not store the password you saved last, so the one it held "
                            u"before is no longer used: the service keeps the new one until it stops. Save the tunnel "
                            u"with its password again once the keyring is unlocked."_s);
}

// --- Asking the keyring -------------------------------------------------------------------------

QCoro::Task<KorvaneStoredPasswordRead> KorvaneTunnelPasswords::read(std::shared_ptr<KorvaneTunnelSecretStoring> secrets,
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

bool KorvaneTunnelPasswords::keyringLocked() const
{
    return m_keyringDeclined || m_keyringLock->isLocked();
}

void KorvaneTunnelPasswords::keyringOpened()
{
    if (std::exchange(m_keyringDeclined, false) && m_store.tunnelsRead())
        scheduleResend({});
}

bool KorvaneTunnelPasswords::noteKeyringAnswer(const QString& tunnelName, const KorvaneStoredPasswordRead& read)
{
    if (read.password) {
        m_unlockReported = false;
        m_owners->noteItem(tunnelName, true);
        logOwnerNotices();
        m_toldKeyringDeclined = false;
        // Unlocked for something the user did: the passwords it would not give before go now.
        keyringOpened();
        return true;
    }
    // No such item in a keyring that answers: nothing to send, and nothing to hold back.
    if (!read.refused && !m_keyringLock->isLocked()) {
        m_owners->noteItem(tunnelName, false);
        logOwnerNotices();
        return false;
    }
    m_keyringDeclined = true;
    if (!std::exchange(m_toldKeyringDeclined, true))
        tellKeyringDeclined(this);
    return false;
}

QCoro::Task<> KorvaneTunnelPasswords::tellKeyringDeclined(KorvaneTunnelPasswords* passwords)
{
    const auto self = passwords->m_store.guard();
    const std::shared_ptr<KorvaneTunnelSecretStoring> secrets = passwords->m_tracked;
    // No keyring on the session bus at all is not one that is locked: unlocking is of no help.
    const bool keyringThere = co_await secrets->keyringPresentAsync();
    if (!self)
        co_return;
    passwords->m_store.appendLog(
        keyringThere ? u"[APP] Stored SSH passwords wait for the system keyring, which is locked or did not give them: "
                       "Korvane asks for them again once it is unlocked, or when you open, save, switch on or restart "
                       "a password tunnel."_s
                     : u"[APP] Stored SSH passwords cannot be read: there is no system keyring to ask (no Secret "
                       "Service or KWallet runs in this session). A password tunnel gets its password when you save "
                       "it with one, until Korvane quits."_s);
}

void KorvaneTunnelPasswords::keyringAnsweredLate(const KorvaneLateKeyringAnswer& answer)
{
    if (answer.operation == KorvaneLateKeyringAnswer::Operation::write) {
        const auto unanswered = m_unansweredWrites.find(answer.tunnelName);
        if (unanswered != m_unansweredWrites.end() && !unanswered->isEmpty()) {
            const UnansweredWrite write = unanswered->takeFirst();
            if (unanswered->isEmpty())
                m_unansweredWrites.erase(unanswered);
            const QString& name = answer.tunnelName;
            // A later save gave the tunnel another password: the one written now is older than
            // what the service holds, and is neither recorded nor ever sent.
            const bool latest = latestChange(name) == write.change;
            if (answer.succeeded && !latest) {
                m_owners->forget(name);
                logOwnerNotices();
                m_store.appendLog(u"[APP] tunnel "_s + name
                                  + u": the system keyring stored the password of an earlier save after all, but the "
                                    u"tunnel has been saved with another one since, so the stored one is not used. Save "
                                    u"the tunnel with its password again to store the newer one."_s);
            } else if (!answer.succeeded) {
                if (latest)
                    m_store.appendLog(u"[APP] tunnel "_s + name
                                      + u": the system keyring did not store its password after all: the service keeps "
                                        u"the password you saved until it stops, and no stored one is used in its place. "
                                        u"Save the tunnel with its password again once the keyring is unlocked."_s);
            } else {
                // Recorded as the tunnel's only while the tunnel still logs in where it was saved to.
                const KorvaneTunnel* tunnel = listedPasswordTunnel(name);
                if (tunnel && KorvaneTunnelSecretOwner::of(*tunnel).isSameLogin(write.owner)) {
                    m_owners->setOwner(name, write.owner);
                    m_owners->noteItem(name, true);
                    if (write.previousName) {
                        m_owners->forget(*write.previousName);
                        m_tracked->deletePasswordAsync(*write.previousName);
                    }
                    logOwnerNotices();
                    m_store.appendLog(u"[APP] tunnel "_s + name
                                      + u": the system keyring stored its password after all, once it answered."_s);
                    emit m_store.tunnelPasswordStoredLate(name);
                } else {
                    m_store.appendLog(u"[APP] tunnel "_s + name
                                      + u": the system keyring stored its password after all, but the tunnel logs in "
                                        u"elsewhere now, so it is not used. Save the tunnel with its password again."_s);
                }
            }
        }
    }
    // A job held past its time limit makes the keyring refuse every other one until it ends, the
    // reads after a reported unlock included: those go again now, unless the keyring is locked.
    if (answer.succeeded || (m_unlockReported && !m_keyringLock->isLocked()))
        keyringOpened();
}

// --- Saves and deletes ---------------------------------------------------------------------------

void KorvaneTunnelPasswords::adopt(const QList<KorvaneTunnel>& listed)
{
    m_owners->adopt(listed);
    logOwnerNotices();
}

QCoro::Task<std::optional<QString>> KorvaneTunnelPasswords::keepForSave(KorvaneTunnelDraft draft, QString savedName,
                                                                        std::shared_ptr<KorvaneWritesUnderWay::Mark> underWay,
                                                                        std::function<void()> keyringAsked)
{
    const auto self = m_store.guard();
    const auto askingKeyring = [&keyringAsked] {
        if (keyringAsked)
            std::exchange(keyringAsked, {})();
    };
    // The keyring's answers may take long (an unlock prompt): the main thread never waits for
    // them, and the secret store stays alive for as long as they run.
    const std::shared_ptr<KorvaneTunnelSecretStoring> secrets = m_tracked;
    const std::shared_ptr<KorvaneWritesUnderWay> writes = m_store.m_writesUnderWay;
    // The item to move away from when the save changed the tunnel's name.
    const std::optional<QString> previousName =
        draft.originalName && *draft.originalName != savedName ? draft.originalName : std::nullopt;
    // This save decides what the tunnel's password is: a keyring read begun before it is of an
    // older one, and so is an earlier save's write the keyring carries out late. A late write
    // under a name the tunnel moves away from is no one's.
    const quint64 change = beginChange(savedName);
    // Until its password reaches the keyring, a read of the tunnel's item gives the older one.
    SaveOnItsWay onItsWay(m_savesOnTheirWay, change);
    if (previousName) {
        beginChange(*previousName);
        m_unansweredWrites.remove(*previousName);
    }

    // Which tunnel each stored password is for: the tunnel saved, as the service lists it now
    // (the list this save published, or the read that found it saved), else as it was sent.
    const std::shared_ptr<KorvaneTunnelSecretOwners> owners = m_owners;
    std::optional<KorvaneTunnelSecretOwner> owner;
    const QList<KorvaneTunnel>& tunnels = m_store.tunnels();
    const auto listed = std::find_if(tunnels.cbegin(), tunnels.cend(),
                                     [&savedName](const KorvaneTunnel& item) { return item.name == savedName; });
    if (listed != tunnels.cend())
        owner = KorvaneTunnelSecretOwner::of(*listed);
    else if (const auto sent = draft.makeTunnel())
        owner = KorvaneTunnelSecretOwner::of(*sent);

    // Whether a password is used any more is the tunnel's as written (the user's changes laid
    // onto the tunnel as listed), not the form's: another client may have changed the login
    // while the form showed the one it was loaded with.
    if (!writtenWithPassword(savedName, draft)) {
        underWay.reset();
        m_unansweredWrites.remove(savedName);
        // No password is used any more: none is kept. An item the keyring would not delete
        // belongs to no tunnel from now on.
        owners->forget(savedName);
        if (previousName)
            owners->forget(*previousName);
        logOwnerNotices();
        co_await secrets->deletePasswordAsync(savedName);
        if (previousName)
            co_await secrets->deletePasswordAsync(*previousName);
        co_return std::nullopt;
    }

    // A password field the form does not show gives none.
    const bool formUsesPassword = draft.useSSH && draft.sshAuth == KorvaneTunnelSSHAuth::password;
    const QString typed = formUsesPassword ? KorvaneText::trimmed(draft.password) : QString();
    if (typed.isEmpty()) {
        // An empty field keeps the stored password only for the login it was stored for: the
        // tunnel may log in elsewhere now (changed by another program while the editor was open,
        // or another tunnel made under its name). Then it is neither handed over nor recorded
        // as the new login's, and the user is asked for that login's password.
        const std::optional<KorvaneTunnelSecretOwner> storedFor = owners->owner(previousName.value_or(savedName));
        if (!owner || !storedFor || !storedFor->isSameLogin(*owner)) {
            underWay.reset();
            co_return KorvaneTunnelErrorMessage::passwordForAnotherLogin(owner ? owner->bastion : QString(),
                                                                         owner ? owner->user : QString());
        }
    }
    // A stored password kept under its own name stays where the tunnel looks for it, whatever
    // the keyring answers now (it may be locked, its prompt dismissed): the record of which
    // tunnel it is for follows the tunnel as saved, and needs no keyring.
    const bool keptInPlace = typed.isEmpty() && !previousName;
    if (keptInPlace) {
        owners->setOwner(savedName, *owner);
        logOwnerNotices();
    }
    QString password = typed;
    if (password.isEmpty()) {
        // An empty field keeps the stored password, wherever it is stored now.
        // Asked whatever the keyring answered before: the user is saving.
        const QString itemName = previousName.value_or(savedName);
        askingKeyring();
        const KorvaneStoredPasswordRead stored = co_await read(secrets, itemName, writes->token());
        if (!self)
            co_return std::nullopt;
        if (!noteKeyringAnswer(itemName, stored)) {
            // A keyring that holds a password but gave none (locked, its prompt dismissed) left
            // it under the old name, where the renamed tunnel will not find it: reported like a
            // password the keyring would not keep, and the old item stays where it is. Under an
            // unchanged name the password is still where the tunnel looks for it.
            if (previousName && draft.hasStoredPassword)
                co_return KorvaneTunnelErrorMessage::passwordNotRead;
            co_return std::nullopt;
        }
        password = *stored.password;
    }
    // The service has the password before anything waits for the keyring; a failure is of no
    // further use here. The quit awaits the save until here. A hand-over of the tunnel already on
    // its way ends first; a later save of the tunnel that began meanwhile (while this one read the
    // keyring) gives the newer password, and this one gives none. The list the service answers
    // with shows the tunnel as it is then: the save's own list still has it waiting for one.
    // Another client may point the tunnel at another login meanwhile: then it gets nothing.
    HandOver what{savedName, password, change, owner, std::nullopt};
    const KorvaneCancellationToken cancellation = writes->token();
    const bool handedOver = (co_await handOver(std::move(what), {}, cancellation)).has_value();
    underWay.reset();
    if (!self || latestChange(savedName) != change)
        co_return std::nullopt;
    // The old item goes only once the new one is written, so a failed write loses nothing.
    askingKeyring();
    const KorvaneStoredPasswordWrite write = co_await secrets->writePasswordAsync(password, savedName);
    onItsWay.reachedKeyring();
    const bool written = write == KorvaneStoredPasswordWrite::stored;
    // Whether this is still the tunnel's latest save (none follows once the store is gone): the
    // keyring carries out writes in the order asked, so a later save's write follows this one
    // and decides.
    const bool latest = !self || latestChange(savedName) == change;
    // The keyring may still store it (its unlock prompt answered late): then it is recorded.
    if (self && owner && write == KorvaneStoredPasswordWrite::unanswered)
        m_unansweredWrites[savedName].append(UnansweredWrite{*owner, previousName, change});
    if (owner && written && latest) {
        owners->setOwner(savedName, *owner);
        owners->noteItem(savedName, true);
    } else if (written && !latest) {
        // Stored, but older than a later save's password: no tunnel's until that one is stored.
        owners->forget(savedName);
    } else if (self && latest && !keptInPlace) {
        // What the keyring did not take is what the service holds now: the item stored before
        // (under this name) is older, and must not be sent in its place. Of a write still under
        // way, the late answer tells.
        dropOlderItem(savedName, write == KorvaneStoredPasswordWrite::failed);
    }
    // A keyring that takes a password has been unlocked: those it would not give before go now.
    if (self && written)
        keyringOpened();
    if (written && previousName) {
        owners->forget(*previousName);
        co_await secrets->deletePasswordAsync(*previousName);
    }
    if (!self)
        co_return std::nullopt;
    logOwnerNotices();
    // The tunnel logs in elsewhere now: the password stays its login's, as for any tunnel whose
    // login another client changed, and the user is asked for the new login's.
    if (const KorvaneTunnel* now = listedPasswordTunnel(savedName);
        !handedOver && now && owner && !KorvaneTunnelSecretOwner::of(*now).isSameLogin(*owner))
        co_return KorvaneTunnelErrorMessage::passwordForAnotherLogin(now->sshBastion, now->sshUser);
    // A stored password written back under its own name is still there when the write fails;
    // a typed one, or one moving to a new name, is not kept.
    if (written || keptInPlace)
        co_return std::nullopt;
    if (write == KorvaneStoredPasswordWrite::unanswered)
        co_return KorvaneTunnelErrorMessage::passwordNotAnswered;
    // Without any keyring to keep it in, unlocking one is of no help.
    const bool keyringThere = co_await secrets->keyringPresentAsync();
    if (!self)
        co_return std::nullopt;
    co_return keyringThere ? KorvaneTunnelErrorMessage::passwordNotStored : KorvaneTunnelErrorMessage::passwordNoKeyring;
}

bool KorvaneTunnelPasswords::writtenWithPassword(const QString& savedName, const KorvaneTunnelDraft& draft) const
{
    const QList<KorvaneTunnel>& tunnels = m_store.tunnels();
    const auto listed = std::find_if(tunnels.cbegin(), tunnels.cend(),
                                     [&savedName](const KorvaneTunnel& item) { return item.name == savedName; });
    if (listed != tunnels.cend())
        return usesStoredPassword(*listed);
    return draft.useSSH && draft.sshAuth == KorvaneTunnelSSHAuth::password;
}

QCoro::Task<> KorvaneTunnelPasswords::tunnelDeleted(QString tunnelName)
{
    beginChange(tunnelName);
    m_unansweredWrites.remove(tunnelName);
    // An item the keyring would not delete belongs to no tunnel from now on.
    m_owners->forget(tunnelName);
    logOwnerNotices();
    const std::shared_ptr<KorvaneTunnelSecretStoring> secrets = m_tracked;
    co_await secrets->deletePasswordAsync(std::move(tunnelName));
}

void KorvaneTunnelPasswords::logOwnerNotices()
{
    for (const QString& notice : m_owners->takeNotices())
        m_store.appendLog(notice);
}

// --- Quit ----------------------------------------------------------------------------------------

void KorvaneTunnelPasswords::logUnfinishedChanges()
{
    using Change = KorvaneTrackedTunnelSecrets::Change;
    for (const Change& change : m_tracked->changesUnderWay()) {
        if (m_reportedChanges.contains(change.number))
            continue;
        m_reportedChanges.insert(change.number);
        // The keyring may still carry it out before the process ends.
        const bool write = change.kind == Change::Kind::write;
        m_store.appendLog(
            write ? u"[APP] tunnel "_s + change.tunnelName
                    + u": the system keyring had not stored its password when Korvane quit; it may be lost. "
                      u"Save the tunnel with its password again."_s
                  : u"[APP] tunnel "_s + change.tunnelName
                    + u": the system keyring had not removed its old password when Korvane quit; it may still be stored."_s,
            KorvaneLogFields{write ? u"app_tunnel_password_not_stored"_s : u"app_tunnel_password_not_removed"_s, u"warn"_s,
                             u"macos_app"_s, std::nullopt, std::nullopt});
    }
}
