/*
 * Draws one glyph centred in a widget of fixed size and caches nothing: each paint resolves the
 * tint against the current palette and fetches a pixmap for the current device pixel ratio. The
 * setters ask for a repaint only when their value differs. Palette and enabled changes ask for one
 * too, because glyphColor() depends on both.
 */
#include "KorvaneSymbolView.h"

#include "KorvaneSymbols.h"

#include <QEvent>
#include <QPainter>

KorvaneSymbolView::KorvaneSymbolView(const QString& symbol, qreal pointSize, KorvaneLook::Tint tint, QSize frame,
                                     QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_pointSize(pointSize), m_tint(tint), m_frame(frame)
{
    setFixedSize(frame);
    setAttribute(Qt::WA_TranslucentBackground);
}

void KorvaneSymbolView::setSymbol(const QString& symbol)
{
    if (m_symbol == symbol)
        return;
    m_symbol = symbol;
    update();
}

void KorvaneSymbolView::setTint(KorvaneLook::Tint tint)
{
    if (m_tint == tint)
        return;
    m_tint = tint;
    update();
}

QColor KorvaneSymbolView::glyphColor() const
{
    QColor color = m_tint.resolve(KorvaneLook::colors(palette()));
    if (!isEnabled())
        color = KorvaneLook::withOpacity(color, 0.4);
    return color;
}

void KorvaneSymbolView::paintEvent(QPaintEvent*)
{
    const qreal em = KorvaneSymbols::glyphPixelSize(m_pointSize);
    const QPixmap glyph = KorvaneSymbols::pixmap(m_symbol, em, glyphColor(), devicePixelRatioF());
    if (glyph.isNull())
        return;
    QPainter painter(this);
    const QSizeF size = glyph.deviceIndependentSize();
    // In a frame 24 wide, a glyph 16 wide starts at (24 - 16) / 2 = 4.
    painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), glyph);
}

void KorvaneSymbolView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange)
        update();
}

#include "moc_KorvaneSymbolView.cpp"
