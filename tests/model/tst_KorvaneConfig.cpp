/*
 * Checks how a configuration document is decoded into KorvaneConfig, with the router settings as
 * the part under test. Each case passes JSON text through config() and compares the decoded fields
 * or the error message. Absent and null members take defaults, while a value of the wrong JSON
 * type fails the whole document. Two key spellings are accepted, with the lower-case one
 * preferred. The PAC listener alone is normalised and replaced by its default when unusable; the
 * cases for the other addresses expect them as written.
 */
#include "KorvaneConfig.h"
#include "KorvaneFixture.h"
#include "KorvaneJson.h"
#include "KorvaneTestMain.h"

using namespace Qt::StringLiterals;

namespace {

// Text that is not JSON is a mistake in the test, so it ends the program through qFatal(). A
// decoding failure is returned instead, because some tests expect one and read its message.
KorvaneDecoded<KorvaneConfig> config(const QByteArray& text)
{
    const auto parsed = KorvaneJsonText::parse(text);
    if (!parsed)
        qFatal("test JSON does not parse: %s", qPrintable(parsed.error().message));
    return KorvaneConfig::fromJson(*parsed);
}

} // namespace

class TestKorvaneConfig : public QObject {
    Q_OBJECT

private slots:
    void emptyDocumentTakesDefaults();
    void keyChoice_data();
    void keyChoice();
    void pacListener_data();
    void pacListener();
    void fixtureDocument();
    void wrongTypesFail_data();
    void wrongTypesFail();
};

void TestKorvaneConfig::emptyDocumentTakesDefaults()
{
    const auto decoded = config("{}");
    QVERIFY(decoded.has_value());
    const KorvaneRouterConfig& router = decoded->router;
    // Literal values pin the defaults. The comparison with KorvaneConfig{} further down would pass
    // even if both sides changed together.
    QCOMPARE(router.httpProxy, u"127.0.0.1:43100"_s);
    QCOMPARE(router.socks5Proxy, u"127.0.0.1:43101"_s);
    QCOMPARE(router.pacListen, u"127.0.0.1:43180"_s);
    QCOMPARE(router.profileHTTPProxyBase, 43110);
    QCOMPARE(router.profileSOCKS5ProxyBase, 43111);
    QCOMPARE(router.profileUDPPortBase, 43400);
    QCOMPARE(router.profileHostnameBase, u"korvane"_s);
    QCOMPARE(router.tunnelListenBase, 43300);
    QCOMPARE(*decoded, KorvaneConfig{});
    // Null under both spellings counts as no router at all. The profile "x" is a number here and
    // still does no harm, so this reader does not check the shape of Profiles.
    QCOMPARE(*config(R"({"router":null,"Router":null,"Profiles":{"x":1}})"), KorvaneConfig{});
}

