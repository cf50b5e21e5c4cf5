/*
 * Runs KorvaneStore against a fake local service, runtime, secret store and notification sink, and
 * checks what its operations publish: messages, prompts, feedback, drafts, and the documents,
 * tunnels and publications sent out. A test usually scripts the fake endpoints on a Harness,
 * builds the store, refreshes it, starts an operation as a coroutine and lets finish() carry it to
 * its end in virtual time. An endpoint's hold flag parks a call so the state in the middle can be
 * checked; it has to be released before the operation can finish. Queued answers are served before
 * the standing result, which lets the read inside a save differ from the refresh after it. The
 * fake service does not apply writes by itself, so tests that save and then read again set what it
 * holds afterwards.
 */
#include "KorvaneStore.h"
#include "KorvaneStoreFakes.h"
#include "KorvaneStoreTestAccess.h"
#include "KorvaneStoreTestData.h"
#include "KorvaneTestMain.h"
#include "KorvaneTunnelErrorMessage.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace KorvaneStoreFakes;
using namespace KorvaneStoreTestData;
using Access = KorvaneStoreTestAccess;
using FeedbackKind = KorvaneProfileTestFeedback::Kind;

namespace {

// Must stay paired with the failure built by unavailable() below: tests return that failure from
// an endpoint and expect this sentence in the log, the action message or the login outcome.
const QString unavailableText = u"Korvane's local service is unavailable."_s;
// Used both as the structured URL of a login answer and embedded in its plain output, so both
// routes can be checked against the same value.
const QString approvalURL = u"https://login.tailscale.com/a/0a1b2c"_s;

// Returns a bare std::unexpected rather than a full result, so the one helper can be assigned to
// endpoints with different value types, such as the shutdown, profile list and login endpoints.
std::unexpected<KorvaneAPIFailure> unavailable()
{
    return std::unexpected(KorvaneAPIFailure::localServiceUnavailable());
}

// The listed form of the profile most tests use. The suffix has no leading dot, so the connection
// test has to join host and suffix itself: "mac-work" and "work.ts.net" become
// mac-work.work.ts.net.
KorvaneProfile workProfile()
{
    KorvaneProfile value = profile(u"work"_s, false, u"NeedsLogin"_s, u"Work"_s);
    value.hostname = u"mac-work"_s;
    value.backend = u"tsnet"_s;
    value.stateDir = u"/srv/korvane/work"_s;
    value.suffixes = {u"work.ts.net"_s};
    return value;
}

// Builds a login or logout answer; the empty defaults let a table row name only the parts that
// matter to it. The action field stays "login" even in the logout rows, where the store is still
// expected to speak of a logout, so its wording has to come from the call made and not from the
// answer.
KorvaneProfileAction action(bool ok, const QString& output = {}, const QString& error = {}, const QString& authURL = {})
{
    KorvaneProfileAction value;
    value.profile = u"work"_s;
    value.action = u"login"_s;
    value.ok = ok;
    value.output = output;
    value.error = error;
    value.structuredAuthURL = authURL;
    return value;
}

// Mode and authentication are passed through exactly as written, so a test can list tunnels whose
// spelling differs only in case.
KorvaneTunnel sshTunnel(const QString& name, const QString& mode, const QString& auth)
{
    KorvaneTunnel value = tunnel(name, u"listening"_s);
    value.profile = u"work"_s;
    value.mode = mode;
    value.sshAuth = auth;
    return value;
}

// Turns a task's return value into something that can be polled from outside the coroutine. The
// task is taken by value, so it lives as long as this coroutine; the result is a reference, so the
// caller's optional has to outlive the returned task. It stays empty until the awaited task
// completes.
template <typename T>
QCoro::Task<> keep(QCoro::Task<T> task, std::optional<T>& result)
{
    result = co_await task;
}

// Runs a task to its end in virtual time and hands back its result.
template <typename T>
T finish(Harness& harness, QCoro::Task<T>&& task)
{
    // Declared before the task that writes to it, so it is destroyed after that task.
    std::optional<T> result;
    auto kept = keep(std::move(task), result);
    harness.advance(5s);
    // A QVERIFY could only leave this helper, which then has no value to return, so an operation
    // that hangs ends the whole run. The usual cause in a test is an endpoint that is still held.
    if (!result)
        qFatal("the operation did not finish");
    return std::move(*result);
}

// Overload for operations without a result, preferred over the template because it is not one. The
// caller's task is only referenced, not moved from, so readiness can be asked of it directly.
void finish(Harness& harness, QCoro::Task<>&& task)
{
    harness.advance(5s);
    if (!task.isReady())
        qFatal("the operation did not finish");
}

// The "work" profile as the document the editors load holds it.
KorvaneEditableProfile editableWork()
{
    // Hostname, suffix and state folder repeat those of workProfile(), so the listed profile and
    // the profile in the document describe the same thing. Tests that need a different profile
    // under the name "work" change the state folder.
    KorvaneEditableProfile work;
    work.displayName = u"Work"_s;
    work.icon = u"network"_s;
    work.color = u"green"_s;
    work.hostname = u"mac-work"_s;
    work.suffixes = {u"work.ts.net"_s};
    work.stateDir = u"/srv/korvane/work"_s;
    return work;
}

} // namespace

// QTest::addColumn accepts only types known to Qt's meta-type system, and these are used as column
// types in the tables below. The macro specialises a Qt template, so it has to stand at global
// scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(KorvaneProfileAction)
Q_DECLARE_METATYPE(std::optional<KorvanePathProfileStatus>)
Q_DECLARE_METATYPE(KorvaneProfileTestFeedback::Kind)

class TestKorvaneStoreOperations : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs the private slots as test functions. A slot named like a test with "_data"
    // added is not a test itself: it is called before that test to fill its table, so the two
    // names have to change together.
    void restartBringsTheServiceBack();
    void restartWhileOneRunsDoesNothing();
    void restartWithTheServiceDown();
    void promptsAreWithdrawnByTheirOwnId();
    void loginAnswers_data();
    void loginAnswers();
    void logoutAnswers_data();
    void logoutAnswers();
    void wizardLoginOutcomes();
    void wizardLoginDisplayName();
    void oneConnectionTestAtATime();
    void connectionTestVerdicts();
    void matchedRouteThroughAProfileThatIsDown_data();
    void matchedRouteThroughAProfileThatIsDown();
    void savingMarksTheStoreBusy();
    void unreadableWriteAnswers_data();
    void unreadableWriteAnswers();
    void savesStartFromTheDocumentHeldNow_data();
    void savesStartFromTheDocumentHeldNow();
    void savesKeepWhatChangedElsewhere_data();
    void savesKeepWhatChangedElsewhere();
    void profileDraftChanges();
    void editorsMeetChangesElsewhere_data();
    void editorsMeetChangesElsewhere();
    void operationsWinOverAnOlderRefresh();
    void editorsKeepASwitchMadeMeanwhile_data();
    void editorsKeepASwitchMadeMeanwhile();
    void tunnelRestartSendsOnlyExactPasswordTunnels();
    void grouping();
    void publicationsUnavailableReason();
    void feedbackSentences();
};

// --- Router restart ------------------------------------------------------------------------

void TestKorvaneStoreOperations::restartBringsTheServiceBack()
{
    // Follows a restart from the first synchronous step to the end, with a service that answers
    // throughout.
    Harness harness;
    harness.api->serveOnline({profile(u"work"_s, true)});
    KorvaneStore& store = harness.build();
    Access::setServiceState(store, KorvaneServiceState::online());
    Access::observe(store);
    // Set by hand so that finding the flag cleared at the end is evidence that the restart cleared
    // it.
    Access::setRouterNeedsRestart(store, true);
    store.setRouterRestartPrompt(KorvaneRouterRestartPrompt{QUuid::createUuid(), u"Restart router?"_s, u"…"_s});

    // A QCoro task starts running when it is called and goes on until its first real wait. The
    // checks below therefore see what the restart does before any time has passed.
    auto restart = store.restartRouterForPendingChangesAsync();
    // At once: the panel closes, the store is busy and says so.
    QCOMPARE(store.routerRestartPrompt(), std::nullopt);
    QVERIFY(store.isRestartingRouter());
    QCOMPARE(store.lastActionMessage(), u"Restarting router..."_s);
    // The restart counts as an operation in progress, so the publication editor is blocked with
    // the waiting sentence although the service state was online.
    QCOMPARE(store.publicationsUnavailableReason(), std::optional(u"Wait for the current operation to finish."_s));

    finish(harness, std::move(restart));
    // A stop has two halves, the request to the service and the runtime's own shutdown, and each
    // has to happen exactly once.
    QCOMPARE(harness.api->shutdownEndpoint.calls, 1);
    QCOMPARE(harness.runtime->shutdowns, 1);
    QVERIFY(harness.messages().contains(u"[GUI] restart requested"_s));
    QCOMPARE(store.serviceState(), KorvaneServiceState::online());
    QVERIFY(!store.routerNeedsRestart());
    QCOMPARE(store.lastActionMessage(), u"Router restarted. Changes are active."_s);
    QVERIFY(!store.isRestartingRouter());
    // After the restart the store has to be polling again, or its lists would go stale although
    // the service is back.
    QVERIFY(Access::hasRefreshLoop(store));
    // The stop and start were our own doing: nothing was reported as lost.
    QVERIFY(harness.sink->posted.isEmpty());
}

void TestKorvaneStoreOperations::restartWhileOneRunsDoesNothing()
{
    // The held shutdown request keeps the first restart unfinished while a second one is tried.
    Harness harness;
    harness.api->serveOnline();
    harness.api->shutdownEndpoint.hold = true;
    KorvaneStore& store = harness.build();
    Access::setServiceState(store, KorvaneServiceState::online());

    auto first = store.restartRouterForPendingChangesAsync();
    // Lets the first restart run on until it waits at the held endpoint, before the second call is
    // made and the shutdown requests are counted.
    Harness::settle();
    const KorvaneRouterRestartPrompt newer{QUuid::createUuid(), u"Restart router?"_s, u"…"_s};
    // Set after the first restart has already closed its own prompt. A restart that really began
    // would clear the prompt as its first step, so this one surviving shows the second call left
    // before that step.
    store.setRouterRestartPrompt(newer);
    auto second = store.restartRouterForPendingChangesAsync();
    // Returned at once without touching anything, not even the prompt.
    QVERIFY(second.isReady());
    QCOMPARE(store.routerRestartPrompt(), std::optional(newer));
    QCOMPARE(harness.api->shutdownEndpoint.calls, 1);

    // Without the release the first restart would stay parked, and finish() would abort the run.
    harness.api->shutdownEndpoint.release();
    finish(harness, std::move(first));
    QCOMPARE(harness.runtime->shutdowns, 1);
    QVERIFY(!store.isRestartingRouter());
}

void TestKorvaneStoreOperations::restartWithTheServiceDown()
{
    // Every way back is closed: the shutdown request and the profile read fail, and launching the
    // service exits with status 1 and leaves nothing running.
    Harness harness;
    harness.api->shutdownEndpoint.result = unavailable();
    harness.api->profiles.result = unavailable();
    harness.runtime->launchRuns = false;
    harness.runtime->launchExitStatus = 1;
    KorvaneStore& store = harness.build();
    Access::setServiceState(store, KorvaneServiceState::online());
    Access::observe(store);
    Access::setRouterNeedsRestart(store, true);

    finish(harness, store.restartRouterForPendingChangesAsync());
    // The shutdown request failed; the restart went on and tried to start the service.
    QVERIFY(harness.messages().contains(u"[GUI] restart shutdown failed: "_s + unavailableText));
    // One launch shows that a failed shutdown request does not end the restart early, and also
    // that the failed launch is not repeated.
    QCOMPARE(harness.runtime->launches, 1);
    QVERIFY(store.serviceState().isError());
    QCOMPARE(store.lastActionMessage(), u"Router restart failed: Start Korvane to enable local routing"_s);
    // The pending flag is cleared only by a restart that works; here the changes have still not
    // taken effect, so it has to remain.
    QVERIFY(store.routerNeedsRestart());
    QVERIFY(!store.isRestartingRouter());
    // Lost while the store was busy restarting: no notification.
    QVERIFY(harness.sink->posted.isEmpty());
}

