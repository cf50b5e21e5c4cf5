/*
 * Sends login and logout requests for a profile to the service and turns each answer into a
 * message, a feedback entry or an approval prompt. loginAsync and logoutAsync share
 * handleProfileActionResult, which stores the prompt in the store; startLogin leaves the stored
 * prompt alone and hands its result back to the awaiting caller. The coroutines take a guard
 * before they first suspend and test it after a wait before using members again, because the store
 * may be gone by then. Once an action result has arrived, they refresh the store.
 */
#include "KorvaneStore.h"

#include "KorvaneText.h"

using namespace Qt::StringLiterals;
using FeedbackKind = KorvaneProfileTestFeedback::Kind;

namespace {

// The pointer leads into the list passed in, so it holds only until that list changes: use it
// before the next co_await and look it up again afterwards. Null means no profile has the name;
// with duplicates the first one wins.
const KorvaneProfile* listedProfile(const QList<KorvaneProfile>& profiles, const QString& name)
{
    const auto it = std::find_if(profiles.cbegin(), profiles.cend(),
                                 [&name](const KorvaneProfile& profile) { return profile.name == name; });
    return it == profiles.cend() ? nullptr : &*it;
}

// A prompt for the approval URL. The host name, backend and state folder come from the listed
// profile; a profile the service does not list yet gets empty ones and `unlistedBackend`.
KorvaneLoginPrompt makePrompt(const QString& profileName, const QString& displayName, const KorvaneProfile* listed,
                              const QString& unlistedBackend, const QUrl& authURL)
{
    KorvaneLoginPrompt prompt;
    // A fresh id for each prompt lets dismissLoginPrompt tell two prompts for the same profile
    // apart.
    prompt.id = QUuid::createUuid();
    prompt.profileName = profileName;
    prompt.displayName = displayName;
    if (listed) {
        prompt.hostname = listed->hostname;
        // A listed profile with an empty backend becomes "tsnet", and `unlistedBackend` plays no
        // part.
        prompt.backend = listed->backend.isEmpty() ? u"tsnet"_s : listed->backend;
        prompt.stateDir = listed->stateDir;
    } else {
        prompt.backend = unlistedBackend;
    }
    prompt.authURL = authURL;
    return prompt;
}

} // namespace

// The order of the checks decides what the user sees: success, then approval URL, then error, then
// output, then a general sentence. An answer with ok false, a URL and an error text opens the
// prompt, and the error text is not shown.
void KorvaneStore::handleProfileActionResult(const KorvaneProfileAction& result, const QString& label,
                                             const QString& displayName)
{
    if (result.ok) {
        // A URL that comes with success is of no use any more.
        setLastActionMessage(label + u" completed for "_s + KorvaneText::shownName(displayName) + u"."_s);
        return;
    }
    if (const std::optional<QUrl> authURL = result.authURL()) {
        const KorvaneProfile* listed = listedProfile(m_profiles, result.profile);
        setLoginPrompt(makePrompt(result.profile, displayName, listed, m_editors.profileDraft().backend, *authURL));
        setLastActionMessage(u"Approve "_s + KorvaneText::shownName(displayName) + u" in the correct tailnet."_s);
        return;
    }
    if (!result.error.isEmpty())
        setLastActionMessage(result.error);
    else if (!result.output.isEmpty())
        setLastActionMessage(result.output);
    else
        setLastActionMessage(label + u" failed for "_s + KorvaneText::shownName(displayName) + u"."_s);
}

void KorvaneStore::login(const KorvaneProfile& profile)
{
    loginAsync(profile);
}

