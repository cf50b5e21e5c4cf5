/*
 * Sorts a profile list or drops its repeated names, working on a new list in both cases. The work
 * test supplies the sort's first key, the display name its second.
 */
#include "KorvaneProfileOrder.h"

#include <QCollator>
#include <QLocale>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

bool korvaneIsWorkProfile(const KorvaneProfile& profile)
{
    // A plain substring test, so a profile named "network" counts as work too.
    return profile.name.contains("work"_L1, Qt::CaseInsensitive)
        || profile.displayName.contains("work"_L1, Qt::CaseInsensitive);
}

QList<KorvaneProfile> korvaneMockupOrder(const QList<KorvaneProfile>& profiles)
{
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);

    QList<KorvaneProfile> ordered = profiles;
    std::ranges::stable_sort(ordered, [&collator](const KorvaneProfile& a, const KorvaneProfile& b) {
        const bool aWork = korvaneIsWorkProfile(a);
        const bool bWork = korvaneIsWorkProfile(b);
        // Only two profiles of the same group reach the collator: "Zeta work" comes before
        // "Alpha".
        if (aWork != bWork)
            return aWork;
        return collator.compare(a.displayName, b.displayName) < 0;
    });
    return ordered;
}

QList<KorvaneProfile> korvaneFirstOfEachName(const QList<KorvaneProfile>& profiles)
{
    QList<KorvaneProfile> first;
    QSet<QString> names;
    for (const KorvaneProfile& profile : profiles) {
        // Names are compared exactly here, so "Home" and "home" both stay.
        if (!names.contains(profile.name)) {
            names.insert(profile.name);
            first.append(profile);
        }
    }
    return first;
}
