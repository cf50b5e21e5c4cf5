/*
 * Answers notification calls over D-Bus from memory, so a test can inspect what was sent and play
 * the user's reactions. Calls arrive through the exported slots and are kept in public lists;
 * signals leave only when the test calls invoke() or dismiss(), which do not check the id against
 * those lists. start() comes first, since it picks the connection that the signals and stop() use.
 */
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// A desktop notification server on the test's own session bus
// (org.freedesktop.Notifications): it records what it is asked and can play a user's click.
class KorvaneFakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // `replacesID` is what the caller passed, 0 for a new notification; `id` is what it got back.
    struct Notification {
        QString appName;
        uint replacesID = 0;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        uint id = 0;
    };

    // A replacement is appended too, so one id can occur more than once.
    QList<Notification> notified;
    QList<uint> closed;
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body")};
    int capabilityQueries = 0;

    // Registers the server on the bus; false when the name or path is taken.
    bool start(QDBusConnection bus = QDBusConnection::sessionBus())
    {
        m_bus = bus;
        // The object goes up before the name, so a client that sees the name appear can call it at
        // once. Only slots are exported, which keeps invoke() and dismiss() off the bus.
        return bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                  QDBusConnection::ExportAllSlots)
            && bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }

    void stop()
    {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    }

    // The user clicks the notification (`action` "default") or one of its buttons.
    void invoke(uint id, const QString& action)
    {
        // Built by hand, as the class declares no Qt signals that could be exported.
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        signal << id << action;
        m_bus.send(signal);
    }

    // The notification went away (reason 2: dismissed by the user).
    void dismiss(uint id)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("NotificationClosed"));
        signal << id << uint(2);
        m_bus.send(signal);
    }

public slots:
    QStringList GetCapabilities()
    {
        ++capabilityQueries;
        return capabilities;
    }

    // The parameter types and their order form the D-Bus signature, so unused ones must stay.
    uint Notify(const QString& appName, uint replacesID, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout)
    {
        Q_UNUSED(appIcon);
        Q_UNUSED(expireTimeout);
        // Two new notifications get 1 and 2; replacing 1 then returns 1 again and leaves the
        // counter at 2.
        const uint id = replacesID != 0 ? replacesID : ++m_lastID;
        notified.append(Notification{appName, replacesID, summary, body, actions, hints, id});
        return id;
    }

    // Only records the request; NotificationClosed is not sent until the test calls dismiss().
    void CloseNotification(uint id) { closed.append(id); }

    // The reply carries the returned name first, then the reference parameters in order.
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion)
    {
        vendor = QStringLiteral("Korvane tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("fake");
    }

private:
    QDBusConnection m_bus = QDBusConnection::sessionBus();
    // Incremented before use, so the first id is 1 and 0 keeps meaning "replaces nothing".
    uint m_lastID = 0;
};
