#include "KorvaneOutputLineSplitter.h"

#include "KorvaneText.h"

#include <QStringDecoder>

namespace {

// The number of bytes a UTF-8 sequence with this lead byte has; 0 for a byte that cannot
// start one.
int sequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// Where the bytes stop being complete sequences: the size without a trailing sequence that
// has started but not ended. Invalid bytes are left in; the decoder rejects them.
qsizetype completePrefixLength(const QByteArray& bytes)
{
    const qsizetype size = bytes.size();
    // A sequence is at most four bytes, so its lead is among the last four.
    for (qsizetype back = 1; back <= 4 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: look further back for its lead
        const int length = sequenceLength(byte);
        if (length > back)
            return size - back;
        return size;
    }
    return size;
}

} // namespace

QStringList KorvaneOutputLineSplitter::feed(const QByteArray& bytes)
{
    QStringList lines;
    if (bytes.isEmpty())
        return lines;

    const QByteArray data = m_incompleteSequence + bytes;
    const qsizetype complete = completePrefixLength(data);

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(QByteArrayView(data).first(complete));
    if (decoder.hasError()) {
        // The read is not text. Whatever came before it still is, and is not joined with
        // whatever comes after it.
        m_incompleteSequence.clear();
        flushPending(lines);
        return lines;
    }
    m_incompleteSequence = data.sliced(complete);
    appendLines(text, lines);
    return lines;
}

QStringList KorvaneOutputLineSplitter::finish()
{
    QStringList lines;
    // A sequence cut off by the end of the stream is not text.
    m_incompleteSequence.clear();
    flushPending(lines);
    return lines;
}

void KorvaneOutputLineSplitter::appendLines(const QString& text, QStringList& lines)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!KorvaneText::isLineBreak(text[i]))
            continue;
        m_pendingLine += QStringView(text).sliced(start, i - start);
        flushPending(lines);
        start = i + 1;
    }
    m_pendingLine += QStringView(text).sliced(start);
    if (m_pendingLine.size() > maximumPendingLength)
        flushPending(lines);
}

void KorvaneOutputLineSplitter::flushPending(QStringList& lines)
{
    const QString line = KorvaneText::trimmed(m_pendingLine);
    m_pendingLine.clear();
    if (!line.isEmpty())
        lines.append(line);
}
