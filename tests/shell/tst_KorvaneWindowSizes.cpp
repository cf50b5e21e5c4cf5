// Every window, panel and sheet on one screen: its frame stays inside the screen's available area,
// it keeps its own size where the screen has room for it, and its buttons can be reached. The
// test runs on a 1024 x 600 screen, and on another when KORVANE_TEST_SCREEN names its size
// ("1920x1200", or "512x276" as 1024 x 600 shows at twice the scale); tests/shell/CMakeLists.txt
// registers them. With KORVANE_TEST_SCREEN=xvfb it runs on a private X server with a window
// manager, at twice the scale (or at KORVANE_TEST_SCALE), where a panel takes part of the screen
// while the windows are open.

#include "KorvaneAPIFailure.h"
#include "KorvaneButtonKeys.h"
#include "KorvaneBodyAndButtons.h"
#include "KorvaneDeleteProfileConfirmationModalView.h"
#include "KorvaneTestTime.h"
#include "KorvaneDiagnosticsModalView.h"
#include "KorvaneDiagnosticsPresenter.h"
#include "KorvaneFormField.h"
#include "KorvaneHealthMetric.h"
#include "KorvaneKeyboardPlace.h"
#include "KorvaneLabel.h"
#include "KorvaneLoginApprovalContent.h"
#include "KorvaneLook.h"
#include "KorvaneLoginPromptPresenter.h"
#include "KorvaneMakeReachableSheet.h"
#include "KorvaneNewProfileModalView.h"
#include "KorvaneNewProfilePresenter.h"
#include "KorvanePanel.h"
#include "KorvaneProminentButton.h"
#include "KorvaneProfileDraft.h"
#include "KorvanePathReport.h"
#include "KorvaneProfileEditorSaveBar.h"
#include "KorvaneProfileEditorView.h"
#include "KorvaneProfileAppearancePicker.h"
#include "KorvaneProfileHealthBar.h"
#include "KorvanePublicationEditorSheet.h"
#include "KorvanePublicationsPageView.h"
#include "KorvaneQuit.h"
#include "KorvaneQuitConfirmationModalView.h"
#include "KorvaneQuitConfirmationPresenter.h"
#include "KorvaneRestartRouterModalView.h"
#include "KorvaneRestartRouterPresenter.h"
#include "KorvaneScreenFit.h"
#include "KorvaneSettingRow.h"
#include "KorvaneSwitch.h"
#include "KorvaneSettingsWindow.h"
#include "KorvaneShellViews.h"
#include "KorvaneStoreFakes.h"
#include "KorvaneStoreTestAccess.h"
#include "KorvaneStoreTestData.h"
#include "KorvaneTestHome.h"
#include "KorvaneTunnelEditorSheet.h"
#include "KorvaneTunnelsPageView.h"
#include "KorvaneUpdaterController.h"
#include "KorvaneUpdating.h"
#include "KorvaneVerticalScrollArea.h"
#include "KorvaneVirtualDisplay.h"
#include "KorvaneX11Connection.h"

#include <QAbstractButton>
#include <QAction>
#include <QAbstractNativeEventFilter>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QHash>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QCursor>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QPalette>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QRgb>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtMath>

#include <QCoro/QCoroTask>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

class FakeUpdater final : public KorvaneUpdating {
public:
    bool isConfigured() const override { return false; }
    bool canCheckForUpdates() const override { return false; }
    void checkForUpdates() override { }
};

// Everything a row may open, on a store over fakes with the profile "work".
struct World {
    KorvaneStoreFakes::Harness harness;
    FakeUpdater updater;
    KorvanePresenters presenters;
    std::unique_ptr<KorvaneSettingsWindow> settings;
    // The window the sheets belong to, as the settings window holds them.
    std::unique_ptr<QWidget> host;
    KorvaneNewProfilePresenter newProfile;
    KorvaneLoginPromptPresenter login;
    KorvaneQuitConfirmationPresenter quit;
    KorvaneRestartRouterPresenter restart;
    KorvaneDiagnosticsPresenter diagnostics;

    World()
    {
        harness.api->serveOnline(profiles(), tunnels(), publications());
        harness.build();
        KorvaneStoreTestAccess::setProfiles(*harness.store, profiles());
    }
    // "work", and one that needs a login (its editor shows the health banner).
    static QList<KorvaneProfile> profiles()
    {
        KorvaneProfile lab = KorvaneStoreTestData::profile(u"lab"_s, false, u"NeedsLogin"_s,
                                                           u"Home lab with a display name longer than the column"_s);
        lab.status.error = u"The node is not logged in to its tailnet; open the login page to approve this device."_s;
        return {KorvaneStoreTestData::profile(u"work"_s, true, {}, u"Work"_s), lab};
    }
    ~World()
    {
        delete host.release();
        settings.reset();
        harness.store.reset();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    KorvaneStore& store() { return *harness.store; }
    // Rows with long names, an SSH hop and an error: the widest the pages list.
    static QList<KorvaneTunnel> tunnels()
    {
        KorvaneTunnel ssh = KorvaneStoreTestData::tunnel(u"grafana"_s, u"listening"_s);
        ssh.profile = u"work"_s;
        ssh.displayName = u"Grafana through the bastion of the operations team"_s;
        ssh.mode = u"ssh"_s;
        ssh.sshBastion = u"bastion.operations.corp.example-tailnet.ts.net"_s;
        ssh.sshUser = u"operations"_s;
        ssh.target = u"grafana.internal.operations.corp.example:3000"_s;
        ssh.listen = u"127.0.0.1:43301"_s;
        ssh.activeConns = 12;
        KorvaneTunnel failed = KorvaneStoreTestData::tunnel(
            u"orders"_s, u"error"_s,
            u"dial tcp 100.64.0.12:5432: connect: connection refused — the profile's node could not reach "
            u"the target"_s);
        failed.profile = u"work"_s;
        failed.target = u"orders-database.corp.example-tailnet.ts.net:5432"_s;
        failed.listen = u"127.0.0.1:43300"_s;
        return {ssh, failed};
    }
    static QList<KorvanePublication> publications()
    {
        KorvanePublication docs = KorvaneStoreTestData::publication(u"documentation-preview-server"_s, u"running"_s);
        docs.profile = u"work"_s;
        docs.target = u"127.0.0.1:8080"_s;
        docs.tls = true;
        docs.port = 443;
        docs.address = u"https://documentation-preview-server.corp-example.ts.net"_s;
        docs.activeConns = 3;
        KorvanePublication failed = KorvaneStoreTestData::publication(
            u"api"_s, u"error"_s, u"listen tcp 100.101.7.12:443: bind: address already in use by another service"_s);
        failed.profile = u"work"_s;
        failed.target = u"127.0.0.1:3000"_s;
        return {docs, failed};
    }
    QWidget* sheetHost()
    {
        if (!host) {
            host = std::make_unique<QWidget>();
            host->resize(800, 500);
            korvaneCenterOnPointerScreen(host.get());
            host->show();
        }
        return host.get();
    }
};

// What a row opened: the top-level, the size it takes where the screen has room (none for a
// window that sizes itself), the buttons that stay in sight, those that may need the content
// scrolled to them, and bars that stay in sight from top to bottom.
struct Opened {
    QPointer<QWidget> window;
    QSize preferred;
    QStringList inSight;
    QStringList scrolledTo;
    QStringList barsInSight = {};
};

using Opener = std::function<Opened(World&)>;

Opened openSettings(World& world, std::optional<KorvaneSettingsSelection> page, QStringList buttons,
                    const QString& saveBar)
{
    world.settings = std::make_unique<KorvaneSettingsWindow>(world.store(), *world.harness.preferences, world.updater,
                                                             world.presenters, nullptr);
    world.settings->showWindow();
    if (!QTest::qWaitFor([&] { return world.settings->view()->hasAppeared(); }, 10000))
        return {};
    if (page)
        world.settings->view()->setSelection(*page);
    // The pages are laid out in the window: their save bars stay in sight.
    return {world.settings->window(), KorvaneSettingsWindow::contentSize, buttons, {}, {saveBar}};
}

KorvaneTunnelDraft longestTunnelDraft()
{
    KorvaneTunnelDraft draft;
    draft.profile = u"work"_s;
    draft.useSSH = true;
    draft.sshAuth = KorvaneTunnelSSHAuth::password;
    return draft;
}

KorvanePublicationPolicyHint policyHint()
{
    KorvanePublicationPolicyHint hint;
    hint.hostAlias = u"korvane-work"_s;
    hint.nodeIP = u"100.101.7.12"_s;
    hint.hostsEntry = u"\"korvane-work\": \"100.101.7.12\","_s;
    hint.grant = u"{\"src\": [\"autogroup:member\"], \"dst\": [\"korvane-work\"], \"ip\": [\"tcp:*\"]},"_s;
    hint.policyURLString = u"https://login.tailscale.com/admin/acls"_s;
    return hint;
}

// A question box as a row opened it: every button of it stays in sight.
Opened openedQuestion(QMessageBox* box)
{
    QStringList buttons;
    if (box) {
        for (QAbstractButton* button : box->buttons()) {
            if (button->objectName().isEmpty())
                button->setObjectName(u"question:"_s + button->text());
            buttons.append(button->objectName());
        }
    }
    return Opened{box, {}, buttons, {}};
}

// The publication editor of an existing publication.
Opened openPublicationEditor(World& world)
{
    KorvanePublicationDraft draft;
    draft.profile = u"work"_s;
    draft.name = u"docs"_s;
    draft.originalName = u"docs"_s;
    auto* sheet = new KorvanePublicationEditorSheet(world.store(), draft, {}, {}, world.sheetHost());
    sheet->open();
    return Opened{sheet,
                  KorvanePublicationEditorSheet::fixedSize,
                  {},
                  {u"publicationEditor.save"_s, u"publicationEditor.cancel"_s, u"publicationEditor.delete"_s}};
}

// The question a new publication's editor asks when it is cancelled with a name typed.
Opened openPublicationDiscardQuestion(World& world)
{
    KorvanePublicationDraft draft;
    draft.profile = u"work"_s;
    auto* sheet = new KorvanePublicationEditorSheet(world.store(), draft, {}, {}, world.sheetHost());
    sheet->open();
    if (auto* name = sheet->findChild<KorvaneFormField*>(u"publicationEditor.name"_s))
        QTest::keyClicks(name->findChild<QLineEdit*>(), u"docs"_s);
    if (auto* cancel = sheet->findChild<QAbstractButton*>(u"publicationEditor.cancel"_s))
        cancel->click();
    return openedQuestion(sheet->discardDialog());
}

Opened openMakeReachable(World& world)
{
    auto* sheet = new KorvaneMakeReachableSheet(u"docs"_s, policyHint(), {}, world.sheetHost());
    sheet->open();
    return Opened{sheet,
                  KorvaneMakeReachableSheet::fixedSize,
                  {},
                  {u"makeReachable.done"_s, u"makeReachable.openAccessControls"_s}};
}

KorvaneLoginPrompt loginPrompt()
{
    return KorvaneLoginPrompt{QUuid::createUuid(), u"work"_s, u"Work"_s, {}, {}, {},
                              QUrl(u"https://login.tailscale.com/a/1a2b3c4d5e6f"_s)};
}

// The part of `widget` that its window shows: its rectangle cut by every widget around it.
QRect shownPart(const QWidget* widget)
{
    const QWidget* window = widget->window();
    QRect shown(widget->mapTo(window, QPoint(0, 0)), widget->size());
    for (const QWidget* around = widget->parentWidget(); around && around != window; around = around->parentWidget())
        shown &= QRect(around->mapTo(window, QPoint(0, 0)), around->size());
    return shown & window->rect();
}

bool wholeInSight(const QWidget* widget)
{
    return shownPart(widget) == QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

// The control that has the keyboard, where it stands in its window and the part of it shown.
QString focusDescription()
{
    const QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return u"no focus"_s;
    const QRect whole(focus->mapTo(focus->window(), QPoint(0, 0)), focus->size());
    const QRect shown = shownPart(focus);
    return u"%1 (%2) at %3,%4 %5x%6, shown %7,%8 %9x%10 of %11x%12"_s
        .arg(focus->objectName(), focus->metaObject()->className())
        .arg(whole.x())
        .arg(whole.y())
        .arg(whole.width())
        .arg(whole.height())
        .arg(shown.x())
        .arg(shown.y())
        .arg(shown.width())
        .arg(shown.height())
        .arg(focus->window()->width())
        .arg(focus->window()->height());
}

// The user turns the wheel over `area` until it has scrolled as far as it goes, down or up.
void wheelToTheEnd(QScrollArea* area, bool down)
{
    QScrollBar* bar = area->verticalScrollBar();
    QWidget* viewport = area->viewport();
    const QPointF at = viewport->rect().center();
    for (int turn = 0; turn < 100 && bar->value() != (down ? bar->maximum() : bar->minimum()); ++turn) {
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, down ? -120 : 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
    }
}

// How the user saves the Settings page.
enum class Saving { saveClicked, ctrlS, spaceOnSave };

// Whether a label shows its whole text: not shortened, and (on one line) within its width. A
// label that wraps may break its text into lines anywhere, but leaves no character out.
bool showsWholeText(const KorvaneLabel* label)
{
    const auto letters = [](QString text) {
        text.remove(QRegularExpression(u"\\s"_s));
        return text;
    };
    if (letters(label->text()) != letters(label->plainText()))
        return false;
    if (label->text().contains(u'\n') || label->wordWrap())
        return true;
    const int room = label->contentsRect().width() - 2 * label->margin();
    return label->fontMetrics().horizontalAdvance(label->text()) <= room;
}

// What a row of the content-height table opened: the top-level, its scrolling area, and the
// button that ends its content.
struct Fitted {
    QPointer<QWidget> window;
    QPointer<QScrollArea> scroll;
    QString lastButton;
    // Changes the content after it is shown (none: nothing changes).
    std::function<void()> change = {};
};

using FittedMaker = std::function<Fitted(World&)>;

// Whether the test runs on its private X server, where it can change the screen's available area.
bool onVirtualDisplay()
{
    return qgetenv("KORVANE_TEST_SCREEN") == "xvfb";
}

// A panel of the desktop along the right edge of the screen, `width` of the screen's pixels wide:
// the window manager takes its strip out of the screen's available area, as it does for a dock or
// a task bar placed there.
class DesktopPanel {
public:
    explicit DesktopPanel(int width)
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        const qreal scale = screen->devicePixelRatio();
        const QRect whole = screen->geometry();
        m_window.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        m_window.setGeometry(whole.right() + 1 - qRound(width / scale), whole.top(), qRound(width / scale), 40);
        xcb_connection_t* connection = korvaneX11Connection();
        if (!connection)
            return;
        const auto window = static_cast<xcb_window_t>(m_window.winId());
        const int height = qRound(whole.height() * scale);
        // left, right, top, bottom; then the strips' ends: left, right, top, bottom.
        const uint32_t partial[12] = {0, uint32_t(width), 0, 0, 0, 0, 0, uint32_t(height - 1), 0, 0, 0, 0};
        setProperty(connection, window, "_NET_WM_STRUT_PARTIAL", partial, 12);
        setProperty(connection, window, "_NET_WM_STRUT", partial, 4);
        xcb_flush(connection);
        m_window.show();
        m_placed = true;
    }
    bool isPlaced() const { return m_placed; }

private:
    static void setProperty(xcb_connection_t* connection, xcb_window_t window, const char* name, const uint32_t* values,
                            uint32_t count)
    {
        const KorvaneXcbReply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr));
        if (atom)
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom->atom, XCB_ATOM_CARDINAL, 32, count,
                                values);
    }

    QWidget m_window;
    bool m_placed = false;
};

// Whether a window manager runs on the X server: it names itself on the root window, and takes
// the windows' requests to be mapped (it may name itself first: a window mapped in between would
// stay without its frame).
bool windowManagerRuns()
{
    xcb_connection_t* connection = korvaneX11Connection();
    if (!connection)
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const KorvaneXcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, root), nullptr));
    if (!attributes || !(attributes->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT))
        return false;
    const char* name = "_NET_SUPPORTING_WM_CHECK";
    const KorvaneXcbReply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr));
    if (!atom)
        return false;
    const KorvaneXcbReply<xcb_get_property_reply_t> property(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr));
    return property && xcb_get_property_value_length(property.get()) > 0;
}

// Where the X server has the frame of `window` now, in the screen's coordinates: what the window
// manager made of the requests, whatever the application has heard of it yet.
QPoint serverFramePlace(QWidget* window)
{
    xcb_connection_t* connection = korvaneX11Connection();
    if (!connection)
        return {};
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const KorvaneXcbReply<xcb_translate_coordinates_reply_t> client(
        xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, id, root, 0, 0), nullptr));
    if (!client)
        return {};
    const qreal scale = window->devicePixelRatio();
    const QMargins frame = KorvaneScreenFit::frameMargins(window);
    return QPoint(qRound(client->dst_x / scale) - frame.left(), qRound(client->dst_y / scale) - frame.top());
}

// The size the X server has for `window` now, in device pixels: what the window manager made of
// the requests, whatever the application has heard of it yet.
QSize serverSize(QWidget* window)
{
    xcb_connection_t* connection = korvaneX11Connection();
    if (!connection)
        return {};
    const auto id = static_cast<xcb_window_t>(window->winId());
    const KorvaneXcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr));
    if (!geometry)
        return {};
    return QSize(geometry->width, geometry->height);
}

// Tells `window` that the window manager has put its frame at `place`, as the window manager
// answers a request for a place (a synthetic ConfigureNotify with the window's root position).
void answerPlace(QWidget* window, QPoint place)
{
    xcb_connection_t* connection = korvaneX11Connection();
    if (!connection)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const qreal scale = window->devicePixelRatio();
    const QMargins frame = KorvaneScreenFit::frameMargins(window);
    xcb_configure_notify_event_t answer{};
    answer.response_type = XCB_CONFIGURE_NOTIFY;
    answer.event = id;
    answer.window = id;
    answer.above_sibling = XCB_NONE;
    answer.x = int16_t(qRound((place.x() + frame.left()) * scale));
    answer.y = int16_t(qRound((place.y() + frame.top()) * scale));
    answer.width = uint16_t(qRound(window->width() * scale));
    answer.height = uint16_t(qRound(window->height() * scale));
    // An event goes out as 32 bytes.
    char event[32] = {};
    static_assert(sizeof(answer) <= sizeof(event));
    std::memcpy(event, &answer, sizeof(answer));
    xcb_send_event(connection, 0, id, XCB_EVENT_MASK_STRUCTURE_NOTIFY, event);
    xcb_flush(connection);
}

// The places the window manager has answered for a window, as the application took them in.
class AnsweredPlaces final : public QAbstractNativeEventFilter {
public:
    explicit AnsweredPlaces(QWidget* window) : m_window(window)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~AnsweredPlaces() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    // Whether an answer named `place` for the window's frame, and the application has handled it.
    bool named(QPoint place)
    {
        QCoreApplication::processEvents();
        return m_places.contains(place);
    }

    bool nativeEventFilter(const QByteArray&, void* message, qintptr*) override
    {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CONFIGURE_NOTIFY || !(event->response_type & 0x80))
            return false;
        const auto* answer = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        if (answer->window != static_cast<xcb_window_t>(m_window->winId()))
            return false;
        const qreal scale = m_window->devicePixelRatio();
        const QMargins frame = KorvaneScreenFit::frameMargins(m_window);
        m_places.append(QPoint(qRound(answer->x / scale) - frame.left(), qRound(answer->y / scale) - frame.top()));
        return false;
    }

private:
    QWidget* m_window;
    QList<QPoint> m_places;
};

