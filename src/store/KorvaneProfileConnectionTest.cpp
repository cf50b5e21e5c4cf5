#include "KorvaneProfileConnectionTest.h"

#include "KorvaneText.h"

using namespace Qt::StringLiterals;
using Kind = KorvaneProfileTestFeedback::Kind;

std::optional<QString> KorvaneProfileConnectionTest::target(const KorvaneProfile& profile)
{
    const QString host = KorvaneText::trimmed(profile.hostname);
    if (host.isEmpty() || profile.suffixes.isEmpty())
        return std::nullopt;
    QString suffix = KorvaneText::trimmed(profile.suffixes.first());
    if (suffix.isEmpty())
        return std::nullopt;
    if (!suffix.startsWith(u'.'))
        suffix.prepend(u'.');
    return u"https://"_s + host + suffix;
}

KorvaneProfileTestFeedback KorvaneProfileConnectionTest::unavailable(const KorvaneProfile& profile)
{
    return {profile.name, Kind::warning, u"Connection test unavailable"_s,
            u"Set a hostname and tailnet suffix before testing this profile."_s};
}

KorvaneProfileTestFeedback KorvaneProfileConnectionTest::progress(const KorvaneProfile& profile, const QString& target)
{
    // The URL is made of the profile's hostname and suffix: drawn as names are, so that a
    // character hidden in them shows.
    return {profile.name, Kind::progress, u"Checking route"_s,
            u"Testing "_s + KorvaneText::writtenOutText(target) + u" through "_s
                + KorvaneText::shownName(profile.displayName) + u"."_s};
}

KorvaneProfileTestFeedback KorvaneProfileConnectionTest::verdict(const KorvaneProfile& profile, const KorvanePathReport& report)
{
    const QString& profileName = profile.name;
    // The report names the profile and the host as the service knows them; the sentences draw
    // them as every view draws a name.
    const QString through = KorvaneText::shownName(report.profile);
    const QString host = KorvaneText::writtenOutText(report.host);
    if (report.routeUsable())
        return {profileName, Kind::success, u"Connection route verified"_s,
                u"Korvane routes "_s + host + u" through "_s + through + u" with no fallback."_s};
    if (report.profileDown()) {
        const QString state = KorvaneText::trimmed(report.status->backendState);
        // A node that reports a fault of its own (it runs, but its DNS fails, say) is not helped
        // by a login: the warning quotes the fault.
        const QString fault = KorvaneText::trimmed(profile.status.error);
        if (korvaneProfileCondition(report.status->ok, report.status->backendState) == KorvaneProfileCondition::issue
            && !fault.isEmpty() && fault != KorvaneProfileStatus::notCheckedError)
            return {profileName, Kind::warning, u"Connection Issue"_s,
                    u"Korvane routes "_s + host + u" through "_s + through + u", but "_s + through
                        + u" reports a fault: "_s + fault + (fault.endsWith(u'.') ? QString() : u"."_s)};
        // The route is right, but nothing goes through it: the profile's node is down.
        return {profileName, Kind::warning, u"Profile not connected"_s,
                u"Korvane routes "_s + host + u" through "_s + through + u", but "_s + through
                    + u" is not connected to its tailnet"_s + (state.isEmpty() ? QString() : u" ("_s + state + u')')
                    + u"."_s};
    }
    return {profileName, Kind::warning, u"No matching route"_s, report.summaryFallback()};
}

KorvaneProfileTestFeedback KorvaneProfileConnectionTest::failure(const QString& profileName, const QString& description)
{
    return {profileName, Kind::failure, u"Connection test failed"_s, description};
}
