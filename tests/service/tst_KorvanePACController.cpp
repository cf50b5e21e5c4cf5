/*
 * Tests the controller that reads and changes the PAC settings of macOS network services through
 * networksetup and scutil, without running either tool. The static parsers are checked first, on
 * fixtures and short texts. The activate and deactivate tests then put a ScriptedRunner under the
 * controller, script its answers, and compare both the outcome and the recorded command lines. The
 * recorded order matters as much as the result, because it shows that a service was read before it
 * was changed and that foreign settings were left alone.
 */
#include "KorvanePACController.h"
#include "KorvaneTestMain.h"

#include <QFile>
#include <QHash>

using namespace Qt::StringLiterals;

// Types used in data columns must be known to Qt's meta-type system, and the macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(KorvanePACApplyResult)
Q_DECLARE_METATYPE(KorvaneNetworkService)

namespace {

const QString networksetup = u"/usr/sbin/networksetup"_s;
const QString scutil = u"/usr/sbin/scutil"_s;
const QString pacURL = u"http://127.0.0.1:43180/proxy.pac"_s;
const QString localhostURL = u"http://localhost:43180/proxy.pac"_s;
const QString foreignURL = u"http://wpad.corp.example/proxy.pac"_s;
// Common end of the skip notes; the tests put "skipped" and the service name in front of it.
const QString foreignNote = u": existing PAC is not managed by Korvane"_s;

// The directory macro must expand to a string literal, as it is joined to "/pac/" at compile time.
// A fixture that cannot be opened ends the whole run, since an empty text would be a valid input
// for the parsers and could hide the mistake.
QString fixture(const QString& name)
{
    QFile file(QStringLiteral(KORVANE_FIXTURES_DIR "/pac/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

// Builds the text of -getautoproxyurl. An empty url is written as "(null)", which
// autoProxySettings() turns back into an empty string.
QString proxyAnswer(const QString& url, bool enabled)
{
    return u"URL: "_s + (url.isEmpty() ? u"(null)"_s : url) + u"\nEnabled: "_s + (enabled ? u"Yes"_s : u"No"_s) + u'\n';
}

// Answers scripted command lines and records every call. A set command that is not scripted
// succeeds silently, as networksetup does; anything else unscripted ends with status 99.
class ScriptedRunner final : public KorvanePACCommandRunning {
public:
    // Keyed by the full command line from key(). A second insert under the same key replaces the
    // first, which the failure tests use to override a good answer.
    QHash<QString, KorvaneCommandResult> answers;
    // Holds every command line in the order run, whether it was scripted or not.
    QStringList calls;

    // Joins with single blanks, so the borders between arguments are lost: "Thunderbolt Bridge"
    // looks the same as two arguments. Expected command lines in the tests are plain strings in
    // this form.
    static QString key(const QString& executable, const QStringList& arguments)
    {
        return (QStringList{executable} + arguments).join(u' ');
    }

    void answer(const QStringList& arguments, const QString& output, qint32 status = 0, const QString& tool = networksetup)
    {
        answers.insert(key(tool, arguments), KorvaneShellOutput{output, {}, status});
    }

    // Records the call before looking for an answer, so failed and unscripted calls appear in
    // calls as well.
    KorvaneCommandResult run(const QString& executable, const QStringList& arguments) override
    {
        const QString line = key(executable, arguments);
        calls.append(line);
        // Scripted answers come before the -set rule below; otherwise no test could make a set
        // command fail.
        if (const auto found = answers.constFind(line); found != answers.constEnd())
            return *found;
        // value(0) gives an empty string for an empty list, where at(0) would be out of range.
        if (arguments.value(0).startsWith(u"-set"))
            return KorvaneShellOutput{};
        // A read that a test forgot to script fails visibly instead of passing as an empty answer.
        return KorvaneShellOutput{{}, u"unscripted"_s, 99};
    }
};

struct Harness {
    // Declared before the controller, because members are initialised in this order and the
    // controller is built from it. The test keeps its share of the runner to script answers and
    // read the calls.
    std::shared_ptr<ScriptedRunner> runner = std::make_shared<ScriptedRunner>();
    KorvanePACController controller{runner, networksetup, scutil};
};

// The URLs that count as our own: both loopback spellings of the same port.
QSet<QString> knownURLs()
{
    return {pacURL, localhostURL};
}

} // namespace

class TestKorvanePACController : public QObject {
    Q_OBJECT

private slots:
    void orderedNetworkServices_data();
    void orderedNetworkServices();
    void activeDevices_data();
    void activeDevices();
    void activeServiceNames_data();
    void activeServiceNames();
    void autoProxySettings_data();
    void autoProxySettings();
    void networkServiceNames();
    void shellOutputCombined_data();
    void shellOutputCombined();
    void commandErrorDescription_data();
    void commandErrorDescription();

    void activate_data();
    void activate();
    void activateFailures_data();
    void activateFailures();
    void activateKeepsChangesBeforeAFailure();
    void deactivate();
    void deactivateFailures();
};

// ---- parsers ----------------------------------------------------------------------------------

void TestKorvanePACController::orderedNetworkServices_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QList<KorvaneNetworkService>>("expected");

    // The third service is marked as disabled and the fourth has no device, which gives
    // std::nullopt rather than an empty string.
    QTest::newRow("four services") << fixture(u"listnetworkserviceorder.txt"_s)
                                   << QList<KorvaneNetworkService>{{u"Wi-Fi"_s, u"en0"_s, false},
                                                                   {u"Ethernet"_s, u"en5"_s, false},
                                                                   {u"Thunderbolt Bridge"_s, u"bridge0"_s, true},
                                                                   {u"Bluetooth PAN"_s, std::nullopt, false}};
    QTest::newRow("empty") << QString() << QList<KorvaneNetworkService>{};
    // A service is complete only with its hardware line, so the pending name "Lonely" is lost at
    // the end of the text.
    QTest::newRow("name without hardware line is dropped")
        << u"(1) Wi-Fi\n(Hardware Port: Wi-Fi, Device: en0)\n(2) Lonely\n"_s
        << QList<KorvaneNetworkService>{{u"Wi-Fi"_s, u"en0"_s, false}};
    // Just one name is pending at a time. "First" never gets a hardware line, and en1 goes to
    // "Second", whose star sets the disabled flag and is not part of the name.
    QTest::newRow("later name replaces pending one")
        << u"(1) First\n(2) * Second\n(Hardware Port: Wi-Fi, Device: en1)"_s
        << QList<KorvaneNetworkService>{{u"Second"_s, u"en1"_s, true}};
    QTest::newRow("hardware line without Device")
        << u"(1) Modem\n(Hardware Port: Modem)\n"_s << QList<KorvaneNetworkService>{{u"Modem"_s, std::nullopt, false}};
    QTest::newRow("device without closing parenthesis, CR LF and blanks")
        << u"  (1) Wi-Fi  \r\n\t(Hardware Port: Wi-Fi, Device:  en0 \r\n"_s
        << QList<KorvaneNetworkService>{{u"Wi-Fi"_s, u"en0"_s, false}};
    QTest::newRow("other line breaks split lines")
        << u"(1) Wi-Fi\u2028(Hardware Port: Wi-Fi, Device: en0)\u0085(2) LAN\u2029(Hardware Port: LAN, Device: en1)"_s
        << QList<KorvaneNetworkService>{{u"Wi-Fi"_s, u"en0"_s, false}, {u"LAN"_s, u"en1"_s, false}};
    // Neither "Wi-Fi" nor "1) LAN" starts with a parenthesis, so no name is pending when the
    // hardware line with en1 comes, and that line is ignored.
    QTest::newRow("name lines need a parenthesis first")
        << u"Wi-Fi\n1) LAN\n(Hardware Port: LAN, Device: en1)\n(2) Wi-Fi\n(Hardware Port: Wi-Fi, Device: en0)"_s
        << QList<KorvaneNetworkService>{{u"Wi-Fi"_s, u"en0"_s, false}};
    // The name starts after the first closing parenthesis, the one of the number; cutting at the
    // last one would leave nothing of "Office (5 GHz)".
    QTest::newRow("name keeps later parentheses")
        << u"(1) Office (5 GHz)\n(Hardware Port: Wi-Fi, Device: en0)"_s
        << QList<KorvaneNetworkService>{{u"Office (5 GHz)"_s, u"en0"_s, false}};
}

void TestKorvanePACController::orderedNetworkServices()
{
    QFETCH(QString, output);
    QFETCH(QList<KorvaneNetworkService>, expected);
    QCOMPARE(KorvanePACController::orderedNetworkServices(output), expected);
}

void TestKorvanePACController::activeDevices_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("flags lines and interface list, unique") << fixture(u"nwi.txt"_s) << QStringList{u"en0"_s, u"utun4"_s};
    QTest::newRow("single interface") << fixture(u"nwi-ethernet.txt"_s) << QStringList{u"en5"_s};
    // This line has the shape "name : flags" of an interface line, but REACH is not a device and
    // must not be taken for one.
    QTest::newRow("REACH alone") << u"   REACH : flags 0x2 (Reachable)"_s << QStringList{};
    QTest::newRow("list with extra blanks") << u"Network interfaces:  en0   en1\t"_s << QStringList{u"en0"_s, u"en1"_s};
    QTest::newRow("empty list") << u"Network interfaces:"_s << QStringList{};
    QTest::newRow("empty") << QString() << QStringList{};
}

void TestKorvanePACController::activeDevices()
{
    QFETCH(QString, output);
    QFETCH(QStringList, expected);
    QCOMPARE(KorvanePACController::activeDevices(output), expected);
}

void TestKorvanePACController::activeServiceNames_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("nwi");
    QTest::addColumn<QStringList>("expected");

