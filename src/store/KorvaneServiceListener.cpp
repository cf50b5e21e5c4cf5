#include "KorvaneServiceListener.h"

#include "KorvaneListenerOwnerLookup.h"
#include "KorvaneRuntimeClientProtocol.h"
#include "KorvaneSecretRecipientCheck.h"
#include "KorvaneStore.h"

#include <functional>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString foreignListenerSentence(const QString& listen, const KorvaneListenerOwner& owner)
{
    const QString user = owner.userName.isEmpty() ? u"user id "_s + QString::number(owner.uid) : u"user "_s + owner.userName;
    return u"Another user's program ("_s + user + u") is listening on "_s + listen
        + u". Korvane will not use it as its service."_s;
}

// The store's answer to the control API client, for as long as the store lives.
class StoreRecipientCheck final : public KorvaneSecretRecipientCheck {
public:
    StoreRecipientCheck(std::function<bool()> storeAlive, KorvaneServiceListener* listener)
        : m_storeAlive(std::move(storeAlive)), m_listener(listener)
    {
    }

    QCoro::Task<std::optional<KorvaneAPIFailure>> refusal(KorvaneCancellationToken cancellation) override
    {
        // A request of a store that is gone goes nowhere.
        if (!m_storeAlive())
            co_return KorvaneAPIFailure::cancelled();
        co_return co_await m_listener->secretRefusal(std::move(cancellation));
    }

private:
    std::function<bool()> m_storeAlive;
    KorvaneServiceListener* m_listener;
};

} // namespace

KorvaneServiceListener::KorvaneServiceListener(KorvaneStore& store, std::shared_ptr<KorvaneListenerOwnerLookup> owners,
                                               QStringList serviceExecutables)
    : m_store(store)
    , m_owners(std::move(owners))
    , m_serviceExecutables(std::move(serviceExecutables))
{
}

QCoro::Task<KorvaneServiceListener::Check> KorvaneServiceListener::check(bool requireListener)
{
    const auto self = m_store.guard();
    const std::shared_ptr<KorvaneListenerOwnerLookup> lookup = m_owners;
    const QString listen = m_store.listenAddress();
    QStringList serviceExecutables = m_serviceExecutables;
    if (serviceExecutables.isEmpty() && m_store.cliCommand())
        serviceExecutables.append(m_store.cliCommand()->executablePath());
    const std::optional<QList<KorvaneListenerOwner>> owners = co_await lookup->listenerOwners(
        listen, std::move(serviceExecutables), m_store.runtimeClient()->guiProcessIdentifier());
    Check check;
    if (!self) {
        // The store, and this with it, has gone while the lookup ran: nothing is taken.
        check.refusal = QString();
        co_return check;
    }
    check.nothingListening = owners && owners->isEmpty();
    if (!owners || (requireListener && owners->isEmpty())) {
        check.refusal = u"Korvane could not check who is listening on "_s + listen
            + u", so it will not use it as its service."_s;
        co_return check;
    }
    // A socket belongs to the user whose process opened it; ours run with our effective id.
    const uid_t ownUser = ::geteuid();
    for (const KorvaneListenerOwner& owner : *owners) {
        if (owner.uid != ownUser) {
            check.refusal = foreignListenerSentence(listen, owner);
            co_return check;
        }
    }
    // Our own user's program that its process does not show to be the service (a service
    // started another way, or from a file replaced since; or a web server that answers every
    // path) is known by its answers. A file that differs is no reason to refuse it.
    for (const KorvaneListenerOwner& owner : *owners) {
        check.identity = {owner.sockets, owner.holders};
        if (owner.program == KorvaneListenerProgram::service)
            continue;
        check.toldByAnswers = true;
        check.executable = owner.executable;
    }
    // Heard answering as the service before, while the same socket, held by the same process,
    // listens.
    if (check.toldByAnswers && !check.identity.sockets.isEmpty() && m_answeredAsService == check.identity)
        check.toldByAnswers = false;
    co_return check;
}