// --- Prompts -------------------------------------------------------------------------------

void TestKorvaneStoreOperations::promptsAreWithdrawnByTheirOwnId()
{
    // Prompts are closed by id because a panel can report its closing after the store has already
    // replaced the prompt. Each kind is tried with a foreign id first and then with its own.
    Harness harness;
    harness.api->serveOnline({workProfile()});
    // An answer that is not ok but carries a URL is a request for approval, which is what makes
    // the store put up a login prompt.
    harness.api->loginEndpoint.result = action(false, {}, {}, approvalURL);
    KorvaneStore& store = harness.build();
    finish(harness, store.refresh());

    finish(harness, store.loginAsync(workProfile()));
    const KorvaneLoginPrompt first = *store.loginPrompt();
    // The same profile and the same answer again: only the id can tell the two prompts apart.
    finish(harness, store.loginAsync(workProfile()));
    const KorvaneLoginPrompt second = *store.loginPrompt();
    QVERIFY(first.id != second.id);
    // The panel of the first prompt closes late: the newer prompt stays.
    store.dismissLoginPrompt(first.id);
    QCOMPARE(store.loginPrompt(), std::optional(second));
    // A null id is no wildcard: it matches no prompt and closes nothing.
    store.dismissLoginPrompt(QUuid());
    QCOMPARE(store.loginPrompt(), std::optional(second));
    store.dismissLoginPrompt(second.id);
    QCOMPARE(store.loginPrompt(), std::nullopt);

    const KorvaneRouterRestartPrompt restart{QUuid::createUuid(), u"Restart router?"_s, u"…"_s};
    store.setRouterRestartPrompt(restart);
    store.dismissRouterRestartPrompt(QUuid::createUuid());
    QCOMPARE(store.routerRestartPrompt(), std::optional(restart));
    store.dismissRouterRestartPrompt(restart.id);
    QCOMPARE(store.routerRestartPrompt(), std::nullopt);

    // "Next Restart" on an older prompt's panel leaves the newer prompt and the pending restart.
    const bool pending = store.routerNeedsRestart();
    store.setRouterRestartPrompt(restart);
    // The foreign id comes first, so if it wrongly closed the prompt the check right after it
    // would catch that before the matching id is tried.
    store.keepRouterChangesForNextRestart(QUuid::createUuid());
    QCOMPARE(store.routerRestartPrompt(), std::optional(restart));
    store.keepRouterChangesForNextRestart(restart.id);
    QCOMPARE(store.routerRestartPrompt(), std::nullopt);
    QCOMPARE(store.lastActionMessage(), u"Changes saved. They will apply on the next router restart."_s);
    // Compared with the value read beforehand, because this test never sets the flag. Putting the
    // restart off may neither raise nor clear it.
    QCOMPARE(store.routerNeedsRestart(), pending);
}

// --- Login and logout ----------------------------------------------------------------------

void TestKorvaneStoreOperations::loginAnswers_data()
{
    // Each row is one answer to loginAsync() and everything it should lead to. The action message
    // and the feedback message are separate columns because they can differ for the same answer.
    QTest::addColumn<KorvaneProfileAction>("answer");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("promptBackend"); // empty: no prompt
    QTest::addColumn<int>("feedbackKind");      // -1: none
    QTest::addColumn<QString>("feedbackMessage");

    // The feedback kind travels as an int so that -1 can stand for no feedback at all, which the
    // enum cannot express.
    const int none = -1;
    // Success decides before the URL is looked at, so no prompt appears. The wizard's startLogin()
    // has the opposite order, see wizardLoginOutcomes().
    QTest::newRow("completed; a URL with success is ignored")
        << action(true, {}, {}, approvalURL) << true << u"Login completed for Work."_s << QString()
        << int(FeedbackKind::success) << u"Work is authenticated with its tailnet."_s;
    // The profile is listed but names no backend, so the prompt falls back to "tsnet". The draft's
    // "tailscaled", set in the test, must not be used for a listed profile.
    QTest::newRow("approval, listed profile with empty backend")
        << action(false, {}, {}, approvalURL) << true << u"Approve Work in the correct tailnet."_s << u"tsnet"_s << none
        << QString();
    // There is no structured URL here, so it has to be picked out of the text, where a line break
    // and a tab come before it. With the profile not listed, the backend comes from the draft in
    // the editor.
    QTest::newRow("approval URL found in the output, profile not listed yet")
        << action(false, u"To authenticate, visit:\n\t"_s + approvalURL) << false << u"Approve Work in the correct tailnet."_s
        << u"tailscaled"_s << none << QString();
    // An error text wins over the output, both in the action message and in the feedback.
    QTest::newRow("refused with an error") << action(false, u"some output"_s, u"node is stopped"_s) << true
                                           << u"node is stopped"_s << QString() << int(FeedbackKind::failure)
                                           << u"node is stopped"_s;
    // Output alone is good enough for the action message, but the feedback shows its fixed
    // sentence instead of raw output.
    QTest::newRow("refused with output only") << action(false, u"some output"_s) << true << u"some output"_s << QString()
                                              << int(FeedbackKind::failure) << u"Could not start login for Work."_s;
    QTest::newRow("refused silently") << action(false) << true << u"Login failed for Work."_s << QString()
                                      << int(FeedbackKind::failure) << u"Could not start login for Work."_s;
}

void TestKorvaneStoreOperations::loginAnswers()
{
    QFETCH(KorvaneProfileAction, answer);
    QFETCH(bool, listed);
    QFETCH(QString, message);
    QFETCH(QString, promptBackend);
    QFETCH(int, feedbackKind);
    QFETCH(QString, feedbackMessage);

    Harness harness;
    KorvaneProfile work = workProfile();
    // Cleared both in the listed profile and in the one passed to loginAsync(), so the expected
    // backend can only come from a fallback.
    work.backend.clear();
    harness.api->serveOnline(listed ? QList<KorvaneProfile>{work} : QList<KorvaneProfile>{});
    harness.api->loginEndpoint.result = answer;
    // Held so that the progress feedback can be seen before the answer replaces it.
    harness.api->loginEndpoint.hold = true;
    KorvaneStore& store = harness.build();
    finish(harness, store.refresh());
    KorvaneProfileDraft draft = store.editors().profileDraft();
    // Differs from the "tsnet" fallback, which makes visible where the prompt took its backend
    // from.
    draft.backend = u"tailscaled"_s;
    store.editors().setProfileDraft(draft);
    // Taken after the first refresh, so the check at the end counts only the reads the login
    // caused.
    const int refreshes = harness.api->refreshReads();

    auto login = store.loginAsync(work);
    QCOMPARE(store.profileTestFeedback(),
             std::optional(KorvaneProfileTestFeedback{u"work"_s, FeedbackKind::progress, u"Starting login"_s,
                                                      u"Opening the Tailscale login for Work\u2026"_s}));
    harness.api->loginEndpoint.release();
    finish(harness, std::move(login));

    QCOMPARE(store.lastActionMessage(), message);
    // An empty backend in the row means that no prompt is expected; a prompt that is expected
    // always has one.
    if (promptBackend.isEmpty()) {
        QCOMPARE(store.loginPrompt(), std::nullopt);
    } else {
        QVERIFY(store.loginPrompt().has_value());
        const KorvaneLoginPrompt prompt = *store.loginPrompt();
        QCOMPARE(prompt.profileName, u"work"_s);
        QCOMPARE(prompt.displayName, u"Work"_s);
        QCOMPARE(prompt.backend, promptBackend);
        // The profile handed to loginAsync() has a hostname and a state folder in every row, yet
        // the prompt has them only when the profile is listed: the store looks them up in its own
        // list.
        QCOMPARE(prompt.hostname, listed ? u"mac-work"_s : QString());
        QCOMPARE(prompt.stateDir, listed ? u"/srv/korvane/work"_s : QString());
        QCOMPARE(prompt.authURL, QUrl(approvalURL));
    }
    // When approval is needed the progress feedback is withdrawn and nothing replaces it; the
    // prompt takes over.
    if (feedbackKind < 0) {
        QCOMPARE(store.profileTestFeedback(), std::nullopt);
    } else {
        QVERIFY(store.profileTestFeedback().has_value());
        QCOMPARE(int(store.profileTestFeedback()->kind), feedbackKind);
        QCOMPARE(store.profileTestFeedback()->message, feedbackMessage);
    }
    // Every answer refreshes.
    QCOMPARE(harness.api->refreshReads(), refreshes + 1);
}

void TestKorvaneStoreOperations::logoutAnswers_data()
{
    // The message falls back in a fixed order: the error, then the output, then a generic sentence
    // with the display name. The row with both "busy" and "out" expects "busy".
    QTest::addColumn<KorvaneProfileAction>("answer");
    QTest::addColumn<bool>("callFails");
    QTest::addColumn<QString>("message");
    QTest::newRow("done") << action(true) << false << u"Logout completed for Work."_s;
    QTest::newRow("refused with an error") << action(false, u"out"_s, u"busy"_s) << false << u"busy"_s;
    QTest::newRow("refused with output") << action(false, u"out"_s) << false << u"out"_s;
    QTest::newRow("refused silently") << action(false) << false << u"Logout failed for Work."_s;
    // The answer in this row is not used, since callFails makes the endpoint return a failure in
    // its place.
    QTest::newRow("call failed") << action(true) << true << unavailableText;
}

void TestKorvaneStoreOperations::logoutAnswers()
{
    QFETCH(KorvaneProfileAction, answer);
    QFETCH(bool, callFails);
    QFETCH(QString, message);
    Harness harness;
    harness.api->serveOnline({workProfile()});
    if (callFails)
        harness.api->logoutEndpoint.result = unavailable();
    else
        harness.api->logoutEndpoint.result = answer;
    KorvaneStore& store = harness.build();
    finish(harness, store.refresh());
    // The baseline for the count below, taken after the refresh that the test makes itself.
    const int reads = harness.api->refreshReads();

    finish(harness, store.logoutAsync(workProfile()));
    QCOMPARE(store.lastActionMessage(), message);
    // An answer refreshes, a failed call does not.
    QCOMPARE(harness.api->refreshReads(), reads + (callFails ? 0 : 1));
    // A logout goes through the same kind of answer as a login but must not put up a login prompt.
    QCOMPARE(store.loginPrompt(), std::nullopt);
}

