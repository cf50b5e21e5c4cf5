#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>

// One copy of the application per user session. Two copies would each supervise the one local
// service and the one desktop proxy setting, and quitting one would pull both out from under the
// other. The first copy holds a well-known name on the session bus; a later copy asks it to bring
// its settings window forward and then ends.
class KorvaneSingleInstance final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.korvane.Tray")

public:
    static inline const QString serviceName = QStringLiteral("org.korvane.Tray");
    static inline const QString objectPath = QStringLiteral("/org/korvane/Tray");
    static inline const QString interfaceName = QStringLiteral("org.korvane.Tray");
    static constexpr int callTimeoutMs = 5000;

    enum class Claim {
        // This is the first copy: it holds the name now.
        first,
        // Another copy holds the name.
        another,
        // There is no session bus, so copies cannot see each other; this one runs on.
        noBus,
    };

    explicit KorvaneSingleInstance(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~KorvaneSingleInstance() override;

    // Registers the object that later copies call, then asks for the name.
    Claim claim();
    // From a later copy: asks the first to show its settings window. False (with the reason in
    // *error) when it did not answer.
    bool askFirstToShowSettings(QString* error = nullptr);

    // What a later copy's request does in the first; called on the main thread.
    std::function<void()> onShowSettingsRequested;

public slots:
    // The request of a later copy.
    Q_SCRIPTABLE void ShowSettings();

private:
    QDBusConnection m_bus;
    bool m_registered = false;
    bool m_ownsName = false;
};
