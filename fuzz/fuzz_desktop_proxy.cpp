// The desktop's proxy settings read and written through the road the automatic-proxy controller
// takes on this platform: GSettings in this process, on GIO's key file backend in a folder of the
// fuzzer's own. Each line of the input is one field: the PAC URL, the desktop's mode and its
// automatic-configuration URL, which the desktop holds before the controller runs.

#include "KorvaneDesktopProxyCommandRunner.h"
#include "KorvaneFuzz.h"
#include "KorvanePACController.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

// GIO names a structure member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace {

// The desktop's two keys as another program sets them.
class Desktop {
public:
    explicit Desktop(GSettingsSchema* schema)
    {
        m_settings = g_settings_new_full(schema, nullptr, nullptr);
    }
    ~Desktop() { g_object_unref(m_settings); }
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    void set(const char* key, const QString& value)
    {
        g_settings_set_string(m_settings, key, value.toUtf8().constData());
        g_settings_sync();
    }

private:
    GSettings* m_settings = nullptr;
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

// The settings and the runner's record live in memory-backed storage where there is one, which
// keeps their writes quick; GIO reads the folder's key file from the first call on.
GSettingsSchema* proxySchema(const QString& folder)
{
    qputenv("GSETTINGS_BACKEND", "keyfile");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder));
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    return source ? g_settings_schema_source_lookup(source, "org.gnome.system.proxy", TRUE) : nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir folder(QDir(QStringLiteral("/dev/shm")).exists()
                                    ? QStringLiteral("/dev/shm/korvane-fuzz-XXXXXX")
                                    : QDir::tempPath() + QStringLiteral("/korvane-fuzz-XXXXXX"));
    static GSettingsSchema* const schema = folder.isValid() ? proxySchema(folder.path()) : nullptr;
    if (!schema)
        return 0;
    const QString stateFolder = QDir(folder.path()).filePath(QStringLiteral("state"));
    QFile::remove(QDir(stateFolder).filePath(KorvaneDesktopProxyCommandRunner::stateFileName));

    KorvaneFuzz::Fields fields(data, size);
    const QString pacURL = fields.text();
    const QString startMode = fields.text();
    const QString startURL = fields.text();
    // GSettings takes a text up to its first NUL character.
    if (pacURL.contains(QChar(0)) || startURL.contains(QChar(0)))
        return 0;

    Desktop desktop(schema);
    const bool knownMode = startMode == u"none" || startMode == u"manual" || startMode == u"auto";
    desktop.set("mode", knownMode ? startMode : QStringLiteral("none"));
    desktop.set("autoconfig-url", startURL);

    auto runner = std::make_shared<KorvaneDesktopProxyCommandRunner>(stateFolder);
    const KorvanePACController controller(runner, KorvaneDesktopProxyCommandRunner::networksetupName,
                                          KorvaneDesktopProxyCommandRunner::scutilName);

    const QSet<QString> known{pacURL};
    const KorvaneAutoProxySettings before = currentSetting(*runner);
    if (printable(startURL) && startURL != u"(null)")
        KORVANE_FUZZ_CHECK(before.url == startURL);
    KORVANE_FUZZ_CHECK(before.enabled == (startMode == u"auto"));

    // A desktop that keeps what it is given: only a PAC URL that is not a loopback URL can make
    // activation fail, someone else's automatic proxy is left alone, and deactivation always
    // stops pointing at ours.
    const KorvanePACOutcome activated = controller.activate(pacURL, known);
    if (!activated) {
        KORVANE_FUZZ_CHECK(std::holds_alternative<KorvaneDraftError>(activated.error()));
    } else if (!activated->skipped.isEmpty()) {
        KORVANE_FUZZ_CHECK(currentSetting(*runner) == before);
    } else if (printable(pacURL)) {
        const KorvaneAutoProxySettings afterActivation = currentSetting(*runner);
        KORVANE_FUZZ_CHECK(afterActivation.url == pacURL);
        KORVANE_FUZZ_CHECK(afterActivation.enabled);
    }

    const KorvanePACOutcome deactivated = controller.deactivate(known);
    KORVANE_FUZZ_CHECK(deactivated.has_value());
    const KorvaneAutoProxySettings afterDeactivation = currentSetting(*runner);
    KORVANE_FUZZ_CHECK(!(afterDeactivation.enabled && afterDeactivation.url == pacURL));
    return 0;
}
