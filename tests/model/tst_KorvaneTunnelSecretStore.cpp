#include "KorvaneKeychainTunnelSecrets.h"
#include "KorvanePrivateSessionBus.h"
#include "KorvaneStallMeter.h"
#include "KorvaneTestKeyring.h"
#include "KorvaneTestMain.h"
#include "KorvaneTestTime.h"
#include "KorvaneTunnelSecretStore.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QCoreApplication>
#include <QDBusVariant>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>

#include <QCoro/QCoroTask>

#include <csignal>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace Store = KorvaneTunnelSecretStore;

// A Secret Service secret as it travels over D-Bus: (oayays).
struct SecretValue {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};
Q_DECLARE_METATYPE(SecretValue)

QDBusArgument& operator<<(QDBusArgument& argument, const SecretValue& secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, SecretValue& secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

using Attributes = QMap<QString, QString>;

// The tunnel's password once the keyring answers again (a stuck job fails every call until it
// ends), asked the blocking way or through the task; nothing when it does not within 10 s.
std::optional<QString> passwordOnceAnswering(const QString& tunnelName, bool throughTask)
{
    QElapsedTimer recovery;
    recovery.start();
    std::optional<QString> value;
    while (!value && recovery.elapsed() < 10000) {
        value = throughTask ? QCoro::waitFor(Store::passwordAsync(tunnelName)) : Store::password(tunnelName);
        if (!value)
            QThread::msleep(50);
    }
    return value;
}

const QString promptPath = u"/org/freedesktop/secrets/prompt/u1"_s;

// A keyring whose items are all locked and whose unlock prompt stays up until it is dismissed: a
// read finds the item locked, asks for the unlock and waits for the prompt's answer.
class PromptingSecretService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Secret.Service")

public:
    int unlocks = 0;

public slots:
    // Secrets travel in the clear: the only algorithm offered.
    void OpenSession(const QString& algorithm, const QDBusVariant& input)
    {
        Q_UNUSED(input);
        if (algorithm != u"plain"_s) {
            sendErrorReply(u"org.freedesktop.DBus.Error.NotSupported"_s, u"only plain"_s);
            return;
        }
        setDelayedReply(true);
        connection().send(message().createReply(
            {QVariant::fromValue(QDBusVariant(QString())),
             QVariant::fromValue(QDBusObjectPath(u"/org/freedesktop/secrets/session/s1"_s))}));
    }
    QList<QDBusObjectPath> SearchItems(const QMap<QString, QString>& attributes, QList<QDBusObjectPath>& locked)
    {
        Q_UNUSED(attributes);
        locked = {QDBusObjectPath(u"/org/freedesktop/secrets/collection/login/1"_s)};
        return {};
    }
    QList<QDBusObjectPath> Unlock(const QList<QDBusObjectPath>& objects, QDBusObjectPath& prompt)
    {
        Q_UNUSED(objects);
        ++unlocks;
        prompt = QDBusObjectPath(promptPath);
        return {};
    }
};

class UnlockPrompt : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Secret.Prompt")

public:
    int shown = 0;

public slots:
    void Prompt(const QString& windowId)
    {
        Q_UNUSED(windowId);
        ++shown;
    }
    void Dismiss() {}
};

// Runs against a real gnome-keyring on the test's own session bus (see KorvanePrivateSessionBus),
// with its keyring files in the test's temporary home. The functions run in order: first without
// any keyring service, then with an unlocked one, and last with the keyring locked.
class TestKorvaneTunnelSecretStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void withoutKeyringService();
    void roundTrip_data();
    void roundTrip();
    void secondWriteReplacesTheItem();
    void emptyPasswordDeletes();
    void renameMovesThePassword();
    void passwordWithNulIsRefused();
    void itemThatIsNotUtf8();
    void secretIsNeverWrittenInTheClear();
    void unansweringKeyringIsBounded();
    void writeOutlivesTheEventLoop_data();
    void writeOutlivesTheEventLoop();
    void lockedKeyring();
    void readWaitingForUnlockDoesNotHoldTheEnd();

private:
    bool startKeyring();
    QDBusInterface secretService() const;
    int itemCount(const QString& tunnelName) const;

    QProcess m_keyring;
};

