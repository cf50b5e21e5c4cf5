/*
 * Judges single items as failing or settling, then folds those answers into one icon and one line
 * of counts. The item tests are the base: needsAttention() and profilesSettling() ask whether one
 * item matches, menuBarIcon() ranks the answers, and pulses() reads its result from the icon.
 * startupStateFields() counts with the same failure tests and derives the "starting" figures by
 * subtraction. Everything is computed from the arguments, with no state between calls.
 */
#include "KorvaneItemClassification.h"

#include "KorvaneText.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace KorvaneItemClassification {

// The two conditions here and the one in profileSettling() must stay apart, or a profile would
// count as failing and settling at once.
bool profileFailing(const KorvaneProfile& profile)
{
    const KorvaneProfileCondition condition = profile.status.condition();
    return condition == KorvaneProfileCondition::needsLogin || condition == KorvaneProfileCondition::issue;
}

bool profileSettling(const KorvaneProfile& profile)
{
    return profile.status.condition() == KorvaneProfileCondition::starting;
}

// The last error is tested untrimmed, and the ready count in startupStateFields() does the same;
// changing one alone would let a tunnel fall into two groups or into none.
bool tunnelFailing(const KorvaneTunnel& tunnel)
{
    return !tunnel.disabled && (tunnel.state == "error"_L1 || !tunnel.lastError.isEmpty());
}

// "blocked" is ruled out before the last error is looked at, so a blocked publication that carries
// an error does not raise attention.
bool publicationFailing(const KorvanePublication& publication)
{
    return !publication.disabled && publication.state != "blocked"_L1
        && (publication.state == "error"_L1 || !KorvaneText::trimmed(publication.lastError).isEmpty());
}

bool needsAttention(const QList<KorvaneProfile>& profiles, const QList<KorvaneTunnel>& tunnels,
                    const QList<KorvanePublication>& publications)
{
    return std::ranges::any_of(profiles, profileFailing) || std::ranges::any_of(tunnels, tunnelFailing)
        || std::ranges::any_of(publications, publicationFailing);
}

bool profilesSettling(const QList<KorvaneProfile>& profiles)
{
    return std::ranges::any_of(profiles, profileSettling);
}

KorvaneMenuBarIcon menuBarIcon(const KorvaneServiceState& service, const QList<KorvaneProfile>& profiles,
                               const QList<KorvaneTunnel>& tunnels, const QList<KorvanePublication>& publications)
{
    // Unless the service is online its state alone picks the icon, and the three lists are not
    // looked at.
    switch (service.kind()) {
    case KorvaneServiceState::Kind::starting:
        return KorvaneMenuBarIcon::busy;
    case KorvaneServiceState::Kind::offline:
        return KorvaneMenuBarIcon::idle;
    case KorvaneServiceState::Kind::error:
        return KorvaneMenuBarIcon::error;
    case KorvaneServiceState::Kind::online:
        break;
    }
    // Without profiles the icon is idle even if a tunnel or publication in the lists is failing,
    // so this test has to come before needsAttention().
    if (profiles.isEmpty())
        return KorvaneMenuBarIcon::idle;
    // Attention wins over settling.
    if (needsAttention(profiles, tunnels, publications))
        return KorvaneMenuBarIcon::attention;
    if (profilesSettling(profiles))
        return KorvaneMenuBarIcon::busy;
    return KorvaneMenuBarIcon::live;
}

// Asking for the icon keeps its ranking: with one profile starting and another needing a login,
// the icon is `attention` and does not pulse.
bool pulses(const KorvaneServiceState& service, const QList<KorvaneProfile>& profiles,
            const QList<KorvaneTunnel>& tunnels, const QList<KorvanePublication>& publications)
{
    return menuBarIcon(service, profiles, tunnels, publications) == KorvaneMenuBarIcon::busy;
}

QString startupStateFields(const QString& serviceWord, const QList<KorvaneProfile>& profiles,
                           const QList<KorvaneTunnel>& tunnels, const QList<KorvanePublication>& publications)
{
    const qsizetype profilesReady = std::ranges::count_if(profiles, [](const KorvaneProfile& p) { return p.status.ok; });
    const qsizetype profilesFailed = std::ranges::count_if(profiles, profileFailing);

    // Disabled, failed and ready exclude each other: the last two require an enabled tunnel, and
    // ready also requires "listening" with no last error. A listening tunnel with an error counts
    // as failed.
    const qsizetype tunnelsDisabled = std::ranges::count_if(tunnels, [](const KorvaneTunnel& t) { return t.disabled; });
    const qsizetype tunnelsFailed = std::ranges::count_if(tunnels, tunnelFailing);
    const qsizetype tunnelsReady = std::ranges::count_if(tunnels, [](const KorvaneTunnel& t) {
        return !t.disabled && t.state == "listening"_L1 && t.lastError.isEmpty();
    });

    const qsizetype publicationsDisabled
        = std::ranges::count_if(publications, [](const KorvanePublication& p) { return p.disabled; });
    const qsizetype publicationsFailed = std::ranges::count_if(publications, publicationFailing);
    // A publication that is both disabled and "blocked" counts as disabled, which keeps it from
    // being subtracted twice below.
    const qsizetype publicationsBlocked = std::ranges::count_if(
        publications, [](const KorvanePublication& p) { return !p.disabled && p.state == "blocked"_L1; });
    const qsizetype publicationsReady = std::ranges::count_if(publications, [](const KorvanePublication& p) {
        return !p.disabled && p.state == "listening"_L1 && KorvaneText::trimmed(p.lastError).isEmpty();
    });

    // A list keeps the fields in this order. The "starting" values are what the other groups leave
    // over: five tunnels with one disabled, one failed and two ready give tunnels_starting=1. They
    // stay at zero or above only while those groups do not overlap, so a new group must be
    // disjoint from the rest and subtracted too. An enabled item in an unrecognized state, with no
    // error, also lands there.
    const QList<std::pair<QLatin1StringView, qsizetype>> counts = {
        {"profiles_ready"_L1, profilesReady},
        {"profiles_starting"_L1, profiles.size() - profilesReady - profilesFailed},
        {"profiles_failed"_L1, profilesFailed},
        {"tunnels_ready"_L1, tunnelsReady},
        {"tunnels_starting"_L1, tunnels.size() - tunnelsDisabled - tunnelsFailed - tunnelsReady},
        {"tunnels_disabled"_L1, tunnelsDisabled},
        {"tunnels_failed"_L1, tunnelsFailed},
        {"publications_ready"_L1, publicationsReady},
        {"publications_starting"_L1,
         publications.size() - publicationsDisabled - publicationsBlocked - publicationsFailed - publicationsReady},
        {"publications_disabled"_L1, publicationsDisabled},
        {"publications_failed"_L1, publicationsFailed},
        {"publications_blocked"_L1, publicationsBlocked},
    };
    // Each pair brings its own leading space, so no separator is left at the end; zero counts are
    // written as well, giving the same set of keys each time.
    QString fields = u"service="_s + serviceWord;
    for (const auto& [key, count] : counts)
        fields += u' ' + key + u'=' + QString::number(count);
    return fields;
}

} // namespace KorvaneItemClassification