// The places of its frame the window system reports for a window.
class ReportedPlaces final : public QObject {
public:
    explicit ReportedPlaces(QWidget* window) : m_window(window) { window->installEventFilter(this); }
    QList<QPoint> places;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::Move && event->spontaneous())
            places.append(m_window->pos());
        return false;
    }

private:
    QWidget* m_window;
};

// Marks sent to the application through the X server, behind what was sent before them: once the
// application has handled a mark, it has handled or dropped every event sent to it before. The
// marks go no further than this filter.
class QueueMarks final : public QAbstractNativeEventFilter {
public:
    explicit QueueMarks(QWidget* window) : m_window(window)
    {
        if (xcb_connection_t* connection = korvaneX11Connection()) {
            const char* name = "_KORVANE_TEST_QUEUE_MARK";
            const KorvaneXcbReply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
                connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr));
            if (atom)
                m_type = atom->atom;
        }
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~QueueMarks() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    // Sends the next mark and returns its number (none without an X server).
    std::optional<uint32_t> send()
    {
        xcb_connection_t* connection = korvaneX11Connection();
        if (!connection || m_type == XCB_NONE)
            return std::nullopt;
        xcb_client_message_event_t mark{};
        mark.response_type = XCB_CLIENT_MESSAGE;
        mark.format = 32;
        mark.window = static_cast<xcb_window_t>(m_window->winId());
        mark.type = m_type;
        mark.data.data32[0] = ++m_sent;
        // Sent to no event mask: the X server hands it to the window's own client, the application.
        char event[32] = {};
        static_assert(sizeof(mark) <= sizeof(event));
        std::memcpy(event, &mark, sizeof(mark));
        xcb_send_event(connection, 0, mark.window, XCB_EVENT_MASK_NO_EVENT, event);
        xcb_flush(connection);
        return m_sent;
    }
    bool handled(uint32_t mark) const { return m_handled >= mark; }

    bool nativeEventFilter(const QByteArray&, void* message, qintptr*) override
    {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto* mark = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (m_type == XCB_NONE || mark->type != m_type)
            return false;
        m_handled = qMax(m_handled, mark->data.data32[0]);
        return true;
    }

private:
    QWidget* m_window;
    xcb_atom_t m_type = XCB_NONE;
    uint32_t m_sent = 0;
    uint32_t m_handled = 0;
};

// Tells `window` that its frame is at `place` (answerPlace()) until the application has taken that
// in, within `bound` milliseconds. The toolkit takes in only the last of the reports of a window's
// place that wait together in its queue, so a report the window manager sends just after this one
// swallows it: under load, its answer to a place the application asked for once more (the fit
// asks for its latest place again when an earlier one is answered late) comes in after the
// window's own place was answered. A mark sent behind each report tells when the report was taken
// in or swallowed; a swallowed one is sent again.
bool answerPlaceUntilTakenIn(QWidget* window, QPoint place, const ReportedPlaces& reported, int bound)
{
    QueueMarks marks(window);
    const QDeadlineTimer deadline(bound);
    while (!reported.places.contains(place)) {
        if (deadline.hasExpired())
            return false;
        answerPlace(window, place);
        const std::optional<uint32_t> mark = marks.send();
        if (!mark
            || !QTest::qWaitFor([&] { return marks.handled(*mark); }, int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
    }
    return true;
}

// The virtual display's screen and the panel that takes its right side, in the screen's pixels: a
// 1024 pixels wide screen keeps 760 of its width, as a 1024 x 768 screen becoming 760 x 768 does.
constexpr int panelWidth = 264;

} // namespace

Q_DECLARE_METATYPE(Opener)
Q_DECLARE_METATYPE(FittedMaker)
Q_DECLARE_METATYPE(KorvaneSettingsSelection)
Q_DECLARE_METATYPE(std::optional<KorvaneSettingsSelection>)
Q_DECLARE_METATYPE(std::optional<KorvaneProfileTestFeedback>)
Q_DECLARE_METATYPE(Saving)

class TestKorvaneWindowSizes : public QObject {
    Q_OBJECT

private slots:
    void keptInsideTheScreen_data();
    void keptInsideTheScreen();
    void settingsPagesFitTheWidth_data();
    void settingsPagesFitTheWidth();
    void settingsWindowGoesAsSmallAsItsContent_data();
    void settingsWindowGoesAsSmallAsItsContent();
    void focusedControlIsInSight_data();
    void focusedControlIsInSight();
    void scrolledPageStaysWhenActivatedAgain_data();
    void scrolledPageStaysWhenActivatedAgain();
    void saveKeepsTheSettingsPageWhereItWas_data();
    void saveKeepsTheSettingsPageWhereItWas();
    void controlDisabledUnderTheKeyboardMovesNoPage();
    void keptInsideWhenTheScreenShrinks_data();
    void keptInsideWhenTheScreenShrinks();
    void keptInsideWhenItsOwnSizeChanges_data();
    void keptInsideWhenItsOwnSizeChanges();
    void staysWhereTheUserDropsIt_data();
    void staysWhereTheUserDropsIt();
    void healthBarShowsWholeWords_data();
    void healthBarShowsWholeWords();
    void healthBarLayoutFollowsTheWidthAlone();
    void fittingRules_data();
    void fittingRules();
    void profileEditorShowsTheChosenAppearance();
    void profileEditorKeepsItsSaveBarInSight();
    void panelsTakeTheirContentsHeight_data();
    void panelsTakeTheirContentsHeight();
    // Where the keyboard is after a save, and the whole of a field Tab moves to.
    void keyboardStaysOnTheChangedFieldAfterASave_data();
    void keyboardStaysOnTheChangedFieldAfterASave();
    void restartQuestionGivesTheKeyboardBackToTheChangedField_data();
    void restartQuestionGivesTheKeyboardBackToTheChangedField();
    void saveWithoutAChangedFieldKeepsTheKeyboardInSight_data();
    void saveWithoutAChangedFieldKeepsTheKeyboardInSight();
    void saveMovesThePageOnlyWithTheKeyboard_data();
    void saveMovesThePageOnlyWithTheKeyboard();
    void tabShowsTheWholeFieldWithItsMark();
    void keepEditingLeavesTheUserWhereTheyWere_data();
    void keepEditingLeavesTheUserWhereTheyWere();
    void panelsFitTheScreensWidth_data();
    void panelsFitTheScreensWidth();
    // Outlines drawn whole, and windows given their whole size, at fractional scales.
    void framedFieldsDrawnWhole_data();
    void framedFieldsDrawnWhole();
    void windowManagerGivesTheFittedSize_data();
    void windowManagerGivesTheFittedSize();
    void narrowestSettingsWindowScrollsNoSideways_data();
    void narrowestSettingsWindowScrollsNoSideways();
};

void TestKorvaneWindowSizes::keptInsideTheScreen_data()
{
    QTest::addColumn<Opener>("open");

    QTest::newRow("settings window, profile editor") << Opener([](World& world) {
        return openSettings(world, KorvaneSettingsSelection::profile(u"work"_s),
                            {u"profileEditor.save"_s, u"profileEditor.delete"_s}, u"profileEditor.saveBar"_s);
    });
    QTest::newRow("settings window, Settings page") << Opener([](World& world) {
        return openSettings(world, KorvaneSettingsSelection::settings(), {u"settings.save"_s}, u"settings.saveBar"_s);
    });
    QTest::newRow("new-connection wizard") << Opener([](World& world) {
        world.newProfile.present(world.store());
        return Opened{world.newProfile.panel(), {690, 760}, {u"newProfile.continue"_s, u"newProfile.cancel"_s}, {}};
    });
    QTest::newRow("new-connection wizard, approval") << Opener([](World& world) {
        world.newProfile.present(world.store());
        world.newProfile.view()->setStage(KorvaneNewProfileStage::approve(loginPrompt()));
        // The card's width, and its content's height.
        return Opened{world.newProfile.panel(), world.newProfile.panel()->preferredSize(), {},
                      {u"loginApproval.open"_s, u"loginApproval.cancel"_s}};
    });
    QTest::newRow("login approval") << Opener([](World& world) {
        world.login.present(world.store(), loginPrompt());
        return Opened{world.login.panel(), {}, {}, {u"loginApproval.open"_s, u"loginApproval.cancel"_s}};
    });
    QTest::newRow("delete profile") << Opener([](World& world) {
        auto* sheet = new KorvaneDeleteProfileConfirmationModalView(
            world.store(), KorvaneStoreTestData::profile(u"work"_s, true, {}, u"Work"_s), {}, world.sheetHost());
        sheet->open();
        return Opened{sheet, {}, {u"deleteProfile.confirm"_s, u"deleteProfile.cancel"_s}, {}};
    });
    QTest::newRow("tunnel editor") << Opener([](World& world) {
        auto* sheet = new KorvaneTunnelEditorSheet(&world.store(), longestTunnelDraft(), world.sheetHost());
        sheet->open();
        return Opened{sheet,
                      {KorvaneTunnelEditorSheet::sheetWidth, sheet->contentHeight()},
                      {},
                      {u"tunnelEditor.primary"_s, u"tunnelEditor.cancel"_s}};
    });
    QTest::newRow("publication editor") << Opener(openPublicationEditor);
    QTest::newRow("publication discard question") << Opener(openPublicationDiscardQuestion);
    QTest::newRow("make reachable") << Opener(openMakeReachable);
    QTest::newRow("quit confirmation") << Opener([](World& world) {
        world.quit.present(world.store(), [] { });
        return Opened{world.quit.panel(), {}, {u"quitConfirmation.quit"_s, u"quitConfirmation.cancel"_s}, {}};
    });
    QTest::newRow("restart router") << Opener([](World& world) {
        world.restart.present(world.store(), KorvaneRouterRestartPrompt{QUuid::createUuid(), u"Restart router?"_s,
                                                                        u"The new profile needs a restart."_s});
        return Opened{world.restart.panel(), {}, {u"restartRouter.restart"_s, u"restartRouter.nextRestart"_s}, {}};
    });
    QTest::newRow("diagnose route") << Opener([](World& world) {
        world.diagnostics.present(world.store());
        return Opened{world.diagnostics.panel(),
                      KorvaneDiagnosticsModalView::panelSize,
                      {u"diagnosticsPanel.close"_s, u"diagnosticsPanel.copy"_s},
                      {}};
    });
}

void TestKorvaneWindowSizes::panelsTakeTheirContentsHeight_data()
{
    using Make = FittedMaker;
    QTest::addColumn<Make>("make");
    const auto tunnelEditor = [](World& world, bool turnSSHOn) {
        KorvaneTunnelDraft draft;
        draft.profile = u"work"_s;
        auto* sheet = new KorvaneTunnelEditorSheet(&world.store(), draft, world.sheetHost());
        sheet->open();
        Fitted fitted{sheet, sheet->scrollArea(), u"tunnelEditor.primary"_s};
        if (turnSSHOn) {
            fitted.change = [sheet] {
                if (auto* row = sheet->findChild<KorvaneSettingRow*>(u"tunnelEditor.ssh"_s))
                    QTest::mouseClick(row->toggle(), Qt::LeftButton);
            };
        }
        return fitted;
    };
    const auto wizard = [](World& world, const KorvaneNewProfileStage& stage, const QString& button) {
        world.newProfile.present(world.store());
        world.newProfile.view()->setStage(stage);
        KorvanePanel* panel = world.newProfile.panel();
        return Fitted{panel, panel->findChild<QScrollArea*>(u"panel.scroll"_s), button};
    };
    QTest::newRow("tunnel editor, direct") << Make([=](World& world) { return tunnelEditor(world, false); });
    QTest::newRow("tunnel editor, SSH turned on") << Make([=](World& world) { return tunnelEditor(world, true); });
    QTest::newRow("wizard, login not started") << Make([=](World& world) {
        return wizard(world, KorvaneNewProfileStage::loginPending(u"work"_s, std::nullopt),
                      u"newProfile.loginPending.confirm"_s);
    });
    QTest::newRow("wizard, router restart failed") << Make([=](World& world) {
        return wizard(world,
                      KorvaneNewProfileStage::loginPending(
                          u"work"_s, u"The Korvane service did not answer in time; the change may have been applied."_s),
                      u"newProfile.loginPending.confirm"_s);
    });
    QTest::newRow("wizard, creation failed") << Make([=](World& world) {
        return wizard(world, KorvaneNewProfileStage::failed(u"Profile \u201Cwork\u201D already exists."_s),
                      u"newProfile.failed.confirm"_s);
    });
    QTest::newRow("wizard, approval") << Make([=](World& world) {
        return wizard(world, KorvaneNewProfileStage::approve(loginPrompt()), u"loginApproval.open"_s);
    });
}

// A panel or sheet is as tall as its content, within the screen, and follows it: no blank space
// stands under the buttons that end it.
void TestKorvaneWindowSizes::panelsTakeTheirContentsHeight()
{
    QFETCH(FittedMaker, make);
    World world;
    const Fitted fitted = make(world);
    QVERIFY(fitted.window && fitted.scroll);
    QWidget* window = fitted.window;
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), korvaneTestWait(10000));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    if (fitted.change) {
        const int before = window->height();
        fitted.change();
        QTRY_VERIFY(window->height() != before || fitted.scroll->verticalScrollBar()->maximum() > 0);
    }
    auto* button = window->findChild<QAbstractButton*>(fitted.lastButton);
    QVERIFY2(button && button->isVisibleTo(window), qPrintable(fitted.lastButton));
    const QRect area = window->screen()->availableGeometry();
    const auto gapUnderButton = [&] {
        QWidget* content = fitted.scroll->widget();
        return content->height() - button->mapTo(content, QPoint(0, button->height())).y();
    };
    // Where the screen has room, the content is not scrolled and ends with its button, its own
    // margin under it; where it has none, the window takes all of the screen's height.
    QTRY_VERIFY2(area.contains(window->frameGeometry()), "outside the screen");
    if (fitted.scroll->verticalScrollBar()->maximum() == 0) {
        QTRY_VERIFY2(gapUnderButton() <= 28, qPrintable(u"%1 px under the button"_s.arg(gapUnderButton())));
        QCOMPARE(fitted.scroll->widget()->height(), fitted.scroll->viewport()->height());
    } else {
        QCOMPARE(window->frameGeometry().height(), area.height());
    }
}

void TestKorvaneWindowSizes::keptInsideTheScreen()
{
    QFETCH(Opener, open);
    World world;
    const Opened opened = open(world);
    QVERIFY(opened.window);
    QWidget* window = opened.window;
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), korvaneTestWait(10000));
    QVERIFY(window->isWindow());
    // The fit after the first frame has come and gone.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    const QRect area = window->screen()->availableGeometry();
    QTRY_VERIFY2(area.contains(window->frameGeometry()),
                 qPrintable(u"frame %1,%2 %3x%4 outside %5x%6"_s.arg(window->frameGeometry().x())
                                .arg(window->frameGeometry().y())
                                .arg(window->frameGeometry().width())
                                .arg(window->frameGeometry().height())
                                .arg(area.width())
                                .arg(area.height())));

    if (opened.preferred.isValid()) {
        const QRect outer = window->frameGeometry();
        const QRect inner = window->geometry();
        const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                             outer.bottom() - inner.bottom());
        const QSize room = area.size().shrunkBy(frame);
        if (room.width() >= opened.preferred.width() && room.height() >= opened.preferred.height()) {
            // With room for it, the window keeps its own size.
            QCOMPARE(window->size(), opened.preferred);
        } else {
            QVERIFY(window->width() <= opened.preferred.width());
            QVERIFY(window->height() <= opened.preferred.height());
        }
    }

    for (const QString& name : opened.inSight) {
        auto* button = window->findChild<QAbstractButton*>(name);
        QVERIFY2(button, qPrintable(name));
        QVERIFY2(button->isVisibleTo(window), qPrintable(name));
        const QRect whole(button->mapTo(window, QPoint(0, 0)), button->size());
        QVERIFY2(window->rect().contains(whole), qPrintable(name + u" is outside the window"_s));
        QCOMPARE(shownPart(button), whole);
    }
    for (const QString& name : opened.barsInSight) {
        auto* bar = window->findChild<QWidget*>(name);
        QVERIFY2(bar, qPrintable(name));
        QVERIFY2(bar->isVisibleTo(window), qPrintable(name));
        QCOMPARE(shownPart(bar).height(), bar->height());
    }
    // These buttons sit at the end of content that scrolls as a whole; scrolling brings them in.
    for (const QString& name : opened.scrolledTo) {
        auto* button = window->findChild<QAbstractButton*>(name);
        QVERIFY2(button, qPrintable(name));
        QVERIFY2(button->isVisibleTo(window), qPrintable(name));
        for (QWidget* around = button->parentWidget(); around; around = around->parentWidget()) {
            if (auto* scroll = qobject_cast<QScrollArea*>(around))
                scroll->ensureWidgetVisible(button, 0, 0);
            if (around == window)
                break;
        }
        const QRect whole(button->mapTo(window, QPoint(0, 0)), button->size());
        QVERIFY2(window->rect().contains(whole), qPrintable(name + u" is outside the window"_s));
        QCOMPARE(shownPart(button), whole);
    }
}

// Counts the layout requests that reach the widgets of one window.
class LayoutRequests final : public QObject {
public:
    explicit LayoutRequests(QWidget* window) : m_window(window) { qApp->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->window() == m_window)
            ++count;
        return false;
    }

private:
    QWidget* m_window;
};

// Every page of the settings window lays itself out in the window's width: nothing scrolls
// sideways, and each of the page's actions lies inside the window's width, at most a vertical
// scroll away.
void TestKorvaneWindowSizes::settingsPagesFitTheWidth_data()
{
    QTest::addColumn<KorvaneSettingsSelection>("page");
    QTest::addColumn<QStringList>("buttons");
    // Labels (by object name) that show their whole text wherever they are.
    QTest::addColumn<QStringList>("whole");

    const QStringList healthBar{u"healthMetric.title"_s, u"healthMetric.value"_s};
    QTest::newRow("Profiles, a profile selected")
        << KorvaneSettingsSelection::profile(u"work"_s)
        << QStringList{u"healthBar.test"_s, u"profiles.add"_s, u"profileEditor.save"_s, u"profileEditor.delete"_s,
                       u"profileEditor.logout"_s, u"profileEditor.acceptRoutes"_s}
        << healthBar;
    QTest::newRow("Profiles, a profile that needs a login")
        << KorvaneSettingsSelection::profile(u"lab"_s)
        << QStringList{u"healthBar.test"_s, u"healthBanner.action"_s, u"profileEditor.save"_s,
                       u"profileEditor.delete"_s}
        << healthBar;
    QTest::newRow("Tunnels") << KorvaneSettingsSelection::tunnels()
                             << QStringList{u"tunnels.add"_s, u"tunnelRow.switch"_s, u"tunnelRow.edit"_s,
                                            u"tunnelRow.delete"_s, u"tunnelRow.retry"_s}
                             << QStringList{u"tunnelRow.title"_s, u"tunnelRow.subtitle"_s};
    QTest::newRow("Publications") << KorvaneSettingsSelection::publications()
                                  << QStringList{u"publications.add"_s, u"publication.switch"_s, u"publication.edit"_s,
                                                 u"publication.delete"_s, u"publication.address"_s}
                                  << QStringList{u"publication.title"_s, u"publication.target"_s};
    QTest::newRow("Diagnostics") << KorvaneSettingsSelection::diagnostics()
                                 << QStringList{u"diagnostics.run"_s, u"diagnostics.clear"_s} << QStringList();
    QTest::newRow("Logs") << KorvaneSettingsSelection::logs()
                          << QStringList{u"logs.copySupportLog"_s, u"logs.showLogFile"_s} << QStringList();
    QTest::newRow("Settings") << KorvaneSettingsSelection::settings()
                              << QStringList{u"settings.cli.install"_s, u"settings.save"_s, u"settings.revert"_s,
                                             u"settings.launchAtLogin"_s}
                              << QStringList();
    QTest::newRow("Feedback") << KorvaneSettingsSelection::feedback() << QStringList{u"feedback.send"_s}
                              << QStringList();
    QTest::newRow("About") << KorvaneSettingsSelection::about()
                           << QStringList{u"about.checkForUpdates"_s, u"about.website"_s, u"about.docs"_s}
                           << QStringList();
}

