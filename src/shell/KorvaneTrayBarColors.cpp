#include "KorvaneTrayBarColors.h"

#include "KorvaneColorScheme.h"
#include "KorvaneLook.h"
#include "KorvaneX11Connection.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QTimer>

#include <xcb/xcb.h>

using namespace Qt::StringLiterals;

namespace {

// The screen number of the display name (":0.1" → 1), as the tray selection is per screen.
int screenNumber()
{
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype colon = display.lastIndexOf(':');
    const qsizetype dot = display.indexOf('.', colon);
    return colon >= 0 && dot > colon ? display.mid(dot + 1).toInt() : 0;
}

xcb_atom_t internAtom(xcb_connection_t* connection, const QByteArray& name)
{
    const KorvaneXcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace

// Reads the tray's colours from its manager window and watches that window on Qt's own X
// connection, whose events it sees before Qt handles them. Selecting events on the window adds to
// the events Qt selected there (it watches the manager for its end), never replaces them; Qt's
// own selection does replace ours, so every read selects ours again where they are missing.
class KorvaneTrayBarColors::TrayWatch final : public QAbstractNativeEventFilter {
public:
    TrayWatch(KorvaneTrayBarColors& owner, xcb_connection_t* connection)
        : m_owner(owner), m_connection(connection),
          m_selection(internAtom(connection, "_NET_SYSTEM_TRAY_S" + QByteArray::number(screenNumber()))),
          m_colors(internAtom(connection, "_NET_SYSTEM_TRAY_COLORS")),
          m_managerMessage(internAtom(connection, "MANAGER"))
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~TrayWatch() override
    {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    // The foreground the tray's manager publishes now; none without a manager or colours.
    std::optional<QColor> read()
    {
        if (m_selection == XCB_ATOM_NONE || m_colors == XCB_ATOM_NONE)
            return std::nullopt;
        const KorvaneXcbReply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_selection), nullptr));
        const xcb_window_t manager = owner ? owner->owner : xcb_window_t(XCB_WINDOW_NONE);
        m_manager = manager;
        if (manager == XCB_WINDOW_NONE)
            return std::nullopt;
        // On every read, not only for a new manager: Qt's tray code sets the events it wants on
        // the manager window whenever it finds the tray (the icon shown, a tray gone and another
        // come), and that replaces what was selected there before.
        watch(manager);
        const KorvaneXcbReply<xcb_get_property_reply_t> property(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, manager, m_colors, XCB_ATOM_CARDINAL, 0, 12), nullptr));
        if (!property || property->format != 32)
            return std::nullopt;
        const auto* data = static_cast<const quint32*>(xcb_get_property_value(property.get()));
        const int count = xcb_get_property_value_length(property.get()) / 4;
        return KorvaneTrayBarColors::foregroundFromTrayColors(QList<quint32>(data, data + count));
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        switch (event->response_type & 0x7f) {
        case XCB_PROPERTY_NOTIFY: {
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (m_manager != XCB_WINDOW_NONE && notify->window == m_manager && notify->atom == m_colors)
                m_owner.scheduleReread();
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            // The manager's end, or an earlier manager's: Qt's tray code then looks for the tray
            // again and may select its events on the manager there is now.
            const auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
            if (m_watched.removeAll(destroyed->window) > 0
                || (m_manager != XCB_WINDOW_NONE && destroyed->window == m_manager))
                m_owner.scheduleReread();
            break;
        }
        case XCB_CLIENT_MESSAGE: {
            // A new tray announces itself on the root window.
            const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
            if (client->type == m_managerMessage && client->format == 32 && client->data.data32[1] == m_selection)
                m_owner.scheduleReread();
            break;
        }
        default:
            break;
        }
        // Qt goes on with every event.
        return false;
    }

private:
    void watch(xcb_window_t window)
    {
        const KorvaneXcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
        if (!attributes)
            return; // gone already; its end or a new manager is noticed on its own
        constexpr uint32_t wanted = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        if (!m_watched.contains(window)) {
            m_watched.append(window);
            if (m_watched.size() > maximumWatched)
                m_watched.removeFirst();
        }
        if ((attributes->your_event_mask & wanted) == wanted)
            return;
        const uint32_t mask = attributes->your_event_mask | wanted;
        // Checked, so a window that has gone meanwhile costs no error report.
        const xcb_void_cookie_t cookie =
            xcb_change_window_attributes_checked(m_connection, window, XCB_CW_EVENT_MASK, &mask);
        std::free(xcb_request_check(m_connection, cookie));
    }

    KorvaneTrayBarColors& m_owner;
    xcb_connection_t* m_connection;
    const xcb_atom_t m_selection;
    const xcb_atom_t m_colors;
    const xcb_atom_t m_managerMessage;
    xcb_window_t m_manager = XCB_WINDOW_NONE;
    // The manager windows watched lately, the newest last.
    static constexpr qsizetype maximumWatched = 8;
    QList<xcb_window_t> m_watched;
};

KorvaneTrayBarColors::KorvaneTrayBarColors(QObject* parent) : QObject(parent)
{
    if (xcb_connection_t* connection = korvaneX11Connection()) {
        m_trayWatch = std::make_unique<TrayWatch>(*this, connection);
        m_trayForeground = m_trayWatch->read();
    }
    m_scheme = new KorvanePortalColorScheme(this);
    connect(m_scheme, &KorvaneColorSchemeSource::changed, this, &KorvaneTrayBarColors::changed);
}

std::optional<QColor> KorvaneTrayBarColors::foregroundFromTrayColors(const QList<quint32>& values)
{
    if (values.size() < 3)
        return std::nullopt;
    const auto channel = [](quint32 value) { return int(qMin<quint32>(value, 0xFFFF) >> 8); };
    return QColor(channel(values[0]), channel(values[1]), channel(values[2]));
}

KorvaneTrayBar KorvaneTrayBarColors::bar(const QPalette& palette) const
{
    if (m_trayForeground)
        return {*m_trayForeground, true};
    if (const std::optional<bool> dark = m_scheme->prefersDark())
        return KorvaneMenuBarImage::guessedBar(*dark ? KorvaneLook::darkPalette() : KorvaneLook::lightPalette());
    return KorvaneMenuBarImage::guessedBar(palette);
}

KorvaneTrayBarColors::~KorvaneTrayBarColors() = default;

void KorvaneTrayBarColors::scheduleReread()
{
    if (m_rereadScheduled)
        return;
    m_rereadScheduled = true;
    // One read for a burst of events (a tray sets its colours property by property).
    QTimer::singleShot(0, this, [this] {
        m_rereadScheduled = false;
        reread();
    });
}

void KorvaneTrayBarColors::reread()
{
    const std::optional<QColor> foreground = m_trayWatch ? m_trayWatch->read() : std::nullopt;
    if (foreground == m_trayForeground)
        return;
    m_trayForeground = foreground;
    emit changed();
}

#include "moc_KorvaneTrayBarColors.cpp"
