// The popover's tunnels and publications sections against the stand-in service: they list what
// the service holds, and their switches and retry buttons start, stop and restart it there.

#include "KorvaneActiveProfilesView.h"
#include "KorvaneTestTime.h"
#include "KorvaneActivePublicationsView.h"
#include "KorvaneActiveTunnelsView.h"
#include "KorvaneMenuPresentation.h"
#include "KorvaneMenuView.h"
#include "KorvaneLabel.h"
#include "KorvaneServiceErrorBanner.h"
#include "KorvaneStandinStore.h"
#include "KorvaneSwitch.h"
#include "KorvaneTestMain.h"
#include "KorvaneWarningBanner.h"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

// The other two tests edit this text by searching it for fragments such as "endpoints": [] and
// "logged_in": ["work"], so spelling, spacing and the order of the sections matter: a replace that
// finds no match changes nothing and reports nothing. Each entry has a part to play: nas starts
// disabled, ldap and metrics carry a LastError, and preview is the only publication with a Reach.
QByteArray popoverSectionsScenario()
{
    return R"({
  "settle_ms": 0, "item_settle_ms": 0, "approve_after_ms": null, "endpoints": [],
  "initial": {
    "config": {
      "Version": 1,
      "Router": {},
      "Tailscale": {"TailscaleBin": "tailscale", "TailscaledBin": "tailscaled"},
      "Paths": {"AppSupportDir": "/srv/korvane", "ConfigDir": "/etc/korvane"},
      "Profiles": {"work": {"DisplayName": "Work", "Hostname": "host-work", "Suffixes": [".work.ts.net"]}},
      "Security": {"RequireLoopbackListeners": true, "AllowCrossProfileFallback": false,
                   "AllowIPLiterals": false, "AllowUnknownTSNet": false}
    },
    "tunnels": [
      {"Name": "postgres", "DisplayName": "Orders database", "Profile": "work", "Mode": "native",
       "Target": "db.work.ts.net:5432"},
      {"Name": "nas", "DisplayName": "", "Profile": "work", "Mode": "native", "Target": "nas.work.ts.net:445",
       "Disabled": true},
      {"Name": "ldap", "DisplayName": "LDAP", "Profile": "work", "Mode": "native", "Target": "ldap.work.ts.net:389",
       "LastError": "dial tcp: connection refused"}
    ],
    "publications": [
      {"Name": "docs", "DisplayName": "Team docs", "Profile": "work", "Target": "127.0.0.1:8080", "Port": 443,
       "TLS": true},
      {"Name": "preview", "DisplayName": "Design preview", "Profile": "work", "Target": "127.0.0.1:5173",
       "Reach": "funnel", "Port": 8443, "TLS": true},
      {"Name": "metrics", "DisplayName": "Metrics", "Profile": "work", "Target": "127.0.0.1:9090", "Port": 9443,
       "LastError": "bind: address already in use"}
    ],
    "logged_in": ["work"]
  }
})";
}

// Takes the names from the rows themselves, not from the store, and keeps their order, so a
// comparison with the result checks what the section lists and in which sequence.
QStringList tunnelRowNames(const KorvaneActiveTunnelsView* section)
{
    QStringList names;
    for (const auto* row : section->rows())
        names.append(row->tunnel().name);
    return names;
}

QStringList publicationRowNames(const KorvaneActivePublicationsView* section)
{
    QStringList names;
    for (const auto* row : section->rows())
        names.append(row->publication().name);
    return names;
}

} // namespace

class TestKorvanePopoverSectionsStandin : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function has returned, when that test's view and store
    // are already destroyed. It handles what they left in the event queue, so that nothing runs
    // into the next test.
    void cleanup()
    {
        // Handling one event can post another, so a single turn may leave work behind.
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    void listsStartsStopsAndRestarts();
    void unreadableProfilesAnswerOffersNoFirstProfile();
    void unreadListsSayWhy();
};

