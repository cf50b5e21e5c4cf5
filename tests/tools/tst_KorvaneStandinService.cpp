#include "KorvaneStandinProcess.h"
#include "KorvaneTestMain.h"
#include "KorvaneTestPorts.h"
#include "StandinHttp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <functional>

#include <signal.h>

using Json = nlohmann::ordered_json;

namespace {

// A world with two profiles: "work" on tsnet (logged in, so it runs as soon as it has started)
// and "lab" on tailscaled. Written by hand from the configuration document's format.
const char* const worldConfig = R"({
  "Version": 1,
  "Router": {},
  "Tailscale": {"TailscaleBin": "tailscale", "TailscaledBin": "tailscaled"},
  "Paths": {"AppSupportDir": "/srv/korvane", "ConfigDir": "/etc/korvane"},
  "Profiles": {
    "work": {"DisplayName": "Work", "Suffixes": [".work.ts.net"], "IPRoutes": ["10.20.0.0/16"]},
    "lab": {"DisplayName": "Lab", "Backend": "tailscaled", "Suffixes": ["lab.ts.net"]}
  },
  "Security": {"RequireLoopbackListeners": true, "AllowCrossProfileFallback": false,
               "AllowIPLiterals": false, "AllowUnknownTSNet": false}
})";

// Parses the text afresh on each call, so a caller may edit the result freely without changing
// what a later call or another data row gets.
Json config()
{
    return Json::parse(worldConfig);
}

// Nothing waits: profiles settle, tunnels and publications listen at once, logins are approved
// only when a test says so.
QByteArray scenario(const Json& initialExtra = Json::object(), const Json& scenarioExtra = Json::object())
{
    // A braced list of pairs that each start with a string becomes a JSON object. Json::array() is
    // spelled out for logged_in so that the value is a list whatever number of names it holds.
    Json initial{{"config", config()}, {"logged_in", Json::array({"work"})}};
    // The merge is shallow: a key given by the caller replaces the whole default value. Passing
    // {"logged_in", []} therefore leaves nobody logged in rather than adding nothing to "work".
    initial.update(initialExtra);
    Json document{{"settle_ms", 0}, {"approve_after_ms", nullptr}, {"item_settle_ms", 0}, {"initial", initial}};
    // This merge is shallow too, so an "initial" key in scenarioExtra would throw away the world
    // built above. Changes to the world belong in initialExtra, and timing changes such as
    // settle_ms belong here.
    document.update(scenarioExtra);
    return QByteArray::fromStdString(document.dump());
}

// dump() throws when a string holds invalid UTF-8, so test bodies with broken bytes are written by
// hand as QByteArray and do not pass through here.
QByteArray dump(const Json& value)
{
    return QByteArray::fromStdString(value.dump());
}

// The order is that of the received text, because ordered_json keeps keys as they were parsed.
// With the default nlohmann::json the keys would come out sorted and the order checks in the tests
// would mean nothing.
QStringList keysOf(const Json& object)
{
    QStringList keys;
    for (const auto& [key, value] : object.items())
        keys.append(QString::fromStdString(key));
    return keys;
}

// A value that is null or of another type gives an empty QString, where get<std::string>() would
// throw. A wrong reply then shows up as a failed comparison in the test and not as an exception.
QString text(const Json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// Polls until the condition holds. It is tested before the clock is looked at, so a condition that
// is already true returns at once, even with a timeout of 0. The total wait can exceed timeoutMs
// by one pause and by the time the condition itself takes, which matters when it makes an HTTP
// request.
template <typename Condition>
bool eventually(Condition condition, int timeoutMs = 3000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        // qWait() keeps the Qt event loop running during the pause; a plain sleep would hold back
        // events that the condition may depend on.
        QTest::qWait(20);
    }
    return true;
}

// Builds the body for saving a tunnel: a complete native tunnel with the given settings laid over
// it. Without originalName the save is a create and collides with an existing name; with it, the
// save replaces the tunnel of that name, which covers both an edit and a rename.
Json tunnelRequest(const std::string& name, const Json& settings, const char* originalName = nullptr)
{
    Json tunnel{{"DisplayName", ""}, {"Profile", "work"}, {"Mode", "native"}, {"Listen", ""},
                {"Target", "db.work.ts.net:5432"}, {"Disabled", false}};
    // Keys unknown to the defaults are added as they are. That is how a test adds an "SSH" block,
    // or slips in a field such as "Password" that the service has to refuse.
    tunnel.update(settings);
    Json request{{"Name", name}};
    if (originalName)
        request["OriginalName"] = originalName;
    // Added last so that the keys run Name, OriginalName, Tunnel. OriginalName is left out
    // altogether for a create, not sent as null or as an empty string.
    request["Tunnel"] = tunnel;
    return request;
}

// Works like tunnelRequest() for publications. The defaults name a fixed port, 443 on profile
// "work", so two publications built without a "Port" setting compete for the same endpoint; tests
// that want two side by side pass another port.
Json publicationRequest(const std::string& name, const Json& settings, const char* originalName = nullptr)
{
    Json publication{{"DisplayName", "Docs"}, {"Profile", "work"}, {"Target", "127.0.0.1:8080"},
                     {"Reach", "tailnet"}, {"Port", 443}, {"TLS", true}, {"Disabled", false}};
    publication.update(settings);
    Json request{{"Name", name}};
    if (originalName)
        request["OriginalName"] = originalName;
    request["Publication"] = publication;
    return request;
}

// Returns the first match as a pointer into the given list, or nullptr. The list must outlive the
// pointer, so callers keep the parsed reply in a variable and do not pass a temporary. The key is
// a parameter because profiles use "name" while tunnels and publications use "Name".
const Json* findNamed(const Json& list, const std::string& key, const std::string& name)
{
    for (const Json& item : list) {
        if (item.value(key, std::string()) == name)
            return &item;
    }
    return nullptr;
}

} // namespace

// The class has no fields: each test creates its own KorvaneStandinProcess as a local variable, so
// tests can run alone or in another order. Helpers stay outside the class because Qt Test would
// run a private slot as a test of its own.
class TestKorvaneStandinService : public QObject {
    Q_OBJECT

private slots:
    void startsQuicklyWithFreshPrivateToken();
    void refusesTokenFolderThroughSymlink();
    // Qt Test calls a slot ending in _data first and then runs the slot of the same name once for
    // each row it added. The two are tied together by name alone, so renaming one without the
    // other cuts the rows off.
    void commandLine_data();
    void commandLine();
    void refusesBusyPort();
    void writesNeedTheToken_data();
    void writesNeedTheToken();
    void configDocument();
    void configRefusals_data();
    void configRefusals();
    void profileLoginLifecycle();
    void loginApprovedAutomatically();
    void configChangesRestartNodes();
    void tunnelLifecycle();
    void tunnelRefusals_data();
    void tunnelRefusals();
    void publicationLifecycle();
    void publicationRefusals_data();
    void publicationRefusals();
    void publicationStartFailsWithoutLogin();
    void pathReports();
    void pathReportRefusals_data();
    void pathReportRefusals();
    void namesArrivePercentEncoded();
    void environmentAndFeedback();
    void malformedRequests();
    void journalAndSecrets();
    void shutdownEndpointEndsCleanly();
    void sigtermEndsCleanly();
    void stateSurvivesRestart();
    void corruptStateIsRefusedAndKept();
};

