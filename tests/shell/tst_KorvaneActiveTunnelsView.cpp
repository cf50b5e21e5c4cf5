// The popover's tunnels section on a store of fakes, inside the popover's content: its three
// forms, the summary lines, the row rules, rows kept per name, and the switch, retry and copy
// controls against a store that refuses.

#include "KorvaneActiveTunnelsView.h"
#include "KorvaneTestTime.h"
#include "KorvaneLabel.h"
#include "KorvaneMenuPresentation.h"
#include "KorvaneMenuView.h"
#include "KorvanePlainText.h"
#include "KorvaneRuntimeStateIndicator.h"
#include "KorvaneServiceErrorBanner.h"
#include "KorvaneStoreFakes.h"
#include "KorvaneStoreTestAccess.h"
#include "KorvaneSwitch.h"
#include "KorvaneSymbolView.h"
#include "KorvaneTestMain.h"
#include "KorvaneTimerWitness.h"
#include "KorvaneWarningBanner.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>

using namespace Qt::StringLiterals;
using namespace KorvaneStoreFakes;
using Access = KorvaneStoreTestAccess;
using Form = KorvaneActiveTunnelsView::Form;

Q_DECLARE_METATYPE(KorvaneTunnel)

namespace {

KorvaneTunnel tunnel(const QString& name, const QString& state = u"listening"_s, bool disabled = false,
                     const QString& lastError = {})
{
    KorvaneTunnel value;
    value.name = name;
    value.profile = u"work"_s;
    value.listen = u"127.0.0.1:1%1"_s.arg(qHash(name) % 10000, 4, 10, QChar(u'0'));
    value.target = name + u".internal:22"_s;
    value.state = state;
    value.disabled = disabled;
    value.lastError = lastError;
    return value;
}

QList<KorvaneTunnel> tunnels(int count)
{
    QList<KorvaneTunnel> list;
    for (int index = 0; index < count; ++index)
        list.append(tunnel(u"t%1"_s.arg(index)));
    return list;
}

KorvaneProfile workProfile()
{
    KorvaneProfile value;
    value.id = value.name = value.displayName = u"work"_s;
    value.color = u"purple"_s;
    return value;
}

struct Fixture {
    Harness harness;
    QList<KorvaneSettingsSelection> sections;
    KorvaneMenuPresentation presentation;
    std::unique_ptr<KorvaneMenuView> view;

    Fixture()
    {
        harness.build();
        Access::setServiceState(store(), KorvaneServiceState::online());
        Access::setProfiles(store(), {workProfile()});
        KorvaneMenuActions actions;
        actions.openSettingsSection = [this](const KorvaneSettingsSelection& section) { sections.append(section); };
        view = std::make_unique<KorvaneMenuView>(harness.store.get(), &presentation, actions, KorvanePresenters{});
        // Shown, as an open popover: a hidden one reads the store only when it is about to show.
        view->show();
    }
    KorvaneStore& store() { return *harness.store; }
    FakeAPIClient& api() { return *harness.api; }
    KorvaneActiveTunnelsView* section() const { return view->tunnelsSection(); }
    KorvaneMenuTunnelRow* row(const QString& name) const { return view->tunnelsSection()->row(name); }
    // The store publishes a list, as a refresh does, and the popover redraws.
    void publish(const QList<KorvaneTunnel>& list)
    {
        Access::setTunnels(store(), list);
        Harness::settle();
    }
};

QStringList rowNames(const KorvaneActiveTunnelsView* section)
{
    QStringList names;
    for (const auto* row : section->rows())
        names.append(row->tunnel().name);
    return names;
}

} // namespace

