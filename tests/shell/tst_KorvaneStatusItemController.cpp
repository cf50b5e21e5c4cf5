// The status item controller on a stand-in tray: toggling, the context menu, the popover's
// measuring and placement, and the icon's coalesced redraws.

#include "KorvaneActiveProfilesView.h"
#include "KorvaneActivePublicationsView.h"
#include "KorvaneActiveTunnelsView.h"
#include "KorvaneAppPreferences.h"
#include "KorvaneFooterButton.h"
#include "KorvaneMenuFooter.h"
#include "KorvaneLabel.h"
#include "KorvaneLook.h"
#include "KorvaneMenuPresentation.h"
#include "KorvaneMenuView.h"
#include "KorvaneMenuHeader.h"
#include "KorvaneServiceErrorBanner.h"
#include "KorvaneStatusItemController.h"
#include "KorvaneStoreFakes.h"
#include "KorvaneStoreTestAccess.h"
#include "KorvaneStoreTestData.h"
#include "KorvaneTestMain.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QScrollArea>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWindow>

using namespace Qt::StringLiterals;
using namespace KorvaneStoreFakes;

namespace {

// Stands in for the system tray: it keeps the last value the controller sent and counts the sends.
// The counters rise on every call, even when the same icon or text comes again, so a needless
// update shows up as a wrong count.
class FakeTray final : public KorvaneTrayIconing {
public:
    int iconUpdates = 0;
    int toolTipUpdates = 0;
    QIcon icon;
    QString toolTip;
    bool visible = false;
    QRect rect;

    void setIcon(const QIcon& value) override
    {
        ++iconUpdates;
        icon = value;
    }
    void setToolTip(const QString& text) override
    {
        ++toolTipUpdates;
        toolTip = text;
    }
    void setVisible(bool value) override { visible = value; }
    // The tests choose this rectangle through rect; the controller sees it as the place of the
    // icon on the screen.
    QRect geometry() const override { return rect; }
};

// Builds count profiles numbered from 0. The same index gives the same values every time, so two
// lists of the same length describe the same profiles, and a longer list starts with all those of
// a shorter one. That is what lets a test send "nothing new" or serve from the fake service
// exactly what the store already holds.
QList<KorvaneProfile> profiles(int count)
{
    QList<KorvaneProfile> list;
    for (int index = 0; index < count; ++index) {
        KorvaneProfile profile;
        // The id and the name are the same string, "p0" for the first profile; the tunnels and
        // publications made further down refer to their profile by it.
        profile.id = profile.name = u"p%1"_s.arg(index);
        profile.displayName = u"Profile %1"_s.arg(index);
        profile.suffixes = {u"net%1.ts.net"_s.arg(index)};
        list.append(profile);
    }
    return list;
}

// Members are destroyed in reverse order, so the controller goes first, while the call list, the
// harness and its store still exist. The action callbacks capture this, so a Fixture has to stay
// at the address where it was built.
struct Fixture {
    Harness harness;
    // Not owned: it points at the fake that was handed to the controller, so it is to be used only
    // while the controller lives.
    FakeTray* tray = nullptr;
    QStringList calls;
    std::unique_ptr<KorvaneStatusItemController> controller;

