#pragma once

#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

// Whether the user's keyring is locked, as far as it reports it. A locked keyring whose unlock
// prompt was dismissed answers a read as if it held no such item, and every read brings its
// prompt back: this tells such an answer from a real one, and when passwords it would not give
// may be asked for again. This one knows nothing unless told (tests tell it). Main thread.
//
// A keyring need not say when it is unlocked: gnome-keyring signals a lock, but not always an
// unlock that another program asked for. Whoever waits for it to open asks again with check().
class KorvaneKeyringLock : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~KorvaneKeyringLock() override;

    // Whether it is known to be locked now; false when that cannot be told.
    bool isLocked() const { return m_locked; }
    // What the keyring reports. Turning from locked to unlocked emits unlocked().
    void setLocked(bool locked);
    // Asks the keyring again whether it is locked, without waiting for the answer and without
    // ever bringing up its unlock prompt; the answer is taken as setLocked() takes it. This one
    // has no keyring to ask.
    virtual void check() { }

    // The default collection of the Secret Service on the session bus. Without a session bus it
    // knows nothing.
    static std::shared_ptr<KorvaneKeyringLock> secretService();

signals:
    // Passwords the keyring would not give may be asked for again.
    void unlocked();

protected:
    // Nothing is known any more (the keyring left): not locked, and nothing to tell.
    void forget() { m_locked = false; }

private:
    bool m_locked = false;
};

class QDBusServiceWatcher;

// Follows the Secret Service's default collection wherever and whenever the service is on the
// session bus: a service that comes onto the bus after this was made (a keyring started at login
// later than Korvane), leaves, or is replaced, and a default collection that is created, deleted
// or given to another collection. After each such change the default collection is found again
// and followed: its `Locked` property's changes, and after any other change to it, its state read
// again. unlocked() fires when the followed collection turns unlocked, and when an unlocked one is
// found where no unlocked one was followed (a keyring that came onto the bus unlocked). Every call
// to the service is asynchronous; a service that never answers holds nothing up.
class KorvaneSecretServiceLock final : public KorvaneKeyringLock, protected QDBusContext {
    Q_OBJECT

public:
    KorvaneSecretServiceLock();
    ~KorvaneSecretServiceLock() override;

    // Reads the default collection's `Locked` property (or looks for the default collection
    // again when none is followed): reading a property never prompts.
    void check() override;

private slots:
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
    void collectionChanged(const QDBusObjectPath& collection);
    void collectionCreatedOrDeleted(const QDBusObjectPath& collection);

private:
    // Asks the service which collection is the default one now, and follows that one.
    void findDefaultCollection();
    void follow(const QString& collection);
    // The service left: nothing is followed until it comes back.
    void stopFollowing();
    void readLocked();
    void lockedRead(bool locked);
    // Whether the signal being delivered comes from the program that holds the service's name.
    bool fromService() const;

    QDBusServiceWatcher* m_watcher = nullptr;
    // The unique bus name of the service's holder; empty while none is known.
    QString m_owner;
    // The default collection's own path; empty while none is known.
    QString m_collection;
    // Whether the followed collection's state has been read since it is followed.
    bool m_known = false;
    // Counts the searches for the default collection: an answer to an earlier one is stale.
    quint64 m_search = 0;
};
