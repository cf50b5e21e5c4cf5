/*
 * Replaces identifiers in log texts by numbered aliases, one regular-expression pass per kind of
 * identifier, each pass working on the output of the one before. The passes share the alias maps,
 * which live as long as the object and only grow here, so a name met in a route, a field or a
 * profile label leads to the same alias. The constructor fills some maps in advance from all
 * entries; anonymize() then both uses and extends them. Since numbers are given at first sight,
 * changing the order of passes or calls changes the aliases in the output.
 */
#include "KorvaneSupportLogAnonymizer.h"

#include "KorvaneProfileDraft.h"
#include "KorvaneRegex.h"
#include "KorvaneRuntimeLogRedactor.h"
#include "KorvaneSiteLinks.h"
#include "KorvaneText.h"

#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace {

using Groups = KorvaneRegex::Groups;

// Spelling variants share one alias: "Lab" and " lab " both become the key "lab".
QString normalizedKey(const QString& key)
{
    return KorvaneText::trimmed(key).toLower();
}

const QString& lowerSuffix()
{
    static const QString suffix = KorvaneProfileDraft::magicDNSSuffix.toLower();
    return suffix;
}

// The host of the product's own web site (never an override), which may stand as it is.
const QString& productSiteHost()
{
    static const QString host = QUrl(KorvaneSiteLinks::productSiteURL.toString()).host().toLower();
    return host;
}

// An unescaped dot in a pattern would match any character; escaped, it matches only a dot.
QString escapedDots(const QString& text)
{
    QString escaped = text;
    escaped.replace(u'.', u"\\."_s);
    return escaped;
}

// "(^|\s)FIELD=" followed by a double-quoted value or a run of non-blanks.
QRegularExpression fieldPattern(const QString& field)
{
    return KorvaneRegex::compile(uR"re((^|\s))re"_s + QRegularExpression::escape(field) + uR"re(=(?:"([^"]+)"|([^\s]+)))re"_s);
}

// The value of a field match (group 2 quoted, group 3 bare).
std::optional<QString> fieldValue(const Groups& groups)
{
    // Groups are counted from 0 here, so groups[0] is the blank before the field, which callers
    // must put back. Only one of the other two is set, depending on whether the value was quoted.
    if (groups.size() < 3 || !groups[0])
        return std::nullopt;
    if (groups[1])
        return groups[1];
    return groups[2];
}

// The field is the key as it stands in the text; the prefix names the alias and also selects the
// map. That is how profile= and profile_name= come to share one set of aliases.
struct LogfmtField {
    QString field;
    QString prefix;
    QRegularExpression pattern;
};

const std::array<LogfmtField, 6>& logfmtFields()
{
    static const std::array<LogfmtField, 6> fields{{
        {u"profile"_s, u"profile"_s, fieldPattern(u"profile"_s)},
        {u"profile_name"_s, u"profile"_s, fieldPattern(u"profile_name"_s)},
        {u"tailnet"_s, u"tailnet"_s, fieldPattern(u"tailnet"_s)},
        {u"tunnel"_s, u"tunnel"_s, fieldPattern(u"tunnel"_s)},
        {u"publication"_s, u"publication"_s, fieldPattern(u"publication"_s)},
        {u"user"_s, u"user"_s, fieldPattern(u"user"_s)},
    }};
    return fields;
}

} // namespace

KorvaneSupportLogAnonymizer::KorvaneSupportLogAnonymizer(const QList<KorvaneRuntimeLogEntry>& entries)
{
    for (const KorvaneRuntimeLogEntry& entry : entries) {
        if (entry.profileName && !entry.profileName->isEmpty())
            alias(*entry.profileName, profileAliases, u"profile"_s);
        // The rewritten text is dropped on purpose: the call is made for its side effect of
        // entering the route names in the maps.
        if (entry.operation && !entry.operation->isEmpty())
            replaceRouteResourceAliases(*entry.operation);
    }
}

