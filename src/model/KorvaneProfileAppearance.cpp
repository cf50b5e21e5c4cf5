/*
 * Holds the fixed tables of profile icons and colours and turns a stored id into one that can be
 * drawn. The id sets are built from the tables, so a new row is accepted without a second list to
 * update. An id found in its set is kept; otherwise the display name picks the default, and rgb()
 * looks up the resulting colour id in the table. Tables and sets are created on first use and stay
 * unchanged afterwards.
 */
#include "KorvaneProfileAppearance.h"

using namespace Qt::StringLiterals;

namespace {

// Passes the id twice, which is what keeps systemImage equal to it in every row.
KorvaneProfileIconOption iconRow(const QString& id, const QString& title)
{
    return KorvaneProfileIconOption{id, title, id};
}

KorvaneProfileColorOption colorRow(const QString& id, const QString& title, KorvaneRgb rgb)
{
    return KorvaneProfileColorOption{id, title, rgb};
}

// Works for both row types, since it needs nothing but their `id`. A repeated id would collapse
// into one entry here, while rgb() would use the first row that has it.
template <typename Option>
QSet<QString> idsOf(const QList<Option>& options)
{
    QSet<QString> ids;
    for (const Option& option : options)
        ids.insert(option.id);
    return ids;
}

} // namespace

const QList<KorvaneProfileIconOption>& KorvaneProfileIconOption::options()
{
    // A local static is built on the first call, so code that runs during static initialisation
    // can use it too. Renaming an id makes profiles stored with the old one fall back to their
    // default icon.
    static const QList<KorvaneProfileIconOption> table{
        iconRow(u"briefcase.fill"_s, u"Work"_s),
        iconRow(u"building.2.fill"_s, u"Company"_s),
        iconRow(u"person.crop.circle.fill"_s, u"Personal"_s),
        iconRow(u"house.fill"_s, u"Home"_s),
        iconRow(u"laptopcomputer"_s, u"Laptop"_s),
        iconRow(u"desktopcomputer"_s, u"Desktop"_s),
        iconRow(u"server.rack"_s, u"Server"_s),
        iconRow(u"externaldrive.fill"_s, u"Storage"_s),
        iconRow(u"network"_s, u"Network"_s),
        iconRow(u"wifi"_s, u"Wi-Fi"_s),
        iconRow(u"antenna.radiowaves.left.and.right"_s, u"Signal"_s),
        iconRow(u"globe.americas.fill"_s, u"Global"_s),
        iconRow(u"cloud.fill"_s, u"Cloud"_s),
        iconRow(u"shield.fill"_s, u"Secure"_s),
        iconRow(u"lock.fill"_s, u"Locked"_s),
        iconRow(u"key.fill"_s, u"Access"_s),
        iconRow(u"bolt.fill"_s, u"Power"_s),
        iconRow(u"flame.fill"_s, u"Flame"_s),
        iconRow(u"leaf.fill"_s, u"Eco"_s),
        iconRow(u"star.fill"_s, u"Star"_s),
        iconRow(u"flag.fill"_s, u"Flag"_s),
        iconRow(u"gearshape.fill"_s, u"Settings"_s),
    };
    return table;
}

const QList<KorvaneProfileColorOption>& KorvaneProfileColorOption::options()
{
    // Apple's standard system colours in light appearance, so a profile looks the same here as
    // in the service's other clients.
    static const QList<KorvaneProfileColorOption> table{
        colorRow(u"red"_s, u"Red"_s, {255, 59, 48}),
        colorRow(u"orange"_s, u"Orange"_s, {255, 149, 0}),
        colorRow(u"yellow"_s, u"Yellow"_s, {255, 204, 0}),
        colorRow(u"green"_s, u"Green"_s, {40, 205, 65}),
        colorRow(u"mint"_s, u"Mint"_s, {0, 199, 190}),
        colorRow(u"teal"_s, u"Teal"_s, {89, 173, 196}),
        colorRow(u"cyan"_s, u"Cyan"_s, {85, 190, 240}),
        colorRow(u"blue"_s, u"Blue"_s, {0, 122, 255}),
        colorRow(u"indigo"_s, u"Indigo"_s, {88, 86, 214}),
        colorRow(u"purple"_s, u"Purple"_s, {175, 82, 222}),
        colorRow(u"pink"_s, u"Pink"_s, {255, 45, 85}),
        colorRow(u"brown"_s, u"Brown"_s, {162, 132, 94}),
        colorRow(u"gray"_s, u"Gray"_s, {142, 142, 147}),
    };
    return table;
}

namespace KorvaneProfileAppearance {

const QSet<QString>& iconIds()
{
    static const QSet<QString> ids = idsOf(KorvaneProfileIconOption::options());
    return ids;
}

const QSet<QString>& colorIds()
{
    // Built from the table once; the reference stays valid until the program ends.
    static const QSet<QString> ids = idsOf(KorvaneProfileColorOption::options());
    return ids;
}

bool isWorkName(const QString& displayName)
{
    // Matches anywhere in the name, not just whole words: "Network lab" counts as a work name. An
    // empty name does not, so it gets the company icon and teal.
    return displayName.contains(u"work"_s, Qt::CaseInsensitive);
}

QString defaultIcon(const QString& displayName)
{
    // Both ids must remain rows of the icon table, because resolvedIcon() returns the default
    // without checking it.
    return isWorkName(displayName) ? u"briefcase.fill"_s : u"building.2.fill"_s;
}

QString defaultColor(const QString& displayName)
{
    return isWorkName(displayName) ? u"green"_s : u"teal"_s;
}

QString resolvedIcon(const QString& icon, const QString& displayName)
{
    // The lookup is exact, case included: "wifi" is kept, but "WiFi" or an empty text gives the
    // default.
    return iconIds().contains(icon) ? icon : defaultIcon(displayName);
}

QString resolvedColor(const QString& color, const QString& displayName)
{
    return colorIds().contains(color) ? color : defaultColor(displayName);
}

KorvaneRgb rgb(const QString& colorId, const QString& displayName)
{
    // Resolving first means the search below looks for an id known to the table: "lime" with the
    // display name "Home lab" becomes "teal", which gives 89, 173, 196.
    const QString id = resolvedColor(colorId, displayName);
    for (const KorvaneProfileColorOption& option : KorvaneProfileColorOption::options()) {
        if (option.id == id)
            return option.color;
    }
    // Not reached: both defaults are rows of the table.
    return {};
}

} // namespace KorvaneProfileAppearance
