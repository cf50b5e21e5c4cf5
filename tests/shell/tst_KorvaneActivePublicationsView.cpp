// The popover's publications section on a store of fakes, inside the popover's content: its
// forms and summary lines, the row rules for blocked, unreachable and address-less publications,
// editing closed while the service is away, and retry, switch and copy against a store that
// refuses.

#include "KorvaneActivePublicationsView.h"
#include "KorvaneTestTime.h"
#include "KorvaneLabel.h"
#include "KorvaneMenuPresentation.h"
#include "KorvaneMenuView.h"
#include "KorvanePlainText.h"
#include "KorvaneRuntimeStateIndicator.h"
#include "KorvaneStatusBadge.h"
#include "KorvaneStoreFakes.h"
#include "KorvaneStoreTestAccess.h"
#include "KorvaneSwitch.h"
#include "KorvaneSymbolView.h"
#include "KorvaneTestMain.h"
#include "KorvaneTimerWitness.h"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>

using namespace Qt::StringLiterals;
using namespace KorvaneStoreFakes;
using Access = KorvaneStoreTestAccess;
using Form = KorvaneActivePublicationsView::Form;
using AddressView = KorvaneMenuPublicationRow::AddressView;
using Content = KorvaneRuntimeStateIndicator::Content;

// Lets a QVariant hold a publication, which addColumn() and QFETCH need for the data tables below.
Q_DECLARE_METATYPE(KorvanePublication)

namespace {

// Reachable and on port 443 by default, with an address only while listening. A publication made
// with the state "error" therefore has no address, and its row must fall back to a placeholder.
KorvanePublication publication(const QString& name, const QString& state = u"listening"_s, bool disabled = false)
{
    KorvanePublication value;
    value.name = name;
    value.profile = u"work"_s;
    value.target = u"127.0.0.1:8080"_s;
    value.state = state;
    value.disabled = disabled;
    value.port = 443;
    if (state == u"listening")
        value.address = u"https://"_s + name + u".example.ts.net"_s;
    value.reachability.state = u"reachable"_s;
    value.reachability.peers = 2;
    return value;
}

// Has no address, since its state isn't listening. It isn't disabled either, so its switch shows
// as on although it can't be used.
KorvanePublication blocked(const QString& name)
{
    KorvanePublication value = publication(name, u"blocked"_s);
    value.reach = u"funnel"_s;
    return value;
}

// Still listening and with an address: only the reachability differs from publication(), so
// whatever a test sees change comes from that alone.
KorvanePublication unreachable(const QString& name)
{
    KorvanePublication value = publication(name);
    value.reachability.state = u"unreachable"_s;
    value.reachability.peers = 0;
    return value;
}

// Names run from p0 to p(count - 1) and so are distinct, which matters because the section keeps
// one row per name.
QList<KorvanePublication> publications(int count)
{
    QList<KorvanePublication> list;
    for (int index = 0; index < count; ++index)
        list.append(publication(u"p%1"_s.arg(index)));
    return list;
}

// A store of fakes with a shown popover on it. The view is given pointers to the store and the
// presentation and is declared last, so it is destroyed first, while both still exist.
struct Fixture {
    Harness harness;
    // Filled by the openSettingsSection action in the order of the calls, so a test can check
    // which page was asked for and how often.
    QList<KorvaneSettingsSelection> sections;
    KorvaneMenuPresentation presentation;
    std::unique_ptr<KorvaneMenuView> view;

    Fixture()
    {
        // store() dereferences harness.store, so the harness must be built before the service
        // state is set or the view is made.
        harness.build();
        Access::setServiceState(store(), KorvaneServiceState::online());
        KorvaneMenuActions actions;
        actions.openSettingsSection = [this](const KorvaneSettingsSelection& section) { sections.append(section); };
        view = std::make_unique<KorvaneMenuView>(harness.store.get(), &presentation, actions, KorvanePresenters{});
        // Shown, as an open popover: a hidden one reads the store only when it is about to show.
        view->show();
    }
    KorvaneStore& store() { return *harness.store; }
    FakeAPIClient& api() { return *harness.api; }
    KorvaneActivePublicationsView* section() const { return view->publicationsSection(); }
    KorvaneMenuPublicationRow* row(const QString& name) const { return view->publicationsSection()->row(name); }
    // Puts a list into the store as the result of an operation, then settles so that the popover
    // has taken it in before the test looks at a row.
    void publish(const QList<KorvanePublication>& list)
    {
        Access::publishPublicationsFromOperation(store(), list);
        Harness::settle();
    }
};

} // namespace