void TestKorvaneStoreOperations::wizardLoginOutcomes()
{
    // startLogin() serves the wizard: it takes a name, not a profile, and returns its outcome to
    // the caller. The store's own login prompt and action message stay untouched, which is checked
    // after the approval.
    Harness harness;
    KorvaneProfile work = workProfile();
    // With no backend in the list, the prompt has to fall back to "tsnet", as it does for
    // loginAsync().
    work.backend.clear();
    harness.api->serveOnline({work});
    KorvaneStore& store = harness.build();
    finish(harness, store.refresh());

    // Here the URL wins even over success, and the prompt names the listed profile.
    harness.api->loginEndpoint.result = action(true, {}, {}, approvalURL);
    const KorvaneLoginOutcome approval = finish(harness, store.startLogin(u"work"_s));
    QCOMPARE(approval.kind(), KorvaneLoginOutcome::Kind::needsApproval);
    QCOMPARE(approval.prompt()->backend, u"tsnet"_s);
    QCOMPARE(approval.prompt()->hostname, u"mac-work"_s);
    QCOMPARE(approval.prompt()->authURL, QUrl(approvalURL));
    QCOMPARE(store.loginPrompt(), std::nullopt);
    QVERIFY(store.lastActionMessage().isEmpty());

    // Without a URL, success means completed, whatever the output says.
    harness.api->loginEndpoint.result = action(true, u"Success."_s);
    QCOMPARE(finish(harness, store.startLogin(u"work"_s)), KorvaneLoginOutcome::completed());
    // The output is not used for the wizard's sentence.
    harness.api->loginEndpoint.result = action(false, u"some output"_s);
    QCOMPARE(finish(harness, store.startLogin(u"work"_s)),
             KorvaneLoginOutcome::failed(u"Login could not start for Work."_s));
    harness.api->loginEndpoint.result = action(false, {}, u"node is stopped"_s);
    QCOMPARE(finish(harness, store.startLogin(u"work"_s)), KorvaneLoginOutcome::failed(u"node is stopped"_s));
    // A call that fails differs from a refusal: the outcome puts "Login could not start: " before
    // the failure's own sentence.
    harness.api->loginEndpoint.result = unavailable();
    QCOMPARE(finish(harness, store.startLogin(u"work"_s)),
             KorvaneLoginOutcome::failed(u"Login could not start: "_s + unavailableText));
}

void TestKorvaneStoreOperations::wizardLoginDisplayName()
{
    // Where the display name comes from when the service lists no profiles: first the
    // configuration document, and failing that the bare name.
    Harness harness;
    harness.api->serveOnline();
    KorvaneEditableConfig document = KorvaneEditableConfig::emptyForFirstProfile();
    KorvaneEditableProfile home;
    home.displayName = u"Home"_s;
    document.profiles.insert(u"home"_s, home);
    // Set after serveOnline(), which supplies a document of its own, so that this one is the
    // document the refresh reads.
    harness.api->editableConfig.result = document;
    harness.api->loginEndpoint.result = action(false, {}, {}, approvalURL);
    KorvaneStore& store = harness.build();
    finish(harness, store.refresh());

    // Known only to the document: its display name; not listed, so "tsnet" and no host name.
    const KorvaneLoginOutcome documentOnly = finish(harness, store.startLogin(u"home"_s));
    QCOMPARE(documentOnly.prompt()->displayName, u"Home"_s);
    QCOMPARE(documentOnly.prompt()->backend, u"tsnet"_s);
    QVERIFY(documentOnly.prompt()->hostname.isEmpty());
    // The document's only profile is also the one open in the profile editor.
    QCOMPARE(store.editors().profileDraft().originalName, std::optional(u"home"_s));
    // Known nowhere: the name itself.
    harness.api->loginEndpoint.result = action(false);
    QCOMPARE(finish(harness, store.startLogin(u"ghost"_s)),
             KorvaneLoginOutcome::failed(u"Login could not start for ghost."_s));
}

// --- Connection test -----------------------------------------------------------------------

void TestKorvaneStoreOperations::oneConnectionTestAtATime()
{
    // Holding the diagnosis keeps the first test running while a second one is asked for.
    Harness harness;
    KorvanePathReport report;
    report.routeMatched = true;
    report.host = u"mac-work.work.ts.net"_s;
    report.profile = u"work"_s;
    harness.api->diagnoseEndpoint.result = report;
    harness.api->diagnoseEndpoint.hold = true;
    KorvaneStore& store = harness.build();

    // The progress text shows how the address is built: hostname "mac-work", a dot and the first
    // suffix "work.ts.net" give mac-work.work.ts.net, with https in front.
    auto first = store.testProfileConnectionAsync(workProfile());
    QCOMPARE(store.testingProfileName(), std::optional(u"work"_s));
    QCOMPARE(store.profileTestFeedback(),
             std::optional(KorvaneProfileTestFeedback{u"work"_s, FeedbackKind::progress, u"Checking route"_s,
                                                      u"Testing https://mac-work.work.ts.net through Work."_s}));
    // Another name than the first, so that a second test that wrongly started would show in
    // testingProfileName().
    KorvaneProfile lab = workProfile();
    lab.name = u"lab"_s;
    auto second = store.testProfileConnectionAsync(lab);
    QVERIFY(second.isReady());
    QCOMPARE(store.testingProfileName(), std::optional(u"work"_s));
    QCOMPARE(harness.api->diagnoseEndpoint.calls, 1);

    harness.api->diagnoseEndpoint.release();
    finish(harness, std::move(first));
    QCOMPARE(store.testingProfileName(), std::nullopt);
    // The verdict names the profile from the report, "work", while the progress text before it
    // used the display name, "Work".
    QCOMPARE(store.profileTestFeedback(),
             std::optional(KorvaneProfileTestFeedback{u"work"_s, FeedbackKind::success, u"Connection route verified"_s,
                                                      u"Korvane routes mac-work.work.ts.net through work with no fallback."_s}));
    QCOMPARE(store.pathReport(), std::optional(report));
    QVERIFY(harness.messages().contains(u"[work] Korvane routes mac-work.work.ts.net through work with no fallback."_s));
}

void TestKorvaneStoreOperations::connectionTestVerdicts()
{
    // Covers the two ways a test ends without a verified route: there is no address to test, or
    // the report says that no route matched.
    Harness harness;
    KorvanePathReport denied;
    denied.routeMatched = false;
    denied.summary = u"No profile owns example.com."_s;
    harness.api->diagnoseEndpoint.result = denied;
    KorvaneStore& store = harness.build();

    // Without a host name, or with a blank first suffix, there is nothing to test.
    KorvaneProfile noHost = workProfile();
    // Spaces only, so the check has to trim before it decides that a hostname is there.
    noHost.hostname = u"  "_s;
    KorvaneProfile blankSuffix = workProfile();
    // Only the first suffix counts. The valid second one must not rescue the test.
    blankSuffix.suffixes = {u" "_s, u"work.ts.net"_s};
    for (const KorvaneProfile& profile : {noHost, blankSuffix}) {
        finish(harness, store.testProfileConnectionAsync(profile));
        QCOMPARE(store.profileTestFeedback(),
                 std::optional(KorvaneProfileTestFeedback{u"work"_s, FeedbackKind::warning, u"Connection test unavailable"_s,
                                                          u"Set a hostname and tailnet suffix before testing this profile."_s}));
        QCOMPARE(store.testingProfileName(), std::nullopt);
    }
    // Both profiles were turned away before any request, so the service was not asked at all.
    QCOMPARE(harness.api->diagnoseEndpoint.calls, 0);

    // A suffix that has its dot keeps one.
    KorvaneProfile dotted = workProfile();
    // The suffix is trimmed and its own dot is kept: "mac-work" and ".work.ts.net" give
    // mac-work.work.ts.net, not two dots in a row.
    dotted.suffixes = {u" .work.ts.net "_s};
    finish(harness, store.testProfileConnectionAsync(dotted));
    QVERIFY(harness.messages().contains(u"[work] testing route for https://mac-work.work.ts.net"_s));
    // No matching route: the report's own summary.
    QCOMPARE(store.profileTestFeedback(),
             std::optional(KorvaneProfileTestFeedback{u"work"_s, FeedbackKind::warning, u"No matching route"_s,
                                                      u"No profile owns example.com."_s}));
}

// A matched route only says which profile owns the host. The test succeeds only when the
// report does not also say that profile is down; otherwise it warns that the profile is not
// connected.
void TestKorvaneStoreOperations::matchedRouteThroughAProfileThatIsDown_data()
{
    QTest::addColumn<std::optional<KorvanePathProfileStatus>>("status");
    QTest::addColumn<FeedbackKind>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");

    const QString verified = u"Korvane routes mac-work.work.ts.net through work with no fallback."_s;
    // A report without a node status says nothing against the profile, so the matched route alone
    // is enough for success.
    QTest::newRow("no node status") << std::optional<KorvanePathProfileStatus>() << FeedbackKind::success
                                    << u"Connection route verified"_s << verified;
    QTest::newRow("running") << std::optional(KorvanePathProfileStatus{true, u"Running"_s, std::nullopt})
                             << FeedbackKind::success << u"Connection route verified"_s << verified;
    // The state is added in brackets at the end of the sentence, here "(NeedsLogin)".
    QTest::newRow("needs a login")
        << std::optional(KorvanePathProfileStatus{false, u"NeedsLogin"_s, std::nullopt}) << FeedbackKind::warning
        << u"Profile not connected"_s
        << u"Korvane routes mac-work.work.ts.net through work, but work is not connected to its tailnet (NeedsLogin)."_s;
    // A state of spaces counts as no state, so the sentence ends without an empty pair of
    // brackets.
    QTest::newRow("still starting, state blank")
        << std::optional(KorvanePathProfileStatus{false, u" "_s, std::nullopt}) << FeedbackKind::warning
        << u"Profile not connected"_s
        << u"Korvane routes mac-work.work.ts.net through work, but work is not connected to its tailnet."_s;
}

void TestKorvaneStoreOperations::matchedRouteThroughAProfileThatIsDown()
{
    QFETCH(std::optional<KorvanePathProfileStatus>, status);
    QFETCH(FeedbackKind, kind);
    QFETCH(QString, title);
    QFETCH(QString, message);
    Harness harness;
    KorvanePathReport report;
    report.host = u"mac-work.work.ts.net"_s;
    report.profile = u"work"_s;
    report.ruleSuffix = u".work.ts.net"_s;
    report.routeMatched = true;
    report.status = status;
    harness.api->diagnoseEndpoint.result = report;
    KorvaneStore& store = harness.build();

    finish(harness, store.testProfileConnectionAsync(workProfile()));
    QCOMPARE(store.profileTestFeedback(), std::optional(KorvaneProfileTestFeedback{u"work"_s, kind, title, message}));
    // The report is published with every verdict, including the warnings, so the details stay
    // available when the profile is down.
    QCOMPARE(store.pathReport(), std::optional(report));
    QVERIFY(harness.messages().contains(u"[work] "_s + message));
}

// --- Profile drafts ------------------------------------------------------------------------

void TestKorvaneStoreOperations::savingMarksTheStoreBusy()
{
    // Checks the busy flag while a save waits, after it succeeds and after it fails. If a failure
    // left the flag set, the store would look busy for good.
    Harness harness;
    harness.api->serveOnline({workProfile()});
    // A default-constructed void result holds success, so this is an accepted save.
    harness.api->saveConfigEndpoint.result = KorvaneAPIResult<void>{};
    harness.api->saveConfigEndpoint.hold = true;
    KorvaneStore& store = harness.build();
    finish(harness, store.refresh());
    KorvaneProfileDraft draft = store.editors().profileDraft();
    draft.displayName = u"Office"_s;
    // A draft without suffixes fails validation, and a save that stopped there would not reach the
    // held endpoint.
    draft.suffixesText = u".work.ts.net"_s;
    store.editors().setProfileDraft(draft);

    auto save = store.editors().saveProfileDraftAsync();
    // Gives the save time to run up to the held request, so that the flag is checked in the middle
    // of the write.
    Harness::settle();
    QVERIFY(store.isSavingSettings());
    harness.api->saveConfigEndpoint.release();
    QVERIFY(finish(harness, std::move(save)));
    QVERIFY(!store.isSavingSettings());

    // A failed save ends the busy time as well, and leaves the document alone.
    harness.api->saveConfigEndpoint.hold = false;
    // The service's words are wrapped in a message of the store's own, which is why only the start
    // of that message is compared below.
    harness.api->saveConfigEndpoint.result = std::unexpected(KorvaneAPIFailure::service(KorvaneAPIError{u"Unknown Field \"X\""_s}));
    const KorvaneEditableConfig before = *store.editableConfig();
    draft = store.editors().profileDraft();
    draft.displayName = u"Lab"_s;
    draft.suffixesText = u".work.ts.net"_s;
    store.editors().setProfileDraft(draft);
    QVERIFY(!finish(harness, store.editors().saveProfileDraftAsync()));
    QVERIFY(!store.isSavingSettings());
    QVERIFY(store.lastActionMessage().startsWith(u"Korvane could not save this configuration"_s));
    // The document the store holds changes only with a write that was accepted, so after the
    // refusal it must equal the copy taken before.
    QCOMPARE(*store.editableConfig(), before);
}

