// The popover's content on a store of fakes: header, banner, profiles section, footer and the
// commands they hand out.

#include "KorvaneActiveProfilesView.h"
#include "KorvaneFooterButton.h"
#include "KorvaneLabel.h"
#include "KorvaneMenuFooter.h"
#include "KorvaneMenuHeader.h"
#include "KorvaneMenuPresentation.h"
#include "KorvaneMenuView.h"
#include "KorvaneHealthMetric.h"
#include "KorvaneProfileColumn.h"
#include "KorvaneProfileConnectionTest.h"
#include "KorvaneProfileHealthBar.h"
#include "KorvaneProfilesHeaderRow.h"
#include "KorvaneProminentButton.h"
#include "KorvaneStatusBadge.h"
#include "KorvaneStoreFakes.h"
#include "KorvaneStoreTestAccess.h"
#include "KorvaneTestMain.h"
#include "KorvaneUrlOpener.h"
#include "KorvaneServiceErrorBanner.h"
#include "KorvaneWarningBanner.h"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace KorvaneStoreFakes;
using Access = KorvaneStoreTestAccess;
using Role = KorvaneLook::Role;

namespace {

// Builds a profile whose id and name are the same string. An empty display name falls back to that
// name, so profile(u"one"_s) is also displayed as "one". Status, backend and hostname keep their
// defaults, and a test that depends on them sets them on the returned value.
KorvaneProfile profile(const QString& name, const QString& displayName = {}, const QStringList& suffixes = {})
{
    KorvaneProfile value;
    value.id = value.name = name;
    value.displayName = displayName.isEmpty() ? name : displayName;
    value.suffixes = suffixes;
    return value;
}

// Stands in for both kinds of panel by writing its name to a list instead of opening a window. The
// list is held by reference and shared with the fixture's menu actions, so one list gives the
// order across actions and panels. It must outlive the panel.
class RecordingPanel final : public KorvaneNewProfilePresenting, public KorvaneDiagnosticsPresenting {
public:
    explicit RecordingPanel(QStringList& calls, QString name) : m_calls(calls), m_name(std::move(name)) { }
    void present(KorvaneStore&) override { m_calls.append(m_name); }

private:
    QStringList& m_calls;
    QString m_name;
};

// The view on a fake store, with each command it hands out logged in calls. Member order matters:
// the view is built from raw pointers to the store and the presentation and is declared last, so
// it is destroyed before either of them. The action lambdas capture this, so a fixture has to stay
// where it was constructed.
struct Fixture {
    Harness harness;
    QStringList calls;
    KorvaneMenuPresentation presentation;
    std::unique_ptr<KorvaneMenuView> view;

    Fixture()
    {
        // Has to come first, because the view below takes the store pointer from the harness.
        harness.build();
        KorvaneMenuActions actions;
        actions.dismissMenu = [this] { calls.append(u"dismiss"_s); };
        actions.openSettings = [this] { calls.append(u"openSettings"_s); };
        // The chosen section is dropped and only the fact of the call is kept. No test here
        // expects "section", so a stray call would fail the exact comparisons of calls.
        actions.openSettingsSection = [this](const KorvaneSettingsSelection&) { calls.append(u"section"_s); };
        actions.requestQuit = [this] { calls.append(u"requestQuit"_s); };
        KorvanePresenters presenters;
        presenters.newProfile = std::make_shared<RecordingPanel>(calls, u"newProfile"_s);
        presenters.diagnostics = std::make_shared<RecordingPanel>(calls, u"diagnostics"_s);
        view = std::make_unique<KorvaneMenuView>(harness.store.get(), &presentation, actions, presenters);
    }
    KorvaneStore& store() { return *harness.store; }
    // Call this after changing the store through Access and before reading a widget. Pending work
    // runs first, then the view is brought up to date explicitly, so that the checks see the state
    // just set.
    void settle()
    {
        Harness::settle();
        view->updateFromStore();
    }
};

} // namespace

// Makes the type usable as a data column in emptyStateTakesTheContentWidth_data(). The macro
// specialises a Qt template, so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(std::optional<QList<KorvaneProfile>>)

class TestKorvaneMenuView : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and after each data row, when the locals of that
    // run, fixtures included, are already destroyed.
    void cleanup()
    {
        // The store's cancelled sleeps end on a later turn of the event loop.
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    void headerFollowsTheState_data();
    void headerFollowsTheState();
    void headerButtonRunsTheStatusAction();
    void bannerOnlyWhileInError();
    void profilesInDisplayOrderAndRowsKeptById();
    void profileRowColumns_data();
    void profileRowColumns();
    void longTextsStayOnOneLine();
    void profileStatusWordsAgree_data();
    void profileStatusWordsAgree();
    void emptyStateClosesThePopoverBeforeTheWizard();
    void emptyStateTakesTheContentWidth_data();
    void emptyStateTakesTheContentWidth();
    void footerCommands();
    void footerDependsOnTheService();
    void copyPACFollowsTheConfiguration();
    void captionRow();
    void naturalHeightIsTheWholeColumn();
};