class TestKorvaneActiveTunnelsView : public QObject {
    Q_OBJECT

private slots:
    void cleanup()
    {
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    void formFollowsTheCount_data();
    void formFollowsTheCount();
    void summaryLines_data();
    void summaryLines();
    void rowColumns_data();
    void rowColumns();
    void accentComesFromTheProfile();
    void rowsKeptByNameInServiceOrder();
    void copyMarksLastFromTheirOwnCopy();
    void switchFollowsOnlyTheStore();
    void refusedStartLeavesTheSwitchOff();
    void retrySpinsForAFixedTime();
    void manageOpensTheTunnelsPage();
    void unreadListIsNeverAnEmptyOne();
};

void TestKorvaneActiveTunnelsView::formFollowsTheCount_data()
{
    QTest::addColumn<QList<int>>("counts");
    QTest::addColumn<int>("form");
    QTest::addColumn<int>("rows");
    QTest::newRow("none: no panel at all") << QList<int>{0} << int(Form::absent) << 0;
    QTest::newRow("one") << QList<int>{1} << int(Form::table) << 1;
    QTest::newRow("six") << QList<int>{6} << int(Form::table) << 6;
    QTest::newRow("seven") << QList<int>{7} << int(Form::summary) << 0;
    QTest::newRow("seven, then six again") << QList<int>{7, 6} << int(Form::table) << 6;
    QTest::newRow("three, then none") << QList<int>{3, 0} << int(Form::absent) << 0;
}

void TestKorvaneActiveTunnelsView::formFollowsTheCount()
{
    QFETCH(QList<int>, counts);
    QFETCH(int, form);
    QFETCH(int, rows);
    Fixture fixture;
    for (int count : counts)
        fixture.publish(tunnels(count));
    auto* section = fixture.section();
    QCOMPARE(int(section->form()), form);
    QCOMPARE(section->rows().size(), rows);
    // Absent means hidden in the popover, so it takes no room and no spacing.
    QCOMPARE(section->isVisibleTo(fixture.view.get()), form != int(Form::absent));
    QCOMPARE(section->table()->isVisibleTo(section), form == int(Form::table));
    QCOMPARE(section->summary()->isVisibleTo(section), form == int(Form::summary));
    if (form == int(Form::summary))
        QCOMPARE(section->summary()->titleLabel()->plainText(), u"7 tunnels"_s);
}

void TestKorvaneActiveTunnelsView::summaryLines_data()
{
    QTest::addColumn<QList<KorvaneTunnel>>("list");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("attention");

    QList<KorvaneTunnel> mixed = tunnels(7);
    mixed[0].disabled = true;
    mixed[1].disabled = true;
    mixed[2].state = u"error"_s;
    QTest::newRow("two off, one failing") << mixed << u"7 tunnels"_s << u"5 enabled · 2 off"_s
                                          << u"1 needs attention"_s;
    QTest::newRow("none failing: no attention line") << tunnels(9) << u"9 tunnels"_s << u"9 enabled · 0 off"_s
                                                     << QString();

    QList<KorvaneTunnel> failing = tunnels(8);
    failing[0].lastError = u" "_s; // blanks count: the last error is not trimmed
    failing[1].state = u"error"_s;
    failing[2].state = u"error"_s;
    failing[2].disabled = true; // a stopped tunnel needs nothing
    QTest::newRow("two failing") << failing << u"8 tunnels"_s << u"7 enabled · 1 off"_s << u"2 need attention"_s;
}

void TestKorvaneActiveTunnelsView::summaryLines()
{
    QFETCH(QList<KorvaneTunnel>, list);
    QFETCH(QString, title);
    QFETCH(QString, status);
    QFETCH(QString, attention);
    Fixture fixture;
    fixture.publish(list);
    auto* summary = fixture.section()->summary();
    QCOMPARE(fixture.section()->form(), Form::summary);
    QCOMPARE(summary->titleLabel()->plainText(), title);
    QCOMPARE(summary->statusLabel()->plainText(), status);
    const auto notices = summary->notices();
    if (attention.isEmpty()) {
        QVERIFY(notices.isEmpty());
    } else {
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first()->label()->plainText(), attention);
        QCOMPARE(notices.first()->symbol()->symbol(), u"exclamationmark.triangle.fill"_s);
        QCOMPARE(notices.first()->label()->tint(), KorvaneLook::Tint(KorvaneLook::Role::orange));
    }
    QCOMPARE(summary->manageButton()->text(), u"Manage Tunnels…"_s);
}

