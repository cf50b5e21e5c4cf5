/*
 * Tests the editable form of the configuration: reading a document, writing it back, and merging a
 * user's edits onto a record that may have changed meanwhile. The small builders json(),
 * document() and onlyProfile() turn short JSON snippets into inputs, so a row states only what
 * matters to it. Reading insists on the top-level members but lets router and profile fields be
 * absent. Stored text is otherwise kept as it stands, except that a profile's icon and colour are
 * replaced on reading when they are not known. The merge tests work on plain JSON values and do
 * not involve KorvaneEditableConfig.
 */
#include "KorvaneEditMerge.h"
#include "KorvaneEditableConfig.h"
#include "KorvaneFixture.h"
#include "KorvaneJson.h"
#include "KorvaneTestMain.h"

using namespace Qt::StringLiterals;

namespace {

// Ends the program on text that is not JSON, so a typing mistake in a row cannot pass for an
// expected decoding failure. The value comes back as a copy that callers may alter.
KorvaneJson json(const QByteArray& text)
{
    const auto parsed = KorvaneJsonText::parse(text);
    if (!parsed)
        qFatal("test JSON does not parse: %s", qPrintable(parsed.error().message));
    return *parsed;
}

// A complete document around the given profile map and router object.
QByteArray document(const QByteArray& profiles, const QByteArray& router = "{}")
{
    // Both arguments are pasted in as raw JSON, so they must be complete values. The line breaks
    // inside the raw strings fall between members and are plain JSON white space.
    return R"({"Version":1,"Router":)" + router + R"(,"Tailscale":{"TailscaleBin":"t","TailscaledBin":"td"},
        "Paths":{"AppSupportDir":"a","ConfigDir":"c"},"Profiles":)" + profiles + R"(,
        "Security":{"RequireLoopbackListeners":true,"AllowCrossProfileFallback":false,
                    "AllowIPLiterals":false,"AllowUnknownTSNet":false}})";
}

// Wraps one profile in a complete document under the name "p". A decoding error is handed on
// unchanged, so its message keeps the full path, beginning with "configuration".
KorvaneDecoded<KorvaneEditableProfile> onlyProfile(const QByteArray& profile)
{
    const auto config = KorvaneEditableConfig::fromJson(json(document(R"({"p":)" + profile + "}")));
    if (!config)
        return std::unexpected(config.error());
    // Returned by value, because the decoded document is local and ends with this call.
    return config->profiles.value(u"p"_s);
}

} // namespace

class TestKorvaneEditableConfig : public QObject {
    Q_OBJECT

private slots:
    void fixtureDocument();
    void writtenDocumentIsGolden();
    void emptyForFirstProfile();
    void routerIsTolerant();
    void profileReading_data();
    void profileReading();
    void writingKeepsStoredValues();
    void incompleteDocumentsFail_data();
    void incompleteDocumentsFail();
    void editsMergeOntoTheCurrentRecord_data();
    void editsMergeOntoTheCurrentRecord();
};

