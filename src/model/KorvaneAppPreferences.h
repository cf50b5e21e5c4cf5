#pragma once

#include "KorvaneGlobalShortcut.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class KorvaneLoginItemControlling;
class KorvanePreferenceStore;

// The application's own settings: launch at login, starting the local service at launch, keeping
// the system's automatic proxy pointed at the router, and the shortcut that opens the settings
// window. Stored values are read once, at creation; each change made here is written to the
// preference store at once and announced through the property's change signal. A change the
// store could not write is not taken: the value stays what is stored, nothing is announced but
// lastError, which says which setting could not be saved and why (and goes once a later change
// is saved). Launch at login is not stored here: it mirrors the login item. Confined to the main
// thread.
class KorvaneAppPreferences : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(bool startServiceOnLaunch READ startServiceOnLaunch WRITE setStartServiceOnLaunch NOTIFY startServiceOnLaunchChanged)
    Q_PROPERTY(bool autoConfigurePAC READ autoConfigurePAC WRITE setAutoConfigurePAC NOTIFY autoConfigurePACChanged)
    Q_PROPERTY(QString settingsShortcutID READ settingsShortcutID WRITE setSettingsShortcutID NOTIFY settingsShortcutIDChanged)
    Q_PROPERTY(QString customSettingsShortcutTitle READ customSettingsShortcutTitle WRITE setCustomSettingsShortcutTitle NOTIFY customSettingsShortcutTitleChanged)
    Q_PROPERTY(quint32 customSettingsShortcutKeyCode READ customSettingsShortcutKeyCode WRITE setCustomSettingsShortcutKeyCode NOTIFY customSettingsShortcutKeyCodeChanged)
    Q_PROPERTY(quint32 customSettingsShortcutModifiers READ customSettingsShortcutModifiers WRITE setCustomSettingsShortcutModifiers NOTIFY customSettingsShortcutModifiersChanged)
    Q_PROPERTY(QString lastError READ lastError WRITE setLastError NOTIFY lastErrorChanged)

public:
    static inline const QString startServiceOnLaunchKey = QStringLiteral("korvane.startServiceOnLaunch");
    static inline const QString autoConfigurePACKey = QStringLiteral("korvane.autoConfigurePAC");
    static inline const QString settingsShortcutKey = QStringLiteral("korvane.settingsShortcut");
    static inline const QString customSettingsShortcutTitleKey = QStringLiteral("korvane.customSettingsShortcutTitle");
    static inline const QString customSettingsShortcutKeyCodeKey = QStringLiteral("korvane.customSettingsShortcutKeyCode");
    static inline const QString customSettingsShortcutModifiersKey = QStringLiteral("korvane.customSettingsShortcutModifiers");

    // The settings' names as the Settings page shows them, for the line that says one could not be saved.
    static inline const QString startServiceOnLaunchTitle = QStringLiteral("Start Korvane service on app launch");
    static inline const QString autoConfigurePACTitle = QStringLiteral("Configure system PAC automatically");
    static inline const QString shortcutSettingTitle = QStringLiteral("Open settings shortcut");

    static inline const QString customShortcutID = QStringLiteral("custom");
    static inline const QString offShortcutID = QStringLiteral("off");
    static inline const QString defaultShortcutID = QStringLiteral("option-command-comma");

    // Reads the store and the login item's status; writes nothing.
    KorvaneAppPreferences(std::shared_ptr<KorvanePreferenceStore> defaults,
                          std::shared_ptr<KorvaneLoginItemControlling> loginItem, QObject* parent = nullptr);
    ~KorvaneAppPreferences() override;

    // The one instance of the application, made on first use over the standard preference file
    // and the XDG autostart entry.
    static KorvaneAppPreferences& shared();

    bool launchAtLogin() const { return m_launchAtLogin; }
    bool startServiceOnLaunch() const { return m_startServiceOnLaunch; }
    bool autoConfigurePAC() const { return m_autoConfigurePAC; }
    QString settingsShortcutID() const { return m_settingsShortcutID; }
    QString customSettingsShortcutTitle() const { return m_customSettingsShortcutTitle; }
    quint32 customSettingsShortcutKeyCode() const { return m_customSettingsShortcutKeyCode; }
    quint32 customSettingsShortcutModifiers() const { return m_customSettingsShortcutModifiers; }
    QString lastError() const { return m_lastError; }

    void setStartServiceOnLaunch(bool value);
    void setAutoConfigurePAC(bool value);
    void setSettingsShortcutID(const QString& value);
    void setCustomSettingsShortcutTitle(const QString& value);
    void setCustomSettingsShortcutKeyCode(quint32 value);
    void setCustomSettingsShortcutModifiers(quint32 value);
    // Only announces: lastError is not stored.
    void setLastError(const QString& value);
    // Only announces the flag, as when it is copied from the login item at start-up; use
    // setLaunchAtLogin to change whether the application starts at login.
    void setLaunchAtLoginFlag(bool value);

    // Turns starting at login on or off. A failure leaves its description in lastError; in every
    // case launchAtLogin then shows what the login item reports.
    void setLaunchAtLogin(bool wanted);

    // The shortcut in effect: the chosen preset, the recorded custom shortcut when both its key
    // and its modifiers are set, or nothing ("off", an unknown id, an incomplete custom one).
    std::optional<KorvaneGlobalShortcut> settingsShortcut() const;
    // "Off" for "off", else the effective shortcut's title, else "Set Shortcut".
    QString settingsShortcutTitle() const;

signals:
    void launchAtLoginChanged(bool value);
    void startServiceOnLaunchChanged(bool value);
    void autoConfigurePACChanged(bool value);
    void settingsShortcutIDChanged(const QString& value);
    void customSettingsShortcutTitleChanged(const QString& value);
    void customSettingsShortcutKeyCodeChanged(quint32 value);
    void customSettingsShortcutModifiersChanged(quint32 value);
    void lastErrorChanged(const QString& value);

private:
    // Whether the store took the change of `setting`; when it did not, lastError says so.
    bool saved(bool written, const QString& setting);

    std::shared_ptr<KorvanePreferenceStore> m_defaults;
    std::shared_ptr<KorvaneLoginItemControlling> m_loginItem;
    bool m_launchAtLogin = false;
    bool m_startServiceOnLaunch = true;
    bool m_autoConfigurePAC = true;
    QString m_settingsShortcutID;
    QString m_customSettingsShortcutTitle;
    quint32 m_customSettingsShortcutKeyCode = 0;
    quint32 m_customSettingsShortcutModifiers = 0;
    QString m_lastError;
    QString m_saveFailure;
};