void TestKorvaneActiveTunnelsView::rowColumns_data()
{
    QTest::addColumn<KorvaneTunnel>("item");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("targetHelp");
    QTest::addColumn<bool>("retry");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("switchHelp");

    KorvaneTunnel plain = tunnel(u"web"_s);
    QTest::newRow("empty display name shows the name") << plain << u"web"_s << u"web.internal:22"_s << false << true
                                                       << u"Stop this tunnel"_s;
    KorvaneTunnel spaced = plain;
    spaced.displayName = u" "_s;
    QTest::newRow("a display name of one space is shown as it is")
        << spaced << u" "_s << u"web.internal:22"_s << false << true << u"Stop this tunnel"_s;

    KorvaneTunnel ssh = tunnel(u"db"_s);
    ssh.displayName = u"<b>Postgres</b>"_s;
    ssh.mode = u"ssh"_s;
    ssh.sshBastion = u"jump.example"_s;
    ssh.sshUser = u"deploy"_s;
    QTest::newRow("ssh with a bastion: target via user@bastion")
        << ssh << u"<b>Postgres</b>"_s << u"db.internal:22 via deploy@jump.example"_s << false << true
        << u"Stop this tunnel"_s;
    KorvaneTunnel noBastion = ssh;
    noBastion.sshBastion.clear();
    QTest::newRow("ssh without a bastion: target alone")
        << noBastion << u"<b>Postgres</b>"_s << u"db.internal:22"_s << false << true << u"Stop this tunnel"_s;
    KorvaneTunnel capitals = ssh;
    capitals.mode = u"SSH"_s;
    QTest::newRow("SSH in capitals is not ssh")
        << capitals << u"<b>Postgres</b>"_s << u"db.internal:22"_s << false << true << u"Stop this tunnel"_s;

    QTest::newRow("disabled in error: no retry") << tunnel(u"a"_s, u"error"_s, true) << u"a"_s << u"a.internal:22"_s
                                                 << false << false << u"Start this tunnel"_s;
    QTest::newRow("enabled in error: retry") << tunnel(u"a"_s, u"error"_s) << u"a"_s << u"a.internal:22"_s << true
                                             << true << u"Stop this tunnel"_s;
    QTest::newRow("listening with a last error: retry")
        << tunnel(u"a"_s, u"listening"_s, false, u"dial failed"_s) << u"a"_s << u"a.internal:22"_s << true << true
        << u"Stop this tunnel"_s;
    QTest::newRow("state Error is not error") << tunnel(u"a"_s, u"Error"_s) << u"a"_s << u"a.internal:22"_s << false
                                              << true << u"Stop this tunnel"_s;
}

void TestKorvaneActiveTunnelsView::rowColumns()
{
    QFETCH(KorvaneTunnel, item);
    QFETCH(QString, title);
    QFETCH(QString, targetHelp);
    QFETCH(bool, retry);
    QFETCH(bool, on);
    QFETCH(QString, switchHelp);
    Fixture fixture;
    fixture.publish({item});
    auto* row = fixture.row(item.name);
    QVERIFY(row);
    QCOMPARE(row->titleLabel()->plainText(), title);
    QCOMPARE(row->titleLabel()->textFormat(), Qt::PlainText);
    // The column shows the target alone; the subtitle is its help text.
    QCOMPARE(row->targetLabel()->plainText(), item.target);
    QCOMPARE(row->targetLabel()->toolTip(), KorvanePlainText::toolTip(targetHelp));
    QCOMPARE(row->modeLabel()->plainText(), item.mode);
    QCOMPARE(row->endpointButton()->copyText(), item.listen);
    QCOMPARE(row->retryButton()->isVisibleTo(row), retry);
    QCOMPARE(row->enabledSwitch()->isChecked(), on);
    QVERIFY(row->enabledSwitch()->isEnabled());
    QCOMPARE(row->enabledSwitch()->accessibleName(), switchHelp);
    const auto& inputs = row->indicator()->inputs();
    QCOMPARE(inputs.state, item.state);
    QCOMPARE(inputs.disabled, item.disabled);
    QCOMPARE(inputs.lastError, item.lastError);
    QCOMPARE(inputs.vocabulary.startingHelp, u"Starting — connecting through the profile…"_s);
    QCOMPARE(inputs.vocabulary.blockedHelp, u"Blocked"_s);
}

