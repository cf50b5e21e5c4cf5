/*
 * Checks how profiles and action results are decoded from JSON, and how the sign-in address is
 * picked out of an action result. JSON text goes through json() into a parsed value and then to a
 * fromJson or listFromJson function, which returns either the decoded value or an error whose
 * message begins with the place of the fault. Missing and null keys take defaults, while a value
 * of the wrong type fails the whole profile and the list around it. The address table skips JSON
 * and sets the action's text fields directly, since it is about choosing between them.
 */
#include "KorvaneFixture.h"
#include "KorvaneJson.h"
#include "KorvaneProfile.h"
#include "KorvaneTestMain.h"

using namespace Qt::StringLiterals;

namespace {

// Ends the whole test program if the text is not valid JSON, so an error seen by a caller can only
// come from decoding and never from a typing slip in a test.
KorvaneJson json(const QByteArray& text)
{
    const auto parsed = KorvaneJsonText::parse(text);
    if (!parsed)
        qFatal("test JSON does not parse: %s", qPrintable(parsed.error().message));
    return *parsed;
}

// Passes the result on unchecked, because some callers expect a failure and inspect its message.
KorvaneDecoded<KorvaneProfile> profile(const QByteArray& text)
{
    return KorvaneProfile::fromJson(json(text));
}

} // namespace

class TestKorvaneProfile : public QObject {
    Q_OBJECT

private slots:
    void emptyObjectTakesDefaults();
    void fixtureList();
    void presentValuesWin_data();
    void presentValuesWin();
    void wrongTypesFailTheProfile_data();
    void wrongTypesFailTheProfile();
    void oneBadProfileFailsTheList();
    void actionDecoding();
    void authURL_data();
    void authURL();
};

void TestKorvaneProfile::emptyObjectTakesDefaults()
{
    const auto decoded = profile("{}");
    QVERIFY(decoded.has_value());
    // The three names agree because id and display name follow the name, and the name itself
    // defaults to "unknown".
    QCOMPARE(decoded->id, u"unknown"_s);
    QCOMPARE(decoded->name, u"unknown"_s);
    QCOMPARE(decoded->displayName, u"unknown"_s);
    QCOMPARE(decoded->backend, u"tsnet"_s);
    QVERIFY(decoded->icon.isEmpty() && decoded->color.isEmpty() && decoded->hostname.isEmpty());
    QVERIFY(decoded->suffixes.isEmpty() && decoded->ipRoutes.isEmpty());
    QVERIFY(!decoded->matchRoot);
    QVERIFY(!decoded->udpPort.has_value());
    // This comparison would hold whatever notChecked() contains, so the two checks after it pin
    // down its text and its flag.
    QCOMPARE(decoded->status, KorvaneProfileStatus::notChecked());
    QCOMPARE(decoded->status.error, u"Not checked yet."_s);
    QVERIFY(!decoded->status.ok);
    // A profile object whose keys are all null reads the same.
    const auto nulls = profile(R"({"name":null,"display_name":null,"backend":null,"Backend":null,
        "suffixes":null,"match_root":null,"udp_port":null,"status":null})");
    QVERIFY(nulls.has_value());
    QCOMPARE(*nulls, *decoded);
}

void TestKorvaneProfile::fixtureList()
{
    const auto list = KorvaneProfile::listFromJson(json(korvaneFixture(u"profiles.json"_s)));
    QVERIFY2(list.has_value(), qPrintable(list ? QString() : list.error().message));
    QCOMPARE(list->size(), 3);

    // The first profile is built in full and compared as one value, so a field that is decoded
    // wrongly shows up even without a check of its own. The other two profiles are checked only
    // where they differ in an instructive way.
    KorvaneProfile work;
    work.id = work.name = u"work"_s;
    work.displayName = u"Work VPN"_s;
    work.icon = u"briefcase.fill"_s;
    work.color = u"blue"_s;
    work.hostname = u"mac-work"_s;
    work.backend = u"tsnet"_s;
    work.suffixes = {u".corp.example"_s, u"corp-tailnet.ts.net"_s};
    work.matchRoot = true;
    work.ipRoutes = {u"10.20.0.0/16"_s};
    work.stateDir = u"/home/user/.local/share/korvane/profiles/work"_s;
    work.httpProxy = u"127.0.0.1:43110"_s;
    work.socks5Proxy = u"127.0.0.1:43111"_s;
    work.udpPort = 43400;
    // The second and third values are the same here, so mixing them up would go unnoticed. The
    // second profile's status has "NeedsLogin" and an empty string in those places and would
    // reveal it.
    work.status = {true, u"Running"_s, u"Running"_s, QString(), u"2024-05-01T09:30:00Z"_s};
    QCOMPARE(list->at(0), work);

    // A null display name falls back to the name; "Backend" is read when "backend" is missing;
    // a status object that lacks keys gets plain defaults, not the not-checked text.
    const KorvaneProfile& home = list->at(1);
    QCOMPARE(home.displayName, u"home"_s);
    QCOMPARE(home.backend, u"tailscaled"_s);
    QCOMPARE(home.socket, u"/var/run/tailscale/tailscaled.sock"_s);
    QCOMPARE(home.status, (KorvaneProfileStatus{false, u"NeedsLogin"_s, QString(), u"login required"_s, QString()}));

    const KorvaneProfile& lab = list->at(2);
    QCOMPARE(lab.id, u"lab"_s);
    QCOMPARE(lab.displayName, u"lab"_s);
    QCOMPARE(lab.status.error, u"Not checked yet."_s);
}

