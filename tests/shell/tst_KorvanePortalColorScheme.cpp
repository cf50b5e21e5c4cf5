// The desktop's colour scheme as the settings portal tells it, on the test's own session bus: read
// at start, and followed through the portal's SettingChanged signal while the application runs.

#include "KorvaneColorScheme.h"
#include "KorvanePrivateSessionBus.h"
#include "KorvaneTestMain.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QString portalPath = u"/org/freedesktop/portal/desktop"_s;
const QString portalSettings = u"org.freedesktop.portal.Settings"_s;

// The settings portal as a desktop runs it: its own connection to the bus, the portal's name, and
// the appearance's color-scheme, which it answers to Read and announces with SettingChanged.
// Messages are taken whole, so that the stand-in itself makes QtDBus register none of its types
// before the code under test connects.
class StandinPortal final : public QDBusVirtualObject {
public:
    explicit StandinPortal(const QString& connectionName)
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
    {
    }
    // The portal leaves the bus, and its name is free again.
    ~StandinPortal() override { QDBusConnection::disconnectFromBus(m_bus.name()); }

    bool start()
    {
        return m_bus.isConnected() && m_bus.registerVirtualObject(portalPath, this)
               && m_bus.registerService(u"org.freedesktop.portal.Desktop"_s);
    }

    quint32 colorScheme = 0;

    // The portal announces a setting's new value.
    void announce(const QString& group, const QString& key, quint32 value)
    {
        if (group == u"org.freedesktop.appearance"_s && key == u"color-scheme"_s)
            colorScheme = value;
        QDBusMessage signal = QDBusMessage::createSignal(portalPath, portalSettings, u"SettingChanged"_s);
        signal << group << key << QVariant::fromValue(QDBusVariant(value));
        m_bus.send(signal);
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != portalSettings || message.member() != u"Read"_s)
            return false;
        // Read answers the value wrapped in one more variant.
        const QVariant inner = QVariant::fromValue(QDBusVariant(colorScheme));
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(inner))));
        return true;
    }

private:
    QDBusConnection m_bus;
};

// Another program on the bus sends a signal of the same name from a name of its own; it has
// reached the bus's other members once the bus has answered that program's next call.
void announceFromElsewhere(quint32 value)
{
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"elsewhere"_s);
    QDBusMessage signal = QDBusMessage::createSignal(portalPath, portalSettings, u"SettingChanged"_s);
    signal << u"org.freedesktop.appearance"_s << u"color-scheme"_s << QVariant::fromValue(QDBusVariant(value));
    other.send(signal);
    other.call(QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                              u"org.freedesktop.DBus"_s, u"GetId"_s));
}

QString word(std::optional<bool> dark)
{
    return !dark ? u"none"_s : *dark ? u"dark"_s : u"light"_s;
}

} // namespace

class tst_KorvanePortalColorScheme : public QObject {
    Q_OBJECT

private slots:
    // The first test of this program: the colour scheme connects before anything else in the
    // process has used QtDBus's own types, as at the application's start.
    void followsThePortalWhileRunning()
    {
        StandinPortal portal(u"portal"_s);
        portal.colorScheme = 1;
        QVERIFY(portal.start());
        KorvanePortalColorScheme scheme;
        QStringList heard;
        connect(&scheme, &KorvaneColorSchemeSource::changed, this, [&] { heard.append(word(scheme.prefersDark())); });
        // Asked once at start.
        QTRY_COMPARE(word(scheme.prefersDark()), u"dark"_s);

        const QString appearance = u"org.freedesktop.appearance"_s;
        const QString colorScheme = u"color-scheme"_s;
        portal.announce(appearance, colorScheme, 2);
        portal.announce(appearance, colorScheme, 1);
        portal.announce(appearance, colorScheme, 0);
        // The same again, and a value the portal does not define: still no preference.
        portal.announce(appearance, colorScheme, 0);
        portal.announce(appearance, colorScheme, 7);
        // Another setting, and the same key in another namespace.
        portal.announce(appearance, u"accent-color"_s, 2);
        portal.announce(u"org.gnome.desktop.interface"_s, colorScheme, 2);
        portal.announce(appearance, colorScheme, 2);
        // A signal of that name from anyone but the portal is not the desktop's choice.
        QTRY_COMPARE(word(scheme.prefersDark()), u"light"_s);
        announceFromElsewhere(0);
        portal.announce(appearance, colorScheme, 1);
        const QStringList expected = {u"dark"_s, u"light"_s, u"dark"_s, u"none"_s, u"light"_s, u"dark"_s};
        QTRY_COMPARE(heard.size(), expected.size());
        QCOMPARE(heard, expected);
    }

    // Without a portal on the bus the desktop says nothing, and a portal that comes later is heard.
    void portalThatComesLaterIsHeard()
    {
        KorvanePortalColorScheme scheme;
        QTest::qWait(0);
        QCOMPARE(word(scheme.prefersDark()), u"none"_s);
        StandinPortal portal(u"late portal"_s);
        QVERIFY(portal.start());
        portal.announce(u"org.freedesktop.appearance"_s, u"color-scheme"_s, 1);
        QTRY_COMPARE(word(scheme.prefersDark()), u"dark"_s);
    }
};

KORVANE_PRIVATE_BUS_TEST_MAIN(tst_KorvanePortalColorScheme)

#include "tst_KorvanePortalColorScheme.moc"
