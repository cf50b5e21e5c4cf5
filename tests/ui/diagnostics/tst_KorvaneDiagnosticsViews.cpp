// The route diagnostic on the Diagnostics page and in the "Diagnose route" panel, against the
// stand-in service: both show the store's one target, running flag, report and failure.

#include "KorvaneStandinStore.h"
#include "KorvaneTestMain.h"

#include "KorvaneClampedLabel.h"
#include "KorvaneDiagnosticResultView.h"
#include "KorvaneDiagnosticsContentView.h"
#include "KorvaneDiagnosticsModalView.h"
#include "KorvaneDiagnosticsPageView.h"
#include "KorvaneDiagnosticsPresenter.h"
#include "KorvaneDiagnosticsWidgets.h"
#include "KorvaneLabel.h"
#include "KorvanePanel.h"
#include "KorvaneProminentButton.h"
#include "KorvaneReportRow.h"
#include "KorvaneSymbolView.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

// "work" owns *.work.ts.net and is logged in; nothing owns example.org.
QByteArray diagnosticsScenario()
{
    // The profile key "work" and the suffix ".work.ts.net" come back in the expected rows and
    // verdicts of the tests below, so a change here has to be carried over there. The login in
    // "logged_in" belongs to the same key.
    return R"({
  "settle_ms": 0, "item_settle_ms": 0, "approve_after_ms": null, "endpoints": [],
  "initial": {
    "config": {
      "Version": 1, "Router": {},
      "Tailscale": {"TailscaleBin": "tailscale", "TailscaledBin": "tailscaled"},
      "Paths": {"AppSupportDir": "/srv/korvane", "ConfigDir": "/etc/korvane"},
      "Profiles": {"work": {"DisplayName": "Work", "Hostname": "mac-work", "Suffixes": [".work.ts.net"]}},
      "Security": {"RequireLoopbackListeners": true, "AllowCrossProfileFallback": false,
                   "AllowIPLiterals": false, "AllowUnknownTSNet": false}
    },
    "tunnels": [], "publications": [], "logged_in": ["work"]
  }
})";
}

// Compared as a whole with both the failure line and the store's last action message, so it has to
// match the wording letter for letter.
const QString unavailable = u"Korvane's local service is unavailable."_s;

// What one host of the diagnostic shows.
struct Shown {
    QString title;
    QString verdict;
    QString failure;
    QStringList rows;
};

// Reads what is on screen back into plain strings, so that two hosts can be compared field by
// field. The title and verdict labels are found by object name and have to exist also when there
// is no report.
Shown shown(KorvaneDiagnosticsContentView* content)
{
    Shown result;
    result.title = content->findChild<KorvaneLabel*>(u"diagnostics.result.title"_s)->plainText();
    // fullText() and not text(): a clamped label's text() holds the broken and shortened lines, as
    // aLongVerdictKeepsToTwoLines() shows, and would differ between hosts of different widths.
    result.verdict = content->findChild<KorvaneClampedLabel*>(u"diagnostics.result.verdict"_s)->fullText();
    // A hidden failure line counts as no failure, whatever text it still holds. isHidden() is
    // asked because most tests do not show the page or the panel, and isVisible() is false for
    // every child of a window that is not shown.
    result.failure = content->failureLine()->isHidden() ? QString() : content->failureLine()->plainText();
    for (KorvaneReportRow* row : content->findChildren<KorvaneReportRow*>())
        result.rows.append(row->label()->plainText() + u": "_s + row->value()->fullText());
    return result;
}

// Finds a row by the object name built from its label, such as "diagnostics.row:Host". A row that
// is missing gives an empty string, which is what the case without a target expects for its host
// and profile.
QString rowValue(KorvaneDiagnosticsContentView* content, const QString& label)
{
    auto* row = content->findChild<KorvaneReportRow*>(u"diagnostics.row:"_s + label);
    return row ? row->value()->fullText() : QString();
}

