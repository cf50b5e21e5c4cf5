/*
 * Runs a whole store against a local service process and times its start, a large refresh, a
 * tunnel save and a proxy switch. Setup starts the service with a world of the wanted size and
 * builds stores connected to it. The classes before it replace the desktop's login item, proxy
 * tools and keyring, either answering at once or after a fixed delay. Each benchmark waits for
 * start() before using a store and calls shutdown() at the end. The two slow cases also record the
 * longest stall of the main thread, taken as the maximum over all rounds.
 */
#include "KorvaneAppPreferences.h"
#include "KorvaneBenchMain.h"
#include "KorvaneLoginItemControlling.h"
#include "KorvanePreferenceStore.h"
#include "KorvaneStallMeter.h"
#include "KorvaneStandinProcess.h"
#include "KorvaneStore.h"
#include "KorvaneTestHome.h"
#include "KorvaneTunnelSecretStoring.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <mutex>

#include <benchmark/benchmark.h>

// What the store costs a user: from start() to the first completed refresh against a service
// that already runs, and one refresh of a world with 200 profiles, tunnels and publications
// (requests, decoding and applying the state together); and how long the main thread stalls at
// most while a slow keyring or slow proxy tools are at work (counter longest_stall_ms).

namespace {

class NoLoginItem final : public KorvaneLoginItemControlling {
public:
    bool isEnabled() override { return false; }
    // An empty std::expected<void, ...> means success, so registering seems to work although
    // isEnabled() stays false.
    std::expected<void, QString> registerItem() override { return {}; }
    std::expected<void, QString> unregisterItem() override { return {}; }
};

// A desktop without proxy settings: every auto-proxy command fails and is logged once.
class NoDesktopProxy final : public KorvanePACCommandRunning {
public:
    KorvaneCommandResult run(const QString& executable, const QStringList& arguments) override
    {
        // The error carries the executable and arguments back, so the caller can tell which
        // command could not be launched.
        return std::unexpected(KorvaneCommandLaunchError{executable, arguments, QStringLiteral("no desktop proxy here")});
    }
};

// A desktop proxy with one network service, kept in memory, whose every command takes `delay`
// (on the thread that runs it), as tools that are slow to answer would.
class SlowDesktopProxy final : public KorvanePACCommandRunning {
public:
    explicit SlowDesktopProxy(std::chrono::milliseconds delay) : m_delay(delay) { }

    KorvaneCommandResult run(const QString& executable, const QStringList& arguments) override
    {
        // Sleeps before taking the lock, so commands running on several threads wait side by side.
        // With the lock held, two of them would take twice the delay.
        QThread::msleep(static_cast<unsigned long>(m_delay.count()));
        // The URL and the switch are read and written by whichever thread runs a command, so they
        // are touched only under this lock.
        const std::lock_guard lock(m_mutex);
        if (executable.endsWith(QStringLiteral("scutil")))
            return KorvaneShellOutput{QStringLiteral("Network interfaces: desktop\n"), {}, 0};
        // value() returns an empty string when the index is out of range, so a call without
        // arguments matches no command and ends at the empty output below.
        const QString command = arguments.value(0);
        if (command == QStringLiteral("-listnetworkserviceorder"))
            return KorvaneShellOutput{QStringLiteral("(1) Desktop\n(Hardware Port: Desktop, Device: desktop)\n"), {}, 0};
        if (command == QStringLiteral("-listallnetworkservices"))
            return KorvaneShellOutput{QStringLiteral("Desktop\n"), {}, 0};
        // Reports what the two set commands stored. Before any of them has run, the answer is
        // "URL: (null)" and "Enabled: No".
        if (command == QStringLiteral("-getautoproxyurl"))
            return KorvaneShellOutput{QStringLiteral("URL: %1\nEnabled: %2\n")
                                          .arg(m_url.isEmpty() ? QStringLiteral("(null)") : m_url,
                                               m_enabled ? QStringLiteral("Yes") : QStringLiteral("No")),
                                      {}, 0};
        // The arguments are the command, the service name and the new value, so the value is at
        // index 2. The service name is ignored, as there is just one service.
        if (command == QStringLiteral("-setautoproxyurl"))
            m_url = arguments.value(2);
        else if (command == QStringLiteral("-setautoproxystate"))
            m_enabled = arguments.value(2) == QStringLiteral("on");
        return KorvaneShellOutput{};
    }

private:
    std::chrono::milliseconds m_delay;
    std::mutex m_mutex;
    QString m_url;
    bool m_enabled = false;
};

// A keyring that answers every operation after `delay`, as one showing its unlock prompt would.
class SlowKeyring final : public KorvaneTunnelSecretStoring {
public:
    explicit SlowKeyring(std::chrono::milliseconds delay) : m_delay(delay) { }

