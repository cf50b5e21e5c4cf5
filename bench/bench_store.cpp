#include "KorvaneAppPreferences.h"
#include "KorvaneBenchMain.h"
#include "KorvaneLoginItemControlling.h"
#include "KorvanePreferenceStore.h"
#include "KorvaneStandinProcess.h"
#include "KorvaneStore.h"
#include "KorvaneTestHome.h"
#include "KorvaneTunnelSecretStoring.h"

#include <QCoro/QCoroTask>

#include <QCoreApplication>
#include <QDir>

#include <benchmark/benchmark.h>

// What the store costs a user: from start() to the first completed refresh against a service
// that already runs, and one refresh of a world with 200 profiles, tunnels and publications
// (requests, decoding and applying the state together).

namespace {

class NoLoginItem final : public KorvaneLoginItemControlling {
public:
    bool isEnabled() override { return false; }
    std::expected<void, QString> registerItem() override { return {}; }
    std::expected<void, QString> unregisterItem() override { return {}; }
};

// A desktop without proxy settings: every auto-proxy command fails and is logged once.
class NoDesktopProxy final : public KorvanePACCommandRunning {
public:
    KorvaneCommandResult run(const QString& executable, const QStringList& arguments) override
    {
        return std::unexpected(KorvaneCommandLaunchError{executable, arguments, QStringLiteral("no desktop proxy here")});
    }
};

QByteArray world(int count)
{
    QByteArray profiles;
    QByteArray tunnels;
    QByteArray publications;
    QByteArray loggedIn;
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        const QByteArray separator = i ? "," : "";
        profiles += separator + "\"p" + n + "\":{\"DisplayName\":\"Profile " + n + "\",\"Suffixes\":[\"corp" + n
            + ".example\"]}";
        tunnels += separator + "{\"Name\":\"t" + n + "\",\"Profile\":\"p" + n + "\",\"Target\":\"db" + n
            + ".internal:5432\"}";
        publications += separator + "{\"Name\":\"pub" + n + "\",\"Profile\":\"p" + n
            + "\",\"Target\":\"127.0.0.1:3000\",\"Port\":" + QByteArray::number(1000 + i) + "}";
        loggedIn += separator + "\"p" + n + "\"";
    }
    return R"({"settle_ms":0,"item_settle_ms":0,"initial":{"config":{"Version":1,"Router":{},)"
           R"("Tailscale":{"TailscaleBin":"tailscale","TailscaledBin":"tailscaled"},)"
           R"("Paths":{"AppSupportDir":"/srv/korvane","ConfigDir":"/etc/korvane"},"Profiles":{)"
        + profiles
        + R"(},"Security":{"RequireLoopbackListeners":true,"AllowCrossProfileFallback":false,)"
          R"("AllowIPLiterals":false,"AllowUnknownTSNet":false}},"tunnels":[)"
        + tunnels + "],\"publications\":[" + publications + "],\"logged_in\":[" + loggedIn + "]}}";
}

// A running stand-in and what a store around it needs.
struct Setup {
    KorvaneTestHome home;
    KorvaneStandinProcess service;
    KorvaneAppPreferences preferences{
        std::make_shared<KorvanePreferenceStore>(QDir(home.path()).filePath(QStringLiteral("Korvane.conf"))),
        std::make_shared<NoLoginItem>()};

    explicit Setup(int items)
    {
        service.setScenario(world(items));
        QString error;
        if (!service.start(&error, 60000))
            throw std::runtime_error(error.toStdString());
    }

    std::unique_ptr<KorvaneStore> store()
    {
        KorvaneStore::LiveOptions options;
        options.listenAddress = QStringLiteral("127.0.0.1:") + QString::number(service.port());
        options.bundleResourcesFolder = home.path();
        options.pacRunner = std::make_shared<NoDesktopProxy>();
        options.tunnelSecrets = std::make_shared<KorvaneInMemoryTunnelSecrets>();
        options.runtimeLogFilePath = QDir(home.path()).filePath(QStringLiteral("activity.jsonl"));
        return KorvaneStore::live(preferences, std::make_shared<KorvaneSilentNotificationSink>(), options);
    }
};

void BM_StartToFirstRefresh(benchmark::State& state)
{
    Setup setup(3);
    for (auto _ : state) {
        const auto store = setup.store();
        QCoro::waitFor(store->start());
        if (!store->serviceState().isOnline()) {
            state.SkipWithError("the store did not come online");
            break;
        }
        state.PauseTiming();
        store->shutdown();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartToFirstRefresh)->Unit(benchmark::kMillisecond);

void BM_RefreshWorld(benchmark::State& state)
{
    const int items = static_cast<int>(state.range(0));
    Setup setup(items);
    const auto store = setup.store();
    QCoro::waitFor(store->start());
    for (auto _ : state) {
        QCoro::waitFor(store->refresh());
        if (store->profiles().size() != items || store->tunnels().size() != items
            || store->publications().size() != items) {
            state.SkipWithError("the refresh did not bring the whole world");
            break;
        }
    }
    store->shutdown();
}
BENCHMARK(BM_RefreshWorld)->Arg(200)->Unit(benchmark::kMillisecond);

} // namespace

KORVANE_BENCHMARK_MAIN()
