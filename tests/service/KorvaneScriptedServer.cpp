/*
 * Runs an httplib server on a thread of its own and turns each call of its handler into a recorded
 * request and a scripted answer. The test's thread fills the scripts and reads the record while
 * httplib's threads run handle(), so one mutex guards the scripts, their use counters, the record
 * and the release flag. handle() records the request, picks the answer, waits out its delay and
 * only then fills the response. The constructor returns once the server is running; the destructor
 * lets waiting answers go before it stops and joins.
 */
#include "KorvaneScriptedServer.h"

#include <httplib.h>

#include <QtGlobal>

namespace {

QByteArray routeKey(const QByteArray& method, const QString& path)
{
    return method + ' ' + path.toUtf8();
}

QByteArray toBytes(const std::string& text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

KorvaneScriptedServer::KorvaneScriptedServer()
    : m_server(std::make_unique<httplib::Server>())
{
    // An idle kept-alive connection occupies a worker for about this one second at most, which
    // bounds how long the destructor waits for clients that left theirs open.
    m_server->set_keep_alive_timeout(1);
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) { handle(&request, &response); };
    m_server->Get(".*", handler);
    m_server->Post(".*", handler);
    m_server->Put(".*", handler);
    m_server->Delete(".*", handler);
    m_server->Patch(".*", handler);
    m_server->Options(".*", handler);
    m_port = m_server->bind_to_any_port("127.0.0.1");
    Q_ASSERT(m_port > 0);
    // The port is bound before the thread starts, so m_port is settled by then and needs no lock.
    // The loop below waits because a stop() that came before the server runs would have nothing to
    // end.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

KorvaneScriptedServer::~KorvaneScriptedServer()
{
    // A handler still waiting out its delay would keep join() waiting with it, for up to the 10 s
    // that some tests script.
    releaseDelayed();
    m_server->stop();
    m_thread.join();
}

QByteArray KorvaneScriptedServer::headerAsReceived(const QByteArray& sent)
{
    return toBytes(httplib::detail::decode_url(sent.toStdString(), false));
}

QUrl KorvaneScriptedServer::baseURL() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

void KorvaneScriptedServer::script(const QByteArray& method, const QString& path, QList<Response> responses)
{
    const std::lock_guard lock(m_mutex);
    const QByteArray key = routeKey(method, path);
    m_scripts.insert(key, std::move(responses));
    // Scripting a route again starts it from its first answer.
    m_used.insert(key, 0);
}

QList<KorvaneScriptedServer::Request> KorvaneScriptedServer::requests() const
{
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

qsizetype KorvaneScriptedServer::requestCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_requests.size();
}

qsizetype KorvaneScriptedServer::requestCount(const QByteArray& method, const QString& path) const
{
    const std::lock_guard lock(m_mutex);
    return std::count_if(m_requests.cbegin(), m_requests.cend(),
                         [&](const Request& request) { return request.method == method && request.path == path; });
}

void KorvaneScriptedServer::clearRequests()
{
    const std::lock_guard lock(m_mutex);
    m_requests.clear();
}

void KorvaneScriptedServer::releaseDelayed()
{
    {
        const std::lock_guard lock(m_mutex);
        // Nothing sets the flag back: after one release, later delays of this server no longer
        // hold an answer.
        m_releasing = true;
    }
    m_released.notify_all();
}

void KorvaneScriptedServer::handle(const void* rawRequest, void* rawResponse)
{
    const auto& request = *static_cast<const httplib::Request*>(rawRequest);
    auto& response = *static_cast<httplib::Response*>(rawResponse);

    Request recorded;
    recorded.method = toBytes(request.method);
    recorded.target = toBytes(request.target);
    recorded.path = QString::fromUtf8(toBytes(request.path));
    for (const auto& [name, value] : request.headers) {
        const QByteArray lowerName = toBytes(name).toLower();
        // The server library adds the socket's addresses as pseudo headers; they were never sent.
        if (lowerName == "local_addr" || lowerName == "local_port" || lowerName == "remote_addr" || lowerName == "remote_port")
            continue;
        recorded.headers.insert(lowerName, toBytes(value));
    }
    recorded.body = toBytes(request.body);

    Response scripted;
    {
        std::unique_lock lock(m_mutex);
        // Recorded before the delay, so a test can see the count rise and act while the answer is
        // still held back.
        m_requests.append(recorded);
        // HEAD is answered like GET, without the body.
        const QByteArray key = routeKey(recorded.method == "HEAD" ? QByteArray("GET") : recorded.method, recorded.path);
        const auto found = m_scripts.constFind(key);
        if (found == m_scripts.cend() || found->isEmpty()) {
            scripted = json(404, "{\"error\":\"no script for " + key + "\"}");
        } else {
            const qsizetype used = m_used.value(key);
            // With two answers, uses 0, 1 and 2 pick entries 0, 1 and 1.
            scripted = found->at(std::min(used, found->size() - 1));
            m_used.insert(key, used + 1);
        }
        // The wait gives the mutex up meanwhile, so other requests and the test's own calls go on.
        if (scripted.delay.count() > 0)
            m_released.wait_for(lock, scripted.delay, [this] { return m_releasing; });
    }

    response.status = scripted.status;
    for (const auto& [name, value] : scripted.headers)
        response.set_header(name.toStdString(), value.toStdString());
    const std::string contentType = scripted.contentType.toStdString();
    if (scripted.streamedLength > 0) {
        const auto total = static_cast<size_t>(scripted.streamedLength);
        response.set_content_provider(total, contentType, [total](size_t offset, size_t, httplib::DataSink& sink) {
            static const std::string chunk(64 * 1024, ' ');
            const size_t size = std::min(chunk.size(), total - offset);
            return sink.write(chunk.data(), size);
        });
    } else if (scripted.extraLength > 0) {
        const std::string body = scripted.body.toStdString();
        const auto total = body.size() + static_cast<size_t>(scripted.extraLength);
        response.set_content_provider(total, contentType, [body](size_t offset, size_t, httplib::DataSink& sink) {
            // The first call has offset 0 and sends the whole body; the next one starts at its end
            // and fails.
            if (offset < body.size())
                return sink.write(body.data() + offset, body.size() - offset);
            return false; // drop the connection with the rest of the body missing
        });
    } else {
        response.set_content(scripted.body.toStdString(), contentType);
    }
}
