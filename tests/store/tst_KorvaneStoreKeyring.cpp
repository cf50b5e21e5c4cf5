#include "KorvaneKeyringLock.h"
#include "KorvaneStore.h"
#include "KorvaneStoreFakes.h"
#include "KorvaneStoreTestAccess.h"
#include "KorvaneStoreTestData.h"
#include "KorvaneTestMain.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace KorvaneStoreFakes;
using namespace KorvaneStoreTestData;
using Access = KorvaneStoreTestAccess;

namespace {

const QString waitsForTheKeyring = u"[APP] Stored SSH passwords wait for the system keyring"_s;

KorvaneTunnel passwordTunnel(const QString& name)
{
    KorvaneTunnel value = tunnel(name, u"listening"_s);
    value.mode = u"ssh"_s;
    value.sshAuth = u"password"_s;
    return value;
}

// A store online with the password tunnels `names`, each with its password stored ("pw-NAME")
// in a keyring that holds its answers until the test gives them.
struct KeyringWorld {
    Harness harness;
    std::shared_ptr<PromptingTunnelSecrets> keyring = std::make_shared<PromptingTunnelSecrets>();

    explicit KeyringWorld(const QStringList& names = {u"db"_s})
    {
        QList<KorvaneTunnel> tunnels;
        for (const QString& name : names) {
            tunnels.append(passwordTunnel(name));
            keyring->items.setPassword(u"pw-"_s + name, name);
        }
        harness.keyring = keyring;
        harness.api->serveOnline({profile(u"work"_s, true)}, tunnels);
        harness.api->tunnelOperation.result = tunnels;
        harness.build();
    }
    ~KeyringWorld()
    {
        // No read is left waiting when the test ends.
        keyring->hold = false;
        keyring->dismiss();
        Harness::settle();
    }

    KorvaneStore& store() { return *harness.store; }
    int waitLines() const { return int(harness.messages().filter(waitsForTheKeyring).size()); }
    void refresh()
    {
        store().refresh();
        harness.advance(1s);
    }
};

template <typename T>
QCoro::Task<> keep(QCoro::Task<T> task, std::optional<T>& result)
{
    result = co_await task;
}

} // namespace

class TestKorvaneStoreKeyring : public QObject {
    Q_OBJECT

private slots:
    void nothingWaitsOnTheKeyring_data();
    void nothingWaitsOnTheKeyring();
    void newerResendReplacesTheWaitingOne();
    void quitCancelsTheResend();
    void declinedKeyringIsAskedOnce_data();
    void declinedKeyringIsAskedOnce();
    void missingItemStopsNoOtherPassword();
    void userActionsAskAgain();
};

// A keyring whose unlock prompt is up holds the stored passwords alone: the refresh ends with its
// reads, and what waits on a refresh (a save, the settings window's first appearance, a router
// restart) ends with it.
void TestKorvaneStoreKeyring::nothingWaitsOnTheKeyring_data()
{
    QTest::addColumn<QString>("waiter");
    QTest::newRow("refresh") << u"refresh"_s;
    QTest::newRow("settings save") << u"save"_s;
    QTest::newRow("first appearance") << u"first appearance"_s;
    QTest::newRow("router restart") << u"router restart"_s;
}

