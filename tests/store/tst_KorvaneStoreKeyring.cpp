#include "KorvaneEditorSession.h"
#include "KorvaneKeyringLock.h"
#include "KorvaneListenerOwnerLookup.h"
#include "KorvaneStore.h"
#include "KorvaneStoreFakes.h"
#include "KorvaneStoreTestAccess.h"
#include "KorvaneStoreTestData.h"
#include "KorvaneTestMain.h"
#include "KorvaneTunnelDraft.h"
#include "KorvaneTunnelErrorMessage.h"
#include "KorvaneTunnelPasswords.h"
#include "KorvaneTunnelSecretOwners.h"

#include <QSignalSpy>

#include <unistd.h>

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

// A password tunnel that logs in at `bastion` as `user`.
KorvaneTunnel bastionTunnel(const QString& name, const QString& profile, const QString& target, const QString& bastion,
                            const QString& user)
{
    KorvaneTunnel value = passwordTunnel(name);
    value.profile = profile;
    value.target = target;
    value.sshBastion = bastion;
    value.sshUser = user;
    return value;
}

QList<KorvaneTunnel> passwordTunnels(const QStringList& names)
{
    QList<KorvaneTunnel> tunnels;
    for (const QString& name : names)
        tunnels.append(passwordTunnel(name));
    return tunnels;
}

// A store online with the password tunnels `names` (or `tunnels`), each with its password stored
// ("pw-NAME") in a keyring that holds its answers until the test gives them; its lock is `lock`
// when given.
struct KeyringWorld {
    Harness harness;
    std::shared_ptr<PromptingTunnelSecrets> keyring = std::make_shared<PromptingTunnelSecrets>();
    std::shared_ptr<KorvaneTunnelSecretOwners> owners = std::make_shared<KorvaneTunnelSecretOwners>();