// Checks the start-up promises: it listens quickly, writes a token that just the owner can read,
// keeps that token out of its output, and makes a new one on the next start.
void TestKorvaneStandinService::startsQuicklyWithFreshPrivateToken()
{
    KorvaneStandinProcess service;
    QElapsedTimer timer;
    timer.start();
    // The timer is already running here, so the measurement covers launching the process as well
    // as its own preparation up to the point where it listens.
    KORVANE_START_STANDIN(service);
    const qint64 elapsed = timer.elapsed();
    qInfo("the stand-in listened after %lld ms", elapsed);
    QVERIFY2(elapsed < 3000, "the stand-in must start in well under a second");

    const QByteArray token = service.token();
    // 64 lowercase hex digits stand for 32 bytes. The anchors matter: without them a longer text
    // that merely contains such a run would pass.
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(QString::fromLatin1(token)).hasMatch(), token.constData());
    const QFileInfo file(service.tokenFilePath());
    // Qt keeps permissions as four hex digits for owner, current user, group and others, so the
    // mask 0x7777 covers the twelve read, write and execute bits. The expected value is 0x6600: Qt
    // reports the owner's rights a second time for the current user, and the two zeros demand that
    // group and others have no rights.
    QCOMPARE(file.permissions() & 0x7777, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    const QFileInfo folder(file.absolutePath());
    // The folder needs the execute bits as well, since a directory cannot be entered without them.
    // Expected here is 0x7700.
    QCOMPARE(folder.permissions() & 0x7777, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    QVERIFY(!service.output().contains(QString::fromLatin1(token)));

    StandinHttp http(service.port());
    // Sent without a token: reading is open, and the token is needed for writes.
    QCOMPARE(http.get("/api/health").status, 200);

    QVERIFY(service.terminate());
    KORVANE_START_STANDIN(service);
    // The variable still holds the token of the first run. A client that keeps its token across a
    // restart of the service would be refused, so it has to read the file again.
    QVERIFY(service.token() != token);
}

// Places a symbolic link where the service expects its own folder. Following it would write the
// secret into a place someone else chose, so the service must give up before it creates anything
// there.
void TestKorvaneStandinService::refusesTokenFolderThroughSymlink()
{
    // Both folders are declared before the process, so they are removed after the process object
    // has been destroyed.
    QTemporaryDir dataHome;
    QTemporaryDir elsewhere;
    QVERIFY(QFile::link(elsewhere.path(), dataHome.filePath(QStringLiteral("Korvane"))));
    KorvaneStandinProcess service;
    service.setEnvironmentValue(QStringLiteral("XDG_DATA_HOME"), dataHome.path());
    QVERIFY(!service.start());
    // A false result from start() does not say how the attempt ended. Waiting for the exit makes
    // the exit code valid and shows that the process stopped by itself.
    QVERIFY(service.waitForExit());
    QCOMPARE(service.exitCode(), 1);
    QVERIFY2(service.output().contains(QStringLiteral("symbolic link")), qPrintable(service.output()));
    // QDir::Hidden is needed because a file whose name starts with a dot would otherwise be left
    // out of the list and the folder would look empty.
    QVERIFY(QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// Exit code 2 stands for a command line that is not understood or not allowed. Failures met later,
// such as a busy port or a broken state file, end with 1 in the other tests.
void TestKorvaneStandinService::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode"); // -1: starts and listens

    // Port 0 asks the system for any free port, so this row cannot collide with another program.
    // The real port is taken from the process after the start.
    QTest::newRow("localhost") << QStringList{"gui", "serve", "--listen", "localhost:0"} << -1;
    QTest::newRow("missing address") << QStringList{"gui", "serve", "--listen"} << 2;
    QTest::newRow("words swapped") << QStringList{"serve", "gui", "--listen", "127.0.0.1:0"} << 2;
    QTest::newRow("extra argument") << QStringList{"gui", "serve", "--listen", "127.0.0.1:0", "-v"} << 2;
    QTest::newRow("every interface") << QStringList{"gui", "serve", "--listen", "0.0.0.0:0"} << 2;
    QTest::newRow("lan address") << QStringList{"gui", "serve", "--listen", "192.168.1.10:43200"} << 2;
    QTest::newRow("port not a number") << QStringList{"gui", "serve", "--listen", "127.0.0.1:http"} << 2;
    // 65535 is the highest port. Cut to 16 bits, 65536 would turn into 0 and quietly mean "any
    // free port", so the number has to be checked before it is narrowed.
    QTest::newRow("port out of range") << QStringList{"gui", "serve", "--listen", "127.0.0.1:65536"} << 2;
    QTest::newRow("no port") << QStringList{"gui", "serve", "--listen", "127.0.0.1"} << 2;
}

void TestKorvaneStandinService::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    KorvaneStandinProcess service;
    service.setArguments(arguments);
    QString error;
    const bool started = service.start(&error);
    // The one accepted row ends inside this branch; the checks further down expect a process that
    // has already exited. The output must show the numeric address although the argument said
    // "localhost".
    if (exitCode < 0) {
        QVERIFY2(started, qPrintable(error));
        QVERIFY(service.output().contains(QStringLiteral("listen=127.0.0.1:")));
        QCOMPARE(StandinHttp(service.port()).get("/api/health").status, 200);
        return;
    }
    QVERIFY(!started);
    QVERIFY(service.waitForExit());
    QCOMPARE(service.exitCode(), exitCode);
}

// Occupies a port and then asks the service for the same one. It must end with an error and not
// move to another port, because a client would look for it at the address it was given.
void TestKorvaneStandinService::refusesBusyPort()
{
    // The holder stays in scope to the end of the test, which keeps the port taken during the
    // whole start attempt.
    QTcpServer holder;
    QVERIFY(korvaneListenOnLoopback(holder));
    KorvaneStandinProcess service;
    service.setListenAddress(QStringLiteral("127.0.0.1:%1").arg(holder.serverPort()));
    QVERIFY(!service.start());
    QVERIFY(service.waitForExit());
    QCOMPARE(service.exitCode(), 1);
    QVERIFY2(service.output().contains(QStringLiteral("cannot listen")), qPrintable(service.output()));
}

// One row for each kind of write, plus two paths that show where the check sits. The new tunnel
// "api" and the new publication "site" on port 8443 do not clash with the world of the test, so a
// write that slipped through would be visible.
void TestKorvaneStandinService::writesNeedTheToken_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("body");

    const QByteArray tunnel = dump(tunnelRequest("api", Json::object()));
    const QByteArray publication = dump(publicationRequest("site", {{"Port", 8443}}));
    // The QByteArray wrappers are required: Qt Test stores a bare string literal in a row as a
    // QString, which would not match the type of these columns.
    QTest::newRow("save config") << QByteArray("POST") << QByteArray("/api/config?force=true") << QByteArray(worldConfig);
    QTest::newRow("login") << QByteArray("POST") << QByteArray("/api/profiles/work/login") << QByteArray();
    QTest::newRow("logout") << QByteArray("POST") << QByteArray("/api/profiles/work/logout") << QByteArray();
    QTest::newRow("shutdown") << QByteArray("POST") << QByteArray("/api/shutdown") << QByteArray();
    QTest::newRow("save tunnel") << QByteArray("POST") << QByteArray("/api/tunnels") << tunnel;
    QTest::newRow("delete tunnel") << QByteArray("DELETE") << QByteArray("/api/tunnels/web") << QByteArray();
    QTest::newRow("start tunnel") << QByteArray("POST") << QByteArray("/api/tunnels/web/start") << QByteArray();
    QTest::newRow("stop tunnel") << QByteArray("POST") << QByteArray("/api/tunnels/web/stop") << QByteArray();
    QTest::newRow("restart tunnel") << QByteArray("POST") << QByteArray("/api/tunnels/web/restart") << QByteArray();
    QTest::newRow("tunnel secret") << QByteArray("POST") << QByteArray("/api/tunnels/web/secret") << QByteArray(R"({"Password":"x"})");
    QTest::newRow("save publication") << QByteArray("POST") << QByteArray("/api/publications") << publication;
    QTest::newRow("delete publication") << QByteArray("DELETE") << QByteArray("/api/publications/docs") << QByteArray();
    QTest::newRow("start publication") << QByteArray("POST") << QByteArray("/api/publications/docs/start") << QByteArray();
    QTest::newRow("stop publication") << QByteArray("POST") << QByteArray("/api/publications/docs/stop") << QByteArray();
    QTest::newRow("restart publication") << QByteArray("POST") << QByteArray("/api/publications/docs/restart") << QByteArray();
    QTest::newRow("feedback") << QByteArray("POST") << QByteArray("/api/feedback")
                              << QByteArray(R"({"message":"hello","kind":"idea","contact":"","appVersion":"1","os":"Linux 6.1.0"})");
    // An unknown path must answer 403 and not 404 here: the token is checked before the path is
    // looked up, so a caller without it learns nothing about which paths exist.
    QTest::newRow("unknown path") << QByteArray("POST") << QByteArray("/api/nothing") << QByteArray();
    QTest::newRow("test hook") << QByteArray("POST") << QByteArray("/_standin/profiles/work/approve") << QByteArray();
}

// Tries one write with four wrong tokens, compares the world before and after, and then sends it
// with the right token to prove that the token was the reason for the refusal.
void TestKorvaneStandinService::writesNeedTheToken()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, body);

    const Json tunnels = Json::parse(R"([{"Name": "web", "Profile": "work", "Target": "git.work.ts.net:443"}])");
    const Json publications = Json::parse(R"([{"Name": "docs", "Profile": "work", "Target": "127.0.0.1:8080", "Port": 443}])");
    KorvaneStandinProcess service;
    service.setScenario(scenario({{"tunnels", tunnels}, {"publications", publications}}));
    KORVANE_START_STANDIN(service);
    StandinHttp http(service.port());
    // Joins the raw bodies of three reads into one value. Comparing bytes is stricter than
    // comparing chosen fields, since it also notices a changed state or a changed order.
    const auto world = [&] {
        return http.get("/api/config").body + http.get("/api/tunnels").body + http.get("/api/publications").body;
    };
    const QByteArray before = world();

    QByteArray wrong = service.token();
    // Changes one character but keeps the length and the hex alphabet: a token starting with "a"
    // gets "b", any other gets "a". This makes sure that the value is compared and not just its
    // form.
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    // The first ten characters of the real token are included because a comparison that stops at
    // the shorter length would accept them. The empty token and the one-letter token cover the
    // same mistake at its extremes.
    for (const QByteArray& token : {QByteArray(), wrong, service.token().left(10), QByteArray("x")}) {
        const StandinReply reply = http.send(method, target, token, body);
        QCOMPARE(reply.status, 403);
        QCOMPARE(reply.error(), QStringLiteral("missing or invalid control token"));
        QVERIFY(reply.contentType.startsWith("application/json"));
    }
    // Matters most for the shutdown row, where a request that got through in spite of its token
    // would have ended the process.
    QVERIFY(service.isRunning());
    QCOMPARE(world(), before);
    // The same write with the token goes through to the endpoint (which may still refuse it).
    QVERIFY(http.send(method, target, service.token(), body).status != 403);
}