    const QString order = fixture(u"listnetworkserviceorder.txt"_s);
    const QString noWifi = fixture(u"listnetworkserviceorder-no-wifi.txt"_s);
    QTest::newRow("only the service on an active device") << order << fixture(u"nwi-ethernet.txt"_s) << QStringList{u"Ethernet"_s};
    // With no active device the choice falls on Wi-Fi by name, and if there is none, on the first
    // enabled service that has a device.
    QTest::newRow("no devices: Wi-Fi fallback") << order << QString() << QStringList{u"Wi-Fi"_s};
    QTest::newRow("no Wi-Fi, no devices: first enabled with a device") << noWifi << QString() << QStringList{u"Ethernet"_s};
    // Three active devices give two names: a device without an enabled service behind it adds
    // nothing.
    QTest::newRow("several active in service order")
        << noWifi << u"Network interfaces: en6 en5 en7"_s << QStringList{u"Ethernet"_s, u"Ethernet 2"_s};
    // bridge0 belongs to Thunderbolt Bridge, which is disabled. That leaves no match, so the
    // fallback picks Wi-Fi although en0 is not listed as active.
    QTest::newRow("disabled service on an active device is not active")
        << order << u"Network interfaces: bridge0"_s << QStringList{u"Wi-Fi"_s};
    QTest::newRow("disabled Wi-Fi is no fallback")
        << u"(1) *Wi-Fi\n(Hardware Port: Wi-Fi, Device: en0)\n(2) LAN\n(Hardware Port: LAN, Device: en1)"_s << QString()
        << QStringList{u"LAN"_s};
    // LAN comes first and has a device, yet Wi-Fi wins: the name is tried before the search for a
    // device.
    QTest::newRow("Wi-Fi fallback needs no device")
        << u"(1) LAN\n(Hardware Port: LAN, Device: en1)\n(2) Wi-Fi\n(Hardware Port: Wi-Fi, Device: )"_s << QString()
        << QStringList{u"Wi-Fi"_s};
    QTest::newRow("nothing qualifies") << u"(1) Modem\n(Hardware Port: Modem, Device: )"_s << QString() << QStringList{};
    // Active devices alone give nothing, as names can come only from the service order.
    QTest::newRow("no services") << QString() << fixture(u"nwi.txt"_s) << QStringList{};
}