void settle()
{
    // Handling one event can queue another, so a single pass may stop half way. The number of
    // passes is fixed; a result that can take longer is waited for with the QTRY macros.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

class TestKorvaneDiagnosticsViews : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void pageAndPanelShowTheSameRun_data();
    void pageAndPanelShowTheSameRun();
    void serviceDownShowsTheSentenceAndKeepsTheReport();
    void returnInThePanelFieldRunsNothing();
    void clearAndCopy();
    void presenterReusesTheOpenPanel();
    void panelOpensWithTheTargetFieldFocused();
    void resultRows_data();
    void resultRows();
    void headerOfAReport_data();
    void headerOfAReport();
    void aRunDisablesBothButtons();
    void aLongVerdictKeepsToTwoLines();
    void panelTitleSitsAtTheLeadingEdge();

private:
    bool startWorld();
    void run(KorvaneDiagnosticsContentView* content, const QString& target);

    // Declared before the page and the panel, and so destroyed after them: both are built on the
    // store this object owns.
    std::unique_ptr<KorvaneStandinStore> m_world;
    std::unique_ptr<KorvaneDiagnosticsPageView> m_page;
    std::unique_ptr<KorvaneDiagnosticsModalView> m_panel;
};

void TestKorvaneDiagnosticsViews::init()
{
    m_world = std::make_unique<KorvaneStandinStore>();
}

