// Every line the application logs, and every message loaded from the history, goes through the
// redactor before it is stored or exported; the store then reads its key=value fields.

#include "KorvaneFuzz.h"
#include "KorvaneRuntimeLogMetadataParser.h"
#include "KorvaneRuntimeLogRedactor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString line = KorvaneFuzz::text(data, size);

    // Redacting twice gives the same text as redacting once: a history that is loaded and
    // redacted again keeps its messages.
    const QString redacted = KorvaneRuntimeLogRedactor::redact(line);
    KORVANE_FUZZ_CHECK(KorvaneRuntimeLogRedactor::redact(redacted) == redacted);

    const KorvaneRuntimeLogMetadata metadata = KorvaneRuntimeLogMetadataParser::parse(redacted);
    if (metadata.level)
        KORVANE_FUZZ_CHECK(*metadata.level == metadata.level->toLower());
    KORVANE_FUZZ_CHECK(KorvaneRuntimeLogMetadataParser::parse(redacted) == metadata);
    return 0;
}
