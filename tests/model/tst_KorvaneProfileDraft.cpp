/*
 * Checks the editor's draft of a profile: its field rules, the values a new draft starts with, and
 * the conversion to and from a stored profile. A draft comes from `empty` with a number or from
 * `fromProfile`, is then edited field by field, and ends in `makeProfile`, which returns a profile
 * or the message of the first failed check. `makeProfile` also takes the stored profile when one
 * is being edited, and that argument decides where the runtime fields come from. The message tests
 * overwrite a few fields of a valid draft, so a failure can be traced to those fields.
 */
#include "KorvaneProfileDraft.h"
#include "KorvaneText.h"
#include "KorvaneTestMain.h"

using namespace Qt::StringLiterals;

class TestKorvaneProfileDraft : public QObject {
    Q_OBJECT

private slots:
    void profileName_data();
    void profileName();
    void hostname_data();
    void hostname();
    void emptyDraft();
    void fromStoredProfile();
    void readiness_data();
    void readiness();
    void makeProfileMessages_data();
    void makeProfileMessages();
    void newProfileTakesDraftRuntimeFields();
    void editKeepsStoredRuntimeFields();
    void storedProfileRoundTrips();
};

void TestKorvaneProfileDraft::profileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("letter") << u"a"_s << true;
    QTest::newRow("digit") << u"0"_s << true;
    QTest::newRow("dash inside") << u"work-1"_s << true;
    QTest::newRow("underscore inside") << u"my_net"_s << true;
    // The upper limit: 63 characters pass here and 64 fail below.
    QTest::newRow("63 characters") << QString(63, u'a') << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("leading dash") << u"-a"_s << false;
    // Dash and underscore are both allowed inside a name, but neither may come first.
    QTest::newRow("leading underscore") << u"_a"_s << false;
    QTest::newRow("capital") << u"Work"_s << false;
    QTest::newRow("dot") << u"a.b"_s << false;
    QTest::newRow("blank inside") << u"a b"_s << false;
    QTest::newRow("64 characters") << QString(64, u'a') << false;
    // Only plain ASCII letters count, so a lowercase letter with an accent is refused as well.
    QTest::newRow("accented letter") << u"caf\u00E9"_s << false;
}

void TestKorvaneProfileDraft::profileName()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(KorvaneProfileDraft::isValidProfileName(name), valid);
}

void TestKorvaneProfileDraft::hostname_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("valid");
    // The host name is optional, so empty passes here, while an empty profile name does not pass
    // its own check.
    QTest::newRow("empty") << QString() << true;
    // The two rules differ: a host name may hold capitals, which a profile name may not, and may
    // not hold an underscore, which a profile name may.
    QTest::newRow("mixed case with dash") << u"Mac-Mini"_s << true;
    QTest::newRow("63 characters") << QString(63, u'm') << true;
    QTest::newRow("leading dash") << u"-mac"_s << false;
    QTest::newRow("trailing dash") << u"mac-"_s << false;
    QTest::newRow("dot") << u"a.b"_s << false;
    QTest::newRow("underscore") << u"a_b"_s << false;
    QTest::newRow("64 characters") << QString(64, u'm') << false;
}

void TestKorvaneProfileDraft::hostname()
{
    QFETCH(QString, host);
    QFETCH(bool, valid);
    QCOMPARE(KorvaneProfileDraft::isValidHostname(host), valid);
}

void TestKorvaneProfileDraft::emptyDraft()
{
    const KorvaneProfileDraft draft = KorvaneProfileDraft::empty(3);
    QVERIFY(!draft.id.isNull());
    // `fromProfile` fills this with the stored name, so an empty optional tells a new draft from
    // one that edits a profile.
    QVERIFY(!draft.originalName.has_value());
    // The number passed to `empty` ends up in both names, joined directly in the id-like one and
    // after a blank in the displayed one.
    QCOMPARE(draft.name, u"tailnet3"_s);
    QCOMPARE(draft.displayName, u"Tailnet 3"_s);
    QCOMPARE(draft.icon, u"network"_s);
    QCOMPARE(draft.color, u"green"_s);
    QCOMPARE(draft.backend, u"tsnet"_s);
    QCOMPARE(draft.suffixesText, u".example.ts.net"_s);
    // The prefilled text has to split into one suffix, because a draft without any suffix is not
    // ready to save and the check below expects a new draft to be ready at once.
    QCOMPARE(splitList(draft.suffixesText).size(), 1);
    QVERIFY(draft.ipRoutesText.isEmpty() && draft.hostname.isEmpty());
    QVERIFY(draft.matchRoot);
    QVERIFY(!draft.acceptRoutes);
    QCOMPARE(draft.runtimeFields, KorvaneProfileRuntimeFields{});
    QVERIFY(draft.isReadyToSave());
    // Each draft is its own value, even with equal fields.
    QVERIFY(KorvaneProfileDraft::empty(3).id != draft.id);
}