void TestKorvaneTunnelSecretStore::initTestCase()
{
    // Never run against the user's own session: the bus must be the one this test started.
    QCOMPARE(qEnvironmentVariable("KORVANE_TEST_PRIVATE_SESSION_BUS"), qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    qDBusRegisterMetaType<SecretValue>();
    qDBusRegisterMetaType<Attributes>();
}

void TestKorvaneTunnelSecretStore::cleanupTestCase()
{
    korvaneStopTestKeyring(m_keyring);
}

bool TestKorvaneTunnelSecretStore::startKeyring()
{
    return korvaneStartTestKeyring(m_keyring);
}

QDBusInterface TestKorvaneTunnelSecretStore::secretService() const
{
    return QDBusInterface(u"org.freedesktop.secrets"_s, u"/org/freedesktop/secrets"_s, u"org.freedesktop.Secret.Service"_s);
}

// How many keyring items the store's service and this account name.
int TestKorvaneTunnelSecretStore::itemCount(const QString& tunnelName) const
{
    const Attributes attributes{{u"server"_s, Store::serviceName.toString()}, {u"user"_s, tunnelName}};
    QDBusInterface service = secretService();
    const QDBusMessage reply = service.call(u"SearchItems"_s, QVariant::fromValue(attributes));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return -1;
    const auto unlocked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0));
    const auto locked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1));
    return int(unlocked.size() + locked.size());
}

void TestKorvaneTunnelSecretStore::withoutKeyringService()
{
    QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(u"org.freedesktop.secrets"_s));
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(Store::setPassword(u"secret"_s, u"alpha"_s), false);
    QCOMPARE(Store::password(u"alpha"_s), std::nullopt);
    QCOMPARE(Store::hasPassword(u"alpha"_s), false);
    Store::deletePassword(u"alpha"_s);
    // Clearing asks nothing of the keyring's answer, so it succeeds even now.
    QCOMPARE(Store::setPassword(QString(), u"alpha"_s), true);
    QCOMPARE(QCoro::waitFor(Store::passwordAsync(u"alpha"_s)), std::nullopt);
    QCOMPARE(QCoro::waitFor(Store::hasPasswordAsync(u"alpha"_s)), false);
    QCOMPARE(QCoro::waitFor(Store::setPasswordAsync(u"secret"_s, u"alpha"_s)), false);
    QCoro::waitFor(Store::deletePasswordAsync(u"alpha"_s));
    QCOMPARE(QCoro::waitFor(Store::setPasswordAsync(QString(), u"alpha"_s)), true);
    // And it can tell there is no keyring at all, rather than one that would not take the password.
    QCOMPARE(QCoro::waitFor(Store::keyringPresentAsync()), false);
    QVERIFY2(timer.elapsed() < 10000, "a missing keyring must fail promptly");
}

void TestKorvaneTunnelSecretStore::roundTrip_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << u"hunter2"_s;
    QTest::newRow("only spaces, kept as they are") << u"   "_s;
    QTest::newRow("blanks around") << u" pass word \n"_s;
    QTest::newRow("non-ASCII and outside the BMP") << u"p\u00E4ssw\u00F6rd \U0001F511"_s;
    QTest::newRow("leading byte-order mark") << u"\uFEFFbom"_s;
    QTest::newRow("quotes and backslashes") << u"a\"b'c\\d"_s;
    QTest::newRow("long") << QString(4096, u'x');
}

void TestKorvaneTunnelSecretStore::roundTrip()
{
    QFETCH(QString, password);
    QVERIFY(startKeyring());
    const QString tunnel = u"round-trip"_s;
    QVERIFY(Store::setPassword(password, tunnel));
    QCOMPARE(Store::password(tunnel), std::optional(password));
    QVERIFY(Store::hasPassword(tunnel));
    QCOMPARE(QCoro::waitFor(Store::passwordAsync(tunnel)), std::optional(password));
    QCOMPARE(QCoro::waitFor(Store::readPasswordAsync(tunnel)), (KorvaneStoredPasswordRead{password, false}));
    QVERIFY(QCoro::waitFor(Store::hasPasswordAsync(tunnel)));
    Store::deletePassword(tunnel);
    QCOMPARE(Store::password(tunnel), std::nullopt);
    QVERIFY(!Store::hasPassword(tunnel));
    QCOMPARE(QCoro::waitFor(Store::passwordAsync(tunnel)), std::nullopt);
    // No such item in a keyring that answers is no refusal.
    QCOMPARE(QCoro::waitFor(Store::readPasswordAsync(tunnel)), KorvaneStoredPasswordRead{});
    QVERIFY(!QCoro::waitFor(Store::hasPasswordAsync(tunnel)));

    // The same through the tasks.
    QVERIFY(QCoro::waitFor(Store::setPasswordAsync(password, tunnel)));
    QCOMPARE(Store::password(tunnel), std::optional(password));
    QCoro::waitFor(Store::deletePasswordAsync(tunnel));
    QVERIFY(!Store::hasPassword(tunnel));
}

