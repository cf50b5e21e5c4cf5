#include "KorvaneKeyringLock.h"
#include "KorvanePrivateSessionBus.h"
#include "KorvaneTestKeyring.h"
#include "KorvaneTestHome.h"
#include "KorvaneTestMain.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

const QString servicePath = u"/org/freedesktop/secrets"_s;
const QString loginPath = u"/org/freedesktop/secrets/collection/login"_s;
const QString sessionPath = u"/org/freedesktop/secrets/collection/session"_s;

} // namespace

// The Secret Service's default alias names the login collection unless told otherwise ("/": no
// default collection).
class FakeSecretService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Secret.Service")

public:
    QString defaultCollection = loginPath;

public slots:
    QDBusObjectPath ReadAlias(const QString& name)
    {
        return QDBusObjectPath(name == u"default"_s ? defaultCollection : u"/"_s);
    }
};

class FakeCollection : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Secret.Collection")
    Q_PROPERTY(bool Locked READ locked)

public:
    bool isLocked = true;
    mutable int reads = 0;
    bool locked() const
    {
        ++reads;
        return isLocked;
    }
};

class TestKorvaneKeyringLock : public QObject {
    Q_OBJECT

private:
    // The keyring's own connection, apart from the one the code under test uses.
    QDBusConnection m_keyring{QString()};
    FakeSecretService m_service;
    FakeCollection m_login;
    FakeCollection m_session;

    void propertiesChanged(const QString& path, bool locked)
    {
        QDBusMessage signal = QDBusMessage::createSignal(path, u"org.freedesktop.DBus.Properties"_s, u"PropertiesChanged"_s);
        signal << u"org.freedesktop.Secret.Collection"_s << QVariantMap{{u"Locked"_s, locked}} << QStringList{};
        QVERIFY(m_keyring.send(signal));
    }
    void collectionChanged(const QString& path, const QString& name = u"CollectionChanged"_s)
    {
        QDBusMessage signal = QDBusMessage::createSignal(servicePath, u"org.freedesktop.Secret.Service"_s, name);
        signal << QVariant::fromValue(QDBusObjectPath(path));
        QVERIFY(m_keyring.send(signal));
    }

    // The keyring comes onto the bus: its objects first, then its name, as a daemon starts.
    bool keyringArrives(const QString& connectionName)
    {
        m_keyring = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
        return m_keyring.isConnected()
            && m_keyring.registerObject(servicePath, &m_service, QDBusConnection::ExportAllSlots)
            && m_keyring.registerObject(loginPath, &m_login, QDBusConnection::ExportAllProperties)
            && m_keyring.registerObject(sessionPath, &m_session, QDBusConnection::ExportAllProperties)
            && m_keyring.registerService(u"org.freedesktop.secrets"_s);
    }

    // The keyring's process ends: its connection, and with it its name, leave the bus.
    bool keyringLeaves()
    {
        const QString name = m_keyring.name();
        m_keyring.unregisterObject(servicePath);
        m_keyring.unregisterObject(loginPath);
        m_keyring.unregisterObject(sessionPath);
        m_keyring = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(name);
        return QTest::qWaitFor([] {
            return !QDBusConnection::sessionBus().interface()->isServiceRegistered(u"org.freedesktop.secrets"_s);
        });
    }

private slots:
    // A test that failed half-way leaves no keyring behind for the next one.
    void cleanup()
    {
        if (m_keyring.isConnected())
            QVERIFY(keyringLeaves());
    }

