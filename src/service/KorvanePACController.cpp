/*
 * Switches automatic proxying on and off by running two command-line tools through the injected
 * runner and parsing what they print. Activation checks the URL, picks services by matching the
 * service order against the active interfaces, and reads each service's setting before writing to
 * it. Deactivation goes through all listed services instead. Both change a service only when its
 * current URL counts as Korvane's, or, when activating, if it has none. The first networksetup
 * failure ends the call, and changes already made to earlier services stay in place.
 */
#include "KorvanePACController.h"

#include "KorvaneLoopback.h"
#include "KorvaneText.h"

#include <QtGlobal>

#if defined(Q_OS_MACOS)
#include "KorvaneProcessCommandRunner.h"
#else
#include "KorvaneDesktopProxyCommandRunner.h"
#endif

using namespace Qt::StringLiterals;

namespace {

// The tools' output split at every line break character and trimmed line by line.
QStringList trimmedLines(const QString& text)
{
    // Trimming lets the parsers below test how a line starts even when the tool indents it.
    QStringList lines = KorvaneText::splitLines(text);
    for (QString& line : lines)
        line = KorvaneText::trimmed(line);
    return lines;
}

// The caller has already checked that the line starts with the prefix; here only its length is
// used.
QString restAfter(const QString& line, QStringView prefix)
{
    return KorvaneText::trimmed(line.mid(prefix.size()));
}

} // namespace

KorvanePACController::KorvanePACController(std::shared_ptr<KorvanePACCommandRunning> runner,
                                           QString networksetupPath, QString scutilPath)
    : m_runner(std::move(runner))
    , m_networksetupPath(std::move(networksetupPath))
    , m_scutilPath(std::move(scutilPath))
{
}

// Off macOS the tools are given by bare name, which is also how KorvanePACCommandError recognises
// an answer from the desktop runner.
KorvanePACController KorvanePACController::live()
{
#if defined(Q_OS_MACOS)
    return KorvanePACController(std::make_shared<KorvaneProcessCommandRunner>(), macNetworksetupPath,
                                macScutilPath);
#else
    return KorvanePACController(std::make_shared<KorvaneDesktopProxyCommandRunner>(),
                                KorvaneDesktopProxyCommandRunner::networksetupName,
                                KorvaneDesktopProxyCommandRunner::scutilName);
#endif
}

// Folds a command that could not be run and one that ended with a non-zero status into one failure
// type, so callers need a single check before they parse the output.
std::expected<KorvaneShellOutput, KorvanePACFailure>
KorvanePACController::networksetup(const QStringList& arguments) const
{
    KorvaneCommandResult result = m_runner->run(m_networksetupPath, arguments);
    if (!result)
        return std::unexpected(KorvanePACFailure(std::move(result.error())));
    if (result->status != 0)
        return std::unexpected(KorvanePACFailure(
            KorvanePACCommandError{m_networksetupPath, arguments, result->status, result->combinedOutput()}));
    return std::move(*result);
}