// Each row gives the three inputs, then what the header must show for them. A waiting restart
// outranks the service state: online and offline both turn orange with "Restart to apply". A
// restart in progress changes neither words nor colour, only whether the button is enabled.
void TestKorvaneMenuView::headerFollowsTheState_data()
{
    QTest::addColumn<KorvaneServiceState>("service");
    QTest::addColumn<bool>("needsRestart");
    QTest::addColumn<bool>("restarting");
    // The role travels as an int and is cast back in the test, which spares the enum a metatype
    // declaration.
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<bool>("enabled");
    const QString restart = u"Restart Korvane"_s;
    const QString refresh = u"Refresh Korvane status"_s;
    const QString apply = u"Restart now to apply your changes"_s;
    QTest::newRow("offline") << KorvaneServiceState::offline() << false << false << int(Role::secondary)
                             << u"Offline"_s << u"power"_s << restart << true;
    QTest::newRow("error") << KorvaneServiceState::error(u"gone"_s) << false << false << int(Role::red) << u"Error"_s
                           << u"power"_s << restart << true;
    QTest::newRow("starting") << KorvaneServiceState::starting() << false << false << int(Role::orange)
                              << u"Starting"_s << u"arrow.clockwise"_s << refresh << true;
    QTest::newRow("online") << KorvaneServiceState::online() << false << false << int(Role::green) << u"Online"_s
                            << u"arrow.clockwise"_s << refresh << true;
    QTest::newRow("online, settings waiting") << KorvaneServiceState::online() << true << false << int(Role::orange)
                                              << u"Restart to apply"_s << u"arrow.triangle.2.circlepath"_s << apply
                                              << true;
    QTest::newRow("offline, settings waiting") << KorvaneServiceState::offline() << true << false
                                               << int(Role::orange) << u"Restart to apply"_s
                                               << u"arrow.triangle.2.circlepath"_s << apply << true;
    // Same inputs as the "offline" row apart from the restarting flag, so the disabled button can
    // only come from that flag.
    QTest::newRow("restarting") << KorvaneServiceState::offline() << false << true << int(Role::secondary)
                                << u"Offline"_s << u"power"_s << restart << false;
}

void TestKorvaneMenuView::headerFollowsTheState()
{
    QFETCH(KorvaneServiceState, service);
    QFETCH(bool, needsRestart);
    QFETCH(bool, restarting);
    QFETCH(int, role);
    QFETCH(QString, title);
    QFETCH(QString, symbol);
    QFETCH(QString, toolTip);
    QFETCH(bool, enabled);
    Fixture f;
    Access::setServiceState(f.store(), service);
    Access::setRouterNeedsRestart(f.store(), needsRestart);
    Access::setIsRestartingRouter(f.store(), restarting);
    f.settle();
    KorvaneMenuHeader* header = f.view->header();
    // The expected colour is resolved from the header's own palette, so the comparison holds under
    // whatever palette the platform supplies.
    const auto colors = KorvaneLook::colors(header->palette());
    const QColor expected = KorvaneLook::color(colors, Role(role));
    QCOMPARE(header->dotColor(), expected);
    QCOMPARE(header->titleLabel()->textColor(), expected);
    QCOMPARE(header->titleLabel()->plainText(), title);
    QCOMPARE(header->statusButton()->symbol(), symbol);
    QCOMPARE(header->statusButton()->toolTip(), toolTip);
    // The accessible name has to follow the tool tip through every state, so that a screen reader
    // announces the action the button would run now.
    QCOMPARE(header->statusButton()->accessibleName(), toolTip);
    QCOMPARE(header->statusButton()->isEnabled(), enabled);
}

// The same button has two meanings depending on the service state. Each case gets its own fixture,
// because the first click leaves the store marked as restarting, which would spoil the second
// case.
void TestKorvaneMenuView::headerButtonRunsTheStatusAction()
{
    // Offline: the click restarts the service.
    {
        Fixture f;
        // Shows that the flag starts out false, so the true value after the click is the click's
        // doing.
        QVERIFY(!f.store().isRestartingRouter());
        QTest::mouseClick(f.view->header()->statusButton(), Qt::LeftButton);
        QVERIFY(f.store().isRestartingRouter());
    }
    // Starting: the click refreshes.
    {
        Fixture f;
        Access::setServiceState(f.store(), KorvaneServiceState::starting());
        f.settle();
        // Setting up and settling may already have read the profiles, so the count is taken just
        // before the click and only an increase is expected.
        const int reads = f.harness.api->profiles.calls;
        QTest::mouseClick(f.view->header()->statusButton(), Qt::LeftButton);
        QVERIFY(!f.store().isRestartingRouter());
        // The read need not have happened when the click returns. QTRY_VERIFY keeps the event loop
        // running until the count rises or its timeout passes.
        QTRY_VERIFY(f.harness.api->profiles.calls > reads);
    }
}