void TestKorvaneProfileDraft::fromStoredProfile()
{
    KorvaneEditableProfile stored;
    stored.displayName = u"Lab"_s;
    stored.icon = u"rocket"_s;
    stored.color = u"blue"_s;
    stored.backend = QString();
    stored.hostname = u"Mac-Lab"_s;
    stored.authKeyEnv = u"LAB_KEY"_s;
    stored.suffixes = {u"a.example"_s, u"b.example"_s};
    stored.ipRoutes = {u"10.0.0.0/8"_s};
    stored.acceptRoutes = true;
    stored.stateDir = u"/state"_s;
    stored.socket = u"/sock"_s;
    stored.httpProxy = u"127.0.0.1:1"_s;
    stored.socks5Proxy = u"127.0.0.1:2"_s;
    stored.port = 43401;

    const KorvaneProfileDraft draft = KorvaneProfileDraft::fromProfile(u"lab"_s, stored);
    QVERIFY(!draft.id.isNull());
    // Keeps the name the profile was stored under, apart from `name`, which the user may edit.
    QCOMPARE(draft.originalName, std::optional<QString>(u"lab"_s));
    QCOMPARE(draft.name, u"lab"_s);
    QCOMPARE(draft.displayName, u"Lab"_s);
    QCOMPARE(draft.icon, u"building.2.fill"_s); // outside the table: the default for "Lab"
    QCOMPARE(draft.color, u"blue"_s);
    QCOMPARE(draft.backend, u"tsnet"_s);        // an empty stored backend
    // The lists become editable text joined with a comma and a blank, a form that splits back into
    // the same entries.
    QCOMPARE(draft.suffixesText, u"a.example, b.example"_s);
    QCOMPARE(draft.ipRoutesText, u"10.0.0.0/8"_s);
    // The stored profile never set this flag, so the draft must take its false and not the true
    // that a new draft starts with.
    QVERIFY(!draft.matchRoot);
    QVERIFY(draft.acceptRoutes);
    QCOMPARE(draft.hostname, u"Mac-Lab"_s);
    // The order is state directory, socket, HTTP proxy, SOCKS5 proxy, port. The auth key variable
    // set above is not among them; `makeProfile` takes it from the stored profile instead.
    QCOMPARE(draft.runtimeFields, (KorvaneProfileRuntimeFields{u"/state"_s, u"/sock"_s, u"127.0.0.1:1"_s, u"127.0.0.1:2"_s, 43401}));
}

void TestKorvaneProfileDraft::readiness_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("suffixes");
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("hostname");
    QTest::addColumn<bool>("validName");
    QTest::addColumn<bool>("ready");

    const QString suffix = u"corp.example"_s;
    // Name and host name are judged after trimming, so the blanks around both do no harm.
    QTest::newRow("complete") << u" net1 "_s << suffix << u"tsnet"_s << u" Mac-Mini "_s << true << true;
    QTest::newRow("tailscaled") << u"net1"_s << suffix << u"tailscaled"_s << QString() << true << true;
    // An empty or blank name still counts as valid in `isValidName`, though it keeps the draft
    // from being ready. The two columns differ here for that reason.
    QTest::newRow("empty name") << QString() << suffix << u"tsnet"_s << QString() << true << false;
    QTest::newRow("blank name") << u"   "_s << suffix << u"tsnet"_s << QString() << true << false;
    QTest::newRow("capital in name") << u"Net1"_s << suffix << u"tsnet"_s << QString() << false << false;
    // Splitting " , " leaves no entry, so the text counts as having no suffix even though it is
    // not empty.
    QTest::newRow("no suffix") << u"net1"_s << u" , "_s << u"tsnet"_s << QString() << true << false;
    // Readiness asks only for at least one suffix. The slash is refused later by `makeProfile`, so
    // a ready draft can still fail to become a profile.
    QTest::newRow("suffix characters not judged") << u"net1"_s << u"a/b"_s << u"tsnet"_s << QString() << true << true;
    // Unlike the name, the backend is not trimmed or lowered: it must equal one of the two known
    // words exactly.
    QTest::newRow("backend with blank") << u"net1"_s << suffix << u" tsnet"_s << QString() << true << false;
    QTest::newRow("backend in capitals") << u"net1"_s << suffix << u"TSNET"_s << QString() << true << false;
    QTest::newRow("bad host name") << u"net1"_s << suffix << u"tsnet"_s << u"-node"_s << true << false;
}