void TestKorvaneWindowSizes::settingsPagesFitTheWidth()
{
    QFETCH(KorvaneSettingsSelection, page);
    QFETCH(QStringList, buttons);
    QFETCH(QStringList, whole);
    World world;
    const Opened opened = openSettings(world, page, {}, u"settings.sidebar"_s);
    QVERIFY(opened.window);
    auto* window = qobject_cast<QScrollArea*>(opened.window.data());
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), korvaneTestWait(10000));
    if (page.kind() == KorvaneSettingsSelection::Kind::tunnels)
        QTRY_VERIFY(window->findChild<QWidget*>(u"tunnelRow:grafana"_s));
    if (page.kind() == KorvaneSettingsSelection::Kind::publications)
        QTRY_VERIFY(window->findChild<QWidget*>(u"publications.row:documentation-preview-server"_s));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    const QRect area = window->screen()->availableGeometry();
    QTRY_VERIFY(area.contains(window->frameGeometry()));
    QWidget* view = window->widget();
    // Layout requests travel up one level per pass of the event loop.
    for (int pass = 0; pass < 10; ++pass)
        QCoreApplication::processEvents();
    qInfo("window %d px wide; sidebar and page need %d px", window->width(), view->minimumSizeHint().width());
    // The view is as wide as the window: no part of a page lies past its right edge.
    QTRY_COMPARE(view->width(), window->viewport()->width());
    QVERIFY(!window->horizontalScrollBar()->isVisible());
    for (const QAbstractScrollArea* scroll : view->findChildren<QAbstractScrollArea*>()) {
        if (!scroll->isVisibleTo(window))
            continue;
        QVERIFY2(!scroll->horizontalScrollBar()->isVisible(), qPrintable(scroll->objectName()));
        // A page's own scrolling part shows its content's whole width. (A strip that scrolls
        // sideways on its own, like the profile icons, has no vertical scrolling.)
        auto* area = qobject_cast<const QScrollArea*>(scroll);
        if (area && area->widget() && area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
            QVERIFY2(area->widget()->width() <= area->viewport()->width()
                         && area->widget()->minimumSizeHint().width() <= area->viewport()->width(),
                     qPrintable(u"%1: %2 (needs %3) in %4"_s.arg(scroll->objectName())
                                    .arg(area->widget()->width())
                                    .arg(area->widget()->minimumSizeHint().width())
                                    .arg(area->viewport()->width())));
    }

    for (const QString& name : buttons) {
        const QList<QAbstractButton*> found = window->findChildren<QAbstractButton*>(name);
        QVERIFY2(!found.isEmpty(), qPrintable(name));
        for (QAbstractButton* button : found) {
            if (!button->isVisibleTo(window))
                continue;
            // A vertical scroll brings it in; it already lies inside the width.
            for (QWidget* around = button->parentWidget(); around; around = around->parentWidget()) {
                if (auto* scroll = qobject_cast<QScrollArea*>(around)) {
                    const int sideways = scroll->horizontalScrollBar()->value();
                    scroll->ensureWidgetVisible(button, 0, 0);
                    QCOMPARE(scroll->horizontalScrollBar()->value(), sideways);
                }
                if (around == window)
                    break;
            }
            const QRect whole(button->mapTo(window, QPoint(0, 0)), button->size());
            QVERIFY2(window->viewport()->geometry().contains(whole),
                     qPrintable(u"%1 at %2..%3 of %4"_s.arg(name)
                                    .arg(whole.left())
                                    .arg(whole.right())
                                    .arg(window->viewport()->width())));
            QCOMPARE(shownPart(button), whole);
        }
    }

    // Names, routes and the health bar's words read whole: they wrap, or the row makes room.
    for (const QString& name : whole) {
        const QList<KorvaneLabel*> labels = window->findChildren<KorvaneLabel*>(name);
        QVERIFY2(!labels.isEmpty(), qPrintable(name));
        for (const KorvaneLabel* label : labels) {
            if (label->isVisibleTo(window))
                QVERIFY2(showsWholeText(label), qPrintable(u"%1 shows \"%2\" for \"%3\" in %4 px"_s.arg(name)
                                                              .arg(label->text(), label->plainText())
                                                              .arg(label->width())));
        }
    }

    // At rest, the page in its narrow width does not lay itself out again and again.
    QCoreApplication::processEvents();
    LayoutRequests requests(window);
    QTest::qWait(600);
    QCOMPARE(requests.count, 0);
}

void TestKorvaneWindowSizes::focusedControlIsInSight_data()
{
    QTest::addColumn<std::optional<KorvaneSettingsSelection>>("request");
    QTest::addColumn<bool>("pageShownLater");
    QTest::newRow("opened on the profile editor") << std::optional<KorvaneSettingsSelection>() << false;
    QTest::newRow("opened on the Tunnels page")
        << std::optional<KorvaneSettingsSelection>(KorvaneSettingsSelection::tunnels()) << false;
    QTest::newRow("opened on the Settings page")
        << std::optional<KorvaneSettingsSelection>(KorvaneSettingsSelection::settings()) << false;
    QTest::newRow("the Settings page shown from the sidebar")
        << std::optional<KorvaneSettingsSelection>(KorvaneSettingsSelection::settings()) << true;
    QTest::newRow("opened on the About page")
        << std::optional<KorvaneSettingsSelection>(KorvaneSettingsSelection::about()) << false;
}

// The settings window opened as the shortcut opens it, or a page shown: the control that takes
// the keyboard is in the part of the window shown, however small the screen.
void TestKorvaneWindowSizes::focusedControlIsInSight()
{
    QFETCH(std::optional<KorvaneSettingsSelection>, request);
    QFETCH(bool, pageShownLater);
    korvaneKeepKeyboardPlace();
    World world;
    if (request && !pageShownLater)
        world.store().setRequestedSettingsSection(request);
    world.settings = std::make_unique<KorvaneSettingsWindow>(world.store(), *world.harness.preferences, world.updater,
                                                             world.presenters, nullptr);
    world.settings->showWindow();
    QWidget* window = world.settings->window();
    KorvaneSettingsWindowView* view = world.settings->view();
    QTRY_VERIFY_WITH_TIMEOUT(view->hasAppeared(), korvaneTestWait(10000));
    QVERIFY(QTest::qWaitForWindowActive(window));
    const auto focusInPage = [view] {
        const QWidget* focus = QApplication::focusWidget();
        return focus && view->page() && view->page()->isAncestorOf(focus);
    };
    QTRY_VERIFY(focusInPage());
    if (pageShownLater) {
        // A click on the entry, with the keyboard in the page: the keyboard moves on with it.
        auto* entry = view->findChild<QAbstractButton*>(u"settings.sidebar:settings"_s);
        QVERIFY(entry);
        QTest::mouseClick(entry, Qt::LeftButton);
        QTRY_COMPARE(view->selection(), *request);
        QTRY_VERIFY(focusInPage());
    }
    QTRY_VERIFY2(
        [] {
            const QWidget* focus = QApplication::focusWidget();
            return focus && wholeInSight(focus);
        }(),
        qPrintable(focusDescription()));
}

void TestKorvaneWindowSizes::scrolledPageStaysWhenActivatedAgain_data()
{
    QTest::addColumn<bool>("settingsWindow");
    QTest::addColumn<bool>("clicked");
    QTest::newRow("scroll area, the keyboard given as the window opened") << false << false;
    QTest::newRow("scroll area, a button clicked") << false << true;
    QTest::newRow("Settings page, the keyboard given as the window opened") << true << false;
    QTest::newRow("Settings page, a field clicked") << true << true;
}

// The user scrolls the page away from the control that has the keyboard, switches to another
// program and comes back: the page stays where the user put it, and the keyboard where it was.
void TestKorvaneWindowSizes::scrolledPageStaysWhenActivatedAgain()
{
    QFETCH(bool, settingsWindow);
    QFETCH(bool, clicked);
    korvaneKeepKeyboardPlace();
    World world;
    QScrollArea plain;
    QWidget* window = &plain;
    QScrollArea* page = &plain;
    // A control low on the page.
    QWidget* low = nullptr;
    if (settingsWindow) {
        world.store().setRequestedSettingsSection(KorvaneSettingsSelection::settings());
        world.settings = std::make_unique<KorvaneSettingsWindow>(world.store(), *world.harness.preferences,
                                                                 world.updater, world.presenters, nullptr);
        world.settings->showWindow();
        window = world.settings->window();
        QTRY_VERIFY_WITH_TIMEOUT(world.settings->view()->hasAppeared(), korvaneTestWait(10000));
        QWidget* shown = world.settings->view()->page();
        QTRY_VERIFY(QApplication::focusWidget() && shown->isAncestorOf(QApplication::focusWidget()));
        page = shown->findChild<QScrollArea*>(u"settings.scroll"_s);
        auto* field = shown->findChild<KorvaneFormField*>(u"settings.router:tunnelListenBase"_s);
        low = field ? field->findChild<QLineEdit*>() : nullptr;
    } else {
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        for (int index = 0; index < 40; ++index)
            layout->addWidget(new QPushButton(u"Button %1"_s.arg(index), column));
        plain.setWidget(column);
        plain.resize(300, 200);
        plain.show();
        low = layout->itemAt(layout->count() - 1)->widget();
    }
    QVERIFY(page && low);
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTRY_VERIFY(QApplication::focusWidget());
    QScrollBar* bar = page->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    if (clicked) {
        // The page may still settle to its height: the user scrolls on until the control shows.
        QTRY_VERIFY((wheelToTheEnd(page, true), wholeInSight(low)));
        QTest::mouseClick(low, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), low);
    }
    QWidget* control = QApplication::focusWidget();
    for (int pass = 0; pass < 10; ++pass)
        QCoreApplication::processEvents();
    wheelToTheEnd(page, !clicked);
    const int scrolled = bar->value();
    QVERIFY2(!wholeInSight(control), qPrintable(control->objectName()));

    QWidget other;
    other.resize(200, 100);
    other.show();
    QTRY_VERIFY((other.activateWindow(), other.isActiveWindow()));
    QTRY_VERIFY((window->activateWindow(), window->isActiveWindow()));
    QTRY_COMPARE(QApplication::focusWidget(), control);
    for (int pass = 0; pass < 10; ++pass)
        QCoreApplication::processEvents();
    QCOMPARE(bar->value(), scrolled);
}

void TestKorvaneWindowSizes::saveKeepsTheSettingsPageWhereItWas_data()
{
    QTest::addColumn<Saving>("saving");
    QTest::newRow("Save Changes clicked") << Saving::saveClicked;
    QTest::newRow("Ctrl+S in the field") << Saving::ctrlS;
    QTest::newRow("Space on Save Changes") << Saving::spaceOnSave;
}

// A field low on the Settings page edited and saved: the page stays where it was, the field where
// it stood, and the keyboard in the page.
void TestKorvaneWindowSizes::saveKeepsTheSettingsPageWhereItWas()
{
    QFETCH(Saving, saving);
    korvaneKeepKeyboardPlace();
    World world;
    world.harness.api->saveConfigEndpoint.result = KorvaneAPIResult<void>{};
    world.store().setRequestedSettingsSection(KorvaneSettingsSelection::settings());
    world.settings = std::make_unique<KorvaneSettingsWindow>(world.store(), *world.harness.preferences, world.updater,
                                                             world.presenters, nullptr);
    world.settings->showWindow();
    QWidget* window = world.settings->window();
    QTRY_VERIFY_WITH_TIMEOUT(world.settings->view()->hasAppeared(), korvaneTestWait(10000));
    QVERIFY(QTest::qWaitForWindowActive(window));
    QWidget* shown = world.settings->view()->page();
    QTRY_VERIFY(QApplication::focusWidget() && shown->isAncestorOf(QApplication::focusWidget()));
    auto* page = shown->findChild<QScrollArea*>(u"settings.scroll"_s);
    auto* formField = shown->findChild<KorvaneFormField*>(u"settings.router:tunnelListenBase"_s);
    auto* field = formField ? formField->findChild<QLineEdit*>() : nullptr;
    auto* save = shown->findChild<QAbstractButton*>(u"settings.save"_s);
    QVERIFY(page && field && save);
    QScrollBar* bar = page->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    // The page may still settle to its height: the user scrolls on until the field shows.
    QTRY_VERIFY((wheelToTheEnd(page, true), wholeInSight(field)));
    QTest::mouseClick(field, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), field);
    field->selectAll();
    QTest::keyClicks(field, u"19000"_s);
    QTRY_VERIFY(save->isEnabled());
    const int scrolled = bar->value();
    const QPoint stood = field->mapTo(window, QPoint(0, 0));

    switch (saving) {
    case Saving::saveClicked:
        QTest::mouseClick(save, Qt::LeftButton);
        break;
    case Saving::ctrlS:
        QTest::keyClick(field, Qt::Key_S, Qt::ControlModifier);
        break;
    case Saving::spaceOnSave:
        for (int tab = 0; tab < 5 && QApplication::focusWidget() != save; ++tab)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), save);
        QTest::keyClick(save, Qt::Key_Space);
        break;
    }
    QTRY_COMPARE_WITH_TIMEOUT(world.harness.api->savedDocuments.size(), 1, korvaneTestWait(5000));
    QTRY_VERIFY(!world.store().isSavingSettings());
    QTRY_VERIFY(!save->isEnabled());
    QTRY_VERIFY(!world.store().lastActionMessage().isEmpty());
    for (int pass = 0; pass < 10; ++pass)
        QCoreApplication::processEvents();
    const QWidget* focus = QApplication::focusWidget();
    QVERIFY2(focus && shown->isAncestorOf(focus), focus ? qPrintable(focus->objectName()) : "no focus");
    QCOMPARE(bar->value(), scrolled);
    QCOMPARE(field->mapTo(window, QPoint(0, 0)), stood);
}

// The user tabs to a button and scrolls the page on with the wheel; the button is disabled (its
// action runs) and Qt hands the keyboard to the next one: the page stays where the user put it.
// Tab from there scrolls to the control it moves to.
void TestKorvaneWindowSizes::controlDisabledUnderTheKeyboardMovesNoPage()
{
    korvaneKeepKeyboardPlace();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* page = new KorvaneVerticalScrollArea(&window);
    layout->addWidget(page);
    auto* column = new QWidget;
    auto* rows = new QVBoxLayout(column);
    QList<QPushButton*> buttons;
    for (int index = 0; index < 40; ++index) {
        buttons.append(new QPushButton(u"Button %1"_s.arg(index), column));
        rows->addWidget(buttons.last());
    }
    page->setWidget(column);
    window.resize(300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_COMPARE(QApplication::focusWidget(), buttons[0]);
    QTest::keyClick(buttons[0], Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), buttons[1]);
    QScrollBar* bar = page->verticalScrollBar();
    wheelToTheEnd(page, true);
    const int scrolled = bar->value();
    QVERIFY(!wholeInSight(buttons[2]));

    buttons[1]->setEnabled(false);
    QCOMPARE(QApplication::focusWidget(), buttons[2]);
    for (int pass = 0; pass < 10; ++pass)
        QCoreApplication::processEvents();
    QCOMPARE(bar->value(), scrolled);

    QTest::keyClick(buttons[2], Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), buttons[3]);
    QTRY_VERIFY(wholeInSight(buttons[3]));
}

void TestKorvaneWindowSizes::settingsWindowGoesAsSmallAsItsContent_data()
{
    settingsPagesFitTheWidth_data();
}

// The user can make the settings window as small as its content's narrowest layout, far below the
// size it opened with: the sidebar shows its symbols alone, and the page takes the window's width,
// nothing past its edge. The window goes no smaller than that.
void TestKorvaneWindowSizes::settingsWindowGoesAsSmallAsItsContent()
{
    QFETCH(KorvaneSettingsSelection, page);
    QFETCH(QStringList, buttons);
    World world;
    const Opened opened = openSettings(world, page, {}, {});
    auto* window = qobject_cast<QScrollArea*>(opened.window.data());
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), korvaneTestWait(10000));
    for (int pass = 0; pass < 10; ++pass)
        QCoreApplication::processEvents();
    KorvaneSettingsWindowView* view = world.settings->view();
    const KorvaneScreenFit* fit = KorvaneScreenFit::of(window);
    QVERIFY(fit);
    const QSize opening = window->size();
    // Made smaller than its minimum, it stops there. A page that takes a narrower layout once the
    // window is narrow needs less, and the user can go on making the window smaller, until it
    // rests at the least its content needs.
    QSize minimum;
    for (int drag = 0; drag < 5 && minimum != window->minimumSize(); ++drag) {
        minimum = window->minimumSize();
        window->resize(minimum - QSize(60, 60));
        QCOMPARE(window->size(), minimum);
        for (int pass = 0; pass < 10; ++pass)
            QCoreApplication::processEvents();
    }
    QCOMPARE(window->minimumSize(), minimum);
    QCOMPARE(window->size(), minimum);
    // Narrower than the sidebar's titles need (780 px), and than the window opened.
    QVERIFY2(minimum.width() < 780 && minimum.width() < opening.width(),
             qPrintable(u"minimum %1 x %2, opened at %3 x %4"_s.arg(minimum.width())
                            .arg(minimum.height())
                            .arg(opening.width())
                            .arg(opening.height())));
    const QList<KorvaneSidebarButton*> entries = view->findChildren<KorvaneSidebarButton*>();
    QVERIFY(!entries.isEmpty());
    for (const KorvaneSidebarButton* entry : entries)
        QVERIFY(entry->isCompact());
    // The content fills the window's width exactly: nothing lies past its edge, and it could go
    // no narrower. It scrolls up and down only on a screen too short for it.
    QTRY_COMPARE(view->width(), window->viewport()->width());
    QVERIFY(!window->horizontalScrollBar()->isVisible());
    QCOMPARE(view->minimumSizeHint().width(), window->viewport()->width());
    if (minimum.height() < fit->room().height())
        QVERIFY(!window->verticalScrollBar()->isVisible());
    for (const QString& name : buttons) {
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>(name)) {
            if (!button->isVisibleTo(window))
                continue;
            const QRect whole(button->mapTo(view, QPoint(0, 0)), button->size());
            QVERIFY2(whole.left() >= 0 && whole.right() < window->viewport()->width(),
                     qPrintable(u"%1 at %2..%3 of %4"_s.arg(name)
                                    .arg(whole.left())
                                    .arg(whole.right())
                                    .arg(window->viewport()->width())));
        }
    }
}

void TestKorvaneWindowSizes::keptInsideWhenTheScreenShrinks_data()
{
    keptInsideTheScreen_data();
}