// The views go before the world whose store they show. What is still queued is then handled here
// and does not run into the next test.
void TestKorvaneDiagnosticsViews::cleanup()
{
    m_page.reset();
    m_panel.reset();
    m_world.reset();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

bool TestKorvaneDiagnosticsViews::startWorld()
{
    QString error;
    if (!m_world->start(diagnosticsScenario(), &error)) {
        qWarning("stand-in did not start: %s", qPrintable(error));
        return false;
    }
    // The refresh is waited for before the views are made, so they start on a store that has
    // already heard from the service, and the online state returned below is a settled one.
    KorvaneStandinStore::await(m_world->store->refresh());
    m_page = std::make_unique<KorvaneDiagnosticsPageView>(*m_world->store);
    m_panel = std::make_unique<KorvaneDiagnosticsModalView>(*m_world->store);
    m_page->resize(860, 700);
    return m_world->store->serviceState().isOnline();
}

// Types the target into the field and presses "Run", then waits for the run to end.
void TestKorvaneDiagnosticsViews::run(KorvaneDiagnosticsContentView* content, const QString& target)
{
    // Selecting everything lets the typed text replace an earlier target. With an empty target no
    // key is pressed and the selection stays as it was, which is why the field is cleared
    // separately below.
    content->targetField()->selectAll();
    QTest::keyClicks(content->targetField(), target);
    if (target.isEmpty())
        content->targetField()->clear();
    // clear() is a change made by code, for which QLineEdit does not emit textEdited. Setting the
    // target here makes the store hold the field's text in either case.
    m_world->store->setDiagnosticTarget(content->targetField()->text());
    content->runButton()->click();
    // When this times out, the macro returns from run() and not from the calling test, which goes
    // on with its own checks; the test is marked as failed all the same.
    QTRY_VERIFY(!m_world->store->isDiagnosing());
    settle();
}

void TestKorvaneDiagnosticsViews::pageAndPanelShowTheSameRun_data()
{
    QTest::addColumn<bool>("fromPanel");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("failure");

    QTest::newRow("a routed host, run on the page")
        << false << u"git.work.ts.net"_s << u"Route successful"_s
        << u"Korvane selected work without cross-profile fallback."_s << u"git.work.ts.net"_s << u"work"_s << QString();
    // The target is kept as typed while the host is cut out of it: the scheme, port 8443, path and
    // query are gone and "git.work.ts.net" is left to match the suffix.
    QTest::newRow("a URL, run in the panel")
        << true << u"https://git.work.ts.net:8443/a/b?q=1"_s << u"Route successful"_s
        << u"Korvane selected work without cross-profile fallback."_s << u"git.work.ts.net"_s << u"work"_s << QString();
    // A denied route is still a report, so it has rows and no failure; its profile reads "n/a".
    // The next case has no report at all, so host and profile are expected to be empty.
    QTest::newRow("an unrouted host")
        << false << u"intranet.example.org"_s << u"Route denied"_s
        << u"No profile owns intranet.example.org. Add its tailnet suffix to a profile, or check the spelling."_s
        << u"intranet.example.org"_s << u"n/a"_s << QString();
    QTest::newRow("no target: the store's sentence, no report")
        << true << QString() << u"No report"_s << u"Run a diagnostic to inspect route ownership."_s << QString()
        << QString() << u"Enter a target first."_s;
}

void TestKorvaneDiagnosticsViews::pageAndPanelShowTheSameRun()
{
    QFETCH(bool, fromPanel);
    QFETCH(QString, target);
    QFETCH(QString, title);
    QFETCH(QString, verdict);
    QFETCH(QString, host);
    QFETCH(QString, profile);
    QFETCH(QString, failure);
    QVERIFY(startWorld());

    // The runner gets the typing and the click. The other host is not touched, so whatever it
    // shows can have reached it only through the store.
    KorvaneDiagnosticsContentView* runner = fromPanel ? m_panel->content() : m_page->content();
    KorvaneDiagnosticsContentView* other = fromPanel ? m_page->content() : m_panel->content();
    run(runner, target);

    QCOMPARE(m_world->store->diagnosticTarget(), target);
    QCOMPARE(other->targetField()->text(), target);
    const Shown onRunner = shown(runner);
    QCOMPARE(onRunner.title, title);
    QCOMPARE(onRunner.verdict, verdict);
    QCOMPARE(onRunner.failure, failure);
    QCOMPARE(rowValue(runner, u"Host"_s), host);
    QCOMPARE(rowValue(runner, u"Profile"_s), profile);
    // Without a target there is no report and so no Target row to compare.
    if (!target.isEmpty())
        QCOMPARE(rowValue(runner, u"Target"_s), target);
    // The other host shows exactly the same.
    const Shown onOther = shown(other);
    QCOMPARE(onOther.title, onRunner.title);
    QCOMPARE(onOther.verdict, onRunner.verdict);
    QCOMPARE(onOther.failure, onRunner.failure);
    QCOMPARE(onOther.rows, onRunner.rows);
    QCOMPARE(other->resultView()->report(), m_world->store->pathReport());
    // The placeholder and the report take turns: it is hidden when the target is not empty and
    // stays when there is nothing to report.
    QCOMPARE(runner->findChild<QWidget*>(u"diagnostics.result.placeholder"_s)->isHidden(), !target.isEmpty());
}

void TestKorvaneDiagnosticsViews::serviceDownShowsTheSentenceAndKeepsTheReport()
{
    QVERIFY(startWorld());
    run(m_page->content(), u"git.work.ts.net"_s);
    // A copy taken before the service stops, so the comparison after the failed run is against a
    // value of its own and not against the store's current one.
    const std::optional<KorvanePathReport> kept = m_world->store->pathReport();
    QVERIFY(kept);
    const QStringList rows = shown(m_page->content()).rows;

    QVERIFY(m_world->service.terminate());
    // A different target in the same suffix: had the failed run touched the report, the rows would
    // name db.work.ts.net and no longer match those saved from git.work.ts.net. The run starts in
    // the panel, and the page has to show the failure as well.
    run(m_panel->content(), u"db.work.ts.net"_s);
    for (KorvaneDiagnosticsContentView* content : {m_page->content(), m_panel->content()}) {
        QCOMPARE(shown(content).failure, unavailable);
        QCOMPARE(shown(content).title, u"Route successful"_s);
        QCOMPARE(shown(content).rows, rows);
        QVERIFY(content->runButton()->isEnabled());
    }
    QCOMPARE(m_world->store->pathReport(), kept);
    QCOMPARE(m_world->store->lastActionMessage(), unavailable);

    // The next run that starts takes the sentence away.
    m_world->store->setDiagnosticTarget(QString());
    // An empty target is turned down with a sentence of its own, even with the service stopped, so
    // the change of text shows that the old sentence was replaced.
    m_world->store->diagnose();
    settle();
    QCOMPARE(shown(m_page->content()).failure, u"Enter a target first."_s);
}

void TestKorvaneDiagnosticsViews::returnInThePanelFieldRunsNothing()
{
    QVERIFY(startWorld());
    // The test builds its own panel, since it needs a close callback that counts. The callback
    // does not close anything, so the panel stays usable after Escape and the close button can be
    // tried on the same view.
    KorvanePanel panel(u"Diagnose route"_s);
    int closes = 0;
    auto* view = new KorvaneDiagnosticsModalView(*m_world->store, [&closes] { ++closes; });
    panel.setContent(view);
    panel.setFixedPanelSize(KorvaneDiagnosticsModalView::panelSize);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // Counts changes of the running flag, so even a run that started and ended within settle()
    // would be noticed.
    QSignalSpy runs(m_world->store.get(), &KorvaneStore::isDiagnosingChanged);

    QLineEdit* field = view->content()->targetField();
    field->setFocus();
    QTest::keyClicks(field, u"git.work.ts.net"_s);
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Enter);
    settle();
    QCOMPARE(runs.count(), 0);
    QCOMPARE(m_world->store->pathReport(), std::nullopt);
    // No message either: Return and Enter did not even lead to a run that was refused. The typed
    // target did reach the store, as the check further down shows.
    QCOMPARE(m_world->store->lastActionMessage(), QString());
    QCOMPARE(closes, 0);
    QVERIFY(panel.isVisible());
    QCOMPARE(m_world->store->diagnosticTarget(), u"git.work.ts.net"_s);

    // Escape is the panel's way out, as "Close" is.
    QTest::keyClick(field, Qt::Key_Escape);
    QCOMPARE(closes, 1);
    view->closeButton()->click();
    QCOMPARE(closes, 2);
}

