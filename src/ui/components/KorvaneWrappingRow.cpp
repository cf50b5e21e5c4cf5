/*
 * Lays out at most two items, beside each other or stacked, depending on the width it is given.
 * sideBySide() makes that choice for both heightForWidth() and setGeometry(), and trailWidth() and
 * heightAt() give both the same measures, so the height asked for matches the placement made. The
 * layout owns its two items but not the widgets inside them. Changing a part or the width function
 * invalidates the layout, so it is measured again.
 */
#include "KorvaneWrappingRow.h"

#include <QWidget>

#include <algorithm>
#include <utility>

namespace {
// Between the lead and the controls under it.
constexpr int stackedGap = 8;
} // namespace

KorvaneWrappingRow::KorvaneWrappingRow(QWidget* parent) : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
}

// Deleting a widget item leaves its widget alone; the widget goes with its parent.
KorvaneWrappingRow::~KorvaneWrappingRow()
{
    delete m_lead;
    delete m_trail;
}

// Takes ownership of the item and deletes the one before it. A null item leaves the row without a
// lead, and the trail then gets the whole row.
void KorvaneWrappingRow::setLead(QLayoutItem* lead)
{
    delete m_lead;
    m_lead = lead;
    if (QLayout* layout = lead ? lead->layout() : nullptr)
        addChildLayout(layout);
    else if (QWidget* widget = lead ? lead->widget() : nullptr)
        addChildWidget(widget);
    invalidate();
}

void KorvaneWrappingRow::setTrail(QWidget* trail, Qt::Alignment trailAlignment)
{
    addChildWidget(trail);
    delete m_trail;
    m_trail = new QWidgetItem(trail);
    m_trailAlignment = trailAlignment;
    invalidate();
}

// An empty function brings back the plain minimum. Nothing here notices when the function's answer
// changes; the new value counts from the next measuring.
void KorvaneWrappingRow::setLeadWidthBeside(std::function<int()> width)
{
    m_leadWidthBeside = std::move(width);
    invalidate();
}

// Needs a lead: the callers check for one first. With a minimum of 120, a function answering 200
// gives 200, and one answering 80 still gives 120.
int KorvaneWrappingRow::leadWidthBeside() const
{
    const int minimum = m_lead->minimumSize().width();
    return m_leadWidthBeside ? std::max(minimum, m_leadWidthBeside()) : minimum;
}

// The general QLayout way in: the first item becomes the lead, the second the trail. The layout
// owns what it is handed, so a third item, which has no place, is deleted.
void KorvaneWrappingRow::addItem(QLayoutItem* item)
{
    if (!m_lead)
        setLead(item);
    else if (!m_trail)
        m_trail = item;
    else
        delete item;
    invalidate();
}

// Indexes count only the parts that are there: without a lead, the trail is item 0.
QLayoutItem* KorvaneWrappingRow::itemAt(int index) const
{
    QLayoutItem* items[] = {m_lead, m_trail};
    int at = 0;
    for (QLayoutItem* item : items) {
        if (item && at++ == index)
            return item;
    }
    return nullptr;
}

QLayoutItem* KorvaneWrappingRow::takeAt(int index)
{
    QLayoutItem* item = itemAt(index);
    // For an index out of range the item is null and can only match a part that is already null,
    // so nothing is lost. Otherwise the caller now owns the item.
    if (item == m_lead)
        m_lead = nullptr;
    else if (item == m_trail)
        m_trail = nullptr;
    invalidate();
    return item;
}

int KorvaneWrappingRow::count() const
{
    return (m_lead ? 1 : 0) + (m_trail ? 1 : 0);
}

QSize KorvaneWrappingRow::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const QSize lead = m_lead ? m_lead->sizeHint() : QSize();
    // A default QSize is -1 by -1 and so not valid: it earns no gap, and the maximums below keep
    // it out of the sums. A lead of 200 by 30 and a trail of 80 by 24 with spacing 8 give 288 by
    // 30.
    const QSize trail = m_trail && !m_trail->isEmpty() ? m_trail->sizeHint() : QSize();
    const int gap = lead.isValid() && trail.isValid() ? spacing() : 0;
    return QSize(std::max(lead.width(), 0) + gap + std::max(trail.width(), 0),
                 std::max({lead.height(), trail.height(), 0}))
        .grownBy(margins);
}

