#include "KorvaneHttpClient.h"
#include "KorvaneHttpResponseParser.h"
#include "KorvaneRawServer.h"
#include "KorvaneTestMain.h"
#include "KorvaneTestPorts.h"

#include <QCoro/QCoroTask>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

using namespace Qt::StringLiterals;
using State = KorvaneHttpResponseParser::State;
using Outcome = KorvaneHttpExchange::Outcome;

namespace {

using RawServer = KorvaneRawServer;

// Counts the socket-notifier activations of the client's sockets (those outside `server`).
class SocketActivity : public QObject {
public:
    explicit SocketActivity(const QObject* server)
        : m_server(server)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~SocketActivity() override { QCoreApplication::instance()->removeEventFilter(this); }

    int clientEvents = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::SockAct)
            return false;
        bool ofASocket = false;
        for (const QObject* object = watched; object; object = object->parent()) {
            if (object == m_server)
                return false;
            ofASocket = ofASocket || qobject_cast<const QTcpSocket*>(object);
        }
        clientEvents += ofASocket ? 1 : 0;
        return false;
    }

private:
    const QObject* m_server;
};

// Counts Qt's warning about a write to a socket that is not connected, while it lives.
class UnconnectedWriteWarnings {
public:
    UnconnectedWriteWarnings() { s_previous = qInstallMessageHandler(&UnconnectedWriteWarnings::handle); }
    ~UnconnectedWriteWarnings() { qInstallMessageHandler(s_previous); }

    static inline int count = 0;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (message.contains(u"was not called in QAbstractSocket::ConnectedState"_s))
            ++count;
        if (s_previous)
            s_previous(type, context, message);
    }

    static inline QtMessageHandler s_previous = nullptr;
};

KorvaneHttpExchange sendNow(KorvaneHttpClient& client, KorvaneHttpRequest request,
                            std::chrono::milliseconds timeout = std::chrono::seconds(5), qint64 maximumSize = 1 << 20)
{
    return QCoro::waitFor(client.send(std::move(request), timeout, maximumSize, {}, {}));
}

KorvaneHttpRequest get(const QUrl& url)
{
    return KorvaneHttpRequest{"GET", url, {}, std::nullopt};
}

QByteArray ok(const QByteArray& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

} // namespace

class tst_KorvaneHttpClient : public QObject {
    Q_OBJECT

private slots:
    void parser_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("isHead");
        QTest::addColumn<bool>("ended"); // the connection closed after the input
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("keeps");

        const auto row = [](const char* name, QByteArray input, bool isHead, bool ended, State state, int status,
                            QByteArray body, bool keeps) {
            QTest::newRow(name) << input << isHead << ended << int(state) << status << body << keeps;
        };
        row("length", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}", false, false, State::complete, 200, "{}", true);
        row("bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 2\n\n{}", false, false, State::complete, 200, "{}", true);
        row("no reason", "HTTP/1.1 204\r\n\r\n", false, false, State::complete, 204, "", true);
        row("error status", "HTTP/1.1 409 Conflict\r\nContent-Length: 13\r\n\r\n{\"error\":\"x\"}", false, false,
            State::complete, 409, "{\"error\":\"x\"}", true);
        row("chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\nA\r\n0123456789\r\n0\r\n\r\n",
            false, false, State::complete, 200, "abc0123456789", true);
        row("chunked with trailer", "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n1\r\na\r\n0\r\nX-T: 1\r\n\r\n",
            false, false, State::complete, 200, "a", true);
        row("interim answer first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx", false,
            false, State::complete, 200, "x", true);
        row("connection close", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1\r\n\r\nx", false, false,
            State::complete, 200, "x", false);
        row("1.0 without keep-alive", "HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nx", false, false, State::complete,
            200, "x", false);
        row("1.0 keep-alive", "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 1\r\n\r\nx", false, false,
            State::complete, 200, "x", true);
        row("until close, open", "HTTP/1.1 200 OK\r\n\r\nabc", false, false, State::needMore, 200, "abc", false);
        row("until close, closed", "HTTP/1.1 200 OK\r\n\r\nabc", false, true, State::complete, 200, "abc", false);
        row("head ignores length", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n", true, false, State::complete, 200,
            "", true);
        row("304 has no body", "HTTP/1.1 304 Not Modified\r\nContent-Length: 50\r\n\r\n", false, false,
            State::complete, 304, "", true);
        row("bytes after the answer", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nxHTTP", false, false,
            State::complete, 200, "x", false);
        row("length and chunks", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nz\r\n0\r\n\r\n",
            false, false, State::complete, 200, "z", false);
        row("repeated equal lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1, 1\r\n\r\nx", false, false,
            State::complete, 200, "x", true);