void TestKorvaneStoreKeyring::nothingWaitsOnTheKeyring()
{
    QFETCH(QString, waiter);
    KeyringWorld world;
    KorvaneStore& store = world.store();
    world.harness.api->saveConfigEndpoint.result = KorvaneAPIResult<void>{};

    if (waiter == u"refresh"_s) {
        auto refresh = store.refresh();
        world.harness.advance(1s);
        QVERIFY(refresh.isReady());
    } else if (waiter == u"save"_s) {
        world.refresh();
        world.keyring->give();
        world.harness.advance(1s);
        KorvaneRouterSettingsDraft draft = store.editors().routerDraft();
        draft.profileHostnameBase = u"laptop"_s;
        store.editors().setRouterDraft(draft);
        std::optional<bool> saved;
        auto saving = keep(store.editors().saveRouterDraftAsync(), saved);
        world.harness.advance(1s);
        QCOMPARE(saved, std::optional(true));
        QVERIFY(!store.isSavingSettings());
    } else if (waiter == u"first appearance"_s) {
        store.start();
        auto appearance = store.refreshOnceStarted();
        world.harness.advance(1s);
        QVERIFY(appearance.isReady());
        QVERIFY(store.serviceState().isOnline());
    } else {
        Access::setServiceState(store, KorvaneServiceState::online());
        Access::setRouterNeedsRestart(store, true);
        world.refresh();
        auto restart = store.restartRouterForPendingChangesAsync();
        world.harness.advance(2s);
        QVERIFY(restart.isReady());
        QCOMPARE(store.lastActionMessage(), u"Router restarted. Changes are active."_s);
    }
    QVERIFY(!store.isRefreshing());
    // The restart abandoned the re-send that waited before it (the keyring still holds its read)
    // for one to the service it started.
    QCOMPARE(world.keyring->waiting(), waiter == u"router restart"_s ? 2 : 1);
    const qsizetype sent = world.harness.api->secretsSent.size();

    // The password goes out once the keyring answers.
    world.keyring->give();
    world.harness.advance(1s);
    QCOMPARE(world.harness.api->secretsSent.size(), sent + 1);
    QCOMPARE(world.harness.api->secretsSent.last(), (std::pair{u"db"_s, u"pw-db"_s}));
}

// One re-send at a time; refreshes meanwhile leave one to follow it, sent from the latest list.
void TestKorvaneStoreKeyring::newerResendReplacesTheWaitingOne()
{
    KeyringWorld world({u"db"_s, u"cache"_s});
    world.refresh();
    world.refresh();
    world.refresh();
    QCOMPARE(world.keyring->waiting(), 1);
    QCOMPARE(world.keyring->reads, QStringList{u"db"_s});
    // The latest list, which the one re-send left to follow goes by.
    world.harness.api->tunnels.result = QList<KorvaneTunnel>{passwordTunnel(u"db"_s)};
    world.refresh();
    QCOMPARE(world.store().tunnels().size(), 1);

    world.keyring->hold = false;
    world.keyring->give();
    world.harness.advance(1s);
    QCOMPARE(world.keyring->reads, (QStringList{u"db"_s, u"cache"_s, u"db"_s}));
    QCOMPARE(world.harness.api->secretsSent, (QList<std::pair<QString, QString>>{
                                                 {u"db"_s, u"pw-db"_s}, {u"cache"_s, u"pw-cache"_s}, {u"db"_s, u"pw-db"_s}}));
}

// Quitting ends a re-send that waits for the keyring at once: the quit does not wait for it, and
// nothing is sent after it.
void TestKorvaneStoreKeyring::quitCancelsTheResend()
{
    KeyringWorld world;
    KorvaneStore& store = world.store();
    Access::setServiceState(store, KorvaneServiceState::online());
    world.refresh();
    QCOMPARE(world.keyring->waiting(), 1);
    auto quit = store.quitAndShutdown();
    world.harness.advance(5s);
    QVERIFY(quit.isReady());
    QVERIFY(!store.lastActionMessage().isEmpty());
    world.keyring->give();
    world.harness.advance(1s);
    QVERIFY(world.harness.api->secretsSent.isEmpty());
}

// A keyring that would not give a stored password (its unlock prompt dismissed while it stays
// locked, or a refused read) is not asked again by later refreshes, and the log says so once.
// Once the keyring reports that it is unlocked, the passwords go out, and refreshes send them
// as before.
void TestKorvaneStoreKeyring::declinedKeyringIsAskedOnce_data()
{
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("refused");
    QTest::newRow("unlock dismissed") << true << false;
    QTest::newRow("read refused") << false << true;
}

