/*
 * Runs a KorvaneAPIClient against a service process started afresh for each test, checking both
 * what the client returns and, in two tests, what the service journalled. init() leaves the
 * process unstarted, each test starts it and builds the client from its base URL, and cleanup()
 * takes both down again. Client calls are coroutines that await() runs to completion; succeeded()
 * reports their failures and journal() fetches the record of requests. The tests rely on values in
 * the shared scenario, so a change there can alter what they expect.
 */
#include "KorvaneAPIClient.h"
#include "KorvaneJson.h"
#include "KorvaneStandinProcess.h"
#include "KorvaneTestMain.h"

#include <QCoro/QCoroTask>

using namespace Qt::StringLiterals;
using Kind = KorvaneAPIFailure::Kind;

namespace {

// A world with one logged-in tsnet profile, written by hand from the configuration document's
// format. Nothing waits: profiles settle and items listen at once, logins wait for approval.
const QByteArray scenario = R"({
  "settle_ms": 0, "item_settle_ms": 0, "approve_after_ms": null,
  "initial": {
    "config": {
      "Version": 1,
      "Router": {},
      "Tailscale": {"TailscaleBin": "tailscale", "TailscaledBin": "tailscaled"},
      "Paths": {"AppSupportDir": "/srv/korvane", "ConfigDir": "/etc/korvane"},
      "Profiles": {"work": {"DisplayName": "Work", "Suffixes": [".work.ts.net"]}},
      "Security": {"RequireLoopbackListeners": true, "AllowCrossProfileFallback": false,
                   "AllowIPLiterals": false, "AllowUnknownTSNet": false}
    },
    "logged_in": ["work"]
  }
})";

// QCoro::waitFor runs an event loop until the task finishes, so network replies are still
// delivered while the test function stands still. A task held in a variable has to be passed with
// std::move.
template <typename T>
T await(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

// A bare QVERIFY on a result would print only the expression, so the error's description is logged
// before false is returned.
template <typename T>
bool succeeded(const KorvaneAPIResult<T>& result)
{
    if (!result)
        qWarning("call failed: %s", qPrintable(result.error().description()));
    return result.has_value();
}

// The service's journal of the API requests it received, oldest first.
KorvaneJson journal(KorvaneAPIClient& client)
{
    // A failed request or unparsable text gives an empty array, so the failure surfaces in the
    // caller's counts, for example as 0 config reads where 2 are expected.
    const auto bytes = await(client.requestData(u"/_standin/requests"_s, "GET", std::nullopt, {}, {}));
    if (!bytes)
        return KorvaneJson::array();
    return KorvaneJsonText::parse(bytes->data).value_or(KorvaneJson::array());
}

// The pointer points into the list that was passed in, so callers keep that list in a named
// variable while they use it. It is null when no tunnel has the name.
const KorvaneTunnel* findTunnel(const QList<KorvaneTunnel>& tunnels, const QString& name)
{
    const auto found = std::find_if(tunnels.cbegin(), tunnels.cend(), [&](const KorvaneTunnel& t) { return t.name == name; });
    return found == tunnels.cend() ? nullptr : &*found;
}

// The same borrowing rule as in findTunnel() applies: the result is valid only as long as the list
// lives unchanged.
const KorvanePublication* findPublication(const QList<KorvanePublication>& publications, const QString& name)
{
    const auto found = std::find_if(publications.cbegin(), publications.cend(), [&](const KorvanePublication& p) { return p.name == name; });
    return found == publications.cend() ? nullptr : &*found;
}

} // namespace

class TestKorvaneAPIClientStandin : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void profilesConfigurationAndReports();
    void tunnels();
    void publications();
    void environmentFeedbackAndShutdown();
    void rotatedTokenIsReadAgain();
    void serviceGone();

private:
    // Declared before m_client, so that default destruction also removes the client before the
    // process, the order cleanup() uses.
    std::unique_ptr<KorvaneStandinProcess> m_service;
    std::unique_ptr<KorvaneAPIClient> m_client;
};

// The process is not started here because rotatedTokenIsReadAgain() replaces the scenario and
// environmentFeedbackAndShutdown() sets a variable, both before start().
void TestKorvaneAPIClientStandin::init()
{
    m_service = std::make_unique<KorvaneStandinProcess>();
    m_service->setScenario(scenario);
}