    // The real keyring daemon: its default collection, locked, is seen locked.
    void seesTheKeyringDaemonLock()
    {
        QProcess daemon;
        QVERIFY(korvaneStartTestKeyring(daemon));
        KorvaneSecretServiceLock lock;
        QDBusInterface service(u"org.freedesktop.secrets"_s, servicePath, u"org.freedesktop.Secret.Service"_s);
        const QDBusReply<QDBusObjectPath> collection = service.call(u"ReadAlias"_s, u"default"_s);
        QVERIFY(collection.isValid());
        QVERIFY(!lock.isLocked());
        const QDBusMessage locked = service.call(u"Lock"_s, QVariant::fromValue(QList<QDBusObjectPath>{collection.value()}));
        QCOMPARE(locked.type(), QDBusMessage::ReplyMessage);
        QTRY_VERIFY(lock.isLocked());
        korvaneStopTestKeyring(daemon);
        QTRY_VERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(u"org.freedesktop.secrets"_s));
    }

    void followsTheDefaultCollection()
    {
        QVERIFY(keyringArrives(u"keyring"_s));

        // The default collection's lock, as its property changes say and as it reads after
        // another change to it; another collection's changes do not count.
        m_login.isLocked = true;
        KorvaneSecretServiceLock lock;
        QSignalSpy unlocked(&lock, &KorvaneKeyringLock::unlocked);
        QTRY_VERIFY(lock.isLocked());

        m_session.isLocked = false;
        const int sessionReads = m_session.reads;
        propertiesChanged(sessionPath, false);
        collectionChanged(sessionPath);
        // Signals arrive in order: once the login collection is read again after a later change,
        // the other collection's have been seen.
        const int loginReads = m_login.reads;
        collectionChanged(loginPath);
        QTRY_COMPARE(m_login.reads, loginReads + 1);
        QCOMPARE(m_session.reads, sessionReads);
        QVERIFY(lock.isLocked());
        QCOMPARE(unlocked.size(), 0);

        // Another program's word on the collection counts for nothing.
        QDBusConnection stranger = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"stranger"_s);
        const auto leave = qScopeGuard([] { QDBusConnection::disconnectFromBus(u"stranger"_s); });
        QDBusMessage spoof = QDBusMessage::createSignal(loginPath, u"org.freedesktop.DBus.Properties"_s, u"PropertiesChanged"_s);
        spoof << u"org.freedesktop.Secret.Collection"_s << QVariantMap{{u"Locked"_s, false}} << QStringList{};
        QVERIFY(stranger.send(spoof));
        const int readsAfterSpoof = m_login.reads;
        collectionChanged(loginPath);
        QTRY_COMPARE(m_login.reads, readsAfterSpoof + 1);
        QVERIFY(lock.isLocked());
        QCOMPARE(unlocked.size(), 0);

        m_login.isLocked = false;
        propertiesChanged(loginPath, false);
        QTRY_COMPARE(unlocked.size(), 1);
        QVERIFY(!lock.isLocked());

        m_login.isLocked = true;
        collectionChanged(loginPath);
        QTRY_VERIFY(lock.isLocked());
        m_login.isLocked = false;
        collectionChanged(loginPath);
        QTRY_COMPARE(unlocked.size(), 2);
        QVERIFY(!lock.isLocked());
        QVERIFY(keyringLeaves());
    }

    // A keyring that comes onto the bus after the follower was made (one started at login after
    // Korvane), with its default collection locked, is followed; so is one that leaves and comes
    // back as another process, and a default collection made or changed while it runs.
    void followsAKeyringThatComesLater()
    {
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(u"org.freedesktop.secrets"_s));
        KorvaneSecretServiceLock lock;
        QSignalSpy unlocked(&lock, &KorvaneKeyringLock::unlocked);

        m_service.defaultCollection = loginPath;
        m_login.isLocked = true;
        QVERIFY(keyringArrives(u"keyring-late"_s));
        QTRY_VERIFY(lock.isLocked());
        m_login.isLocked = false;
        propertiesChanged(loginPath, false);
        QTRY_COMPARE(unlocked.size(), 1);
        QVERIFY(!lock.isLocked());
        m_login.isLocked = true;
        propertiesChanged(loginPath, true);
        QTRY_VERIFY(lock.isLocked());

        // Gone, the keyring tells nothing: not locked, and no unlock to announce.
        QVERIFY(keyringLeaves());
        QTRY_VERIFY(!lock.isLocked());
        QCOMPARE(unlocked.size(), 1);

        // Back as another process, locked: followed again, its own signals included.
        QVERIFY(keyringArrives(u"keyring-again"_s));
        QTRY_VERIFY(lock.isLocked());
        m_login.isLocked = false;
        propertiesChanged(loginPath, false);
        QTRY_COMPARE(unlocked.size(), 2);
        QVERIFY(!lock.isLocked());
        QVERIFY(keyringLeaves());

        // Back unlocked: what it would not give before may be asked for now.
        QVERIFY(keyringArrives(u"keyring-unlocked"_s));
        QTRY_COMPARE(unlocked.size(), 3);
        QVERIFY(!lock.isLocked());
        QVERIFY(keyringLeaves());

        // A keyring without a default collection yet: the one created later is followed, and
        // so is another collection once it is made the default one.
        m_service.defaultCollection = u"/"_s;
        QVERIFY(keyringArrives(u"keyring-empty"_s));
        m_login.isLocked = true;
        m_session.isLocked = false;
        m_service.defaultCollection = loginPath;
        collectionChanged(loginPath, u"CollectionCreated"_s);
        QTRY_VERIFY(lock.isLocked());
        m_service.defaultCollection = sessionPath;
        collectionChanged(sessionPath);
        QTRY_COMPARE(unlocked.size(), 4);
        QVERIFY(!lock.isLocked());
        // The login collection is no longer the one followed: once the session collection is
        // read again after a later change, the login collection's change has been seen.
        propertiesChanged(loginPath, true);
        const int sessionReads = m_session.reads;
        collectionChanged(sessionPath);
        QTRY_COMPARE(m_session.reads, sessionReads + 1);
        QVERIFY(!lock.isLocked());
        m_session.isLocked = true;
        propertiesChanged(sessionPath, true);
        QTRY_VERIFY(lock.isLocked());
        // Deleted, the default collection is followed no more.
        m_service.defaultCollection = u"/"_s;
        collectionChanged(sessionPath, u"CollectionDeleted"_s);
        QTRY_VERIFY(!lock.isLocked());
        QCOMPARE(unlocked.size(), 4);
        QVERIFY(keyringLeaves());
    }

    // A keyring unlocked by another program need not say so (gnome-keyring was seen to send
    // nothing then): check() reads the default collection's lock again, a property read, which
    // never prompts. Without a keyring on the bus it asks nothing.
    void checkFindsASilentUnlock()
    {
        m_service.defaultCollection = loginPath;
        m_login.isLocked = true;
        QVERIFY(keyringArrives(u"keyring-silent"_s));
        KorvaneSecretServiceLock lock;
        QSignalSpy unlocked(&lock, &KorvaneKeyringLock::unlocked);
        QTRY_VERIFY(lock.isLocked());

        const int reads = m_login.reads;
        lock.check();
        QTRY_COMPARE(m_login.reads, reads + 1);
        QVERIFY(lock.isLocked());
        QCOMPARE(unlocked.size(), 0);

        m_login.isLocked = false;
        lock.check();
        QTRY_COMPARE(unlocked.size(), 1);
        QVERIFY(!lock.isLocked());

        QVERIFY(keyringLeaves());
        const int readsGone = m_login.reads;
        lock.check();
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(u"org.freedesktop.secrets"_s));
        QCOMPARE(m_login.reads, readsGone);
        QCOMPARE(unlocked.size(), 1);
    }
};

KORVANE_PRIVATE_BUS_TEST_MAIN(TestKorvaneKeyringLock)
#include "tst_KorvaneKeyringLock.moc"
