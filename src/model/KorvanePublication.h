#pragma once

#include "KorvaneJsonFwd.h"
#include "KorvaneStatusBadgeKind.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// Where a publication is reachable from. The raw texts are the service's.
enum class KorvanePublicationReach { tailnet, funnel };

// The case named by a raw text, compared exactly (case included); nothing for any other text.
std::optional<KorvanePublicationReach> korvanePublicationReach(const QString& raw);
// "tailnet" or "funnel".
QString korvaneRawValue(KorvanePublicationReach reach);
// tailnet, funnel.
const QList<KorvanePublicationReach>& korvanePublicationReachCases();

// The access-policy entries that would let tailnet devices connect to a publication. The
// application writes no policy of its own: the entries are shown exactly as the service sent them.
struct KorvanePublicationPolicyHint {
    QString hostAlias;
    QString nodeIP;
    QString source;
    QString hostsEntry;      // for the hosts section of the tailnet's access policy
    QString grant;           // for the grants section
    QString policyURLString; // the tailnet's access-control page, checked by policyURL()

    bool operator==(const KorvanePublicationPolicyHint&) const = default;

    // Missing or null keys give empty texts; a value of the wrong kind fails the hint.
    static KorvaneDecoded<KorvanePublicationPolicyHint> fromJson(const KorvaneJson& json, const QString& where);

    // The access-control page to open: only an https URL with a host; anything else gives none,
    // so a service answer can never make the application open some other kind of address.
    std::optional<QUrl> policyURL() const;
    // Both entries are there to show (the make-reachable action is offered only then).
    bool hasSnippets() const;
};

// Who in the tailnet may connect to a publication, as the service sees it.
struct KorvanePublicationReachability {
    QString state; // "reachable", "unreachable" or "unknown" (compared after trimming)
    qint64 peers = 0;
    bool everyone = false;
    QString detail; // the service's explanation when the state is "unknown"
    std::optional<KorvanePublicationPolicyHint> hint; // an unreadable hint reads as none

    bool operator==(const KorvanePublicationReachability&) const = default;

    // Strict about its own four values; an unreadable "Hint" gives no hint.
    static KorvaneDecoded<KorvanePublicationReachability> fromJson(const KorvaneJson& json, const QString& where);

    // "Reachable from 3 devices", …; nothing for a state it does not name (also empty).
    std::optional<QString> summary() const;
    // The longer explanation a row shows for the state.
    QString help() const;
};

// The title and kind of a publication's state badge.
struct KorvanePublicationBadge {
    QString title;
    KorvaneStatusBadgeKind kind = KorvaneStatusBadgeKind::offline;

    bool operator==(const KorvanePublicationBadge&) const = default;
};

// One publication as the service reports it. Every publication call answers with the whole list.
struct KorvanePublication {
    QString name;
    QString displayName; // may be empty; no fallback to the name here
    QString profile;
    QString target;
    QString reach = QStringLiteral("tailnet"); // raw text; anything else kept as sent
    qint64 port = 0;
    bool tls = false;
    bool disabled = false;
    QString state = QStringLiteral("stopped");
    QString address;
    qint64 activeConns = 0;
    QString lastError;
    QString lastActive; // kept as sent; a value of another kind reads as empty
    KorvanePublicationReachability reachability; // an unreadable object reads as the empty one

    bool operator==(const KorvanePublication&) const = default;

    // Missing or null keys take the defaults above. A value of the wrong kind fails the record,
    // except under "LastActive" and "Reachability", which fall back to their empty values.
    static KorvaneDecoded<KorvanePublication> fromJson(const KorvaneJson& json, const QString& where = QStringLiteral("publication"));
    // The service's publication list, a JSON array; one bad publication fails the whole list.
    static KorvaneDecoded<QList<KorvanePublication>> listFromJson(const KorvaneJson& json, const QString& where = QStringLiteral("publications"));

    // The service reported an error (a blocked publication never has one).
    bool hasError() const;
    // The trimmed last error, for enabled publications that are not blocked.
    std::optional<QString> visibleLastError() const;
    KorvanePublicationBadge stateBadge() const;
    // Listening, but the tailnet's access policy lets no device connect.
    bool isUnreachable() const;
    // What a row shows where the address would stand.
    QString addressPlaceholder() const;
};

// A publication as the application saves it. The name travels in the save request, not here.
struct KorvaneEditablePublication {
    QString displayName;
    QString profile;
    QString target;
    QString reach; // "tailnet" or "funnel"
    qint64 port = 0;
    bool tls = false;
    bool disabled = false;

    bool operator==(const KorvaneEditablePublication&) const = default;

    // Writes all seven keys, empty texts included.
    KorvaneJson toJson() const;
    // Every key is required.
    static KorvaneDecoded<KorvaneEditablePublication> fromJson(const KorvaneJson& json,
                                                               const QString& where = QStringLiteral("Publication"));
    // The publication as the service lists it, in the form a save sends.
    static KorvaneEditablePublication of(const KorvanePublication& publication);
};

// The body of a publication save call.
struct KorvanePublicationSaveRequest {
    QString name;                        // trimmed and lower-cased by the caller
    std::optional<QString> originalName; // present whenever an existing publication is edited
    KorvaneEditablePublication publication;

    bool operator==(const KorvanePublicationSaveRequest&) const = default;

    // "Name", then "OriginalName" only when present, then "Publication".
    KorvaneJson toJson() const;
};