void TestKorvaneTunnelSecretStore::secondWriteReplacesTheItem()
{
    QVERIFY(startKeyring());
    const QString tunnel = u"twice"_s;
    QVERIFY(Store::setPassword(u"first"_s, tunnel));
    QVERIFY(Store::setPassword(u"second"_s, tunnel));
    QCOMPARE(Store::password(tunnel), std::optional(u"second"_s));
    QCOMPARE(itemCount(tunnel), 1);
    Store::deletePassword(tunnel);
    QCOMPARE(itemCount(tunnel), 0);
}

void TestKorvaneTunnelSecretStore::emptyPasswordDeletes()
{
    QVERIFY(startKeyring());
    const QString tunnel = u"cleared"_s;
    QVERIFY(Store::setPassword(QString(), tunnel)); // nothing stored: still a success
    QVERIFY(!Store::hasPassword(tunnel));
    QVERIFY(Store::setPassword(u"x"_s, tunnel));
    QVERIFY(Store::setPassword(QString(), tunnel));
    QVERIFY(!Store::hasPassword(tunnel));
    QCOMPARE(itemCount(tunnel), 0);
    Store::deletePassword(tunnel); // deleting what is not there is no error
}

void TestKorvaneTunnelSecretStore::renameMovesThePassword()
{
    QVERIFY(startKeyring());
    // Through the interface the application store holds.
    KorvaneKeychainTunnelSecrets secrets;
    KorvaneTunnelSecretStoring& store = secrets;
    QVERIFY(QCoro::waitFor(store.setPasswordAsync(u"moving"_s, u"old-name"_s)));
    QVERIFY(QCoro::waitFor(store.setPasswordAsync(u"staying"_s, u"neighbour"_s)));

    QVERIFY(QCoro::waitFor(store.setPasswordAsync(u"moving"_s, u"new-name"_s)));
    QCoro::waitFor(store.deletePasswordAsync(u"old-name"_s));

    QCOMPARE(QCoro::waitFor(store.passwordAsync(u"old-name"_s)), std::nullopt);
    QVERIFY(!QCoro::waitFor(store.hasPasswordAsync(u"old-name"_s)));
    QCOMPARE(QCoro::waitFor(store.passwordAsync(u"new-name"_s)), std::optional(u"moving"_s));
    QCOMPARE(QCoro::waitFor(store.passwordAsync(u"neighbour"_s)), std::optional(u"staying"_s));
    // Accounts are matched exactly.
    QCOMPARE(QCoro::waitFor(store.passwordAsync(u"New-Name"_s)), std::nullopt);
    QCoro::waitFor(store.deletePasswordAsync(u"new-name"_s));
    QCoro::waitFor(store.deletePasswordAsync(u"neighbour"_s));
}

void TestKorvaneTunnelSecretStore::passwordWithNulIsRefused()
{
    QVERIFY(startKeyring());
    const QString tunnel = u"nul"_s;
    QVERIFY(Store::setPassword(u"good"_s, tunnel));
    // The keyring library takes C strings and would store "a" and report success.
    QVERIFY(!Store::setPassword(u"a\0b"_s, tunnel));
    QCOMPARE(Store::password(tunnel), std::optional(u"good"_s));
    Store::deletePassword(tunnel);
}

