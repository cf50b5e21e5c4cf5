/*
 * Turns the bytes of one HTTP/1.x answer, cut at arbitrary places, into a status, a body and a
 * verdict on whether the connection can be reused. feed() queues bytes in m_pending and step()
 * runs a state machine over them, with m_phase keeping the place between calls; a body that is not
 * chunked skips the queue while it is empty. endOfHeaders() picks the framing, which decides how
 * the body ends. Any state but needMore is final, and finish() has to be called when the
 * connection ends, because a body without a length is completed only there.
 */
#include "KorvaneHttpResponseParser.h"

#include <QList>

namespace {

// A chunk-size line is a hexadecimal number with optional extensions; anything longer than this
// is not one.
constexpr qsizetype maximumChunkLine = 1024;

bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

QByteArray trimmedOws(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return text.sliced(begin, end - begin).toByteArray();
}

// A decimal length of at most 18 digits (so it never overflows).
std::optional<qint64> decimalLength(QByteArrayView text)
{
    // Signs and inner spaces fail the digit test below, so callers trim first. An empty item, as
    // in "5,", makes the whole length unreadable.
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The size at the start of a chunk line, before any extension.
std::optional<qint64> chunkSize(QByteArrayView line)
{
    // For "1a;name=value" only "1a" is read: 1, then 1 * 16 + 10 = 26.
    const qsizetype extension = line.indexOf(';');
    const QByteArray digits = trimmedOws(extension < 0 ? line : line.first(extension));
    // Fifteen hexadecimal digits are 60 bits, so the value fits a qint64 with room left for the
    // body size that step() adds to it. Leading zeros count towards the limit.
    if (digits.isEmpty() || digits.size() > 15)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : digits) {
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + digit;
    }
    return value;
}

} // namespace

KorvaneHttpResponseParser::KorvaneHttpResponseParser(qint64 maximumBodySize, bool isHeadRequest)
    : m_maximumBodySize(maximumBodySize)
    , m_isHeadRequest(isHeadRequest)
{
}

KorvaneHttpResponseParser::State KorvaneHttpResponseParser::feed(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return m_state;
    if (m_state != State::needMore) {
        // Surplus bytes are dropped but remembered, so keepsConnection() refuses a connection that
        // sent more than its answer.
        m_excess = m_excess || m_state == State::complete;
        return m_state;
    }
    m_started = true;
    if (m_phase == Phase::body && m_pending.isEmpty()) {
        // The common case of a body arriving in pieces: no copy through the pending buffer.
        const qint64 take = m_framing == Framing::length ? std::min<qint64>(m_remaining, bytes.size()) : bytes.size();
        if (!appendBody(bytes.first(take)))
            return m_state;
        if (m_framing == Framing::length) {
            m_remaining -= take;
            if (m_remaining == 0) {
                m_phase = Phase::done;
                m_state = State::complete;
                // On this path the surplus never reaches m_pending, so it has to be flagged here.
                // With 5 bytes remaining and 8 arriving, 5 are appended and the other 3 only set
                // the flag.
                m_excess = take < bytes.size();
            }
        }
        return m_state;
    }
    m_pending.append(bytes.data(), bytes.size());
    step();
    return m_state;
}

KorvaneHttpResponseParser::State KorvaneHttpResponseParser::finish()
{
    if (m_state != State::needMore)
        return m_state;
    // Reaching this with a length or chunk framing means bytes are still owed, so the answer is
    // cut short. A connection that ends before sending anything is invalid too; hasStarted() tells
    // that case apart.
    if (m_phase == Phase::body && m_framing == Framing::untilClose) {
        m_phase = Phase::done;
        m_state = State::complete;
        return m_state;
    }
    return fail(State::invalid);
}

KorvaneHttpResponseParser::State KorvaneHttpResponseParser::fail(State state)
{
    // A failed answer leaves no partial body for the caller, though m_status keeps the last status
    // read.
    m_state = state;
    m_pending.clear();
    m_body.clear();
    return m_state;
}