// Which of the two spellings decides, field by field and for the router object itself.
void TestKorvaneConfig::keyChoice_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("httpProxy");
    QTest::addColumn<QString>("socks5Proxy");
    QTest::addColumn<qint64>("udpBase");
    QTest::addColumn<qint64>("socksBase");

    // Defaults expected wherever a row leaves an address unset. The literals 43400 and 43111 play
    // the same part for the two bases.
    const QString http = u"127.0.0.1:43100"_s;
    const QString socks = u"127.0.0.1:43101"_s;
    QTest::newRow("Router with only HTTPProxy") << QByteArray(R"({"Router":{"HTTPProxy":"127.0.0.1:9000"}})")
                                                << u"127.0.0.1:9000"_s << socks << qint64(43400) << qint64(43111);
    QTest::newRow("router wins, never merged") << QByteArray(R"({"router":{"socks5_proxy":"127.0.0.1:9001"},
                                                   "Router":{"HTTPProxy":"127.0.0.1:9000","ProfileUDPPortBase":1}})")
                                               << http << u"127.0.0.1:9001"_s << qint64(43400) << qint64(43111);
    // Null counts as absent, so the choice moves on to the other spelling. The same holds for
    // single keys, as the null snake_case row shows.
    QTest::newRow("null router falls to Router") << QByteArray(R"({"router":null,"Router":{"HTTPProxy":"127.0.0.1:9000"}})")
                                                 << u"127.0.0.1:9000"_s << socks << qint64(43400) << qint64(43111);
    QTest::newRow("snake_case key wins") << QByteArray(R"({"router":{"http_proxy":"127.0.0.1:1","HTTPProxy":"127.0.0.1:2"}})")
                                         << u"127.0.0.1:1"_s << socks << qint64(43400) << qint64(43111);
    QTest::newRow("null snake_case falls to PascalCase") << QByteArray(R"({"router":{"socks5_proxy":null,"SOCKS5Proxy":"127.0.0.1:3"}})")
                                                         << http << u"127.0.0.1:3"_s << qint64(43400) << qint64(43111);
    // An empty string and a zero are real values. Testing for emptiness instead of presence would
    // wrongly bring the defaults back.
    QTest::newRow("empty and zero are kept") << QByteArray(R"({"router":{"http_proxy":"","profile_udp_port_base":0}})")
                                             << QString() << socks << qint64(0) << qint64(43111);
    QTest::newRow("non-loopback HTTP proxy kept") << QByteArray(R"({"router":{"http_proxy":"0.0.0.0:8080"}})")
                                                  << u"0.0.0.0:8080"_s << socks << qint64(43400) << qint64(43111);
    // ProfileSOCKS5Base sets the same field as the longer name. The -5 shows that decoding puts no
    // lower limit of zero on a base.
    QTest::newRow("short SOCKS5 base spelling") << QByteArray(R"({"Router":{"ProfileSOCKS5Base":1,"ProfileUDPPortBase":-5}})")
                                                << http << socks << qint64(-5) << qint64(1);
}

void TestKorvaneConfig::keyChoice()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, httpProxy);
    QFETCH(QString, socks5Proxy);
    QFETCH(qint64, udpBase);
    QFETCH(qint64, socksBase);
    const auto decoded = config(document);
    // error() is asked for only when decoding failed, since a decoded value carries no error to
    // read.
    QVERIFY2(decoded.has_value(), qPrintable(decoded ? QString() : decoded.error().message));
    QCOMPARE(decoded->router.httpProxy, httpProxy);
    QCOMPARE(decoded->router.socks5Proxy, socks5Proxy);
    QCOMPARE(decoded->router.profileUDPPortBase, udpBase);
    QCOMPARE(decoded->router.profileSOCKS5ProxyBase, socksBase);
}

void TestKorvaneConfig::pacListener_data()
{
    QTest::addColumn<QByteArray>("router");
    QTest::addColumn<QString>("pacListen");

    const QString fallback = u"127.0.0.1:43180"_s;
    QTest::newRow("snake_case") << QByteArray(R"({"pac_listen":"127.0.0.1:8180"})") << u"127.0.0.1:8180"_s;
    QTest::newRow("PascalCase") << QByteArray(R"({"PACListen":"127.0.0.1:8180"})") << u"127.0.0.1:8180"_s;
    // The host is lower-cased and the port is read as a number, so 08180 comes back as 8180.
    QTest::newRow("upper-case localhost") << QByteArray(R"({"pac_listen":"LocalHost:08180"})") << u"localhost:8180"_s;
    QTest::newRow("IPv6 in brackets") << QByteArray(R"({"pac_listen":"[::1]:8180"})") << u"[::1]:8180"_s;
    // The last colon separates the port: ::1:8180 splits into host ::1 and port 8180, and the
    // brackets are added on output.
    QTest::newRow("IPv6 without brackets") << QByteArray(R"({"PACListen":"::1:8180"})") << u"[::1]:8180"_s;
    // Inside the raw string, \n is a JSON escape, so the decoded value ends in a real line break
    // that has to be trimmed.
    QTest::newRow("blanks around") << QByteArray(R"({"pac_listen":"  127.0.0.1:8180\n"})") << u"127.0.0.1:8180"_s;
    // From here on the text is a valid string but no usable loopback address with a port. Such a
    // value is replaced quietly and does not fail the document.
    QTest::newRow("not loopback") << QByteArray(R"({"pac_listen":"0.0.0.0:8180"})") << fallback;
    QTest::newRow("not loopback, PascalCase") << QByteArray(R"({"PACListen":"192.168.1.2:8180"})") << fallback;
    QTest::newRow("no port") << QByteArray(R"({"pac_listen":"127.0.0.1"})") << fallback;
    // Ports end at 65535, so 70000 is refused. Port zero is refused too, although it is a number.
    QTest::newRow("port out of range") << QByteArray(R"({"pac_listen":"127.0.0.1:70000"})") << fallback;
    QTest::newRow("port zero") << QByteArray(R"({"pac_listen":"127.0.0.1:0"})") << fallback;
    QTest::newRow("empty host") << QByteArray(R"({"pac_listen":":8180"})") << fallback;
    QTest::newRow("empty") << QByteArray(R"({"pac_listen":""})") << fallback;
}