void TestKorvaneActiveTunnelsView::accentComesFromTheProfile()
{
    Fixture fixture;
    KorvaneTunnel orphan = tunnel(u"orphan"_s);
    orphan.profile = u"Work"_s; // names are compared exactly
    fixture.publish({tunnel(u"mine"_s), orphan});
    QCOMPARE(fixture.row(u"mine"_s)->titleLabel()->tint(), KorvaneLook::Tint(QColor(175, 82, 222)));
    QCOMPARE(fixture.row(u"orphan"_s)->titleLabel()->tint(), KorvaneLook::Tint(KorvaneLook::Role::secondary));
}

void TestKorvaneActiveTunnelsView::rowsKeptByNameInServiceOrder()
{
    Fixture fixture;
    fixture.publish({tunnel(u"b"_s), tunnel(u"a"_s, u"error"_s)});
    QCOMPARE(rowNames(fixture.section()), (QStringList{u"b"_s, u"a"_s}));
    auto* b = fixture.row(u"b"_s);
    auto* a = fixture.row(u"a"_s);
    // Made before the marks' own timers, this one runs out first: until it has, both marks show
    // (a busy machine may take longer than that for the refresh).
    const KorvaneTimerWitness marksShow(
        std::chrono::milliseconds(std::min(KorvaneMenuCopyButton::markMilliseconds, KorvaneMenuTunnelRow::retryMilliseconds)));
    b->endpointButton()->click();
    a->retryButton()->click();
    QVERIFY(b->justCopied());
    QVERIFY(a->isRetrying());

    // A refresh that changes the records, reorders them and adds one keeps both rows and their
    // marks; the new row starts without any.
    KorvaneTunnel changed = tunnel(u"b"_s);
    changed.target = u"elsewhere:22"_s;
    fixture.publish({tunnel(u"c"_s), tunnel(u"a"_s, u"error"_s), changed});
    QCOMPARE(rowNames(fixture.section()), (QStringList{u"c"_s, u"a"_s, u"b"_s}));
    QCOMPARE(fixture.row(u"b"_s), b);
    QCOMPARE(fixture.row(u"a"_s), a);
    QCOMPARE(b->targetLabel()->plainText(), u"elsewhere:22"_s);
    QVERIFY(b->justCopied() || marksShow.hasRunOut());
    QVERIFY(a->isRetrying() || marksShow.hasRunOut());
    QVERIFY(a->retryButton()->isSpinning() || marksShow.hasRunOut());
    QVERIFY(!fixture.row(u"c"_s)->justCopied());
    QVERIFY(!fixture.row(u"c"_s)->isRetrying());

    // A name the service repeats keeps one row.
    fixture.publish({tunnel(u"a"_s), tunnel(u"a"_s)});
    QCOMPARE(rowNames(fixture.section()), QStringList{u"a"_s});
}