    Fixture()
    {
        // This has to come first: store() and the preferences passed to the controller below are
        // dereferenced from the harness.
        harness.build();
        auto fake = std::make_unique<FakeTray>();
        fake->rect = QRect(900, 0, 24, 24);
        // The raw pointer is taken before the move further down, which leaves fake empty.
        tray = fake.get();
        KorvaneStatusItemActions actions;
        actions.openSettings = [this] { calls.append(u"openSettings"_s); };
        actions.openSettingsSection = [this](const KorvaneSettingsSelection& section) {
            // Only the About section gets its own name. Any other section is recorded as
            // "section:other", which makes a comparison with "section:about" fail.
            calls.append(section == KorvaneSettingsSelection::about() ? u"section:about"_s : u"section:other"_s);
        };
        actions.requestQuit = [this] { calls.append(u"requestQuit"_s); };
        controller = std::make_unique<KorvaneStatusItemController>(store(), *harness.preferences, KorvanePresenters{},
                                                                   actions, std::move(fake));
        // A fixed area makes sizes and positions the same on every machine, whatever screen the
        // tests run on. Tests about small screens replace it before they show the popover.
        controller->setAvailableGeometryForTesting(QRect(0, 0, 1600, 1000));
    }
    KorvaneStore& store() { return *harness.store; }
};

// Lists the menu from top to bottom, with "-" for a separator, so one comparison checks the texts,
// their order and the grouping.
QStringList menuTitles(QMenu* menu)
{
    QStringList titles;
    for (auto* action : menu->actions())
        titles.append(action->isSeparator() ? u"-"_s : action->text());
    return titles;
}

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data fills the table for its
// namesake, which then runs once per row. A plain QCOMPARE right after a call demands that the
// effect is already there, while the QTRY_ forms and settle() let the event loop run first.
// Swapping one for the other changes what a test proves.
class TestKorvaneStatusItemController : public QObject {
    Q_OBJECT

private slots:
    void iconAndToolTipFollowTheStore();
    void tenChangesInOneTurnRedrawOnce();
    void pulseRepaintsOnlyTheIcon();
    void unchangedLookDrawsNothing();
    void paletteChangeRedrawsTheIcon();
    void clickTogglesThePopover();
    void clickThatClosedThePopoverDoesNotReopenIt();
    void menuClickLeavesThePopoverAsItIs_data();
    void menuClickLeavesThePopoverAsItIs();
    void openingStartsARefresh();
    void contextMenuTitles_data();
    void contextMenuTitles();
    void menuActionsCloseThePopoverFirst();
    void presentationThreshold_data();
    void presentationThreshold();
    void popoverScrollsOnlyWhenTallerThanTheScreen();
    void popoverNeverWiderThanTheScreen();
    void shownPopoverLeftAloneDoesNoWork_data();
    void shownPopoverLeftAloneDoesNoWork();
    void hiddenPopoverIgnoresTheStoreUntilShown();
    void openPopoverFollowsItsContentsHeight_data();
    void openPopoverFollowsItsContentsHeight();
    void popoverPlacement_data();
    void popoverPlacement();
    void invalidateEndsEverything();
};

// The first values are checked without waiting, so the controller has to show the tray and fill it
// while it is being constructed. Later store changes reach the tray in a later turn of the event
// loop, hence QTRY_COMPARE.
void TestKorvaneStatusItemController::iconAndToolTipFollowTheStore()
{
    Fixture f;
    QVERIFY(f.tray->visible);
    QCOMPARE(f.tray->toolTip, u"Korvane — Offline"_s);
    QVERIFY(!f.tray->icon.isNull());
    KorvaneStoreTestAccess::setServiceState(f.store(), KorvaneServiceState::online());
    QTRY_COMPARE(f.tray->toolTip, u"Korvane — Online"_s);
    // The service is still online here, so this also checks that a pending restart takes
    // precedence over "Online" in the tool tip.
    KorvaneStoreTestAccess::setRouterNeedsRestart(f.store(), true);
    QTRY_COMPARE(f.tray->toolTip, u"Korvane — Restart to apply"_s);
}

// Store changes only mark the tray for a redraw, and one redraw later covers them all. The two
// setters run five times with a new error text and a longer profile list each time, so all ten
// calls are real changes.
void TestKorvaneStatusItemController::tenChangesInOneTurnRedrawOnce()
{
    Fixture f;
    // Redraws left over from construction are let through before the count is taken; otherwise one
    // of them could be counted as the result of the changes below.
    Harness::settle();
    const int before = f.tray->iconUpdates;
    // States that do not pulse, so every redraw counted is a store-driven one.
    for (int change = 0; change < 5; ++change) {
        KorvaneStoreTestAccess::setServiceState(f.store(), KorvaneServiceState::error(u"failure %1"_s.arg(change)));
        KorvaneStoreTestAccess::setProfiles(f.store(), profiles(change + 1));
    }
    // The event loop has not run since the changes, so the count must be untouched. A controller
    // that redrew directly on each change would fail here.
    QCOMPARE(f.tray->iconUpdates, before);
    Harness::settle();
    QCOMPARE(f.tray->iconUpdates, before + 1);
    QCOMPARE(f.tray->toolTip, u"Korvane — Error"_s);
}

// Pulse steps take a direct path to the icon: they are neither gathered into one redraw nor
// allowed to send the tool tip again.
void TestKorvaneStatusItemController::pulseRepaintsOnlyTheIcon()
{
    Fixture f;
    KorvaneStoreTestAccess::setServiceState(f.store(), KorvaneServiceState::starting());
    Harness::settle();
    // The pulse affects the drawing only in the busy state, so without this check a wrong starting
    // state would look like a missing repaint.
    QCOMPARE(f.store().menuBarIcon(), KorvaneMenuBarIcon::busy);
    const int icons = f.tray->iconUpdates;
    const int toolTips = f.tray->toolTipUpdates;
    KorvaneStoreTestAccess::setMenuBarPulse(f.store(), 0.55);
    KorvaneStoreTestAccess::setMenuBarPulse(f.store(), 0.8);
    // Compared before the event loop runs again: the two steps, 0.55 and 0.8, must each have drawn
    // at once. After settle() only the tool tip count is compared.
    QCOMPARE(f.tray->iconUpdates, icons + 2);
    Harness::settle();
    QCOMPARE(f.tray->toolTipUpdates, toolTips);
}

void TestKorvaneStatusItemController::unchangedLookDrawsNothing()
{
    // A refresh that finds nothing new, or an activity-log line, changes the store but not what
    // the tray shows: neither the icon nor the tool tip is sent again.
    Fixture f;
    // The store is first brought to a known state and its redraw is let through, so the counts
    // taken below already include it.
    KorvaneStoreTestAccess::setServiceState(f.store(), KorvaneServiceState::online());
    KorvaneStoreTestAccess::setProfiles(f.store(), profiles(2));
    Harness::settle();
    const int icons = f.tray->iconUpdates;
    const int toolTips = f.tray->toolTipUpdates;
    // The list is built anew but equal in content, as when a refresh reads the same profiles
    // again.
    KorvaneStoreTestAccess::setProfiles(f.store(), profiles(2));
    KorvaneStoreTestAccess::setServiceState(f.store(), KorvaneServiceState::online());
    KorvaneStoreTestAccess::setLastActionMessage(f.store(), u"Saved."_s);
    Harness::settle();
    QCOMPARE(f.tray->iconUpdates, icons);
    QCOMPARE(f.tray->toolTipUpdates, toolTips);
    // A pulse step outside the busy state draws the same icon.
    KorvaneStoreTestAccess::setMenuBarPulse(f.store(), 0.35);
    QCOMPARE(f.tray->iconUpdates, icons);
    // A change the tray shows is drawn once.
    KorvaneStoreTestAccess::setServiceState(f.store(), KorvaneServiceState::error(u"down"_s));
    Harness::settle();
    QCOMPARE(f.tray->iconUpdates, icons + 1);
    QCOMPARE(f.tray->toolTipUpdates, toolTips + 1);
}

// The icon depends on the palette as well as on the store, so a palette change alone has to cause
// a redraw, and exactly one.
void TestKorvaneStatusItemController::paletteChangeRedrawsTheIcon()
{
    // The palette belongs to the whole application, so the one in force is kept here and put back
    // at the end for the tests that follow.
    const QPalette original = QApplication::palette();
    // Set before the fixture is built, so that the first icon is already drawn in the light
    // colours.
    QApplication::setPalette(KorvaneLook::lightPalette());
    Fixture f;
    Harness::settle();
    const int icons = f.tray->iconUpdates;
    // Kept as an image because QImage compares pixel by pixel, whereas two QIcon objects cannot be
    // compared by what they show.
    const QImage light = f.tray->icon.pixmap(16, 16).toImage();
    QApplication::setPalette(KorvaneLook::darkPalette());
    QTRY_COMPARE(f.tray->iconUpdates, icons + 1);
    // The offline icon is drawn in the bar's text colour, so the two differ.
    QVERIFY(f.tray->icon.pixmap(16, 16).toImage() != light);
    QApplication::setPalette(original);
}

// Walks one controller through open, closed and open again, then adds a right click. The state is
// checked directly after each left click, so opening and closing must have happened by the time
// handleActivation returns.
void TestKorvaneStatusItemController::clickTogglesThePopover()
{
    Fixture f;
    QVERIFY(!f.controller->isPopoverShown());
    f.controller->handleActivation(QSystemTrayIcon::Trigger);
    QVERIFY(f.controller->isPopoverShown());
    QCOMPARE(f.controller->popover()->width(), 796);
    f.controller->handleActivation(QSystemTrayIcon::Trigger);
    QVERIFY(!f.controller->isPopoverShown());
    // A click well after the last close opens it again.
    QTest::qWait(KorvaneStatusItemController::reopenGuardMilliseconds + 50);
    f.controller->handleActivation(QSystemTrayIcon::Trigger);
    QVERIFY(f.controller->isPopoverShown());
    // A right-click opens the menu and leaves the popover as it is.
    f.controller->handleActivation(QSystemTrayIcon::Context);
    // The menu appears in a later turn of the event loop, unlike the popover, so its visibility is
    // waited for.
    QTRY_VERIFY(f.controller->contextMenu()->isVisible());
    QVERIFY(f.controller->isPopoverShown());
    f.controller->contextMenu()->close();
}

// One physical click can arrive twice: as a press outside the popover, which closes it, and then
// as a tray activation, which would open it again. The controller ignores an activation that
// follows a close within reopenGuardMilliseconds.
void TestKorvaneStatusItemController::clickThatClosedThePopoverDoesNotReopenIt()
{
    Fixture f;
    f.controller->handleActivation(QSystemTrayIcon::Trigger);
    QVERIFY(f.controller->isPopoverShown());
    // The popover closes itself on the press outside it; the tray then reports the same click.
    f.controller->popover()->close();
    // No wait stands between the close and this call, so it falls inside the guard time. Tests
    // that do want to reopen by a click wait for the guard time plus 50 ms first.
    f.controller->handleActivation(QSystemTrayIcon::Trigger);
    QVERIFY(!f.controller->isPopoverShown());
}

// The tray menu comes with a right click, and with a left click while Ctrl is held; either leaves
// the popover open or closed as it was.
void TestKorvaneStatusItemController::menuClickLeavesThePopoverAsItIs_data()
{
    QTest::addColumn<QSystemTrayIcon::ActivationReason>("click");
    QTest::addColumn<bool>("ctrl");
    QTest::addColumn<bool>("popoverOpen");
    QTest::newRow("right click, popover open") << QSystemTrayIcon::Context << false << true;
    QTest::newRow("right click, popover closed") << QSystemTrayIcon::Context << false << false;
    QTest::newRow("Ctrl+left click, popover open") << QSystemTrayIcon::Trigger << true << true;
    QTest::newRow("Ctrl+left click, popover closed") << QSystemTrayIcon::Trigger << true << false;
}

void TestKorvaneStatusItemController::menuClickLeavesThePopoverAsItIs()
{
    QFETCH(QSystemTrayIcon::ActivationReason, click);
    QFETCH(bool, ctrl);
    QFETCH(bool, popoverOpen);
    Fixture f;
    // The popover is opened before Ctrl goes down, because a left click with Ctrl held would bring
    // up the menu instead.
    if (popoverOpen)
        f.controller->handleActivation(QSystemTrayIcon::Trigger);
    QCOMPARE(f.controller->isPopoverShown(), popoverOpen);
    // The keyboard's modifiers as the platform reports them, through a key event of the system.
    QWindow keyboard;
    if (ctrl) {
        QTest::keyPress(&keyboard, Qt::Key_Control, Qt::ControlModifier);
        // Makes sure that the simulated key is visible to a query of the platform's modifiers;
        // otherwise the click below would be an ordinary left click and the row would test
        // something else.
        QCOMPARE(QGuiApplication::queryKeyboardModifiers(), Qt::ControlModifier);
    }
    // QVERIFY and QCOMPARE leave the function on failure, so the release sits in a guard: a Ctrl
    // left down would turn the left clicks of later tests into menu clicks. The guard is declared
    // after the window and so runs while the window still exists.
    const auto release = qScopeGuard([&] {
        if (ctrl)
            QTest::keyRelease(&keyboard, Qt::Key_Control, Qt::NoModifier);
    });
    f.controller->handleActivation(click);
    QTRY_VERIFY(f.controller->contextMenu()->isVisible());
    QCOMPARE(f.controller->isPopoverShown(), popoverOpen);
    f.controller->contextMenu()->close();
}

// Showing the popover makes the store read from the service again. The fake service counts its
// profile reads; the count is taken once the start-up work is through, so the increase comes after
// opening.
void TestKorvaneStatusItemController::openingStartsARefresh()
{
    Fixture f;
    Harness::settle();
    const int reads = f.harness.api->profiles.calls;
    f.controller->showPopover();
    QTRY_VERIFY(f.harness.api->profiles.calls > reads);
}

void TestKorvaneStatusItemController::contextMenuTitles_data()
{
    QTest::addColumn<QString>("shortcut");
    QTest::addColumn<bool>("withShortcut");
    QTest::newRow("off") << u"off"_s << false;
    // A null string means "leave the preference alone", so this row runs with the shortcut a new
    // harness starts with.
    QTest::newRow("default preset") << QString() << true;
}

// The preference is set after the controller was built, so the first entry has to show the value
// in force when the menu opens and not the one from construction.
void TestKorvaneStatusItemController::contextMenuTitles()
{
    QFETCH(QString, shortcut);
    QFETCH(bool, withShortcut);
    Fixture f;
    // Tests for null rather than empty, because null is the mark the data table uses for "not
    // set".
    if (!shortcut.isNull())
        f.harness.preferences->setSettingsShortcutID(shortcut);
    f.controller->handleActivation(QSystemTrayIcon::Context);
    QTRY_VERIFY(f.controller->contextMenu()->isVisible());
    QString first = u"Open Options…"_s;
    if (withShortcut) {
        const QString title = f.harness.preferences->settingsShortcutTitle();
        // The shortcut is written the Linux way ("Ctrl+…"), never with the Mac's symbols.
        QVERIFY2(title.contains(u'+') && !title.contains(u'⌘'), qPrintable(title));
        first += u" ("_s + title + u')';
    }
    QCOMPARE(menuTitles(f.controller->contextMenu()),
             (QStringList{first, u"About Korvane"_s, u"-"_s, u"Quit Korvane…"_s}));
    // The shortcut is only part of the text. Were it set on the action too, QMenu would show it a
    // second time beside the title.
    for (auto* action : f.controller->contextMenu()->actions())
        QVERIFY(action->shortcut().isEmpty());
    f.controller->contextMenu()->close();
}

void TestKorvaneStatusItemController::menuActionsCloseThePopoverFirst()
{
    Fixture f;
    const auto popoverShownWhen = [&f](const QString& call) {
        // Each action records whether the popover was still open when it ran.
        return call + (f.controller->isPopoverShown() ? u"+open"_s : u"+closed"_s);
    };
    QStringList seen;
    // Runs one full round: show the popover, open the menu over it, trigger one entry, and note
    // which callback ran and whether the popover is shown. The popover is shown again in each
    // round because the chosen entry closes it.
    const auto choose = [&](int index) {
        f.controller->showPopover();
        f.controller->handleActivation(QSystemTrayIcon::Context);
        auto actions = f.controller->contextMenu()->actions();
        // Indices count the entries without separators: 0 is the options, 1 is About, 2 is Quit.
        // Only this copy of the list is shortened; the menu keeps its separator.
        actions.removeIf([](QAction* action) { return action->isSeparator(); });
        actions.at(index)->trigger();
        // The newest entry in calls names the callback, which must have run inside trigger(), as
        // nothing is waited for. The popover's state is read here, after trigger() has returned.
        seen.append(popoverShownWhen(f.calls.last()));
        f.controller->contextMenu()->close();
    };
    choose(0);
    choose(1);
    choose(2);
    QCOMPARE(seen, (QStringList{u"openSettings+closed"_s, u"section:about+closed"_s, u"requestQuit+closed"_s}));
}

void TestKorvaneStatusItemController::presentationThreshold_data()
{
    QTest::addColumn<qreal>("natural");
    QTest::addColumn<int>("screenHeight"); // -1: no screen
    QTest::addColumn<qreal>("viewport");
    QTest::addColumn<bool>("scrolling");
    // The room is the screen height less 24, so 1000 gives 976 and 600 gives 576. The viewport is
    // the smaller of the content and the room, and scrolling starts only when the content is
    // strictly taller.
    QTest::newRow("fits") << 500.0 << 1000 << 500.0 << false;
    QTest::newRow("exactly the room") << 976.0 << 1000 << 976.0 << false;
    QTest::newRow("one over") << 977.0 << 1000 << 976.0 << true;
    QTest::newRow("far taller") << 3000.0 << 600 << 576.0 << true;
    // Without a screen there is no limit: the content keeps its 3000 and does not scroll.
    QTest::newRow("no screen") << 3000.0 << -1 << 3000.0 << false;
    // The height never drops below 1, so empty content gets 1 instead of 0.
    QTest::newRow("empty content") << 0.0 << 1000 << 1.0 << false;
    // 10 less 24 would be -14, so the room is raised to 1. The content of 300 is taller than that
    // and scrolls.
    QTest::newRow("tiny screen") << 300.0 << 10 << 1.0 << true;
    // Both the content and the room are raised to 1; they are then equal, so nothing scrolls.
    QTest::newRow("tiny screen, no content") << 0.0 << 10 << 1.0 << false;
}

// Tests the height rule alone, without a controller or a window.
void TestKorvaneStatusItemController::presentationThreshold()
{
    QFETCH(qreal, natural);
    QFETCH(int, screenHeight);
    QFETCH(qreal, viewport);
    QFETCH(bool, scrolling);
    KorvaneMenuPresentation presentation;
    // The height is 1 even before the first update.
    QCOMPARE(presentation.viewportHeight(), 1.0);
    QList<QString> order;
    connect(&presentation, &KorvaneMenuPresentation::viewportHeightChanged, [&] { order.append(u"height"_s); });
    connect(&presentation, &KorvaneMenuPresentation::requiresScrollingChanged, [&] { order.append(u"scrolling"_s); });
    // The -1 of the table becomes an empty optional, the way update() is told that there is no
    // screen. The width of 800 plays no part in the expected values.
    presentation.update(natural, screenHeight < 0 ? std::nullopt : std::optional(QRect(0, 0, 800, screenHeight)));
    QCOMPARE(presentation.viewportHeight(), viewport);
    QCOMPARE(presentation.requiresScrolling(), scrolling);
    // The order matters only when both signals arrived: the height comes first, so whoever reacts
    // to the scrolling change already reads the new height. A row such as "fits" leaves scrolling
    // at false and has no order to check.
    if (order.size() == 2)
        QCOMPARE(order, (QList<QString>{u"height"_s, u"scrolling"_s}));
}

// Takes one popover through three cases: content that fits, content that is too tall, and content
// that shrinks while the popover is open. The same view and scroll area serve all three, so each
// case also checks that nothing is left over from the one before.
void TestKorvaneStatusItemController::popoverScrollsOnlyWhenTallerThanTheScreen()
{
    Fixture f;
    // The refresh that opening starts finds the same twelve profiles.
    f.harness.api->serveOnline(profiles(12));
    KorvaneStoreTestAccess::setServiceState(f.store(), KorvaneServiceState::online());
    KorvaneStoreTestAccess::setProfiles(f.store(), profiles(12));
    Harness::settle();
    // Hidden, the popover reads the store only when it is about to show; read it now to measure.
    f.controller->menuView()->updateFromStore();
    const int natural = f.controller->menuView()->naturalHeight();
    // Twelve rows of 55 need 660 on their own, so a smaller value would mean that the rows were
    // not measured. It also guarantees that the content is too tall for the 476 used below.
    QVERIFY2(natural > 12 * 55, qPrintable(QString::number(natural)));

    // Shorter than the screen: exactly as tall as the content, nothing scrolls.
    f.controller->setAvailableGeometryForTesting(QRect(0, 0, 1600, natural + 100));
    f.controller->showPopover();
    QCOMPARE(f.controller->popover()->height(), natural);
    QVERIFY(!f.controller->presentation()->requiresScrolling());
    QScrollArea* scroll = f.controller->menuView()->scrollArea();
    QCOMPARE(scroll->verticalScrollBar()->maximum(), 0);
    QCOMPARE(f.controller->menuView()->column()->height(), natural);
    f.controller->closePopover();

    // Taller: exactly the screen's available height minus 24. The header and the footer show
    // whole; the lists between them scroll.
    f.controller->setAvailableGeometryForTesting(QRect(0, 25, 1600, 500));
    QTest::qWait(KorvaneStatusItemController::reopenGuardMilliseconds + 50);
    f.controller->handleActivation(QSystemTrayIcon::Trigger);
    QVERIFY(f.controller->isPopoverShown());
    QCOMPARE(f.controller->popover()->height(), 476);
    QVERIFY(f.controller->presentation()->requiresScrolling());
    KorvaneMenuView* view = f.controller->menuView();
    QCOMPARE(view->column()->height(), 476);
    QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
    QCOMPARE(scroll->width(), 796);
    // Only the lists sit inside the scroll area. The header and footer are outside it, which is
    // why they stay in place at either end of the scroll range.
    QCOMPARE(scroll->widget(), view->lists());
    // The scroll bar takes its width from the lists' right margin: they keep their width.
    QCOMPARE(view->profilesSection()->width(), 760);
    const auto shownWhole = [view](const QWidget* part) {
        return view->rect().contains(QRect(part->mapTo(view, QPoint(0, 0)), part->size()));
    };
    for (const int value : {0, scroll->verticalScrollBar()->maximum()}) {
        scroll->verticalScrollBar()->setValue(value);
        QVERIFY(shownWhole(view->header()));
        QVERIFY(shownWhole(view->footer()->quitButton()));
    }
    // The popover stays inside the available area.
    QVERIFY(QRect(0, 25, 1600, 500).contains(f.controller->popover()->geometry()));

    // A store change while open measures again: with the profiles gone it fits.
    Harness::settle();
    f.harness.api->serveOnline({});
    KorvaneStoreTestAccess::setProfiles(f.store(), {});
    QTRY_VERIFY(!f.controller->presentation()->requiresScrolling());
    QCOMPARE(f.controller->popover()->height(), f.controller->menuView()->naturalHeight());
    QTRY_COMPARE(scroll->verticalScrollBar()->maximum(), 0);
}

// A screen of 1024 x 600 at twice the scale leaves the popover 512 x 276 logical pixels (the
// panel takes 24), less than a dozen profiles, thirty tunnels and three publications need: the
// popover is inside it, its header and footer show whole, and only its lists scroll, up and down.
// On a wide screen again it takes its own width, whole.
void TestKorvaneStatusItemController::popoverNeverWiderThanTheScreen()
{
    Fixture f;
    QList<KorvaneTunnel> tunnels;
    for (int index = 0; index < 30; ++index) {
        KorvaneTunnel tunnel = KorvaneStoreTestData::tunnel(u"t%1"_s.arg(index), u"listening"_s);
        tunnel.profile = u"p0"_s;
        tunnel.target = u"db%1.corp.example.ts.net:5432"_s.arg(index);
        // Each tunnel listens on a port of its own, from 43300 to 43329.
        tunnel.listen = u"127.0.0.1:%1"_s.arg(43300 + index);
        tunnels.append(tunnel);
    }
    QList<KorvanePublication> publications;
    for (const QString& name : {u"documentation-preview-server"_s, u"api"_s, u"grafana"_s}) {
        KorvanePublication publication = KorvaneStoreTestData::publication(name, u"listening"_s);
        publication.profile = u"p0"_s;
        publication.target = u"127.0.0.1:8080"_s;
        publication.address = u"https://"_s + name + u".corp-example.ts.net"_s;
        publications.append(publication);
    }
    // The refresh that opening starts finds the same.
    f.harness.api->serveOnline(profiles(12), tunnels, publications);
    KorvaneStoreTestAccess::setServiceState(f.store(), KorvaneServiceState::online());
    KorvaneStoreTestAccess::setProfiles(f.store(), profiles(12));
    KorvaneStoreTestAccess::setTunnels(f.store(), tunnels);
    KorvaneStoreTestAccess::publishPublicationsFromOperation(f.store(), publications);
    Harness::settle();
    const QRect small(0, 24, 512, 276);
    f.controller->setAvailableGeometryForTesting(small);
    f.controller->showPopover();
    QVERIFY(f.controller->isPopoverShown());
    QWidget* popover = f.controller->popover();
    QVERIFY2(small.contains(popover->geometry()), qPrintable(QString::number(popover->width())));
    KorvaneMenuView* view = f.controller->menuView();
    // The form decides which rows exist: thirty tunnels shrink to a summary, while three
    // publications keep their table. The row count below relies on this.
    QTRY_COMPARE(view->tunnelsSection()->form(), KorvaneMenuSection::Form::summary);
    QCOMPARE(view->publicationsSection()->form(), KorvaneMenuSection::Form::table);
    QCOMPARE(view->width(), small.width());
    QCOMPARE(view->column()->width(), small.width());

    // Nothing scrolls sideways: every scroll area's content is as wide as its viewport, and every
    // row of the lists lies inside the popover's width.
    QScrollArea* scroll = view->scrollArea();
    QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
    // Searches the whole popover, so a scroll area nested inside a section is checked as well as
    // the main one. Hidden areas are passed over, as their ranges say nothing about what is shown.
    for (const QAbstractScrollArea* area : popover->findChildren<QAbstractScrollArea*>()) {
        if (area->isVisibleTo(popover))
            QCOMPARE(area->horizontalScrollBar()->maximum(), 0);
    }
    // Content whose minimum width exceeds the viewport would be cut off or would need sideways
    // scrolling, so the minimum itself has to fit.
    QVERIFY2(view->lists()->minimumSizeHint().width() <= scroll->viewport()->width(),
             qPrintable(u"%1 in %2"_s.arg(view->lists()->minimumSizeHint().width()).arg(scroll->viewport()->width())));
    // The sections return rows of their own types; they are gathered as plain widgets so that one
    // loop can check them all.
    QList<QWidget*> rows;
    for (QWidget* row : view->profilesSection()->rows())
        rows.append(row);
    for (QWidget* row : view->publicationsSection()->rows())
        rows.append(row);
    // Twelve profiles and three publications. The count also keeps the loop below from passing
    // merely because there were no rows to look at.
    QCOMPARE(rows.size(), 15);
    for (const QWidget* row : std::as_const(rows)) {
        for (const QWidget* part : row->findChildren<QWidget*>()) {
            if (!part->isVisibleTo(row))
                continue;
            // Positions are taken in the viewport's coordinates. Only left and right are compared,
            // because rows scrolled out of sight lie above or below the viewport by design.
            const QRect inViewport(part->mapTo(scroll->viewport(), QPoint(0, 0)), part->size());
            // QRect::right() is the last pixel inside, left + width - 1. In a viewport 500 wide, a
            // part that fills it ends at 499, so "less than the width" is the exact limit.
            QVERIFY2(inViewport.left() >= 0 && inViewport.right() < scroll->viewport()->width(),
                     qPrintable(row->objectName() + u" "_s + part->objectName()));
        }
    }

    // At either end of the lists, the header with its status and the footer with Open and Quit
    // show whole, and the keyboard reaches them.
    const auto shownWhole = [view](const QWidget* part) {
        // Geometry alone is not enough here: a hidden widget can still have a rectangle inside the
        // view, so visibility is asked as well.
        return part->isVisibleTo(view) && view->rect().contains(QRect(part->mapTo(view, QPoint(0, 0)), part->size()));
    };
    for (const int value : {0, scroll->verticalScrollBar()->maximum()}) {
        scroll->verticalScrollBar()->setValue(value);
        QVERIFY(shownWhole(view->header()));
        QVERIFY(shownWhole(view->header()->statusButton()));
        QVERIFY(shownWhole(view->footer()->openButton()));
        QVERIFY(shownWhole(view->footer()->quitButton()));
    }
    f.controller->closePopover();

    f.controller->setAvailableGeometryForTesting(QRect(0, 0, 1600, 1000));
    QTest::qWait(KorvaneStatusItemController::reopenGuardMilliseconds + 50);
    f.controller->showPopover();
    // The popover and its view are the ones used on the small screen, so the narrow arrangement
    // has to be undone and not just left out of a new view.
    QCOMPARE(popover->width(), KorvaneMenuView::popoverWidth);
    QVERIFY(!view->isNarrow());
    QCOMPARE(view->profilesSection()->rows().first()->hostnameLabel()->isVisibleTo(view), true);
}

namespace {

// Counts the layout requests and paints that reach a window and its widgets.
class WorkCounter final : public QObject {
public:
    explicit WorkCounter(QWidget* window) : m_window(window) { qApp->installEventFilter(this); }
    ~WorkCounter() override { qApp->removeEventFilter(this); }
    int layouts = 0;
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Every object's events pass through here, so the type is checked before the cast.
        // isAncestorOf() is false for the window itself, which is why that is compared separately.
        if (watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget == m_window || m_window->isAncestorOf(widget)) {
                if (event->type() == QEvent::LayoutRequest)
                    ++layouts;
                else if (event->type() == QEvent::Paint)
                    ++paints;
            }
        }
        // Returning false lets the event go on to its widget; the counter only watches and does
        // not change the work it counts.
        return false;
    }

private:
    QWidget* m_window;
};

} // namespace