void TestKorvanePACController::activeServiceNames()
{
    QFETCH(QString, order);
    QFETCH(QString, nwi);
    QFETCH(QStringList, expected);
    QCOMPARE(KorvanePACController::activeServiceNames(order, nwi), expected);
}

void TestKorvanePACController::autoProxySettings_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("enabled");

    // "(null)" stands for no URL and must not reach the caller as text, where it would look like a
    // foreign setting.
    QTest::newRow("null URL, No") << u"URL: (null)\nEnabled: No\n"_s << QString() << false;
    QTest::newRow("YES counts") << u"URL: http://127.0.0.1:43180/proxy.pac\nEnabled: YES\n"_s << pacURL << true;
    QTest::newRow("on, 1, true") << u"Enabled: on"_s << QString() << true;
    QTest::newRow("1") << u"Enabled:1"_s << QString() << true;
    QTest::newRow("TRUE with blanks") << u"  Enabled:   TRUE  "_s << QString() << true;
    // The value has to be one of the accepted words as a whole; "enabled" is not among them.
    QTest::newRow("other words are off") << u"Enabled: enabled"_s << QString() << false;
    QTest::newRow("later lines win") << u"URL: a\nEnabled: Yes\nURL: b\nEnabled: No"_s << u"b"_s << false;
    // Everything after the first colon is the value, so the colons inside the URL are kept and the
    // blanks around it are trimmed.
    QTest::newRow("URL with colon and blanks") << u"URL:   http://x:1/p.pac   "_s << u"http://x:1/p.pac"_s << false;
    QTest::newRow("lower-case keys ignored") << u"url: x\nenabled: yes"_s << QString() << false;
    QTest::newRow("empty") << QString() << QString() << false;
}

