/*
 * Drives the tunnels page on top of a store whose service API is a fake. PageFixture puts profiles
 * and tunnels into the store and builds the page over it. Presses on a row, the editor sheet or
 * the delete question travel through page and store to the fake's tunnelOperation, where a test
 * sets the result, holds the answer back or counts the calls. Outcomes are read from the groups
 * shown, the store's action message and the keyboard focus. Much of this arrives through the event
 * loop, hence the QTRY checks; the focus tests also need an active window.
 */
#include "KorvaneFormField.h"
#include "KorvaneKeyboardPlace.h"
#include "KorvaneLabel.h"
#include "KorvanePlainText.h"
#include "KorvaneProfileSelector.h"
#include "KorvaneProminentButton.h"
#include "KorvanePageTestSupport.h"
#include "KorvaneStoreFakes.h"
#include "KorvaneStoreTestAccess.h"
#include "KorvaneStoreTestData.h"
#include "KorvaneSwitch.h"
#include "KorvaneTestMain.h"
#include "KorvaneTestTime.h"
#include "KorvaneTunnelEditorSheet.h"
#include "KorvaneTunnelRow.h"
#include "KorvaneLook.h"
#include "KorvaneTunnelsPageView.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QWheelEvent>

using namespace Qt::StringLiterals;
using KorvaneStoreFakes::Harness;
using Groups = QList<std::pair<QString, QStringList>>;

namespace {

KorvaneProfile pageProfile(const QString& name, const QString& displayName)
{
    return KorvaneStoreTestData::profile(name, true, {}, displayName);
}

// The profile is given by its name, not its display name: "beta" belongs to the group headed
// "Beta". The tunnel is listening, so a test that needs a failing one changes the state or sets an
// error itself.
KorvaneTunnel pageTunnel(const QString& name, const QString& profile, const QString& displayName = {})
{
    KorvaneTunnel tunnel = KorvaneStoreTestData::tunnel(name, u"listening"_s);
    tunnel.profile = profile;
    tunnel.displayName = displayName;
    tunnel.target = u"db:5432"_s;
    tunnel.listen = u"127.0.0.1:15432"_s;
    return tunnel;
}

// Holds the store with its fake service, a window and the page inside it. The page works on the
// store by pointer, so the store has to outlive it; the destructor sees to that order.
struct PageFixture {
    Harness harness;
    QWidget window;
    // A child of the window, yet deleted by hand in the destructor. Deleting it takes it out of
    // the window's children, so the window does not delete it again.
    KorvaneTunnelsPageView* page = nullptr;

