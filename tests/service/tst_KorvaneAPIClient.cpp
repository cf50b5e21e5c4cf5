/*
 * Drives KorvaneAPIClient over real loopback connections and checks both what its callers get and
 * what the server received. Each test scripts the answers, makes a client for that server's
 * address, runs a call to its end with await() and then compares the result with the recorded
 * requests. perform() and outcomeOf() reduce the differently typed operations to one Outcome, so
 * that data tables can run them all through the same checks. The age of the configuration cache is
 * moved with a manual clock, while time-outs and cancellation run in real time against answers
 * held back for 10 s. Clients have to be gone before their server, which is why they are locals of
 * the tests and the server is reset in cleanup().
 */
#include "KorvaneAPIClient.h"
#include "KorvaneAPIPaths.h"
#include "KorvaneAppVersion.h"
#include "KorvaneFixture.h"
#include "KorvaneJson.h"
#include "KorvaneRawServer.h"
#include "KorvaneScriptedServer.h"
#include "KorvaneSecretRecipientCheck.h"
#include "KorvaneTestMain.h"
#include "KorvaneTestPorts.h"

#include <QCoro/QCoroTask>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

#include <atomic>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <type_traits>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Server = KorvaneScriptedServer;
using Kind = KorvaneAPIFailure::Kind;

namespace {

// A fixed value, so the session header can be compared exactly; makeClient() passes it for both
// arguments of the session.
const QString sessionID = u"0f8fad5b-d9cb-469f-a165-70867728950e"_s;
// Holds the two members an environment answer needs: errorMapping() shows that leaving
// TailscaledBin out, or giving TailscaledAvailable another type, makes decoding fail.
const QByteArray environmentBody = R"({"TailscaledAvailable":true,"TailscaledBin":"tailscaled"})";
// Served only to configData(), which hands the bytes on as they came. Tests that decode a
// configuration use the full config-document.json fixture instead.
const QByteArray configBody = R"({"Version":1})";

// Puts the content where the client looks for its control token, inside the test's own data
// folder. Truncating keeps the same file, so a second call changes it in place; a file with a new
// identity takes a rename, as in cachedTokenFollowsItsFile(). The folder is made first because a
// fresh data folder has none.
void writeToken(const QByteArray& content)
{
    const QString folder = KorvaneTestHome::current()->dataHome() + u"/Korvane"_s;
    QDir().mkpath(folder);
    QFile file(folder + u"/control.token"_s);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write the token file");
    // The file is closed when the function returns, which flushes the content before the client
    // can look at it.
    file.write(content);
}

void removeToken()
{
    // The result is ignored because the file is often missing already, as before the first test.
    QFile::remove(KorvaneTestHome::current()->dataHome() + u"/Korvane/control.token"_s);
}

// Accepts only text that canonicalText() gives back unchanged, so an identifier it would rewrite,
// for instance in its letter case, doesn't pass.
bool isLowerCaseUUID(const QByteArray& text)
{
    return KorvaneUUID::canonicalText(QString::fromLatin1(text)) == QString::fromLatin1(text);
}

// Runs an event loop on this thread until the task has finished and returns its value. The
// client's network traffic needs that loop, and so does KorvaneRawServer, which lives on the same
// thread. The task is consumed; a test that starts several calls keeps each task in a variable and
// moves it in later.
template <typename T>
T await(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

// Takes the answer by value, so the same scripted answer can be used elsewhere without the delay.
// A delay of 10 s in a test means that the answer isn't expected to arrive by itself: the call
// ends first, or releaseDelayed() lets it go.
Server::Response delayed(Server::Response response, std::chrono::milliseconds delay)
{
    response.delay = delay;
    return response;
}

// How a call ended and when, measured from `started` (taken before the call was made).
struct TimedEnd {
    bool succeeded = false;
    std::chrono::nanoseconds after{0};
};

// Wraps a call so that its end is timed when it happens and not when the test gets round to
// awaiting it. In timeOutsNeverFireEarly() ten calls overlap and are awaited one after the other,
// so a clock read after await() would add the time spent on the earlier ones. The timer is copied
// into the coroutine, which outlives the loop round that started it.
template <typename T>
QCoro::Task<TimedEnd> timedEnd(QElapsedTimer started, QCoro::Task<T> call)
{
    const T result = co_await std::move(call);
    bool succeeded = false;
    // A health check yields a plain bool, the other calls a result that holds either a value or a
    // failure. A bool has no has_value(), so the choice has to be made at compile time.
    if constexpr (std::is_same_v<T, bool>)
        succeeded = result;
    else
        succeeded = result.has_value();
    co_return TimedEnd{succeeded, std::chrono::nanoseconds(started.nsecsElapsed())};
}

// Answers with its verdicts in order (the last repeats) and counts the questions.
class ScriptedRecipientCheck final : public KorvaneSecretRecipientCheck {
public:
    // std::nullopt admits the write and a failure refuses it; the initial list admits everything.
    // It needs at least one entry, since an empty list leaves at() without a valid index.
    QList<std::optional<KorvaneAPIFailure>> verdicts{std::nullopt};
    int asked = 0;

    QCoro::Task<std::optional<KorvaneAPIFailure>> refusal(KorvaneCancellationToken) override
    {
        // With the verdicts {nullopt, stranger} question 0 is admitted and question 1 refused, and
        // question 2 uses min(2, 1) = 1 and is refused again. Tests set asked back to 0 when they
        // replace the list, so that it is read from its start.
        std::optional<KorvaneAPIFailure> verdict = verdicts.at(std::min<qsizetype>(asked, verdicts.size() - 1));
        ++asked;
        co_return verdict;
    }
};

// Takes any text, not just a UUID, so a test can send a word such as "starter" and find it again
// in the header.
KorvaneAPIClient::Context boundTo(const QString& correlationID)
{
    return KorvaneAPIClient::Context{correlationID};
}

// Every operation with an argument that needs encoding, so that one table can drive them all.
enum class Operation {
    // The numeric values appear in the row names of namesThatAddressNoItemAreNotSent(), so
    // inserting or reordering entries renames those rows. A new entry also needs a case in
    // perform().
    fetchProfiles, saveConfig, login, logout, shutdown, diagnose,
    fetchTunnels, saveTunnel, deleteTunnel, startTunnel, stopTunnel, restartTunnel, setTunnelSecret,
    fetchPublications, savePublication, deletePublication, startPublication, stopPublication, restartPublication,
    fetchEnvironment, submitFeedback,
};

// kind and description mean something only when ok is false; after a success they keep their
// defaults.
struct Outcome {
    bool ok = false;
    Kind kind = Kind::other;
    QString description;
    qsizetype items = -1; // the size of a returned list
};

template <typename T>
Outcome outcomeOf(const KorvaneAPIResult<T>& result)
{
    Outcome outcome;
    if (!result) {
        outcome.kind = result.error().kind();
        outcome.description = result.error().description();
        return outcome;
    }
    outcome.ok = true;
    // Decided at compile time: an answer type without size() leaves items at -1, so an empty list,
    // which gives 0, stays distinct from an answer that is no list. The endpoint table expects -1
    // for shutdown, for example.
    if constexpr (requires { result->size(); })
        outcome.items = result->size();
    return outcome;
}

// The fixture has to parse and decode, because both results are dereferenced without a check. The
// expected request body in endpoints() is the golden file written for this same document.
KorvaneEditableConfig fixtureConfig()
{
    return *KorvaneEditableConfig::fromJson(*KorvaneJsonText::parse(korvaneFixture(u"config-document.json"_s)));
}

// The tunnel comes out of the very request that endpoints() expects as the body of saveTunnel, so
// the two can't drift apart. Both the file and its "Tunnel" member have to be readable.
KorvaneEditableTunnel fixtureTunnel()
{
    const KorvaneJson request = *KorvaneJsonText::parse(korvaneFixture(u"tunnels/save-request-edit.json"_s));
    return *KorvaneEditableTunnel::fromJson(request.at("Tunnel"));
}

// The values have to agree with publications/save-request-new.json, with which endpoints()
// compares the request body byte for byte. The fields are filled by position, so their order
// matters too.
KorvaneEditablePublication fixturePublication()
{
    return KorvaneEditablePublication{QString(), u"work"_s, u"127.0.0.1:3000"_s, u"tailnet"_s, 443, false, false};
}

// Starts the operation chosen by the table and reduces its result to an Outcome. The name and the
// cancellation token are taken by value because the coroutine suspends and goes on after the
// caller's temporaries are gone; the client is only pointed to, so it has to live until the task
// has ended or been ended by the client's destruction. Operations that address no item ignore the
// name.
QCoro::Task<Outcome> perform(KorvaneAPIClient* client, Operation operation, QString name, KorvaneCancellationToken cancellation = {})
{
    const KorvaneAPIClient::Context context;
    switch (operation) {
    case Operation::fetchProfiles: co_return outcomeOf(co_await client->fetchProfiles(context, cancellation));
    case Operation::saveConfig: co_return outcomeOf(co_await client->saveConfig(fixtureConfig(), context, cancellation));
    case Operation::login: co_return outcomeOf(co_await client->login(name, context, cancellation));
    case Operation::logout: co_return outcomeOf(co_await client->logout(name, context, cancellation));
    case Operation::shutdown: co_return outcomeOf(co_await client->shutdown(context, cancellation));
    case Operation::diagnose: co_return outcomeOf(co_await client->diagnose(name, context, cancellation));
    case Operation::fetchTunnels: co_return outcomeOf(co_await client->fetchTunnels(context, cancellation));
    case Operation::saveTunnel: co_return outcomeOf(co_await client->saveTunnel(name, name, fixtureTunnel(), context, cancellation));
    case Operation::deleteTunnel: co_return outcomeOf(co_await client->deleteTunnel(name, context, cancellation));
    case Operation::startTunnel: co_return outcomeOf(co_await client->startTunnel(name, context, cancellation));
    case Operation::stopTunnel: co_return outcomeOf(co_await client->stopTunnel(name, context, cancellation));
    case Operation::restartTunnel: co_return outcomeOf(co_await client->restartTunnel(name, context, cancellation));
    // The quote has to be escaped in the JSON and the last letter goes out as the two UTF-8 bytes
    // C3 BC. endpoints() expects exactly those bytes.
    case Operation::setTunnelSecret: co_return outcomeOf(co_await client->setTunnelSecret(name, u"p\"w \u00FC"_s, context, cancellation));
    case Operation::fetchPublications: co_return outcomeOf(co_await client->fetchPublications(context, cancellation));
    case Operation::savePublication:
        co_return outcomeOf(co_await client->savePublication(name, std::nullopt, fixturePublication(), context, cancellation));
    case Operation::deletePublication: co_return outcomeOf(co_await client->deletePublication(name, context, cancellation));
    case Operation::startPublication: co_return outcomeOf(co_await client->startPublication(name, context, cancellation));
    case Operation::stopPublication: co_return outcomeOf(co_await client->stopPublication(name, context, cancellation));
    case Operation::restartPublication: co_return outcomeOf(co_await client->restartPublication(name, context, cancellation));
    case Operation::fetchEnvironment: co_return outcomeOf(co_await client->fetchEnvironment(context, cancellation));
    case Operation::submitFeedback: co_return outcomeOf(co_await client->submitFeedback(u"It broke"_s, u"problem"_s, QString(), context, cancellation));
    }
    // Reached only with a value that is none of the enumerators. The default Outcome has ok false,
    // so this reads as a failure with an empty description.
    co_return Outcome{};
}

// Compact JSON of a hand-written fixture, in its own member order.
QByteArray compactFixture(const QString& path)
{
    return KorvaneJsonText::serialize(*KorvaneJsonText::parse(korvaneFixture(path)));
}

} // namespace

// The data tables keep these types in columns that QFETCH reads back through Qt's meta-type
// system. The macro has to stand at global scope, after the unnamed namespace has closed.
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(KorvaneAPIFailure::Kind)

class TestKorvaneAPIClient : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls these two around every data row, not just once per function, so each row
    // starts without a token file and with a server that has no scripts and no recorded requests.
    void init();
    void cleanup();