std::optional<QByteArray> KorvaneHttpResponseParser::takeLine()
{
    const qsizetype end = m_pending.indexOf('\n');
    if (end < 0)
        return std::nullopt;
    QByteArray line = m_pending.first(end);
    // A bare line feed is accepted as a line end, and just one carriage return is removed. Any
    // other stays in the line, where readHeader() rejects it as a control character.
    if (line.endsWith('\r'))
        line.chop(1);
    m_pending.remove(0, end + 1);
    return line;
}

bool KorvaneHttpResponseParser::readStatusLine(const QByteArray& line)
{
    // HTTP/1.x SP 3DIGIT [SP reason]
    if (line.size() < 12 || !line.startsWith("HTTP/1.") || line[8] != ' ')
        return false;
    if (line[7] == '1')
        m_http11 = true;
    else if (line[7] == '0')
        m_http11 = false;
    else
        return false;
    int status = 0;
    for (int i = 9; i < 12; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return false;
        status = status * 10 + (line[i] - '0');
    }
    // A space must follow the code if anything does: "HTTP/1.1 200 OK" passes and "HTTP/1.1 200OK"
    // does not.
    if (status < 100 || status > 599 || (line.size() > 12 && line[12] != ' '))
        return false;
    m_status = status;
    return true;
}

bool KorvaneHttpResponseParser::readHeader(const QByteArray& line)
{
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return false;
    for (qsizetype i = 0; i < colon; ++i) {
        if (!isTokenChar(line[i]))
            return false; // also a folded line or a space before the colon
    }
    const QByteArray name = line.first(colon).toLower();
    const QByteArray value = trimmedOws(QByteArrayView(line).sliced(colon + 1));
    for (const char c : value) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and would
        // be refused as control characters.
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)
            return false;
    }
    if (name == "content-length") {
        for (const QByteArray& part : value.split(',')) {
            const std::optional<qint64> length = decimalLength(trimmedOws(part));
            // Repeated lengths are accepted only when they agree, within one header or across
            // several: "5, 5" gives 5, while "5, 6" fails.
            if (!length || (m_contentLength && *m_contentLength != *length))
                return false;
            m_contentLength = length;
        }
    } else if (name == "transfer-encoding") {
        // We ask for answers as sent: chunks are the only coding we read.
        for (const QByteArray& part : value.split(',')) {
            const QByteArray coding = trimmedOws(part).toLower();
            if (coding.isEmpty())
                continue;
            if (coding != "chunked" || m_chunked)
                return false;
            m_chunked = true;
        }
    } else if (name == "connection") {
        for (const QByteArray& part : value.split(',')) {
            const QByteArray option = trimmedOws(part).toLower();
            if (option == "close")
                m_connectionClose = true;
            else if (option == "keep-alive")
                m_connectionKeepAlive = true;
        }
    }
    return true;
}

bool KorvaneHttpResponseParser::endOfHeaders()
{
    if (m_status >= 100 && m_status <= 199) {
        // An interim answer: the real one follows. Nothing asks to switch protocols.
        if (m_status == 101)
            return false;
        // The flags of the interim answer must not leak into the real one. m_headerBytes is
        // deliberately left out of the reset, so all interim answers share one header limit with
        // the final answer.
        m_phase = Phase::statusLine;
        m_contentLength.reset();
        m_chunked = false;
        m_connectionClose = false;
        m_connectionKeepAlive = false;
        return true;
    }
    // HTTP/1.1 connections persist unless closed explicitly; HTTP/1.0 ones need keep-alive. When
    // both options are sent, close wins.
    m_keepAlive = m_http11 ? !m_connectionClose : (m_connectionKeepAlive && !m_connectionClose);
    if (m_isHeadRequest || m_status == 204 || m_status == 304) {
        m_framing = Framing::none;
        m_phase = Phase::done;
    } else if (m_chunked) {
        m_framing = Framing::chunked;
        m_phase = Phase::chunkSize;
        // Length and chunks together are a smuggling shape; read the chunks, then close.
        if (m_contentLength)
            m_keepAlive = false;
    } else if (m_contentLength) {
        if (*m_contentLength > m_maximumBodySize) {
            // True is returned although the answer failed: false would make step() overwrite
            // tooLarge with invalid. The loop there stops because the state is no longer needMore.
            fail(State::tooLarge);
            return true;
        }
        m_framing = Framing::length;
        m_remaining = *m_contentLength;
        // An empty body goes straight to done. In the body phase step() would take 0 bytes and
        // wait for data that never comes.
        m_phase = m_remaining == 0 ? Phase::done : Phase::body;
        m_body.reserve(m_remaining);
    } else {
        m_framing = Framing::untilClose;
        m_phase = Phase::body;
    }
    return true;
}

