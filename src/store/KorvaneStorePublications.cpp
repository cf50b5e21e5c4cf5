/*
 * Puts publications into groups for display, decides whether they can be edited at the moment, and
 * runs the coroutines that save, delete, restart and switch them through the service. Each
 * operation that gets an answer hands the service's full list to publishPublicationsFromOperation,
 * which replaces the store's list instead of patching single entries. A save reads that list
 * first, repeats its checks on it and merges the user's changes before writing. Because the store
 * can be destroyed while a coroutine is suspended, each one takes a guard and tests it after a
 * wait before touching members.
 */
#include "KorvaneStore.h"

#include "KorvaneEditMerge.h"
#include "KorvaneProfileOrder.h"
#include "KorvanePublicationErrorMessage.h"
#include "KorvaneText.h"

using namespace Qt::StringLiterals;
using Result = KorvanePublicationActionResult;

// Takes the complete list, since it replaces the one held. performRefresh notes the generation
// before its reads and applies its own list only if the number is unchanged: with 7 noted and 8
// found here, the refresh skips its list. Clearing the read error marks the publications as read,
// even if an earlier refresh failed to read them.
void KorvaneStore::publishPublicationsFromOperation(const QList<KorvanePublication>& publications)
{
    // Raised before the list changes, so that a refresh already in flight drops its older list.
    ++m_publicationMutationGeneration;
    setPublications(publications);
    setPublicationsRead(std::nullopt);
    observeFailureTransitions();
}

QList<KorvaneProfile> KorvaneStore::publishableProfiles() const
{
    QList<KorvaneProfile> profiles;
    for (const KorvaneProfile& profile : korvaneMockupOrder(m_profiles)) {
        if (profile.backend == "tsnet"_L1)
            profiles.append(profile);
    }
    return profiles;
}

// Profiles come in korvaneMockupOrder, and within a group the publications keep the order of
// m_publications. A publication whose profile name matches no entry of m_profiles lands in no
// group, so the groups together can hold fewer publications than the list.
QList<KorvaneStore::PublicationGroup> KorvaneStore::publicationsByProfile() const
{
    QList<PublicationGroup> groups;
    for (const KorvaneProfile& profile : korvaneMockupOrder(m_profiles)) {
        PublicationGroup group{profile, {}};
        for (const KorvanePublication& publication : m_publications) {
            if (publication.profile == profile.name)
                group.publications.append(publication);
        }
        // Profiles holding two, zero and one publications give two groups; the empty one is left
        // out.
        if (!group.publications.isEmpty())
            groups.append(group);
    }
    return groups;
}

// An empty result means publications can be edited. The order of the checks matters: quitting or a
// router restart blocks editing even while the service still counts as online, and the last
// sentence is reached only when no start is under way.
std::optional<QString> KorvaneStore::publicationsUnavailableReason() const
{
    if (m_isQuitting || m_isRestartingRouter)
        return u"Wait for the current operation to finish."_s;
    if (m_serviceState.isOnline())
        return std::nullopt;
    // Asking the user to start a service that is starting would send them after nothing.
    if (serviceStartUnderWay() || m_serviceState.kind() == ServiceState::Kind::starting)
        return u"The Korvane service is starting \u2014 publications can be added or edited once it is running."_s;
    return u"Start the Korvane service to add or edit publications \u2014 the configuration is read and written "
           "through it."_s;
}

QCoro::Task<KorvanePublicationActionResult> KorvaneStore::savePublicationDraft(KorvanePublicationDraft draft)
{
    // Copied before the draft is moved into the session; reading originalName from the draft
    // afterwards would read a moved-from value.
    const std::optional<QString> item = draft.originalName;
    co_return co_await savePublicationDraft(KorvanePublicationEditorSession(std::move(draft), item));
}