void TestKorvaneAPIClientStandin::cleanup()
{
    m_client.reset();
    // Objects released with deleteLater() go away only when their event is handled. Sending those
    // events now clears them before the process object is destroyed, instead of leaving them for
    // the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_service.reset();
}

void TestKorvaneAPIClientStandin::profilesConfigurationAndReports()
{
    QString error;
    // On failure QVERIFY2 leaves the test function, so the base URL below is read only from a
    // service that has started.
    QVERIFY2(m_service->start(&error), qPrintable(error));
    m_client = std::make_unique<KorvaneAPIClient>(QUrl(m_service->baseUrl()), KorvaneDiagnosticSession::fresh());
    QVERIFY(await(m_client->healthCheck({}, {})));

    const auto profiles = await(m_client->fetchProfiles({}, {}));
    QVERIFY(succeeded(profiles));
    QCOMPARE(profiles->size(), 1);
    QCOMPARE(profiles->first().name, u"work"_s);

    // The refresh reads the document twice at once: one request serves both.
    const KorvaneDiagnosticOperationContext refresh = KorvaneDiagnosticOperationContext{}.bindingCorrelationID();
    // Both tasks are created before either is awaited, so the second read is asked for while the
    // first is under way. Awaiting the first one here would make the reads run one after the other
    // and defeat the check.
    auto statusRead = m_client->fetchConfig(refresh, {});
    auto editableRead = m_client->fetchEditableConfig(refresh, {});
    const auto config = await(std::move(statusRead));
    auto document = await(std::move(editableRead));
    QVERIFY(succeeded(config) && succeeded(document));
    // The scenario leaves "Router" empty, so this address is a filled-in default and not a value
    // read back from it.
    QCOMPARE(config->router.httpProxy, u"127.0.0.1:43100"_s);
    QVERIFY(document->profiles.contains(u"work"_s));

    // The dash lies outside ASCII, so the comparison after the save also covers text encoding in
    // both directions.
    document->profiles[u"work"_s].displayName = u"Work \u2014 office"_s;
    QVERIFY(succeeded(await(m_client->saveConfig(*document, {}, {}))));
    const auto saved = await(m_client->fetchEditableConfig({}, {}));
    QVERIFY(succeeded(saved));
    QCOMPARE(saved->profiles.value(u"work"_s).displayName, u"Work \u2014 office"_s);

    // A document the service refuses comes back as the service's own reason.
    KorvaneEditableConfig refused = *saved;
    // The document differs from the accepted one only by this entry, which has a capitalised name
    // with a space and the same contents as "work".
    refused.profiles.insert(u"Bad Name"_s, refused.profiles.value(u"work"_s));
    const auto refusal = await(m_client->saveConfig(refused, {}, {}));
    QVERIFY(!refusal);
    QCOMPARE(refusal.error().kind(), Kind::serviceError);
    QVERIFY(!refusal.error().description().isEmpty());

    // "work" starts out logged in, so it is logged out first. As approve_after_ms is null, the
    // login that follows stays pending and its answer carries an address for approval.
    const auto logout = await(m_client->logout(u"work"_s, {}, {}));
    QVERIFY(succeeded(logout));
    QCOMPARE(logout->profile, u"work"_s);
    const auto login = await(m_client->login(u"work"_s, {}, {}));
    QVERIFY(succeeded(login));
    QVERIFY(login->authURL().has_value());
    QCOMPARE(login->authURL()->scheme(), u"https"_s);
    const auto unknown = await(m_client->login(u"no/such"_s, {}, {}));
    QVERIFY(!unknown);
    QCOMPARE(unknown.error().kind(), Kind::serviceError);

    // "&" and "=" in a target stay part of the target.
    const QString target = u"https://grafana.work.ts.net/d?a=1&netcheck=false"_s;
    const auto report = await(m_client->diagnose(target, {}, {}));
    QVERIFY(succeeded(report));
    QCOMPARE(report->target, target);
    // The host grafana.work.ts.net ends in ".work.ts.net", the suffix the scenario gives to
    // "work", which is how this profile is expected.
    QCOMPARE(report->profile, u"work"_s);

    const KorvaneJson requests = journal(*m_client);
    int configReads = 0;
    for (const KorvaneJson& entry : requests) {
        if (entry.value("method", "") == "GET" && entry.value("path", "") == "/api/config") {
            ++configReads;
            // The journal is oldest first, so the first config read is the one shared by the pair
            // and must carry the refresh's correlation ID.
            if (configReads == 1)
                QCOMPARE(KorvaneJsonText::fromStd(entry.value("correlation_id", "")), *refresh.correlationID);
        }
        // The token is expected on POST requests only. An entry without the field yields an empty
        // string, which matches neither expected word and fails the test.
        if (entry.value("method", "") == "POST")
            QCOMPARE(entry.value("token", ""), std::string("valid"));
        else
            QCOMPARE(entry.value("token", ""), std::string("missing"));
    }
    QCOMPARE(configReads, 2); // the first pair, and the read after the save
}