void TestKorvaneConfig::pacListener()
{
    QFETCH(QByteArray, router);
    QFETCH(QString, pacListen);
    // The wrapper is always the lower-case "router", so the PascalCase rows also show that the
    // spelling of the object does not bind the spelling of the keys inside it.
    const auto decoded = config("{\"router\":" + router + "}");
    QVERIFY(decoded.has_value());
    QCOMPARE(decoded->router.pacListen, pacListen);
}

void TestKorvaneConfig::fixtureDocument()
{
    // The same body the editable document reads; here only the router part counts.
    const auto decoded = config(korvaneFixture(u"config-document.json"_s));
    QVERIFY(decoded.has_value());
    // Starts from the defaults, so the comparison also demands that each field not set below is
    // left at its default.
    KorvaneRouterConfig expected;
    expected.httpProxy = u"127.0.0.1:8100"_s;
    expected.pacListen = u"localhost:8180"_s;
    expected.profileSOCKS5ProxyBase = 9111;
    expected.profileUDPPortBase = 0;
    QCOMPARE(decoded->router, expected);
}

// The expected place repeats the spelling found in the document, so a message points at the key
// the user really wrote.
void TestKorvaneConfig::wrongTypesFail_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("place");
    QTest::newRow("base as text") << QByteArray(R"({"router":{"tunnel_listen_base":"43300"}})") << u"configuration.router.tunnel_listen_base"_s;
    QTest::newRow("PascalCase base as text") << QByteArray(R"({"Router":{"ProfileHTTPProxyBase":"1"}})") << u"configuration.Router.ProfileHTTPProxyBase"_s;
    // A fraction is refused, not cut down to 2.
    QTest::newRow("base as fraction") << QByteArray(R"({"router":{"profile_udp_port_base":2.5}})") << u"configuration.router.profile_udp_port_base"_s;
    // One more than the largest signed 64-bit number, 9223372036854775807. It has to fail, not
    // wrap round to a negative base.
    QTest::newRow("base of 2^63") << QByteArray(R"({"router":{"profile_udp_port_base":9223372036854775808}})") << u"configuration.router.profile_udp_port_base"_s;
    QTest::newRow("address as number") << QByteArray(R"({"router":{"http_proxy":43100}})") << u"configuration.router.http_proxy"_s;
    // Only unusable text falls back to the default listener. A value of another type is an error,
    // as for the other fields.
    QTest::newRow("PAC listener as array") << QByteArray(R"({"router":{"pac_listen":[]}})") << u"configuration.router.pac_listen"_s;
    QTest::newRow("router as text") << QByteArray(R"({"router":"127.0.0.1"})") << u"configuration.router"_s;
    QTest::newRow("Router as array") << QByteArray(R"({"Router":[]})") << u"configuration.Router"_s;
    QTest::newRow("document as array") << QByteArray("[]") << u"configuration"_s;
    // Null is accepted for the router but not for the document itself.
    QTest::newRow("document null") << QByteArray("null") << u"configuration"_s;
}

void TestKorvaneConfig::wrongTypesFail()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, place);
    const auto decoded = config(document);
    QVERIFY(!decoded.has_value());
    // The colon closes the path. Without it, an expected "configuration.router" would also match
    // an error about configuration.router.http_proxy.
    QVERIFY2(decoded.error().message.startsWith(place + u':'), qPrintable(decoded.error().message));
}

KORVANE_TEST_MAIN(TestKorvaneConfig)
#include "tst_KorvaneConfig.moc"
