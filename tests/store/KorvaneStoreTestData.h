/*
 * Builds profile, tunnel and publication records by value for tests to place in snapshots or
 * stores. Only the fields the arguments cover are set, so the rest keep their type's defaults, and
 * a caller can adjust the returned copy freely.
 */
#pragma once

#include "KorvaneProfile.h"
#include "KorvanePublication.h"
#include "KorvaneTunnel.h"

#include <QString>

// Small builders for the records the store tests feed in.
namespace KorvaneStoreTestData {

inline KorvaneProfile profile(const QString& name, bool ok, const QString& backendState = {},
                              const QString& displayName = {})
{
    KorvaneProfile value;
    value.id = name;
    value.name = name;
    // Only a null display name falls back to the name. A blank one such as "  " is kept, so tests
    // can exercise label fallback in the code under test.
    value.displayName = displayName.isNull() ? name : displayName;
    value.status.ok = ok;
    value.status.backendState = backendState;
    value.status.error.clear();
    return value;
}

inline KorvaneTunnel tunnel(const QString& name, const QString& state, const QString& lastError = {},
                            bool disabled = false)
{
    KorvaneTunnel value;
    value.name = name;
    value.state = state;
    value.lastError = lastError;
    value.disabled = disabled;
    return value;
}

inline KorvanePublication publication(const QString& name, const QString& state, const QString& lastError = {},
                                      bool disabled = false)
{
    KorvanePublication value;
    value.name = name;
    value.state = state;
    value.lastError = lastError;
    value.disabled = disabled;
    return value;
}

} // namespace KorvaneStoreTestData