// A write whose answer Korvane cannot read shows the one fixed sentence, never the parser's
// words, which go to the activity log.
void TestKorvaneStoreOperations::unreadableWriteAnswers_data()
{
    // The first column selects a branch by its text in the test below, so a new row needs a branch
    // of its own; text that matches none ends in the publication deletion.
    QTest::addColumn<QString>("write");
    QTest::addColumn<QString>("shown");
    const QString fixed = u"Korvane couldn't read the response from its local service."_s;
    // Deleting a tunnel or a publication adds the advice to restart. Starting a tunnel does not,
    // though both tunnel messages begin with the tunnel's name.
    const QString fixedForTunnelsAndPublications = fixed + u" Restart Korvane and try again."_s;
    QTest::newRow("profile save") << u"profileSave"_s << fixed;
    QTest::newRow("profile creation") << u"profileCreate"_s << fixed;
    QTest::newRow("profile deletion") << u"profileDelete"_s << fixed;
    QTest::newRow("router settings save") << u"routerSave"_s << fixed;
    QTest::newRow("logout") << u"logout"_s << fixed;
    QTest::newRow("tunnel start") << u"tunnelStart"_s << u"Tunnel web: "_s + fixed;
    QTest::newRow("tunnel deletion") << u"tunnelDelete"_s << u"Tunnel web: "_s + fixedForTunnelsAndPublications;
    QTest::newRow("publication deletion") << u"publicationDelete"_s << fixedForTunnelsAndPublications;
}

void TestKorvaneStoreOperations::unreadableWriteAnswers()
{
    QFETCH(QString, write);
    QFETCH(QString, shown);
    // Recognisable words that must not reach the sentence shown and have to appear in the log.
    const QString parserWords = u"[json.exception.parse_error.101] parse error at line 1, column 1"_s;
    const auto unreadable = std::unexpected(KorvaneAPIFailure::decoding({parserWords}));
    Harness harness;
    harness.api->serveOnline({workProfile()}, {tunnel(u"web"_s, u"listening"_s)},
                             {publication(u"docs"_s, u"listening"_s)});
    KorvaneStore& store = harness.build();
    finish(harness, store.refresh());
    // Only the endpoints that write are broken, and only after the refresh, so the store has its
    // lists and document and the reads still work.
    harness.api->saveConfigEndpoint.result = unreadable;
    harness.api->logoutEndpoint.result = unreadable;
    harness.api->tunnelOperation.result = unreadable;
    harness.api->publicationOperation.result = unreadable;

    QString text;
    // Each branch runs one write and picks up its sentence where that operation leaves it: most
    // use the action message, while profile creation and publication deletion return it to the
    // caller.
    if (write == "profileSave"_L1) {
        KorvaneProfileDraft draft = store.editors().profileDraft();
        draft.displayName = u"Office"_s;
        draft.suffixesText = u".work.ts.net"_s;
        store.editors().setProfileDraft(draft);
        QVERIFY(!finish(harness, store.editors().saveProfileDraftAsync()));
        text = store.lastActionMessage();
    } else if (write == "profileCreate"_L1) {
        KorvaneProfileDraft draft = KorvaneProfileDraft::empty(1);
        draft.name = u"fresh"_s;
        draft.suffixesText = u".fresh.ts.net"_s;
        // Creation returns a sentence only when it was refused. Success would give an empty text
        // here and fail the comparison below.
        text = finish(harness, store.editors().createProfileAsync(draft)).value_or(QString());
    } else if (write == "profileDelete"_L1) {
        // The deletion acts on the profile open in the editor, so the test makes sure that this is
        // "work" before asking for it.
        QCOMPARE(store.editors().profileDraft().originalName, std::optional(u"work"_s));
        QVERIFY(!finish(harness, store.editors().deleteDraftProfileAsync(u"work"_s)));
        text = store.lastActionMessage();
    } else if (write == "routerSave"_L1) {
        KorvaneRouterSettingsDraft draft = store.editors().routerDraft();
        draft.httpProxy = u"127.0.0.1:45001"_s;
        store.editors().setRouterDraft(draft);
        QVERIFY(!finish(harness, store.editors().saveRouterDraftAsync()));
        text = store.lastActionMessage();
    } else if (write == "logout"_L1) {
        finish(harness, store.logoutAsync(workProfile()));
        text = store.lastActionMessage();
    } else if (write == "tunnelStart"_L1) {
        finish(harness, store.setTunnelEnabled(u"web"_s, true));
        text = store.lastActionMessage();
    } else if (write == "tunnelDelete"_L1) {
        finish(harness, store.deleteTunnel(u"web"_s));
        text = store.lastActionMessage();
    } else {
        text = finish(harness, store.deletePublication(u"docs"_s)).message();
    }
    QCOMPARE(text, shown);
    // The filter keeps the log lines that contain the parser's words, so they may stand anywhere
    // in a line.
    const QStringList logged = harness.messages().filter(parserWords);
    QVERIFY2(!logged.isEmpty(), qPrintable(harness.messages().join(u'\n')));
}

void TestKorvaneStoreOperations::savesStartFromTheDocumentHeldNow_data()
{
    QTest::addColumn<QString>("write");
    // The profiles in the document written: "work" and "home", and what the write changed.
    QTest::addColumn<QStringList>("written");
    // Compared as a whole list with the keys of the document sent, so the order in these rows
    // matters as well as the names.
    QTest::newRow("profile save") << u"profileSave"_s << QStringList{u"home"_s, u"work"_s};
    QTest::newRow("router settings save") << u"routerSave"_s << QStringList{u"home"_s, u"work"_s};
    QTest::newRow("profile creation") << u"profileCreate"_s << QStringList{u"fresh"_s, u"home"_s, u"work"_s};
    // "work" is the profile deleted, while "home", which the store had not read before this write,
    // has to remain.
    QTest::newRow("profile deletion") << u"profileDelete"_s << QStringList{u"home"_s};
}

// Since the last refresh the service's document gained a profile "lab" in a form this version
// cannot read (every read of it now fails), and later, readable again, a profile "home" made in
// another client. A write applies its change to the document as the service holds it now: while
// that cannot be read nothing is written and the draft stays; once it can, "home" survives.
void TestKorvaneStoreOperations::savesStartFromTheDocumentHeldNow()
{
    QFETCH(QString, write);
    QFETCH(QStringList, written);
    // One failure serves every read of the document in the first half of the test, both the
    // refresh and the read the write makes itself.
    const auto unreadable = std::unexpected(KorvaneAPIFailure::decoding({u"Profiles.lab.Port: not an integer"_s}));
    const QString notRead = u"Korvane couldn't read the current settings from its local service, so nothing was saved: "
                            "saving now could overwrite changes made elsewhere. Korvane couldn't read the response "
                            "from its local service."_s;
    Harness harness;
    harness.api->serveOnline({workProfile()});
    harness.api->saveConfigEndpoint.result = KorvaneAPIResult<void>{};
    KorvaneStore& store = harness.build();
    finish(harness, store.refresh());
    QVERIFY(store.editableConfig()->profiles.contains(u"work"_s));
    // The document as it will be held later: what the store knows now, plus "home". It is prepared
    // here but served only in the second half.
    KorvaneEditableConfig heldNow = *store.editableConfig();
    heldNow.profiles.insert(u"home"_s, KorvaneEditableProfile{});
    heldNow.profiles[u"home"_s].suffixes = {u"home.ts.net"_s};

    KorvaneProfileDraft profileDraft = store.editors().profileDraft();
    profileDraft.displayName = u"Office"_s;
    profileDraft.suffixesText = u".work.ts.net"_s;
    KorvaneRouterSettingsDraft routerDraft = store.editors().routerDraft();
    routerDraft.httpProxy = u"127.0.0.1:45001"_s;
    KorvaneProfileDraft created = KorvaneProfileDraft::empty(2);
    created.name = u"fresh"_s;
    created.suffixesText = u".fresh.ts.net"_s;
    // Both drafts are put in place before the failing refresh, so the checks after the refusal
    // also show that neither the refresh nor the refused write reset them.
    store.editors().setProfileDraft(profileDraft);
    store.editors().setRouterDraft(routerDraft);
    // Tries the write; what it says, and whether it saved.
    const auto attempt = [&]() -> std::pair<QString, bool> {
        // The two kinds of result are brought to one shape here: saves and deletion return a bool
        // and leave their sentence in the store, whereas creation returns the sentence of its
        // refusal, or nothing if it worked.
        if (write == "profileSave"_L1) {
            const bool saved = finish(harness, store.editors().saveProfileDraftAsync());
            return {store.lastActionMessage(), saved};
        }
        if (write == "routerSave"_L1) {
            const bool saved = finish(harness, store.editors().saveRouterDraftAsync());
            return {store.lastActionMessage(), saved};
        }
        if (write == "profileCreate"_L1) {
            const std::optional<QString> refused = finish(harness, store.editors().createProfileAsync(created));
            return {refused.value_or(QString()), !refused};
        }
        const bool deleted = finish(harness, store.editors().deleteDraftProfileAsync(u"work"_s));
        return {store.lastActionMessage(), deleted};
    };

    // The unreadable document turns the service state into an error. The write is tried all the
    // same, and what stops it is the failure of its own read.
    harness.api->editableConfig.result = unreadable;
    finish(harness, store.refresh());
    QCOMPARE(store.serviceState(), KorvaneServiceState::error(KorvaneServiceState::unreadableAnswerMessage()));
    const auto [refusal, wrote] = attempt();
    QVERIFY(!wrote);
    QCOMPARE(refusal, notRead);
    // The refusal has to come before the request: not even a document that the service might have
    // turned down is sent.
    QVERIFY(harness.api->savedDocuments.isEmpty());
    QVERIFY(!store.isSavingSettings());
    QCOMPARE(store.editors().profileDraft(), profileDraft);
    QCOMPARE(store.editors().routerDraft(), routerDraft);
    // The sentence shown leaves out the cause, so the log has to carry it. The word before
    // "failed" depends on the kind of write, and any of the three is accepted.
    const QString logged = harness.messages().last();
    QVERIFY2(logged.contains(u"] save failed: "_s) || logged.contains(u"] create failed: "_s)
                 || logged.contains(u"] delete failed: "_s),
             qPrintable(logged));
    QVERIFY(logged.endsWith(u"Profiles.lab.Port: not an integer"_s));

    // Readable again, now with "home" in it; no refresh has read it yet.
    harness.api->editableConfig.result = heldNow;
    // No refresh has run in between, so the store's own copy still lacks "home". A write built
    // from that copy would delete the profile; only a fresh read just before writing keeps it.
    const auto [message, saved] = attempt();
    QVERIFY2(saved, qPrintable(message));
    QCOMPARE(harness.api->savedDocuments.size(), 1);
    const KorvaneEditableConfig sent = harness.api->savedDocuments.constFirst();
    QCOMPARE(sent.profiles.keys(), written);
    // Having the name is not enough: the profile has to arrive with its suffix, as it was held.
    QCOMPARE(sent.profiles.value(u"home"_s), heldNow.profiles.value(u"home"_s));
    if (write == "profileSave"_L1)
        QCOMPARE(sent.profiles.value(u"work"_s).displayName, u"Office"_s);
    if (write == "routerSave"_L1)
        QCOMPARE(sent.router.httpProxy, u"127.0.0.1:45001"_s);
}