void TestKorvaneTunnelSecretStore::itemThatIsNotUtf8()
{
    QVERIFY(startKeyring());
    const QString tunnel = u"binary"_s;
    QDBusInterface service = secretService();
    const QDBusMessage opened = service.call(u"OpenSession"_s, u"plain"_s, QVariant::fromValue(QDBusVariant(QString())));
    QCOMPARE(opened.type(), QDBusMessage::ReplyMessage);
    const auto session = qvariant_cast<QDBusObjectPath>(opened.arguments().at(1));
    const QDBusReply<QDBusObjectPath> collection = service.call(u"ReadAlias"_s, u"default"_s);
    QVERIFY(collection.isValid());

    // An item as another program might have left it: declared as text, holding bytes that are not UTF-8.
    const Attributes attributes{{u"user"_s, tunnel}, {u"server"_s, Store::serviceName.toString()}, {u"type"_s, u"plaintext"_s}};
    const QVariantMap properties{{u"org.freedesktop.Secret.Item.Label"_s, u"not text"_s},
                                 {u"org.freedesktop.Secret.Item.Attributes"_s, QVariant::fromValue(attributes)}};
    const SecretValue secret{session, {}, QByteArray("ab\xff\xfe"), u"text/plain"_s};
    QDBusInterface target(u"org.freedesktop.secrets"_s, collection.value().path(), u"org.freedesktop.Secret.Collection"_s);
    const QDBusMessage created = target.call(u"CreateItem"_s, properties, QVariant::fromValue(secret), true);
    QVERIFY2(created.type() == QDBusMessage::ReplyMessage, qPrintable(created.errorMessage()));

    QCOMPARE(Store::password(tunnel), std::nullopt);
    QVERIFY(Store::hasPassword(tunnel));
    QCOMPARE(QCoro::waitFor(Store::passwordAsync(tunnel)), std::nullopt);
    QVERIFY(QCoro::waitFor(Store::hasPasswordAsync(tunnel)));
    Store::deletePassword(tunnel);
    QVERIFY(!Store::hasPassword(tunnel));
}

void TestKorvaneTunnelSecretStore::secretIsNeverWrittenInTheClear()
{
    QVERIFY(startKeyring());
    const QByteArray secret = "korvane-plaintext-canary-7f3a";
    QVERIFY(Store::setPassword(QString::fromLatin1(secret), u"canary"_s));
    QCOMPARE(Store::password(u"canary"_s), std::optional(QString::fromLatin1(secret)));

    // Everything the keyring, qtkeychain or we could have written lives under the test's home.
    int files = 0;
    QDirIterator it(KorvaneTestHome::current()->path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        ++files;
        QVERIFY2(!file.readAll().contains(secret), qPrintable(file.fileName()));
    }
    QVERIFY(files > 0); // the keyring's own files are there, and encrypted
    Store::deletePassword(u"canary"_s);
}

