/*
 * Uses a name on the session bus to decide which copy of the program runs on, and carries one
 * request from a later copy to the first. claim() has to run first; a copy told that another holds
 * the name can then call askFirstToShowSettings(), which arrives in the first copy as
 * ShowSettings() and ends in its callback. Two flags record what was registered, so the destructor
 * takes back only that.
 */
#include "KorvaneSingleInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QTimer>

KorvaneSingleInstance::KorvaneSingleInstance(QDBusConnection bus, QObject* parent) : QObject(parent), m_bus(std::move(bus))
{
}

KorvaneSingleInstance::~KorvaneSingleInstance()
{
    // The name goes before the object, the reverse of claim(), so the object can answer for as
    // long as the name is held.
    if (m_ownsName)
        m_bus.unregisterService(serviceName);
    if (m_registered)
        m_bus.unregisterObject(objectPath);
}

KorvaneSingleInstance::Claim KorvaneSingleInstance::claim()
{
    if (!m_bus.isConnected() || !m_bus.interface())
        return Claim::noBus;
    // The object comes first, so a copy that finds the name can call it at once.
    m_registered = m_bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots);
    // Without queueing, a taken name is reported at once instead of being handed over later, and
    // the holder cannot be replaced by a newcomer.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = m_bus.interface()->registerService(
        serviceName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_ownsName = true;
        return Claim::first;
    }
    // The name was not obtained, so the object is withdrawn and the flag cleared, leaving nothing
    // for the destructor.
    if (m_registered) {
        m_bus.unregisterObject(objectPath);
        m_registered = false;
    }
    // A failed request does not show that another copy exists, so it counts as noBus and not as
    // another.
    if (!reply.isValid()) {
        qWarning("Cannot tell whether Korvane already runs (%s); starting anyway.", qPrintable(reply.error().message()));
        return Claim::noBus;
    }
    return Claim::another;
}

bool KorvaneSingleInstance::askFirstToShowSettings(QString* error)
{
    const QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName,
                                                             QStringLiteral("ShowSettings"));
    // Blocks the calling thread for up to 5000 ms; a timeout comes back as an error message and so
    // as false.
    const QDBusMessage answer = m_bus.call(call, QDBus::Block, callTimeoutMs);
    if (answer.type() == QDBusMessage::ReplyMessage)
        return true;
    if (error)
        *error = answer.errorMessage();
    return false;
}

void KorvaneSingleInstance::ShowSettings()
{
    // Answers the caller first; the window comes on the next turn of the event loop.
    QTimer::singleShot(0, this, [this] {
        // Looked up only when the timer fires, so a callback may be set late or not at all.
        if (onShowSettingsRequested)
            onShowSettingsRequested();
    });
}

#include "moc_KorvaneSingleInstance.cpp"