void TestKorvanePopoverSectionsStandin::listsStartsStopsAndRestarts()
{
    // Declared before the presentation and the view, and so destroyed after them: the view holds a
    // pointer into the store until its own end.
    KorvaneStandinStore world;
    QString error;
    QVERIFY2(world.start(popoverSectionsScenario(), &error), qPrintable(error));
    KorvaneStore& store = *world.store;
    // Awaited before the view exists, so that the updateFromStore() below finds an online store
    // with its lists already read.
    KorvaneStandinStore::await(store.refresh());
    QVERIFY(store.serviceState().isOnline());

    KorvaneMenuPresentation presentation;
    KorvaneMenuView view(&store, &presentation, {}, {});
    view.updateFromStore();
    // Shown, as an open popover: a hidden one reads the store only when it is about to show.
    view.show();
    auto* tunnels = view.tunnelsSection();
    auto* publications = view.publicationsSection();
    // Disabled and failing tunnels are listed too, in the order of the scenario.
    QCOMPARE(tunnelRowNames(tunnels), (QStringList{u"postgres"_s, u"nas"_s, u"ldap"_s}));
    QCOMPARE(publicationRowNames(publications), (QStringList{u"docs"_s, u"preview"_s, u"metrics"_s}));

    // Start a stopped tunnel and stop a running one.
    auto* nas = tunnels->row(u"nas"_s);
    QVERIFY(!nas->enabledSwitch()->isChecked());
    nas->enabledSwitch()->click();
    // The answer arrives through the event loop, which this macro keeps running while it polls. A
    // plain check right after the click could come before the service has answered.
    QTRY_VERIFY_WITH_TIMEOUT(nas->enabledSwitch()->isChecked(), korvaneTestWait(10000));
    // The same row object must survive the update. The test goes on using row pointers such as
    // postgres after the lists have changed, and a section that rebuilt its rows would leave them
    // dangling.
    QCOMPARE(tunnels->row(u"nas"_s), nas);
    auto* postgres = tunnels->row(u"postgres"_s);
    QVERIFY(postgres->enabledSwitch()->isChecked());
    postgres->enabledSwitch()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!postgres->enabledSwitch()->isChecked(), korvaneTestWait(10000));
    // Counted once both switches have settled. Exactly one request each also shows that setting a
    // switch from the service's answer does not send a further request.
    QCOMPARE(world.requests("POST", u"/api/tunnels/nas/start"_s).size(), 1);
    QCOMPARE(world.requests("POST", u"/api/tunnels/postgres/stop"_s).size(), 1);

    // The failing tunnel offers a retry, which restarts it at the service.
    auto* ldap = tunnels->row(u"ldap"_s);
    // isVisibleTo() asks whether the button would show if its row did, so the result does not
    // depend on the row's own ancestors.
    QVERIFY(ldap->retryButton()->isVisibleTo(ldap));
    ldap->retryButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(world.requests("POST", u"/api/tunnels/ldap/restart"_s).size(), 1, korvaneTestWait(10000));

    // The endpoint the service chose is what the copy button copies.
    QVERIFY(!postgres->tunnel().listen.isEmpty());
    // The scenario gives postgres only a Target, so its listen address comes from the service, and
    // it is still there although the tunnel was stopped above. The check for an empty address
    // keeps the comparison below from passing with an empty clipboard.
    postgres->endpointButton()->click();
    QCOMPARE(QApplication::clipboard()->text(), postgres->tunnel().listen);

    // Publications: the blocked one cannot be switched; the others stop, start and restart.
    auto* preview = publications->row(u"preview"_s);
    // The scenario sets no state for this entry; "blocked" is what the store reports for it.
    QCOMPARE(preview->publication().state, u"blocked"_s);
    QVERIFY(!preview->enabledSwitch()->isEnabled());
    auto* docs = publications->row(u"docs"_s);
    QVERIFY(docs->enabledSwitch()->isChecked());
    docs->enabledSwitch()->click();
    // The stop has to land before the second click, so that this click starts from a switch that
    // is off and the counts below come to one stop and one start.
    QTRY_VERIFY_WITH_TIMEOUT(!docs->enabledSwitch()->isChecked(), korvaneTestWait(10000));
    docs->enabledSwitch()->click();
    QTRY_VERIFY_WITH_TIMEOUT(docs->enabledSwitch()->isChecked(), korvaneTestWait(10000));
    QCOMPARE(world.requests("POST", u"/api/publications/docs/stop"_s).size(), 1);
    QCOMPARE(world.requests("POST", u"/api/publications/docs/start"_s).size(), 1);

    auto* metrics = publications->row(u"metrics"_s);
    QVERIFY(metrics->retryButton()->isVisibleTo(metrics));
    metrics->retryButton()->click();
    // Checked straight after the click, before the event loop runs again. Without it the wait
    // below would pass at once even if the click had started nothing.
    QVERIFY(metrics->isRetrying());
    QTRY_VERIFY_WITH_TIMEOUT(!metrics->isRetrying(), korvaneTestWait(10000));
    QCOMPARE(world.requests("POST", u"/api/publications/metrics/restart"_s).size(), 1);
    // None of the actions above may have left a message; if one did, its text is printed with the
    // failure.
    QVERIFY2(store.lastActionMessage().isEmpty(), qPrintable(store.lastActionMessage()));
}

