/*
 * Decodes route reports from JSON and checks the resulting structures, the values derived from
 * other members and the exact error messages. The report() helper parses a text and passes it to
 * KorvanePathReport::fromJson, so the tests see decoding failures only. The tests start from an
 * empty object and a full fixture, then take up the derived route match and summary, the nested
 * parts and the failures. Two kinds of part emerge: some accept missing members and fill in
 * defaults, others insist on having them.
 */
#include "KorvaneFixture.h"
#include "KorvaneJson.h"
#include "KorvanePathReport.h"
#include "KorvaneTestMain.h"

using namespace Qt::StringLiterals;

namespace {

// A text that does not parse is a mistake in the test itself, so it ends the run at once.
// Otherwise failures() could take a syntax error for the decoding error it expects.
KorvaneDecoded<KorvanePathReport> report(const QByteArray& text)
{
    const auto parsed = KorvaneJsonText::parse(text);
    if (!parsed)
        qFatal("test JSON does not parse: %s", qPrintable(parsed.error().message));
    return KorvanePathReport::fromJson(*parsed);
}

// A ping with all its required members. parts() decodes it whole, and failures_data() removes one
// key at a time from it.
const QByteArray completePing =
    R"({"ok":true,"target":"t","direct":true,"derp":false,"peer_relay":false,"error":"","command_duration":"1ms"})";

} // namespace

class TestKorvanePathReport : public QObject {
    Q_OBJECT

private slots:
    void emptyObject();
    void fixtureReport();
    void routeMatch_data();
    void routeMatch();
    void summary_data();
    void summary();
    void parts();
    void failures_data();
    void failures();
};

void TestKorvanePathReport::emptyObject()
{
    const auto decoded = report("{}");
    QVERIFY(decoded.has_value());
    QCOMPARE(*decoded, KorvanePathReport{});
    // Comparing with a default-constructed report would still pass if a default changed, because
    // both sides would change together. The checks from here on pin the defaults themselves.
    QVERIFY(decoded->routeType.isEmpty());
    QVERIFY(!decoded->routeMatched);
    QCOMPARE(decoded->profileUDPPort, 0);
    QVERIFY(!decoded->status && !decoded->dns && !decoded->ping && !decoded->http && !decoded->netcheck);
    QVERIFY(decoded->recommendations.isEmpty() && decoded->summary.isEmpty());
}

void TestKorvanePathReport::fixtureReport()
{
    const auto decoded = report(korvaneFixture(u"path-reports/suffix-full.json"_s));
    QVERIFY2(decoded.has_value(), qPrintable(decoded ? QString() : decoded.error().message));

    // Starts from the defaults, so a field that is not assigned below is expected to keep its
    // default.
    KorvanePathReport expected;
    expected.profile = u"work"_s;
    expected.profileBackend = u"tsnet"_s;
    expected.target = u"https://grafana.corp.example/d/home"_s;
    expected.host = u"grafana.corp.example"_s;
    expected.ruleSuffix = u".corp.example"_s;
    expected.routeType = u"suffix"_s;
    expected.routeMatched = true;
    expected.profileHTTPProxy = u"127.0.0.1:43110"_s;
    expected.profileSOCKS5Proxy = u"127.0.0.1:43111"_s;
    expected.profileUDPPort = 43400;
    expected.routerHTTPProxy = u"127.0.0.1:43100"_s;
    // The nested parts are filled by position, so the values must follow the order in which the
    // members are declared. Reordering members of the same type would compile and silently swap
    // their meaning.
    expected.status = KorvanePathProfileStatus{
        true, u"Running"_s,
        KorvanePathSelfNode{u"mac-work"_s, u"mac-work.corp-tailnet.ts.net."_s,
                            {u"100.101.102.103"_s, u"fd7a:115c:a1e0::1"_s}, true}};
    expected.dns = KorvaneDNSReport{true, u"work"_s, u"grafana.corp.example"_s, u"ip4"_s,
                                    {u"100.64.0.7"_s, u"100.64.0.8"_s}, QString()};
    // The three booleans in the middle are direct, derp and peer relay, in that order, so this
    // ping went over DERP.
    expected.ping = KorvanePingReport{true, u"100.64.0.7"_s, false, true, false, QString(), u"41ms"_s};
    expected.http = KorvaneHTTPReport{true, u"https://grafana.corp.example/d/home"_s, u"HEAD"_s, u"200 OK"_s, 200,
                                      u"text/html; charset=utf-8"_s, 182, 170, 0, 0, QString()};
    expected.netcheck = KorvaneNetcheckReport{true, QString()};
    expected.recommendations = {u"The path uses a DERP relay."_s, u"Allow UDP 41641 for a direct path."_s};
    expected.summary = u"The path uses a DERP relay."_s;
    QCOMPARE(*decoded, expected);
}