// Each test builds its own Fixture, so no call count or recorded section carries over to the next.
// A test with a _data function runs once per line of that table, with a new Fixture each time.
class TestKorvaneActivePublicationsView : public QObject {
    Q_OBJECT

private slots:
    void cleanup()
    {
        // Handling one event can post another; three rounds let such follow-ups run before the
        // next test starts.
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    void formFollowsTheCount_data();
    void formFollowsTheCount();
    void summaryLines_data();
    void summaryLines();
    void rowRules_data();
    void rowRules();
    void unreachableBadge();
    void editingClosedWhileTheServiceIsAway();
    void retrySpinsUntilTheRestartAnswers();
    void refusedStartShowsWhatTheServiceKept();
    void copyAddressAndRowsKeptByName();
    void manageOpensThePublicationsPage();
};

// The table form holds up to six publications; a seventh switches to the summary, which has no
// rows. The cases six and seven pin both sides of that limit.
void TestKorvaneActivePublicationsView::formFollowsTheCount_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("form");
    QTest::addColumn<int>("rows");
    QTest::newRow("none: no panel") << 0 << int(Form::absent) << 0;
    QTest::newRow("one") << 1 << int(Form::table) << 1;
    QTest::newRow("six") << 6 << int(Form::table) << 6;
    QTest::newRow("seven") << 7 << int(Form::summary) << 0;
}

void TestKorvaneActivePublicationsView::formFollowsTheCount()
{
    QFETCH(int, count);
    QFETCH(int, form);
    QFETCH(int, rows);
    Fixture fixture;
    fixture.publish(publications(count));
    auto* section = fixture.section();
    QCOMPARE(int(section->form()), form);
    QCOMPARE(section->rows().size(), rows);
    // isVisibleTo() asks whether the widget would show if the given ancestor did, so these checks
    // don't depend on the state of the window itself.
    QCOMPARE(section->isVisibleTo(fixture.view.get()), form != int(Form::absent));
    QCOMPARE(section->table()->isVisibleTo(section), form == int(Form::table));
    QCOMPARE(section->summary()->isVisibleTo(section), form == int(Form::summary));
}

void TestKorvaneActivePublicationsView::summaryLines_data()
{
    QTest::addColumn<QList<KorvanePublication>>("list");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("status");
    // Each notice as "symbol|text".
    QTest::addColumn<QStringList>("notices");

    // Three plain ones, two blocked, one off and one unreachable: 3 + 2 + 1 + 1 = 7. Blocked ones
    // count as neither enabled nor off, so the status line is 3 + 1 = 4 enabled and 1 off.
    QList<KorvanePublication> mixed = publications(3);
    mixed.append(blocked(u"b1"_s));
    mixed.append(blocked(u"b2"_s));
    mixed.append(publication(u"off"_s, u"stopped"_s, true));
    mixed.append(unreachable(u"u"_s));
    QTest::newRow("blocked, off and unreachable; none failing")
        << mixed << u"7 publications"_s << u"4 enabled · 1 off"_s
        << QStringList{u"exclamationmark.triangle|1 unreachable — the tailnet policy admits no device"_s,
                       u"nosign|2 blocked — Funnel isn't available in this version"_s};

    // Items 0 and 2 need attention, one by its state and the other by its last error; item 1
    // doesn't. All 7 still count as enabled, since failing leaves the disabled flag alone.
    QList<KorvanePublication> failing = publications(7);
    failing[0].state = u"error"_s;
    failing[1].lastError = u"  "_s; // blanks alone are no error
    failing[2].lastError = u"bind: address already in use"_s;
    QTest::newRow("two failing") << failing << u"7 publications"_s << u"7 enabled · 0 off"_s
                                 << QStringList{u"exclamationmark.triangle.fill|2 need attention"_s};
}

