#pragma once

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
class KorvaneKeyringLock : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~KorvaneKeyringLock() override;

    // Whether it is known to be locked now; false when that cannot be told.
    bool isLocked() const { return m_locked; }
    // What the keyring reports. Turning from locked to unlocked emits unlocked().
    void setLocked(bool locked);

    // The default collection of the Secret Service on the session bus. Without a session bus it
    // knows nothing.
    static std::shared_ptr<KorvaneKeyringLock> secretService();

signals:
    void unlocked();

private:
    bool m_locked = false;
};

// Follows the Secret Service's default collection: its `Locked` property's changes, and after any
// other change to it, its state read again.
class KorvaneSecretServiceLock final : public KorvaneKeyringLock {
    Q_OBJECT

public:
    KorvaneSecretServiceLock();
    ~KorvaneSecretServiceLock() override;

private slots:
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
    void collectionChanged(const QDBusObjectPath& collection);

private:
    void readLocked();

    // The default collection's own path; empty until the service named it.
    QString m_collection;
};
