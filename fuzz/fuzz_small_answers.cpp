// The service's small answers: the environment, the feedback result and the error body of a
// refused call.

#include "KorvaneAPIFailure.h"
#include "KorvaneEnvironment.h"
#include "KorvaneFeedbackResult.h"
#include "KorvaneFuzz.h"
#include "KorvaneText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<KorvaneJson> json = KorvaneFuzz::json(data, size);
    if (!json)
        return 0;

    const auto environment = KorvaneEnvironment::fromJson(*json);
    KORVANE_FUZZ_CHECK(environment.has_value() || !environment.error().message.isEmpty());
    KORVANE_FUZZ_CHECK(KorvaneEnvironment::fromJson(*json) == environment);

    const auto feedback = KorvaneFeedbackResult::fromJson(*json);
    KORVANE_FUZZ_CHECK(feedback.has_value() || !feedback.error().message.isEmpty());

    const auto error = KorvaneAPIError::fromJson(*json);
    if (error) {
        // The service's own words, or a sentence in their place where it gave none.
        const bool blank = KorvaneText::trimmed(error->error).isEmpty();
        KORVANE_FUZZ_CHECK(KorvaneAPIFailure::service(*error).description()
                           == (blank ? korvaneRefusedWithoutReason() : error->error));
    } else {
        const KorvaneAPIFailure failure = KorvaneAPIFailure::decoding(error.error());
        KORVANE_FUZZ_CHECK(!failure.description().isEmpty());
    }
    return 0;
}
