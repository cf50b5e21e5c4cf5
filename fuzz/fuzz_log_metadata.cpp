// The key=value fields of one log line as the service or the application wrote it.

#include "KorvaneFuzz.h"
#include "KorvaneRuntimeLogMetadataParser.h"
#include "KorvaneText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString line = KorvaneFuzz::text(data, size);
    const KorvaneRuntimeLogMetadata metadata = KorvaneRuntimeLogMetadataParser::parse(line);

    if (metadata.level)
        KORVANE_FUZZ_CHECK(*metadata.level == metadata.level->toLower());
    // Looking again finds the same.
    KORVANE_FUZZ_CHECK(KorvaneRuntimeLogMetadataParser::parse(line) == metadata);
    // The numbers are those the integer rule reads from the value found for their key.
    const auto checkInteger = [&line](const char* key, const std::optional<qint64>& number) {
        const std::optional<QString> value = KorvaneRuntimeLogMetadataParser::field(QString::fromLatin1(key), line);
        KORVANE_FUZZ_CHECK(number == (value ? KorvaneText::parseInteger(*value) : std::nullopt));
    };
    checkInteger("attempt", metadata.attempt);
    checkInteger("http_status", metadata.httpStatus);
    checkInteger("duration_ms", metadata.durationMS);
    return 0;
}