QCoro::Task<KorvanePublicationActionResult> KorvaneStore::savePublicationDraft(KorvanePublicationEditorSession session)
{
    const auto self = guard();
    // A copy of its own, because korvaneKeepListedSwitch may alter it, while the session stays
    // available for the later comparison and merge.
    KorvanePublicationDraft draft = session.draft();
    // What the lists last read already refuse goes back at once; the same checks run again on
    // the list read before the write.
    korvaneKeepListedSwitch(m_publications, draft);
    // The first problem found is the one reported, so a malformed draft is named before any
    // conflict. The list is a parameter, so that the same checks serve both the held list and the
    // fresh one; m_profiles is read through the store at each call, so the store must still exist.
    const auto refusal = [this](const KorvanePublicationDraft& checked,
                                const QList<KorvanePublication>& publications) -> std::optional<QString> {
        if (const auto publication = checked.makePublication(); !publication)
            return publication.error().message;
        if (std::optional<QString> conflict = checked.nameConflict(publications))
            return conflict;
        if (std::optional<QString> problem = checked.profileProblem(m_profiles))
            return problem;
        return checked.portConflict(publications);
    };
    if (const std::optional<QString> refused = refusal(draft, m_publications))
        co_return Result::failure(*refused);

    // The name is sent in lower case without surrounding spaces, so " Web " is saved as "web".
    // draft.originalName goes to the service unchanged, as the key of the publication being
    // edited.
    const QString name = KorvaneText::trimmed(draft.name).toLower();
    // Nothing more is sent once quitting has begun; a save sent before is awaited by the quit, to
    // its own answer or time-out.
    const auto quitting = [] {
        return Result::failure(KorvanePublicationErrorMessage::message(
            KorvaneAPIFailure::cancelled(), KorvanePublicationErrorMessage::serviceUnavailableOnSave));
    };
    if (m_isQuitting)
        co_return quitting();
    // The save starts from the publications the service lists now: a change made elsewhere since
    // the editor opened stays.
    const std::shared_ptr<KorvaneAPIClientProtocol> api = m_apiClient;
    // The local shared pointer keeps the client alive across the wait, even if the store goes away
    // meanwhile.
    const KorvaneAPIResult<QList<KorvanePublication>> listed = co_await api->fetchPublications({}, operationToken());
    if (!self)
        co_return Result::failure(KorvaneAPIFailure::cancelled().description());
    if (!listed) {
        logUnreadableAnswer(u"publication "_s + name, listed.error());
        co_return Result::failure(
            KorvanePublicationErrorMessage::message(listed.error(), KorvanePublicationErrorMessage::serviceUnavailableOnSave));
    }
    // Published before the remaining checks, so that a save refused below still leaves the store
    // with the list that caused the refusal.
    publishPublicationsFromOperation(*listed);
    // Tested again because quitting may have begun during the read; this is the last such test
    // before the write.
    if (m_isQuitting)
        co_return quitting();
    // A publication deleted or renamed elsewhere is not made anew.
    const auto named = [&listed](const QString& wanted) {
        // Gives an iterator into listed, which lives as long as the coroutine, or cend() when no
        // publication has exactly this name.
        return std::find_if(listed->cbegin(), listed->cend(),
                            [&wanted](const KorvanePublication& item) { return item.name == wanted; });
    };
    // One made under its name since (another profile and target) is not written into either.
    if (const std::optional<QString>& item = session.item()) {
        const auto now = named(*item);
        if (session.isGoneFrom(now == listed->cend() ? std::nullopt
                                                     : std::optional(KorvaneEditablePublication::of(*now))))
            co_return Result::failure(session.goneSentence());
    }
    // The editor does not show whether the publication is switched off: a start or stop since it
    // was opened stays as the service lists it.
    korvaneKeepListedSwitch(*listed, draft);
    if (const std::optional<QString> refused = refusal(draft, *listed))
        co_return Result::failure(*refused);
    // Dereferenced below without a test: refusal has just returned for a draft that makes no
    // publication, and the draft has not changed since.
    const auto publication = draft.makePublication();
    // Only what the user changed goes onto the publication as listed now.
    KorvaneEditablePublication toSave = *publication;
    // Merging applies only when the draft still refers to the publication the session was opened
    // on. A new publication has no original name and is written whole.
    if (draft.originalName && draft.originalName == session.item()) {
        if (const auto current = named(*draft.originalName); current != listed->cend())
            toSave = session.toWrite(*publication, KorvaneEditablePublication::of(*current));
    }

    // The mark lasts until the coroutine ends, so the write counts as under way while its answer
    // is handled too. The write uses the token of this shared object rather than operationToken(),
    // and the local pointer keeps the object alive should the store go first.
    const std::shared_ptr<KorvaneWritesUnderWay> writes = m_writesUnderWay;
    const KorvaneWritesUnderWay::Mark underWay(writes);
    const KorvaneAPIResult<QList<KorvanePublication>> answer =
        writes->answer(co_await api->savePublication(name, draft.originalName, toSave, {}, writes->token()));
    if (!self)
        co_return Result::failure(KorvaneAPIFailure::cancelled().description());
    if (!answer) {
        logUnreadableAnswer(u"publication "_s + name, answer.error());
        // A write without an answer may still have taken effect. In that case a refresh is started
        // without waiting for it, unless the store is quitting; other failures start none.
        followUnansweredWrite(answer.error());
        co_return Result::failure(
            KorvanePublicationErrorMessage::message(answer.error(), KorvanePublicationErrorMessage::serviceUnavailableOnSave));
    }

    publishPublicationsFromOperation(*answer);
    // Tested before the created and saved cases, so that this notice replaces both for new and
    // edited publications alike. The result is still a success, as the service accepted the write.
    if (draft.reach == KorvanePublicationReach::funnel)
        co_return Result::success(
            u"Publication saved. It is not being served: this version does not publish to the public internet."_s);
    if (draft.originalName)
        co_return Result::success(u"Publication saved."_s);
    co_return Result::success(u"Publication created."_s);
}