QCoro::Task<std::optional<std::pair<QString, QString>>>
KorvaneServiceListener::refusalByAnswer(Check listener, KorvaneCancellationToken cancellation)
{
    const auto self = m_store.guard();
    const std::shared_ptr<KorvaneAPIClientProtocol> api = m_store.apiClient();
    // The first read a refresh makes: a read, it carries neither the control token nor a
    // password.
    const KorvaneAPIResult<QList<KorvaneProfile>> answer = co_await api->fetchProfiles({}, cancellation);
    if (!self)
        co_return std::nullopt;
    if (answer) {
        noteAnsweredAsService(listener);
        co_return std::nullopt;
    }
    const KorvaneAPIFailure& failure = answer.error();
    if (failure.isUnreadableAnswer())
        co_return std::pair{addressTakenState(), anotherProgramLogLine(listener)};
    // Refused in the service's own words, it answered as the service: the refresh that follows
    // says what it refused, and hears it again.
    if (failure.kind() == KorvaneAPIFailure::Kind::serviceError || failure.isCancellation())
        co_return std::nullopt;
    co_return std::pair{failure.description(), failure.description()};
}

QCoro::Task<std::optional<std::pair<QString, std::optional<QString>>>>
KorvaneServiceListener::refusalAtStart(KorvaneCancellationToken cancellation)
{
    const auto self = m_store.guard();
    const Check listener = co_await check(true);
    if (!self || cancellation.isCancelled())
        co_return std::nullopt;
    if (listener.refusal)
        co_return std::pair{*listener.refusal, std::optional<QString>()};
    if (!listener.toldByAnswers)
        co_return std::nullopt;
    const auto refusal = co_await refusalByAnswer(listener, cancellation);
    if (!refusal)
        co_return std::nullopt;
    co_return std::pair{refusal->first, std::optional(refusal->second)};
}

QCoro::Task<std::optional<KorvaneAPIFailure>> KorvaneServiceListener::secretRefusal(KorvaneCancellationToken cancellation)
{
    const auto self = m_store.guard();
    const Check listener = co_await check(true);
    if (!self || cancellation.isCancelled())
        co_return KorvaneAPIFailure::cancelled();
    // Nothing would take the request: it fails as a connection refused does, and nothing that
    // starts listening meanwhile gets it.
    if (listener.nothingListening)
        co_return KorvaneAPIFailure::localServiceUnavailable();
    if (listener.refusal)
        co_return KorvaneAPIFailure::notTheService(*listener.refusal);
    if (!listener.toldByAnswers)
        co_return std::nullopt;
    const auto refusal = co_await refusalByAnswer(listener, cancellation);
    if (!self || cancellation.isCancelled())
        co_return KorvaneAPIFailure::cancelled();
    if (refusal)
        co_return KorvaneAPIFailure::notTheService(refusal->first);
    co_return std::nullopt;
}

std::shared_ptr<KorvaneSecretRecipientCheck> KorvaneServiceListener::recipientCheck()
{
    return std::make_shared<StoreRecipientCheck>([self = m_store.guard()] { return bool(self); }, this);
}

QCoro::Task<std::optional<KorvaneServiceListener::Identity>> KorvaneServiceListener::serviceListening()
{
    const auto self = m_store.guard();
    const Check listener = co_await check(true);
    if (!self || listener.refusal || listener.toldByAnswers)
        co_return std::nullopt;
    co_return listener.identity;
}

void KorvaneServiceListener::noteAnsweredAsService(const Check& listener)
{
    if (listener.toldByAnswers && !listener.identity.sockets.isEmpty())
        m_answeredAsService = listener.identity;
}

QString KorvaneServiceListener::anotherProgramLogLine(const Check& listener) const
{
    QString line = addressTakenState();
    if (!listener.executable.isEmpty())
        line += u" The program listening there is "_s + listener.executable + u'.';
    return line;
}

QString KorvaneServiceListener::addressTakenSentence(const QString& listen, const std::optional<QString>& startButton)
{
    return u"Another program is listening on "_s + listen
        + u" and does not answer as Korvane's service, so Korvane's service could not start. Quit that program, "
          "then "_s
        + (startButton ? u"choose "_s + *startButton + u'.' : u"start Korvane's service again."_s);
}

QString KorvaneServiceListener::addressTakenState() const
{
    return addressTakenSentence(m_store.listenAddress(), u"Restart Korvane"_s);
}