// A screen whose available area becomes smaller under an open window (a panel placed along its
// edge, a smaller resolution): the window comes back inside that area, smaller where it must be.
void TestKorvaneWindowSizes::keptInsideWhenTheScreenShrinks()
{
    if (!onVirtualDisplay())
        QSKIP("changes the screen of a private X server (tst_KorvaneWindowSizes_screenChange)");
    QFETCH(Opener, open);
    QScreen* screen = QGuiApplication::primaryScreen();
    // The whole screen, as the last row left it.
    QTRY_COMPARE(screen->availableGeometry().width(), screen->geometry().width());
    World world;
    const Opened opened = open(world);
    QVERIFY(opened.window);
    QWidget* window = opened.window;
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), korvaneTestWait(10000));
    // Framed by the window manager, and inside the area. Only a framed window is moved as the user
    // moves one: before, its place is that of its content, and the window manager's answer to it
    // names the frame's, and may come in only after the screen has changed.
    QTRY_VERIFY2_WITH_TIMEOUT(window->frameGeometry().size() != window->size()
                                  && screen->availableGeometry().contains(window->frameGeometry()),
                              qPrintable(u"%1,%2 %3x%4 min %5x%6"_s.arg(window->frameGeometry().x())
                                             .arg(window->frameGeometry().y())
                                             .arg(window->frameGeometry().width())
                                             .arg(window->frameGeometry().height())
                                             .arg(window->minimumSizeHint().width())
                                             .arg(window->minimumSizeHint().height())),
                              korvaneTestWait(10000));
    // Where the window stands, it reaches into the strip the panel takes. The window manager has
    // carried the move out before the screen changes, and the application has taken in where the
    // window stands then.
    const int keptWidth = screen->geometry().width() - qRound(panelWidth / screen->devicePixelRatio());
    window->move(screen->geometry().width() - window->frameGeometry().width(), window->y());
    // Asked once a turn: the window manager may carry out a later request between two asks.
    QPoint onServer;
    const bool carriedOut = QTest::qWaitFor(
        [&] {
            onServer = serverFramePlace(window);
            return onServer == window->pos();
        },
        korvaneTestWait(10000));
    QVERIFY2(carriedOut, qPrintable(u"at %1,%2, on the server at %3,%4"_s.arg(window->x())
                                        .arg(window->y())
                                        .arg(onServer.x())
                                        .arg(onServer.y())));
    QTRY_VERIFY(window->frameGeometry().right() >= keptWidth);
    const QSize before = window->size();

    const DesktopPanel panel(panelWidth);
    QVERIFY(panel.isPlaced());
    QTRY_VERIFY_WITH_TIMEOUT(screen->availableGeometry().width() <= keptWidth, korvaneTestWait(10000));
    const auto describe = [&] {
        const QRect frame = window->frameGeometry();
        const QRect area = screen->availableGeometry();
        return u"frame %1,%2 %3x%4 in %5,%6 %7x%8"_s.arg(frame.x())
            .arg(frame.y())
            .arg(frame.width())
            .arg(frame.height())
            .arg(area.x())
            .arg(area.y())
            .arg(area.width())
            .arg(area.height());
    };
    QTRY_VERIFY2_WITH_TIMEOUT(screen->availableGeometry().contains(window->frameGeometry()), qPrintable(describe()),
                              korvaneTestWait(10000));
    QVERIFY(window->isVisible());
    // Smaller only where the area has no room for it.
    const int frameWidth = window->frameGeometry().width() - window->width();
    if (before.width() + frameWidth <= screen->availableGeometry().width())
        QCOMPARE(window->width(), before.width());
    else
        QCOMPARE(window->frameGeometry().width(), screen->availableGeometry().width());
}

void TestKorvaneWindowSizes::keptInsideWhenItsOwnSizeChanges_data()
{
    QTest::addColumn<bool>("answeredLate");
    QTest::addColumn<bool>("movedByTheWindowManager");
    QTest::addColumn<bool>("putBackAroundItsContent");
    // Placed just above the area's bottom edge, the sheet grows: its frame moves up.
    QTest::newRow("grows past the bottom") << false << false << false;
    // Asked to the top of the area after that, the sheet hears the window manager's answer to the
    // earlier place last (its answers come in turn, some late): it stays where it was asked last,
    // also once it grows.
    QTest::newRow("a late answer, then it grows") << true << false << false;
    // Reported a little higher (the window manager moved it of its own accord, as it keeps a
    // window that grows on the screen), then where it was asked again (the window manager carried
    // out the application's request last): the place is the application's, and the sheet is kept
    // inside when it grows.
    QTest::newRow("moved by the window manager, then put back, then it grows") << false << true << false;
    // Reported where the window manager placed it of its own accord, then with its content at the
    // place asked for (its answer to a place asked for before it framed the window, as a panel
    // placed as it is shown hears under load): the sheet is asked to the place again, with its
    // frame, and is kept inside when it grows.
    QTest::newRow("placed by the window manager, then framed around the place asked for") << false << true << true;
}

// A sheet that sizes itself, placed inside the available area, whose text takes more lines later:
// its frame stays inside the area, and where it was placed last.
void TestKorvaneWindowSizes::keptInsideWhenItsOwnSizeChanges()
{
    if (!onVirtualDisplay())
        QSKIP("follows the window manager of a private X server (tst_KorvaneWindowSizes_screenChange)");
    QFETCH(bool, answeredLate);
    QFETCH(bool, movedByTheWindowManager);
    QFETCH(bool, putBackAroundItsContent);
    QScreen* screen = QGuiApplication::primaryScreen();
    QTRY_COMPARE(screen->availableGeometry().width(), screen->geometry().width());
    World world;
    auto* sheet = new KorvaneDeleteProfileConfirmationModalView(
        world.store(), KorvaneStoreTestData::profile(u"work"_s, true, {}, u"Work"_s), {}, world.sheetHost());
    sheet->open();
    QTRY_VERIFY_WITH_TIMEOUT(sheet->isVisible(), korvaneTestWait(10000));
    const QRect area = screen->availableGeometry();
    // Framed by the window manager, and inside the area.
    QTRY_VERIFY_WITH_TIMEOUT(sheet->frameGeometry().size() != sheet->size() && area.contains(sheet->frameGeometry()),
                             korvaneTestWait(10000));
    auto* body = sheet->findChild<KorvaneLabel*>(u"deleteProfile.body"_s);
    QVERIFY(body);

    const QPoint low(area.left(), area.bottom() + 1 - sheet->frameGeometry().height() - 4);
    const QPoint top = area.topLeft();
    // Each place taken in from the window manager's answer before the next is asked for: the
    // late answer below is the only one.
    AnsweredPlaces answers(sheet);
    sheet->move(low);
    QTRY_VERIFY_WITH_TIMEOUT(answers.named(low), korvaneTestWait(10000));
    QCOMPARE(serverFramePlace(sheet), low);
    if (answeredLate) {
        sheet->move(top);
        QTRY_VERIFY_WITH_TIMEOUT(answers.named(top), korvaneTestWait(10000));
        QCOMPARE(serverFramePlace(sheet), top);
        const ReportedPlaces reported(sheet);
        QVERIFY(answerPlaceUntilTakenIn(sheet, low, reported, korvaneTestWait(10000)));
    }
    if (movedByTheWindowManager) {
        const ReportedPlaces reported(sheet);
        const QPoint higher = low - QPoint(0, 9);
        const auto describe = [&] {
            QStringList places;
            for (const QPoint place : reported.places)
                places.append(u"%1,%2"_s.arg(place.x()).arg(place.y()));
            return u"reported at %1"_s.arg(places.join(u"; "_s));
        };
        const QMargins frame = sheet->windowHandle()->frameMargins();
        const QPoint back = putBackAroundItsContent ? low - QPoint(frame.left(), frame.top()) : low;
        // Each taken in before the next is sent: two that arrive together may be taken in as one.
        QVERIFY2(answerPlaceUntilTakenIn(sheet, higher, reported, korvaneTestWait(10000)), qPrintable(describe()));
        QVERIFY2(answerPlaceUntilTakenIn(sheet, back, reported, korvaneTestWait(10000)), qPrintable(describe()));
    }
    const QPoint asked = answeredLate ? top : low;

    const int height = sheet->height();
    body->setPlainText(body->plainText()
                       + u" Its tunnels and publications go with it, and so does the login it keeps for its node."_s);
    QTRY_VERIFY_WITH_TIMEOUT(sheet->height() > height, korvaneTestWait(10000));
    const auto describe = [&] {
        const QRect frame = sheet->frameGeometry();
        const QPoint server = serverFramePlace(sheet);
        return u"frame %1,%2 %3x%4 (on the server at %5,%6) in %7,%8 %9x%10"_s.arg(frame.x())
            .arg(frame.y())
            .arg(frame.width())
            .arg(frame.height())
            .arg(server.x())
            .arg(server.y())
            .arg(area.x())
            .arg(area.y())
            .arg(area.width())
            .arg(area.height());
    };
    QTRY_VERIFY2_WITH_TIMEOUT(serverFramePlace(sheet) == sheet->pos() && area.contains(sheet->frameGeometry()),
                              qPrintable(describe()), korvaneTestWait(10000));
    if (answeredLate)
        QCOMPARE(sheet->pos(), asked);
    else
        QCOMPARE(sheet->x(), asked.x());
}

void TestKorvaneWindowSizes::staysWhereTheUserDropsIt_data()
{
    QTest::addColumn<bool>("placedWhenShown");
    QTest::addColumn<bool>("hiddenAsPlaced");
    // Shown again where it was: its frame, which the window manager gives it anew, is the one it
    // had.
    QTest::newRow("shown again") << false << false;
    // Put in a place of the application's each time it is shown (as a panel is centred on the
    // screen of the pointer), which the window manager may frame without a word.
    QTest::newRow("placed by the application as it is shown") << true << false;
    // Placed by the application and hidden in the same turn: the window manager's answer to the
    // place is taken in while the window is hidden, and the toolkit's record of the window's
    // position then leaves out the frame (it is its content's place) until the window is next
    // reported at another place. Shown again, the window stands where it was placed.
    QTest::newRow("hidden as soon as it is placed") << false << true;
}

// A window closed and shown again, three times, and each time dragged by its title bar with the
// pointer: it stays where the user drops it, and is shown again there.
void TestKorvaneWindowSizes::staysWhereTheUserDropsIt()
{
    if (!onVirtualDisplay())
        QSKIP("drags a window of a private X server (tst_KorvaneWindowSizes_screenChange)");
    QFETCH(bool, placedWhenShown);
    QFETCH(bool, hiddenAsPlaced);
    QScreen* screen = QGuiApplication::primaryScreen();
    QTRY_COMPARE(screen->availableGeometry().width(), screen->geometry().width());
    const QRect area = screen->availableGeometry();
    const qreal scale = screen->devicePixelRatio();
    QWidget window;
    window.setWindowTitle(u"Dragged"_s);
    window.resize(160, 90);
    KorvaneScreenFit::attach(&window, KorvaneScreenFit::Sizing::minimum, QSize(120, 60));
    const auto margins = [&window] { return window.windowHandle()->frameMargins(); };
    // Where the application has the window's frame: its content's place less the frame the window
    // manager reports. Not the window's position, which may leave out the frame (see the rows).
    const auto framePlace = [&] { return window.geometry().topLeft() - QPoint(margins().left(), margins().top()); };
    const auto settled = [&](QPoint at) {
        return window.isVisible() && window.windowHandle()->isExposed() && !margins().isNull()
            && framePlace() == at && serverFramePlace(&window) == at;
    };
    const auto describe = [&](const QString& step, QPoint at) {
        const QMargins frame = margins();
        const QPoint server = serverFramePlace(&window);
        return u"%1: expected at %2,%3; the application has its frame at %4,%5 (position %6,%7), %8, frame "
               u"margins %9,%10,%11,%12; on the server at %13,%14"_s.arg(step)
            .arg(at.x())
            .arg(at.y())
            .arg(framePlace().x())
            .arg(framePlace().y())
            .arg(window.x())
            .arg(window.y())
            .arg(window.windowHandle()->isExposed() ? u"exposed"_s : u"not exposed"_s)
            .arg(frame.left())
            .arg(frame.top())
            .arg(frame.right())
            .arg(frame.bottom())
            .arg(server.x())
            .arg(server.y());
    };
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(window.windowHandle() && window.windowHandle()->isExposed() && !margins().isNull(),
                             korvaneTestWait(10000));
    // A little above the bottom of the area: a frame taller than the real one would not fit there.
    QPoint at(area.left() + 60, area.bottom() + 1 - window.frameGeometry().height() - 6);
    window.move(at);
    if (!hiddenAsPlaced)
        QTRY_VERIFY2_WITH_TIMEOUT(settled(at), qPrintable(describe(u"placed"_s, at)), korvaneTestWait(10000));

    const QList<int> drags = {40, -60, 50};
    for (qsizetype round = 0; round < drags.size(); ++round) {
        window.hide();
        QTRY_VERIFY(!window.windowHandle()->isExposed());
        window.show();
        if (placedWhenShown) {
            at = QPoint(area.left() + 40 + 20 * int(round), area.top() + 40 + 10 * int(round));
            window.move(at);
        }
        QTRY_VERIFY2_WITH_TIMEOUT(settled(at), qPrintable(describe(u"round %1 shown"_s.arg(round), at)),
                                  korvaneTestWait(10000));

        // Pressed in the middle of the title bar, moved in steps at a hand's pace, released: the
        // window manager takes a press and a release that reach it together for a click.
        const QRect frame(at, window.size().grownBy(margins()));
        const QPoint grip(qRound(frame.center().x() * scale), qRound((frame.top() + margins().top() / 2.0) * scale));
        const int by = drags.at(round);
        // The pointer over the title bar first, as a hand brings it there.
        {
            QProcess xdotool;
            xdotool.start(u"xdotool"_s, {u"mousemove"_s, QString::number(grip.x() + 2), QString::number(grip.y()),
                                         u"mousemove"_s, QString::number(grip.x()), QString::number(grip.y())});
            QVERIFY(xdotool.waitForFinished(korvaneTestWait(20000)));
        }
        QTRY_COMPARE(QCursor::pos(), QPoint(qRound(grip.x() / scale), qRound(grip.y() / scale)));
        QStringList arguments{u"mousedown"_s, u"1"_s};
        for (int step = 1; step <= 4; ++step)
            arguments << u"sleep"_s << u"0.05"_s << u"mousemove"_s << QString::number(grip.x() + by * step / 4)
                      << QString::number(grip.y());
        arguments << u"sleep"_s << u"0.05"_s << u"mouseup"_s << u"1"_s;
        QProcess xdotool;
        xdotool.start(u"xdotool"_s, arguments);
        QVERIFY(xdotool.waitForFinished(korvaneTestWait(20000)));
        QCOMPARE(xdotool.exitCode(), 0);

        at += QPoint(qRound(by / scale), 0);
        QTRY_VERIFY2_WITH_TIMEOUT(settled(at), qPrintable(describe(u"round %1 dropped"_s.arg(round), at)),
                                  korvaneTestWait(10000));
        // The window's position takes the frame in again with the report of the drop.
        QCOMPARE(window.pos(), at);
    }
    // Shown once more, it is where it was dropped last.
    window.hide();
    QTRY_VERIFY(!window.windowHandle()->isExposed());
    window.show();
    QTRY_VERIFY2_WITH_TIMEOUT(settled(at), qPrintable(describe(u"shown once more"_s, at)), korvaneTestWait(10000));
}

// The profile editor's save bar stays in sight while its fields scroll: the window itself does
// not scroll the page, only the editor's own scroll area does.
void TestKorvaneWindowSizes::profileEditorKeepsItsSaveBarInSight()
{
    World world;
    const Opened opened = openSettings(world, KorvaneSettingsSelection::profile(u"work"_s), {}, {});
    QVERIFY(opened.window);
    auto* window = qobject_cast<QScrollArea*>(opened.window.data());
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), korvaneTestWait(10000));
    auto* editor = window->findChild<KorvaneProfileEditorView*>();
    QVERIFY(editor);
    QTRY_VERIFY(editor->isVisible());
    for (int pass = 0; pass < 10; ++pass)
        QCoreApplication::processEvents();
    QScrollArea* fields = editor->scrollArea();
    QWidget* saveBar = editor->saveBar();
    auto* save = window->findChild<QAbstractButton*>(u"profileEditor.save"_s);
    QVERIFY(save);

    // The fields at their top, at their end, and at the last field the keyboard reaches.
    const auto inSight = [&](const QString& where) {
        for (QWidget* part : {saveBar, static_cast<QWidget*>(save)}) {
            const QRect whole(part->mapTo(window, QPoint(0, 0)), part->size());
            if (shownPart(part) != whole || !window->viewport()->geometry().contains(whole))
                return u"%1: %2 at %3..%4 of a window %5 high"_s.arg(where, part->objectName())
                    .arg(whole.top())
                    .arg(whole.bottom())
                    .arg(window->viewport()->height());
        }
        return QString();
    };
    QCOMPARE(inSight(u"top"_s), QString());
    fields->verticalScrollBar()->setValue(fields->verticalScrollBar()->maximum());
    QCOMPARE(inSight(u"end"_s), QString());
    fields->ensureWidgetVisible(editor->appearancePicker());
    QCOMPARE(inSight(u"appearance"_s), QString());
    // The window never scrolls the page up and down to show it.
    QCOMPARE(window->verticalScrollBar()->value(), 0);
    // Where the window is shorter than the editor, it is the fields that scroll.
    if (window->height() < KorvaneSettingsWindow::contentSize.height())
        QVERIFY(fields->verticalScrollBar()->maximum() > 0);
}

// A profile whose icon and colour lie at the far end of their rows: the editor shows both whole,
// clear of the rows' fading ends, and then rests.
void TestKorvaneWindowSizes::profileEditorShowsTheChosenAppearance()
{
    World world;
    KorvaneEditableConfig document = KorvaneEditableConfig::emptyForFirstProfile();
    KorvaneEditableProfile work;
    work.displayName = u"Work"_s;
    work.icon = u"gearshape.fill"_s;
    work.color = u"gray"_s;
    document.profiles.insert(u"work"_s, work);
    document.profiles.insert(u"lab"_s, KorvaneEditableProfile{});
    world.harness.api->editableConfig.result = document;
    const Opened opened = openSettings(world, KorvaneSettingsSelection::profile(u"work"_s), {}, {});
    QVERIFY(opened.window);
    QWidget* window = opened.window;
    auto* picker = window->findChild<KorvaneProfileAppearancePicker*>();
    QVERIFY(picker);
    QTRY_COMPARE(picker->icon(), u"gearshape.fill"_s);
    QCOMPARE(picker->color(), u"gray"_s);

    const auto shownWhole = [](const KorvaneAppearanceRow* row, const QString& id) {
        const QWidget* viewport = row->scrollArea()->viewport();
        QRect clear = viewport->rect();
        if (row->scrollBackButton()->isVisible())
            clear.setLeft(row->scrollBackButton()->geometry().right() + 1 - viewport->x());
        if (row->scrollForwardButton()->isVisible())
            clear.setRight(row->scrollForwardButton()->geometry().left() - 1 - viewport->x());
        const KorvaneAppearanceTile* tile = row->tile(id);
        return tile && clear.contains(QRect(tile->mapTo(viewport, QPoint(0, 0)), tile->size()));
    };
    QTRY_VERIFY(shownWhole(picker->iconGrid(), u"gearshape.fill"_s));
    QTRY_VERIFY(shownWhole(picker->colorGrid(), u"gray"_s));
    // The icon row is wider than the page at either screen size, and says so at its start.
    QVERIFY(picker->iconGrid()->scrollBackButton()->isVisible());

    for (int pass = 0; pass < 10; ++pass)
        QCoreApplication::processEvents();
    LayoutRequests requests(window);
    QTest::qWait(600);
    QCOMPARE(requests.count, 0);
}

// The profile editor's health bar shows every title and value whole: on one row where the window
// has its own width, else with the connection test on a second row. It settles: no layout
// requests at rest.
void TestKorvaneWindowSizes::healthBarShowsWholeWords_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<std::optional<KorvaneProfileTestFeedback>>("feedback");
    QTest::addColumn<QStringList>("values");

    QTest::newRow("OK, before a test") << u"work"_s << std::optional<KorvaneProfileTestFeedback>()
                                       << QStringList{u"OK"_s, u"tsnet"_s, u"n/a"_s};
    QTest::newRow("needs a login, a test with a warning")
        << u"lab"_s
        << std::optional<KorvaneProfileTestFeedback>(KorvaneProfileTestFeedback{
               u"lab"_s, KorvaneProfileTestFeedback::Kind::warning, u"Connection issue"_s,
               u"The profile's node did not answer in time."_s})
        << QStringList{u"Needs Login"_s, u"tsnet"_s, u"n/a"_s};
}

