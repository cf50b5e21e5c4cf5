/*
 * Checks the conversion between a draft of router settings held as text and the typed router
 * configuration. Going one way, makeRouter() trims, normalises and validates the texts and gives
 * either a configuration or one message; going the other, fromRouter() writes stored values back
 * as text. The table tests start from a default draft, change fields by name through a map of
 * member pointers, and compare the stored text or the message. The rows together fix the order of
 * the checks: fields first, then port clashes, with the UDP base last.
 */
#include "KorvaneRouterSettingsDraft.h"
#include "KorvaneTestMain.h"

using namespace Qt::StringLiterals;

namespace {

// The fields of the draft by name, so a table row can change any one of them.
QString KorvaneRouterSettingsDraft::* field(const QString& name)
{
    // A name that is not in the table yields a null member pointer, which must not be
    // dereferenced, so the rows have to spell the names exactly as here. A new draft field needs
    // an entry before a row can use it.
    static const QHash<QString, QString KorvaneRouterSettingsDraft::*> fields{
        {u"httpProxy"_s, &KorvaneRouterSettingsDraft::httpProxy},
        {u"socks5Proxy"_s, &KorvaneRouterSettingsDraft::socks5Proxy},
        {u"pacListen"_s, &KorvaneRouterSettingsDraft::pacListen},
        {u"profileHTTPProxyBase"_s, &KorvaneRouterSettingsDraft::profileHTTPProxyBase},
        {u"profileSOCKS5ProxyBase"_s, &KorvaneRouterSettingsDraft::profileSOCKS5ProxyBase},
        {u"profileUDPPortBase"_s, &KorvaneRouterSettingsDraft::profileUDPPortBase},
        {u"profileHostnameBase"_s, &KorvaneRouterSettingsDraft::profileHostnameBase},
        {u"tunnelListenBase"_s, &KorvaneRouterSettingsDraft::tunnelListenBase},
    };
    return fields.value(name);
}

// The stored router section as the draft's texts, to compare one field of it.
QString storedText(const KorvaneEditableRouterConfig& router, const QString& name)
{
    // Going back through fromRouter() turns numeric fields into decimal text, so one string column
    // can serve both address and number fields.
    return KorvaneRouterSettingsDraft::fromRouter(router).*field(name);
}

} // namespace

class TestKorvaneRouterSettingsDraft : public QObject {
    Q_OBJECT

private slots:
    void emptyMakesTheDefaults();
    void oneField_data();
    void oneField();
    void firstFailureWins_data();
    void firstFailureWins();
    void fromRouter();
};

void TestKorvaneRouterSettingsDraft::emptyMakesTheDefaults()
{
    const KorvaneRouterSettingsDraft draft = KorvaneRouterSettingsDraft::empty();
    QCOMPARE(draft.httpProxy, u"127.0.0.1:43100"_s);
    QCOMPARE(draft.socks5Proxy, u"127.0.0.1:43101"_s);
    QCOMPARE(draft.pacListen, u"127.0.0.1:43180"_s);
    QCOMPARE(draft.profileHTTPProxyBase, u"43110"_s);
    QCOMPARE(draft.profileSOCKS5ProxyBase, u"43111"_s);
    QCOMPARE(draft.profileUDPPortBase, u"43400"_s);
    QCOMPARE(draft.profileHostnameBase, u"korvane"_s);
    QCOMPARE(draft.tunnelListenBase, u"43300"_s);
    // The default draft texts and the default-constructed configuration must describe the same
    // settings. Changing a default on one side alone fails here.
    const auto router = draft.makeRouter();
    QVERIFY(router.has_value());
    QCOMPARE(*router, KorvaneEditableRouterConfig{});
}