void TestKorvaneProfileDraft::readiness()
{
    QFETCH(QString, name);
    QFETCH(QString, suffixes);
    QFETCH(QString, backend);
    QFETCH(QString, hostname);
    QFETCH(bool, validName);
    QFETCH(bool, ready);
    // Starts from a valid draft, so that the four fields set below alone decide the result.
    KorvaneProfileDraft draft = KorvaneProfileDraft::empty(1);
    draft.name = name;
    draft.suffixesText = suffixes;
    draft.backend = backend;
    draft.hostname = hostname;
    QCOMPARE(draft.isValidName(), validName);
    QCOMPARE(draft.isReadyToSave(), ready);
}

// Each row changes the fields of a valid draft; the first failing check's message wins.
void TestKorvaneProfileDraft::makeProfileMessages_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("suffixes");
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("hostname");
    QTest::addColumn<QString>("message"); // empty: the profile is made

    const QString nameRequired = u"Profile name is required."_s;
    const QString nameRule = u"Profile name must be lowercase letters, numbers, hyphen, or underscore, start with a letter or number, and be at most 63 characters."_s;
    const QString suffixRequired = u"At least one .ts.net suffix is required."_s;
    const QString backendRule = u"Backend must be tsnet or tailscaled."_s;
    const QString hostRule = u"Router hostname must be at most 63 letters, numbers, or hyphens, and cannot start or end with a hyphen."_s;
    const QString ok = u"a.example, b.example"_s;

    QTest::newRow("valid, trimmed name") << u" net1 "_s << ok << u"tsnet"_s << QString() << QString();
    QTest::newRow("empty name") << QString() << ok << u"tsnet"_s << QString() << nameRequired;
    QTest::newRow("blank name") << u" \t "_s << ok << u"tsnet"_s << QString() << nameRequired;
    QTest::newRow("capital in name") << u"Net1"_s << ok << u"tsnet"_s << QString() << nameRule;
    QTest::newRow("64-character name") << QString(64, u'a') << ok << u"tsnet"_s << QString() << nameRule;
    // All four fields are wrong here, and the name's message must win. The rows further down fix
    // the rest of the order: suffixes, then backend, then host name.
    QTest::newRow("name before suffixes") << u"-x"_s << QString() << u"x"_s << u"-"_s << nameRule;
    QTest::newRow("no suffixes") << u"net1"_s << QString() << u"tsnet"_s << QString() << suffixRequired;
    // Commas, blanks, tabs and line breaks all separate entries, and empty entries are dropped, so
    // nothing is left of this text.
    QTest::newRow("only separators") << u"net1"_s << u", ,\n\t,"_s << u"tsnet"_s << QString() << suffixRequired;
    QTest::newRow("slash in suffix") << u"net1"_s << u"a.example/x"_s << u"tsnet"_s << QString()
                                     << u"Suffix \"a.example/x\" cannot contain spaces or a slash."_s;
    QTest::newRow("no-break space in second suffix") << u"net1"_s << u"a.example, b\u00A0c"_s << u"tsnet"_s << QString()
                                                     << u"Suffix \"b\u00A0c\" cannot contain spaces or a slash."_s;
    // An ordinary blank splits the text into "x/1" and "y/2", so the message quotes the first
    // entry and not the whole text.
    QTest::newRow("only the first bad suffix named") << u"net1"_s << u"x/1 y/2"_s << u"tsnet"_s << QString()
                                                     << u"Suffix \"x/1\" cannot contain spaces or a slash."_s;
    QTest::newRow("suffix before backend") << u"net1"_s << u"a/b"_s << u"x"_s << QString()
                                           << u"Suffix \"a/b\" cannot contain spaces or a slash."_s;
    QTest::newRow("backend in capitals") << u"net1"_s << ok << u"TSNET"_s << QString() << backendRule;
    QTest::newRow("backend with blank") << u"net1"_s << ok << u" tsnet"_s << QString() << backendRule;
    // The host name is wrong too, which shows that the backend is checked before it.
    QTest::newRow("empty backend") << u"net1"_s << ok << QString() << u"-x"_s << backendRule;
    QTest::newRow("host name with leading dash") << u"net1"_s << ok << u"tsnet"_s << u"-node"_s << hostRule;
    // The host name rule holds for the other backend as well, and 64 characters is one over the
    // limit.
    QTest::newRow("64-character host name") << u"net1"_s << ok << u"tailscaled"_s << QString(64, u'h') << hostRule;
    QTest::newRow("host name with dot") << u"net1"_s << ok << u"tsnet"_s << u"mac.local"_s << hostRule;
    QTest::newRow("host name trimmed") << u"net1"_s << ok << u"tsnet"_s << u" Mac-Mini\n"_s << QString();
}