void TestKorvaneWindowSizes::healthBarShowsWholeWords()
{
    QFETCH(QString, profile);
    QFETCH(std::optional<KorvaneProfileTestFeedback>, feedback);
    QFETCH(QStringList, values);
    World world;
    const Opened opened = openSettings(world, KorvaneSettingsSelection::profile(profile), {}, u"profileEditor.saveBar"_s);
    QVERIFY(opened.window);
    QTRY_VERIFY_WITH_TIMEOUT(opened.window->isVisible(), korvaneTestWait(10000));
    KorvaneProfileHealthBar* bar = nullptr;
    QTRY_VERIFY((bar = opened.window->findChild<KorvaneProfileHealthBar*>()) && bar->isVisible());
    // The test's verdict, once the editor shows the profile (a new selection clears it).
    QTRY_VERIFY(bar->profile() && bar->profile()->name == profile);
    KorvaneStoreTestAccess::setProfileTestFeedback(world.store(), feedback);
    if (feedback)
        QTRY_VERIFY(bar->badge()->isVisible());
    for (int pass = 0; pass < 10; ++pass)
        QCoreApplication::processEvents();

    // Every title and value whole.
    QStringList shown;
    for (const KorvaneHealthMetric* metric : bar->findChildren<KorvaneHealthMetric*>()) {
        for (const KorvaneLabel* label : {metric->titleLabel(), metric->valueLabel()}) {
            QVERIFY2(label->text() == label->plainText(),
                     qPrintable(label->plainText() + u" is shown as "_s + label->text()));
            shown.append(label->text());
        }
    }
    QCOMPARE(shown, (QStringList{u"Status"_s, values[0], u"Backend"_s, values[1], u"Last checked"_s, values[2]}));
    // The test's button, or its verdict, whole.
    if (feedback) {
        QVERIFY(bar->badge()->isVisible());
        QCOMPARE(bar->badge()->title(), u"Connection Issue"_s);
        QVERIFY2(bar->badge()->width() >= bar->badge()->sizeHint().width(),
                 qPrintable(u"badge %1 of %2"_s.arg(bar->badge()->width()).arg(bar->badge()->sizeHint().width())));
    } else {
        QVERIFY(bar->testButton()->isVisible());
        QVERIFY(bar->testButton()->width() >= bar->testButton()->sizeHint().width());
    }
    // Nothing lies past the bar's edge.
    for (const QWidget* part : {static_cast<QWidget*>(bar->checkedMetric()), static_cast<QWidget*>(bar->testButton()),
                                static_cast<QWidget*>(bar->badge())}) {
        if (part->isVisible())
            QVERIFY(bar->rect().contains(QRect(part->mapTo(bar, QPoint(0, 0)), part->size())));
    }

    // Two rows only where the window has less than its own width; where even the metrics do not
    // fit beside each other, they stand one under the other.
    const bool narrow = opened.window->width() < KorvaneSettingsWindow::contentSize.width();
    QCOMPARE(bar->isTwoRows(), narrow);
    if (bar->isStacked()) {
        const int backend = bar->backendMetric()->mapTo(bar, QPoint(0, 0)).y();
        QVERIFY(backend >= bar->statusMetric()->mapTo(bar, QPoint(0, bar->statusMetric()->height())).y());
        QVERIFY(bar->checkedMetric()->mapTo(bar, QPoint(0, 0)).y() >= backend + bar->backendMetric()->height());
    }
    const QWidget* test = feedback ? static_cast<QWidget*>(bar->badge()) : bar->testButton();
    const int metricsBottom = bar->statusMetric()->mapTo(bar, QPoint(0, bar->statusMetric()->height())).y();
    if (narrow)
        QVERIFY(test->mapTo(bar, QPoint(0, 0)).y() >= metricsBottom);
    else
        QVERIFY(test->mapTo(bar, QPoint(0, 0)).y() < metricsBottom);

    // At rest, nothing lays itself out again.
    QCoreApplication::processEvents();
    LayoutRequests requests(opened.window);
    QTest::qWait(600);
    QCOMPARE(requests.count, 0);
}

// The health bar at one width is laid out one way: when the editor first shows, after another
// profile is chosen and back, and after what a popup, a dialog or a change of look sends the
// window (deactivation, a palette, a style).
void TestKorvaneWindowSizes::healthBarLayoutFollowsTheWidthAlone()
{
    World world;
    const Opened opened = openSettings(world, KorvaneSettingsSelection::profile(u"work"_s), {}, u"profileEditor.saveBar"_s);
    QVERIFY(opened.window);
    QTRY_VERIFY_WITH_TIMEOUT(opened.window->isVisible(), korvaneTestWait(10000));
    // The page is built anew for another profile: the bar is the one the window shows.
    const auto shownBar = [&]() -> KorvaneProfileHealthBar* {
        for (KorvaneProfileHealthBar* bar : opened.window->findChildren<KorvaneProfileHealthBar*>()) {
            if (bar->isVisible())
                return bar;
        }
        return nullptr;
    };
    const auto showing = [&](const QString& name) {
        const KorvaneProfileHealthBar* bar = shownBar();
        return bar && bar->profile() && bar->profile()->name == name;
    };
    QTRY_VERIFY(showing(u"work"_s));

    // The bar's rows, and where the test's button and the metrics sit in it: empty when they are
    // as they were first seen at the bar's width (the page's scroll bar comes and goes with the
    // page's height), else what changed.
    QHash<int, QStringList> seen;
    const auto same = [&] {
        for (int pass = 0; pass < 10; ++pass)
            QCoreApplication::processEvents();
        const KorvaneProfileHealthBar* bar = shownBar();
        const QPoint test = bar->testButton()->mapTo(bar, QPoint(0, 0));
        const QStringList shown{bar->isTwoRows() ? u"two rows"_s : u"one row"_s,
                                u"test at %1,%2"_s.arg(test.x()).arg(test.y()),
                                u"metrics at %1"_s.arg(bar->statusMetric()->mapTo(bar, QPoint(0, 0)).y())};
        const QStringList first = seen.value(bar->width(), shown);
        seen.insert(bar->width(), first);
        return shown == first ? QString()
                              : u"%1 px: %2 after %3"_s.arg(bar->width()).arg(shown.join(u", "_s), first.join(u", "_s));
    };
    QCOMPARE(same(), QString());

    const auto choose = [&](const QString& name) {
        world.settings->view()->setSelection(KorvaneSettingsSelection::profile(name));
        return QTest::qWaitFor([&] { return showing(name); });
    };
    QVERIFY(choose(u"lab"_s));
    QCOMPARE(same(), QString());
    QVERIFY(choose(u"work"_s));
    QCOMPARE(same(), QString());

    // The store changes under the page: a verdict about another profile, then the service
    // reports this profile again, checked now.
    KorvaneStoreTestAccess::setProfileTestFeedback(
        world.store(), KorvaneProfileTestFeedback{u"lab"_s, KorvaneProfileTestFeedback::Kind::success,
                                                  u"Connection OK"_s, u"The route works."_s});
    QCOMPARE(same(), QString());
    QList<KorvaneProfile> checked = World::profiles();
    checked.first().status.checkedAt = u"2026-12-16T05:00:00Z"_s;
    KorvaneStoreTestAccess::setProfiles(world.store(), checked);
    QTRY_VERIFY(shownBar()->checkedMetric()->valueLabel()->plainText() == u"Recent"_s);
    QCOMPARE(same(), QString());

    // A menu pops up over the window and closes.
    {
        QMenu menu(opened.window);
        menu.addAction(u"Copy"_s);
        menu.popup(opened.window->mapToGlobal(QPoint(40, 40)));
        QTRY_VERIFY(menu.isVisible());
        QCOMPARE(same(), QString());
        menu.close();
    }
    QCOMPARE(same(), QString());

    // The window loses and regains the focus, as it does while a dialog of its own is open.
    for (const QEvent::Type type : {QEvent::WindowDeactivate, QEvent::WindowActivate}) {
        QEvent event(type);
        QApplication::sendEvent(opened.window, &event);
    }
    QCOMPARE(same(), QString());

    // Another look: the dark palette and back, and a style change sent to every widget.
    const QPalette palette = QApplication::palette();
    QApplication::setPalette(KorvaneLook::darkPalette());
    QCOMPARE(same(), QString());
    QApplication::setPalette(palette);
    QCOMPARE(same(), QString());
    QList<QPointer<QWidget>> widgets;
    for (QWidget* widget : opened.window->findChildren<QWidget*>())
        widgets.append(widget);
    for (const QPointer<QWidget>& widget : widgets) {
        QEvent event(QEvent::StyleChange);
        if (widget)
            QApplication::sendEvent(widget, &event);
    }
    QCOMPARE(same(), QString());
}

// The arithmetic the windows share.
void TestKorvaneWindowSizes::fittingRules_data()
{
    QTest::addColumn<QSize>("preferred");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QSize>("fitted");

    const QMargins titleBar(1, 28, 1, 1);
    QTest::newRow("room to spare") << QSize(690, 760) << QRect(0, 0, 1920, 1200) << titleBar << QSize(690, 760);
    QTest::newRow("exactly the room") << QSize(690, 760) << QRect(0, 0, 692, 789) << titleBar << QSize(690, 760);
    QTest::newRow("the title bar does not fit")
        << QSize(690, 760) << QRect(0, 0, 1024, 760) << titleBar << QSize(690, 731);
    QTest::newRow("too wide and too tall")
        << QSize(1180, 760) << QRect(0, 24, 1024, 576) << titleBar << QSize(1022, 547);
    QTest::newRow("frameless") << QSize(1180, 760) << QRect(0, 0, 1024, 600) << QMargins() << QSize(1024, 600);
}

void TestKorvaneWindowSizes::fittingRules()
{
    QFETCH(QSize, preferred);
    QFETCH(QRect, area);
    QFETCH(QMargins, frame);
    QFETCH(QSize, fitted);
    QCOMPARE(KorvaneScreenFit::fittedSize(preferred, area, frame), fitted);

    // Placed anywhere, even past the area's corners, the frame ends inside the area.
    for (const QPoint& at : {QPoint(-300, -200), QPoint(area.right(), area.bottom()), area.center()}) {
        const QRect placed = KorvaneScreenFit::keptInside(QRect(at, fitted.grownBy(frame)), area);
        QVERIFY(area.contains(placed));
        QCOMPARE(placed.size(), fitted.grownBy(frame));
    }
    // A frame larger than the area keeps its title bar's corner in it.
    const QRect tooLarge = KorvaneScreenFit::keptInside(QRect(QPoint(-50, -50), area.size() + QSize(100, 100)), area);
    QCOMPARE(tooLarge.topLeft(), area.topLeft());
}

// --- The keyboard ----------------------------------------------------------------------------

namespace {

// The focus mark shows on `control`, or on no control.
bool markedAt(const QWidget* window, const QWidget* control)
{
    const auto* mark = window->findChild<QWidget*>(u"korvane.focusMark"_s);
    return mark && mark->isVisible() && mark->parentWidget() == control;
}

// How the user saves a page: Space or Return on its Save button (reached with Tab), Ctrl+S in the
// changed field, or a click on Save.
enum class SaveKey { space, enter, ctrlS, click };
// Where a save is made from, when the page was scrolled away from the changed field.
enum class SavedFrom { settingsPage, profileEditor, tunnelSheet };

// A page with a field low on it that the user scrolled to, clicked and changed.
struct ChangedPage {
    QWidget* window = nullptr;
    QWidget* page = nullptr;
    QScrollArea* scroll = nullptr;
    QWidget* field = nullptr;
    QAbstractButton* save = nullptr;
};

// Opens the Settings page (its tunnel base port changed) or the profile editor of "work" (its
// router host name changed); both saves succeed. Without `change` the user changes nothing.
ChangedPage openWithAChangedField(World& world, bool profileEditor, bool change = true)
{
    world.harness.api->saveConfigEndpoint.result = KorvaneAPIResult<void>{};
    KorvaneEditableConfig document = KorvaneEditableConfig::emptyForFirstProfile();
    for (const KorvaneProfile& profile : World::profiles()) {
        KorvaneEditableProfile entry;
        entry.displayName = profile.displayName;
        entry.suffixes = {u"."_s + profile.name + u".ts.net"_s};
        document.profiles.insert(profile.name, entry);
    }
    world.harness.api->editableConfig.result = document;
    world.store().setRequestedSettingsSection(profileEditor ? KorvaneSettingsSelection::profile(u"work"_s)
                                                            : KorvaneSettingsSelection::settings());
    world.settings = std::make_unique<KorvaneSettingsWindow>(world.store(), *world.harness.preferences, world.updater,
                                                             world.presenters, nullptr);
    world.settings->showWindow();
    ChangedPage changed;
    changed.window = world.settings->window();
    if (!QTest::qWaitFor([&] { return world.settings->view()->hasAppeared(); }, korvaneTestWait(10000))
        || !QTest::qWaitForWindowActive(changed.window))
        return {};
    changed.page = world.settings->view()->page();
    const auto focusInPage = [&changed] {
        const QWidget* focus = QApplication::focusWidget();
        return focus && changed.page->isAncestorOf(focus);
    };
    if (!QTest::qWaitFor(focusInPage, korvaneTestWait(5000)))
        return {};
    const QString scroll = profileEditor ? u"profileEditor.scroll"_s : u"settings.scroll"_s;
    const QString field = profileEditor ? u"profileEditor:hostname"_s : u"settings.router:tunnelListenBase"_s;
    changed.scroll = changed.page->findChild<QScrollArea*>(scroll);
    auto* formField = changed.page->findChild<KorvaneFormField*>(field);
    changed.field = formField ? formField->editor() : nullptr;
    changed.save = changed.page->findChild<QAbstractButton*>(profileEditor ? u"profileEditor.save"_s
                                                                           : u"settings.save"_s);
    if (!changed.scroll || !changed.field || !changed.save)
        return {};
    // On a screen smaller than the window's own size the page scrolls: the user scrolls it to its
    // end, and back up to the field where that leaves it above.
    for (int pass = 0; pass < 10; ++pass)
        QCoreApplication::processEvents();
    if (changed.window->height() < KorvaneSettingsWindow::contentSize.height()
        && !QTest::qWaitFor([&changed] { return changed.scroll->verticalScrollBar()->maximum() > 0; }))
        return {};
    wheelToTheEnd(changed.scroll, true);
    // The wheel, down while the field lies below, up while it lies above, until it shows whole (the
    // page may still settle to its height meanwhile).
    const auto scrolledToTheField = [&changed] {
        QWidget* viewport = changed.scroll->viewport();
        const QPointF at = viewport->rect().center();
        for (int turn = 0; turn < 20 && !wholeInSight(changed.field); ++turn) {
            const bool below = changed.field->mapTo(viewport, QPoint(0, 0)).y() > 0;
            QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, below ? -120 : 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &wheel);
        }
        return wholeInSight(changed.field);
    };
    if (!QTest::qWaitFor(scrolledToTheField))
        return {};
    if (!change)
        return changed;
    QTest::mouseClick(changed.field, Qt::LeftButton);
    if (QApplication::focusWidget() != changed.field)
        return {};
    QTest::keyClick(changed.field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(changed.field, profileEditor ? u"office-mac"_s : u"19000"_s);
    if (!QTest::qWaitFor([&changed] { return changed.save->isEnabled(); }))
        return {};
    return changed;
}

// Where the page stood as the user saved, and whether the changed field was in sight then.
struct SavedAt {
    int scrolled = 0;
    bool fieldInSight = false;
};

// Saves the page as the user does with `key`.
bool saveWith(const ChangedPage& changed, SaveKey key, SavedAt& at)
{
    at = {changed.scroll->verticalScrollBar()->value(), wholeInSight(changed.field)};
    if (key == SaveKey::click) {
        QTest::mouseClick(changed.save, Qt::LeftButton);
        return true;
    }
    if (key == SaveKey::ctrlS) {
        QTest::keyClick(changed.field, Qt::Key_S, Qt::ControlModifier);
        return true;
    }
    for (int tab = 0; tab < 80 && QApplication::focusWidget() != changed.save; ++tab)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    if (QApplication::focusWidget() != changed.save)
        return false;
    for (int pass = 0; pass < 10; ++pass)
        QCoreApplication::processEvents();
    at = {changed.scroll->verticalScrollBar()->value(), wholeInSight(changed.field)};
    QTest::keyClick(changed.save, key == SaveKey::space ? Qt::Key_Space : Qt::Key_Return);
    return true;
}

// One Tab from the changed field: the keyboard moves on to a control in sight, and the page does
// not go back up to its top.
void tabGoesOnFromTheField(const ChangedPage& changed)
{
    QScrollBar* bar = changed.scroll->verticalScrollBar();
    const int before = bar->value();
    QTest::keyClick(changed.field, Qt::Key_Tab);
    QVERIFY(QApplication::focusWidget() != changed.field);
    QTRY_VERIFY2(QApplication::focusWidget() && wholeInSight(QApplication::focusWidget()),
                 qPrintable(focusDescription()));
    for (int pass = 0; pass < 10; ++pass)
        QCoreApplication::processEvents();
    QVERIFY2(bar->value() >= before, qPrintable(u"the page went from %1 to %2 with the keyboard on %3"_s.arg(before)
                                                     .arg(bar->value())
                                                     .arg(focusDescription())));
}

} // namespace

Q_DECLARE_METATYPE(SaveKey)
Q_DECLARE_METATYPE(SavedFrom)

void TestKorvaneWindowSizes::keyboardStaysOnTheChangedFieldAfterASave_data()
{
    QTest::addColumn<bool>("profileEditor");
    QTest::addColumn<SaveKey>("key");
    QTest::newRow("Settings page, Space on Save") << false << SaveKey::space;
    QTest::newRow("Settings page, Return on Save") << false << SaveKey::enter;
    QTest::newRow("Settings page, Ctrl+S in the field") << false << SaveKey::ctrlS;
    QTest::newRow("Settings page, Save clicked") << false << SaveKey::click;
    QTest::newRow("profile editor, Space on Save") << true << SaveKey::space;
}

// A field low on a page changed and saved: the keyboard is back on that field (not on the page's
// first control or the sidebar), in sight and marked, and the page stays where it was; Tab goes
// on from the field.
void TestKorvaneWindowSizes::keyboardStaysOnTheChangedFieldAfterASave()
{
    QFETCH(bool, profileEditor);
    QFETCH(SaveKey, key);
    korvaneKeepKeyboardPlace();
    KorvaneLook::showFocus();
    const auto unmarked = qScopeGuard([] { KorvaneLook::showFocus(false); });
    World world;
    const ChangedPage changed = openWithAChangedField(world, profileEditor);
    QVERIFY(changed.field);
    QScrollBar* bar = changed.scroll->verticalScrollBar();
    // Return presses the focused button, as in the application.
    korvanePressButtonsWithReturn();
    const auto unpressed = qScopeGuard([] { korvanePressButtonsWithReturn(false); });
    SavedAt saved;
    QVERIFY(saveWith(changed, key, saved));
    QTRY_COMPARE_WITH_TIMEOUT(world.harness.api->savedDocuments.size(), 1, korvaneTestWait(5000));
    QTRY_VERIFY(!world.store().isSavingSettings());
    QTRY_VERIFY(!changed.save->isEnabled());
    for (int pass = 0; pass < 10; ++pass)
        QCoreApplication::processEvents();
    QVERIFY2(QApplication::focusWidget() == changed.field, qPrintable(focusDescription()));
    QVERIFY2(wholeInSight(changed.field), qPrintable(focusDescription()));
    // A field in sight as the user saved stays where it stood (Tab to Save scrolls the profile
    // editor past it on a small screen).
    if (saved.fieldInSight)
        QCOMPARE(bar->value(), saved.scrolled);
    if (key != SaveKey::click)
        QVERIFY(markedAt(changed.window, changed.field));
    tabGoesOnFromTheField(changed);
}

