/*
 * Builds the failures of control API calls and words them for the user. Each factory pairs a kind
 * with a description, and callers later branch on the kind, so two failures with different texts
 * may be handled alike. Only service() also stores the error body, which korvaneFailureSentence()
 * uses to recognise a refusal.
 */
#include "KorvaneAPIFailure.h"

#include "KorvaneJson.h"
#include "KorvaneText.h"

QString korvaneDescription(KorvaneAPIClientError error)
{
    // Without a default label, compilers that check enum switches can point out a value added
    // later.
    switch (error) {
    case KorvaneAPIClientError::localServiceUnavailable:
        break;
    }
    return QStringLiteral("Korvane's local service is unavailable.");
}

QString korvaneRefusedWithoutReason()
{
    return QStringLiteral("The Korvane service refused the request without giving a reason.");
}

// The same words open the texts in unreadableAnswerToWrite() and at the end of
// korvaneFailureSentence(), which spell them out themselves; a new wording has to be made in all
// three.
QString korvaneUnreadableAnswerSentence()
{
    return QStringLiteral("Korvane couldn't read the response from its local service.");
}

KorvaneDecoded<KorvaneAPIError> KorvaneAPIError::fromJson(const KorvaneJson& json, const QString& where)
{
    KorvaneJsonReader in(json, where);
    KorvaneAPIError value{in.requiredString("error")};
    return in.finish(std::move(value));
}

KorvaneAPIFailure KorvaneAPIFailure::cancelled()
{
    return {Kind::cancelled, QStringLiteral("The operation was cancelled.")};
}

KorvaneAPIFailure KorvaneAPIFailure::localServiceUnavailable()
{
    return {Kind::localServiceUnavailable, korvaneDescription(KorvaneAPIClientError::localServiceUnavailable)};
}

KorvaneAPIFailure KorvaneAPIFailure::notTheService(const QString& description)
{
    // Sharing the kind makes isServiceUnavailable() true, so korvaneFailureSentence() gives the
    // caller's sentence and this description does not appear there.
    return {Kind::localServiceUnavailable, description};
}

KorvaneAPIFailure KorvaneAPIFailure::noAnswer()
{
    return {Kind::noAnswer, QStringLiteral("The Korvane service did not answer in time; the change may have been applied.")};
}

KorvaneAPIFailure KorvaneAPIFailure::unreadableAnswerToWrite()
{
    // With the kind decoding, shownDescription() would swap this text for the general one and lose
    // the warning that the change may have been applied.
    return {Kind::noAnswer,
            QStringLiteral("Korvane couldn't read the response from its local service; the change may have been applied.")};
}

KorvaneAPIFailure KorvaneAPIFailure::service(KorvaneAPIError error)
{
    // A refusal that gives no reason still has to read as one.
    QString text = KorvaneText::trimmed(error.description()).isEmpty() ? korvaneRefusedWithoutReason() : error.description();
    // The text was copied out before the error is moved. For an error of "  " the description is
    // the refusal sentence, while serviceError() still holds the blanks.
    return {Kind::serviceError, std::move(text), std::move(error)};
}

KorvaneAPIFailure KorvaneAPIFailure::badServerResponse()
{
    return {Kind::badServerResponse, QStringLiteral("The local service sent a response Korvane could not understand.")};
}

KorvaneAPIFailure KorvaneAPIFailure::decoding(const KorvaneDecodeError& error)
{
    return {Kind::decoding, QStringLiteral("The data couldn't be read because it isn't in the correct format. %1").arg(error.message)};
}

KorvaneAPIFailure KorvaneAPIFailure::encoding(const QString& description)
{
    return {Kind::encoding, description};
}

KorvaneAPIFailure KorvaneAPIFailure::other(const QString& description)
{
    return {Kind::other, description};
}

QString korvaneFailureSentence(const KorvaneAPIFailure& failure, const QString& serviceUnavailable,
                               QString (*forServerError)(const QString& serverError))
{
    if (failure.isServiceUnavailable())
        return serviceUnavailable;
    if (failure.isNoAnswer())
        return failure.description();
    // The wording function is called for a refusal only. If it returns a blank text the
    // description steps in, which service() has made sure is not blank.
    if (failure.serviceError()) {
        QString sentence = forServerError(failure.serviceError()->error);
        return KorvaneText::trimmed(sentence).isEmpty() ? failure.description() : sentence;
    }
    return QStringLiteral("Korvane couldn't read the response from its local service. Restart Korvane and try again.");
}