void TestKorvaneAPIClientStandin::tunnels()
{
    QString error;
    QVERIFY2(m_service->start(&error), qPrintable(error));
    m_client = std::make_unique<KorvaneAPIClient>(QUrl(m_service->baseUrl()), KorvaneDiagnosticSession::fresh());

    const KorvaneEditableTunnel native{u"Database"_s, u"work"_s, u"native"_s, u"127.0.0.1:15432"_s, u"db.work.ts.net:5432"_s, std::nullopt, false};
    // std::nullopt as the second argument asks for a new tunnel, which is why the identical call
    // below is refused. The rename further down passes the old name there.
    const auto saved = await(m_client->saveTunnel(u"db"_s, std::nullopt, native, {}, {}));
    QVERIFY(succeeded(saved));
    QVERIFY(findTunnel(*saved, u"db"_s));
    QCOMPARE(findTunnel(*saved, u"db"_s)->listen, u"127.0.0.1:15432"_s);

    const auto again = await(m_client->saveTunnel(u"db"_s, std::nullopt, native, {}, {}));
    QVERIFY(!again);
    QCOMPARE(again.error().kind(), Kind::serviceError);
    QVERIFY2(again.error().description().contains(u"already exists"_s), qPrintable(again.error().description()));

    // The definition holds no password, because that is sent separately through setTunnelSecret().
    const KorvaneEditableTunnel ssh{u"Jump"_s, u"work"_s, u"ssh"_s, QString(), u"10.0.0.7:22"_s,
                                    KorvaneEditableTunnelSSH{u"bastion.work.ts.net"_s, u"ops"_s, u"password"_s, QString()}, false};
    QVERIFY(succeeded(await(m_client->saveTunnel(u"jump"_s, std::nullopt, ssh, {}, {}))));
    // The answer is the list as the service has it with the password in.
    const auto withPassword = await(m_client->setTunnelSecret(u"jump"_s, u"s3cret \"pw\""_s, {}, {}));
    QVERIFY(succeeded(withPassword));
    QVERIFY(findTunnel(*withPassword, u"jump"_s));
    // lastError may still hold some other message; only the one about the missing password must be
    // gone.
    QVERIFY2(!findTunnel(*withPassword, u"jump"_s)->lastError.contains(u"no SSH password"_s),
             qPrintable(findTunnel(*withPassword, u"jump"_s)->lastError));
    // The quotes in the password force escaping: s3cret "pw" has to travel as s3cret \"pw\" in
    // JSON. The service compares it with the one it holds and answers with a match flag.
    const auto check = await(m_client->requestData(u"/_standin/tunnels/jump/secret-check"_s, "POST",
                                                   QByteArray(R"({"Password":"s3cret \"pw\""})"), {}, {}));
    QVERIFY(succeeded(check));
    QCOMPARE(check->data, QByteArray(R"({"match":true})"));

    // Stopped first, so that the start below has a change to make.
    QVERIFY(succeeded(await(m_client->stopTunnel(u"db"_s, {}, {}))));
    const auto started = await(m_client->startTunnel(u"db"_s, {}, {}));
    QVERIFY(succeeded(started));
    QVERIFY(!findTunnel(*started, u"db"_s)->disabled);
    QVERIFY(succeeded(await(m_client->restartTunnel(u"db"_s, {}, {}))));

    const KorvaneEditableTunnel renamed{u"Database"_s, u"work"_s, u"native"_s, QString(), u"db.work.ts.net:5433"_s, std::nullopt, true};
    // One call renames the tunnel and replaces its definition: the target port goes from 5432 to
    // 5433 and the last member, the disabled flag, becomes true. The old name must vanish,
    // otherwise this would have been a copy.
    const auto afterRename = await(m_client->saveTunnel(u"db2"_s, u"db"_s, renamed, {}, {}));
    QVERIFY(succeeded(afterRename));
    QVERIFY(!findTunnel(*afterRename, u"db"_s));
    QVERIFY(findTunnel(*afterRename, u"db2"_s)->disabled);

    // A name with a slash addresses one tunnel that does not exist, not a path below another.
    const auto missing = await(m_client->deleteTunnel(u"db2/start"_s, {}, {}));
    QVERIFY(!missing);
    QCOMPARE(missing.error().kind(), Kind::serviceError);
    // The full name in the reason shows that the slash arrived as part of it. db2 must survive
    // this call, since the next one deletes it.
    QVERIFY2(missing.error().description().contains(u"\"db2/start\""_s), qPrintable(missing.error().description()));

    QVERIFY(succeeded(await(m_client->deleteTunnel(u"db2"_s, {}, {}))));
    const auto remaining = await(m_client->fetchTunnels({}, {}));
    QVERIFY(succeeded(remaining));
    // The list went from db and jump to db2 and jump by the rename, and the deletion leaves jump
    // alone.
    QCOMPARE(remaining->size(), 1);
    QCOMPARE(remaining->first().name, u"jump"_s);
}

void TestKorvaneAPIClientStandin::publications()
{
    QString error;
    QVERIFY2(m_service->start(&error), qPrintable(error));
    m_client = std::make_unique<KorvaneAPIClient>(QUrl(m_service->baseUrl()), KorvaneDiagnosticSession::fresh());

    const KorvaneEditablePublication docs{u"Docs"_s, u"work"_s, u"127.0.0.1:8080"_s, u"tailnet"_s, 443, true, false};
    const auto saved = await(m_client->savePublication(u"docs"_s, std::nullopt, docs, {}, {}));
    QVERIFY(succeeded(saved));
    QVERIFY(findPublication(*saved, u"docs"_s));
    QCOMPARE(findPublication(*saved, u"docs"_s)->port, qint64(443));

    QVERIFY(succeeded(await(m_client->stopPublication(u"docs"_s, {}, {}))));
    QVERIFY(succeeded(await(m_client->startPublication(u"docs"_s, {}, {}))));
    QVERIFY(succeeded(await(m_client->restartPublication(u"docs"_s, {}, {}))));
    // The three calls above are checked for success only; this listing confirms that they neither
    // removed nor duplicated the entry.
    const auto listed = await(m_client->fetchPublications({}, {}));
    QVERIFY(succeeded(listed));
    QCOMPARE(listed->size(), 1);

    // Unlike docs, this one has a target host outside loopback and uses port 80 with the flag
    // after it off. The test requires a refusal by the service but no particular reason.
    const auto refused = await(m_client->savePublication(u"web"_s, std::nullopt,
        KorvaneEditablePublication{QString(), u"work"_s, u"10.0.0.1:80"_s, u"tailnet"_s, 80, false, false}, {}, {}));
    QVERIFY(!refused);
    QCOMPARE(refused.error().kind(), Kind::serviceError);

    const auto deleted = await(m_client->deletePublication(u"docs"_s, {}, {}));
    QVERIFY(succeeded(deleted));
    // An empty list shows that docs is gone and also that the refused "web" was never stored.
    QVERIFY(deleted->isEmpty());
}

void TestKorvaneAPIClientStandin::environmentFeedbackAndShutdown()
{
    // Set before start(), because a process receives its environment when it is launched. The
    // feedback link below must begin with this value.
    m_service->setEnvironmentValue(u"KORVANE_SITE_URL"_s, u"https://site.example"_s);
    QString error;
    QVERIFY2(m_service->start(&error), qPrintable(error));
    m_client = std::make_unique<KorvaneAPIClient>(QUrl(m_service->baseUrl()), KorvaneDiagnosticSession::fresh());

    const auto environment = await(m_client->fetchEnvironment({}, {}));
    QVERIFY(succeeded(environment));
    QCOMPARE(environment->tailscaledBin, u"tailscaled"_s);

    const auto feedback = await(m_client->submitFeedback(u"Works well"_s, u"idea"_s, QString(), {}, {}));
    QVERIFY(succeeded(feedback));
    QVERIFY(feedback->url.has_value());
    QVERIFY2(feedback->url->startsWith(u"https://site.example"_s), qPrintable(*feedback->url));

    QVERIFY(succeeded(await(m_client->shutdown({}, {}))));
    // The shutdown answer can arrive before the process has ended, so the exit is awaited for up
    // to 5000 ms before the exit code is read.
    QVERIFY(m_service->waitForExit(5000));
    QCOMPARE(m_service->exitCode(), 0);
    QVERIFY(!await(m_client->healthCheck({}, {})));
}

void TestKorvaneAPIClientStandin::rotatedTokenIsReadAgain()
{
    // The search text includes the opening quote, so it matches "settle_ms" but not
    // "item_settle_ms". If the scenario's spacing changes, nothing is replaced, no token rotates
    // and the count of two saves below fails.
    m_service->setScenario(QByteArray(scenario).replace("\"settle_ms\": 0,", "\"settle_ms\": 0, \"rotate_token_at_writes\": [2],"));
    QString error;
    QVERIFY2(m_service->start(&error), qPrintable(error));
    m_client = std::make_unique<KorvaneAPIClient>(QUrl(m_service->baseUrl()), KorvaneDiagnosticSession::fresh());

    // This is write 1 and leaves the client with a cached token. Without it the save below would
    // be the first write and would not meet the rotation.
    QVERIFY(succeeded(await(m_client->logout(u"work"_s, {}, {}))));
    // The service writes a new token before the second write: the cached one is refused once,
    // the file is read again and the same request goes through on its second attempt.
    const KorvaneEditableTunnel native{QString(), u"work"_s, u"native"_s, QString(), u"db.work.ts.net:5432"_s, std::nullopt, false};
    QVERIFY(succeeded(await(m_client->saveTunnel(u"db"_s, std::nullopt, native, {}, {}))));
    QVERIFY(succeeded(await(m_client->stopTunnel(u"db"_s, {}, {}))));

    QList<KorvaneJson> saves;
    QList<KorvaneJson> stops;
    for (const KorvaneJson& entry : journal(*m_client)) {
        // The path is compared whole, so the stop request does not count here. No tunnel listing
        // is fetched in this test, so these entries come from the save alone.
        if (entry.value("path", "") == "/api/tunnels")
            saves.append(entry);
        if (entry.value("path", "") == "/api/tunnels/db/stop")
            stops.append(entry);
    }
    QCOMPARE(saves.size(), 2);
    QCOMPARE(saves[0].value("attempt", ""), std::string("1"));
    QCOMPARE(saves[0].value("token", ""), std::string("invalid"));
    QCOMPARE(saves[0].value("status", 0), 403);
    QCOMPARE(saves[1].value("attempt", ""), std::string("2"));
    QCOMPARE(saves[1].value("token", ""), std::string("valid"));
    QCOMPARE(saves[1].value("status", 0), 200);
    // Both attempts share one correlation ID, as they belong to a single saveTunnel() call.
    QCOMPARE(saves[1].value("correlation_id", ""), saves[0].value("correlation_id", ""));
    // The token read again is kept for the writes that follow.
    QCOMPARE(stops.size(), 1);
    QCOMPARE(stops[0].value("attempt", ""), std::string("1"));
    QCOMPARE(stops[0].value("token", ""), std::string("valid"));
}

void TestKorvaneAPIClientStandin::serviceGone()
{
    QString error;
    QVERIFY2(m_service->start(&error), qPrintable(error));
    m_client = std::make_unique<KorvaneAPIClient>(QUrl(m_service->baseUrl()), KorvaneDiagnosticSession::fresh());
    // Shows that the client could reach the service, so the failures below come from its
    // termination.
    QVERIFY(await(m_client->healthCheck({}, {})));
    QVERIFY(m_service->terminate());
    QVERIFY(!await(m_client->healthCheck({}, {})));
    const auto profiles = await(m_client->fetchProfiles({}, {}));
    QVERIFY(!profiles);
    QCOMPARE(profiles.error().kind(), Kind::localServiceUnavailable);
    // An empty tunnel is enough, since no service is left to judge its contents. The kind must
    // differ from serviceError, which the other tests expect when the service itself refuses.
    const auto save = await(m_client->saveTunnel(u"db"_s, std::nullopt, KorvaneEditableTunnel{}, {}, {}));
    QVERIFY(!save);
    QCOMPARE(save.error().kind(), Kind::localServiceUnavailable);
}

// The class with Q_OBJECT is defined in this .cpp, so its generated .moc has to be included here,
// after the definition.
KORVANE_TEST_MAIN(TestKorvaneAPIClientStandin)
#include "tst_KorvaneAPIClientStandin.moc"
