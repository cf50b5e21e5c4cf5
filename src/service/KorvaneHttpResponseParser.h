#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// Reads one HTTP/1.x answer from the bytes of a connection as they arrive: the status line, the
// headers and a body framed by Content-Length, by chunks or by the end of the connection.
// Interim (1xx) answers are passed over. It never holds more than the header limit and the
// largest body it was told to accept.
class KorvaneHttpResponseParser {
public:
    enum class State {
        needMore, // the answer is not complete yet
        complete, // the whole answer is read; bytes after it are left unread
        tooLarge, // the body is larger than the limit
        invalid,  // not an HTTP/1.x answer, or one framed in a way we do not read
    };

    // Headers beyond this many bytes make the answer invalid.
    static constexpr qsizetype maximumHeaderSize = 64 * 1024;

    // `isHeadRequest`: the answer to HEAD has no body whatever its headers say.
    KorvaneHttpResponseParser(qint64 maximumBodySize, bool isHeadRequest = false);

    // Takes the next bytes of the connection. Once the state is no longer needMore, more bytes
    // change nothing.
    State feed(QByteArrayView bytes);
    // The connection ended: an answer whose body runs to the end of the connection is complete
    // now; any other unfinished answer was cut short.
    State finish();

    State state() const { return m_state; }
    // Whether any byte of an answer has arrived.
    bool hasStarted() const { return m_started; }
    int status() const { return m_status; }
    const QByteArray& body() const { return m_body; }
    QByteArray takeBody() { return std::move(m_body); }
    // Whether the connection may carry another request once the answer is complete: the server
    // keeps it open, the body had an end of its own and nothing followed the answer.
    bool keepsConnection() const
    {
        return m_state == State::complete && m_keepAlive && m_framing != Framing::untilClose && m_pending.isEmpty()
            && !m_excess;
    }

private:
    enum class Phase { statusLine, headers, body, chunkSize, chunkData, chunkDataEnd, trailers, done };
    enum class Framing { none, length, chunked, untilClose };

    // One line without its line end, or nothing while the line is not complete.
    std::optional<QByteArray> takeLine();
    bool readStatusLine(const QByteArray& line);
    bool readHeader(const QByteArray& line);
    bool endOfHeaders();
    bool appendBody(QByteArrayView bytes);
    void step();
    State fail(State state);

    qint64 m_maximumBodySize;
    bool m_isHeadRequest;
    State m_state = State::needMore;
    Phase m_phase = Phase::statusLine;
    Framing m_framing = Framing::none;
    QByteArray m_pending; // bytes not consumed yet
    qsizetype m_headerBytes = 0;
    bool m_started = false;
    bool m_excess = false; // bytes came after the complete answer
    int m_status = 0;
    bool m_http11 = false;
    bool m_keepAlive = false;
    bool m_connectionClose = false;
    bool m_connectionKeepAlive = false;
    std::optional<qint64> m_contentLength;
    bool m_chunked = false;
    qint64 m_remaining = 0; // of the body or the current chunk
    QByteArray m_body;
};