void TestKorvaneTunnelSecretStore::unansweringKeyringIsBounded()
{
    QVERIFY(startKeyring());
    // The late answers told from here on: first those of the two reads given up on below.
    QList<KorvaneLateKeyringAnswer> readAnswers;
    QObject readFollower;
    Store::followLateAnswers(&readFollower,
                             [&readAnswers](const KorvaneLateKeyringAnswer& answer) { readAnswers.append(answer); });
    QVERIFY(Store::setPassword(u"kept"_s, u"frozen"_s));
    const auto pid = static_cast<pid_t>(m_keyring.processId());
    Store::setTimeLimit(1s);
    QCOMPARE(::kill(pid, SIGSTOP), 0);

    QElapsedTimer timer;
    timer.start();
    QCOMPARE(Store::password(u"frozen"_s), std::nullopt);
    const qint64 firstWait = timer.elapsed();
    QVERIFY2(firstWait >= 900 && firstWait < 5000, qPrintable(QString::number(firstWait)));
    // While that job is stuck, further calls fail at once instead of waiting again.
    timer.restart();
    QVERIFY(!Store::setPassword(u"lost?"_s, u"frozen"_s));
    QVERIFY(!Store::hasPassword(u"frozen"_s));
    QVERIFY2(timer.elapsed() < 500, qPrintable(QString::number(timer.elapsed())));

    // Once the keyring answers again, the stuck job ends and the store works as before.
    QCOMPARE(::kill(pid, SIGCONT), 0);
    Store::setTimeLimit(Store::defaultTimeLimit);
    // The refused write changed nothing.
    QCOMPARE(passwordOnceAnswering(u"frozen"_s, false), std::optional(u"kept"_s));

    // The same keyring read as a task: this thread's event loop runs on while it waits, and the
    // time limit and the stuck job count as for the blocking calls.
    Store::setTimeLimit(1s);
    QCOMPARE(::kill(pid, SIGSTOP), 0);
    KorvaneStallMeter stalls;
    timer.restart();
    QCOMPARE(QCoro::waitFor(Store::passwordAsync(u"frozen"_s)), std::nullopt);
    const qint64 asyncWait = timer.elapsed();
    QVERIFY2(asyncWait >= 900 && asyncWait < 5000, qPrintable(QString::number(asyncWait)));
    QVERIFY2(stalls.longest() < 500, qPrintable(QString::number(stalls.longest())));
    timer.restart();
    QVERIFY(!QCoro::waitFor(Store::hasPasswordAsync(u"frozen"_s)));
    QCOMPARE(Store::password(u"frozen"_s), std::nullopt);
    QVERIFY(!QCoro::waitFor(Store::setPasswordAsync(u"lost?"_s, u"frozen"_s)));
    QCoro::waitFor(Store::deletePasswordAsync(u"frozen"_s));
    QVERIFY2(timer.elapsed() < 500, qPrintable(QString::number(timer.elapsed())));

    QCOMPARE(::kill(pid, SIGCONT), 0);
    Store::setTimeLimit(Store::defaultTimeLimit);
    // Neither the refused write nor the delete happened.
    QCOMPARE(passwordOnceAnswering(u"frozen"_s, true), std::optional(u"kept"_s));

    // Both reads given up on have ended (the store takes jobs again), but their late answers come
    // to this thread through its event queue, which neither the blocking calls nor a task that
    // ends without waiting run: they are let in before the write below is followed.
    const KorvaneLateKeyringAnswer readEnded{KorvaneLateKeyringAnswer::Operation::read, u"frozen"_s, true};
    QTRY_COMPARE_WITH_TIMEOUT(readAnswers, (QList{readEnded, readEnded}), korvaneTestWait(10000));

    // A write given up on: this thread runs on while it waits, and the write counts as failed.
    // Those following the late answers hear of none until it ends.
    QObject follower;
    QList<KorvaneLateKeyringAnswer> lateAnswers;
    Store::followLateAnswers(&follower, [&lateAnswers](const KorvaneLateKeyringAnswer& answer) { lateAnswers.append(answer); });
    Store::setTimeLimit(1s);
    QCOMPARE(::kill(pid, SIGSTOP), 0);
    timer.restart();
    QVERIFY(!QCoro::waitFor(Store::setPasswordAsync(u"late"_s, u"frozen"_s)));
    const qint64 writeWait = timer.elapsed();
    QVERIFY2(writeWait >= 900 && writeWait < 5000, qPrintable(QString::number(writeWait)));
    QVERIFY2(stalls.longest() < 500, qPrintable(QString::number(stalls.longest())));
    QCoreApplication::processEvents();
    QVERIFY(lateAnswers.isEmpty());
    QCOMPARE(::kill(pid, SIGCONT), 0);
    Store::setTimeLimit(Store::defaultTimeLimit);
    // The keyring carries the write out once it answers again, and says so: the item holds the
    // late password, and the store is taking jobs again by the time it is told.
    const KorvaneLateKeyringAnswer stored{KorvaneLateKeyringAnswer::Operation::write, u"frozen"_s, true};
    QTRY_COMPARE_WITH_TIMEOUT(lateAnswers, QList{stored}, korvaneTestWait(10000));
    QCOMPARE(QCoro::waitFor(Store::passwordAsync(u"frozen"_s)), std::optional(u"late"_s));

    // Through the write that tells: one the keyring does not answer in time is not called failed.
    Store::setTimeLimit(1s);
    QCOMPARE(::kill(pid, SIGSTOP), 0);
    QCOMPARE(QCoro::waitFor(Store::writePasswordAsync(u"later"_s, u"frozen"_s)), KorvaneStoredPasswordWrite::unanswered);
    // One that cannot run while that job is held is.
    QCOMPARE(QCoro::waitFor(Store::writePasswordAsync(u"refused"_s, u"frozen"_s)), KorvaneStoredPasswordWrite::failed);
    QCOMPARE(::kill(pid, SIGCONT), 0);
    Store::setTimeLimit(Store::defaultTimeLimit);
    QTRY_COMPARE_WITH_TIMEOUT(lateAnswers.size(), 2, korvaneTestWait(10000));
    QCOMPARE(lateAnswers.constLast(), (KorvaneLateKeyringAnswer{KorvaneLateKeyringAnswer::Operation::write, u"frozen"_s, true}));
    QCOMPARE(QCoro::waitFor(Store::writePasswordAsync(u"late"_s, u"frozen"_s)), KorvaneStoredPasswordWrite::stored);
    QCOMPARE(QCoro::waitFor(Store::passwordAsync(u"frozen"_s)), std::optional(u"late"_s));
    QCoro::waitFor(Store::deletePasswordAsync(u"frozen"_s));
    QVERIFY(!Store::hasPassword(u"frozen"_s));
}