void TestKorvaneProfileDraft::makeProfileMessages()
{
    QFETCH(QString, name);
    QFETCH(QString, suffixes);
    QFETCH(QString, backend);
    QFETCH(QString, hostname);
    QFETCH(QString, message);
    KorvaneProfileDraft draft = KorvaneProfileDraft::empty(1);
    draft.name = name;
    draft.suffixesText = suffixes;
    draft.backend = backend;
    draft.hostname = hostname;
    // A copy, id included, to compare with after the call.
    const KorvaneProfileDraft before = draft;

    // No stored profile is passed, so each row is treated as a new profile.
    const auto profile = draft.makeProfile(std::nullopt);
    QCOMPARE(draft, before); // validating never changes the draft
    if (!message.isEmpty()) {
        QVERIFY(!profile.has_value());
        QCOMPARE(profile.error().message, message);
        // The result holds an error here, so the value checks below must not be reached.
        return;
    }
    // `error()` may be read only when there is no value, so the description picks an empty string
    // on success in case it is evaluated even when the check passes.
    QVERIFY2(profile.has_value(), qPrintable(profile ? QString() : profile.error().message));
    // The expectation comes from `splitList` itself. This shows that the profile uses the same
    // splitting as the rest of the code; it does not test the splitting.
    QCOMPARE(profile->suffixes, splitList(suffixes));
    QCOMPARE(profile->backend, backend);
    QCOMPARE(profile->hostname, KorvaneText::trimmed(hostname));
}

void TestKorvaneProfileDraft::newProfileTakesDraftRuntimeFields()
{
    KorvaneProfileDraft draft = KorvaneProfileDraft::empty(2);
    draft.displayName = u"   "_s;
    draft.icon = u"rocket"_s;
    draft.color = u"pink"_s;
    // A comma followed by a line break is one separation, not two, so this gives two routes and no
    // empty one between them.
    draft.ipRoutesText = u"10.0.0.0/8,\nnot-a-route"_s;
    draft.acceptRoutes = true;
    // Each text is padded on some side to show that the profile receives it trimmed, such as
    // "/state" from " /state ". The port is passed on as it is.
    draft.runtimeFields = {u" /state "_s, u"\t/sock"_s, u" 127.0.0.1:1"_s, u"127.0.0.1:2 "_s, 7};

    const auto profile = draft.makeProfile(std::nullopt);
    QVERIFY(profile.has_value());
    KorvaneEditableProfile expected;
    expected.displayName = u"tailnet2"_s; // a blank display name takes the name
    // "rocket" is not in the icon table, and the name used for display, "tailnet2", does not
    // contain "work", so the general default applies.
    expected.icon = u"building.2.fill"_s;
    expected.color = u"pink"_s;
    expected.backend = u"tsnet"_s;
    expected.suffixes = {u".example.ts.net"_s};
    expected.matchRoot = true;
    expected.acceptRoutes = true;
    expected.ipRoutes = {u"10.0.0.0/8"_s, u"not-a-route"_s}; // routes are not checked here
    expected.stateDir = u"/state"_s;
    expected.socket = u"/sock"_s;
    expected.httpProxy = u"127.0.0.1:1"_s;
    expected.socks5Proxy = u"127.0.0.1:2"_s;
    expected.port = 7;
    // Fields not set above, such as the auth key variable and control URL, must still hold their
    // defaults, because whole profiles are compared.
    QCOMPARE(*profile, expected);

    // A work name with an icon outside the table gets the work icon.
    draft.displayName = u" My Work "_s;
    const auto work = draft.makeProfile(std::nullopt);
    QVERIFY(work.has_value());
    QCOMPARE(work->displayName, u"My Work"_s);
    QCOMPARE(work->icon, u"briefcase.fill"_s);
    // The colour was in the table already, so it stays pink although a work name would default to
    // green.
    QCOMPARE(work->color, u"pink"_s);
}

