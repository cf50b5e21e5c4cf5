#pragma once

#include <QObject>

#include <optional>

class QDBusMessage;

// The desktop's choice between a light and a dark style: what the appearance settings portal
// calls "color-scheme". The tray icon and the windows both follow it, each through a source.
class KorvaneColorSchemeSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // True when the desktop prefers dark, false when it prefers light, none when it says nothing
    // (no preference, no portal, or no answer yet).
    virtual std::optional<bool> prefersDark() const = 0;

    // The portal's "color-scheme": 1 prefers dark, 2 prefers light, anything else says nothing.
    static std::optional<bool> darkFromColorScheme(quint32 value);

signals:
    void changed();
};

// The preference as the settings portal on the session bus tells it: asked once, asynchronously,
// and watched through the portal's SettingChanged signal. Without a bus or a portal it says
// nothing. Main thread.
class KorvanePortalColorScheme final : public KorvaneColorSchemeSource {
    Q_OBJECT

public:
    explicit KorvanePortalColorScheme(QObject* parent = nullptr);

    std::optional<bool> prefersDark() const override { return m_dark; }

private slots:
    // The portal's SettingChanged(namespace, key, value).
    void settingChanged(const QDBusMessage& message);

private:
    void ask();
    void setDark(std::optional<bool> dark);

    std::optional<bool> m_dark;
};
