/*
 * Builds JSON answers from templates and times their decoding, then times real requests to one
 * shared service process. The decoding benchmark needs no process: its bytes are made once, and
 * decode parses and reads them anew in every iteration. The round-trip benchmarks get the process
 * and its client from standin(), which starts both on its first call, ahead of the caller's timed
 * loop. Broken input or a failed start is thrown as an exception, while a failed request is
 * reported on the benchmark's state.
 */
#include "KorvaneAPIClient.h"
#include "KorvaneBenchMain.h"
#include "KorvaneJson.h"
#include "KorvaneStandinProcess.h"
#include "KorvaneTestHome.h"

#include <QCoro/QCoroTask>

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <benchmark/benchmark.h>
#include <httplib.h>

// What a refresh costs the application: the six answers of one refresh decoded into records,
// with 200 profiles, tunnels and publications, and whole request round trips against the
// stand-in service. The single request is measured three ways in one run: through the client
// (its own HTTP/1.1 exchange on a kept connection), through Qt's network manager (what the client
// used before, kept for comparison), and through a plain blocking HTTP client on one kept-alive
// connection (what the exchange itself costs).

namespace {

// Repeats the template as a JSON array, putting the index in place of each %N. With a count of 2,
// {"n":%N} becomes [{"n":0},{"n":1}], and a count of 0 gives [].
QByteArray arrayOf(int count, const char* element)
{
    QByteArray out = "[";
    for (int i = 0; i < count; ++i) {
        if (i)
            out += ',';
        // replace() changes the array it is called on, so each round starts from a new copy of the
        // template that still has its markers.
        out += QByteArray(element).replace("%N", QByteArray::number(i));
    }
    return out + ']';
}

const char* const profileElement = R"({"name":"p%N","display_name":"Profile %N","icon":"briefcase.fill","color":"blue",
"hostname":"mac-%N","backend":"tsnet","suffixes":[".corp%N.example","tailnet%N.ts.net"],"match_root":false,
"ip_routes":["10.%N.0.0/16"],"state_dir":"/home/user/.local/share/korvane/profiles/p%N","socket":"",
"http_proxy":"127.0.0.1:43110","socks5_proxy":"127.0.0.1:43111","udp_port":43400,
"status":{"ok":true,"backend_state":"Running","raw":"Running","error":"","checked_at":"2024-05-01T10:00:00Z"}})";

// The tunnel with index N names the profile with index N, so tunnels and profiles made with the
// same count refer to each other completely. The keys are capitalised here, unlike the lower-case
// ones of the profile answer.
const char* const tunnelElement = R"({"Name":"t%N","DisplayName":"Tunnel %N","Profile":"p%N","Mode":"ssh",
"Listen":"127.0.0.1:15432","Target":"db%N.internal:5432","SSHBastion":"bastion","SSHUser":"ops","SSHAuth":"key",
"SSHIdentity":"/home/user/.ssh/id_ed25519","Disabled":false,"State":"listening","ActiveConns":2,"LastError":""})";

const char* const publicationElement = R"({"Name":"pub%N","DisplayName":"Publication %N","Profile":"p%N",
"Target":"127.0.0.1:3000","Reach":"tailnet","Port":443,"TLS":true,"Disabled":false,"State":"listening",
"Address":"https://laptop.tail1234.ts.net","ActiveConns":4,"LastError":"","LastActive":"2024-05-01T10:00:00Z",
"Reachability":{"State":"reachable","Peers":3,"Everyone":false,"Detail":"",
"Hint":{"HostAlias":"korvane-laptop","NodeIP":"100.64.0.7","Source":"autogroup:member","HostsEntry":"",
"Grant":"","PolicyURL":"https://login.tailscale.com/admin/acls/file"}}})";

QByteArray configDocument(int profiles)
{
    QByteArray entries;
    for (int i = 0; i < profiles; ++i) {
        if (i)
            entries += ',';
        entries += QByteArray(R"("p%N":{"DisplayName":"Profile %N","Icon":"rocket","Color":"blue","Backend":"tsnet",
"Hostname":"mac-%N","Suffixes":[".corp%N.example"],"MatchRoot":false,"IPRoutes":["10.%N.0.0/16"],
"HTTPProxy":"127.0.0.1:43110","SOCKS5Proxy":"127.0.0.1:43111","Port":43400})").replace("%N", QByteArray::number(i));
    }
    return R"({"Version":3,"Router":{"HTTPProxy":"127.0.0.1:43100","PACListen":"127.0.0.1:43180"},
