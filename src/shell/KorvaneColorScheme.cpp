#include "KorvaneColorScheme.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

using namespace Qt::StringLiterals;

namespace {

const QString portalService = u"org.freedesktop.portal.Desktop"_s;
const QString portalPath = u"/org/freedesktop/portal/desktop"_s;
const QString portalSettings = u"org.freedesktop.portal.Settings"_s;
const QString appearanceGroup = u"org.freedesktop.appearance"_s;
const QString colorSchemeKey = u"color-scheme"_s;

} // namespace

std::optional<bool> KorvaneColorSchemeSource::darkFromColorScheme(quint32 value)
{
    if (value == 1)
        return true;
    if (value == 2)
        return false;
    return std::nullopt;
}

KorvanePortalColorScheme::KorvanePortalColorScheme(QObject* parent) : KorvaneColorSchemeSource(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // The slot takes the whole message: QtDBus connects a slot that takes a QDBusVariant only
    // once it has registered its own types, which nothing may have made it do yet, and it then
    // refuses the connection without a word.
    if (!bus.connect(portalService, portalPath, portalSettings, u"SettingChanged"_s, this,
                     SLOT(settingChanged(QDBusMessage))))
        qWarning("Korvane cannot follow changes of the desktop's colour scheme: %s",
                 qPrintable(bus.lastError().message()));
    ask();
}

namespace {

// The value inside a D-Bus variant, and inside one more where a portal wraps it twice.
QVariant unwrapped(QVariant value)
{
    for (int level = 0; level < 2 && value.canConvert<QDBusVariant>(); ++level)
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

void KorvanePortalColorScheme::ask()
{
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, portalSettings, u"Read"_s);
    call << appearanceGroup << colorSchemeKey;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *finished;
        if (reply.isError())
            return;
        // Read answers the value wrapped in one more variant.
        setDark(darkFromColorScheme(unwrapped(reply.value().variant()).toUInt()));
    });
}

void KorvanePortalColorScheme::settingChanged(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() != 3 || arguments[0].toString() != appearanceGroup || arguments[1].toString() != colorSchemeKey)
        return;
    setDark(darkFromColorScheme(unwrapped(arguments[2]).toUInt()));
}

void KorvanePortalColorScheme::setDark(std::optional<bool> dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    emit changed();
}

#include "moc_KorvaneColorScheme.cpp"