void TestKorvaneStatusItemController::shownPopoverLeftAloneDoesNoWork_data()
{
    QTest::addColumn<bool>("withBanner");
    QTest::newRow("online") << false;
    // The banner's message wraps, so its height depends on its width.
    QTest::newRow("service error banner") << true;
}

// Guards against layouts that keep triggering each other, where a resize asks for a layout that
// resizes again. The popover is first brought to rest in every respect, and only then counted.
void TestKorvaneStatusItemController::shownPopoverLeftAloneDoesNoWork()
{
    using namespace KorvaneStoreTestData;
    QFETCH(bool, withBanner);
    Fixture f;
    const QList<KorvaneTunnel> tunnels{tunnel(u"db"_s, u"running"_s), tunnel(u"web"_s, u"error"_s, u"refused"_s)};
    const QList<KorvanePublication> publications{publication(u"site"_s, u"running"_s),
                                                 publication(u"api"_s, u"stopped"_s, {}, true)};
    // The refresh that opening starts finds the same world.
    f.harness.api->serveOnline(profiles(3), tunnels, publications);
    KorvaneStoreTestAccess::setServiceState(f.store(), KorvaneServiceState::online());
    KorvaneStoreTestAccess::setProfiles(f.store(), profiles(3));
    KorvaneStoreTestAccess::setTunnels(f.store(), tunnels);
    KorvaneStoreTestAccess::publishPublicationsFromOperation(f.store(), publications);
    Harness::settle();
    f.controller->showPopover();
    // The first paints come with the window's appearance, so the test waits until it is exposed;
    // they must be over before counting starts.
    QVERIFY(QTest::qWaitForWindowExposed(f.controller->popover()));
    QVERIFY(f.controller->menuView()->tunnelsSection()->isVisible());
    QVERIFY(f.controller->menuView()->publicationsSection()->isVisible());
    QTRY_VERIFY(!f.store().isRefreshing());
    // The error is set only after the refresh has ended, because that refresh finds the service
    // online and would replace it.
    if (withBanner) {
        KorvaneStoreTestAccess::setServiceState(
            f.store(),
            KorvaneServiceState::error(u"The service answered with a sentence long enough to wrap. "_s.repeated(5)));
        QTRY_VERIFY(f.controller->menuView()->serviceErrorBanner()->isVisible());
        // The banner's new text settles in a few layout passes.
        QTRY_COMPARE(f.controller->popover()->height(), f.controller->menuView()->naturalHeight());
        Harness::settle();
    }
    Harness::settle();

    // Left alone for a second, the popover does (close to) nothing.
    WorkCounter counter(f.controller->popover());
    // qWaitFor ends early as soon as either count reaches 4, which is a failure. Three of each
    // within the second still pass, leaving room for a late event, while a repeating layout soon
    // goes past the limit.
    QVERIFY2(!QTest::qWaitFor([&] { return counter.layouts > 3 || counter.paints > 3; }, 1000),
             qPrintable(u"%1 layout requests and %2 paints"_s.arg(counter.layouts).arg(counter.paints)));
}