void TestKorvaneEditableConfig::fixtureDocument()
{
    const auto config = KorvaneEditableConfig::fromJson(json(korvaneFixture(u"config-document.json"_s)));
    QVERIFY2(config.has_value(), qPrintable(config ? QString() : config.error().message));
    QCOMPARE(config->version, 3);

    // Fields not set here are expected at their defaults, socks5Proxy among them.
    KorvaneEditableRouterConfig router;
    router.httpProxy = u"127.0.0.1:8100"_s;
    router.pacListen = u"LOCALHOST:8180"_s; // taken as it stands, not normalised
    router.profileSOCKS5ProxyBase = 9111;
    router.profileUDPPortBase = 0;
    QCOMPARE(config->router, router);
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    QCOMPARE(config->tailscale, (KorvaneEditableTailscaleConfig{u"/usr/bin/tailscale"_s, u"/usr/sbin/tailscaled"_s}));
    QCOMPARE(config->paths, (KorvaneEditablePathsConfig{u"~/.local/share/Korvane"_s, u"~/.config/korvane"_s}));
    QCOMPARE(config->security, (KorvaneEditableSecurityConfig{true, false, true, false}));
    QCOMPARE(config->profiles.keys(), (QStringList{u"home"_s, u"lab"_s, u"work"_s}));

    // Compared as a whole at the end, so a member that is not listed must equal that of a newly
    // made profile.
    KorvaneEditableProfile work;
    work.displayName = u"Work VPN"_s;
    work.icon = u"briefcase.fill"_s; // "rocket" is not an icon of ours
    work.color = u"green"_s;         // nor is "magenta" a colour
    work.backend = u"tsnet"_s;
    work.hostname = u"mac-work"_s;
    work.authKeyEnv = u"KORVANE_WORK_AUTHKEY"_s;
    work.controlURL = u"https://controlplane.example"_s;
    // The routing suffixes are expected as a list, so their order counts as well as their text.
    work.suffixes = {u".corp.example"_s, u"corp-tailnet.ts.net"_s};
    work.matchRoot = true;
    work.acceptRoutes = true;
    work.ipRoutes = {u"10.20.0.0/16"_s, u"fd7a:115c:a1e0::/48"_s};
    work.stateDir = u"/home/user/.local/share/korvane/profiles/work"_s;
    work.httpProxy = u"127.0.0.1:43110"_s;
    work.socks5Proxy = u"127.0.0.1:43111"_s;
    work.port = 43400;
    QCOMPARE(config->profiles.value(u"work"_s), work);
}

void TestKorvaneEditableConfig::writtenDocumentIsGolden()
{
    const auto config = KorvaneEditableConfig::fromJson(json(korvaneFixture(u"config-document.json"_s)));
    QVERIFY(config.has_value());
    // Every named key in order, absent defaults written out, unknown keys dropped, profiles
    // sorted by name.
    const QByteArray golden = korvaneGolden(u"config-document.written.json"_s);
    // A byte comparison, so layout and key order count as much as the values.
    QCOMPARE(KorvaneJsonText::serialize(config->toJson()), golden);

    // What was written reads back as the same document.
    const auto again = KorvaneEditableConfig::fromJson(json(golden));
    QVERIFY(again.has_value());
    // The comparison is with the decoded document, not with the fixture text. The unknown "rocket"
    // and "magenta" were already replaced on the first reading, so the second finds a known icon
    // and colour and changes nothing.
    QCOMPARE(*again, *config);
}

void TestKorvaneEditableConfig::emptyForFirstProfile()
{
    const KorvaneEditableConfig config = KorvaneEditableConfig::emptyForFirstProfile();
    QCOMPARE(config.version, 1);
    QCOMPARE(config.router, KorvaneEditableRouterConfig{});
    QVERIFY(config.profiles.isEmpty());
    // A new configuration starts with the loopback requirement switched on. The golden file below
    // fixes the rest of what is written.
    QVERIFY(config.security.requireLoopbackListeners);
    QCOMPARE(KorvaneJsonText::serialize(config.toJson()), korvaneGolden(u"config-empty-for-first-profile.written.json"_s));
}