// The profile is taken by value because login() returns at the first suspension, after which its
// caller's reference may no longer be valid.
QCoro::Task<> KorvaneStore::loginAsync(KorvaneProfile profile)
{
    const auto self = guard();
    setProfileTestFeedback(KorvaneProfileTestFeedback{profile.name, FeedbackKind::progress, u"Starting login"_s,
                                                      u"Opening the Tailscale login for "_s
                                                          + KorvaneText::shownName(profile.displayName) + u"\u2026"_s});
    // This local copy keeps the client alive during the request even if the store is destroyed
    // meanwhile.
    const std::shared_ptr<KorvaneAPIClientProtocol> api = m_apiClient;
    const KorvaneAPIResult<KorvaneProfileAction> answer = co_await api->login(profile.name, {}, operationToken());
    if (!self)
        co_return;
    // This is a request without an action result. A refusal by the service arrives as an answer
    // with ok false and is handled further down.
    if (!answer) {
        setProfileTestFeedback(KorvaneProfileTestFeedback{profile.name, FeedbackKind::failure, u"Login failed"_s,
                                                          shownFailure(profile.name, answer.error())});
        followUnansweredWrite(answer.error());
        co_return;
    }

    // Must run before the test of m_loginPrompt, since this call is what stores the prompt for an
    // answer that needs approval.
    handleProfileActionResult(*answer, u"Login"_s, profile.displayName);
    if (m_loginPrompt) {
        // The approval panel takes over from the health bar.
        setProfileTestFeedback(std::nullopt);
    } else if (answer->ok) {
        setProfileTestFeedback(KorvaneProfileTestFeedback{profile.name, FeedbackKind::success, u"Login complete"_s,
                                                          KorvaneText::shownName(profile.displayName)
                                                              + u" is authenticated with its tailnet."_s});
    } else {
        setProfileTestFeedback(KorvaneProfileTestFeedback{
            profile.name, FeedbackKind::failure, u"Login failed"_s,
            answer->error.isEmpty() ? u"Could not start login for "_s + KorvaneText::shownName(profile.displayName) + u"."_s
                                    : answer->error});
    }
    co_await refresh();
}

void KorvaneStore::logout(const KorvaneProfile& profile)
{
    logoutAsync(profile);
}

QCoro::Task<> KorvaneStore::logoutAsync(KorvaneProfile profile)
{
    const auto self = guard();
    const std::shared_ptr<KorvaneAPIClientProtocol> api = m_apiClient;
    const KorvaneAPIResult<KorvaneProfileAction> answer = co_await api->logout(profile.name, {}, operationToken());
    if (!self)
        co_return;
    if (!answer) {
        setLastActionMessage(shownFailure(profile.name, answer.error()));
        followUnansweredWrite(answer.error());
        co_return;
    }
    // The shared handler applies its URL rule here too: a logout answer with ok false and a URL
    // opens an approval prompt.
    handleProfileActionResult(*answer, u"Logout"_s, profile.displayName);
    co_await refresh();
}

QCoro::Task<KorvaneLoginOutcome> KorvaneStore::startLogin(QString profileName)
{
    const auto self = guard();
    // The name shown comes from the listed profile, else from the configuration document, else it
    // stays the raw profile name.
    QString displayName = profileName;
    if (const KorvaneProfile* listed = listedProfile(m_profiles, profileName))
        displayName = listed->displayName;
    else if (m_editableConfig && m_editableConfig->profiles.contains(profileName))
        displayName = m_editableConfig->profiles.value(profileName).displayName;

    const std::shared_ptr<KorvaneAPIClientProtocol> api = m_apiClient;
    const KorvaneAPIResult<KorvaneProfileAction> answer = co_await api->login(profileName, {}, operationToken());
    // The caller still awaits an outcome when the store is gone, so it gets a cancelled failure
    // built without any member.
    if (!self)
        co_return KorvaneLoginOutcome::failed(u"Login could not start: "_s + KorvaneAPIFailure::cancelled().description());
    if (!answer) {
        followUnansweredWrite(answer.error());
        co_return KorvaneLoginOutcome::failed(u"Login could not start: "_s + shownFailure(profileName, answer.error()));
    }

    // Refreshing first lets the prompt below take its host name, backend and state folder from the
    // newest profile list.
    co_await refresh();
    if (!self)
        co_return KorvaneLoginOutcome::failed(u"Login could not start: "_s + KorvaneAPIFailure::cancelled().description());
    // The editor shows the profile that is logging in afresh when it shows that profile already:
    // a login never takes it to another profile or replaces unsaved edits.
    if (m_editors.profileDraft().originalName == profileName && !m_editors.profileDraftHasChanges())
        m_editors.editProfile(profileName);

    const std::optional<QUrl> authURL = answer->authURL();
    if (!authURL) {
        if (answer->ok)
            co_return KorvaneLoginOutcome::completed();
        co_return KorvaneLoginOutcome::failed(answer->error.isEmpty()
                                                  ? u"Login could not start for "_s + KorvaneText::shownName(displayName) + u"."_s
                                                  : answer->error);
    }
    // Here the URL wins even over success: the wizard shows the approval step.
    co_return KorvaneLoginOutcome::needsApproval(
        makePrompt(profileName, displayName, listedProfile(m_profiles, profileName), u"tsnet"_s, *authURL));
}

void KorvaneStore::dismissLoginPrompt(const QUuid& id)
{
    // Dismissing an earlier prompt late leaves a newer one in place, as the ids differ.
    if (m_loginPrompt && m_loginPrompt->id == id)
        setLoginPrompt(std::nullopt);
}