// Each row changes one field of the default draft: the result is either that field as stored
// (written back as draft text) or the message.
void TestKorvaneRouterSettingsDraft::oneField_data()
{
    // A row fills either "stored" or "message". An empty message is what tells oneField() to
    // expect success.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("message");

    // Appended to the label of the entry that is named in a clash, for example "SOCKS5 proxy" +
    // taken.
    const QString taken = u" uses a port that is already assigned."_s;
    const QString hostnameLetters = u"Hostname base can contain letters, numbers, and hyphens only."_s;
    const QString hostnameRequired = u"Hostname base is required."_s;

    QTest::newRow("HTTP proxy normalised") << u"httpProxy"_s << u"  LOCALHOST:43100 "_s << u"localhost:43100"_s << QString();
    QTest::newRow("HTTP proxy IPv6 bracketed") << u"httpProxy"_s << u"[::1]:43100"_s << u"[::1]:43100"_s << QString();
    // The last colon separates the port, so this reads as host ::1 and port 43100; the stored form
    // gains the brackets.
    QTest::newRow("HTTP proxy IPv6 bare") << u"httpProxy"_s << u"::1:43100"_s << u"[::1]:43100"_s << QString();
    QTest::newRow("HTTP proxy leading zeros") << u"httpProxy"_s << u"127.0.0.1:043100"_s << u"127.0.0.1:43100"_s << QString();
    QTest::newRow("HTTP proxy not loopback") << u"httpProxy"_s << u"0.0.0.0:43100"_s << QString() << u"HTTP proxy must be bound to loopback."_s;
    QTest::newRow("HTTP proxy without port") << u"httpProxy"_s << u"localhost"_s << QString() << u"HTTP proxy must use host:port."_s;
    QTest::newRow("SOCKS5 proxy empty host") << u"socks5Proxy"_s << u":43101"_s << QString() << u"SOCKS5 proxy host is required."_s;
    QTest::newRow("SOCKS5 on the HTTP port") << u"socks5Proxy"_s << u"127.0.0.1:43100"_s << QString() << u"SOCKS5 proxy"_s + taken;
    QTest::newRow("hosts not compared") << u"socks5Proxy"_s << u"localhost:43100"_s << QString() << u"SOCKS5 proxy"_s + taken;
    QTest::newRow("PAC port not a number") << u"pacListen"_s << u"127.0.0.1:pac"_s << QString() << u"PAC server must be a number."_s;
    QTest::newRow("PAC port out of range") << u"pacListen"_s << u"127.0.0.1:0"_s << QString() << u"PAC server must be between 1 and 65535."_s;
    // The changed field is the PAC address, but the message names the HTTP base: that base comes
    // later in the order and is the one found to repeat port 43110.
    QTest::newRow("PAC on the HTTP base names the base") << u"pacListen"_s << u"127.0.0.1:43110"_s << QString() << u"Profile HTTP base"_s + taken;
    QTest::newRow("HTTP base empty") << u"profileHTTPProxyBase"_s << QString() << QString() << u"Profile HTTP base must be a number."_s;
    QTest::newRow("HTTP base on the PAC port") << u"profileHTTPProxyBase"_s << u"43180"_s << QString() << u"Profile HTTP base"_s + taken;
    QTest::newRow("SOCKS5 base too high") << u"profileSOCKS5ProxyBase"_s << u"70000"_s << QString() << u"Profile SOCKS5 base must be between 1 and 65535."_s;
    QTest::newRow("SOCKS5 base zero") << u"profileSOCKS5ProxyBase"_s << u"0"_s << QString() << u"Profile SOCKS5 base must be between 1 and 65535."_s;
    QTest::newRow("tunnel base on the SOCKS5 base") << u"tunnelListenBase"_s << u"43111"_s << QString() << u"Tunnel base port"_s + taken;
    QTest::newRow("tunnel base zero") << u"tunnelListenBase"_s << u"0"_s << QString() << u"Tunnel base port must be between 1 and 65535."_s;
    QTest::newRow("tunnel base a word") << u"tunnelListenBase"_s << u"auto"_s << QString() << u"Tunnel base port must be a number."_s;
    // A base is compared as one number and not as the start of a range, so 43112 is accepted right
    // after the HTTP base 43110 and the default SOCKS5 base 43111.
    QTest::newRow("bases are single numbers") << u"profileSOCKS5ProxyBase"_s << u"43112"_s << u"43112"_s << QString();
    // The UDP base may be 0, unlike the other ports, which start at 1. Since no valid port among
    // those is 0, it cannot match one.
    QTest::newRow("UDP base zero never clashes") << u"profileUDPPortBase"_s << u"0"_s << u"0"_s << QString();
    // Blanks, a plus sign and a leading zero are accepted in a number; " +043401 " is stored as
    // 43401.
    QTest::newRow("UDP base trimmed") << u"profileUDPPortBase"_s << u" +043401 "_s << u"43401"_s << QString();
    QTest::newRow("UDP base negative") << u"profileUDPPortBase"_s << u"-1"_s << QString() << u"Profile UDP base must be between 0 and 65535."_s;
    QTest::newRow("UDP base on the HTTP proxy") << u"profileUDPPortBase"_s << u"43100"_s << QString() << u"Profile UDP base"_s + taken;
    // The UDP base is checked after the tunnel base, so it is the one named when both are 43300.
    QTest::newRow("UDP base on the tunnel base") << u"profileUDPPortBase"_s << u"43300"_s << QString() << u"Profile UDP base"_s + taken;
    QTest::newRow("host-name base normalised") << u"profileHostnameBase"_s << u"  Lab-Base \n"_s << u"lab-base"_s << QString();
    // Eighty characters pass, so the 63-character limit of a DNS label is not applied to the base.
    QTest::newRow("host-name base long") << u"profileHostnameBase"_s << QString(80, u'k') << QString(80, u'k') << QString();
    QTest::newRow("host-name base leading dash") << u"profileHostnameBase"_s << u"-x"_s << QString() << hostnameLetters;
    QTest::newRow("host-name base trailing dash") << u"profileHostnameBase"_s << u"x-"_s << QString() << hostnameLetters;
    QTest::newRow("host-name base underscore") << u"profileHostnameBase"_s << u"a_b"_s << QString() << hostnameLetters;
    QTest::newRow("host-name base dot") << u"profileHostnameBase"_s << u"a.b"_s << QString() << hostnameLetters;
    // Letters here means ASCII letters: é is refused with the same message as an underscore.
    QTest::newRow("host-name base accented") << u"profileHostnameBase"_s << u"caf\u00E9"_s << QString() << hostnameLetters;
    QTest::newRow("host-name base empty") << u"profileHostnameBase"_s << QString() << QString() << hostnameRequired;
    QTest::newRow("host-name base blank") << u"profileHostnameBase"_s << u" \t "_s << QString() << hostnameRequired;
}

