/*
 * Checks the plain text made from path reports: the one-line DNS, HTTP and ping summaries, the
 * verdict sentence and the multi-line copy text. Each check is a pair of slots, where the _data
 * slot fills a table and the slot of the same name runs once per row, fetching the columns by
 * name. The DNS, HTTP, ping and verdict checks fill report structs directly, so JSON decoding
 * plays no part in them. The copy text checks start from JSON, either inline or from a fixture
 * file, and go through parsing and decoding first. Texts are compared whole, so a changed space or
 * comma fails a row.
 */
#include "KorvaneFixture.h"
#include "KorvaneJson.h"
#include "KorvanePathReport.h"
#include "KorvaneTestMain.h"

using namespace Qt::StringLiterals;

// Qt Test runs private slots and pairs each one with its table by the _data suffix. Renaming only
// one half of a pair leaves QFETCH without its columns.
class TestKorvanePathReportText : public QObject {
    Q_OBJECT

private slots:
    void dnsSummary_data();
    void dnsSummary();
    void httpSummary_data();
    void httpSummary();
    void pingSummary_data();
    void pingSummary();
    void verdict_data();
    void verdict();
    void copyTextLines_data();
    void copyTextLines();
    void wholeReports_data();
    void wholeReports();
};

void TestKorvanePathReportText::dnsSummary_data()
{
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("network");
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("text");

    // Addresses come before everything else: this row has ok false and an error set, yet neither
    // shows. The empty profile prints as "profile" and the empty network as "tcp".
    const QStringList two{u"100.64.0.7"_s, u"fd7a::7"_s};
    QTest::newRow("addresses, placeholders") << false << QString() << QString() << two << u"ignored"_s
                                             << u"profile tcp -> 100.64.0.7, fd7a::7"_s;
    QTest::newRow("addresses, named") << true << u"work"_s << u"ip6"_s << QStringList{u"fd7a::7"_s} << QString()
                                      << u"work ip6 -> fd7a::7"_s;
    // With no addresses the error text stands alone, whatever ok says. Only when the error is
    // empty too does ok decide, giving "OK" or "n/a".
    QTest::newRow("error, ok") << true << QString() << QString() << QStringList() << u"timeout"_s << u"timeout"_s;
    QTest::newRow("error, not ok") << false << QString() << QString() << QStringList() << u"NXDOMAIN"_s << u"NXDOMAIN"_s;
    QTest::newRow("nothing, ok") << true << QString() << QString() << QStringList() << QString() << u"OK"_s;
    QTest::newRow("nothing") << false << QString() << QString() << QStringList() << QString() << u"n/a"_s;
}

void TestKorvanePathReportText::dnsSummary()
{
    QFETCH(bool, ok);
    QFETCH(QString, profile);
    QFETCH(QString, network);
    QFETCH(QStringList, addresses);
    QFETCH(QString, error);
    QFETCH(QString, text);
    // The values go in by position, and several neighbours are strings, so a swapped pair still
    // compiles and shows up only as a failing row. The fixed u"host" is in no expected text, which
    // proves that the summary leaves it out.
    const KorvaneDNSReport dns{ok, profile, u"host"_s, network, addresses, error};
    QCOMPARE(dns.diagnosticSummary(), text);
}

void TestKorvanePathReportText::httpSummary_data()
{
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("status");
    QTest::addColumn<qint64>("totalMS");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("text");

    // Empty method and status become "GET" and "OK", while a zero time and an empty content type
    // drop their parts together with the words around them.
    QTest::newRow("ok, all defaults") << true << QString() << QString() << qint64(0) << QString() << QString() << u"GET OK"_s;
    QTest::newRow("ok, full") << true << QString() << QString() << qint64(125) << u"text/html"_s << QString()
                              << u"GET OK in 125 ms - text/html"_s;
    // The time is printed as bare digits, without thousands separators, and an error on a report
    // that is ok is not shown.
    QTest::newRow("ok, large time ungrouped") << true << u"HEAD"_s << u"204 No Content"_s << qint64(1234567) << QString()
                                              << u"ignored"_s << u"HEAD 204 No Content in 1234567 ms"_s;
    QTest::newRow("ok, one ms") << true << QString() << QString() << qint64(1) << QString() << QString() << u"GET OK in 1 ms"_s;
    // A negative time is left out just as zero is, but the content type after it still appears: -4
    // with a/b gives "GET OK - a/b".
    QTest::newRow("ok, negative time") << true << QString() << QString() << qint64(-4) << u"a/b"_s << QString() << u"GET OK - a/b"_s;
    // A failed report prints its error or, if that is empty, "Failed". Method, status, time and
    // type are filled here to show that none of them leaks into the text.
    QTest::newRow("failed, empty error") << false << u"GET"_s << u"200"_s << qint64(5) << u"a/b"_s << QString() << u"Failed"_s;
    QTest::newRow("failed, error") << false << u"GET"_s << u"200"_s << qint64(5) << u"a/b"_s << u"connection refused"_s
                                   << u"connection refused"_s;
}

