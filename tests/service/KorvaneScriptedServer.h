#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
}

// An HTTP server for tests: it listens on an ephemeral loopback port on its own thread, answers
// each request from a script, and records every request it receives.
class KorvaneScriptedServer {
public:
    struct Request {
        QByteArray method;
        QByteArray target; // as sent on the request line, still percent-encoded
        QString path;      // decoded path without the query
        // Names in lower case. The server library decodes percent escapes in header values, so
        // a value reads here as headerAsReceived() of what was sent.
        QMap<QByteArray, QByteArray> headers;
        QByteArray body;

        QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
        bool hasHeader(const QByteArray& name) const { return headers.contains(name.toLower()); }
    };

    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        QList<std::pair<QByteArray, QByteArray>> headers;
        // Held back this long before answering (cut short when the server stops).
        std::chrono::milliseconds delay{0};
        // Announce `body` and `extraLength` more bytes, send only `body`, then drop the connection.
        qint64 extraLength = 0;
        // Stream this many bytes of filler instead of `body`.
        qint64 streamedLength = 0;
    };

    KorvaneScriptedServer();
    ~KorvaneScriptedServer();

    KorvaneScriptedServer(const KorvaneScriptedServer&) = delete;
    KorvaneScriptedServer& operator=(const KorvaneScriptedServer&) = delete;

    // A header value as this server records it, given the bytes that were sent.
    static QByteArray headerAsReceived(const QByteArray& sent);

    int port() const { return m_port; }
    QUrl baseURL() const;

    // Answers to `method` `path` (decoded, without query), used in order; the last one repeats.
    // Requests without a script get 404 with an error body.
    void script(const QByteArray& method, const QString& path, QList<Response> responses);
    void script(const QByteArray& method, const QString& path, const Response& response) { script(method, path, QList<Response>{response}); }

    QList<Request> requests() const;
    qsizetype requestCount() const;
    qsizetype requestCount(const QByteArray& method, const QString& path) const;
    void clearRequests();

    // Lets every held-back answer go at once.
    void releaseDelayed();

    static Response json(int status, const QByteArray& body)
    {
        Response response;
        response.status = status;
        response.body = body;
        return response;
    }

private:
    void handle(const void* request, void* response);

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_releasing = false;
    QMap<QByteArray, QList<Response>> m_scripts;
    QMap<QByteArray, qsizetype> m_used;
    QList<Request> m_requests;
};
