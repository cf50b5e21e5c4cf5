#include "KorvaneStore.h"

#include "KorvaneEditMerge.h"
#include "KorvaneProfileOrder.h"
#include "KorvaneText.h"
#include "KorvaneTunnelErrorMessage.h"
#include "KorvaneTunnelPasswords.h"
#include "KorvaneTunnelSecretOwners.h"

#include <QTimer>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// What the service's list says of a save sent under `savedName` that got no answer.
KorvaneStore::UnansweredTunnelSave listedOutcome(const QList<KorvaneTunnel>& tunnels, const QString& savedName,
                                                 const std::optional<QString>& originalName,
                                                 const KorvaneEditableTunnel& sent)
{
    using Outcome = KorvaneStore::UnansweredTunnelSave;
    const auto named = [&tunnels](const QString& name) {
        return std::find_if(tunnels.cbegin(), tunnels.cend(),
                            [&name](const KorvaneTunnel& item) { return item.name == name; });
    };
    const auto listed = named(savedName);
    if (listed == tunnels.cend())
        return Outcome::undecided;
    if (!originalName || *originalName != savedName) {
        // The name was free when the save went out (the draft refuses a taken one). Listed as
        // another tunnel (its profile, target, bastion, account or login differ), it is a tunnel
        // made elsewhere meanwhile, not this save's.
        if (!KorvaneTunnelSecretOwner::of(*listed).isSameTunnel(KorvaneTunnelSecretOwner::of(sent)))
            return Outcome::nameTaken;
        // A rename has also left the old name.
        return !originalName || named(*originalName) == tunnels.cend() ? Outcome::saved : Outcome::undecided;
    }
    // Under an unchanged name the tunnel is there either way: only its settings tell whether
    // they are the ones sent. An empty endpoint is the service's to choose, and an empty display
    // name may come back as the name.
    const bool sameDisplayName = listed->displayName == sent.displayName
        || (sent.displayName.isEmpty() && listed->displayName == listed->name);
    const bool same = sameDisplayName
        && KorvaneTunnelSecretOwner::of(*listed).isSameTunnel(KorvaneTunnelSecretOwner::of(sent))
        && listed->disabled == sent.disabled && (sent.listen.isEmpty() || listed->listen == sent.listen)
        && (!sent.ssh || listed->sshIdentity == sent.ssh->identityFile);
    return same ? Outcome::saved : Outcome::undecided;
}

// What keepForSave() calls when the save goes on to wait for the keyring: `passwordWaits` with the
// saved name.
std::function<void()> keyringAskedFor(const QString& savedName, std::function<void(const QString&)> passwordWaits)
{
    if (!passwordWaits)
        return {};
    return [savedName, passwordWaits = std::move(passwordWaits)] { passwordWaits(savedName); };
}

} // namespace

void KorvaneStore::publishTunnelsFromOperation(const QList<KorvaneTunnel>& tunnels)
{
    // Raised before the list changes, so that a refresh already in flight drops its older list.
    ++m_tunnelMutationGeneration;
    m_tunnelsListedAt = m_clock->now();
    setTunnels(tunnels);
    // The service's own list, as a read gives it.
    setTunnelsRead(std::nullopt);
    observeFailureTransitions();
}

void KorvaneStore::publishTunnelsAnsweredSince(quint64 generation, const QList<KorvaneTunnel>& tunnels)
{
    // An older answer never replaces a newer list; an equal one would only make a refresh in
    // flight drop its read, but shows that the list held is still the service's.
    if (m_tunnelMutationGeneration != generation)
        return;
    if (tunnels == m_tunnels && m_tunnelsRead) {
        m_tunnelsListedAt = m_clock->now();
        return;
    }
    publishTunnelsFromOperation(tunnels);
}

QList<KorvaneStore::TunnelGroup> KorvaneStore::tunnelsByProfile() const
{
    QList<TunnelGroup> groups;
    for (const KorvaneProfile& profile : korvaneMockupOrder(m_profiles)) {
        TunnelGroup group{profile, {}};
        for (const KorvaneTunnel& tunnel : m_tunnels) {
            if (tunnel.profile == profile.name)
                group.tunnels.append(tunnel);
        }
        if (!group.tunnels.isEmpty())
            groups.append(group);
    }
    return groups;
}

QCoro::Task<KorvaneStore::TunnelSaveResult> KorvaneStore::saveTunnelDraft(KorvaneTunnelDraft draft)
{
    const std::optional<QString> item = draft.originalName;
    co_return co_await saveTunnelDraft(KorvaneTunnelEditorSession(std::move(draft), item));
}

