// The control token file, which any program of the user can write, read by the API client for a
// write to the service. Whatever the file holds, the request carries at most the one token
// header and never a header of the file's making.

#include "KorvaneAPIClient.h"
#include "KorvaneFuzz.h"
#include "KorvaneScriptedServer.h"
#include "KorvaneText.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

const QString sessionID = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

// What a request to the service may carry: Qt's own headers and ours, nothing else.
const QSet<QByteArray> expectedHeaders{
    "host", "connection", "accept-encoding", "accept-language", "user-agent", "content-type", "content-length",
    "x-korvane-session-id", "x-correlation-id", "x-korvane-attempt", "x-korvane-token",
    // cpp-httplib notes where the request came from
    "remote-addr", "remote-port", "local-addr", "local-port",
};

struct World {
    QTemporaryDir home;
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<KorvaneScriptedServer> server;
    QString tokenPath;
};

World* world = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    world = new World;
    if (!world->home.isValid())
        std::abort();
    qputenv("XDG_DATA_HOME", world->home.path().toLocal8Bit());
    world->app = std::make_unique<QCoreApplication>(*argc, *argv);
    world->server = std::make_unique<KorvaneScriptedServer>();
    world->server->script("POST", QStringLiteral("/api/shutdown"),
                          KorvaneScriptedServer::json(200, R"({"status":"ok"})"));
    QDir().mkpath(world->home.path() + QStringLiteral("/Korvane"));
    world->tokenPath = world->home.path() + QStringLiteral("/Korvane/control.token");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QFile file(world->tokenPath);
    KORVANE_FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    file.close();

    world->server->clearRequests();
    KorvaneAPIResult<void> result = std::unexpected(KorvaneAPIFailure::cancelled());
    {
        KorvaneAPIClient client(world->server->baseURL(), KorvaneDiagnosticSession(sessionID, sessionID));
        result = QCoro::waitFor(client.shutdown({}, {}));
    }
    // The client hands its network manager to the event loop for deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    KORVANE_FUZZ_CHECK(result.has_value());

    const QList<KorvaneScriptedServer::Request> requests = world->server->requests();
    KORVANE_FUZZ_CHECK(requests.size() == 1);
    const KorvaneScriptedServer::Request& request = requests.first();
    KORVANE_FUZZ_CHECK(request.target == "/api/shutdown");
    for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it)
        KORVANE_FUZZ_CHECK(expectedHeaders.contains(it.key()));
    // The token the file holds: its UTF-8 text, trimmed, sent only when it is one header value
    // with no control character in it.
    std::optional<QByteArray> token;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = KorvaneText::trimmed(decoder(KorvaneFuzz::bytes(data, size)));
    if (!decoder.hasError() && !text.isEmpty()
        && std::ranges::none_of(text, [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; }))
        token = text.toUtf8();

    KORVANE_FUZZ_CHECK(request.hasHeader("X-Korvane-Token") == token.has_value());
    if (token)
        KORVANE_FUZZ_CHECK(request.header("X-Korvane-Token") == KorvaneScriptedServer::headerAsReceived(*token));
    return 0;
}
