/*
 * Decodes the publications that the service reports, words their state for display and encodes the
 * ones to be saved. Each fromJson() reads its fields through a KorvaneJsonReader and lets finish()
 * decide between record and error; the nested hint and reachability are decoded separately, so
 * their failure can be dropped. The display methods work only on the decoded record, with
 * stateBadge() also supplying the text for addressPlaceholder(). For a save,
 * KorvaneEditablePublication::of() picks the editable fields and KorvanePublicationSaveRequest
 * wraps them with the name.
 */
#include "KorvanePublication.h"

#include "KorvaneJson.h"
#include "KorvaneText.h"

namespace {

const QString stateBlocked = QStringLiteral("blocked");
const QString stateListening = QStringLiteral("listening");
const QString stateStarting = QStringLiteral("starting");
const QString stateError = QStringLiteral("error");

} // namespace

std::optional<KorvanePublicationReach> korvanePublicationReach(const QString& raw)
{
    // Looks the text up by comparing it with korvaneRawValue() of each case, so the spelling
    // stands in one place only. "funnel" is found; "Funnel" is not.
    for (const KorvanePublicationReach reach : korvanePublicationReachCases()) {
        if (korvaneRawValue(reach) == raw)
            return reach;
    }
    return std::nullopt;
}

QString korvaneRawValue(KorvanePublicationReach reach)
{
    switch (reach) {
    case KorvanePublicationReach::tailnet: return QStringLiteral("tailnet");
    case KorvanePublicationReach::funnel: return QStringLiteral("funnel");
    }
    // Reached only by a value that is none of the enumerators, for instance one made by a cast.
    return QStringLiteral("tailnet");
}

const QList<KorvanePublicationReach>& korvanePublicationReachCases()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. A new enumerator has to be added here too, or korvanePublicationReach() will not
    // recognise its text.
    static const QList<KorvanePublicationReach> cases{KorvanePublicationReach::tailnet, KorvanePublicationReach::funnel};
    return cases;
}

// Policy hint

KorvaneDecoded<KorvanePublicationPolicyHint> KorvanePublicationPolicyHint::fromJson(const KorvaneJson& json, const QString& where)
{
    KorvaneJsonReader in(json, where);
    KorvanePublicationPolicyHint hint;
    hint.hostAlias = in.string("HostAlias");
    hint.nodeIP = in.string("NodeIP");
    hint.source = in.string("Source");
    hint.hostsEntry = in.string("HostsEntry");
    hint.grant = in.string("Grant");
    hint.policyURLString = in.string("PolicyURL");
    // The reads above are not checked one by one; whether the hint decoded is decided here.
    return in.finish(std::move(hint));
}

std::optional<QUrl> KorvanePublicationPolicyHint::policyURL() const
{
    return KorvaneText::httpsURL(KorvaneText::trimmed(policyURLString));
}

bool KorvanePublicationPolicyHint::hasSnippets() const
{
    // An entry of blanks alone counts as missing, and one entry without the other is not enough.
    return !KorvaneText::trimmed(hostsEntry).isEmpty() && !KorvaneText::trimmed(grant).isEmpty();
}

// Reachability

KorvaneDecoded<KorvanePublicationReachability> KorvanePublicationReachability::fromJson(const KorvaneJson& json, const QString& where)
{
    KorvaneJsonReader in(json, where);
    KorvanePublicationReachability reachability;
    reachability.state = in.string("State");
    reachability.peers = in.integer<qint64>("Peers", 0);
    reachability.everyone = in.boolean("Everyone");
    reachability.detail = in.string("Detail");
    // A hint the application cannot read only costs the make-reachable help, not the reachability.
    if (const auto found = in.find("Hint")) {
        auto hint = KorvanePublicationPolicyHint::fromJson(*found->second, in.path(found->first));
        // On failure the error stays in this local result and is not passed to the outer reader,
        // so finish() can still succeed and the hint remains empty.
        if (hint)
            reachability.hint = std::move(*hint);
    }
    return in.finish(std::move(reachability));
}