// Takes one banner through hidden, shown and hidden again. The pointer is fetched once, so the
// test also relies on the view keeping the same banner widget across updates.
void TestKorvaneMenuView::bannerOnlyWhileInError()
{
    Fixture f;
    auto* banner = f.view->serviceErrorBanner();
    QVERIFY(banner->isHidden());
    // The message contains tags and an ampersand on purpose: a label that read it as rich text
    // would swallow the tags, and the text compared below would differ from what was set.
    Access::setServiceState(f.store(), KorvaneServiceState::error(u"<b>exit 1</b> & more"_s));
    f.settle();
    QVERIFY(!banner->isHidden());
    // The first of the lists, above the profiles section.
    auto* lists = f.view->lists()->layout();
    QCOMPARE(lists->indexOf(banner), 0);
    QCOMPARE(lists->indexOf(f.view->profilesSection()), 1);
    // The service's sentence is plain text.
    QCOMPARE(banner->messageLabel()->textFormat(), Qt::PlainText);
    QCOMPARE(banner->messageLabel()->plainText(), u"<b>exit 1</b> & more"_s);
    Access::setServiceState(f.store(), KorvaneServiceState::online());
    f.settle();
    QVERIFY(banner->isHidden());
}

// Checks the sort order first, then that an update reuses the row widgets of profiles that remain.
void TestKorvaneMenuView::profilesInDisplayOrderAndRowsKeptById()
{
    Fixture f;
    // Stored as b, a, corp, c and shown as corp, a, c, b. "Office WORK" comes first although it
    // would be last alphabetically, so the order is more than a plain sort by display name. The
    // two profiles called "alpha" come out as a, then c, and "Beta" follows them despite its
    // capital letter.
    Access::setProfiles(f.store(), {profile(u"b"_s, u"Beta"_s), profile(u"a"_s, u"alpha"_s),
                                    profile(u"corp"_s, u"Office WORK"_s), profile(u"c"_s, u"alpha"_s)});
    f.settle();
    const auto names = [&f] {
        QStringList list;
        for (auto* row : f.view->profilesSection()->rows())
            list.append(row->profile().name);
        return list;
    };
    QCOMPARE(names(), (QStringList{u"corp"_s, u"a"_s, u"c"_s, u"b"_s}));
    // The row's address is kept so that it can be compared after the update.
    auto* beta = f.view->profilesSection()->rows().last();
    // This list is in stored order, not display order: index 0 is b and index 1 is a. The edit
    // therefore marks Beta as ok and removes the first "alpha", leaving corp, c, b on display.
    auto changed = f.store().profiles();
    changed[0].status.ok = true;
    changed.removeAt(1);
    Access::setProfiles(f.store(), changed);
    f.settle();
    QCOMPARE(names(), (QStringList{u"corp"_s, u"c"_s, u"b"_s}));
    // An equal pointer means the row was found again by its profile and updated in place. A
    // rebuilt list could show the same names and still fail here.
    QCOMPARE(f.view->profilesSection()->rows().last(), beta);
    QCOMPARE(beta->statusBadge()->plainText(), u"OK"_s);
}

void TestKorvaneMenuView::profileRowColumns_data()
{
    QTest::addColumn<QStringList>("suffixes");
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("hostname");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("suffixShown");
    QTest::addColumn<QString>("badge"); // empty: no count badge
    QTest::addColumn<QString>("backendShown");
    QTest::addColumn<QString>("hostnameShown");
    QTest::addColumn<QString>("status");
    QTest::newRow("nothing set") << QStringList{} << QString() << QString() << false << u"n/a"_s << QString()
                                 << u"tsnet"_s << u"n/a"_s << u"Issue"_s;
    QTest::newRow("one suffix") << QStringList{u"a.ts.net"_s} << u"tailscaled"_s << u"gw"_s << true << u"a.ts.net"_s
                                << QString() << u"tailscaled"_s << u"gw"_s << u"OK"_s;
    // Only the first suffix is shown and the badge counts the rest: three suffixes give "z.ts.net"
    // and "+2". With one suffix nothing is left over, so there is no badge. The last suffix
    // carries tags to exercise the escaping in the tool tip.
    QTest::newRow("three suffixes") << QStringList{u"z.ts.net"_s, u"a.example"_s, u"<i>m</i>"_s} << u"tsnet"_s
                                    << u"host"_s << true << u"z.ts.net"_s << u"+2"_s << u"tsnet"_s << u"host"_s
                                    << u"OK"_s;
    QTest::newRow("blanks shown as stored") << QStringList{u"  "_s} << u" "_s << u"  "_s << false << u"  "_s
                                            << QString() << u" "_s << u"  "_s << u"Issue"_s;
}

