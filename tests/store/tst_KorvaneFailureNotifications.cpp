/*
 * Checks which desktop notifications follow from a change between two snapshots of service,
 * profiles, tunnels and publications. The table-driven test passes both snapshots straight to the
 * stateless comparison, while the notifier tests feed snapshots one after another to an object
 * that remembers the last one. A recording sink collects what the notifier posts, so the order of
 * observe() calls decides each result: the first sets the baseline and each later one is judged
 * against its predecessor.
 */
#include "KorvaneFailureNotifications.h"
#include "KorvaneFailureNotifier.h"
#include "KorvaneStoreTestData.h"
#include "KorvaneTestMain.h"

using namespace Qt::StringLiterals;
using namespace KorvaneStoreTestData;
using Kind = KorvaneDesktopNotification::Kind;
using Snapshot = KorvaneNotificationSnapshot;
using Notifications = QList<KorvaneDesktopNotification>;

namespace {

// Keeps posts in arrival order instead of showing them. Each test holds its own shared pointer to
// the sink, so it can read the list while the notifier is still using it.
class RecordingSink final : public KorvaneNotificationSink {
public:
    void post(const KorvaneDesktopNotification& notification) override { posted.append(notification); }
    Notifications posted;
};

// Online and not busy unless told otherwise, so a row spells out only the lists it changes. The
// busy flag comes last, which is why a busy snapshot without items needs three empty lists first.
Snapshot online(QList<KorvaneProfile> profiles = {}, QList<KorvaneTunnel> tunnels = {},
                QList<KorvanePublication> publications = {}, bool busy = false)
{
    return Snapshot{KorvaneServiceState::online(), busy, std::move(profiles), std::move(tunnels), std::move(publications)};
}

// Changes the service state but keeps the item lists. The busy flag is overwritten too, so a busy
// snapshot passed in comes out idle unless busy is given again here.
Snapshot withService(Snapshot snapshot, const KorvaneServiceState& service, bool busy = false)
{
    snapshot.service = service;
    snapshot.isBusy = busy;
    return snapshot;
}

// Unlike the three item notifications below, this one carries no settings selection.
const KorvaneDesktopNotification serviceLost{
    Kind::serviceLost, u"Korvane stopped routing"_s,
    u"The Korvane service is no longer answering. Profiles, tunnels, and the local proxies are down."_s, std::nullopt};

// The title and settings selection are fixed for the kind, so a row states only the body, which
// names a single item or gives a count.
KorvaneDesktopNotification login(const QString& body)
{
    return {Kind::profileLogin, u"Korvane needs you to sign in"_s, body, KorvaneSettingsSelection::profiles()};
}

KorvaneDesktopNotification tunnelFailure(const QString& body)
{
    return {Kind::tunnelFailure, u"A Korvane tunnel failed"_s, body, KorvaneSettingsSelection::tunnels()};
}

KorvaneDesktopNotification publicationFailure(const QString& body)
{
    return {Kind::publicationFailure, u"A Korvane publication stopped"_s, body, KorvaneSettingsSelection::publications()};
}

} // namespace

class TestKorvaneFailureNotifications : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs this with transitions() through the _data suffix and runs that slot once for
    // each row.
    void transitions_data();
    void transitions();
    void kindRawValues();
    void notifierFirstSnapshotSetsBaseline();
    void notifierRecordsWhileVisible();
    void notifierIgnoresEqualSnapshot();
    void notifierNeedsOnlineBeforeNotifyingAgain();
};

