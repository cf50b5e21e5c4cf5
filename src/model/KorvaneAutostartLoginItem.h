#pragma once

#include "KorvaneLoginItemControlling.h"

#include <QString>

// Launch at login through a desktop entry in the XDG autostart folder
// ($XDG_CONFIG_HOME/autostart/korvane.desktop), which desktop sessions start at login.
// Registering writes the entry, unregistering removes it, and the status reads it: the
// application starts at login while the entry exists and is not switched off (Hidden=true, or
// X-GNOME-Autostart-enabled=false as desktop settings tools write it).
class KorvaneAutostartLoginItem final : public KorvaneLoginItemControlling {
public:
    // For this user's autostart folder and the running executable.
    KorvaneAutostartLoginItem();
    KorvaneAutostartLoginItem(const QString& autostartFolder, const QString& executablePath);

    static QString standardAutostartFolder();
    static constexpr const char* entryFileName = "korvane.desktop";

    QString entryPath() const;

    bool isEnabled() override;
    std::expected<void, QString> registerItem() override;
    std::expected<void, QString> unregisterItem() override;

    // The desktop entry that starts the executable.
    static QByteArray entryText(const QString& executablePath);
    // The program as an Exec value: always quoted, with the characters that are special inside
    // quotes, in field codes and in desktop-entry strings escaped, so that no path can add an
    // argument or a field code.
    static QString execValue(const QString& program);

private:
    QString m_folder;
    QString m_executablePath;
};