QString KorvaneSupportLogAnonymizer::alias(const QString& key, AliasMap& map, const QString& prefix)
{
    const QString normalized = normalizedKey(key);
    const auto found = map.constFind(normalized);
    if (found != map.constEnd())
        return *found;
    // The size can serve as a counter because entries are never removed here: with two keys in the
    // map the next alias ends in -3. Removing one would let a number be given twice.
    const QString made = prefix + u'-' + QString::number(map.size() + 1);
    map.insert(normalized, made);
    return made;
}

std::optional<QString> KorvaneSupportLogAnonymizer::stableHostAlias(const QString& host)
{
    const QString normalized = normalizedKey(host);
    // The suffix is compared with a dot before it, so only names below it are left alone;
    // replaceTSNetNames() has already dealt with those when anonymize() gets here.
    if (normalized.isEmpty() || normalized == productSiteHost() || normalized == u"localhost"
        || normalized.startsWith(u"127.") || normalized.startsWith(u"host-")
        || normalized.endsWith(u'.' + lowerSuffix()))
        return std::nullopt;
    return alias(normalized, hostAliases, u"host"_s);
}

std::pair<QString, std::optional<QString>> KorvaneSupportLogAnonymizer::splitEndpoint(const QString& endpoint)
{
    // The last colon is the one that can introduce a port. A text such as "db01:" or "db01:http"
    // comes back whole, without a port, because what follows the colon must be non-empty and
    // consist of number characters only.
    const qsizetype colon = endpoint.lastIndexOf(u':');
    if (colon < 0)
        return {endpoint, std::nullopt};
    const QString host = endpoint.left(colon);
    const QString port = endpoint.mid(colon + 1);
    if (host.isEmpty() || port.isEmpty())
        return {endpoint, std::nullopt};
    for (const char32_t c : port.toUcs4()) {
        if (!QChar::isNumber(c))
            return {endpoint, std::nullopt};
    }
    return {host, port};
}

QString KorvaneSupportLogAnonymizer::anonymize(const QString& text)
{
    QString result = KorvaneRuntimeLogRedactor::redact(text);
    result = replaceHomeUsers(result);
    result = replaceEmailAddresses(result);
    result = replaceTSNetNames(result);
    result = replaceRouteResourceAliases(result);
    result = replaceQuotedHostnameAliases(result);
    result = replaceEndpointAliases(result);
    result = replaceLogfmtAliases(result);
    result = replaceKnownProfiles(result);
    result = replaceRemoteIPv4Addresses(result);
    return result;
}

QString KorvaneSupportLogAnonymizer::replaceHomeUsers(const QString& text)
{
    // macOS home folders anywhere, and Linux ones (/home/NAME, /var/home/NAME) where a path
    // starts, so that a route such as /api/profiles/home/login is not taken for a home folder.
    static const QRegularExpression pattern = KorvaneRegex::compile(
        uR"re(/Users/([^/\s"]+)|(?<![\w.~-])((?:/var)?/home/)([^/\s"]+))re"_s);
    // Home-folder names, e-mail addresses and user= values share one map and one numbering, but
    // their keys carry different prefixes. So /home/ann and user=ann get two aliases, say user-1
    // and user-2, and are not presented as the same person.
    return KorvaneRegex::replaceMatches(pattern, text, [this](const Groups& groups) -> std::optional<QString> {
        if (groups[0])
            return u"/Users/"_s + alias(u"username:"_s + *groups[0], userAliases, u"user"_s);
        if (groups[1] && groups[2])
            return *groups[1] + alias(u"username:"_s + *groups[2], userAliases, u"user"_s);
        return std::nullopt;
    });
}

QString KorvaneSupportLogAnonymizer::replaceEmailAddresses(const QString& text)
{
    static const QRegularExpression pattern =
        KorvaneRegex::compile(uR"re(\b[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,}\b)re"_s, true);
    return KorvaneRegex::replaceMatches(pattern, text, [this](const Groups& groups) -> std::optional<QString> {
        // The pattern has no capturing group; groups[0] is used as the whole address. The domain
        // is part of the key, so the same mailbox name at two domains gives two users.
        return alias(u"email:"_s + *groups[0], userAliases, u"user"_s) + u'@' + placeholderEmailDomain;
    });
}

