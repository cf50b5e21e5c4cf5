/*
 * Checks how text typed as a port, a host:port pair or a URL is accepted, normalized or refused
 * when it has to stay on the loopback interface. The tables run from the simplest input to the
 * most complex: messages about a bad port appear again for endpoints, and those about a malformed
 * endpoint again for addresses. In each table an empty error column marks a row that must be
 * accepted. For the other rows the test puts the caller's label in front of the error text and
 * compares the whole message.
 */
#include "KorvaneLoopback.h"
#include "KorvaneTestMain.h"

using namespace Qt::StringLiterals;

class TestKorvaneLoopback : public QObject {
    Q_OBJECT

private slots:
    void port_data();
    void port();
    void endpoint_data();
    void endpoint();
    void normalizedAddress_data();
    void normalizedAddress();
    void validatedURL_data();
    void validatedURL();
    void constantSets();
};

// An expected outcome is either a value (as text) or the message after the label.
void TestKorvaneLoopback::port_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("allowsZero");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("error");

    // The messages begin with a blank because the label passed to the call is placed directly
    // before them.
    const QString number = u" must be a number."_s;
    const QString range1 = u" must be between 1 and 65535."_s;
    QTest::newRow("blanks around") << u"  8080 "_s << false << 8080 << QString();
    QTest::newRow("plus sign") << u"+80"_s << false << 80 << QString();
    // Leading zeros do not make the number octal; it is read as decimal 80.
    QTest::newRow("leading zeros") << u"0080"_s << false << 80 << QString();
    QTest::newRow("line breaks around") << u"\n443\t"_s << false << 443 << QString();
    QTest::newRow("highest") << u"65535"_s << false << 65535 << QString();
    QTest::newRow("zero allowed") << u"0"_s << true << 0 << QString();
    // A well-formed negative number gets the range message, not the one about being a number:
    // parsing comes before the range check.
    QTest::newRow("negative") << u"-1"_s << false << 0 << range1;
    // The lower bound named in the message follows allowsZero.
    QTest::newRow("negative, zero allowed") << u"-1"_s << true << 0 << u" must be between 0 and 65535."_s;
    QTest::newRow("zero") << u"0"_s << false << 0 << range1;
    QTest::newRow("too high") << u"65536"_s << false << 0 << range1;
    // This is the largest signed 64-bit value, so it still parses and then fails the range. One
    // more, in the "just past 64-bit" row, no longer parses and is reported as not a number.
    QTest::newRow("largest 64-bit") << u"9223372036854775807"_s << false << 0 << range1;
    QTest::newRow("empty") << QString() << false << 0 << number;
    QTest::newRow("blanks") << u"   "_s << false << 0 << number;
    QTest::newRow("letter after") << u"80a"_s << false << 0 << number;
    QTest::newRow("inner blank") << u"8 0"_s << false << 0 << number;
    QTest::newRow("lone plus") << u"+"_s << false << 0 << number;
    QTest::newRow("lone minus") << u"-"_s << false << 0 << number;
    QTest::newRow("two signs") << u"+-1"_s << false << 0 << number;
    QTest::newRow("25 digits") << u"1234567890123456789012345"_s << false << 0 << number;
    QTest::newRow("just past 64-bit") << u"9223372036854775808"_s << false << 0 << number;
    // These characters are the digits 8 and 0 in another script. Unicode classes them as digits,
    // so a check based on that class would let them through; only ASCII digits count here.
    QTest::newRow("arabic-indic digits") << u"\u0668\u0660"_s << false << 0 << number;
    QTest::newRow("fullwidth digits") << u"\uFF18\uFF10"_s << false << 0 << number;
    // Unlike a JSON number, typed text may not have a fraction, even a zero one.
    QTest::newRow("decimal") << u"80.0"_s << false << 0 << number;
    QTest::newRow("hex") << u"0x50"_s << false << 0 << number;
}