void TestKorvaneRouterSettingsDraft::oneField()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, stored);
    QFETCH(QString, message);
    // The untouched fields must hold valid defaults, or their errors would hide the one under
    // test. The clash rows also rely on those default ports.
    KorvaneRouterSettingsDraft draft;
    // The fetched variable hides the function of the same name, so the function needs the leading
    // "::".
    draft.*::field(field) = value;
    const KorvaneRouterSettingsDraft before = draft;

    const auto router = draft.makeRouter();
    QCOMPARE(draft, before); // validating never changes the draft
    if (!message.isEmpty()) {
        QVERIFY(!router.has_value());
        QCOMPARE(router.error().message, message);
        return;
    }
    // error() is read only when there is no value, as it may not be called on a successful result.
    QVERIFY2(router.has_value(), qPrintable(router ? QString() : router.error().message));
    QCOMPARE(storedText(*router, field), stored);
}

void TestKorvaneRouterSettingsDraft::firstFailureWins_data()
{
    QTest::addColumn<QStringList>("changes"); // field, value, field, value, ...
    QTest::addColumn<QString>("message");

    // The tunnel base is changed first, yet the HTTP proxy's message is expected: the order of the
    // fields decides, not the order of the changes.
    QTest::newRow("steps run in field order")
        << QStringList{u"tunnelListenBase"_s, u"0"_s, u"httpProxy"_s, u"10.0.0.1:1"_s}
        << u"HTTP proxy must be bound to loopback."_s;
    QTest::newRow("host-name base before tunnel base")
        << QStringList{u"tunnelListenBase"_s, u"x"_s, u"profileHostnameBase"_s, u""_s}
        << u"Hostname base is required."_s;
    // The SOCKS5 proxy repeats port 43100 and comes earlier in the order, but the tunnel base's
    // range error is reported. Clashes are looked for after all fields have passed their own
    // checks.
    QTest::newRow("ports compared only when every field is valid")
        << QStringList{u"socks5Proxy"_s, u"127.0.0.1:43100"_s, u"tunnelListenBase"_s, u"0"_s}
        << u"Tunnel base port must be between 1 and 65535."_s;
    // Both changed fields repeat the HTTP proxy's port 43100. The PAC address is reached before
    // the tunnel base, so it is the one named.
    QTest::newRow("the later of two clashing entries is named")
        << QStringList{u"tunnelListenBase"_s, u"43100"_s, u"pacListen"_s, u"localhost:43100"_s}
        << u"PAC server uses a port that is already assigned."_s;
    // There are two clashes: UDP base with HTTP proxy on 43100, and tunnel base with SOCKS5 base
    // on 43111. The UDP base is compared last, so the tunnel base is reported.
    QTest::newRow("six ports before the UDP base")
        << QStringList{u"profileUDPPortBase"_s, u"43100"_s, u"tunnelListenBase"_s, u"43111"_s}
        << u"Tunnel base port uses a port that is already assigned."_s;
}