void TestKorvaneStoreKeyring::declinedKeyringIsAskedOnce()
{
    QFETCH(bool, locked);
    QFETCH(bool, refused);
    KeyringWorld world({u"db"_s, u"cache"_s});
    world.harness.keyringLock->setLocked(locked);

    world.refresh();
    refused ? world.keyring->refuse() : world.keyring->dismiss();
    world.harness.advance(1s);
    // The first password refused: the next one is not asked for either.
    QCOMPARE(world.keyring->reads, QStringList{u"db"_s});
    QCOMPARE(world.waitLines(), 1);
    for (int i = 0; i < 3; ++i)
        world.refresh();
    QCOMPARE(world.keyring->reads, QStringList{u"db"_s});
    QCOMPARE(world.waitLines(), 1);
    QVERIFY(world.harness.api->secretsSent.isEmpty());

    // Unlocked: asked again at once, without a refresh.
    world.keyring->hold = false;
    world.keyring->refusing = false;
    world.harness.keyringLock->setLocked(true);
    world.harness.keyringLock->setLocked(false);
    world.harness.advance(1s);
    QCOMPARE(world.harness.api->secretsSent,
             (QList<std::pair<QString, QString>>{{u"db"_s, u"pw-db"_s}, {u"cache"_s, u"pw-cache"_s}}));
    world.refresh();
    QCOMPARE(world.harness.api->secretsSent.size(), 4);
    QCOMPARE(world.waitLines(), 1);
}

// A password tunnel whose item is gone from a keyring that answers is skipped: the others' go.
void TestKorvaneStoreKeyring::missingItemStopsNoOtherPassword()
{
    KeyringWorld world({u"db"_s, u"cache"_s});
    world.keyring->hold = false;
    world.keyring->items.deletePassword(u"db"_s);
    world.refresh();
    world.refresh();
    QCOMPARE(world.harness.api->secretsSent,
             (QList<std::pair<QString, QString>>{{u"cache"_s, u"pw-cache"_s}, {u"cache"_s, u"pw-cache"_s}}));
    QCOMPARE(world.waitLines(), 0);
}

// After a refusal the keyring is asked again when the user needs a stored password: opening a
// password tunnel's editor, switching one on, restarting one. Each asks once; refused again, the
// refreshes still leave it alone.
void TestKorvaneStoreKeyring::userActionsAskAgain()
{
    KeyringWorld world;
    KorvaneStore& store = world.store();
    world.harness.keyringLock->setLocked(true);
    world.keyring->hold = false;
    world.keyring->refusing = true;
    world.refresh();
    QCOMPARE(world.keyring->reads.size(), 1);

    store.storedPasswordsWanted();
    world.harness.advance(1s);
    QCOMPARE(world.keyring->reads.size(), 2);
    world.refresh();
    QCOMPARE(world.keyring->reads.size(), 2);

    auto on = store.setTunnelEnabled(u"db"_s, true);
    world.harness.advance(1s);
    QVERIFY(on.isReady());
    QCOMPARE(world.keyring->reads.size(), 3);
    QCOMPARE(world.harness.api->tunnelOperation.calls, 1);
    world.refresh();
    QCOMPARE(world.keyring->reads.size(), 3);
    QCOMPARE(world.waitLines(), 1);

    // The user unlocks it for the restart: the password goes first, and the refreshes send again.
    world.keyring->refusing = false;
    auto restart = store.restartTunnel(u"db"_s);
    world.harness.advance(1s);
    QVERIFY(restart.isReady());
    QCOMPARE(world.harness.api->secretsSent.value(0), (std::pair{u"db"_s, u"pw-db"_s}));
    world.refresh();
    QCOMPARE(world.keyring->reads.size(), 6);
}

KORVANE_TEST_MAIN(TestKorvaneStoreKeyring)
#include "tst_KorvaneStoreKeyring.moc"