void TestKorvaneActiveTunnelsView::copyMarksLastFromTheirOwnCopy()
{
    Fixture fixture;
    KorvaneTunnel empty = tunnel(u"empty"_s);
    empty.listen.clear();
    fixture.publish({tunnel(u"web"_s), empty});
    auto* row = fixture.row(u"web"_s);
    auto* button = row->endpointButton();
    QCOMPARE(button->symbolName(), u"doc.on.doc"_s);
    QCOMPARE(button->toolTip(), KorvanePlainText::toolTip(u"Copy the local endpoint for your client"_s));

    // A witness made just before the copy, 1 ms shorter than the mark, finds it still showing.
    const KorvaneTimerWitness fullTime(std::chrono::milliseconds(KorvaneMenuCopyButton::markMilliseconds - 1),
                                       [row] { return row->justCopied(); });
    button->click();
    QCOMPARE(QApplication::clipboard()->text(), row->tunnel().listen);
    QCOMPARE(button->symbolName(), u"checkmark"_s);
    // A second copy does not restart the first copy's timer: the mark goes 1.2 s after the first.
    // The second comes at least 400 ms later, the event loop held meanwhile so that the mark still
    // shows; a witness due 200 ms after the first copy's timer, and 200 ms before the second's
    // (were the mark restarted), finds it gone.
    QThread::msleep(400);
    const KorvaneTimerWitness gone(std::chrono::milliseconds(KorvaneMenuCopyButton::markMilliseconds - 200),
                                   [row] { return !row->justCopied(); });
    QVERIFY(row->justCopied());
    button->click();
    QTRY_VERIFY_WITH_TIMEOUT(fullTime.hasRunOut() && gone.hasRunOut(), korvaneTestWait(10000));
    QVERIFY2(fullTime.saw(), "the mark went before its time");
    QVERIFY2(gone.saw(), "the second copy kept the mark longer");
    QCOMPARE(button->symbolName(), u"doc.on.doc"_s);

    // An empty endpoint copies an empty text.
    fixture.row(u"empty"_s)->endpointButton()->click();
    QCOMPARE(QApplication::clipboard()->text(), QString());
}

void TestKorvaneActiveTunnelsView::switchFollowsOnlyTheStore()
{
    Fixture fixture;
    fixture.publish({tunnel(u"web"_s, u"stopped"_s, true)});
    auto* toggle = fixture.row(u"web"_s)->enabledSwitch();
    fixture.api().tunnelOperation.hold = true;
    KorvaneTunnel started = tunnel(u"web"_s);
    fixture.api().tunnelOperation.result = QList<KorvaneTunnel>{started};

    toggle->click();
    Harness::settle();
    QCOMPARE(fixture.api().tunnelOperation.calls, 1);
    // Nothing moves while the start is under way.
    QVERIFY(!toggle->isChecked());
    fixture.api().tunnelOperation.release();
    Harness::settle();
    QVERIFY(toggle->isChecked());
    QCOMPARE(toggle->accessibleName(), u"Stop this tunnel"_s);
    QVERIFY(fixture.store().lastActionMessage().isEmpty());
}

void TestKorvaneActiveTunnelsView::refusedStartLeavesTheSwitchOff()
{
    Fixture fixture;
    fixture.publish({tunnel(u"web"_s, u"stopped"_s, true)});
    auto* toggle = fixture.row(u"web"_s)->enabledSwitch();
    // The fake service refuses every tunnel operation as unreachable.
    toggle->click();
    Harness::settle();
    QCOMPARE(fixture.api().tunnelOperation.calls, 1);
    QVERIFY(!toggle->isChecked());
    QVERIFY2(fixture.store().lastActionMessage().startsWith(u"Tunnel web: "_s),
             qPrintable(fixture.store().lastActionMessage()));
}

