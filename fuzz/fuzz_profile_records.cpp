// The profile list, a login or logout answer and an error body, as the service might send them.

#include "KorvaneAPIFailure.h"
#include "KorvaneFuzz.h"
#include "KorvaneProfile.h"
#include "KorvaneText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<KorvaneJson> json = KorvaneFuzz::json(data, size);
    if (!json)
        return 0;

    const auto profiles = KorvaneProfile::listFromJson(*json);
    if (profiles) {
        for (const KorvaneProfile& profile : *profiles) {
            KORVANE_FUZZ_CHECK(profile.id == profile.name);
            KORVANE_FUZZ_CHECK(!profile.profileIconName().isEmpty());
            (void)profile.profileAccentColor();
        }
        KORVANE_FUZZ_CHECK(KorvaneProfile::listFromJson(*json) == profiles);
    } else {
        KORVANE_FUZZ_CHECK(!profiles.error().message.isEmpty());
    }

    const auto profile = KorvaneProfile::fromJson(*json);
    if (profile) {
        KORVANE_FUZZ_CHECK(profile->id == profile->name);
        (void)profile->profileIconName();
        (void)profile->profileAccentColor();
    }

    const auto action = KorvaneProfileAction::fromJson(*json);
    if (action) {
        // Only an https address with a host may ever be offered for opening.
        if (const std::optional<QUrl> url = action->authURL()) {
            KORVANE_FUZZ_CHECK(url->scheme().compare(u"https", Qt::CaseInsensitive) == 0);
            KORVANE_FUZZ_CHECK(!url->host().isEmpty());
        }
    }

    const auto error = KorvaneAPIError::fromJson(*json);
    if (error) {
        // The service's own words, or a sentence in their place where it gave none.
        const KorvaneAPIFailure failure = KorvaneAPIFailure::service(*error);
        const bool blank = KorvaneText::trimmed(error->error).isEmpty();
        KORVANE_FUZZ_CHECK(failure.description() == (blank ? korvaneRefusedWithoutReason() : error->error));
    }
    return 0;
}