void TestKorvaneProfile::presentValuesWin_data()
{
    // The rows set apart a value that is missing from one that is present but empty, zero or
    // negative. Only missing and null values fall back to a default.
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("backend");
    QTest::addColumn<std::optional<qint64>>("udpPort");
    QTest::addColumn<QString>("statusError");

    const QString notChecked = u"Not checked yet."_s;
    QTest::newRow("only Backend") << QByteArray(R"({"Backend":"tailscaled"})")
                                  << u"unknown"_s << u"tailscaled"_s << std::optional<qint64>() << notChecked;
    // An empty string counts as present, so it blocks both the fallback to "Backend" and the
    // default "tsnet". The next row shows that null blocks neither step.
    QTest::newRow("empty backend wins over Backend") << QByteArray(R"({"backend":"","Backend":"tailscaled"})")
                                                     << u"unknown"_s << QString() << std::optional<qint64>() << notChecked;
    QTest::newRow("null backend falls to Backend") << QByteArray(R"({"backend":null,"Backend":"tailscaled"})")
                                                   << u"unknown"_s << u"tailscaled"_s << std::optional<qint64>() << notChecked;
    QTest::newRow("empty name stays empty") << QByteArray(R"({"name":""})")
                                            << QString() << u"tsnet"_s << std::optional<qint64>() << notChecked;
    // The port is optional precisely so that a sent 0 can be told from no port at all.
    QTest::newRow("udp port 0 is present") << QByteArray(R"({"udp_port":0})")
                                           << u"unknown"_s << u"tsnet"_s << std::optional<qint64>(0) << notChecked;
    // Decoding checks the type and not the range, so code that uses the port cannot assume it is a
    // valid one.
    QTest::newRow("negative udp port stored as sent") << QByteArray(R"({"udp_port":-1})")
                                                      << u"unknown"_s << u"tsnet"_s << std::optional<qint64>(-1) << notChecked;
    // A number written with a decimal point is accepted as long as it is whole: 43400.0 gives
    // 43400, while 2.5 is refused in the table of wrong types.
    QTest::newRow("integral float udp port") << QByteArray(R"({"udp_port":43400.0})")
                                             << u"unknown"_s << u"tsnet"_s << std::optional<qint64>(43400) << notChecked;
    // A status object without keys has an empty error. The text "Not checked yet." belongs only to
    // a profile whose status is missing or null.
    QTest::newRow("empty status object") << QByteArray(R"({"status":{}})")
                                         << u"unknown"_s << u"tsnet"_s << std::optional<qint64>() << QString();
}

void TestKorvaneProfile::presentValuesWin()
{
    QFETCH(QByteArray, object);
    QFETCH(QString, name);
    QFETCH(QString, backend);
    QFETCH(std::optional<qint64>, udpPort);
    QFETCH(QString, statusError);
    const auto decoded = profile(object);
    QVERIFY(decoded.has_value());
    QCOMPARE(decoded->name, name);
    // One column serves three fields, because no row sends a display name or an id and both then
    // take over the name, even an empty one.
    QCOMPARE(decoded->id, name);
    QCOMPARE(decoded->displayName, name);
    QCOMPARE(decoded->backend, backend);
    QCOMPARE(decoded->udpPort, udpPort);
    QCOMPARE(decoded->status.error, statusError);
}