void TestKorvaneActiveTunnelsView::retrySpinsForAFixedTime()
{
    Fixture fixture;
    fixture.publish({tunnel(u"web"_s, u"error"_s)});
    auto* row = fixture.row(u"web"_s);
    auto* retry = row->retryButton();
    QCOMPARE(retry->toolTip(), KorvanePlainText::toolTip(u"Retry — restart this tunnel"_s));
    // The restart never answers; the spin ends after 1.2 s all the same.
    fixture.api().tunnelOperation.hold = true;

    QElapsedTimer clock;
    clock.start();
    retry->click();
    QVERIFY(row->isRetrying());
    QVERIFY(retry->isSpinning());
    QVERIFY(!retry->isEnabled());
    retry->click(); // a disabled button does nothing
    Harness::settle();
    QCOMPARE(fixture.api().tunnelOperation.calls, 1);
    QTRY_VERIFY_WITH_TIMEOUT(!row->isRetrying(), korvaneTestWait(3000));
    QVERIFY(clock.elapsed() >= KorvaneMenuTunnelRow::retryMilliseconds - 50);
    QVERIFY(retry->isEnabled());
    QCOMPARE(retry->angle(), 0.0);

    // Pressed again while the first restart still waits, it starts another; the refused answers
    // reach the footer's line.
    fixture.api().tunnelOperation.hold = false;
    const KorvaneTimerWitness spinShows{std::chrono::milliseconds(KorvaneMenuTunnelRow::retryMilliseconds)};
    retry->click();
    Harness::settle();
    QCOMPARE(fixture.api().tunnelOperation.calls, 2);
    QVERIFY(fixture.store().lastActionMessage().startsWith(u"Tunnel web: "_s));
    QVERIFY(row->isRetrying() || spinShows.hasRunOut());
    QTRY_VERIFY_WITH_TIMEOUT(!row->isRetrying(), korvaneTestWait(3000));
    fixture.api().tunnelOperation.release();
}

void TestKorvaneActiveTunnelsView::manageOpensTheTunnelsPage()
{
    Fixture fixture;
    fixture.publish(tunnels(7));
    fixture.section()->summary()->manageButton()->click();
    QCOMPARE(fixture.sections, QList<KorvaneSettingsSelection>{KorvaneSettingsSelection::tunnels()});
}

// A list the service could not give is never shown as an empty one: the section says so, over the
// tunnels last read; while the whole service is in error, the popover's banner says why instead.
void TestKorvaneActiveTunnelsView::unreadListIsNeverAnEmptyOne()
{
    Fixture f;
    f.api().serveOnline({workProfile()});
    const auto refresh = [&f] {
        QCoro::waitFor(f.store().refresh());
        Harness::settle();
    };
    auto* note = f.section()->findChild<KorvaneWarningBanner*>(u"activeTunnels.unread"_s);
    QVERIFY(note);

    f.api().tunnels.result = std::unexpected(KorvaneAPIFailure::badServerResponse());
    refresh();
    QVERIFY(f.store().serviceState().isOnline());
    QVERIFY(f.section()->isVisible());
    QVERIFY(note->isVisible());
    QCOMPARE(note->titleLabel()->plainText(), u"Tunnels could not be read"_s);
    QCOMPARE(note->textLabel()->plainText(), u"Korvane couldn't read the response from its local service."_s);
    QVERIFY(f.section()->rows().isEmpty());

    // Read, and there are none: nothing to show.
    f.api().tunnels.result = QList<KorvaneTunnel>{};
    refresh();
    QVERIFY(!f.section()->isVisible());

    f.api().tunnels.result = tunnels(2);
    refresh();
    QVERIFY(note->isHidden());
    QCOMPARE(rowNames(f.section()), (QStringList{u"t0"_s, u"t1"_s}));

    // A failed read keeps the tunnels last read, under the service's sentence.
    f.api().tunnels.result = std::unexpected(KorvaneAPIFailure::service({u"tunnel table is locked"_s}));
    refresh();
    QVERIFY(note->isVisible());
    QCOMPARE(note->textLabel()->plainText(), u"tunnel table is locked"_s);
    QCOMPARE(rowNames(f.section()), (QStringList{u"t0"_s, u"t1"_s}));

    // The service in error: its banner speaks for every list.
    f.api().profiles.result = std::unexpected(KorvaneAPIFailure::service({u"profiles are locked"_s}));
    refresh();
    QVERIFY(f.store().serviceState().isError());
    QVERIFY(f.view->serviceErrorBanner()->isVisible());
    QVERIFY(note->isHidden());
}

KORVANE_WIDGET_TEST_MAIN(TestKorvaneActiveTunnelsView)

#include "tst_KorvaneActiveTunnelsView.moc"