    PageFixture(const QList<KorvaneProfile>& profiles, const QList<KorvaneTunnel>& tunnels)
    {
        auto& store = harness.build();
        // Profiles and tunnels are in the store before the page is built, so tests can ask for a
        // row right after construction.
        KorvaneStoreTestAccess::setProfiles(store, profiles);
        KorvaneStoreTestAccess::setTunnels(store, tunnels);
        // The service lists them too: a save reads its list before it writes.
        harness.api->tunnels.result = tunnels;
        page = new KorvaneTunnelsPageView(&store, &window);
        // The window has no layout, so the page does not follow its size. Whoever resizes one must
        // resize the other as well.
        window.resize(900, 700);
        page->resize(900, 700);
        window.show();
    }
    ~PageFixture()
    {
        // The page goes before the store it points to. The events still posted are then delivered
        // while the harness and the window exist, since members are destroyed only after this
        // body.
        delete page;
        harness.store.reset();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    KorvaneStore& store() { return *harness.store; }
    // Changes the store and the fake's list together. With only the store changed, a later read
    // from the service would bring the old tunnels back. One event pass starts the page's refresh;
    // callers still wait for what they expect from it.
    void setTunnels(const QList<KorvaneTunnel>& tunnels)
    {
        KorvaneStoreTestAccess::setTunnels(store(), tunnels);
        harness.api->tunnels.result = tunnels;
        QCoreApplication::processEvents();
    }
};

} // namespace

class tst_KorvaneTunnelsPage : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each test and each line of a table, so events left over from one do
    // not run into the next.
    void cleanup()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // A long profile name keeps one line in its heading, shortened with "…", with the whole name
    // in the tool tip; the shortening follows the page's width, and a settled page stays still.
    void longProfileNameIsShortenedInItsHeading()
    {
        const QString longName = u"Customer Environment Production Cluster in Frankfurt, Primary"_s;
        PageFixture fixture({pageProfile(u"p"_s, longName)}, {pageTunnel(u"db"_s, u"p"_s)});
        QTRY_COMPARE(fixture.page->groupsShown().size(), 1);
        // Found by its full text, although the label may already show a shortened one.
        KorvaneLabel* title = korvaneLabelWithText(fixture.page, longName);
        QVERIFY(title);

        // Narrow, wide, then narrow again: the name has to become whole when there is room and be
        // shortened once more when the room goes.
        for (const int width : {520, 1000, 480}) {
            fixture.window.resize(width, 700);
            fixture.page->resize(width, 700);
            // 900 only tells these three widths apart: 1000 fits, 520 and 480 do not. It is no
            // limit of the page itself.
            const bool fits = width > 900;
            // Waited for, because the label is shortened anew only after the resize has gone
            // through the layout.
            QTRY_COMPARE(title->text().endsWith(u"…"_s), !fits);
            QCOMPARE(title->text() == longName, fits);
            // The right edge of the heading, in page coordinates, must not pass the page's own.
            QVERIFY(title->mapTo(fixture.page, QPoint(title->width(), 0)).x() <= fixture.page->width());
        }
        QCOMPARE(title->toolTip(), KorvanePlainText::toolTip(longName));
        // What the last resize set off has run its course; nothing more follows.
        QCOMPARE(korvaneLayoutWorkAtRest({title, title->parentWidget()}), 0);
    }

    void emptyStateAndAddTunnel()
    {
        {
            // Without a profile a tunnel has nowhere to belong: the button is disabled, and
            // calling addTunnel() past the button opens no sheet either. The inner block ends this
            // fixture before the next is built.
            PageFixture fixture({}, {});
            QVERIFY(fixture.page->isEmptyState());
            QVERIFY(!fixture.page->addButton()->isEnabled());
            fixture.page->addTunnel();
            QVERIFY(!fixture.page->editor());
        }
        // "Homework" has "work" in lower case and inside a word, and by alphabet it would come
        // last of the three. It still sorts first, so a new tunnel starts with "zz", the name
        // behind it.
        PageFixture fixture({pageProfile(u"alpha"_s, u"Alpha"_s), pageProfile(u"corp"_s, u"Corp"_s),
                             pageProfile(u"zz"_s, u"Homework"_s)},
                            {});
        QVERIFY(fixture.page->isEmptyState());
        QVERIFY(fixture.page->addButton()->isEnabled());
        fixture.page->addButton()->click();
        KorvaneTunnelEditorSheet* sheet = fixture.page->editor();
        QVERIFY(sheet);
        QVERIFY(sheet->isVisible());
        QVERIFY(sheet->isAddMode());
        // The first of the display order: a work name comes first, in any case.
        QCOMPARE(sheet->draft().profile, u"zz"_s);
        // A new draft starts with no name and with ssh off, but the way to sign in is already
        // chosen for when ssh is turned on.
        QCOMPARE(sheet->draft().sshAuth, KorvaneTunnelSSHAuth::agent);
        QVERIFY(!sheet->draft().useSSH);
        QVERIFY(sheet->draft().name.isEmpty());
    }

