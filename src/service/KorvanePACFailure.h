#pragma once

#include "KorvaneCommandLaunchError.h"
#include "KorvaneDraftError.h"
#include "KorvanePACApplyResult.h"
#include "KorvanePACCommandError.h"

#include <QString>

#include <expected>
#include <variant>

// Every way changing the system auto-proxy setting can fail: a PAC URL that is not a loopback
// http or https URL, a tool that could not be run, or a tool that ended with a non-zero status.
using KorvanePACFailure = std::variant<KorvaneDraftError, KorvaneCommandLaunchError, KorvanePACCommandError>;

// The failure's sentence for the activity log.
QString korvaneDescription(const KorvanePACFailure& failure);

using KorvanePACOutcome = std::expected<KorvanePACApplyResult, KorvanePACFailure>;