std::optional<QString> KorvanePublicationReachability::summary() const
{
    const QString trimmedState = KorvaneText::trimmed(state);
    if (trimmedState == u"reachable") {
        // Tested before the count, so "Peers" is ignored when "Everyone" is true. Otherwise 1 gets
        // the singular sentence and 3 gives "Reachable from 3 devices".
        if (everyone)
            return QStringLiteral("Reachable from every device in the tailnet");
        if (peers == 1)
            return QStringLiteral("Reachable from 1 device");
        return QStringLiteral("Reachable from %1 devices").arg(peers);
    }
    if (trimmedState == u"unreachable")
        return QStringLiteral("No device is allowed to reach it yet");
    if (trimmedState == u"unknown")
        return QStringLiteral("Reachability unknown");
    return std::nullopt;
}

QString KorvanePublicationReachability::help() const
{
    const QString trimmedState = KorvaneText::trimmed(state);
    // The service's own explanation goes first; a blank one is replaced by the general sentence.
    if (trimmedState == u"unknown") {
        const QString trimmedDetail = KorvaneText::trimmed(detail);
        if (!trimmedDetail.isEmpty())
            return trimmedDetail;
        return QStringLiteral("Korvane couldn't tell which devices the tailnet policy lets connect.");
    }
    if (trimmedState == u"unreachable")
        return QStringLiteral("Unreachable — the tailnet's access policy lets no device connect to this publication.");
    // Leaves "reachable", which has no longer wording than its summary, and states that summary()
    // does not name, which give an empty text.
    return summary().value_or(QString());
}

// Publication

KorvaneDecoded<KorvanePublication> KorvanePublication::fromJson(const KorvaneJson& json, const QString& where)
{
    KorvaneJsonReader in(json, where);
    KorvanePublication publication;
    // Each member is passed as its own fallback, so the defaults in the class declaration are the
    // only ones: a record without "State" reads as "stopped" and one without "Reach" as "tailnet".
    publication.name = in.string("Name", publication.name);
    publication.displayName = in.string("DisplayName", publication.displayName);
    publication.profile = in.string("Profile", publication.profile);
    publication.target = in.string("Target", publication.target);
    publication.reach = in.string("Reach", publication.reach);
    publication.port = in.integer<qint64>("Port", publication.port);
    publication.tls = in.boolean("TLS", publication.tls);
    publication.disabled = in.boolean("Disabled", publication.disabled);
    publication.state = in.string("State", publication.state);
    publication.address = in.string("Address", publication.address);
    publication.activeConns = in.integer<qint64>("ActiveConns", publication.activeConns);
    publication.lastError = in.string("LastError", publication.lastError);
    // The two informational members below never cost the whole list: a value the application
    // cannot read falls back to the empty one.
    if (const auto found = in.find("LastActive"); found && found->second->is_string())
        publication.lastActive = KorvaneJsonText::fromStd(found->second->get_ref<const std::string&>());
    // Dropped as a whole when it fails: a "Peers" of the wrong kind also loses the "State" beside
    // it, and the reachability stays the default one.
    if (const auto found = in.find("Reachability")) {
        auto reachability = KorvanePublicationReachability::fromJson(*found->second, in.path(found->first));
        if (reachability)
            publication.reachability = std::move(*reachability);
    }
    return in.finish(std::move(publication));
}

KorvaneDecoded<QList<KorvanePublication>> KorvanePublication::listFromJson(const KorvaneJson& json, const QString& where)
{
    return KorvaneJsonReader::decodeList<KorvanePublication>(json, where);
}

bool KorvanePublication::hasError() const
{
    // Comes first so that a last error left on a blocked publication does not count.
    if (state == stateBlocked)
        return false;
    if (state == stateError)
        return true;
    // A publication in another state, even a listening one, has an error as long as its last error
    // is not blank.
    return !KorvaneText::trimmed(lastError).isEmpty();
}

std::optional<QString> KorvanePublication::visibleLastError() const
{
    // Hides more than hasError() does, since a disabled publication shows no error text either.
    // The two can also differ in the error state: with a blank last error, hasError() is true and
    // there is nothing to show here.
    if (disabled || state == stateBlocked)
        return std::nullopt;
    const QString trimmedError = KorvaneText::trimmed(lastError);
    if (trimmedError.isEmpty())
        return std::nullopt;
    return trimmedError;
}