void TestKorvaneLoopback::port()
{
    QFETCH(QString, text);
    QFETCH(bool, allowsZero);
    QFETCH(int, expected);
    QFETCH(QString, error);

    const auto result = KorvaneLoopback::port(text, u"Tunnel base port"_s, allowsZero);
    if (error.isEmpty()) {
        // error() may only be called on a result without a value, so the message expression tests
        // for that itself.
        QVERIFY2(result.has_value(), qPrintable(result ? QString() : result.error().message));
        QCOMPARE(*result, expected);
    } else {
        QVERIFY(!result);
        QCOMPARE(result.error().message, u"Tunnel base port"_s + error);
    }
}

void TestKorvaneLoopback::endpoint_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("error");

    QTest::newRow("ipv4") << u"127.0.0.1:80"_s << u"127.0.0.1"_s << 80 << QString();
    // Without brackets the last colon separates the port, so "::1:8080" gives the host "::1" and
    // the port 8080.
    QTest::newRow("bare ipv6 splits at last colon") << u"::1:8080"_s << u"::1"_s << 8080 << QString();
    // The brackets are syntax and are not part of the returned host.
    QTest::newRow("bracketed ipv6") << u"[::1]:8080"_s << u"::1"_s << 8080 << QString();
    // Empty brackets pass as an empty host at this level, while ":80" is refused. The loopback
    // check in normalizedAddress() is what turns "[]:80" away.
    QTest::newRow("empty brackets") << u"[]:80"_s << QString() << 80 << QString();
    QTest::newRow("case kept") << u"LocalHost:1"_s << u"LocalHost"_s << 1 << QString();
    // After a closing bracket a colon and the port must follow at once.
    QTest::newRow("brackets without port") << u"[::1]"_s << QString() << 0 << u" must use host:port."_s;
    QTest::newRow("junk after bracket") << u"[::1]x:80"_s << QString() << 0 << u" must use host:port."_s;
    QTest::newRow("unclosed bracket") << u"[::1:80"_s << QString() << 0 << u" must use host:port."_s;
    QTest::newRow("no colon") << u"localhost"_s << QString() << 0 << u" must use host:port."_s;
    QTest::newRow("no host") << u":80"_s << QString() << 0 << u" host is required."_s;
    // Both halves are wrong here, and the host is the one reported, so it is checked before the
    // port.
    QTest::newRow("no host, bad port") << u":x"_s << QString() << 0 << u" host is required."_s;
    QTest::newRow("no port") << u"localhost:"_s << QString() << 0 << u" must be a number."_s;
    // An endpoint does not allow port 0; the range starts at 1.
    QTest::newRow("port out of range") << u"localhost:0"_s << QString() << 0 << u" must be between 1 and 65535."_s;
}

void TestKorvaneLoopback::endpoint()
{
    QFETCH(QString, text);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, error);

    const auto result = KorvaneLoopback::endpoint(text, u"HTTP proxy"_s);
    if (error.isEmpty()) {
        QVERIFY(result.has_value());
        QCOMPARE(result->host, host);
        QCOMPARE(result->port, port);
    } else {
        QVERIFY(!result);
        QCOMPARE(result.error().message, u"HTTP proxy"_s + error);
    }
}

void TestKorvaneLoopback::normalizedAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("error");

    const QString loopback = u" must be bound to loopback."_s;
    // Blanks are trimmed, the host is lower-cased and the port is written anew from its number, so
    // 08080 becomes 8080.
    QTest::newRow("case and zeros") << u"  LocalHost:08080 "_s << u"localhost:8080"_s << QString();
    // An IPv6 host gets brackets in the result whether or not it had them, so equal addresses end
    // up as equal strings.
    QTest::newRow("bare ipv6") << u"::1:80"_s << u"[::1]:80"_s << QString();
    QTest::newRow("bracketed ipv6") << u"[::1]:80"_s << u"[::1]:80"_s << QString();
    QTest::newRow("ipv4 with sign") << u"127.0.0.1:+43180"_s << u"127.0.0.1:43180"_s << QString();
    QTest::newRow("any address") << u"0.0.0.0:80"_s << QString() << loopback;
    QTest::newRow("lan address") << u"192.168.1.2:80"_s << QString() << loopback;
    QTest::newRow("other loopback") << u"127.0.0.2:80"_s << QString() << loopback;
    QTest::newRow("short ipv4") << u"127.1:80"_s << QString() << loopback;
    // endpoint() lets this through with an empty host, which is then not among the allowed ones.
    QTest::newRow("empty brackets") << u"[]:80"_s << QString() << loopback;
    QTest::newRow("no port") << u"localhost"_s << QString() << u" must use host:port."_s;
}

