/*
 * Decodes the service's JSON for profiles, their health and its login or logout answers, and
 * derives what is shown to the user from the decoded values. Each record decoder fills a fresh
 * record through a KorvaneJsonReader and hands it to finish(), which produces the result. The
 * fields keep the text as received; the condition, icon, accent colour and login URL are worked
 * out from them on request, so a fallback never overwrites what the service sent.
 */
#include "KorvaneProfile.h"

#include "KorvaneJson.h"
#include "KorvaneText.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

KorvaneProfileCondition korvaneProfileCondition(bool ok, const QString& backendState)
{
    // This comes first, so a working profile is ok even if its state still reads "NeedsLogin".
    if (ok)
        return KorvaneProfileCondition::ok;
    if (backendState.isEmpty() || backendState == "NoState"_L1 || backendState == "Starting"_L1)
        return KorvaneProfileCondition::starting;
    // Trimming comes after the starting comparisons on purpose: " NeedsLogin " still asks for a
    // login, while " Starting " or a text of blanks alone ends up as issue.
    const QString state = KorvaneText::trimmed(backendState);
    if (state == "NeedsLogin"_L1 || state == "NeedsMachineAuth"_L1)
        return KorvaneProfileCondition::needsLogin;
    return KorvaneProfileCondition::issue;
}

QString korvaneProfileConditionWord(KorvaneProfileCondition condition)
{
    switch (condition) {
    case KorvaneProfileCondition::ok:
        return u"OK"_s;
    case KorvaneProfileCondition::starting:
        return u"Starting"_s;
    case KorvaneProfileCondition::needsLogin:
        return u"Needs Login"_s;
    // Leaves the switch to share the final return, so a value outside the enumeration also reads
    // "Issue". Without a default label, compilers can warn when a new condition has no case.
    case KorvaneProfileCondition::issue:
        break;
    }
    return u"Issue"_s;
}

KorvaneProfileStatus KorvaneProfileStatus::notChecked()
{
    // Only the error text is set. With ok false and an empty backend state, condition() gives
    // starting, so an unchecked profile is not shown as an issue.
    KorvaneProfileStatus status;
    status.error = notCheckedError;
    return status;
}

KorvaneDecoded<KorvaneProfileStatus> KorvaneProfileStatus::fromJson(const KorvaneJson& json, const QString& where)
{
    KorvaneJsonReader in(json, where);
    KorvaneProfileStatus status;
    status.ok = in.boolean("ok");
    status.backendState = in.string("backend_state");
    status.raw = in.string("raw");
    status.error = in.string("error");
    status.checkedAt = in.string("checked_at");
    return in.finish(std::move(status));
}

QString KorvaneProfile::profileIconName() const
{
    // Judged by the display name, not by `name`: an empty icon with the display name "Homework"
    // gives "briefcase.fill".
    return KorvaneProfileAppearance::resolvedIcon(icon, displayName);
}

KorvaneRgb KorvaneProfile::profileAccentColor() const
{
    return KorvaneProfileAppearance::rgb(color, displayName);
}

KorvaneDecoded<KorvaneProfile> KorvaneProfile::fromJson(const KorvaneJson& json, const QString& where)
{
    KorvaneJsonReader in(json, where);
    KorvaneProfile profile;
    // The name has to be read before the next two fields, which build on it: a lone name "lab"
    // also becomes the id and the display name, and with no name all three are "unknown".
    profile.name = in.string("name", u"unknown"_s);
    profile.id = profile.name;
    profile.displayName = in.string("display_name", profile.name);
    profile.icon = in.string("icon");
    profile.color = in.string("color");
    profile.hostname = in.string("hostname");
    profile.backend = in.string({"backend", "Backend"}, u"tsnet"_s);
    profile.suffixes = in.stringList("suffixes");
    profile.matchRoot = in.boolean("match_root");
    profile.ipRoutes = in.stringList("ip_routes");
    profile.stateDir = in.string("state_dir");
    profile.socket = in.string("socket");
    profile.httpProxy = in.string("http_proxy");
    profile.socks5Proxy = in.string("socks5_proxy");
    // Optional, so that a port left out stays distinct from a port of 0.
    profile.udpPort = in.optionalInteger<qint64>("udp_port");
    profile.status = in.record<KorvaneProfileStatus>("status", KorvaneProfileStatus::notChecked());
    return in.finish(std::move(profile));
}

KorvaneDecoded<QList<KorvaneProfile>> KorvaneProfile::listFromJson(const KorvaneJson& json, const QString& where)
{
    return KorvaneJsonReader::decodeList<KorvaneProfile>(json, where);
}

namespace {

// Strips the given characters from both ends and keeps those inside. The second loop stops at
// start, so a text made up only of such characters gives an empty string, not a negative length.
QString trimmedOf(const QString& text, QStringView characters)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && characters.contains(text[start]))
        ++start;
    while (end > start && characters.contains(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace

std::optional<QUrl> KorvaneProfileAction::authURL() const
{
    const QString structured = KorvaneText::trimmed(structuredAuthURL);
    if (!structured.isEmpty()) {
        // A structured value that httpsURL() turns down does not end the search; the printed text
        // is tried next.
        if (std::optional<QUrl> url = KorvaneText::httpsURL(structured))
            return url;
    }

    // The node prints its login URL somewhere in its output; take the first https run of
    // characters and drop punctuation that closes the sentence around it.
    static const QRegularExpression printedURL(u"https://[^\\s\"']+"_s,
                                               QRegularExpression::UseUnicodePropertiesOption);
    // The line break keeps a URL at the end of the output from running into the error text,
    // because the pattern stops at white space.
    const QString printed = output + u'\n' + error;
    const QRegularExpressionMatch match = printedURL.match(printed);
    if (!match.hasMatch())
        return std::nullopt;
    // Only the first match is considered; if httpsURL() rejects it, later ones are not tried. A
    // match ending in "abc)." is cut to "abc" first.
    return KorvaneText::httpsURL(trimmedOf(match.captured(0), u".,;:)]}>"));
}

KorvaneDecoded<KorvaneProfileAction> KorvaneProfileAction::fromJson(const KorvaneJson& json, const QString& where)
{
    KorvaneJsonReader in(json, where);
    KorvaneProfileAction action;
    action.profile = in.string("profile");
    action.action = in.string("action");
    action.ok = in.boolean("ok");
    action.output = in.string("output");
    action.error = in.string("error");
    action.structuredAuthURL = in.string("auth_url");
    return in.finish(std::move(action));
}