    explicit KeyringWorld(const QStringList& names = {u"db"_s}) : KeyringWorld(passwordTunnels(names)) { }
    explicit KeyringWorld(const QList<KorvaneTunnel>& tunnels, std::shared_ptr<KorvaneKeyringLock> lock = {})
    {
        for (const KorvaneTunnel& tunnel : tunnels)
            keyring->items.setPassword(u"pw-"_s + tunnel.name, tunnel.name);
        if (lock)
            harness.keyringLock = std::move(lock);
        harness.keyring = keyring;
        harness.secretOwners = owners;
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

using Sent = QList<std::pair<QString, QString>>;

// The password tunnel "db" of profile "work", at bastion-a as deploy.
KorvaneTunnel db()
{
    return bastionTunnel(u"db"_s, u"work"_s, u"db.internal:5432"_s, u"bastion-a"_s, u"deploy"_s);
}

// The tunnel db() as listed, saved from its editor with `password` typed in; the save's result
// lands in `result` once it has ended.
QCoro::Task<> saveWithPassword(KorvaneStore& store, QString password, std::optional<KorvaneStore::TunnelSaveResult>& result)
{
    KorvaneTunnelEditorSession session = korvaneTunnelEditorSession(KorvaneTunnelDraft(db(), true));
    KorvaneTunnelDraft edited = session.draft();
    edited.password = password;
    session.edit(edited);
    result = co_await store.saveTunnelDraft(session);
}

// The store of `world` sends "db" its stored password; then a restart of "db" whose hand-over the
// service holds, and a save of "db" with "pw-new" typed in, whose result lands in `result`.
// Returns the restart and the save.
std::pair<QCoro::Task<>, QCoro::Task<>> restartHeldThenSave(KeyringWorld& world,
                                                           std::optional<KorvaneStore::TunnelSaveResult>& result)
{
    FakeAPIClient& api = *world.harness.api;
    world.keyring->hold = false;
    world.refresh();
    api.secretEndpoint.hold = true;
    QCoro::Task<> restart = world.store().restartTunnel(u"db"_s);
    world.harness.advance(1s);
    api.secretEndpoint.hold = false;
    QCoro::Task<> saving = saveWithPassword(world.store(), u"pw-new"_s, result);
    world.harness.advance(1s);
    return {std::move(restart), std::move(saving)};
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
    void keptPasswordGoesOnlyToItsLogin_data();
    void keptPasswordGoesOnlyToItsLogin();
    void writeAnsweredAfterTheWait_data();
    void writeAnsweredAfterTheWait();
    void missingKeyringIsNamed();
    void readBeforeASaveIsNotSent_data();
    void readBeforeASaveIsNotSent();
    void olderPasswordNeverFollowsTheNewest_data();
    void olderPasswordNeverFollowsTheNewest();
    void keyringOpenedElsewhereIsNoticed_data();
    void keyringOpenedElsewhereIsNoticed();
    void loginCheckedWhenSent_data();
    void loginCheckedWhenSent();
    void saveHandOverCheckedWhenSent();
    void readWhileASaveIsOnItsWayIsNotSent();
    void handOversOfATunnelKeepTheirOrder();
    void handOverAnswerShowsTheTunnel();
    void judgedOnTheServicesListWhenSent_data();
    void judgedOnTheServicesListWhenSent();
    void lockedKeyringLeavesAPasswordTheServiceHolds_data();
    void lockedKeyringLeavesAPasswordTheServiceHolds();
    void passwordLostAtTheServiceIsSentAgain_data();
    void passwordLostAtTheServiceIsSentAgain();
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

// One re-send at a time; refreshes meanwhile leave one to follow it. Both go by the latest list:
// a tunnel it no longer holds is neither read nor sent a password.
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
    QCOMPARE(world.keyring->reads, (QStringList{u"db"_s, u"db"_s}));
    QCOMPARE(world.harness.api->secretsSent,
             (QList<std::pair<QString, QString>>{{u"db"_s, u"pw-db"_s}, {u"db"_s, u"pw-db"_s}}));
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
// What the reads found is kept: once the keyring is locked, only the password it gave counts as
// stored (the first start named both tunnels as the owners of their names, whatever the keyring
// held).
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
    world.harness.keyringLock->setLocked(true);
    QVERIFY(!world.store().tunnelPasswords().storedPasswordRecorded(u"db"_s));
    QVERIFY(world.store().tunnelPasswords().storedPasswordRecorded(u"cache"_s));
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

    store.tunnelPasswords().storedPasswordsWanted();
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

// A kept "(stored)" password goes with a save only when the tunnel as written logs in where the
// password was stored for. The editor was opened on "db", at bastion-a as deploy; meanwhile
// another program points it at bastion-b as root, or renames it and makes another "db". The user
// changes the display name only and leaves the password field empty: the save writes the tunnel
// as the service holds it, with the new display name, but neither hands the password over nor
// records it as that login's, and asks for that login's password; the refreshes send it to
// neither. Once "db" logs in at bastion-a as deploy again, the refreshes and a kept "(stored)"
// save hand it over.
void TestKorvaneStoreKeyring::keptPasswordGoesOnlyToItsLogin_data()
{
    QTest::addColumn<bool>("replaced"); // else moved to another bastion and account
    QTest::newRow("bastion and account changed elsewhere") << false;
    QTest::newRow("renamed elsewhere, another made under its name") << true;
}

void TestKorvaneStoreKeyring::keptPasswordGoesOnlyToItsLogin()
{
    QFETCH(bool, replaced);
    const KorvaneTunnel own = bastionTunnel(u"db"_s, u"work"_s, u"db.internal:5432"_s, u"bastion-a"_s, u"deploy"_s);
    KeyringWorld world(QList<KorvaneTunnel>{own});
    KorvaneStore& store = world.store();
    FakeAPIClient& api = *world.harness.api;
    world.keyring->hold = false;
    world.refresh();
    const std::pair<QString, QString> password{u"db"_s, u"pw-db"_s};
    QCOMPARE(api.secretsSent, QList{password});
    const KorvaneTunnelEditorSession opened = korvaneTunnelEditorSession(KorvaneTunnelDraft(own, true));

    const KorvaneTunnel other = replaced
        ? bastionTunnel(u"db"_s, u"home"_s, u"cache.internal:6379"_s, u"bastion-c"_s, u"admin"_s)
        : bastionTunnel(u"db"_s, u"work"_s, u"db.internal:5432"_s, u"bastion-b"_s, u"root"_s);
    KorvaneTunnel renamed = own;
    renamed.name = u"db-old"_s;
    const QList<KorvaneTunnel> before = replaced ? QList{renamed} : QList<KorvaneTunnel>{};
    api.tunnels.result = before + QList{other};
    world.refresh();
    QCOMPARE(api.secretsSent.size(), 1);

    KorvaneTunnel saved = other;
    saved.displayName = u"Database"_s;
    api.tunnelOperation.result = before + QList{saved};
    KorvaneTunnelEditorSession session = opened;
    KorvaneTunnelDraft edited = session.draft();
    edited.displayName = u"Database"_s;
    session.edit(edited);
    std::optional<KorvaneStore::TunnelSaveResult> result;
    auto saving = keep(store.saveTunnelDraft(session), result);
    world.harness.advance(1s);
    QVERIFY(result);
    QVERIFY(!result->passwordStored);
    // A tunnel replaced under its name may as well be refused as another item: saved, it is
    // saved without the password.
    if (!replaced || result->tunnelSaved) {
        QCOMPARE(result->error, KorvaneTunnelErrorMessage::passwordForAnotherLogin(other.sshBastion, other.sshUser));
        QVERIFY(result->tunnelSaved);
        QCOMPARE(api.tunnelsSaved.constLast().ssh->bastion, other.sshBastion);
        QCOMPARE(api.tunnelsSaved.constLast().displayName, u"Database"_s);
    }
    QCOMPARE(api.secretsSent.size(), 1);
    QVERIFY(world.owners->owner(u"db"_s)->isSameTunnel(KorvaneTunnelSecretOwner::of(own)));
    api.tunnels.result = before + QList{saved};
    world.refresh();
    QCOMPARE(api.secretsSent.size(), 1);

    KorvaneTunnel back = own;
    back.displayName = u"Database"_s;
    api.tunnels.result = QList{back};
    world.refresh();
    QCOMPARE(api.secretsSent, (QList{password, password}));
    KorvaneTunnelEditorSession again = korvaneTunnelEditorSession(KorvaneTunnelDraft(back, true));
    edited = again.draft();
    edited.listen = u"127.0.0.1:15433"_s;
    again.edit(edited);
    back.listen = edited.listen;
    api.tunnelOperation.result = QList{back};
    result.reset();
    auto savingAgain = keep(store.saveTunnelDraft(again), result);
    world.harness.advance(1s);
    QVERIFY(result);
    QCOMPARE(result->error, std::nullopt);
    QVERIFY(result->passwordStored);
    QCOMPARE(api.secretsSent, (QList{password, password, password}));
}

void TestKorvaneStoreKeyring::writeAnsweredAfterTheWait_data()
{
    QTest::addColumn<bool>("stored");
    QTest::newRow("unlocked late: stored") << true;
    QTest::newRow("dismissed late: not stored") << false;
}

// The keyring is locked: the refresh's read of "db" is dismissed. A new password tunnel is saved
// and the keyring holds its write past the time limit (its unlock prompt left up): the service
// has the password, the save says the keyring has not stored it in time, and nothing is recorded.
// The lock reports the unlock while the write is still held, so the reads that follow are refused
// (as a keyring busy with a held job refuses them). Then the write ends: stored, it is recorded as
// the new tunnel's, the log and the store say so, and every recorded password goes to its tunnel
// at once and with every refresh; not stored, nothing is recorded, and the passwords refused while
// the write was held go.
void TestKorvaneStoreKeyring::writeAnsweredAfterTheWait()
{
    QFETCH(bool, stored);
    KeyringWorld world;
    KorvaneStore& store = world.store();
    FakeAPIClient& api = *world.harness.api;
    world.harness.keyringLock->setLocked(true);
    world.refresh();
    world.keyring->dismiss();
    world.harness.advance(1s);
    QCOMPARE(world.waitLines(), 1);
    QVERIFY(api.secretsSent.isEmpty());

    const KorvaneTunnel added = bastionTunnel(u"pw5"_s, u"work"_s, u"pw5.internal:22"_s, u"bastion-a"_s, u"deploy"_s);
    KorvaneTunnelDraft draft(added);
    draft.originalName.reset();
    draft.password = u"typed-pw5"_s;
    api.tunnelOperation.result = QList{passwordTunnel(u"db"_s), added};
    // The service lists the tunnel once it has saved it (the save's own read comes before).
    api.tunnels.queued = {QList{passwordTunnel(u"db"_s)}};
    api.tunnels.result = api.tunnelOperation.result;
    world.keyring->writesUnanswered = true;
    QStringList waited;
    std::function<void(const QString&)> passwordWaits = [&waited](const QString& name) { waited.append(name); };
    std::optional<KorvaneStore::TunnelSaveResult> result;
    auto saving = keep(store.saveTunnelDraft(KorvaneTunnelEditorSession(draft), passwordWaits), result);
    world.harness.advance(1s);
    QVERIFY(result);
    QCOMPARE(waited, QStringList{u"pw5"_s});
    QVERIFY(result->tunnelSaved);
    QVERIFY(!result->passwordStored);
    QCOMPARE(result->error, KorvaneTunnelErrorMessage::passwordNotAnswered);
    const std::pair<QString, QString> typed{u"pw5"_s, u"typed-pw5"_s};
    QCOMPARE(api.secretsSent, QList{typed});
    QCOMPARE(world.owners->owner(u"pw5"_s), std::nullopt);

    world.keyring->hold = false;
    world.keyring->refusing = true;
    world.harness.keyringLock->setLocked(false);
    world.harness.advance(1s);
    QCOMPARE(api.secretsSent, QList{typed});

    QSignalSpy storedLate(&store, &KorvaneStore::tunnelPasswordStoredLate);
    world.keyring->refusing = false;
    world.keyring->storeLate(stored);
    world.harness.advance(1s);
    const QStringList afterAll = world.harness.messages().filter(u"stored its password after all"_s);
    const std::pair<QString, QString> db{u"db"_s, u"pw-db"_s};
    if (!stored) {
        QCOMPARE(world.owners->owner(u"pw5"_s), std::nullopt);
        QVERIFY(afterAll.isEmpty());
        QCOMPARE(storedLate.size(), 0);
        // The keyring takes jobs again, and its lock said it is unlocked: the reads refused
        // meanwhile go again.
        QCOMPARE(api.secretsSent, (QList{typed, db}));
        return;
    }
    QVERIFY(world.owners->owner(u"pw5"_s));
    QVERIFY(world.owners->owner(u"pw5"_s)->isSameTunnel(KorvaneTunnelSecretOwner::of(added)));
    QCOMPARE(afterAll.size(), 1);
    QVERIFY(afterAll.constFirst().startsWith(u"[APP] tunnel pw5: "_s));
    QCOMPARE(storedLate.size(), 1);
    QCOMPARE(storedLate.constFirst().constFirst().toString(), u"pw5"_s);
    const std::pair<QString, QString> pw5{u"pw5"_s, u"typed-pw5"_s};
    QCOMPARE(api.secretsSent, (QList{typed, db, pw5}));

    world.refresh();
    QCOMPARE(api.secretsSent, (QList{typed, db, pw5, db, pw5}));
    // The keyring still locked, the editor shows it stored from the record.
    world.harness.keyringLock->setLocked(true);
    QVERIFY(store.tunnelPasswords().storedPasswordRecorded(u"pw5"_s));
}

// With no keyring on the session bus at all, the log says there is none to ask, not that one is
// locked.
void TestKorvaneStoreKeyring::missingKeyringIsNamed()
{
    KeyringWorld world;
    world.keyring->hold = false;
    world.keyring->refusing = true;
    world.keyring->noKeyring = true;
    world.refresh();
    world.refresh();
    QCOMPARE(world.waitLines(), 0);
    QCOMPARE(world.harness.messages().filter(u"there is no system keyring to ask"_s).size(), 1);
    QVERIFY(world.harness.api->secretsSent.isEmpty());
}

// A keyring read that began before a save of the same tunnel is of the older password: the
// refresh's re-send, or the hand-over before a restart, reads "db" (the keyring answers one job
// at a time, and its prompt holds the read) when the user saves "db" with a new password. The
// save hands the new one to the service at once; its write waits behind the read. The read then
// gives the old password, which is not sent; the keyring stores the new one, and the next
// refresh sends that.
void TestKorvaneStoreKeyring::readBeforeASaveIsNotSent_data()
{
    QTest::addColumn<bool>("restart"); // else the refresh's re-send
    QTest::newRow("refresh's re-send") << false;
    QTest::newRow("hand-over before a restart") << true;
}

void TestKorvaneStoreKeyring::readBeforeASaveIsNotSent()
{
    QFETCH(bool, restart);
    KeyringWorld world(QList{db()});
    KorvaneStore& store = world.store();
    FakeAPIClient& api = *world.harness.api;
    world.keyring->oneAtATime = true;
    std::optional<QCoro::Task<>> restarting;
    Sent sent;
    if (restart) {
        world.keyring->hold = false;
        world.refresh();
        world.keyring->hold = true;
        sent = api.secretsSent;
        QCOMPARE(sent.size(), 1);
        restarting = store.restartTunnel(u"db"_s);
        world.harness.advance(1s);
    } else {
        world.refresh();
    }
    QCOMPARE(world.keyring->waiting(), 1);

    std::optional<KorvaneStore::TunnelSaveResult> result;
    auto saving = saveWithPassword(store, u"pw-new"_s, result);
    world.harness.advance(1s);
    const std::pair<QString, QString> newest{u"db"_s, u"pw-new"_s};
    sent.append(newest);
    QCOMPARE(api.secretsSent, sent);
    QVERIFY(!result);

    world.keyring->give();
    world.harness.advance(1s);
    QVERIFY(result);
    QCOMPARE(result->error, std::nullopt);
    QVERIFY(result->passwordStored);
    QCOMPARE(api.secretsSent, sent);
    QCOMPARE(world.keyring->items.password(u"db"_s), std::optional(u"pw-new"_s));
    if (restart) {
        QVERIFY(restarting->isReady());
        QCOMPARE(api.tunnelOperation.calls, 2);
    }

    world.keyring->hold = false;
    world.refresh();
    sent.append(newest);
    QCOMPARE(api.secretsSent, sent);
}

// The keyring could not store the password the user saved last: the service has it, and neither a
// refresh's re-send nor a restart's hand-over replaces it with an older one from the keyring.
// - "earlier save stored late": pw-a's write is held past the wait (the unlock prompt left up),
//   pw-b's is refused at once meanwhile; then the keyring stores pw-a. It is not recorded as the
//   tunnel's, and the log says it is not used.
// - "write refused after the wait": the keyring ends pw-a's held write without storing it (its
//   prompt dismissed); the log says so.
// - "write refused, unlocked elsewhere": saved while locked, the prompt dismissed (the write
//   refused); the keyring is unlocked by another program. The keyring's older password is not sent.
// Each time the editor offers no stored password, and the keyring's older item is no tunnel's.
void TestKorvaneStoreKeyring::olderPasswordNeverFollowsTheNewest_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("earlier save stored late") << u"stored late"_s;
    QTest::newRow("write refused after the wait") << u"refused late"_s;
    QTest::newRow("write refused, unlocked elsewhere") << u"refused"_s;
}

void TestKorvaneStoreKeyring::olderPasswordNeverFollowsTheNewest()
{
    QFETCH(QString, how);
    auto lock = std::make_shared<QuietKeyringLock>();
    KeyringWorld world(QList{db()}, lock);
    KorvaneStore& store = world.store();
    FakeAPIClient& api = *world.harness.api;
    world.keyring->oneAtATime = true;
    world.keyring->hold = false;
    world.refresh();
    const std::pair<QString, QString> stored{u"db"_s, u"pw-db"_s};
    QCOMPARE(api.secretsSent, Sent{stored});
    QSignalSpy storedLate(&store, &KorvaneStore::tunnelPasswordStoredLate);

    std::optional<KorvaneStore::TunnelSaveResult> result;
    if (how == u"refused"_s) {
        lock->lockedNow = true;
        lock->setLocked(true);
        world.keyring->items.setFailWrites(true);
        auto saving = saveWithPassword(store, u"pw-a"_s, result);
        world.harness.advance(1s);
        QVERIFY(result);
        QCOMPARE(result->error, KorvaneTunnelErrorMessage::passwordNotStored);
        QCOMPARE(world.harness.messages().filter(u"did not store the password you saved last"_s).size(), 1);
        world.keyring->items.setFailWrites(false);
        lock->lockedNow = false;
        lock->setLocked(false);
    } else {
        world.keyring->writesUnanswered = true;
        auto saving = saveWithPassword(store, u"pw-a"_s, result);
        world.harness.advance(1s);
        QVERIFY(result);
        QCOMPARE(result->error, KorvaneTunnelErrorMessage::passwordNotAnswered);
        world.keyring->writesUnanswered = false;
        if (how == u"stored late"_s) {
            result.reset();
            auto savingAgain = saveWithPassword(store, u"pw-b"_s, result);
            world.harness.advance(1s);
            QVERIFY(result);
            QCOMPARE(result->error, KorvaneTunnelErrorMessage::passwordNotStored);
        }
        world.keyring->storeLate(how == u"stored late"_s);
        world.harness.advance(1s);
        const QString said = how == u"stored late"_s ? u"stored the password of an earlier save after all"_s
                                                     : u"did not store its password after all"_s;
        QCOMPARE(world.harness.messages().filter(said).size(), 1);
        QVERIFY(world.harness.messages().filter(u"stored its password after all"_s).isEmpty());
        QCOMPARE(storedLate.size(), 0);
    }
    const std::pair<QString, QString> newest{u"db"_s, how == u"stored late"_s ? u"pw-b"_s : u"pw-a"_s};
    const Sent given = how == u"stored late"_s ? Sent{stored, {u"db"_s, u"pw-a"_s}, newest} : Sent{stored, newest};
    QCOMPARE(api.secretsSent, given);

    world.refresh();
    auto restart = store.restartTunnel(u"db"_s);
    world.harness.advance(1s);
    QVERIFY(restart.isReady());
    QCOMPARE(api.secretsSent, given);
    QVERIFY(!world.owners->owner(u"db"_s));
    KorvaneTunnelPasswords& passwords = store.tunnelPasswords();
    QVERIFY(!passwords.storedPasswordIsFor(u"db"_s));
    lock->setLocked(true);
    QVERIFY(!passwords.storedPasswordRecorded(u"db"_s));
}

// The keyring is locked; the refresh's read brings up its prompt, which the user dismisses: the
// passwords wait, and later refreshes neither read nor bring the prompt back, but ask the keyring's
// lock again, which never prompts. Another program unlocks the keyring, which says nothing: the
// next refresh, or the refresh after the service is started again, finds it open and sends the
// password.
void TestKorvaneStoreKeyring::keyringOpenedElsewhereIsNoticed_data()
{
    QTest::addColumn<bool>("serviceRestart"); // else the next refresh
    QTest::newRow("refresh") << false;
    QTest::newRow("service started again after a crash") << true;
}

void TestKorvaneStoreKeyring::keyringOpenedElsewhereIsNoticed()
{
    QFETCH(bool, serviceRestart);
    auto lock = std::make_shared<QuietKeyringLock>();
    lock->lockedNow = true;
    lock->setLocked(true);
    KeyringWorld world(passwordTunnels({u"db"_s}), lock);
    KorvaneStore& store = world.store();
    Access::setServiceState(store, KorvaneServiceState::online());
    world.refresh();
    world.keyring->dismiss();
    world.harness.advance(1s);
    QCOMPARE(world.waitLines(), 1);
    const int checks = lock->checks;
    world.refresh();
    world.refresh();
    QCOMPARE(world.keyring->reads, QStringList{u"db"_s});
    QCOMPARE(lock->checks, checks + 2);
    QVERIFY(world.harness.api->secretsSent.isEmpty());

    lock->lockedNow = false;
    world.keyring->hold = false;
    if (serviceRestart) {
        world.harness.runtime->crash(9);
        world.harness.advance(10s);
        QVERIFY(world.harness.messages().contains(u"[GUI] service exited unexpectedly with status 9"_s));
    } else {
        world.refresh();
    }
    QCOMPARE(world.harness.api->secretsSent, (Sent{{u"db"_s, u"pw-db"_s}}));
    QCOMPARE(world.waitLines(), 1);
}

// The refresh's re-send reads "db" (at bastion-a as deploy), and the keyring holds the read
// behind its unlock prompt. Meanwhile another client changes the tunnel, and a refresh lists it
// so: pointed at another bastion and account, renamed with another tunnel made under its name
// on another login, or deleted. Once the keyring gives the password, it goes to no tunnel, and
// neither does the re-send that followed.
void TestKorvaneStoreKeyring::loginCheckedWhenSent_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("pointed at another login") << u"re-pointed"_s;
    QTest::newRow("renamed, another made under its name") << u"replaced"_s;
    QTest::newRow("deleted") << u"deleted"_s;
}

void TestKorvaneStoreKeyring::loginCheckedWhenSent()
{
    QFETCH(QString, change);
    KorvaneTunnel renamed = db();
    renamed.name = u"db-old"_s;
    const QList<KorvaneTunnel> changed = change == u"re-pointed"_s
        ? QList{bastionTunnel(u"db"_s, u"work"_s, u"db.internal:5432"_s, u"evil.corp.ts.net"_s, u"root"_s)}
        : change == u"replaced"_s
        ? QList{renamed, bastionTunnel(u"db"_s, u"home"_s, u"cache.internal:6379"_s, u"bastion-c"_s, u"admin"_s)}
        : QList<KorvaneTunnel>{};
    KeyringWorld world(QList{db()});
    FakeAPIClient& api = *world.harness.api;
    world.refresh();
    QCOMPARE(world.keyring->waiting(), 1);

    api.tunnels.result = changed;
    world.refresh();
    QCOMPARE(world.store().tunnels(), changed);
    world.keyring->hold = false;
    world.keyring->give();
    world.harness.advance(1s);
    QCOMPARE(api.secretsSent, Sent{});
    QCOMPARE(api.refusedWrites, QStringList{});
    // The password stays the login's it was stored for.
    QVERIFY(world.owners->owner(u"db"_s)->isSameTunnel(KorvaneTunnelSecretOwner::of(db())));

    // Back at its login, the tunnel gets it again.
    api.tunnels.result = QList{db()};
    world.refresh();
    QCOMPARE(api.secretsSent, (Sent{{u"db"_s, u"pw-db"_s}}));
}

// The user saves "db" with a new password while a restart's hand-over of it waits at the service.
// Before the save's turn comes, a refresh lists "db" pointed at another bastion and account by
// another client: the save's password is not sent, stays the login's it was given for, and the
// save asks for the new login's password.
void TestKorvaneStoreKeyring::saveHandOverCheckedWhenSent()
{
    KeyringWorld world(QList{db()});
    FakeAPIClient& api = *world.harness.api;
    const std::pair<QString, QString> older{u"db"_s, u"pw-db"_s};
    std::optional<KorvaneStore::TunnelSaveResult> result;
    auto [restart, saving] = restartHeldThenSave(world, result);
    QCOMPARE(api.secretsSent, Sent{older});
    const KorvaneTunnel elsewhere = bastionTunnel(u"db"_s, u"work"_s, u"db.internal:5432"_s, u"evil.corp.ts.net"_s, u"root"_s);
    api.tunnels.result = QList{elsewhere};
    world.refresh();
    QVERIFY(!result);

    api.secretEndpoint.release();
    world.harness.advance(1s);
    QVERIFY(restart.isReady());
    QVERIFY(result);
    QVERIFY(result->tunnelSaved);
    QVERIFY(!result->passwordStored);
    QCOMPARE(result->error, KorvaneTunnelErrorMessage::passwordForAnotherLogin(elsewhere.sshBastion, elsewhere.sshUser));
    QCOMPARE(api.secretsSent, (Sent{older, older}));
    QVERIFY(world.owners->owner(u"db"_s)->isSameTunnel(KorvaneTunnelSecretOwner::of(db())));
    world.refresh();
    QCOMPARE(api.secretsSent, (Sent{older, older}));
}

// The user saves "db" with a new password; the service holds its answer to the save's hand-over,
// so the keyring still holds the older password when a refresh reads it. That read is not sent:
// the service keeps the new password, which the keyring then stores and the next refresh sends.
void TestKorvaneStoreKeyring::readWhileASaveIsOnItsWayIsNotSent()
{
    KeyringWorld world(QList{db()});
    KorvaneStore& store = world.store();
    FakeAPIClient& api = *world.harness.api;
    world.keyring->hold = false;
    world.refresh();
    const std::pair<QString, QString> older{u"db"_s, u"pw-db"_s};
    QCOMPARE(api.secretsSent, Sent{older});

    api.secretEndpoint.hold = true;
    std::optional<KorvaneStore::TunnelSaveResult> result;
    auto saving = saveWithPassword(store, u"pw-new"_s, result);
    world.harness.advance(1s);
    QCOMPARE(api.secretEndpoint.waiting.size(), size_t(1));
    api.secretEndpoint.hold = false;
    world.refresh();
    // The refresh does not even ask the keyring: a locked one would prompt for a password that
    // could not be sent.
    QCOMPARE(world.keyring->reads.size(), 1);
    QVERIFY(!result);

    api.secretEndpoint.release();
    world.harness.advance(1s);
    QVERIFY(result);
    QCOMPARE(result->error, std::nullopt);
    QVERIFY(result->passwordStored);
    const std::pair<QString, QString> newest{u"db"_s, u"pw-new"_s};
    QCOMPARE(api.secretsSent, (Sent{older, newest}));
    QCOMPARE(world.keyring->items.password(u"db"_s), std::optional(u"pw-new"_s));

    world.refresh();
    QCOMPARE(api.secretsSent, (Sent{older, newest, newest}));
}

// Two hand-overs of one tunnel: a restart's, which the service holds, then a save's with a new
// password. The save's waits for the restart's to be answered, so the service ends up with the
// newer password.
void TestKorvaneStoreKeyring::handOversOfATunnelKeepTheirOrder()
{
    KeyringWorld world(QList{db()});
    FakeAPIClient& api = *world.harness.api;
    const std::pair<QString, QString> older{u"db"_s, u"pw-db"_s};
    std::optional<KorvaneStore::TunnelSaveResult> result;
    auto [restart, saving] = restartHeldThenSave(world, result);
    QCOMPARE(api.secretEndpoint.waiting.size(), size_t(1));
    QCOMPARE(api.secretsSent, Sent{older});

    api.secretEndpoint.release();
    world.harness.advance(1s);
    QVERIFY(restart.isReady());
    QVERIFY(result);
    QCOMPARE(result->error, std::nullopt);
    const std::pair<QString, QString> newest{u"db"_s, u"pw-new"_s};
    QCOMPARE(api.secretsSent, (Sent{older, older, newest}));
}

// A hand-over's answer shows the tunnel as the service lists it once it has the password, unless
// an operation published its own list while the hand-over was on its way.
void TestKorvaneStoreKeyring::handOverAnswerShowsTheTunnel()
{
    KorvaneTunnel lacking = db();
    lacking.state = u"error"_s;
    lacking.lastError = u"no SSH password has been set for tunnel \"db\""_s;
    KeyringWorld world(QList{lacking});
    KorvaneStore& store = world.store();
    FakeAPIClient& api = *world.harness.api;
    world.keyring->hold = false;
    api.secretEndpoint.hold = true;
    world.refresh();
    QCOMPARE(store.tunnels(), QList{lacking});
    api.listTunnels(QList{db()});
    api.secretEndpoint.release();
    world.harness.advance(1s);
    QCOMPARE(store.tunnels(), QList{db()});

    // A stop published while the hand-over was on its way is not overwritten by its answer.
    api.secretEndpoint.hold = true;
    api.tunnels.result = QList{lacking};
    world.refresh();
    KorvaneTunnel stopped = db();
    stopped.state = u"stopped"_s;
    stopped.disabled = true;
    api.tunnelOperation.result = QList{stopped};
    auto stop = store.setTunnelEnabled(u"db"_s, false);
    world.harness.advance(1s);
    QCOMPARE(store.tunnels(), QList{stopped});
    api.listTunnels(QList{db()});
    api.secretEndpoint.release();
    world.harness.advance(1s);
    QCOMPARE(api.secretsSent.size(), 2);
    QCOMPARE(store.tunnels(), QList{stopped});
}

// Another client changes "db" at the service, and no refresh lists the change before a password
// goes: the refresh's re-send, whose keyring read waits behind the unlock prompt until the user
// answers it; a restart in Korvane right after the change; or a save that keeps "(stored)", whose
// keyring read waits likewise. The list the store holds is older than a moment, so the service's
// tunnels are read again first: the password goes to no login but its own, the list read is shown,
// and the activity log says once why it was held back.
void TestKorvaneStoreKeyring::judgedOnTheServicesListWhenSent_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("change");
    for (const char* how : {"re-send", "restart"}) {
        QTest::addRow("%s, pointed at another login", how) << QString::fromLatin1(how) << u"re-pointed"_s;
        QTest::addRow("%s, deleted", how) << QString::fromLatin1(how) << u"deleted"_s;
        QTest::addRow("%s, renamed, another made under its name", how) << QString::fromLatin1(how) << u"replaced"_s;
    }
    QTest::newRow("save keeping the stored password, pointed at another login") << u"save"_s << u"re-pointed"_s;
}