void TestKorvaneDiagnosticsViews::clearAndCopy()
{
    QVERIFY(startWorld());
    KorvaneDiagnosticsContentView* page = m_page->content();
    QVERIFY(!page->clearButton()->isEnabled());
    QVERIFY(!m_panel->copyButton()->isEnabled());
    // A known text goes onto the clipboard first, so that a click on the disabled button can be
    // seen to leave it alone.
    QApplication::clipboard()->setText(u"earlier"_s);
    m_panel->copyButton()->click();
    QCOMPARE(QApplication::clipboard()->text(), u"earlier"_s);

    run(page, u"https://git.work.ts.net/x"_s);
    QVERIFY(page->clearButton()->isEnabled());
    QVERIFY(m_panel->copyButton()->isEnabled());
    // The run was made on the page and is copied from the panel, which works because both take the
    // report from the store.
    m_panel->copyButton()->click();
    QCOMPARE(QApplication::clipboard()->text(), m_world->store->pathReport()->copyText());
    // Pins the first two lines of the copied text: the target as it was typed, then the bare host
    // without scheme and path.
    QVERIFY(QApplication::clipboard()->text().startsWith(u"Target: https://git.work.ts.net/x\nHost: git.work.ts.net\n"_s));

    // Clearing on the page drops the report and the message from the store, so the panel has to
    // lose its report and its copy button as well.
    page->clearButton()->click();
    settle();
    QCOMPARE(m_world->store->pathReport(), std::nullopt);
    QCOMPARE(m_world->store->lastActionMessage(), QString());
    QCOMPARE(shown(page).title, u"No report"_s);
    QCOMPARE(shown(m_panel->content()).title, u"No report"_s);
    QVERIFY(!page->clearButton()->isEnabled());
    QVERIFY(!m_panel->copyButton()->isEnabled());
    // The target stays for the next run.
    QCOMPARE(m_panel->content()->targetField()->text(), u"https://git.work.ts.net/x"_s);
}

