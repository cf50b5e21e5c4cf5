// The popover's tunnels and publications sections against the stand-in service: they list what
// the service holds, and their switches and retry buttons start, stop and restart it there.

#include "KorvaneActivePublicationsView.h"
#include "KorvaneActiveTunnelsView.h"
#include "KorvaneMenuPresentation.h"
#include "KorvaneMenuView.h"
#include "KorvaneStandinStore.h"
#include "KorvaneSwitch.h"
#include "KorvaneTestMain.h"

#include <QApplication>
#include <QClipboard>

using namespace Qt::StringLiterals;

namespace {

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
    void cleanup()
    {
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    void listsStartsStopsAndRestarts();
};

void TestKorvanePopoverSectionsStandin::listsStartsStopsAndRestarts()
{
    KorvaneStandinStore world;
    QString error;
    QVERIFY2(world.start(popoverSectionsScenario(), &error), qPrintable(error));
    KorvaneStore& store = *world.store;
    KorvaneStandinStore::await(store.refresh());
    QVERIFY(store.serviceState().isOnline());

    KorvaneMenuPresentation presentation;
    KorvaneMenuView view(&store, &presentation, {}, {});
    view.updateFromStore();
    // Shown, as an open popover: a hidden one reads the store only when it is about to show.
    view.show();
    auto* tunnels = view.tunnelsSection();
    auto* publications = view.publicationsSection();
    QCOMPARE(tunnelRowNames(tunnels), (QStringList{u"postgres"_s, u"nas"_s, u"ldap"_s}));
    QCOMPARE(publicationRowNames(publications), (QStringList{u"docs"_s, u"preview"_s, u"metrics"_s}));

    // Start a stopped tunnel and stop a running one.
    auto* nas = tunnels->row(u"nas"_s);
    QVERIFY(!nas->enabledSwitch()->isChecked());
    nas->enabledSwitch()->click();
    QTRY_VERIFY_WITH_TIMEOUT(nas->enabledSwitch()->isChecked(), 10000);
    QCOMPARE(tunnels->row(u"nas"_s), nas);
    auto* postgres = tunnels->row(u"postgres"_s);
    QVERIFY(postgres->enabledSwitch()->isChecked());
    postgres->enabledSwitch()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!postgres->enabledSwitch()->isChecked(), 10000);
    QCOMPARE(world.requests("POST", u"/api/tunnels/nas/start"_s).size(), 1);
    QCOMPARE(world.requests("POST", u"/api/tunnels/postgres/stop"_s).size(), 1);

    // The failing tunnel offers a retry, which restarts it at the service.
    auto* ldap = tunnels->row(u"ldap"_s);
    QVERIFY(ldap->retryButton()->isVisibleTo(ldap));
    ldap->retryButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(world.requests("POST", u"/api/tunnels/ldap/restart"_s).size(), 1, 10000);

    // The endpoint the service chose is what the copy button copies.
    QVERIFY(!postgres->tunnel().listen.isEmpty());
    postgres->endpointButton()->click();
    QCOMPARE(QApplication::clipboard()->text(), postgres->tunnel().listen);

    // Publications: the blocked one cannot be switched; the others stop, start and restart.
    auto* preview = publications->row(u"preview"_s);
    QCOMPARE(preview->publication().state, u"blocked"_s);
    QVERIFY(!preview->enabledSwitch()->isEnabled());
    auto* docs = publications->row(u"docs"_s);
    QVERIFY(docs->enabledSwitch()->isChecked());
    docs->enabledSwitch()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!docs->enabledSwitch()->isChecked(), 10000);
    docs->enabledSwitch()->click();
    QTRY_VERIFY_WITH_TIMEOUT(docs->enabledSwitch()->isChecked(), 10000);
    QCOMPARE(world.requests("POST", u"/api/publications/docs/stop"_s).size(), 1);
    QCOMPARE(world.requests("POST", u"/api/publications/docs/start"_s).size(), 1);

    auto* metrics = publications->row(u"metrics"_s);
    QVERIFY(metrics->retryButton()->isVisibleTo(metrics));
    metrics->retryButton()->click();
    QVERIFY(metrics->isRetrying());
    QTRY_VERIFY_WITH_TIMEOUT(!metrics->isRetrying(), 10000);
    QCOMPARE(world.requests("POST", u"/api/publications/metrics/restart"_s).size(), 1);
    QVERIFY2(store.lastActionMessage().isEmpty(), qPrintable(store.lastActionMessage()));
}

KORVANE_WIDGET_TEST_MAIN(TestKorvanePopoverSectionsStandin)

#include "tst_KorvanePopoverSectionsStandin.moc"
