/*
 * Picks the sentence shown after a tunnel call. Service error texts are recognised by fragments of
 * their wording, so a reworded error falls through to its own first line.
 */
#include "KorvaneTunnelErrorMessage.h"

#include "KorvaneText.h"

namespace KorvaneTunnelErrorMessage {

QString message(const QString& serverError)
{
    // Lower-cased for matching only; the fallback below uses the original text. The first matching
    // fragment wins.
    const QString lowered = serverError.toLower();
    if (lowered.contains(u"already exists"))
        return QStringLiteral("A tunnel with that name already exists. Choose a different name.");
    if (lowered.contains(u"does not exist"))
        return QStringLiteral("This tunnel no longer exists — it was removed while you were editing it. "
                              "Close the editor and create it again.");
    if (lowered.contains(u"is not configured"))
        return QStringLiteral("That tunnel no longer exists — it was changed or removed elsewhere.");
    return KorvaneText::firstLine(serverError);
}

QString message(const KorvaneAPIFailure& failure, const QString& serviceUnavailable)
{
    // The lambda selects the QString overload, since the bare name message would be ambiguous as
    // an argument.
    return korvaneFailureSentence(failure, serviceUnavailable, [](const QString& text) { return message(text); });
}

QString passwordForAnotherLogin(const QString& bastion, const QString& user)
{
    // Both values go into one arg() call, so a "%2" inside the bastion text is not replaced by the
    // user.
    const QString login = bastion.isEmpty() || user.isEmpty()
        ? QStringLiteral("it now logs in elsewhere")
        : QStringLiteral("it now logs in to %1 as %2")
              .arg(KorvaneText::shownName(bastion), KorvaneText::shownName(user));
    return QStringLiteral("The tunnel was saved, but %1, and its stored password belongs to another login, so it "
                          "was not used. Enter the password for this login, then save again.")
        .arg(login);
}

} // namespace KorvaneTunnelErrorMessage