    void groupsFollowTheDisplayOrder_data()
    {
        QTest::addColumn<QList<KorvaneTunnel>>("tunnels");
        QTest::addColumn<Groups>("groups");
        // The groups' tunnels are interleaved on purpose: "b2" comes before "b1", so sorting by
        // name within a group would be noticed. The profile "Beta" differs from "beta" in case
        // only and must not match it, so "case" lands among the unknown.
        const QList<KorvaneTunnel> mixed{pageTunnel(u"b2"_s, u"beta"_s), pageTunnel(u"gone1"_s, u"deleted"_s),
                                         pageTunnel(u"w1"_s, u"w"_s), pageTunnel(u"b1"_s, u"beta"_s),
                                         pageTunnel(u"case"_s, u"Beta"_s)};
        QTest::newRow("work first, unknown last, service order within")
            << mixed
            << Groups{{u"Work"_s, {u"w1"_s}},
                      {u"Beta"_s, {u"b2"_s, u"b1"_s}},
                      {u"Unknown profile"_s, {u"gone1"_s, u"case"_s}}};
        // With no known profile in use, the unknown group stands alone.
        QTest::newRow("every tunnel orphaned")
            << QList<KorvaneTunnel>{pageTunnel(u"x"_s, u"nobody"_s)} << Groups{{u"Unknown profile"_s, {u"x"_s}}};
    }

    void groupsFollowTheDisplayOrder()
    {
        QFETCH(QList<KorvaneTunnel>, tunnels);
        QFETCH(Groups, groups);
        // "alpha" has no tunnel and gets no group.
        PageFixture fixture({pageProfile(u"alpha"_s, u"Alpha"_s), pageProfile(u"beta"_s, u"Beta"_s),
                             pageProfile(u"w"_s, u"Work"_s)},
                            tunnels);
        // Tunnels whose profile is gone still count: the page lists them instead of showing its
        // empty state.
        QVERIFY(!fixture.page->isEmptyState());
        QCOMPARE(fixture.page->groupsShown(), groups);
    }

    // Rows are kept per name and updated in place: a spin, the focus and the row itself survive a
    // refresh; a tunnel that moves to another profile takes its row along.
    void rowsAreUpdatedInPlace()
    {
        KorvaneTunnel failing = pageTunnel(u"db"_s, u"a"_s);
        // The error state is what makes the row offer a retry, which the next steps start.
        failing.state = u"error"_s;
        PageFixture fixture({pageProfile(u"a"_s, u"A"_s), pageProfile(u"b"_s, u"B"_s)},
                            {failing, pageTunnel(u"other"_s, u"a"_s)});
        // A QPointer turns null when the row is deleted, which the last check of this test waits
        // for.
        QPointer<KorvaneTunnelRow> row = fixture.page->row(u"db"_s);
        QVERIFY(row);
        row->retry();
        QVERIFY(row->isRetrying());
        // Same name, other profile and display name. The name is what ties the record to its row.
        KorvaneTunnel moved = failing;
        moved.profile = u"b"_s;
        moved.displayName = u"Database"_s;
        fixture.setTunnels({moved, pageTunnel(u"other"_s, u"a"_s)});
        QTRY_COMPARE(fixture.page->groupsShown(), (Groups{{u"A"_s, {u"other"_s}}, {u"B"_s, {u"db"_s}}}));
        // The same object as before, not a new row that looks alike; a new one would have lost the
        // spin.
        QCOMPARE(fixture.page->row(u"db"_s), row.data());
        QVERIFY(row->isRetrying());
        QCOMPARE(row->titleLabel()->plainText(), u"Database"_s);
        // Qt hides a widget that is given a new parent, so a row moved between groups has to be
        // shown again.
        QVERIFY(row->isVisible());

        fixture.setTunnels({moved});
        QTRY_COMPARE(fixture.page->groupsShown(), (Groups{{u"B"_s, {u"db"_s}}}));
        QVERIFY(!fixture.page->row(u"other"_s));
        fixture.setTunnels({});
        QTRY_VERIFY(fixture.page->isEmptyState());
        // Waited for, as the row may be deleted a little later than it leaves the page.
        QTRY_VERIFY(row.isNull());
    }

    void deleteQuestionNamesTheTunnelAsShown_data()
    {
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("question");
        QTest::newRow("no display name") << QString() << u"Delete tunnel \"prod-db\"?"_s;
        QTest::newRow("display name") << u"Production DB"_s << u"Delete tunnel \"Production DB\"?"_s;
    }