QCoro::Task<KorvanePublicationActionResult> KorvaneStore::deletePublication(QString name)
{
    const auto self = guard();
    const std::shared_ptr<KorvaneAPIClientProtocol> api = m_apiClient;
    const KorvaneAPIResult<QList<KorvanePublication>> answer = co_await api->deletePublication(name, {}, operationToken());
    if (!self)
        co_return Result::failure(KorvaneAPIFailure::cancelled().description());
    if (!answer) {
        logUnreadableAnswer(u"publication "_s + name, answer.error());
        followUnansweredWrite(answer.error());
        co_return Result::failure(
            KorvanePublicationErrorMessage::message(answer.error(), KorvanePublicationErrorMessage::serviceUnavailableOnDelete));
    }
    publishPublicationsFromOperation(*answer);
    co_return Result::success(u"Publication deleted."_s);
}

// A failure is both returned to the caller and set as the last action message, with the
// publication's name in front, whereas a failed deletion is only returned.
QCoro::Task<KorvanePublicationActionResult> KorvaneStore::restartPublication(QString name)
{
    const auto self = guard();
    const std::shared_ptr<KorvaneAPIClientProtocol> api = m_apiClient;
    const KorvaneAPIResult<QList<KorvanePublication>> answer = co_await api->restartPublication(name, {}, operationToken());
    if (!self)
        co_return Result::failure(KorvaneAPIFailure::cancelled().description());
    if (!answer) {
        logUnreadableAnswer(u"publication "_s + name, answer.error());
        const QString message =
            KorvanePublicationErrorMessage::message(answer.error(), KorvanePublicationErrorMessage::serviceUnavailableOnRestart);
        setLastActionMessage(u"Publication "_s + KorvaneText::shownName(name) + u": "_s + message);
        followUnansweredWrite(answer.error());
        co_return Result::failure(message);
    }
    publishPublicationsFromOperation(*answer);
    co_return Result::success(u"Publication "_s + KorvaneText::shownName(name) + u" restarted."_s);
}

QCoro::Task<KorvanePublicationActionResult> KorvaneStore::setPublicationEnabled(QString name, bool enabled)
{
    const auto self = guard();
    const std::shared_ptr<KorvaneAPIClientProtocol> api = m_apiClient;
    // Holds a failure until one of the two branches assigns the real answer.
    KorvaneAPIResult<QList<KorvanePublication>> answer = std::unexpected(KorvaneAPIFailure::cancelled());
    if (enabled)
        answer = co_await api->startPublication(name, {}, operationToken());
    else
        answer = co_await api->stopPublication(name, {}, operationToken());
    if (!self)
        co_return Result::failure(KorvaneAPIFailure::cancelled().description());
    if (answer) {
        publishPublicationsFromOperation(*answer);
        co_return Result::success(u"Publication "_s + KorvaneText::shownName(name) + (enabled ? u" started."_s : u" stopped."_s));
    }

    logUnreadableAnswer(u"publication "_s + name, answer.error());
    const QString message =
        KorvanePublicationErrorMessage::message(answer.error(), KorvanePublicationErrorMessage::serviceUnavailableOnChange);
    setLastActionMessage(u"Publication "_s + KorvaneText::shownName(name) + u": "_s + message);
    followUnansweredWrite(answer.error());
    // Shows what the service made of the refused switch; a failed read changes nothing.
    const KorvaneAPIResult<QList<KorvanePublication>> current = co_await api->fetchPublications({}, operationToken());
    // The refused switch is already known here, so its message is returned instead of the
    // cancellation text used above. The outcome of the second read does not alter the result
    // either: even a successful one leaves this a failure.
    if (!self)
        co_return Result::failure(message);
    // Publishing also raises the generation, so a refresh started by followUnansweredWrite that is
    // still reading drops its list in favour of this one.
    if (current)
        publishPublicationsFromOperation(*current);
    co_return Result::failure(message);
}