QCoro::Task<KorvaneStore::TunnelSaveResult> KorvaneStore::saveTunnelDraft(KorvaneTunnelEditorSession session,
                                                                           std::function<void(const QString&)> passwordWaits)
{
    const auto self = guard();
    KorvaneTunnelDraft draft = session.draft();
    // What the list last read already refuses goes back at once.
    korvaneKeepListedSwitch(m_tunnels, draft);
    if (const auto tunnel = draft.makeTunnel(); !tunnel)
        co_return TunnelSaveResult{tunnel.error().message};
    if (const std::optional<QString> conflict = draft.nameConflict(m_tunnels))
        co_return TunnelSaveResult{conflict};

    // Nothing more is sent once quitting has begun. A save sent before is awaited by the quit, to
    // its own answer or time-out, and so is its password handed to the service after it.
    const auto quitting = [] {
        return TunnelSaveResult{KorvaneTunnelErrorMessage::message(KorvaneAPIFailure::cancelled(),
                                                                   KorvaneTunnelErrorMessage::serviceUnavailableOnSave)};
    };
    if (m_isQuitting)
        co_return quitting();
    // The save starts from the tunnels the service lists now, not from the list last read: a
    // change made elsewhere since the editor opened stays.
    const std::shared_ptr<KorvaneAPIClientProtocol> api = m_apiClient;
    const KorvaneAPIResult<QList<KorvaneTunnel>> listed = co_await api->fetchTunnels({}, operationToken());
    if (!self)
        co_return TunnelSaveResult{};
    if (!listed) {
        logUnreadableAnswer(u"tunnel "_s + draft.nameKey(), listed.error());
        co_return TunnelSaveResult{
            KorvaneTunnelErrorMessage::message(listed.error(), KorvaneTunnelErrorMessage::serviceUnavailableOnSave)};
    }
    publishTunnelsFromOperation(*listed);
    // A password an earlier version stored belongs to the tunnel of its name as listed before the
    // save changes it.
    m_tunnelPasswords->adopt(*listed);
    if (m_isQuitting)
        co_return quitting();
    // A tunnel deleted or renamed elsewhere is not made anew, and one made under its name since
    // (another profile and target) is not written into.
    const auto named = [&listed](const QString& name) {
        return std::find_if(listed->cbegin(), listed->cend(),
                            [&name](const KorvaneTunnel& item) { return item.name == name; });
    };
    if (const std::optional<QString>& item = session.item()) {
        const auto now = named(*item);
        if (session.isGoneFrom(now == listed->cend() ? std::nullopt : std::optional(KorvaneEditableTunnel::of(*now))))
            co_return TunnelSaveResult{session.goneSentence()};
    }
    // The editor does not show whether the tunnel is switched off: a start or stop since it was
    // opened (in the popover, on the page, from another program) stays as the service lists it.
    korvaneKeepListedSwitch(*listed, draft);
    const auto tunnel = draft.makeTunnel();
    if (!tunnel)
        co_return TunnelSaveResult{tunnel.error().message};
    if (const std::optional<QString> conflict = draft.nameConflict(*listed))
        co_return TunnelSaveResult{conflict};
    // Only what the user changed goes onto the tunnel as listed now.
    KorvaneEditableTunnel toSave = *tunnel;
    if (draft.originalName && draft.originalName == session.item()) {
        if (const auto current = named(*draft.originalName); current != listed->cend())
            toSave = session.toWrite(*tunnel, KorvaneEditableTunnel::of(*current));
    }

    const QString savedName = draft.nameKey();
    const std::shared_ptr<KorvaneWritesUnderWay> writes = m_writesUnderWay;
    auto underWay = std::make_shared<KorvaneWritesUnderWay::Mark>(writes);
    const KorvaneAPIResult<QList<KorvaneTunnel>> answer =
        writes->answer(co_await api->saveTunnel(savedName, draft.originalName, toSave, {}, writes->token()));
    if (!self)
        co_return TunnelSaveResult{};
    if (!answer) {
        logUnreadableAnswer(u"tunnel "_s + savedName, answer.error());
        const QString sentence =
            KorvaneTunnelErrorMessage::message(answer.error(), KorvaneTunnelErrorMessage::serviceUnavailableOnSave);
        if (!answer.error().isNoAnswer() || m_isQuitting)
            co_return TunnelSaveResult{sentence};
        // The service may have carried the save out: the refresh that follows tells. Until the
        // tunnel is there as it was sent, its password stays where it was (and in the editor).
        co_await refreshAfterConfigurationSave();
        if (!self)
            co_return TunnelSaveResult{};
        // Checked against what the save sent, the user's changes laid onto the tunnel as listed.
        switch (unansweredTunnelSave(draft, toSave)) {
        case UnansweredTunnelSave::undecided:
            co_return TunnelSaveResult{sentence, false, {}, true, false, toSave};
        case UnansweredTunnelSave::nameTaken:
            // Decided: not saved. The password stays with the user's draft.
            co_return TunnelSaveResult{KorvaneTunnelErrorMessage::nameTakenWithoutAnswer(savedName)};
        case UnansweredTunnelSave::saved:
            break;
        }
        co_return co_await keepUnansweredTunnelSave(std::move(draft), std::move(passwordWaits));
    }

    publishTunnelsFromOperation(*answer);
    const std::optional<QString> passwordProblem = co_await m_tunnelPasswords->keepForSave(
        draft, savedName, std::move(underWay), keyringAskedFor(savedName, std::move(passwordWaits)));
    if (!self)
        co_return TunnelSaveResult{};
    co_return TunnelSaveResult{passwordProblem, true, savedName, false,
                               !passwordProblem && m_tunnelPasswords->writtenWithPassword(savedName, draft)};
}