bool KorvaneHttpResponseParser::appendBody(QByteArrayView bytes)
{
    // The limit is inclusive. For a body running to the end of the connection this is the only
    // size check, since no size was announced.
    if (m_body.size() + bytes.size() > m_maximumBodySize) {
        fail(State::tooLarge);
        return false;
    }
    m_body.append(bytes.data(), bytes.size());
    return true;
}

void KorvaneHttpResponseParser::step()
{
    while (m_state == State::needMore) {
        switch (m_phase) {
        case Phase::statusLine:
        case Phase::headers:
        case Phase::trailers: {
            const qsizetype before = m_pending.size();
            const std::optional<QByteArray> line = takeLine();
            m_headerBytes += line ? before - m_pending.size() : 0;
            if (!line) {
                // The unfinished line counts as well, so a line that never ends cannot grow
                // m_pending without bound.
                if (m_headerBytes + m_pending.size() > maximumHeaderSize)
                    fail(State::invalid);
                return;
            }
            if (m_headerBytes > maximumHeaderSize) {
                fail(State::invalid);
                return;
            }
            if (m_phase == Phase::statusLine) {
                if (!readStatusLine(*line)) {
                    fail(State::invalid);
                    return;
                }
                m_phase = Phase::headers;
            } else if (line->isEmpty()) {
                if (m_phase == Phase::trailers) {
                    m_phase = Phase::done;
                } else if (!endOfHeaders()) {
                    fail(State::invalid);
                    return;
                }
            } else if (m_phase == Phase::headers ? !readHeader(*line) : line->indexOf(':') <= 0) {
                fail(State::invalid);
                return;
            }
            break;
        }
        case Phase::body: {
            const qint64 take = m_framing == Framing::length ? std::min<qint64>(m_remaining, m_pending.size()) : m_pending.size();
            if (take == 0)
                return;
            if (!appendBody(QByteArrayView(m_pending).first(take)))
                return;
            m_pending.remove(0, take);
            // A body without a length stays in this phase until finish() completes it.
            if (m_framing != Framing::length)
                return;
            m_remaining -= take;
            if (m_remaining == 0)
                m_phase = Phase::done;
            break;
        }
        case Phase::chunkSize: {
            const std::optional<QByteArray> line = takeLine();
            if (!line) {
                if (m_pending.size() > maximumChunkLine)
                    fail(State::invalid);
                return;
            }
            const std::optional<qint64> size = line->size() <= maximumChunkLine ? chunkSize(*line) : std::nullopt;
            if (!size) {
                fail(State::invalid);
                return;
            }
            // With "3", "abc", "0" and an empty line, the phases go chunkSize, chunkData,
            // chunkDataEnd, chunkSize, trailers, done.
            if (*size == 0) {
                m_phase = Phase::trailers;
            } else if (m_body.size() + *size > m_maximumBodySize) {
                fail(State::tooLarge);
                return;
            } else {
                m_remaining = *size;
                m_phase = Phase::chunkData;
            }
            break;
        }
        case Phase::chunkData: {
            const qint64 take = std::min<qint64>(m_remaining, m_pending.size());
            if (take == 0)
                return;
            if (!appendBody(QByteArrayView(m_pending).first(take)))
                return;
            m_pending.remove(0, take);
            m_remaining -= take;
            if (m_remaining == 0)
                m_phase = Phase::chunkDataEnd;
            break;
        }
        case Phase::chunkDataEnd: {
            // A lone carriage return may be half of a line end, so it waits for the next byte.
            // With two bytes present, anything but a line end means the chunk was longer than
            // announced.
            if (m_pending.size() < 2 && !m_pending.startsWith('\n'))
                return;
            const std::optional<QByteArray> line = takeLine();
            if (!line || !line->isEmpty()) {
                fail(State::invalid);
                return;
            }
            m_phase = Phase::chunkSize;
            break;
        }
        case Phase::done:
            m_state = State::complete;
            return;
        }
    }
}
