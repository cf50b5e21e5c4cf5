// The configuration document as GET /api/config returns it, and the round trip the application
// makes when it writes the document back.

#include "KorvaneEditableConfig.h"
#include "KorvaneFuzz.h"
#include "KorvaneProfileDraft.h"
#include "KorvaneRouterSettingsDraft.h"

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
    for (auto it = document->profiles.cbegin(); it != document->profiles.cend(); ++it) {
        KORVANE_FUZZ_CHECK(KorvaneEditableProfile::validIcons().contains(it->icon));
        KORVANE_FUZZ_CHECK(KorvaneEditableProfile::validColors().contains(it->color));
        // The editor opens every stored profile, whatever the service stored.
        const KorvaneProfileDraft draft = KorvaneProfileDraft::fromProfile(it.key(), *it);
        (void)draft.isReadyToSave();
        if (const auto saved = draft.makeProfile(*it))
            KORVANE_FUZZ_CHECK(KorvaneProfileDraft::fromProfile(it.key(), *saved).makeProfile(*saved) == saved);
    }
    (void)KorvaneRouterSettingsDraft::fromRouter(document->router).makeRouter();

    // What the application writes back reads as the same document.
    const KorvaneJson written = document->toJson();
    const auto reread = KorvaneFuzz::reread<KorvaneEditableConfig>(written);
    KORVANE_FUZZ_CHECK(reread.has_value());
    KORVANE_FUZZ_CHECK(*reread == *document);
    KORVANE_FUZZ_CHECK(reread->toJson() == written);
    return 0;
}