void TestKorvaneTunnelSecretStore::writeOutlivesTheEventLoop_data()
{
    // How long the keyring stays unanswering once the process's event loop has ended (-1: until
    // the process has ended), and whether the write is then carried out.
    QTest::addColumn<int>("finishByMs");
    QTest::addColumn<int>("frozenForMs");
    QTest::addColumn<bool>("stored");
    // Longer than the 2 s waited without a deadline: the deadline given is the one kept.
    QTest::newRow("answered within the deadline") << 60000 << 2500 << true;
    QTest::newRow("answered within the default wait") << -1 << 0 << true;
    QTest::newRow("not answered, default wait") << -1 << -1 << false;
    QTest::newRow("not answered by the deadline") << 800 << -1 << false;
}

// A process that quits right after handing a write to a keyring that has not answered yet (one
// waiting to be unlocked): the write is carried out if the keyring answers by the deadline, and
// the process never waits past it. The keyring answers only at points the process has reached,
// never at a time that a busy machine could make come before or after the deadline.
void TestKorvaneTunnelSecretStore::writeOutlivesTheEventLoop()
{
    QFETCH(int, finishByMs);
    QFETCH(int, frozenForMs);
    QFETCH(bool, stored);
    QVERIFY(startKeyring());
    const QString tunnel = u"quitting"_s;
    Store::deletePassword(tunnel);
    QVERIFY(!Store::hasPassword(tunnel));
    const auto pid = static_cast<pid_t>(m_keyring.processId());
    QCOMPARE(::kill(pid, SIGSTOP), 0);
    const auto resume = qScopeGuard([pid] { ::kill(pid, SIGCONT); });

    QProcess host;
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    host.start(QStringLiteral(KORVANE_KEYRING_WRITE_HOST), {tunnel, u"pw-late"_s, QString::number(finishByMs)});
    QVERIFY(host.waitForStarted(korvaneTestWait(10000)));
    // The write was handed over before the loop ended; from there on the application waits for it
    // (or has ended already, when it did not).
    QTRY_VERIFY_WITH_TIMEOUT(host.peek(1 << 10).startsWith("loop ended\n") || host.state() == QProcess::NotRunning,
                             korvaneTestWait(20000));
    if (frozenForMs >= 0) {
        QTest::qWait(frozenForMs);
        QCOMPARE(::kill(pid, SIGCONT), 0);
    }
    QTRY_VERIFY_WITH_TIMEOUT(host.state() == QProcess::NotRunning, korvaneTestWait(20000));
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 0);
    QCOMPARE(::kill(pid, SIGCONT), 0);
    const QList<QByteArray> output = host.readAllStandardOutput().split('\n');
    QCOMPARE(output.size(), 3);
    QCOMPARE(output.at(0), "loop ended");
    QVERIFY2(output.at(1).startsWith("ended after "), output.at(1).constData());
    const qint64 waited = output.at(1).sliced(12).chopped(3).toLongLong();
    QCOMPARE(Store::password(tunnel), stored ? std::optional(u"pw-late"_s) : std::nullopt);
    if (!stored && finishByMs < 0) {
        // Without a deadline, an unanswered write is waited for 2 s (a busy machine can only make
        // that longer; the process ended at all, so the wait had an end).
        QVERIFY2(waited >= 1950, output.at(1).constData());
    }
    Store::deletePassword(tunnel);
}

