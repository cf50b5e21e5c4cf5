#include "KorvaneHttpClient.h"

#include <QCoro/QCoroSignal>

#include <QNetworkProxy>
#include <QTcpSocket>

#include <cerrno>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

// The idle connections of one client.
//
// An idle connection is kept as a bare descriptor that no event loop watches: the service closes
// idle connections after a few seconds, and a watched socket would wake the thread for that close
// although nothing needs to hear of it. The next read checks the connection before it uses it.
class KorvaneHttpConnectionPool : public QObject {
public:
    // At most this many idle connections are kept; the service is one process on loopback.
    static constexpr int maximumIdle = 4;

    ~KorvaneHttpConnectionPool() override
    {
        for (const Idle& idle : std::as_const(m_idle))
            ::close(idle.descriptor);
    }

    // An idle connection to host:port that is still open and has nothing unread, or none.
    QTcpSocket* takeIdle(const QString& host, quint16 port)
    {
        while (!m_idle.isEmpty()) {
            const Idle idle = m_idle.takeLast();
            if (idle.host == host && idle.port == port && isOpenAndQuiet(idle.descriptor)) {
                auto* socket = new QTcpSocket;
                socket->setProxy(QNetworkProxy::NoProxy);
                if (socket->setSocketDescriptor(idle.descriptor, QAbstractSocket::ConnectedState))
                    return socket;
                delete socket;
            }
            ::close(idle.descriptor);
        }
        return nullptr;
    }

    // Keeps the connection of an answered exchange for later reads, or closes it; the socket
    // object goes either way.
    void putIdle(QTcpSocket* socket, const QString& host, quint16 port)
    {
        int descriptor = -1;
        if (m_idle.size() < maximumIdle && socket->state() == QAbstractSocket::ConnectedState
            && socket->bytesAvailable() == 0 && socket->bytesToWrite() == 0)
            descriptor = ::fcntl(int(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
        // Closing the socket's own descriptor leaves the connection open under the copy.
        socket->abort();
        socket->deleteLater();
        if (descriptor >= 0)
            m_idle.append(Idle{descriptor, host, port});
    }

    int idleCount() const { return int(m_idle.size()); }

private:
    struct Idle {
        int descriptor;
        QString host;
        quint16 port;
    };

    // Still connected, and the server has sent nothing since (an end of stream, an error or
    // unasked bytes all make the connection useless).
    static bool isOpenAndQuiet(int descriptor)
    {
        char byte;
        const ssize_t peeked = ::recv(descriptor, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }

    QList<Idle> m_idle;
};

KorvaneHttpExchangeRun::KorvaneHttpExchangeRun(QTcpSocket* socket, bool isHeadRequest, qint64 maximumSize,
                                               std::chrono::milliseconds timeout)
    : m_socket(socket)
    , m_parser(maximumSize, isHeadRequest)
{
    socket->setParent(this);
    m_timer.setSingleShot(true);
    // The time-out is the least time the service is given: a coarse timer may fire up to 5 %
    // early (for 12 s, at the nearest whole second, up to 0.6 s before the limit).
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(timeout);
    m_timer.callOnTimeout(this, [this] { endWith(End::timedOut); });
    // Counted as the bytes reach the connection, not when the run buffers them: a connection that
    // fails before that has taken nothing of the request.
    connect(socket, &QIODevice::bytesWritten, this, [this](qint64 written) {
        if (written > 0)
            m_requestWentOut = true;
    });
    connect(socket, &QIODevice::readyRead, this, &KorvaneHttpExchangeRun::readAvailable);
    connect(socket, &QAbstractSocket::disconnected, this, &KorvaneHttpExchangeRun::connectionEnded);
    connect(socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError)
            connectionEnded();
        else
            endWith(End::broken);
    });
}

void KorvaneHttpExchangeRun::start(const QByteArray& requestBytes)
{
    m_timer.start();
    switch (m_socket->state()) {
    case QAbstractSocket::ConnectedState:
        connectionMade(requestBytes);
        return;
    case QAbstractSocket::UnconnectedState:
        // The connection failed at once (its error was reported before this run listened).
        endWith(End::broken);
        return;
    default:
        // Written once the connection is up. Bytes buffered in a socket whose connection then
        // fails would be flushed into a socket that is not connected; a failed connection ends
        // the run through errorOccurred instead, as no answer.
        connect(m_socket, &QAbstractSocket::connected, this, [this, requestBytes] {
            if (m_end == End::running && m_socket)
                connectionMade(requestBytes);
        });
        return;
    }
}

bool KorvaneHttpExchangeRun::isConnectedToItself(const QTcpSocket& socket)
{
    return socket.state() == QAbstractSocket::ConnectedState && socket.localPort() == socket.peerPort()
        && socket.localAddress() == socket.peerAddress();
}

void KorvaneHttpExchangeRun::connectionMade(const QByteArray& requestBytes)
{
    if (isConnectedToItself(*m_socket)) {
        // Closed at once, before anything is written, and with a reset: while it is open, and
        // after an orderly close for as long as the system keeps the closed connection's port,
        // it holds the service's own address, and the service cannot listen there. Nothing went
        // out, so the exchange ends as a refused connection does.
        endWith(End::broken);
        const linger reset{1, 0};
        ::setsockopt(int(m_socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        m_socket->abort();
        return;
    }
    m_socket->write(requestBytes);
}

void KorvaneHttpExchangeRun::cancel()
{
    endWith(End::cancelled);
}

QTcpSocket* KorvaneHttpExchangeRun::takeSocket()
{
    QTcpSocket* socket = m_socket.data();
    m_socket.clear();
    if (socket) {
        socket->disconnect(this);
        socket->setParent(nullptr);
    }
    return socket;
}

void KorvaneHttpExchangeRun::readAvailable()
{
    if (m_end != End::running || !m_socket)
        return;
    char buffer[64 * 1024];
    while (m_socket->bytesAvailable() > 0) {
        const qint64 read = m_socket->read(buffer, sizeof buffer);
        if (read <= 0)
            break;
        switch (m_parser.feed(QByteArrayView(buffer, read))) {
        case KorvaneHttpResponseParser::State::needMore:
            continue;
        case KorvaneHttpResponseParser::State::complete:
            endWith(End::answered);
            return;
        case KorvaneHttpResponseParser::State::tooLarge:
            endWith(End::tooLarge);
            return;
        case KorvaneHttpResponseParser::State::invalid:
            // Bytes came back, but not an answer we read: the peer answered, with something else.
            endWith(End::unreadable);
            return;
        }
    }
}

void KorvaneHttpExchangeRun::connectionEnded()
{
    if (m_end != End::running)
        return;
    // Whatever arrived with the close is read first.
    readAvailable();
    if (m_end != End::running)
        return;
    endWith(m_parser.finish() == KorvaneHttpResponseParser::State::complete ? End::answered : End::broken);
}

void KorvaneHttpExchangeRun::endWith(End end)
{
    if (m_end != End::running)
        return;
    m_end = end;
    m_timer.stop();
    if (m_socket)
        m_socket->disconnect(this);
    // Reported on a later turn, out of the socket's, the timer's or the canceller's call stack.
    QMetaObject::invokeMethod(this, &KorvaneHttpExchangeRun::finished, Qt::QueuedConnection);
}

namespace {

bool isPlainLine(QByteArrayView text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f)
            return false;
    }
    return true;
}

bool isHeaderValue(QByteArrayView text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7f)
            return false;
    }
    return true;
}

} // namespace