"Tailscale":{"TailscaleBin":"tailscale","TailscaledBin":"tailscaled"},
"Paths":{"AppSupportDir":"/srv/korvane","ConfigDir":"/etc/korvane"},"Profiles":{)" + entries + R"(},
"Security":{"RequireLoopbackListeners":true,"AllowCrossProfileFallback":false,"AllowIPLiterals":false,"AllowUnknownTSNet":false}})";
}

// Parses the bytes and hands the JSON to `read`, whose result must test false on failure and then
// carry an error with a message. Parsing is repeated on every call, so its cost is part of each
// measurement.
template <typename Read>
void decode(const QByteArray& bytes, Read read)
{
    const auto json = KorvaneJsonText::parse(bytes);
    if (!json)
        throw std::runtime_error("benchmark input is not JSON");
    auto value = read(*json);
    // Nothing here catches the exception, so a template that no longer matches its record type
    // ends the run instead of yielding a time for a failed decode.
    if (!value)
        throw std::runtime_error(value.error().message.toStdString());
    // Without this the compiler could drop work whose result nobody reads.
    benchmark::DoNotOptimize(value);
}

void BM_DecodeRefreshAnswers(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const QByteArray profiles = arrayOf(count, profileElement);
    const QByteArray tunnels = arrayOf(count, tunnelElement);
    const QByteArray publications = arrayOf(count, publicationElement);
    const QByteArray config = configDocument(count);
    const QByteArray environment = R"({"TailscaledAvailable":true,"TailscaledBin":"/usr/sbin/tailscaled"})";
    for (auto _ : state) {
        decode(profiles, [](const KorvaneJson& json) { return KorvaneProfile::listFromJson(json); });
        decode(config, [](const KorvaneJson& json) { return KorvaneConfig::fromJson(json); });
        // The same document is decoded a second time into another type, which is why its size
        // counts twice in the byte total below.
        decode(config, [](const KorvaneJson& json) { return KorvaneEditableConfig::fromJson(json); });
        decode(environment, [](const KorvaneJson& json) { return KorvaneEnvironment::fromJson(json); });
        decode(tunnels, [](const KorvaneJson& json) { return KorvaneTunnel::listFromJson(json); });
        decode(publications, [](const KorvaneJson& json) { return KorvanePublication::listFromJson(json); });
    }
    // The iteration count is complete only after the loop. The factor is the bytes parsed in one
    // iteration, which turns the result into a throughput.
    state.SetBytesProcessed(state.iterations()
                            * (profiles.size() + 2 * config.size() + environment.size() + tunnels.size() + publications.size()));
}
BENCHMARK(BM_DecodeRefreshAnswers)->Arg(200)->Unit(benchmark::kMillisecond);

// One stand-in service for the round-trip benchmarks, started on first use.
struct Standin {
    // Members are built in this order and destroyed in reverse, so the client goes before the
    // process it talks to, and the process before the home.
    KorvaneTestHome home;
    KorvaneStandinProcess process;
    std::unique_ptr<KorvaneAPIClient> client;

    Standin()
    {
        // The logged-in names must match the profiles configDocument(3) creates, which are p0, p1
        // and p2. Changing the count means changing this list too.
        process.setScenario(R"({"settle_ms":0,"item_settle_ms":0,"initial":{"config":)" + configDocument(3)
                            + R"(,"logged_in":["p0","p1","p2"]}})");
        QString error;
        if (!process.start(&error))
            throw std::runtime_error(error.toStdString());
        // Created only after a successful start, so the client never gets the address of a process
        // that failed to come up.
        client = std::make_unique<KorvaneAPIClient>(QUrl(process.baseUrl()), KorvaneDiagnosticSession::fresh());
    }
};

Standin& standin()
{
    // A local static is built on the first call. If its constructor throws, it counts as not built
    // and the next call tries again.
    static Standin instance;
    return instance;
}

void BM_RoundTripProfiles(benchmark::State& state)
{
    // Fetching the service before the loop keeps its start-up out of the measured time.
    KorvaneAPIClient& client = *standin().client;
    for (auto _ : state) {
        // waitFor runs an event loop until the task is done, so the time includes the event
        // handling that the client's exchange depends on.
        const auto profiles = QCoro::waitFor(client.fetchProfiles({}, {}));
        if (!profiles)
            state.SkipWithError(profiles.error().description().toStdString().c_str());
        benchmark::DoNotOptimize(profiles);
    }
}
BENCHMARK(BM_RoundTripProfiles)->Unit(benchmark::kMicrosecond);

