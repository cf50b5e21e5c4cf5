#include "KorvaneKeyringLock.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

const QString secretsName = u"org.freedesktop.secrets"_s;
const QString collectionInterface = u"org.freedesktop.Secret.Collection"_s;
const QString propertiesInterface = u"org.freedesktop.DBus.Properties"_s;
const QString servicePath = u"/org/freedesktop/secrets"_s;
const QString serviceInterface = u"org.freedesktop.Secret.Service"_s;

} // namespace

KorvaneKeyringLock::~KorvaneKeyringLock() = default;

void KorvaneKeyringLock::setLocked(bool locked)
{
    if (std::exchange(m_locked, locked) && !locked)
        emit unlocked();
}

std::shared_ptr<KorvaneKeyringLock> KorvaneKeyringLock::secretService()
{
    return std::make_shared<KorvaneSecretServiceLock>();
}

KorvaneSecretServiceLock::KorvaneSecretServiceLock()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // The service's name is followed from now on: it may come onto the bus later, leave, or pass
    // to another program.
    m_watcher = new QDBusServiceWatcher(secretsName, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                stopFollowing();
                m_owner = newOwner;
                if (!newOwner.isEmpty())
                    findDefaultCollection();
            });
    // The service's signals are taken from whoever holds its name (see fromService()): matched by
    // a name, they would make Qt ask the bus for its holder and wait for the answer.
    bus.connect(QString(), servicePath, serviceInterface, u"CollectionChanged"_s, this,
                SLOT(collectionChanged(QDBusObjectPath)));
    bus.connect(QString(), servicePath, serviceInterface, u"CollectionCreated"_s, this,
                SLOT(collectionCreatedOrDeleted(QDBusObjectPath)));
    bus.connect(QString(), servicePath, serviceInterface, u"CollectionDeleted"_s, this,
                SLOT(collectionCreatedOrDeleted(QDBusObjectPath)));
    // The service may be there already, or be started on demand by this call.
    findDefaultCollection();
}

KorvaneSecretServiceLock::~KorvaneSecretServiceLock() = default;

void KorvaneSecretServiceLock::check()
{
    // A service that is not on the bus is not started for this: its coming is followed.
    if (!m_watcher || m_owner.isEmpty())
        return;
    if (m_collection.isEmpty())
        findDefaultCollection();
    else
        readLocked();
}

void KorvaneSecretServiceLock::findDefaultCollection()
{
    // Our items go to the default collection: the one followed, once its path is known.
    QDBusMessage call = QDBusMessage::createMethodCall(secretsName, servicePath, serviceInterface, u"ReadAlias"_s);
    call << u"default"_s;
    const quint64 search = ++m_search;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, search](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        if (search != m_search)
            return;
        const QDBusPendingReply<QDBusObjectPath> reply = *finished;
        // Whoever answered holds the name (a service already there has not been seen coming).
        if (reply.reply().type() == QDBusMessage::ReplyMessage)
            m_owner = reply.reply().service();
        // No answer, or no default collection (yet): its creation is followed.
        const QString collection = reply.isError() ? QString() : reply.value().path();
        follow(collection == u"/"_s ? QString() : collection);
    });
}

void KorvaneSecretServiceLock::follow(const QString& collection)
{
    if (collection == m_collection)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!m_collection.isEmpty())
        bus.disconnect(QString(), m_collection, propertiesInterface, u"PropertiesChanged"_s, this,
                       SLOT(propertiesChanged(QString,QVariantMap,QStringList)));
    m_collection = collection;
    m_known = false;
    if (m_collection.isEmpty()) {
        forget();
        return;
    }
    bus.connect(QString(), m_collection, propertiesInterface, u"PropertiesChanged"_s, this,
                SLOT(propertiesChanged(QString,QVariantMap,QStringList)));
    readLocked();
}

void KorvaneSecretServiceLock::stopFollowing()
{
    // An answer still to come is from the service that left.
    ++m_search;
    follow(QString());
}

void KorvaneSecretServiceLock::propertiesChanged(const QString& interface, const QVariantMap& changed,
                                                 const QStringList& invalidated)
{
    // A property only invalidated is read again after the collection change that comes with it.
    Q_UNUSED(invalidated);
    if (!fromService() || interface != collectionInterface || m_collection.isEmpty())
        return;
    const auto locked = changed.constFind(u"Locked"_s);
    if (locked != changed.cend())
        lockedRead(locked->toBool());
}

void KorvaneSecretServiceLock::collectionChanged(const QDBusObjectPath& collection)
{
    if (!fromService())
        return;
    if (!m_collection.isEmpty() && collection.path() == m_collection)
        readLocked();
    else
        // Another collection may have been made the default one.
        findDefaultCollection();
}

void KorvaneSecretServiceLock::collectionCreatedOrDeleted(const QDBusObjectPath& collection)
{
    Q_UNUSED(collection);
    // The default collection may have been made, or gone with the collection deleted.
    if (fromService())
        findDefaultCollection();
}

bool KorvaneSecretServiceLock::fromService() const
{
    return calledFromDBus() && !m_owner.isEmpty() && message().service() == m_owner;
}

void KorvaneSecretServiceLock::readLocked()
{
    // Asked without waiting for the answer.
    QDBusMessage call = QDBusMessage::createMethodCall(secretsName, m_collection, propertiesInterface, u"Get"_s);
    call << collectionInterface << u"Locked"_s;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, collection = m_collection](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *finished;
                // An answer about a collection no longer followed is dropped.
                if (!reply.isError() && collection == m_collection)
                    lockedRead(reply.value().variant().toBool());
            });
}

void KorvaneSecretServiceLock::lockedRead(bool locked)
{
    // Found unlocked where nothing unlocked was followed: the keyring can give now what it
    // could not before (it was not on the bus, or had no default collection).
    const bool firstRead = !std::exchange(m_known, true);
    if (firstRead && !locked && !isLocked()) {
        emit unlocked();
        return;
    }
    setLocked(locked);
}
