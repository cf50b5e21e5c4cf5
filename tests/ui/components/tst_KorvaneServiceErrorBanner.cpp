#include "KorvaneLabel.h"
#include "KorvaneStoreFakes.h"
#include "KorvaneStoreTestAccess.h"
#include "KorvaneTestMain.h"
#include "KorvaneServiceErrorBanner.h"

#include <QApplication>
#include "KorvaneProminentButton.h"

using namespace Qt::StringLiterals;
using KorvaneStoreFakes::Harness;

namespace {

const QString fixedSentence = u"The local Korvane service isn't running, so traffic isn't being routed."_s;

} // namespace

class tst_KorvaneServiceErrorBanner : public QObject {
    Q_OBJECT

private slots:
    void messageFollowsTheServiceState_data()
    {
        QTest::addColumn<KorvaneServiceState>("state");
        QTest::addColumn<QString>("message");
        QTest::newRow("error") << KorvaneServiceState::error(u"<b>exited</b> with status 1"_s)
                               << u"<b>exited</b> with status 1"_s;
        QTest::newRow("error without text") << KorvaneServiceState::error({}) << fixedSentence;
        QTest::newRow("offline") << KorvaneServiceState::offline() << fixedSentence;
        QTest::newRow("starting") << KorvaneServiceState::starting() << fixedSentence;
        QTest::newRow("online") << KorvaneServiceState::online() << fixedSentence;
    }

    void messageFollowsTheServiceState()
    {
        QFETCH(KorvaneServiceState, state);
        QFETCH(QString, message);
        Harness harness;
        auto& store = harness.build();
        KorvaneServiceErrorBanner banner(&store);
        KorvaneStoreTestAccess::setServiceState(store, state);
        QTRY_COMPARE(banner.messageLabel()->text(), message);
        QCOMPARE(banner.messageLabel()->textFormat(), Qt::PlainText);
    }

    void buttonWaitsWhileTheStoreIsBusy()
    {
        Harness harness;
        auto& store = harness.build();
        KorvaneStoreTestAccess::setServiceState(store, KorvaneServiceState::offline());
        KorvaneServiceErrorBanner banner(&store);
        QCOMPARE(banner.button()->text(), u"Restart Korvane"_s);
        QVERIFY(banner.button()->isEnabled());
        KorvaneStoreTestAccess::setIsRestartingRouter(store, true);
        QTRY_COMPARE(banner.button()->text(), u"Restarting…"_s);
        QVERIFY(!banner.button()->isEnabled());
        KorvaneStoreTestAccess::setIsRestartingRouter(store, false);
        QTRY_VERIFY(banner.button()->isEnabled());
    }

    void clickRestartsOrRefreshes_data()
    {
        QTest::addColumn<KorvaneServiceState>("state");
        QTest::addColumn<bool>("restarts");
        QTest::newRow("offline: restart") << KorvaneServiceState::offline() << true;
        QTest::newRow("error: restart") << KorvaneServiceState::error(u"gone"_s) << true;
        QTest::newRow("online: refresh") << KorvaneServiceState::online() << false;
    }

    void clickRestartsOrRefreshes()
    {
        QFETCH(KorvaneServiceState, state);
        QFETCH(bool, restarts);
        Harness harness;
        auto& store = harness.build();
        KorvaneStoreTestAccess::setServiceState(store, state);
        KorvaneServiceErrorBanner banner(&store);
        bool restarted = false;
        bool refreshed = false;
        connect(&store, &KorvaneStore::isRestartingRouterChanged, this, [&] { restarted |= store.isRestartingRouter(); });
        connect(&store, &KorvaneStore::isRefreshingChanged, this, [&] { refreshed |= store.isRefreshing(); });
        banner.button()->click();
        QCOMPARE(restarted, restarts);
        if (!restarts)
            QVERIFY(refreshed);
        // Let the started operation run out on the fakes before the store goes.
        harness.advance(std::chrono::seconds(60));
    }
};

KORVANE_WIDGET_TEST_MAIN(tst_KorvaneServiceErrorBanner)
#include "tst_KorvaneServiceErrorBanner.moc"