QSize KorvaneWrappingRow::minimumSize() const
{
    const QMargins margins = contentsMargins();
    const QSize lead = m_lead ? m_lead->minimumSize() : QSize(0, 0);
    const QSize trail = m_trail && !m_trail->isEmpty() ? m_trail->minimumSize() : QSize(0, 0);
    // The wider part alone sets the minimum width, since the row can stack: minimums of 120 and 80
    // give 120, not their sum. A sum here would keep the row from ever getting narrow enough to
    // wrap.
    return QSize(std::max(lead.width(), trail.width()), std::max(lead.height(), trail.height())).grownBy(margins);
}

bool KorvaneWrappingRow::sideBySide(int width) const
{
    if (!m_lead || !m_trail || m_trail->isEmpty())
        return true;
    // Takes the outer width and removes the margins itself, whereas trailWidth() expects them
    // already removed. With a lead of 120, spacing 8 and a trail minimum of 80, an inner width of
    // 208 stands side by side and 207 stacks.
    const QMargins margins = contentsMargins();
    return width - margins.left() - margins.right()
        >= leadWidthBeside() + spacing() + m_trail->minimumSize().width();
}

int KorvaneWrappingRow::heightAt(const QLayoutItem* item, int width)
{
    return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
}

int KorvaneWrappingRow::trailWidth(int width) const
{
    // In an inner width of 300 with spacing 8 and a lead of 120, the room is 172: a trail
    // preferring 200 gets 172, one preferring 100 gets 100. The upper bound is raised to the
    // minimum because std::clamp needs its bounds in order.
    const int room = width - spacing() - leadWidthBeside();
    return std::clamp(m_trail->sizeHint().width(), m_trail->minimumSize().width(),
                      std::max(room, m_trail->minimumSize().width()));
}

// The branches follow those of setGeometry(); a case changed in one must be changed in the other,
// or the parts get cut or leave a hole.
int KorvaneWrappingRow::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int inner = width - margins.left() - margins.right();
    const bool trailShown = m_trail && !m_trail->isEmpty();
    int height = 0;
    if (!m_lead)
        height = trailShown ? m_trail->sizeHint().height() : 0;
    else if (!trailShown)
        height = heightAt(m_lead, inner);
    else if (sideBySide(width)) {
        const int trail = trailWidth(inner);
        height = std::max(heightAt(m_lead, inner - spacing() - trail), heightAt(m_trail, trail));
    } else
        height = heightAt(m_lead, inner) + stackedGap + heightAt(m_trail, inner);
    return height + margins.top() + margins.bottom();
}

void KorvaneWrappingRow::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const bool trailShown = m_trail && !m_trail->isEmpty();
    if (!m_lead) {
        if (trailShown)
            m_trail->setGeometry(inner);
        return;
    }
    if (!trailShown) {
        m_lead->setGeometry(inner);
        return;
    }
    const bool rtl = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
    if (sideBySide(rect.width())) {
        const int trail = trailWidth(inner.width());
        QRect leadRect(inner.left(), inner.top(), inner.width() - spacing() - trail, inner.height());
        int trailHeight = inner.height();
        // Without a vertical alignment the trail fills the row's height; with one it keeps its own
        // height, never more than the row's.
        if (m_trailAlignment & (Qt::AlignTop | Qt::AlignBottom | Qt::AlignVCenter))
            trailHeight = std::min(heightAt(m_trail, trail), inner.height());
        int trailTop = inner.top();
        // QRect::bottom() is the last row inside the rectangle, hence the 1. For a trail 24 high
        // in a row 40 high, bottom gives an offset of 16 and centre gives 8.
        if (m_trailAlignment & Qt::AlignBottom)
            trailTop = inner.bottom() + 1 - trailHeight;
        else if (m_trailAlignment & Qt::AlignVCenter)
            trailTop = inner.top() + (inner.height() - trailHeight) / 2;
        QRect trailRect(inner.right() + 1 - trail, trailTop, trail, trailHeight);
        // Mirrors the places and keeps the widths. In 300 with a trail of 100 and spacing 8, the
        // lead moves from 0–191 to 108–299 and the trail from 200–299 to 0–99.
        if (rtl) {
            leadRect.moveRight(inner.right());
            trailRect.moveLeft(inner.left());
        }
        m_lead->setGeometry(leadRect);
        m_trail->setGeometry(trailRect);
        return;
    }
    // Stacked parts both span the row, so the reading direction changes nothing here. A lead 40
    // high puts the trail 48 below the top.
    const int leadHeight = heightAt(m_lead, inner.width());
    m_lead->setGeometry(QRect(inner.left(), inner.top(), inner.width(), leadHeight));
    m_trail->setGeometry(
        QRect(inner.left(), inner.top() + leadHeight + stackedGap, inner.width(), heightAt(m_trail, inner.width())));
}
