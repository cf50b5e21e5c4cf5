// The router part of GET /api/config, read tolerantly for the status view and the system proxy.

#include "KorvaneConfig.h"
#include "KorvaneFuzz.h"
#include "KorvaneLoopback.h"

namespace {

void checkRouter(const KorvaneRouterConfig& router)
{
    // The system proxy setting is built from the PAC listener, so it is always a normalised
    // loopback address.
    const auto normalized = KorvaneLoopback::normalizedAddress(router.pacListen, QStringLiteral("PAC server"));
    KORVANE_FUZZ_CHECK(normalized.has_value());
    KORVANE_FUZZ_CHECK(*normalized == router.pacListen);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<KorvaneJson> json = KorvaneFuzz::json(data, size);
    if (!json)
        return 0;

    if (const auto config = KorvaneConfig::fromJson(*json))
        checkRouter(config->router);
    if (const auto router = KorvaneRouterConfig::fromJson(*json))
        checkRouter(*router);
    return 0;
}
