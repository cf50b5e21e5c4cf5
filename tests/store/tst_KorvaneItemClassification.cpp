/*
 * Tables of hand-built profiles, tunnels and publications go through the classification functions,
 * which must agree on what counts as failing, settling or healthy. Each data function fills named
 * columns, and the test function of the same name fetches a row and compares the results with the
 * expected columns. The first table classifies a single item per row, the second turns a service
 * state plus items into a menu bar icon, and the third checks the exact text of the start-up
 * summary. Rows share no state, so each can run alone.
 */
#include "KorvaneItemClassification.h"
#include "KorvaneStoreTestData.h"
#include "KorvaneTestMain.h"

using namespace Qt::StringLiterals;
using namespace KorvaneStoreTestData;
namespace Classification = KorvaneItemClassification;

using Profiles = QList<KorvaneProfile>;
using Tunnels = QList<KorvaneTunnel>;
using Publications = QList<KorvanePublication>;

class TestKorvaneItemClassification : public QObject {
    Q_OBJECT

private slots:
    void items_data();
    void items();
    void menuBarIcon_data();
    void menuBarIcon();
    void startupStateFields_data();
    void startupStateFields();
};

// Profiles fail unless something excuses them, while tunnels and publications fail only on an
// exact "error" state or a last error, and not when disabled or blocked.
void TestKorvaneItemClassification::items_data()
{
    // One item at a time; the expected (failing, settling) pair.
    QTest::addColumn<Profiles>("profiles");
    QTest::addColumn<Tunnels>("tunnels");
    QTest::addColumn<Publications>("publications");
    QTest::addColumn<bool>("failing");
    QTest::addColumn<bool>("settling");

    const auto p = [](const KorvaneProfile& value) { return Profiles{value}; };
    // Readiness is decided before the backend state: this profile is ready, so "NeedsLogin" makes
    // it neither failing nor settling.
    QTest::newRow("profile ok") << p(profile(u"a"_s, true, u"NeedsLogin"_s)) << Tunnels{} << Publications{} << false << false;
    QTest::newRow("profile without backend state settles") << p(profile(u"a"_s, false)) << Tunnels{} << Publications{} << false << true;
    QTest::newRow("profile NoState settles") << p(profile(u"a"_s, false, u"NoState"_s)) << Tunnels{} << Publications{} << false << true;
    QTest::newRow("profile Starting settles") << p(profile(u"a"_s, false, u"Starting"_s)) << Tunnels{} << Publications{} << false << true;
    QTest::newRow("profile NeedsLogin fails") << p(profile(u"a"_s, false, u"NeedsLogin"_s)) << Tunnels{} << Publications{} << true << false;
    // Only the exact spelling "Starting" settles. The lower-case form falls through to failing, as
    // any state outside the settling ones tested above does here with "NeedsLogin".
    QTest::newRow("profile state compared exactly") << p(profile(u"a"_s, false, u"starting"_s)) << Tunnels{} << Publications{} << true << false;

    QTest::newRow("tunnel error") << Profiles{} << Tunnels{tunnel(u"t"_s, u"error"_s)} << Publications{} << true << false;
    // For a tunnel a last error of a single space is enough to fail it, although it is listening.
    // A publication's blank last error is ignored, so the two checks can't share one emptiness
    // test.
    QTest::newRow("tunnel blank last error counts") << Profiles{} << Tunnels{tunnel(u"t"_s, u"listening"_s, u" "_s)} << Publications{} << true << false;
    QTest::newRow("disabled tunnel in error") << Profiles{} << Tunnels{tunnel(u"t"_s, u"error"_s, u"x"_s, true)} << Publications{} << false << false;
    // The opposite fallback to profiles: a tunnel state that isn't recognised, here because of its
    // capital, doesn't count as a failure.
    QTest::newRow("tunnel Error is not error") << Profiles{} << Tunnels{tunnel(u"t"_s, u"Error"_s)} << Publications{} << false << false;

    QTest::newRow("publication error") << Profiles{} << Tunnels{} << Publications{publication(u"p"_s, u"error"_s)} << true << false;
    QTest::newRow("publication blank last error does not count")
        << Profiles{} << Tunnels{} << Publications{publication(u"p"_s, u"listening"_s, u" \n"_s)} << false << false;
    QTest::newRow("publication last error") << Profiles{} << Tunnels{} << Publications{publication(u"p"_s, u"listening"_s, u"gone"_s)} << true << false;
    // Blocked is a condition of its own, so the last error that comes with it must not raise
    // attention.
    QTest::newRow("blocked publication with last error")
        << Profiles{} << Tunnels{} << Publications{publication(u"p"_s, u"blocked"_s, u"funnel"_s)} << false << false;
    QTest::newRow("disabled publication in error")
        << Profiles{} << Tunnels{} << Publications{publication(u"p"_s, u"error"_s, {}, true)} << false << false;
}

