#pragma once

#include "KorvaneAPIFailure.h"

#include <QString>

// Turns a failed save of the configuration document (a profile or the router settings) into the
// one sentence the editor's save bar shows. The failure may be the draft's own validation message
// or the service's refusal; both are matched by what they say.
namespace KorvaneSaveErrorMessage {

inline const QString unknownField = QStringLiteral(
    "Korvane could not save this configuration because it contains a field the router does not recognize. "
    "Update Korvane and try again.");
inline const QString overlappingSuffix =
    QStringLiteral("That tailnet suffix is already used by another profile. Each profile must own a different suffix.");
inline const QString invalidSuffix = QStringLiteral("A tailnet suffix is invalid. Suffixes cannot contain spaces or a slash.");
inline const QString invalidProfileName = QStringLiteral(
    "The profile name is invalid. Use lowercase letters, numbers, hyphen, or underscore, and start with a letter or number.");

// The fixed sentence for the failures the user can act on, tested in this order on the
// lower-cased text; any other text comes back unchanged.
QString message(const QString& description);
// The sentence for a failed write: an answer that could not be read gets the one fixed sentence
// (korvaneUnreadableAnswerSentence(); the caller logs the description), anything else goes
// through message().
QString forFailure(const KorvaneAPIFailure& failure);
// The sentence for a save that wrote nothing because the document the service holds now could
// not be read first: writing our older copy could overwrite changes made elsewhere.
QString forUnreadDocument(const KorvaneAPIFailure& failure);

} // namespace KorvaneSaveErrorMessage