void TestKorvaneProfileDraft::editKeepsStoredRuntimeFields()
{
    KorvaneEditableProfile stored;
    stored.authKeyEnv = u"WORK_KEY"_s;
    stored.controlURL = u"https://control.example"_s;
    stored.stateDir = u"/state"_s;
    stored.socket = u"/sock"_s;
    stored.httpProxy = u"127.0.0.1:43110"_s;
    stored.socks5Proxy = u"127.0.0.1:43111"_s;
    stored.port = 43400;
    stored.suffixes = {u"corp.example"_s};

    KorvaneProfileDraft draft = KorvaneProfileDraft::fromProfile(u"work"_s, stored);
    // Each value differs from its stored counterpart, so the checks below can tell which source
    // was used.
    draft.runtimeFields = {u"/other"_s, u"/other.sock"_s, u"x"_s, u"y"_s, 1};
    draft.displayName = u"Work"_s;
    // With a stored profile passed, its runtime fields win and the draft's are ignored.
    const auto profile = draft.makeProfile(stored);
    QVERIFY(profile.has_value());
    QCOMPARE(profile->authKeyEnv, stored.authKeyEnv);
    QCOMPARE(profile->controlURL, stored.controlURL);
    QCOMPARE(profile->stateDir, stored.stateDir);
    QCOMPARE(profile->socket, stored.socket);
    QCOMPARE(profile->httpProxy, stored.httpProxy);
    QCOMPARE(profile->socks5Proxy, stored.socks5Proxy);
    QCOMPARE(profile->port, stored.port);

    // The same draft without a stored profile takes its own runtime fields. Auth key variable and
    // control URL come out empty, because a draft has no value of its own to give for them.
    const auto fresh = draft.makeProfile(std::nullopt);
    QVERIFY(fresh.has_value());
    QVERIFY(fresh->authKeyEnv.isEmpty() && fresh->controlURL.isEmpty());
    QCOMPARE(fresh->stateDir, u"/other"_s);
}

void TestKorvaneProfileDraft::storedProfileRoundTrips()
{
    // An untouched editor holds no unsaved changes: the draft of a stored profile makes that
    // same profile again.
    KorvaneEditableProfile stored;
    stored.displayName = u"Home"_s;
    // Icon and colour must be ids from the tables and the backend a known word. An unknown icon
    // would be replaced on the way through, and the result would no longer equal the stored
    // profile.
    stored.icon = u"house.fill"_s;
    stored.color = u"orange"_s;
    stored.backend = u"tailscaled"_s;
    stored.hostname = u"mac-home"_s;
    stored.authKeyEnv = u"HOME_KEY"_s;
    stored.suffixes = {u"home.example"_s, u"home-net.ts.net"_s};
    stored.matchRoot = true;
    stored.ipRoutes = {u"192.168.1.0/24"_s};
    stored.socket = u"/var/run/tailscale/tailscaled.sock"_s;
    stored.port = 43402;
    // The stored profile is needed twice: for the fields a draft shows, and again for those it
    // does not carry, such as the auth key variable. Passing none to `makeProfile` would lose that
    // one.
    const auto again = KorvaneProfileDraft::fromProfile(u"home"_s, stored).makeProfile(stored);
    QVERIFY(again.has_value());
    QCOMPARE(*again, stored);
}

KORVANE_TEST_MAIN(TestKorvaneProfileDraft)
#include "tst_KorvaneProfileDraft.moc"