void TestKorvaneEditableConfig::routerIsTolerant()
{
    // The router is an empty object here. The object itself is required, but it may lack every
    // key.
    const auto empty = KorvaneEditableConfig::fromJson(json(document("{}")));
    QVERIFY(empty.has_value());
    KorvaneEditableRouterConfig defaults;
    // The literals pin the defaults themselves. Comparing only the decoded router with a new one
    // would miss a change that affects both.
    QCOMPARE(defaults.httpProxy, u"127.0.0.1:43100"_s);
    QCOMPARE(defaults.socks5Proxy, u"127.0.0.1:43101"_s);
    QCOMPARE(defaults.pacListen, u"127.0.0.1:43180"_s);
    QCOMPARE(defaults.profileHTTPProxyBase, 43110);
    QCOMPARE(defaults.profileSOCKS5ProxyBase, 43111);
    QCOMPARE(defaults.profileUDPPortBase, 43400);
    QCOMPARE(defaults.profileHostnameBase, u"korvane"_s);
    QCOMPARE(defaults.tunnelListenBase, 43300);
    QCOMPARE(empty->router, defaults);

    // One key of each kind: a value kept with its capitals, a null that takes the default, and a
    // spelling that is not recognised.
    const auto kept = KorvaneEditableConfig::fromJson(
        json(document("{}", R"({"HTTPProxy":"LOCALHOST:1","SOCKS5Proxy":null,"ProfileSOCKS5ProxyBase":1})")));
    QVERIFY(kept.has_value());
    QCOMPARE(kept->router.httpProxy, u"LOCALHOST:1"_s);
    QCOMPARE(kept->router.socks5Proxy, u"127.0.0.1:43101"_s);
    // The document says 1 under ProfileSOCKS5ProxyBase, yet the result is 43111: the key is
    // ignored without an error, like an unknown one.
    QCOMPARE(kept->router.profileSOCKS5ProxyBase, 43111); // only "ProfileSOCKS5Base" counts
}

void TestKorvaneEditableConfig::profileReading_data()
{
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("color");
    QTest::addColumn<QString>("backend");

    // Without a name to go by, the appearance falls back to the building icon and teal.
    QTest::newRow("empty object") << QByteArray("{}") << u"building.2.fill"_s << u"teal"_s << u"tsnet"_s;
    // Neither value is known, so both are chosen from the display name: "Work VPN" gives the
    // briefcase and green.
    QTest::newRow("unknown icon and colour, work name")
        << QByteArray(R"({"DisplayName":"Work VPN","Icon":"rocket","Color":"magenta"})")
        << u"briefcase.fill"_s << u"green"_s << u"tsnet"_s;
    // Empty text counts as unknown here. "Homework" still gets the work pair, so the name match is
    // not limited to whole words, and "Work VPN" above shows that a capital does not prevent it.
    QTest::newRow("empty icon and colour, Homework")
        << QByteArray(R"({"DisplayName":"Homework","Icon":"","Color":""})") << u"briefcase.fill"_s << u"green"_s << u"tsnet"_s;
    // A known icon and colour are kept, whatever the name might have suggested.
    QTest::newRow("valid pair kept") << QByteArray(R"({"DisplayName":"Office","Icon":"house.fill","Color":"blue"})")
                                     << u"house.fill"_s << u"blue"_s << u"tsnet"_s;
    // Unlike the icon, an empty backend is a stored value and is not replaced. Only an absent or
    // null one becomes "tsnet".
    QTest::newRow("empty backend stays empty") << QByteArray(R"({"Backend":""})") << u"building.2.fill"_s << u"teal"_s << QString();
    QTest::newRow("null backend takes default") << QByteArray(R"({"Backend":null,"Icon":null})") << u"building.2.fill"_s << u"teal"_s << u"tsnet"_s;
    // Backend names are not checked against a list on reading, so an unfamiliar one survives
    // loading.
    QTest::newRow("unknown backend kept") << QByteArray(R"({"Backend":"userspace"})") << u"building.2.fill"_s << u"teal"_s << u"userspace"_s;
}

void TestKorvaneEditableConfig::profileReading()
{
    QFETCH(QByteArray, profile);
    QFETCH(QString, icon);
    QFETCH(QString, color);
    QFETCH(QString, backend);
    const auto decoded = onlyProfile(profile);
    QVERIFY2(decoded.has_value(), qPrintable(decoded ? QString() : decoded.error().message));
    QCOMPARE(decoded->icon, icon);
    QCOMPARE(decoded->color, color);
    QCOMPARE(decoded->backend, backend);
    // Only the empty object can be compared as a whole, since the other rows set further fields.
    if (profile == "{}") {
        KorvaneEditableProfile expected;
        // Reading fills in icon and colour itself, so they are taken from the row and the check
        // does not rest on what a newly made profile holds.
        expected.icon = icon;
        expected.color = color;
        QCOMPARE(*decoded, expected);
        // Spells out the defaults, which the comparison above would not notice if both sides
        // changed together.
        QVERIFY(expected.displayName.isEmpty() && expected.suffixes.isEmpty() && !expected.matchRoot
                && !expected.acceptRoutes && expected.port == 0);
    }
}

