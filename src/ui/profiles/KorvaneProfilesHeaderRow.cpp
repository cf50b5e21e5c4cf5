/*
 * Lays out five caption labels at fixed widths in one row. The constructor names each label by its
 * column index, and setNarrow() finds the labels again by that same name, so the two name patterns
 * must stay alike.
 */
#include "KorvaneProfilesHeaderRow.h"

#include "KorvaneLabel.h"

#include <QHBoxLayout>

#include <array>
#include <cstddef>

using namespace Qt::StringLiterals;

KorvaneProfilesHeaderRow::KorvaneProfilesHeaderRow(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"profilesHeaderRow"_s);
    setFixedHeight(rowHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(KorvaneProfileColumns::margin, 0, KorvaneProfileColumns::margin, 0);
    row->setSpacing(KorvaneProfileColumns::spacing);
    const std::array<QString, 5> titles{tr("PROFILE"), tr("TAILNET SUFFIX"), tr("BACKEND"), tr("ROUTER HOSTNAME"),
                                        tr("STATUS")};
    for (std::size_t column = 0; column < titles.size(); ++column) {
        auto* title = new KorvaneLabel(titles[column], KorvaneLook::TextStyle::caption, KorvaneLook::Role::secondary,
                                       QFont::DemiBold, this);
        title->setObjectName(u"profilesHeaderRow.column%1"_s.arg(column));
        title->setFixedWidth(KorvaneProfileColumns::widths[column]);
        title->setElideMode(Qt::ElideRight);
        const bool last = column + 1 == titles.size();
        title->setAlignment((last ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        row->addWidget(title, 0, Qt::AlignVCenter);
    }
    // The stretch takes the width left over, so the columns stay packed at the left.
    row->addStretch(1);
}

void KorvaneProfilesHeaderRow::setNarrow(bool narrow)
{
    for (std::size_t column = 0; column < KorvaneProfileColumns::widths.size(); ++column) {
        auto* title = findChild<KorvaneLabel*>(u"profilesHeaderRow.column%1"_s.arg(column), Qt::FindDirectChildrenOnly);
        if (!title)
            continue;
        const int width = narrow ? KorvaneProfileColumns::narrowWidths[column] : KorvaneProfileColumns::widths[column];
        // A width of 0 hides the label, which keeps its old width. A hidden label takes no gap in
        // the layout either: 190 + 140 + 76, two gaps of 14 and two margins of 14 make 462.
        if (width > 0)
            title->setFixedWidth(width);
        title->setVisible(width > 0);
    }
}

#include "moc_KorvaneProfilesHeaderRow.cpp"
