#pragma once

#include "KorvaneCancellationToken.h"
#include "KorvaneHttpResponseParser.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

class QTcpSocket;

// One request to the local service.
struct KorvaneHttpRequest {
    QByteArray method;
    QUrl url; // http://host:port/path?query
    QList<std::pair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body;
};

// How one exchange ended, before its status is judged.
struct KorvaneHttpExchange {
    enum class Outcome {
        answered,    // an HTTP answer arrived in full
        cancelled,   // the caller (or the client's end) abandoned it
        unavailable, // no answer, and nothing of the request went out: refused, failed to connect, or timed out first
        unanswered,  // the request, or part of it, went out, but no whole answer came: the connection was
                     // closed, reset or cut short, or the time-out passed
        unreadable,  // the request went out and bytes came back, but not an HTTP answer we can read
        tooLarge,    // the answer was bigger than we are willing to hold
    };
    Outcome outcome = Outcome::unavailable;
    std::optional<int> status;
    QByteArray body;

    int effectiveStatus() const { return status.value_or(200); }
};

class KorvaneHttpConnectionPool;

// The HTTP/1.1 client of the control API: plain HTTP to the service on loopback, answers taken
// as sent (no compression, redirects, cookies or proxy), everything on the calling thread.
//
// Connections are kept open. A read (GET, HEAD) goes over an idle connection when there is one,
// and once more over a new one when the server had already closed the idle one; a write always
// opens its own connection, so it is never sent twice. After the write's answer that connection
// may serve later reads. While idle, a connection is not watched: the server closing it wakes
// nothing, and the next read finds it closed and opens a new one.
class KorvaneHttpClient {
public:
    // `localPort`: the port new connections are made from; 0 lets the system choose, as it
    // should outside tests (a test picks the port it connects to, to make a connection meet itself).
    explicit KorvaneHttpClient(quint16 localPort = 0);
    ~KorvaneHttpClient();
    KorvaneHttpClient(const KorvaneHttpClient&) = delete;
    KorvaneHttpClient& operator=(const KorvaneHttpClient&) = delete;

    // Sends the request and waits for its whole answer, at most `timeout` (connecting included)
    // and at most `maximumSize` bytes of body. Either token abandons it.
    QCoro::Task<KorvaneHttpExchange> send(KorvaneHttpRequest request, std::chrono::milliseconds timeout, qint64 maximumSize,
                                          KorvaneCancellationToken caller, KorvaneCancellationToken lifetime);

    // The request's bytes on the wire; nothing when the URL cannot be sent as a plain request
    // line (not http, no host, or characters that would end the line).
    static std::optional<QByteArray> serialize(const KorvaneHttpRequest& request);

    // Idle connections kept for reuse (for tests).
    int idleConnectionCount() const;

private:
    // Shared with the exchanges in flight: the pool outlives every one of them.
    std::shared_ptr<KorvaneHttpConnectionPool> m_pool;
    quint16 m_localPort = 0;
};

// One exchange over one connection. Internal to the client; a QObject only for its signal.
class KorvaneHttpExchangeRun : public QObject {
    Q_OBJECT

public:
    enum class End { running, answered, cancelled, timedOut, tooLarge, unreadable, broken };

    KorvaneHttpExchangeRun(QTcpSocket* socket, bool isHeadRequest, qint64 maximumSize, std::chrono::milliseconds timeout);

    // Starts the time-out, and writes the request once the connection is up.
    void start(const QByteArray& requestBytes);
    // Ends the exchange as cancelled (from any call stack: the end is reported later).
    void cancel();

    End end() const { return m_end; }
    // Whether any of the request's bytes were handed to the connection: from then on the service
    // may have read the request, whatever became of the connection afterwards.
    bool requestWentOut() const { return m_requestWentOut; }
    KorvaneHttpResponseParser& parser() { return m_parser; }
    // The connection, handed back once the exchange has ended.
    QTcpSocket* takeSocket();

    // Whether the connection is one that met itself: a connection to a port in the system's
    // range of local ports can be given that very port as its own end (both ends then send
    // their opening at once and the system joins them). It is nobody's service.
    static bool isConnectedToItself(const QTcpSocket& socket);

signals:
    // Emitted once, on a later turn of the event loop than whatever ended the exchange.
    void finished();

private:
    // Writes the request once the connection is up, unless it met itself.
    void connectionMade(const QByteArray& requestBytes);
    void readAvailable();
    void connectionEnded();
    void endWith(End end);

    QPointer<QTcpSocket> m_socket;
    KorvaneHttpResponseParser m_parser;
    QTimer m_timer;
    End m_end = End::running;
    bool m_requestWentOut = false;
};