void TestKorvaneWindowSizes::restartQuestionGivesTheKeyboardBackToTheChangedField_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("Escape") << u"escape"_s;
    QTest::newRow("Return on Next Restart") << u"next restart"_s;
    QTest::newRow("closed") << u"close"_s;
}

// The Settings page saved with Space on Save brings up "Restart router?", as the application
// shows it for the store's prompt. However it is answered or closed, the settings window, active
// again, has the keyboard on the changed field, in sight and marked.
void TestKorvaneWindowSizes::restartQuestionGivesTheKeyboardBackToTheChangedField()
{
    QFETCH(QString, answer);
    korvaneKeepKeyboardPlace();
    KorvaneLook::showFocus();
    const auto unmarked = qScopeGuard([] { KorvaneLook::showFocus(false); });
    World world;
    QObject::connect(&world.store(), &KorvaneStore::routerRestartPromptChanged, &world.restart, [&world] {
        if (const std::optional<KorvaneRouterRestartPrompt> prompt = world.store().routerRestartPrompt())
            world.restart.present(world.store(), *prompt);
        else
            world.restart.dismiss();
    });
    const ChangedPage changed = openWithAChangedField(world, false);
    QVERIFY(changed.field);
    SavedAt saved;
    QVERIFY(saveWith(changed, SaveKey::space, saved));
    QVERIFY(saved.fieldInSight);
    QTRY_VERIFY_WITH_TIMEOUT(world.restart.panel(), korvaneTestWait(5000));
    QPointer<QWidget> panel = world.restart.panel();
    QVERIFY(QTest::qWaitForWindowActive(panel));
    QTRY_VERIFY(!world.store().isSavingSettings());
    for (int pass = 0; pass < 10; ++pass)
        QCoreApplication::processEvents();

    auto* later = panel->findChild<QAbstractButton*>(u"restartRouter.nextRestart"_s);
    QVERIFY(later);
    if (answer == u"escape")
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    else if (answer == u"next restart")
        QTest::keyClick(later, Qt::Key_Return);
    else
        panel->close();
    QTRY_VERIFY(!panel || !panel->isVisible());
    QVERIFY(!world.store().routerRestartPrompt());
    // The desktop activates the window the panel was over.
    QTRY_VERIFY((changed.window->activateWindow(), changed.window->isActiveWindow()));
    QTRY_VERIFY2(QApplication::focusWidget() == changed.field, qPrintable(focusDescription()));
    for (int pass = 0; pass < 10; ++pass)
        QCoreApplication::processEvents();
    QVERIFY2(wholeInSight(changed.field), qPrintable(focusDescription()));
    QCOMPARE(changed.scroll->verticalScrollBar()->value(), saved.scrolled);
    QVERIFY(markedAt(changed.window, changed.field));
    tabGoesOnFromTheField(changed);
}

void TestKorvaneWindowSizes::saveWithoutAChangedFieldKeepsTheKeyboardInSight_data()
{
    QTest::addColumn<bool>("profileEditor");
    // The control the keyboard goes to; none: a control of the page's column in sight.
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("clicked");
    QTest::newRow("Settings page shown again over its edits") << false << QString() << false;
    QTest::newRow("profile editor, its draft changed outside the page")
        << true << u"profileEditor.delete"_s << false;
    QTest::newRow("profile editor, Save clicked") << true << u"profileEditor.delete"_s << true;
}

// Edits the page did not see made saved with Space on Save (or a click): the keyboard goes to the
// first enabled control of the save bar once the save has ended, or, with none enabled, to the
// first control of the page in sight; marked unless Save was clicked, and the page stays where it
// was.
void TestKorvaneWindowSizes::saveWithoutAChangedFieldKeepsTheKeyboardInSight()
{
    QFETCH(bool, profileEditor);
    QFETCH(QString, expected);
    QFETCH(bool, clicked);
    korvaneKeepKeyboardPlace();
    KorvaneLook::showFocus();
    const auto unmarked = qScopeGuard([] { KorvaneLook::showFocus(false); });
    World world;
    ChangedPage changed = openWithAChangedField(world, profileEditor, !profileEditor);
    QVERIFY(changed.field);
    KorvaneSettingsWindowView* view = world.settings->view();
    if (profileEditor) {
        KorvaneProfileDraft draft = world.store().editors().profileDraft();
        draft.displayName = u"Work HQ"_s;
        world.store().editors().setProfileDraft(draft);
        QTRY_VERIFY(changed.save->isEnabled());
    } else {
        // The page is built again; the store keeps its edits.
        view->setSelection(KorvaneSettingsSelection::about());
        view->setSelection(KorvaneSettingsSelection::settings());
        QPointer<QWidget> page = view->page();
        QTRY_VERIFY(QApplication::focusWidget() && page->isAncestorOf(QApplication::focusWidget()));
        changed.page = page;
        changed.scroll = page->findChild<QScrollArea*>(u"settings.scroll"_s);
        changed.save = page->findChild<QAbstractButton*>(u"settings.save"_s);
        QVERIFY(changed.scroll && changed.save);
        QTRY_VERIFY(changed.save->isEnabled());
    }
    for (int tab = 0; tab < 80 && QApplication::focusWidget() != changed.save; ++tab)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), changed.save);
    for (int pass = 0; pass < 10; ++pass)
        QCoreApplication::processEvents();
    QScrollBar* bar = changed.scroll->verticalScrollBar();
    const int scrolled = bar->value();
    if (clicked)
        QTest::mouseClick(changed.save, Qt::LeftButton);
    else
        QTest::keyClick(changed.save, Qt::Key_Space);
    QTRY_COMPARE_WITH_TIMEOUT(world.harness.api->savedDocuments.size(), 1, korvaneTestWait(5000));
    QTRY_VERIFY(!world.store().isSavingSettings());
    QTRY_VERIFY(!changed.save->isEnabled());
    QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget() != changed.page);
    for (int pass = 0; pass < 10; ++pass)
        QCoreApplication::processEvents();
    QWidget* focus = QApplication::focusWidget();
    if (expected.isEmpty())
        QVERIFY2(changed.scroll->widget()->isAncestorOf(focus), qPrintable(focusDescription()));
    else
        QCOMPARE(focus->objectName(), expected);
    QVERIFY2(wholeInSight(focus), qPrintable(focusDescription()));
    QCOMPARE(markedAt(changed.window, focus), !clicked);
    QCOMPARE(bar->value(), scrolled);
}

void TestKorvaneWindowSizes::saveMovesThePageOnlyWithTheKeyboard_data()
{
    QTest::addColumn<SavedFrom>("from");
    QTest::addColumn<SaveKey>("key");
    // "Restart router?" comes up over the save and is closed with Escape.
    QTest::addColumn<bool>("restartQuestion");
    QTest::newRow("Settings page, Save clicked") << SavedFrom::settingsPage << SaveKey::click << false;
    QTest::newRow("Settings page, Save clicked, Restart router? closed")
        << SavedFrom::settingsPage << SaveKey::click << true;
    QTest::newRow("Settings page, Ctrl+S in the field") << SavedFrom::settingsPage << SaveKey::ctrlS << false;
    QTest::newRow("Settings page, Ctrl+S in the field, Restart router? closed")
        << SavedFrom::settingsPage << SaveKey::ctrlS << true;
    QTest::newRow("profile editor, Save clicked") << SavedFrom::profileEditor << SaveKey::click << false;
    QTest::newRow("profile editor, Ctrl+S in the field") << SavedFrom::profileEditor << SaveKey::ctrlS << false;
    QTest::newRow("tunnel sheet, the primary button clicked") << SavedFrom::tunnelSheet << SaveKey::click << false;
    QTest::newRow("tunnel sheet, Return in the field") << SavedFrom::tunnelSheet << SaveKey::enter << false;
}

// A field changed, the page (or the sheet) then scrolled away from it with the wheel, and saved
// with a click on Save or a key in the field: the page stays where the user scrolled it, through
// the save, a refusal and the "Restart router?" it may bring up, and the keyboard is on the
// changed field. Only a key on Save moves the keyboard, and the page with it.
void TestKorvaneWindowSizes::saveMovesThePageOnlyWithTheKeyboard()
{
    QFETCH(SavedFrom, from);
    QFETCH(SaveKey, key);
    QFETCH(bool, restartQuestion);
    korvaneKeepKeyboardPlace();
    KorvaneLook::showFocus();
    const auto unmarked = qScopeGuard([] { KorvaneLook::showFocus(false); });
    World world;
    if (restartQuestion) {
        QObject::connect(&world.store(), &KorvaneStore::routerRestartPromptChanged, &world.restart, [&world] {
            if (const std::optional<KorvaneRouterRestartPrompt> prompt = world.store().routerRestartPrompt())
                world.restart.present(world.store(), *prompt);
            else
                world.restart.dismiss();
        });
    }
    ChangedPage changed;
    QPointer<KorvaneTunnelEditorSheet> sheet;
    if (from == SavedFrom::tunnelSheet) {
        // The service refuses the save: the sheet stays open over what the user entered.
        KorvaneTunnelDraft draft;
        draft.profile = u"work"_s;
        draft.name = u"billing-db"_s;
        draft.target = u"db:5432"_s;
        sheet = new KorvaneTunnelEditorSheet(&world.store(), draft, world.sheetHost());
        sheet->open();
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        changed = {sheet.data(), sheet.data(), sheet->scrollArea(), sheet->targetField()->editor(),
                   sheet->primaryButton()};
        QTest::mouseClick(changed.field, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), changed.field);
        QTest::keyClick(changed.field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(changed.field, u"db:5433"_s);
        QTRY_VERIFY(changed.save->isEnabled());
    } else {
        changed = openWithAChangedField(world, from == SavedFrom::profileEditor);
        QVERIFY(changed.field);
    }
    QScrollBar* bar = changed.scroll->verticalScrollBar();
    // Away from the field: up to the top of a page, down to the end of the sheet, whose field is
    // near its top.
    for (int pass = 0; pass < 10; ++pass)
        QCoreApplication::processEvents();
    wheelToTheEnd(changed.scroll, from == SavedFrom::tunnelSheet);
    for (int pass = 0; pass < 10; ++pass)
        QCoreApplication::processEvents();
    const int scrolled = bar->value();

    if (from == SavedFrom::tunnelSheet) {
        if (key == SaveKey::click)
            QTest::mouseClick(changed.save, Qt::LeftButton);
        else
            QTest::keyClick(changed.field, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(sheet && !sheet->isSaving() && !sheet->saveErrorLine()->isHidden(),
                                 korvaneTestWait(5000));
    } else {
        SavedAt saved;
        QVERIFY(saveWith(changed, key, saved));
        QTRY_COMPARE_WITH_TIMEOUT(world.harness.api->savedDocuments.size(), 1, korvaneTestWait(5000));
        QTRY_VERIFY(!world.store().isSavingSettings());
    }
    if (restartQuestion) {
        QTRY_VERIFY_WITH_TIMEOUT(world.restart.panel(), korvaneTestWait(5000));
        QPointer<QWidget> panel = world.restart.panel();
        QVERIFY(QTest::qWaitForWindowActive(panel));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!panel || !panel->isVisible());
        // The desktop activates the window the panel was over.
        QTRY_VERIFY((changed.window->activateWindow(), changed.window->isActiveWindow()));
    }
    QTRY_VERIFY2(QApplication::focusWidget() == changed.field, qPrintable(focusDescription()));
    for (int pass = 0; pass < 10; ++pass)
        QCoreApplication::processEvents();
    QVERIFY2(bar->value() == scrolled,
             qPrintable(u"the page went from %1 to %2 with the keyboard on %3"_s.arg(scrolled)
                            .arg(bar->value())
                            .arg(focusDescription())));
}

// Tab through the profile editor, scrolled to its end first where it scrolls: each control the
// keyboard moves to is in sight whole, with its focus mark, the fields at the top of the page too.
void TestKorvaneWindowSizes::tabShowsTheWholeFieldWithItsMark()
{
    korvaneKeepKeyboardPlace();
    KorvaneLook::showFocus();
    const auto unmarked = qScopeGuard([] { KorvaneLook::showFocus(false); });
    World world;
    world.store().setRequestedSettingsSection(KorvaneSettingsSelection::profile(u"work"_s));
    world.settings = std::make_unique<KorvaneSettingsWindow>(world.store(), *world.harness.preferences, world.updater,
                                                             world.presenters, nullptr);
    world.settings->showWindow();
    QWidget* window = world.settings->window();
    QTRY_VERIFY_WITH_TIMEOUT(world.settings->view()->hasAppeared(), korvaneTestWait(10000));
    QVERIFY(QTest::qWaitForWindowActive(window));
    auto* editor = qobject_cast<KorvaneProfileEditorView*>(world.settings->view()->page());
    QVERIFY(editor);
    QTRY_VERIFY(QApplication::focusWidget() && editor->isAncestorOf(QApplication::focusWidget()));
    QScrollArea* scroll = editor->scrollArea();
    for (int pass = 0; pass < 10; ++pass)
        QCoreApplication::processEvents();
    if (window->height() < KorvaneSettingsWindow::contentSize.height())
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
    wheelToTheEnd(scroll, true);
    QWidget* form = scroll->widget();
    QStringList reached;
    for (int tab = 0; tab < 80; ++tab) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        if (!focus || !form->isAncestorOf(focus))
            continue;
        QTRY_VERIFY2(wholeInSight(focus), qPrintable(focusDescription()));
        QVERIFY2(markedAt(window, focus), qPrintable(focusDescription()));
        reached.append(focus->parentWidget()->objectName());
        if (focus == editor->hostnameField()->editor())
            break;
    }
    QVERIFY2(reached.contains(u"profileEditor:name"_s) && reached.contains(u"profileEditor:displayName"_s),
             qPrintable(reached.join(u", "_s)));
}

// --- Keep Editing ------------------------------------------------------------------------------

namespace {

// How the user comes to "Discard your changes?".
enum class Asking {
    // Ctrl+Q in the changed field.
    ctrlQ,
    // "Quit Korvane…" clicked in the tray icon's menu.
    quitFromTheMenu,
    // Ctrl+S, then Ctrl+Q in the field while the service takes its time: the quit awaits the save,
    // so its panel comes first. "Quit Korvane" is clicked there, and the service refuses the save.
    saveRefusedUnderTheQuitPanel,
    // Another sidebar entry clicked, away from the profile editor's edits.
    sidebarClicked,
    // Down on the sidebar's entry, the keyboard there, away from the profile editor's edits.
    sidebarDown,
};

// How the user answers "Keep Editing".
enum class KeepEditing { escape, returnOnIt, clicked };

// Ctrl+Q as the application takes it in every window: the press no control took reaches the
// window, and starts the quit.
class QuitKeyOf final : public QObject {
public:
    explicit QuitKeyOf(KorvaneQuit& quit) : m_quit(quit) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType() || !static_cast<QWidget*>(watched)->isWindow())
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Q || key->modifiers() != Qt::ControlModifier)
            return false;
        m_quit.request();
        return true;
    }

private:
    KorvaneQuit& m_quit;
};

// The user turns the wheel over the page, the keyboard staying in `field`, until the field is no
// longer whole in sight: down first, then up where the page is at its end. False where the page
// does not scroll that far.
bool wheelPastTheField(QScrollArea* area, QWidget* field)
{
    QWidget* viewport = area->viewport();
    const QPointF at = viewport->rect().center();
    for (const int notch : {-120, 120}) {
        for (int turn = 0; turn < 20 && wholeInSight(field); ++turn) {
            const int before = area->verticalScrollBar()->value();
            QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, notch), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &wheel);
            if (area->verticalScrollBar()->value() == before)
                break;
        }
    }
    return !wholeInSight(field);
}

// The user turns the wheel over the page, down while `field` lies below and up while it lies above,
// until it shows whole (the page may still settle to its height meanwhile).
bool wheelToTheField(QScrollArea* area, QWidget* field)
{
    QWidget* viewport = area->viewport();
    const QPointF at = viewport->rect().center();
    for (int turn = 0; turn < 20 && !wholeInSight(field); ++turn) {
        const bool below = field->mapTo(viewport, QPoint(0, 0)).y() > 0;
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, below ? -120 : 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
    }
    return wholeInSight(field);
}

// The open "Discard your changes?" of the settings window.
QMessageBox* shownDiscardQuestion(const QWidget* window)
{
    for (QMessageBox* box : window->findChildren<QMessageBox*>(u"settings.discardDialog"_s)) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

// How far each scrolling frame of the window (the window itself, the sidebar, the page) is
// scrolled, with its name.
QStringList scrolledFrames(QWidget* window)
{
    QList<QAbstractScrollArea*> frames = window->findChildren<QAbstractScrollArea*>();
    if (auto* itself = qobject_cast<QAbstractScrollArea*>(window))
        frames.prepend(itself);
    QStringList scrolled;
    for (const QAbstractScrollArea* frame : std::as_const(frames)) {
        if (frame->isVisibleTo(window) && !frame->objectName().isEmpty())
            scrolled.append(u"%1 %2,%3"_s.arg(frame->objectName())
                                .arg(frame->horizontalScrollBar()->value())
                                .arg(frame->verticalScrollBar()->value()));
    }
    return scrolled;
}

} // namespace

Q_DECLARE_METATYPE(Asking)
Q_DECLARE_METATYPE(KeepEditing)

void TestKorvaneWindowSizes::keepEditingLeavesTheUserWhereTheyWere_data()
{
    QTest::addColumn<bool>("profileEditor");
    // The Settings page built again over the edits the store kept (another page visited): the
    // keyboard on its first control, and the page wheeled down to the changed field.
    QTest::addColumn<bool>("shownAgain");
    QTest::addColumn<Asking>("asking");
    QTest::addColumn<KeepEditing>("answer");
    QTest::newRow("Settings page, Ctrl+Q, Escape") << false << false << Asking::ctrlQ << KeepEditing::escape;
    QTest::newRow("Settings page, Ctrl+Q, Keep Editing clicked")
        << false << false << Asking::ctrlQ << KeepEditing::clicked;
    QTest::newRow("Settings page, Quit clicked in the tray menu, Return on Keep Editing")
        << false << false << Asking::quitFromTheMenu << KeepEditing::returnOnIt;
    QTest::newRow("Settings page, Quit clicked in the tray menu, Keep Editing clicked")
        << false << false << Asking::quitFromTheMenu << KeepEditing::clicked;
    QTest::newRow("Settings page, a save refused under the quit panel, Escape")
        << false << false << Asking::saveRefusedUnderTheQuitPanel << KeepEditing::escape;
    QTest::newRow("Settings page, a save refused under the quit panel, Keep Editing clicked")
        << false << false << Asking::saveRefusedUnderTheQuitPanel << KeepEditing::clicked;
    QTest::newRow("Settings page shown again, Ctrl+Q on its first control, Escape")
        << false << true << Asking::ctrlQ << KeepEditing::escape;
    QTest::newRow("Settings page shown again, a save refused under the quit panel, Keep Editing clicked")
        << false << true << Asking::saveRefusedUnderTheQuitPanel << KeepEditing::clicked;
    QTest::newRow("profile editor, Ctrl+Q, Return on Keep Editing")
        << true << false << Asking::ctrlQ << KeepEditing::returnOnIt;
    QTest::newRow("profile editor, Quit clicked in the tray menu, Keep Editing clicked")
        << true << false << Asking::quitFromTheMenu << KeepEditing::clicked;
    QTest::newRow("profile editor, a sidebar entry clicked, Escape")
        << true << false << Asking::sidebarClicked << KeepEditing::escape;
    QTest::newRow("profile editor, a sidebar entry clicked, Keep Editing clicked")
        << true << false << Asking::sidebarClicked << KeepEditing::clicked;
    QTest::newRow("profile editor, Down on the sidebar, Return on Keep Editing")
        << true << false << Asking::sidebarDown << KeepEditing::returnOnIt;
    QTest::newRow("profile editor, Down on the sidebar, Keep Editing clicked")
        << true << false << Asking::sidebarDown << KeepEditing::clicked;
}

