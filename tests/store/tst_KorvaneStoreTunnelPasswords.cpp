#include "KorvaneEditorSession.h"
#include "KorvaneKeyringLock.h"
#include "KorvaneStore.h"
#include "KorvaneStoreFakes.h"
#include "KorvaneStoreTestData.h"
#include "KorvaneTestMain.h"
#include "KorvaneTunnelPasswords.h"
#include "KorvaneTunnelSecretOwners.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace KorvaneStoreFakes;
using namespace KorvaneStoreTestData;

namespace {

using Sent = QList<std::pair<QString, QString>>;

// A password tunnel "db" of profile "work" that logs in at bastion-a as deploy.
KorvaneTunnel passwordTunnel()
{
    KorvaneTunnel value = tunnel(u"db"_s, u"listening"_s);
    value.profile = u"work"_s;
    value.mode = u"ssh"_s;
    value.target = u"db.internal:5432"_s;
    value.sshBastion = u"bastion-a"_s;
    value.sshUser = u"deploy"_s;
    value.sshAuth = u"password"_s;
    return value;
}

// The same tunnel logging in with a key.
KorvaneTunnel keyTunnel()
{
    KorvaneTunnel value = passwordTunnel();
    value.sshAuth = u"key"_s;
    value.sshIdentity = u"/home/me/.ssh/id_ed25519"_s;
    return value;
}

KorvaneListenerOwner serviceListener(quint64 socket, qint32 holder)
{
    return {::geteuid(), u"me"_s, KorvaneListenerProgram::service, {socket}, {holder}};
}

KorvaneListenerOwner anotherUsersProgram()
{
    return {::geteuid() + 7, u"mallory"_s, KorvaneListenerProgram::unseen, {9100}, {}};
}

// A store online with the password tunnel "db", whose password ("pw-db") the keyring holds; its
// reads wait until the test answers them, as a locked keyring's do while its prompt is up. The
// service listens on socket 9001, held by process 77.
struct World {
    Harness harness;
    std::shared_ptr<PromptingTunnelSecrets> keyring = std::make_shared<PromptingTunnelSecrets>();
    std::shared_ptr<KorvaneTunnelSecretOwners> owners = std::make_shared<KorvaneTunnelSecretOwners>();

    explicit World(const KorvaneTunnel& listed = passwordTunnel())
    {
        keyring->items.setPassword(u"pw-db"_s, listed.name);
        harness.keyring = keyring;
        harness.secretOwners = owners;
        harness.listeners->owners = QList{serviceListener(9001, 77)};
        harness.api->serveOnline({profile(u"work"_s, true)}, {listed});
        harness.api->tunnelOperation.result = QList{listed};
        harness.build();
    }
    ~World()
    {
        // No read is left waiting when the test ends.
        keyring->hold = false;
        keyring->dismiss();
        Harness::settle();
    }

