// The diagnostics, activity-log, feedback and About pages, and the "Diagnose route" panel.

#include "KorvaneGallery.h"
#include "KorvaneGalleryStore.h"

#include "KorvaneAboutView.h"
#include "KorvaneActivityLogView.h"
#include "KorvaneDiagnosticsModalView.h"
#include "KorvaneDiagnosticsWidgets.h"
#include "KorvaneDiagnosticsPageView.h"
#include "KorvaneCommandLineInstall.h"
#include "KorvaneFeedbackView.h"
#include "KorvaneSettingsWindow.h"
#include "KorvaneProminentButton.h"
#include "KorvaneStore.h"
#include "KorvaneStoreTestData.h"
#include "KorvaneUpdating.h"

#include <QCoro/QCoroTask>

#include <QLineEdit>
#include <QPlainTextEdit>

using namespace Qt::StringLiterals;

namespace {

// Answers the updater questions with constants: updating is not configured, a check may still be
// asked for, and asking does nothing. It keeps no state, so each fixture can own one without
// affecting another. GalleryDiagnosticsWindow holds one as a member; the About page state
// allocates its own.
class GalleryDiagnosticsUpdater final : public KorvaneUpdating {
public:
    bool isConfigured() const override { return false; }
    bool canCheckForUpdates() const override { return true; }
    void checkForUpdates() override { }
};

// A report of a host that "work" owns through its DNS suffix, with every part present.
KorvanePathReport galleryRoutedReport()
{
    KorvanePathReport report;
    report.profile = u"work"_s;
    report.profileBackend = u"tsnet"_s;
    report.target = u"https://grafana.corp.example/d/home"_s;
    report.host = u"grafana.corp.example"_s;
    // The suffix must fit the host above: "grafana.corp.example" ends in ".corp.example", which is
    // what the "suffix" route type and the match below claim. Change one and the others have to
    // follow.
    report.ruleSuffix = u".corp.example"_s;
    report.routeType = u"suffix"_s;
    report.routeMatched = true;
    report.profileHTTPProxy = u"127.0.0.1:43110"_s;
    report.profileSOCKS5Proxy = u"127.0.0.1:43111"_s;
    report.profileUDPPort = 43400;
    report.routerHTTPProxy = u"127.0.0.1:43100"_s;
    report.status = KorvanePathProfileStatus{
        true, u"Running"_s,
        KorvanePathSelfNode{u"mac-work"_s, u"mac-work.corp-tailnet.ts.net."_s, {u"100.101.102.103"_s, u"fd7a:115c:a1e0::1"_s}, true}};
    report.dns = KorvaneDNSReport{true, u"work"_s, report.host, u"ip4"_s, {u"100.64.0.7"_s, u"100.64.0.8"_s}, {}};
    report.ping = KorvanePingReport{true, u"100.64.0.7"_s, false, true, false, {}, u"41ms"_s};
    report.http = KorvaneHTTPReport{true, report.target, u"HEAD"_s, u"200 OK"_s, 200, u"text/html; charset=utf-8"_s, 182, 170, 0, 0, {}};
    // Set although its second part is empty: a present but bare netcheck differs from the absent
    // one that galleryProfileDownReport() leaves.
    report.netcheck = KorvaneNetcheckReport{true, {}};
    report.recommendations = {u"The path uses a DERP relay."_s, u"Allow UDP 41641 for a direct path."_s};
    return report;
}

// The routed report while "work" waits for a login: the route matched, the profile is down.
KorvanePathReport galleryProfileDownReport()
{
    // Starting from the full report keeps the target, host, matched rule and proxies identical, so
    // the two pictures differ just by what the login state changes. A field added to
    // galleryRoutedReport() carries over here unless it is overwritten below.
    KorvanePathReport report = galleryRoutedReport();
    // The status itself is present; its node is not, because a profile waiting for a login has no
    // addresses to show.
    report.status = KorvanePathProfileStatus{false, u"NeedsLogin"_s, std::nullopt};
    // DNS and HTTP stay in the report as failed checks carrying the same message, while ping and
    // netcheck are removed altogether. The page thus meets both kinds of missing result: tried and
    // failed, and never reported.
    report.dns = KorvaneDNSReport{false, u"work"_s, report.host, u"ip4"_s, {}, u"profile \"work\" is not connected (NeedsLogin)"_s};
    report.ping.reset();
    report.http = KorvaneHTTPReport{false, report.target, u"HEAD"_s, {}, 0, {}, 0, 0, 0, 0, u"profile \"work\" is not connected (NeedsLogin)"_s};
    report.netcheck.reset();
    // Replaces the whole list. Appending would leave the relay and UDP advice of the routed report
    // beside a profile that is down.
    report.recommendations = {u"Log in to work."_s};
    return report;
}

// A report for a host without an owner. Profile, rule and the results of the checks are left at
// their defaults. The target has no scheme, so target and host are the same text, unlike in the
// routed report.
KorvanePathReport galleryDeniedReport()
{
    KorvanePathReport report;
    report.target = u"intranet.example.org"_s;
    report.host = u"intranet.example.org"_s;
    report.routerHTTPProxy = u"127.0.0.1:43100"_s;
    report.recommendations = {u"No profile owns intranet.example.org. Add its tailnet suffix to a profile, or check the spelling."_s};
    return report;
}

// Drives the store through a real diagnosis instead of planting a report in it. The answer and the
// target are set first because the diagnosis started last needs both. The answer may be a report
// or a failure, as the "service-down" state shows.
void galleryRunDiagnostic(KorvaneGalleryStore& fixture, const QString& target, KorvaneAPIResult<KorvanePathReport> answer)
{
    fixture.harness().api->diagnoseEndpoint.result = std::move(answer);
    fixture.store().setDiagnosticTarget(target);
    // Runs the event loop until the diagnosis has finished, so callers can build their view on a
    // settled store rather than in the middle of a run.
    QCoro::waitFor(fixture.store().diagnoseAsync());
}

// Brings the store online with two running profiles and one waiting for a login. Their names are
// the ones galleryFillLog() writes lines for, so states that need both call this first and the log
// then refers to profiles the store knows.
void galleryOnline(KorvaneGalleryStore& fixture)
{
    QList<KorvaneProfile> profiles;
    KorvaneProfile work = KorvaneStoreTestData::profile(u"work"_s, true, u"Running"_s, u"Work"_s);
    work.color = u"green"_s;
    KorvaneProfile lab = KorvaneStoreTestData::profile(u"lab"_s, true, u"Running"_s, u"Lab"_s);
    lab.color = u"purple"_s;
    KorvaneProfile home = KorvaneStoreTestData::profile(u"home"_s, false, u"NeedsLogin"_s, u"Home Tailnet"_s);
    home.color = u"blue"_s;
    profiles << work << lab << home;
    // The profiles must be in place before the refresh, which is what carries them from the
    // service into the store.
    fixture.harness().api->serveOnline(profiles);
    QCoro::waitFor(fixture.store().refresh());
}

// `count` lines of the kinds the history holds, spread over the profiles and the application.
void galleryFillLog(KorvaneGalleryStore& fixture, int count)
{
    const QStringList profiles{u"work"_s, u"lab"_s, u"home"_s};
    for (int i = 0; i < count; ++i) {
        KorvaneLogFields fields;
        QString line;
        // Six kinds of line in rotation, so the mix depends on `count` alone and is the same on
        // each run. With 6 there is one of each; 500 gives 83 full rounds and then the first two
        // kinds again.
        switch (i % 6) {
        case 0:
            // The duration varies between 40 and 56 so that repeated lines are not identical: i =
            // 0 gives 40, i = 6 gives 46, i = 12 gives 52 and i = 18 wraps round to 41.
            line = u"[APP] refresh completed: profiles=3 tunnels=1 publications=1 duration_ms="_s + QString::number(40 + i % 17);
            break;
        case 1:
            fields.profileName = profiles[i % 3];
            line = u"[GUI] profile="_s + profiles[i % 3] + u" backend state Running, peers online 4"_s;
            break;
        case 2:
            // The text mentions work, but fields.profileName stays unset. Cases 1, 3 and the
            // default set it; here and in cases 0 and 4 the name is not passed along with the
            // line.
            line = u"[Router] CONNECT grafana.corp.example:443 via profile=work status=200 duration_ms=182"_s;
            break;
        case 3:
            fields.profileName = profiles[(i + 1) % 3];
            line = u"["_s + profiles[(i + 1) % 3] + u"] testing route for https://mac-"_s + profiles[(i + 1) % 3]
                + u".corp-tailnet.ts.net"_s;
            break;
        case 4:
            // By far the longest of the six kinds, which makes the log page deal with a line wider
            // than its column.
            line = u"[PAC] system proxy points at http://127.0.0.1:43180/proxy.pac on every active network service, "
                   u"so browsers route tailnet hosts through Korvane while everything else goes direct"_s;
            break;
        default:
            // Reached when i % 6 is 5, so 12 lines contain two of these, at i = 5 and i = 11. The
            // level is part of the text and is not passed in the fields.
            fields.profileName = u"home"_s;
            line = u"[home] login needed: open the approval link to sign this device in level=warn"_s;
            break;
        }
        fixture.store().appendLog(line, fields);
    }
}

// The settings window around one of these pages, as the application shows it.
class GalleryDiagnosticsWindow final : public KorvaneGalleryStore {
public:
    // These are members and not locals of window() because the settings window goes on existing
    // after that call returns, and they have to last as long as the fixture.
    GalleryDiagnosticsUpdater updater;
    KorvanePresenters presenters;
    // The path lies under /nonexistent, so what the page shows does not depend on a command
    // installed on the machine drawing the pictures.
    KorvaneCommandLineInstall install{std::make_shared<KorvaneCLICommandLineInstaller>(
        KorvaneBundleResources{}, nullptr, u"/nonexistent/korvane"_s)};