std::optional<QByteArray> KorvaneHttpClient::serialize(const KorvaneHttpRequest& request)
{
    const QUrl& url = request.url;
    if (!url.isValid() || url.scheme() != u"http" || url.host().isEmpty() || !url.userInfo().isEmpty()
        || !isPlainLine(request.method) || request.method.isEmpty())
        return std::nullopt;
    QByteArray target = url.path(QUrl::FullyEncoded).toUtf8();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toUtf8();
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() >= 0)
        host += ':' + QByteArray::number(url.port());
    if (!target.startsWith('/') || !isPlainLine(target) || !isPlainLine(host))
        return std::nullopt;

    QByteArray bytes;
    bytes.reserve(256 + (request.body ? request.body->size() : 0));
    bytes += request.method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto& [name, value] : request.headers) {
        if (name.isEmpty() || !isPlainLine(name) || name.contains(':') || !isHeaderValue(value))
            return std::nullopt;
        bytes += name + ": " + value + "\r\n";
    }
    const bool sendsLength = request.body || (request.method != "GET" && request.method != "HEAD");
    if (sendsLength)
        bytes += "Content-Length: " + QByteArray::number(request.body ? request.body->size() : 0) + "\r\n";
    bytes += "\r\n";
    if (request.body)
        bytes += *request.body;
    return bytes;
}

KorvaneHttpClient::KorvaneHttpClient(quint16 localPort)
    : m_pool(new KorvaneHttpConnectionPool, [](KorvaneHttpConnectionPool* pool) { pool->deleteLater(); })
    , m_localPort(localPort)
{
}