// Starts without a scenario, so the first read shows the service's own defaults. It then replaces
// the document and checks that what was left out of the request comes back filled in.
void TestKorvaneStandinService::configDocument()
{
    KorvaneStandinProcess service;
    KORVANE_START_STANDIN(service);
    StandinHttp http(service.port());

    Json document = http.get("/api/config").json();
    QCOMPARE(keysOf(document), QStringList({"Version", "Router", "Tailscale", "Paths", "Profiles", "Security"}));
    QCOMPARE(keysOf(document["Router"]), QStringList({"HTTPProxy", "SOCKS5Proxy", "PACListen", "ProfileHTTPProxyBase",
                                                      "ProfileSOCKS5Base", "ProfileUDPPortBase", "ProfileHostnameBase",
                                                      "TunnelListenBase"}));
    QCOMPARE(document["Router"]["PACListen"], "127.0.0.1:43180");
    QCOMPARE(document["Router"]["ProfileSOCKS5Base"], 43111);
    QCOMPARE(keysOf(document["Security"]), QStringList({"RequireLoopbackListeners", "AllowCrossProfileFallback",
                                                        "AllowIPLiterals", "AllowUnknownTSNet"}));
    // empty() is also true for null, so is_object() is needed to tell an empty set of profiles
    // from a missing one.
    QVERIFY(document["Profiles"].is_object() && document["Profiles"].empty());

    // Without force=true the document is not replaced.
    StandinReply reply = http.post("/api/config", service.token(), QByteArray(worldConfig));
    QCOMPARE(reply.status, 409);
    QVERIFY(!reply.error().isEmpty());
    // A status of 409 alone would not prove that nothing was saved, so the document is read again
    // and compared with the earlier one.
    QCOMPARE(http.get("/api/config").json(), document);

    reply = http.post("/api/config?force=true", service.token(), QByteArray(worldConfig));
    QCOMPARE(reply.status, 200);
    QCOMPARE(keysOf(reply.json()), QStringList({"status", "path"}));
    QCOMPARE(text(reply.json()["path"]), QDir(service.stateFolder()).filePath(QStringLiteral("config.json")));

    // Every key comes back, defaults filled in, profiles in name order.
    document = http.get("/api/config").json();
    // The request listed "work" before "lab", so this order shows that the service sorts the
    // profiles and does not repeat the order it was sent.
    QCOMPARE(keysOf(document["Profiles"]), QStringList({"lab", "work"}));
    // The request gave three keys for "work"; the reply has all sixteen. A client may therefore
    // read any of them without checking first whether it is there.
    QCOMPARE(keysOf(document["Profiles"]["work"]),
             QStringList({"DisplayName", "Icon", "Color", "Backend", "Hostname", "AuthKeyEnv", "ControlURL", "Suffixes",
                          "MatchRoot", "AcceptRoutes", "IPRoutes", "StateDir", "Socket", "HTTPProxy", "SOCKS5Proxy", "Port"}));
    QCOMPARE(document["Profiles"]["work"]["Backend"], "tsnet");
    QCOMPARE(document["Profiles"]["work"]["Port"], 0);
    QCOMPARE(document["Profiles"]["lab"]["Suffixes"], Json::array({"lab.ts.net"}));
    // The request sent an empty Router object. Leaving a setting out gives its default, so the
    // base port for tunnels is still 43300.
    QCOMPARE(document["Router"]["TunnelListenBase"], 43300);
}

// Each row carries one fault in an otherwise valid document, so the expected text can come from
// that fault alone. The fragments include the full path of the field where there is one, which
// keeps the messages useful in a large document.
void TestKorvaneStandinService::configRefusals_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("fragment");

    // Starts from a fresh config() for each row, so a change made for one row does not leak into
    // the next.
    const auto variant = [](const std::function<void(Json&)>& change) {
        Json document = config();
        change(document);
        return dump(document);
    };
    QTest::newRow("not json") << QByteArray("{\"Version\":") << 400 << "not valid JSON";
    QTest::newRow("empty body") << QByteArray() << 400 << "the body is empty";
    QTest::newRow("a list") << QByteArray("[]") << 400 << "must be a JSON object";
    QTest::newRow("no security") << variant([](Json& d) { d.erase("Security"); }) << 400 << "Security is required";
    // A section that is present but null must be treated like a missing one, with the same "is
    // required" message.
    QTest::newRow("profiles null") << variant([](Json& d) { d["Profiles"] = nullptr; }) << 400 << "Profiles is required";
    QTest::newRow("port as text") << variant([](Json& d) { d["Profiles"]["work"]["Port"] = "80"; }) << 400
                                  << "Profiles.work.Port must be an integer";
    QTest::newRow("version as float") << variant([](Json& d) { d["Version"] = 1.5; }) << 400 << "Version must be an integer";
    QTest::newRow("unknown key") << variant([](Json& d) { d["Router"]["Extra"] = 1; }) << 400 << "unknown field \"Router.Extra\"";
    // The profile's value is an empty object, which is acceptable by itself because the settings
    // have defaults. Only the name with its capitals and its blank is at fault.
    QTest::newRow("profile name") << variant([](Json& d) { d["Profiles"]["Work VPN"] = Json::object(); }) << 400
                                  << "invalid profile name \"Work VPN\"";
    QTest::newRow("backend") << variant([](Json& d) { d["Profiles"]["work"]["Backend"] = "wireguard"; }) << 400
                             << "unknown backend \"wireguard\"";
    QTest::newRow("listener off loopback") << variant([](Json& d) { d["Router"]["HTTPProxy"] = "0.0.0.0:43100"; }) << 400
                                           << "Router.HTTPProxy must be bound to loopback";
    QTest::newRow("version") << variant([](Json& d) { d["Version"] = 2; }) << 400 << "unsupported configuration version 2";
    // Written as raw bytes because 0xff cannot occur in UTF-8 and dump() would throw on it. The
    // service has to report this as invalid JSON and must not repair or store the text.
    QTest::newRow("text not utf-8") << QByteArray("{\"Version\": \"\xff\"}") << 400 << "not valid JSON";
}

// Sends each document with force=true, so the refusal comes from the content and not from the
// missing switch. The stored document must be the same byte for byte afterwards.
void TestKorvaneStandinService::configRefusals()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, fragment);

    KorvaneStandinProcess service;
    service.setScenario(scenario());
    KORVANE_START_STANDIN(service);
    StandinHttp http(service.port());
    const QByteArray before = http.get("/api/config").body;
    const StandinReply reply = http.post("/api/config?force=true", service.token(), body);
    QCOMPARE(reply.status, status);
    QVERIFY2(reply.error().contains(fragment), qPrintable(reply.error()));
    QCOMPARE(http.get("/api/config").body, before);
}

// Follows one profile from Starting through NeedsLogin and Running and back to NeedsLogin. The
// steps depend on each other: a link exists only once the node has settled, and the approval needs
// a login that is pending.
void TestKorvaneStandinService::profileLoginLifecycle()
{
    KorvaneStandinProcess service;
    // The default settle time of 0 would skip the Starting state. With 1000 ms it lasts long
    // enough for the first reads below, which have to come before the wait for NeedsLogin.
    service.setScenario(scenario({{"logged_in", Json::array()}}, {{"settle_ms", 1000}}));
    KORVANE_START_STANDIN(service);
    StandinHttp http(service.port());
    const QByteArray token = service.token();

    Json profiles = http.get("/api/profiles").json();
    QCOMPARE(profiles.size(), 2u);
    // A reference into profiles. It is valid until profiles is assigned again after the approval,
    // so the code after that looks the entry up anew.
    const Json& work = *findNamed(profiles, "name", "work");
    QCOMPARE(keysOf(work), QStringList({"name", "display_name", "icon", "color", "hostname", "backend", "suffixes",
                                        "match_root", "ip_routes", "state_dir", "socket", "http_proxy", "socks5_proxy",
                                        "udp_port", "status"}));
    QCOMPARE(keysOf(work["status"]), QStringList({"ok", "backend_state", "raw", "error", "checked_at"}));
    QCOMPARE(work["status"]["backend_state"], "Starting");
    QCOMPARE(work["status"]["ok"], false);
    QCOMPARE(work["display_name"], "Work");
    QCOMPARE(work["hostname"], "korvane-work");
    QCOMPARE(work["state_dir"], "/srv/korvane/profiles/work");
    // Profiles are numbered in name order: "lab" comes first.
    QCOMPARE(work["http_proxy"], "127.0.0.1:43112");
    // "lab" has index 0 and "work" index 1. Each profile takes two neighbouring ports, so the
    // default SOCKS5 base of 43111 gives 43111 + 2 * 1 = 43113 for "work", right above its HTTP
    // port 43112.
    QCOMPARE(work["socks5_proxy"], "127.0.0.1:43113");
    QCOMPARE(work["udp_port"], 43401);
    // A tailscaled profile runs on the daemon's own port.
    QVERIFY(!findNamed(profiles, "name", "lab")->contains("udp_port"));

    // While the node starts, a login cannot begin yet.
    Json answer = http.post("/api/profiles/work/login", token).json();
    // The exact key list also proves that no auth_url is offered yet. The failure is reported in
    // the ok and error fields of an ordinary answer, so a client has to look at the body.
    QCOMPARE(keysOf(answer), QStringList({"profile", "action", "ok", "output", "error"}));
    QCOMPARE(answer["ok"], false);
    QVERIFY(text(answer["error"]).contains(QStringLiteral("still starting")));

    // Asks the service on each call, so the result is current and can be used for polling. The
    // entry found is used without a null check, so the name must be a configured profile.
    const auto stateOf = [&](const char* name) {
        const Json list = http.get("/api/profiles").json();
        return text((*findNamed(list, "name", name))["status"]["backend_state"]);
    };
    QVERIFY(eventually([&] { return stateOf("work") == QStringLiteral("NeedsLogin"); }, 5000));

    answer = http.post("/api/profiles/work/login", token).json();
    QCOMPARE(answer["profile"], "work");
    QCOMPARE(answer["action"], "login");
    // A login that has begun still says ok: false, because the profile is not connected yet. What
    // tells this case from the earlier failure is the auth_url.
    QCOMPARE(answer["ok"], false);
    const QString url = text(answer["auth_url"]);
    QVERIFY2(url.startsWith(QStringLiteral("https://login.tailscale.com/a/")), qPrintable(url));
    QVERIFY(text(answer["output"]).contains(url));
    // Asking again while the approval is pending gives the same link.
    QCOMPARE(text(http.post("/api/profiles/work/login", token).json()["auth_url"]), url);
    // Requesting a link does not change the state by itself; that takes the approval.
    QCOMPARE(stateOf("work"), QStringLiteral("NeedsLogin"));

    // The hook stands in for a person who opens the link. It takes effect before the reply is
    // sent, so the next read can expect Running without polling, even with the settle time of 1000
    // ms.
    QCOMPARE(http.post("/_standin/profiles/work/approve", token).status, 200);
    profiles = http.get("/api/profiles").json();
    QCOMPARE((*findNamed(profiles, "name", "work"))["status"]["ok"], true);
    QCOMPARE((*findNamed(profiles, "name", "work"))["status"]["backend_state"], "Running");
    answer = http.post("/api/profiles/work/login", token).json();
    QCOMPARE(answer["ok"], true);
    // contains() is used because operator[] on a Json that is not const would create the missing
    // key with a null value.
    QVERIFY(!answer.contains("auth_url"));

    answer = http.post("/api/profiles/work/logout", token).json();
    QCOMPARE(answer["action"], "logout");
    QCOMPARE(answer["ok"], true);
    // The node itself keeps going after a logout, so the state goes straight to NeedsLogin and
    // does not pass through Starting again.
    QCOMPARE(stateOf("work"), QStringLiteral("NeedsLogin"));

    // An unknown profile is a wrong address and gets an HTTP error. That differs from a login that
    // cannot succeed right now, which is answered with ok: false.
    const StandinReply unknown = http.post("/api/profiles/ghost/login", token);
    QCOMPARE(unknown.status, 404);
    QCOMPARE(unknown.error(), QStringLiteral("profile \"ghost\" is not configured"));

    // The approval link works like a password to the tailnet: it is never printed.
    QVERIFY(!service.output().contains(url));
}