// While hidden, the view does not follow the store. It catches up when it is shown, before it is
// measured, so the popover opens at the right height at once.
void TestKorvaneStatusItemController::hiddenPopoverIgnoresTheStoreUntilShown()
{
    Fixture f;
    f.harness.api->serveOnline(profiles(2));
    KorvaneStoreTestAccess::setServiceState(f.store(), KorvaneServiceState::online());
    KorvaneStoreTestAccess::setProfiles(f.store(), profiles(2));
    Harness::settle();
    f.controller->showPopover();
    // The refresh from opening must be finished before the popover closes, so that the two rows
    // and the height taken below are final.
    QTRY_VERIFY(!f.store().isRefreshing());
    f.controller->closePopover();
    Harness::settle();
    const int shortHeight = f.controller->menuView()->naturalHeight();

    // Hidden: store changes and log lines leave the rows as they are.
    auto* section = f.controller->menuView()->profilesSection();
    KorvaneStoreTestAccess::setProfiles(f.store(), profiles(5));
    for (int line = 0; line < 20; ++line)
        f.store().appendLog(u"[GUI] line %1"_s.arg(line));
    Harness::settle();
    QCOMPARE(section->rows().size(), 2);

    // Shown again, it is measured with the rows the store has now.
    f.harness.api->serveOnline(profiles(5));
    f.controller->showPopover();
    QVERIFY(f.controller->isPopoverShown());
    // Checked without letting the event loop run, so showPopover() itself must have brought the
    // rows up to date.
    QCOMPARE(section->rows().size(), 5);
    // Going from two profiles to five adds three rows of 55, which makes 165.
    QCOMPARE(f.controller->menuView()->naturalHeight(), shortHeight + 3 * 55);
    QCOMPARE(f.controller->popover()->height(), f.controller->menuView()->naturalHeight());
}

