#pragma once

#include "KorvaneAPIFailure.h"

#include <QString>

// Turns a failed publication call into the one sentence the user reads.
namespace KorvanePublicationErrorMessage {

// What the caller passes as `serviceUnavailable` when the local service cannot be reached.
inline const QString serviceUnavailableOnSave =
    QStringLiteral("The Korvane service is not running, so the publication was not saved.");
inline const QString serviceUnavailableOnDelete =
    QStringLiteral("The Korvane service is not running, so the publication was not deleted.");
inline const QString serviceUnavailableOnRestart =
    QStringLiteral("The Korvane service is not running, so the publication was not restarted.");
inline const QString serviceUnavailableOnChange =
    QStringLiteral("The Korvane service is not running, so the publication was not changed.");

// The sentence for an error text the service sent: a fixed sentence for the errors the user can
// act on, else the first line of the text.
QString message(const QString& serverError);

// The sentence for any failure of a publication call: `serviceUnavailable` when the service
// cannot be reached, the sentence for the service's own error text, and a fixed sentence for
// anything else (an unreadable answer, a cancelled call).
QString message(const KorvaneAPIFailure& failure, const QString& serviceUnavailable);

} // namespace KorvanePublicationErrorMessage
