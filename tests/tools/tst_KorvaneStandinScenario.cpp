#include "KorvaneStandinProcess.h"
#include "KorvaneTestMain.h"
#include "KorvaneTestPorts.h"
#include "StandinHttp.h"

#include <QElapsedTimer>
#include <QFile>

#include <signal.h>

using Json = nlohmann::ordered_json;

namespace {

// One profile, "work", written by hand from the configuration document's format.
const char* const workConfig = R"({
  "Version": 1,
  "Router": {},
  "Tailscale": {"TailscaleBin": "tailscale", "TailscaledBin": "tailscaled"},
  "Paths": {"AppSupportDir": "/srv/korvane", "ConfigDir": "/etc/korvane"},
  "Profiles": {"work": {"DisplayName": "Work", "Suffixes": ["work.ts.net"]},
               "lab": {"DisplayName": "Lab", "Suffixes": ["lab.ts.net"]}},
  "Security": {"RequireLoopbackListeners": true, "AllowCrossProfileFallback": false,
               "AllowIPLiterals": false, "AllowUnknownTSNet": false}
})";

// Builds a scenario from defaults in which "work" is logged in and the delays are zero. Both
// arguments are merged key by key at the top level only: {"exit_after_ms": 300} is added beside
// the defaults, while a key that is already there has its whole value replaced. World entries
// therefore go in initialExtra, since an "initial" in extra would drop the configuration and the
// login.
QByteArray scenario(const Json& extra, const Json& initialExtra = Json::object())
{
    Json initial{{"config", Json::parse(workConfig)}, {"logged_in", Json::array({"work"})}};
    initial.update(initialExtra);
    Json document{{"settle_ms", 0}, {"approve_after_ms", nullptr}, {"item_settle_ms", 0}, {"initial", initial}};
    document.update(extra);
    return QByteArray::fromStdString(document.dump());
}

} // namespace

class TestKorvaneStandinScenario : public QObject {
    Q_OBJECT

private slots:
    void endpointRules();
    void delaysAnswers();
    void rotatesTokenBeforeChosenWrites();
    void exitsAfterRequests();
    void exitsAfterTime();
    void exitsWhenAsked();
    void killedWhileHandlingARequest();
    void writesOutputLinesWhenAsked();
    // Qt Test finds the rows of a test in the slot with the same name and "_data" at its end. The
    // test function runs once for each row, so each row gets a fresh service.
    void refusesBadOutputRequest_data();
    void refusesBadOutputRequest();
    void ignoresSigterm();
    void opensPortLate();
    void startsFromGivenWorld();
    void demoWorldLoads();
    void refusesBrokenScenario_data();
    void refusesBrokenScenario();
};

