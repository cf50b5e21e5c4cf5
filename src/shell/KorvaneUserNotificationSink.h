#pragma once

#include "KorvaneDesktopNotification.h"
#include "KorvaneNotificationSink.h"
#include "KorvaneSettingsSelection.h"

#include <QCoro/QCoroTask>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Posts the failure notifications to the desktop's notification server
// (org.freedesktop.Notifications on the session bus).
//
// - Each kind of notification keeps the id the server gave it and passes it as replaces_id, so a
//   new notification of a kind replaces the one of that kind still shown.
// - A notification carries the "default" action; clicking it opens the settings window on the
//   page the notification names (profiles, tunnels or publications), or on the page the window
//   shows when it names none.
// - The body is escaped when the server announces that it reads markup in bodies; the summary is
//   always plain text.
// - Posting counts as allowed when a notification server answers; a notification nobody can show
//   is dropped. Without a session bus the sink stays inactive and says so once in the log.
//
// Main thread only. Nothing here fails loudly: delivery problems are dropped.
class KorvaneUserNotificationSink final : public QObject, public KorvaneNotificationSink {
    Q_OBJECT

public:
    using OpenSection = std::function<void(const std::optional<KorvaneSettingsSelection>&)>;

    static inline const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString interfaceName = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString applicationName = QStringLiteral("Korvane");
    static inline const QString defaultAction = QStringLiteral("default");
    static inline const QString defaultActionLabel = QStringLiteral("Open Settings");
    // A server that does not answer within this time counts as absent for that notification.
    static constexpr int callTimeoutMs = 5000;

    explicit KorvaneUserNotificationSink(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~KorvaneUserNotificationSink() override;

    // Keeps the click callback and starts posting; without a session bus the sink stays inactive.
    void activate(OpenSection openSection);
    bool isActive() const { return m_isActive; }

    // Returns at once; the notification is delivered on a later turn of the event loop.
    void post(const KorvaneDesktopNotification& notification) override;
    // Closes every notification of ours still shown, in the order of the kinds.
    void withdrawAll();

    // The page key a notification carries: "profiles", "tunnels" or "publications"; any other
    // page (and none) carries nothing.
    static std::optional<QString> sectionKey(const std::optional<KorvaneSettingsSelection>& section);
    // The page a clicked notification's key names; nothing for any other text.
    static std::optional<KorvaneSettingsSelection> section(const std::optional<QString>& key);

private slots:
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    struct Shown {
        KorvaneDesktopNotification::Kind kind;
        std::optional<QString> sectionKey;
    };

    struct Pending {
        KorvaneDesktopNotification::Kind kind;
        QString title;
        QString body;
        std::optional<QString> sectionKey;
    };

    // Delivers the queued notifications one after another, so a second notification of a kind
    // always knows the id of the first.
    static QCoro::Task<> drain(QPointer<KorvaneUserNotificationSink> self, QDBusConnection bus);
    QDBusMessage methodCall(const QString& method) const;
    void forget(uint id);

    QDBusConnection m_bus;
    bool m_isActive = false;
    OpenSection m_openSection = [](const std::optional<KorvaneSettingsSelection>&) { };
    // The id the server gave the latest notification of each kind that is still shown.
    QMap<KorvaneDesktopNotification::Kind, uint> m_idByKind;
    QHash<uint, Shown> m_shown;
    QList<Pending> m_queue;
    bool m_draining = false;
    bool m_reportedNoServer = false;
};