void TestKorvanePathReport::routeMatch_data()
{
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<QString>("routeType");
    QTest::addColumn<bool>("matched");

    // A suffix without a sent route type makes the type "suffix". The match needs a profile as
    // well, as the next row shows.
    QTest::newRow("suffix and profile") << QByteArray(R"({"profile":"work","rule_suffix":".corp"})") << u"suffix"_s << true;
    QTest::newRow("suffix without profile") << QByteArray(R"({"rule_suffix":".corp"})") << u"suffix"_s << false;
    QTest::newRow("null route type takes the default") << QByteArray(R"({"profile":"w","rule_suffix":".corp","route_type":null})") << u"suffix"_s << true;
    // A sent route type is never replaced by the derived one. The match still holds because it
    // also follows from the suffix.
    QTest::newRow("sent route type kept") << QByteArray(R"({"profile":"w","rule_suffix":".corp","route_type":"other"})") << u"other"_s << true;
    // The type "ip_route" is enough for a match, even though the route itself is empty.
    QTest::newRow("ip_route type, empty route") << QByteArray(R"({"profile":"w","route_type":"ip_route","ip_route":""})") << u"ip_route"_s << true;
    // An IP route gives a match but, unlike a suffix, does not fill in the route type.
    QTest::newRow("IP route only") << QByteArray(R"({"profile":"w","ip_route":"10.0.0.0/8"})") << QString() << true;
    // A profile alone does not make a match, nor does a route type unknown to the check.
    QTest::newRow("route type of neither kind") << QByteArray(R"({"profile":"w","route_type":"fallback"})") << u"fallback"_s << false;
    QTest::newRow("route type compared exactly") << QByteArray(R"({"profile":"w","route_type":"IP_ROUTE"})") << u"IP_ROUTE"_s << false;
    // An empty suffix counts as none: it sets no route type and gives no match.
    QTest::newRow("empty suffix sent") << QByteArray(R"({"profile":"w","rule_suffix":""})") << QString() << false;
}

void TestKorvanePathReport::routeMatch()
{
    QFETCH(QByteArray, object);
    QFETCH(QString, routeType);
    QFETCH(bool, matched);
    const auto decoded = report(object);
    QVERIFY(decoded.has_value());
    QCOMPARE(decoded->routeType, routeType);
    QCOMPARE(decoded->routeMatched, matched);
}

void TestKorvanePathReport::summary_data()
{
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<QString>("summary");
    // Without a summary the first recommendation takes its place, so their order matters.
    QTest::newRow("first recommendation") << QByteArray(R"({"recommendations":["one","two"]})") << u"one"_s;
    QTest::newRow("null summary") << QByteArray(R"({"recommendations":["one"],"summary":null})") << u"one"_s;
    // A summary sent as empty text is a value in its own right and is not replaced; only a missing
    // or null one is.
    QTest::newRow("empty summary kept") << QByteArray(R"({"recommendations":["one"],"summary":""})") << QString();
    QTest::newRow("sent summary") << QByteArray(R"({"recommendations":["one"],"summary":"s"})") << u"s"_s;
    // An empty list has no first element to borrow, so the summary stays empty.
    QTest::newRow("nothing") << QByteArray(R"({"recommendations":[]})") << QString();
}

void TestKorvanePathReport::summary()
{
    QFETCH(QByteArray, object);
    QFETCH(QString, summary);
    const auto decoded = report(object);
    QVERIFY(decoded.has_value());
    QCOMPARE(decoded->summary, summary);
}

void TestKorvanePathReport::parts()
{
    // Empty tolerant parts are present with their defaults; null parts are absent.
    const auto empty = report(R"({"dns":{},"http":{},"netcheck":{},"ping":null,"status":null})");
    QVERIFY(empty.has_value());
    // Wrapping the expected part in an optional checks two things at once: that the part is
    // present and that it holds its defaults.
    QCOMPARE(empty->dns, std::optional<KorvaneDNSReport>(KorvaneDNSReport{}));
    QCOMPARE(empty->http, std::optional<KorvaneHTTPReport>(KorvaneHTTPReport{}));
    QCOMPARE(empty->netcheck, std::optional<KorvaneNetcheckReport>(KorvaneNetcheckReport{}));
    QVERIFY(!empty->ping.has_value());
    QVERIFY(!empty->status.has_value());

    // "self" may be left out of a status. Once it is sent, its own members are required, as the
    // failure table shows.
    const auto noSelf = report(R"({"status":{"ok":false,"backend_state":"NeedsLogin"}})");
    QVERIFY(noSelf.has_value());
    QCOMPARE(noSelf->status, std::optional<KorvanePathProfileStatus>(KorvanePathProfileStatus{false, u"NeedsLogin"_s, std::nullopt}));

    const auto ping = report(R"({"ping":)" + completePing + "}");
    QVERIFY(ping.has_value());
    QCOMPARE(ping->ping, std::optional<KorvanePingReport>(KorvanePingReport{true, u"t"_s, true, false, false, QString(), u"1ms"_s}));

    // Numbers are stored as sent, negative ones too.
    const auto negative = report(R"({"profile_udp_port":-1,"http":{"total_ms":-3,"status_code":599}})");
    QVERIFY(negative.has_value());
    // No port range is applied when decoding, so code that uses this number has to check it first.
    QCOMPARE(negative->profileUDPPort, -1);
    QCOMPARE(negative->http->totalMS, -3);
}