void TestKorvanePACController::autoProxySettings()
{
    QFETCH(QString, output);
    QFETCH(QString, url);
    QFETCH(bool, enabled);
    // The extra parentheses are needed: QCOMPARE is a macro and would take the comma inside the
    // braces as a border between arguments.
    QCOMPARE(KorvanePACController::autoProxySettings(output), (KorvaneAutoProxySettings{url, enabled}));
}

void TestKorvanePACController::networkServiceNames()
{
    QCOMPARE(KorvanePACController::networkServiceNames(fixture(u"listallnetworkservices.txt"_s)),
             (QStringList{u"Wi-Fi"_s, u"Ethernet"_s, u"Thunderbolt Bridge"_s, u"Bluetooth PAN"_s}));
    // The star of a disabled service is removed and blank lines are dropped. Duplicates stay, so
    // LAN appears twice.
    QCOMPARE(KorvanePACController::networkServiceNames(u"LAN\r\n* LAN\n\n  Wi-Fi  \n"_s),
             (QStringList{u"LAN"_s, u"LAN"_s, u"Wi-Fi"_s}));
    QCOMPARE(KorvanePACController::networkServiceNames(QString()), QStringList{});
}

// ---- records ----------------------------------------------------------------------------------

void TestKorvanePACController::shellOutputCombined_data()
{
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::addColumn<QString>("combined");

    // The line break goes in only between two non-empty parts; the next row shows that a break
    // already at the end of the output is kept.
    QTest::newRow("both") << u"out"_s << u"err"_s << u"out\nerr"_s;
    QTest::newRow("only output") << u"out\n"_s << QString() << u"out\n"_s;
    QTest::newRow("only error") << QString() << u"err"_s << u"err"_s;
    QTest::newRow("neither") << QString() << QString() << QString();
}

void TestKorvanePACController::shellOutputCombined()
{
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(QString, combined);
    QCOMPARE((KorvaneShellOutput{out, err, 1}.combinedOutput()), combined);
}

void TestKorvanePACController::commandErrorDescription_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("description");

    QTest::newRow("with output") << u"** Error: Wi-Fi is not a recognized network service."_s
                                 << u"/usr/sbin/networksetup -getautoproxyurl Wi-Fi exited with status 4: ** Error: Wi-Fi is not a recognized network service."_s;
    QTest::newRow("without output") << QString() << u"/usr/sbin/networksetup -getautoproxyurl Wi-Fi exited with status 4"_s;
}

void TestKorvanePACController::commandErrorDescription()
{
    QFETCH(QString, output);
    QFETCH(QString, description);
    const KorvanePACCommandError error{networksetup, {u"-getautoproxyurl"_s, u"Wi-Fi"_s}, 4, output};
    QCOMPARE(error.description(), description);
    // The same text has to come out when the error is wrapped in the failure type that activate()
    // and deactivate() return.
    QCOMPARE(korvaneDescription(KorvanePACFailure(error)), description);
}

// ---- activate ---------------------------------------------------------------------------------