void TestKorvaneStoreOperations::savesKeepWhatChangedElsewhere_data()
{
    QTest::addColumn<QString>("form");
    // The field another program changed after the form was loaded.
    QTest::addColumn<QString>("changedElsewhere");
    // Whether a refresh read the changed document before the save.
    QTest::addColumn<bool>("refreshedSince");
    // The profile's name as the user saves it.
    QTest::addColumn<QString>("savedAs");
    // The router rows leave the last column empty because only profiles have a name to save under.
    QTest::newRow("router: a setting the user left") << u"router"_s << u"SOCKS5Proxy"_s << false << QString();
    QTest::newRow("router: a setting the user left, read by a refresh") << u"router"_s << u"SOCKS5Proxy"_s << true << QString();
    // The one conflict among the router rows: both sides changed the HTTP proxy, 47001 elsewhere
    // and 45001 by the user, and the user's port is the one written.
    QTest::newRow("router: the setting the user changed") << u"router"_s << u"HTTPProxy"_s << false << QString();
    QTest::newRow("router: another section") << u"router"_s << u"Security"_s << false << QString();
    QTest::newRow("profile: a field the user left") << u"profile"_s << u"Hostname"_s << false << u"work"_s;
    QTest::newRow("profile: a field the user left, read by a refresh") << u"profile"_s << u"Suffixes"_s << true << u"work"_s;
    // A rename together with a change elsewhere: the route setting made under "work" has to move
    // along to "office".
    QTest::newRow("profile: a field the user left, renamed") << u"profile"_s << u"AcceptRoutes"_s << false << u"office"_s;
    QTest::newRow("profile: the field the user changed") << u"profile"_s << u"DisplayName"_s << false << u"work"_s;
    // The editor has no field for this value, so a save that rebuilt the profile from the form
    // alone would lose it.
    QTest::newRow("profile: a field the editor does not show") << u"profile"_s << u"AuthKeyEnv"_s << true << u"work"_s;
}

// The form was loaded; then another program changed one field of the document, and the user
// changed the HTTP proxy or the profile's display name. The save writes the user's change onto
// the document as the service holds it now: the other change stays, except where the user
// changed the same field (the user's value is written).
void TestKorvaneStoreOperations::savesKeepWhatChangedElsewhere()
{
    QFETCH(QString, form);
    QFETCH(QString, changedElsewhere);
    QFETCH(bool, refreshedSince);
    QFETCH(QString, savedAs);
    Harness harness;
    harness.api->serveOnline({workProfile()});
    harness.api->saveConfigEndpoint.result = KorvaneAPIResult<void>{};
    // Replaces the document that serveOnline() set up, so that every field the form is loaded from
    // is known here.
    KorvaneEditableConfig loaded = KorvaneEditableConfig::emptyForFirstProfile();
    loaded.profiles.insert(u"work"_s, editableWork());
    harness.api->editableConfig.result = loaded;
    KorvaneStore& store = harness.build();
    finish(harness, store.refresh());
    QCOMPARE(store.editableConfig(), std::optional(loaded));
    QCOMPARE(store.editors().profileDraft().originalName, std::optional(u"work"_s));

    KorvaneEditableConfig heldNow = loaded;
    // The reference points into heldNow, so the changes through it are made before heldNow is
    // copied into the fake service below.
    KorvaneEditableProfile& elsewhere = heldNow.profiles[u"work"_s];
    if (changedElsewhere == "SOCKS5Proxy"_L1)
        heldNow.router.socks5Proxy = u"127.0.0.1:47002"_s;
    else if (changedElsewhere == "HTTPProxy"_L1)
        heldNow.router.httpProxy = u"127.0.0.1:47001"_s;
    else if (changedElsewhere == "Security"_L1)
        heldNow.security.allowIPLiterals = true;
    else if (changedElsewhere == "Hostname"_L1)
        elsewhere.hostname = u"mac-work-2"_s;
    else if (changedElsewhere == "Suffixes"_L1)
        elsewhere.suffixes = {u"work.ts.net"_s, u"corp.ts.net"_s};
    else if (changedElsewhere == "AcceptRoutes"_L1)
        elsewhere.acceptRoutes = true;
    else if (changedElsewhere == "DisplayName"_L1)
        elsewhere.displayName = u"Work (shared)"_s;
    else if (changedElsewhere == "AuthKeyEnv"_L1)
        elsewhere.authKeyEnv = u"WORK_AUTH_KEY"_s;
    else
        QFAIL("unknown field");

    if (form == "router"_L1) {
        KorvaneRouterSettingsDraft draft = store.editors().routerDraft();
        draft.httpProxy = u"127.0.0.1:45001"_s;
        store.editors().setRouterDraft(draft);
    } else {
        KorvaneProfileDraft draft = store.editors().profileDraft();
        // The user's single change. Everything else in the draft still has the value it was loaded
        // with, which is how the save can tell which fields the user left.
        draft.displayName = u"Office"_s;
        draft.name = savedAs;
        store.editors().setProfileDraft(draft);
    }
    harness.api->editableConfig.result = heldNow;
    if (refreshedSince) {
        finish(harness, store.refresh());
        QCOMPARE(store.editableConfig(), std::optional(heldNow));
    }

    // Starts from the document held by the service, not from the one loaded, and adds only the
    // user's change. In the "Hostname" row this gives the display name "Office" together with the
    // hostname "mac-work-2".
    KorvaneEditableConfig expected = heldNow;
    if (form == "router"_L1) {
        expected.router.httpProxy = u"127.0.0.1:45001"_s;
    } else {
        // Taking the profile out and inserting it under the saved name covers both cases: "work"
        // goes back where it was, and "office" replaces it.
        KorvaneEditableProfile profile = expected.profiles.take(u"work"_s);
        profile.displayName = u"Office"_s;
        expected.profiles.insert(savedAs, profile);
    }
    // The save reads the document held now; the refresh after it reads what it wrote.
    harness.api->editableConfig.queued = {heldNow};
    harness.api->editableConfig.result = expected;
    const bool saved = form == "router"_L1 ? finish(harness, store.editors().saveRouterDraftAsync())
                                           : finish(harness, store.editors().saveProfileDraftAsync());
    QVERIFY2(saved, qPrintable(store.lastActionMessage()));
    QCOMPARE(harness.api->savedDocuments.size(), 1);
    // Whole documents are compared, so a field lost or altered by accident fails here too, not
    // only the two fields of the row.
    QCOMPARE(harness.api->savedDocuments.constFirst(), expected);
    // The form shows what was written, with nothing left to save.
    if (form == "router"_L1) {
        QCOMPARE(store.editors().routerDraft(), KorvaneRouterSettingsDraft::fromRouter(expected.router));
        QVERIFY(!store.editors().routerDraftHasChanges());
    } else {
        QCOMPARE(store.editors().profileDraft().name, savedAs);
        QVERIFY(!store.editors().profileDraftHasChanges());
    }
}

void TestKorvaneStoreOperations::profileDraftChanges()
{
    // Goes through what counts as an unsaved change in the profile editor, starting without any
    // document.
    Harness harness;
    KorvaneStore& store = harness.build();
    // No document: nothing to compare with.
    QVERIFY(!store.editors().profileDraftHasChanges());

    KorvaneEditableConfig document = KorvaneEditableConfig::emptyForFirstProfile();
    KorvaneEditableProfile work;
    work.displayName = u"Work"_s;
    work.icon = u"briefcase.fill"_s;
    work.color = u"green"_s;
    work.suffixes = {u".work.ts.net"_s};
    document.profiles.insert(u"work"_s, work);
    // The document is planted directly, with no refresh, and editProfile() then loads the draft
    // from it.
    Access::setEditableConfig(store, document);
    store.editors().editProfile(u"work"_s);
    QVERIFY(!store.editors().profileDraftHasChanges());

    KorvaneProfileDraft draft = store.editors().profileDraft();
    draft.name = u" work "_s; // the same name once trimmed
    store.editors().setProfileDraft(draft);
    QVERIFY(!store.editors().profileDraftHasChanges());
    draft.name = u"work2"_s;
    store.editors().setProfileDraft(draft);
    QVERIFY(store.editors().profileDraftHasChanges());
    draft.name = u"work"_s;
    // A draft that cannot be turned into a profile cannot be compared field by field, yet it still
    // counts as changed, so the invalid input is not treated as nothing to save.
    draft.suffixesText.clear(); // fails validation
    store.editors().setProfileDraft(draft);
    QVERIFY(store.editors().profileDraftHasChanges());

    // A new profile has no saved counterpart, so it counts as changed from the start, before
    // anything is typed.
    store.editors().startAddingProfile();
    QVERIFY(store.editors().profileDraftHasChanges());
}

void TestKorvaneStoreOperations::editorsMeetChangesElsewhere_data()
{
    QTest::addColumn<QString>("editor");
    // What another client did between the editor's load and its save.
    QTest::addColumn<QString>("elsewhere");
    // The cases are crossed with the editors they make sense for: 7 rows for the router, 10 for
    // the profile, 7 for the tunnel and 6 for the publication, 30 in all. The texts choose the
    // branch in the test, so both places have to agree to the letter.
    for (const QString& editor : {u"router"_s, u"profile"_s, u"tunnel"_s, u"publication"_s}) {
        QStringList cases{u"changed a field the user left"_s, u"changed the field the user changed"_s};
        // The router settings are a single block that always exists, so they cannot be deleted or
        // renamed.
        if (editor != "router"_L1)
            cases << u"deleted the item"_s << u"renamed the item"_s
                  << u"renamed the item, another made under its name"_s;
        if (editor == "tunnel"_L1 || editor == "publication"_L1)
            cases << u"moved to another profile, later given another target"_s;
        if (editor == "tunnel"_L1)
            cases << u"changed a field the user left, the save got no answer"_s;
        // These cases need an editor that the store itself owns and updates on refresh. Tunnel and
        // publication editors are sessions held by their caller.
        if (editor == "router"_L1 || editor == "profile"_L1)
            cases << u"changed a field written by a save the user typed past"_s << u"changed a field, editor untouched"_s
                  << u"changed a field, editor untouched, another editor saved"_s
                  << u"changed a field the user left, shown in the edited form"_s
                  << u"changed a field the user left, shown, the user typed the old value back"_s;
        for (const QString& each : cases)
            QTest::newRow(qPrintable(editor + u": "_s + each)) << editor << each;
    }
}