// Covers the timed approval: 200 ms after the login was requested the profile becomes connected
// without any further request. The other tests switch this off so that the pending state holds
// still.
void TestKorvaneStandinService::loginApprovedAutomatically()
{
    KorvaneStandinProcess service;
    service.setScenario(scenario({{"logged_in", Json::array()}}, {{"approve_after_ms", 200}}));
    KORVANE_START_STANDIN(service);
    StandinHttp http(service.port());
    const Json answer = http.post("/api/profiles/work/login", service.token()).json();
    QVERIFY(answer.contains("auth_url"));
    QVERIFY(eventually([&] {
        const Json list = http.get("/api/profiles").json();
        return (*findNamed(list, "name", "work"))["status"]["ok"] == true;
    }));
    // The log line reaches the test through the process output, separately from the HTTP reply, so
    // it may arrive later and has to be waited for.
    QVERIFY(service.waitForOutput(QStringLiteral("login approved")));
}

// Saving a configuration must disturb only the profiles it really changes. The test compares a
// cosmetic edit, a move to another control server, a new profile and a removed one.
void TestKorvaneStandinService::configChangesRestartNodes()
{
    KorvaneStandinProcess service;
    service.setScenario(scenario({{"logged_in", Json::array({"work", "lab"})}}));
    KORVANE_START_STANDIN(service);
    StandinHttp http(service.port());
    // Gives "gone" for a profile that is not in the list, so its removal can be compared like any
    // other state.
    const auto statusOf = [&](const char* name) {
        const Json list = http.get("/api/profiles").json();
        const Json* profile = findNamed(list, "name", name);
        return profile ? text((*profile)["status"]["backend_state"]) : QStringLiteral("gone");
    };
    QCOMPARE(statusOf("work"), QStringLiteral("Running"));

    // Begins with the same document the service started from, so the three edits below are the
    // only differences it can react to. With a settle time of 0 their effect is visible right
    // after the save.
    Json document = config();
    document["Profiles"]["work"]["DisplayName"] = "Work VPN";        // cosmetic: keeps running
    document["Profiles"]["lab"]["ControlURL"] = "https://hs.example"; // another tailnet: new login
    document["Profiles"]["new"] = Json{{"Suffixes", Json::array({"new.ts.net"})}};
    QCOMPARE(http.post("/api/config?force=true", service.token(), dump(document)).status, 200);
    QCOMPARE(statusOf("work"), QStringLiteral("Running"));
    QCOMPARE(statusOf("lab"), QStringLiteral("NeedsLogin"));
    QCOMPARE(statusOf("new"), QStringLiteral("NeedsLogin"));

    // The document still contains the edits of the first save, so the removal of "lab" is the
    // single change in the second one.
    document["Profiles"].erase("lab");
    QCOMPARE(http.post("/api/config?force=true", service.token(), dump(document)).status, 200);
    QCOMPARE(statusOf("lab"), QStringLiteral("gone"));
}

// One long story with two tunnels, "web" at index 0 and "db" at index 1. The list keeps the order
// of creation, and the checks by index rely on that.
void TestKorvaneStandinService::tunnelLifecycle()
{
    KorvaneStandinProcess service;
    service.setScenario(scenario());
    KORVANE_START_STANDIN(service);
    StandinHttp http(service.port());
    const QByteArray token = service.token();

    StandinReply reply = http.post("/api/tunnels", token, tunnelRequest("web", Json::object()));
    QCOMPARE(reply.status, 200);
    // A successful save answers with the whole list of tunnels and not just the saved one, so a
    // client can refresh its view without a second request.
    Json list = reply.json();
    QCOMPARE(list.size(), 1u);
    // A direct tunnel has no SSH keys.
    QCOMPARE(keysOf(list[0]), QStringList({"Name", "DisplayName", "Profile", "Mode", "Listen", "Target", "Disabled",
                                           "State", "ActiveConns", "LastError"}));
    // The request left Listen empty, which asks the service to choose. The first tunnel gets the
    // default base port 43300, and the second one below gets the next, 43301.
    QCOMPARE(list[0]["Listen"], "127.0.0.1:43300");
    QCOMPARE(list[0]["State"], "listening");

    const Json ssh{{"Mode", "ssh"}, {"SSH", {{"Bastion", "jump.work.ts.net"}, {"User", "ops"}, {"Auth", "password"}, {"IdentityFile", ""}}}};
    list = http.post("/api/tunnels", token, tunnelRequest("db", ssh)).json();
    QCOMPARE(list.size(), 2u);
    // The request nests the SSH settings in an "SSH" object, while the list returns them flat as
    // SSHBastion, SSHUser, SSHAuth and SSHIdentity. A client cannot send a list entry back
    // unchanged.
    QCOMPARE(keysOf(list[1]), QStringList({"Name", "DisplayName", "Profile", "Mode", "Listen", "Target", "SSHBastion",
                                           "SSHUser", "SSHAuth", "SSHIdentity", "Disabled", "State", "ActiveConns",
                                           "LastError"}));
    QCOMPARE(list[1]["Listen"], "127.0.0.1:43301");
    QCOMPARE(list[1]["SSHAuth"], "password");
    // A password tunnel cannot connect before it has its password.
    QCOMPARE(list[1]["State"], "error");
    QVERIFY(text(list[1]["LastError"]).contains(QStringLiteral("password")));

    list = http.post("/api/tunnels/db/secret", token, Json{{"Password", "s3cret pass"}}).json();
    // Handing over the password is enough to bring the tunnel up; no separate start is needed.
    QCOMPARE((*findNamed(list, "Name", "db"))["State"], "listening");
    QCOMPARE(http.post("/_standin/tunnels/db/secret-check", token, Json{{"Password", "s3cret pass"}}).json()["match"], true);
    // A prefix of the password must not match. The hook answers with match alone, so the test can
    // check what was stored without the service giving the password out.
    QCOMPARE(http.post("/_standin/tunnels/db/secret-check", token, Json{{"Password", "s3cret"}}).json()["match"], false);

    // Without OriginalName this is a create, so the name that is already in use makes it fail,
    // even though the settings are the same.
    reply = http.post("/api/tunnels", token, tunnelRequest("web", Json::object()));
    QCOMPARE(reply.status, 409);
    QCOMPARE(reply.error(), QStringLiteral("tunnel \"web\" already exists"));

    // A rename keeps the tunnel's place and its password.
    list = http.post("/api/tunnels", token, tunnelRequest("database", ssh, "db")).json();
    QCOMPARE(list.size(), 2u);
    QCOMPARE(list[1]["Name"], "database");
    // The port chosen at creation survives the rename although the request leaves Listen empty
    // again. Picking a new one would break clients that connect to the old address.
    QCOMPARE(list[1]["Listen"], "127.0.0.1:43301");
    QCOMPARE(http.post("/_standin/tunnels/database/secret-check", token, Json{{"Password", "s3cret pass"}}).json()["match"], true);
    // The password has moved along with the tunnel and is not left behind under the old name.
    QCOMPARE(http.post("/_standin/tunnels/db/secret-check", token, Json{{"Password", "s3cret pass"}}).status, 404);
    // Saving under its own name (an edit) is no conflict.
    QCOMPARE(http.post("/api/tunnels", token, tunnelRequest("web", {{"DisplayName", "Web"}}, "web")).status, 200);

    reply = http.post("/api/tunnels", token, tunnelRequest("other", Json::object(), "ghost"));
    QCOMPARE(reply.status, 404);
    QCOMPARE(reply.error(), QStringLiteral("tunnel \"ghost\" does not exist"));
    // Written with "localhost" while the list shows 127.0.0.1. The service must see both as the
    // same listener, which a plain comparison of the texts would miss.
    reply = http.post("/api/tunnels", token, tunnelRequest("other", {{"Listen", "localhost:43301"}}));
    QCOMPARE(reply.status, 409);
    QVERIFY(reply.error().contains(QStringLiteral("already used by tunnel \"database\"")));

    list = http.post("/api/tunnels/web/stop", token).json();
    QCOMPARE(list[0]["Disabled"], true);
    QCOMPARE(list[0]["State"], "stopped");
    // A restart does not switch a stopped tunnel on again; it is refused with 409 until the tunnel
    // is started.
    QCOMPARE(http.post("/api/tunnels/web/restart", token).status, 409);
    list = http.post("/api/tunnels/web/start", token).json();
    QCOMPARE(list[0]["Disabled"], false);
    QCOMPARE(list[0]["State"], "listening");
    QCOMPARE(http.post("/api/tunnels/web/restart", token).status, 200);

    list = http.send("DELETE", "/api/tunnels/web", token).json();
    QCOMPARE(list.size(), 1u);
    QCOMPARE(list[0]["Name"], "database");
    for (const QByteArray& target : {QByteArray("/api/tunnels/web/start"), QByteArray("/api/tunnels/web/restart")}) {
        reply = http.post(target, token);
        QCOMPARE(reply.status, 404);
        QCOMPARE(reply.error(), QStringLiteral("tunnel \"web\" is not configured"));
    }
    QCOMPARE(http.send("DELETE", "/api/tunnels/web", token).status, 404);
    // The list still holds the answer to the deletion, so this shows that the refused requests
    // after it changed nothing.
    QCOMPARE(http.get("/api/tunnels").json(), list);
    // "s3cret" is the beginning of the real password and the whole of the wrong guess, so one
    // search covers both.
    QVERIFY(!service.output().contains(QStringLiteral("s3cret")));
}