void TestKorvanePathReportText::httpSummary()
{
    QFETCH(bool, ok);
    QFETCH(QString, method);
    QFETCH(QString, status);
    QFETCH(qint64, totalMS);
    QFETCH(QString, contentType);
    QFETCH(QString, error);
    QFETCH(QString, text);
    KorvaneHTTPReport http;
    http.ok = ok;
    http.method = method;
    http.status = status;
    http.totalMS = totalMS;
    http.contentType = contentType;
    http.error = error;
    // Neither of these two may affect the text. In the HEAD row statusCode is 200 while status
    // says "204 No Content", and the expected text follows status.
    http.url = u"https://x.example/"_s;
    http.statusCode = 200;
    QCOMPARE(http.diagnosticSummary(), text);
}

void TestKorvanePathReportText::pingSummary_data()
{
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("direct");
    QTest::addColumn<bool>("derp");
    QTest::addColumn<bool>("peerRelay");
    QTest::addColumn<QString>("duration");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("text");

    // All three path flags are set, so this row fixes their order of precedence: direct first. The
    // next row clears direct and shows DERP coming before the peer relay.
    QTest::newRow("direct wins") << true << true << true << true << u"12ms"_s << QString() << u"OK, direct path, 12ms"_s;
    QTest::newRow("DERP") << true << false << true << true << u"40ms"_s << QString() << u"OK via DERP relay, 40ms"_s;
    // With a relay the comma and space stay even when the duration is empty. Without a path flag
    // an empty duration leaves a bare "OK".
    QTest::newRow("DERP, no duration") << true << false << true << false << QString() << QString() << u"OK via DERP relay, "_s;
    QTest::newRow("peer relay") << true << false << false << true << u"20ms"_s << QString() << u"OK via peer relay, 20ms"_s;
    QTest::newRow("no path flag") << true << false << false << false << u"9ms"_s << QString() << u"OK, 9ms"_s;
    QTest::newRow("no path flag, no duration") << true << false << false << false << QString() << QString() << u"OK"_s;
    // On failure the direct flag and the duration are ignored, and only the error or the word
    // "Failed" is printed.
    QTest::newRow("failed") << false << true << false << false << u"3s"_s << u"no reply"_s << u"no reply"_s;
    QTest::newRow("failed, empty error") << false << true << false << false << u"3s"_s << QString() << u"Failed"_s;
}

void TestKorvanePathReportText::pingSummary()
{
    QFETCH(bool, ok);
    QFETCH(bool, direct);
    QFETCH(bool, derp);
    QFETCH(bool, peerRelay);
    QFETCH(QString, duration);
    QFETCH(QString, error);
    QFETCH(QString, text);
    // The initialiser takes error before duration, the reverse of the column order in the table.
    // Both are strings, so the compiler would accept them the wrong way round.
    const KorvanePingReport ping{ok, u"100.64.0.7"_s, direct, derp, peerRelay, error, duration};
    QCOMPARE(ping.diagnosticSummary(), text);
}

void TestKorvanePathReportText::verdict_data()
{
    QTest::addColumn<bool>("matched");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("text");
    QTest::newRow("matched, summary ignored") << true << u"work"_s << u"something"_s
                                              << u"Korvane selected work without cross-profile fallback."_s;
    // U+200B has no width, so it would be invisible in the sentence. The expected text spells it
    // out as <U+200B>, which keeps such a name from passing for plain "work".
    QTest::newRow("matched, name with a hidden character")
        << true << u"wo\u200Brk"_s << QString() << u"Korvane selected wo<U+200B>rk without cross-profile fallback."_s;
    // Without a match the summary is used as it stands, and an empty summary gives a fixed
    // sentence. The profile name appears in neither.
    QTest::newRow("not matched, summary") << false << u"work"_s << u"No suffix matched."_s << u"No suffix matched."_s;
    QTest::newRow("not matched, no summary") << false << u"work"_s << QString() << u"Korvane denied this target."_s;
}