void TestKorvanePACController::activate_data()
{
    QTest::addColumn<QString>("nwi");        // "launch failure", "status 1" or the output
    // Each entry is written as "service=answer" and is taken apart again in activate().
    QTest::addColumn<QStringList>("proxies"); // per service: its -getautoproxyurl answer
    QTest::addColumn<QSet<QString>>("known");
    QTest::addColumn<QStringList>("changes"); // the set commands run, in order
    QTest::addColumn<KorvanePACApplyResult>("expected");

    const QString wifiNwi = u"Network interfaces: en0"_s;
    const QString bothNwi = u"Network interfaces: en0 en5"_s;
    const auto wifi = [](const QString& url, bool enabled) { return u"Wi-Fi="_s + proxyAnswer(url, enabled); };
    const auto ethernet = [](const QString& url, bool enabled) { return u"Ethernet="_s + proxyAnswer(url, enabled); };
    const QString setURL = u"-setautoproxyurl Wi-Fi "_s + pacURL;
    const QString switchOn = u"-setautoproxystate Wi-Fi on"_s;

    // In the rows below, a set command runs only for what differs: the URL if it is not the
    // current one, the state if it is off.
    QTest::newRow("already on with the current URL: nothing runs")
        << wifiNwi << QStringList{wifi(pacURL, true)} << knownURLs() << QStringList{}
        << KorvanePACApplyResult{{}, {}, {}, {u"Wi-Fi"_s}};
    QTest::newRow("empty URL, off: set and switched on")
        << wifiNwi << QStringList{wifi({}, false)} << knownURLs() << QStringList{setURL, switchOn}
        << KorvanePACApplyResult{{u"Wi-Fi"_s}, {}, {}, {}};
    QTest::newRow("current URL but off: only switched on")
        << wifiNwi << QStringList{wifi(pacURL, false)} << knownURLs() << QStringList{switchOn}
        << KorvanePACApplyResult{{u"Wi-Fi"_s}, {}, {}, {}};
    QTest::newRow("localhost URL, off: replaced and switched on")
        << wifiNwi << QStringList{wifi(localhostURL, false)} << knownURLs() << QStringList{setURL, switchOn}
        << KorvanePACApplyResult{{u"Wi-Fi"_s}, {}, {}, {}};
    // The service was already on, so it is reported as verified although its URL has just been
    // replaced; enabled is kept for services that had to be switched on.
    QTest::newRow("localhost URL, on: replaced, verified")
        << wifiNwi << QStringList{wifi(localhostURL, true)} << knownURLs() << QStringList{setURL}
        << KorvanePACApplyResult{{}, {}, {}, {u"Wi-Fi"_s}};
    QTest::newRow("empty URL but on: set, verified")
        << wifiNwi << QStringList{wifi({}, true)} << knownURLs() << QStringList{setURL}
        << KorvanePACApplyResult{{}, {}, {}, {u"Wi-Fi"_s}};
    QTest::newRow("foreign URL: skipped and untouched")
        << wifiNwi << QStringList{wifi(foreignURL, true)} << knownURLs() << QStringList{}
        << KorvanePACApplyResult{{}, {}, {u"skipped Wi-Fi"_s + foreignNote}, {}};
    // Whose URL it is decides before the state is looked at, so a foreign setting is not taken
    // over even while it is off.
    QTest::newRow("foreign URL switched off: still skipped")
        << wifiNwi << QStringList{wifi(foreignURL, false)} << knownURLs() << QStringList{}
        << KorvanePACApplyResult{{}, {}, {u"skipped Wi-Fi"_s + foreignNote}, {}};
    // With an empty set the target URL must still pass as ours; otherwise the controller would
    // skip its own setting as foreign.
    QTest::newRow("the current URL counts as known without being in the set")
        << wifiNwi << QStringList{wifi(pacURL, true)} << QSet<QString>{} << QStringList{}
        << KorvanePACApplyResult{{}, {}, {}, {u"Wi-Fi"_s}};
    QTest::newRow("an older port of ours is replaced")
        << wifiNwi << QStringList{wifi(u"http://127.0.0.1:43999/proxy.pac"_s, true)}
        << QSet<QString>{pacURL, u"http://127.0.0.1:43999/proxy.pac"_s} << QStringList{setURL}
        << KorvanePACApplyResult{{}, {}, {}, {u"Wi-Fi"_s}};
    // A skipped service does not end the loop: Wi-Fi gives a note, and Ethernet is still set and
    // switched on.
    QTest::newRow("two active services, one foreign")
        << bothNwi << QStringList{wifi(foreignURL, false), ethernet({}, false)} << knownURLs()
        << QStringList{u"-setautoproxyurl Ethernet "_s + pacURL, u"-setautoproxystate Ethernet on"_s}
        << KorvanePACApplyResult{{u"Ethernet"_s}, {}, {u"skipped Wi-Fi"_s + foreignNote}, {}};
    QTest::newRow("two active services, lists keep service order")
        << bothNwi << QStringList{wifi(pacURL, false), ethernet(pacURL, false)} << knownURLs()
        << QStringList{switchOn, u"-setautoproxystate Ethernet on"_s}
        << KorvanePACApplyResult{{u"Wi-Fi"_s, u"Ethernet"_s}, {}, {}, {}};
    // Unlike a failure of networksetup, one of scutil is no error for the caller; it is treated as
    // if no device were active.
    QTest::newRow("scutil cannot start: Wi-Fi fallback")
        << u"launch failure"_s << QStringList{wifi(pacURL, true)} << knownURLs() << QStringList{}
        << KorvanePACApplyResult{{}, {}, {}, {u"Wi-Fi"_s}};
    // The failing call still prints the text that names en5. If that text were used, Ethernet
    // would be chosen, so the Wi-Fi result shows that the status is checked first.
    QTest::newRow("scutil fails: its output is not used, Wi-Fi fallback")
        << u"status 1"_s << QStringList{wifi(pacURL, true)} << knownURLs() << QStringList{}
        << KorvanePACApplyResult{{}, {}, {}, {u"Wi-Fi"_s}};
}

