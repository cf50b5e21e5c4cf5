/*
 * Draws a sidebar button entirely by itself and leaves clicks, focus and the title text to
 * QAbstractButton. The setters store a state and ask for a repaint, and paintEvent() derives
 * everything visible from that state and the palette. sizeHint() and paintEvent() use the same
 * horizontal measures (10 margin, 22 symbol, 8 gap, 10 margin), so a change to one must be made in
 * the other.
 */
#include "KorvaneSidebarButton.h"

#include "KorvaneLook.h"
#include "KorvaneSymbols.h"

#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

// One entry of the settings window's sidebar: a symbol and a title, or the symbol alone in the
// compact sidebar of a narrow window.

KorvaneSidebarButton::KorvaneSidebarButton(const QString& title, const QString& systemImage, QWidget* parent)
    : QAbstractButton(parent), m_systemImage(systemImage)
{
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the button but a click does not give it focus, so clicking does not bring up the
    // focus outline.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void KorvaneSidebarButton::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    // Selection is separate from the button's checked state, and a click does not alter it here.
    m_selected = selected;
    update();
}

void KorvaneSidebarButton::setCompact(bool compact)
{
    if (m_compact == compact)
        return;
    m_compact = compact;
    setToolTip(compact ? text() : QString());
    // The size hint is also the minimum size, so the layout has to ask for it again: 42 pixels
    // wide when compact.
    updateGeometry();
    update();
}

QSize KorvaneSidebarButton::sizeHint() const
{
    if (m_compact)
        return {10 + 22 + 10, 32};
    // Measured in the heavier font of the selected state, so selecting an entry does not change
    // its hint. A title 80 pixels wide gives 10 + 22 + 8 + 80 + 10 = 130.
    const QFontMetrics metrics(KorvaneLook::font(13, QFont::DemiBold));
    return {10 + 22 + 8 + metrics.horizontalAdvance(text()) + 10, 32};
}

void KorvaneSidebarButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const KorvaneLook::Colors colors = KorvaneLook::colors(palette());
    const QColor ink = m_selected ? QColor(Qt::white) : colors.primary;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    if (m_selected)
        painter.fillPath(shape, colors.accent);
    else if (underMouse() || isDown())
        painter.fillPath(shape, KorvaneLook::withOpacity(colors.primary, 0.06));
    if (hasFocus()) {
        painter.setPen(QPen(colors.accent, 1.5));
        painter.drawPath(shape);
    }
    const QRect symbolBox(10, 0, 22, height());
    const QPixmap symbol = KorvaneSymbols::pixmap(m_systemImage, KorvaneSymbols::glyphPixelSize(13), ink,
                                                  devicePixelRatioF());
    if (!symbol.isNull()) {
        // The size is in logical pixels, matching the painter's coordinates at any scale. The
        // box's integer centre is x = 20, so a symbol 16 wide starts at 20 - 8 + 0.5 = 12.5.
        const QSizeF size = symbol.deviceIndependentSize();
        painter.drawPixmap(QPointF(symbolBox.center().x() - size.width() / 2 + 0.5,
                                   symbolBox.center().y() - size.height() / 2 + 0.5),
                           symbol);
    }
    painter.setFont(KorvaneLook::font(13, m_selected ? QFont::DemiBold : QFont::Normal));
    painter.setPen(ink);
    if (m_compact)
        return;
    // A button 200 wide leaves 200 - 40 - 10 = 150 pixels; a longer title is cut with an ellipsis,
    // measured in the font set above.
    const QRect textBox(10 + 22 + 8, 0, width() - (10 + 22 + 8) - 10, height());
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(text(), Qt::ElideRight, textBox.width()));
}

#include "moc_KorvaneSidebarButton.cpp"