    KorvaneStore& store() { return *harness.store; }
    FakeAPIClient& api() { return *harness.api; }
    void listenedBy(const KorvaneListenerOwner& owner) { harness.listeners->owners = QList{owner}; }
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

class TestKorvaneStoreTunnelPasswords : public QObject {
    Q_OBJECT

private slots:
    void startsHandNothingToAnotherProgram_data();
    void startsHandNothingToAnotherProgram();
    void resendEndsWhenTheListenerChanges_data();
    void resendEndsWhenTheListenerChanges();
    void serviceExitDropsTheWaitingResend_data();
    void serviceExitDropsTheWaitingResend();
    void saveDecidesFromTheTunnelAsWritten_data();
    void saveDecidesFromTheTunnelAsWritten();
    void passwordStaysWithTheLoginWhateverTheTarget();
};

// Restarting a tunnel, or switching on one whose password the keyring would not give at the last
// refresh, hands its password over first: never to another user's program on the service's
// address, and neither goes the request to start, which carries the control token.
void TestKorvaneStoreTunnelPasswords::startsHandNothingToAnotherProgram_data()
{
    QTest::addColumn<bool>("restart"); // else switched on
    QTest::newRow("restart") << true;
    QTest::newRow("switch on") << false;
}

void TestKorvaneStoreTunnelPasswords::startsHandNothingToAnotherProgram()
{
    QFETCH(bool, restart);
    World world;
    world.keyring->hold = false;
    world.keyring->refusing = !restart;
    world.refresh();
    world.keyring->refusing = false;
    const Sent before = world.api().secretsSent;
    QCOMPARE(before.size(), restart ? 1 : 0);

    world.listenedBy(anotherUsersProgram());
    auto started = restart ? world.store().restartTunnel(u"db"_s) : world.store().setTunnelEnabled(u"db"_s, true);
    world.harness.advance(1s);
    QVERIFY(started.isReady());
    QCOMPARE(world.keyring->reads.size(), 2);
    QCOMPARE(world.api().secretsSent, before);
    QCOMPARE(world.api().refusedWrites, (QStringList{u"secret db"_s, restart ? u"restart db"_s : u"start db"_s}));
    QCOMPARE(world.api().tunnelOperation.calls, 0);
}

// A re-send that waited for the keyring (its unlock prompt up) sends nothing once another
// program listens on the service's address: another user's, or another socket or process than
// the one the re-send was begun for, even one of the service's. The refresh that finds the new
// listener to be the service sends the password there.
void TestKorvaneStoreTunnelPasswords::resendEndsWhenTheListenerChanges_data()
{
    QTest::addColumn<bool>("stranger"); // else the service on another socket
    QTest::newRow("another user's program") << true;
    QTest::newRow("the service on another socket") << false;
}

void TestKorvaneStoreTunnelPasswords::resendEndsWhenTheListenerChanges()
{
    QFETCH(bool, stranger);
    World world;
    world.refresh();
    QCOMPARE(world.keyring->waiting(), 1);

    world.listenedBy(stranger ? anotherUsersProgram() : serviceListener(9002, 78));
    world.keyring->give();
    world.harness.advance(1s);
    QVERIFY(world.api().secretsSent.isEmpty());

    world.keyring->hold = false;
    world.refresh();
    QCOMPARE(world.api().secretsSent, (stranger ? Sent{} : Sent{{u"db"_s, u"pw-db"_s}}));
}

// The service exiting ends the re-send that waits for the keyring: the passwords were for it.
// Also when the same program is still seen on the socket, and when crash recovery finds another
// user's program there (and says so) before the keyring answers.
void TestKorvaneStoreTunnelPasswords::serviceExitDropsTheWaitingResend_data()
{
    QTest::addColumn<bool>("stranger");
    QTest::newRow("the exit alone") << false;
    QTest::newRow("another user's program after the crash") << true;
}

void TestKorvaneStoreTunnelPasswords::serviceExitDropsTheWaitingResend()
{
    QFETCH(bool, stranger);
    World world;
    world.refresh();
    QCOMPARE(world.keyring->waiting(), 1);

    world.harness.runtime->crash(9);
    if (stranger) {
        world.listenedBy(anotherUsersProgram());
        world.harness.advance(1s);
        QVERIFY(world.harness.messages().contains(u"[GUI] start failed: Another user's program (user mallory) is listening on "
                                                  "127.0.0.1:43200. Korvane will not use it as its service."_s));
    }
    world.keyring->give();
    Harness::settle();
    QVERIFY(world.api().secretsSent.isEmpty());
    QVERIFY(world.api().refusedWrites.isEmpty());
}

// Whether a save leaves the tunnel with a password is the tunnel's as written: the user's
// changes (here the local endpoint alone) laid onto the tunnel as the service lists it, not the
// form, which still shows the login it was loaded with. Put back on password login elsewhere, the
// tunnel keeps its stored password (handed over again); moved to a key elsewhere, it has none any
// more (the record's entry and the keyring item go).
void TestKorvaneStoreTunnelPasswords::saveDecidesFromTheTunnelAsWritten_data()
{
    QTest::addColumn<bool>("backOnPassword"); // else moved to a key
    QTest::newRow("form on a key, put back on password login elsewhere") << true;
    QTest::newRow("form on password login, moved to a key elsewhere") << false;
}

void TestKorvaneStoreTunnelPasswords::saveDecidesFromTheTunnelAsWritten()
{
    QFETCH(bool, backOnPassword);
    World world;
    FakeAPIClient& api = world.api();
    world.keyring->hold = false;
    world.refresh();
    QCOMPARE(api.secretsSent.size(), 1);

    const KorvaneTunnel loaded = backOnPassword ? keyTunnel() : passwordTunnel();
    KorvaneTunnelEditorSession session = korvaneTunnelEditorSession(KorvaneTunnelDraft(loaded, !backOnPassword));
    KorvaneTunnel listed = backOnPassword ? passwordTunnel() : keyTunnel();
    api.tunnels.result = QList{listed};
    KorvaneTunnelDraft edited = session.draft();
    edited.listen = u"127.0.0.1:15433"_s;
    session.edit(edited);
    listed.listen = edited.listen;
    api.tunnelOperation.result = QList{listed};

    std::optional<KorvaneStore::TunnelSaveResult> result;
    auto saving = keep(world.store().saveTunnelDraft(session), result);
    world.harness.advance(1s);
    QVERIFY(result);
    QCOMPARE(result->error, std::nullopt);
    QVERIFY(result->tunnelSaved);
    QCOMPARE(api.tunnelsSaved.constLast().ssh->auth, listed.sshAuth);
    QCOMPARE(result->passwordStored, backOnPassword);
    QCOMPARE(world.keyring->items.hasPassword(u"db"_s), backOnPassword);
    QCOMPARE(world.owners->owner(u"db"_s).has_value(), backOnPassword);
    QCOMPARE(api.secretsSent.size(), backOnPassword ? 2 : 1);
}

// The password is the login's: another client changing only the target behind the bastion leaves
// it with the tunnel, so the refreshes still hand it over and the editor still offers it as
// stored (also while the keyring is locked).
void TestKorvaneStoreTunnelPasswords::passwordStaysWithTheLoginWhateverTheTarget()
{
    World world;
    world.keyring->hold = false;
    world.refresh();
    KorvaneTunnel moved = passwordTunnel();
    moved.target = u"db-replica.internal:5432"_s;
    world.api().tunnels.result = QList{moved};
    world.refresh();
    QCOMPARE(world.api().secretsSent, (Sent{{u"db"_s, u"pw-db"_s}, {u"db"_s, u"pw-db"_s}}));
    KorvaneTunnelPasswords& passwords = world.store().tunnelPasswords();
    QVERIFY(passwords.storedPasswordIsFor(u"db"_s));
    world.harness.keyringLock->setLocked(true);
    QVERIFY(passwords.storedPasswordRecorded(u"db"_s));
}

KORVANE_TEST_MAIN(TestKorvaneStoreTunnelPasswords)
#include "tst_KorvaneStoreTunnelPasswords.moc"