void TestKorvaneStatusItemController::openPopoverFollowsItsContentsHeight_data()
{
    const QString shortError = u"Korvane's local service is unavailable."_s;
    // The compiler joins the adjacent literals first, so repeated(4) applies to the whole sentence
    // and not just its last piece.
    const QString longError = u"The Korvane service could not start because another program holds its port; "_s
                              u"quit that program, or choose another listen address in the settings, then restart "_s
                              u"Korvane. "_s.repeated(4);
    QTest::addColumn<KorvaneServiceState>("before");
    QTest::addColumn<KorvaneServiceState>("after");
    // The rows cover growing and shrinking text as well as a banner that appears or goes away; a
    // popover that could only grow would fail on the shrinking ones.
    QTest::newRow("short error, then a long one")
        << KorvaneServiceState::error(shortError) << KorvaneServiceState::error(longError);
    QTest::newRow("long error, then a short one")
        << KorvaneServiceState::error(longError) << KorvaneServiceState::error(shortError);
    QTest::newRow("online, then a short error")
        << KorvaneServiceState::online() << KorvaneServiceState::error(shortError);
    QTest::newRow("online, then a long error")
        << KorvaneServiceState::online() << KorvaneServiceState::error(longError);
    QTest::newRow("long error, then online") << KorvaneServiceState::error(longError) << KorvaneServiceState::online();
}