    // A slot whose name ends in _data fills the table for the slot it is named after, which then
    // runs once per row. Renaming one of a pair without the other breaks the link, and the test
    // would run without its columns.
    void headers_data();
    void headers();
    void healthCheck_data();
    void healthCheck();
    void healthCheckCarriesNoToken();
    void tokenFile_data();
    void tokenFile();
    void tokenFileThatIsNotAPlainFileOfOurs_data();
    void tokenFileThatIsNotAPlainFileOfOurs();
    void tokenFifoDoesNotBlock();
    void unusableTokenIsReadAgainByTheNextWrite();
    void cachedTokenFollowsItsFile_data();
    void cachedTokenFollowsItsFile();
    void refusedWriteIsRetriedOnce_data();
    void refusedWriteIsRetriedOnce();
    void writeRefusedTwice();
    void writesGoOnlyWhereTheCheckAdmits();
    void refusedReadIsNotRetried();
    void errorMapping_data();
    void errorMapping();
    void redirectIsNotFollowed();
    void brokenAnswers();
    void serviceNotRunning();
    void timeOutOfAReadAndOfAWrite();
    void connectionLostAfterTheRequest_data();
    void connectionLostAfterTheRequest();
    void timeOutsNeverFireEarly();
    void cancellation();
    void cancellationBeforeSending();
    void destroyedClientEndsItsCalls();
    void correlationIDs();
    void pathsReachTheServerIntact_data();
    void pathsReachTheServerIntact();
    void unaddressablePathsAreNotSent();

    void parallelConfigReadsShareOneFetch();
    void configCacheLifetime();
    void invalidationDuringFetch();
    void failedConfigFetchIsNotCached();
    void cancelledReaderGetsTheSharedResult();
    void sharedFetchCarriesTheStartersCorrelationID();
    void readsAndShutdownLeaveTheCacheFresh();

    void endpoints_data();
    void endpoints();
    void namesThatAddressNoItemAreNotSent_data();
    void namesThatAddressNoItemAreNotSent();
    void configReadsDecodeTheSameBytes();
    void configDecodingFailureIsCached();
    void freshConfigReadFetchesAnew();
    void invalidationAfterTheRequest();
    void confirmationAnswersNeedTheirMembers_data();
    void confirmationAnswersNeedTheirMembers();
    void feedback_data();
    void feedback();

private:
    std::unique_ptr<KorvaneAPIClient> makeClient(KorvaneAPIClientOptions options = {});

    // A client copies no more than the address when it is made, so replacing the server, as
    // invalidationAfterTheRequest() does for each case, calls for a new client as well.
    std::unique_ptr<Server> m_server;
};

void TestKorvaneAPIClient::init()
{
    // A token left by an earlier row would turn up in the headers of tests that expect none.
    removeToken();
    m_server = std::make_unique<Server>();
}

void TestKorvaneAPIClient::cleanup()
{
    // Let the clients' network managers go first, so the server need not wait for idle
    // connections to time out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Destroying the server also lets its held-back answers go, so a 10 s delay that a test left
    // behind doesn't hold up the next one.
    m_server.reset();
}

std::unique_ptr<KorvaneAPIClient> TestKorvaneAPIClient::makeClient(KorvaneAPIClientOptions options)
{
    return std::make_unique<KorvaneAPIClient>(m_server->baseURL(), KorvaneDiagnosticSession(sessionID, sessionID), std::move(options));
}

// ---------------------------------------------------------------------------------------------
// Request headers

void TestKorvaneAPIClient::headers_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<bool>("withBody");
    QTest::addColumn<bool>("carriesToken");
    // The token goes with methods that change something. GET and HEAD go without it even though
    // headers() has made the client read one beforehand.
    QTest::newRow("GET") << QByteArray("GET") << false << false;
    QTest::newRow("HEAD") << QByteArray("HEAD") << false << false;
    QTest::newRow("POST without body") << QByteArray("POST") << false << true;
    QTest::newRow("POST with body") << QByteArray("POST") << true << true;
    QTest::newRow("DELETE") << QByteArray("DELETE") << false << true;
}

void TestKorvaneAPIClient::headers()
{
    QFETCH(QByteArray, method);
    QFETCH(bool, withBody);
    QFETCH(bool, carriesToken);
    writeToken("secret-token");
    m_server->script("POST", u"/api/warm"_s, Server::json(200, "{}"));
    // The server records HEAD under its own name but looks its script up as GET, so the answer has
    // to be scripted for GET.
    m_server->script(method == "HEAD" ? "GET" : method, u"/api/thing"_s, Server::json(200, "{}"));
    auto client = makeClient();
    // A write first, so that a token is cached while the request under test is made.
    QVERIFY(await(client->requestData(u"/api/warm"_s, "POST", std::nullopt, {}, {})).has_value());
    // Empties the record only; the scripts stay. What is counted from here on belongs to the
    // request under test.
    m_server->clearRequests();

    // An absent body and an empty one are different things to the client's interface, so the rows
    // without a body pass no value at all.
    const std::optional<QByteArray> body = withBody ? std::optional<QByteArray>(R"({"a":1})") : std::nullopt;
    const auto result = await(client->requestData(u"/api/thing"_s, method, body, {}, {}));
    QVERIFY2(result.has_value(), qPrintable(result ? QString() : result.error().description()));

    const auto requests = m_server->requests();
    QCOMPARE(requests.size(), 1);
    const auto& request = requests.first();
    QCOMPARE(request.method, method);
    QCOMPARE(request.header("X-Korvane-Session-ID"), sessionID.toLatin1());
    QVERIFY(isLowerCaseUUID(request.header("X-Correlation-ID")));
    // Attempts count from 1; the second number appears only on the repeat of a refused write.
    QCOMPARE(request.header("X-Korvane-Attempt"), QByteArray("1"));
    QCOMPARE(request.hasHeader("X-Korvane-Token"), carriesToken);
    if (carriesToken)
        QCOMPARE(request.header("X-Korvane-Token"), QByteArray("secret-token"));
    // Compared in both directions: a request without a body must not announce a content type.
    QCOMPARE(request.hasHeader("Content-Type"), withBody);
    if (withBody) {
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.body, *body);
    }
    QVERIFY(!request.hasHeader("Cookie"));
    // Answers come uncompressed: compressing them costs the service milliseconds and saves
    // nothing over loopback.
    QCOMPARE(request.header("Accept-Encoding"), QByteArray("identity"));
}

void TestKorvaneAPIClient::healthCheck_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("healthy");
    QTest::newRow("200 with a body") << 200 << QByteArray(R"({"status":"ok"})") << true;
    QTest::newRow("204 without body") << 204 << QByteArray() << true;
    // Only the status counts for the health check, so a body that isn't JSON, or none at all, is
    // still healthy.
    QTest::newRow("200 with garbage") << 200 << QByteArray("<html>") << true;
    // A redirect isn't followed and counts as unhealthy, like any other status here outside the
    // 2xx range.
    QTest::newRow("301") << 301 << QByteArray() << false;
    QTest::newRow("403") << 403 << QByteArray(R"({"error":"no"})") << false;
    QTest::newRow("503") << 503 << QByteArray() << false;
}

void TestKorvaneAPIClient::healthCheck()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, healthy);
    m_server->script("GET", u"/api/health"_s, Server::json(status, body));
    auto client = makeClient();
    QCOMPARE(await(client->healthCheck({}, {})), healthy);
    // An unhealthy answer isn't asked for again, not even the 403, which for a write would bring
    // on a second attempt.
    QCOMPARE(m_server->requestCount(), 1);
}

void TestKorvaneAPIClient::healthCheckCarriesNoToken()
{
    writeToken("secret-token");
    m_server->script("POST", u"/api/shutdown"_s, Server::json(200, R"({"status":"ok"})"));
    m_server->script("GET", u"/api/health"_s, Server::json(200, "{}"));
    auto client = makeClient();
    // The write makes the client read and keep the token. Without it the probe below could lack
    // the header merely because no token was known yet.
    QVERIFY(await(client->shutdown({}, {})).has_value());
    QVERIFY(await(client->healthCheck(boundTo(u"refresh-id"_s), {})));

    // The record holds two requests by now, and the probe is the later one.
    const auto request = m_server->requests().last();
    QCOMPARE(request.path, u"/api/health"_s);
    QVERIFY(!request.hasHeader("X-Korvane-Token"));
    QVERIFY(!request.hasHeader("Content-Type"));
    QCOMPARE(request.header("X-Korvane-Session-ID"), sessionID.toLatin1());
    QCOMPARE(request.header("X-Correlation-ID"), QByteArray("refresh-id"));
    QCOMPARE(request.header("X-Korvane-Attempt"), QByteArray("1"));
    QCOMPARE(request.header("Accept-Encoding"), QByteArray("identity"));
}

// ---------------------------------------------------------------------------------------------
// Control token

void TestKorvaneAPIClient::tokenFile_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("sentToken"); // empty: no header
    QTest::newRow("surrounded by blanks and a line break") << true << QByteArray("  tok-1 \n") << QByteArray("tok-1");
    QTest::newRow("tabs and CRLF") << true << QByteArray("\ttok-2\r\n") << QByteArray("tok-2");
    // The two bytes C3 B6 are valid UTF-8, and the token has to reach the server as the same
    // bytes, without being recoded on the way.
    QTest::newRow("non-ASCII") << true << QByteArray("t\xC3\xB6k") << QByteArray("t\xC3\xB6k");
    QTest::newRow("missing file") << false << QByteArray() << QByteArray();
    QTest::newRow("empty file") << true << QByteArray() << QByteArray();
    // Trimming leaves nothing, and an empty token is treated like a missing one: the header is
    // left out instead of being sent without a value.
    QTest::newRow("only white space") << true << QByteArray(" \n\t \n") << QByteArray();
    // The byte FF can't occur in UTF-8. The whole token is dropped, not just the byte.
    QTest::newRow("not UTF-8") << true << QByteArray("tok\xFF") << QByteArray();
    // A line break inside would end the header early and let the file add headers of its own.
    QTest::newRow("line break inside") << true << QByteArray("tok\r\nX-Evil: 1") << QByteArray();
}

void TestKorvaneAPIClient::tokenFile()
{
    QFETCH(bool, fileExists);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, sentToken);
    if (fileExists)
        writeToken(content);
    m_server->script("POST", u"/api/shutdown"_s, Server::json(200, R"({"status":"ok"})"));
    auto client = makeClient();
    // The write is sent and succeeds in the rows without a usable token too: the client leaves the
    // decision about a missing token to the service.
    QVERIFY(await(client->shutdown({}, {})).has_value());

    const auto request = m_server->requests().first();
    QCOMPARE(request.hasHeader("X-Korvane-Token"), !sentToken.isEmpty());
    // header() gives an empty value for a missing header, so this line holds for the rows without
    // a token as well. The line before it is the one that tells a missing header from an empty
    // one.
    QCOMPARE(request.header("X-Korvane-Token"), sentToken);
    QVERIFY(!request.hasHeader("X-Evil"));
}

// The token file is read like our other private files: never through a symbolic link, only
// as a plain file, and only up to a size a token can have. Anything else gives no token.
void TestKorvaneAPIClient::tokenFileThatIsNotAPlainFileOfOurs_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("link to a file holding a token") << u"fileLink"_s;
    QTest::newRow("token folder is a link") << u"folderLink"_s;
    QTest::newRow("a folder in its place") << u"folder"_s;
    QTest::newRow("larger than a token can be") << u"huge"_s;
}

void TestKorvaneAPIClient::tokenFileThatIsNotAPlainFileOfOurs()
{
    QFETCH(QString, what);
    const QString dataHome = KorvaneTestHome::current()->dataHome();
    const QString folder = dataHome + u"/Korvane"_s;
    const QString tokenPath = folder + u"/control.token"_s;
    const QString elsewhere = dataHome + u"/elsewhere"_s;
    // The data folder is shared by the tests, and a failing QVERIFY leaves the function at once,
    // so the clean-up hangs on a guard. Removing the folder as a file works only when it is a
    // link; a real folder resists and stays. The folder in the token's place has to go here
    // because QFile::remove() in the next init() couldn't delete it.
    const auto restore = qScopeGuard([&] {
        QFile::remove(folder); // the link, when the folder was one
        QDir(tokenPath).removeRecursively();
        QFile::remove(tokenPath);
        QDir(elsewhere).removeRecursively();
    });
    QVERIFY(QDir().mkpath(elsewhere));
    QFile planted(elsewhere + u"/control.token"_s);
    QVERIFY(planted.open(QIODevice::WriteOnly));
    // The planted token is a valid one. A client that followed either link would send it, and the
    // last check of the test would fail.
    planted.write("planted-token\n");
    planted.close();

    if (what == u"fileLink") {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::link(planted.fileName(), tokenPath));
    } else if (what == u"folderLink") {
        // Earlier tests leave a real folder of this name behind, and a link can't be made while
        // the name is taken.
        QVERIFY(!QFileInfo::exists(folder) || QDir(folder).removeRecursively());
        QVERIFY(QFile::link(elsewhere, folder));
    } else if (what == u"folder") {
        QVERIFY(QDir().mkpath(tokenPath));
    } else if (what == u"huge") {
        // Trimming would turn these 10 + 65536 = 65546 bytes into a perfectly good "big-token".
        // Only a limit on the size of the file keeps that from being sent.
        writeToken("big-token\n" + QByteArray(64 * 1024, ' '));
    }

    m_server->script("POST", u"/api/shutdown"_s, Server::json(200, R"({"status":"ok"})"));
    auto client = makeClient();
    QVERIFY(await(client->shutdown({}, {})).has_value());
    QVERIFY(!m_server->requests().first().hasHeader("X-Korvane-Token"));
}