// Another client changes the configuration while an editor is open. A save lays only the user's
// changes onto what the service holds now, never brings back or doubles an item deleted or
// renamed elsewhere, nor writes into another item made under its name (a profile with another
// state folder, a tunnel or publication with another profile and target), and measures a second
// save against what the first one sent; an editor the user has not changed follows the service
// and holds nothing unsaved, and one the user changed shows what the service holds in every
// field the user left, names those fields, and saves what it shows.
void TestKorvaneStoreOperations::editorsMeetChangesElsewhere()
{
    QFETCH(QString, editor);
    QFETCH(QString, elsewhere);
    const bool router = editor == "router"_L1;
    const bool profile = editor == "profile"_L1;
    // These flags hide the helper functions of the same names, which is why the test data
    // namespace is spelled out where a tunnel or profile is built below.
    const bool tunnel = editor == "tunnel"_L1;

    KorvaneEditableConfig loaded = KorvaneEditableConfig::emptyForFirstProfile();
    KorvaneEditableProfile work = editableWork();
    // The profile editor does not show this field. It is checked on every profile write, in sent()
    // below.
    work.authKeyEnv = u"WORK_AUTH_KEY"_s;
    loaded.profiles.insert(u"work"_s, work);
    // The tunnel and the publication stand for what the service lists. The cases below change
    // these very variables and serve them again.
    KorvaneTunnel git = KorvaneStoreTestData::tunnel(u"git"_s, u"listening"_s);
    git.displayName = u"Git"_s;
    git.profile = u"work"_s;
    git.target = u"git.work.ts.net:22"_s;
    KorvanePublication docs = publication(u"docs"_s, u"listening"_s);
    docs.displayName = u"Docs"_s;
    docs.profile = u"work"_s;
    docs.target = u"127.0.0.1:8080"_s;
    docs.port = 443;

    Harness harness;
    harness.api->serveOnline({workProfile()}, {git}, {docs});
    harness.api->editableConfig.result = loaded;
    harness.api->saveConfigEndpoint.result = KorvaneAPIResult<void>{};
    KorvaneStore& store = harness.build();
    finish(harness, store.refresh());
    QCOMPARE(store.editors().profileDraft().originalName, std::optional(u"work"_s));
    // A session is opened from the item as listed now and remembers it, so a later save can tell
    // the user's changes from those made elsewhere.
    KorvaneTunnelEditorSession tunnelEditor = korvaneTunnelEditorSession(KorvaneTunnelDraft(store.tunnels().constFirst()));
    KorvanePublicationEditorSession publicationEditor =
        korvanePublicationEditorSession(KorvanePublicationDraft(store.publications().constFirst()));

    // The user's field (A) and one the user leaves (B), in each editor.
    const auto type = [&](const QString& a, const std::optional<QString>& b = std::nullopt) {
        // Starts from the editor's current draft each time, so fields that a refresh has updated
        // in between are kept. The second value is used for the router and the profile only.
        if (router) {
            KorvaneRouterSettingsDraft draft = store.editors().routerDraft();
            draft.httpProxy = a;
            if (b)
                draft.socks5Proxy = *b;
            store.editors().setRouterDraft(draft);
        } else if (profile) {
            KorvaneProfileDraft draft = store.editors().profileDraft();
            draft.displayName = a;
            if (b)
                draft.hostname = *b;
            store.editors().setProfileDraft(draft);
        } else if (tunnel) {
            KorvaneTunnelDraft draft = tunnelEditor.draft();
            draft.displayName = a;
            tunnelEditor.edit(draft);
        } else {
            KorvanePublicationDraft draft = publicationEditor.draft();
            draft.displayName = a;
            publicationEditor.edit(draft);
        }
    };
    // What the service holds, changed as another client changes it.
    KorvaneEditableConfig heldNow = loaded;
    // An empty argument leaves that field alone. Calling it with two empty ones just publishes
    // what the variables already hold, which one case below uses after changing the item's profile
    // directly.
    const auto changeElsewhere = [&](const std::optional<QString>& a, const std::optional<QString>& b) {
        if (router) {
            if (a)
                heldNow.router.httpProxy = *a;
            if (b)
                heldNow.router.socks5Proxy = *b;
        } else if (profile) {
            if (a)
                heldNow.profiles[u"work"_s].displayName = *a;
            if (b)
                heldNow.profiles[u"work"_s].hostname = *b;
        } else if (tunnel) {
            if (a)
                git.displayName = *a;
            if (b)
                git.target = *b;
        } else {
            if (a)
                docs.displayName = *a;
            if (b)
                docs.target = *b;
        }
        harness.api->editableConfig.result = heldNow;
        harness.api->tunnels.result = QList<KorvaneTunnel>{git};
        harness.api->publications.result = QList<KorvanePublication>{docs};
    };
    // Saves the editor; the sentence shown when nothing was saved.
    const auto save = [&]() -> std::optional<QString> {
        // Set anew for every save, so the list that the operation returns matches the items as
        // they stand at that moment.
        harness.api->tunnelOperation.result = QList<KorvaneTunnel>{git};
        harness.api->publicationOperation.result = QList<KorvanePublication>{docs};
        if (router)
            return finish(harness, store.editors().saveRouterDraftAsync()) ? std::nullopt
                                                                           : std::optional(store.lastActionMessage());
        if (profile)
            return finish(harness, store.editors().saveProfileDraftAsync()) ? std::nullopt
                                                                            : std::optional(store.lastActionMessage());
        if (tunnel)
            return finish(harness, store.saveTunnelDraft(tunnelEditor)).error;
        const KorvanePublicationActionResult result = finish(harness, store.savePublicationDraft(publicationEditor));
        return result.kind() == KorvanePublicationActionResult::Kind::success ? std::nullopt
                                                                                 : std::optional(result.message());
    };
    // Counts across all three kinds of write, so a save that went to the wrong endpoint would be
    // noticed as well.
    const auto writes = [&] {
        return harness.api->savedDocuments.size() + harness.api->tunnelsSaved.size() + harness.api->publicationsSaved.size();
    };
    // The user's field and the left one, as the last save sent them.
    const auto sent = [&]() -> std::pair<QString, QString> {
        if (router)
            return {harness.api->savedDocuments.constLast().router.httpProxy,
                    harness.api->savedDocuments.constLast().router.socks5Proxy};
        if (profile) {
            // If the hidden field was lost, an empty pair is returned, which matches none of the
            // expected values and fails the comparison.
            const KorvaneEditableProfile written = harness.api->savedDocuments.constLast().profiles.value(u"work"_s);
            // Nothing the editor does not show is lost.
            if (written.authKeyEnv != u"WORK_AUTH_KEY"_s)
                return {};
            return {written.displayName, written.hostname};
        }
        if (tunnel)
            return {harness.api->tunnelsSaved.constLast().displayName, harness.api->tunnelsSaved.constLast().target};
        return {harness.api->publicationsSaved.constLast().displayName, harness.api->publicationsSaved.constLast().target};
    };
    // Values for field A (the user's) and B (left) per editor.
    const QString userA = router ? u"127.0.0.1:45001"_s : u"Office"_s;
    const QString otherA = router ? u"127.0.0.1:47001"_s : u"Shared"_s;
    const QString otherB = router ? u"127.0.0.1:47002"_s
        : profile                 ? u"mac-work-2"_s
        : tunnel                  ? u"git2.work.ts.net:22"_s
                                  : u"127.0.0.1:9090"_s;

    if (elsewhere == "changed a field the user left"_L1 || elsewhere == "changed the field the user changed"_L1) {
        type(userA);
        const bool same = elsewhere == "changed the field the user changed"_L1;
        // The left field always changes elsewhere; the user's own field changes only in the
        // conflict case. For the profile, "Office" typed over "Work" against "Shared" elsewhere,
        // with the hostname moved to "mac-work-2", has to send "Office" and "mac-work-2".
        changeElsewhere(same ? std::optional(otherA) : std::nullopt, otherB);
        const std::optional<QString> refused = save();
        QVERIFY2(!refused, qPrintable(refused.value_or(QString())));
        QCOMPARE(writes(), 1);
        QCOMPARE(sent(), std::pair(userA, otherB));
        return;
    }

    if (elsewhere == "deleted the item"_L1 || elsewhere == "renamed the item"_L1) {
        type(userA);
        const bool renamed = elsewhere == "renamed the item"_L1;
        if (profile) {
            // Taken out for both cases and put back under "moved" only for the rename, so in
            // either case nothing is left under the name the editor was opened with.
            const KorvaneEditableProfile moved = heldNow.profiles.take(u"work"_s);
            if (renamed)
                heldNow.profiles.insert(u"moved"_s, moved);
        }
        // Left empty for a deletion. After a rename the lists hold the same item under its new
        // name, and the save must not follow it there.
        QList<KorvaneTunnel> tunnels;
        QList<KorvanePublication> publications;
        if (renamed) {
            git.name = u"moved"_s;
            docs.name = u"moved"_s;
            tunnels = {git};
            publications = {docs};
        }
        harness.api->editableConfig.result = heldNow;
        harness.api->tunnels.result = tunnels;
        harness.api->publications.result = publications;
        const QString kept = profile ? store.editors().profileDraft().displayName : QString();
        const std::optional<QString> refused = save();
        // The refusal names the item as it was loaded, not by the "Office" the user typed, which
        // exists nowhere but in the draft.
        const QString shown = profile ? u"Work"_s : tunnel ? u"Git"_s : u"Docs"_s;
        QCOMPARE(refused, std::optional(u"\u201C"_s + shown
                                        + u"\u201D is no longer in Korvane's configuration: it was deleted or renamed "
                                          "elsewhere. Nothing was saved."_s));
        QCOMPARE(writes(), 0);
        if (profile) {
            // The draft stays, with its edits, and still counts as unsaved.
            QCOMPARE(store.editors().profileDraft().displayName, kept);
            QVERIFY(store.editors().draftHoldsUnsavedEdits());
            QVERIFY(!store.routerNeedsRestart());
        }
        return;
    }

    if (elsewhere == "renamed the item, another made under its name"_L1) {
        type(userA);
        if (profile) {
            heldNow.profiles.insert(u"moved"_s, heldNow.profiles.take(u"work"_s));
            KorvaneEditableProfile other = editableWork();
            other.displayName = u"Other work"_s;
            other.suffixes = {u"other.ts.net"_s};
            // The different state folder is what marks this profile as another one. A changed
            // display name or suffix alone could be an edit of the same profile.
            other.stateDir = u"/srv/korvane/work-2"_s;
            heldNow.profiles.insert(u"work"_s, other);
        }
        KorvaneTunnel movedGit = git;
        movedGit.name = u"moved"_s;
        KorvaneTunnel otherGit = git;
        // Profile and target differ together, which makes this another tunnel. The next case shows
        // an item that changes both one after the other and is still the same.
        otherGit.profile = u"home"_s;
        otherGit.target = u"git.home.ts.net:22"_s;
        KorvanePublication movedDocs = docs;
        movedDocs.name = u"moved"_s;
        KorvanePublication otherDocs = docs;
        otherDocs.profile = u"home"_s;
        otherDocs.target = u"127.0.0.1:9999"_s;
        harness.api->editableConfig.result = heldNow;
        harness.api->tunnels.result = QList<KorvaneTunnel>{movedGit, otherGit};
        harness.api->publications.result = QList<KorvanePublication>{movedDocs, otherDocs};
        // save() uses these variables for the answer of the operation, so they have to be the
        // items that now carry the old name.
        git = otherGit;
        docs = otherDocs;
        const QString shown = profile ? u"Work"_s : tunnel ? u"Git"_s : u"Docs"_s;
        const QString gone = u"\u201C"_s + shown
            + u"\u201D is no longer in Korvane's configuration: it was deleted or renamed elsewhere."_s;
        if (profile) {
            // Before any save, the refresh that reads it shows the editor's profile as gone,
            // with the user's input as it was.
            finish(harness, store.refresh());
            QCOMPARE(store.editors().profileDraftGoneNotice(), std::optional(gone));
            QCOMPARE(store.editors().profileDraft().displayName, userA);
            // The form keeps the suffix it was loaded with; "other.ts.net" from the new profile of
            // that name must not be filled in.
            QCOMPARE(store.editors().profileDraft().suffixesText, u"work.ts.net"_s);
            QVERIFY(store.editors().draftHoldsUnsavedEdits());
            // Only one of the two notices applies: fields of a different profile are not changes
            // to this one.
            QVERIFY(store.editors().profileDraftChangedElsewhereNotice().isEmpty());
        }
        const std::optional<QString> refused = save();
        QCOMPARE(refused, std::optional(gone + u" Nothing was saved."_s));
        QCOMPARE(writes(), 0);
        if (profile)
            QVERIFY(store.editors().draftHoldsUnsavedEdits());
        return;
    }

    if (elsewhere == "moved to another profile, later given another target"_L1) {
        // The open editor follows each read of the list, as its sheet does: the item is the one it
        // followed, not another one made under its name, though both its profile and its target
        // differ from what the editor was opened with.
        const auto follow = [&] {
            // A failed check in here leaves only this lambda, but Qt Test still records the
            // failure against the running row.
            finish(harness, store.refresh());
            if (tunnel) {
                KorvaneTunnelDraft shown = tunnelEditor.draft();
                QVERIFY(!tunnelEditor.followListed(store.tunnels(), shown, [](const KorvaneTunnel& item) {
                    return korvaneTunnelEditorSession(KorvaneTunnelDraft(item));
                }));
            } else {
                KorvanePublicationDraft shown = publicationEditor.draft();
                QVERIFY(!publicationEditor.followListed(store.publications(), shown, [](const KorvanePublication& item) {
                    return korvanePublicationEditorSession(KorvanePublicationDraft(item));
                }));
            }
        };
        type(userA);
        // The item is about to move to "home", so that profile has to be listed too.
        harness.api->profiles.result = QList<KorvaneProfile>{workProfile(), KorvaneStoreTestData::profile(u"home"_s, true)};
        git.profile = u"home"_s;
        docs.profile = u"home"_s;
        changeElsewhere(std::nullopt, std::nullopt);
        follow();
        // For the tunnel the reads go from work with git.work.ts.net:22, to home with the same
        // target, to home with git2.work.ts.net:22. The last shares neither value with what the
        // editor opened, but it differs from the read before it only in the target.
        changeElsewhere(std::nullopt, otherB);
        follow();
        const std::optional<QString> refused = save();
        QVERIFY2(!refused, qPrintable(refused.value_or(QString())));
        QCOMPARE(writes(), 1);
        QCOMPARE(sent(), std::pair(userA, otherB));
        return;
    }

    if (elsewhere == "changed a field the user left, the save got no answer"_L1) {
        type(userA);
        changeElsewhere(std::nullopt, otherB);
        // The save reads that list and gets no answer, though the service carried it out: the
        // refresh after it lists the tunnel as the save sent it, the other client's target kept.
        KorvaneTunnel applied = git;
        applied.displayName = userA;
        // The queued list answers the read inside the save, which still shows the old display
        // name; the standing result answers the refresh that follows.
        harness.api->tunnels.queued = {QList<KorvaneTunnel>{git}};
        harness.api->tunnels.result = QList<KorvaneTunnel>{applied};
        // The save is called directly here, because the save() helper would replace this failure
        // with a successful answer.
        harness.api->tunnelOperation.result = std::unexpected(KorvaneAPIFailure::noAnswer());
        const KorvaneStore::TunnelSaveResult result = finish(harness, store.saveTunnelDraft(tunnelEditor));
        QCOMPARE(sent(), std::pair(userA, otherB));
        // The three fields go together: the tunnel counts as saved because the list read
        // afterwards shows it, the missing answer is still reported, and the error text tells the
        // user both.
        QVERIFY(result.tunnelSaved);
        QVERIFY(result.unanswered);
        QCOMPARE(result.error, std::optional(KorvaneTunnelErrorMessage::savedWithoutAnswer));
        // Asked separately with the draft and the tunnel that was sent, the store comes to the
        // same conclusion from its refreshed list.
        QCOMPARE(store.unansweredTunnelSave(tunnelEditor.draft(), harness.api->tunnelsSaved.constLast()),
                 KorvaneStore::UnansweredTunnelSave::saved);
        return;
    }

    // A prefix match, because two rows share this branch and part only shortly before the save.
    if (elsewhere.startsWith(u"changed a field the user left, shown"_s)) {
        type(userA);
        changeElsewhere(std::nullopt, otherB);
        finish(harness, store.refresh());
        // The field the user left shows what the service holds now; the user's own stays, as an
        // unsaved change, and the notice names the field that changed.
        const QString shownB =
            router ? store.editors().routerDraft().socks5Proxy : store.editors().profileDraft().hostname;
        const QString shownA =
            router ? store.editors().routerDraft().httpProxy : store.editors().profileDraft().displayName;
        QCOMPARE(shownB, otherB);
        QCOMPARE(shownA, userA);
        // The refresh updates the field the user left without making the form look saved: the
        // user's own field is still pending.
        QVERIFY(router ? store.editors().routerDraftHasChanges() : store.editors().draftHoldsUnsavedEdits());
        const auto notice = [&] {
            return router ? store.editors().routerDraftChangedElsewhereNotice()
                          : store.editors().profileDraftChangedElsewhereNotice();
        };
        QCOMPARE(notice(), u"Changed elsewhere while you were editing: "_s
                               + (router ? u"SOCKS5 proxy"_s : u"Router Hostname"_s)
                               + u". The form shows the new values; your changes stay."_s);
        // A later refresh with nothing new keeps the notice.
        finish(harness, store.refresh());
        QVERIFY(!notice().isEmpty());
        QString typedB = otherB;
        if (elsewhere.endsWith(u"the user typed the old value back"_s)) {
            // The user puts back the value the form was loaded with: that is the user's change now.
            typedB = router ? KorvaneRouterSettingsDraft::fromRouter(loaded.router).socks5Proxy : loaded.profiles.value(u"work"_s).hostname;
            type(userA, typedB);
        }
        // A save writes what the form shows, and the notice ends with it.
        const std::optional<QString> refused = save();
        QVERIFY2(!refused, qPrintable(refused.value_or(QString())));
        QCOMPARE(writes(), 1);
        QCOMPARE(sent(), std::pair(userA, typedB));
        QVERIFY(notice().isEmpty());
        return;
    }

    if (elsewhere == "changed a field written by a save the user typed past"_L1) {
        type(userA);
        // The user types into field B while the save is on its way.
        harness.api->saveConfigEndpoint.hold = true;
        // keep() is used without finish(), because the save has to remain unfinished while the
        // user goes on typing. The result stays empty until the endpoint is released.
        std::optional<bool> first;
        auto firstSave =
            keep(router ? store.editors().saveRouterDraftAsync() : store.editors().saveProfileDraftAsync(), first);
        Harness::settle();
        // The first document has left with the user's first change before the second one is typed,
        // so it cannot contain the second.
        QCOMPARE(harness.api->savedDocuments.size(), 1);
        const QString typedB = router ? u"127.0.0.1:45002"_s : u"mac-office"_s;
        type(userA, typedB);
        // The fake service does not apply what it receives, so the document sent is made the one
        // held, for the refresh after the save and for the next change.
        heldNow = harness.api->savedDocuments.constLast();
        harness.api->editableConfig.result = heldNow;
        // Switched off before the release, so the second save further down is not parked as well.
        harness.api->saveConfigEndpoint.hold = false;
        harness.api->saveConfigEndpoint.release();
        harness.advance(5s);
        QCOMPARE(first, std::optional(true));
        // The first save succeeded, but the field typed while it was under way was not part of it
        // and must still count as unsaved.
        QVERIFY(router ? store.editors().routerDraftHasChanges() : store.editors().draftHoldsUnsavedEdits());
        // Then another client changes the field the first save wrote.
        changeElsewhere(otherA, std::nullopt);
        const std::optional<QString> refused = save();
        QVERIFY2(!refused, qPrintable(refused.value_or(QString())));
        QCOMPARE(harness.api->savedDocuments.size(), 2);
        // The user's first value was already saved and has not been touched since, so it is no
        // longer the user's change: the later value from elsewhere stays. Only the field typed
        // during the first save is laid on top. For the profile that sends "Shared" and
        // "mac-office".
        QCOMPARE(sent(), std::pair(otherA, typedB));
        return;
    }

    // The editor holds nothing the user typed; the service changes underneath it.
    QVERIFY(elsewhere.startsWith(u"changed a field, editor untouched"_s));
    changeElsewhere(std::nullopt, otherB);
    // Two ways for the change to reach the untouched editor: through the other editor's save,
    // which reads the document first, or through a plain refresh.
    if (elsewhere.endsWith(u"another editor saved"_s)) {
        // A write of the other editor reads the changed document, and stores it.
        if (router) {
            KorvaneProfileDraft draft = store.editors().profileDraft();
            draft.displayName = u"Office"_s;
            store.editors().setProfileDraft(draft);
        } else {
            KorvaneRouterSettingsDraft draft = store.editors().routerDraft();
            draft.httpProxy = u"127.0.0.1:45001"_s;
            store.editors().setRouterDraft(draft);
        }
        // The editor used here is the one not under test, so the editor under test still holds no
        // input from the user.
        QVERIFY(router ? finish(harness, store.editors().saveProfileDraftAsync())
                       : finish(harness, store.editors().saveRouterDraftAsync()));
        // What the service holds after that write, for the refresh that follows it.
        heldNow = harness.api->savedDocuments.constLast();
        harness.api->editableConfig.result = heldNow;
    } else {
        finish(harness, store.refresh());
    }
    // An untouched editor takes over the new value and is measured against it. Had it kept the old
    // one, it would seem to hold an edit, and the next save would undo the other client's change.
    if (router) {
        QCOMPARE(store.editors().routerDraft().socks5Proxy, otherB);
        QVERIFY(!store.editors().routerDraftHasChanges());
        QVERIFY(!store.editors().routerDraftHoldsUnsentChanges());
    } else {
        QCOMPARE(store.editors().profileDraft().hostname, otherB);
        QVERIFY(!store.editors().profileDraftHasChanges());
        QVERIFY(!store.editors().draftHoldsUnsavedEdits());
        QVERIFY(!store.editors().draftHoldsUnsentEdits());
    }
}