// Status 400 marks a request that is wrong in itself. 409 marks one that is well formed but
// collides with something already in place, as in the row that asks for the router's port.
void TestKorvaneStandinService::tunnelRefusals_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("fragment");

    const auto row = [](const char* name, const Json& body, int status, const char* fragment) {
        QTest::newRow(name) << dump(body) << status << QString::fromUtf8(fragment);
    };
    row("name with capitals", tunnelRequest("Web", Json::object()), 400, "invalid tunnel name \"Web\"");
    row("unknown profile", tunnelRequest("web", {{"Profile", "ghost"}}), 400, "unknown profile \"ghost\"");
    // Values are compared with their exact case, as the row with the SSH auth "Password" also
    // shows. Accepting another spelling would let the stored value differ from what clients
    // compare with.
    row("mode in capitals", tunnelRequest("web", {{"Mode", "SSH"}}), 400, "unknown tunnel mode \"SSH\"");
    row("target without port", tunnelRequest("web", {{"Target", "db.work.ts.net"}}), 400, "must be host:port");
    row("listener off loopback", tunnelRequest("web", {{"Listen", "10.0.0.1:8080"}}), 400, "must be a loopback host:port");
    // The world has an empty Router object, so the HTTP proxy sits on its default port 43100. The
    // address is valid and on loopback, which leaves the collision as the only reason to refuse.
    row("listener on the router", tunnelRequest("web", {{"Listen", "127.0.0.1:43100"}}), 409, "the router's HTTP proxy");
    row("ssh without settings", tunnelRequest("web", {{"Mode", "ssh"}}), 400, "needs its SSH settings");
    row("direct with ssh settings",
        tunnelRequest("web", {{"SSH", {{"Bastion", "b"}, {"User", "u"}, {"Auth", "agent"}, {"IdentityFile", ""}}}}), 400,
        "only to a tunnel in mode \"ssh\"");
    row("key without absolute path",
        tunnelRequest("web", {{"Mode", "ssh"}, {"SSH", {{"Bastion", "b"}, {"User", "u"}, {"Auth", "key"}, {"IdentityFile", "id_rsa"}}}}),
        400, "absolute path");
    row("unknown auth",
        tunnelRequest("web", {{"Mode", "ssh"}, {"SSH", {{"Bastion", "b"}, {"User", "u"}, {"Auth", "Password"}, {"IdentityFile", ""}}}}),
        400, "unknown SSH auth \"Password\"");
    // A password has its own endpoint, so that it does not become part of the saved settings.
    // Refusing the field is better than ignoring it, as the sender would otherwise believe that it
    // was stored.
    row("password in the body", tunnelRequest("web", {{"Password", "x"}}), 400, "unknown field \"Tunnel.Password\"");
    row("disabled as text", tunnelRequest("web", {{"Disabled", "true"}}), 400, "Tunnel.Disabled must be true or false");
    row("no settings", Json{{"Name", "web"}}, 400, "Tunnel is required");
    row("name as number", Json{{"Name", 7}, {"Tunnel", Json::object()}}, 400, "Name must be a string");
}

// Each row gets a new process with no tunnels, so an empty list at the end proves that nothing was
// stored from the refused body.
void TestKorvaneStandinService::tunnelRefusals()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, fragment);

    KorvaneStandinProcess service;
    service.setScenario(scenario());
    KORVANE_START_STANDIN(service);
    StandinHttp http(service.port());
    const StandinReply reply = http.post("/api/tunnels", service.token(), body);
    QCOMPARE(reply.status, status);
    QVERIFY2(reply.error().contains(fragment), qPrintable(reply.error()));
    QCOMPARE(http.get("/api/tunnels").json(), Json::array());
}

// Follows publications through creating, renaming, stopping, starting and deleting. "docs" becomes
// "handbook" at index 0, and "public" stays behind it at index 1.
void TestKorvaneStandinService::publicationLifecycle()
{
    KorvaneStandinProcess service;
    service.setScenario(scenario());
    KORVANE_START_STANDIN(service);
    StandinHttp http(service.port());
    const QByteArray token = service.token();

    Json list = http.post("/api/publications", token, publicationRequest("docs", Json::object())).json();
    QCOMPARE(list.size(), 1u);
    QCOMPARE(keysOf(list[0]), QStringList({"Name", "DisplayName", "Profile", "Target", "Reach", "Port", "TLS", "Disabled",
                                           "State", "Address", "ActiveConns", "LastError", "LastActive", "Reachability"}));
    QCOMPARE(list[0]["State"], "listening");
    // The address is made of the host name korvane-work, the domain work.ts.net and the port. It
    // names the node on the tailnet and not the local target.
    QCOMPARE(list[0]["Address"], "korvane-work.work.ts.net:443");
    QCOMPARE(keysOf(list[0]["Reachability"]), QStringList({"State", "Peers", "Everyone", "Detail"}));
    QCOMPARE(list[0]["Reachability"]["State"], "reachable");

    list = http.post("/api/publications", token, publicationRequest("public", {{"Reach", "funnel"}, {"Port", 8443}})).json();
    // A funnel publication is saved but comes back as "blocked", so a successful save does not
    // mean that it is being served. Reachability is null then, and a client has to allow for that.
    QCOMPARE(list[1]["State"], "blocked");
    QCOMPARE(list[1]["Reachability"], nullptr);

    StandinReply reply = http.post("/api/publications", token, publicationRequest("other", Json::object()));
    QCOMPARE(reply.status, 409);
    // An endpoint is the profile together with the port. "other" is a new name but uses the
    // default port 443 on "work", which "docs" already holds.
    QVERIFY(reply.error().contains(QStringLiteral("publication endpoint work:443")));
    // Port 9443 is free, so the clash with the name is the only thing left to report.
    reply = http.post("/api/publications", token, publicationRequest("docs", {{"Port", 9443}}));
    QCOMPARE(reply.status, 409);
    QCOMPARE(reply.error(), QStringLiteral("publication \"docs\" already exists"));

    // An edit keeps its own port; a rename keeps the place in the list.
    list = http.post("/api/publications", token, publicationRequest("handbook", Json::object(), "docs")).json();
    QCOMPARE(list.size(), 2u);
    QCOMPARE(list[0]["Name"], "handbook");
    // After the rename the old name no longer exists, not even as the original of an edit. The
    // request must fail and not create a new publication.
    reply = http.post("/api/publications", token, publicationRequest("docs", Json::object(), "docs"));
    QCOMPARE(reply.status, 404);
    QCOMPARE(reply.error(), QStringLiteral("publication \"docs\" does not exist"));

    list = http.post("/api/publications/handbook/stop", token).json();
    QCOMPARE(list[0]["Disabled"], true);
    QCOMPARE(list[0]["State"], "stopped");
    // The address is cleared while stopped, so a client cannot offer a link that leads nowhere.
    QCOMPARE(list[0]["Address"], "");
    list = http.post("/api/publications/handbook/start", token).json();
    QCOMPARE(list[0]["State"], "listening");
    QCOMPARE(http.post("/api/publications/handbook/restart", token).status, 200);
    list = http.send("DELETE", "/api/publications/handbook", token).json();
    QCOMPARE(list.size(), 1u);
    reply = http.send("DELETE", "/api/publications/handbook", token);
    QCOMPARE(reply.status, 404);
    QCOMPARE(reply.error(), QStringLiteral("publication \"handbook\" is not configured"));
}