void TestKorvaneLoopback::normalizedAddress()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(QString, error);

    const auto result = KorvaneLoopback::normalizedAddress(text, u"PAC server"_s);
    if (error.isEmpty()) {
        QVERIFY(result.has_value());
        QCOMPARE(*result, expected);
    } else {
        QVERIFY(!result);
        QCOMPARE(result.error().message, u"PAC server"_s + error);
    }
}

void TestKorvaneLoopback::validatedURL_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");

    const QString scheme = u" must use an http or https URL."_s;
    const QString host = u" must point at a loopback host."_s;
    const QString invalid = u" is not a valid URL."_s;
    // Scheme and host are matched without regard to case.
    QTest::newRow("upper-case scheme and host") << u"HTTP://LOCALHOST:43180/proxy.pac"_s << QString();
    QTest::newRow("https with query") << u" https://127.0.0.1/x?y=1 "_s << QString();
    QTest::newRow("bracketed ipv6") << u"http://[::1]:43180/proxy.pac"_s << QString();
    // The part before "@" is not the host, so it plays no role in the loopback check.
    QTest::newRow("user info") << u"http://me@localhost/"_s << QString();
    QTest::newRow("ftp") << u"ftp://127.0.0.1/x"_s << scheme;
    QTest::newRow("no scheme") << u"//localhost/x"_s << scheme;
    // By URL syntax the text before the first colon is the scheme, here "localhost", hence the
    // message about the scheme.
    QTest::newRow("host:port without scheme") << u"localhost:8080"_s << scheme;
    QTest::newRow("private address") << u"http://10.0.0.1:80/"_s << host;
    QTest::newRow("short loopback form") << u"http://127.1/"_s << host;
    QTest::newRow("decimal loopback form") << u"http://2130706433/"_s << host;
    // One slash starts a path, so this URL has no host at all; with three slashes the host is
    // there but empty. Both get the host message.
    QTest::newRow("no host") << u"http:/proxy.pac"_s << host;
    QTest::newRow("empty host") << u"http:///proxy.pac"_s << host;
    QTest::newRow("empty") << QString() << invalid;
    QTest::newRow("blank inside") << u"http://local host/"_s << invalid;
}

void TestKorvaneLoopback::validatedURL()
{
    QFETCH(QString, text);
    QFETCH(QString, error);

    const auto result = KorvaneLoopback::validatedURL(text, u"PAC URL"_s);
    if (error.isEmpty()) {
        QVERIFY2(result.has_value(), qPrintable(result ? QString() : result.error().message));
        QVERIFY(result->isValid());
    } else {
        QVERIFY(!result);
        QCOMPARE(result.error().message, u"PAC URL"_s + error);
    }
}

void TestKorvaneLoopback::constantSets()
{
    // "::1" stands here without brackets, the form in which endpoint() returns it. Sets compare
    // without regard to order, but an added or removed host or scheme must be changed here too.
    QCOMPARE(KorvaneLoopback::allowedHosts(), (QSet<QString>{u"127.0.0.1"_s, u"localhost"_s, u"::1"_s}));
    QCOMPARE(KorvaneLoopback::allowedURLSchemes(), (QSet<QString>{u"http"_s, u"https"_s}));
}

KORVANE_TEST_MAIN(TestKorvaneLoopback)
#include "tst_KorvaneLoopback.moc"