// --- Tunnels and publications --------------------------------------------------------------

void TestKorvaneStoreOperations::operationsWinOverAnOlderRefresh()
{
    // A refresh that began before an operation can finish after it. Its lists are then older than
    // what the operation brought back and must not replace it.
    Harness harness;
    harness.api->serveOnline({workProfile()}, {tunnel(u"old"_s, u"listening"_s)}, {publication(u"old"_s, u"listening"_s)});
    harness.api->tunnels.hold = true;
    harness.api->publications.hold = true;
    KorvaneStore& store = harness.build();
    auto refresh = store.refresh();
    // Gets the refresh as far as its held list reads, so that they are really under way before the
    // operations start.
    Harness::settle();

    // While the refresh waits for its reads, a tunnel is saved (its own read of the list answers)
    // and a publication switch refused.
    const QList<KorvaneTunnel> saved{tunnel(u"new"_s, u"starting"_s)};
    harness.api->tunnelOperation.result = saved;
    // Clearing the flag lets new calls through at once, while the read that is already waiting
    // stays parked until release(). That is how the save can finish before the older refresh.
    harness.api->tunnels.hold = false;
    KorvaneTunnelDraft draft;
    draft.name = u"new"_s;
    draft.profile = u"work"_s;
    draft.target = u"db.work.ts.net:5432"_s;
    QCOMPARE(finish(harness, store.saveTunnelDraft(draft)).error, std::nullopt);
    harness.api->publicationOperation.result =
        std::unexpected(KorvaneAPIFailure::service(KorvaneAPIError{u"could not be started: port busy"_s}));
    // A refused switch makes the store read the publications again. This single queued answer
    // carries its own name, so the list can be traced to that read.
    harness.api->publications.queued = {QList<KorvanePublication>{publication(u"reread"_s, u"error"_s)}};
    harness.api->publications.hold = false;
    const auto refused = finish(harness, store.setPublicationEnabled(u"docs"_s, true));
    QCOMPARE(refused.kind(), KorvanePublicationActionResult::Kind::failure);
    QCOMPARE(store.publications().constFirst().name, u"reread"_s);

    // Now the old refresh completes last. Neither list may go back to "old": the tunnels stay as
    // saved, the publications as read again after the refusal.
    harness.api->tunnels.release();
    harness.api->publications.release();
    finish(harness, std::move(refresh));
    QCOMPARE(store.tunnels(), saved);
    QCOMPARE(store.publications().constFirst().name, u"reread"_s);
}

void TestKorvaneStoreOperations::editorsKeepASwitchMadeMeanwhile_data()
{
    QTest::addColumn<bool>("tunnel");
    // Whether the item was switched off when its editor opened; the user then flips its switch.
    QTest::addColumn<bool>("offWhenOpened");
    // Each editor is tried in both directions, so a save that always wrote "on" or always wrote
    // "off" would fail one of its two rows.
    QTest::newRow("tunnel stopped") << true << false;
    QTest::newRow("tunnel started") << true << true;
    QTest::newRow("publication stopped") << false << false;
    QTest::newRow("publication started") << false << true;
}

