// The tray icon on a real X tray: a private X server with a window manager (openbox, so focus
// changes are real) and an XEmbed tray (trayer) at the top of the screen, on a private session
// bus with no StatusNotifierWatcher (so Qt docks the icon through XEmbed and knows its place).
// xdotool clicks the icon as a person would.

#include "KorvaneAppPreferences.h"
#include "KorvaneTestTime.h"
#include "KorvaneMenuBarImage.h"
#include "KorvanePrivateSessionBus.h"
#include "KorvaneStatusItemController.h"
#include "KorvaneStoreFakes.h"
#include "KorvaneTrayBarColors.h"
#include "KorvaneTestMain.h"
#include "KorvaneVirtualDisplay.h"
#include "KorvaneX11Connection.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>

using namespace Qt::StringLiterals;
using namespace KorvaneStoreFakes;

namespace {

bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(u"xdotool"_s, arguments);
    return process.waitForFinished(korvaneTestWait(20000)) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// No --sync (as in the journeys): it waits until it sees the pointer move, and on a busy machine
// the second click on the icon, where the pointer already is, was seen waiting in it until the
// test's bound. The server takes the move and the click in order, so the click lands on the point.
bool clickAt(const QPoint& point)
{
    return xdotool({u"mousemove"_s, QString::number(point.x()), QString::number(point.y()), u"click"_s, u"1"_s});
}

// Where the icon is once trayer has stopped moving it: the place must hold for a moment (on a busy
// machine trayer may still be laying out its panel when Qt first reports the place).
QRect settledIcon(KorvaneStatusItemController& controller)
{
    QElapsedTimer clock;
    clock.start();
    QRect before;
    while (clock.elapsed() < korvaneTestWait(30000)) {
        const QRect now = controller.tray()->geometry();
        if (now.isValid() && !now.isEmpty() && now.top() >= 0 && now == before)
            return now;
        before = now;
        QTest::qWait(150);
    }
    return {};
}

// Clicks until `done` holds. A click the X server delivered before the icon's window took input
// is lost, and a person would click again; a click that had its effect is never repeated.
bool clickUntil(const std::function<QPoint()>& place, const std::function<bool()>& done)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (!clickAt(place()))
            return false;
        if (QTest::qWaitFor(done, korvaneTestWait(5000)))
            return true;
    }
    return false;
}

// A shown window's frame once the window is on the screen (exposed) and its frame has held over
// two looks in a row: right after it is shown, it may still be mapped, placed or laid out.
QRect settledFrame(QWidget* window)
{
    QElapsedTimer clock;
    clock.start();
    QRect before;
    while (clock.elapsed() < korvaneTestWait(30000)) {
        const bool exposed = window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed();
        const QRect now = exposed ? window->frameGeometry() : QRect();
        if (now.isValid() && now == before)
            return now;
        before = now;
        QTest::qWait(150);
    }
    return {};
}

// Records what the status item shows, in place of the desktop's tray.
class RecordingTray final : public KorvaneTrayIconing {
public:
    QIcon icon;
    void setIcon(const QIcon& value) override { icon = value; }
    void setToolTip(const QString&) override {}
    void setVisible(bool) override {}
    QRect geometry() const override { return {}; }
};

// Shows a real icon in the tray, and records what it shows.
class ShownTray final : public KorvaneTrayIconing {
public:
    QIcon icon;
    void setIcon(const QIcon& value) override
    {
        icon = value;
        m_icon.setIcon(value);
    }
    void setToolTip(const QString& text) override { m_icon.setToolTip(text); }
    void setVisible(bool visible) override { m_icon.setVisible(visible); }
    QRect geometry() const override { return m_icon.geometry(); }

private:
    QSystemTrayIcon m_icon;
};

QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(22, 22).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Another X client's view of the tray: the manager window, and the colours it publishes there.
struct TrayClient {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    ~TrayClient() { xcb_disconnect(connection); }

