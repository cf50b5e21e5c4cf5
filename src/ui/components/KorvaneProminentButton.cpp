/*
 * Draws the whole face of a push button by hand, while QPushButton keeps handling clicks, focus
 * and the pressed state. The setters store what to show and ask for a repaint, and for a new
 * layout too where the size can change. The size hint and the painting work from the same padding
 * and symbol measures, so a button given its hinted width shows its title whole; a narrower one
 * elides it.
 */
#include "KorvaneProminentButton.h"

#include "KorvaneLook.h"
#include "KorvanePlainText.h"
#include "KorvaneSymbols.h"

#include <QPainter>

namespace {

constexpr int horizontalPadding = 8;
constexpr int largeHorizontalPadding = 14;
constexpr int buttonHeight = 22;
constexpr int largeButtonHeight = 28;
constexpr int symbolGap = 4;
constexpr qreal prominentSymbolPoints = 11;

} // namespace

KorvaneProminentButton::KorvaneProminentButton(const QString& title, QWidget* parent) : QPushButton(parent)
{
    setFont(KorvaneLook::font(KorvaneLook::TextStyle::subheadline, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setLabel(title);
}

void KorvaneProminentButton::setLabel(const QString& title, const QString& symbol)
{
    m_title = title;
    m_symbol = symbol;
    // The base class reads "&" as a mnemonic, so it gets the doubled form; painting, measuring and
    // screen readers use the title as given.
    setText(KorvanePlainText::mnemonicSafe(title));
    setAccessibleName(title);
    updateGeometry();
    update();
}

void KorvaneProminentButton::setDestructive(bool destructive)
{
    if (m_destructive == destructive)
        return;
    m_destructive = destructive;
    // The colour has no part in the size hint, so a repaint is enough.
    update();
}

void KorvaneProminentButton::setLarge(bool large)
{
    if (m_large == large)
        return;
    m_large = large;
    setFont(large ? KorvaneLook::font(KorvaneLook::TextStyle::body, QFont::Medium)
                  : KorvaneLook::font(KorvaneLook::TextStyle::subheadline, QFont::Medium));
    updateGeometry();
    update();
}

QSize KorvaneProminentButton::sizeHint() const
{
    // A small button with a 60 pixel title and no symbol asks for 60 + 2 * 8 + 2 = 78 pixels.
    const int padding = m_large ? largeHorizontalPadding : horizontalPadding;
    // Two pixels of slack: text drawn at a higher pixel ratio can be a fraction wider.
    int width = fontMetrics().horizontalAdvance(m_title) + 2 * padding + 2;
    if (!m_symbol.isEmpty())
        width += qCeil(KorvaneSymbols::glyphPixelSize(prominentSymbolPoints)) + symbolGap;
    return {width, m_large ? largeButtonHeight : buttonHeight};
}

void KorvaneProminentButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const KorvaneLook::Colors colors = KorvaneLook::colors(palette());
    const auto [fill, ink] = KorvaneLook::paintFilledButtonFace(painter, QRectF(rect()), 5,
        m_destructive ? colors.red : KorvaneLook::accentOrange(), isEnabled(), isDown(), 0.45, colors.dark);

    const QFontMetrics metrics(font());
    const qreal em = KorvaneSymbols::glyphPixelSize(prominentSymbolPoints);
    const qreal symbolWidth = m_symbol.isEmpty() ? 0 : qCeil(em) + symbolGap;
    const int padding = m_large ? largeHorizontalPadding : horizontalPadding;
    const int available = width() - 2 * padding - int(symbolWidth);
    const QString shown = metrics.elidedText(m_title, Qt::ElideRight, qMax(0, available));
    const qreal contentWidth = symbolWidth + metrics.horizontalAdvance(shown);
    // Symbol and title are centred as one group: 60 pixels of content in a 100 pixel button start
    // at 20. The padding is the lower limit.
    qreal x = qMax<qreal>(padding, (width() - contentWidth) / 2);
    if (!m_symbol.isEmpty()) {
        painter.drawPixmap(QPointF(x, (height() - em) / 2),
                           KorvaneSymbols::pixmap(m_symbol, em, ink, devicePixelRatioF()));
        x += symbolWidth;
    }
    painter.setFont(font());
    painter.setPen(ink);
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        // The ring's path lies 1.5 pixels inside the edge, so its 2 pixel pen covers 0.5 to 2.5
        // and is not clipped.
        painter.setPen(QPen(KorvaneLook::withOpacity(fill, 0.5), 2));
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 4, 4);
    }
}

#include "moc_KorvaneProminentButton.cpp"