// The service answers the profiles read once with an HTML page: the popover says it could not read
// the answer (the parser's words only in the activity log) and offers no first profile; the next
// read lists the service's profile. A service that lists no profile is offered its first.
void TestKorvanePopoverSectionsStandin::unreadableProfilesAnswerOffersNoFirstProfile()
{
    const QString unreadable = u"Korvane couldn't read the response from its local service."_s;
    {
        QByteArray scenario = popoverSectionsScenario();
        // "times": 1 spends the HTML page on the first read of the profiles, so the second refresh
        // in this block gets the service's real answer.
        scenario.replace(R"("endpoints": [])", R"("endpoints": [
            {"method": "GET", "path": "/api/profiles", "body": "<html>oops</html>", "times": 1}])");
        KorvaneStandinStore world;
        QString error;
        QVERIFY2(world.start(scenario, &error), qPrintable(error));
        KorvaneStore& store = *world.store;
        KorvaneMenuPresentation presentation;
        KorvaneMenuView view(&store, &presentation, {}, {});
        // Shown before the checks because isVisible() is true only while the window and every
        // parent are shown as well.
        view.show();
        KorvaneStandinStore::await(store.refresh());
        view.updateFromStore();

        QCOMPARE(store.serviceState(), KorvaneServiceState::error(unreadable));
        auto* banner = view.serviceErrorBanner();
        QVERIFY(banner->isVisible());
        QCOMPARE(banner->messageLabel()->plainText(), unreadable);
        // The service runs: the banner does not say that it stopped.
        QCOMPARE(banner->headingLabel()->plainText(), u"Korvane service error"_s);
        QVERIFY(!view.profilesSection()->isVisible());
        QVERIFY(!view.profilesSection()->createFirstProfileButton()->isVisible());
        const QStringList failures = world.messages().filter(u"status refresh failed"_s);
        // Guards the first() below, which needs a list that is not empty, and shows that one
        // failed refresh is logged once.
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures.first().contains(u"parse error"_s), qPrintable(failures.first()));

        // The prepared answer is used up, so this read returns the one profile of the scenario,
        // "work", and the same banner object hides again.
        KorvaneStandinStore::await(store.refresh());
        view.updateFromStore();
        QVERIFY(store.serviceState().isOnline());
        QVERIFY(!banner->isVisible());
        QVERIFY(view.profilesSection()->isVisible());
        QCOMPARE(view.profilesSection()->rows().size(), 1);
        QVERIFY(!view.profilesSection()->createFirstProfileButton()->isVisible());
    }
    {
        QByteArray scenario = popoverSectionsScenario();
        // The cut runs from the "Profiles" key up to, but not including, "Security". It takes the
        // comma and line break between them along, which is why the replacement brings its own.
        const qsizetype profiles = scenario.indexOf(R"("Profiles": {)");
        const qsizetype security = scenario.indexOf(R"("Security")");
        scenario.replace(profiles, security - profiles, R"("Profiles": {},
      )");
        scenario.replace(R"("logged_in": ["work"])", R"("logged_in": [])");
        // Searched for only now, since the edits above have shifted the text. Removing everything
        // up to "logged_in" takes the publications as well: both lists name the profile "work",
        // which no longer exists here.
        const qsizetype tunnels = scenario.indexOf(R"("tunnels": [)");
        const qsizetype logins = scenario.indexOf(R"("logged_in")");
        scenario.remove(tunnels, logins - tunnels);
        KorvaneStandinStore world;
        QString error;
        QVERIFY2(world.start(scenario, &error), qPrintable(error));
        KorvaneStore& store = *world.store;
        KorvaneMenuPresentation presentation;
        KorvaneMenuView view(&store, &presentation, {}, {});
        view.show();
        // Not asked yet: nothing is offered.
        QVERIFY(!view.profilesSection()->isVisible());
        KorvaneStandinStore::await(store.refresh());
        view.updateFromStore();
        QVERIFY(store.serviceState().isOnline());
        QVERIFY(view.profilesSection()->isVisible());
        // An empty list that was read is a different case from one that could not be read: the
        // section shows itself with its empty state.
        QVERIFY(view.profilesSection()->isShowingEmptyState());
        QVERIFY(view.profilesSection()->createFirstProfileButton()->isVisible());
    }
}

