/*
 * Delivers queued notifications over D-Bus without blocking the caller. post() stores an item and
 * starts drain() on a later event-loop turn; drain() asks the server for its capabilities, sends
 * Notify and records the id from the reply. Those ids, held by kind and by id, let the signal
 * slots and withdrawAll() tell which notifications are ours. Until activate() has succeeded,
 * post() and withdrawAll() do nothing.
 */
#include "KorvaneUserNotificationSink.h"

#include <QCoro/QCoroDBusPendingCall>

#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QTimer>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace {

const QString bodyMarkupCapability = u"body-markup"_s;

} // namespace

KorvaneUserNotificationSink::KorvaneUserNotificationSink(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus))
{
}

KorvaneUserNotificationSink::~KorvaneUserNotificationSink() = default;

void KorvaneUserNotificationSink::activate(OpenSection openSection)
{
    // A repeated call keeps the first callback.
    if (m_isActive)
        return;
    // m_isActive stays false here, so a later call can try again.
    if (!m_bus.isConnected()) {
        qWarning("Desktop notifications are off: there is no session bus to reach a notification server.");
        return;
    }
    m_openSection = std::move(openSection);
    // Servers broadcast these to every client; only the ids of our own notifications count.
    m_bus.connect(serviceName, objectPath, interfaceName, u"ActionInvoked"_s, this,
                  SLOT(onActionInvoked(uint,QString)));
    m_bus.connect(serviceName, objectPath, interfaceName, u"NotificationClosed"_s, this,
                  SLOT(onNotificationClosed(uint,uint)));
    m_isActive = true;
}

void KorvaneUserNotificationSink::post(const KorvaneDesktopNotification& notification)
{
    if (!m_isActive)
        return;
    m_queue.append(Pending{notification.kind, notification.title, notification.body, sectionKey(notification.section)});
    // The running drain() rereads the queue after each delivery and will reach this item. A second
    // loop could send two notifications of one kind before either id is known.
    if (m_draining)
        return;
    m_draining = true;
    // On a later turn of the event loop: the caller (the store, in the middle of a change) never
    // sees a delivery happen inside post().
    QTimer::singleShot(0, this, [this] { drain(QPointer(this), m_bus); });
}

// Static, with a guarded pointer and its own copy of the bus, because the sink may be destroyed
// while the coroutine is suspended. After each co_await, self must be checked before it is used.
QCoro::Task<> KorvaneUserNotificationSink::drain(QPointer<KorvaneUserNotificationSink> self, QDBusConnection bus)
{
    while (self && !self->m_queue.isEmpty()) {
        // Taken off the queue before the calls, so a failed delivery is dropped, not retried.
        const Pending next = self->m_queue.takeFirst();

        QDBusPendingCall askCapabilities = bus.asyncCall(self->methodCall(u"GetCapabilities"_s), callTimeoutMs);
        const QDBusMessage capabilities = co_await askCapabilities;
        if (!self)
            co_return;
        if (capabilities.type() != QDBusMessage::ReplyMessage) {
            // Warns once per run of failures; the next capabilities reply arms the warning again.
            if (!self->m_reportedNoServer) {
                self->m_reportedNoServer = true;
                qWarning("Desktop notifications are not shown: no notification server answers on the session bus (%s).",
                         qPrintable(capabilities.errorMessage()));
            }
            continue;
        }
        self->m_reportedNoServer = false;
        const QStringList features = capabilities.arguments().value(0).toStringList();
        const QString body = features.contains(bodyMarkupCapability) ? next.body.toHtmlEscaped() : next.body;

        // Read after the wait above, since a close signal may have removed the id meanwhile. 0
        // means there is nothing to replace.
        const uint replaces = self->m_idByKind.value(next.kind, 0);
        QVariantMap hints;
        const QString desktopEntry = QGuiApplication::desktopFileName();
        if (!desktopEntry.isEmpty())
            hints.insert(u"desktop-entry"_s, desktopEntry);
        QDBusMessage notify = self->methodCall(u"Notify"_s);
        // The empty string is the icon; -1 leaves the expiry time to the server.
        notify << applicationName << replaces << QString() << next.title << body
               << QStringList{defaultAction, defaultActionLabel} << hints << qint32(-1);
        QDBusPendingCall sent = bus.asyncCall(notify, callTimeoutMs);
        const QDBusMessage answer = co_await sent;
        if (!self)
            co_return;
        if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
            continue;
        const uint id = answer.arguments().constFirst().toUInt();
        if (id == 0)
            continue;
        // If 7 was to be replaced but the server answers 9, entry 7 goes, so m_shown keeps one
        // entry for the kind.
        if (replaces != 0 && replaces != id)
            self->m_shown.remove(replaces);
        self->m_idByKind.insert(next.kind, id);
        self->m_shown.insert(id, Shown{next.kind, next.sectionKey});
    }
    if (self)
        self->m_draining = false;
}

void KorvaneUserNotificationSink::withdrawAll()
{
    if (!m_isActive)
        return;
    for (const KorvaneDesktopNotification::Kind kind : KorvaneDesktopNotification::allKinds()) {
        // take() clears the id at once and gives 0 for a kind with nothing shown. The server's
        // later close signal then finds no entry and changes nothing.
        const uint id = m_idByKind.take(kind);
        if (id == 0)
            continue;
        m_shown.remove(id);
        QDBusMessage close = methodCall(u"CloseNotification"_s);
        close << id;
        m_bus.asyncCall(close, callTimeoutMs);
    }
}

void KorvaneUserNotificationSink::onActionInvoked(uint id, const QString& actionKey)
{
    if (actionKey != defaultAction)
        return;
    const auto shown = m_shown.constFind(id);
    if (shown == m_shown.constEnd())
        return;
    // The entry stays after a click; the close signal removes it.
    m_openSection(section(shown->sectionKey));
}

void KorvaneUserNotificationSink::onNotificationClosed(uint id, uint)
{
    forget(id);
}

void KorvaneUserNotificationSink::forget(uint id)
{
    const auto shown = m_shown.constFind(id);
    if (shown == m_shown.constEnd())
        return;
    // The kind's id is removed only if it is still this one, so a newer notification stays
    // replaceable.
    if (m_idByKind.value(shown->kind) == id)
        m_idByKind.remove(shown->kind);
    // Erased last, because the lines above still read through the iterator.
    m_shown.erase(shown);
}

QDBusMessage KorvaneUserNotificationSink::methodCall(const QString& method) const
{
    return QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, method);
}

std::optional<QString> KorvaneUserNotificationSink::sectionKey(const std::optional<KorvaneSettingsSelection>& section)
{
    if (!section)
        return std::nullopt;
    switch (section->kind()) {
    case KorvaneSettingsSelection::Kind::profiles:
        return u"profiles"_s;
    case KorvaneSettingsSelection::Kind::tunnels:
        return u"tunnels"_s;
    case KorvaneSettingsSelection::Kind::publications:
        return u"publications"_s;
    default:
        return std::nullopt;
    }
}

// Reverses sectionKey(); an absent key matches none of the comparisons.
std::optional<KorvaneSettingsSelection> KorvaneUserNotificationSink::section(const std::optional<QString>& key)
{
    if (key == u"profiles"_s)
        return KorvaneSettingsSelection::profiles();
    if (key == u"tunnels"_s)
        return KorvaneSettingsSelection::tunnels();
    if (key == u"publications"_s)
        return KorvaneSettingsSelection::publications();
    return std::nullopt;
}

#include "moc_KorvaneUserNotificationSink.cpp"