        row("cut short", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab", false, true, State::invalid, 200, "", false);
        row("closed inside headers", "HTTP/1.1 200 OK\r\nContent-Le", false, true, State::invalid, 200, "", false);
        row("closed before anything", "", false, true, State::invalid, 0, "", false);
        row("not http", "SSH-2.0-OpenSSH\r\n", false, false, State::invalid, 0, "", false);
        row("http/2 line", "HTTP/2 200\r\n\r\n", false, false, State::invalid, 0, "", false);
        row("status out of range", "HTTP/1.1 700 Odd\r\n\r\n", false, false, State::invalid, 700, "", false);
        row("letters in status", "HTTP/1.1 2x0 OK\r\n\r\n", false, false, State::invalid, 0, "", false);
        row("switching protocols", "HTTP/1.1 101 Switching\r\n\r\n", false, false, State::invalid, 101, "", false);
        row("differing lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nxx", false, false,
            State::invalid, 200, "", false);
        row("negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, false, State::invalid, 200, "",
            false);
        row("huge length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", false, false,
            State::invalid, 200, "", false);
        row("compressed", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", false, false, State::invalid,
            200, "", false);
        row("folded header", "HTTP/1.1 200 OK\r\nX-A: 1\r\n  2\r\n\r\n", false, false, State::invalid, 200, "", false);
        row("space before colon", "HTTP/1.1 200 OK\r\nContent-Length : 1\r\n\r\nx", false, false, State::invalid, 200,
            "", false);
        row("bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, false,
            State::invalid, 200, "", false);
        row("chunk without its line end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n0\r\n\r\n",
            false, false, State::invalid, 200, "", false);
        row("length over the limit", "HTTP/1.1 200 OK\r\nContent-Length: 101\r\n\r\n", false, false, State::tooLarge,
            200, "", false);
        row("chunks over the limit", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n64\r\n" + QByteArray(100, 'a')
                + "\r\n1\r\n", false, false, State::tooLarge, 200, "", false);
        row("stream over the limit", "HTTP/1.1 200 OK\r\n\r\n" + QByteArray(101, 'a'), false, false, State::tooLarge,
            200, "", false);
        row("headers over the limit", "HTTP/1.1 200 OK\r\nX-Big: " + QByteArray(70 * 1024, 'a'), false, false,
            State::invalid, 200, "", false);
    }