KorvaneStore::UnansweredTunnelSave KorvaneStore::unansweredTunnelSave(const KorvaneTunnelDraft& draft,
                                                                     const std::optional<KorvaneEditableTunnel>& sent) const
{
    // A list that could not be read tells nothing: the one last read may be older than the save.
    if (!m_tunnelsRead)
        return UnansweredTunnelSave::undecided;
    const auto tunnel = sent ? KorvaneValidated<KorvaneEditableTunnel>(*sent) : draft.makeTunnel();
    if (!tunnel)
        return UnansweredTunnelSave::undecided;
    return listedOutcome(m_tunnels, draft.nameKey(), draft.originalName, *tunnel);
}

bool KorvaneStore::tunnelListedAsSaved(const KorvaneTunnelDraft& draft,
                                       const std::optional<KorvaneEditableTunnel>& sent) const
{
    return unansweredTunnelSave(draft, sent) == UnansweredTunnelSave::saved;
}

QCoro::Task<KorvaneStore::TunnelSaveResult> KorvaneStore::keepUnansweredTunnelSave(KorvaneTunnelDraft draft,
                                                                                    std::function<void(const QString&)> passwordWaits)
{
    const QString savedName = draft.nameKey();
    const auto self = guard();
    const std::optional<QString> passwordProblem =
        co_await m_tunnelPasswords->keepForSave(draft, savedName, {}, keyringAskedFor(savedName, std::move(passwordWaits)));
    if (!self)
        co_return TunnelSaveResult{};
    co_return TunnelSaveResult{passwordProblem.value_or(KorvaneTunnelErrorMessage::savedWithoutAnswer), true, savedName,
                               true, !passwordProblem && m_tunnelPasswords->writtenWithPassword(savedName, draft)};
}

QCoro::Task<std::optional<QString>> KorvaneStore::deleteTunnel(QString name)
{
    const auto self = guard();
    const std::shared_ptr<KorvaneAPIClientProtocol> api = m_apiClient;
    const KorvaneAPIResult<QList<KorvaneTunnel>> answer = co_await api->deleteTunnel(name, {}, operationToken());
    if (!self)
        co_return std::nullopt;
    if (!answer) {
        logUnreadableAnswer(u"tunnel "_s + name, answer.error());
        const QString sentence =
            KorvaneTunnelErrorMessage::message(answer.error(), KorvaneTunnelErrorMessage::serviceUnavailableOnDelete);
        // The deletion runs after its confirmation has closed: its failure shows as the action
        // message, as a failed start or restart does.
        setLastActionMessage(u"Tunnel "_s + KorvaneText::shownName(name) + u": "_s + sentence);
        followUnansweredWrite(answer.error());
        co_return sentence;
    }
    publishTunnelsFromOperation(*answer);
    // Only once the service confirmed the deletion.
    co_await m_tunnelPasswords->tunnelDeleted(name);
    co_return std::nullopt;
}

QCoro::Task<> KorvaneStore::restartTunnel(QString name)
{
    const auto self = guard();
    const std::shared_ptr<KorvaneAPIClientProtocol> api = m_apiClient;
    co_await m_tunnelPasswords->handOverBeforeStart(name, true);
    if (!self)
        co_return;
    const KorvaneAPIResult<QList<KorvaneTunnel>> answer = co_await api->restartTunnel(name, {}, operationToken());
    if (!self)
        co_return;
    if (answer) {
        publishTunnelsFromOperation(*answer);
        co_return;
    }
    setLastActionMessage(u"Tunnel "_s + KorvaneText::shownName(name) + u": "_s + shownFailure(u"tunnel "_s + name, answer.error()));
    followUnansweredWrite(answer.error());
}

QCoro::Task<> KorvaneStore::setTunnelEnabled(QString name, bool enabled)
{
    const auto self = guard();
    const std::shared_ptr<KorvaneAPIClientProtocol> api = m_apiClient;
    if (enabled) {
        co_await m_tunnelPasswords->handOverBeforeStart(name, false);
        if (!self)
            co_return;
    }
    KorvaneAPIResult<QList<KorvaneTunnel>> answer = std::unexpected(KorvaneAPIFailure::cancelled());
    if (enabled)
        answer = co_await api->startTunnel(name, {}, operationToken());
    else
        answer = co_await api->stopTunnel(name, {}, operationToken());
    if (!self)
        co_return;
    if (answer) {
        publishTunnelsFromOperation(*answer);
        co_return;
    }
    setLastActionMessage(u"Tunnel "_s + KorvaneText::shownName(name) + u": "_s + shownFailure(u"tunnel "_s + name, answer.error()));
    followUnansweredWrite(answer.error());
}