void TestKorvaneProfile::wrongTypesFailTheProfile_data()
{
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<QString>("place");
    QTest::newRow("number for name") << QByteArray(R"({"name":7})") << u"profile.name"_s;
    QTest::newRow("object for display name") << QByteArray(R"({"display_name":{}})") << u"profile.display_name"_s;
    // The error names the key that was actually read, so the capital B has to appear in the place.
    QTest::newRow("number for Backend") << QByteArray(R"({"Backend":1})") << u"profile.Backend"_s;
    QTest::newRow("text for suffixes") << QByteArray(R"({"suffixes":"a.example"})") << u"profile.suffixes"_s;
    // Null in place of a whole key means the default, but a null inside the array is an error. It
    // is reported for the array, without the index of the item.
    QTest::newRow("null inside suffixes") << QByteArray(R"({"suffixes":["a",null]})") << u"profile.suffixes"_s;
    QTest::newRow("number for match_root") << QByteArray(R"({"match_root":1})") << u"profile.match_root"_s;
    QTest::newRow("fraction for udp_port") << QByteArray(R"({"udp_port":2.5})") << u"profile.udp_port"_s;
    // 2^63 is one more than the largest qint64, 9223372036854775807, and must fail rather than
    // wrap or round.
    QTest::newRow("2^63 for udp_port") << QByteArray(R"({"udp_port":9223372036854775808})") << u"profile.udp_port"_s;
    QTest::newRow("text for udp_port") << QByteArray(R"({"udp_port":"43400"})") << u"profile.udp_port"_s;
    QTest::newRow("array for status") << QByteArray(R"({"status":[]})") << u"profile.status"_s;
    QTest::newRow("text for status ok") << QByteArray(R"({"status":{"ok":"true"}})") << u"profile.status.ok"_s;
    // Builds 200 arrays nested in one another. The text has to get through the parser, as json()
    // would otherwise end the program; it is the decoder that must refuse it and name the raw
    // field.
    QTest::newRow("deep array for raw") << (QByteArray(R"({"status":{"raw":)") + QByteArray(200, '[')
                                            + QByteArray(200, ']') + "}}")
                                        << u"profile.status.raw"_s;
    QTest::newRow("array instead of object") << QByteArray("[]") << u"profile"_s;
    // Null stands for a missing value only under a key. As the profile itself it is an error.
    QTest::newRow("null instead of object") << QByteArray("null") << u"profile"_s;
}

void TestKorvaneProfile::wrongTypesFailTheProfile()
{
    QFETCH(QByteArray, object);
    QFETCH(QString, place);
    const auto decoded = profile(object);
    QVERIFY(!decoded.has_value());
    // The colon makes the place match in full: "profile:" does not accept an error at
    // "profile.name:". The wording after the colon is left open here and is checked for the list
    // below.
    QVERIFY2(decoded.error().message.startsWith(place + u':'), qPrintable(decoded.error().message));
}

void TestKorvaneProfile::oneBadProfileFailsTheList()
{
    // The bad entry sits between two good ones, so the failure must reject the list instead of
    // returning the rest. Indexes count from zero, hence profiles[1] in the message.
    const auto list = KorvaneProfile::listFromJson(json(R"([{"name":"a"},{"name":5},{"name":"c"}])"));
    QVERIFY(!list.has_value());
    QCOMPARE(list.error().message, u"profiles[1].name: expected a string, found the number 5."_s);

    const auto notArray = KorvaneProfile::listFromJson(json(R"({"name":"a"})"));
    QVERIFY(!notArray.has_value());
    QCOMPARE(notArray.error().message, u"profiles: expected an array, found an object."_s);

    // An empty array is a valid result with no profiles, not an error.
    const auto empty = KorvaneProfile::listFromJson(json("[]"));
    QVERIFY(empty.has_value() && empty->isEmpty());
}

void TestKorvaneProfile::actionDecoding()
{
    // The "extra" key is unknown to the decoder and must be ignored, so a sender may add keys
    // without breaking the action.
    const auto action = KorvaneProfileAction::fromJson(json(R"({"profile":"work","action":"login","ok":true,
        "output":"done","error":"","auth_url":"https://login.tailscale.com/a/1","extra":1})"));
    QVERIFY(action.has_value());
    QCOMPARE(*action, (KorvaneProfileAction{u"work"_s, u"login"_s, true, u"done"_s, QString(),
                                            u"https://login.tailscale.com/a/1"_s}));

    const auto empty = KorvaneProfileAction::fromJson(json("{}"));
    QVERIFY(empty.has_value());
    // An empty object equals a default-constructed action, and no address can be found in it.
    QCOMPARE(*empty, KorvaneProfileAction{});
    QVERIFY(!empty->authURL().has_value());

    const auto wrong = KorvaneProfileAction::fromJson(json(R"({"ok":1})"));
    QVERIFY(!wrong.has_value());
    QVERIFY(wrong.error().message.startsWith(u"profile action.ok:"_s));
}