void TestKorvaneFailureNotifications::transitions_data()
{
    // QFETCH looks columns up by these names and types, so a rename or type change here must be
    // repeated in transitions().
    QTest::addColumn<Snapshot>("previous");
    QTest::addColumn<Snapshot>("current");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<Notifications>("expected");

    const auto home = profile(u"home"_s, true, u"Running"_s, u"Home"_s);
    auto homeNeedsLogin = profile(u"home"_s, false, u"NeedsLogin"_s, u"Home"_s);
    const auto lab = profile(u"lab"_s, true, u"Running"_s, u"  "_s);
    // The padding around the state must be ignored for this to count as a login need. The blank
    // display name makes the expected body use "lab" instead.
    const auto labNeedsAuth = profile(u"lab"_s, false, u" NeedsMachineAuth\n"_s, u"  "_s);

    QTest::newRow("profile needs login")
        << online({home}) << online({homeNeedsLogin}) << false
        << Notifications{login(u"Home is not connected: Tailscale needs an interactive login."_s)};
    QTest::newRow("blank-padded machine auth, label falls back to name")
        << online({lab}) << online({labNeedsAuth}) << false
        << Notifications{login(u"lab is not connected: Tailscale needs an interactive login."_s)};
    // Two profiles starting to need a login in the same step give one notification with a count,
    // not one for each profile.
    QTest::newRow("two profiles count")
        << online({home, lab}) << online({homeNeedsLogin, labNeedsAuth}) << false
        << Notifications{login(u"2 profiles need an interactive login."_s)};
    QTest::newRow("visible posts nothing") << online({home}) << online({homeNeedsLogin}) << true << Notifications{};

    const auto web = tunnel(u"web"_s, u"listening"_s);
    const auto db = tunnel(u"db"_s, u"listening"_s);
    QTest::newRow("one tunnel")
        << online({}, {web}) << online({}, {tunnel(u"web"_s, u"error"_s)}) << false
        << Notifications{tunnelFailure(u"web stopped with an error, so its local port is no longer forwarding."_s)};
    // The tunnel db still reads "listening", but its new non-blank last error makes it a failure
    // as well, so the count is 2.
    QTest::newRow("two tunnels share one notification")
        << online({}, {web, db}) << online({}, {tunnel(u"web"_s, u"error"_s), tunnel(u"db"_s, u"listening"_s, u"refused"_s)})
        << false << Notifications{tunnelFailure(u"2 tunnels stopped with an error."_s)};
    // Three reasons for silence in one row: web had already failed and only its error text
    // changed, db is disabled, and "new" has no earlier state to compare with.
    QTest::newRow("tunnel failing already, new or disabled")
        << online({}, {tunnel(u"web"_s, u"error"_s), db})
        << online({}, {tunnel(u"web"_s, u"error"_s, u"still"_s), tunnel(u"db"_s, u"error"_s, {}, true),
                       tunnel(u"new"_s, u"error"_s)})
        << false << Notifications{};
    QTest::newRow("tunnel blank last error is not a failure here")
        << online({}, {web}) << online({}, {tunnel(u"web"_s, u"listening"_s, u"  "_s)}) << false << Notifications{};
    // Items missing from the previous snapshot have no healthy state to fall from, so their first
    // appearance as failed stays silent.
    QTest::newRow("nothing before: no item notifies")
        << online() << online({homeNeedsLogin}, {tunnel(u"web"_s, u"error"_s)}) << false << Notifications{};

    const auto docs = publication(u"docs"_s, u"listening"_s);
    QTest::newRow("publication")
        << online({}, {}, {docs}) << online({}, {}, {publication(u"docs"_s, u"error"_s)}) << false
        << Notifications{publicationFailure(u"docs stopped with an error and is no longer reachable from its tailnet."_s)};
    // The blocked state outweighs the non-blank last error, which alone would make a listening
    // tunnel count as failed.
    QTest::newRow("blocked publication never notifies")
        << online({}, {}, {docs}) << online({}, {}, {publication(u"docs"_s, u"blocked"_s, u"funnel"_s)}) << false
        << Notifications{};

    // The lists are compared element by element, so this fixes the order too: login first, then
    // tunnel, then publication.
    QTest::newRow("all three kinds in order")
        << online({home}, {web}, {docs})
        << online({homeNeedsLogin}, {tunnel(u"web"_s, u"error"_s)}, {publication(u"docs"_s, u"error"_s)}) << false
        << Notifications{login(u"Home is not connected: Tailscale needs an interactive login."_s),
                         tunnelFailure(u"web stopped with an error, so its local port is no longer forwarding."_s),
                         publicationFailure(u"docs stopped with an error and is no longer reachable from its tailnet."_s)};

    QTest::newRow("service lost") << online({home}) << withService(online({home}), KorvaneServiceState::offline())
                                  << false << Notifications{serviceLost};
    QTest::newRow("service error") << online() << withService(online(), KorvaneServiceState::error(u"gone"_s)) << false
                                   << Notifications{serviceLost};
    // Busy in either snapshot silences the loss of the service: here the current one is busy, in
    // the next row the previous one.
    QTest::newRow("service lost while busy")
        << online() << withService(online(), KorvaneServiceState::offline(), true) << false << Notifications{};
    QTest::newRow("busy before") << online({}, {}, {}, true) << withService(online(), KorvaneServiceState::offline())
                                 << false << Notifications{};
    QTest::newRow("starting") << online() << withService(online(), KorvaneServiceState::starting()) << false
                              << Notifications{};
    // Item changes count only when the service was online before as well, so a login need first
    // seen on recovery is not announced.
    QTest::newRow("error back to online with login needed")
        << withService(online({home}), KorvaneServiceState::error(u"x"_s)) << online({homeNeedsLogin}) << false
        << Notifications{};
    // Being busy silences item failures too, not just the loss of the service.
    QTest::newRow("online but busy") << online({home}) << online({homeNeedsLogin}, {}, {}, true) << false
                                     << Notifications{};
}

