// The service's HTTP answers as they come off the connection: whatever the bytes and however
// they are split, the reader ends in one state, never holds more than its limits and reads the
// same answer whether the bytes come at once or in pieces.

#include "KorvaneFuzz.h"
#include "KorvaneHttpResponseParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    // The first byte chooses how the rest is split and whether the request was a HEAD.
    const int piece = 1 + (data[0] & 0x3f);
    const bool isHead = (data[0] & 0x40) != 0;
    const bool ended = (data[0] & 0x80) != 0;
    const QByteArrayView input = KorvaneFuzz::bytes(data + 1, size - 1);
    constexpr qint64 limit = 4096;

    KorvaneHttpResponseParser whole(limit, isHead);
    whole.feed(input);
    KorvaneHttpResponseParser pieces(limit, isHead);
    for (qsizetype at = 0; at < input.size(); at += piece)
        pieces.feed(input.sliced(at, std::min<qsizetype>(piece, input.size() - at)));
    if (ended) {
        whole.finish();
        pieces.finish();
    }
    KORVANE_FUZZ_CHECK(whole.state() == pieces.state());
    KORVANE_FUZZ_CHECK(whole.body() == pieces.body());
    KORVANE_FUZZ_CHECK(whole.keepsConnection() == pieces.keepsConnection());
    KORVANE_FUZZ_CHECK(whole.body().size() <= limit);
    if (whole.state() == KorvaneHttpResponseParser::State::complete) {
        KORVANE_FUZZ_CHECK(whole.status() >= 200 && whole.status() <= 599);
        KORVANE_FUZZ_CHECK(whole.status() == pieces.status());
    }
    if (ended)
        KORVANE_FUZZ_CHECK(whole.state() != KorvaneHttpResponseParser::State::needMore);
    return 0;
}