void TestKorvaneProfile::authURL_data()
{
    // The rows establish the order of search: the structured address first, then the output, then
    // the error text. An unusable structured address does not end the search.
    QTest::addColumn<QString>("structured");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("expected"); // empty: no URL

    // Two different addresses are used so that a row with both shows which source won.
    const QString login = u"https://login.tailscale.com/a/5f2c9"_s;
    const QString other = u"https://login.tailscale.com/a/other"_s;
    QTest::newRow("structured") << login << QString() << QString() << login;
    QTest::newRow("structured with blanks and line break") << u"  "_s + login + u"\n"_s << QString() << QString() << login;
    // For the structured address the scheme may be in capitals. QUrl turns a scheme into lower
    // case, which is why the plain address is expected back.
    QTest::newRow("structured scheme in capitals") << u"HTTPS://login.tailscale.com/a/5f2c9"_s << QString() << QString() << login;
    QTest::newRow("structured wins over printed") << login << other << QString() << login;
    // Plain http is not accepted, so the search moves on to the printed text. In the row after the
    // next the host is missing, and with nothing printed there is no address.
    QTest::newRow("structured http falls to printed") << u"http://login.tailscale.com/a/5f2c9"_s
                                                      << u"visit "_s + other << QString() << other;
    QTest::newRow("structured http, nothing printed") << u"http://login.tailscale.com/a/5f2c9"_s << QString() << QString() << QString();
    QTest::newRow("structured without host") << u"https:///a/5f2c9"_s << QString() << QString() << QString();
    QTest::newRow("structured not a URL") << u"see output"_s << login << QString() << login;
    // From here on the address has to be found inside free text. It ends at white space or a
    // quote, and punctuation that closes the sentence around it is cut off.
    QTest::newRow("own line after a tab") << QString()
                                          << u"To authenticate, visit:\n\n\t"_s + login + u"\n\nWaiting."_s
                                          << QString() << login;
    QTest::newRow("full stop after") << QString() << u"Visit "_s + login + u"."_s << QString() << login;
    QTest::newRow("closing parenthesis after") << QString() << u"(open "_s + login + u")"_s << QString() << login;
    // All four closing characters go, not just the last one.
    QTest::newRow("several closers after") << QString() << u"["_s + login + u"]),;"_s << QString() << login;
    QTest::newRow("quoted") << QString() << u"url=\""_s + login + u"\""_s << QString() << login;
    QTest::newRow("apostrophes") << QString() << u"url='"_s + login + u"'"_s << QString() << login;
    // The no-break space U+00A0 ends the address like an ordinary blank; otherwise "now" would
    // become part of it.
    QTest::newRow("no-break space ends it") << QString() << login + u"\u00A0now"_s << QString() << login;
    QTest::newRow("output wins over error") << QString() << login << other << login;
    QTest::newRow("only in error") << QString() << u"nothing here"_s << u"failed: "_s + login << login;
    QTest::newRow("output and error are separate lines") << QString() << u"https://a.example/x"_s << u"y"_s
                                                         << u"https://a.example/x"_s;
    // In printed text only a lower-case https is looked for, unlike in the structured field.
    QTest::newRow("scheme in capitals not found") << QString() << u"HTTPS://login.tailscale.com/a/5f2c9"_s << QString() << QString();
    // The first https match decides. It has a port but no host and is refused, and the good
    // address after it is not tried.
    QTest::newRow("first match has no host") << QString() << u"https://:443/x then "_s + login << QString() << QString();
    QTest::newRow("http only") << QString() << u"http://login.tailscale.com/a/5f2c9"_s << QString() << QString();
    QTest::newRow("nothing") << QString() << QString() << QString() << QString();
    // Only the final full stop is dropped; port 8443, the query b=c and the fragment d remain.
    QTest::newRow("port and query kept") << QString() << u"go to https://login.example:8443/a?b=c#d."_s << QString()
                                         << u"https://login.example:8443/a?b=c#d"_s;
}

void TestKorvaneProfile::authURL()
{
    QFETCH(QString, structured);
    QFETCH(QString, output);
    QFETCH(QString, error);
    QFETCH(QString, expected);
    // Only the three texts are set. The other fields keep their defaults, so finding an address
    // must not depend on them.
    KorvaneProfileAction action;
    action.output = output;
    action.error = error;
    action.structuredAuthURL = structured;
    const std::optional<QUrl> url = action.authURL();
    // An empty expected text stands for no address at all, and the message then shows what was
    // found against expectation.
    if (expected.isEmpty()) {
        QVERIFY2(!url.has_value(), qPrintable(url ? url->toString() : QString()));
    } else {
        QVERIFY(url.has_value());
        QCOMPARE(url->toString(), expected);
    }
}

KORVANE_TEST_MAIN(TestKorvaneProfile)
#include "tst_KorvaneProfile.moc"