KorvaneHttpClient::~KorvaneHttpClient() = default;

int KorvaneHttpClient::idleConnectionCount() const
{
    return m_pool->idleCount();
}

QCoro::Task<KorvaneHttpExchange> KorvaneHttpClient::send(KorvaneHttpRequest request, std::chrono::milliseconds timeout,
                                                         qint64 maximumSize, KorvaneCancellationToken caller,
                                                         KorvaneCancellationToken lifetime)
{
    if (caller.isCancelled() || lifetime.isCancelled())
        co_return KorvaneHttpExchange{KorvaneHttpExchange::Outcome::cancelled, std::nullopt, {}};
    const std::optional<QByteArray> bytes = serialize(request);
    if (!bytes)
        co_return KorvaneHttpExchange{};

    const auto pool = m_pool;
    const QString host = request.url.host();
    const auto port = static_cast<quint16>(request.url.port(80));
    const bool isRead = request.method == "GET" || request.method == "HEAD";

    for (int attempt = 0;; ++attempt) {
        QTcpSocket* socket = isRead && attempt == 0 ? pool->takeIdle(host, port) : nullptr;
        const bool reused = socket != nullptr;
        if (!socket) {
            socket = new QTcpSocket;
            socket->setProxy(QNetworkProxy::NoProxy);
            if (m_localPort != 0) {
                const QHostAddress address(host);
                socket->bind(address.isNull() ? QHostAddress(QHostAddress::Any) : address, m_localPort);
            }
            socket->connectToHost(host, port);
            // Small requests and answers: nothing gains from waiting to fill a segment.
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        }
        auto* run = new KorvaneHttpExchangeRun(socket, request.method == "HEAD", maximumSize, timeout);
        const QPointer<KorvaneHttpExchangeRun> guard(run);
        const auto cancelRun = [guard] {
            if (guard)
                guard->cancel();
        };
        const auto callerRegistration = caller.onCancel(cancelRun);
        const auto lifetimeRegistration = lifetime.onCancel(cancelRun);
        run->start(*bytes);
        co_await qCoro(run, &KorvaneHttpExchangeRun::finished);

        const KorvaneHttpExchangeRun::End end = run->end();
        KorvaneHttpResponseParser& parser = run->parser();
        // A kept connection that the server had closed before it read our request: the read
        // goes again, once, over a new connection.
        if (end == KorvaneHttpExchangeRun::End::broken && reused && !parser.hasStarted() && !caller.isCancelled()
            && !lifetime.isCancelled()) {
            run->deleteLater();
            continue;
        }

        KorvaneHttpExchange result;
        switch (end) {
        case KorvaneHttpExchangeRun::End::answered:
            result.outcome = KorvaneHttpExchange::Outcome::answered;
            result.status = parser.status();
            result.body = parser.takeBody();
            break;
        case KorvaneHttpExchangeRun::End::cancelled:
            result.outcome = KorvaneHttpExchange::Outcome::cancelled;
            break;
        case KorvaneHttpExchangeRun::End::tooLarge:
            result.outcome = KorvaneHttpExchange::Outcome::tooLarge;
            break;
        case KorvaneHttpExchangeRun::End::unreadable:
            result.outcome = KorvaneHttpExchange::Outcome::unreadable;
            break;
        case KorvaneHttpExchangeRun::End::timedOut:
        case KorvaneHttpExchangeRun::End::broken:
            // Once any of the request went out the service may have read it and be carrying it
            // out, even when the connection then broke: a close can come from a service that
            // stopped before reading as well as from one that died after, and the two look alike.
            result.outcome = run->requestWentOut() ? KorvaneHttpExchange::Outcome::unanswered
                                                   : KorvaneHttpExchange::Outcome::unavailable;
            break;
        case KorvaneHttpExchangeRun::End::running:
            result.outcome = KorvaneHttpExchange::Outcome::unavailable;
            break;
        }
        if (end == KorvaneHttpExchangeRun::End::answered && parser.keepsConnection() && !lifetime.isCancelled()) {
            if (QTcpSocket* kept = run->takeSocket())
                pool->putIdle(kept, host, port);
        }
        // A connection not kept goes with its run; aborting drops whatever was still unread.
        if (QTcpSocket* rest = run->takeSocket()) {
            rest->abort();
            rest->deleteLater();
        }
        run->deleteLater();
        co_return result;
    }
}

#include "moc_KorvaneHttpClient.cpp"
