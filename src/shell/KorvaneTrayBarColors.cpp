#include "KorvaneTrayBarColors.h"

#include "KorvaneLook.h"
#include "KorvaneX11Connection.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <xcb/xcb.h>

using namespace Qt::StringLiterals;

namespace {

const QString portalService = u"org.freedesktop.portal.Desktop"_s;
const QString portalPath = u"/org/freedesktop/portal/desktop"_s;
const QString portalSettings = u"org.freedesktop.portal.Settings"_s;
const QString appearanceGroup = u"org.freedesktop.appearance"_s;
const QString colorSchemeKey = u"color-scheme"_s;

// The screen number of the display name (":0.1" → 1), as the tray selection is per screen.
int screenNumber()
{
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype colon = display.lastIndexOf(':');
    const qsizetype dot = display.indexOf('.', colon);
    return colon >= 0 && dot > colon ? display.mid(dot + 1).toInt() : 0;
}

std::optional<QColor> readTrayForeground()
{
    xcb_connection_t* connection = korvaneX11Connection();
    if (!connection)
        return std::nullopt;
    const QByteArray selectionName = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screenNumber());
    const QByteArray colorsName = "_NET_SYSTEM_TRAY_COLORS";
    const auto selectionCookie = xcb_intern_atom(connection, 1, uint16_t(selectionName.size()), selectionName.constData());
    const auto colorsCookie = xcb_intern_atom(connection, 1, uint16_t(colorsName.size()), colorsName.constData());
    const KorvaneXcbReply<xcb_intern_atom_reply_t> selection(xcb_intern_atom_reply(connection, selectionCookie, nullptr));
    const KorvaneXcbReply<xcb_intern_atom_reply_t> colors(xcb_intern_atom_reply(connection, colorsCookie, nullptr));
    // An atom nobody interned yet means no tray ever ran or published colours.
    if (!selection || !colors || selection->atom == XCB_ATOM_NONE || colors->atom == XCB_ATOM_NONE)
        return std::nullopt;
    const KorvaneXcbReply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection->atom), nullptr));
    if (!owner || owner->owner == XCB_WINDOW_NONE)
        return std::nullopt;
    const KorvaneXcbReply<xcb_get_property_reply_t> property(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, owner->owner, colors->atom, XCB_ATOM_CARDINAL, 0, 12), nullptr));
    if (!property || property->format != 32)
        return std::nullopt;
    const auto* data = static_cast<const quint32*>(xcb_get_property_value(property.get()));
    const int count = xcb_get_property_value_length(property.get()) / 4;
    return KorvaneTrayBarColors::foregroundFromTrayColors(QList<quint32>(data, data + count));
}

} // namespace

KorvaneTrayBarColors::KorvaneTrayBarColors(QObject* parent) : QObject(parent)
{
    m_trayForeground = readTrayForeground();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        bus.connect(portalService, portalPath, portalSettings, u"SettingChanged"_s, this,
                    SLOT(settingChanged(QString, QString, QDBusVariant)));
        askPortal();
    }
}

std::optional<QColor> KorvaneTrayBarColors::foregroundFromTrayColors(const QList<quint32>& values)
{
    if (values.size() < 3)
        return std::nullopt;
    const auto channel = [](quint32 value) { return int(qMin<quint32>(value, 0xFFFF) >> 8); };
    return QColor(channel(values[0]), channel(values[1]), channel(values[2]));
}

std::optional<bool> KorvaneTrayBarColors::darkFromColorScheme(quint32 value)
{
    if (value == 1)
        return true;
    if (value == 2)
        return false;
    return std::nullopt;
}

KorvaneTrayBar KorvaneTrayBarColors::bar(const QPalette& palette) const
{
    if (m_trayForeground)
        return {*m_trayForeground, true};
    if (m_schemeDark)
        return KorvaneMenuBarImage::guessedBar(*m_schemeDark ? KorvaneLook::darkPalette() : KorvaneLook::lightPalette());
    return KorvaneMenuBarImage::guessedBar(palette);
}

void KorvaneTrayBarColors::reread()
{
    const std::optional<QColor> foreground = readTrayForeground();
    if (foreground == m_trayForeground)
        return;
    m_trayForeground = foreground;
    emit changed();
}

void KorvaneTrayBarColors::askPortal()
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
        QVariant value = reply.value().variant();
        if (value.canConvert<QDBusVariant>())
            value = value.value<QDBusVariant>().variant();
        setSchemeDark(darkFromColorScheme(value.toUInt()));
    });
}

void KorvaneTrayBarColors::settingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    if (group == appearanceGroup && key == colorSchemeKey)
        setSchemeDark(darkFromColorScheme(value.variant().toUInt()));
}

void KorvaneTrayBarColors::setSchemeDark(std::optional<bool> dark)
{
    if (dark == m_schemeDark)
        return;
    m_schemeDark = dark;
    emit changed();
}