void TestKorvaneStatusItemController::openPopoverFollowsItsContentsHeight()
{
    // The banner's text changes its height after the store change that brought it; the open
    // popover is as tall as its content once the change has landed, never cut short or padded.
    QFETCH(KorvaneServiceState, before);
    QFETCH(KorvaneServiceState, after);
    Fixture f;
    f.harness.api->serveOnline(profiles(3));
    f.controller->showPopover();
    // The state is set only once the refresh is over, as its result would otherwise overwrite it.
    QTRY_VERIFY(!f.store().isRefreshing());
    KorvaneStoreTestAccess::setServiceState(f.store(), before);
    Harness::settle();
    // Gives a reference height that owes nothing to the open popover's earlier layouts. The
    // temporary view reads the same store and is gone when the lambda returns.
    const auto freshHeight = [&f] {
        // A view built now measures the store's content from scratch.
        KorvaneMenuView fresh(&f.store(), nullptr, {}, {});
        return fresh.naturalHeight();
    };
    QTRY_COMPARE(f.controller->popover()->height(), freshHeight());

    KorvaneStoreTestAccess::setServiceState(f.store(), after);
    // Measured straight after the change and before the event loop runs, so the expected height
    // does not depend on how the open popover reacts.
    const int expected = freshHeight();
    QTRY_COMPARE(f.controller->popover()->height(), expected);
    // And it stays so: the content is laid out in that height, the footer's buttons inside it.
    Harness::settle();
    QCOMPARE(f.controller->popover()->height(), expected);
    QWidget* footer = f.controller->menuView()->footer();
    // The footer's lower edge is mapped into the popover and must leave 8 pixels below it: in a
    // popover 400 high it would lie at 392. A footer that is cut off or has a gap under it fails.
    QCOMPARE(footer->mapTo(f.controller->popover(), QPoint(0, footer->height())).y() + 8, expected);
    QVERIFY(!f.controller->presentation()->requiresScrolling());

    // Opened again (its refresh finds the service online), the same change is followed again.
    f.controller->closePopover();
    QTest::qWait(KorvaneStatusItemController::reopenGuardMilliseconds + 50);
    f.controller->showPopover();
    QTRY_VERIFY(!f.store().isRefreshing());
    Harness::settle();
    // This round starts from the online state whatever the row's first state was. In the row that
    // ends online nothing changes any more, and the height must simply be the same as before.
    KorvaneStoreTestAccess::setServiceState(f.store(), after);
    QTRY_COMPARE(f.controller->popover()->height(), expected);
}