// There is no status column because the test expects 400 for all these rows.
void TestKorvaneStandinService::publicationRefusals_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("fragment");

    const auto row = [](const char* name, const Json& body, const char* fragment) {
        QTest::newRow(name) << dump(body) << QString::fromUtf8(fragment);
    };
    row("name with blank", publicationRequest("my docs", Json::object()), "invalid publication name");
    row("profile gone", publicationRequest("docs", {{"Profile", "ghost"}}), " profile \"ghost\" is not configured");
    row("tailscaled profile", publicationRequest("docs", {{"Profile", "lab"}}), "publications require the tsnet backend");
    row("target off loopback", publicationRequest("docs", {{"Target", "192.168.1.5:80"}}), "must be a loopback address");
    row("target without port", publicationRequest("docs", {{"Target", "8080"}}), "must be host:port");
    // A publication that pointed at the router's own proxy would expose it to the tailnet.
    // "localhost" has to be recognised as the same address as 127.0.0.1.
    row("target is the router", publicationRequest("docs", {{"Target", "localhost:43100"}}), "korvane's own listeners");
    row("port zero", publicationRequest("docs", {{"Port", 0}}), "must be in 1-65535");
    // Cut to 16 bits, 70000 would become 4464 and look like a valid port, so the range has to be
    // checked on the full number.
    row("port too high", publicationRequest("docs", {{"Port", 70000}}), "must be in 1-65535");
    row("port as text", publicationRequest("docs", {{"Port", "443"}}), "Publication.Port must be an integer");
    row("reach", publicationRequest("docs", {{"Reach", "internet"}}), "unknown reach \"internet\"");
    row("unknown field", publicationRequest("docs", {{"Hostname", "x"}}), "unknown field \"Publication.Hostname\"");
}

void TestKorvaneStandinService::publicationRefusals()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, fragment);

    KorvaneStandinProcess service;
    service.setScenario(scenario());
    KORVANE_START_STANDIN(service);
    StandinHttp http(service.port());
    const StandinReply reply = http.post("/api/publications", service.token(), body);
    QCOMPARE(reply.status, 400);
    QVERIFY2(reply.error().contains(fragment), qPrintable(reply.error()));
    QCOMPARE(http.get("/api/publications").json(), Json::array());
}

// The stored publication is disabled, so nothing tries to start it beforehand and the failure
// comes from this request alone.
void TestKorvaneStandinService::publicationStartFailsWithoutLogin()
{
    const Json publications = Json::parse(R"([{"Name": "docs", "Profile": "work", "Target": "127.0.0.1:8080",
                                              "Port": 443, "Disabled": true}])");
    KorvaneStandinProcess service;
    service.setScenario(scenario({{"logged_in", Json::array()}, {"publications", publications}}));
    KORVANE_START_STANDIN(service);
    StandinHttp http(service.port());
    const StandinReply reply = http.post("/api/publications/docs/start", service.token());
    QCOMPARE(reply.status, 409);
    QVERIFY2(reply.error().contains(QStringLiteral("could not be started: profile \"work\" needs login")), qPrintable(reply.error()));
    // The switch itself was saved.
    const Json list = http.get("/api/publications").json();
    // The 409 reports the failed start, but the wish to have it running is kept. A client that
    // takes the error to mean "nothing changed" would show the wrong switch position.
    QCOMPARE(list[0]["Disabled"], false);
    QCOMPARE(list[0]["State"], "error");
}

// Requests four reports: a host under a profile's suffix, an address inside a route, a host that
// no profile covers, and a profile that is not logged in. The set of keys in the report differs
// between them.
void TestKorvaneStandinService::pathReports()
{
    KorvaneStandinProcess service;
    service.setScenario(scenario());
    KORVANE_START_STANDIN(service);
    StandinHttp http(service.port());

    // A URL whose own query holds "?", "&" and "=" arrives whole, as the client sends it.
    StandinReply reply = http.get("/api/reports/path?target=https://git.work.ts.net/a%20b?x=1&y=2&netcheck=true&ping_count=3");
    QCOMPARE(reply.status, 200);
    Json report = reply.json();
    QCOMPARE(keysOf(report), QStringList({"profile", "profile_backend", "target", "host", "rule_suffix", "route_type",
                                          "ip_route", "profile_socket", "profile_http_proxy", "profile_socks5_proxy",
                                          "profile_udp_port", "router_http_proxy", "status", "dns", "ping", "http",
                                          "netcheck", "recommendations", "summary"}));
    // The value of target does not end at the first "&": "&y=2" still belongs to it, and it stops
    // before "&netcheck=". The escape %20 has been decoded to a blank.
    QCOMPARE(report["target"], "https://git.work.ts.net/a b?x=1&y=2");
    QCOMPARE(report["host"], "git.work.ts.net");
    QCOMPARE(report["profile"], "work");
    // The profile was configured with ".work.ts.net"; the report shows the suffix without the
    // leading dot.
    QCOMPARE(report["rule_suffix"], "work.ts.net");
    QCOMPARE(report["route_type"], "suffix");
    QCOMPARE(report["router_http_proxy"], "127.0.0.1:43100");
    QCOMPARE(keysOf(report["status"]), QStringList({"ok", "backend_state", "self"}));
    QCOMPARE(keysOf(report["status"]["self"]), QStringList({"host_name", "dns_name", "tailscale_ips", "online"}));
    QCOMPARE(keysOf(report["ping"]), QStringList({"ok", "target", "direct", "derp", "peer_relay", "error", "command_duration"}));
    QCOMPARE(keysOf(report["dns"]), QStringList({"ok", "profile", "host", "network", "addresses", "error"}));
    QCOMPARE(keysOf(report["http"]), QStringList({"ok", "url", "method", "status", "status_code", "content_type", "total_ms",
                                                  "time_to_headers_ms", "time_to_first_body_byte_ms", "bytes_read", "error"}));
    QCOMPARE(keysOf(report["netcheck"]), QStringList({"ok", "error"}));
    QVERIFY(!text(report["summary"]).isEmpty());

    // An IP inside a profile's route; no ping, no network check, no DNS for an address.
    report = http.get("/api/reports/path?target=10.20.1.5&netcheck=false&ping_count=0").json();
    QCOMPARE(report["route_type"], "ip_route");
    QCOMPARE(report["ip_route"], "10.20.0.0/16");
    QCOMPARE(report["rule_suffix"], "");
    // The parts are left out, not sent as null or as failed results, so a client has to check for
    // each key before reading it.
    for (const char* part : {"dns", "ping", "http", "netcheck"})
        QVERIFY2(!report.contains(part), part);

    report = http.get("/api/reports/path?target=example.com&netcheck=true&ping_count=3").json();
    // With no matching profile there is no profile, status or route to describe. The single
    // recommendation is what is left to tell the user.
    QCOMPARE(keysOf(report), QStringList({"target", "host", "router_http_proxy", "recommendations"}));
    QCOMPARE(report["recommendations"].size(), 1u);

    // A profile that needs login: no self node, failures in every part, no summary of its own.
    report = http.get("/api/reports/path?target=https://app.lab.ts.net&netcheck=true&ping_count=3").json();
    // The scenario logs in "work" alone, so "lab" needs no further setup to be in this state. The
    // request is still answered with a report and not with an HTTP error.
    QCOMPARE(report["profile"], "lab");
    QCOMPARE(keysOf(report["status"]), QStringList({"ok", "backend_state"}));
    QCOMPARE(report["status"]["ok"], false);
    QCOMPARE(report["http"]["ok"], false);
    QVERIFY(!report.contains("summary"));
    QCOMPARE(report["recommendations"].size(), 1u);
}

// Apart from the fault under test the parameters are valid, so the expected fragment points at the
// one that is wrong.
void TestKorvaneStandinService::pathReportRefusals_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QString>("fragment");

    QTest::newRow("no target") << QByteArray("/api/reports/path?netcheck=true&ping_count=3") << "target is required";
    QTest::newRow("empty target") << QByteArray("/api/reports/path?target=&netcheck=true&ping_count=3") << "target is required";
    // %20%20 is decoded to two blanks. A check for an empty text made without trimming would let
    // it through as a target.
    QTest::newRow("blank target") << QByteArray("/api/reports/path?target=%20%20&netcheck=true&ping_count=3") << "target is required";
    QTest::newRow("no host") << QByteArray("/api/reports/path?target=https://&netcheck=true&ping_count=3") << "has no host name";
    QTest::newRow("ping count") << QByteArray("/api/reports/path?target=a.work.ts.net&netcheck=true&ping_count=many") << "ping_count";
    QTest::newRow("netcheck") << QByteArray("/api/reports/path?target=a.work.ts.net&netcheck=maybe&ping_count=3") << "netcheck";
}

void TestKorvaneStandinService::pathReportRefusals()
{
    QFETCH(QByteArray, target);
    QFETCH(QString, fragment);

    KorvaneStandinProcess service;
    service.setScenario(scenario());
    KORVANE_START_STANDIN(service);
    const StandinReply reply = StandinHttp(service.port()).get(target);
    QCOMPARE(reply.status, 400);
    QVERIFY2(reply.error().contains(fragment), qPrintable(reply.error()));
}

