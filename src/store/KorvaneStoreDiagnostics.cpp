/*
 * Asks the service to diagnose the path to a target, either one typed by the user or one taken
 * from a profile, and sends user feedback. Each request is a coroutine that holds its own pointer
 * to the API client across the wait. Both diagnostics check the guard before they write to the
 * store, and both replace the same path report on success. Feedback leaves the store's state alone
 * and returns its result: no text means it was sent, otherwise the text is the reason to show.
 */
#include "KorvaneStore.h"

#include "KorvaneProfileConnectionTest.h"
#include "KorvaneText.h"

#include <algorithm>

using namespace Qt::StringLiterals;

void KorvaneStore::diagnose()
{
    diagnoseAsync();
}

QCoro::Task<> KorvaneStore::diagnoseAsync()
{
    const QString target = KorvaneText::trimmed(m_diagnosticTarget);
    // A blank target ends here, before the busy flag is raised and without a request; the report
    // already shown stays.
    if (target.isEmpty()) {
        setLastActionMessage(u"Enter a target first."_s);
        setDiagnosticFailure(u"Enter a target first."_s);
        co_return;
    }
    const auto self = guard();
    setDiagnosticFailure(std::nullopt);
    setIsDiagnosing(true);
    const std::shared_ptr<KorvaneAPIClientProtocol> api = m_apiClient;
    const KorvaneAPIResult<KorvanePathReport> report = co_await api->diagnose(target, {}, operationToken());
    if (!self)
        co_return;
    if (report) {
        setPathReport(*report);
        setLastActionMessage(u"Diagnostic completed."_s);
    } else {
        // The previous report stays.
        setLastActionMessage(report.error().description());
        setDiagnosticFailure(report.error().description());
    }
    // Reached after success and failure alike; the return above skips it because the store is gone
    // by then.
    setIsDiagnosing(false);
}

void KorvaneStore::clearDiagnosticReport()
{
    setPathReport(std::nullopt);
    setDiagnosticFailure(std::nullopt);
    setLastActionMessage(QString());
}

void KorvaneStore::testProfileConnection(const KorvaneProfile& profile)
{
    testProfileConnectionAsync(profile);
}

// The profile is taken by value because the coroutine still needs it after the wait, when the
// caller's reference may no longer be valid.
QCoro::Task<> KorvaneStore::testProfileConnectionAsync(KorvaneProfile profile)
{
    // One test at a time, whichever profile it is for.
    if (m_testingProfileName)
        co_return;
    // Settled before the testing name is set, so a profile without a target does not hold up the
    // next test.
    const std::optional<QString> target = KorvaneProfileConnectionTest::target(profile);
    if (!target) {
        setProfileTestFeedback(KorvaneProfileConnectionTest::unavailable(profile));
        co_return;
    }
    const auto self = guard();
    // This name is the lock tested at the top. Nothing suspends between that test and this line,
    // so a second call cannot slip in; the last line releases it on both outcomes.
    setTestingProfileName(profile.name);
    setProfileTestFeedback(KorvaneProfileConnectionTest::progress(profile, *target));
    appendLog(u"["_s + profile.name + u"] testing route for "_s + *target);

    const std::shared_ptr<KorvaneAPIClientProtocol> api = m_apiClient;
    const KorvaneAPIResult<KorvanePathReport> report = co_await api->diagnose(*target, {}, operationToken());
    if (!self)
        co_return;
    if (report) {
        // The diagnostics page shows the same report.
        setPathReport(*report);
        // The fault quoted is the one the service reports now.
        const auto current = std::ranges::find(m_profiles, profile.name, &KorvaneProfile::name);
        // The list may have been refreshed during the wait; a profile no longer in it is judged by
        // the copy the test began with.
        const KorvaneProfileTestFeedback verdict =
            KorvaneProfileConnectionTest::verdict(current != m_profiles.end() ? *current : profile, *report);
        setProfileTestFeedback(verdict);
        appendLog(u"["_s + profile.name + u"] "_s + verdict.message);
    } else {
        // A failed request leaves the shared path report untouched and changes only the feedback
        // and the log.
        const QString description = report.error().description();
        setProfileTestFeedback(KorvaneProfileConnectionTest::failure(profile.name, description));
        appendLog(u"["_s + profile.name + u"] test failed: "_s + description);
    }
    setTestingProfileName(std::nullopt);
}

QCoro::Task<std::optional<QString>> KorvaneStore::submitFeedback(QString message, QString kind, QString contact)
{
    // The length is checked after trimming: "  ok " counts as 2 characters and is refused, "bug"
    // counts as 3 and goes out.
    const QString text = KorvaneText::trimmed(message);
    if (KorvaneText::characterCount(text) < 3)
        co_return u"Please describe the problem first."_s;
    const std::shared_ptr<KorvaneAPIClientProtocol> api = m_apiClient;
    // The answer's URL is not shown anywhere.
    const KorvaneAPIResult<KorvaneFeedbackResult> sent =
        co_await api->submitFeedback(text, kind, KorvaneText::trimmed(contact), {}, operationToken());
    if (sent)
        co_return std::nullopt;
    // Used when the error carries no service error, or one whose text is blank.
    const QString generic = u"Couldn't send feedback. Check your connection and try again."_s;
    if (const std::optional<KorvaneAPIError>& serviceError = sent.error().serviceError()) {
        // What the service said, unless it said nothing: an empty sentence would read as success.
        if (!KorvaneText::trimmed(serviceError->error).isEmpty())
            co_return serviceError->error;
    }
    co_return generic;
}