// A named pipe in the token's place would hold the application until something writes to it.
void TestKorvaneAPIClient::tokenFifoDoesNotBlock()
{
    const QString folder = KorvaneTestHome::current()->dataHome() + u"/Korvane"_s;
    QVERIFY(QDir().mkpath(folder));
    const QByteArray fifo = QFile::encodeName(folder + u"/control.token"_s);
    QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
    // Something that writes a token into the pipe after a while, if anyone is reading then;
    // a reader that waited for it would take that long and send the token.
    std::atomic<bool> done = false;
    std::thread writer([&done, fifo] {
        // Waits up to 3000 ms in steps of 50 ms, and stops early once the test is over so that a
        // passing run isn't held up by it.
        for (int waited = 0; waited < 3000 && !done; waited += 50)
            ::usleep(50'000);
        // Opening a pipe for writing without blocking fails when nobody has it open for reading.
        // That keeps this thread from hanging, and join() with it, in the normal case where the
        // client has left the pipe alone.
        const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t written = ::write(fd, "fifo-token\n", 11);
            ::close(fd);
        }
    });
    const auto cleanup = qScopeGuard([&] {
        // The flag comes first so that join() returns within about one step, and the join has to
        // happen because destroying a thread that is still joinable ends the program. The guard is
        // declared after the flag and the thread, so it runs before either is destroyed.
        done = true;
        writer.join();
        ::unlink(fifo.constData());
    });

    m_server->script("POST", u"/api/shutdown"_s, Server::json(200, R"({"status":"ok"})"));
    auto client = makeClient();
    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(await(client->shutdown({}, {})).has_value());
    // The bound lies below the 3000 ms after which the writer appears: a client that waited for
    // the pipe would need longer than this.
    QVERIFY2(elapsed.elapsed() < 2000, qPrintable(QString::number(elapsed.elapsed())));
    QVERIFY(!m_server->requests().first().hasHeader("X-Korvane-Token"));
}

void TestKorvaneAPIClient::unusableTokenIsReadAgainByTheNextWrite()
{
    // A file of white space gives no token, so the first write goes without one. That outcome must
    // not be kept, or the token written later would stay unseen.
    writeToken(" \n");
    m_server->script("POST", u"/api/shutdown"_s, Server::json(200, R"({"status":"ok"})"));
    auto client = makeClient();
    QVERIFY(await(client->shutdown({}, {})).has_value());
    writeToken("late-token\n");
    QVERIFY(await(client->shutdown({}, {})).has_value());

    const auto requests = m_server->requests();
    QCOMPARE(requests.size(), 2);
    // The service accepted the first write, so it was no refusal that made the client look at the
    // file again.
    QVERIFY(!requests[0].hasHeader("X-Korvane-Token"));
    QCOMPARE(requests[1].header("X-Korvane-Token"), QByteArray("late-token"));
}

// The token read by a write is kept while its file stays the one it was read from, and read again
// by the next write once another file is in its place or the file was written since (a service
// started anew writes a new token): that write carries the new token and is not refused first.
// Whether the file changed is told without reading it; a file gone or unreadable tells nothing.
void TestKorvaneAPIClient::cachedTokenFollowsItsFile_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QByteArray>("sent"); // by the write after the change
    QTest::newRow("nothing") << u"nothing"_s << QByteArray("first-token");
    QTest::newRow("written again") << u"written"_s << QByteArray("written-token");
    // The rename puts a different file under the same name, so this can be told from the file's
    // identity even if size and time happened to agree.
    QTest::newRow("another file renamed into its place") << u"renamed"_s << QByteArray("renamed-token");
    // The old token is what this row expects: with the same size and time the client sees no
    // change and doesn't read the file.
    QTest::newRow("written, size and time as before") << u"unseen"_s << QByteArray("first-token");
    QTest::newRow("written unseen, then forgotten") << u"forgotten"_s << QByteArray("other-token");
    // A missing file is no reason to give up a token that may still be valid, so the cached one is
    // sent. The next row expects the same of a file that can't be read.
    QTest::newRow("removed") << u"removed"_s << QByteArray("first-token");
    QTest::newRow("made unreadable") << u"unreadable"_s << QByteArray("first-token");
}

void TestKorvaneAPIClient::cachedTokenFollowsItsFile()
{
    QFETCH(QString, change);
    QFETCH(QByteArray, sent);
    const QString path = KorvaneTestHome::current()->dataHome() + u"/Korvane/control.token"_s;
    const QByteArray native = QFile::encodeName(path);
    writeToken("first-token\n");
    m_server->script("POST", u"/api/shutdown"_s, Server::json(200, R"({"status":"ok"})"));
    auto client = makeClient();
    // Reads the token and caches it, together with what the client needs to recognise the file
    // later.
    QVERIFY(await(client->shutdown({}, {})).has_value());

    if (change == u"written") {
        // The same file grows from 12 to 14 bytes, so the change shows even if both writes fall
        // within one tick of the file system's clock.
        writeToken("written-token\n");
    } else if (change == u"renamed") {
        QFile replacement(path + u".new"_s);
        QVERIFY(replacement.open(QIODevice::WriteOnly));
        replacement.write("renamed-token\n");
        replacement.close();
        QCOMPARE(::rename(QFile::encodeName(replacement.fileName()).constData(), native.constData()), 0);
    } else if (change == u"unseen" || change == u"forgotten") {
        // The same file, as long as before, its modification time put back: nothing tells.
        struct stat before {};
        QCOMPARE(::stat(native.constData(), &before), 0);
        // As long as "first-token" with its line break: 12 bytes each.
        writeToken("other-token\n");
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        // This restores the access and modification times only. The inode's change time moves on
        // and can't be set back by such a call, so the row holds just as long as the client
        // doesn't compare that one.
        QCOMPARE(::utimensat(AT_FDCWD, native.constData(), times, 0), 0);
        if (change == u"forgotten")
            client->forgetControlToken();
    } else if (change == u"removed") {
        removeToken();
    } else if (change == u"unreadable") {
        // Content, size and modification time stay as they were; only reading is forbidden. The
        // next init() can still delete the file, since that takes write permission on the folder
        // and not on the file.
        QCOMPARE(::chmod(native.constData(), 0), 0);
    }
    QVERIFY(await(client->shutdown({}, {})).has_value());

    const auto requests = m_server->requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[0].header("X-Korvane-Token"), QByteArray("first-token"));
    QCOMPARE(requests[1].header("X-Korvane-Token"), sent);
    // The new token went out on the first attempt. Attempt 2 here would mean that the client had
    // learned of the change from a refusal.
    QCOMPARE(requests[1].header("X-Korvane-Attempt"), QByteArray("1"));
}

// ---------------------------------------------------------------------------------------------
// The single retry of a refused write

void TestKorvaneAPIClient::refusedWriteIsRetriedOnce_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<bool>("tokenAfterRefusal"); // the token file still yields a token
    QTest::newRow("POST, new token") << QByteArray("POST") << true;
    QTest::newRow("DELETE, new token") << QByteArray("DELETE") << true;
    // The retry happens even if there is no token left to read, and then goes out without one.
    QTest::newRow("POST, token file gone") << QByteArray("POST") << false;
}

void TestKorvaneAPIClient::refusedWriteIsRetriedOnce()
{
    QFETCH(QByteArray, method);
    QFETCH(bool, tokenAfterRefusal);
    writeToken("old-token");
    m_server->script(method, u"/api/thing"_s, {Server::json(403, R"({"error":"token rejected"})"), Server::json(200, "[]")});
    auto client = makeClient();
    // The service writes a new token while the first request is under way.
    auto task = client->requestData(u"/api/thing"_s, method, std::nullopt, {}, {});
    // The task has already run up to its first wait, with "old-token" read, when it is returned.
    // Changing the file here, before await() turns the event loop, puts the change between the
    // first request and its refusal.
    if (tokenAfterRefusal)
        writeToken("new-token\n");
    else
        removeToken();
    const auto result = await(std::move(task));
    QVERIFY2(result.has_value(), qPrintable(result ? QString() : result.error().description()));
    QCOMPARE(result->data, QByteArray("[]"));

    const auto requests = m_server->requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[0].header("X-Korvane-Attempt"), QByteArray("1"));
    QCOMPARE(requests[1].header("X-Korvane-Attempt"), QByteArray("2"));
    QCOMPARE(requests[0].header("X-Korvane-Token"), QByteArray("old-token"));
    // With the file gone the retry carries no token at all. The refused one is dropped and not
    // sent a second time.
    QCOMPARE(requests[1].hasHeader("X-Korvane-Token"), tokenAfterRefusal);
    if (tokenAfterRefusal)
        QCOMPARE(requests[1].header("X-Korvane-Token"), QByteArray("new-token"));
    QVERIFY(isLowerCaseUUID(requests[0].header("X-Correlation-ID")));
    // Both attempts belong to one operation, so they share the correlation ID and differ only in
    // their attempt number and token.
    QCOMPARE(requests[1].header("X-Correlation-ID"), requests[0].header("X-Correlation-ID"));
    QCOMPARE(requests[1].header("X-Korvane-Session-ID"), requests[0].header("X-Korvane-Session-ID"));
    QCOMPARE(requests[1].target, requests[0].target);
}

// Every write carries the control token (and a secret's, the password): it asks the secret
// recipient check before it is sent, and again before the retry a 403 asks for. A refused write
// fails with the check's failure and never reaches the server. Reads ask nothing.
void TestKorvaneAPIClient::writesGoOnlyWhereTheCheckAdmits()
{
    // Three parts use one client and one script for the secret's path. How far the script has been
    // used depends on which requests reached the server, so the order of the parts matters: a
    // write refused by the check leaves the scripted 403 for the next part.
    writeToken("token");
    m_server->script("GET", u"/api/tunnels"_s, Server::json(200, "[]"));
    m_server->script("POST", u"/api/tunnels/db/secret"_s,
                     {Server::json(403, R"({"error":"token rejected"})"), Server::json(200, "[]")});
    const QString secretPath = u"/api/tunnels/db/secret"_s;
    auto client = makeClient();
    // Shared with the client, so the test can change the verdicts and read the counter between
    // calls.
    const auto check = std::make_shared<ScriptedRecipientCheck>();
    client->setSecretRecipientCheck(check);
    const KorvaneAPIFailure stranger = KorvaneAPIFailure::notTheService(
        u"Another user's program (user nobody) is listening on 127.0.0.1:43200. Korvane will not use it as its service."_s);
    check->verdicts = {stranger};

    // The only verdict at this point is a refusal, so a read that asked the check would fail here.
    QVERIFY(await(client->fetchTunnels({}, {})));
    QCOMPARE(check->asked, 0);
    const auto refused = await(client->setTunnelSecret(u"db"_s, u"hunter2"_s, {}, {}));
    QVERIFY(!refused);
    // To callers the refusal counts as an unavailable service, but the description stays the
    // check's own and names the reason.
    QVERIFY(refused.error().isServiceUnavailable());
    QCOMPARE(refused.error().description(), stranger.description());
    QCOMPARE(check->asked, 1);
    QCOMPARE(m_server->requestCount("POST", secretPath), 0);

    // Admitted, refused the token, and a stranger listens before the retry: not sent again.
    check->asked = 0;
    // The first question admits the write, the server answers with its 403, and the second
    // question, asked before the retry, is refused. One request has arrived by then, without a
    // second one.
    check->verdicts = {std::nullopt, stranger};
    const auto cutShort = await(client->setTunnelSecret(u"db"_s, u"hunter2"_s, {}, {}));
    QVERIFY(!cutShort);
    QCOMPARE(cutShort.error().description(), stranger.description());
    QCOMPARE(check->asked, 2);
    QCOMPARE(m_server->requestCount("POST", secretPath), 1);

    check->asked = 0;
    // The 403 is used up, so this write gets the repeating 200 at once: one question, and the
    // second request on this path in total.
    check->verdicts = {std::nullopt};
    QVERIFY(await(client->setTunnelSecret(u"db"_s, u"hunter2"_s, {}, {})));
    QCOMPARE(check->asked, 1);
    QCOMPARE(m_server->requestCount("POST", secretPath), 2);
    QCOMPARE(m_server->requests().constLast().header("X-Korvane-Token"), QByteArray("token"));
}