// The popover is centred on the anchor, 4 pixels below it, or above it when there is no room
// below, and is then moved inside the available area.
void TestKorvaneStatusItemController::popoverPlacement_data()
{
    QTest::addColumn<QRect>("anchor");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("expected");
    const QSize size(796, 400);
    const QRect screen(0, 24, 1600, 876); // a top panel of 24
    // The anchor's centre is at x = 811 in whole pixels, and 811 - 398 = 413. Its lower edge is at
    // 24, plus 4 gives 28.
    QTest::newRow("under the icon") << QRect(800, 0, 24, 24) << screen << QRect(QPoint(413, 28), size);
    // Centred it would start at 1581 - 398 = 1183 and run off the screen, so it moves left to 1600
    // - 796 = 804.
    QTest::newRow("kept inside at the right edge") << QRect(1570, 0, 24, 24) << screen << QRect(QPoint(804, 28), size);
    // Below the icon it would start at 928, outside the area that ends at 900. It goes above
    // instead: 900 - 4 - 400 = 496.
    QTest::newRow("over the icon at the bottom")
        << QRect(800, 900, 24, 24) << QRect(0, 0, 1600, 900) << QRect(QPoint(413, 496), size);
    // Centring on x = 3 gives -395, which is raised to 0. The anchor is one pixel high, so the top
    // is 301 + 4 = 305.
    QTest::newRow("cursor at the left edge") << QRect(3, 300, 1, 1) << screen << QRect(QPoint(0, 305), size);
    // Below it would end at 328 + 400 = 728, past 700, and above it would start at -104. It is
    // pushed up to 700 - 400 = 300 and covers the icon.
    QTest::newRow("too tall for either side is kept inside")
        << QRect(800, 300, 24, 24) << QRect(0, 0, 1600, 700) << QRect(QPoint(413, 300), size);
}