    xcb_atom_t atom(const QByteArray& name) const
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }
    xcb_window_t manager() const
    {
        xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
            connection, xcb_get_selection_owner(connection, atom("_NET_SYSTEM_TRAY_S0")), nullptr);
        const xcb_window_t window = owner ? owner->owner : xcb_window_t(XCB_WINDOW_NONE);
        std::free(owner);
        return window;
    }
    // Foreground, error, warning and success colours, 16 bits per channel.
    void publishForeground(xcb_window_t window, const QColor& foreground) const
    {
        const uint32_t values[12] = {uint32_t(foreground.red() * 257), uint32_t(foreground.green() * 257),
                                     uint32_t(foreground.blue() * 257), 0xFFFF, 0, 0, 0xFFFF, 0xFFFF, 0, 0, 0xFFFF, 0};
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_SYSTEM_TRAY_COLORS"),
                            XCB_ATOM_CARDINAL, 32, 12, values);
        xcb_flush(connection);
    }
    void withdrawColours(xcb_window_t window) const
    {
        xcb_delete_property(connection, window, atom("_NET_SYSTEM_TRAY_COLORS"));
        xcb_flush(connection);
    }
};

} // namespace

class TestKorvaneTrayPopover : public QObject {
    Q_OBJECT

private slots:
    // First: it needs a process in which Qt has not looked for the tray yet.
    void iconFollowsTheTrayColoursWhenQtFindsTheTrayAfterUs();
    void clickOpensThePopoverUnderTheIconAndASecondClickClosesIt();
    void barColoursComeFromTheTrayWhenItPublishesThem();
    void iconFollowsTheTrayColoursWhileRunning();
    // After the tests that end trayer's tray.
    void iconFollowsTheTrayColoursWhenTheFirstTrayEndsAfterAnotherCame();
};

// Qt's tray code selects the events it wants on the tray's manager window when it first finds the
// tray, here when the icon is shown after the colours' watch began; on X that selection replaces
// the one made before on the same connection. The icon still follows the tray's colours.
void TestKorvaneTrayPopover::iconFollowsTheTrayColoursWhenQtFindsTheTrayAfterUs()
{
    TrayClient tray;
    QVERIFY(!xcb_connection_has_error(tray.connection));
    // trayer is waited for on a connection of the test's own: asking Qt would have Qt find it.
    QTRY_VERIFY_WITH_TIMEOUT(tray.manager() != XCB_WINDOW_NONE, korvaneTestWait(30000));
    const xcb_window_t manager = tray.manager();
    xcb_connection_t* qtConnection = korvaneX11Connection();
    QVERIFY(qtConnection);
    // The events the application's own connection has selected on the manager window.
    const auto selected = [qtConnection, manager] {
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            qtConnection, xcb_get_window_attributes(qtConnection, manager), nullptr);
        const uint32_t mask = attributes ? attributes->your_event_mask : 0;
        std::free(attributes);
        return mask;
    };
    QVERIFY2(selected() == 0, "Qt has already looked for the tray in this process");
    tray.publishForeground(manager, QColor(0x11, 0x88, 0xFF));
    std::free(xcb_get_input_focus_reply(tray.connection, xcb_get_input_focus(tray.connection), nullptr));

    Harness harness;
    harness.build();
    auto showing = std::make_unique<ShownTray>();
    ShownTray* shown = showing.get();
    // The controller starts its colours' watch, then shows the icon: Qt finds the tray now.
    KorvaneStatusItemController controller(*harness.store, *harness.preferences, KorvanePresenters{}, {},
                                           std::move(showing));
    QVERIFY(selected() & XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    const KorvaneMenuBarIcon state = harness.store->menuBarIcon();
    const auto drawnIn = [state](const QColor& foreground) {
        return iconImage(KorvaneMenuBarImage::icon(state, 1.0, KorvaneTrayBar{foreground, true}));
    };
    QTRY_COMPARE(iconImage(shown->icon), drawnIn(QColor(0x11, 0x88, 0xFF)));

    // The tray publishes other colours: the icon follows, the watch is still there.
    tray.publishForeground(manager, QColor(0xEE, 0x22, 0x00));
    QTRY_COMPARE_WITH_TIMEOUT(iconImage(shown->icon), drawnIn(QColor(0xEE, 0x22, 0x00)), korvaneTestWait(10000));
    QVERIFY(selected() & XCB_EVENT_MASK_PROPERTY_CHANGE);
    controller.invalidate();
}