KorvanePACOutcome KorvanePACController::activate(const QString& pacURL,
                                                 const QSet<QString>& knownKorvanePACURLs) const
{
    // Only the check is used: the text as given is what is compared and written below.
    if (const auto checked = KorvaneLoopback::validatedURL(pacURL, u"PAC URL"_s); !checked)
        return std::unexpected(KorvanePACFailure(checked.error()));

    const auto order = networksetup({u"-listnetworkserviceorder"_s});
    if (!order)
        return std::unexpected(order.error());

    // scutil only narrows the choice; without it the fallbacks pick the service.
    QString nwiOutput;
    if (const KorvaneCommandResult nwi = m_runner->run(m_scutilPath, {u"--nwi"_s}); nwi && nwi->status == 0)
        nwiOutput = nwi->standardOutput;

    const QStringList services = activeServiceNames(order->standardOutput, nwiOutput);
    KorvanePACApplyResult result;
    if (services.isEmpty()) {
        result.skipped.append(u"no active network service found for PAC activation"_s);
        return result;
    }

    QSet<QString> known = knownKorvanePACURLs;
    // A service that already has the wanted URL must pass the ownership check below, even when the
    // caller did not list that URL.
    known.insert(pacURL);
    // A URL Korvane set earlier (under an older PAC address) is Korvane's to replace.
    known.unite(m_runner->pacURLsItSet());
    for (const QString& service : services) {
        const auto query = networksetup({u"-getautoproxyurl"_s, service});
        if (!query)
            return std::unexpected(query.error());
        const KorvaneAutoProxySettings current = autoProxySettings(query->standardOutput);
        // An empty URL means nobody's setting would be overwritten. Any other URL must be known,
        // or the service is left alone with a note.
        if (!current.url.isEmpty() && !known.contains(current.url)) {
            result.skipped.append(u"skipped "_s + service + u": existing PAC is not managed by Korvane"_s);
            continue;
        }
        // The URL is written before the switch is turned on, so a service that was off is not
        // switched on with its old address.
        if (current.url != pacURL) {
            if (const auto set = networksetup({u"-setautoproxyurl"_s, service, pacURL}); !set)
                return std::unexpected(set.error());
        }
        // This is the state read before the write above: a service that was already on counts as
        // verified, also when its URL has just been replaced.
        if (!current.enabled) {
            if (const auto on = networksetup({u"-setautoproxystate"_s, service, u"on"_s}); !on)
                return std::unexpected(on.error());
            result.enabled.append(service);
        } else {
            result.verified.append(service);
        }
    }
    return result;
}

KorvanePACOutcome KorvanePACController::deactivate(const QSet<QString>& knownKorvanePACURLs) const
{
    const auto all = networksetup({u"-listallnetworkservices"_s});
    if (!all)
        return std::unexpected(all.error());

    // Whatever PAC address Korvane set last is switched off, also when it has moved since.
    QSet<QString> known = knownKorvanePACURLs;
    known.unite(m_runner->pacURLsItSet());
    KorvanePACApplyResult result;
    // Goes through all services rather than the active ones, since a service set up earlier may
    // have lost its connection by now.
    for (const QString& service : networkServiceNames(all->standardOutput)) {
        const auto query = networksetup({u"-getautoproxyurl"_s, service});
        if (!query)
            return std::unexpected(query.error());
        const KorvaneAutoProxySettings current = autoProxySettings(query->standardOutput);
        // Someone else's setting is passed over without a note, unlike in activate().
        if (!known.contains(current.url))
            continue;
        // Only the switch is turned off; the URL stays, so a later run still recognises the
        // service and reports it as verified.
        if (current.enabled) {
            if (const auto off = networksetup({u"-setautoproxystate"_s, service, u"off"_s}); !off)
                return std::unexpected(off.error());
            result.disabled.append(service);
        } else {
            result.verified.append(service);
        }
    }
    return result;
}

// Joins pairs of lines: "(1) Wi-Fi" supplies the name, and the following "(Hardware Port: Wi-Fi,
// Device: en0)" supplies the device en0 and completes the entry. A name that gets no port line
// before the next name is dropped.
QList<KorvaneNetworkService> KorvanePACController::orderedNetworkServices(const QString& output)
{
    QList<KorvaneNetworkService> services;
    std::optional<QString> pendingName;
    bool pendingDisabled = false;
    for (const QString& line : trimmedLines(output)) {
        if (line.isEmpty() || line.startsWith(u"An asterisk"))
            continue;
        // Tested before the numbered form, because a port line also starts with "(" and would
        // otherwise be read as a name.
        if (line.startsWith(u"(Hardware Port:") && pendingName) {
            std::optional<QString> device;
            if (const qsizetype at = line.indexOf(u"Device:"); at >= 0) {
                // 7 is the length of "Device:". The closing parenthesis goes too, and when nothing
                // remains the device is absent rather than empty.
                QString text = KorvaneText::trimmed(line.mid(at + 7));
                if (text.endsWith(u')'))
                    text = KorvaneText::trimmed(text.chopped(1));
                if (!text.isEmpty())
                    device = text;
            }
            services.append(KorvaneNetworkService{*pendingName, device, pendingDisabled});
            pendingName.reset();
            pendingDisabled = false;
            continue;
        }
        const qsizetype close = line.indexOf(u')');
        if (!line.startsWith(u'(') || close < 0)
            continue;
        const QString text = KorvaneText::trimmed(line.mid(close + 1));
        if (text.startsWith(u'*')) {
            pendingName = KorvaneText::trimmed(text.mid(1));
            pendingDisabled = true;
        } else {
            pendingName = text;
            pendingDisabled = false;
        }
    }
    return services;
}