void TestKorvanePACController::activate()
{
    QFETCH(QString, nwi);
    QFETCH(QStringList, proxies);
    QFETCH(QSet<QString>, known);
    QFETCH(QStringList, changes);
    QFETCH(KorvanePACApplyResult, expected);

    Harness h;
    h.runner->answer({u"-listnetworkserviceorder"_s}, fixture(u"listnetworkserviceorder.txt"_s));
    const QString nwiKey = ScriptedRunner::key(scutil, {u"--nwi"_s});
    if (nwi == u"launch failure")
        h.runner->answers.insert(nwiKey, std::unexpected(KorvaneCommandLaunchError{scutil, {u"--nwi"_s}, u"gone"_s}));
    else if (nwi == u"status 1")
        h.runner->answer({u"--nwi"_s}, fixture(u"nwi-ethernet.txt"_s), 1, scutil);
    else
        h.runner->answer({u"--nwi"_s}, nwi, 0, scutil);
    // Rebuilds the full command order: service list, scutil, then for each service its read
    // followed directly by its own changes.
    QStringList expectedCalls{networksetup + u" -listnetworkserviceorder"_s, scutil + u" --nwi"_s};
    for (const QString& proxy : proxies) {
        const QString service = proxy.section(u'=', 0, 0);
        // Takes all fields from the second on, so an "=" inside the answer would not cut it short.
        h.runner->answer({u"-getautoproxyurl"_s, service}, proxy.section(u'=', 1));
        expectedCalls.append(networksetup + u" -getautoproxyurl "_s + service);
        for (const QString& change : changes) {
            // Compares the second word of the change with the service, which works only for names
            // without a blank, such as Wi-Fi and Ethernet.
            if (change.section(u' ', 1, 1) == service)
                expectedCalls.append(networksetup + u' ' + change);
        }
    }

    const KorvanePACOutcome outcome = h.controller.activate(pacURL, known);
    // The message may be built even when the check passes, and error() must not be read while the
    // outcome holds a value.
    QVERIFY2(outcome.has_value(), qPrintable(outcome ? QString() : korvaneDescription(outcome.error())));
    QCOMPARE(*outcome, expected);
    QCOMPARE(h.runner->calls, expectedCalls);
}