void TestKorvaneActivePublicationsView::summaryLines()
{
    QFETCH(QList<KorvanePublication>, list);
    QFETCH(QString, title);
    QFETCH(QString, status);
    QFETCH(QStringList, notices);
    Fixture fixture;
    fixture.publish(list);
    auto* summary = fixture.section()->summary();
    QCOMPARE(summary->titleLabel()->plainText(), title);
    QCOMPARE(summary->statusLabel()->plainText(), status);
    QStringList shown;
    for (const auto* notice : summary->notices())
        shown.append(notice->symbol()->symbol() + u'|' + notice->label()->plainText());
    // Comparing whole lists also checks the order, unreachable before blocked, and that no further
    // notice appears.
    QCOMPARE(shown, notices);
    QCOMPARE(summary->manageButton()->text(), u"Manage Publications…"_s);
}

// Each case gives rowRules() one publication and what its row must show. The placeholder column
// stays empty where another address view is expected, because the text is then not compared.
void TestKorvaneActivePublicationsView::rowRules_data()
{
    QTest::addColumn<KorvanePublication>("item");
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("placeholder");
    QTest::addColumn<bool>("retry");
    QTest::addColumn<bool>("switchEnabled");
    QTest::addColumn<QString>("switchHelp");
    QTest::addColumn<int>("indicator");

    QTest::newRow("listening with an address")
        << publication(u"web"_s) << int(AddressView::copyButton) << QString() << false << true
        << u"Stop this publication"_s << int(Content::dot);
    QTest::newRow("blocked") << blocked(u"demo"_s) << int(AddressView::blocked) << QString() << false << false
                             << u"Blocked — Funnel isn't available in this version"_s << int(Content::blocked);
    // An enabled publication with an error would normally offer retry; being blocked wins over
    // that.
    KorvanePublication blockedWithError = blocked(u"demo"_s);
    blockedWithError.lastError = u"funnel refused"_s;
    QTest::newRow("blocked with an error: still no retry")
        << blockedWithError << int(AddressView::blocked) << QString() << false << false
        << u"Blocked — Funnel isn't available in this version"_s << int(Content::blocked);
    // Enabled but with no address yet, so the row says that it is being resolved and the indicator
    // spins instead of showing the dot.
    QTest::newRow("starting without an address") << publication(u"new"_s, u"starting"_s)
                                                 << int(AddressView::placeholder) << u"resolving address…"_s
                                                 << false << true << u"Stop this publication"_s
                                                 << int(Content::spinner);
    // publication() sets port 443; using 8443 here proves that the text takes the item's own port.
    KorvanePublication off = publication(u"off"_s, u"stopped"_s, true);
    off.port = 8443;
    QTest::newRow("disabled with a port") << off << int(AddressView::placeholder) << u"Disabled · port 8443"_s
                                          << false << true << u"Start this publication"_s << int(Content::dot);
    // Port 0 leaves the port part out, giving "Stopped" and not "Stopped · port 0". The item isn't
    // disabled, so its switch is on and offers to stop it.
    KorvanePublication stopped = publication(u"stopped"_s, u"stopped"_s);
    stopped.port = 0;
    QTest::newRow("stopped, port 0") << stopped << int(AddressView::placeholder) << u"Stopped"_s << false << true
                                     << u"Stop this publication"_s << int(Content::dot);
    // Must give the same results as the plain listening case above, since spaces alone are not an
    // error.
    KorvanePublication blanks = publication(u"web"_s);
    blanks.lastError = u"   "_s;
    QTest::newRow("listening, last error only spaces: no retry")
        << blanks << int(AddressView::copyButton) << QString() << false << true << u"Stop this publication"_s
        << int(Content::dot);
    // lastError stays empty here, so the state alone must bring the retry button.
    KorvanePublication error = publication(u"web"_s, u"error"_s);
    QTest::newRow("error: retry") << error << int(AddressView::placeholder) << u"Error · port 443"_s << true << true
                                  << u"Stop this publication"_s << int(Content::dot);
    // Disabled takes precedence over the error state, in the placeholder text as well as for
    // retry.
    KorvanePublication disabledError = publication(u"web"_s, u"error"_s, true);
    QTest::newRow("disabled in error: no retry") << disabledError << int(AddressView::placeholder)
                                                 << u"Disabled · port 443"_s << false << true
                                                 << u"Start this publication"_s << int(Content::dot);
}

