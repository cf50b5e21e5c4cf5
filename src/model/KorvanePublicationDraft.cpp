/*
 * Holds a publication as the texts of a form and turns it into the record to save. All name checks
 * go through nameKey(), so the form accepts capitals and outer blanks that the stored name cannot
 * have. The isValid methods let an empty field pass while the user is typing, whereas
 * makePublication() demands each one and reports the first failure. Clashes with other
 * publications and unsuitable profiles are found by nameConflict(), portConflict() and
 * profileProblem(), which makePublication() does not call, so the caller has to ask them
 * separately.
 */
#include "KorvanePublicationDraft.h"

#include "KorvaneLoopback.h"
#include "KorvaneProfileDraft.h"
#include "KorvaneText.h"

#include <algorithm>

namespace {

const QString publicationTargetLabel = QStringLiteral("Target");

} // namespace

// Starts an edit of a listed publication, keeping its name in originalName so that the conflict
// checks can recognise it after a rename. A display name equal to the name is shown as empty, and
// saving it that way sends an empty display name. A port below 1 also becomes an empty text, so
// the user has to enter one before saving. The reach is "funnel" only for exactly that text; any
// other value becomes tailnet and is saved as "tailnet".
KorvanePublicationDraft::KorvanePublicationDraft(const KorvanePublication& publication)
    : originalName(publication.name)
    , name(publication.name)
    , displayName(publication.displayName == publication.name ? QString() : publication.displayName)
    , profile(publication.profile)
    , target(publication.target)
    , port(publication.port < 1 ? QString() : QString::number(publication.port))
    , tls(publication.tls)
    , reach(publication.reach == korvaneRawValue(KorvanePublicationReach::funnel) ? KorvanePublicationReach::funnel
                                                                                 : KorvanePublicationReach::tailnet)
    , disabled(publication.disabled)
{
}

QString KorvanePublicationDraft::nameKey() const
{
    // " Web-1 " becomes "web-1". Lower-casing comes before the name check, which would reject the
    // capital.
    return KorvaneText::trimmed(name).toLower();
}

bool KorvanePublicationDraft::isValidName() const
{
    const QString key = nameKey();
    return key.isEmpty() || KorvaneProfileDraft::isValidProfileName(key);
}

bool KorvanePublicationDraft::isValidTarget() const
{
    const QString value = KorvaneText::trimmed(target);
    // Only whether the address can be normalized matters here; the error text is dropped, and
    // makePublication() produces it again on saving.
    return value.isEmpty() || KorvaneLoopback::normalizedAddress(value, publicationTargetLabel).has_value();
}

bool KorvanePublicationDraft::isValidPort() const
{
    const QString value = KorvaneText::trimmed(port);
    return value.isEmpty() || KorvaneLoopback::port(value, QStringLiteral("Port")).has_value();
}

bool KorvanePublicationDraft::isReadyToSave() const
{
    // The same demands as makePublication(), without the messages. Here an empty target or port
    // does not pass.
    return KorvaneProfileDraft::isValidProfileName(nameKey()) && !profile.isEmpty()
        && KorvaneLoopback::normalizedAddress(KorvaneText::trimmed(target), publicationTargetLabel).has_value()
        && KorvaneLoopback::port(KorvaneText::trimmed(port), QStringLiteral("Port")).has_value();
}

std::optional<QString> KorvanePublicationDraft::nameConflict(const QList<KorvanePublication>& existing) const
{
    const QString key = nameKey();
    if (key.isEmpty())
        return std::nullopt;
    // Keeping its own name is no conflict; without this test an edited publication would clash
    // with its own entry in the list.
    if (originalName && key == *originalName)
        return std::nullopt;
    for (const KorvanePublication& publication : existing) {
        if (publication.name == key)
            return QStringLiteral("A publication named \"%1\" already exists.").arg(key);
    }
    return std::nullopt;
}