    // Name and password are taken by value throughout this class, because a coroutine keeps its
    // parameters across the suspension, while a reference could outlive the caller's string.
    QCoro::Task<std::optional<QString>> passwordAsync(QString tunnelName) override
    {
        co_await later();
        co_return m_items.password(tunnelName);
    }
    QCoro::Task<bool> hasPasswordAsync(QString tunnelName) override
    {
        co_await later();
        co_return m_items.hasPassword(tunnelName);
    }
    QCoro::Task<bool> setPasswordAsync(QString password, QString tunnelName) override
    {
        co_await later();
        co_return m_items.setPassword(password, tunnelName);
    }
    QCoro::Task<> deletePasswordAsync(QString tunnelName) override
    {
        co_await later();
        m_items.deletePassword(tunnelName);
    }

private:
    // Suspends the coroutine instead of blocking, so the main thread stays free to handle events.
    // The timer lives in the coroutine's frame and therefore lasts until the wait is over.
    QCoro::Task<> later()
    {
        QTimer delay;
        delay.setSingleShot(true);
        delay.start(m_delay);
        co_await qCoro(delay).waitForTimeout();
    }

    std::chrono::milliseconds m_delay;
    // Read or changed only after the delay, so each operation sees the state at the time it
    // answers, not at the time it was asked.
    KorvaneInMemoryTunnelSecrets m_items;
};

QByteArray world(int count)
{
    QByteArray profiles;
    QByteArray tunnels;
    QByteArray publications;
    QByteArray loggedIn;
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        // Empty for the first item and a comma afterwards, which keeps all four lists valid JSON,
        // even with a count of 0.
        const QByteArray separator = i ? "," : "";
        profiles += separator + "\"p" + n + "\":{\"DisplayName\":\"Profile " + n + "\",\"Suffixes\":[\"corp" + n
            + ".example\"]}";
        tunnels += separator + "{\"Name\":\"t" + n + "\",\"Profile\":\"p" + n + "\",\"Target\":\"db" + n
            + ".internal:5432\"}";
        // Each publication gets a port of its own, from 1000 to 1199 for 200 items. The number
        // stays a valid port up to index 64535.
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
    // Must stay ahead of the preferences, whose initialiser already asks it for a path. Members
    // are initialised in the order they are declared.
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

    // May be called repeatedly. The stores then share this object's service, preferences and log
    // file path, so Setup has to outlive them; the benchmarks declare it first for that reason.
    std::unique_ptr<KorvaneStore> store(std::shared_ptr<KorvanePACCommandRunning> pacRunner = {},
                                        std::shared_ptr<KorvaneTunnelSecretStoring> tunnelSecrets = {})
    {
        KorvaneStore::LiveOptions options;
        options.listenAddress = QStringLiteral("127.0.0.1:") + QString::number(service.port());
        options.bundleResourcesFolder = home.path();
        options.pacRunner = pacRunner ? std::move(pacRunner) : std::make_shared<NoDesktopProxy>();
        options.tunnelSecrets =
            tunnelSecrets ? std::move(tunnelSecrets) : std::make_shared<KorvaneInMemoryTunnelSecrets>();
        options.runtimeLogFilePath = QDir(home.path()).filePath(QStringLiteral("activity.jsonl"));
        return KorvaneStore::live(preferences, std::make_shared<KorvaneSilentNotificationSink>(), options);
    }
};

void BM_StartToFirstRefresh(benchmark::State& state)
{
    Setup setup(3);
    for (auto _ : state) {
        // A new store in every iteration, so building it counts towards the time. The service was
        // started before the loop and does not.
        const auto store = setup.store();
        QCoro::waitFor(store->start());
        if (!store->serviceState().isOnline()) {
            state.SkipWithError("the store did not come online");
            break;
        }
        // Only shutdown() is left out of the time. The store is destroyed at the end of the loop
        // body, after timing has resumed.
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
    // The first refresh happens here, before the loop, so the iterations measure refreshes of a
    // store that already holds the whole world.
    QCoro::waitFor(store->start());
    for (auto _ : state) {
        QCoro::waitFor(store->refresh());
        // Checking the counts keeps a refresh that failed or brought only part of the items from
        // passing as a fast one.
        if (store->profiles().size() != items || store->tunnels().size() != items
            || store->publications().size() != items) {
            state.SkipWithError("the refresh did not bring the whole world");
            break;
        }
    }
    store->shutdown();
}
BENCHMARK(BM_RefreshWorld)->Arg(200)->Unit(benchmark::kMillisecond);

// A password tunnel saved (under a new name each time, so the password moves) while the keyring
// takes 300 ms for every answer: the save's time, and the main thread's longest stall meanwhile.
void BM_TunnelSaveWithSlowKeyring(benchmark::State& state)
{
    Setup setup(3);
    const auto store = setup.store({}, std::make_shared<SlowKeyring>(std::chrono::milliseconds(300)));
    QCoro::waitFor(store->start());
    KorvaneTunnelDraft draft;
    draft.name = QStringLiteral("slow-0");
    draft.profile = QStringLiteral("p0");
    draft.target = QStringLiteral("db.internal:5432");
    draft.useSSH = true;
    draft.bastion = QStringLiteral("bastion");
    draft.sshUser = QStringLiteral("ops");
    draft.sshAuth = KorvaneTunnelSSHAuth::password;
    draft.password = QStringLiteral("pw");
    qint64 longest = 0;
    int round = 0;
    for (auto _ : state) {
        // A new meter for each round, read right after the save, so that only stalls during the
        // save are counted.
        KorvaneStallMeter stalls;
        const KorvaneStore::TunnelSaveResult result = QCoro::waitFor(store->saveTunnelDraft(draft));
        longest = std::max(longest, stalls.longest());
        if (result.error) {
            state.SkipWithError(qPrintable(*result.error));
            break;
        }
        // Turns the next save into a rename: the first round creates slow-0, the second renames it
        // to slow-1, and the fifth ends at slow-4. Without the original name each round would
        // describe a new tunnel.
        draft.originalName = draft.name;
        draft.name = QStringLiteral("slow-") + QString::number(++round);
    }
    state.counters["longest_stall_ms"] = double(longest);
    store->shutdown();
}
// The save mostly waits on timers, which use hardly any processor time, so wall-clock time is the
// meaningful figure. The fixed count keeps a run with such long waits short.
BENCHMARK(BM_TunnelSaveWithSlowKeyring)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The automatic proxy switched off and on again while each proxy command takes 100 ms: the time
// until the system proxy followed, and the main thread's longest stall meanwhile.
void BM_PACSwitchWithSlowTools(benchmark::State& state)
{
    Setup setup(3);
    const auto store = setup.store(std::make_shared<SlowDesktopProxy>(std::chrono::milliseconds(100)));
    QCoro::waitFor(store->start());
    // Handles events until no proxy operation is left or 30 seconds have passed. WaitForMoreEvents
    // sleeps while nothing happens, and the timer's own timeout wakes it, so the limit also works
    // when no other event arrives.
    const auto settled = [] {
        QTimer limit;
        limit.setSingleShot(true);
        limit.start(std::chrono::seconds(30));
        while (KorvanePACWorker::operationsUnderWay() > 0 && limit.isActive())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    };
    // A reference, since the change must reach the object the store was built with; a copy would
    // leave the store unaware of it.
    KorvaneAppPreferences& preferences = setup.preferences;
    qint64 longest = 0;
    for (auto _ : state) {
        KorvaneStallMeter stalls;
        // Off and on follow each other without a wait between them, so the second change arrives
        // while work for the first may still be under way. settled() then waits for everything
        // together.
        preferences.setAutoConfigurePAC(false);
        store->autoProxy().applyPreference();
        preferences.setAutoConfigurePAC(true);
        store->autoProxy().applyPreference();
        settled();
        longest = std::max(longest, stalls.longest());
    }
    // Set once after the loop, so it shows the worst stall of the whole run rather than an
    // average.
    state.counters["longest_stall_ms"] = double(longest);
    store->shutdown();
}
BENCHMARK(BM_PACSwitchWithSlowTools)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

KORVANE_BENCHMARK_MAIN()
