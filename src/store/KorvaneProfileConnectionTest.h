#pragma once

#include "KorvanePathReport.h"
#include "KorvaneProfile.h"
#include "KorvaneProfileTestFeedback.h"

#include <QString>

#include <optional>

// The connection test of one profile: a route diagnostic for the profile's own MagicDNS
// address, turned into the verdict the profile editor's health bar shows.
namespace KorvaneProfileConnectionTest {

// "https://" + the trimmed host name + the first suffix, trimmed, with a leading "." added when
// it has none; nothing without a host name or a first suffix.
std::optional<QString> target(const KorvaneProfile& profile);

// The feedback for a profile that cannot be tested.
KorvaneProfileTestFeedback unavailable(const KorvaneProfile& profile);
// The feedback while the test runs.
KorvaneProfileTestFeedback progress(const KorvaneProfile& profile, const QString& target);
// The verdict of a report about `profile` (the service's latest record of it): verified when the
// route matched and the report does not say the profile is down; when it does, a warning that
// quotes the profile's fault when its node reports one other than a login or a start
// ("Connection Issue"), else a warning that the profile is not connected; else a warning with the
// report's own summary.
KorvaneProfileTestFeedback verdict(const KorvaneProfile& profile, const KorvanePathReport& report);
// The feedback for a diagnostic that failed with `description`.
KorvaneProfileTestFeedback failure(const QString& profileName, const QString& description);

} // namespace KorvaneProfileConnectionTest