void TestKorvaneItemClassification::items()
{
    QFETCH(Profiles, profiles);
    QFETCH(Tunnels, tunnels);
    QFETCH(Publications, publications);
    QFETCH(bool, failing);
    QFETCH(bool, settling);
    QCOMPARE(Classification::needsAttention(profiles, tunnels, publications), failing);
    QCOMPARE(Classification::profilesSettling(profiles), settling);
    // The start-up summary counts the same items as failing.
    const QString fields = Classification::startupStateFields(u"online"_s, profiles, tunnels, publications);
    // The pattern matches the failed count of all three kinds, so the "tunnel error" row finds it
    // once, in tunnels_failed=1. This works only while a row holds at most one item: two failing
    // tunnels would read _failed=2 and match nothing.
    const int failedCount = fields.count(u"_failed=1"_s);
    QCOMPARE(failedCount, failing ? 1 : 0);
}

void TestKorvaneItemClassification::menuBarIcon_data()
{
    QTest::addColumn<KorvaneServiceState>("service");
    QTest::addColumn<Profiles>("profiles");
    QTest::addColumn<Tunnels>("tunnels");
    QTest::addColumn<Publications>("publications");
    QTest::addColumn<KorvaneMenuBarIcon>("icon");

    const auto online = KorvaneServiceState::online();
    const Profiles ready{profile(u"a"_s, true)};
    const Profiles settlingProfile{profile(u"a"_s, false)};
    QTest::newRow("starting") << KorvaneServiceState::starting() << Profiles{} << Tunnels{} << Publications{} << KorvaneMenuBarIcon::busy;
    // The service state is settled first: an offline service stays idle even though this profile
    // would count as failing.
    QTest::newRow("offline with failures") << KorvaneServiceState::offline() << Profiles{profile(u"a"_s, false, u"NeedsLogin"_s)}
                                           << Tunnels{} << Publications{} << KorvaneMenuBarIcon::idle;
    QTest::newRow("error") << KorvaneServiceState::error(u"x"_s) << ready << Tunnels{} << Publications{} << KorvaneMenuBarIcon::error;
    // Without a profile the icon is idle before tunnels are looked at, although needsAttention()
    // is true for the same tunnel with no profiles.
    QTest::newRow("online without profiles") << online << Profiles{} << Tunnels{tunnel(u"t"_s, u"error"_s)} << Publications{}
                                             << KorvaneMenuBarIcon::idle;
    QTest::newRow("online ready") << online << ready << Tunnels{} << Publications{} << KorvaneMenuBarIcon::live;
    QTest::newRow("online settling") << online << settlingProfile << Tunnels{} << Publications{} << KorvaneMenuBarIcon::busy;
    // Both conditions hold here, the profile settling and the tunnel failing, so the row fixes
    // their order.
    QTest::newRow("attention wins over settling")
        << online << settlingProfile << Tunnels{tunnel(u"t"_s, u"error"_s)} << Publications{} << KorvaneMenuBarIcon::attention;
    QTest::newRow("disabled tunnel and blocked publication stay live")
        << online << ready << Tunnels{tunnel(u"t"_s, u"error"_s, {}, true)}
        << Publications{publication(u"p"_s, u"blocked"_s, u"no funnel"_s)} << KorvaneMenuBarIcon::live;
    QTest::newRow("profile needing login") << online << Profiles{profile(u"a"_s, false, u"NeedsLogin"_s)} << Tunnels{}
                                           << Publications{} << KorvaneMenuBarIcon::attention;
}