void TestKorvaneMenuView::profileRowColumns()
{
    QFETCH(QStringList, suffixes);
    QFETCH(QString, backend);
    QFETCH(QString, hostname);
    QFETCH(bool, ok);
    QFETCH(QString, suffixShown);
    QFETCH(QString, badge);
    QFETCH(QString, backendShown);
    QFETCH(QString, hostnameShown);
    QFETCH(QString, status);
    KorvaneProfile value = profile(u"p"_s, u"P"_s, suffixes);
    value.backend = backend;
    value.hostname = hostname;
    value.status.ok = ok;
    // With the node running, a profile that is not ok reads "Issue". Another state could give
    // "Needs Login" or "Starting" instead, as profileStatusWordsAgree_data() shows.
    value.status.backendState = u"Running"_s;
    KorvaneActiveProfileRow row(value);
    QCOMPARE(row.suffixLabel()->plainText(), suffixShown);
    // The row is never shown in this test, so isVisible() would be false for everything.
    // isHidden() reports only whether the badge itself was hidden.
    QCOMPARE(!row.suffixCountBadge()->isHidden(), !badge.isEmpty());
    if (!badge.isEmpty())
        QCOMPARE(row.suffixCountBadge()->plainText(), badge);
    // The tool tip lists every suffix on its own line, in stored order, as plain text.
    const QString toolTip = row.suffixColumn()->toolTip();
    QCOMPARE(toolTip.isEmpty(), suffixes.isEmpty());
    // Qt renders a tool tip that looks like markup as rich text, so the suffixes have to be in it
    // in escaped form: "<i>m</i>" is looked for as "&lt;i&gt;m&lt;/i&gt;".
    for (const auto& suffix : suffixes)
        QVERIFY2(toolTip.contains(suffix.toHtmlEscaped()), qPrintable(toolTip));
    QCOMPARE(row.backendLabel()->plainText(), backendShown);
    QCOMPARE(row.hostnameLabel()->plainText(), hostnameShown);
    QCOMPARE(row.statusBadge()->plainText(), status);
    QCOMPARE(row.statusBadge()->kind(), ok ? KorvaneStatusBadge::Kind::ok : KorvaneStatusBadge::Kind::warning);
}

// One profile status, every view that words it: the popover's row, the profile column's status
// line, the health bar's status figure and banner, and the connection test's warning. Only a node
// that asks for a login reads "Needs Login" and is offered "Log In"; one that runs with a fault
// (or is stopped) reads "Issue", shows the service's error and is offered "Retry"; one still
// starting reads "Starting" everywhere.
void TestKorvaneMenuView::profileStatusWordsAgree_data()
{
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("backendState");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("badgeKind");
    QTest::addColumn<QString>("bannerTitle"); // empty: no banner
    QTest::addColumn<QString>("bannerMessage");
    QTest::addColumn<QString>("remedy"); // the banner's button
    QTest::addColumn<QString>("testTitle");
    QTest::addColumn<QString>("testMessage");

    using Kind = KorvaneStatusBadge::Kind;
    // The common start of the connection test's messages. Each row adds its own ending, so a row
    // shows only what its status contributes.
    const QString routes = u"Korvane routes lab.corp.ts.net through lab, but lab "_s;
    const QString dns = u"DNS: no upstream resolvers answered"_s;
    const QString notAuthenticated = u"Lab isn't authenticated with its tailnet yet. Log in to connect it."_s;
    QTest::newRow("NeedsLogin") << false << u"NeedsLogin"_s << QString() << u"Needs Login"_s << int(Kind::warning)
                                << u"Login required"_s << notAuthenticated << u"Log In"_s << u"Profile not connected"_s
                                << routes + u"is not connected to its tailnet (NeedsLogin)."_s;
    // The state is trimmed before it is matched and before it is quoted: " NeedsMachineAuth "
    // still asks for a login and appears in the message without blanks. The stored error "Not
    // checked yet." gives way to the login text.
    QTest::newRow("NeedsMachineAuth, blanks around") << false << u" NeedsMachineAuth "_s << u"Not checked yet."_s
                                                     << u"Needs Login"_s << int(Kind::warning) << u"Login required"_s
                                                     << notAuthenticated << u"Log In"_s << u"Profile not connected"_s
                                                     << routes + u"is not connected to its tailnet (NeedsMachineAuth)."_s;
    // The DNS error has no full stop of its own. The banner shows it as it is, while the test's
    // message closes the sentence with one.
    QTest::newRow("running with a DNS fault")
        << false << u"Running"_s << dns << u"Issue"_s << int(Kind::warning) << u"Connection Issue"_s << dns
        << u"Retry"_s << u"Connection Issue"_s << routes + u"reports a fault: "_s + dns + u"."_s;
    // Surrounding blanks and the newline are trimmed from the error. It already ends in a full
    // stop, and the test's message must not add a second one.
    QTest::newRow("stopped with an error")
        << false << u"Stopped"_s << u"  tsnet: node stopped.\n"_s << u"Issue"_s << int(Kind::warning)
        << u"Connection Issue"_s << u"tsnet: node stopped."_s << u"Retry"_s << u"Connection Issue"_s
        << routes + u"reports a fault: tsnet: node stopped."_s;
    // Without an error text the banner falls back to a sentence naming the state, and the test's
    // title becomes "Profile not connected" instead of "Connection Issue".
    QTest::newRow("stopped, no error") << false << u"Stopped"_s << QString() << u"Issue"_s << int(Kind::warning)
                                       << u"Connection Issue"_s << u"Lab is not connected to its tailnet (Stopped)."_s
                                       << u"Retry"_s << u"Profile not connected"_s
                                       << routes + u"is not connected to its tailnet (Stopped)."_s;
    // While the node is starting, an error that is already present is held back: no banner
    // appears, the badge is of the offline kind, and the test's message names only the state.
    QTest::newRow("starting") << false << u"Starting"_s << dns << u"Starting"_s << int(Kind::offline) << QString()
                              << QString() << QString() << u"Profile not connected"_s
                              << routes + u"is not connected to its tailnet (Starting)."_s;
    // An empty state counts as starting. As there is no state to quote, the message ends without
    // the parentheses.
    QTest::newRow("no state yet") << false << QString() << u"Not checked yet."_s << u"Starting"_s << int(Kind::offline)
                                  << QString() << QString() << QString() << u"Profile not connected"_s
                                  << routes + u"is not connected to its tailnet."_s;
    QTest::newRow("ok") << true << u"Running"_s << QString() << u"OK"_s << int(Kind::ok) << QString() << QString()
                        << QString() << u"Connection route verified"_s
                        << u"Korvane routes lab.corp.ts.net through lab with no fallback."_s;
}