void TestKorvaneActivePublicationsView::rowRules()
{
    QFETCH(KorvanePublication, item);
    QFETCH(int, address);
    QFETCH(QString, placeholder);
    QFETCH(bool, retry);
    QFETCH(bool, switchEnabled);
    QFETCH(QString, switchHelp);
    QFETCH(int, indicator);
    Fixture fixture;
    fixture.publish({item});
    auto* row = fixture.row(item.name);
    QVERIFY(row);
    // The static rule is checked first and then the widgets against it. The next three lines
    // compare with the same value, so exactly one of the three address widgets may be visible.
    QCOMPARE(int(KorvaneMenuPublicationRow::addressView(item)), address);
    QCOMPARE(row->blockedNotice()->isVisibleTo(row), address == int(AddressView::blocked));
    QCOMPARE(row->addressButton()->isVisibleTo(row), address == int(AddressView::copyButton));
    QCOMPARE(row->placeholderLabel()->isVisibleTo(row), address == int(AddressView::placeholder));
    if (address == int(AddressView::placeholder))
        QCOMPARE(row->placeholderLabel()->plainText(), placeholder);
    if (address == int(AddressView::blocked)) {
        // The notice in the row is worded shorter than the switch's help text, so it is compared
        // with its own literal and not with switchHelp.
        QCOMPARE(row->blockedNotice()->label()->plainText(), u"Blocked — Funnel isn't in this version"_s);
        QCOMPARE(row->blockedNotice()->symbol()->symbol(), u"nosign"_s);
    }
    QCOMPARE(row->retryButton()->isVisibleTo(row), retry);
    QCOMPARE(row->enabledSwitch()->isEnabled(), switchEnabled);
    // The switch mirrors the disabled flag and not the state: an enabled publication in error is
    // still on.
    QCOMPARE(row->enabledSwitch()->isChecked(), !item.disabled);
    QCOMPARE(row->enabledSwitch()->accessibleName(), switchHelp);
    QCOMPARE(row->enabledSwitch()->toolTip(), KorvanePlainText::toolTip(switchHelp));
    QCOMPARE(int(KorvaneRuntimeStateIndicator::content(row->indicator()->inputs())), indicator);
    QCOMPARE(row->targetLabel()->plainText(), item.target);
    // Holds for each case of the table because publication() and blocked() both leave the
    // reachability at "reachable".
    QVERIFY(!row->unreachableBadge()->isVisibleTo(row));
}

void TestKorvaneActivePublicationsView::unreachableBadge()
{
    Fixture fixture;
    fixture.publish({unreachable(u"api"_s), publication(u"web"_s)});
    auto* row = fixture.row(u"api"_s);
    QVERIFY(row->unreachableBadge()->isVisibleTo(row));
    QCOMPARE(row->unreachableBadge()->plainText(), u"Unreachable"_s);
    QCOMPARE(row->unreachableBadge()->kind(), KorvaneStatusBadge::Kind::warning);
    QCOMPARE(row->unreachableBadge()->toolTip(),
             KorvanePlainText::toolTip(u"Unreachable — the tailnet's access policy lets no device connect to this "
                                       "publication. Open Settings → Publications and choose Make reachable… to fix "
                                       "it."_s));
    // The indicator must get the flag too, as it is drawn separately from the badge.
    QVERIFY(row->indicator()->inputs().unreachable);
    // The same publication with a reachable policy shows no badge.
    QVERIFY(!fixture.row(u"web"_s)->unreachableBadge()->isVisibleTo(fixture.row(u"web"_s)));
    // The same name comes back reachable. The row object is kept, so the earlier pointer stays
    // valid, and the badge must disappear from that very row.
    fixture.publish({publication(u"api"_s)});
    QCOMPARE(fixture.row(u"api"_s), row);
    QVERIFY(!row->unreachableBadge()->isVisibleTo(row));
}