void TestKorvaneStoreKeyring::judgedOnTheServicesListWhenSent()
{
    QFETCH(QString, how);
    QFETCH(QString, change);
    KorvaneTunnel renamed = db();
    renamed.name = u"db-old"_s;
    const KorvaneTunnel elsewhere = bastionTunnel(u"db"_s, u"work"_s, u"db.internal:5432"_s, u"evil.corp.ts.net"_s, u"root"_s);
    const QList<KorvaneTunnel> changed = change == u"re-pointed"_s
        ? QList{elsewhere}
        : change == u"replaced"_s
        ? QList{renamed, bastionTunnel(u"db"_s, u"work"_s, u"db.internal:5432"_s, u"bastion-c"_s, u"admin"_s)}
        : QList<KorvaneTunnel>{};
    KeyringWorld world(QList{db()});
    KorvaneStore& store = world.store();
    FakeAPIClient& api = *world.harness.api;
    Sent sent;
    std::optional<KorvaneStore::TunnelSaveResult> result;
    std::optional<QCoro::Task<>> task;
    if (how == u"re-send"_s) {
        world.refresh();
    } else {
        world.keyring->hold = false;
        world.refresh();
        sent = Sent{{u"db"_s, u"pw-db"_s}};
        QCOMPARE(api.secretsSent, sent);
        if (how == u"save"_s) {
            world.keyring->hold = true;
            task = saveWithPassword(store, QString(), result);
            world.harness.advance(1s);
        }
    }
    if (how != u"restart"_s)
        QCOMPARE(world.keyring->waiting(), 1);

    api.listTunnels(changed);
    api.tunnelOperation.result = changed;
    world.harness.advance(5s);
    QCOMPARE(store.tunnels(), QList{db()});
    if (how == u"restart"_s)
        task = store.restartTunnel(u"db"_s);
    else
        world.keyring->give();
    world.harness.advance(1s);
    QCOMPARE(api.secretsSent, sent);
    QCOMPARE(store.tunnels(), changed);
    const QStringList heldBack = world.harness.messages().filter(u"[APP] tunnel db: its stored SSH password was not sent: "_s);
    QCOMPARE(heldBack.size(), 1);
    QVERIFY2(heldBack.first().contains(change == u"deleted"_s ? u"no longer lists it"_s : u"now logs in to "_s),
             qPrintable(heldBack.first()));
    if (how == u"save"_s) {
        QVERIFY(result);
        QCOMPARE(result->error, KorvaneTunnelErrorMessage::passwordForAnotherLogin(elsewhere.sshBastion, elsewhere.sshUser));
    }
    // The password stays the login's it was stored for; the refreshes that follow send nothing
    // and say nothing more.
    QVERIFY(world.owners->owner(u"db"_s)->isSameTunnel(KorvaneTunnelSecretOwner::of(db())));
    world.keyring->hold = false;
    world.refresh();
    world.refresh();
    QCOMPARE(api.secretsSent, sent);
    QCOMPARE(world.harness.messages().filter(u"its stored SSH password was not sent"_s).size(), 1);
}