// Checks how names travel through the path of a URL and into the output. The escape \n inside the
// raw string is left for the JSON parser, which turns it into a real line break in the third name.
void TestKorvaneStandinService::namesArrivePercentEncoded()
{
    // A world may hold names the API would refuse, so a client's encoding can be checked.
    const Json tunnels = Json::parse(R"([{"Name": "a/b c", "Profile": "work", "Target": "x.work.ts.net:1"},
                                         {"Name": "plain", "Profile": "work", "Target": "y.work.ts.net:1"},
                                         {"Name": "x\nforged level=error", "Profile": "work", "Target": "z.work.ts.net:1"}])");
    KorvaneStandinProcess service;
    service.setScenario(scenario({{"tunnels", tunnels}}));
    KORVANE_START_STANDIN(service);
    StandinHttp http(service.port());
    const QByteArray token = service.token();

    // The path must be split at "/" before it is decoded. The segment "a%2Fb%20c" then becomes the
    // name "a/b c"; decoding first would split it into "a" and "b c".
    Json list = http.post("/api/tunnels/a%2Fb%20c/stop", token).json();
    QCOMPARE(list[0]["Disabled"], true);
    list = http.send("DELETE", "/api/tunnels/a%2Fb%20c", token).json();
    QCOMPARE(list.size(), 2u);
    QCOMPARE(list[0]["Name"], "plain");
    // %61 is the letter "a", which needs no escape. Escaped or not, it is the same name, so this
    // deletes "plain".
    QCOMPARE(http.send("DELETE", "/api/tunnels/pl%61in", token).status, 200);
    // A name cannot break the service's output into a forged line of its own.
    QCOMPARE(http.send("DELETE", "/api/tunnels/x%0Aforged%20level%3Derror", token).status, 200);
    QVERIFY(service.waitForOutput(QStringLiteral("tunnel deleted")));
    // If the line break were printed as it is, the rest of the name would start a line of its own
    // and read like a genuine log entry.
    for (const QString& line : service.outputLines())
        QVERIFY2(!line.startsWith(QStringLiteral("forged")), qPrintable(line));
    QVERIFY(service.output().contains(QStringLiteral("tunnel=\"x\\x0aforged level=error\"")));

    // Broken escapes are refused (sent raw: a URL class would repair them).
    for (const QByteArray& target : {QByteArray("/api/tunnels/a%2"), QByteArray("/api/tunnels/a%zz/start")}) {
        // The token is valid, so the refusal is about the path and not about the permission. The
        // first target has one digit after the percent sign, the second has two characters that
        // are not hex digits.
        const QByteArray answer = http.raw("POST " + target + " HTTP/1.1\r\nHost: x\r\nX-Korvane-Token: " + token
                                           + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        QVERIFY2(answer.startsWith("HTTP/1.1 400") && answer.contains("percent-encoding"), answer.constData());
    }
    const QByteArray answer = http.raw("GET /api/reports/path?target=a%zz&netcheck=true&ping_count=3 HTTP/1.1\r\n"
                                       "Host: x\r\nConnection: close\r\n\r\n");
    QVERIFY2(answer.startsWith("HTTP/1.1 400") && answer.contains("percent-encoding"), answer.constData());
    // An unencoded "/" is a path of its own, not a name.
    QCOMPARE(http.post("/api/tunnels/a/b/start", token).status, 404);
}

// The site address comes from the environment of the process, so it is set before the start. The
// trailing slash in it must not lead to a double slash in the feedback link.
void TestKorvaneStandinService::environmentAndFeedback()
{
    KorvaneStandinProcess service;
    service.setEnvironmentValue(QStringLiteral("KORVANE_SITE_URL"), QStringLiteral("https://korvane.example/"));
    KORVANE_START_STANDIN(service);
    StandinHttp http(service.port());
    const QByteArray token = service.token();

    const Json environment = http.get("/api/environment").json();
    QCOMPARE(keysOf(environment), QStringList({"TailscaledAvailable", "TailscaledBin"}));
    // Whether tailscaled is installed depends on the machine running the test, so the types are
    // checked and not the values.
    QVERIFY(environment["TailscaledAvailable"].is_boolean());
    QVERIFY(environment["TailscaledBin"].is_string());

    Json feedback{{"message", "The tunnel list flickers"}, {"kind", "problem"}, {"contact", "me@example.org"},
                  {"appVersion", "1.2.0"}, {"os", "Debian GNU/Linux 12.0.0"}};
    StandinReply reply = http.post("/api/feedback", token, feedback);
    QCOMPARE(reply.status, 200);
    QVERIFY2(text(reply.json()["url"]).startsWith(QStringLiteral("https://korvane.example/feedback/")), reply.body.constData());
    // The message and the contact come from a user and may be private, so neither may turn up in
    // the output.
    QVERIFY(!service.output().contains(QStringLiteral("flickers")));
    QVERIFY(!service.output().contains(QStringLiteral("me@example.org")));

    // Each faulty body starts again from the complete one, so it has a single fault.
    Json bad = feedback;
    bad["kind"] = "rant";
    QCOMPARE(http.post("/api/feedback", token, bad).status, 400);
    bad = feedback;
    bad.erase("os");
    reply = http.post("/api/feedback", token, bad);
    QCOMPARE(reply.status, 400);
    QVERIFY(reply.error().contains(QStringLiteral("os is required")));
    bad = feedback;
    // Blanks alone count as no message. A check for an empty string would accept them.
    bad["message"] = "  ";
    QCOMPARE(http.post("/api/feedback", token, bad).status, 400);

    // Without a site there is no page to point at.
    KorvaneStandinProcess bare;
    bare.setEnvironmentValue(QStringLiteral("KORVANE_SITE_URL"), QString());
    KORVANE_START_STANDIN(bare);
    reply = StandinHttp(bare.port()).post("/api/feedback", bare.token(), feedback);
    QCOMPARE(reply.status, 200);
    QVERIFY(!reply.json().contains("url"));
}