void TestKorvaneEditableConfig::writingKeepsStoredValues()
{
    // The appearance rule applies on reading only; writing sends what is stored.
    KorvaneEditableConfig config = KorvaneEditableConfig::emptyForFirstProfile();
    KorvaneEditableProfile profile;
    // Reading would replace this icon, so finding it unchanged in the output proves that writing
    // does not apply the same rule.
    profile.icon = u"rocket"_s;
    // A null QString must still be written as an empty JSON string; get<std::string>() below would
    // not accept a JSON null.
    profile.backend = QString();
    // Outside the range of real ports, yet still written: toJson() does not validate.
    profile.port = -1;
    // Inserted before "alpha" on purpose, so that finding alpha first in the output shows sorting
    // and not insertion order.
    config.profiles.insert(u"zeta"_s, profile);
    config.profiles.insert(u"alpha"_s, KorvaneEditableProfile{});
    const KorvaneJson written = config.toJson();
    // Refers into "written", which therefore has to stay alive and unchanged while the checks run.
    const KorvaneJson& profiles = written.at("Profiles");
    QCOMPARE(profiles.begin().key(), std::string("alpha"));
    QCOMPARE(profiles.at("zeta").at("Icon").get<std::string>(), std::string("rocket"));
    QCOMPARE(profiles.at("zeta").at("Backend").get<std::string>(), std::string());
    QCOMPARE(profiles.at("zeta").at("Port").get<qint64>(), -1);
    // A profile without suffixes writes an empty array; the key is neither left out nor set to
    // null.
    QVERIFY(profiles.at("alpha").at("Suffixes") == KorvaneJson::array());
}

