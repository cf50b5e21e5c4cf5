/*
 * Runs the publications page on two kinds of store and checks both what the user sees and what the
 * service is asked to do. With KorvaneStandinStore, clicks travel through page and store to
 * recorded requests and come back as a refreshed list. With PageFixture, profiles, publications,
 * service state and answers are set directly on fakes. The page works on a store it is given by
 * reference, so the store is built first and goes last. Answers arrive through the event loop,
 * which is why results of a request are polled while direct effects of a click are compared at
 * once.
 */
#include "KorvaneLabel.h"
#include "KorvaneLook.h"
#include "KorvanePlainText.h"
#include "KorvaneMakeReachableSheet.h"
#include "KorvaneFormField.h"
#include "KorvaneProminentButton.h"
#include "KorvanePublicationErrorMessage.h"
#include "KorvanePublicationFeedbackBanner.h"
#include "KorvanePublicationEditorSheet.h"
#include "KorvanePublicationRow.h"
#include "KorvanePublicationSymbolButton.h"
#include "KorvanePublicationsPageView.h"
#include "KorvaneStandinStore.h"
#include "KorvanePageTestSupport.h"
#include "KorvaneStoreFakes.h"
#include "KorvaneStoreTestAccess.h"
#include "KorvaneStoreTestData.h"
#include "KorvaneSwitch.h"
#include "KorvaneTestMain.h"
#include "KorvaneTestTime.h"
#include "KorvaneTimerWitness.h"
#include "KorvaneWarningBanner.h"

#include <QCoro/QCoroTask>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLayout>
#include <QScopeGuard>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// "work" (logged in) and "lab" on tsnet, "ops" on tailscaled. "docs" publishes through "work";
// "api" listens there too, but the tailnet policy lets no device in, and the service says which
// two entries would (tests/fixtures/publications/page-world.json), with the misbehaviour rules given.
QByteArray pageScenario(const QJsonArray& endpoints = {})
{
    QFile file(QStringLiteral(KORVANE_FIXTURES_DIR "/publications/page-world.json"));
    // A file that cannot be opened gives an empty scenario, which startWorld hands on to start().
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonObject world = QJsonDocument::fromJson(file.readAll()).object();
    // Replaces any "endpoints" the fixture file has, so the rules in force are exactly those the
    // caller passes, by default none.
    world.insert(u"endpoints"_s, endpoints);
    return QJsonDocument(world).toJson();
}

