#pragma once

#include "KorvaneProfile.h"

#include <QList>

// The one order in which profiles are listed: work profiles first (name or display name contains
// "work", any case), then the others; within each group by display name, ignoring case, in the
// user's locale. Stable: profiles that compare equal keep their given order. Returns a new list.
QList<KorvaneProfile> korvaneMockupOrder(const QList<KorvaneProfile>& profiles);

// Whether the profile counts as a work profile for the order.
bool korvaneIsWorkProfile(const KorvaneProfile& profile);

// The profiles in the order given, each name once: a name the service lists again keeps its first
// entry, so a view keyed by name never makes two rows for it.
QList<KorvaneProfile> korvaneFirstOfEachName(const QList<KorvaneProfile>& profiles);