void TestKorvaneStandinScenario::endpointRules()
{
    // The rules cover the two ways to interfere: those with an error status keep the request from
    // being carried out, and those that only give a body replace the answer to a request that is.
    // Only the first one has "times", so it alone is used up.
    const Json rules = Json::parse(R"([
        {"method": "GET", "path": "/api/tunnels", "status": 500, "error": "boom", "times": 1},
        {"method": "GET", "path": "/api/profiles", "body": "<html>oops</html>"},
        {"path": "/api/environment", "json": {"TailscaledAvailable": true}},
        {"method": "DELETE", "path": "/api/tunnels/*", "json": {"not": "a list"}},
        {"method": "POST", "path": "/api/publications/*/start", "status": 503},
        {"method": "POST", "path": "/api/shutdown", "status": 500, "error": "cannot stop now"},
        {"method": "GET", "path": "/api/config", "status": 200, "body": "{\"Version\": 1}", "content_type": "application/json"}
    ])");
    const Json tunnels = Json::parse(R"([{"Name": "web", "Profile": "work", "Target": "git.work.ts.net:443"}])");
    // The publication starts disabled, so that a start carried out against the rule would show as
    // a changed "Disabled" below.
    const Json publications = Json::parse(R"([{"Name": "docs", "Profile": "work", "Target": "127.0.0.1:8080",
                                               "Port": 443, "Disabled": true}])");
    KorvaneStandinProcess service;
    service.setScenario(scenario({{"endpoints", rules}}, {{"tunnels", tunnels}, {"publications", publications}}));
    KORVANE_START_STANDIN(service);
    StandinHttp http(service.port());
    const QByteArray token = service.token();

    // A refusal with an error body, once; then the real answer.
    StandinReply reply = http.get("/api/tunnels");
    QCOMPARE(reply.status, 500);
    QCOMPARE(reply.body, QByteArray(R"({"error":"boom"})"));
    reply = http.get("/api/tunnels");
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.json()[0]["Name"], "web");

    // A body that is not JSON, and JSON of the wrong shape.
    reply = http.get("/api/profiles");
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, QByteArray("<html>oops</html>"));
    QVERIFY(reply.contentType.startsWith("text/html"));
    // A "json" answer is written out compactly, without the space the rule has after its colon.
    // The "body" of the /api/config rule comes back byte for byte, with its space.
    QCOMPARE(http.get("/api/environment").body, QByteArray(R"({"TailscaledAvailable":true})"));
    reply = http.get("/api/config");
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, QByteArray(R"({"Version": 1})"));

    // Only the answer is wrong: the deletion itself happened.
    reply = http.send("DELETE", "/api/tunnels/web", token);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, QByteArray(R"({"not":"a list"})"));
    // The rule names DELETE with a path below /api/tunnels, so this read gets the real list, now
    // empty.
    QCOMPARE(http.get("/api/tunnels").json(), Json::array());

    // A refused request is not carried out.
    reply = http.post("/api/publications/docs/start", token);
    QCOMPARE(reply.status, 503);
    // The rule for this path gives a status and no text, yet the answer still carries an error
    // message.
    QVERIFY(!reply.error().isEmpty());
    QCOMPARE(http.get("/api/publications").json()[0]["Disabled"], true);
    reply = http.post("/api/shutdown", token);
    QCOMPARE(reply.status, 500);
    QCOMPARE(reply.error(), QStringLiteral("cannot stop now"));
    // A shutdown carried out logs so before it answers (and stops only later).
    QVERIFY(!service.output().contains(QStringLiteral("shutdown requested")));
    QVERIFY(service.isRunning());

    // The token rule comes before every rule.
    QCOMPARE(http.post("/api/shutdown", QByteArray("wrong")).status, 403);
    // Paths the rules do not name behave as usual.
    QCOMPARE(http.get("/api/health").status, 200);
}

void TestKorvaneStandinScenario::delaysAnswers()
{
    KorvaneStandinProcess service;
    // An undelayed answer comes well within the delay, also from an instrumented service (both
    // grow with the time factor).
    const int delayMs = korvaneTestWait(400);
    service.setScenario(scenario({{"endpoints", Json::array({{{"path", "/api/health"}, {"delay_ms", delayMs}}})}}));
    KORVANE_START_STANDIN(service);
    StandinHttp http(service.port());
    // The rule has no "times", and the second round shows that it still applies after its first
    // use.
    for (int i = 0; i < 2; ++i) {
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(http.get("/api/health").status, 200);
        // Only a lower bound is checked, as a busy machine can make the answer later but not
        // earlier.
        QVERIFY2(timer.elapsed() >= delayMs, qPrintable(QString::number(timer.elapsed())));
    }
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(http.get("/api/tunnels").status, 200);
    QVERIFY2(timer.elapsed() < delayMs, qPrintable(QString::number(timer.elapsed())));
}

void TestKorvaneStandinScenario::rotatesTokenBeforeChosenWrites()
{
    KorvaneStandinProcess service;
    // Writes are counted from 1, refused ones included. Write 1 brings the first token and gets
    // 403, write 2 succeeds with the second, write 3 gets 403 as the token has changed again, and
    // writes 4 and 5 succeed with the third.
    service.setScenario(scenario({{"rotate_token_at_writes", Json::array({1, 3})}}));
    KORVANE_START_STANDIN(service);
    StandinHttp http(service.port());
    const QByteArray first = service.token();

    // The first write still carries the old token: refused, and the file holds a new one.
    StandinReply reply = http.post("/api/profiles/work/logout", first);
    QCOMPARE(reply.status, 403);
    QCOMPARE(reply.error(), QStringLiteral("missing or invalid control token"));
    // The token has to be asked for again after each change; the copy taken before the write is
    // the one just refused.
    const QByteArray second = service.token();
    QVERIFY(second != first);
    QCOMPARE(http.post("/api/profiles/work/logout", second).status, 200);
    // Reads are not writes and change nothing.
    QCOMPARE(http.get("/api/profiles").status, 200);
    QCOMPARE(http.post("/api/profiles/work/logout", second).status, 403);
    const QByteArray third = service.token();
    QVERIFY(third != second);
    QCOMPARE(http.post("/api/profiles/work/logout", third).status, 200);
    // One more write with the same token shows that nothing changes after the last number in the
    // list.
    QCOMPARE(http.post("/api/profiles/work/logout", third).status, 200);
    // Tokens must stay out of the service's output, both the one it started with and one made
    // while it ran.
    QVERIFY(!service.output().contains(QString::fromLatin1(first)));
    QVERIFY(!service.output().contains(QString::fromLatin1(third)));
}