void TestKorvanePACController::activateFailures_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("failingCall"); // the command line (after the tool) that fails
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("callCount");

    // The URL is checked before any command runs, hence the count of 0 in this row and the next
    // two.
    QTest::newRow("not loopback") << u"http://example.com/proxy.pac"_s << QString()
                                  << u"PAC URL must point at a loopback host."_s << 0;
    QTest::newRow("not http") << u"file:///tmp/proxy.pac"_s << QString() << u"PAC URL must use an http or https URL."_s << 0;
    QTest::newRow("empty") << QString() << QString() << u"PAC URL is not a valid URL."_s << 0;
    // Without the service order nothing can be chosen, so scutil is not asked: one call in all.
    QTest::newRow("service order fails")
        << pacURL << u"-listnetworkserviceorder"_s
        << u"/usr/sbin/networksetup -listnetworkserviceorder exited with status 4: failed"_s << 1;
    // Three calls: service order, scutil, and the read that fails. No set command may follow.
    QTest::newRow("reading a service fails")
        << pacURL << u"-getautoproxyurl Wi-Fi"_s
        << u"/usr/sbin/networksetup -getautoproxyurl Wi-Fi exited with status 4: failed"_s << 3;
    // Four calls: the three reads and the failed set. Switching on is not tried, because it would
    // turn on whatever URL was there before.
    QTest::newRow("setting the URL fails")
        << pacURL << u"-setautoproxyurl Wi-Fi "_s + pacURL
        << u"/usr/sbin/networksetup -setautoproxyurl Wi-Fi "_s + pacURL + u" exited with status 4: failed"_s << 4;
}

void TestKorvanePACController::activateFailures()
{
    QFETCH(QString, url);
    QFETCH(QString, failingCall);
    QFETCH(QString, description);
    QFETCH(int, callCount);

    Harness h;
    h.runner->answer({u"-listnetworkserviceorder"_s}, fixture(u"listnetworkserviceorder.txt"_s));
    h.runner->answer({u"--nwi"_s}, u"Network interfaces: en0"_s, 0, scutil);
    h.runner->answer({u"-getautoproxyurl"_s, u"Wi-Fi"_s}, proxyAnswer({}, false));
    if (!failingCall.isEmpty())
        h.runner->answers.insert(networksetup + u' ' + failingCall, KorvaneShellOutput{{}, u"failed"_s, 4});

    const KorvanePACOutcome outcome = h.controller.activate(url, knownURLs());
    QVERIFY(!outcome);
    QCOMPARE(korvaneDescription(outcome.error()), description);
    QCOMPARE(h.runner->calls.size(), callCount);
    if (!failingCall.isEmpty()) {
        // Gives null if the failure is of another type, so the check below must come before the
        // pointer is used.
        const auto* error = std::get_if<KorvanePACCommandError>(&outcome.error());
        QVERIFY(error);
        QCOMPARE(error->arguments, failingCall.split(u' '));
        QCOMPARE(error->status, 4);
    }
}

void TestKorvanePACController::activateKeepsChangesBeforeAFailure()
{
    // A launch failure of networksetup is handed back unchanged, after the changes already made.
    Harness h;
    h.runner->answer({u"-listnetworkserviceorder"_s}, fixture(u"listnetworkserviceorder.txt"_s));
    h.runner->answer({u"--nwi"_s}, u"Network interfaces: en0 en5"_s, 0, scutil);
    h.runner->answer({u"-getautoproxyurl"_s, u"Wi-Fi"_s}, proxyAnswer({}, false));
    const KorvaneCommandLaunchError gone{networksetup, {u"-getautoproxyurl"_s, u"Ethernet"_s}, u"Could not start it."_s};
    h.runner->answers.insert(ScriptedRunner::key(networksetup, gone.arguments), std::unexpected(gone));

    // Services are handled one after the other: Wi-Fi is read, set and switched on before Ethernet
    // is read and fails. The outcome then holds the error alone, so the recorded calls are the
    // only trace of the change to Wi-Fi.
    const KorvanePACOutcome outcome = h.controller.activate(pacURL, knownURLs());
    QVERIFY(!outcome);
    QCOMPARE(outcome.error(), KorvanePACFailure(gone));
    QVERIFY(h.runner->calls.contains(networksetup + u" -setautoproxystate Wi-Fi on"_s));
}

// ---- deactivate -------------------------------------------------------------------------------

