// The tray application as the process tests run it: the real process road (platform, signals,
// one copy per session, delegate, launch, quit) with the store on a test's own address, activity
// history and service folder, and a settings window that reports on standard output instead of
// showing itself. It prints one line per event:
//   log: MESSAGE                          every activity-log line, in order
//   settings window shown: section=KEY    the window was brought forward (KEY: the page or "none")
// Arguments: --listen ADDRESS --history FILE [--bin FOLDER]
#include "KorvaneMenuApp.h"
#include "KorvaneSettingsSelection.h"
#include "KorvaneStore.h"

#include <QStringList>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

void printLine(const QString& line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

QString sectionName(const std::optional<KorvaneSettingsSelection>& section)
{
    if (!section)
        return u"none"_s;
    switch (section->kind()) {
    case KorvaneSettingsSelection::Kind::profiles: return u"profiles"_s;
    case KorvaneSettingsSelection::Kind::profile: return u"profile:"_s + section->profileName();
    case KorvaneSettingsSelection::Kind::tunnels: return u"tunnels"_s;
    case KorvaneSettingsSelection::Kind::publications: return u"publications"_s;
    case KorvaneSettingsSelection::Kind::diagnostics: return u"diagnostics"_s;
    case KorvaneSettingsSelection::Kind::logs: return u"logs"_s;
    case KorvaneSettingsSelection::Kind::settings: return u"settings"_s;
    case KorvaneSettingsSelection::Kind::feedback: return u"feedback"_s;
    case KorvaneSettingsSelection::Kind::about: return u"about"_s;
    }
    return u"none"_s;
}

class ReportingSettingsWindow final : public KorvaneSettingsWindowPresenting {
public:
    explicit ReportingSettingsWindow(KorvaneStore& store) : m_store(store) { }
    QWidget* window() const override { return nullptr; }
    void showWindow() override
    {
        const auto section = m_store.requestedSettingsSection();
        m_store.setRequestedSettingsSection(std::nullopt);
        printLine(u"settings window shown: section="_s + sectionName(section));
    }

private:
    KorvaneStore& m_store;
};

// Prints each activity-log line once, as it is recorded.
void reportActivity(KorvaneStore& store)
{
    auto lastPrinted = std::make_shared<QUuid>();
    QObject::connect(&store, &KorvaneStore::runtimeLogChanged, &store, [&store, lastPrinted] {
        const auto& entries = store.runtimeLog();
        qsizetype start = 0;
        for (qsizetype i = entries.size() - 1; i >= 0; --i) {
            if (entries[i].id == *lastPrinted) {
                start = i + 1;
                break;
            }
        }
        for (qsizetype i = start; i < entries.size(); ++i)
            printLine(u"log: "_s + entries[i].message);
        if (!entries.isEmpty())
            *lastPrinted = entries.constLast().id;
    });
}

} // namespace

int main(int argc, char** argv)
{
    QString listen;
    QString history;
    QString bin = QStringLiteral(KORVANE_BIN_DIR);
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString name = QString::fromLocal8Bit(argv[i]);
        const QString value = QString::fromLocal8Bit(argv[i + 1]);
        if (name == u"--listen"_s)
            listen = value;
        else if (name == u"--history"_s)
            history = value;
        else if (name == u"--bin"_s)
            bin = value;
    }
    if (listen.isEmpty() || history.isEmpty()) {
        std::fputs("usage: korvane_tray_test_host --listen ADDRESS --history FILE [--bin FOLDER]\n", stderr);
        return 2;
    }

    return KorvaneMenuApp::run(argc, argv, [&] {
        KorvaneApplicationOptions options;
        // The production store on the test's address, history and service folder, observed from
        // its first line on.
        options.makeStore = [listen, history, bin](KorvaneAppPreferences& preferences,
                                                   std::shared_ptr<KorvaneNotificationSink> sink) {
            KorvaneStore::LiveOptions live;
            live.listenAddress = listen;
            live.runtimeLogFilePath = history;
            live.bundleResourcesFolder = bin;
            std::unique_ptr<KorvaneStore> store = KorvaneStore::live(preferences, std::move(sink), live);
            reportActivity(*store);
            return store;
        };
        options.views.makeSettingsWindow = [](KorvaneStore& store, KorvaneAppPreferences&, KorvaneUpdating&,
                                              const KorvanePresenters&, KorvaneGlobalHotKeyController*) -> std::unique_ptr<KorvaneSettingsWindowPresenting> {
            return std::make_unique<ReportingSettingsWindow>(store);
        };
        return options;
    });
}
