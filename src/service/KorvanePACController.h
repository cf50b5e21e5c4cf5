#pragma once

#include "KorvaneAutoProxySettings.h"
#include "KorvaneNetworkService.h"
#include "KorvanePACCommandRunning.h"
#include "KorvanePACFailure.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

// Points the automatic-proxy setting of the active network services at the router's PAC file and
// switches it off again, through the system tools networksetup and scutil. A service whose
// automatic-proxy URL belongs to someone else is never touched, and a URL is never cleared:
// deactivation only switches the setting off, so that a later activation finds the URL known.
//
// The controller keeps no mutable state. Each operation runs its commands one after another,
// synchronously, on the caller's thread.
class KorvanePACController {
public:
    static inline const QString macNetworksetupPath = QStringLiteral("/usr/sbin/networksetup");
    static inline const QString macScutilPath = QStringLiteral("/usr/sbin/scutil");

    KorvanePACController(std::shared_ptr<KorvanePACCommandRunning> runner, QString networksetupPath,
                         QString scutilPath);

    // The controller for this platform: on macOS the real tools at their fixed paths; elsewhere a
    // runner that answers the same invocations from the desktop's own proxy settings.
    static KorvanePACController live();

    const std::shared_ptr<KorvanePACCommandRunning>& runner() const { return m_runner; }
    const QString& networksetupPath() const { return m_networksetupPath; }
    const QString& scutilPath() const { return m_scutilPath; }

    // Sets `pacURL` on every active service whose URL is empty or one of the known ones (the set,
    // `pacURL` itself and the URLs the runner set earlier) and switches its automatic proxy on.
    // Other services are left alone with a note. Changes made before a failure stay in place.
    KorvanePACOutcome activate(const QString& pacURL, const QSet<QString>& knownKorvanePACURLs) const;

    // Switches the automatic proxy off on every service whose URL is exactly one of the known ones
    // (the set and the URLs the runner set earlier).
    KorvanePACOutcome deactivate(const QSet<QString>& knownKorvanePACURLs) const;

    // Parsers of the tools' output. Lines are split at every line break and trimmed; anything the
    // parsers do not look for is ignored.

    // "networksetup -listnetworkserviceorder": the services in order, with their devices.
    static QList<KorvaneNetworkService> orderedNetworkServices(const QString& output);
    // "scutil --nwi": the active interfaces, unique, in order of first appearance.
    static QStringList activeDevices(const QString& output);
    // The enabled services on an active interface; failing that the enabled "Wi-Fi", failing that
    // the first enabled service with a device.
    static QStringList activeServiceNames(const QString& serviceOrderOutput, const QString& nwiOutput);
    // "networksetup -getautoproxyurl <service>".
    static KorvaneAutoProxySettings autoProxySettings(const QString& output);
    // "networksetup -listallnetworkservices": every name, disabled ones included, duplicates kept.
    static QStringList networkServiceNames(const QString& output);

private:
    // Runs networksetup; a launch failure or a non-zero status is a failure.
    std::expected<KorvaneShellOutput, KorvanePACFailure> networksetup(const QStringList& arguments) const;

    std::shared_ptr<KorvanePACCommandRunning> m_runner;
    QString m_networksetupPath;
    QString m_scutilPath;
};