    void deleteQuestionNamesTheTunnelAsShown()
    {
        QFETCH(QString, displayName);
        QFETCH(QString, question);
        PageFixture fixture({pageProfile(u"a"_s, u"A"_s)}, {pageTunnel(u"prod-db"_s, u"a"_s, displayName)});
        fixture.page->row(u"prod-db"_s)->deleteButton()->click();
        QMessageBox* box = fixture.page->deleteConfirmation();
        QVERIFY(box);
        QCOMPARE(box->text(), question);
        // A display name is free text. As plain text, markup in it appears as typed; a message box
        // left to itself guesses the format.
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QCOMPARE(box->informativeText(), u"Clients using its local endpoint will lose the connection."_s);
        QCOMPARE(box->windowModality(), Qt::WindowModal);
    }

    // Confirming clears the pending tunnel before the service answers; the row stays until the
    // store publishes a new list, and for good when the deletion fails. Dismissing deletes
    // nothing.
    void deletionRunsInTheBackground()
    {
        PageFixture fixture({pageProfile(u"a"_s, u"A"_s)}, {pageTunnel(u"db"_s, u"a"_s)});
        // A reference into the fixture's fake: what is set on it here applies to the calls the
        // page makes later.
        auto& operation = fixture.harness.api->tunnelOperation;

        // First round: the question is dismissed, so the pending tunnel is cleared and the service
        // never called.
        fixture.page->confirmDelete(fixture.store().tunnels().first());
        QCOMPARE(fixture.page->tunnelPendingDelete()->name, u"db"_s);
        fixture.page->deleteConfirmation()->reject();
        QVERIFY(!fixture.page->tunnelPendingDelete());
        QCOMPARE(operation.calls, 0);

        // From here the fake keeps its answer until release(), which gives time to look at the
        // page between confirming and the answer.
        operation.hold = true;
        fixture.page->confirmDelete(fixture.store().tunnels().first());
        // The button is found by its object name, so its wording can change without breaking the
        // test.
        auto* remove = fixture.page->deleteConfirmation()->findChild<QPushButton*>(u"tunnels.deleteConfirmation.delete"_s);
        QVERIFY(remove);
        remove->click();
        // Cleared at once, while the call is still held back.
        QVERIFY(!fixture.page->tunnelPendingDelete());
        QTRY_VERIFY(!fixture.page->deleteConfirmation());
        QCOMPARE(operation.calls, 1);
        // The answer is still out, so the row must not vanish in advance.
        QVERIFY(fixture.page->row(u"db"_s));
        operation.release();
        // The size is compared as std::size_t because QCOMPARE wants both sides of the same type.
        QTRY_COMPARE(operation.waiting.size(), std::size_t(0));
        QCoreApplication::processEvents();
        // The service could not be reached: the tunnel stays listed, and the action message
        // says why.
        QVERIFY(fixture.page->row(u"db"_s));
        QCOMPARE(fixture.page->groupsShown(), (Groups{{u"A"_s, {u"db"_s}}}));
        // No result was set on the operation, so its default one is used, a failure to reach the
        // service. The message names the tunnel and says what did not happen.
        QCOMPARE(fixture.store().lastActionMessage(),
                 u"Tunnel db: The Korvane service is not running, so the tunnel was not deleted."_s);
    }

