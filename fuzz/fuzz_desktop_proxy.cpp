// The desktop's proxy settings as gsettings prints them, read and written through the road the
// automatic-proxy controller takes on this platform. A stand-in gsettings keeps the two keys in
// memory. Each line of the input is one field: the first says whether the stand-in prints what
// it holds (as gsettings would) or prints the following fields as they stand; then come the PAC
// URL, the desktop's mode and its automatic-configuration URL.

#include "KorvaneDesktopProxyCommandRunner.h"
#include "KorvaneFuzz.h"
#include "KorvanePACController.h"

#include <QDir>
#include <QHash>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// A text value the way gsettings prints it: single quotes unless the value holds a single quote
// and no double quote, with backslash escapes for the quote, backslash and control characters.
QString printedValue(const QString& value)
{
    const QChar quote = value.contains(u'\'') && !value.contains(u'"') ? u'"' : u'\'';
    QString text(quote);
    for (const QChar c : value) {
        switch (c.unicode()) {
        case 0x07: text += u"\\a"; break;
        case 0x08: text += u"\\b"; break;
        case 0x09: text += u"\\t"; break;
        case 0x0A: text += u"\\n"; break;
        case 0x0B: text += u"\\v"; break;
        case 0x0C: text += u"\\f"; break;
        case 0x0D: text += u"\\r"; break;
        case u'\\': text += u"\\\\"; break;
        default:
            if (c == quote)
                text += u'\\' + QString(c);
            else if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() < 0xA0))
                text += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
            else
                text += c;
        }
    }
    return text + quote;
}

class StandInGSettings final : public KorvanePACCommandRunning {
public:
    StandInGSettings(KorvaneFuzz::Fields& fields, bool honest) : m_fields(fields), m_honest(honest) { }

    // What the desktop holds, as gsettings would print it.
    QHash<QString, QString> printed;

    KorvaneCommandResult run(const QString&, const QStringList& arguments) override
    {
        const QString command = arguments.value(0);
        if (!m_honest && command != u"set")
            return KorvaneShellOutput{m_fields.text(), m_fields.text(), m_fields.flag() ? 1 : 0};
        if (command == u"writable")
            return KorvaneShellOutput{QStringLiteral("true\n"), {}, 0};
        if (command == u"get")
            return KorvaneShellOutput{printed.value(arguments.value(2), QStringLiteral("''")) + u'\n', {}, 0};
        if (command == u"set") {
            // gsettings takes the text the controller wrote as a GVariant; keeping it as written
            // is what a desktop that stores and prints it unchanged would do.
            printed.insert(arguments.value(2), arguments.value(3));
            return KorvaneShellOutput{};
        }
        return KorvaneShellOutput{{}, QStringLiteral("unexpected gsettings call"), 1};
    }

private:
    KorvaneFuzz::Fields& m_fields;
    bool m_honest;
};

KorvaneAutoProxySettings currentSetting(KorvanePACCommandRunning& runner)
{
    const KorvaneCommandResult query = runner.run(KorvaneDesktopProxyCommandRunner::networksetupName,
                                                  {QStringLiteral("-getautoproxyurl"),
                                                   KorvaneDesktopProxyCommandRunner::serviceName});
    KORVANE_FUZZ_CHECK(query.has_value() && query->status == 0);
    return KorvanePACController::autoProxySettings(query->standardOutput);
}

bool printable(const QString& text)
{
    for (const QChar c : text) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The runner looks for gsettings on PATH before it asks the stand-in anything.
    static const bool haveGSettings = !QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty();
    // The runner syncs its state file to disk; memory-backed storage keeps that quick.
    static QTemporaryDir stateFolder(QDir(QStringLiteral("/dev/shm")).exists()
                                         ? QStringLiteral("/dev/shm/korvane-fuzz-XXXXXX")
                                         : QDir::tempPath() + QStringLiteral("/korvane-fuzz-XXXXXX"));
    if (!haveGSettings || !stateFolder.isValid())
        return 0;
    QFile::remove(QDir(stateFolder.path()).filePath(KorvaneDesktopProxyCommandRunner::stateFileName));

    KorvaneFuzz::Fields fields(data, size);
    const bool honest = !fields.flag();
    const QString pacURL = fields.text();
    const QString startMode = fields.text();
    const QString startURL = fields.text();

    auto gsettings = std::make_shared<StandInGSettings>(fields, honest);
    gsettings->printed.insert(QStringLiteral("mode"), printedValue(startMode));
    gsettings->printed.insert(QStringLiteral("autoconfig-url"), printedValue(startURL));
    auto runner = std::make_shared<KorvaneDesktopProxyCommandRunner>(gsettings, stateFolder.path());
    const KorvanePACController controller(runner, KorvaneDesktopProxyCommandRunner::networksetupName,
                                          KorvaneDesktopProxyCommandRunner::scutilName);

    const QSet<QString> known{pacURL};
    if (honest && printable(startURL) && startURL != u"(null)") {
        // Whatever the desktop holds reads back as it is.
        const KorvaneAutoProxySettings before = currentSetting(*runner);
        KORVANE_FUZZ_CHECK(before.url == startURL);
        KORVANE_FUZZ_CHECK(before.enabled == (startMode == u"auto"));
    }
    const QHash<QString, QString> printedBefore = gsettings->printed;

    // A desktop that keeps what it is given: only a PAC URL that is not a loopback URL can make
    // activation fail, someone else's automatic proxy is left alone, and deactivation always
    // stops pointing at ours.
    const KorvanePACOutcome activated = controller.activate(pacURL, known);
    if (!activated) {
        KORVANE_FUZZ_CHECK(!korvaneDescription(activated.error()).isEmpty());
        if (honest)
            KORVANE_FUZZ_CHECK(std::holds_alternative<KorvaneDraftError>(activated.error()));
    } else if (honest && !activated->skipped.isEmpty()) {
        KORVANE_FUZZ_CHECK(gsettings->printed == printedBefore);
    } else if (honest && printable(pacURL)) {
        const KorvaneAutoProxySettings afterActivation = currentSetting(*runner);
        KORVANE_FUZZ_CHECK(afterActivation.url == pacURL);
        KORVANE_FUZZ_CHECK(afterActivation.enabled);
    }

    const KorvanePACOutcome deactivated = controller.deactivate(known);
    if (!deactivated)
        KORVANE_FUZZ_CHECK(!korvaneDescription(deactivated.error()).isEmpty());
    if (honest) {
        KORVANE_FUZZ_CHECK(deactivated.has_value());
        const KorvaneAutoProxySettings afterDeactivation = currentSetting(*runner);
        KORVANE_FUZZ_CHECK(!(afterDeactivation.enabled && afterDeactivation.url == pacURL));
    }
    return 0;
}
