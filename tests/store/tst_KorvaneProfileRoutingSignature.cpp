/*
 * Checks which edits to a saved profile make saveNeedsRouterRestart return true. Each table row
 * holds a function that changes at most one field of a copy of savedProfile(), and the test
 * compares the untouched copy with the changed one under the same name. Appearance, the auth key
 * variable and the control URL must not cause a restart, while the other listed fields must. A
 * separate test covers new, vanished and renamed profiles, where the answer is true even with
 * equal fields.
 */
#include "KorvaneProfileRoutingSignature.h"
#include "KorvaneTestMain.h"

#include <functional>

using namespace Qt::StringLiterals;

namespace {

using Change = std::function<void(KorvaneEditableProfile&)>;

// Gives a value to every field that a row later clears, namely authKeyEnv, controlURL, ipRoutes
// and socket; clearing an empty field would change nothing and the row would prove nothing.
// matchRoot and acceptRoutes are left alone, so the rows that set them to true rely on their
// default being false.
KorvaneEditableProfile savedProfile()
{
    KorvaneEditableProfile profile;
    profile.displayName = u"Work"_s;
    profile.icon = u"briefcase.fill"_s;
    profile.color = u"green"_s;
    profile.backend = u"tsnet"_s;
    profile.hostname = u"korvane-work"_s;
    profile.authKeyEnv = u"WORK_KEY"_s;
    profile.controlURL = u"https://controlplane.example"_s;
    profile.suffixes = {u".work.ts.net"_s};
    profile.ipRoutes = {u"10.0.0.0/8"_s};
    profile.stateDir = u"/srv/korvane/work"_s;
    profile.socket = u"/run/korvane/work.sock"_s;
    profile.httpProxy = u"127.0.0.1:43110"_s;
    profile.socks5Proxy = u"127.0.0.1:43111"_s;
    profile.port = 43400;
    return profile;
}

} // namespace

// Lets the alias travel through the test table, which stores its cells as QVariant. The macro
// specialises a Qt template, so it has to stand outside the unnamed namespace, and before the
// first use of Change as a column type.
Q_DECLARE_METATYPE(Change)

class TestKorvaneProfileRoutingSignature : public QObject {
    Q_OBJECT

private slots:
    void editsOfTheSameProfile_data();
    void editsOfTheSameProfile();
    void newAndRenamedProfilesAlwaysNeedARestart();
};

void TestKorvaneProfileRoutingSignature::editsOfTheSameProfile_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("restart");

    // The control row: two equal profiles under one name give false, so a true further down must
    // come from the changed field.
    QTest::newRow("nothing") << Change([](KorvaneEditableProfile&) { }) << false;
    QTest::newRow("display name") << Change([](KorvaneEditableProfile& p) { p.displayName = u"Office"_s; }) << false;
    QTest::newRow("icon") << Change([](KorvaneEditableProfile& p) { p.icon = u"house.fill"_s; }) << false;
    QTest::newRow("colour") << Change([](KorvaneEditableProfile& p) { p.color = u"blue"_s; }) << false;
    QTest::newRow("auth key variable") << Change([](KorvaneEditableProfile& p) { p.authKeyEnv.clear(); }) << false;
    QTest::newRow("control URL") << Change([](KorvaneEditableProfile& p) { p.controlURL.clear(); }) << false;

    // From here on each change must give true. A new routing field needs a row of its own here, as
    // nothing in this test finds unlisted fields.
    QTest::newRow("backend") << Change([](KorvaneEditableProfile& p) { p.backend = u"tailscaled"_s; }) << true;
    QTest::newRow("hostname") << Change([](KorvaneEditableProfile& p) { p.hostname = u"work2"_s; }) << true;
    QTest::newRow("suffix added") << Change([](KorvaneEditableProfile& p) { p.suffixes.append(u".corp"_s); }) << true;
    QTest::newRow("suffix order") << Change([](KorvaneEditableProfile& p) { p.suffixes.prepend(u".corp"_s); }) << true;
    QTest::newRow("match root") << Change([](KorvaneEditableProfile& p) { p.matchRoot = true; }) << true;
    QTest::newRow("accept routes") << Change([](KorvaneEditableProfile& p) { p.acceptRoutes = true; }) << true;
    QTest::newRow("IP routes") << Change([](KorvaneEditableProfile& p) { p.ipRoutes.clear(); }) << true;
    QTest::newRow("state folder") << Change([](KorvaneEditableProfile& p) { p.stateDir += u"2"_s; }) << true;
    QTest::newRow("socket") << Change([](KorvaneEditableProfile& p) { p.socket.clear(); }) << true;
    QTest::newRow("HTTP proxy") << Change([](KorvaneEditableProfile& p) { p.httpProxy = u"127.0.0.1:43120"_s; }) << true;
    QTest::newRow("SOCKS5 proxy") << Change([](KorvaneEditableProfile& p) { p.socks5Proxy = u"127.0.0.1:43121"_s; })
                                  << true;
    QTest::newRow("UDP port") << Change([](KorvaneEditableProfile& p) { p.port = 43401; }) << true;
}

void TestKorvaneProfileRoutingSignature::editsOfTheSameProfile()
{
    QFETCH(Change, change);
    QFETCH(bool, restart);
    const KorvaneEditableProfile saved = savedProfile();
    // The change is made on a copy so that saved keeps the old values. Passing the same name twice
    // leaves the fields as the only possible cause of a restart.
    KorvaneEditableProfile built = saved;
    change(built);
    QCOMPARE(KorvaneProfileRoutingSignature::saveNeedsRouterRestart(u"work"_s, u"work"_s, saved, built), restart);
}

void TestKorvaneProfileRoutingSignature::newAndRenamedProfilesAlwaysNeedARestart()
{
    // The same profile is used on both sides wherever two are passed, so true can only come from
    // the names or from the absent saved profile.
    const KorvaneEditableProfile profile = savedProfile();
    // A new profile.
    QVERIFY(KorvaneProfileRoutingSignature::saveNeedsRouterRestart(std::nullopt, u"work"_s, std::nullopt, profile));
    // An original name that the document no longer holds.
    QVERIFY(KorvaneProfileRoutingSignature::saveNeedsRouterRestart(u"work"_s, u"work"_s, std::nullopt, profile));
    // A change of name, even with identical routing fields; names are compared exactly.
    QVERIFY(KorvaneProfileRoutingSignature::saveNeedsRouterRestart(u"work"_s, u"office"_s, profile, profile));
    QVERIFY(KorvaneProfileRoutingSignature::saveNeedsRouterRestart(u"work"_s, u"Work"_s, profile, profile));
}

KORVANE_TEST_MAIN(TestKorvaneProfileRoutingSignature)
#include "tst_KorvaneProfileRoutingSignature.moc"
