// What the service process writes on its standard output and error, cut into reads the way a
// pipe may cut it. The first byte of the input chooses the read sizes; the rest is the stream.

#include "KorvaneFuzz.h"
#include "KorvaneOutputLineSplitter.h"
#include "KorvaneText.h"

namespace {

void checkLines(const QStringList& lines)
{
    for (const QString& line : lines) {
        KORVANE_FUZZ_CHECK(!line.isEmpty());
        KORVANE_FUZZ_CHECK(line == KorvaneText::trimmed(line));
        for (const QChar c : line)
            KORVANE_FUZZ_CHECK(!KorvaneText::isLineBreak(c));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t pattern = data[0];
    const QByteArray stream(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));

    // The whole stream in one read.
    KorvaneOutputLineSplitter whole;
    QStringList wholeLines = whole.feed(stream);
    wholeLines += whole.finish();
    checkLines(wholeLines);

    // The same stream in reads of 1 to 16 bytes, the sizes taken from the pattern byte.
    KorvaneOutputLineSplitter pieces;
    QStringList pieceLines;
    qsizetype offset = 0;
    int step = 0;
    while (offset < stream.size()) {
        const qsizetype length = std::min<qsizetype>(((pattern >> (step++ % 5)) & 0x0F) + 1, stream.size() - offset);
        pieceLines += pieces.feed(stream.sliced(offset, length));
        offset += length;
    }
    pieceLines += pieces.finish();
    checkLines(pieceLines);

    // Where the stream is text, how the pipe cut it makes no difference to the lines.
    if (QUtf8StringView(stream).isValidUtf8())
        KORVANE_FUZZ_CHECK(pieceLines == wholeLines);
    return 0;
}