// The service holds "db"'s password, and another program locks the keyring: the refreshes neither
// read it nor bring up the unlock prompt. Once the service listening may lack it (another socket
// and process listen in its place, the service crashed and was started again, or a save's password
// did not reach it), one refresh reads it again, and the refreshes after that leave it alone.
void TestKorvaneStoreKeyring::lockedKeyringLeavesAPasswordTheServiceHolds_data()
{
    QTest::addColumn<QString>("lacks");
    QTest::newRow("another listener") << u"listener"_s;
    QTest::newRow("crashed, started again") << u"crash"_s;
    QTest::newRow("a save it did not take") << u"save"_s;
}

void TestKorvaneStoreKeyring::lockedKeyringLeavesAPasswordTheServiceHolds()
{
    QFETCH(QString, lacks);
    const auto listening = [](quint64 socket, qint32 process) {
        return QList<KorvaneListenerOwner>{
            {::geteuid(), u"me"_s, KorvaneListenerProgram::service, {socket}, {process}, QString()}};
    };
    KeyringWorld world(QList{db()});
    KorvaneStore& store = world.store();
    FakeAPIClient& api = *world.harness.api;
    world.harness.listeners->owners = listening(1001, 4242);
    Access::setServiceState(store, KorvaneServiceState::online());
    world.keyring->hold = false;
    // With the keyring open, the refresh's own list judges the login: no read of it of its own.
    world.refresh();
    world.refresh();
    QCOMPARE(api.tunnels.calls, 2);
    QCOMPARE(api.secretsSent.size(), 2);

    world.harness.keyringLock->setLocked(true);
    world.keyring->hold = true;
    for (int i = 0; i < 3; ++i)
        world.refresh();
    QCOMPARE(world.keyring->reads.size(), 2);
    QCOMPARE(world.keyring->waiting(), 0);
    QCOMPARE(api.secretsSent.size(), 2);

    QString password = u"pw-db"_s;
    const qsizetype reads = world.keyring->reads.size();
    if (lacks == u"listener"_s) {
        world.harness.listeners->owners = listening(1002, 4343);
    } else if (lacks == u"crash"_s) {
        world.harness.listeners->owners = listening(1002, 4343);
        world.harness.runtime->crash(9);
        world.harness.advance(10s);
        QVERIFY(world.harness.messages().contains(u"[GUI] service exited unexpectedly with status 9"_s));
    } else {
        // The keyring takes the new password, but the service does not.
        world.keyring->hold = false;
        api.secretEndpoint.result = std::unexpected(KorvaneAPIFailure::localServiceUnavailable());
        std::optional<KorvaneStore::TunnelSaveResult> result;
        auto saving = saveWithPassword(store, u"pw-new"_s, result);
        world.harness.advance(1s);
        QVERIFY(result);
        QVERIFY(result->passwordStored);
        api.secretEndpoint.result = KorvaneAPIResult<void>{};
        world.keyring->hold = true;
        password = u"pw-new"_s;
    }
    if (lacks != u"crash"_s)
        world.refresh();
    QCOMPARE(world.keyring->waiting(), 1);
    world.keyring->give();
    world.harness.advance(1s);
    QCOMPARE(world.keyring->reads.size(), reads + 1);
    QCOMPARE(api.secretsSent.last(), (std::pair{u"db"_s, password}));
    const qsizetype sent = api.secretsSent.size();
    for (int i = 0; i < 3; ++i)
        world.refresh();
    QCOMPARE(world.keyring->reads.size(), reads + 1);
    QCOMPARE(world.keyring->waiting(), 0);
    QCOMPARE(api.secretsSent.size(), sent);
}

