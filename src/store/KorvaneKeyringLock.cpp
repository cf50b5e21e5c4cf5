#include "KorvaneKeyringLock.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

const QString secretsName = u"org.freedesktop.secrets"_s;
const QString collectionInterface = u"org.freedesktop.Secret.Collection"_s;
const QString propertiesInterface = u"org.freedesktop.DBus.Properties"_s;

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
    // Our items go to the default collection: the one followed, once its path is known.
    QDBusMessage call = QDBusMessage::createMethodCall(secretsName, u"/org/freedesktop/secrets"_s,
                                                       u"org.freedesktop.Secret.Service"_s, u"ReadAlias"_s);
    call << u"default"_s;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *finished;
        if (reply.isError() || reply.value().path() == u"/"_s)
            return;
        m_collection = reply.value().path();
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.connect(secretsName, m_collection, propertiesInterface, u"PropertiesChanged"_s, this,
                    SLOT(propertiesChanged(QString,QVariantMap,QStringList)));
        bus.connect(secretsName, u"/org/freedesktop/secrets"_s, u"org.freedesktop.Secret.Service"_s,
                    u"CollectionChanged"_s, this, SLOT(collectionChanged(QDBusObjectPath)));
        readLocked();
    });
}

KorvaneSecretServiceLock::~KorvaneSecretServiceLock() = default;

void KorvaneSecretServiceLock::propertiesChanged(const QString& interface, const QVariantMap& changed,
                                                 const QStringList& invalidated)
{
    // A property only invalidated is read again after the collection change that comes with it.
    Q_UNUSED(invalidated);
    if (interface != collectionInterface)
        return;
    const auto locked = changed.constFind(u"Locked"_s);
    if (locked != changed.cend())
        setLocked(locked->toBool());
}

void KorvaneSecretServiceLock::collectionChanged(const QDBusObjectPath& collection)
{
    if (collection.path() == m_collection)
        readLocked();
}

void KorvaneSecretServiceLock::readLocked()
{
    // Asked without waiting for the answer.
    QDBusMessage call = QDBusMessage::createMethodCall(secretsName, m_collection, propertiesInterface, u"Get"_s);
    call << collectionInterface << u"Locked"_s;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *finished;
        if (!reply.isError())
            setLocked(reply.value().variant().toBool());
    });
}
