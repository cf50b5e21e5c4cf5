#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QtGlobal>

// A plain sRGB colour. The model has no GUI dependency; the UI turns this into a QColor.
struct KorvaneRgb {
    quint8 red = 0;
    quint8 green = 0;
    quint8 blue = 0;

    bool operator==(const KorvaneRgb&) const = default;
};

// One icon a profile may show. The id is stored by the service ("Icon"), so the identifiers are
// the symbol names the service and other clients know; `systemImage` always equals `id`.
struct KorvaneProfileIconOption {
    QString id;
    QString title;
    QString systemImage;

    bool operator==(const KorvaneProfileIconOption&) const = default;

    // The 22 icons, in the order the icon picker shows them.
    static const QList<KorvaneProfileIconOption>& options();
};

// One accent colour a profile may show. The id is stored by the service ("Color").
struct KorvaneProfileColorOption {
    QString id;
    QString title;
    KorvaneRgb color;

    bool operator==(const KorvaneProfileColorOption&) const = default;

    // The 13 colours, in the order the colour picker shows them.
    static const QList<KorvaneProfileColorOption>& options();
};

// The rule that gives every profile a usable icon and colour: a stored value outside the tables
// is replaced by a default that depends on whether the display name is a "work" name.
namespace KorvaneProfileAppearance {

// The id columns of the two tables.
const QSet<QString>& iconIds();
const QSet<QString>& colorIds();

// True when the display name contains "work" in any letter case ("Homework", "Networking").
bool isWorkName(const QString& displayName);

// "briefcase.fill" for a work name, else "building.2.fill".
QString defaultIcon(const QString& displayName);
// "green" for a work name, else "teal".
QString defaultColor(const QString& displayName);

// The icon (or colour) when it is exactly one of the table's ids, else the default for the
// display name. Icon and colour are judged separately.
QString resolvedIcon(const QString& icon, const QString& displayName);
QString resolvedColor(const QString& color, const QString& displayName);

// The colour of the row with this id; the default colour's row when the id names no row.
KorvaneRgb rgb(const QString& colorId, const QString& displayName);

} // namespace KorvaneProfileAppearance
