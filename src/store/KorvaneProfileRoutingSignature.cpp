/*
 * Decides whether a save needs a router restart by reducing both versions of a profile to their
 * routing fields and comparing those.
 */
#include "KorvaneProfileRoutingSignature.h"

KorvaneProfileRoutingSignature KorvaneProfileRoutingSignature::of(const KorvaneEditableProfile& profile)
{
    // Filled by position: keep the struct's field order, since two swapped strings would still
    // compile.
    return {profile.backend,  profile.hostname, profile.suffixes,  profile.matchRoot,
            profile.acceptRoutes, profile.ipRoutes, profile.stateDir, profile.socket,
            profile.httpProxy, profile.socks5Proxy, profile.port};
}

bool KorvaneProfileRoutingSignature::saveNeedsRouterRestart(const std::optional<QString>& originalName,
                                                            const QString& name,
                                                            const std::optional<KorvaneEditableProfile>& saved,
                                                            const KorvaneEditableProfile& built)
{
    if (!originalName || !saved || name != *originalName)
        return true;
    // Lists compare in order, so reordering the suffixes counts as a change.
    return of(*saved) != of(built);
}
