/*
 * Chooses the sentence for a failed save by searching the failure's text for known phrases, so
 * rewording those texts can change the sentence shown.
 */
#include "KorvaneSaveErrorMessage.h"

using namespace Qt::StringLiterals;

QString KorvaneSaveErrorMessage::message(const QString& description)
{
    // Phrases below must be in lower case, or they would never match this copy.
    const QString text = description.toLower();
    if (text.contains("decoding json body"_L1) || text.contains("unknown field"_L1))
        return unknownField;
    // Must precede the plain "suffix" test, which would match this text too.
    if (text.contains("overlapping suffix"_L1))
        return overlappingSuffix;
    // "normalizesuffix" is the service's own function name in some of its refusals.
    if (text.contains("normalizesuffix"_L1) || text.contains("suffix"_L1))
        return invalidSuffix;
    if (text.contains("profile name"_L1) || text.contains("invalid profile"_L1))
        return invalidProfileName;
    // Looser than the tests above: both words may stand anywhere, in either order.
    if (text.contains("match"_L1) && text.contains("name"_L1))
        return invalidProfileName;
    // Returns the text with its own capitals, not the lower-cased copy.
    return description;
}

QString KorvaneSaveErrorMessage::forFailure(const KorvaneAPIFailure& failure)
{
    if (failure.isUnreadableAnswer())
        return korvaneUnreadableAnswerSentence();
    return message(failure.description());
}

QString KorvaneSaveErrorMessage::forUnreadDocument(const KorvaneAPIFailure& failure)
{
    return u"Korvane couldn't read the current settings from its local service, so nothing was saved: saving now "
           "could overwrite changes made elsewhere. "_s
        + failure.shownDescription();
}
