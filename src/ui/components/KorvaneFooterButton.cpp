/*
 * Paints a symbol and a title as one centred group, shortening the title when the button is
 * narrower than its hint. The size hint asks for the full title and the minimum for the symbol
 * alone; painting has to cope with every width between them. Colour, focus ring and text are all
 * drawn here, while clicks and keys come from QAbstractButton.
 */
#include "KorvaneFooterButton.h"

#include "KorvaneLook.h"
#include "KorvanePlainText.h"
#include "KorvaneSymbols.h"

#include <QPainter>

namespace {

constexpr int padding = 6;
constexpr int gap = 6;
constexpr int leastHeight = 30;
constexpr qreal footerSymbolPoints = 15;

} // namespace

KorvaneFooterButton::KorvaneFooterButton(const QString& title, const QString& systemImage, QWidget* parent)
    : QAbstractButton(parent), m_title(title), m_systemImage(systemImage)
{
    setFont(KorvaneLook::font(KorvaneLook::TextStyle::caption2));
    setText(KorvanePlainText::mnemonicSafe(title));
    KorvanePlainText::setToolTip(this, title);
    setAccessibleName(title);
    setFocusPolicy(Qt::TabFocus);
    // The width may shrink below the hint, down to the minimum, which is what brings the shortened
    // title into use; the height stays at the hint.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize KorvaneFooterButton::sizeHint() const
{
    const int glyph = qCeil(KorvaneSymbols::glyphPixelSize(footerSymbolPoints));
    const QFontMetrics metrics(font());
    // Two pixels of slack: text drawn at a higher pixel ratio can be a fraction wider.
    const int width = padding + glyph + gap + metrics.horizontalAdvance(m_title) + padding + 2;
    return {width, qMax(leastHeight, qMax(glyph, metrics.height()))};
}

QSize KorvaneFooterButton::minimumSizeHint() const
{
    // Leaves out both the gap and the title: in a tight row the symbol stays whole and the title
    // is given up first.
    const int glyph = qCeil(KorvaneSymbols::glyphPixelSize(footerSymbolPoints));
    return {padding + glyph + padding, sizeHint().height()};
}

void KorvaneFooterButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto look = KorvaneLook::colors(palette());
    QColor color = look.secondary;
    if (!isEnabled())
        color = KorvaneLook::withOpacity(color, 0.45);
    else if (isDown())
        color = KorvaneLook::withOpacity(color, 0.6);

    const qreal em = KorvaneSymbols::glyphPixelSize(footerSymbolPoints);
    const QPixmap glyph = KorvaneSymbols::pixmap(m_systemImage, em, color, devicePixelRatioF());
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(m_title);
    // Can be negative: at the minimum width of 12 plus the symbol, it comes to -6. The uses below
    // therefore raise it to zero.
    const int available = width() - 2 * padding - qCeil(em) - gap;
    // A title exactly as wide as the room fits (elidedText() measures a little wider).
    const QString shown =
        textWidth <= available ? m_title : metrics.elidedText(m_title, Qt::ElideRight, qMax(0, available));
    // A shortened title counts as filling all the room, so the group then starts exactly at the
    // padding.
    const qreal contentWidth = qCeil(em) + gap + qMin(textWidth, qMax(0, available));
    // The lower bound matters at the narrowest: at the minimum width the centred position would be
    // 3, and the padding of 6 is used instead.
    qreal x = qMax<qreal>(padding, (width() - contentWidth) / 2);
    painter.drawPixmap(QPointF(x, (height() - em) / 2), glyph);
    x += qCeil(em) + gap;
    painter.setFont(font());
    painter.setPen(color);
    painter.drawText(QRectF(x, 0, width() - x - padding + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    if (hasFocus()) {
        painter.setPen(QPen(KorvaneLook::accentOrange(), 1));
        painter.setBrush(Qt::NoBrush);
        // The half-pixel inset centres the one-pixel pen on whole pixels, which keeps the
        // antialiased ring crisp and inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
}

#include "moc_KorvaneFooterButton.cpp"