// Another client of the service (its command line, a script) deletes "db" and makes it again on
// the same login, or switches it off password login and back, between two refreshes, while the
// keyring is locked: the same socket and process listen, and "db" is listed as before, but the
// service has lost its password. What the service lists decides, whatever Korvane gave it: a
// password tunnel it lists in state "error", or with a last error (whatever that says), is read
// from the keyring once and handed over, by the next refresh, or before the user switches it off
// and on again or restarts it (having seen it so in the answer to another operation); then, with
// the tunnel listening, the refreshes read nothing more. A prompt dismissed stays dismissed. A
// tunnel listed listening or starting, without a last error, gets no read from a refresh or a
// switch-on; a restart hands the password over whatever the list says.
void TestKorvaneStoreKeyring::passwordLostAtTheServiceIsSentAgain_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("lastError");
    QTest::addColumn<bool>("lost");
    QTest::addColumn<bool>("dismissed");
    struct Listing {
        const char* name;
        QString state;
        QString lastError;
        bool lost;
    };
    const Listing listings[] = {
        {"error with a last error", u"error"_s, u"no SSH password has been set for tunnel \"db\""_s, true},
        {"error without a last error", u"error"_s, QString(), true},
        {"starting with a last error", u"starting"_s, u"Anmeldung fehlgeschlagen"_s, true},
        {"listening", u"listening"_s, QString(), false},
        {"starting", u"starting"_s, QString(), false},
    };
    for (const char* action : {"refresh", "switch off and on", "restart"}) {
        for (const Listing& listing : listings)
            QTest::addRow("%s, listed %s", action, listing.name)
                << QString::fromLatin1(action) << listing.state << listing.lastError << listing.lost << false;
    }
    QTest::newRow("refresh, listed in error, prompt dismissed")
        << u"refresh"_s << u"error"_s << u"no SSH password has been set for tunnel \"db\""_s << true << true;
}