void TestKorvanePACController::deactivate()
{
    Harness h;
    h.runner->answer({u"-listallnetworkservices"_s}, fixture(u"listallnetworkservices.txt"_s));
    h.runner->answer({u"-getautoproxyurl"_s, u"Wi-Fi"_s}, proxyAnswer(pacURL, true));
    h.runner->answer({u"-getautoproxyurl"_s, u"Ethernet"_s}, proxyAnswer(localhostURL, false));
    h.runner->answer({u"-getautoproxyurl"_s, u"Thunderbolt Bridge"_s}, proxyAnswer(localhostURL, true));
    // An empty URL is not in the known set, so this service is left out of every list although it
    // is on.
    h.runner->answer({u"-getautoproxyurl"_s, u"Bluetooth PAN"_s}, proxyAnswer({}, true));

    KorvanePACOutcome outcome = h.controller.deactivate(knownURLs());
    QVERIFY(outcome);
    // Known and on is switched off and listed as disabled; known but already off is listed as
    // verified, without a set command.
    QCOMPARE(*outcome, (KorvanePACApplyResult{{}, {u"Wi-Fi"_s, u"Thunderbolt Bridge"_s}, {}, {u"Ethernet"_s}}));
    // scutil does not appear here: switching off goes through all services, not just the active
    // ones.
    QCOMPARE(h.runner->calls,
             (QStringList{networksetup + u" -listallnetworkservices"_s, networksetup + u" -getautoproxyurl Wi-Fi"_s,
                          networksetup + u" -setautoproxystate Wi-Fi off"_s,
                          networksetup + u" -getautoproxyurl Ethernet"_s,
                          networksetup + u" -getautoproxyurl Thunderbolt Bridge"_s,
                          networksetup + u" -setautoproxystate Thunderbolt Bridge off"_s,
                          networksetup + u" -getautoproxyurl Bluetooth PAN"_s}));

    // Only exact members of the known set count; the URL is never cleared.
    Harness foreign;
    foreign.runner->answer({u"-listallnetworkservices"_s}, u"Wi-Fi\nLAN\n"_s);
    foreign.runner->answer({u"-getautoproxyurl"_s, u"Wi-Fi"_s}, proxyAnswer(foreignURL, true));
    // One added slash makes it a different string, and there is no normalising that would treat it
    // as ours.
    foreign.runner->answer({u"-getautoproxyurl"_s, u"LAN"_s}, proxyAnswer(pacURL + u'/', true));
    outcome = foreign.controller.deactivate(knownURLs());
    QVERIFY(outcome);
    QCOMPARE(*outcome, KorvanePACApplyResult{});
    // The list and two reads; a fourth call would be a change to a foreign setting.
    QCOMPARE(foreign.runner->calls.size(), 3);
}

void TestKorvanePACController::deactivateFailures()
{
    Harness listing;
    const KorvaneCommandLaunchError gone{networksetup, {u"-listallnetworkservices"_s}, u"Could not start it."_s};
    listing.runner->answers.insert(ScriptedRunner::key(networksetup, gone.arguments), std::unexpected(gone));
    KorvanePACOutcome outcome = listing.controller.deactivate(knownURLs());
    QVERIFY(!outcome);
    // A launch failure comes back as it was, with its tool, arguments and text, and is not turned
    // into a command error.
    QCOMPARE(outcome.error(), KorvanePACFailure(gone));

    Harness switching;
    switching.runner->answer({u"-listallnetworkservices"_s}, u"Wi-Fi\nLAN\n"_s);
    switching.runner->answer({u"-getautoproxyurl"_s, u"Wi-Fi"_s}, proxyAnswer(pacURL, true));
    // The output is left empty, so the description below ends after the status, with no colon.
    switching.runner->answer({u"-setautoproxystate"_s, u"Wi-Fi"_s, u"off"_s}, {}, 14);
    outcome = switching.controller.deactivate(knownURLs());
    QVERIFY(!outcome);
    QCOMPARE(korvaneDescription(outcome.error()), u"/usr/sbin/networksetup -setautoproxystate Wi-Fi off exited with status 14"_s);
    QCOMPARE(switching.runner->calls.size(), 3); // LAN is never reached
}

KORVANE_TEST_MAIN(TestKorvanePACController)
#include "tst_KorvanePACController.moc"