void TestKorvaneActivePublicationsView::editingClosedWhileTheServiceIsAway()
{
    Fixture fixture;
    fixture.publish({publication(u"web"_s), publication(u"broken"_s, u"error"_s)});
    // Gives two values per row, switch and then retry, so two rows make four. The retry button of
    // web is hidden for want of an error, but its enabled flag is set all the same.
    const auto switchesAndRetries = [&fixture] {
        QList<bool> enabled;
        for (auto* row : fixture.section()->rows())
            enabled << row->enabledSwitch()->isEnabled() << row->retryButton()->isEnabled();
        return enabled;
    };
    QCOMPARE(switchesAndRetries(), (QList<bool>{true, true, true, true}));

    Access::setServiceState(fixture.store(), KorvaneServiceState::offline());
    Harness::settle();
    QCOMPARE(switchesAndRetries(), (QList<bool>{false, false, false, false}));
    // Clicks on the closed controls do nothing; the address still copies.
    fixture.row(u"web"_s)->enabledSwitch()->click();
    fixture.row(u"broken"_s)->retryButton()->click();
    Harness::settle();
    // No call reached the fake API, so the clicks were dropped, not sent and refused.
    QCOMPARE(fixture.api().publicationOperation.calls, 0);
    QVERIFY(!fixture.row(u"broken"_s)->isRetrying());
    fixture.row(u"web"_s)->addressButton()->click();
    QCOMPARE(QApplication::clipboard()->text(), u"https://web.example.ts.net"_s);

    // A router restart closes them too; online and idle opens them again.
    Access::setServiceState(fixture.store(), KorvaneServiceState::online());
    // The service is online again at this point, so the restart flag alone must close the
    // controls.
    Access::setIsRestartingRouter(fixture.store(), true);
    Harness::settle();
    QCOMPARE(switchesAndRetries(), (QList<bool>{false, false, false, false}));
    Access::setIsRestartingRouter(fixture.store(), false);
    Harness::settle();
    QCOMPARE(switchesAndRetries(), (QList<bool>{true, true, true, true}));
}

void TestKorvaneActivePublicationsView::retrySpinsUntilTheRestartAnswers()
{
    Fixture fixture;
    fixture.publish({publication(u"web"_s, u"error"_s)});
    auto* row = fixture.row(u"web"_s);
    auto* retry = row->retryButton();
    QCOMPARE(retry->toolTip(), KorvanePlainText::toolTip(u"Retry — restart this publication"_s));
    // Holds the answer back, so the test can look at the time between request and reply for as
    // long as it needs.
    fixture.api().publicationOperation.hold = true;

    retry->click();
    Harness::settle();
    QCOMPARE(fixture.api().publicationOperation.calls, 1);
    QVERIFY(row->isRetrying());
    // Disabled while waiting, so that a second click can't start another restart.
    QVERIFY(!retry->isEnabled());
    // Well past the tunnel's fixed spin, it still spins: the service has not answered.
    QTest::qWait(1500);
    QVERIFY(retry->isSpinning());
    // A refresh meanwhile keeps the spinning row.
    fixture.publish({publication(u"web"_s, u"error"_s)});
    // Were the row replaced, its spin would be lost and the row and retry pointers used further
    // down would no longer belong to the section.
    QCOMPARE(fixture.row(u"web"_s), row);
    QVERIFY(row->isRetrying());

    // The refusal ends the spin and reaches the footer's line.
    fixture.api().publicationOperation.release();
    Harness::settle();
    QVERIFY(!row->isRetrying());
    QVERIFY(retry->isEnabled());
    QVERIFY2(fixture.store().lastActionMessage().startsWith(u"Publication web: "_s),
             qPrintable(fixture.store().lastActionMessage()));

    // A successful restart ends it as well, and its list is shown.
    fixture.api().publicationOperation.hold = false;
    // The next restart is answered with the publication listening. That list replaces the one
    // shown, so the state turns from error to listening and retry has no reason left to show.
    fixture.api().publicationOperation.result = QList<KorvanePublication>{publication(u"web"_s)};
    retry->click();
    Harness::settle();
    QVERIFY(!row->isRetrying());
    QCOMPARE(row->publication().state, u"listening"_s);
    QVERIFY(!retry->isVisibleTo(row));
}