void TestKorvaneAPIClient::writeRefusedTwice()
{
    // The third scripted answer would succeed. It is there to expose a client that tries a third
    // time.
    writeToken("token");
    m_server->script("POST", u"/api/thing"_s,
                     {Server::json(403, R"({"error":"first refusal"})"), Server::json(403, R"({"error":"second refusal"})"),
                      Server::json(200, "{}")});
    auto client = makeClient();
    const auto result = await(client->requestData(u"/api/thing"_s, "POST", QByteArray("{}"), {}, {}));
    QVERIFY(!result);
    QCOMPARE(result.error().kind(), Kind::serviceError);
    // The caller sees the reason given for the last attempt, not the first.
    QCOMPARE(result.error().description(), u"second refusal"_s);
    QCOMPARE(m_server->requestCount(), 2);
    // The retry sends the body again in full, not just the headers.
    QCOMPARE(m_server->requests()[1].body, QByteArray("{}"));
}

void TestKorvaneAPIClient::refusedReadIsNotRetried()
{
    writeToken("token");
    // The second answer would make a repeated read succeed, so the failure itself shows that a
    // read takes a 403 as final.
    m_server->script("GET", u"/api/environment"_s, {Server::json(403, R"({"error":"not for you"})"), Server::json(200, environmentBody)});
    auto client = makeClient();
    const auto result = await(client->fetchEnvironment({}, {}));
    QVERIFY(!result);
    QCOMPARE(result.error().kind(), Kind::serviceError);
    QCOMPARE(result.error().description(), u"not for you"_s);
    QCOMPARE(m_server->requestCount(), 1);
}

// ---------------------------------------------------------------------------------------------
// Answers and failures

void TestKorvaneAPIClient::errorMapping_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("description"); // empty: only checked to be non-empty

    const QByteArray html = "<html><body><h1>502 Bad Gateway</h1></body></html>";
    // An error answer counts as the service's own refusal when its body is an object whose "error"
    // is a string, and that text becomes the description. Error statuses whose body has another
    // form are a bad response, and a 200 whose body isn't the expected record is a decoding
    // failure.
    QTest::newRow("404 with error text") << 404 << QByteArray(R"({"error":"tunnel \"db\" not found"})") << int(Kind::serviceError) << u"tunnel \"db\" not found"_s;
    // A refusal without a reason still reads as a refusal.
    QTest::newRow("500 with empty error text") << 500 << QByteArray(R"({"error":""})") << int(Kind::serviceError)
                                               << u"The Korvane service refused the request without giving a reason."_s;
    QTest::newRow("500 with blank error text") << 500 << QByteArray(R"({"error":" \n "})") << int(Kind::serviceError)
                                               << u"The Korvane service refused the request without giving a reason."_s;
    QTest::newRow("400 with more members") << 400 << QByteArray(R"({"error":"bad","code":7})") << int(Kind::serviceError) << u"bad"_s;
    QTest::newRow("502 HTML page") << 502 << html << int(Kind::badServerResponse) << QString();
    QTest::newRow("500 empty body") << 500 << QByteArray() << int(Kind::badServerResponse) << QString();
    // The member has to be a string; a number or null isn't turned into text for the user.
    QTest::newRow("400 error is a number") << 400 << QByteArray(R"({"error":5})") << int(Kind::badServerResponse) << QString();
    QTest::newRow("400 error is null") << 400 << QByteArray(R"({"error":null})") << int(Kind::badServerResponse) << QString();
    QTest::newRow("409 other object") << 409 << QByteArray(R"({"message":"conflict"})") << int(Kind::badServerResponse) << QString();
    // The client sends no conditional request that would make a 304 meaningful, so the answer is
    // treated as a bad response without a record.
    QTest::newRow("304 not modified") << 304 << QByteArray() << int(Kind::badServerResponse) << QString();
    QTest::newRow("200 HTML page") << 200 << html << int(Kind::decoding) << QString();
    QTest::newRow("200 empty body") << 200 << QByteArray() << int(Kind::decoding) << QString();
    QTest::newRow("204 no content") << 204 << QByteArray() << int(Kind::decoding) << QString();
    // The length is given because the literal starts with a zero byte, at which a length taken
    // from the C string would end.
    QTest::newRow("200 garbage bytes") << 200 << QByteArray("\x00\xFF\xFE garbage", 12) << int(Kind::decoding) << QString();
    QTest::newRow("200 truncated JSON") << 200 << QByteArray(R"({"TailscaledAvailable":tr)") << int(Kind::decoding) << QString();
    QTest::newRow("200 array") << 200 << QByteArray("[]") << int(Kind::decoding) << QString();
    QTest::newRow("200 wrong type") << 200 << QByteArray(R"({"TailscaledAvailable":"yes","TailscaledBin":"t"})") << int(Kind::decoding) << QString();
    // The number 1 isn't accepted in place of true, and the row before it shows the same for a
    // string.
    QTest::newRow("200 number for boolean") << 200 << QByteArray(R"({"TailscaledAvailable":1,"TailscaledBin":"t"})") << int(Kind::decoding) << QString();
    QTest::newRow("200 without TailscaledBin") << 200 << QByteArray(R"({"TailscaledAvailable":true})") << int(Kind::decoding) << QString();
    // A parser that recursed once per bracket could run out of stack at this depth. What is asked
    // for is an ordinary decoding failure.
    QTest::newRow("200 deeply nested") << 200 << QByteArray(100000, '[') << int(Kind::decoding) << QString();
}

void TestKorvaneAPIClient::errorMapping()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, kind);
    QFETCH(QString, description);
    m_server->script("GET", u"/api/environment"_s, Server::json(status, body));
    auto client = makeClient();
    const auto result = await(client->fetchEnvironment({}, {}));
    QVERIFY(!result);
    QCOMPARE(int(result.error().kind()), kind);
    // The exact text is compared only where it comes from the service or stands for its missing
    // reason; the other kinds just have to say something.
    if (kind == int(Kind::serviceError))
        QCOMPARE(result.error().description(), description);
    else
        QVERIFY(!result.error().description().isEmpty());
    QCOMPARE(m_server->requestCount(), 1);
}

void TestKorvaneAPIClient::redirectIsNotFollowed()
{
    // The 301 brings an error text and the 302 below an empty body, so the two also show that a
    // redirect is judged by its body like any other unsuccessful answer: serviceError for the
    // first, badServerResponse for the second.
    Server::Response moved = Server::json(301, R"({"error":"moved away"})");
    moved.headers.append(std::pair<QByteArray, QByteArray>("Location", "/api/other"));
    m_server->script("GET", u"/api/environment"_s, moved);
    // A valid environment waits at the redirect's target, so a client that followed the redirect
    // would succeed, and the checks below would notice.
    m_server->script("GET", u"/api/other"_s, Server::json(200, environmentBody));
    Server::Response found = Server::json(302, QByteArray());
    found.headers.append(std::pair<QByteArray, QByteArray>("Location", "/api/other"));
    m_server->script("POST", u"/api/shutdown"_s, found);
    auto client = makeClient();

    const auto environment = await(client->fetchEnvironment({}, {}));
    QVERIFY(!environment);
    QCOMPARE(environment.error().kind(), Kind::serviceError);
    QCOMPARE(environment.error().description(), u"moved away"_s);
    const auto shutdown = await(client->shutdown({}, {}));
    QVERIFY(!shutdown);
    QCOMPARE(shutdown.error().kind(), Kind::badServerResponse);
    // The first count shows that the target was never asked for, the second that neither call was
    // repeated.
    QCOMPARE(m_server->requestCount(u"GET"_s.toLatin1(), u"/api/other"_s), 0);
    QCOMPARE(m_server->requestCount(), 2);
}

void TestKorvaneAPIClient::brokenAnswers()
{
    Server::Response truncated = Server::json(200, R"({"TailscaledAvailable":true,)");
    // The server announces 100 bytes more than it sends and then closes, so the client can tell
    // the answer is incomplete by its length, whatever the received part looks like.
    truncated.extraLength = 100;
    Server::Response huge = Server::json(200, QByteArray());
    // Three times the limit of 1 MiB set below.
    huge.streamedLength = 3 * 1024 * 1024;
    Server::Response hugeError = Server::json(500, QByteArray());
    // The same size with an error status. It has to be reported as too large as well, so the limit
    // comes before any look at the status or the body.
    hugeError.streamedLength = 3 * 1024 * 1024;
    // The answers are used up in this order, one per call. A client that quietly repeated the
    // broken first read would shift the rest, and the checks below would fail.
    m_server->script("GET", u"/api/environment"_s, {truncated, huge, hugeError, Server::json(200, environmentBody)});
    KorvaneAPIClientOptions options;
    options.maximumAnswerSize = 1024 * 1024;
    auto client = makeClient(options);

    // An answer cut short is a broken exchange, never half a record.
    const auto cut = await(client->fetchEnvironment({}, {}));
    QVERIFY(!cut);
    QCOMPARE(cut.error().kind(), Kind::localServiceUnavailable);
    // Round 0 gets the oversized 200 and round 1 the oversized 500.
    for (int i = 0; i < 2; ++i) {
        const auto tooLarge = await(client->fetchEnvironment({}, {}));
        QVERIFY(!tooLarge);
        QCOMPARE(tooLarge.error().kind(), Kind::other);
        QCOMPARE(tooLarge.error().description(), u"The local service sent a response that is too large."_s);
    }
    // The client is still usable afterwards.
    QVERIFY(await(client->fetchEnvironment({}, {})).has_value());
}

void TestKorvaneAPIClient::serviceNotRunning()
{
    writeToken("token");
    // The port was free a moment ago and nothing listens on it, so each connection is refused.
    KorvaneAPIClient client(QUrl(u"http://127.0.0.1:%1"_s.arg(korvaneFreeLoopbackPort())), KorvaneDiagnosticSession::fresh());
    QVERIFY(!await(client.healthCheck({}, {})));
    const auto environment = await(client.fetchEnvironment({}, {}));
    QVERIFY(!environment);
    QCOMPARE(environment.error().kind(), Kind::localServiceUnavailable);
    QCOMPARE(environment.error().description(), u"Korvane's local service is unavailable."_s);
    const auto shutdown = await(client.shutdown({}, {}));
    QVERIFY(!shutdown);
    // The write never left the client, so nothing can have been changed and it counts as an
    // unavailable service. Compare the write that was sent and timed out in
    // timeOutOfAReadAndOfAWrite().
    QCOMPARE(shutdown.error().kind(), Kind::localServiceUnavailable);
    const auto config = await(client.configData({}, {}));
    QVERIFY(!config);
    QCOMPARE(config.error().kind(), Kind::localServiceUnavailable);
}

void TestKorvaneAPIClient::timeOutOfAReadAndOfAWrite()
{
    // All three answers are held back far longer than the limits of 300 and 200 ms, so it is the
    // client that ends each wait.
    m_server->script("GET", u"/api/environment"_s, delayed(Server::json(200, environmentBody), 10s));
    m_server->script("GET", u"/api/health"_s, delayed(Server::json(200, "{}"), 10s));
    m_server->script("POST", u"/api/shutdown"_s, delayed(Server::json(200, R"({"status":"ok"})"), 10s));
    KorvaneAPIClientOptions options;
    options.requestTimeout = 300ms;
    options.healthCheckTimeout = 200ms;
    auto client = makeClient(options);

    QElapsedTimer elapsed;
    elapsed.start();
    // A read that timed out is an unreachable service.
    const auto environment = await(client->fetchEnvironment({}, {}));
    QVERIFY(!environment);
    QCOMPARE(environment.error().kind(), Kind::localServiceUnavailable);
    QCOMPARE(environment.error().description(), u"Korvane's local service is unavailable."_s);
    // A write that went out may have been carried out: it says so, and is not an unreachable
    // service (a write to a closed port still is one, see serviceNotRunning).
    const auto shutdown = await(client->shutdown({}, {}));
    QVERIFY(!shutdown);
    QCOMPARE(shutdown.error().kind(), Kind::noAnswer);
    QVERIFY(!shutdown.error().isServiceUnavailable());
    QCOMPARE(shutdown.error().description(),
             u"The Korvane service did not answer in time; the change may have been applied."_s);
    // The health check has just yes or no to give, and a time-out is a no.
    QVERIFY(!await(client->healthCheck({}, {})));
    // The three limits add up to 300 + 300 + 200 = 800 ms. The bound leaves room for a slow
    // machine and still lies below the 10 s of a single delayed answer.
    QVERIFY2(elapsed.elapsed() < 5000, "the time-outs did not cut the waits short");
    QCOMPARE(m_server->requestCount(), 3); // a write that timed out is not retried
}