void TestKorvaneStandinScenario::exitsAfterRequests()
{
    KorvaneStandinProcess service;
    // The exit status is neither 0 nor 1, so that an ordinary end or a general failure cannot pass
    // for the exit asked for.
    service.setScenario(scenario({{"exit_after_requests", 3}, {"exit_status", 7}}));
    KORVANE_START_STANDIN(service);
    const quint16 port = service.port();
    StandinHttp http(port);
    // Test hooks do not count.
    QCOMPARE(http.get("/_standin/requests").status, 200);
    // This is request 1, the profiles are 2 and the tunnels 3. Had the hook above counted, the
    // service would be due to exit after the profiles and the check that it still runs could fail.
    QCOMPARE(http.get("/api/health").status, 200);
    QCOMPARE(http.get("/api/profiles").status, 200);
    QVERIFY(service.isRunning());
    QCOMPARE(http.get("/api/tunnels").status, 200); // the third is still answered
    QVERIFY(service.waitForExit(3000));
    QCOMPARE(service.exitStatus(), QProcess::NormalExit);
    QCOMPARE(service.exitCode(), 7);
    // The port was noted while the service ran; a port still taken here would mean that something
    // of the service is left.
    QVERIFY(korvaneLoopbackPortIsFree(port));
}

void TestKorvaneStandinScenario::exitsAfterTime()
{
    KorvaneStandinProcess service;
    // No request is sent in this test, so time alone has to bring the exit about.
    service.setScenario(scenario({{"exit_after_ms", 300}, {"exit_status", 5}}));
    KORVANE_START_STANDIN(service);
    QVERIFY(service.waitForExit(3000));
    QCOMPARE(service.exitCode(), 5);
    QVERIFY(service.output().contains(QStringLiteral("level=error")));
}

void TestKorvaneStandinScenario::exitsWhenAsked()
{
    KorvaneStandinProcess service;
    service.setScenario(scenario(Json::object()));
    KORVANE_START_STANDIN(service);
    StandinHttp http(service.port());
    // The refused request must leave the service running, or the next one would get no answer. The
    // body is wrapped in QByteArray because a bare literal would fit both overloads of post(), the
    // one for bytes and the one for JSON.
    QCOMPARE(http.post("/_standin/exit", QByteArray("wrong"), QByteArray(R"({"status": 9})")).status, 403);
    const StandinReply reply = http.post("/_standin/exit", service.token(), QByteArray(R"({"status": 9})"));
    QCOMPARE(reply.status, 200);
    QVERIFY(service.waitForExit(3000));
    // The scenario sets no exit status, so the 9 can only come from the request's body.
    QCOMPARE(service.exitCode(), 9);
}