void TestKorvaneEditableConfig::incompleteDocumentsFail_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");

    // The intact document that the two helpers below damage in one place, so each of their rows
    // has a single cause of failure.
    const QByteArray good = document(R"({"p":{}})");
    // Parses a new copy on each call, so removing a member in one row cannot affect the next.
    const auto without = [&](const char* key) {
        KorvaneJson value = json(good);
        value.erase(key);
        return KorvaneJsonText::serialize(value);
    };
    // The replacement is JSON text, not a plain string: "null" becomes a null and R"("1")" a
    // string holding 1.
    const auto with = [&](const char* key, const char* replacement) {
        KorvaneJson value = json(good);
        value[key] = json(replacement);
        return KorvaneJsonText::serialize(value);
    };
    QTest::newRow("no Version") << without("Version") << u"configuration.Version: the required member is missing."_s;
    QTest::newRow("no Router") << without("Router") << u"configuration.Router: the required member is missing."_s;
    QTest::newRow("no Tailscale") << without("Tailscale") << u"configuration.Tailscale: the required member is missing."_s;
    QTest::newRow("no Paths") << without("Paths") << u"configuration.Paths: the required member is missing."_s;
    QTest::newRow("no Profiles") << without("Profiles") << u"configuration.Profiles: the required member is missing."_s;
    QTest::newRow("no Security") << without("Security") << u"configuration.Security: the required member is missing."_s;
    // Null gets its own message, so a user can tell an emptied member from a forgotten one. Both
    // are failures, whereas a null router field merely takes its default.
    QTest::newRow("null Profiles") << with("Profiles", "null") << u"configuration.Profiles: the required member is null."_s;
    QTest::newRow("Profiles as array") << with("Profiles", "[]") << u"configuration.Profiles: expected an object, found an array."_s;
    QTest::newRow("Router as array") << with("Router", "[]") << u"configuration.Router: expected an object, found an array."_s;
    QTest::newRow("Version as text") << with("Version", R"("1")") << u"configuration.Version: expected an integer from -9223372036854775808 to 9223372036854775807, found a string."_s;
    QTest::newRow("Version 2.5") << with("Version", "2.5") << u"configuration.Version: expected an integer from -9223372036854775808 to 9223372036854775807, found the number 2.5."_s;
    // One above the upper limit named in the message. The number is shown in full, not rounded or
    // wrapped.
    QTest::newRow("Version 2^63") << with("Version", "9223372036854775808") << u"configuration.Version: expected an integer from -9223372036854775808 to 9223372036854775807, found the number 9223372036854775808."_s;
    // The members inside Tailscale, Paths and Security are required too, and the path names the
    // inner key.
    QTest::newRow("Tailscale lacks a key") << with("Tailscale", R"({"TailscaleBin":"t"})") << u"configuration.Tailscale.TailscaledBin: the required member is missing."_s;
    QTest::newRow("Paths key null") << with("Paths", R"({"AppSupportDir":null,"ConfigDir":"c"})") << u"configuration.Paths.AppSupportDir: the required member is null."_s;
    // The numbers 1 and 0 are not taken as true and false.
    QTest::newRow("Security number for boolean") << with("Security", R"({"RequireLoopbackListeners":1,"AllowCrossProfileFallback":false,"AllowIPLiterals":false,"AllowUnknownTSNet":false})")
                                                 << u"configuration.Security.RequireLoopbackListeners: expected true or false, found the number 1."_s;
    QTest::newRow("Security lacks a key") << with("Security", R"({"RequireLoopbackListeners":true,"AllowCrossProfileFallback":false,"AllowIPLiterals":false})")
                                          << u"configuration.Security.AllowUnknownTSNet: the required member is missing."_s;
    // Profile fields may be absent, but one that is present must have the right type. The path
    // includes the profile's name, here "p".
    QTest::newRow("profile Port as text") << document(R"({"p":{"Port":"80"}})") << u"configuration.Profiles.p.Port: expected an integer from -9223372036854775808 to 9223372036854775807, found a string."_s;
    // A null profile is an error, although a null field inside one takes its default. The valid
    // "ok" beside it does not save the document.
    QTest::newRow("profile null") << document(R"({"ok":{},"p":null})") << u"configuration.Profiles.p: expected an object, found null."_s;
    QTest::newRow("profile as array") << document(R"({"p":[]})") << u"configuration.Profiles.p: expected an object, found an array."_s;
    QTest::newRow("profile Suffixes as text") << document(R"({"p":{"Suffixes":"a.example"}})") << u"configuration.Profiles.p.Suffixes: expected an array of strings, found a string."_s;
    QTest::newRow("profile MatchRoot as number") << document(R"({"p":{"MatchRoot":0}})") << u"configuration.Profiles.p.MatchRoot: expected true or false, found the number 0."_s;
    // Router tolerance covers absent and null keys, not a number written as text.
    QTest::newRow("router base as text") << document("{}", R"({"TunnelListenBase":"43300"})") << u"configuration.Router.TunnelListenBase: expected an integer from -9223372036854775808 to 9223372036854775807, found a string."_s;
    QTest::newRow("document as array") << QByteArray("[]") << u"configuration: expected an object, found an array."_s;
    QTest::newRow("document null") << QByteArray("null") << u"configuration: expected an object, found null."_s;
}

void TestKorvaneEditableConfig::incompleteDocumentsFail()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    const auto config = KorvaneEditableConfig::fromJson(json(text));
    QVERIFY(!config.has_value());
    // The whole message is compared, so rewording an error in the reader means changing these rows
    // too.
    QCOMPARE(config.error().message, message);
}