// The tray's colours as the tray itself publishes them on its manager window: the property is
// set (or removed) by another X client, then read again.
void TestKorvaneTrayPopover::barColoursComeFromTheTrayWhenItPublishesThem()
{
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), korvaneTestWait(30000));
    xcb_connection_t* tray = xcb_connect(nullptr, nullptr);
    const auto disconnect = qScopeGuard([tray] { xcb_disconnect(tray); });
    QVERIFY(!xcb_connection_has_error(tray));
    const auto atom = [tray](const QByteArray& name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(tray, xcb_intern_atom(tray, 0, uint16_t(name.size()), name.constData()), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    };
    const xcb_atom_t colorsAtom = atom("_NET_SYSTEM_TRAY_COLORS");
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(tray, xcb_get_selection_owner(tray, atom("_NET_SYSTEM_TRAY_S0")), nullptr);
    QVERIFY(owner && owner->owner != XCB_WINDOW_NONE);
    const xcb_window_t manager = owner->owner;
    std::free(owner);
    // A round trip, so the server has done what was sent before the application reads.
    const auto sync = [tray] { std::free(xcb_get_input_focus_reply(tray, xcb_get_input_focus(tray), nullptr)); };

    // Foreground, error, warning and success colours, 16 bits per channel.
    const uint32_t values[12] = {0x1111, 0x8888, 0xFFFF, 0xFFFF, 0, 0, 0xFFFF, 0xFFFF, 0, 0, 0xFFFF, 0};
    xcb_change_property(tray, XCB_PROP_MODE_REPLACE, manager, colorsAtom, XCB_ATOM_CARDINAL, 32, 12, values);
    sync();
    KorvaneTrayBarColors colors;
    const QPalette palette = QGuiApplication::palette();
    QCOMPARE(colors.bar(palette), (KorvaneTrayBar{QColor(0x11, 0x88, 0xFF), true}));

    // The tray takes its colours back: the bar is a guess again, outlined.
    xcb_delete_property(tray, manager, colorsAtom);
    sync();
    QSignalSpy changed(&colors, &KorvaneTrayBarColors::changed);
    colors.reread();
    QCOMPARE(changed.count(), 1);
    QVERIFY(!colors.bar(palette).told);
}

// The tray changes its colours while the application runs: the icon follows without being asked,
// also when another tray takes over the manager selection and when that tray goes away.
void TestKorvaneTrayPopover::iconFollowsTheTrayColoursWhileRunning()
{
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), korvaneTestWait(30000));
    TrayClient tray;
    QVERIFY(!xcb_connection_has_error(tray.connection));
    const xcb_window_t manager = tray.manager();
    QVERIFY(manager != XCB_WINDOW_NONE);
    tray.publishForeground(manager, QColor(0x11, 0x88, 0xFF));
    std::free(xcb_get_input_focus_reply(tray.connection, xcb_get_input_focus(tray.connection), nullptr));

    Harness harness;
    harness.build();
    auto recording = std::make_unique<RecordingTray>();
    RecordingTray* shown = recording.get();
    KorvaneStatusItemController controller(*harness.store, *harness.preferences, KorvanePresenters{}, {},
                                           std::move(recording));
    KorvaneTrayBarColors colors;
    const QPalette palette = QGuiApplication::palette();
    const KorvaneMenuBarIcon state = harness.store->menuBarIcon();
    const auto drawnIn = [state](const KorvaneTrayBar& bar) {
        return iconImage(KorvaneMenuBarImage::icon(state, 1.0, bar));
    };
    QCOMPARE(colors.bar(palette), (KorvaneTrayBar{QColor(0x11, 0x88, 0xFF), true}));
    QTRY_COMPARE(iconImage(shown->icon), drawnIn({QColor(0x11, 0x88, 0xFF), true}));

    // The tray publishes other colours.
    tray.publishForeground(manager, QColor(0xEE, 0x22, 0x00));
    QTRY_COMPARE_WITH_TIMEOUT(colors.bar(palette), (KorvaneTrayBar{QColor(0xEE, 0x22, 0x00), true}), korvaneTestWait(10000));
    QTRY_COMPARE(iconImage(shown->icon), drawnIn({QColor(0xEE, 0x22, 0x00), true}));

    // It withdraws them: the bar is a guess again.
    tray.withdrawColours(manager);
    QTRY_VERIFY_WITH_TIMEOUT(!colors.bar(palette).told, korvaneTestWait(10000));
    QTRY_COMPARE(iconImage(shown->icon), drawnIn(colors.bar(palette)));

    // Another tray takes the selection and announces itself with colours of its own.
    xcb_window_t newManager = xcb_generate_id(tray.connection);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(tray.connection)).data;
    xcb_create_window(tray.connection, XCB_COPY_FROM_PARENT, newManager, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    tray.publishForeground(newManager, QColor(0x22, 0xCC, 0x44));
    const xcb_atom_t selection = tray.atom("_NET_SYSTEM_TRAY_S0");
    xcb_set_selection_owner(tray.connection, newManager, selection, XCB_CURRENT_TIME);
    xcb_client_message_event_t announce{};
    announce.response_type = XCB_CLIENT_MESSAGE;
    announce.format = 32;
    announce.window = screen->root;
    announce.type = tray.atom("MANAGER");
    announce.data.data32[0] = XCB_CURRENT_TIME;
    announce.data.data32[1] = selection;
    announce.data.data32[2] = newManager;
    xcb_send_event(tray.connection, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&announce));
    xcb_flush(tray.connection);
    QTRY_COMPARE_WITH_TIMEOUT(colors.bar(palette), (KorvaneTrayBar{QColor(0x22, 0xCC, 0x44), true}), korvaneTestWait(10000));
    QTRY_COMPARE(iconImage(shown->icon), drawnIn({QColor(0x22, 0xCC, 0x44), true}));

    // That tray goes away: no colours are told any more.
    xcb_destroy_window(tray.connection, newManager);
    xcb_flush(tray.connection);
    QTRY_VERIFY_WITH_TIMEOUT(!colors.bar(palette).told, korvaneTestWait(10000));
    QTRY_COMPARE(iconImage(shown->icon), drawnIn(colors.bar(palette)));
    controller.invalidate();
}