void TestKorvaneItemClassification::menuBarIcon()
{
    QFETCH(KorvaneServiceState, service);
    QFETCH(Profiles, profiles);
    QFETCH(Tunnels, tunnels);
    QFETCH(Publications, publications);
    QFETCH(KorvaneMenuBarIcon, icon);
    QCOMPARE(Classification::menuBarIcon(service, profiles, tunnels, publications), icon);
    // Pulsing must go with the busy icon alone, so it is derived from the expected icon instead of
    // having a column that could drift from it.
    QCOMPARE(Classification::pulses(service, profiles, tunnels, publications), icon == KorvaneMenuBarIcon::busy);
}

void TestKorvaneItemClassification::startupStateFields_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<Profiles>("profiles");
    QTest::addColumn<Tunnels>("tunnels");
    QTest::addColumn<Publications>("publications");
    QTest::addColumn<QString>("fields");

    QTest::newRow("nothing") << u"offline"_s << Profiles{} << Tunnels{} << Publications{}
                             << u"service=offline profiles_ready=0 profiles_starting=0 profiles_failed=0 tunnels_ready=0 "
                                "tunnels_starting=0 tunnels_disabled=0 tunnels_failed=0 publications_ready=0 "
                                "publications_starting=0 publications_disabled=0 publications_failed=0 "
                                "publications_blocked=0"_s;
    // Every item lands in exactly one count. Disabled comes first: t3 is in error and p6 blocked,
    // yet both count as disabled, giving publications_disabled=2 with p3. A last error outranks
    // listening, so t4 is failed, while the blank one leaves p1 ready. The six publications add up
    // as 1+1+2+1+1.
    QTest::newRow("one of each kind")
        << u"online"_s
        << Profiles{profile(u"a"_s, true), profile(u"b"_s, false, u"NeedsLogin"_s), profile(u"c"_s, false)}
        << Tunnels{tunnel(u"t1"_s, u"listening"_s), tunnel(u"t2"_s, u"starting"_s), tunnel(u"t3"_s, u"error"_s, {}, true),
                   tunnel(u"t4"_s, u"listening"_s, u"refused"_s)}
        << Publications{publication(u"p1"_s, u"listening"_s, u" "_s), publication(u"p2"_s, u"starting"_s),
                        publication(u"p3"_s, u"stopped"_s, {}, true), publication(u"p4"_s, u"error"_s),
                        publication(u"p5"_s, u"blocked"_s, u"no funnel"_s), publication(u"p6"_s, u"blocked"_s, {}, true)}
        << u"service=online profiles_ready=1 profiles_starting=1 profiles_failed=1 tunnels_ready=1 tunnels_starting=1 "
           "tunnels_disabled=1 tunnels_failed=1 publications_ready=1 publications_starting=1 publications_disabled=2 "
           "publications_failed=1 publications_blocked=1"_s;
}

void TestKorvaneItemClassification::startupStateFields()
{
    QFETCH(QString, service);
    QFETCH(Profiles, profiles);
    QFETCH(Tunnels, tunnels);
    QFETCH(Publications, publications);
    QFETCH(QString, fields);
    // The whole string is compared, so field order, names and single spaces are part of what is
    // tested.
    QCOMPARE(Classification::startupStateFields(service, profiles, tunnels, publications), fields);
}

// The .moc include below is needed because the Q_OBJECT class is declared in this source file and
// not in a header.
KORVANE_TEST_MAIN(TestKorvaneItemClassification)
#include "tst_KorvaneItemClassification.moc"