// The same request with the same headers, sent through a network manager of its own and waited
// for in the same way: Qt's HTTP pipeline, which hands each request to a thread of its own.
void BM_RoundTripProfilesNetworkManager(benchmark::State& state)
{
    Standin& service = standin();
    QNetworkAccessManager network;
    // Keeps a proxy configured on the machine from getting between the benchmark and the local
    // service.
    network.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl(service.process.baseUrl() + QStringLiteral("/api/profiles")));
    request.setRawHeader("Accept-Encoding", "identity");
    request.setRawHeader("X-Korvane-Session-ID", service.client->diagnostics().sessionID().toUtf8());
    request.setRawHeader("X-Korvane-Attempt", "1");
    for (auto _ : state) {
        // Made anew inside the loop, as in the plain client's benchmark, so both pay for creating
        // the ID.
        request.setRawHeader("X-Correlation-ID", KorvaneDiagnosticOperationContext{}.correlationIDForCall().toUtf8());
        QNetworkReply* reply = network.get(request);
        QEventLoop loop;
        // Connecting after get() misses nothing, because the reply finishes through the event
        // loop, which starts running only in exec().
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        if (reply->error() != QNetworkReply::NoError) {
            state.SkipWithError("the network manager's request failed");
            break;
        }
        benchmark::DoNotOptimize(reply->readAll());
        // The nested loop has returned, so no slot of the reply is still running and it can be
        // deleted directly.
        delete reply;
    }
}
BENCHMARK(BM_RoundTripProfilesNetworkManager)->Unit(benchmark::kMicrosecond);

// The same request with the same headers, sent by a plain HTTP client: the floor that
// BM_RoundTripProfiles is measured against.
void BM_RoundTripProfilesPlainClient(benchmark::State& state)
{
    Standin& service = standin();
    // One client object serves all iterations. Together with keep-alive this leaves the cost of
    // connecting out of all but the first request, as long as the service keeps the connection
    // open.
    httplib::Client plain("127.0.0.1", service.process.port());
    plain.set_keep_alive(true);
    // Small requests go out at once instead of waiting to be merged with later data, which would
    // show up as latency.
    plain.set_tcp_nodelay(true);
    const std::string sessionID = service.client->diagnostics().sessionID().toStdString();
    for (auto _ : state) {
        const httplib::Headers headers{
            {"Accept-Encoding", "identity"},
            {"X-Korvane-Session-ID", sessionID},
            {"X-Correlation-ID", KorvaneDiagnosticOperationContext{}.correlationIDForCall().toStdString()},
            {"X-Korvane-Attempt", "1"},
        };
        const httplib::Result answer = plain.Get("/api/profiles", headers);
        // The result is empty when no response arrived at all, so it must be tested before the
        // status is read.
        if (!answer || answer->status != 200) {
            state.SkipWithError("the plain client's request failed");
            break;
        }
        benchmark::DoNotOptimize(answer->body);
    }
}
BENCHMARK(BM_RoundTripProfilesPlainClient)->Unit(benchmark::kMicrosecond);

// Takes a plain pointer, so the client must outlive the task. The caller ensures this by waiting
// for the task to finish.
QCoro::Task<bool> refreshReads(KorvaneAPIClient* client)
{
    const KorvaneDiagnosticOperationContext context = KorvaneDiagnosticOperationContext{}.bindingCorrelationID();
    // QCoro tasks start running when they are called, so all six reads are under way before the
    // first co_await below. Awaiting each call directly would run them one after another.
    auto profiles = client->fetchProfiles(context, {});
    auto config = client->fetchConfig(context, {});
    auto editable = client->fetchEditableConfig(context, {});
    auto environment = client->fetchEnvironment(context, {});
    auto tunnels = client->fetchTunnels(context, {});
    auto publications = client->fetchPublications(context, {});
    // The single & evaluates both sides, so all six tasks are awaited even after one has failed.
    // With && the first failure would skip the rest and let the function go on while reads were
    // still running.
    const bool ok = (co_await profiles).has_value() & (co_await config).has_value() & (co_await editable).has_value()
        & (co_await environment).has_value() & (co_await tunnels).has_value() & (co_await publications).has_value();
    // The next iteration fetches the document again, as a refresh 15 s later would.
    client->invalidateConfigCache();
    co_return ok;
}

void BM_RoundTripRefresh(benchmark::State& state)
{
    KorvaneAPIClient& client = *standin().client;
    for (auto _ : state) {
        if (!QCoro::waitFor(refreshReads(&client)))
            state.SkipWithError("a refresh read failed");
    }
}
BENCHMARK(BM_RoundTripRefresh)->Unit(benchmark::kMicrosecond);

} // namespace

KORVANE_BENCHMARK_MAIN()