void TestKorvaneFailureNotifications::transitions()
{
    QFETCH(Snapshot, previous);
    QFETCH(Snapshot, current);
    QFETCH(bool, visible);
    QFETCH(Notifications, expected);
    QCOMPARE(KorvaneFailureNotifications::notifications(previous, current, visible), expected);
}

void TestKorvaneFailureNotifications::kindRawValues()
{
    // The loop below covers only the four listed strings, so this count makes a newly added kind
    // fail the test until its string is added.
    QCOMPARE(KorvaneDesktopNotification::allKinds().size(), 4);
    const QStringList raw = {u"service-lost"_s, u"profile-login"_s, u"tunnel-error"_s, u"publication-error"_s};
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const Kind kind = KorvaneDesktopNotification::allKinds().at(i);
        QCOMPARE(KorvaneDesktopNotification::rawValue(kind), raw.at(i));
        QCOMPARE(KorvaneDesktopNotification::kindFromRawValue(raw.at(i)), std::optional(kind));
    }
    // Lookup takes the exact raw string: neither the enumerator's spelling nor a different letter
    // case of "tunnel-error" matches.
    QCOMPARE(KorvaneDesktopNotification::kindFromRawValue(u"tunnelFailure"_s), std::nullopt);
    QCOMPARE(KorvaneDesktopNotification::kindFromRawValue(u"Tunnel-Error"_s), std::nullopt);
}

// Without an earlier snapshot there is no transition to judge, so even a service already in error
// is only remembered.
void TestKorvaneFailureNotifications::notifierFirstSnapshotSetsBaseline()
{
    auto sink = std::make_shared<RecordingSink>();
    KorvaneFailureNotifier notifier(sink);
    // Whatever the first snapshot shows, it posts nothing.
    notifier.observe(withService(online(), KorvaneServiceState::error(u"down"_s)));
    QVERIFY(sink->posted.isEmpty());
    QVERIFY(notifier.previous().has_value());
}

void TestKorvaneFailureNotifications::notifierRecordsWhileVisible()
{
    auto sink = std::make_shared<RecordingSink>();
    KorvaneFailureNotifier notifier(sink);
    bool visible = true;
    notifier.isAppVisible = [&visible] { return visible; };
    notifier.observe(online());
    notifier.observe(withService(online(), KorvaneServiceState::offline()));
    QVERIFY(sink->posted.isEmpty());
    // The change happened while visible and is not reported later.
    visible = false;
    // This equals the snapshot recorded while visible. Had that one not been stored, the
    // comparison would still start from online and post the loss late.
    notifier.observe(withService(online(), KorvaneServiceState::offline()));
    QVERIFY(sink->posted.isEmpty());
}

void TestKorvaneFailureNotifications::notifierIgnoresEqualSnapshot()
{
    auto sink = std::make_shared<RecordingSink>();
    KorvaneFailureNotifier notifier(sink);
    int asked = 0;
    notifier.isAppVisible = [&asked] {
        ++asked;
        return false;
    };
    notifier.observe(online());
    notifier.observe(online());
    // The first snapshot only sets the baseline and the second equals it, so neither gets as far
    // as asking about visibility.
    QCOMPARE(asked, 0);
    notifier.observe(withService(online(), KorvaneServiceState::offline()));
    QCOMPARE(asked, 1);
    QCOMPARE(sink->posted, Notifications{serviceLost});
}

// Only a step from online to a failure posts. The visibility callback is left unset here, and
// posts are still expected.
void TestKorvaneFailureNotifications::notifierNeedsOnlineBeforeNotifyingAgain()
{
    auto sink = std::make_shared<RecordingSink>();
    KorvaneFailureNotifier notifier(sink);
    const auto home = profile(u"home"_s, true, u"Running"_s);
    const auto homeNeedsLogin = profile(u"home"_s, false, u"NeedsLogin"_s);
    notifier.observe(online({home}));
    notifier.observe(withService(online({home}), KorvaneServiceState::error(u"down"_s)));
    // The error text differs, so this is a new snapshot, but the service was already down and the
    // loss is not posted twice.
    notifier.observe(withService(online({home}), KorvaneServiceState::error(u"still down"_s)));
    notifier.observe(online({homeNeedsLogin}));
    QCOMPARE(sink->posted, Notifications{serviceLost});
    // From online on, the next failure is reported again.
    notifier.observe(online({home}));
    // Both this snapshot and the one before are online, so the login need is now a real transition
    // and becomes the second post.
    notifier.observe(online({homeNeedsLogin}));
    QCOMPARE(sink->posted.size(), 2);
    QCOMPARE(sink->posted.last().kind, Kind::profileLogin);
}

KORVANE_TEST_MAIN(TestKorvaneFailureNotifications)
#include "tst_KorvaneFailureNotifications.moc"