// True once the service has started, the first refresh has ended and the store counts as online. A
// test has to check this before it builds its page, because it looks for rows right afterwards.
bool startWorld(KorvaneStandinStore& world, const QByteArray& scenario = pageScenario())
{
    QString error;
    if (!world.start(scenario, &error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    // Waiting here spares the tests from polling for their first rows.
    KorvaneStandinStore::await(world.store->refresh());
    return world.store->serviceState().isOnline();
}

QPushButton* dialogButton(QMessageBox* box, const QString& text)
{
    // The text must match exactly, any shortcut sign included. Without a match the result is null,
    // and the tests click it directly, so a changed button text ends the test here.
    for (QAbstractButton* b : box->buttons()) {
        if (b->text() == text)
            return qobject_cast<QPushButton*>(b);
    }
    return nullptr;
}

void typeInto(KorvanePublicationEditorSheet* sheet, const QString& field, const QString& text)
{
    auto* edit = qobject_cast<QLineEdit*>(sheet->findChild<KorvaneFormField*>(u"publicationEditor."_s + field)->editor());
    // Selecting first makes the typed text replace the old one: renaming "web" to "site" must not
    // give "website". The text goes in as key presses, so the sheet sees it as it would see a
    // user's typing.
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// No feedback gives an empty text, so a test can poll for a message before there is any feedback.
QString feedbackText(const KorvanePublicationsPageView& page)
{
    return page.feedback() ? page.feedback()->message : QString();
}

// The backend defaults to tsnet, since a publication needs such a profile; tests of the notices
// pass tailscaled instead.
KorvaneProfile pageProfile(const QString& name, const QString& displayName, const QString& backend = u"tsnet"_s)
{
    KorvaneProfile profile = KorvaneStoreTestData::profile(name, true, u"Running"_s, displayName);
    profile.backend = backend;
    return profile;
}

// The profile is just a name and need not be among the profiles served, which is how tests get
// publications of an unknown profile.
KorvanePublication pagePublication(const QString& name, const QString& profile, const QString& displayName = {})
{
    KorvanePublication p = KorvaneStoreTestData::publication(name, u"listening"_s);
    p.profile = profile;
    p.displayName = displayName;
    p.target = u"127.0.0.1:8080"_s;
    p.port = 443;
    return p;
}

// The page on a store of fakes.
struct PageFixture {
    // Declared before the page because members are destroyed in reverse order, and the page uses
    // the harness's store.
    KorvaneStoreFakes::Harness harness;
    std::unique_ptr<KorvanePublicationsPageView> page;

    PageFixture() { harness.build(); }
    // The page goes first, as it refers to the store, and then the store. What the two left posted
    // runs here, while the rest of the harness still exists.
    ~PageFixture()
    {
        page.reset();
        harness.store.reset();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    // Sets what the service answers and waits for a refresh, so the store holds these lists on
    // return. Called again on a shown page it plays a later refresh; tests then poll the page for
    // the change.
    void online(const QList<KorvaneProfile>& profiles, const QList<KorvanePublication>& publications)
    {
        harness.api->serveOnline(profiles, {}, publications);
        QCoro::waitFor(harness.store->refresh());
    }
    // Call it after online(), so that the page starts with the lists in place and its rows can be
    // looked up at once.
    KorvanePublicationsPageView& show()
    {
        page = std::make_unique<KorvanePublicationsPageView>(*harness.store);
        page->resize(900, 700);
        page->show();
        return *page;
    }
    bool visible(const QString& name) const
    {
        // A widget that was not created counts as not visible.
        const QWidget* widget = page->findChild<QWidget*>(name);
        return widget && widget->isVisibleTo(page.get());
    }
};

} // namespace

class tst_KorvanePublicationsPageView : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and each data row. Events still posted are
    // delivered here instead of in the middle of the next test.
    void cleanup()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // --- Against the stand-in ---------------------------------------------------------------

    // A long profile name keeps one line in its heading, shortened with "…", with the whole name
    // in the tool tip; the shortening follows the page's width, and a settled page stays still.
    void longProfileNameIsShortenedInItsHeading()
    {
        const QString longName = u"Customer Environment Production Cluster in Frankfurt, Primary"_s;
        PageFixture fixture;
        fixture.online({pageProfile(u"p"_s, longName)}, {pagePublication(u"docs"_s, u"p"_s)});
        KorvanePublicationsPageView& page = fixture.show();
        QTRY_VERIFY(korvaneLabelWithText(&page, longName));
        KorvaneLabel* title = korvaneLabelWithText(&page, longName);

        // Narrow, wide, narrow: at 520 the name is shortened, at 1000 it is whole again, and at
        // 480 it is shortened a second time, so both directions are covered.
        for (const int width : {520, 1000, 480}) {
            page.resize(width, 700);
            const bool fits = width > 900;
            QTRY_COMPARE(title->text().endsWith(u"…"_s), !fits);
            QCOMPARE(title->text() == longName, fits);
            // The label's right edge, in page coordinates, must lie within the page. A heading
            // that refused to shrink would stick out here.
            QVERIFY(title->mapTo(&page, QPoint(title->width(), 0)).x() <= page.width());
        }
        QCOMPARE(title->toolTip(), KorvanePlainText::toolTip(longName));
        // What the last resize set off has run its course; nothing more follows.
        QCOMPARE(korvaneLayoutWorkAtRest({title, title->parentWidget()}), 0);
    }

    void addEditRenameAndDeleteThroughTheSheets()
    {
        KorvaneStandinStore world;
        QVERIFY(startWorld(world));
        KorvanePublicationsPageView page(*world.store);
        page.resize(900, 700);
        page.show();
        QVERIFY(page.addButton()->isEnabled());

        // Add.
        QTest::mouseClick(page.addButton(), Qt::LeftButton);
        KorvanePublicationEditorSheet* sheet = page.editorSheet();
        QVERIFY(sheet);
        QVERIFY(page.editorDraft().has_value());
        // The new draft already has a profile chosen: "work", which is on the tsnet backend.
        QCOMPARE(sheet->draft().profile, u"work"_s);
        // Typed with a capital, while the row looked up later is "web": the name is lowered on its
        // way to the list.
        typeInto(sheet, u"name"_s, u"Web"_s);
        typeInto(sheet, u"target"_s, u"localhost:5173"_s);
        typeInto(sheet, u"port"_s, u"8080"_s);
        // Return in the sheet saves just as the save button does, which the rename below uses.
        QTest::keyClick(sheet, Qt::Key_Return);
        // By the time the sheet has gone, the draft has to be cleared and the feedback set, so
        // these are compared without polling. The row comes with the refreshed list and is waited
        // for separately.
        QTRY_VERIFY(!page.editorSheet());
        QVERIFY(!page.editorDraft());
        QCOMPARE(feedbackText(page), u"Publication created."_s);
        QVERIFY(!page.feedback()->isError);
        QTRY_VERIFY(page.row(u"web"_s));

        // Rename through the edit button of the row.
        QTest::mouseClick(page.row(u"web"_s)->findChild<QWidget*>(u"publication.edit"_s), Qt::LeftButton);
        sheet = page.editorSheet();
        QVERIFY(sheet);
        // The name the publication had on opening is kept beside the draft. It tells the service
        // which entry a changed name belongs to.
        QCOMPARE(sheet->original().originalName, std::optional<QString>(u"web"_s));
        typeInto(sheet, u"name"_s, u"site"_s);
        sheet->findChild<QPushButton*>(u"publicationEditor.save"_s)->click();
        QTRY_VERIFY(!page.editorSheet());
        QCOMPARE(feedbackText(page), u"Publication saved."_s);
        QTRY_VERIFY(page.row(u"site"_s));
        QVERIFY(!page.row(u"web"_s));
        // Two saves in all, one for the new publication and one for the rename. A rename is a
        // single request with both names, not a delete followed by an add.
        const QJsonArray saves = world.requests("POST", u"/api/publications"_s);
        QCOMPARE(saves.size(), 2);
        const QJsonObject rename = saves.last().toObject().value(u"body"_s).toObject();
        QCOMPARE(rename.value(u"Name"_s).toString(), u"site"_s);
        QCOMPARE(rename.value(u"OriginalName"_s).toString(), u"web"_s);

        // Delete through the row and the confirmation.
        QTest::mouseClick(page.row(u"site"_s)->findChild<QWidget*>(u"publication.delete"_s), Qt::LeftButton);
        QMessageBox* box = page.deleteDialog();
        QVERIFY(box);
        QCOMPARE(box->text(), u"Delete publication \"site\"?"_s);
        QVERIFY(page.publicationPendingDelete().has_value());
        dialogButton(box, u"Delete Publication"_s)->click();
        // The question is settled by the click itself, before the service has answered; the banner
        // and the removal of the row follow later.
        QVERIFY(!page.publicationPendingDelete());
        QTRY_COMPARE(feedbackText(page), u"Publication deleted."_s);
        QTRY_VERIFY(!page.row(u"site"_s));
        // One request, sent under the new name.
        QCOMPARE(world.requests("DELETE", u"/api/publications/site"_s).size(), 1);
    }

    void deletingTheLastPublicationShowsThePlaceholderWithTheBanner()
    {
        KorvaneStandinStore world;
        QVERIFY(startWorld(world));
        KorvanePublicationsPageView page(*world.store);
        page.show();
        // These are the two publications of the scenario, deleted one after the other to get to an
        // empty list.
        for (const QString& name : {u"docs"_s, u"api"_s}) {
            page.askToDelete(name);
            dialogButton(page.deleteDialog(), u"Delete Publication"_s)->click();
            QTRY_COMPARE(feedbackText(page), u"Publication deleted."_s);
            // The next round must not start before the old question is gone, or deleteDialog()
            // could still return it.
            QTRY_VERIFY(!page.deleteDialog());
        }
        QTRY_VERIFY(world.store->publications().isEmpty());
        // The banner reporting the last deletion has to stay visible next to the placeholder, so
        // it must not go away with the list.
        QTRY_VERIFY(page.findChild<QWidget*>(u"publications.empty"_s)->isVisibleTo(&page));
        QVERIFY(page.feedbackBanner()->isVisibleTo(&page));
    }

    void switchAndRestartReportBack()
    {
        KorvaneStandinStore world;
        // The star lets the rule apply to any publication's start request. Stopping is not covered
        // by it, so switching off works and switching on again fails with status 500.
        const QJsonObject refuseStart{{u"method"_s, u"POST"_s},
                                  {u"path"_s, u"/api/publications/*/start"_s},
                                  {u"status"_s, 500},
                                  {u"error"_s, u"listener could not be started: boom"_s}};
    QVERIFY(startWorld(world, pageScenario(QJsonArray{refuseStart})));
        KorvanePublicationsPageView page(*world.store);
        page.show();
        // This pointer is used again after the list was refreshed, which relies on the page
        // keeping a row as long as its publication stays listed.
        KorvanePublicationRow* docs = page.row(u"docs"_s);
        QVERIFY(docs);

        // Off: no banner, the row follows the service's list.
        QTest::mouseClick(docs->findChild<KorvaneSwitch*>(u"publication.switch"_s), Qt::LeftButton);
        QTRY_VERIFY(page.row(u"docs"_s)->publication().disabled);
        QVERIFY(!page.feedback());

        // On again, refused by the service: an orange banner with the store's sentence.
        QTest::mouseClick(docs->findChild<KorvaneSwitch*>(u"publication.switch"_s), Qt::LeftButton);
        QTRY_VERIFY(page.feedback().has_value());
        QVERIFY(page.feedback()->isError);
        // The store puts the publication's name in front of its message, and the banner shows the
        // sentence without it. For docs, "Publication docs: " plus the banner's text is the
        // store's message.
        QCOMPARE(world.store->lastActionMessage(), u"Publication docs: "_s + feedbackText(page));
        // The refused start leaves the record as it was, so the row still shows the publication as
        // off.
        QVERIFY(page.row(u"docs"_s)->publication().disabled);
        QVERIFY(page.feedbackBanner()->dismissTimer()->isActive() == false);

        // Restart of a running publication: a green banner.
        QTest::mouseClick(page.row(u"api"_s)->findChild<QWidget*>(u"publication.restart"_s), Qt::LeftButton);
        // Read right after the click: the row must show the restart before the service has
        // answered.
        QVERIFY(page.row(u"api"_s)->isRestarting());
        QTRY_COMPARE(feedbackText(page), u"Publication api restarted."_s);
        QVERIFY(!page.feedback()->isError);
        // Polled on its own, because the banner can appear before the row has learned that its
        // restart is over.
        QTRY_VERIFY(!page.row(u"api"_s)->isRestarting());
    }

    void makeReachableShowsTheServicesEntries()
    {
        KorvaneStandinStore world;
        QVERIFY(startWorld(world));
        KorvanePublicationsPageView page(*world.store);
        page.show();
        KorvanePublicationRow* api = page.row(u"api"_s);
        QVERIFY(api);
        auto* button = api->findChild<QPushButton*>(u"publication.makeReachable"_s);
        // The button is there because "api" is unreachable and the service has named both entries.
        QVERIFY(button->isVisibleTo(api));
        QTest::mouseClick(button, Qt::LeftButton);
        KorvaneMakeReachableSheet* sheet = page.makeReachableSheet();
        QVERIFY(sheet);
        // The blocks show the service's entries letter for letter, the trailing comma included,
        // since they are meant for pasting into a list.
        QCOMPARE(sheet->hostsBlock()->snippet(), u"\"korvane-work\": \"100.64.0.7\","_s);
        QCOMPARE(sheet->grantsBlock()->snippet(),
                 u"{\"src\": [\"autogroup:member\"], \"dst\": [\"korvane-work\"], \"ip\": [\"*\"]},"_s);
        QCOMPARE(sheet->findChild<KorvaneLabel*>(u"makeReachable.title"_s)->text(), u"Make \"api\" Reachable"_s);
        QVERIFY(sheet->openAccessControlsButton());
        // Each block copies its own text; the grants block is the one tried here.
        QTest::mouseClick(sheet->grantsBlock()->copyButton(), Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), sheet->grantsBlock()->snippet());
        QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
        // The page has to let go of the closed sheet, or the request that follows would not get a
        // new one.
        QTRY_VERIFY(!page.makeReachableSheet());
        // A second request opens a fresh sheet.
        page.makeReachable(u"api"_s);
        QVERIFY(page.makeReachableSheet());
    }

    void keyboardGoesBackToTheRowASheetWasOpenedFrom_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("rename");
        QTest::addColumn<bool>("byMouse");
        // An empty rename means that the sheet is cancelled. The Make reachable sheet has nothing
        // to rename, so its rows leave the column empty as well.
        QTest::newRow("editor cancelled") << u"publication.edit"_s << QString() << false;
        QTest::newRow("editor saved, renamed") << u"publication.edit"_s << u"site"_s << false;
        QTest::newRow("make reachable done") << u"publication.makeReachable"_s << QString() << false;
        // The keyboard elsewhere in the page, the button clicked: it comes to that button, unmarked
        // as after any click.
        QTest::newRow("editor opened with the mouse, cancelled") << u"publication.edit"_s << QString() << true;
        QTest::newRow("editor opened with the mouse, renamed") << u"publication.edit"_s << u"site"_s << true;
        QTest::newRow("make reachable opened with the mouse") << u"publication.makeReachable"_s << QString() << true;
    }

    // A sheet opened from a row's button, however it closes, gives the keyboard back to that
    // button; where a rename replaced the row, to the same button of the row in its place.
    void keyboardGoesBackToTheRowASheetWasOpenedFrom()
    {
        QFETCH(QString, control);
        QFETCH(QString, rename);
        QFETCH(bool, byMouse);
        KorvaneLook::showFocus();
        // Focus marks are a setting shared by all widgets, and a failed check returns early, so
        // the guard switches them off on every way out.
        const auto unmarked = qScopeGuard([] { KorvaneLook::showFocus(false); });
        KorvaneStandinStore world;
        QVERIFY(startWorld(world));
        KorvanePublicationsPageView page(*world.store);
        page.resize(900, 700);
        page.show();
        page.activateWindow();
        // Without an active window QApplication::focusWidget() is null, and the comparisons below
        // would fail for the wrong reason.
        QVERIFY(QTest::qWaitForWindowActive(&page));
        QVERIFY(page.row(u"api"_s));
        auto* button = page.row(u"api"_s)->findChild<QWidget*>(control);
        QVERIFY(button && button->isVisibleTo(&page));
        if (byMouse) {
            // The keyboard is put on Add first, so that its later arrival at the clicked button
            // cannot be mistaken for focus that was there all along.
            auto* add = page.findChild<QWidget*>(u"publications.add"_s);
            QVERIFY(add);
            add->setFocus(Qt::TabFocusReason);
            QTest::mouseClick(button, Qt::LeftButton);
            // "Make reachable…" takes the keyboard with the click; the edit button does not.
            QCOMPARE(QApplication::focusWidget(), (button->focusPolicy() & Qt::ClickFocus) ? button : add);
        } else {
            button->setFocus(Qt::TabFocusReason);
            QCOMPARE(QApplication::focusWidget(), button);
            // Space presses the focused button, as a keyboard user would.
            QTest::keyClick(button, Qt::Key_Space);
        }

        // The control decides which sheet opens: edit opens the editor, makeReachable the other
        // one. The open sheet tells the two cases apart.
        if (auto* sheet = page.editorSheet()) {
            if (rename.isEmpty()) {
                QTest::keyClick(sheet, Qt::Key_Escape);
            } else {
                typeInto(sheet, u"name"_s, rename);
                sheet->findChild<QPushButton*>(u"publicationEditor.save"_s)->click();
            }
        } else {
            KorvaneMakeReachableSheet* reachable = page.makeReachableSheet();
            QVERIFY(reachable);
            QTest::keyClick(reachable, Qt::Key_Escape);
        }
        QTRY_VERIFY(!page.editorSheet() && !page.makeReachableSheet());
        const QString back = rename.isEmpty() ? u"api"_s : rename;
        // After a rename, "api" has to be gone and "site" present. Otherwise the old row, still
        // waiting to be removed, could be taken for the one in its place.
        QTRY_VERIFY(page.row(back) && (rename.isEmpty() || !page.row(u"api"_s)));
        QCoreApplication::processEvents();
        QWidget* backTo = page.row(back)->findChild<QWidget*>(control);
        // page.focusWidget() is the widget the page's window remembers, whether or not the window
        // is active. The application's focus widget is compared further down, after the window has
        // become active again.
        QCOMPARE(page.focusWidget(), backTo);
        // The comma asks for activation again at each poll, since a window system may not grant
        // the first request.
        QTRY_VERIFY((page.activateWindow(), page.isActiveWindow()));
        QCOMPARE(QApplication::focusWidget(), backTo);
        const auto* mark = page.findChild<QWidget*>(u"korvane.focusMark"_s);
        // A missing mark, a hidden one and one on another widget all make the left side false,
        // which is the expected result after a mouse click. After a key, the mark has to be
        // visible on exactly this button.
        QCOMPARE(mark && mark->isVisible() && mark->parentWidget() == backTo, !byMouse);
    }

    void keyboardGoesBackToThePressedButton_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("byMouse");
        QTest::newRow("editor, Space on the button") << u"publication.edit"_s << false;
        QTest::newRow("editor, the button clicked") << u"publication.edit"_s << true;
        QTest::newRow("delete question, Space on the button") << u"publication.delete"_s << false;
        QTest::newRow("delete question, the button clicked") << u"publication.delete"_s << true;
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
        KorvaneStandinStore world;
        QVERIFY(startWorld(world));
        KorvanePublicationsPageView page(*world.store);
        page.resize(900, 700);
        page.show();
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        QVERIFY(page.row(u"api"_s) && page.row(u"docs"_s));
        // The same button of another row holds the keyboard first. A page that merely restored the
        // earlier focus would return to "docs" and fail.
        auto* elsewhere = page.row(u"docs"_s)->findChild<QWidget*>(button);
        auto* pressed = page.row(u"api"_s)->findChild<QWidget*>(button);
        QVERIFY(elsewhere && pressed);
        elsewhere->setFocus(Qt::TabFocusReason);
        if (byMouse) {
            QTest::mouseClick(pressed, Qt::LeftButton);
        } else {
            pressed->setFocus(Qt::TabFocusReason);
            QTest::keyClick(pressed, Qt::Key_Space);
        }
        // An edit button opens the sheet and a delete button the question; the rest of the test
        // treats both alike.
        QWidget* opened = page.editorSheet();
        if (!opened)
            opened = page.deleteDialog();
        QVERIFY(opened);
        // The closed window may be hidden or already destroyed. The guarded pointer turns null in
        // the second case, so either can be waited for.
        QPointer<QWidget> gone = opened;
        QTest::keyClick(opened, Qt::Key_Escape);
        QTRY_VERIFY(!gone || !gone->isVisible());
        QCOMPARE(page.focusWidget(), pressed);
        QTRY_VERIFY((page.activateWindow(), page.isActiveWindow()));
        QCOMPARE(QApplication::focusWidget(), pressed);
        const auto* mark = page.findChild<QWidget*>(u"korvane.focusMark"_s);
        QCOMPARE(mark && mark->isVisible() && mark->parentWidget() == pressed, !byMouse);
    }

    // --- On fakes -----------------------------------------------------------------------------

    void noticesAndTheAddButton_data()
    {
        QTest::addColumn<QStringList>("backends"); // one profile per entry
        QTest::addColumn<QString>("service");      // "online", "offline", "starting", "probing", "quitting"
        QTest::addColumn<QString>("reason");       // empty: no reason banner
        QTest::addColumn<bool>("noTsnetNotice");
        QTest::addColumn<bool>("addEnabled");
        QTest::addColumn<QString>("help");

        // The same sentence is expected in the reason banner and as the tool tip of Add.
        const QString stopped = u"Start the Korvane service to add or edit publications \u2014 the configuration is "
                                "read and written through it."_s;
        QTest::newRow("ready") << QStringList{u"tailscaled"_s, u"tsnet"_s} << u"online"_s << QString() << false << true
                               << u"Publish a local service on a tailnet"_s;
        // With the service online there is no reason banner, even though nothing can be added; the
        // tool tip of Add alone says what is missing.
        QTest::newRow("no profiles") << QStringList{} << u"online"_s << QString() << false << false
                                     << u"Add a profile first: a publication is reachable from exactly one tailnet."_s;
        QTest::newRow("none on tsnet") << QStringList{u"tailscaled"_s} << u"online"_s << QString() << true << false
                                       << u"Publications need a profile on the tsnet backend."_s;
        // The one profile here is on tailscaled, yet the tsnet notice is not expected: while the
        // service is stopped, that reason stands alone.
        QTest::newRow("service stopped") << QStringList{u"tailscaled"_s} << u"offline"_s << stopped << false << false
                                         << stopped;
        // A start under way brings the service up by itself: the page does not ask for one.
        const QString starting =
            u"The Korvane service is starting \u2014 publications can be added or edited once it is running."_s;
        QTest::newRow("service starting") << QStringList{u"tsnet"_s} << u"starting"_s << starting << false << false
                                          << starting;
        // The store still counts as offline in this case, but a probe is under way, so the page
        // has to speak of a start and not ask for one.
        QTest::newRow("start probing the service") << QStringList{u"tsnet"_s} << u"probing"_s << starting << false
                                                   << false << starting;
        // Quitting makes the page refuse changes as well, although the service state is still
        // online.
        QTest::newRow("quitting") << QStringList{u"tsnet"_s} << u"quitting"_s
                                  << u"Wait for the current operation to finish."_s << false << false
                                  << u"Wait for the current operation to finish."_s;
    }
    void noticesAndTheAddButton()
    {
        QFETCH(QStringList, backends);
        QFETCH(QString, service);
        QFETCH(QString, reason);
        QFETCH(bool, noTsnetNotice);
        QFETCH(bool, addEnabled);
        QFETCH(QString, help);

        PageFixture fixture;
        QList<KorvaneProfile> profiles;
        // The profiles are p0, p1 and so on. For "ready" this gives p0 on tailscaled and p1 on
        // tsnet, which shows that one tsnet profile among others is enough.
        for (int i = 0; i < backends.size(); ++i)
            profiles.append(pageProfile(u"p"_s + QString::number(i), u"P"_s + QString::number(i), backends.at(i)));
        // With an empty backend list there is no p0, so the publication then belongs to an unknown
        // profile.
        fixture.online(profiles, {pagePublication(u"docs"_s, u"p0"_s)});
        // The state is changed after the refresh, so the profiles are in the store even when the
        // service then counts as offline.
        if (service == u"offline"_s)
            KorvaneStoreTestAccess::setServiceState(*fixture.harness.store, KorvaneServiceState::offline());
        else if (service == u"quitting"_s)
            KorvaneStoreTestAccess::setIsQuitting(*fixture.harness.store);
        // A start that launched the service and waits for it, or one whose health probe has not
        // answered yet (the service still offline then).
        fixture.harness.api->healthy = false;
        // Holding the health answer is what separates "probing" from "starting": in the first case
        // the probe gets no reply, in the second it is told that the service is not healthy.
        fixture.harness.api->holdHealth = service == u"probing"_s;
        if (service == u"starting"_s || service == u"probing"_s) {
            KorvaneStoreTestAccess::setServiceState(*fixture.harness.store, KorvaneServiceState::offline());
            // The start runs as far as it can and is then left waiting, so the page is built in
            // the middle of it.
            fixture.harness.store->ensureServiceStarted();
            KorvaneStoreFakes::Harness::settle();
        }
        // Lets a start that still waits come to its end: the held health answer is released and
        // the harness's time moves on by 30 seconds. The guard is declared after the fixture, so
        // it runs while the fixture still exists.
        const auto endTheStart = qScopeGuard([&fixture] {
            fixture.harness.api->holdHealth = false;
            fixture.harness.api->releaseHealth();
            fixture.harness.advance(std::chrono::seconds(30));
        });
        KorvanePublicationsPageView& page = fixture.show();

        QCOMPARE(fixture.visible(u"publications.reason"_s), !reason.isEmpty());
        if (!reason.isEmpty())
            QCOMPARE(page.findChild<KorvaneWarningBanner*>(u"publications.reason"_s)->textLabel()->plainText(), reason);
        QCOMPARE(fixture.visible(u"publications.noTsnet"_s), noTsnetNotice);
        QCOMPARE(page.addButton()->isEnabled(), addEnabled);
        QCOMPARE(page.addButton()->toolTip(), help);
        // Rows take changes exactly when the store does.
        if (KorvanePublicationRow* row = page.row(u"docs"_s))
            QCOMPARE(row->isEditable(), reason.isEmpty());
        // A disabled Add opens nothing.
        page.addPublication();
        // The call above goes past the disabled button, so the page's own check has to keep the
        // sheet from opening. Where adding is allowed, the same call must open it.
        QCOMPARE(page.editorSheet() != nullptr, addEnabled);
    }

    void aNewDraftTakesTheFirstPublishableProfileInDisplayOrder()
    {
        PageFixture fixture;
        // "acme" comes third in the served list and is still chosen, so the list's own order does
        // not count. "Corp work" is on tailscaled and cannot be taken.
        fixture.online({pageProfile(u"alpha"_s, u"Alpha"_s), pageProfile(u"corp"_s, u"Corp work"_s, u"tailscaled"_s),
                        pageProfile(u"acme"_s, u"Acme Work"_s)},
                       {});
        const KorvanePublicationDraft draft = KorvanePublicationsPageView::newDraft(*fixture.harness.store);
        QCOMPARE(draft.profile, u"acme"_s);
        // No original name marks the draft as a new publication rather than an edit of a listed
        // one.
        QVERIFY(!draft.originalName);
        QVERIFY(draft.name.isEmpty() && draft.target.isEmpty() && draft.port.isEmpty());
        QCOMPARE(draft.reach, KorvanePublicationReach::tailnet);
        QVERIFY(!draft.tls && !draft.disabled);
    }

    void groupsByProfileAndUnknownProfile()
    {
        PageFixture fixture;
        // "idle" has no publications and gets no group. "retired" is no profile at all, and "Work"
        // with a capital differs from the profile "work", because names are compared with case, so
        // "old" and "case" both go to the unknown group.
        fixture.online({pageProfile(u"work"_s, u"Work"_s), pageProfile(u"lab"_s, u"Lab"_s),
                        pageProfile(u"idle"_s, u"Idle"_s)},
                       {pagePublication(u"docs"_s, u"work"_s), pagePublication(u"old"_s, u"retired"_s),
                        pagePublication(u"wiki"_s, u"lab"_s), pagePublication(u"case"_s, u"Work"_s)});
        KorvanePublicationsPageView& page = fixture.show();
        QVERIFY(fixture.visible(u"publications.group:work"_s));
        QVERIFY(fixture.visible(u"publications.group:lab"_s));
        QVERIFY(!page.findChild<QWidget*>(u"publications.group:idle"_s));
        QVERIFY(fixture.visible(u"publications.unknownGroup"_s));
        // Order on the page: groups in display order (work first), then the unknown profile, each
        // publication listed once.
        auto y = [&](const QString& name) {
            // Positions are mapped to the page, as headings and rows may have different parents
            // and their own y values could not be compared.
            return page.findChild<QWidget*>(name)->mapTo(&page, QPoint()).y();
        };
        QVERIFY(y(u"publications.group:work"_s) < y(u"publications.row:docs"_s));
        QVERIFY(y(u"publications.row:docs"_s) < y(u"publications.group:lab"_s));
        QVERIFY(y(u"publications.group:lab"_s) < y(u"publications.row:wiki"_s));
        QVERIFY(y(u"publications.row:wiki"_s) < y(u"publications.unknownGroup"_s));
        QVERIFY(y(u"publications.unknownGroup"_s) < y(u"publications.row:old"_s));
        QVERIFY(y(u"publications.row:old"_s) < y(u"publications.row:case"_s));
        // Four publications give four rows, so none is shown both in a group and among the unknown
        // ones.
        QCOMPARE(page.findChildren<KorvanePublicationRow*>().size(), 4);

        // The profile comes back: its publications leave the unknown group; rows are kept.
        KorvanePublicationRow* old = page.row(u"old"_s);
        // One refresh changes several things: "retired" is a profile now, "lab" is gone, and "old"
        // is the one publication left.
        fixture.online({pageProfile(u"work"_s, u"Work"_s), pageProfile(u"retired"_s, u"Retired"_s)},
                       {pagePublication(u"old"_s, u"retired"_s)});
        QTRY_VERIFY(!fixture.visible(u"publications.unknownGroup"_s));
        // The very same widget has to turn up in the new group. A rebuilt row would lose what it
        // holds itself, such as a running restart or the copied mark.
        QCOMPARE(page.row(u"old"_s), old);
        QVERIFY(fixture.visible(u"publications.group:retired"_s));
        // The emptied group and the three surplus rows are polled, since they may be removed later
        // than the new group appears.
        QTRY_VERIFY(!page.findChild<QWidget*>(u"publications.group:lab"_s));
        QTRY_COMPARE(page.findChildren<KorvanePublicationRow*>().size(), 1);
    }

    // Names the service lists twice, within a profile's group, across groups, among the
    // publications of an unknown profile, and a profile listed twice: each shows once, as first
    // listed, however often the list comes again.
    void aNameListedTwiceShowsOnce()
    {
        PageFixture fixture;
        // Differs from the first "docs" in display name and state, so the checks can tell which of
        // the two was kept.
        KorvanePublication docsAgain = pagePublication(u"docs"_s, u"work"_s, u"Docs again"_s);
        docsAgain.state = u"error"_s;
        const QList<KorvaneProfile> profiles{pageProfile(u"work"_s, u"Work"_s), pageProfile(u"lab"_s, u"Lab"_s),
                                             pageProfile(u"work"_s, u"Work"_s)};
        // Six entries with three names: "docs" three times, twice under "work" and once under
        // "lab", "wiki" once and "old" twice. That leaves three rows, each from the first entry of
        // its name.
        QList<KorvanePublication> publications{
            pagePublication(u"docs"_s, u"work"_s, u"Docs"_s), docsAgain, pagePublication(u"wiki"_s, u"lab"_s),
            pagePublication(u"docs"_s, u"lab"_s), pagePublication(u"old"_s, u"retired"_s),
            pagePublication(u"old"_s, u"retired"_s, u"Old again"_s)};
        fixture.online(profiles, publications);
        KorvanePublicationsPageView& page = fixture.show();
        // Counts how many items of its parent's layout hold the widget. One widget put into a
        // layout twice would be found once by findChildren, so counting widgets alone would miss
        // it. A widget that does not exist gives 0.
        const auto timesLaidOut = [&page](const QString& objectName) {
            QWidget* widget = page.findChild<QWidget*>(objectName);
            if (!widget)
                return 0;
            int times = 0;
            QLayout* layout = widget->parentWidget()->layout();
            for (int i = 0; i < layout->count(); ++i)
                times += layout->itemAt(i)->widget() == widget ? 1 : 0;
            return times;
        };
        // Round 0 looks at the page as first built. Rounds 1 and 2 set wiki's port to 8001 and
        // 8002, so the list really differs and the page has to update with the duplicates still in
        // it.
        for (int refresh = 0; refresh < 3; ++refresh) {
            if (refresh > 0) {
                // A change elsewhere in the list.
                publications[2].port = 8000 + refresh;
                fixture.online(profiles, publications);
                // The new port in wiki's row proves that this refresh has reached the page; before
                // that, the checks below would look at the previous round.
                QTRY_COMPARE(page.row(u"wiki"_s)->publication().port, 8000 + refresh);
            }
            QTRY_COMPARE(page.findChildren<KorvanePublicationRow*>().size(), 3);
            QCOMPARE(page.row(u"docs"_s)->publication().displayName, u"Docs"_s);
            QCOMPARE(page.row(u"docs"_s)->publication().state, u"listening"_s);
            // The first "old" has no display name and the second has "Old again", so an empty name
            // here means that the first one was kept.
            QCOMPARE(page.row(u"old"_s)->publication().displayName, QString());
            for (const QString& name : {u"publications.row:docs"_s, u"publications.row:wiki"_s,
                                        u"publications.row:old"_s, u"publications.group:work"_s,
                                        u"publications.group:lab"_s, u"publications.unknownGroup"_s})
                QCOMPARE(timesLaidOut(name), 1);
            QCOMPARE(page.findChildren<QWidget*>(u"publications.group:work"_s).size(), 1);
        }
    }

    void makeReachableNeedsBothEntries()
    {
        PageFixture fixture;
        KorvanePublication api = pagePublication(u"api"_s, u"work"_s);
        KorvanePublicationPolicyHint hint;
        // The grant is left unset, so the hint exists but is incomplete.
        hint.hostsEntry = u"\"korvane-work\": \"100.64.0.7\","_s;
        api.reachability.state = u"unreachable"_s;
        api.reachability.hint = hint;
        fixture.online({pageProfile(u"work"_s, u"Work"_s)}, {api});
        KorvanePublicationsPageView& page = fixture.show();
        // Asked directly, without the row's button: the page itself has to turn down a request
        // with half a hint.
        page.makeReachable(u"api"_s);
        QVERIFY(!page.makeReachableSheet());
    }

    void deleteQuestionNamesTheShownTitleAndDismissingDeletesNothing()
    {
        PageFixture fixture;
        fixture.online({pageProfile(u"work"_s, u"Work"_s)},
                       {pagePublication(u"docs"_s, u"work"_s, u"Team docs"_s), pagePublication(u"api"_s, u"work"_s)});
        KorvanePublicationsPageView& page = fixture.show();
        page.askToDelete(u"docs"_s);
        // The question uses the display name where there is one. "api" further down has none and
        // is asked about by its name.
        QCOMPARE(page.deleteDialog()->text(), u"Delete publication \"Team docs\"?"_s);
        QCOMPARE(page.deleteDialog()->informativeText(),
                 u"Anyone on that tailnet using its address will lose the connection."_s);
        // Escape has to count as a no: the pending deletion is dropped at once, and the fake API
        // has seen no call.
        QTest::keyClick(page.deleteDialog(), Qt::Key_Escape);
        QVERIFY(!page.publicationPendingDelete());
        QCOMPARE(fixture.harness.api->publicationOperation.calls, 0);
        // The first question has to be gone before the second is asked, or its text could be read
        // again.
        QTRY_VERIFY(!page.deleteDialog());
        page.askToDelete(u"api"_s);
        QCOMPARE(page.deleteDialog()->text(), u"Delete publication \"api\"?"_s);
    }

    // A delete confirmed in the question, or a restart pressed on a row, that the service refuses
    // or cannot take: an orange banner with the store's sentence, which stays until dismissed.
    void failedActionsShowTheOrangeBanner_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("serviceAnswers");
        // The service's error text, when it answers.
        QTest::addColumn<QString>("serviceText");
        QTest::addColumn<QString>("message");
        const QString refusal = u"publication docs is busy with another operation"_s;
        // A refusal without words still reads as one.
        const QString noReason = u"The Korvane service refused the request without giving a reason."_s;
        // The expected texts for an unreachable service differ by action, so that the user learns
        // what was not done.
        QTest::newRow("delete, service unreachable")
            << u"delete"_s << false << QString() << KorvanePublicationErrorMessage::serviceUnavailableOnDelete;
        QTest::newRow("delete, refused") << u"delete"_s << true << refusal << refusal;
        // A reason of a single space must be treated like an empty one, which the last restart
        // case uses.
        QTest::newRow("delete, refused without a reason") << u"delete"_s << true << u" "_s << noReason;
        QTest::newRow("restart, service unreachable")
            << u"restart"_s << false << QString() << KorvanePublicationErrorMessage::serviceUnavailableOnRestart;
        QTest::newRow("restart, refused") << u"restart"_s << true << refusal << refusal;
        QTest::newRow("restart, refused without a reason") << u"restart"_s << true << QString() << noReason;
    }
    void failedActionsShowTheOrangeBanner()
    {
        QFETCH(QString, action);
        QFETCH(bool, serviceAnswers);
        QFETCH(QString, serviceText);
        QFETCH(QString, message);
        PageFixture fixture;
        fixture.online({pageProfile(u"work"_s, u"Work"_s)}, {pagePublication(u"docs"_s, u"work"_s, u"Team docs"_s)});
        // When the service does not answer, the fake keeps the result it starts with, and the
        // expected message is that for an unavailable service.
        if (serviceAnswers)
            fixture.harness.api->publicationOperation.result =
                std::unexpected(KorvaneAPIFailure::service(KorvaneAPIError{serviceText}));
        KorvanePublicationsPageView& page = fixture.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        if (action == u"delete"_s) {
            QTest::mouseClick(page.row(u"docs"_s)->findChild<QWidget*>(u"publication.delete"_s), Qt::LeftButton);
            QVERIFY(page.deleteDialog());
            dialogButton(page.deleteDialog(), u"Delete Publication"_s)->click();
        } else {
            QTest::mouseClick(page.row(u"docs"_s)->findChild<QWidget*>(u"publication.restart"_s), Qt::LeftButton);
        }
        QTRY_VERIFY(page.feedback().has_value());
        // One call: a failed action is reported and not tried again.
        QCOMPARE(fixture.harness.api->publicationOperation.calls, 1);
        QVERIFY(page.feedback()->isError);
        QCOMPARE(page.feedback()->message, message);
        KorvanePublicationFeedbackBanner* banner = page.feedbackBanner();
        QVERIFY(banner);
        QTRY_VERIFY(banner->isVisible());
        QCOMPARE(banner->messageLabel()->plainText(), message);
        // Orange, not green: the banner's warning symbol is drawn in the look's orange.
        const QColor orange = KorvaneLook::colors(banner->palette()).orange;
        const QColor green = KorvaneLook::colors(banner->palette()).green;
        const QImage picture = banner->grab().toImage();
        // Adds up the differences of the three channels and counts a pixel when the sum is below
        // 30. A pixel off by 5, 6 and 5 gives 16 and counts, while one off by 10 in each channel
        // gives 30 and does not. This leaves room for smoothed edges.
        const auto pixelsNear = [&picture](const QColor& color) {
            int count = 0;
            for (int y = 0; y < picture.height(); ++y) {
                for (int x = 0; x < picture.width(); ++x) {
                    const QColor pixel = picture.pixelColor(x, y);
                    if (qAbs(pixel.red() - color.red()) + qAbs(pixel.green() - color.green())
                            + qAbs(pixel.blue() - color.blue())
                        < 30)
                        ++count;
                }
            }
            return count;
        };
        // More than ten pixels are asked for, so a few stray ones of a similar colour are not
        // taken for the symbol.
        QVERIFY(pixelsNear(orange) > 10);
        QCOMPARE(pixelsNear(green), 0);
        // The publication is still listed, and the banner waits to be dismissed.
        QVERIFY(page.row(u"docs"_s));
        // The failure has to end the restart as well, or the row's button would keep turning. In
        // the delete cases there was no restart to begin with.
        QVERIFY(!page.row(u"docs"_s)->isRestarting());
        QVERIFY(!banner->dismissTimer()->isActive());
    }

    void aReplacedBannerNeverRemovesItsSuccessor()
    {
        PageFixture fixture;
        fixture.online({pageProfile(u"work"_s, u"Work"_s)}, {pagePublication(u"docs"_s, u"work"_s)});
        KorvanePublicationsPageView& page = fixture.show();
        page.showFeedback(KorvanePublicationFeedback::success(u"Publication docs restarted."_s));
        // Kept for the end of the test, where it plays a dismissal that comes too late.
        const QUuid first = page.feedback()->id;
        // Turns null when the first banner is destroyed, so its removal can be waited for without
        // touching it.
        QPointer<KorvanePublicationFeedbackBanner> firstBanner = page.feedbackBanner();
        using Banner = KorvanePublicationFeedbackBanner;
        // The event loop held meanwhile, the first still shows when the second comes.
        QThread::msleep(500);
        // Due after the first feedback's 4 s ran out, and before the second's: what shows then
        // stays.
        const KorvaneTimerWitness pastTheFirst(Banner::successLifetime - std::chrono::milliseconds(1),
                                               [&page] { return page.feedback().has_value(); });
        // The same outcome again: a new feedback with a full 4 s of its own.
        page.showFeedback(KorvanePublicationFeedback::success(u"Publication docs restarted."_s));
        QVERIFY(page.feedback()->id != first);
        // At least 500 ms have passed since the first feedback. Had its timer simply run on, at
        // most 3500 ms would be left, so more than 3800 shows a fresh one.
        QVERIFY(page.feedbackBanner()->dismissTimer()->remainingTime() > 3800);
        QTRY_VERIFY(!firstBanner);
        // Replaced by an error before its time is up: the error stays past the success's 4 s.
        page.showFeedback(KorvanePublicationFeedback::failure(u"The Korvane service is not running, so the "
                                                              "publication was not restarted."_s));
        // Made after the second success and lasting as long as that was due to show, so it looks
        // when the replaced feedback's time is over. It asks for an error, not just for some
        // feedback.
        const KorvaneTimerWitness pastTheSecond(Banner::successLifetime, [&page] {
            return page.feedback().has_value() && page.feedback()->isError;
        });
        QTRY_VERIFY_WITH_TIMEOUT(pastTheFirst.hasRunOut() && pastTheSecond.hasRunOut(), korvaneTestWait(15000));
        QVERIFY2(pastTheFirst.saw(), "the first feedback's time removed its successor");
        QVERIFY2(pastTheSecond.saw(), "the error went with the time of the success it replaced");
        QVERIFY(page.feedback().has_value());
        QVERIFY(page.feedback()->isError);
        // A late dismissal of an older feedback is ignored; the current one's close button works.
        page.dismissFeedback(first);
        // The id passed above is that of a feedback replaced twice since, so the error must still
        // be there.
        QVERIFY(page.feedback().has_value());
        // The current banner's button carries the current id, so this dismissal does take effect,
        // and at once.
        QTest::mouseClick(page.feedbackBanner()->findChild<QWidget*>(u"publications.feedback.close"_s), Qt::LeftButton);
        QVERIFY(!page.feedback());
    }

    void successBannerGoesAfterFourSeconds()
    {
        PageFixture fixture;
        fixture.online({pageProfile(u"work"_s, u"Work"_s)}, {});
        KorvanePublicationsPageView& page = fixture.show();
        // Made just before the feedback and 1 ms shorter than its 4 s, this finds it showing; made
        // just after it and as long, this finds it gone.
        const KorvaneTimerWitness fullTime(KorvanePublicationFeedbackBanner::successLifetime - std::chrono::milliseconds(1),
                                           [&page] { return page.feedback().has_value(); });
        page.showFeedback(KorvanePublicationFeedback::success(u"Publication deleted."_s));
        const KorvaneTimerWitness gone(KorvanePublicationFeedbackBanner::successLifetime,
                                       [&page] { return !page.feedback(); });
        QTRY_VERIFY_WITH_TIMEOUT(fullTime.hasRunOut() && gone.hasRunOut(), korvaneTestWait(15000));
        QVERIFY2(fullTime.saw(), "the feedback went before its time");
        QVERIFY2(gone.saw(), "the feedback stayed past its time");
        // The feedback is cleared first and the banner may follow later, so the widget is polled.
        QTRY_VERIFY(!page.feedbackBanner());
    }

    void theEditorSheetIsGoneWithThePage()
    {
        PageFixture fixture;
        fixture.online({pageProfile(u"work"_s, u"Work"_s)}, {pagePublication(u"docs"_s, u"work"_s)});
        // The reference stays valid after the page is gone, because the fake API belongs to the
        // harness and not to the page.
        auto& operation = fixture.harness.api->publicationOperation;
        // Keeps the answer to the save back until release() is called.
        operation.hold = true;
        KorvanePublicationsPageView& page = fixture.show();
        page.editPublication(u"docs"_s);
        KorvanePublicationEditorSheet* sheet = page.editorSheet();
        QVERIFY(sheet);
        typeInto(sheet, u"port"_s, u"444"_s);
        // The save is now under way and its sheet waits for an answer.
        sheet->save();
        // Destroys the page, and the sheet with it, while the rest of the fixture lives on.
        fixture.page.reset();
        // The order is the point of the test: the answer is let go after sheet and page have been
        // destroyed.
        operation.release();
        // Several turns, because an answer may pass through more than one queued step. Nothing is
        // compared; the test passes by getting through them.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

KORVANE_WIDGET_TEST_MAIN(tst_KorvanePublicationsPageView)
#include "tst_KorvanePublicationsPageView.moc"