void TestKorvanePathReportText::verdict()
{
    QFETCH(bool, matched);
    QFETCH(QString, profile);
    QFETCH(QString, summary);
    QFETCH(QString, text);
    KorvanePathReport report;
    report.routeMatched = matched;
    report.profile = profile;
    report.summary = summary;
    QCOMPARE(report.summaryFallback(), text);
}

// Small reports read from JSON, with their whole copy text.
void TestKorvanePathReportText::copyTextLines_data()
{
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<QString>("text");

    // Five lines are printed even for an empty object. Target and Host stay blank, while Profile,
    // Route and Suffix read n/a.
    QTest::newRow("empty report") << QByteArray("{}") << u"Target: \nHost: \nProfile: n/a\nRoute: n/a\nSuffix: n/a"_s;
    // A suffix is enough for the route label "DNS suffix", though neither a profile nor a route
    // type is given.
    QTest::newRow("suffix label without profile") << QByteArray(R"({"target":"a","host":"a","rule_suffix":".x"})")
                                                  << u"Target: a\nHost: a\nProfile: n/a\nRoute: DNS suffix\nSuffix: .x"_s;
    QTest::newRow("matched by IP route only") << QByteArray(R"({"profile":"p","ip_route":"10.0.0.0/8"})")
                                              << u"Target: \nHost: \nProfile: p\nRoute: Matched\nSuffix: n/a\nIP route: 10.0.0.0/8"_s;
    // An unrecognised route type is not echoed: the route stays n/a. The backend line, present
    // only when there is a value, goes between Profile and Route.
    QTest::newRow("other route type") << QByteArray(R"({"route_type":"fallback","profile_backend":"tsnet"})")
                                      << u"Target: \nHost: \nProfile: n/a\nBackend: tsnet\nRoute: n/a\nSuffix: n/a"_s;
    QTest::newRow("netcheck error") << QByteArray(R"({"netcheck":{"ok":false,"error":"no UDP"}})")
                                    << u"Target: \nHost: \nProfile: n/a\nRoute: n/a\nSuffix: n/a\nNetcheck: no UDP"_s;
    // An empty netcheck object still counts as present and adds a line, unlike a missing one as in
    // the first row.
    QTest::newRow("netcheck unavailable") << QByteArray(R"({"netcheck":{}})")
                                          << u"Target: \nHost: \nProfile: n/a\nRoute: n/a\nSuffix: n/a\nNetcheck: Unavailable"_s;
    // The recommendations share one line, joined by single spaces. The summary and the status
    // given here must add nothing to the copy text.
    QTest::newRow("three recommendations, summary left out")
        << QByteArray(R"({"recommendations":["a.","b c.","d."],"summary":"s","status":{"ok":true,"backend_state":"Running"}})")
        << u"Target: \nHost: \nProfile: n/a\nRoute: n/a\nSuffix: n/a\nRecommendations: a. b c. d."_s;
}

void TestKorvanePathReportText::copyTextLines()
{
    QFETCH(QByteArray, object);
    QFETCH(QString, text);
    const auto report = KorvanePathReport::fromJson(*KorvaneJsonText::parse(object));
    QVERIFY(report.has_value());
    QCOMPARE(report->copyText(), text);
}

void TestKorvanePathReportText::wholeReports_data()
{
    // The name is a file stem: "denied" reads path-reports/denied.json as input and
    // path-reports/denied.copy.txt as the expected copy text. A new row therefore needs both
    // files.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("verdict");
    QTest::newRow("suffix, every part") << u"suffix-full"_s << u"Korvane selected work without cross-profile fallback."_s;
    QTest::newRow("IP route, failures") << u"ip-route"_s << u"Korvane selected lab without cross-profile fallback."_s;
    QTest::newRow("denied") << u"denied"_s << u"Add a suffix for example.org to a profile."_s;
}

void TestKorvanePathReportText::wholeReports()
{
    QFETCH(QString, name);
    QFETCH(QString, verdict);
    const auto json = KorvaneJsonText::parse(korvaneFixture(u"path-reports/"_s + name + u".json"_s));
    QVERIFY(json.has_value());
    const auto report = KorvanePathReport::fromJson(*json);
    // The conditional keeps error() from being read on a successful result, since the message may
    // be built even when the check passes.
    QVERIFY2(report.has_value(), qPrintable(report ? QString() : report.error().message));
    QCOMPARE(report->copyText(), QString::fromUtf8(korvaneGolden(u"path-reports/"_s + name + u".copy.txt"_s)));
    QCOMPARE(report->summaryFallback(), verdict);
}

KORVANE_TEST_MAIN(TestKorvanePathReportText)
#include "tst_KorvanePathReportText.moc"