void TestKorvaneAPIClient::connectionLostAfterTheRequest_data()
{
    // Eight operations, six writes and two reads, each meet five ways for an exchange to fail,
    // which makes 40 rows. The server column picks the way, and the test function builds it from
    // that word.
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QString>("server");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("description");
    const QString unavailable = u"Korvane's local service is unavailable."_s;
    const QString late = u"The Korvane service did not answer in time; the change may have been applied."_s;
    const QString unreadable =
        u"Korvane couldn't read the response from its local service; the change may have been applied."_s;
    // Writes with and without a body, and with different methods and answer types, since all of
    // them have to make the same distinction.
    const std::pair<const char*, Operation> writes[] = {
        {"config save", Operation::saveConfig},           {"login", Operation::login},
        {"tunnel delete", Operation::deleteTunnel},       {"tunnel stop", Operation::stopTunnel},
        {"publication save", Operation::savePublication}, {"feedback", Operation::submitFeedback},
    };
    // The route report is a GET and changes nothing, so it belongs with the reads.
    const std::pair<const char*, Operation> reads[] = {
        {"profiles read", Operation::fetchProfiles},
        {"route report", Operation::diagnose},
    };
    for (const auto& [name, operation] : writes) {
        // Nothing was sent in this row and the next, so even a write can say that the service is
        // unavailable, without the warning that the change may have been applied.
        QTest::addRow("%s, refused", name) << operation << u"refused"_s << Kind::localServiceUnavailable << unavailable;
        QTest::addRow("%s, connected to itself", name) << operation << u"itself"_s << Kind::localServiceUnavailable
                                                       << unavailable;
        QTest::addRow("%s, closed after the request", name) << operation << u"closed"_s << Kind::noAnswer << late;
        QTest::addRow("%s, reset after the request", name) << operation << u"reset"_s << Kind::noAnswer << late;
        // It did answer, at once: not late, but not readable either.
        QTest::addRow("%s, answered with bytes that are not HTTP", name) << operation << u"not http"_s << Kind::noAnswer
                                                                         << unreadable;
    }
    for (const auto& [name, operation] : reads) {
        QTest::addRow("%s, refused", name) << operation << u"refused"_s << Kind::localServiceUnavailable << unavailable;
        QTest::addRow("%s, connected to itself", name) << operation << u"itself"_s << Kind::localServiceUnavailable
                                                       << unavailable;
        // The same event as for the writes, but a read that got lost has changed nothing, so there
        // is no doubt to report.
        QTest::addRow("%s, closed after the request", name) << operation << u"closed"_s << Kind::localServiceUnavailable
                                                            << unavailable;
        QTest::addRow("%s, reset after the request", name) << operation << u"reset"_s << Kind::localServiceUnavailable
                                                           << unavailable;
        QTest::addRow("%s, answered with bytes that are not HTTP", name)
            << operation << u"not http"_s << Kind::localServiceUnavailable << unavailable;
    }
}

// The service read the whole request and went away without answering (it died, or closed the
// connection), or answered with bytes that are not HTTP: a write may have been carried out and
// says so, as one that got no answer in time does, without calling an answer that came at once
// late. A write that never went out (nothing listens, or the connection met itself: the port
// was closed and the system gave the connection that very port as its own end) and any read
// are an unreachable service.
void TestKorvaneAPIClient::connectionLostAfterTheRequest()
{
    QFETCH(Operation, operation);
    QFETCH(QString, server);
    QFETCH(Kind, kind);
    QFETCH(QString, description);
    writeToken("token");
    KorvaneRawServer service;
    // A single scripted answer: no bytes and an orderly close, no bytes and a reset, or bytes that
    // are no HTTP status line on a connection the server leaves open. The two words for a closed
    // port set none of these, as no request gets here then.
    service.answers = {{server == u"not http"_s ? QByteArray("SSH-2.0-OpenSSH_9.2\r\n") : QByteArray(),
                        server == u"closed"_s, server == u"reset"_s}};
    // In these two cases the raw server exists but isn't addressed; the client gets a port on
    // which nobody listens.
    const bool nothingListens = server == u"refused"_s || server == u"itself"_s;
    const quint16 closedPort = nothingListens ? korvaneFreeLoopbackPort() : 0;
    const QUrl baseURL = nothingListens ? QUrl(u"http://127.0.0.1:%1"_s.arg(closedPort)) : service.baseURL();
    KorvaneAPIClientOptions options;
    // With its own end bound to the very port it connects to, the client's connection attempt
    // meets itself and TCP completes it without any server. The system may pick such a port by
    // chance, and the option makes it happen every time.
    if (server == u"itself"_s)
        options.localPort = closedPort;
    KorvaneAPIClient client(baseURL, KorvaneDiagnosticSession(sessionID, sessionID), options);

    // One name serves all operations, because the raw server answers whatever path it is asked
    // for.
    const Outcome outcome = await(perform(&client, operation, u"web"_s));
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.kind, kind);
    QCOMPARE(outcome.description, description);
    // The request was read whole, once: neither a write nor a read is sent again.
    QCOMPARE(service.requests.size(), nothingListens ? 0 : 1);
    if (server == u"itself"_s) {
        // Nothing holds the service's port once the call has ended, and the health probe finds
        // no service there either.
        QVERIFY(korvaneLoopbackPortIsFree(closedPort));
        QVERIFY(!await(client.healthCheck({}, {})));
        QVERIFY(korvaneLoopbackPortIsFree(closedPort));
    }
}

// A time-out is a promise to wait that long: it may end a wait late on a busy machine, never
// early. Calls started at different moments land at different points of the timer grid that a
// coarse timer would round them to (for 12 s, to whole seconds: up to 0.6 s early).
void TestKorvaneAPIClient::timeOutsNeverFireEarly()
{
    // The answers are held back for longer than either limit, so each end that is measured comes
    // from a time-out.
    m_server->script("GET", u"/api/environment"_s, delayed(Server::json(200, environmentBody), 10s));
    m_server->script("GET", u"/api/health"_s, delayed(Server::json(200, "{}"), 10s));
    KorvaneAPIClientOptions options;
    options.requestTimeout = 500ms;
    options.healthCheckTimeout = 300ms;
    auto client = makeClient(options);

    // Keeps the limit beside the task it applies to, since the two kinds of call have different
    // ones.
    struct Started {
        std::chrono::milliseconds limit;
        QCoro::Task<TimedEnd> end;
    };
    std::vector<Started> calls;
    // Even rounds make five reads with the 500 ms limit, odd rounds five health checks with 300
    // ms. The waits of 23 ms put the starts at about 0, 23, 46 and so on up to 207 ms, so they
    // fall at different points of any rounding grid.
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer started;
        // Started before the call is made, so the measured time can only be longer than the
        // client's own wait. Started afterwards, a correct time-out could look early.
        started.start();
        if (i % 2 == 0)
            calls.push_back({options.requestTimeout, timedEnd(started, client->fetchEnvironment({}, {}))});
        else
            calls.push_back({options.healthCheckTimeout, timedEnd(started, client->healthCheck({}, {}))});
        // This wait also turns the event loop, so the requests made so far are really sent.
        QTest::qWait(23);
    }
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const TimedEnd end = await(std::move(calls[i].end));
        const auto afterMs = std::chrono::duration_cast<std::chrono::milliseconds>(end.after);
        QVERIFY2(!end.succeeded, qPrintable(u"call %1 did not fail"_s.arg(i)));
        // Compared in nanoseconds: an end after 499.9 ms fails for a limit of 500 ms. Whole
        // milliseconds serve just for the message.
        QVERIFY2(end.after >= calls[i].limit,
                 qPrintable(u"call %1 gave up after %2 ms, before its %3 ms"_s.arg(i).arg(afterMs.count()).arg(calls[i].limit.count())));
        // Late is allowed on a busy machine, but within reason.
        QVERIFY2(afterMs < calls[i].limit + 5s, qPrintable(u"call %1 waited %2 ms"_s.arg(i).arg(afterMs.count())));
    }
}

void TestKorvaneAPIClient::cancellation()
{
    // The answers are held back so that all three calls are still waiting when they are cancelled.
    m_server->script("GET", u"/api/environment"_s, delayed(Server::json(200, environmentBody), 10s));
    m_server->script("POST", u"/api/shutdown"_s, delayed(Server::json(200, R"({"status":"ok"})"), 10s));
    m_server->script("GET", u"/api/health"_s, delayed(Server::json(200, "{}"), 10s));
    auto client = makeClient();

    KorvaneCancellationToken operation;
    auto read = client->fetchEnvironment({}, operation);
    // The write gets a child of the token. Cancelling the parent has to reach it too.
    auto write = client->shutdown({}, operation.child());
    auto health = client->healthCheck({}, operation);
    // Cancelling before the requests have arrived would test another case, the one in
    // cancellationBeforeSending().
    QTRY_COMPARE(m_server->requestCount(), 3);
    QElapsedTimer elapsed;
    elapsed.start();
    operation.cancel();

    const auto readResult = await(std::move(read));
    QVERIFY(!readResult);
    QCOMPARE(readResult.error().kind(), Kind::cancelled);
    const auto writeResult = await(std::move(write));
    QVERIFY(!writeResult);
    // The write had reached the server, yet it reports the cancellation and not a missing answer:
    // the caller asked for this end.
    QCOMPARE(writeResult.error().kind(), Kind::cancelled);
    QVERIFY(!await(std::move(health)));
    // Well below the 10 s after which the answers would have come, so the calls ended because of
    // the cancellation.
    QVERIFY(elapsed.elapsed() < 5000);
}

void TestKorvaneAPIClient::cancellationBeforeSending()
{
    m_server->script("POST", u"/api/shutdown"_s, Server::json(200, R"({"status":"ok"})"));
    m_server->script("GET", u"/api/health"_s, Server::json(200, "{}"));
    auto client = makeClient();
    // The token is cancelled before any call is made, so each call has to notice it before
    // sending.
    KorvaneCancellationToken cancelled;
    cancelled.cancel();
    const auto shutdown = await(client->shutdown({}, cancelled));
    QVERIFY(!shutdown);
    QCOMPARE(shutdown.error().kind(), Kind::cancelled);
    QVERIFY(!await(client->healthCheck({}, cancelled)));
    // A configuration read that is already cancelled starts no fetch. Once the shared fetch is
    // under way, cancelling no longer matters, as cancelledReaderGetsTheSharedResult() shows.
    const auto config = await(client->configData({}, cancelled));
    QVERIFY(!config);
    QCOMPARE(config.error().kind(), Kind::cancelled);
    QCOMPARE(m_server->requestCount(), 0);
}

void TestKorvaneAPIClient::destroyedClientEndsItsCalls()
{
    m_server->script("GET", u"/api/environment"_s, delayed(Server::json(200, environmentBody), 10s));
    m_server->script("GET", u"/api/config"_s, delayed(Server::json(200, configBody), 10s));
    auto client = makeClient();
    auto read = client->fetchEnvironment({}, {});
    auto config = client->configData({}, {});
    // Both requests are on the server, so both coroutines are suspended in the client when it is
    // destroyed.
    QTRY_COMPARE(m_server->requestCount(), 2);
    // The waiting calls have to end here with a result. A coroutine that was merely forgotten
    // would leave await() below waiting, and one that went on would use a client that no longer
    // exists.
    client.reset();
    const auto readResult = await(std::move(read));
    QVERIFY(!readResult);
    QCOMPARE(readResult.error().kind(), Kind::cancelled);
    // The configuration fetch is shared between readers and so ends by a path of its own; it has
    // to report the cancellation as well.
    const auto configResult = await(std::move(config));
    QVERIFY(!configResult);
    QCOMPARE(configResult.error().kind(), Kind::cancelled);
}