    // What the service says when it refuses an action of a row or of the delete confirmation
    // reaches the action message; a refusal without words still says it was refused.
    void refusalsReachTheActionMessage_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("serviceText");
        QTest::addColumn<QString>("shown");
        const QString noReason = u"Tunnel db: The Korvane service refused the request without giving a reason."_s;
        // Three actions with three service texts each give nine cases.
        for (const QString& action : {u"delete"_s, u"switch"_s, u"retry"_s}) {
            QTest::addRow("%s, reason", qPrintable(action)) << action << u"tunnel is busy"_s << u"Tunnel db: tunnel is busy"_s;
            QTest::addRow("%s, empty", qPrintable(action)) << action << QString() << noReason;
            // Blanks and a line break alone count as no reason, just like an empty text.
            QTest::addRow("%s, blank", qPrintable(action)) << action << u" \n "_s << noReason;
        }
    }

    void refusalsReachTheActionMessage()
    {
        QFETCH(QString, action);
        QFETCH(QString, serviceText);
        QFETCH(QString, shown);
        KorvaneTunnel failing = pageTunnel(u"db"_s, u"a"_s);
        // The tunnel is listening but has a last error, so one record serves all three actions:
        // its switch is on and its retry button is offered.
        failing.lastError = u"refused"_s;
        PageFixture fixture({pageProfile(u"a"_s, u"A"_s)}, {failing});
        // Set before any press, so the call meets the refusal whichever action makes it.
        fixture.harness.api->tunnelOperation.result =
            std::unexpected(KorvaneAPIFailure::service(KorvaneAPIError{serviceText}));
        KorvaneTunnelRow* row = fixture.page->row(u"db"_s);
        if (action == u"delete"_s) {
            // Deletion takes two steps, the question and its button; the switch and retry act at
            // once.
            fixture.page->confirmDelete(failing);
            auto* remove =
                fixture.page->deleteConfirmation()->findChild<QPushButton*>(u"tunnels.deleteConfirmation.delete"_s);
            QVERIFY(remove);
            remove->click();
        } else if (action == u"switch"_s) {
            QTest::mouseClick(row->toggle(), Qt::LeftButton);
        } else {
            row->retryButton()->click();
        }
        // The call is awaited first, so the message compared next belongs to this action.
        QTRY_COMPARE(fixture.harness.api->tunnelOperation.calls, 1);
        QTRY_COMPARE(fixture.store().lastActionMessage(), shown);
        // A refused action changes no list, so the row stays in every case, also after a delete.
        QVERIFY(fixture.page->row(u"db"_s));
    }

    void rowRequestsReachTheStore()
    {
        KorvaneTunnel failing = pageTunnel(u"db"_s, u"a"_s);
        failing.lastError = u"refused"_s;
        PageFixture fixture({pageProfile(u"a"_s, u"A"_s)}, {failing});
        auto& operation = fixture.harness.api->tunnelOperation;
        KorvaneTunnelRow* row = fixture.page->row(u"db"_s);
        QTest::mouseClick(row->toggle(), Qt::LeftButton);
        QTRY_COMPARE(operation.calls, 1);
        // The failure goes to the store's one-line message, not to the page.
        QTRY_COMPARE(fixture.store().lastActionMessage().startsWith(u"Tunnel db: "_s), true);
        // The request failed and no new list came, so the switch still shows the tunnel as
        // running.
        QVERIFY(row->toggle()->isChecked());
        // A second call is expected: the failure before it does not block the row's other
        // requests.
        row->retryButton()->click();
        QTRY_COMPARE(operation.calls, 2);

        row->editButton()->click();
        KorvaneTunnelEditorSheet* sheet = fixture.page->editor();
        QVERIFY(sheet);
        QVERIFY(!sheet->isAddMode());
        // The draft remembers the name the tunnel had when the sheet opened, so a later change of
        // the name can still be told from a new tunnel.
        QCOMPARE(sheet->draft().originalName, std::optional(u"db"_s));
    }

    void keyboardGoesBackToTheRowTheSheetWasOpenedFrom_data()
    {
        QTest::addColumn<bool>("save");
        QTest::addColumn<QStringList>("listedMeanwhile");
        QTest::addColumn<QString>("back");
        QTest::addColumn<bool>("byMouse");
        const QStringList all{u"one"_s, u"two"_s, u"three"_s};
        QTest::newRow("cancelled") << false << all << u"two"_s << false;
        QTest::newRow("saved") << true << all << u"two"_s << false;
        // "two" was at index 1. In the list one, three that index holds "three", so the keyboard
        // goes there.
        QTest::newRow("its row gone: the row in its place") << false << QStringList{u"one"_s, u"three"_s}
                                                            << u"three"_s << false;
        // Only "one" is left and nothing stands at index 1, so the last row there is takes the
        // keyboard.
        QTest::newRow("the last row gone: the one before") << false << QStringList{u"one"_s} << u"one"_s << false;
        // The keyboard elsewhere in the page, the edit button clicked: it comes to that button,
        // unmarked as after any click.
        QTest::newRow("opened with the mouse, cancelled") << false << all << u"two"_s << true;
        QTest::newRow("opened with the mouse, its row gone") << false << QStringList{u"one"_s, u"three"_s}
                                                             << u"three"_s << true;
    }

    // The sheet opened from a row's edit button, saved or cancelled, gives the keyboard back to
    // that button; where the row has gone meanwhile, to the row in its place.
    void keyboardGoesBackToTheRowTheSheetWasOpenedFrom()
    {
        QFETCH(bool, save);
        QFETCH(QStringList, listedMeanwhile);
        QFETCH(QString, back);
        QFETCH(bool, byMouse);
        KorvaneLook::showFocus();
        // Undone on every way out: a failing QVERIFY returns early, and the setting would
        // otherwise carry over to the next test.
        const auto unmarked = qScopeGuard([] { KorvaneLook::showFocus(false); });
        const QList<KorvaneTunnel> tunnels{pageTunnel(u"one"_s, u"a"_s), pageTunnel(u"two"_s, u"a"_s),
                                           pageTunnel(u"three"_s, u"a"_s)};
        PageFixture fixture({pageProfile(u"a"_s, u"A"_s)}, tunnels);
        // With a list as the result a save succeeds, so the sheet closes by itself in the "saved"
        // case.
        fixture.harness.api->tunnelOperation.result = tunnels;
        // Without an active window QApplication::focusWidget() is null and the focus checks below
        // mean nothing.
        QVERIFY(QTest::qWaitForWindowActive(&fixture.window));
        QWidget* edit = fixture.page->row(u"two"_s)->editButton();
        if (byMouse) {
            auto* add = fixture.page->findChild<QWidget*>(u"tunnels.add"_s);
            QVERIFY(add);
            add->setFocus(Qt::TabFocusReason);
            QTest::mouseClick(edit, Qt::LeftButton);
            // The click opens the sheet but does not take the focus. Giving the keyboard back to
            // its former holder would therefore end at the add button, not at the edit button the
            // test expects.
            QCOMPARE(QApplication::focusWidget(), add);
        } else {
            edit->setFocus(Qt::TabFocusReason);
            QCOMPARE(QApplication::focusWidget(), edit);
            QTest::keyClick(edit, Qt::Key_Space);
        }
        QPointer<KorvaneTunnelEditorSheet> sheet = fixture.page->editor();
        QVERIFY(sheet);

        QList<KorvaneTunnel> listed;
        for (const KorvaneTunnel& tunnel : tunnels) {
            if (listedMeanwhile.contains(tunnel.name))
                listed.append(tunnel);
        }
        // Done while the sheet is open, and only where a row is to go. With all three still listed
        // there is nothing to refresh.
        if (listed.size() != tunnels.size()) {
            fixture.setTunnels(listed);
            QTRY_VERIFY(!fixture.page->row(u"two"_s));
        }
        if (save)
            sheet->primaryButton()->click();
        else
            sheet->cancelButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(sheet.isNull(), korvaneTestWait(5000));
        KorvaneStoreFakes::Harness::settle();
        QCoreApplication::processEvents();
        // Where the window gives the keyboard once it is active again.
        QWidget* backTo = fixture.page->row(back)->editButton();
        QCOMPARE(fixture.window.focusWidget(), backTo);
        // The comma expression asks for activation anew on every try, then tests whether it has
        // come.
        QTRY_VERIFY((fixture.window.activateWindow(), fixture.window.isActiveWindow()));
        QCOMPARE(QApplication::focusWidget(), backTo);
        const auto* mark = fixture.window.findChild<QWidget*>(u"korvane.focusMark"_s);
        // After a key the mark must be visible on this very button. After a click it may be
        // missing, hidden or elsewhere, but not shown here.
        QCOMPARE(mark && mark->isVisible() && mark->parentWidget() == backTo, !byMouse);
    }

    // A save sent from a sheet that the user then cancelled must not close the sheet opened
    // afterwards for another tunnel.
    void lateSaveDoesNotCloseTheNextSheet()
    {
        PageFixture fixture({pageProfile(u"a"_s, u"A"_s)}, {pageTunnel(u"one"_s, u"a"_s), pageTunnel(u"two"_s, u"a"_s)});
        auto& operation = fixture.harness.api->tunnelOperation;
        // Holds back the save of the first sheet, so it is still under way when the second one
        // opens.
        operation.hold = true;
        // The late answer is a success, the kind that would normally close a sheet.
        operation.result = QList<KorvaneTunnel>{pageTunnel(u"one"_s, u"a"_s), pageTunnel(u"two"_s, u"a"_s)};

        fixture.page->row(u"one"_s)->editButton()->click();
        QPointer<KorvaneTunnelEditorSheet> first = fixture.page->editor();
        QVERIFY(first->primaryButton()->isEnabled());
        first->primaryButton()->click();
        QVERIFY(first->isSaving());
        // Cancelling works during a save and closes the sheet, though the call itself stays open
        // at the service.
        first->cancelButton()->click();
        QTRY_VERIFY(first.isNull());
        QVERIFY(!fixture.page->editor());

        fixture.page->row(u"two"_s)->editButton()->click();
        QPointer<KorvaneTunnelEditorSheet> second = fixture.page->editor();
        QVERIFY(second);
        // Counts every closing of the second sheet, even one that a glance at its visibility
        // afterwards might miss.
        QSignalSpy finished(second.data(), &QDialog::finished);
        // Only now does the first save get its answer, with the sheet for "two" on screen.
        operation.release();
        QTRY_COMPARE(operation.waiting.size(), std::size_t(0));
        // The answer may take several turns of the event loop to reach the page. Since nothing is
        // expected to happen, there is no condition to wait for.
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
        QVERIFY(second);
        QVERIFY(second->isVisible());
        QCOMPARE(finished.size(), 0);
        QCOMPARE(fixture.page->editor(), second.data());
    }

    // The user scrolls the page away from the row the keyboard is on, and a refresh takes that
    // row away: the keyboard goes to the row in its place, and the page stays where the user put
    // it.
    void refreshUnderTheKeyboardScrollsNothing()
    {
        korvaneKeepKeyboardPlace();
        QList<KorvaneTunnel> tunnels;
        // Padded to two digits: index 2 gives "t02", index 15 gives "t15".
        for (int index = 0; index < 16; ++index)
            tunnels.append(pageTunnel(u"t%1"_s.arg(index, 2, 10, QChar(u'0')), u"a"_s));
        PageFixture fixture({pageProfile(u"a"_s, u"A"_s)}, tunnels);
        // Low enough that 16 rows do not fit, which the wait for a scroll range below confirms.
        fixture.window.resize(900, 360);
        fixture.page->resize(900, 360);
        QVERIFY(QTest::qWaitForWindowActive(&fixture.window));
        auto* scroll = fixture.page->findChild<QScrollArea*>(u"tunnels.scroll"_s);
        QVERIFY(scroll);
        QScrollBar* bar = scroll->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        fixture.page->row(u"t02"_s)->editButton()->setFocus(Qt::TabFocusReason);
        // Out of sight: the row and the one that takes its place.
        QWidget* edit = fixture.page->row(u"t03"_s)->editButton();
        // Taking the focus may scroll the page to its row. That has to be over before the wheel
        // turns, or it would disturb the position.
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
        // The wheel, until the rows are out of sight.
        QWidget* viewport = scroll->viewport();
        const QPointF at = viewport->rect().center();
        // The button's lower edge in viewport coordinates; below zero means the whole button has
        // left at the top.
        const auto above = [viewport, edit] { return edit->mapTo(viewport, QPoint(0, edit->height())).y() < 0; };
        // At most 100 turns, so a page that does not scroll fails the check below instead of
        // looping for ever.
        for (int turn = 0; turn < 100 && !above(); ++turn) {
            // A negative vertical angle scrolls down; 120 is one notch of a common wheel.
            QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &wheel);
        }
        const int scrolled = bar->value();
        QVERIFY(above());
        // The page must not stand at its end. Removing a row makes the content shorter, and a bar
        // at its maximum would be moved back by that alone.
        QVERIFY(scrolled < bar->maximum());

        // Index 2 is "t02", the row with the keyboard; "t03" moves up into its place.
        tunnels.removeAt(2);
        fixture.setTunnels(tunnels);
        QTRY_VERIFY(!fixture.page->row(u"t02"_s));
        QTRY_COMPARE(QApplication::focusWidget(), fixture.page->row(u"t03"_s)->editButton());
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
        // Moving the focus to a row out of sight would normally be a reason to scroll to it. Here
        // the position must be the same as before the refresh.
        QCOMPARE(bar->value(), scrolled);
    }

    void keyboardGoesBackToThePressedButton_data()
    {
        // The column holds an object name that the rows share, so one test body serves both the
        // editor and the delete question.
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("byMouse");
        QTest::newRow("editor, Space on the button") << u"tunnelRow.edit"_s << false;
        QTest::newRow("editor, the button clicked") << u"tunnelRow.edit"_s << true;
        QTest::newRow("delete question, Space on the button") << u"tunnelRow.delete"_s << false;
        QTest::newRow("delete question, the button clicked") << u"tunnelRow.delete"_s << true;
    }

    // The keyboard is on another row's button when the user opens the editor or the delete
    // question from a row, with a key or a click: once it closes (Escape), the keyboard is on the
    // button pressed, marked only after a key.
    void keyboardGoesBackToThePressedButton()
    {
        QFETCH(QString, button);
        QFETCH(bool, byMouse);
        KorvaneLook::showFocus();
        const auto unmarked = qScopeGuard([] { KorvaneLook::showFocus(false); });
        PageFixture fixture({pageProfile(u"a"_s, u"A"_s)},
                            {pageTunnel(u"one"_s, u"a"_s), pageTunnel(u"two"_s, u"a"_s)});
        QVERIFY(QTest::qWaitForWindowActive(&fixture.window));
        // Searched within one row each, since the same object name occurs in both.
        auto* elsewhere = fixture.page->row(u"one"_s)->findChild<QWidget*>(button);
        auto* pressed = fixture.page->row(u"two"_s)->findChild<QWidget*>(button);
        QVERIFY(elsewhere && pressed);
        // Puts the keyboard on the other row first. After a click it is still not on the pressed
        // button, so the page has to know which button opened the window.
        elsewhere->setFocus(Qt::TabFocusReason);
        if (byMouse) {
            QTest::mouseClick(pressed, Qt::LeftButton);
        } else {
            pressed->setFocus(Qt::TabFocusReason);
            QTest::keyClick(pressed, Qt::Key_Space);
        }
        // The button decides which of the two opens, so whichever is there is taken.
        QWidget* opened = fixture.page->editor();
        if (!opened)
            opened = fixture.page->deleteConfirmation();
        QVERIFY(opened);
        QPointer<QWidget> gone = opened;
        QTest::keyClick(opened, Qt::Key_Escape);
        // Closing may delete the window or only hide it; both count as gone.
        QTRY_VERIFY(!gone || !gone->isVisible());
        QCOMPARE(fixture.window.focusWidget(), pressed);
        QTRY_VERIFY((fixture.window.activateWindow(), fixture.window.isActiveWindow()));
        QCOMPARE(QApplication::focusWidget(), pressed);
        const auto* mark = fixture.window.findChild<QWidget*>(u"korvane.focusMark"_s);
        QCOMPARE(mark && mark->isVisible() && mark->parentWidget() == pressed, !byMouse);
    }
};

KORVANE_WIDGET_TEST_MAIN(tst_KorvaneTunnelsPage)
#include "tst_KorvaneTunnelsPage.moc"
