/*
 * Decodes the environment record through one reader; the two required reads note any failure, and
 * finish() alone reports it.
 */
#include "KorvaneEnvironment.h"

#include "KorvaneJson.h"

KorvaneDecoded<KorvaneEnvironment> KorvaneEnvironment::fromJson(const KorvaneJson& json, const QString& where)
{
    KorvaneJsonReader in(json, where);
    KorvaneEnvironment value;
    value.tailscaledAvailable = in.requiredBoolean("TailscaledAvailable");
    value.tailscaledBin = in.requiredString("TailscaledBin");
    return in.finish(std::move(value));
}