QString KorvaneSupportLogAnonymizer::replaceTSNetNames(const QString& text)
{
    static const QRegularExpression pattern = KorvaneRegex::compile(
        uR"re(\b([A-Z0-9-]+(?:\.[A-Z0-9-]+)*)\.)re"_s + escapedDots(KorvaneProfileDraft::magicDNSSuffix) + uR"re(\b)re"_s, true);
    return KorvaneRegex::replaceMatches(pattern, text, [this](const Groups& groups) -> std::optional<QString> {
        if (!groups[0])
            return std::nullopt;
        const QStringList labels = groups[0]->split(u'.', Qt::SkipEmptyParts);
        if (labels.isEmpty())
            return std::nullopt;
        // The label next to the suffix is the tailnet and the ones before it name the machine. The
        // host key keeps all labels: db.alpha and db.beta are different hosts, even though both
        // begin with db.
        const QString tailnet = alias(labels.last(), tailnetAliases, u"tailnet"_s);
        if (labels.size() == 1)
            return tailnet + u'.' + lowerSuffix();
        const QString host = alias(labels.join(u'.'), hostAliases, u"host"_s);
        return host + u'.' + tailnet + u'.' + lowerSuffix();
    });
}

QString KorvaneSupportLogAnonymizer::replaceRouteResourceAliases(const QString& text)
{
    static const QRegularExpression pattern =
        KorvaneRegex::compile(uR"re((^|[=/\s"'])(profiles|tunnels|publications)/([^/\s"'?&#]+))re"_s, true);
    // A name ends before the next slash, which can then introduce another match:
    // /api/profiles/lab/tunnels/web becomes /api/profiles/profile-1/tunnels/tunnel-1 when both
    // names are the first of their kind.
    return KorvaneRegex::replaceMatches(pattern, text, [this](const Groups& groups) -> std::optional<QString> {
        if (!groups[0] || !groups[1] || !groups[2])
            return std::nullopt;
        const QString kind = groups[1]->toLower();
        QString made;
        if (kind == u"profiles")
            made = alias(*groups[2], profileAliases, u"profile"_s);
        else if (kind == u"tunnels")
            made = alias(*groups[2], tunnelAliases, u"tunnel"_s);
        else
            made = alias(*groups[2], publicationAliases, u"publication"_s);
        return *groups[0] + *groups[1] + u'/' + made;
    });
}

QString KorvaneSupportLogAnonymizer::replaceQuotedHostnameAliases(const QString& text)
{
    // The optional backslash accepts quotes that are escaped inside another quoted text. Both
    // quotes are captured and written back as found.
    static const QRegularExpression pattern =
        KorvaneRegex::compile(uR"re(\bhostname(\s+)(\\?")([A-Z0-9._-]+)(\\?"))re"_s, true);
    return KorvaneRegex::replaceMatches(pattern, text, [this](const Groups& groups) -> std::optional<QString> {
        if (!groups[0] || !groups[1] || !groups[2] || !groups[3])
            return std::nullopt;
        const std::optional<QString> host = stableHostAlias(*groups[2]);
        if (!host)
            return std::nullopt;
        return u"hostname"_s + *groups[0] + *groups[1] + *host + *groups[3];
    });
}

QString KorvaneSupportLogAnonymizer::replaceEndpointAliases(const QString& text)
{
    struct Endpoint {
        QString field;
        QRegularExpression pattern;
    };
    static const std::array<Endpoint, 3> endpoints{{
        {u"target"_s, fieldPattern(u"target"_s)},
        {u"host"_s, fieldPattern(u"host"_s)},
        {u"hostname"_s, fieldPattern(u"hostname"_s)},
    }};
    QString result = text;
    for (const Endpoint& endpoint : endpoints) {
        const QString& field = endpoint.field;
        result = KorvaneRegex::replaceMatches(endpoint.pattern, result, [this, &field](const Groups& groups) -> std::optional<QString> {
            const std::optional<QString> value = fieldValue(groups);
            if (!value)
                return std::nullopt;
            // Only the host is aliased and the port is kept, as it helps in reading the log. The
            // quotes are not written back: target="db01:5432" becomes target=host-1:5432.
            const auto [host, port] = splitEndpoint(*value);
            const std::optional<QString> hostAlias = stableHostAlias(host);
            if (!hostAlias)
                return std::nullopt;
            QString replaced = *groups[0] + field + u'=' + *hostAlias;
            if (port)
                replaced += u':' + *port;
            return replaced;
        });
    }
    return result;
}

QString KorvaneSupportLogAnonymizer::replaceLogfmtAliases(const QString& text)
{
    QString result = text;
    for (const LogfmtField& entry : logfmtFields()) {
        // The map must match the prefix, or a name would get one alias here and another in the
        // route or label where it also appears.
        AliasMap* map = nullptr;
        if (entry.prefix == u"profile")
            map = &profileAliases;
        else if (entry.prefix == u"tailnet")
            map = &tailnetAliases;
        else if (entry.prefix == u"tunnel")
            map = &tunnelAliases;
        else if (entry.prefix == u"publication")
            map = &publicationAliases;
        else
            map = &userAliases;
        const bool isUser = entry.prefix == u"user";
        result = KorvaneRegex::replaceMatches(entry.pattern, result, [&](const Groups& groups) -> std::optional<QString> {
            const std::optional<QString> value = fieldValue(groups);
            if (!value)
                return std::nullopt;
            const QString key = isUser ? u"user:"_s + *value : *value;
            return *groups[0] + entry.field + u'=' + alias(key, *map, entry.prefix);
        });
    }
    return result;
}

QString KorvaneSupportLogAnonymizer::replaceKnownProfiles(const QString& text)
{
    // Comparing sizes is enough to notice a change, because profiles are only added and their
    // aliases stay fixed. The initial -1 equals no size, so the first call builds the list even
    // without profiles.
    if (m_knownProfileCount != profileAliases.size()) {
        struct Known {
            QString key;
            QString alias;
            qsizetype length;
        };
        QList<Known> known;
        for (auto it = profileAliases.constBegin(); it != profileAliases.constEnd(); ++it) {
            // A blank name would match between any two characters and spray its alias
            // everywhere; it can only ever stand in a label, never in a text.
            if (it.key().isEmpty())
                continue;
            known.append({it.key(), it.value(), KorvaneText::characterCount(it.key())});
        }
        // Longest first, so that lab.eu is replaced before lab could match inside it.
        std::sort(known.begin(), known.end(), [](const Known& a, const Known& b) {
            // A hash gives its keys in no defined order; the tie-break on the key makes the
            // sequence of replacements repeatable.
            return a.length != b.length ? a.length > b.length : a.key < b.key;
        });
        m_knownProfiles.clear();
        for (const Known& profile : known) {
            // Compiled patterns are kept by key across rebuilds, so a new profile costs one
            // compilation. The look-arounds demand a free-standing name: lab is found in "lab:"
            // but not in "label" or "lab-2".
            auto pattern = m_knownProfilePatterns.constFind(profile.key);
            if (pattern == m_knownProfilePatterns.constEnd())
                pattern = m_knownProfilePatterns.insert(profile.key, KorvaneRegex::compile(
                    uR"re((?<![A-Z0-9_-]))re"_s + QRegularExpression::escape(profile.key) + uR"re((?![A-Z0-9_-]))re"_s, true));
            m_knownProfiles.append({profile.alias, *pattern});
        }
        m_knownProfileCount = profileAliases.size();
    }

    QString result = text;
    for (const KnownProfile& profile : std::as_const(m_knownProfiles)) {
        const QString& made = profile.alias;
        result = KorvaneRegex::replaceMatches(profile.pattern, result, [&made](const Groups&) -> std::optional<QString> {
            return made;
        });
    }
    return result;
}

QString KorvaneSupportLogAnonymizer::replaceRemoteIPv4Addresses(const QString& text)
{
    static const QRegularExpression pattern = KorvaneRegex::compile(uR"re(\b(?:\d{1,3}\.){3}\d{1,3}\b)re"_s);
    return KorvaneRegex::replaceMatches(pattern, text, [this](const Groups& groups) -> std::optional<QString> {
        const QString& address = *groups[0];
        if (address.startsWith(u"127.") || address == u"0.0.0.0")
            return std::nullopt;
        return alias(address, ipAliases, u"ip"_s);
    });
}