// A rule can kill the service in the middle of a request it has read: the connection closes
// with no answer, and nothing of the request is carried out.
void TestKorvaneStandinScenario::killedWhileHandlingARequest()
{
    KorvaneStandinProcess service;
    service.setScenario(scenario({{"endpoints", Json::parse(R"([{"method": "POST", "path": "/api/profiles/*/logout", "crash": true}])")}}));
    KORVANE_START_STANDIN(service);
    StandinHttp http(service.port());
    // Other requests are answered as usual.
    QCOMPARE(http.get("/api/profiles").status, 200);
    // The request is written out by hand so that the test sees the bare connection. Content-Length
    // is 2, the length of "{}", so the service has the whole request when the rule strikes.
    const QByteArray request = "POST /api/profiles/work/logout HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Korvane-Token: " + service.token()
        + "\r\nContent-Length: 2\r\n\r\n{}";
    // raw() also returns nothing when it cannot connect, so the empty answer proves little alone.
    // The crash exit and the output line checked next show that the request did arrive.
    QCOMPARE(http.raw(request), QByteArray());
    QVERIFY(service.waitForExit(3000));
    QCOMPARE(service.exitStatus(), QProcess::CrashExit);
    QVERIFY2(service.output().contains(QStringLiteral("the scenario kills the service while it handles POST /api/profiles/work/logout")),
             qPrintable(service.output()));
}

void TestKorvaneStandinScenario::writesOutputLinesWhenAsked()
{
    KorvaneStandinProcess service;
    service.setScenario(scenario(Json::object()));
    KORVANE_START_STANDIN(service);
    StandinHttp http(service.port());
    QCOMPARE(http.post("/_standin/output", QByteArray("wrong"), QByteArray(R"({"count": 3})")).status, 403);
    // A line break in the text cannot split an output line in two.
    const StandinReply reply
        = http.post("/_standin/output", service.token(), QByteArray(R"({"count": 3, "message": "chatter\nfake"})"));
    QCOMPARE(reply.status, 200);
    QCOMPARE(Json::parse(reply.body.toStdString()).value("written", 0), 3);
    // Output reaches the test separately from the HTTP answer. The lines are numbered from 1, so
    // once "line=3" is there the two before it are too.
    QVERIFY(service.waitForOutput(QStringLiteral("line=3")));
    QStringList said;
    for (const QString& line : service.outputLines())
        if (line.startsWith(QStringLiteral("chatter")))
            said.append(line);
    QCOMPARE(said.size(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(said[i], QStringLiteral("chatter\\x0afake level=info component=test_hook line=%1").arg(i + 1));
    // Without a message the lines still say something.
    QCOMPARE(http.post("/_standin/output", service.token(), QByteArray(R"({"count": 1})")).status, 200);
    // The whole line is waited for, as "line=1" alone is already in the output from the first
    // request.
    QVERIFY(service.waitForOutput(QStringLiteral("output line level=info component=test_hook line=1")));
    // The hook is not part of the API: it is not journalled and counts as no request.
    const Json journal = Json::parse(http.get("/_standin/requests").body.toStdString());
    // The path falls back to an empty string, so an entry without one does not throw.
    for (const Json& entry : journal)
        QVERIFY(entry.value("path", std::string()) != "/_standin/output");
}

void TestKorvaneStandinScenario::refusesBadOutputRequest_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("no count") << QByteArray(R"({"message": "x"})");
    // Each row breaks one rule and leaves the rest of the body valid: here the count is a number
    // but too small, and in the row with the unknown key it is a good 1, so that only the extra
    // key can be the cause.
    QTest::newRow("zero") << QByteArray(R"({"count": 0})");
    QTest::newRow("too many") << QByteArray(R"({"count": 100001})");
    QTest::newRow("not a number") << QByteArray(R"({"count": "5"})");
    QTest::newRow("unknown key") << QByteArray(R"({"count": 1, "level": "warn"})");
    QTest::newRow("not json") << QByteArray("five");
}

void TestKorvaneStandinScenario::refusesBadOutputRequest()
{
    QFETCH(QByteArray, body);
    KorvaneStandinProcess service;
    service.setScenario(scenario(Json::object()));
    KORVANE_START_STANDIN(service);
    StandinHttp http(service.port());
    const StandinReply reply = http.post("/_standin/output", service.token(), body);
    QCOMPARE(reply.status, 400);
    QVERIFY(Json::parse(reply.body.toStdString()).contains("error"));
    // Every line the hook writes carries this component name, so its absence shows that a refused
    // request wrote nothing, not even part of what it asked for.
    QVERIFY(!service.output().contains(QStringLiteral("component=test_hook")));
}

void TestKorvaneStandinScenario::ignoresSigterm()
{
    KorvaneStandinProcess service;
    service.setScenario(scenario({{"ignore_sigterm", true}}));
    KORVANE_START_STANDIN(service);
    // A false from terminate() is the result wanted here: the service has not ended within the 700
    // ms it was given.
    QVERIFY(!service.terminate(700));
    QVERIFY(service.isRunning());
    QVERIFY(service.output().contains(QStringLiteral("ignoring SIGTERM")));
    QCOMPARE(StandinHttp(service.port()).get("/api/health").status, 200);
    // SIGTERM does not end this service, so the test has to kill it.
    service.kill();
    QVERIFY(!service.isRunning());
}

void TestKorvaneStandinScenario::opensPortLate()
{
    KorvaneStandinProcess service;
    service.setScenario(scenario({{"listen_delay_ms", 500}}));
    QElapsedTimer timer;
    // The clock starts before the service does, so the 500 ms delay lies wholly inside the
    // measured time.
    timer.start();
    KORVANE_START_STANDIN(service);
    QVERIFY(timer.elapsed() >= 500);
    // The token is there before the port opens, so a client that finds the port can write.
    const QStringList lines = service.outputLines();
    qsizetype token = -1;
    qsizetype listening = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(QStringLiteral("control token written")))
            token = i;
        if (lines[i].startsWith(QStringLiteral("control API listening")))
            listening = i;
    }
    // Both indexes start at -1, and a missing line fails either way: without the token line the
    // first half is false, and without the listening line no token index from 0 up is below -1.
    QVERIFY(token >= 0 && token < listening);
}

void TestKorvaneStandinScenario::startsFromGivenWorld()
{
    // Neither "config" nor "logged_in" is given here, so scenario() keeps its own: both profiles
    // exist and "work" is logged in.
    const Json initial = Json::parse(R"({
        "tunnels": [{"Name": "web", "DisplayName": "Web", "Profile": "work", "Mode": "native", "Listen": "127.0.0.1:9000",
                     "Target": "git.work.ts.net:443", "State": "error", "LastError": "dial tcp: i/o timeout", "ActiveConns": 4}],
        "publications": [{"Name": "docs", "Profile": "work", "Target": "127.0.0.1:8080", "Port": 443, "TLS": true,
                          "State": "listening", "Address": "docs.work.ts.net:443", "LastActive": "2024-05-01T12:00:00Z",
                          "Reachability": {"State": "unreachable", "Peers": 0, "Everyone": false, "Detail": "",
                                           "Hint": {"HostAlias": 7, "Grant": "{\"src\": [\"autogroup:member\"]}"}}}],
        "profile_status": {"lab": {"ok": false, "backend_state": "NeedsMachineAuth", "raw": "", "error": "waiting for an admin"}}
    })");
    const Json environment{{"TailscaledAvailable", true}, {"TailscaledBin", "/usr/sbin/tailscaled"}};
    KorvaneStandinProcess service;
    service.setScenario(scenario({{"environment", environment}}, initial));
    KORVANE_START_STANDIN(service);
    StandinHttp http(service.port());

    // An ordered_json object compares its keys in order, so this also checks that the service
    // keeps the order in which the scenario gave them.
    QCOMPARE(http.get("/api/environment").json(), environment);

    Json tunnel = http.get("/api/tunnels").json()[0];
    QCOMPARE(tunnel["Listen"], "127.0.0.1:9000");
    QCOMPARE(tunnel["State"], "error");
    QCOMPARE(tunnel["LastError"], "dial tcp: i/o timeout");
    QCOMPARE(tunnel["ActiveConns"], 4);
    // A change of the tunnel ends what the scenario fixed.
    tunnel = http.post("/api/tunnels/web/restart", service.token()).json()[0];
    QCOMPARE(tunnel["State"], "listening");
    QCOMPARE(tunnel["LastError"], "");
    QCOMPARE(tunnel["ActiveConns"], 0);

    const Json publication = http.get("/api/publications").json()[0];
    QCOMPARE(publication["Address"], "docs.work.ts.net:443");
    QCOMPARE(publication["LastActive"], "2024-05-01T12:00:00Z");
    // The whole object is compared, so the nested hint and the quotes escaped in its grant text
    // have to come back unchanged.
    QCOMPARE(publication["Reachability"], initial["publications"][0]["Reachability"]);

    const Json profiles = http.get("/api/profiles").json();
    // The configuration names "work" first but the answer starts with "lab". The name is checked
    // before the status, so that a changed order fails on the name.
    const Json& lab = profiles[0];
    QCOMPARE(lab["name"], "lab");
    QCOMPARE(lab["status"]["backend_state"], "NeedsMachineAuth");
    QCOMPARE(lab["status"]["error"], "waiting for an admin");
    // The given status has no "checked_at"; the service has to add it.
    QVERIFY(lab["status"]["checked_at"].is_string());
    // This profile has no status in the given world and gets "Running" from being logged in.
    QCOMPARE(profiles[1]["status"]["backend_state"], "Running");
}

void TestKorvaneStandinScenario::demoWorldLoads()
{
    QFile file(QStringLiteral(KORVANE_SOURCE_DIR "/tools/standin/demo-world.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    KorvaneStandinProcess service;
    // The file goes in as it is, without scenario(), so it has to be a complete scenario by
    // itself. The counts below are those of the file and change with it.
    service.setScenario(file.readAll());
    KORVANE_START_STANDIN(service);
    StandinHttp http(service.port());
    QCOMPARE(http.get("/api/profiles").json().size(), 3u);
    QCOMPARE(http.get("/api/tunnels").json().size(), 3u);
    QCOMPARE(http.get("/api/publications").json().size(), 2u);
}

void TestKorvaneStandinScenario::refusesBrokenScenario_data()
{
    QTest::addColumn<QByteArray>("content");
    // The piece of the message that names the cause. Without it a row would also pass when the
    // service refuses the document for another reason.
    QTest::addColumn<QString>("fragment");

    // The text breaks off after the colon, so it fails as JSON before any field is looked at.
    QTest::newRow("not json") << QByteArray("{\"settle_ms\": ") << "not valid JSON";
    QTest::newRow("unknown key") << QByteArray(R"({"settle": 5})") << "unknown field \"settle\"";
    QTest::newRow("duration as text") << QByteArray(R"({"settle_ms": "fast"})") << "settle_ms must be an integer";
    QTest::newRow("negative duration") << QByteArray(R"({"item_settle_ms": -1})") << "must not be negative";
    QTest::newRow("rule without path") << QByteArray(R"({"endpoints": [{"status": 500}]})") << "endpoints[0].path is required";
    QTest::newRow("rule with two bodies") << QByteArray(R"({"endpoints": [{"path": "/api/health", "error": "x", "body": "y"}]})")
                                          << "only one of";
    QTest::newRow("status out of range") << QByteArray(R"({"endpoints": [{"path": "/api/health", "status": 99}]})") << "HTTP status";
    QTest::newRow("crash that is not true or false") << QByteArray(R"({"endpoints": [{"path": "/api/health", "crash": 1}]})")
                                                     << "crash must be true or false";
    // Writes are counted from 1, as the token test shows, so 0 can never name one.
    QTest::newRow("write number zero") << QByteArray(R"({"rotate_token_at_writes": [0]})") << "rotate_token_at_writes";
    QTest::newRow("environment incomplete") << QByteArray(R"({"environment": {"TailscaledAvailable": true}})")
                                            << "environment.TailscaledBin is required";
    QTest::newRow("world with a bad list") << QByteArray(R"({"initial": {"tunnels": {}}})") << "tunnels must be a list";
    // The world's configuration is checked as well: a "Version" alone is not enough, and the first
    // section missed is named.
    QTest::newRow("world with a bad document") << QByteArray(R"({"initial": {"config": {"Version": 1}}})") << "Tailscale is required";
}

void TestKorvaneStandinScenario::refusesBrokenScenario()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, fragment);

    KorvaneStandinProcess service;
    service.setScenario(content);
    // start() is called directly because it has to fail here, where KORVANE_START_STANDIN is for a
    // service expected to come up.
    QVERIFY(!service.start());
    QVERIFY(service.waitForExit());
    QCOMPARE(service.exitCode(), 2);
    const QString output = service.output();
    // The message has to name the scenario file as well as the cause, so that whoever wrote the
    // file can find it.
    QVERIFY2(output.contains(fragment) && output.contains(service.scenarioPath()), qPrintable(output));
}

KORVANE_TEST_MAIN(TestKorvaneStandinScenario)
#include "tst_KorvaneStandinScenario.moc"
