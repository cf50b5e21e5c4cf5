#pragma once

#include "KorvaneDesktopProxySettings.h"
#include "KorvanePACCommandRunning.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <mutex>

// Stands in for networksetup and scutil where the system has neither: it answers exactly the
// invocations the auto-proxy controller makes from the desktop's own proxy settings (GNOME's
// "org.gnome.system.proxy", read and written in this process through GSettings: no program is
// started for them), and prints what those tools would print, so the controller runs unchanged.
// A failed answer says what was really done and why it failed (the setting with its key and
// value), since the tools it stands in for never ran; KorvanePACCommandError describes such an
// answer by that text alone.
//
// The desktop has one proxy setting for the whole session, so it shows up as one always-active
// network service named "Desktop". Its automatic proxy is "on" while the desktop's proxy mode is
// "auto", and its URL is the desktop's "autoconfig-url".
//
// Switching the automatic proxy on remembers the mode the desktop had before (for example a
// manual proxy) in a small file of ours; switching it off gives that mode back. When the desktop
// was already in automatic mode with no URL (proxy discovery), setting our URL remembers that, and
// switching off clears the URL again. The same file keeps the URLs it set, and the URL it
// switched the automatic proxy on with when it found that one in place (a few, the latest last):
// while the desktop holds one of them it is Korvane's, also once the PAC address has moved, so
// the automatic proxy is switched off and given back whatever address it pointed at. Without the
// proxy settings schema every call that needs the settings fails as a launch failure, since there
// is nothing to change.
class KorvaneDesktopProxyCommandRunner final : public KorvanePACCommandRunning {
public:
    // The tool names the controller is built with on this platform; a full path ending in one of
    // them is answered the same way.
    static inline const QString networksetupName = QStringLiteral("networksetup");
    static inline const QString scutilName = QStringLiteral("scutil");
    // The one network service and its interface.
    static inline const QString serviceName = QStringLiteral("Desktop");
    static inline const QString deviceName = QStringLiteral("desktop");
    static inline const QString stateFileName = QStringLiteral("desktop-proxy.json");

    // `stateFolder` holds the file that remembers the earlier mode; empty means "Korvane" under
    // $XDG_DATA_HOME.
    explicit KorvaneDesktopProxyCommandRunner(QString stateFolder = {});

    KorvaneCommandResult run(const QString& executable, const QStringList& arguments) override;
    // The URLs this runner set or switched on. They are forgotten once the desktop is found
    // holding another URL (or none): whoever set that one changed the setting since.
    QSet<QString> pacURLsItSet() override;

    QString stateFolder() const { return m_stateFolder; }

private:
    KorvaneDesktopProxySettings m_desktop;
    QString m_stateFolder;
    std::mutex m_mutex; // one desktop, one state file: calls from several threads take turns
};