KorvanePublicationBadge KorvanePublication::stateBadge() const
{
    using Kind = KorvaneStatusBadgeKind;
    // The order matters: a publication that is both blocked and disabled reads "Not published".
    // The badge follows these two and the state; lastError plays no part.
    if (state == stateBlocked)
        return {QStringLiteral("Not published"), Kind::offline};
    if (disabled)
        return {QStringLiteral("Disabled"), Kind::offline};
    const QString trimmedState = KorvaneText::trimmed(state);
    // Listening alone is not enough for "Published", because the access policy may still let no
    // device in. Both branches name the type, since a bare braced list cannot be an operand of the
    // conditional operator.
    if (trimmedState == stateListening)
        return isUnreachable() ? KorvanePublicationBadge{QStringLiteral("Unreachable"), Kind::warning}
                               : KorvanePublicationBadge{QStringLiteral("Published"), Kind::ok};
    if (trimmedState == stateStarting)
        return {QStringLiteral("Starting"), Kind::warning};
    if (trimmedState == stateError)
        return {QStringLiteral("Error"), Kind::error};
    if (trimmedState.isEmpty() || trimmedState == u"stopped")
        return {QStringLiteral("Stopped"), Kind::offline};
    // A state without a title of its own is shown as the service sent it rather than hidden.
    return {state, Kind::offline};
}

bool KorvanePublication::isUnreachable() const
{
    return state == stateListening && KorvaneText::trimmed(reachability.state) == u"unreachable";
}

QString KorvanePublication::addressPlaceholder() const
{
    // An address can still be on its way only while the publication is starting or listening.
    if (!disabled && state != stateBlocked && address.isEmpty() && (state == stateStarting || state == stateListening))
        return QStringLiteral("resolving address…");
    // Otherwise the badge title stands in, with the port when there is one: "Stopped · port 8443",
    // or just "Stopped" for port 0.
    QString text = stateBadge().title;
    if (port >= 1)
        text += QStringLiteral(" · port %1").arg(port);
    return text;
}

// Save request

KorvaneJson KorvaneEditablePublication::toJson() const
{
    // These are the seven keys that fromJson() below requires. A key renamed on one side only
    // would make it reject what is written here.
    return KorvaneJsonWriter()
        .put("DisplayName", displayName)
        .put("Profile", profile)
        .put("Target", target)
        .put("Reach", reach)
        .put("Port", port)
        .put("TLS", tls)
        .put("Disabled", disabled)
        .json();
}

KorvaneDecoded<KorvaneEditablePublication> KorvaneEditablePublication::fromJson(const KorvaneJson& json,
                                                                                const QString& where)
{
    KorvaneJsonReader in(json, where);
    KorvaneEditablePublication publication;
    // No fallbacks here, unlike KorvanePublication::fromJson(): a missing "TLS" is an error and is
    // not read as false.
    publication.displayName = in.requiredString("DisplayName");
    publication.profile = in.requiredString("Profile");
    publication.target = in.requiredString("Target");
    publication.reach = in.requiredString("Reach");
    publication.port = in.requiredInteger<qint64>("Port");
    publication.tls = in.requiredBoolean("TLS");
    publication.disabled = in.requiredBoolean("Disabled");
    return in.finish(std::move(publication));
}

KorvaneEditablePublication KorvaneEditablePublication::of(const KorvanePublication& publication)
{
    // Matched by position to the declaration order; the first four are all strings, so a mix-up
    // would compile. The name is left out, and the caller has to carry it into the save request.
    return KorvaneEditablePublication{publication.displayName, publication.profile, publication.target,
                                      publication.reach,       publication.port,    publication.tls,
                                      publication.disabled};
}

KorvaneJson KorvanePublicationSaveRequest::toJson() const
{
    // The name stands beside the publication, which is how a rename is expressed: "Name" is "web2"
    // while "OriginalName" is still "web".
    return KorvaneJsonWriter()
        .put("Name", name)
        .putOptional("OriginalName", originalName)
        .put("Publication", publication.toJson())
        .json();
}