// Another tray takes the selection while the first one's window still exists; when that window
// goes, Qt looks for the tray again and selects its events on the new manager, replacing the
// colours' watch there. The icon still follows the new tray's colours. Both trays are this
// test's own windows.
void TestKorvaneTrayPopover::iconFollowsTheTrayColoursWhenTheFirstTrayEndsAfterAnotherCame()
{
    TrayClient tray;
    QVERIFY(!xcb_connection_has_error(tray.connection));
    // The trays of the tests before are gone, and Qt knows it: it looks for the next one afresh.
    QVERIFY2(tray.manager() == XCB_WINDOW_NONE && !QSystemTrayIcon::isSystemTrayAvailable(),
             "a tray of an earlier test is still there");
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(tray.connection)).data;
    const xcb_atom_t selection = tray.atom("_NET_SYSTEM_TRAY_S0");
    // A window of this test takes the tray selection, publishes colours and announces itself.
    const auto becomeTray = [&tray, screen, selection](const QColor& foreground) {
        const xcb_window_t window = xcb_generate_id(tray.connection);
        xcb_create_window(tray.connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        tray.publishForeground(window, foreground);
        xcb_set_selection_owner(tray.connection, window, selection, XCB_CURRENT_TIME);
        xcb_client_message_event_t announce{};
        announce.response_type = XCB_CLIENT_MESSAGE;
        announce.format = 32;
        announce.window = screen->root;
        announce.type = tray.atom("MANAGER");
        announce.data.data32[0] = XCB_CURRENT_TIME;
        announce.data.data32[1] = selection;
        announce.data.data32[2] = window;
        xcb_send_event(tray.connection, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&announce));
        std::free(xcb_get_input_focus_reply(tray.connection, xcb_get_input_focus(tray.connection), nullptr));
        return window;
    };
    // Whether Qt has asked `window` to dock the icon (the request goes to the client that made
    // the window, this test).
    const xcb_atom_t opcode = tray.atom("_NET_SYSTEM_TRAY_OPCODE");
    QList<xcb_window_t> askedToDock;
    const auto dockRequested = [&tray, &askedToDock, opcode](xcb_window_t window) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(tray.connection)) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
                if (message->type == opcode)
                    askedToDock.append(message->window);
            }
            std::free(event);
        }
        return askedToDock.contains(window);
    };

    const xcb_window_t first = becomeTray(QColor(0x11, 0x88, 0xFF));
    Harness harness;
    harness.build();
    auto showing = std::make_unique<ShownTray>();
    ShownTray* shown = showing.get();
    KorvaneStatusItemController controller(*harness.store, *harness.preferences, KorvanePresenters{}, {},
                                           std::move(showing));
    const KorvaneMenuBarIcon state = harness.store->menuBarIcon();
    const auto drawnIn = [state](const QColor& foreground) {
        return iconImage(KorvaneMenuBarImage::icon(state, 1.0, KorvaneTrayBar{foreground, true}));
    };
    QTRY_VERIFY_WITH_TIMEOUT(dockRequested(first), korvaneTestWait(10000));
    QTRY_COMPARE_WITH_TIMEOUT(iconImage(shown->icon), drawnIn(QColor(0x11, 0x88, 0xFF)), korvaneTestWait(10000));

    // The second tray comes; Qt keeps the first while its window exists.
    const xcb_window_t second = becomeTray(QColor(0x22, 0xCC, 0x44));
    QTRY_COMPARE_WITH_TIMEOUT(iconImage(shown->icon), drawnIn(QColor(0x22, 0xCC, 0x44)), korvaneTestWait(10000));

    // The first tray's window goes: Qt finds the second tray, selects its events there and asks
    // it to dock the icon.
    xcb_destroy_window(tray.connection, first);
    xcb_flush(tray.connection);
    QTRY_VERIFY_WITH_TIMEOUT(dockRequested(second), korvaneTestWait(10000));

    // The second tray changes its colours: the icon follows.
    tray.publishForeground(second, QColor(0xAA, 0x00, 0xAA));
    QTRY_COMPARE_WITH_TIMEOUT(iconImage(shown->icon), drawnIn(QColor(0xAA, 0x00, 0xAA)), korvaneTestWait(10000));
    controller.invalidate();
    xcb_destroy_window(tray.connection, second);
    xcb_flush(tray.connection);
}