// The tunnel and publication editors do not show whether the item is switched off: a start or
// stop while the editor is open is not undone when the user saves the editor's changes.
void TestKorvaneStoreOperations::editorsKeepASwitchMadeMeanwhile()
{
    QFETCH(bool, tunnel);
    QFETCH(bool, offWhenOpened);
    // The column name hides the tunnel() helper, hence the qualified call. The last argument is
    // the item's disabled state when the editor opens.
    KorvaneTunnel db = KorvaneStoreTestData::tunnel(u"db"_s, u"listening"_s, {}, offWhenOpened);
    db.profile = u"work"_s;
    db.target = u"db.work.ts.net:5432"_s;
    KorvanePublication docs = publication(u"docs"_s, u"listening"_s, {}, offWhenOpened);
    docs.profile = u"work"_s;
    docs.target = u"127.0.0.1:8080"_s;
    docs.port = 443;
    Harness harness;
    harness.api->serveOnline({workProfile()}, {db}, {docs});
    KorvaneStore& store = harness.build();
    finish(harness, store.refresh());
    // The drafts are made before the switch is flipped, so what they know of the disabled state is
    // out of date when they are saved.
    KorvaneTunnelDraft tunnelDraft(store.tunnels().constFirst());
    tunnelDraft.target = u"db.work.ts.net:6432"_s;
    KorvanePublicationDraft publicationDraft(store.publications().constFirst());
    publicationDraft.target = u"127.0.0.1:8081"_s;

    // From here on these describe the item after the switch, and both the answers of the
    // operations and the lists are taken from them.
    db.disabled = !offWhenOpened;
    docs.disabled = !offWhenOpened;
    harness.api->tunnelOperation.result = QList<KorvaneTunnel>{db};
    harness.api->publicationOperation.result = QList<KorvanePublication>{docs};
    // The service lists the switch from then on.
    harness.api->tunnels.result = QList<KorvaneTunnel>{db};
    harness.api->publications.result = QList<KorvanePublication>{docs};
    if (tunnel) {
        // An item that was off is switched on and the other way round. With offWhenOpened true the
        // call enables the tunnel, and the save that follows has to send disabled as false.
        finish(harness, store.setTunnelEnabled(u"db"_s, offWhenOpened));
        QCOMPARE(finish(harness, store.saveTunnelDraft(tunnelDraft)).error, std::nullopt);
        QCOMPARE(harness.api->tunnelsSaved.size(), 1);
        QCOMPARE(harness.api->tunnelsSaved.constFirst().target, u"db.work.ts.net:6432"_s);
        // Checked together with the target: the user's edit and the switch made meanwhile both
        // have to be in the one write.
        QCOMPARE(harness.api->tunnelsSaved.constFirst().disabled, !offWhenOpened);
    } else {
        finish(harness, store.setPublicationEnabled(u"docs"_s, offWhenOpened));
        const KorvanePublicationActionResult saved = finish(harness, store.savePublicationDraft(publicationDraft));
        QVERIFY2(saved.kind() == KorvanePublicationActionResult::Kind::success, qPrintable(saved.message()));
        QCOMPARE(harness.api->publicationsSaved.size(), 1);
        QCOMPARE(harness.api->publicationsSaved.constFirst().target, u"127.0.0.1:8081"_s);
        QCOMPARE(harness.api->publicationsSaved.constFirst().disabled, !offWhenOpened);
    }
}

void TestKorvaneStoreOperations::tunnelRestartSendsOnlyExactPasswordTunnels()
{
    Harness harness;
    // Only the first tunnel has exactly the mode "ssh" and the authentication "password". The
    // second differs in capitals alone, the third in its authentication.
    harness.api->serveOnline({workProfile()}, {sshTunnel(u"exact"_s, u"ssh"_s, u"password"_s),
                                               sshTunnel(u"caps"_s, u"SSH"_s, u"Password"_s),
                                               sshTunnel(u"agent"_s, u"ssh"_s, u"agent"_s)});
    harness.api->tunnelOperation.result = QList<KorvaneTunnel>{};
    KorvaneStore& store = harness.build();
    finish(harness, store.refresh());
    // All four names get a password, including one that is not listed, so a password that is not
    // sent was held back by the rule and not merely missing.
    for (const QString& name : {u"exact"_s, u"caps"_s, u"agent"_s, u"unknown"_s})
        harness.secrets->setPassword(u"pw-"_s + name, name);
    // Forgets whatever was sent up to here, so that only the restarts are judged.
    harness.api->secretsSent.clear();

    for (const QString& name : {u"exact"_s, u"caps"_s, u"agent"_s, u"unknown"_s})
        finish(harness, store.restartTunnel(name));
    // Besides the match itself this checks the pairing: the secret sent has to be the one stored
    // under that tunnel's name.
    QCOMPARE(harness.api->secretsSent, (QList<std::pair<QString, QString>>{{u"exact"_s, u"pw-exact"_s}}));
    // Every restart was still asked for, the unknown name too.
    QCOMPARE(harness.api->tunnelOperation.calls, 4);
}

void TestKorvaneStoreOperations::grouping()
{
    // Covers which profiles become groups and in which order, and which profiles can publish.
    // Lists are planted directly, with no service involved.
    Harness harness;
    KorvaneStore& store = harness.build();
    KorvaneTunnel web = tunnel(u"web"_s, u"listening"_s);
    web.profile = u"work"_s;
    KorvaneTunnel stray = tunnel(u"stray"_s, u"listening"_s);
    // No profile of this name is ever added, so the tunnel has no group to go into.
    stray.profile = u"gone"_s;
    KorvaneTunnel lab = tunnel(u"lab-db"_s, u"listening"_s);
    lab.profile = u"lab"_s;
    Access::setTunnels(store, {web, stray, lab});
    // Tunnels but no profiles: no groups.
    QVERIFY(store.tunnelsByProfile().isEmpty());

    KorvaneProfile home = profile(u"home"_s, true, {}, u"Home"_s);
    home.backend = u"tsnet"_s;
    KorvaneProfile labProfile = profile(u"lab"_s, true, {}, u"alpha lab"_s);
    labProfile.backend = u"tailscaled"_s;
    KorvaneProfile corp = profile(u"work"_s, true, {}, u"Corporate"_s);
    corp.backend = u"tsnet"_s;
    Access::setProfiles(store, {home, labProfile, corp});
    const auto groups = store.tunnelsByProfile();
    // Three profiles and three tunnels make two groups: "home" has no tunnels and gets none, and
    // the stray tunnel does not create one.
    QCOMPARE(groups.size(), 2);
    QCOMPARE(groups.at(0).profile.name, u"work"_s); // a work profile comes first
    QCOMPARE(groups.at(0).tunnels, QList<KorvaneTunnel>{web});
    // "lab" comes second although its display name, "alpha lab", would sort before "Corporate".
    QCOMPARE(groups.at(1).profile.name, u"lab"_s);

    QStringList publishable;
    for (const KorvaneProfile& profile : store.publishableProfiles())
        publishable.append(profile.name);
    // Only the profiles with the "tsnet" backend are offered; "lab" uses "tailscaled" and drops
    // out. The work profile leads here too.
    QCOMPARE(publishable, (QStringList{u"work"_s, u"home"_s}));
}

void TestKorvaneStoreOperations::publicationsUnavailableReason()
{
    Harness harness;
    KorvaneStore& store = harness.build();
    const auto startIt = std::optional(u"Start the Korvane service to add or edit publications \u2014 the configuration is "
                                       "read and written through it."_s);
    const auto wait = std::optional(u"Wait for the current operation to finish."_s);
    const auto starting = std::optional(
        u"The Korvane service is starting \u2014 publications can be added or edited once it is running."_s);
    // A newly built store gives the same advice as one in an error state: start the service.
    QCOMPARE(store.publicationsUnavailableReason(), startIt);
    Access::setServiceState(store, KorvaneServiceState::starting());
    QCOMPARE(store.publicationsUnavailableReason(), starting);
    Access::setServiceState(store, KorvaneServiceState::error(u"boom"_s));
    QCOMPARE(store.publicationsUnavailableReason(), startIt);
    Access::setServiceState(store, KorvaneServiceState::online());
    QCOMPARE(store.publicationsUnavailableReason(), std::nullopt);
    // With the service online, only the operation in progress is left to block the editor, so this
    // shows that the restart flag is enough by itself.
    Access::setIsRestartingRouter(store, true);
    QCOMPARE(store.publicationsUnavailableReason(), wait);
    Access::setIsRestartingRouter(store, false);
    // A start under way, while the service is still offline: its health probe has not answered.
    Access::setServiceState(store, KorvaneServiceState::offline());
    // With the probe held, the start stays under way while the state still reads offline. The
    // reason therefore has to look at the start as well as at the state, or it would tell the user
    // to start a service that is already starting.
    harness.api->holdHealth = true;
    harness.api->healthy = true;
    auto start = store.ensureServiceStarted();
    QCOMPARE(store.serviceState(), KorvaneServiceState::offline());
    QCOMPARE(store.publicationsUnavailableReason(), starting);
    harness.api->holdHealth = false;
    // Lets the held probe answer, after which the start can finish and the reason disappears.
    harness.api->releaseHealth();
    finish(harness, std::move(start));
    QCOMPARE(store.serviceState(), KorvaneServiceState::online());
    QCOMPARE(store.publicationsUnavailableReason(), std::nullopt);
    // Quitting blocks the editor with the same sentence as a running operation, even though the
    // service is still online.
    Access::setIsQuitting(store);
    QCOMPARE(store.publicationsUnavailableReason(), wait);
}

// --- Feedback ------------------------------------------------------------------------------

void TestKorvaneStoreOperations::feedbackSentences()
{
    // submitFeedback() returns the sentence to show when something went wrong. The first three
    // cases reach the endpoint, and the last is turned away before it.
    Harness harness;
    KorvaneStore& store = harness.build();
    const QString generic = u"Couldn't send feedback. Check your connection and try again."_s;

    // A refusal with words of its own is passed on unchanged instead of being replaced by the
    // generic sentence.
    harness.api->feedbackEndpoint.result = std::unexpected(KorvaneAPIFailure::service(KorvaneAPIError{u"rate limited"_s}));
    QCOMPARE(finish(harness, store.submitFeedback(u"abc"_s, u"problem"_s, {})), std::optional(u"rate limited"_s));
    // A refusal that says nothing must not read as success.
    harness.api->feedbackEndpoint.result = std::unexpected(KorvaneAPIFailure::service(KorvaneAPIError{u"  "_s}));
    QCOMPARE(finish(harness, store.submitFeedback(u"abc"_s, u"problem"_s, {})), std::optional(generic));
    harness.api->feedbackEndpoint.result = std::unexpected(KorvaneAPIFailure::badServerResponse());
    QCOMPARE(finish(harness, store.submitFeedback(u"abc"_s, u"problem"_s, {})), std::optional(generic));
    // Three characters as a person counts them, not as the text stores them.
    harness.api->feedbackEndpoint.result = KorvaneFeedbackResult{};
    // The text is an "e" with a combining accent, twice: four stored characters but two visible
    // ones, so it is too short. The plain "abc" above is long enough with three.
    QCOMPARE(finish(harness, store.submitFeedback(u"e\u0301e\u0301"_s, u"idea"_s, {})),
             std::optional(u"Please describe the problem first."_s));
    // Still three after four submissions, so the short text was refused without asking the
    // service, although the endpoint would have accepted it.
    QCOMPARE(harness.api->feedbackEndpoint.calls, 3);
}

// The class with Q_OBJECT is defined in this source file and not in a header, so the code moc
// generates for it has to be included here, after the definition.
KORVANE_TEST_MAIN(TestKorvaneStoreOperations)
#include "tst_KorvaneStoreOperations.moc"