void TestKorvaneStoreKeyring::passwordLostAtTheServiceIsSentAgain()
{
    QFETCH(QString, action);
    QFETCH(QString, state);
    QFETCH(QString, lastError);
    QFETCH(bool, lost);
    QFETCH(bool, dismissed);
    KorvaneTunnel web = tunnel(u"web"_s, u"listening"_s);
    web.profile = u"work"_s;
    KeyringWorld world(QList{db(), web});
    KorvaneStore& store = world.store();
    FakeAPIClient& api = *world.harness.api;
    // What the service lists from now on, read or answered.
    const auto serviceLists = [&api](const QList<KorvaneTunnel>& list) {
        api.listTunnels(list);
        api.tunnelOperation.result = list;
    };
    world.harness.listeners->owners =
        QList<KorvaneListenerOwner>{{::geteuid(), u"me"_s, KorvaneListenerProgram::service, {1001}, {4242}, QString()}};
    Access::setServiceState(store, KorvaneServiceState::online());
    api.secretStartsTunnel = true;
    world.keyring->hold = false;
    world.refresh();
    const Sent sent{{u"db"_s, u"pw-db"_s}};
    QCOMPARE(api.secretsSent, sent);
    // Another program locks the keyring: the service holds the password, and nothing is read.
    world.harness.keyringLock->setLocked(true);
    world.keyring->hold = true;
    world.refresh();
    QCOMPARE(world.keyring->reads.size(), 1);
    QCOMPARE(world.keyring->waiting(), 0);

    // Another client makes "db" again (or switches its login back): the service lists it so.
    KorvaneTunnel again = db();
    again.state = state;
    again.lastError = lastError;
    serviceLists({again, web});
    std::optional<QCoro::Task<>> operation;
    if (action == u"refresh"_s) {
        world.refresh();
    } else {
        // The user switches "web" off; the answer shows "db" as the service has it.
        KorvaneTunnel webOff = tunnel(u"web"_s, u"stopped"_s, QString(), true);
        webOff.profile = u"work"_s;
        serviceLists({again, webOff});
        auto off = store.setTunnelEnabled(u"web"_s, false);
        world.harness.advance(1s);
        QVERIFY(off.isReady());
        QCOMPARE(store.tunnels(), (QList{again, webOff}));
        if (action == u"restart"_s) {
            serviceLists({db(), webOff});
            operation = store.restartTunnel(u"db"_s);
        } else {
            KorvaneTunnel dbOff = db();
            dbOff.disabled = true;
            dbOff.state = u"stopped"_s;
            serviceLists({dbOff, webOff});
            auto dbStopped = store.setTunnelEnabled(u"db"_s, false);
            Harness::settle();
            QVERIFY(dbStopped.isReady());
            serviceLists({db(), webOff});
            operation = store.setTunnelEnabled(u"db"_s, true);
        }
        Harness::settle();
    }
    const bool read = lost || action == u"restart"_s;
    QCOMPARE(world.keyring->waiting(), read ? 1 : 0);
    if (read) {
        dismissed ? world.keyring->dismiss() : world.keyring->give();
        world.harness.advance(1s);
    }
    QCOMPARE(world.keyring->reads.size(), read ? 2 : 1);
    const Sent sentAgain = read && !dismissed ? Sent{sent.first(), sent.first()} : sent;
    QCOMPARE(api.secretsSent, sentAgain);
    if (operation) {
        world.harness.advance(1s);
        QVERIFY(operation->isReady());
        QCOMPARE(api.tunnelOperation.calls, action == u"restart"_s ? 2 : 3);
    }
    QCOMPARE(world.waitLines(), dismissed ? 1 : 0);

    // The service lists "db" listening (once it took the password): the refreshes leave the
    // keyring alone, and a prompt dismissed is not brought back.
    const auto listed = std::find_if(store.tunnels().cbegin(), store.tunnels().cend(),
                                     [](const KorvaneTunnel& item) { return item.name == u"db"_s; });
    QVERIFY(listed != store.tunnels().cend());
    if (read && !dismissed)
        QCOMPARE(listed->state, u"listening"_s);
    if (!lost)
        serviceLists({db(), api.tunnelOperation.result->value(1)});
    for (int i = 0; i < 3; ++i)
        world.refresh();
    QCOMPARE(world.keyring->reads.size(), read ? 2 : 1);
    QCOMPARE(world.keyring->waiting(), 0);
    QCOMPARE(api.secretsSent, sentAgain);
    QCOMPARE(world.waitLines(), dismissed ? 1 : 0);
}

KORVANE_TEST_MAIN(TestKorvaneStoreKeyring)
#include "tst_KorvaneStoreKeyring.moc"