void TestKorvaneActivePublicationsView::refusedStartShowsWhatTheServiceKept()
{
    Fixture fixture;
    const KorvanePublication off = publication(u"web"_s, u"stopped"_s, true);
    fixture.publish({off});
    // What a later read of the list returns: still off, as the service kept it after refusing the
    // start.
    fixture.api().publications.result = QList<KorvanePublication>{off};
    auto* toggle = fixture.row(u"web"_s)->enabledSwitch();

    toggle->click();
    Harness::settle();
    QCOMPARE(fixture.api().publicationOperation.calls, 1);
    // The click alone must not leave the switch on; it goes back to what the store holds.
    QVERIFY(!toggle->isChecked());
    QVERIFY(fixture.store().lastActionMessage().startsWith(u"Publication web: "_s));
    // The store read the list again after the refusal.
    QCOMPARE(fixture.api().publications.calls, 1);

    // An accepted start moves the switch once the service's list arrives.
    fixture.api().publicationOperation.result = QList<KorvanePublication>{publication(u"web"_s)};
    // The switch is still off after the refusal, so this click asks for a start once more.
    toggle->click();
    Harness::settle();
    QVERIFY(toggle->isChecked());
}

void TestKorvaneActivePublicationsView::copyAddressAndRowsKeptByName()
{
    Fixture fixture;
    KorvanePublication web = publication(u"web"_s);
    // Markup characters in a name must appear as typed, which is why the label's text format is
    // checked along with its text.
    web.displayName = u"Docs & <i>site</i>"_s;
    fixture.publish({web});
    auto* row = fixture.row(u"web"_s);
    QCOMPARE(row->titleLabel()->plainText(), u"Docs & <i>site</i>"_s);
    QCOMPARE(row->titleLabel()->textFormat(), Qt::PlainText);
    // Made before the mark's own timer, this one runs out first: until it has, the mark shows (a
    // busy machine may take longer than that for the refresh).
    const KorvaneTimerWitness markShows{std::chrono::milliseconds(KorvaneMenuCopyButton::markMilliseconds)};
    row->addressButton()->click();
    QCOMPARE(QApplication::clipboard()->text(), u"https://web.example.ts.net"_s);
    QVERIFY(row->justCopied());
    QCOMPARE(row->addressButton()->symbolName(), u"checkmark"_s);
    // web moves from first to second place, so rows matched by position would hand its mark to
    // new.
    fixture.publish({publication(u"new"_s), web});
    QCOMPARE(fixture.row(u"web"_s), row);
    // A mark that is already gone is accepted only if the witness has run out as well.
    QVERIFY(row->justCopied() || markShows.hasRunOut());
    QVERIFY(!fixture.row(u"new"_s)->justCopied());
    // The mark must also end by itself, with no further click or refresh.
    QTRY_VERIFY_WITH_TIMEOUT(!row->justCopied(), korvaneTestWait(3000));
}

void TestKorvaneActivePublicationsView::manageOpensThePublicationsPage()
{
    Fixture fixture;
    // Eight is over the limit of six, so the summary with its button is the form on show.
    fixture.publish(publications(8));
    fixture.section()->summary()->manageButton()->click();
    // Comparing the whole list proves that exactly one request was made, and for the publications
    // page.
    QCOMPARE(fixture.sections, QList<KorvaneSettingsSelection>{KorvaneSettingsSelection::publications()});
}

KORVANE_WIDGET_TEST_MAIN(TestKorvaneActivePublicationsView)

#include "tst_KorvaneActivePublicationsView.moc"
