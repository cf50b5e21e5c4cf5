/*
 * Draws a tool button whose symbol takes its colour from the current palette, may carry a title
 * that gives way when room is short, and can turn while work is running. Symbol, tint, palette and
 * enabled state all end in refreshIcon(), which sets the icon again. The width rules belong
 * together: setTitleElideMode() lets a layout shrink the button, minimumSizeHint() says how far,
 * and shownTitle() fits the text into what is left when painting. The spin animation only writes
 * m_rotation and asks for a repaint; paintEvent() does the turning.
 */
#include "KorvanePublicationSymbolButton.h"

#include "KorvanePlainText.h"
#include "KorvaneSymbols.h"

#include <QEvent>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QVariantAnimation>

KorvanePublicationSymbolButton::KorvanePublicationSymbolButton(const QString& symbol, KorvaneLook::Tint tint,
                                                               QWidget* parent)
    : QToolButton(parent), m_symbol(symbol), m_tint(tint)
{
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the button, but a click does not move the focus to it.
    setFocusPolicy(Qt::TabFocus);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIconSize(QSize(16, 16));
    refreshIcon();
}

void KorvanePublicationSymbolButton::setSymbol(const QString& symbol)
{
    if (m_symbol == symbol)
        return;
    m_symbol = symbol;
    refreshIcon();
}

void KorvanePublicationSymbolButton::setTint(KorvaneLook::Tint tint)
{
    if (m_tint == tint)
        return;
    m_tint = tint;
    refreshIcon();
}

void KorvanePublicationSymbolButton::setTitle(const QString& title)
{
    // The second test looks at what the button really shows, so a text that became empty or filled
    // by another way is set again.
    if (m_title == title && !text().isEmpty() == !title.isEmpty())
        return;
    m_title = title;
    KorvanePlainText::setButtonText(this, title);
    setToolButtonStyle(title.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
}

void KorvanePublicationSymbolButton::setBordered(bool bordered)
{
    setAutoRaise(!bordered);
}

void KorvanePublicationSymbolButton::setTitleElideMode(Qt::TextElideMode mode)
{
    m_titleElide = mode;
    QSizePolicy policy = sizePolicy();
    // Maximum lets a layout go below sizeHint(), down to minimumSizeHint(), but not above it;
    // Fixed holds the full width.
    policy.setHorizontalPolicy(mode == Qt::ElideNone ? QSizePolicy::Fixed : QSizePolicy::Maximum);
    setSizePolicy(policy);
    updateGeometry();
}

QSize KorvanePublicationSymbolButton::minimumSizeHint() const
{
    const QSize whole = sizeHint();
    if (m_titleElide == Qt::ElideNone || text().isEmpty())
        return whole;
    // The symbol, the frame, and about a dozen characters of the title.
    const QFontMetrics metrics(font());
    const int titleWidth = metrics.horizontalAdvance(text());
    // With a whole width of 230, a 200 px title and 8 px digits, the title may shrink to 96 and
    // the hint is 230 - 200 + 96 = 126. A 60 px title is already below 96 and keeps its full
    // width.
    const int shortest = metrics.horizontalAdvance(u'0') * 12;
    return {whole.width() - titleWidth + std::min(titleWidth, shortest), whole.height()};
}

QString KorvanePublicationSymbolButton::shownTitle() const
{
    const QString title = text();
    // With a hint of 230 and a real width of 180, 50 px are missing, so a 200 px title is cut to
    // fit 150.
    const int missing = sizeHint().width() - width();
    if (m_titleElide == Qt::ElideNone || title.isEmpty() || missing <= 0)
        return title;
    const QFontMetrics metrics(font());
    return metrics.elidedText(title, m_titleElide, metrics.horizontalAdvance(title) - missing);
}

void KorvanePublicationSymbolButton::setSpinning(bool spinning)
{
    if (m_spinning == spinning)
        return;
    m_spinning = spinning;
    if (spinning) {
        if (!m_spin) {
            m_spin = new QVariantAnimation(this);
            m_spin->setStartValue(0.0);
            m_spin->setEndValue(360.0);
            m_spin->setDuration(700);
            m_spin->setLoopCount(-1);
            connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
                m_rotation = value.toReal();
                update();
            });
        }
        m_spin->start();
    } else {
        if (m_spin)
            m_spin->stop();
        // Stopping the animation leaves the last angle behind. Zero puts the symbol upright and
        // sends paintEvent() back to its plain path.
        m_rotation = 0;
        update();
    }
}

void KorvanePublicationSymbolButton::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    // The icon was made for the old palette, so it has to be made again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange)
        refreshIcon();
}

void KorvanePublicationSymbolButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    const QString title = shownTitle();
    option.text = title;
    // The windows' focus mark shows the focus; the style's own focus frame would be a second one
    // under it.
    option.state &= ~QStyle::State_HasFocus;
    if (m_rotation == 0) {
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
        return;
    }
    // The frame and title as usual, the symbol drawn turned about its centre.
    const QIcon symbol = option.icon;
    option.icon = QIcon();
    option.toolButtonStyle = Qt::ToolButtonTextOnly;
    option.text.clear();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
    const QSize size = iconSize();
    const QPixmap glyph = symbol.pixmap(size, devicePixelRatioF(), isEnabled() ? QIcon::Normal : QIcon::Disabled);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF centre = title.isEmpty() ? QRectF(rect()).center()
                                           : QPointF(option.rect.left() + 4 + size.width() / 2.0, rect().center().y());
    // With the origin at the symbol's centre, rotate() turns it in place; a 16 px symbol is then
    // drawn from (-8, -8).
    painter.translate(centre);
    painter.rotate(m_rotation);
    painter.drawPixmap(QPointF(-size.width() / 2.0, -size.height() / 2.0), glyph);
}

void KorvanePublicationSymbolButton::refreshIcon()
{
    setIcon(KorvaneSymbols::icon(m_symbol, m_tint.resolve(KorvaneLook::colors(palette()))));
}

#include "moc_KorvanePublicationSymbolButton.cpp"
