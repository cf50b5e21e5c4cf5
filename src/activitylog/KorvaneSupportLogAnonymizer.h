#pragma once

#include "KorvaneRuntimeLogEntry.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>

#include <optional>
#include <utility>

// Rewrites activity-log texts for the support log: secrets are masked first, then home-folder
// user names, e-mail addresses, tailnet machine names, profile, tunnel and publication names,
// target host names, user names and IPv4 addresses are replaced by aliases such as profile-1,
// tailnet-2, host-3, user-1 or ip-4. Within one anonymiser the same identifier always gets the
// same alias; each kind is numbered on its own from 1 in the order the identifiers are met.
// One anonymiser serves one export and is then thrown away; the aliases are never written out.
class KorvaneSupportLogAnonymizer {
public:
    // Normalised key (trimmed, lower-cased) -> alias.
    using AliasMap = QHash<QString, QString>;

    // The placeholder domain of anonymised e-mail addresses; ".invalid" never resolves.
    static inline const QString placeholderEmailDomain = QStringLiteral("redacted.invalid");

    // Seeds the profile, tunnel and publication aliases from the entries, in their order: every
    // entry's profile name, then the route paths in its operation. So a profile named anywhere in
    // the history is known before the first line is written.
    explicit KorvaneSupportLogAnonymizer(const QList<KorvaneRuntimeLogEntry>& entries = {});

    // Redacts, then runs every step below in order.
    QString anonymize(const QString& text);

    // The alias of the key in the map, made as "prefix-N" (N = the map's size + 1) when new.
    static QString alias(const QString& key, AliasMap& map, const QString& prefix);
    // The host alias of a host name, or nothing when the name stays as written: empty, the
    // product site, localhost, 127.*, an alias already, or a MagicDNS name.
    std::optional<QString> stableHostAlias(const QString& host);
    // "db01:5432" -> ("db01", "5432"); without a usable port the whole text is the host.
    static std::pair<QString, std::optional<QString>> splitEndpoint(const QString& endpoint);

    // The steps, in the order anonymize() runs them.
    QString replaceHomeUsers(const QString& text);
    QString replaceEmailAddresses(const QString& text);
    QString replaceTSNetNames(const QString& text);
    QString replaceRouteResourceAliases(const QString& text);
    QString replaceQuotedHostnameAliases(const QString& text);
    QString replaceEndpointAliases(const QString& text);
    QString replaceLogfmtAliases(const QString& text);
    QString replaceKnownProfiles(const QString& text);
    QString replaceRemoteIPv4Addresses(const QString& text);

    AliasMap profileAliases;
    AliasMap tailnetAliases;
    AliasMap hostAliases;
    AliasMap userAliases;
    AliasMap tunnelAliases;
    AliasMap publicationAliases;
    AliasMap ipAliases;

private:
    struct KnownProfile {
        QString alias;
        QRegularExpression pattern;
    };
    // The known-profile patterns, longest name first; rebuilt only when a profile was added.
    QList<KnownProfile> m_knownProfiles;
    QHash<QString, QRegularExpression> m_knownProfilePatterns;
    qsizetype m_knownProfileCount = -1;
};
