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
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

const QString servicePath = u"/org/freedesktop/secrets"_s;
const QString loginPath = u"/org/freedesktop/secrets/collection/login"_s;
const QString sessionPath = u"/org/freedesktop/secrets/collection/session"_s;

} // namespace

// The Secret Service's default alias names the login collection.
class FakeSecretService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Secret.Service")

public slots:
    QDBusObjectPath ReadAlias(const QString& name)
    {
        return QDBusObjectPath(name == u"default"_s ? loginPath : u"/"_s);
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
    QDBusConnection m_keyring = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"keyring"_s);
    FakeSecretService m_service;
    FakeCollection m_login;
    FakeCollection m_session;

    void propertiesChanged(const QString& path, bool locked)
    {
        QDBusMessage signal = QDBusMessage::createSignal(path, u"org.freedesktop.DBus.Properties"_s, u"PropertiesChanged"_s);
        signal << u"org.freedesktop.Secret.Collection"_s << QVariantMap{{u"Locked"_s, locked}} << QStringList{};
        QVERIFY(m_keyring.send(signal));
    }
    void collectionChanged(const QString& path)
    {
        QDBusMessage signal =
            QDBusMessage::createSignal(servicePath, u"org.freedesktop.Secret.Service"_s, u"CollectionChanged"_s);
        signal << QVariant::fromValue(QDBusObjectPath(path));
        QVERIFY(m_keyring.send(signal));
    }

private slots:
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
        QVERIFY(m_keyring.isConnected());
        QVERIFY(m_keyring.registerService(u"org.freedesktop.secrets"_s));
        QVERIFY(m_keyring.registerObject(servicePath, &m_service, QDBusConnection::ExportAllSlots));
        QVERIFY(m_keyring.registerObject(loginPath, &m_login, QDBusConnection::ExportAllProperties));
        QVERIFY(m_keyring.registerObject(sessionPath, &m_session, QDBusConnection::ExportAllProperties));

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
    }
};

KORVANE_PRIVATE_BUS_TEST_MAIN(TestKorvaneKeyringLock)
#include "tst_KorvaneKeyringLock.moc"
