/*
 * Draws a clickable text link by hand on top of QAbstractButton, which supplies the click, key and
 * focus handling. The size hint and the painting add up the same parts (inset, symbol, gap,
 * title), so a change to one must be made in the other or the title is cut. Clicks go from the
 * button's own signal to the URL opener.
 */
#include "KorvaneDocLink.h"

#include "KorvanePlainText.h"
#include "KorvaneSymbols.h"
#include "KorvaneUrlOpener.h"

#include <QPainter>

using namespace Qt::StringLiterals;

namespace {

constexpr int symbolGap = 5;
// Room around the symbol and title for the focus mark, which is laid inside the link's edges.
constexpr int textInset = KorvaneLook::focusMarkWidth + 1;
constexpr qreal docLinkSymbolPoints = 10; // the caption font's size

} // namespace

KorvaneLinkButton::KorvaneLinkButton(const QString& title, const QUrl& url, const QString& symbol, QWidget* parent)
    : QAbstractButton(parent), m_title(title), m_url(url), m_symbol(symbol)
{
    setFont(KorvaneLook::font(KorvaneLook::TextStyle::caption, QFont::Medium));
    // The button's text is set in an escaped form, so an ampersand in the title makes no shortcut
    // key; painting and measuring use the raw title.
    setText(KorvanePlainText::mnemonicSafe(title));
    setAccessibleName(title);
    KorvanePlainText::setToolTip(this, url.toString());
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the link, but a mouse click does not move the focus to it.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] { KorvaneUrlOpener::open(m_url); });
}

QSize KorvaneLinkButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(m_title);
    int height = metrics.height();
    if (!m_symbol.isEmpty()) {
        // Rounded up to whole pixels, as in painting: a symbol 13.3 pixels wide takes 14, and the
        // title starts 14 + 5 = 19 pixels after the inset.
        const int glyph = qCeil(KorvaneSymbols::glyphPixelSize(docLinkSymbolPoints));
        width += glyph + symbolGap;
        height = qMax(height, glyph);
    }
    return {width + 2 * textInset, height + 2 * textInset};
}

void KorvaneLinkButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The one colour serves symbol, title and focus mark. Being disabled is tested first, so it
    // wins over being pressed.
    QColor color = KorvaneLook::accentOrange();
    if (!isEnabled())
        color = KorvaneLook::withOpacity(color, 0.4);
    else if (isDown())
        color = color.darker(120);
    qreal x = textInset;
    if (!m_symbol.isEmpty()) {
        const qreal em = KorvaneSymbols::glyphPixelSize(docLinkSymbolPoints);
        // Rendered for the screen's pixel ratio, so the symbol stays sharp on a scaled display.
        const QPixmap glyph = KorvaneSymbols::pixmap(m_symbol, em, color, devicePixelRatioF());
        painter.drawPixmap(QPointF(x, (height() - em) / 2), glyph);
        x += qCeil(em) + symbolGap;
    }
    painter.setFont(font());
    painter.setPen(color);
    painter.drawText(QRectF(x, 0, width() - x - textInset, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     m_title);
    if (hasFocus()) {
        painter.setPen(QPen(KorvaneLook::withOpacity(color, 0.6), 1, Qt::DotLine));
        // A one-pixel outline drawn on the full rectangle would put its right and bottom edges
        // just outside the widget, hence one pixel less on both.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

KorvaneDocLink::KorvaneDocLink(const QString& title, const QUrl& url, QWidget* parent)
    : KorvaneLinkButton(title, url, u"book"_s, parent)
{
}

#include "moc_KorvaneDocLink.cpp"