void TestKorvaneMenuView::profileStatusWordsAgree()
{
    QFETCH(bool, ok);
    QFETCH(QString, backendState);
    QFETCH(QString, error);
    QFETCH(QString, word);
    QFETCH(int, badgeKind);
    QFETCH(QString, bannerTitle);
    QFETCH(QString, bannerMessage);
    QFETCH(QString, remedy);
    QFETCH(QString, testTitle);
    QFETCH(QString, testMessage);
    // No backend is set, which is why the status line below is expected to begin with "tsnet".
    KorvaneProfile value = profile(u"lab"_s, u"Lab"_s, {u".corp.ts.net"_s});
    value.hostname = u"lab"_s;
    value.status.ok = ok;
    value.status.backendState = backendState;
    value.status.error = error;

    // The popover's row.
    KorvaneActiveProfileRow row(value);
    QCOMPARE(row.statusBadge()->plainText(), word);
    QCOMPARE(int(row.statusBadge()->kind()), badgeKind);

    // The profile column.
    QCOMPARE(KorvaneProfileSelectionRow::statusLine(value), u"tsnet \u2022 "_s + word);

    // The health bar.
    Harness harness;
    // The bar works on this store by reference. The harness is declared before the bar and so
    // outlives it.
    KorvaneStore& store = harness.build();
    KorvaneProfileHealthBar bar(store);
    bar.setProfile(value);
    Harness::settle();
    QCOMPARE(bar.statusMetric()->valueLabel()->plainText(), word);
    QCOMPARE(bar.bannerView()->isHidden(), bannerTitle.isEmpty());
    // Passing no test result gives the banner that follows from the status alone. It must equal
    // the one the bar's own widget holds, which ties the static function to what is on screen.
    const std::optional<KorvaneHealthBanner> banner = KorvaneProfileHealthBar::banner(value, std::nullopt);
    QCOMPARE(banner.has_value(), !bannerTitle.isEmpty());
    // Rows without a banner leave its title, message and remedy empty, so there is nothing further
    // to compare for them.
    if (banner) {
        QCOMPARE(bar.bannerView()->banner(), *banner);
        QCOMPARE(banner->title, bannerTitle);
        QCOMPARE(banner->message, bannerMessage);
        QVERIFY(banner->action);
        QCOMPARE(banner->action->title, remedy);
    }

    // The connection test, on a report whose route matched through the profile.
    KorvanePathReport report;
    report.host = u"lab.corp.ts.net"_s;
    report.profile = u"lab"_s;
    // With the route matched through this profile, the verdict turns on the node's status, which
    // is what the rows vary. The state goes in as stored, blanks included.
    report.routeMatched = true;
    report.status = KorvanePathProfileStatus{ok, backendState, std::nullopt};
    const KorvaneProfileTestFeedback verdict = KorvaneProfileConnectionTest::verdict(value, report);
    QCOMPARE(verdict.title, testTitle);
    QCOMPARE(verdict.message, testMessage);
    // A doubtful verdict offers the same remedy as the status does.
    if (!ok) {
        const std::optional<KorvaneHealthBanner> afterTest = KorvaneProfileHealthBar::banner(value, verdict);
        QVERIFY(afterTest && afterTest->action);
        // The starting rows have no banner and hence an empty remedy, yet after a failed test they
        // do get a banner, and it offers "Retry". The other rows keep the button they had.
        QCOMPARE(afterTest->action->title, remedy == u"Log In"_s ? u"Log In"_s : u"Retry"_s);
    }
}

