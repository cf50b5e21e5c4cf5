// The settings window with each page it hosts so far.

#include "KorvaneGallery.h"
#include "KorvaneGalleryStore.h"

#include "KorvaneAppPreferences.h"
#include "KorvaneCommandLineInstall.h"
#include "KorvaneSettingsWindow.h"
#include "KorvaneStore.h"
#include "KorvaneStoreTestData.h"
#include "KorvaneUpdating.h"

#include <QCoro/QCoroTask>

#include <QApplication>
#include <QScrollArea>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

class GalleryUpdater final : public KorvaneUpdating {
public:
    bool isConfigured() const override { return false; }
    bool canCheckForUpdates() const override { return false; }
    void checkForUpdates() override { }
};

// What the window needs beside the store; it lives as long as the picture.
class WindowFixture final : public KorvaneGalleryStore {
public:
    GalleryUpdater updater;
    KorvanePresenters presenters;
    KorvaneCommandLineInstall install{std::make_shared<KorvaneCLICommandLineInstaller>(
        KorvaneBundleResources{}, nullptr, u"/nonexistent/korvane"_s)};

    QWidget* window(const KorvaneSettingsSelection& selection)
    {
        KorvaneSettingsPageContext context{store(), *harness().preferences, updater, presenters, nullptr, install, {}};
        auto* view = new KorvaneSettingsWindowView(context, KorvaneSettingsPages::standard(), selection);
        return adoptBy(view);
    }
};

void online(WindowFixture& fixture, const QStringList& profiles = {})
{
    QList<KorvaneProfile> list;
    for (const QString& name : profiles)
        list.append(KorvaneStoreTestData::profile(name, true));
    fixture.harness().api->serveOnline(list);
    QCoro::waitFor(fixture.store().refresh());
}

// The window's content in a frame of the window's own kind (it scrolls only what does not fit), as
// a screen of 1024 x 600 at twice the scale shows it: 512 x 300, less a panel of 24.
QWidget* onSmallScreen(QWidget* view)
{
    auto* window = new QScrollArea;
    window->setWidgetResizable(true);
    window->setFrameShape(QFrame::NoFrame);
    // As the window's own frame: not a Tab stop.
    window->setFocusPolicy(Qt::NoFocus);
    window->setWidget(view);
    return window;
}

// Online with the profile "work", two tunnels and two publications with long names, a route over
// an SSH bastion and errors.
void onlineWithLists(WindowFixture& fixture)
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
        u"orders"_s, u"error"_s, u"dial tcp 100.64.0.12:5432: connect: connection refused"_s);
    failed.profile = u"work"_s;
    failed.target = u"orders-database.corp.example-tailnet.ts.net:5432"_s;
    failed.listen = u"127.0.0.1:43300"_s;
    KorvanePublication docs = KorvaneStoreTestData::publication(u"documentation-preview-server"_s, u"running"_s);
    docs.profile = u"work"_s;
    docs.target = u"127.0.0.1:8080"_s;
    docs.tls = true;
    docs.port = 443;
    docs.address = u"https://documentation-preview-server.corp-example.ts.net"_s;
    docs.activeConns = 3;
    KorvanePublication api = KorvaneStoreTestData::publication(
        u"api"_s, u"error"_s, u"listen tcp 100.101.7.12:443: bind: address already in use by another service"_s);
    api.profile = u"work"_s;
    api.target = u"127.0.0.1:3000"_s;
    fixture.harness().api->serveOnline({KorvaneStoreTestData::profile(u"work"_s, true)}, {ssh, failed}, {docs, api});
    QCoro::waitFor(fixture.store().refresh());
}