void TestKorvaneTunnelSecretStore::lockedKeyring()
{
    QVERIFY(startKeyring());
    QVERIFY(Store::setPassword(u"before-lock"_s, u"locked"_s));
    QDBusInterface service = secretService();
    const QDBusReply<QDBusObjectPath> collection = service.call(u"ReadAlias"_s, u"default"_s);
    QVERIFY(collection.isValid());
    const QDBusMessage lock = service.call(u"Lock"_s, QVariant::fromValue(QList<QDBusObjectPath>{collection.value()}));
    QCOMPARE(lock.type(), QDBusMessage::ReplyMessage);

    // Unlocking needs the user's answer to a prompt, which cannot be shown here: every operation
    // gives its failure result, and nothing falls back to a plaintext store.
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(Store::password(u"locked"_s), std::nullopt);
    QVERIFY(!Store::hasPassword(u"locked"_s));
    QVERIFY(!Store::setPassword(u"after-lock"_s, u"locked"_s));
    QVERIFY(!Store::setPassword(u"new"_s, u"other"_s));
    QCOMPARE(QCoro::waitFor(Store::passwordAsync(u"locked"_s)), std::nullopt);
    // Whether the locked keyring's answer reads as a refusal is up to it: none gives a password.
    const KorvaneStoredPasswordRead read = QCoro::waitFor(Store::readPasswordAsync(u"locked"_s));
    QCOMPARE(read.password, std::nullopt);
    qInfo("a locked keyring's read %s", read.refused ? "is refused" : "finds no item");
    QVERIFY(!QCoro::waitFor(Store::hasPasswordAsync(u"locked"_s)));
    QVERIFY(!QCoro::waitFor(Store::setPasswordAsync(u"async"_s, u"locked"_s)));
    // Locked, it is still a keyring to keep passwords in once unlocked.
    QVERIFY(QCoro::waitFor(Store::keyringPresentAsync()));
    Store::deletePassword(u"locked"_s);
    QCoro::waitFor(Store::deletePasswordAsync(u"locked"_s));
    QVERIFY2(timer.elapsed() < 10000, "a locked keyring must fail promptly");
    QCOMPARE(itemCount(u"locked"_s), 1);
    QCOMPARE(itemCount(u"other"_s), 0);
}

// A process that quits while its read waits on the keyring's unlock prompt ends with its own
// quit: the read is not waited for, however long the deadline for writes. The prompt stays up
// until the process has ended, so the end cannot have come from its answer.
void TestKorvaneTunnelSecretStore::readWaitingForUnlockDoesNotHoldTheEnd()
{
    korvaneStopTestKeyring(m_keyring);
    QTRY_VERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(u"org.freedesktop.secrets"_s));
    QDBusConnection keyring = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"prompting-keyring"_s);
    const auto leave = qScopeGuard([] { QDBusConnection::disconnectFromBus(u"prompting-keyring"_s); });
    PromptingSecretService service;
    UnlockPrompt prompt;
    QVERIFY(keyring.registerObject(u"/org/freedesktop/secrets"_s, &service, QDBusConnection::ExportAllSlots));
    QVERIFY(keyring.registerObject(promptPath, &prompt, QDBusConnection::ExportAllSlots));
    QVERIFY(keyring.registerService(u"org.freedesktop.secrets"_s));

    QProcess host;
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Writes would be waited for ten minutes.
    host.start(QStringLiteral(KORVANE_KEYRING_WRITE_HOST), {u"prompted"_s, QString(), u"600000"_s, u"read"_s});
    QVERIFY(host.waitForStarted(korvaneTestWait(10000)));
    QTRY_COMPARE_WITH_TIMEOUT(prompt.shown, 1, korvaneTestWait(20000));
    QCOMPARE(service.unlocks, 1);

    host.write("quit\n");
    QTRY_VERIFY_WITH_TIMEOUT(host.state() == QProcess::NotRunning, korvaneTestWait(60000));
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 0);
    const QList<QByteArray> output = host.readAllStandardOutput().split('\n');
    QCOMPARE(output.size(), 3);
    QCOMPARE(output.at(0), "loop ended");
}

KORVANE_PRIVATE_BUS_TEST_MAIN(TestKorvaneTunnelSecretStore)
#include "tst_KorvaneTunnelSecretStore.moc"