void TestKorvaneDiagnosticsViews::presenterReusesTheOpenPanel()
{
    QVERIFY(startWorld());
    KorvaneDiagnosticsPresenter presenter;
    presenter.present(*m_world->store);
    // A QPointer turns null once the panel is destroyed. The test uses this to tell a panel that
    // is gone from one that is merely hidden.
    QPointer<KorvanePanel> first = presenter.panel();
    QVERIFY(first);
    QVERIFY(QTest::qWaitForWindowExposed(first));
    QCOMPARE(first->size(), KorvaneDiagnosticsModalView::panelSize);
    QVERIFY(first->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    presenter.present(*m_world->store);
    QCOMPARE(presenter.panel(), first.data());
    const QWidgetList windows = QApplication::topLevelWidgets();
    // Counts visible panels among all top-level windows, so a second panel opened behind the
    // presenter's back would make it 2.
    QCOMPARE(std::ranges::count_if(windows, [](QWidget* w) { return qobject_cast<KorvanePanel*>(w) && w->isVisible(); }),
             1);

    // A run in the panel, then the window's own close: the next panel shows the same.
    auto* content = first->findChild<KorvaneDiagnosticsContentView*>();
    run(content, u"git.work.ts.net"_s);
    QVERIFY(first->close());
    // close() returns before the panel has to be gone, so its end is waited for. The presenter
    // must then give null and not a pointer to the old panel.
    QTRY_VERIFY(first.isNull());
    QCOMPARE(presenter.panel(), nullptr);

    presenter.present(*m_world->store);
    QVERIFY(presenter.panel());
    auto* again = presenter.panel()->findChild<KorvaneDiagnosticsContentView*>();
    // The new panel has a new field and result view. Target and report come from the store, which
    // outlives the panel.
    QCOMPARE(again->targetField()->text(), u"git.work.ts.net"_s);
    QCOMPARE(again->resultView()->report(), m_world->store->pathReport());

    // "Close" ends it too.
    QPointer<KorvanePanel> second = presenter.panel();
    second->findChild<KorvaneProminentButton*>(u"diagnosticsPanel.close"_s)->click();
    QTRY_VERIFY(second.isNull());
    QCOMPARE(presenter.panel(), nullptr);
}

// Typing right after the panel opens goes into its target field: when it is first shown, when it
// is brought forward again from behind another window, and when it is opened anew.
void TestKorvaneDiagnosticsViews::panelOpensWithTheTargetFieldFocused()
{
    QVERIFY(startWorld());
    QWidget other;
    other.setObjectName(u"other"_s);
    auto* otherField = new QLineEdit(&other);
    other.show();
    // Another window is active and its field has the focus first, so the panel has to win both;
    // otherwise the test could pass on a focus that was there by chance.
    QVERIFY(QTest::qWaitForWindowActive(&other));
    otherField->setFocus();

    KorvaneDiagnosticsPresenter presenter;
    presenter.present(*m_world->store);
    QPointer<KorvanePanel> panel = presenter.panel();
    QVERIFY(panel);
    QVERIFY(QTest::qWaitForWindowActive(panel));
    QLineEdit* field = panel->findChild<KorvaneDiagnosticsContentView*>()->targetField();
    QTRY_COMPARE(QApplication::focusWidget(), field);
    // Keys go to whatever has the focus in the active window, as a keyboard's do.
    QTest::keyClicks(static_cast<QWidget*>(nullptr), u"git.work.ts.net"_s);
    QCOMPARE(field->text(), u"git.work.ts.net"_s);
    QCOMPARE(m_world->store->diagnosticTarget(), u"git.work.ts.net"_s);

    // The focus moved on in the panel and another window became active: opened again from the
    // popover, the panel comes forward with the field focused.
    panel->findChild<KorvaneProminentButton*>(u"diagnosticsPanel.close"_s)->setFocus();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    presenter.present(*m_world->store);
    QCOMPARE(presenter.panel(), panel.data());
    QVERIFY(QTest::qWaitForWindowActive(panel));
    QTRY_COMPARE(QApplication::focusWidget(), field);
    QTest::keyClicks(static_cast<QWidget*>(nullptr), u"/x"_s);
    // "/x" is added to the text already there: the field keeps its content when the panel comes
    // forward, and typing does not replace it.
    QCOMPARE(field->text(), u"git.work.ts.net/x"_s);

    // Closed and opened anew.
    QVERIFY(panel->close());
    QTRY_VERIFY(panel.isNull());
    presenter.present(*m_world->store);
    panel = presenter.panel();
    QVERIFY(QTest::qWaitForWindowActive(panel));
    // The earlier field went away with the old panel, so it is looked up again in the new one.
    QTRY_COMPARE(QApplication::focusWidget(), panel->findChild<KorvaneDiagnosticsContentView*>()->targetField());
}

void TestKorvaneDiagnosticsViews::resultRows_data()
{
    QTest::addColumn<KorvanePathReport>("report");
    QTest::addColumn<QStringList>("expected");

    // The smallest report. The host falls back to the target, profile, route and suffix read
    // "n/a", and rows such as Backend, Node and Netcheck are left out when there is nothing for
    // them.
    KorvanePathReport bare;
    bare.target = u"https://h.example/x"_s;
    QTest::newRow("no host, no profile, UDP auto")
        << bare
        << QStringList{u"Target: https://h.example/x"_s, u"Host: https://h.example/x"_s, u"Profile: n/a"_s,
                       u"Route: n/a"_s, u"Suffix: n/a"_s,
                       u"UDP: Auto - configure a fixed port for stable peer-to-peer discovery."_s};

    // Starts from the bare report and sets what an IP route adds. The type "ip_route" is shown as
    // "Explicit IP route" although a suffix is set too, port 41641 takes the place of the "Auto"
    // text, and the two notes are joined with a space.
    KorvanePathReport ipRoute = bare;
    ipRoute.host = u"10.1.2.3"_s;
    ipRoute.profile = u"lab"_s;
    ipRoute.profileBackend = u"tailscaled"_s;
    ipRoute.routeType = u"ip_route"_s;
    ipRoute.ruleSuffix = u".lab.ts.net"_s;
    ipRoute.ipRoute = u"10.0.0.0/8"_s;
    ipRoute.routeMatched = true;
    ipRoute.profileUDPPort = 41641;
    ipRoute.recommendations = {u"One."_s, u"Two."_s};
    QTest::newRow("an IP route wins over the suffix; backend without status; notes joined")
        << ipRoute
        << QStringList{u"Target: https://h.example/x"_s, u"Host: 10.1.2.3"_s, u"Profile: lab"_s,
                       u"Backend: tailscaled"_s, u"Route: Explicit IP route"_s, u"Suffix: .lab.ts.net"_s,
                       u"IP Route: 10.0.0.0/8"_s, u"UDP: 41641"_s, u"Notes: One. Two."_s};

    KorvanePathReport node = bare;
    node.host = u"h.example"_s;
    node.profileBackend = u"tsnet"_s;
    // The state "Running" is added to the backend as "tsnet - Running". The node has no name and
    // no address and is not online, which gives "not ready" and no Tail IPs row.
    node.status = KorvanePathProfileStatus{true, u"Running"_s, KorvanePathSelfNode{{}, {}, {}, false}};
    node.netcheck = KorvaneNetcheckReport{false, {}};
    QTest::newRow("a node that is not online and has no name; netcheck unavailable")
        << node
        << QStringList{u"Target: https://h.example/x"_s, u"Host: h.example"_s, u"Profile: n/a"_s,
                       u"Backend: tsnet - Running"_s, u"Route: n/a"_s, u"Suffix: n/a"_s, u"Node: not ready"_s,
                       u"Netcheck: Unavailable"_s,
                       u"UDP: Auto - configure a fixed port for stable peer-to-peer discovery."_s};

    KorvanePathReport named = node;
    // An empty state leaves the backend as plain "tsnet", with no dash. Resetting the netcheck
    // removes its row, whereas a netcheck that failed is shown as "Unavailable".
    named.status = KorvanePathProfileStatus{true, QString(),
                                            KorvanePathSelfNode{u"mac"_s, QString(), {u"100.1.1.1"_s, u"fd7a::1"_s}, true}};
    named.netcheck.reset();
    QTest::newRow("the host name stands in for an empty DNS name; addresses follow")
        << named
        << QStringList{u"Target: https://h.example/x"_s, u"Host: h.example"_s, u"Profile: n/a"_s,
                       u"Backend: tsnet"_s, u"Route: n/a"_s, u"Suffix: n/a"_s, u"Node: mac (online)"_s,
                       u"Tail IPs: 100.1.1.1, fd7a::1"_s,
                       u"UDP: Auto - configure a fixed port for stable peer-to-peer discovery."_s};
}

void TestKorvaneDiagnosticsViews::resultRows()
{
    QFETCH(KorvanePathReport, report);
    QFETCH(QStringList, expected);
    QStringList rows;
    // rows() is called without a view, so this checks the text and order of the rows apart from
    // any widget. Comparing whole lists also catches a row too many.
    for (const auto& row : KorvaneDiagnosticResultView::rows(report))
        rows.append(row.label + u": "_s + row.value);
    QCOMPARE(rows, expected);
}

// The header's icon and title. A matched route says only which profile owns the target: through
// a profile the report shows as down, it is not a success, and the rows stay.
void TestKorvaneDiagnosticsViews::headerOfAReport_data()
{
    QTest::addColumn<std::optional<KorvanePathReport>>("report");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("symbol");

    KorvanePathReport matched;
    matched.target = u"git.work.ts.net"_s;
    matched.profile = u"work"_s;
    matched.ruleSuffix = u".work.ts.net"_s;
    matched.routeMatched = true;
    KorvanePathReport running = matched;
    running.status = KorvanePathProfileStatus{true, u"Running"_s, std::nullopt};
    KorvanePathReport needsLogin = matched;
    needsLogin.status = KorvanePathProfileStatus{false, u"NeedsLogin"_s, std::nullopt};
    KorvanePathReport starting = matched;
    starting.status = KorvanePathProfileStatus{false, u"Starting"_s, std::nullopt};
    // Copied from the report that needs a login, so its status still says the profile is down. The
    // title is "Route denied" all the same: a missing match counts before the profile's state.
    KorvanePathReport denied = needsLogin;
    denied.profile.clear();
    denied.routeMatched = false;

    QTest::newRow("no report") << std::optional<KorvanePathReport>() << u"No report"_s
                               << u"doc.text.magnifyingglass"_s;
    QTest::newRow("matched, no node status") << std::optional(matched) << u"Route successful"_s
                                             << u"checkmark.circle.fill"_s;
    QTest::newRow("matched, running") << std::optional(running) << u"Route successful"_s
                                      << u"checkmark.circle.fill"_s;
    QTest::newRow("matched, the profile needs a login")
        << std::optional(needsLogin) << u"Profile not connected"_s << u"exclamationmark.triangle.fill"_s;
    QTest::newRow("matched, the profile is starting")
        << std::optional(starting) << u"Profile not connected"_s << u"exclamationmark.triangle.fill"_s;
    QTest::newRow("denied") << std::optional(denied) << u"Route denied"_s << u"doc.text.magnifyingglass"_s;
}

void TestKorvaneDiagnosticsViews::headerOfAReport()
{
    QFETCH(std::optional<KorvanePathReport>, report);
    QFETCH(QString, title);
    QFETCH(QString, symbol);
    KorvaneDiagnosticResultView view(report);
    QCOMPARE(view.findChild<KorvaneLabel*>(u"diagnostics.result.title"_s)->plainText(), title);
    QCOMPARE(view.findChild<KorvaneSymbolView*>(u"diagnostics.result.icon"_s)->symbol(), symbol);
    // Checks that the label shows what verdict() gives; the wording itself is checked by
    // pageAndPanelShowTheSameRun().
    QCOMPARE(view.findChild<KorvaneClampedLabel*>(u"diagnostics.result.verdict"_s)->fullText(),
             KorvaneDiagnosticResultView::verdict(report));
    QCOMPARE(view.findChildren<KorvaneReportRow*>().isEmpty(), !report.has_value());
}

// A long verdict from the service keeps to two whole lines, top-aligned, the second ending in
// "…"; the tool tip holds the whole text.
void TestKorvaneDiagnosticsViews::aLongVerdictKeepsToTwoLines()
{
    KorvanePathReport report;
    report.target = u"git.work.ts.net"_s;
    // 30 repeats of a 30-character phrase, with "Denied: " and "END", make 911 characters, far
    // more than two lines at this width. "END" marks the tail, so finding it in the tool tip shows
    // that nothing was cut there.
    report.summary = u"Denied: "_s + QString(u"no profile routes this target "_s).repeated(30) + u"END"_s;
    KorvaneDiagnosticResultView view(report);
    view.resize(600, 400);
    view.show();
    auto* verdict = view.findChild<KorvaneClampedLabel*>(u"diagnostics.result.verdict"_s);
    QVERIFY(verdict);
    // The line break is put in by the label itself, so the test waits for it before it counts
    // lines.
    QTRY_VERIFY(verdict->text().contains(u'\n'));
    const QStringList lines = verdict->text().split(u'\n');
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.last().endsWith(u"…"_s));
    QVERIFY(verdict->alignment() & Qt::AlignTop);
    QVERIFY(verdict->height() >= 2 * verdict->lineHeight());
    QVERIFY(verdict->toolTip().contains(u"END"_s));
}