void registerSettingsWindow()
{
    using KorvaneGallery::add;
    for (const auto& [state, page] :
         {std::pair{u"small-screen-scale-2-tunnels"_s, KorvaneSettingsSelection::tunnels()},
          std::pair{u"small-screen-scale-2-publications"_s, KorvaneSettingsSelection::publications()}}) {
        add({u"settings/window"_s, state, {512, 276}, [page] {
                 auto* fixture = new WindowFixture;
                 onlineWithLists(*fixture);
                 return onSmallScreen(fixture->window(page));
             }});
    }
    for (const auto& [state, page] :
         {std::pair{u"small-screen-scale-2-profile"_s, KorvaneSettingsSelection::profile(u"work"_s)},
          std::pair{u"small-screen-scale-2-settings"_s, KorvaneSettingsSelection::settings()},
          std::pair{u"small-screen-scale-2-about"_s, KorvaneSettingsSelection::about()}}) {
        add({u"settings/window"_s, state, {512, 276}, [page] {
                 auto* fixture = new WindowFixture;
                 online(*fixture, {u"work"_s});
                 if (page.kind() == KorvaneSettingsSelection::Kind::profile)
                     fixture->store().editors().editProfile(page.profileName());
                 return onSmallScreen(fixture->window(page));
             }});
    }
    add({u"settings/window"_s, u"no-profile"_s, {1180, 760}, [] {
             auto* fixture = new WindowFixture;
             online(*fixture);
             return fixture->window(KorvaneSettingsSelection::profiles());
         }});
    // The profiles answered HTML: no "Add Profile" and no first-profile offer, the sentence instead.
    add({u"settings/window"_s, u"no-profile-unread"_s, {1180, 760}, [] {
             auto* fixture = new WindowFixture;
             fixture->harness().api->serveOnline({});
             fixture->harness().api->profiles.result =
                 std::unexpected(KorvaneAPIFailure::decoding({u"[json.exception.parse_error.101] parse error"_s}));
             QCoro::waitFor(fixture->store().refresh());
             return fixture->window(KorvaneSettingsSelection::profiles());
         }});
    add({u"settings/window"_s, u"tunnels-page"_s, {1180, 760}, [] {
             auto* fixture = new WindowFixture;
             online(*fixture, {u"work"_s});
             return fixture->window(KorvaneSettingsSelection::tunnels());
         }});
    // The keyboard on the sidebar, its one stop of Tab: the entry shown carries the focus mark.
    add({u"settings/window"_s, u"tunnels-page-sidebar-focused"_s, {1180, 760}, [] {
             auto* fixture = new WindowFixture;
             online(*fixture, {u"work"_s});
             QWidget* window = fixture->window(KorvaneSettingsSelection::tunnels());
             auto* view = window->findChild<KorvaneSettingsWindowView*>();
             if (!view)
                 view = qobject_cast<KorvaneSettingsWindowView*>(window);
             // Once the window's first refresh has ended and its page has taken the keyboard.
             auto* poll = new QTimer(window);
             poll->setInterval(0);
             QObject::connect(poll, &QTimer::timeout, window, [view, poll] {
                 if (!view || !view->hasAppeared())
                     return;
                 poll->stop();
                 auto* entry = view->findChild<QWidget*>(u"settings.sidebar:tunnels"_s);
                 // Offscreen and never on the screen, the window is made active by hand.
                 QApplication::setActiveWindow(entry->window());
                 entry->setFocus(Qt::BacktabFocusReason);
             });
             poll->start();
             return window;
         }});
    add({u"settings/window"_s, u"settings-page"_s, {1180, 760}, [] {
             auto* fixture = new WindowFixture;
             online(*fixture, {u"work"_s});
             return fixture->window(KorvaneSettingsSelection::settings());
         }});
    add({u"settings/window"_s, u"settings-page-long-message"_s, {1180, 760}, [] {
             auto* fixture = new WindowFixture;
             online(*fixture, {u"work"_s});
             KorvaneStoreTestAccess::setLastActionMessage(
                 fixture->store(), u"Router restart failed: the Korvane service did not answer within 20 seconds. "
                                   u"Your settings are saved and apply on the next start; restart the service from "
                                   u"the menu, or quit and open Korvane again, then check the activity log."_s);
             return fixture->window(KorvaneSettingsSelection::settings());
         }});
    add({u"settings/window"_s, u"settings-page-edited"_s, {1180, 760}, [] {
             auto* fixture = new WindowFixture;
             online(*fixture, {u"work"_s});
             KorvaneRouterSettingsDraft draft = fixture->store().editors().routerDraft();
             draft.httpProxy = u"127.0.0.1:18081"_s;
             fixture->store().editors().setRouterDraft(draft);
             return fixture->window(KorvaneSettingsSelection::settings());
         }});
    // The HTTP proxy edited; another client then changed the SOCKS5 proxy and the PAC server,
    // which the form now shows and names.
    add({u"settings/window"_s, u"settings-page-changed-elsewhere"_s, {1180, 760}, [] {
             auto* fixture = new WindowFixture;
             online(*fixture, {u"work"_s});
             KorvaneRouterSettingsDraft draft = fixture->store().editors().routerDraft();
             draft.httpProxy = u"127.0.0.1:18081"_s;
             fixture->store().editors().setRouterDraft(draft);
             KorvaneEditableConfig document = *fixture->store().editableConfig();
             document.router.socks5Proxy = u"127.0.0.1:18082"_s;
             document.router.pacListen = u"127.0.0.1:18090"_s;
             fixture->harness().api->editableConfig.result = document;
             QCoro::waitFor(fixture->store().refresh());
             return fixture->window(KorvaneSettingsSelection::settings());
         }});
    // Another program answers on the service's address: the row names its own button.
    add({u"settings/window"_s, u"settings-page-address-taken"_s, {1180, 760}, [] {
             auto* fixture = new WindowFixture;
             // Our service exits on launch, and what answers in its place sends pages of its own.
             KorvaneStoreFakes::Harness& harness = fixture->harness();
             harness.runtime->launchRuns = false;
             harness.runtime->launchExitStatus = 1;
             harness.api->profiles.result = std::unexpected(KorvaneAPIFailure::badServerResponse());
             fixture->store().start();
             harness.advance(std::chrono::seconds(1));
             return fixture->window(KorvaneSettingsSelection::settings());
         }});
    // A router restart under way, begun while the service was down: the row stays and says so.
    add({u"settings/window"_s, u"settings-page-restarting"_s, {1180, 760}, [] {
             auto* fixture = new WindowFixture;
             KorvaneStoreTestAccess::setServiceState(fixture->store(), KorvaneServiceState::starting());
             KorvaneStoreTestAccess::setIsRestartingRouter(fixture->store(), true);
             KorvaneStoreTestAccess::setLastActionMessage(fixture->store(), u"Restarting router..."_s);
             return fixture->window(KorvaneSettingsSelection::settings());
         }});
    add({u"settings/window"_s, u"settings-page-offline-edited"_s, {1180, 760}, [] {
             auto* fixture = new WindowFixture;
             // The window's first refresh finds no service.
             fixture->harness().api->healthy = false;
             fixture->harness().preferences->setLastError(u"Could not write the autostart entry: permission denied."_s);
             KorvaneRouterSettingsDraft draft = fixture->store().editors().routerDraft();
             draft.httpProxy = u"127.0.0.1:18081"_s;
             fixture->store().editors().setRouterDraft(draft);
             fixture->store().autoProxy().applyPreference();
             return fixture->window(KorvaneSettingsSelection::settings());
         }});
}

} // namespace

KORVANE_GALLERY_REGISTRATION(registerSettingsWindow);
