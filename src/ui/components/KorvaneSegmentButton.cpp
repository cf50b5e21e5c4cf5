/*
 * Paints the checked segment itself and leaves the unchecked one to QPushButton. The constructor
 * keeps the title twice: as button text for the style's drawing, and raw in m_title, which the
 * checked drawing elides and paints. The choice is made from isChecked() on each paint event, so
 * there is no cached look to keep in step.
 */
#include "KorvaneSegmentButton.h"

#include "KorvaneLook.h"
#include "KorvanePlainText.h"

#include <QPainter>

namespace {

constexpr qreal segmentRadius = 4;
constexpr int segmentPadding = 6;

} // namespace

KorvaneSegmentButton::KorvaneSegmentButton(const QString& title, QWidget* parent) : QPushButton(parent), m_title(title)
{
    KorvanePlainText::setButtonText(this, title);
    setAccessibleName(title);
    setCheckable(true);
    setAutoDefault(false);
    setDefault(false);
}

void KorvaneSegmentButton::paintEvent(QPaintEvent* event)
{
    if (!isChecked()) {
        QPushButton::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor ink = KorvaneLook::paintFilledButtonFace(painter, QRectF(rect()), segmentRadius,
        KorvaneLook::accentOrange(), isEnabled(), isDown(), 0.5, KorvaneLook::isDark(palette())).ink;

    const QFontMetrics metrics(font());
    // Elided to the width between the paddings: a segment 100 pixels wide leaves the title 88.
    // Below 12 pixels qMax gives 0 rather than a negative width.
    const QString shown = metrics.elidedText(m_title, Qt::ElideRight, qMax(0, width() - 2 * segmentPadding));
    painter.setFont(font());
    painter.setPen(ink);
    painter.drawText(QRectF(rect()).adjusted(segmentPadding, 0, -segmentPadding, 0), Qt::AlignCenter, shown);
    if (hasFocus()) {
        // The accent focus mark would vanish on the accent: a white ring inside the outline.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(KorvaneLook::withOpacity(Qt::white, 0.75), 1.5));
        painter.drawRoundedRect(box.adjusted(2, 2, -2, -2), segmentRadius - 1.5, segmentRadius - 1.5);
    }
}

#include "moc_KorvaneSegmentButton.cpp"