// Sends what a proper HTTP client would not produce, mostly as raw bytes, and ends by checking
// that the service still answers. Errors have to come with a JSON body even when the request could
// not be parsed.
void TestKorvaneStandinService::malformedRequests()
{
    KorvaneStandinProcess service;
    service.setScenario(scenario());
    KORVANE_START_STANDIN(service);
    StandinHttp http(service.port());
    const QByteArray token = service.token();

    const auto refusedWithErrorBody = [](const QByteArray& answer, const QByteArray& status) {
        return answer.startsWith("HTTP/1.1 " + status) && answer.contains("{\"error\":");
    };
    QByteArray answer = http.raw("GARBAGE\r\n\r\n");
    QVERIFY2(refusedWithErrorBody(answer, "400"), answer.constData());
    answer = http.raw("GET /api/health HTTP/9.9\r\nHost: x\r\n\r\n");
    QVERIFY2(refusedWithErrorBody(answer, "400"), answer.constData());
    // The exact status for an overlong address is left open: any 4xx passes as long as it has the
    // error body. The message is cut to 200 bytes because the address is 9000 characters long.
    answer = http.raw("GET /" + QByteArray(9000, 'a') + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    QVERIFY2(answer.startsWith("HTTP/1.1 4") && answer.contains("{\"error\":"), answer.left(200).constData());
    // A write without a body and without a length is an ordinary empty write.
    answer = http.raw("POST /api/profiles/work/logout HTTP/1.1\r\nHost: x\r\nX-Korvane-Token: " + token
                      + "\r\nConnection: close\r\n\r\n");
    QVERIFY2(answer.startsWith("HTTP/1.1 200") && answer.contains("\"action\":\"logout\""), answer.constData());

    // 2 << 20 is 2,097,152 bytes, or 2 MiB. The answer must be 413 for the size, not 400 for the
    // content, which is blanks and no JSON.
    StandinReply reply = http.post("/api/tunnels", token, QByteArray(2 << 20, ' '));
    QCOMPARE(reply.status, 413);
    QVERIFY(!reply.error().isEmpty());
    // The byte 0xc3 opens a two-byte UTF-8 character, and 0x28, a plain "(", cannot continue it.
    // As with 0xff in the configuration test, such text must be refused.
    reply = http.post("/api/tunnels", token, QByteArray("{\"Name\": \"\xc3\x28\"}"));
    QCOMPARE(reply.status, 400);
    // "null" is valid JSON, so parsing succeeds. The type has to be checked before the fields are
    // read.
    reply = http.post("/api/tunnels", token, QByteArray("null"));
    QCOMPARE(reply.status, 400);
    reply = http.get("/api/nothing");
    QCOMPARE(reply.status, 404);
    QVERIFY(reply.error().contains(QStringLiteral("no such endpoint")));
    QCOMPARE(http.get("/").status, 404);
    reply = http.get("/api/shutdown");
    // The path exists but takes another method, hence 405 and not the 404 of an unknown path. A
    // plain GET must not be able to end the service.
    QCOMPARE(reply.status, 405);
    QVERIFY(!reply.error().isEmpty());
    // The token is sent so that the method is what gets refused; without it a write would stop at
    // 403.
    QCOMPARE(http.send("PUT", "/api/tunnels", token, "{}").status, 405);
    QCOMPARE(http.send("PATCH", "/api/config", token, "{}").status, 405);

    QVERIFY(service.isRunning());
    QCOMPARE(http.get("/api/health").status, 200);
}

// Makes a fixed series of requests and then reads them back from the service's journal. The order
// matters, since the entries are checked by index.
void TestKorvaneStandinService::journalAndSecrets()
{
    KorvaneStandinProcess service;
    service.setScenario(scenario());
    KORVANE_START_STANDIN(service);
    StandinHttp http(service.port());
    QByteArray token = service.token();
    QCOMPARE(http.post("/api/tunnels", token, tunnelRequest("web", Json::object())).status, 200);
    const StandinHttp::Headers headers{{"X-Korvane-Session-ID", "5f0c7e3a-0000-4000-8000-000000000001"},
                                       {"X-Correlation-ID", "5f0c7e3a-0000-4000-8000-000000000002"},
                                       {"X-Korvane-Attempt", "2"}};
    QCOMPARE(http.send("POST", "/api/tunnels/web/secret", token, R"({"Password":"hunter2 secret"})", headers).status, 200);
    QCOMPARE(http.get("/api/tunnels").status, 200);
    QCOMPARE(http.post("/_standin/rotate-token", token).status, 200);
    // Read again after the rotation: the copy in token is now out of date, and it is kept to show
    // that the old value is refused.
    const QByteArray rotated = service.token();
    QVERIFY(rotated != token);
    QCOMPARE(http.post("/api/tunnels/web/restart", token).status, 403);
    QCOMPARE(http.post("/api/tunnels/web/restart", rotated).status, 200);

    const Json journal = http.get("/_standin/requests").json();
    // The five are: save tunnel, set secret, list tunnels, restart with the old token, restart
    // with the new one. Rotating the token and reading the journal are hooks and add no entry.
    QCOMPARE(journal.size(), 5u); // the test hooks are not listed
    const Json& secret = journal[1];
    QCOMPARE(keysOf(secret), QStringList({"method", "path", "query", "session_id", "correlation_id", "attempt", "token",
                                          "content_type", "body", "status"}));
    QCOMPARE(secret["path"], "/api/tunnels/web/secret");
    QCOMPARE(secret["session_id"], "5f0c7e3a-0000-4000-8000-000000000001");
    QCOMPARE(secret["correlation_id"], "5f0c7e3a-0000-4000-8000-000000000002");
    QCOMPARE(secret["attempt"], "2");
    QCOMPARE(secret["token"], "valid");
    // Only the body of the secret request is hidden. Entry 0 keeps its body as JSON, so tests can
    // look at single fields there.
    QCOMPARE(secret["body"], "[REDACTED]");
    QCOMPARE(journal[0]["body"]["Name"], "web");
    QCOMPARE(journal[2]["token"], "missing");
    QCOMPARE(journal[2]["content_type"], nullptr);
    // A request refused for its token is recorded too, together with its status. "missing" and
    // "invalid" are kept apart, so a client that forgot the header can be told from one with an
    // old token.
    QCOMPARE(journal[3]["token"], "invalid");
    QCOMPARE(journal[3]["status"], 403);

    QCOMPARE(http.send("DELETE", "/_standin/requests", token).status, 403);
    // The answer gives the number of entries removed. It is still 5, so the refused attempt just
    // before it was neither carried out nor recorded.
    QCOMPARE(http.send("DELETE", "/_standin/requests", rotated).json()["cleared"], 5);
    QCOMPARE(http.get("/_standin/requests").json(), Json::array());

    const QString output = service.output();
    QVERIFY(output.contains(QStringLiteral("correlation_id=5f0c7e3a-0000-4000-8000-000000000002")));
    QVERIFY(!output.contains(QString::fromLatin1(token)));
    // Both tokens are searched for, because the rotation is another place where one could be
    // printed.
    QVERIFY(!output.contains(QString::fromLatin1(rotated)));
    QVERIFY(!output.contains(QStringLiteral("hunter2")));
}

// The service has to send its reply before it ends; otherwise the client could not tell a shutdown
// from a crash.
void TestKorvaneStandinService::shutdownEndpointEndsCleanly()
{
    KorvaneStandinProcess service;
    KORVANE_START_STANDIN(service);
    // Taken while the service runs, because it is needed after the exit to check that the port has
    // been released.
    const quint16 port = service.port();
    const StandinReply reply = StandinHttp(port).post("/api/shutdown", service.token());
    QCOMPARE(reply.status, 200);
    QCOMPARE(keysOf(reply.json()), QStringList({"status"}));
    QVERIFY(service.waitForExit(2000));
    QCOMPARE(service.exitStatus(), QProcess::NormalExit);
    QCOMPARE(service.exitCode(), 0);
    QVERIFY(korvaneLoopbackPortIsFree(port));
}

// Ends the service by signal. A process killed by SIGTERM without handling it would be reported as
// QProcess::CrashExit, so NormalExit with code 0 shows that it shut down in an orderly way.
void TestKorvaneStandinService::sigtermEndsCleanly()
{
    KorvaneStandinProcess service;
    KORVANE_START_STANDIN(service);
    const quint16 port = service.port();
    // A connection the client keeps alive must not hold the service open.
    QTcpSocket kept;
    kept.connectToHost(QStringLiteral("127.0.0.1"), port);
    QVERIFY(kept.waitForConnected(2000));
    // HTTP/1.1 keeps a connection open unless one side asks for it to be closed, and this request
    // does not ask. Waiting for the reply makes sure that the service has accepted the connection
    // before it is told to end.
    kept.write("GET /api/health HTTP/1.1\r\nHost: x\r\n\r\n");
    QVERIFY(kept.waitForReadyRead(2000));
    QVERIFY(kept.readAll().startsWith("HTTP/1.1 200"));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(service.terminate(3000));
    QVERIFY2(timer.elapsed() < korvaneTestWait(1500), qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(service.exitStatus(), QProcess::NormalExit);
    QCOMPARE(service.exitCode(), 0);
    QVERIFY(korvaneLoopbackPortIsFree(port));
}

// Changes several parts of the state, stops the service and starts it again with the same
// scenario. Nobody is logged in there, so a connected "work" after the restart can only come from
// the saved state.
void TestKorvaneStandinService::stateSurvivesRestart()
{
    KorvaneStandinProcess service;
    service.setScenario(scenario({{"logged_in", Json::array()}}));
    KORVANE_START_STANDIN(service);
    StandinHttp http(service.port());
    QByteArray token = service.token();
    const Json ssh{{"Mode", "ssh"}, {"SSH", {{"Bastion", "jump"}, {"User", "ops"}, {"Auth", "password"}, {"IdentityFile", ""}}}};
    QCOMPARE(http.post("/api/tunnels", token, tunnelRequest("db", ssh)).status, 200);
    QCOMPARE(http.post("/api/tunnels/db/secret", token, Json{{"Password", "pw"}}).status, 200);
    QCOMPARE(http.post("/_standin/profiles/work/approve", token).status, 200);
    Json document = config();
    // The extra profile makes the saved configuration differ from that of the scenario. Without it
    // the comparison after the restart would pass even if nothing had been saved.
    document["Profiles"]["extra"] = Json::object();
    QCOMPARE(http.post("/api/config?force=true", token, dump(document)).status, 200);
    const QByteArray savedConfig = http.get("/api/config").body;
    const QFileInfo stateFile(QDir(service.stateFolder()).filePath(QStringLiteral("config.json")));
    QVERIFY(stateFile.exists());
    // Just as strict as for the token file: 0x6600, read and write for the owner and nothing for
    // group or others.
    QCOMPARE(stateFile.permissions() & 0x7777, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

    QVERIFY(service.terminate());
    KORVANE_START_STANDIN(service);
    // A new client is made because the service may listen on another port after the restart.
    StandinHttp again(service.port());
    QCOMPARE(again.get("/api/config").body, savedConfig);
    const Json profiles = again.get("/api/profiles").json();
    QCOMPARE((*findNamed(profiles, "name", "work"))["status"]["ok"], true);
    const Json tunnels = again.get("/api/tunnels").json();
    QCOMPARE(tunnels[0]["Name"], "db");
    // Passwords live in memory only: the application hands them over again.
    QCOMPARE(tunnels[0]["State"], "error");
}

// A state file that cannot be understood must stop the start and stay as it is. Beginning with an
// empty state would overwrite on the next save what the user could still repair.
void TestKorvaneStandinService::corruptStateIsRefusedAndKept()
{
    KorvaneStandinProcess service;
    // The service has not run yet, so its folder may not exist, and opening the file for writing
    // would fail without it.
    QVERIFY(QDir().mkpath(service.stateFolder()));
    const QString path = QDir(service.stateFolder()).filePath(QStringLiteral("config.json"));
    // The first text is cut off in the middle and is not JSON. The second is valid JSON but has a
    // number where a list of tunnels belongs, so it gets past the parser and has to be caught by
    // the check of the content.
    for (const QByteArray& content : {QByteArray("{\"config\": "), QByteArray("{\"tunnels\": 3}")}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        // Closing writes the buffered bytes to disk, which has to happen before the service reads
        // the file.
        file.close();
        QVERIFY(!service.start());
        QVERIFY(service.waitForExit());
        QCOMPARE(service.exitCode(), 1);
        // The full path must be in the output, so that the user knows which file to repair or
        // remove.
        QVERIFY2(service.output().contains(path), qPrintable(service.output()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
    }
}

// The .moc file has to be included here, after the class, because a class with Q_OBJECT that is
// defined in a .cpp file gets its generated code from there.
KORVANE_TEST_MAIN(TestKorvaneStandinService)
#include "tst_KorvaneStandinService.moc"