    // Call it after the store has been filled: the callers go online, add log lines or a
    // diagnosis, and only then ask for the window with the wanted page selected.
    QWidget* window(const KorvaneSettingsSelection& selection)
    {
        KorvaneSettingsPageContext context{store(), *harness().preferences, updater, presenters, nullptr, install, {}};
        return adoptBy(new KorvaneSettingsWindowView(context, KorvaneSettingsPages::standard(), selection));
    }
};

// Pairs each picture's group, state name and size with a lambda that builds the widget when
// called. Each lambda creates its own fixture, so nothing set for one state reaches another. The
// order inside them matters: set the harness answers, bring the store to its state, build the
// view, then hand it to adoptBy().
void registerDiagnosticsViews()
{
    using KorvaneGallery::add;

    add({u"settings/window"_s, u"logs-page"_s, {1180, 760}, [] {
             auto* fixture = new GalleryDiagnosticsWindow;
             galleryOnline(*fixture);
             galleryFillLog(*fixture, 500);
             return fixture->window(KorvaneSettingsSelection::logs());
         }});
    add({u"settings/window"_s, u"diagnostics-page"_s, {1180, 760}, [] {
             auto* fixture = new GalleryDiagnosticsWindow;
             galleryOnline(*fixture);
             galleryRunDiagnostic(*fixture, u"https://grafana.corp.example/d/home"_s, galleryRoutedReport());
             return fixture->window(KorvaneSettingsSelection::diagnostics());
         }});

    // The Feedback page in its window with a message typed: Send is the page's default.
    add({u"settings/window"_s, u"feedback-page"_s, {1180, 760}, [] {
             auto* fixture = new GalleryDiagnosticsWindow;
             galleryOnline(*fixture);
             QWidget* window = fixture->window(KorvaneSettingsSelection::feedback());
             // The window creates the page itself, so the view has to be looked up. findChild()
             // gives null when there is none, and the window is then returned without a message.
             if (auto* feedback = window->findChild<KorvaneFeedbackView*>())
                 feedback->messageEditor()->setPlainText(u"The tray icon pulses forever."_s);
             return window;
         }});

    add({u"diagnostics/page"_s, u"no-report"_s, {860, 620}, [] {
             auto* fixture = new KorvaneGalleryStore;
             return fixture->adoptBy(new KorvaneDiagnosticsPageView(fixture->store()));
         }});
    add({u"diagnostics/page"_s, u"routed"_s, {860, 900}, [] {
             auto* fixture = new KorvaneGalleryStore;
             galleryRunDiagnostic(*fixture, u"https://grafana.corp.example/d/home"_s, galleryRoutedReport());
             return fixture->adoptBy(new KorvaneDiagnosticsPageView(fixture->store()));
         }});
    add({u"diagnostics/page"_s, u"profile-not-connected"_s, {860, 760}, [] {
             auto* fixture = new KorvaneGalleryStore;
             galleryRunDiagnostic(*fixture, u"https://grafana.corp.example/d/home"_s, galleryProfileDownReport());
             return fixture->adoptBy(new KorvaneDiagnosticsPageView(fixture->store()));
         }});
    add({u"diagnostics/page"_s, u"denied"_s, {860, 620}, [] {
             auto* fixture = new KorvaneGalleryStore;
             galleryRunDiagnostic(*fixture, u"intranet.example.org"_s, galleryDeniedReport());
             return fixture->adoptBy(new KorvaneDiagnosticsPageView(fixture->store()));
         }});
    add({u"diagnostics/page"_s, u"service-down"_s, {860, 620}, [] {
             auto* fixture = new KorvaneGalleryStore;
             // The failure takes the place of a report, so the page is drawn after a diagnosis
             // that got no answer from the local service.
             galleryRunDiagnostic(*fixture, u"grafana.corp.example"_s, std::unexpected(KorvaneAPIFailure::localServiceUnavailable()));
             return fixture->adoptBy(new KorvaneDiagnosticsPageView(fixture->store()));
         }});
    add({u"diagnostics/panel"_s, u"routed"_s, {860, 600}, [] {
             auto* fixture = new KorvaneGalleryStore;
             galleryRunDiagnostic(*fixture, u"https://grafana.corp.example/d/home"_s, galleryRoutedReport());
             return fixture->adoptBy(new KorvaneDiagnosticsModalView(fixture->store()));
         }});
    add({u"diagnostics/panel"_s, u"no-target"_s, {860, 600}, [] {
             auto* fixture = new KorvaneGalleryStore;
             // Two spaces rather than an empty string, with a full report ready as the answer. If
             // that report turned up in the picture, the blank target would have been accepted.
             galleryRunDiagnostic(*fixture, u"  "_s, galleryRoutedReport());
             return fixture->adoptBy(new KorvaneDiagnosticsModalView(fixture->store()));
         }});

    // Does not go online first, since a refresh might add lines of its own.
    add({u"logs/page"_s, u"empty"_s, {900, 640}, [] {
             auto* fixture = new KorvaneGalleryStore;
             return fixture->adoptBy(new KorvaneActivityLogView(fixture->store()));
         }});
    add({u"logs/page"_s, u"500-entries"_s, {900, 640}, [] {
             auto* fixture = new KorvaneGalleryStore;
             galleryOnline(*fixture);
             // Twenty lines more than the state's name says, to show how the list behaves past 500
             // entries.
             galleryFillLog(*fixture, 520);
             return fixture->adoptBy(new KorvaneActivityLogView(fixture->store()));
         }});
    add({u"logs/page"_s, u"profile-filter"_s, {900, 640}, [] {
             auto* fixture = new KorvaneGalleryStore;
             galleryOnline(*fixture);
             galleryFillLog(*fixture, 500);
             auto* view = new KorvaneActivityLogView(fixture->store());
             // Of the 500 lines, 83 carry "home": those with i = 5, 11 and so on up to 497.
             view->setSelectedProfileName(u"home"_s);
             return fixture->adoptBy(view);
         }});
    add({u"logs/page"_s, u"names-with-controls"_s, {900, 640}, [] {
             auto* fixture = new KorvaneGalleryStore;
             // The display name hides a zero-width space. The one for lab below wraps "evil.exe"
             // in a right-to-left override, which drawn raw would read "exe.live". Log lines use
             // the plain names "home" and "lab", so the filter still finds its entries.
             KorvaneProfile home = KorvaneStoreTestData::profile(u"home"_s, true, u"Running"_s, u"Home\u200B lab"_s);
             home.color = u"blue"_s;
             KorvaneProfile lab = KorvaneStoreTestData::profile(u"lab"_s, true, u"Running"_s, u"Lab \u202Eevil.exe\u202C"_s);
             lab.color = u"purple"_s;
             fixture->harness().api->serveOnline({home, lab});
             QCoro::waitFor(fixture->store().refresh());
             galleryFillLog(*fixture, 12);
             auto* view = new KorvaneActivityLogView(fixture->store());
             view->setSelectedProfileName(u"home"_s);
             return fixture->adoptBy(view);
         }});
    add({u"logs/page"_s, u"persistence-error"_s, {900, 640}, [] {
             auto* fixture = new KorvaneGalleryStore;
             fixture->harness().log->file = QUrl::fromLocalFile(u"/home/user/.local/share/Korvane/logs/activity.jsonl"_s);
             // Set before going online, so the failure is already in force when the first line is
             // written.
             fixture->harness().log->appendFailure = KorvaneRuntimeLogError{u"the disk is full"_s};
             galleryOnline(*fixture);
             galleryFillLog(*fixture, 12);
             return fixture->adoptBy(new KorvaneActivityLogView(fixture->store()));
         }});
    add({u"logs/page"_s, u"direction-controls-file-not-shown"_s, {900, 640}, [] {
             auto* fixture = new KorvaneGalleryStore;
             fixture->harness().log->file = QUrl::fromLocalFile(u"/home/user/.local/share/Korvane/logs/activity.jsonl"_s);
             fixture->harness().desktop->revealWorks = false;
             galleryOnline(*fixture);
             galleryFillLog(*fixture, 6);
             KorvaneStore& store = fixture->store();
             // The override is never closed, so it turns round the rest of the line: drawn raw,
             // "fdp.exe to /tmp" would appear as "pmt/ ot exe.pdf" after "invoice".
             store.appendLog(u"[APP] downloaded invoice\u202Efdp.exe to /tmp"_s);
             store.appendLog(u"[APP] user \u2067admin\u2069 signed in \u200Fnow\u200E"_s);
             // Hebrew letters run right to left by themselves. This line has no control
             // characters, so it is the ordinary case to compare with the two above.
             store.appendLog(u"[APP] \u05E9\u05DC\u05D5\u05DD abc 123"_s);
             // U+3164 is a letter that draws as blank. The first U+FE0F belongs to the heart and
             // selects its emoji form; the second follows a plain "e", where it has no such job.
             store.appendLog(u"[GUI] profile work\u3164 renamed to \"work\u200B\" with icon \u2764\uFE0F and note\uFE0F"_s);
             auto* view = new KorvaneActivityLogView(store);
             view->fileButton()->click();
             return fixture->adoptBy(view);
         }});

    // "Show Log File" held back: too many earlier links still wait for the desktop.
    add({u"logs/page"_s, u"file-held-back"_s, {900, 640}, [] {
             auto* fixture = new KorvaneGalleryStore;
             fixture->harness().log->file = QUrl::fromLocalFile(u"/home/user/.local/share/Korvane/logs/activity.jsonl"_s);
             fixture->harness().desktop->revealWorks = false;
             // Gives the refusal its reason. The state before this one sets just revealWorks, so
             // its refusal comes with the harness's own default.
             fixture->harness().desktop->revealFailure = KorvaneOpenResult::tooManyWaiting;
             galleryOnline(*fixture);
             galleryFillLog(*fixture, 6);
             auto* view = new KorvaneActivityLogView(fixture->store());
             view->fileButton()->click();
             return fixture->adoptBy(view);
         }});

    add({u"feedback/page"_s, u"empty"_s, {760, 560}, [] {
             auto* fixture = new KorvaneGalleryStore;
             return fixture->adoptBy(new KorvaneFeedbackView(fixture->store()));
         }});
    add({u"feedback/page"_s, u"refused"_s, {760, 560}, [] {
             auto* fixture = new KorvaneGalleryStore;
             auto* view = new KorvaneFeedbackView(fixture->store());
             view->setKind(u"idea"_s);
             view->messageEditor()->setPlainText(u"A way to pin the diagnostics panel to one profile."_s);
             view->contactField()->setText(u"me@example.com"_s);
             view->sendButton()->click();
             // The click starts a send that this lambda holds no task for. Waiting on a second
             // submission keeps the event loop running, which gives the first one the chance to
             // finish before the view is handed over.
             QCoro::waitFor(fixture->store().submitFeedback(u"x"_s, u"idea"_s, {}));
             return fixture->adoptBy(view);
         }});
    add({u"feedback/page"_s, u"sent"_s, {760, 560}, [] {
             auto* fixture = new KorvaneGalleryStore;
             // Must precede the click. This success is what separates the state from "refused",
             // which leaves the endpoint's answer untouched.
             fixture->harness().api->feedbackEndpoint.result = KorvaneFeedbackResult{};
             auto* view = new KorvaneFeedbackView(fixture->store());
             view->messageEditor()->setPlainText(u"The tray icon pulses forever."_s);
             view->sendButton()->click();
             QCoro::waitFor(fixture->store().submitFeedback(u"xyz"_s, u"problem"_s, {}));
             return fixture->adoptBy(view);
         }});

    add({u"about/page"_s, u"build"_s, {760, 620}, [] {
             auto* fixture = new KorvaneGalleryStore;
             auto* updater = new GalleryDiagnosticsUpdater;
             QVariantMap info{{u"CFBundleShortVersionString"_s, u"1.4.2"_s},
                              {u"CFBundleVersion"_s, u"318"_s},
                              {u"KorvaneBuildID"_s, u"4f2a9c0e1b7d"_s}};
             auto* view = new KorvaneAboutView(fixture->store(), *updater,
                                               KorvaneAboutView::Facts{info, u"https://korvane.example"_s});
             // The updater is on the heap because the view outlives this lambda. `destroyed` is
             // emitted after the view's own destructor body has run, so the updater is still there
             // during it and is freed straight afterwards.
             QObject::connect(view, &QObject::destroyed, [updater] { delete updater; });
             return fixture->adoptBy(view);
         }});
}

} // namespace

KORVANE_GALLERY_REGISTRATION(registerDiagnosticsViews);