void TestKorvaneAPIClient::correlationIDs()
{
    writeToken("token");
    m_server->script("GET", u"/api/environment"_s, Server::json(200, environmentBody));
    // The refusal makes the shutdown two requests, so the four calls add up to 1 + 1 + 1 + 2 = 5.
    m_server->script("POST", u"/api/shutdown"_s, {Server::json(403, R"({"error":"again"})"), Server::json(200, R"({"status":"ok"})")});
    auto client = makeClient();

    QVERIFY(await(client->fetchEnvironment({}, {})).has_value());
    QVERIFY(await(client->fetchEnvironment({}, {})).has_value());
    const KorvaneDiagnosticOperationContext refresh = KorvaneDiagnosticOperationContext{}.bindingCorrelationID();
    QVERIFY(refresh.correlationID.has_value());
    QCOMPARE(refresh.bindingCorrelationID(), refresh); // an id already bound is kept
    QVERIFY(await(client->fetchEnvironment(refresh, {})).has_value());
    QVERIFY(await(client->shutdown(refresh, {})).has_value());

    const auto requests = m_server->requests();
    QCOMPARE(requests.size(), 5);
    QVERIFY(isLowerCaseUUID(requests[0].header("X-Correlation-ID")));
    QVERIFY(isLowerCaseUUID(requests[1].header("X-Correlation-ID")));
    // Calls without a bound ID each get a new one, so that their log lines can be told apart.
    QVERIFY(requests[0].header("X-Correlation-ID") != requests[1].header("X-Correlation-ID"));
    const QByteArray bound = refresh.correlationID->toLatin1();
    QVERIFY(isLowerCaseUUID(bound));
    // Covers the read, the refused shutdown and its retry: an ID bound once goes with every
    // request made under that context.
    for (int i = 2; i < 5; ++i)
        QCOMPARE(requests[i].header("X-Correlation-ID"), bound);
}

void TestKorvaneAPIClient::pathsReachTheServerIntact_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("valid name") << u"db-1_x"_s;
    QTest::newRow("slash") << u"a/b"_s;
    // If the slashes went out unencoded, the two dot segments would be resolved and lead out of
    // the tunnels path.
    QTest::newRow("climbing") << u"../../shutdown"_s;
    // Three dots are an ordinary name. Only "." and ".." have a meaning in a path, and
    // namesThatAddressNoItemAreNotSent() covers those.
    QTest::newRow("dots") << u"..."_s;
    QTest::newRow("query and fragment") << u"a?force=true#x"_s;
    // The percent sign has to be encoded itself, giving 100%2525, so that decoding once yields the
    // name and not "100%".
    QTest::newRow("percent") << u"100%25"_s;
    // A plus sign in a path is just a plus sign; it must not come back as a blank.
    QTest::newRow("blank and plus") << u"a b+c"_s;
    QTest::newRow("sub-delimiters") << u"a&b=c;d,e"_s;
    // The last character lies outside the basic plane: two code units in a QString, four bytes in
    // UTF-8.
    QTest::newRow("non-ASCII") << u"caf\u00E9-\U0001F600"_s;
    QTest::newRow("backslash") << u"a\\b"_s;
}

void TestKorvaneAPIClient::pathsReachTheServerIntact()
{
    QFETCH(QString, name);
    // The same text as a diagnose target, with characters that would add query parameters.
    const QString target = name + u"&netcheck=false&ping_count=99+1?x"_s;
    // The path may be missing for a name that can't be addressed. All names in this table can be,
    // so the result is used directly.
    const QString item = *KorvaneAPIPaths::actionPath(KorvaneAPIPaths::tunnels, name, u"/start");
    // Scripts are looked up by the decoded path, hence the plain name here. If the name arrived
    // changed, the request would miss the script and get a 404.
    m_server->script("POST", u"/api/tunnels/"_s + name + u"/start"_s, Server::json(200, "[]"));
    m_server->script("GET", u"/api/reports/path"_s, Server::json(200, "{}"));
    auto client = makeClient();
    QVERIFY(await(client->requestData(item, "POST", std::nullopt, {}, {})).has_value());
    QVERIFY(await(client->requestData(KorvaneAPIPaths::diagnosePath(target), "GET", std::nullopt, {}, {})).has_value());

    const auto requests = m_server->requests();
    QCOMPARE(requests.size(), 2);
    // A peer that decodes the path sees the name as it is, and the segments stay apart.
    QCOMPARE(requests[0].path, u"/api/tunnels/"_s + name + u"/start"_s);
    const QByteArray rawTarget = requests[0].target;
    QVERIFY2(rawTarget.startsWith("/api/tunnels/") && rawTarget.endsWith("/start"), rawTarget.constData());
    // "/api/tunnels/" has 13 characters and "/start" has 6. For "a/b" the target is
    // /api/tunnels/a%2Fb/start with 24 characters, which leaves the 5 of a%2Fb.
    const QByteArray segment = rawTarget.mid(13, rawTarget.size() - 13 - 6);
    QVERIFY2(!segment.contains('/') && !segment.contains('?') && !segment.contains('#'), segment.constData());

    // The query has exactly its three parameters, and the target decodes to itself.
    const QByteArray rawQuery = requests[1].target.mid(requests[1].target.indexOf('?') + 1);
    QMap<QByteArray, QString> parameters;
    for (const QByteArray& pair : rawQuery.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        QVERIFY(equals > 0);
        // Percent escapes are decoded and a plus sign stays one, which the target's "99+1" needs.
        // A parameter sent twice would end up as one entry here, so a raw ampersand in the target
        // shows mainly in the comparison of the target, which would be cut short.
        parameters.insert(pair.left(equals), QUrl::fromPercentEncoding(pair.mid(equals + 1)));
    }
    QCOMPARE(parameters.size(), 3);
    QCOMPARE(parameters.value("target"), target);
    QCOMPARE(parameters.value("netcheck"), u"true"_s);
    QCOMPARE(parameters.value("ping_count"), u"3"_s);
}

void TestKorvaneAPIClient::unaddressablePathsAreNotSent()
{
    // A second server stands where the wrong paths would lead, so a request that went astray would
    // be counted and not just fail.
    Server other;
    other.script("GET", u"/api/x"_s, Server::json(200, "{}"));
    auto client = makeClient();
    // Two leading slashes begin a host name when a URL is resolved, so joining this text to the
    // base address would replace the server.
    const QString elsewhere = u"//127.0.0.1:%1/api/x"_s.arg(other.port());
    // The other three are a path without its leading slash, a complete URL, and a percent sign
    // that isn't followed by two hexadecimal digits.
    for (const QString& path : {elsewhere, u"api/x"_s, u"http://127.0.0.1:%1/api/x"_s.arg(other.port()), u"/api/%zz"_s}) {
        const auto result = await(client->requestData(path, "GET", std::nullopt, {}, {}));
        QVERIFY2(!result, qPrintable(path));
        QCOMPARE(result.error().kind(), Kind::other);
    }
    QCOMPARE(other.requestCount(), 0);
    QCOMPARE(m_server->requestCount(), 0);
}

// ---------------------------------------------------------------------------------------------
// Configuration cache

void TestKorvaneAPIClient::parallelConfigReadsShareOneFetch()
{
    // The delay keeps the first fetch under way when the second reader arrives, so the second one
    // joins it and isn't served from the cache.
    m_server->script("GET", u"/api/config"_s, delayed(Server::json(200, configBody), 200ms));
    auto client = makeClient();
    auto first = client->configData({}, {});
    auto second = client->configData({}, {});
    const auto firstResult = await(std::move(first));
    const auto secondResult = await(std::move(second));
    QVERIFY(firstResult && secondResult);
    QCOMPARE(firstResult->data, configBody);
    QCOMPARE(secondResult->data, configBody);
    QCOMPARE(m_server->requestCount(), 1);
}

void TestKorvaneAPIClient::configCacheLifetime()
{
    // A different body for each fetch, so the returned bytes tell which fetch they came from.
    m_server->script("GET", u"/api/config"_s, {Server::json(200, "1"), Server::json(200, "2"), Server::json(200, "3")});
    const auto clock = std::make_shared<KorvaneManualClock>();
    KorvaneAPIClientOptions options;
    options.clock = clock;
    auto client = makeClient(options);

    QCOMPARE(await(client->configData({}, {}))->data, QByteArray("1"));
    // Age 1900 ms: still served from the cache. The step of 100 ms below brings it to exactly 2000
    // ms, and at that age it is fetched again, so the limit itself is already too old.
    clock->advance(1900ms);
    QCOMPARE(await(client->configData({}, {}))->data, QByteArray("1"));
    QCOMPARE(m_server->requestCount(), 1);
    clock->advance(100ms); // 2.0 s old: no longer served
    QCOMPARE(await(client->configData({}, {}))->data, QByteArray("2"));
    QCOMPARE(m_server->requestCount(), 2);
    // The age counts from the second fetch, and 1999 ms is the last whole millisecond at which it
    // is served. The invalidation that follows drops the copy while it is still young enough.
    clock->advance(1999ms);
    QCOMPARE(await(client->configData({}, {}))->data, QByteArray("2"));
    client->invalidateConfigCache();
    QCOMPARE(await(client->configData({}, {}))->data, QByteArray("3"));
    QCOMPARE(m_server->requestCount(), 3);
}

void TestKorvaneAPIClient::invalidationDuringFetch()
{
    // The first answer is held back and the second comes at once, which makes the newer fetch
    // finish first. The third would appear only if the cache had lost the newer bytes.
    m_server->script("GET", u"/api/config"_s,
                     {delayed(Server::json(200, "\"before\""), 10s), Server::json(200, "\"after\""), Server::json(200, "\"later\"")});
    auto client = makeClient();
    auto early = client->configData({}, {});
    // The older fetch has to be on the server before the invalidation, or there would be nothing
    // to overtake.
    QTRY_COMPARE(m_server->requestCount(), 1);
    // A configuration write lands while the fetch runs.
    client->invalidateConfigCache();
    // A reader that comes after the write does not join the older fetch.
    const auto late = await(client->configData({}, {}));
    QVERIFY(late.has_value());
    QCOMPARE(late->data, QByteArray("\"after\""));
    QCOMPARE(m_server->requestCount(), 2);

    // Lets the older fetch finish now, after the newer one, which is the order that could spoil
    // the cache.
    m_server->releaseDelayed();
    const auto earlyResult = await(std::move(early));
    QVERIFY(earlyResult.has_value());
    // The early reader asked before the write, so the older document is a proper answer for it,
    // even though it isn't cached.
    QCOMPARE(earlyResult->data, QByteArray("\"before\""));
    // The older bytes did not replace the newer ones in the cache.
    QCOMPARE(await(client->configData({}, {}))->data, QByteArray("\"after\""));
    QCOMPARE(m_server->requestCount(), 2);
}

void TestKorvaneAPIClient::failedConfigFetchIsNotCached()
{
    // The delay lets the second reader join the fetch that is about to fail.
    m_server->script("GET", u"/api/config"_s,
                     {delayed(Server::json(500, R"({"error":"config unreadable"})"), 200ms), Server::json(200, configBody)});
    auto client = makeClient();
    auto first = client->configData({}, {});
    auto joiner = client->configData({}, {});
    // Pointers, because a task can be moved but not copied and a braced list would copy its
    // elements.
    for (auto* task : {&first, &joiner}) {
        const auto result = await(std::move(*task));
        QVERIFY(!result);
        QCOMPARE(result.error().description(), u"config unreadable"_s);
    }
    // Both readers got the same failure from one request. The next read asks again at once,
    // without any time having to pass.
    QCOMPARE(m_server->requestCount(), 1);
    const auto retried = await(client->configData({}, {}));
    QVERIFY(retried.has_value());
    QCOMPARE(retried->data, configBody);
    QCOMPARE(m_server->requestCount(), 2);
}

void TestKorvaneAPIClient::cancelledReaderGetsTheSharedResult()
{
    // Long enough for both readers to be waiting on the same fetch when they are cancelled.
    m_server->script("GET", u"/api/config"_s, delayed(Server::json(200, configBody), 300ms));
    auto client = makeClient();
    KorvaneCancellationToken starter;
    KorvaneCancellationToken joiner;
    auto first = client->configData({}, starter);
    auto second = client->configData({}, joiner);
    QTRY_COMPARE(m_server->requestCount(), 1);
    // The one who started the fetch is cancelled as well as the one who joined it. Neither owns
    // it, so neither can end it for the other.
    starter.cancel();
    joiner.cancel();
    const auto firstResult = await(std::move(first));
    const auto secondResult = await(std::move(second));
    QVERIFY(firstResult && secondResult);
    QCOMPARE(firstResult->data, configBody);
    QCOMPARE(secondResult->data, configBody);
    // The fetch was not cancelled either, so its bytes are cached.
    QCOMPARE(await(client->configData({}, {}))->data, configBody);
    QCOMPARE(m_server->requestCount(), 1);
}

