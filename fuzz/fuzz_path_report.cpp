// The route diagnostic report (GET /api/reports/path) and the texts the diagnostics page shows
// and copies from it.

#include "KorvaneFuzz.h"
#include "KorvanePathReport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<KorvaneJson> json = KorvaneFuzz::json(data, size);
    if (!json)
        return 0;

    const auto report = KorvanePathReport::fromJson(*json);
    if (!report) {
        KORVANE_FUZZ_CHECK(!report.error().message.isEmpty());
        return 0;
    }
    KORVANE_FUZZ_CHECK(KorvanePathReport::fromJson(*json) == report);
    (void)report->summaryFallback();
    (void)report->copyText();
    if (report->dns)
        (void)report->dns->diagnosticSummary();
    if (report->ping)
        (void)report->ping->diagnosticSummary();
    if (report->http)
        (void)report->http->diagnosticSummary();
    return 0;
}