void TestKorvaneStatusItemController::popoverPlacement()
{
    QFETCH(QRect, anchor);
    QFETCH(QRect, available);
    QFETCH(QRect, expected);
    // The calculation is static and needs no controller or window. The size passed here has to
    // match the one the data table uses for its expected rectangles.
    QCOMPARE(KorvaneStatusItemController::popoverGeometry(anchor, QSize(796, 400), available), expected);
}

// After invalidate() the controller is cut off on both sides: neither a tray click nor a store
// change has any effect. The fake tray is still read afterwards, so it has to survive the call.
void TestKorvaneStatusItemController::invalidateEndsEverything()
{
    Fixture f;
    f.controller->showPopover();
    f.controller->invalidate();
    QVERIFY(!f.controller->isPopoverShown());
    QVERIFY(!f.tray->visible);
    // Taken after invalidate(), so an update sent during the shutdown itself would not count.
    const int icons = f.tray->iconUpdates;
    // Sent through the tray's own signal and not by calling handleActivation(), because it is the
    // connection to the tray that must no longer lead anywhere.
    emit f.tray->activated(QSystemTrayIcon::Trigger);
    KorvaneStoreTestAccess::setServiceState(f.store(), KorvaneServiceState::online());
    Harness::settle();
    QVERIFY(!f.controller->isPopoverShown());
    QCOMPARE(f.tray->iconUpdates, icons);
}

KORVANE_WIDGET_TEST_MAIN(TestKorvaneStatusItemController)

#include "tst_KorvaneStatusItemController.moc"