// Covers the two ways of shortening: the name is cut at its end, the suffix and hostname in their
// middle, so that both ends of an address stay readable.
void TestKorvaneMenuView::longTextsStayOnOneLine()
{
    KorvaneProfile value = profile(u"long"_s, u"A display name far too long for the profile column of the table"_s,
                                   {u"a-very-long-tailnet-suffix-that-cannot-fit.example.ts.net"_s});
    value.hostname = u"router-host-name-that-is-much-too-long.example.internal"_s;
    KorvaneActiveProfileRow row(value);
    row.resize(796, row.sizeHint().height());
    row.show();
    // The labels need their final widths before they can shorten their text, so the row is really
    // shown and laid out first.
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    QCOMPARE(row.height(), 55);
    // The limit comes to 167, less than the full 205 because other content and spacing share the
    // column with the name.
    QVERIFY(row.nameLabel()->width() <= 205 - 26 - 12);
    QVERIFY(row.nameLabel()->text().endsWith(u'…'));
    for (auto* label : {row.suffixLabel(), row.hostnameLabel()}) {
        const QString shown = label->text();
        // text() is what is drawn and plainText() the full string. An ellipsis that is present but
        // neither first nor last proves the cut is in the middle.
        QVERIFY2(shown.contains(u'…') && !shown.endsWith(u'…') && !shown.startsWith(u'…'), qPrintable(shown));
        QVERIFY(shown.size() < label->plainText().size());
        QVERIFY(!label->wordWrap());
    }
    QVERIFY(row.suffixLabel()->width() <= 165);
    QVERIFY(row.hostnameLabel()->width() <= 150);
}

// A new fixture has no profiles, so the section starts in its empty state. The order of the calls
// is the point here: the popover must be told to close before the wizard is presented.
void TestKorvaneMenuView::emptyStateClosesThePopoverBeforeTheWizard()
{
    Fixture f;
    auto* section = f.view->profilesSection();
    QVERIFY(section->isShowingEmptyState());
    // The view is not shown, so plain visibility says nothing. isVisibleTo(section) asks whether
    // the row would appear if the section did, which also covers a row whose parent is the hidden
    // one.
    QVERIFY(section->findChild<KorvaneProfilesHeaderRow*>()->isHidden()
            || !section->findChild<KorvaneProfilesHeaderRow*>()->isVisibleTo(section));
    // The look's prominent button, filled with the full accent colour, at the popover's height.
    auto* create = qobject_cast<KorvaneProminentButton*>(section->createFirstProfileButton());
    QVERIFY(create);
    QCOMPARE(create->symbol(), u"plus"_s);
    QCOMPARE(create->height(), 34);
    // The button is painted onto a transparent image without its window background, so a pixel it
    // leaves unpainted stays transparent and cannot pass for the fill. The sample is taken 3
    // pixels from the left at mid-height, y = 17 for a height of 34, clear of the symbol and the
    // title.
    QImage face(create->size(), QImage::Format_ARGB32_Premultiplied);
    face.fill(Qt::transparent);
    create->render(&face, QPoint(), QRegion(), QWidget::DrawChildren);
    QCOMPARE(face.pixelColor(3, create->height() / 2), KorvaneLook::accentOrange());
    QTest::mouseClick(section->createFirstProfileButton(), Qt::LeftButton);
    QCOMPARE(f.calls, (QStringList{u"dismiss"_s, u"newProfile"_s}));
    // The first profile replaces the empty state with the table.
    Access::setProfiles(f.store(), {profile(u"one"_s)});
    f.settle();
    QVERIFY(!section->isShowingEmptyState());
    QVERIFY(section->createFirstProfileButton()->isHidden() || !section->createFirstProfileButton()->isVisibleTo(section));
}

// The empty state's frame spans the popover's content, however it came to show: with the
// popover, after the service's answer arrived while it showed, or when the last profile went.
void TestKorvaneMenuView::emptyStateTakesTheContentWidth_data()
{
    // The profiles the service has listed when the popover shows (none: not listed yet); the
    // service then lists none.
    QTest::addColumn<std::optional<QList<KorvaneProfile>>>("listedBefore");
    QTest::newRow("shown empty") << std::optional<QList<KorvaneProfile>>(QList<KorvaneProfile>{});
    QTest::newRow("answer while shown") << std::optional<QList<KorvaneProfile>>();
    QTest::newRow("last profile goes") << std::optional<QList<KorvaneProfile>>({profile(u"one"_s)});
}