void TestKorvaneRouterSettingsDraft::firstFailureWins()
{
    QFETCH(QStringList, changes);
    QFETCH(QString, message);
    KorvaneRouterSettingsDraft draft;
    // Takes the list in pairs of field and value; a last name without a value would be skipped.
    for (qsizetype i = 0; i + 1 < changes.size(); i += 2)
        draft.*field(changes.at(i)) = changes.at(i + 1);
    const auto router = draft.makeRouter();
    QVERIFY(!router.has_value());
    QCOMPARE(router.error().message, message);
}

void TestKorvaneRouterSettingsDraft::fromRouter()
{
    // All eight fields differ from their defaults, so one that is lost on the way to the draft and
    // back shows up in the final comparison. The ports are distinct, as makeRouter() would
    // otherwise refuse them.
    KorvaneEditableRouterConfig router;
    router.httpProxy = u"[::1]:8100"_s;
    router.socks5Proxy = u"localhost:8101"_s;
    router.pacListen = u"127.0.0.1:8180"_s;
    router.profileHTTPProxyBase = 9000;
    router.profileSOCKS5ProxyBase = 9500;
    router.profileUDPPortBase = 0;
    router.profileHostnameBase = u"lab"_s;
    router.tunnelListenBase = 10000;

    const KorvaneRouterSettingsDraft draft = KorvaneRouterSettingsDraft::fromRouter(router);
    QCOMPARE(draft.httpProxy, u"[::1]:8100"_s);
    QCOMPARE(draft.profileUDPPortBase, u"0"_s);
    QCOMPARE(draft.tunnelListenBase, u"10000"_s);
    // A router already in normalised form comes back unchanged.
    const auto again = draft.makeRouter();
    QVERIFY(again.has_value());
    QCOMPARE(*again, router);

    // Stored values are copied as they stand, numbers in decimal with their sign.
    KorvaneEditableRouterConfig odd;
    odd.httpProxy = u" LOCALHOST:1 "_s;
    odd.profileUDPPortBase = -5;
    const KorvaneRouterSettingsDraft oddDraft = KorvaneRouterSettingsDraft::fromRouter(odd);
    QCOMPARE(oddDraft.httpProxy, u" LOCALHOST:1 "_s);
    QCOMPARE(oddDraft.profileUDPPortBase, u"-5"_s);
    // The HTTP proxy text passes once trimmed and lower-cased, so the first failure is the UDP
    // base of -5. Copying into a draft does not validate; makeRouter() does.
    QCOMPARE(oddDraft.makeRouter().error().message, u"Profile UDP base must be between 0 and 65535."_s);
}

KORVANE_TEST_MAIN(TestKorvaneRouterSettingsDraft)
#include "tst_KorvaneRouterSettingsDraft.moc"
