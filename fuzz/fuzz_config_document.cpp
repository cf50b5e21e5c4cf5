// The configuration document as GET /api/config returns it, and the round trip the application
// makes when it writes the document back.

#include "KorvaneEditableConfig.h"
#include "KorvaneFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<KorvaneJson> json = KorvaneFuzz::json(data, size);
    if (!json)
        return 0;

    const auto document = KorvaneEditableConfig::fromJson(*json);
    if (!document) {
        KORVANE_FUZZ_CHECK(!document.error().message.isEmpty());
        return 0;
    }
    for (const KorvaneEditableProfile& profile : document->profiles) {
        KORVANE_FUZZ_CHECK(KorvaneEditableProfile::validIcons().contains(profile.icon));
        KORVANE_FUZZ_CHECK(KorvaneEditableProfile::validColors().contains(profile.color));
    }

    // What the application writes back reads as the same document.
    const KorvaneJson written = document->toJson();
    const auto reread = KorvaneFuzz::reread<KorvaneEditableConfig>(written);
    KORVANE_FUZZ_CHECK(reread.has_value());
    KORVANE_FUZZ_CHECK(*reread == *document);
    KORVANE_FUZZ_CHECK(reread->toJson() == written);
    return 0;
}