// The tunnels answer an error page and the publications a refusal while everything else answers:
// the service is online, and each section says that its list could not be read and why.
void TestKorvanePopoverSectionsStandin::unreadListsSayWhy()
{
    QByteArray scenario = popoverSectionsScenario();
    // Two kinds of failure, each for one read: a body that does not parse gives the general
    // sentence, while a status 500 gives the service's own error text.
    scenario.replace(R"("endpoints": [])", R"("endpoints": [
        {"method": "GET", "path": "/api/tunnels", "body": "<html>oops</html>", "times": 1},
        {"method": "GET", "path": "/api/publications", "status": 500, "error": "publication table is locked",
         "times": 1}])");
    KorvaneStandinStore world;
    QString error;
    QVERIFY2(world.start(scenario, &error), qPrintable(error));
    KorvaneStore& store = *world.store;
    KorvaneMenuPresentation presentation;
    KorvaneMenuView view(&store, &presentation, {}, {});
    view.show();
    KorvaneStandinStore::await(store.refresh());
    view.updateFromStore();

    QVERIFY(store.serviceState().isOnline());
    QVERIFY(!view.serviceErrorBanner()->isVisible());
    // Both sections are handled through their common base class, so one loop checks them, and the
    // title tells in a failure message which one it was.
    struct Section {
        KorvaneMenuSection* section;
        QString title;
        QString message;
    };
    const QList<Section> sections{
        {view.tunnelsSection(), u"Tunnels could not be read"_s,
         u"Korvane couldn't read the response from its local service."_s},
        {view.publicationsSection(), u"Publications could not be read"_s, u"publication table is locked"_s},
    };
    for (const Section& s : sections) {
        QVERIFY2(s.section->isVisible(), qPrintable(s.title));
        // The note is found by its object name, the section's own plus ".unread". findChild()
        // returns null when there is none, so the pointer is tested before it is used.
        auto* note = s.section->findChild<KorvaneWarningBanner*>(s.section->objectName() + u".unread"_s);
        QVERIFY2(note && note->isVisible(), qPrintable(s.title));
        QCOMPARE(note->titleLabel()->plainText(), s.title);
        QCOMPARE(note->textLabel()->plainText(), s.message);
        // isHidden() is true only if the table itself was hidden, not merely because a parent is.
        QVERIFY(s.section->table()->isHidden());
    }

    // The next read succeeds: the lists, and no note.
    KorvaneStandinStore::await(store.refresh());
    view.updateFromStore();
    QCOMPARE(tunnelRowNames(view.tunnelsSection()), (QStringList{u"postgres"_s, u"nas"_s, u"ldap"_s}));
    QCOMPARE(publicationRowNames(view.publicationsSection()), (QStringList{u"docs"_s, u"preview"_s, u"metrics"_s}));
    // The notes are hidden, not deleted: each is looked up again under the same name and used
    // directly.
    for (const Section& s : sections)
        QVERIFY(s.section->findChild<KorvaneWarningBanner*>(s.section->objectName() + u".unread"_s)->isHidden());
}

KORVANE_WIDGET_TEST_MAIN(TestKorvanePopoverSectionsStandin)

#include "tst_KorvanePopoverSectionsStandin.moc"