// A three-way merge: "loaded" is what the user started from, "edited" what they left, and
// "current" what is stored now. A member the user did not touch takes its current state, and one
// they changed takes theirs. With loaded A=1 and B=2, edited A=5, and current B=3, the result is
// A=5 and B=3.
void TestKorvaneEditableConfig::editsMergeOntoTheCurrentRecord_data()
{
    QTest::addColumn<QByteArray>("loaded");
    QTest::addColumn<QByteArray>("edited");
    QTest::addColumn<QByteArray>("current");
    QTest::addColumn<QByteArray>("merged");
    QTest::newRow("nothing edited") << R"({"A":1,"B":2})"_ba << R"({"A":1,"B":2})"_ba << R"({"A":1,"B":3})"_ba
                                    << R"({"A":1,"B":3})"_ba;
    QTest::newRow("edited, changed elsewhere in another field")
        << R"({"A":1,"B":2})"_ba << R"({"A":5,"B":2})"_ba << R"({"A":1,"B":3})"_ba << R"({"A":5,"B":3})"_ba;
    // Both sides moved A away from 1, to 5 and to 6. The user's 5 wins, and no conflict is
    // reported.
    QTest::newRow("edited, changed elsewhere too") << R"({"A":1,"B":2})"_ba << R"({"A":5,"B":2})"_ba
                                                   << R"({"A":6,"B":2})"_ba << R"({"A":5,"B":2})"_ba;
    // C was in neither the loaded nor the edited record, so the user cannot have removed it and it
    // has to survive.
    QTest::newRow("a field only the current record has")
        << R"({"A":1})"_ba << R"({"A":5})"_ba << R"({"A":1,"C":true})"_ba << R"({"A":5,"C":true})"_ba;
    QTest::newRow("a list is one field") << R"({"L":["a","b"]})"_ba << R"({"L":["a","b"]})"_ba
                                         << R"({"L":["a","c"]})"_ba << R"({"L":["a","c"]})"_ba;
    // Lists are not merged item by item. The user removed "b", so their whole list counts, and the
    // "c" added elsewhere is lost.
    QTest::newRow("an edited list replaces the current one")
        << R"({"L":["a","b"]})"_ba << R"({"L":["a"]})"_ba << R"({"L":["a","c"]})"_ba << R"({"L":["a"]})"_ba;
    // Objects, unlike lists, are merged inside: the user's new U and the H changed elsewhere both
    // survive in S.
    QTest::newRow("objects member by member") << R"({"S":{"U":"me","H":"h"}})"_ba << R"({"S":{"U":"you","H":"h"}})"_ba
                                              << R"({"S":{"U":"me","H":"h2"}})"_ba << R"({"S":{"U":"you","H":"h2"}})"_ba;
    QTest::newRow("added by the user") << R"({"A":1})"_ba << R"({"A":1,"S":{"U":"me"}})"_ba << R"({"A":2})"_ba
                                       << R"({"A":2,"S":{"U":"me"}})"_ba;
    // Removing a member is an edit as well. S stays out even though its U was changed elsewhere,
    // while the untouched A follows the current record to 2.
    QTest::newRow("taken out by the user") << R"({"A":1,"S":{"U":"me"}})"_ba << R"({"A":1})"_ba
                                           << R"({"A":2,"S":{"U":"you"}})"_ba << R"({"A":2})"_ba;
    // The user did not change S, so its removal elsewhere stands. Writing the edited record back
    // whole would have revived it.
    QTest::newRow("taken out elsewhere, left by the user")
        << R"({"A":1,"S":{"U":"me"}})"_ba << R"({"A":5,"S":{"U":"me"}})"_ba << R"({"A":1})"_ba << R"({"A":5})"_ba;
}

void TestKorvaneEditableConfig::editsMergeOntoTheCurrentRecord()
{
    QFETCH(QByteArray, loaded);
    QFETCH(QByteArray, edited);
    QFETCH(QByteArray, current);
    QFETCH(QByteArray, merged);
    // Compared as text, so a failing row prints both documents in readable form.
    QCOMPARE(KorvaneJsonText::serialize(korvaneMergeEdits(json(loaded), json(edited), json(current))),
             KorvaneJsonText::serialize(json(merged)));
}

KORVANE_TEST_MAIN(TestKorvaneEditableConfig)
#include "tst_KorvaneEditableConfig.moc"
