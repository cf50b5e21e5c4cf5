/*
 * Turns the error text of a failed publication call into one user-facing sentence by a chain of
 * substring tests, where the first match wins and the order therefore matters. The start failure
 * is looked for first, in the text exactly as sent; the later tests read a lower-cased copy, so
 * their fragments must be written in lower case. A text that matches nothing is shown as its own
 * first line. The overload for KorvaneAPIFailure passes the text overload on as a callback, so
 * both routes share the same sentences.
 */
#include "KorvanePublicationErrorMessage.h"

#include "KorvaneText.h"

namespace KorvanePublicationErrorMessage {

QString message(const QString& serverError)
{
    // The service's start failure carries its own reason after this fragment; it is matched as
    // sent, so only the service's exact wording counts.
    static const QString startFailure = QStringLiteral("could not be started: ");
    const qsizetype start = serverError.indexOf(startFailure);
    if (start >= 0) {
        // Only what follows the fragment is kept, so "could not be started: port in use" followed
        // by a second line gives "port in use". firstLine trims before it cuts, so a reason made
        // of blanks or line breaks alone counts as empty below.
        const QString reason = KorvaneText::firstLine(serverError.mid(start + startFailure.size()));
        // A start failure without a reason still ends in a sentence.
        if (reason.isEmpty())
            return QStringLiteral("The publication was switched on and saved, but it could not be started. ")
                + korvaneRefusedWithoutReason();
        return QStringLiteral("The publication was switched on and saved, but it could not be started: ") + reason;
    }

    const QString lowered = serverError.toLower();
    const auto has = [&lowered](QStringView fragment) { return lowered.contains(fragment); };
    if (has(u"already exists"))
        return QStringLiteral("A publication with that name already exists. Choose a different name.");
    if (has(u"publications require the tsnet backend"))
        return QStringLiteral("Publications need a profile on the tsnet backend. Switch the profile to tsnet on the "
                              "Profiles page — it will have to sign in again, because the two backends do not share "
                              "state.");
    // Has to stand above the bare "is not configured" test further down, which would otherwise
    // claim a missing profile and report it as a missing publication.
    if (has(u" profile \"") && has(u"is not configured"))
        return QStringLiteral("That profile is no longer in the configuration. Choose an existing profile.");
    if (has(u"does not exist"))
        return QStringLiteral("This publication no longer exists — it was removed while you were editing it. Close "
                              "the editor and create it again.");
    if (has(u"is not configured"))
        return QStringLiteral("That publication no longer exists — it was changed or removed elsewhere.");
    // Tested before "loopback": a text holding both fragments gets this more specific sentence.
    if (has(u"korvane's own"))
        return QStringLiteral("The target is one of Korvane's own listeners — a tunnel, a proxy, the PAC server or the "
                              "control API. Publishing it would let this tailnet relay through Korvane into another "
                              "one. Point the publication at your own service instead.");
    if (has(u"loopback"))
        return QStringLiteral("The target must be a loopback address such as 127.0.0.1:8080, so Korvane never "
                              "forwards tailnet traffic onto your local network.");
    if (has(u"must be host:port") || has(u"port must be numeric") || has(u"empty host"))
        return QStringLiteral("The target must be host:port, for example 127.0.0.1:8080.");
    if (has(u"must be in 1-65535"))
        return QStringLiteral("The tailnet port must be a number between 1 and 65535.");
    if (has(u"publication endpoint"))
        return QStringLiteral("Another publication already uses that port on this profile. Pick a different port.");
    if (has(u"reach"))
        return QStringLiteral("That reach is not one Korvane understands. Publications are reachable from their own "
                              "tailnet.");
    if (has(u"decoding json body") || has(u"unknown field"))
        return QStringLiteral("Korvane could not save this publication because it contains a field the service does "
                              "not recognise. Update Korvane and try again.");
    // Reads the text as sent, not the lower-cased copy, so names and capitals stay as the service
    // wrote them.
    return KorvaneText::firstLine(serverError);
}

QString message(const KorvaneAPIFailure& failure, const QString& serviceUnavailable)
{
    // The lambda picks the one-argument overload, which never calls back into this one.
    return korvaneFailureSentence(failure, serviceUnavailable, [](const QString& text) { return message(text); });
}

} // namespace KorvanePublicationErrorMessage