void TestKorvaneMenuView::emptyStateTakesTheContentWidth()
{
    QFETCH(std::optional<QList<KorvaneProfile>>, listedBefore);
    Fixture f;
    Access::setServiceState(f.store(), KorvaneServiceState::online());
    if (listedBefore)
        Access::setProfiles(f.store(), *listedBefore);
    f.settle();
    // The window gets its size from the content before the change, so the empty state has to fit
    // itself into a layout that already exists.
    f.view->resize(f.view->sizeHint());
    f.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.view.get()));
    // For the first row this repeats what is already set, for the second it is the first answer,
    // and for the third it removes the only profile.
    Access::setProfiles(f.store(), {});
    f.settle();
    // A layout change can post further layout requests to the widgets around it, so several turns
    // are allowed for the width to come to rest.
    for (int pass = 0; pass < 10; ++pass)
        QCoreApplication::processEvents();

    auto* section = f.view->profilesSection();
    QVERIFY(section->isShowingEmptyState());
    auto* empty = section->findChild<QWidget*>(u"activeProfiles.empty"_s);
    QVERIFY(empty && empty->isVisible());
    QCOMPARE(empty->width(), KorvaneMenuView::columnWidth);
}

// Clicks each footer button and checks both its effect and what it must leave alone. The calls
// list is cleared between steps, so each comparison covers only the clicks just made.
void TestKorvaneMenuView::footerCommands()
{
    Fixture f;
    QList<QUrl> opened;
    // Addresses are collected here instead of reaching a browser. Returning true reports to the
    // caller that the launch succeeded.
    KorvaneUrlOpener::setLauncher([&opened](const QUrl& url) {
        opened.append(url);
        return true;
    });
    // Copy PAC and Web GUI are enabled only while the service is online, and a disabled button
    // would ignore the clicks below.
    Access::setServiceState(f.store(), KorvaneServiceState::online());
    f.settle();
    auto* footer = f.view->footer();
    const QStringList titles{footer->openButton()->title(), footer->diagnoseButton()->title(),
                             footer->copyPACButton()->title(), footer->webButton()->title(),
                             footer->quitButton()->title()};
    QCOMPARE(titles, (QStringList{u"Open"_s, u"Diagnose"_s, u"Copy PAC"_s, u"Web GUI"_s, u"Quit"_s}));

    QTest::mouseClick(footer->diagnoseButton(), Qt::LeftButton);
    QCOMPARE(f.calls, (QStringList{u"dismiss"_s, u"diagnostics"_s}));
    f.calls.clear();
    QTest::mouseClick(footer->openButton(), Qt::LeftButton);
    QTest::mouseClick(footer->quitButton(), Qt::LeftButton);
    // Neither button adds a "dismiss" of its own: the view just forwards these two actions, and
    // closing the popover is left to whoever handles them.
    QCOMPARE(f.calls, (QStringList{u"openSettings"_s, u"requestQuit"_s}));
    f.calls.clear();
    // A known text goes in first, so an address left on the clipboard by another test cannot make
    // the next check pass.
    QApplication::clipboard()->setText(u"earlier"_s);
    QTest::mouseClick(footer->copyPACButton(), Qt::LeftButton);
    QCOMPARE(QApplication::clipboard()->text(), u"http://127.0.0.1:43180/proxy.pac"_s);
    QVERIFY(f.calls.isEmpty()); // the popover stays open
    QTest::mouseClick(footer->webButton(), Qt::LeftButton);
    QCOMPARE(opened, (QList<QUrl>{QUrl(u"http://127.0.0.1:43200"_s)}));
    // The lambda refers to the local list, so it must not stay installed after this function
    // returns.
    KorvaneUrlOpener::setLauncher({});
}

void TestKorvaneMenuView::footerDependsOnTheService()
{
    Fixture f;
    auto* footer = f.view->footer();
    // One fixture goes through all four states in turn, so the buttons must follow each change and
    // not just their initial state. Online comes last and proves that disabled buttons are enabled
    // again.
    for (const auto& state : {KorvaneServiceState::offline(), KorvaneServiceState::starting(),
                              KorvaneServiceState::error(u"x"_s), KorvaneServiceState::online()}) {
        Access::setServiceState(f.store(), state);
        f.settle();
        QCOMPARE(footer->copyPACButton()->isEnabled(), state.isOnline());
        QCOMPARE(footer->webButton()->isEnabled(), state.isOnline());
        QVERIFY(footer->openButton()->isEnabled() && footer->diagnoseButton()->isEnabled()
                && footer->quitButton()->isEnabled());
    }
    // The message line comes and goes with the store's message, which is plain text.
    QVERIFY(footer->messageLabel()->isHidden());
    Access::setLastActionMessage(f.store(), u"Saved <b>work</b>"_s);
    f.settle();
    QVERIFY(!footer->messageLabel()->isHidden());
    QCOMPARE(footer->messageLabel()->plainText(), u"Saved <b>work</b>"_s);
    QCOMPARE(footer->messageLabel()->textFormat(), Qt::PlainText);
    // A long message is cut after its second line.
    Access::setLastActionMessage(f.store(), QString(u"word "_s).repeated(200));
    f.settle();
    const int line = footer->messageLabel()->fontMetrics().lineSpacing();
    QVERIFY(footer->messageLabel()->heightForWidth(760) <= 2 * line);
    Access::setLastActionMessage(f.store(), {});
    f.settle();
    QVERIFY(footer->messageLabel()->isHidden());
}