// The panel's title follows the 72-point spacer at the leading edge of its header.
void TestKorvaneDiagnosticsViews::panelTitleSitsAtTheLeadingEdge()
{
    QVERIFY(startWorld());
    m_panel->show();
    auto* title = m_panel->findChild<KorvaneLabel*>(u"diagnosticsPanel.title"_s);
    QVERIFY(title);
    // Before the layout has run, the title's position says nothing, so its width is waited for
    // first.
    QTRY_VERIFY(title->width() > 0);
    const int left = title->mapTo(m_panel.get(), QPoint(0, 0)).x();
    // With the 72-point spacer the title may start between 90 and 102 from the panel's left edge.
    // A title centred in the header would start further right.
    QVERIFY2(left >= 18 + 72 && left <= 18 + 72 + 12, qPrintable(QString::number(left)));
}

void TestKorvaneDiagnosticsViews::aRunDisablesBothButtons()
{
    KorvaneStoreFakes::Harness harness;
    KorvanePathReport report;
    report.target = u"git.work.ts.net"_s;
    report.profile = u"work"_s;
    report.ruleSuffix = u".work.ts.net"_s;
    report.routeMatched = true;
    harness.api->diagnoseEndpoint.result = report;
    KorvaneStore& store = harness.build();
    KorvaneDiagnosticsPageView page(store);
    KorvaneDiagnosticsContentView* content = page.content();
    store.setDiagnosticTarget(u"git.work.ts.net"_s);
    // A first run to the end puts a report on screen and enables "Clear". Without it, the later
    // check that "Clear" is disabled would hold for lack of a report and prove nothing about the
    // run.
    QCoro::waitFor(store.diagnoseAsync());
    settle();
    QVERIFY(content->clearButton()->isEnabled());

    // From here on the endpoint does not answer until release(), so the click below leaves the
    // store diagnosing while the buttons and the field are checked.
    harness.api->diagnoseEndpoint.hold = true;
    content->runButton()->click();
    settle();
    QCOMPARE(content->runButton()->title(), u"Running"_s);
    QVERIFY(!content->runButton()->isEnabled());
    // Even with a report on screen.
    QVERIFY(!content->clearButton()->isEnabled());
    // The field stays editable; the run goes on with what it was started with.
    QVERIFY(content->targetField()->isEnabled());
    QTest::keyClicks(content->targetField(), u"x"_s);
    // The key typed during the run lands at the end of the target and reaches the store at once,
    // giving "git.work.ts.netx".
    QCOMPARE(store.diagnosticTarget(), u"git.work.ts.netx"_s);

    harness.api->diagnoseEndpoint.release();
    // Only now can the run end. Both buttons come back, "Clear" because there is a report again to
    // clear.
    QTRY_VERIFY(!store.isDiagnosing());
    settle();
    QCOMPARE(content->runButton()->title(), u"Run"_s);
    QVERIFY(content->runButton()->isEnabled());
    QVERIFY(content->clearButton()->isEnabled());
    QCOMPARE(store.lastActionMessage(), u"Diagnostic completed."_s);
}

KORVANE_WIDGET_TEST_MAIN(TestKorvaneDiagnosticsViews)
#include "tst_KorvaneDiagnosticsViews.moc"