// A field low on a page changed and left unsaved, the page then scrolled on a little with the
// wheel (or, shown again, scrolled down to the field with the keyboard left on the page's first
// control): after "Keep Editing", whether the question came from a quit (before or after the quit
// panel) or from leaving the page, every frame of the window is scrolled as it was and the keyboard
// is on the control it was on, marked after a key and unmarked after a click (a field is marked
// either way). Nothing quits, and nothing moves.
void TestKorvaneWindowSizes::keepEditingLeavesTheUserWhereTheyWere()
{
    QFETCH(bool, profileEditor);
    QFETCH(bool, shownAgain);
    QFETCH(Asking, asking);
    QFETCH(KeepEditing, answer);
    korvaneKeepKeyboardPlace();
    KorvaneLook::showFocus();
    const auto unmarked = qScopeGuard([] { KorvaneLook::showFocus(false); });
    korvanePressButtonsWithReturn();
    const auto unpressed = qScopeGuard([] { korvanePressButtonsWithReturn(false); });
    World world;
    ChangedPage changed = openWithAChangedField(world, profileEditor);
    QVERIFY(changed.field);
    KorvaneSettingsWindowView* view = world.settings->view();
    const KorvaneSettingsSelection shown = view->selection();
    QWidget* keyboard = changed.field;
    if (shownAgain) {
        view->setSelection(KorvaneSettingsSelection::about());
        view->setSelection(shown);
        changed.page = view->page();
        changed.scroll = changed.page->findChild<QScrollArea*>(u"settings.scroll"_s);
        auto* formField = changed.page->findChild<KorvaneFormField*>(u"settings.router:tunnelListenBase"_s);
        QVERIFY(changed.scroll && formField);
        changed.field = formField->editor();
        QTRY_VERIFY(QApplication::focusWidget() && changed.page->isAncestorOf(QApplication::focusWidget()));
        keyboard = QApplication::focusWidget();
        QVERIFY(keyboard != changed.field);
        QVERIFY(QTest::qWaitFor([&changed] { return wheelToTheField(changed.scroll, changed.field); }));
    }

    // The application's quit, with its panel, and Ctrl+Q.
    bool ended = false;
    KorvaneQuit quit({&world.store(), KorvaneShellViews::standard().presenters.quitConfirmation,
                      [&world]() -> KorvaneSettingsWindowPresenting* { return world.settings.get(); }, nullptr,
                      [&ended] { ended = true; }});
    const QuitKeyOf quitKey(quit);

    auto& endpoint = world.harness.api->saveConfigEndpoint;
    if (asking == Asking::saveRefusedUnderTheQuitPanel) {
        endpoint.hold = true;
        endpoint.result = std::unexpected(KorvaneAPIFailure::service({u"Router.TunnelListenBase: port in use"_s}));
        QTest::keyClick(keyboard, Qt::Key_S, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(endpoint.calls, 1, korvaneTestWait(5000));
    }
    if (asking == Asking::sidebarDown) {
        // Shift+Tab took the keyboard to the sidebar's entry of the page.
        keyboard = view->findChild<QWidget*>(u"settings.sidebar:profiles"_s);
        QVERIFY(keyboard);
        keyboard->setFocus(Qt::BacktabFocusReason);
        QCOMPARE(QApplication::focusWidget(), keyboard);
    }
    // The page scrolled on with the wheel: the field is no longer whole in sight, where the page
    // goes that far.
    if (!shownAgain)
        wheelPastTheField(changed.scroll, changed.field);
    for (int pass = 0; pass < 10; ++pass)
        QCoreApplication::processEvents();
    QCOMPARE(QApplication::focusWidget(), keyboard);
    const QStringList scrolled = scrolledFrames(changed.window);

    switch (asking) {
    case Asking::ctrlQ:
        QTest::keyClick(keyboard, Qt::Key_Q, Qt::ControlModifier);
        break;
    case Asking::quitFromTheMenu: {
        QMenu menu;
        QAction* item = menu.addAction(u"Quit Korvane…"_s, [&quit] { quit.request(); });
        menu.popup(changed.window->mapToGlobal(QPoint(10, 10)));
        QTRY_COMPARE(QApplication::activePopupWidget(), &menu);
        QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(item).center());
        break;
    }
    case Asking::saveRefusedUnderTheQuitPanel: {
        QTest::keyClick(keyboard, Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(!shownDiscardQuestion(changed.window));
        QWidget* panel = nullptr;
        QTRY_VERIFY((panel = QApplication::activeWindow()) && panel->objectName() == u"quitConfirmation.panel"_s);
        auto* confirm = panel->findChild<QAbstractButton*>(u"quitConfirmation.quit"_s);
        QVERIFY(confirm);
        QTest::mouseClick(confirm, Qt::LeftButton);
        QCOMPARE(quit.stage(), KorvaneQuit::Stage::saving);
        endpoint.hold = false;
        endpoint.release();
        break;
    }
    case Asking::sidebarClicked:
        QTest::mouseClick(view->findChild<QWidget*>(u"settings.sidebar:tunnels"_s), Qt::LeftButton);
        break;
    case Asking::sidebarDown:
        QTest::keyClick(keyboard, Qt::Key_Down);
        break;
    }

    QTRY_VERIFY_WITH_TIMEOUT(shownDiscardQuestion(changed.window), korvaneTestWait(5000));
    QMessageBox* box = shownDiscardQuestion(changed.window);
    auto* keep = box->findChild<QAbstractButton*>(u"settings.discardDialog.keep"_s);
    QVERIFY(keep);
    // As the desktop activates the question it shows; keys go to it once it has the keyboard.
    box->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), box);
    switch (answer) {
    case KeepEditing::escape:
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        break;
    case KeepEditing::returnOnIt:
        for (int tab = 0; tab < 4 && QApplication::focusWidget() != keep; ++tab)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), keep);
        QTest::keyClick(keep, Qt::Key_Return);
        break;
    case KeepEditing::clicked:
        QTest::mouseClick(keep, Qt::LeftButton);
        break;
    }
    QTRY_VERIFY(!box->isVisible());
    // The desktop activates the window the question was over.
    QTRY_VERIFY((changed.window->activateWindow(), changed.window->isActiveWindow()));
    QTRY_VERIFY2(QApplication::focusWidget() == keyboard, qPrintable(focusDescription()));
    for (int pass = 0; pass < 10; ++pass)
        QCoreApplication::processEvents();

    QVERIFY2(QApplication::focusWidget() == keyboard, qPrintable(focusDescription()));
    QCOMPARE(scrolledFrames(changed.window), scrolled);
    const bool field = keyboard == changed.field;
    QCOMPARE(markedAt(changed.window, keyboard), field || answer != KeepEditing::clicked);
    QCOMPARE(view->selection(), shown);
    QVERIFY(world.store().editors().routerDraftHasChanges() || world.store().editors().draftHoldsUnsavedEdits());
    QVERIFY(!world.store().isQuitting());
    QVERIFY(!ended);
}

void TestKorvaneWindowSizes::panelsFitTheScreensWidth_data()
{
    QTest::addColumn<Opener>("open");
    const auto wizard = [](World& world, const KorvaneNewProfileStage& stage, QStringList scrolledTo) {
        world.newProfile.present(world.store());
        world.newProfile.view()->setStage(stage);
        return Opened{world.newProfile.panel(), stage.size(), {}, scrolledTo};
    };

    QTest::newRow("quit confirmation") << Opener([](World& world) {
        world.quit.present(world.store(), [] { });
        return Opened{world.quit.panel(),
                      {KorvaneQuitConfirmationModalView::viewWidth, 0},
                      {u"quitConfirmation.quit"_s, u"quitConfirmation.cancel"_s},
                      {}};
    });
    QTest::newRow("quit confirmation, saving changes") << Opener([](World& world) {
        world.quit.present(world.store(), [] { });
        world.quit.showSavingChanges();
        return Opened{world.quit.panel(),
                      {KorvaneQuitConfirmationModalView::viewWidth, 0},
                      {u"quitConfirmation.quit"_s, u"quitConfirmation.cancel"_s},
                      {}};
    });
    QTest::newRow("restart router") << Opener([](World& world) {
        world.restart.present(
            world.store(),
            KorvaneRouterRestartPrompt{QUuid::createUuid(), u"Restart router?"_s,
                                       u"Router settings are saved. Restart Korvane now to apply the new ports and "
                                       u"hostnames, or keep running and they will become active on the next router "
                                       u"restart."_s});
        return Opened{world.restart.panel(),
                      {KorvaneRestartRouterModalView::viewWidth, 0},
                      {u"restartRouter.restart"_s, u"restartRouter.nextRestart"_s},
                      {}};
    });
    QTest::newRow("diagnose route") << Opener([](World& world) {
        world.diagnostics.present(world.store());
        return Opened{world.diagnostics.panel(),
                      KorvaneDiagnosticsModalView::panelSize,
                      {u"diagnosticsPanel.close"_s, u"diagnosticsPanel.copy"_s},
                      {u"diagnostics.run"_s, u"diagnostics.clear"_s}};
    });
    QTest::newRow("diagnose route, a report") << Opener([](World& world) {
        KorvanePathReport report;
        report.profile = u"work"_s;
        report.profileBackend = u"tsnet"_s;
        report.target = u"https://grafana.internal.operations.corp.example/d/home?orgId=1&refresh=30s"_s;
        report.host = u"grafana.internal.operations.corp.example"_s;
        report.ruleSuffix = u".corp.example"_s;
        report.routeType = u"suffix"_s;
        report.routeMatched = true;
        report.status = KorvanePathProfileStatus{
            true, u"Running"_s,
            KorvanePathSelfNode{u"mac-work"_s, u"mac-work.corp-tailnet.ts.net."_s,
                                {u"100.101.102.103"_s, u"fd7a:115c:a1e0:ab12:4843:cd96:6258:b240"_s}, true}};
        report.http = KorvaneHTTPReport{true, report.target, u"HEAD"_s, u"200 OK"_s, 200,
                                        u"text/html; charset=utf-8"_s, 182, 170, 0, 0, {}};
        report.recommendations = {u"The path uses a DERP relay; allow UDP 41641 for a direct path."_s};
        world.harness.api->diagnoseEndpoint.result = report;
        world.store().setDiagnosticTarget(report.target);
        QCoro::waitFor(world.store().diagnoseAsync());
        world.diagnostics.present(world.store());
        return Opened{world.diagnostics.panel(),
                      KorvaneDiagnosticsModalView::panelSize,
                      {u"diagnosticsPanel.close"_s, u"diagnosticsPanel.copy"_s},
                      {u"diagnostics.run"_s, u"diagnostics.clear"_s}};
    });
    QTest::newRow("new-connection wizard, form") << Opener([](World& world) {
        world.newProfile.present(world.store());
        return Opened{world.newProfile.panel(),
                      KorvaneNewProfileStage::form().size(),
                      {u"newProfile.continue"_s, u"newProfile.cancel"_s},
                      {u"newProfile.matchRoot"_s, u"newProfile.acceptRoutes"_s, u"newProfile.backend:tsnet"_s,
                       u"newProfile.backend:tailscaled"_s}};
    });
    QTest::newRow("new-connection wizard, restarting")
        << Opener([=](World& world) { return wizard(world, KorvaneNewProfileStage::restarting(), {}); });
    QTest::newRow("new-connection wizard, approval") << Opener([=](World& world) {
        return wizard(world, KorvaneNewProfileStage::approve(loginPrompt()),
                      {u"loginApproval.open"_s, u"loginApproval.cancel"_s});
    });
    QTest::newRow("new-connection wizard, router restart failed") << Opener([=](World& world) {
        return wizard(world,
                      KorvaneNewProfileStage::loginPending(
                          u"work"_s, u"The Korvane service did not answer in time; the change may have been applied."_s),
                      {u"newProfile.loginPending.close"_s, u"newProfile.loginPending.confirm"_s});
    });
    QTest::newRow("new-connection wizard, creation failed") << Opener([=](World& world) {
        return wizard(world, KorvaneNewProfileStage::failed(u"Profile \u201Cwork\u201D already exists."_s),
                      {u"newProfile.failed.close"_s, u"newProfile.failed.confirm"_s});
    });
    QTest::newRow("login approval") << Opener([](World& world) {
        world.login.present(world.store(), loginPrompt());
        return Opened{world.login.panel(),
                      {KorvaneLoginApprovalContent::cardWidth, 0},
                      {},
                      {u"loginApproval.open"_s, u"loginApproval.cancel"_s}};
    });
    QTest::newRow("delete profile") << Opener([](World& world) {
        auto* sheet = new KorvaneDeleteProfileConfirmationModalView(world.store(), World::profiles().last(), {},
                                                                    world.sheetHost());
        sheet->open();
        return Opened{sheet,
                      {KorvaneDeleteProfileConfirmationModalView::sheetWidth, 0},
                      {u"deleteProfile.confirm"_s, u"deleteProfile.cancel"_s},
                      {u"deleteProfile.chip"_s}};
    });
    QTest::newRow("tunnel editor") << Opener([](World& world) {
        auto* sheet = new KorvaneTunnelEditorSheet(&world.store(), longestTunnelDraft(), world.sheetHost());
        sheet->open();
        return Opened{sheet,
                      {KorvaneTunnelEditorSheet::sheetWidth, 0},
                      {},
                      {u"tunnelEditor.primary"_s, u"tunnelEditor.cancel"_s}};
    });
    QTest::newRow("publication editor") << Opener(openPublicationEditor);
    QTest::newRow("make reachable") << Opener(openMakeReachable);
    QTest::newRow("publication editor's delete question") << Opener([](World& world) {
        QCoro::waitFor(world.store().refresh());
        KorvanePublicationDraft draft;
        draft.profile = u"work"_s;
        draft.name = u"documentation-preview-server"_s;
        draft.originalName = draft.name;
        auto* sheet = new KorvanePublicationEditorSheet(world.store(), draft, {}, {}, world.sheetHost());
        sheet->open();
        sheet->requestDelete();
        return openedQuestion(sheet->deleteDialog());
    });
    QTest::newRow("publication editor's discard question") << Opener(openPublicationDiscardQuestion);
    QTest::newRow("tunnel delete question") << Opener([](World& world) {
        auto* page = new KorvaneTunnelsPageView(&world.store(), world.sheetHost());
        page->confirmDelete(World::tunnels().first());
        return openedQuestion(page->deleteConfirmation());
    });
    QTest::newRow("publication delete question") << Opener([](World& world) {
        QCoro::waitFor(world.store().refresh());
        auto* page = new KorvanePublicationsPageView(world.store(), world.sheetHost());
        page->askToDelete(World::publications().first().name);
        return openedQuestion(page->deleteDialog());
    });
    QTest::newRow("wizard's discard question") << Opener([](World& world) {
        world.newProfile.present(world.store());
        if (auto* name = world.newProfile.panel()->findChild<KorvaneFormField*>(u"newProfile.name"_s))
            QTest::keyClicks(name->editor(), u"docs"_s);
        world.newProfile.askBeforeQuitting([] { });
        return openedQuestion(world.newProfile.discardQuestion());
    });
    QTest::newRow("settings window's discard question") << Opener([](World& world) {
        const Opened settings = openSettings(world, KorvaneSettingsSelection::profile(u"work"_s), {}, {});
        auto* field = settings.window ? settings.window->findChild<KorvaneFormField*>(u"profileEditor:displayName"_s)
                                      : nullptr;
        if (!field || !QTest::qWaitFor([&] { return field->editor()->isEnabled(); }))
            return Opened{};
        QTest::keyClicks(field->editor(), u" and more"_s);
        world.settings->view()->askBeforeQuitting([] { });
        return openedQuestion(world.settings->view()->findChild<QMessageBox*>(u"settings.discardDialog"_s));
    });
    QTest::newRow("updates alert") << Opener([](World& world) {
        auto* updater = new KorvaneUpdaterController(world.sheetHost());
        updater->checkForUpdates();
        return openedQuestion(updater->alert());
    });
}

// Every panel, sheet and question box keeps its own width where the screen has room for it, and
// is laid out in the screen's width where it has not: its texts wrap, and nothing scrolls
// sideways or lies past its right edge. Every button lies whole on the screen: those of a bar that
// stays in sight as the window opens, the others a scroll up or down away.
void TestKorvaneWindowSizes::panelsFitTheScreensWidth()
{
    QFETCH(Opener, open);
    korvaneKeepKeyboardPlace();
    World world;
    const Opened opened = open(world);
    QVERIFY(opened.window);
    QWidget* window = opened.window;
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), korvaneTestWait(10000));
    QVERIFY(window->isWindow());
    // Wrapped texts learn their width, and layout requests travel up, over a few passes.
    for (int pass = 0; pass < 10; ++pass)
        QCoreApplication::processEvents();
    const QRect area = window->screen()->availableGeometry();
    const auto frameText = [&] {
        const QRect frame = window->frameGeometry();
        return u"frame %1,%2 %3x%4 in %5x%6"_s.arg(frame.x())
            .arg(frame.y())
            .arg(frame.width())
            .arg(frame.height())
            .arg(area.width())
            .arg(area.height());
    };
    QTRY_VERIFY2(area.contains(window->frameGeometry()), qPrintable(frameText()));
    // The control that takes the keyboard as the window opens is in sight.
    QTRY_VERIFY(window->isActiveWindow());
    QTRY_VERIFY2(QApplication::focusWidget() && wholeInSight(QApplication::focusWidget()),
                 qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : u"none"_s));
    // A body above its buttons scrolls only where the screen has made the window shorter.
    auto* parts = window->findChild<KorvaneBodyAndButtons*>();
    if (parts && window->frameGeometry().height() < area.height())
        QVERIFY(!parts->bodyArea()->verticalScrollBar()->isVisible());

    // Its own width where the screen has room for it (a panel that scrolls up and down as a whole
    // puts the scroll bar beside its content).
    const int frameWidth = window->frameGeometry().width() - window->width();
    const int scrollBar = window->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, window);
    if (opened.preferred.width() > 0 && opened.preferred.width() + frameWidth <= area.width())
        QVERIFY2(window->width() >= opened.preferred.width() && window->width() <= opened.preferred.width() + scrollBar,
                 qPrintable(u"%1 px wide, its own width is %2"_s.arg(window->width()).arg(opened.preferred.width())));

    // The appearance picker's strips of tiles scroll sideways on their own, under their chevrons.
    QList<const QScrollArea*> strips;
    for (const KorvaneAppearanceRow* row : window->findChildren<KorvaneAppearanceRow*>())
        strips.append(row->scrollArea());
    // Nothing scrolls sideways, and no content is wider than the area that shows it.
    for (const QAbstractScrollArea* scroll : window->findChildren<QAbstractScrollArea*>()) {
        if (!scroll->isVisibleTo(window))
            continue;
        QVERIFY2(!scroll->horizontalScrollBar()->isVisible(), qPrintable(scroll->objectName()));
        auto* shown = qobject_cast<const QScrollArea*>(scroll);
        if (!shown || !shown->widget() || strips.contains(shown))
            continue;
        QVERIFY2(shown->widget()->width() <= shown->viewport()->width()
                     && shown->widget()->minimumSizeHint().width() <= shown->viewport()->width(),
                 qPrintable(u"%1: %2 (needs %3) in %4"_s.arg(scroll->objectName())
                                .arg(shown->widget()->width())
                                .arg(shown->widget()->minimumSizeHint().width())
                                .arg(shown->viewport()->width())));
    }
    // No text is cut at a right edge: each lies inside the window's width and every frame around
    // it, and shows all of its words.
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(window) || label->width() == 0)
            continue;
        const int left = label->mapTo(window, QPoint(0, 0)).x();
        for (const QWidget* around = label->parentWidget(); around; around = around->parentWidget()) {
            const int aroundLeft = around->mapTo(window, QPoint(0, 0)).x();
            QVERIFY2(left >= aroundLeft && left + label->width() <= aroundLeft + around->width(),
                     qPrintable(u"\"%1\" at %2..%3, %4 at %5..%6"_s.arg(label->text())
                                    .arg(left)
                                    .arg(left + label->width())
                                    .arg(around->objectName())
                                    .arg(aroundLeft)
                                    .arg(aroundLeft + around->width())));
            if (around == window)
                break;
        }
        if (auto* text = qobject_cast<const KorvaneLabel*>(label))
            QVERIFY2(showsWholeText(text), qPrintable(u"\"%1\" shows \"%2\" in %3 px"_s.arg(text->plainText())
                                                          .arg(text->text())
                                                          .arg(text->width())));
    }

    const auto placeOf = [window](const QString& name, const QRect& whole) {
        return u"%1 at %2,%3 %4x%5 in %6x%7"_s.arg(name)
            .arg(whole.x())
            .arg(whole.y())
            .arg(whole.width())
            .arg(whole.height())
            .arg(window->width())
            .arg(window->height());
    };
    // The buttons of a bar that stays in sight are whole in the window as it opens.
    for (const QString& name : opened.inSight) {
        auto* button = window->findChild<QAbstractButton*>(name);
        QVERIFY2(button && button->isVisibleTo(window), qPrintable(name));
        const QRect whole(button->mapTo(window, QPoint(0, 0)), button->size());
        QVERIFY2(window->rect().contains(whole) && shownPart(button) == whole, qPrintable(placeOf(name, whole)));
    }
    // The others are brought whole into sight by scrolling up or down alone.
    for (const QString& name : opened.scrolledTo) {
        auto* button = window->findChild<QAbstractButton*>(name);
        QVERIFY2(button && button->isVisibleTo(window), qPrintable(name));
        for (QWidget* around = button->parentWidget(); around && around != window; around = around->parentWidget()) {
            if (auto* scroll = qobject_cast<QScrollArea*>(around)) {
                const int sideways = scroll->horizontalScrollBar()->value();
                scroll->ensureWidgetVisible(button, 0, 0);
                QCOMPARE(scroll->horizontalScrollBar()->value(), sideways);
            }
        }
        const QRect whole(button->mapTo(window, QPoint(0, 0)), button->size());
        QVERIFY2(window->rect().contains(whole) && shownPart(button) == whole, qPrintable(placeOf(name, whole)));
    }
}