// Accepts two line forms: "Network interfaces: en0 utun3" gives en0 and utun3, and "en0 : flags"
// followed by anything gives en0. Each device is kept once, in the order first seen.
QStringList KorvanePACController::activeDevices(const QString& output)
{
    static constexpr QStringView interfacesPrefix = u"Network interfaces:";
    static constexpr QStringView flagsMarker = u" : flags";

    QStringList devices;
    const auto add = [&devices](const QString& name) {
        if (!name.isEmpty() && !devices.contains(name))
            devices.append(name);
    };
    for (const QString& line : trimmedLines(output)) {
        if (line.startsWith(interfacesPrefix)) {
            const QStringList pieces = line.mid(interfacesPrefix.size()).split(u' ', Qt::SkipEmptyParts);
            for (const QString& piece : pieces)
                add(KorvaneText::trimmed(piece));
        } else if (const qsizetype at = line.indexOf(flagsMarker); at >= 0) {
            const QString name = KorvaneText::trimmed(line.left(at));
            // The REACH line has the same shape as an interface line but names no interface.
            if (name != u"REACH")
                add(name);
        }
    }
    return devices;
}

// Returns all enabled services whose device is active, in service order. With no match it falls
// back to a single service: an enabled one named Wi-Fi, else the first enabled one with a device.
// With Ethernet on en1, Wi-Fi on en0 and an empty second text, the result is Wi-Fi alone.
QStringList KorvanePACController::activeServiceNames(const QString& serviceOrderOutput, const QString& nwiOutput)
{
    const QList<KorvaneNetworkService> services = orderedNetworkServices(serviceOrderOutput);
    const QStringList devices = activeDevices(nwiOutput);

    QStringList names;
    for (const KorvaneNetworkService& service : services) {
        if (!service.disabled && service.device && devices.contains(*service.device))
            names.append(service.name);
    }
    if (!names.isEmpty() || services.isEmpty())
        return names;
    for (const KorvaneNetworkService& service : services) {
        if (!service.disabled && service.name == u"Wi-Fi")
            return {service.name};
    }
    for (const KorvaneNetworkService& service : services) {
        if (!service.disabled && service.device)
            return {service.name};
    }
    return {};
}

// Lines may come in either order; one that is missing leaves its field at the default, and a
// repeated one overrides the earlier.
KorvaneAutoProxySettings KorvanePACController::autoProxySettings(const QString& output)
{
    static constexpr QStringView urlPrefix = u"URL:";
    static constexpr QStringView enabledPrefix = u"Enabled:";

    KorvaneAutoProxySettings settings;
    for (const QString& line : trimmedLines(output)) {
        if (line.startsWith(urlPrefix)) {
            const QString url = restAfter(line, urlPrefix);
            // The tool's "(null)" becomes an empty URL, which activate() takes as a service free
            // to use.
            settings.url = url == u"(null)" ? QString() : url;
        } else if (line.startsWith(enabledPrefix)) {
            const QString value = restAfter(line, enabledPrefix).toLower();
            settings.enabled = value == u"yes" || value == u"on" || value == u"1" || value == u"true";
        }
    }
    return settings;
}

QStringList KorvanePACController::networkServiceNames(const QString& output)
{
    QStringList names;
    for (const QString& line : trimmedLines(output)) {
        if (line.isEmpty() || line.startsWith(u"An asterisk"))
            continue;
        // The asterisk is a marker and not part of the name, so it is removed before the name is
        // passed back to the tool. Marked services stay in the list.
        names.append(line.startsWith(u'*') ? KorvaneText::trimmed(line.mid(1)) : line);
    }
    return names;
}