void TestKorvaneTrayPopover::clickOpensThePopoverUnderTheIconAndASecondClickClosesIt()
{
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), korvaneTestWait(30000));
    Harness harness;
    harness.build();
    KorvaneStatusItemController controller(*harness.store, *harness.preferences, KorvanePresenters{}, {});
    QRect icon = settledIcon(controller);
    QVERIFY(icon.isValid() && !icon.isEmpty() && icon.top() >= 0);
    const auto iconCenter = [&] {
        icon = settledIcon(controller);
        return icon.center();
    };
    const auto shown = [&] { return controller.isPopoverShown(); };

    QVERIFY(clickUntil(iconCenter, shown));
    const QRect popover = settledFrame(controller.popover());
    QVERIFY2(popover.isValid(), "the popover did not settle on the screen");
    QCOMPARE(popover.width(), 796);
    QVERIFY2(popover.top() > icon.bottom(), qPrintable(u"popover %1,%2, icon bottom %3"_s.arg(popover.x())
                                                          .arg(popover.y()).arg(icon.bottom())));
    QVERIFY(popover.top() - icon.bottom() <= 24);
    QVERIFY(popover.left() <= icon.center().x() && icon.center().x() <= popover.right());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QVERIFY(screen.contains(popover));

    // The second click on the icon closes it, and that click does not open it again.
    QTest::qWait(300);
    QVERIFY(clickAt(icon.center()));
    QTRY_VERIFY_WITH_TIMEOUT(!controller.isPopoverShown(), korvaneTestWait(20000));
    QTest::qWait(KorvaneStatusItemController::reopenGuardMilliseconds + 300);
    QVERIFY(!controller.isPopoverShown());

    // Open again; a click elsewhere on the screen closes it too.
    QVERIFY(clickUntil(iconCenter, shown));
    // The click elsewhere goes to a popover that is on the screen, not one still being mapped.
    QVERIFY(settledFrame(controller.popover()).isValid());
    QTest::qWait(300);
    QVERIFY(clickAt(QPoint(40, screen.bottom() - 40)));
    QTRY_VERIFY_WITH_TIMEOUT(!controller.isPopoverShown(), korvaneTestWait(20000));
    controller.invalidate();
}

KORVANE_TRAY_DESKTOP_TEST_MAIN(TestKorvaneTrayPopover)

#include "tst_KorvaneTrayPopover.moc"