std::optional<QString> KorvanePublicationDraft::profileProblem(const QList<KorvaneProfile>& profiles) const
{
    // An empty choice is reported by makePublication() instead.
    if (profile.isEmpty())
        return std::nullopt;
    // The draft holds only the profile's name, so the profile may have been removed or renamed
    // since it was chosen.
    const auto chosen = std::find_if(profiles.cbegin(), profiles.cend(),
                                     [this](const KorvaneProfile& candidate) { return candidate.name == profile; });
    if (chosen == profiles.cend())
        return QStringLiteral("That profile is no longer in the configuration. Choose an existing profile.");
    if (chosen->backend == u"tsnet")
        return std::nullopt;
    // The two-argument arg() fills both places in one pass, so a display name containing "%2" is
    // not itself replaced.
    return QStringLiteral("Profile %1 runs on the %2 backend. Publications need backend: tsnet — set it on that "
                          "profile first. Switching backends means signing that profile in again, because the two "
                          "backends do not share state.")
        .arg(chosen->displayName, chosen->backend);
}

std::optional<QString> KorvanePublicationDraft::portConflict(const QList<KorvanePublication>& existing) const
{
    const QString value = KorvaneText::trimmed(port);
    if (value.isEmpty())
        return std::nullopt;
    const std::optional<qint64> number = KorvaneText::parseInteger(value);
    // A text that is no number is left to the port checks, and without a profile there is nothing
    // to compare against.
    if (!number || profile.isEmpty())
        return std::nullopt;
    for (const KorvanePublication& publication : existing) {
        // Skips the publication being edited by its stored name, because the name in the form may
        // already have changed.
        if (originalName && publication.name == *originalName)
            continue;
        // Ports clash only within one profile: 443 on "work" and 443 on "home" can stand side by
        // side.
        if (publication.profile == profile && publication.port == *number)
            return QStringLiteral("Publication \"%1\" already uses port %2 on profile \"%3\".")
                .arg(publication.name, QString::number(*number), profile);
    }
    return std::nullopt;
}

bool KorvanePublicationDraft::hasSameContent(const KorvanePublicationDraft& other) const
{
    using KorvaneText::trimmed;
    // Typed texts are compared trimmed, so a port of " 443" counts as the same content as "443".
    return trimmed(name) == trimmed(other.name) && profile == other.profile && trimmed(target) == trimmed(other.target)
        && trimmed(port) == trimmed(other.port) && tls == other.tls && reach == other.reach;
}

KorvaneValidated<KorvaneEditablePublication> KorvanePublicationDraft::makePublication() const
{
    const QString key = nameKey();
    if (key.isEmpty())
        return korvaneDraftFailure(QStringLiteral("Publication name is required."));
    if (!KorvaneProfileDraft::isValidProfileName(key))
        return korvaneDraftFailure(QStringLiteral("Publication name must be lowercase letters, numbers, hyphen, or "
                                                  "underscore, and be at most 63 characters."));
    if (profile.isEmpty())
        return korvaneDraftFailure(QStringLiteral("A profile is required."));

    const QString trimmedTarget = KorvaneText::trimmed(target);
    // Asked before normalizing, so an empty field gets a message saying what to enter.
    if (trimmedTarget.isEmpty())
        return korvaneDraftFailure(QStringLiteral("Target is required — the local service to publish, as host:port."));
    const auto normalizedTarget = KorvaneLoopback::normalizedAddress(trimmedTarget, publicationTargetLabel);
    // The error is passed on unchanged. It has to be wrapped again because the two results hold
    // different value types.
    if (!normalizedTarget)
        return std::unexpected(normalizedTarget.error());

    const QString trimmedPort = KorvaneText::trimmed(port);
    if (trimmedPort.isEmpty())
        return korvaneDraftFailure(QStringLiteral("Tailnet port is required — Korvane does not pick one for you."));
    const auto tailnetPort = KorvaneLoopback::port(trimmedPort, QStringLiteral("Tailnet port"));
    if (!tailnetPort)
        return std::unexpected(tailnetPort.error());

    KorvaneEditablePublication publication;
    publication.displayName = KorvaneText::trimmed(displayName);
    publication.profile = profile;
    // The normalized address is stored, not the text as typed.
    publication.target = *normalizedTarget;
    publication.reach = korvaneRawValue(reach);
    publication.port = *tailnetPort;
    publication.tls = tls;
    publication.disabled = disabled;
    // The name is not part of the result; the caller takes it from nameKey() for the save request.
    return publication;
}