void TestKorvaneAPIClient::sharedFetchCarriesTheStartersCorrelationID()
{
    // The delay makes the second call join the first one's fetch.
    m_server->script("GET", u"/api/config"_s, delayed(Server::json(200, configBody), 100ms));
    auto client = makeClient();
    auto first = client->configData(boundTo(u"starter"_s), {});
    auto second = client->configData(boundTo(u"joiner"_s), {});
    QVERIFY(await(std::move(first)).has_value());
    QVERIFY(await(std::move(second)).has_value());
    QCOMPARE(m_server->requestCount(), 1);
    // There is just one request to carry an ID, so the joiner's appears nowhere on the server.
    QCOMPARE(m_server->requests().first().header("X-Correlation-ID"), QByteArray("starter"));
}

void TestKorvaneAPIClient::readsAndShutdownLeaveTheCacheFresh()
{
    writeToken("token");
    m_server->script("GET", u"/api/config"_s, Server::json(200, configBody));
    m_server->script("GET", u"/api/environment"_s, Server::json(200, environmentBody));
    m_server->script("GET", u"/api/health"_s, Server::json(200, "{}"));
    m_server->script("POST", u"/api/shutdown"_s, Server::json(200, R"({"status":"ok"})"));
    // The clock isn't moved in this test, so a second fetch couldn't be explained by age and would
    // mean that one of the calls had dropped the cached copy.
    const auto clock = std::make_shared<KorvaneManualClock>();
    KorvaneAPIClientOptions options;
    options.clock = clock;
    auto client = makeClient(options);
    QVERIFY(await(client->configData({}, {})).has_value());
    QVERIFY(await(client->fetchEnvironment({}, {})).has_value());
    QVERIFY(await(client->healthCheck({}, {})));
    QVERIFY(await(client->shutdown({}, {})).has_value());
    QVERIFY(await(client->configData({}, {})).has_value());
    // Counts the configuration requests alone; the total includes those of the other three calls.
    QCOMPARE(m_server->requestCount(u"GET"_s.toLatin1(), u"/api/config"_s), 1);
}

// ---------------------------------------------------------------------------------------------
// Endpoints

void TestKorvaneAPIClient::endpoints_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("body"); // empty: no body at all
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<qsizetype>("items");
    QTest::addColumn<bool>("dropsConfig"); // whatever the outcome

    // The answers come from fixtures, so each list operation is tried on a realistic document and
    // not on an empty list.
    const QByteArray profiles = korvaneFixture(u"profiles.json"_s);
    const QByteArray tunnels = korvaneFixture(u"tunnels/list.json"_s);
    const QByteArray publications = korvaneFixture(u"publications/list.json"_s);
    const QByteArray report = korvaneFixture(u"path-reports/suffix-full.json"_s);
    const QByteArray action = R"({"profile":"work vpn","action":"login","ok":true,"auth_url":"https://login.example/a"})";
    const QByteArray none;
    // The expected sizes are counted from the same fixtures, so adding an item to one needs no
    // change here. The fixtures have to parse, as the results are dereferenced unchecked.
    const qsizetype profileCount = KorvaneProfile::listFromJson(*KorvaneJsonText::parse(profiles))->size();
    const qsizetype tunnelCount = KorvaneTunnel::listFromJson(*KorvaneJsonText::parse(tunnels))->size();
    const qsizetype publicationCount = KorvanePublication::listFromJson(*KorvaneJsonText::parse(publications))->size();
    // The same password as in perform(), written out as the expected bytes: the quote escaped, the
    // last letter in UTF-8.
    const QByteArray secret = "{\"Password\":\"p\\\"w \xC3\xBC\"}";

    QTest::newRow("fetchProfiles") << Operation::fetchProfiles << QString() << QByteArray("GET") << QByteArray("/api/profiles") << none << profiles << profileCount << false;
    // The only row besides diagnose with a query. The test function strips it to find the script,
    // but compares the whole target as sent.
    QTest::newRow("saveConfig") << Operation::saveConfig << QString() << QByteArray("POST") << QByteArray("/api/config?force=true")
                                << korvaneGolden(u"config-document.written.json"_s) << QByteArray(R"({"status":"saved","path":"/x/config.json"})") << qsizetype(-1) << true;
    QTest::newRow("login") << Operation::login << u"work vpn"_s << QByteArray("POST") << QByteArray("/api/profiles/work%20vpn/login") << none << action << qsizetype(-1) << false;
    // The slash in the name becomes %2F, so the name stays one segment between "profiles" and
    // "logout".
    QTest::newRow("logout") << Operation::logout << u"a/b"_s << QByteArray("POST") << QByteArray("/api/profiles/a%2Fb/logout") << none << action << qsizetype(-1) << false;
    QTest::newRow("shutdown") << Operation::shutdown << QString() << QByteArray("POST") << QByteArray("/api/shutdown") << none << QByteArray(R"({"status":"stopping"})") << qsizetype(-1) << false;
    // Colon and slashes may stand as they are in a query value. The question mark, the equals
    // signs and the ampersand are encoded as %3F, %3D and %26, or the target would break up into
    // parameters of its own.
    QTest::newRow("diagnose") << Operation::diagnose << u"https://grafana.corp.example/d?a=1&b=2"_s << QByteArray("GET")
                              << QByteArray("/api/reports/path?target=https://grafana.corp.example/d%3Fa%3D1%26b%3D2&netcheck=true&ping_count=3")
                              << none << report << qsizetype(-1) << false;
    QTest::newRow("fetchTunnels") << Operation::fetchTunnels << QString() << QByteArray("GET") << QByteArray("/api/tunnels") << none << tunnels << tunnelCount << false;
    QTest::newRow("saveTunnel") << Operation::saveTunnel << u"jump"_s << QByteArray("POST") << QByteArray("/api/tunnels")
                                << compactFixture(u"tunnels/save-request-edit.json"_s) << tunnels << tunnelCount << true;
    QTest::newRow("deleteTunnel") << Operation::deleteTunnel << u"db 1"_s << QByteArray("DELETE") << QByteArray("/api/tunnels/db%201") << none << tunnels << tunnelCount << true;
    QTest::newRow("startTunnel") << Operation::startTunnel << u"db"_s << QByteArray("POST") << QByteArray("/api/tunnels/db/start") << none << tunnels << tunnelCount << true;
    QTest::newRow("stopTunnel") << Operation::stopTunnel << u"db"_s << QByteArray("POST") << QByteArray("/api/tunnels/db/stop") << none << tunnels << tunnelCount << true;
    // Starting and stopping drop the cached configuration, restarting doesn't, and neither does
    // storing a secret. The rows for publications follow the same pattern.
    QTest::newRow("restartTunnel") << Operation::restartTunnel << u"db"_s << QByteArray("POST") << QByteArray("/api/tunnels/db/restart") << none << tunnels << tunnelCount << false;
    QTest::newRow("setTunnelSecret") << Operation::setTunnelSecret << u"jump"_s << QByteArray("POST") << QByteArray("/api/tunnels/jump/secret") << secret << tunnels << tunnelCount << false;
    QTest::newRow("fetchPublications") << Operation::fetchPublications << QString() << QByteArray("GET") << QByteArray("/api/publications") << none << publications << publicationCount << false;
    QTest::newRow("savePublication") << Operation::savePublication << u"grafana"_s << QByteArray("POST") << QByteArray("/api/publications")
                                     << compactFixture(u"publications/save-request-new.json"_s) << publications << publicationCount << true;
    QTest::newRow("deletePublication") << Operation::deletePublication << u"web?x"_s << QByteArray("DELETE") << QByteArray("/api/publications/web%3Fx") << none << publications << publicationCount << true;
    QTest::newRow("startPublication") << Operation::startPublication << u"web"_s << QByteArray("POST") << QByteArray("/api/publications/web/start") << none << publications << publicationCount << true;
    QTest::newRow("stopPublication") << Operation::stopPublication << u"web"_s << QByteArray("POST") << QByteArray("/api/publications/web/stop") << none << publications << publicationCount << true;
    QTest::newRow("restartPublication") << Operation::restartPublication << u"web"_s << QByteArray("POST") << QByteArray("/api/publications/web/restart") << none << publications << publicationCount << false;
    // submitFeedback has no row: its body carries the application version and the operating
    // system, so there are no fixed bytes to compare. feedback() checks it member by member.
    QTest::newRow("fetchEnvironment") << Operation::fetchEnvironment << QString() << QByteArray("GET") << QByteArray("/api/environment") << none << environmentBody << qsizetype(-1) << false;
}

void TestKorvaneAPIClient::endpoints()
{
    QFETCH(Operation, operation);
    QFETCH(QString, name);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, answer);
    QFETCH(qsizetype, items);
    QFETCH(bool, dropsConfig);
    QVERIFY(!answer.isEmpty());
    writeToken("token");
    // Cuts the query off and decodes the rest, since that is how the server looks scripts up:
    // /api/profiles/a%2Fb/logout becomes /api/profiles/a/b/logout, and /api/config?force=true
    // becomes /api/config.
    const QString path = QUrl::fromPercentEncoding(target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?')));
    // First a good answer, then a refusal, then an answer that is not the record expected.
    m_server->script(method, path, {Server::json(200, answer), Server::json(409, R"({"error":"refused"})"), Server::json(200, "{\"x\":")});
    m_server->script("GET", u"/api/config"_s, Server::json(200, korvaneFixture(u"config-document.json"_s)));
    // Time stands still for the cache in this test, so whether a configuration read reaches the
    // server depends only on what the operation did to the cache.
    const auto clock = std::make_shared<KorvaneManualClock>();
    KorvaneAPIClientOptions options;
    options.clock = clock;
    auto client = makeClient(options);

    // Each round uses up one scripted answer, as clearRequests() empties the record but leaves the
    // scripts where they are. An operation that sent two requests would shift the later rounds;
    // the 409 in round 1 brings on no retry, as a 403 to a write would.
    for (int round = 0; round < 3; ++round) {
        m_server->clearRequests();
        QVERIFY(await(client->fetchConfig({}, {})).has_value()); // fresh in the cache (fetched at most now)
        const Outcome outcome = await(perform(client.get(), operation, name));
        switch (round) {
        case 0:
            QVERIFY2(outcome.ok, qPrintable(outcome.description));
            QCOMPARE(outcome.items, items);
            break;
        case 1:
            QVERIFY(!outcome.ok);
            QCOMPARE(outcome.kind, Kind::serviceError);
            QCOMPARE(outcome.description, u"refused"_s);
            break;
        case 2:
            QVERIFY(!outcome.ok);
            QCOMPARE(outcome.kind, Kind::decoding);
            break;
        }
        const auto requests = m_server->requests();
        // The record may also hold the configuration fetch that came first, so the request is
        // looked up by method and path and not by position.
        const auto sent = std::find_if(requests.cbegin(), requests.cend(), [&](const auto& r) { return r.method == method && r.path == path; });
        QVERIFY(sent != requests.cend());
        QCOMPARE(sent->target, target);
        // An empty body in the table stands for no body, which has to show in the missing content
        // type too.
        QCOMPARE(sent->hasHeader("Content-Type"), !body.isEmpty());
        QCOMPARE(sent->body, body);
        QCOMPARE(sent->hasHeader("X-Korvane-Token"), method != "GET");

        // The configuration cache is still fresh afterwards unless the operation changes the
        // configuration, which drops it whether or not the request worked.
        m_server->clearRequests();
        QVERIFY(await(client->fetchEditableConfig({}, {})).has_value());
        // One request means that the copy was gone, none that it was still there. The read also
        // fills the cache again, so the next round starts with a fresh copy either way.
        QCOMPARE(m_server->requestCount(), dropsConfig ? 1 : 0);
    }
}

void TestKorvaneAPIClient::namesThatAddressNoItemAreNotSent_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QString>("name");
    // Seven operations with three names each, 21 rows, picked so that profiles, tunnels and
    // publications are all covered.
    for (const Operation operation : {Operation::login, Operation::logout, Operation::deleteTunnel, Operation::startTunnel,
                                      Operation::setTunnelSecret, Operation::deletePublication, Operation::restartPublication}) {
        // An empty name would address the whole collection, and the dot segments are resolved by
        // URL rules even when they are written as %2E, so encoding can't make an item name of
        // them.
        for (const QString& name : {QString(), u"."_s, u".."_s})
            QTest::addRow("%d %s", int(operation), qPrintable(name)) << operation << name;
    }
}

void TestKorvaneAPIClient::namesThatAddressNoItemAreNotSent()
{
    QFETCH(Operation, operation);
    QFETCH(QString, name);
    auto client = makeClient();
    const Outcome outcome = await(perform(client.get(), operation, name));
    QVERIFY(!outcome.ok);
    // The failure arises while the request is being put together, which gives it a kind of its
    // own, unlike the malformed paths in unaddressablePathsAreNotSent().
    QCOMPARE(outcome.kind, Kind::encoding);
    QVERIFY(!outcome.description.isEmpty());
    QCOMPARE(m_server->requestCount(), 0);
}