    // Every input gives the same result whether it arrives at once or a byte at a time.
    void parser()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, isHead);
        QFETCH(bool, ended);
        QFETCH(int, state);
        for (const qsizetype piece : {input.size() + 1, qsizetype(1), qsizetype(7)}) {
            KorvaneHttpResponseParser parser(100, isHead);
            for (qsizetype at = 0; at < input.size(); at += piece)
                parser.feed(QByteArrayView(input).sliced(at, std::min(piece, input.size() - at)));
            if (ended)
                parser.finish();
            QCOMPARE(int(parser.state()), state);
            if (parser.state() != State::invalid && parser.state() != State::tooLarge)
                QTEST(parser.status(), "status");
            QTEST(parser.body(), "body");
            QTEST(parser.keepsConnection(), "keeps");
        }
    }

    void requestLine()
    {
        KorvaneHttpRequest request{"POST", QUrl(u"http://127.0.0.1:43200/api/tunnels/a%20b?x=1"_s), {{"X-A", "1"}}, "{}"};
        QCOMPARE(*KorvaneHttpClient::serialize(request),
                 "POST /api/tunnels/a%20b?x=1 HTTP/1.1\r\nHost: 127.0.0.1:43200\r\nX-A: 1\r\nContent-Length: 2\r\n\r\n{}");
        request = KorvaneHttpRequest{"DELETE", QUrl(u"http://[::1]:8/x"_s), {}, std::nullopt};
        QCOMPARE(*KorvaneHttpClient::serialize(request), "DELETE /x HTTP/1.1\r\nHost: [::1]:8\r\nContent-Length: 0\r\n\r\n");

        // Nothing from a header value or the address can end a line and add one of its own.
        QVERIFY(!KorvaneHttpClient::serialize({"GET", QUrl(u"http://127.0.0.1/"_s), {{"X-A", "1\r\nX-B: 2"}}, std::nullopt}));
        QVERIFY(!KorvaneHttpClient::serialize({"GET", QUrl(u"http://127.0.0.1/"_s), {{"X A", "1"}}, std::nullopt}));
        QVERIFY(!KorvaneHttpClient::serialize({"G T", QUrl(u"http://127.0.0.1/"_s), {}, std::nullopt}));
        QVERIFY(!KorvaneHttpClient::serialize({"GET", QUrl(u"https://127.0.0.1/"_s), {}, std::nullopt}));
        QVERIFY(!KorvaneHttpClient::serialize({"GET", QUrl(u"http://user@127.0.0.1/"_s), {}, std::nullopt}));
    }

    void readsReuseTheConnection()
    {
        RawServer server;
        server.answers = {{ok("[1]")}, {ok("[2]")}, {ok("[3]")}};
        KorvaneHttpClient client;
        for (const QByteArray expected : {"[1]", "[2]", "[3]"}) {
            const KorvaneHttpExchange answer = sendNow(client, get(server.url()));
            QCOMPARE(answer.outcome, Outcome::answered);
            QCOMPARE(answer.body, expected);
        }
        QCOMPARE(server.connections, 1);
        QCOMPARE(client.idleConnectionCount(), 1);
    }

    // The server drops a kept connection between two reads: the second read goes again over a
    // new connection and the caller never sees the drop.
    void readRetriesOnceWhenTheKeptConnectionWasClosed()
    {
        RawServer server;
        server.closeSilentlyAfterAnswer = true;
        server.answers = {{ok("[1]")}, {ok("[2]")}};
        KorvaneHttpClient client;
        QCOMPARE(sendNow(client, get(server.url())).body, "[1]");
        // The close may or may not have reached us yet; either way the read succeeds.
        const KorvaneHttpExchange second = sendNow(client, get(server.url()));
        QCOMPARE(second.outcome, Outcome::answered);
        QCOMPARE(second.body, "[2]");
        QCOMPARE(server.requests.size(), 2);
    }

    // A kept connection is not watched while idle: whatever the server does to it (here it
    // closes it, or sends bytes nobody asked for) wakes nothing in the client, and the next read
    // leaves it and opens a new connection.
    void idleConnectionsAreNotWatched_data()
    {
        QTest::addColumn<bool>("closes");
        QTest::newRow("closed by the server") << true;
        QTest::newRow("unasked bytes") << false;
    }

    void idleConnectionsAreNotWatched()
    {
        QFETCH(bool, closes);
        RawServer server;
        server.answers = {{ok("[1]")}, {ok("[2]")}};
        KorvaneHttpClient client;
        QCOMPARE(sendNow(client, get(server.url())).body, "[1]");
        QCOMPARE(client.idleConnectionCount(), 1);

        SocketActivity activity(&server);
        const QList<QTcpSocket*> serverSide = server.findChildren<QTcpSocket*>();
        QCOMPARE(serverSide.size(), 1);
        QTcpSocket* served = serverSide.first();
        if (closes) {
            served->disconnectFromHost();
            QTRY_COMPARE(served->state(), QAbstractSocket::UnconnectedState);
        } else {
            served->write("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n[9]");
            QVERIFY(served->waitForBytesWritten(5000));
        }
        // The close or the bytes are on the client's end of the connection now; a watched socket
        // would be reported ready by the next wait of the event loop.
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        QCOMPARE(activity.clientEvents, 0);

        const KorvaneHttpExchange second = sendNow(client, get(server.url()));
        QCOMPARE(second.outcome, Outcome::answered);
        QCOMPARE(second.body, "[2]");
        QCOMPARE(server.connections, 2);
        QCOMPARE(server.requests.size(), 2);
    }

    // A write is never sent twice: it has a connection of its own, and when that breaks after
    // the request went out the write ends unanswered.
    void writesOpenTheirOwnConnectionAndAreNotRepeated()
    {
        RawServer server;
        server.answers = {{ok("[1]")}, {QByteArray(), true}};
        KorvaneHttpClient client;
        QCOMPARE(sendNow(client, get(server.url())).outcome, Outcome::answered);
        QCOMPARE(client.idleConnectionCount(), 1);
        const KorvaneHttpExchange write = sendNow(client, {"POST", server.url(), {}, "{}"});
        QCOMPARE(write.outcome, Outcome::unanswered);
        QCOMPARE(server.connections, 2);
        QCOMPARE(server.requests.size(), 2);
        QVERIFY(server.requests.last().startsWith("POST /api/profiles HTTP/1.1\r\n"));
        QVERIFY(server.requests.last().endsWith("Content-Length: 2\r\n\r\n{}"));
    }

    // The request went out in every case: an answer that never came whole is unanswered (the
    // server may have acted on the request), never kept for reuse. Bytes that are not an HTTP
    // answer did come back: they are an unreadable answer, reported as soon as they arrive.
    void brokenAnswersAreUnansweredAndNotKept_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("closeAfter");
        QTest::addColumn<bool>("resetAfter");
        QTest::addColumn<int>("outcome");
        QTest::newRow("garbage") << QByteArray("hello\r\n\r\n") << false << false << int(Outcome::unreadable);
        QTest::newRow("another protocol, then closed") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n") << true << false
                                                       << int(Outcome::unreadable);
        QTest::newRow("a framing we do not read") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n")
                                                  << false << false << int(Outcome::unreadable);
        QTest::newRow("cut short") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n[1") << true << false
                                   << int(Outcome::unanswered);
        QTest::newRow("closed without an answer") << QByteArray() << true << false << int(Outcome::unanswered);
        QTest::newRow("reset without an answer") << QByteArray() << false << true << int(Outcome::unanswered);
        QTest::newRow("too large") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 999\r\n\r\n") << false << false
                                   << int(Outcome::tooLarge);
        QTest::newRow("answer until close") << QByteArray("HTTP/1.1 200 OK\r\n\r\n[7]") << true << false
                                            << int(Outcome::answered);
        QTest::newRow("connection close") << ok("[1]").replace("OK\r\n", "OK\r\nConnection: close\r\n") << false << false
                                          << int(Outcome::answered);
    }

    void brokenAnswersAreUnansweredAndNotKept()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, closeAfter);
        QFETCH(bool, resetAfter);
        RawServer server;
        server.answers = {{answer, closeAfter, resetAfter}};
        KorvaneHttpClient client;
        const KorvaneHttpExchange result = sendNow(client, get(server.url()), std::chrono::seconds(5), 100);
        QTEST(int(result.outcome), "outcome");
        QCOMPARE(client.idleConnectionCount(), 0);
    }

    // A connection to a closed port in the system's range of local ports can be given that very
    // port as its own end and connect to itself. Binding the client's end to the port it connects
    // to makes that happen every time. Such a connection is closed before anything is written,
    // and the exchange ends as a refused one: nothing went out. It is closed with a reset, so
    // that no closed connection holds the port: the service can listen there at once.
    void connectionThatMeetsItselfIsRefused_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::newRow("read") << QByteArray("GET");
        QTest::newRow("write") << QByteArray("POST");
    }

    void connectionThatMeetsItselfIsRefused()
    {
        QFETCH(QByteArray, method);
        const quint16 port = korvaneFreeLoopbackPort();
        QVERIFY(port != 0);
        const QUrl url(u"http://127.0.0.1:%1/api/health"_s.arg(port));
        {
            // The set-up does make a connection that met itself.
            QTcpSocket probe;
            QVERIFY(probe.bind(QHostAddress::LocalHost, port));
            probe.connectToHost(QHostAddress::LocalHost, port);
            QVERIFY(probe.waitForConnected(korvaneTestWait(5000)));
            QVERIFY(KorvaneHttpExchangeRun::isConnectedToItself(probe));
            const linger reset{1, 0}; // no closed connection left to hold the port
            ::setsockopt(int(probe.socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            probe.abort();
        }
        const quint16 other = korvaneFreeLoopbackPort();
        KorvaneHttpClient client(other);
        RawServer server; // a real service: not a connection that met itself
        server.answers = {{ok("{}")}};
        QCOMPARE(sendNow(client, {method, server.url(u"/api/health"_s), {}, std::nullopt}).outcome, Outcome::answered);

        KorvaneHttpClient itself(port);
        const KorvaneHttpExchange result = sendNow(itself, {method, url, {}, std::nullopt});
        QCOMPARE(result.outcome, Outcome::unavailable);
        QCOMPARE(itself.idleConnectionCount(), 0);
        QVERIFY(korvaneLoopbackPortIsFree(port));
    }

    void refusedAndSilentServers()
    {
        QTcpServer closed;
        QVERIFY(korvaneListenOnLoopback(closed));
        const quint16 port = closed.serverPort();
        closed.close();
        KorvaneHttpClient client;
        QCOMPARE(sendNow(client, get(QUrl(u"http://127.0.0.1:%1/"_s.arg(port)))).outcome, Outcome::unavailable);

        RawServer silent; // answers nothing: the script is empty, so it is made to say nothing
        silent.answers = {{QByteArray()}};
        QElapsedTimer clock;
        clock.start();
        // The request went out: the time-out is told apart from a connection that failed.
        QCOMPARE(sendNow(client, get(silent.url()), std::chrono::milliseconds(300)).outcome, Outcome::unanswered);
        QVERIFY(clock.elapsed() >= 300);
    }

    // A request is written once its connection is up; a connection that cannot be made is no
    // answer, reported as soon as the connection fails, without writing to the socket.
    void failedConnectionsAreNoAnswer_data()
    {
        QTest::addColumn<QString>("server");
        QTest::newRow("nothing listens") << u"none"_s;
        QTest::newRow("listener closes at once") << u"closes"_s;
        QTest::newRow("listener gone after a kept connection") << u"restarted"_s;
    }

    void failedConnectionsAreNoAnswer()
    {
        QFETCH(QString, server);
        UnconnectedWriteWarnings warnings;
        UnconnectedWriteWarnings::count = 0;
        KorvaneHttpClient client;
        QUrl url;
        std::unique_ptr<QTcpServer> listener = std::make_unique<QTcpServer>();
        QVERIFY(korvaneListenOnLoopback(*listener));
        url = QUrl(u"http://127.0.0.1:%1/api/health"_s.arg(listener->serverPort()));
        if (server == u"none"_s) {
            listener.reset();
        } else if (server == u"closes"_s) {
            connect(listener.get(), &QTcpServer::newConnection, listener.get(), [&listener] {
                while (QTcpSocket* socket = listener->nextPendingConnection())
                    socket->abort();
            });
        } else {
            RawServer first;
            first.answers = {{ok("{}")}};
            url = first.url(u"/api/health"_s);
            QCOMPARE(sendNow(client, get(url)).outcome, Outcome::answered);
            QCOMPARE(client.idleConnectionCount(), 1);
        }
        for (int round = 0; round < 20; ++round) {
            QElapsedTimer clock;
            clock.start();
            const KorvaneHttpExchange result = sendNow(client, get(url), std::chrono::seconds(5));
            // A listener that closes what it accepted may do so before or after the request went
            // into the connection; once it had, the exchange is unanswered rather than unavailable.
            const bool mayHaveGoneOut = server == u"closes"_s && result.outcome == Outcome::unanswered;
            QVERIFY2(result.outcome == Outcome::unavailable || mayHaveGoneOut, qPrintable(QString::number(int(result.outcome))));
            QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        }
        QTest::qWait(50);
        QCOMPARE(UnconnectedWriteWarnings::count, 0);
    }

    void cancellingEndsTheExchange()
    {
        RawServer silent;
        silent.answers = {{QByteArray()}};
        KorvaneHttpClient client;
        KorvaneCancellationToken caller;
        QTimer::singleShot(50, [&caller] { caller.cancel(); });
        const KorvaneHttpExchange result
            = QCoro::waitFor(client.send(get(silent.url()), std::chrono::seconds(5), 100, caller, {}));
        QCOMPARE(result.outcome, Outcome::cancelled);
        QCOMPARE(client.idleConnectionCount(), 0);
    }
};

KORVANE_TEST_MAIN(tst_KorvaneHttpClient)
#include "tst_KorvaneHttpClient.moc"