void TestKorvaneMenuView::copyPACFollowsTheConfiguration()
{
    Fixture f;
    KorvaneConfig config;
    config.router.pacListen = u"127.0.0.1:45555"_s;
    Access::setConfig(f.store(), config);
    Access::setServiceState(f.store(), KorvaneServiceState::online());
    f.settle();
    f.view->copyPAC();
    QCOMPARE(QApplication::clipboard()->text(), u"http://127.0.0.1:45555/proxy.pac"_s);
}

void TestKorvaneMenuView::captionRow()
{
    KorvaneProfilesHeaderRow row;
    // Much wider than the 750 the columns need, so a column that stretched to take up the spare
    // space would be caught.
    row.resize(1200, KorvaneProfilesHeaderRow::rowHeight);
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    QCOMPARE(row.height(), 38);
    QStringList titles;
    // The running left edge: the first column starts at 14, and each later one starts 14 after the
    // end of the one before.
    int x = 14;
    for (int column = 0; column < 5; ++column) {
        auto* title = row.findChild<KorvaneLabel*>(u"profilesHeaderRow.column%1"_s.arg(column));
        QVERIFY(title);
        titles.append(title->plainText());
        // The columns keep their widths whatever the row's width.
        QCOMPARE(title->x(), x);
        QCOMPARE(title->width(), KorvaneProfileColumns::widths[column]);
        // The mask drops the vertical part of the alignment, leaving just left or right to
        // compare. Only the last column, the status, is aligned right.
        QCOMPARE(Qt::Alignment(title->alignment() & Qt::AlignHorizontal_Mask), Qt::Alignment(column == 4 ? Qt::AlignRight : Qt::AlignLeft));
        x += title->width() + 14;
    }
    QCOMPARE(titles, (QStringList{u"PROFILE"_s, u"TAILNET SUFFIX"_s, u"BACKEND"_s, u"ROUTER HOSTNAME"_s, u"STATUS"_s}));
    QCOMPARE(KorvaneProfileColumns::rowWidth, 750);
}

void TestKorvaneMenuView::naturalHeightIsTheWholeColumn()
{
    Fixture f;
    Access::setServiceState(f.store(), KorvaneServiceState::online());
    Access::setProfiles(f.store(), {profile(u"a"_s), profile(u"b"_s), profile(u"c"_s)});
    f.settle();
    // The area offered is 2000 high, ample for three rows, so the height compared below is the
    // content's own and not one limited by the screen.
    f.presentation.update(f.view->naturalHeight(), QRect(0, 0, 1600, 2000));
    f.view->resize(f.view->sizeHint());
    f.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.view.get()));
    // The content's 760 plus 18 on either side.
    QCOMPARE(f.view->width(), 796);
    QCOMPARE(f.view->height(), f.view->naturalHeight());
    // 26 of vertical margin around the column's content, 18 at its sides.
    auto* stack = f.view->column()->layout();
    QCOMPARE(stack->contentsMargins(), QMargins(0, 18, 0, 8));
    QCOMPARE(f.view->header()->width(), 760);
    QCOMPARE(f.view->header()->x(), 18);
    QCOMPARE(f.view->profilesSection()->width(), 760);
    // The section is nested inside other widgets, so its own x() would be relative to its parent.
    // mapTo() gives the position within the view.
    QCOMPARE(f.view->profilesSection()->mapTo(f.view.get(), QPoint(0, 0)).x(), 18);
    QCOMPARE(f.view->footer()->width(), 760);
    QCOMPARE(f.view->profilesSection()->rows().size(), 3);
    // The same height that longTextsStayOnOneLine() finds for a row standing alone, so the table
    // neither stretches nor squeezes its rows.
    QCOMPARE(f.view->profilesSection()->rows().first()->height(), 55);
}

// The test class is declared in a .cpp file, so the moc output has to be included after it for its
// slots to be found and run.
KORVANE_WIDGET_TEST_MAIN(TestKorvaneMenuView)

#include "tst_KorvaneMenuView.moc"