namespace {

// `window` as a screen at `scale` shows it: a picture in that screen's device pixels.
QImage pictureAt(QWidget* window, qreal scale)
{
    QImage picture(window->size() * scale, QImage::Format_ARGB32);
    picture.setDevicePixelRatio(scale);
    picture.fill(Qt::transparent);
    window->render(&picture);
    return picture;
}

// The device pixels that show the logical ones from `from` to `to` at `scale`: those whose centres
// lie between the two.
struct DeviceSpan {
    int first;
    int last;
};

DeviceSpan deviceSpan(qreal from, qreal to, qreal scale)
{
    return {int(std::floor(from * scale - 0.5)) + 1, int(std::ceil(to * scale - 0.5)) - 1};
}

int colourDistance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                     std::abs(qAlpha(a) - qAlpha(b))});
}

// The colour the inside of `box` shows: the most common along the line of pixels 5 px in from its
// edges, where neither its outline (nor a focus mark over it) nor, mostly, its text reaches.
QRgb insideColour(const QImage& picture, const QRect& box)
{
    const qreal scale = picture.devicePixelRatio();
    const int inset = std::min(5, (std::min(box.width(), box.height()) - 1) / 2);
    const QRect ring = box.adjusted(inset, inset, -inset, -inset);
    const DeviceSpan xs = deviceSpan(ring.left(), ring.right() + 1, scale);
    const DeviceSpan ys = deviceSpan(ring.top(), ring.bottom() + 1, scale);
    const int left = deviceSpan(ring.left(), ring.left() + 1, scale).first;
    const int right = deviceSpan(ring.right(), ring.right() + 1, scale).last;
    const int top = deviceSpan(ring.top(), ring.top() + 1, scale).first;
    const int bottom = deviceSpan(ring.bottom(), ring.bottom() + 1, scale).last;
    QHash<QRgb, int> counts;
    for (int x = xs.first; x <= xs.last; ++x) {
        ++counts[picture.pixel(x, top)];
        ++counts[picture.pixel(x, bottom)];
    }
    for (int y = ys.first; y <= ys.last; ++y) {
        ++counts[picture.pixel(left, y)];
        ++counts[picture.pixel(right, y)];
    }
    QRgb common = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            common = it.key();
        }
    }
    return common;
}

// Where the picture shows no outline along the edges of `box` (a rectangle of the window the
// picture was taken of): each side where, somewhere between its last `corner` pixels at either
// end, none of the device pixels of the box's outermost pixel differs both from the box's inside
// colour and from what lies just outside the box there. An antialiased outline, however faint,
// differs from both. Empty when all four sides are whole.
QStringList missingSides(const QImage& picture, const QRect& box, int corner)
{
    const qreal scale = picture.devicePixelRatio();
    const QRgb inside = insideColour(picture, box);
    const DeviceSpan columns = deviceSpan(box.left() + corner, box.right() + 1 - corner, scale);
    const DeviceSpan rows = deviceSpan(box.top() + corner, box.bottom() + 1 - corner, scale);
    struct Edge {
        const char* side;
        int line;
        // Towards the outside: -1 on the left and top, 1 on the right and bottom.
        int out;
        bool vertical;
    };
    const Edge edges[] = {{"left", box.left(), -1, true},
                          {"top", box.top(), -1, false},
                          {"right", box.right(), 1, true},
                          {"bottom", box.bottom(), 1, false}};
    QStringList missing;
    for (const Edge& edge : edges) {
        const DeviceSpan across = deviceSpan(edge.line, edge.line + 1, scale);
        const DeviceSpan beyond = deviceSpan(edge.line + edge.out, edge.line + edge.out + 1, scale);
        const int outside = edge.out < 0 ? beyond.last : beyond.first;
        const DeviceSpan along = edge.vertical ? rows : columns;
        const auto at = [&](int acrossPixel, int alongPixel) {
            return edge.vertical ? picture.pixel(acrossPixel, alongPixel) : picture.pixel(alongPixel, acrossPixel);
        };
        for (int position = along.first; position <= along.last; ++position) {
            const QRgb around = picture.valid(edge.vertical ? QPoint(outside, position) : QPoint(position, outside))
                                    ? at(outside, position)
                                    : inside;
            bool drawn = false;
            for (int pixel = across.first; pixel <= across.last && !drawn; ++pixel) {
                const QRgb shown = at(pixel, position);
                drawn = colourDistance(shown, inside) >= 2 && colourDistance(shown, around) >= 2;
            }
            if (!drawn) {
                missing.append(u"%1 (from %2 %3)"_s.arg(QString::fromLatin1(edge.side),
                                                        edge.vertical ? u"y"_s : u"x"_s)
                                   .arg(qFloor(position / scale)));
                break;
            }
        }
    }
    return missing;
}

// The text fields of `window` drawn with a frame: single-line fields, and text areas (scroll areas)
// with a frame.
QList<QWidget*> framedFields(QWidget* window)
{
    QList<QWidget*> fields;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window))
            continue;
        const auto* line = qobject_cast<const QLineEdit*>(widget);
        const auto* area = qobject_cast<const QAbstractScrollArea*>(widget);
        if ((line && line->hasFrame()) || (area && area->frameShape() != QFrame::NoFrame && area->frameWidth() > 0))
            fields.append(widget);
    }
    return fields;
}

// The user turns the wheel over the area that scrolls `widget`, towards it, until the whole of it
// shows (or the area goes no further).
void wheelIntoSight(QWidget* widget)
{
    QScrollArea* area = nullptr;
    for (QWidget* around = widget->parentWidget(); around && !area; around = around->parentWidget())
        area = qobject_cast<QScrollArea*>(around);
    if (!area)
        return;
    QScrollBar* bar = area->verticalScrollBar();
    QWidget* viewport = area->viewport();
    const QPointF at = viewport->rect().center();
    for (int turn = 0; turn < 100 && !wholeInSight(widget); ++turn) {
        const bool down = widget->mapTo(viewport, QPoint(0, 0)).y() > 0;
        const int before = bar->value();
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, down ? -120 : 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        if (bar->value() == before)
            break;
    }
}

} // namespace

void TestKorvaneWindowSizes::framedFieldsDrawnWhole_data()
{
    QTest::addColumn<Opener>("open");
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<bool>("dark");
    // Whether the view shows a text area of several lines besides its single-line fields.
    QTest::addColumn<bool>("textArea");

    struct View {
        const char* name;
        Opener open;
        bool textArea;
    };
    const auto page = [](KorvaneSettingsSelection selection) {
        return Opener([selection](World& world) { return openSettings(world, selection, {}, {}); });
    };
    const View views[] = {
        {"profile editor", page(KorvaneSettingsSelection::profile(u"work"_s)), true},
        {"Settings page", page(KorvaneSettingsSelection::settings()), false},
        {"Feedback page", page(KorvaneSettingsSelection::feedback()), true},
        {"new-connection wizard", Opener([](World& world) {
             world.newProfile.present(world.store());
             return Opened{world.newProfile.panel(), {}, {}, {}};
         }),
         true},
        {"tunnel editor", Opener([](World& world) {
             auto* sheet = new KorvaneTunnelEditorSheet(&world.store(), longestTunnelDraft(), world.sheetHost());
             sheet->open();
             return Opened{sheet, {}, {}, {}};
         }),
         false},
        {"publication editor", Opener(openPublicationEditor), false},
    };
    for (const View& view : views) {
        for (const qreal scale : {1.0, 1.25, 1.5, 1.75}) {
            for (const bool dark : {false, true})
                QTest::addRow("%s, %d %%, %s", view.name, qRound(scale * 100), dark ? "dark" : "light")
                    << view.open << scale << dark << view.textArea;
        }
    }
}

// At 100 %, 125 %, 150 % and 175 %, every framed text field of a window is drawn with its outline
// on all four sides: the device pixels of its outermost pixel show the outline, wherever the field
// stands (at 150 %, a field at an odd place starts in the middle of a device pixel).
void TestKorvaneWindowSizes::framedFieldsDrawnWhole()
{
    QFETCH(Opener, open);
    QFETCH(qreal, scale);
    QFETCH(bool, dark);
    QFETCH(bool, textArea);
    const QPalette palette = QApplication::palette();
    QApplication::setPalette(dark ? KorvaneLook::darkPalette() : KorvaneLook::lightPalette());
    // The control that has the keyboard is marked, as in the application.
    KorvaneLook::showFocus();
    const auto restore = qScopeGuard([palette] {
        KorvaneLook::showFocus(false);
        QApplication::setPalette(palette);
    });
    World world;
    const Opened opened = open(world);
    QVERIFY(opened.window);
    QWidget* window = opened.window;
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), korvaneTestWait(10000));
    // Wrapped texts learn their width, and layout requests travel up, over a few passes.
    for (int pass = 0; pass < 10; ++pass)
        QCoreApplication::processEvents();

    const QList<QWidget*> fields = framedFields(window);
    QVERIFY(!fields.isEmpty());
    if (textArea)
        QVERIFY(std::any_of(fields.cbegin(), fields.cend(),
                            [](const QWidget* field) { return field->inherits("QAbstractScrollArea"); }));
    // A picture of the window as it stands, and more with the fields below the fold scrolled into
    // sight as the user scrolls, until each has been seen whole.
    QList<QWidget*> unseen = fields;
    QStringList broken;
    for (int picture = 0; picture < fields.size() && !unseen.isEmpty(); ++picture) {
        if (picture > 0) {
            wheelIntoSight(unseen.first());
            QCoreApplication::processEvents();
        }
        const QImage shown = pictureAt(window, scale);
        for (qsizetype at = unseen.size() - 1; at >= 0; --at) {
            const QWidget* field = unseen.at(at);
            if (!wholeInSight(field))
                continue;
            unseen.removeAt(at);
            const QRect box(field->mapTo(window, QPoint(0, 0)), field->size());
            // Past the rounded corners of a single-line field's outline.
            const QStringList missing = missingSides(shown, box, 4);
            if (!missing.isEmpty())
                broken.append(u"%1 in %2 at %3,%4 %5x%6 lacks its %7"_s
                                  .arg(QString::fromLatin1(field->metaObject()->className()),
                                       field->parentWidget()->objectName())
                                  .arg(box.x())
                                  .arg(box.y())
                                  .arg(box.width())
                                  .arg(box.height())
                                  .arg(missing.join(u", "_s)));
        }
    }
    for (const QWidget* field : std::as_const(unseen))
        broken.append(u"%1 in %2 is never whole in sight"_s.arg(QString::fromLatin1(field->metaObject()->className()),
                                                                 field->parentWidget()->objectName()));
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join(u"; "_s)));
}

void TestKorvaneWindowSizes::windowManagerGivesTheFittedSize_data()
{
    QTest::addColumn<bool>("fixed");
    QTest::addColumn<QSize>("size");
    // At 150 % the window manager sizes windows in steps of two device pixels, and 402 px are 603
    // device pixels; at 175 %, 403 and 404 px are 705 and 707.
    for (int width = 400; width <= 404; ++width) {
        for (const bool fixed : {false, true})
            QTest::addRow("%s %d x %d", fixed ? "fixed" : "at least", width, width - 100)
                << fixed << QSize(width, width - 100);
    }
}

// A window shown at the size its fit gives it (its fixed size, or its minimum) has that size on the
// screen at a fractional scale too, where the window manager sizes it in steps of whole device
// pixels: not a step less, a pixel smaller than its content.
void TestKorvaneWindowSizes::windowManagerGivesTheFittedSize()
{
    if (!onVirtualDisplay())
        QSKIP("asks the window manager of a private X server (tst_KorvaneWindowSizes_scale150, _scale175)");
    QFETCH(bool, fixed);
    QFETCH(QSize, size);
    QWidget window;
    window.resize(size);
    KorvaneScreenFit::attach(&window, fixed ? KorvaneScreenFit::Sizing::fixed : KorvaneScreenFit::Sizing::minimum,
                             size);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Framed: the window manager has taken in the size the window was mapped with.
    QTRY_VERIFY_WITH_TIMEOUT(!window.windowHandle()->frameMargins().isNull(), korvaneTestWait(10000));
    QTRY_COMPARE(serverSize(&window), size * window.devicePixelRatio());
    QTRY_COMPARE(window.size(), size);
}

void TestKorvaneWindowSizes::narrowestSettingsWindowScrollsNoSideways_data()
{
    settingsPagesFitTheWidth_data();
}

// The user makes the settings window as small as it goes, at a fractional scale: the window
// manager gives it its minimum size, and the page fills the window's width with nothing past its
// edge.
void TestKorvaneWindowSizes::narrowestSettingsWindowScrollsNoSideways()
{
    if (!onVirtualDisplay())
        QSKIP("resizes a window on a private X server (tst_KorvaneWindowSizes_scale150, _scale175)");
    QFETCH(KorvaneSettingsSelection, page);
    World world;
    const Opened opened = openSettings(world, page, {}, {});
    auto* window = qobject_cast<QScrollArea*>(opened.window.data());
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible() && !window->windowHandle()->frameMargins().isNull(),
                             korvaneTestWait(10000));
    const auto sizes = [&] {
        const QSize onServer = serverSize(window);
        return u"window %1 x %2 (%3 x %4 device pixels), minimum %5 x %6, page needs %7 in %8"_s
            .arg(window->width())
            .arg(window->height())
            .arg(onServer.width())
            .arg(onServer.height())
            .arg(window->minimumWidth())
            .arg(window->minimumHeight())
            .arg(window->widget()->minimumSizeHint().width())
            .arg(window->viewport()->width());
    };
    // Dragged smaller than its minimum, it stops there: the window manager makes it exactly as large
    // as its minimum (not a step of its device pixels less). A page that needs less once the window
    // is narrow lets the user go on, until the window rests at the least its content needs.
    QSize minimum;
    for (int drag = 0; drag < 5; ++drag) {
        // Layout requests travel up one level per pass of the event loop.
        for (int pass = 0; pass < 10; ++pass)
            QCoreApplication::processEvents();
        if (window->minimumSize() == minimum)
            break;
        minimum = window->minimumSize();
        window->resize(1, 1);
        // (The minimum may change meanwhile, as the page settles in a narrower width.)
        QTRY_VERIFY2_WITH_TIMEOUT(serverSize(window) == window->minimumSize() * window->devicePixelRatio(),
                                  qPrintable(sizes()), korvaneTestWait(10000));
    }
    QTRY_VERIFY2(window->size() == window->minimumSize(), qPrintable(sizes()));
    QTRY_COMPARE(window->widget()->width(), window->viewport()->width());
    QVERIFY2(!window->horizontalScrollBar()->isVisible(), qPrintable(sizes()));
}

// The test's own screen, on the offscreen platform: 1024 x 600 unless KORVANE_TEST_SCREEN says.
int main(int argc, char** argv)
{
    KorvaneTestHome home;
    if (onVirtualDisplay()) {
        KorvaneVirtualDisplay display;
        if (!display.isRunning())
            qFatal("Xvfb could not be started");
        display.useForQt();
        if (!display.startClient({"openbox", "--sm-disable"}))
            qFatal("openbox could not be started");
        qputenv("QT_SCALE_FACTOR", qEnvironmentVariable("KORVANE_TEST_SCALE", u"2"_s).toLatin1());
        QApplication app(argc, argv);
        // Windows shown before the window manager runs would be framed and placed by it later.
        if (!QTest::qWaitFor(windowManagerRuns, korvaneTestWait(30000)))
            qFatal("openbox did not come up");
        // It may miss a window mapped while it is still starting: a window it has framed tells
        // that it frames the rows' windows. One it has not framed is shown again.
        {
            QWidget probe;
            probe.resize(100, 60);
            const auto framed = [&probe] {
                return probe.windowHandle() && !probe.windowHandle()->frameMargins().isNull();
            };
            for (int shown = 0; shown < 15 && !framed(); ++shown) {
                probe.show();
                if (!QTest::qWaitFor(framed, korvaneTestWait(2000)))
                    probe.hide();
            }
            if (!framed())
                qFatal("openbox framed no window");
        }
        TestKorvaneWindowSizes tc;
        QTEST_SET_MAIN_SOURCE_PATH
        return QTest::qExec(&tc, argc, argv);
    }
    QByteArray size = qgetenv("KORVANE_TEST_SCREEN");
    if (size.isEmpty())
        size = "1024x600";
    const QList<QByteArray> sides = size.split('x');
    if (sides.size() != 2)
        qFatal("KORVANE_TEST_SCREEN must be WIDTHxHEIGHT");
    QTemporaryDir dir;
    const QString config = dir.filePath(u"screen.json"_s);
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write the screen configuration");
    file.write("{\"screens\": [{\"name\": \"test\", \"x\": 0, \"y\": 0, \"width\": " + sides[0] + ", \"height\": "
               + sides[1] + ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}");
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
    QApplication app(argc, argv);
    TestKorvaneWindowSizes tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_KorvaneWindowSizes.moc"