void TestKorvaneAPIClient::configReadsDecodeTheSameBytes()
{
    // The delay keeps the fetch open for both reads. They want different types, but share the one
    // request and each decodes the bytes for itself.
    m_server->script("GET", u"/api/config"_s, delayed(Server::json(200, korvaneFixture(u"config-document.json"_s)), 100ms));
    auto client = makeClient();
    auto status = client->fetchConfig({}, {});
    auto editable = client->fetchEditableConfig({}, {});
    const auto config = await(std::move(status));
    const auto document = await(std::move(editable));
    QVERIFY2(config.has_value(), qPrintable(config ? QString() : config.error().description()));
    QVERIFY2(document.has_value(), qPrintable(document ? QString() : document.error().description()));
    // Values from the fixture, one for each view, show that both really decoded the document and
    // didn't just succeed with defaults.
    QCOMPARE(config->router.httpProxy, u"127.0.0.1:8100"_s);
    QCOMPARE(document->version, qint64(3));
    QCOMPARE(document->profiles.size(), 3);
    QCOMPARE(m_server->requestCount(), 1);
}

void TestKorvaneAPIClient::configDecodingFailureIsCached()
{
    // A document the status view can read but that lacks a required part of the editable one.
    m_server->script("GET", u"/api/config"_s, {Server::json(200, R"({"Version":1,"Router":{}})"), Server::json(200, korvaneFixture(u"config-document.json"_s))});
    const auto clock = std::make_shared<KorvaneManualClock>();
    KorvaneAPIClientOptions options;
    options.clock = clock;
    auto client = makeClient(options);
    // The same bytes are readable for this view, so the failures below come from the editable view
    // alone and not from the fetch.
    QVERIFY(await(client->fetchConfig({}, {})).has_value());
    // The failing reads happen at ages 0 and 900 ms, and the loop leaves the clock at 1800 ms.
    // Both are served from the cached bytes.
    for (int i = 0; i < 2; ++i) {
        const auto document = await(client->fetchEditableConfig({}, {}));
        QVERIFY(!document);
        QCOMPARE(document.error().kind(), Kind::decoding);
        QVERIFY(!document.error().description().isEmpty());
        clock->advance(900ms);
    }
    QCOMPARE(m_server->requestCount(), 1);
    // Brings the age to 1800 + 200 = 2000 ms, where the copy expires. The next read fetches the
    // repaired document, so a document that couldn't be decoded isn't held longer than others.
    clock->advance(200ms);
    QVERIFY(await(client->fetchEditableConfig({}, {})).has_value());
    QCOMPARE(m_server->requestCount(), 2);
}

// A display read fills the cache; the read a write starts from, a moment later, asks the service
// again and sees what another client wrote meanwhile, and later display reads get that copy.
void TestKorvaneAPIClient::freshConfigReadFetchesAnew()
{
    const QByteArray before = korvaneFixture(u"config-document.json"_s);
    QByteArray after = before;
    after.replace("127.0.0.1:8100", "127.0.0.1:8200");
    // Makes sure the fixture still contains the replaced address. Without it both answers would be
    // equal and the test could tell nothing.
    QVERIFY(after != before);
    m_server->script("GET", u"/api/config"_s, {Server::json(200, before), Server::json(200, after)});
    const auto clock = std::make_shared<KorvaneManualClock>();
    KorvaneAPIClientOptions options;
    options.clock = clock;
    auto client = makeClient(options);
    using Read = KorvaneAPIClientProtocol::ConfigRead;
    const auto shown = await(client->fetchEditableConfig({}, {}));
    QVERIFY(shown.has_value());
    QCOMPARE(shown->router.httpProxy, u"127.0.0.1:8100"_s);
    // A quarter of the cache's two seconds: an ordinary read would still be given the old copy
    // now.
    clock->advance(500ms);
    const auto forWrite = await(client->fetchEditableConfig({}, {}, Read::fresh));
    QVERIFY(forWrite.has_value());
    QCOMPARE(forWrite->router.httpProxy, u"127.0.0.1:8200"_s);
    QCOMPARE(m_server->requestCount(), 2);
    // An ordinary read again. It gets the new address without a third request, so the fresh read
    // has replaced the cached copy and not just gone past it.
    const auto shownAgain = await(client->fetchEditableConfig({}, {}));
    QVERIFY(shownAgain.has_value());
    QCOMPARE(shownAgain->router.httpProxy, u"127.0.0.1:8200"_s);
    QCOMPARE(m_server->requestCount(), 2);
}

void TestKorvaneAPIClient::invalidationAfterTheRequest()
{
    // While a configuration-changing write waits for its answer, a read fetches and caches the
    // document. A write that worked, and a tunnel change whatever its outcome, drop that copy
    // when they end; a failed configuration save leaves it.
    struct Case {
        Operation operation;
        Server::Response answer;
        bool succeeds;
        bool dropsAfter;
    };
    // Two rows for each rule would look alike without their outcome: saveConfig drops the copy
    // afterwards only if it succeeded, the other operations even when they failed.
    const QList<Case> cases{
        {Operation::saveConfig, Server::json(200, R"({"status":"saved","path":"/x"})"), true, true},
        {Operation::saveConfig, Server::json(400, R"({"error":"invalid"})"), false, false},
        {Operation::saveConfig, Server::json(200, R"({"status":"saved"})"), false, false}, // fails at decoding
        {Operation::saveTunnel, Server::json(400, R"({"error":"invalid"})"), false, true},
        {Operation::deleteTunnel, Server::json(200, R"({"not":"a list"})"), false, true},
        {Operation::stopPublication, Server::json(500, "<html>"), false, true},
    };
    for (const Case& testCase : cases) {
        // Every case needs a new server, because once releaseDelayed() has been called a server no
        // longer holds any answer back.
        m_server = std::make_unique<Server>();
        // All four paths get the case's answer, though its operation uses only one of them. That
        // saves working out the path for each case.
        m_server->script("POST", u"/api/config"_s, delayed(testCase.answer, 10s));
        m_server->script("POST", u"/api/tunnels"_s, delayed(testCase.answer, 10s));
        m_server->script("DELETE", u"/api/tunnels/db"_s, delayed(testCase.answer, 10s));
        m_server->script("POST", u"/api/publications/db/stop"_s, delayed(testCase.answer, 10s));
        m_server->script("GET", u"/api/config"_s, Server::json(200, korvaneFixture(u"config-document.json"_s)));
        const auto clock = std::make_shared<KorvaneManualClock>();
        KorvaneAPIClientOptions options;
        options.clock = clock;
        auto client = makeClient(options);

        auto write = perform(client.get(), testCase.operation, u"db"_s);
        // The write is on the server, so whatever it drops before sending is gone already. The
        // read on the next line can therefore only be dropped by the write's end.
        QTRY_COMPARE(m_server->requestCount(), 1);
        QVERIFY(await(client->fetchConfig({}, {})).has_value());
        m_server->releaseDelayed();
        // Awaited before the last read, so the cache has its final state for this case when that
        // read asks.
        QCOMPARE(await(std::move(write)).ok, testCase.succeeds);
        m_server->clearRequests();
        QVERIFY(await(client->fetchConfig({}, {})).has_value());
        QCOMPARE(m_server->requestCount(), testCase.dropsAfter ? 1 : 0);
        // The same order as in cleanup(): the client and its deferred deletions go before the next
        // round replaces the server.
        client.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void TestKorvaneAPIClient::confirmationAnswersNeedTheirMembers_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("ok");
    // Members that the client doesn't know are ignored; a service may say more than it is asked
    // for.
    QTest::newRow("shutdown with status") << Operation::shutdown << QByteArray(R"({"status":"ok","extra":1})") << true;
    QTest::newRow("shutdown without status") << Operation::shutdown << QByteArray("{}") << false;
    // The status has to be a string. Null counts as missing, and a number isn't converted.
    QTest::newRow("shutdown status null") << Operation::shutdown << QByteArray(R"({"status":null})") << false;
    QTest::newRow("shutdown status number") << Operation::shutdown << QByteArray(R"({"status":1})") << false;
    QTest::newRow("shutdown empty body") << Operation::shutdown << QByteArray() << false;
    // The path has to be there but may be empty.
    QTest::newRow("save with both") << Operation::saveConfig << QByteArray(R"({"status":"ok","path":""})") << true;
    QTest::newRow("save without path") << Operation::saveConfig << QByteArray(R"({"status":"ok"})") << false;
    QTest::newRow("save without status") << Operation::saveConfig << QByteArray(R"({"path":"/x"})") << false;
    // Storing a secret is answered with the tunnel list, so an empty list confirms it and any
    // other kind of value doesn't.
    QTest::newRow("secret answered with a list") << Operation::setTunnelSecret << QByteArray("[]") << true;
    QTest::newRow("secret answered with an object") << Operation::setTunnelSecret << QByteArray(R"({"ok":true})") << false;
    // Each item of the list is decoded, so one wrong member makes the whole answer unusable.
    QTest::newRow("secret answered with a bad list") << Operation::setTunnelSecret << QByteArray(R"([{"Name":5}])") << false;
}

void TestKorvaneAPIClient::confirmationAnswersNeedTheirMembers()
{
    QFETCH(Operation, operation);
    QFETCH(QByteArray, answer);
    QFETCH(bool, ok);
    // Every path gets the same answer, and the operation decides which one is used. The others
    // stay untouched.
    m_server->script("POST", u"/api/shutdown"_s, Server::json(200, answer));
    m_server->script("POST", u"/api/config"_s, Server::json(200, answer));
    m_server->script("POST", u"/api/tunnels/db/secret"_s, Server::json(200, answer));
    auto client = makeClient();
    const Outcome outcome = await(perform(client.get(), operation, u"db"_s));
    QCOMPARE(outcome.ok, ok);
    // The service said 200 in each of these rows, so a failure can only come from reading its
    // answer.
    if (!ok)
        QCOMPARE(outcome.kind, Kind::decoding);
}

void TestKorvaneAPIClient::feedback_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<std::optional<QString>>("url");
    QTest::newRow("with url") << QByteArray(R"({"url":"https://example.com/f/1"})") << std::optional<QString>(u"https://example.com/f/1"_s);
    // The link is optional: an answer without it, or with null, still confirms the feedback and
    // leaves the value empty.
    QTest::newRow("without url") << QByteArray(R"({"ok":true})") << std::optional<QString>();
    QTest::newRow("url null") << QByteArray(R"({"url":null})") << std::optional<QString>();
}

void TestKorvaneAPIClient::feedback()
{
    QFETCH(QByteArray, answer);
    QFETCH(std::optional<QString>, url);
    m_server->script("POST", u"/api/feedback"_s, Server::json(200, answer));
    auto client = makeClient();
    // The dash checks that text outside ASCII survives the way into the JSON and back.
    const auto result = await(client->submitFeedback(u"It broke \u2014 twice"_s, u"idea"_s, QString(), {}, {}));
    QVERIFY(result.has_value());
    QCOMPARE(result->url, url);

    const auto request = m_server->requests().first();
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    const KorvaneJson body = *KorvaneJsonText::parse(request.body);
    // Exactly these five members, so an added one, which would tell the service more than
    // intended, fails the test.
    QCOMPARE(body.size(), std::size_t(5));
    QCOMPARE(KorvaneJsonText::fromStd(body.at("message").get<std::string>()), u"It broke \u2014 twice"_s);
    QCOMPARE(KorvaneJsonText::fromStd(body.at("kind").get<std::string>()), u"idea"_s);
    // An empty contact is sent as an empty string and not left out.
    QCOMPARE(KorvaneJsonText::fromStd(body.at("contact").get<std::string>()), QString());
    QCOMPARE(KorvaneJsonText::fromStd(body.at("appVersion").get<std::string>()), KorvaneAppVersion::current().version);
    const QString os = KorvaneJsonText::fromStd(body.at("os").get<std::string>());
    // Asks for a name, a blank and a version of three numbers, as in "Linux 6.1.0". The real value
    // depends on the machine, so only its form can be checked.
    static const QRegularExpression form(u"^\\S.* \\d+\\.\\d+\\.\\d+$"_s);
    QVERIFY2(form.match(os).hasMatch(), qPrintable(os));
}

// The include after this line brings in the meta-object code, which is needed here because the
// class with Q_OBJECT is defined in a source file and not in a header.
KORVANE_TEST_MAIN(TestKorvaneAPIClient)
#include "tst_KorvaneAPIClient.moc"