// Missing members are failures in "status", "self" and "ping", while the report itself, "dns",
// "http" and "netcheck" tolerate them. A wrong type fails in either kind.
void TestKorvanePathReport::failures_data()
{
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<QString>("message");

    QTest::newRow("status with only ok") << QByteArray(R"({"status":{"ok":true}})")
                                         << u"route report.status.backend_state: the required member is missing."_s;
    QTest::newRow("status ok null") << QByteArray(R"({"status":{"ok":null,"backend_state":""}})")
                                    << u"route report.status.ok: the required member is null."_s;
    QTest::newRow("self without online") << QByteArray(R"({"status":{"ok":true,"backend_state":"Running",
                                               "self":{"host_name":"h","dns_name":"d","tailscale_ips":[]}}})")
                                         << u"route report.status.self.online: the required member is missing."_s;
    // Null is refused for the addresses although an empty array is accepted, as the row above
    // shows: its error is about "online", not the list.
    QTest::newRow("self addresses null") << QByteArray(R"({"status":{"ok":true,"backend_state":"Running",
                                               "self":{"host_name":"h","dns_name":"d","tailscale_ips":null,"online":true}}})")
                                         << u"route report.status.self.tailscale_ips: the required member is null."_s;
    QTest::newRow("self as array") << QByteArray(R"({"status":{"ok":true,"backend_state":"","self":[]}})")
                                   << u"route report.status.self: expected an object, found an array."_s;
    // A member newly required for a ping has to be added both here and to completePing; otherwise
    // its absence goes untested or the other rows fail for the wrong reason.
    const char* pingKeys[] = {"ok", "target", "direct", "derp", "peer_relay", "error", "command_duration"};
    for (const char* key : pingKeys) {
        // Parsed afresh in each round, so exactly one key is missing and the error can name no
        // other.
        KorvaneJson ping = *KorvaneJsonText::parse(completePing);
        ping.erase(key);
        QTest::addRow("ping without %s", key) << (R"({"ping":)" + KorvaneJsonText::serialize(ping) + "}")
                                              << u"route report.ping.%1: the required member is missing."_s.arg(QLatin1StringView(key));
    }
    // This ping also lacks its other six members, yet the message is about "ok": the first failure
    // in reading order is the one that is kept.
    QTest::newRow("ping number for boolean") << QByteArray(R"({"ping":{"ok":1}})")
                                             << u"route report.ping.ok: expected true or false, found the number 1."_s;
    // The range in the message is that of a signed 64-bit integer and not that of a port, which
    // fits the -1 accepted in parts().
    QTest::newRow("text for port") << QByteArray(R"({"profile_udp_port":"43400"})")
                                   << u"route report.profile_udp_port: expected an integer from -9223372036854775808 to 9223372036854775807, found a string."_s;
    QTest::newRow("fraction for port") << QByteArray(R"({"profile_udp_port":2.5})")
                                       << u"route report.profile_udp_port: expected an integer from -9223372036854775808 to 9223372036854775807, found the number 2.5."_s;
    // 2^63 is one past the upper limit. The message repeats its digits exactly, where a detour
    // through a double could have printed it in another form.
    QTest::newRow("2^63 bytes read") << QByteArray(R"({"http":{"bytes_read":9223372036854775808}})")
                                     << u"route report.http.bytes_read: expected an integer from -9223372036854775808 to 9223372036854775807, found the number 9223372036854775808."_s;
    QTest::newRow("number for route type") << QByteArray(R"({"route_type":1})")
                                           << u"route report.route_type: expected a string, found the number 1."_s;
    QTest::newRow("text for recommendations") << QByteArray(R"({"recommendations":"do this"})")
                                              << u"route report.recommendations: expected an array of strings, found a string."_s;
    // What was found is the offending element, the number 2, and not the array around it.
    QTest::newRow("number among addresses") << QByteArray(R"({"dns":{"addresses":["10.0.0.1",2]}})")
                                            << u"route report.dns.addresses: expected an array of strings, found the number 2."_s;
    QTest::newRow("text for netcheck ok") << QByteArray(R"({"netcheck":{"ok":"yes"}})")
                                          << u"route report.netcheck.ok: expected true or false, found a string."_s;
    QTest::newRow("dns as text") << QByteArray(R"({"dns":"ok"})") << u"route report.dns: expected an object, found a string."_s;
    // An array holding a single report is not unwrapped.
    QTest::newRow("report as array") << QByteArray(R"([{"profile":"w"}])") << u"route report: expected an object, found an array."_s;
    // Null stands for an absent part inside a report, but the report itself may not be null.
    QTest::newRow("report null") << QByteArray("null") << u"route report: expected an object, found null."_s;
}

void TestKorvanePathReport::failures()
{
    QFETCH(QByteArray, object);
    QFETCH(QString, message);
    const auto decoded = report(object);
    QVERIFY(!decoded.has_value());
    // The complete text is compared, so any change of wording in the reader shows up here.
    QCOMPARE(decoded.error().message, message);
}

KORVANE_TEST_MAIN(TestKorvanePathReport)
#include "tst_KorvanePathReport.moc"
