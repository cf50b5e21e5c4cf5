/*
 * Keeps the whole text in m_text and gives QLabel only what is to be shown, so the shortened form
 * can be derived again when the text, elide mode, font or width changes. applyText() does that
 * step, and applyColor() likewise writes the resolved tint into the label's own palette. The
 * preferred width of an eliding label comes from the whole text, not the shown one, so a shortened
 * label still asks for its full width.
 */
#include "KorvaneLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

KorvaneLabel::KorvaneLabel(const QString& text, KorvaneLook::TextStyle style, KorvaneLook::Tint tint,
                           std::optional<QFont::Weight> weight, QWidget* parent)
    : QLabel(parent), m_text(text), m_tint(tint)
{
    setTextFormat(Qt::PlainText);
    setFont(KorvaneLook::font(style, weight));
    applyColor();
    // During construction this runs KorvaneLabel's own applyText(), even when a subclass overrides
    // it.
    applyText();
}

void KorvaneLabel::setPlainText(const QString& text)
{
    if (m_text == text)
        return;
    m_text = text;
    applyText();
}

void KorvaneLabel::setTint(KorvaneLook::Tint tint)
{
    if (m_tint == tint)
        return;
    m_tint = tint;
    applyColor();
}

QColor KorvaneLabel::textColor() const { return palette().color(QPalette::WindowText); }

void KorvaneLabel::setElideMode(Qt::TextElideMode mode)
{
    m_elide = mode;
    // Going back to Qt::ElideNone does not turn word wrap on again.
    if (mode != Qt::ElideNone)
        setWordWrap(false);
    applyText();
    updateGeometry();
}

QSize KorvaneLabel::minimumSizeHint() const
{
    if (m_elide == Qt::ElideNone)
        return QLabel::minimumSizeHint();
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(QStringLiteral("…")) * 2, QLabel::minimumSizeHint().height());
}

QSize KorvaneLabel::sizeHint() const
{
    if (m_elide == Qt::ElideNone)
        return QLabel::sizeHint();
    return QSize(wholeWidth(m_text), QLabel::sizeHint().height());
}

int KorvaneLabel::wholeWidth(const QString& text) const
{
    const QMargins m = contentsMargins();
    return QFontMetrics(font()).horizontalAdvance(text) + m.left() + m.right() + 2 * margin();
}

void KorvaneLabel::applyColor()
{
    // setPalette() below raises a PaletteChange, which changeEvent() answers by calling this
    // method again; the flag ends that loop.
    if (m_applying)
        return;
    m_applying = true;
    QPalette own = palette();
    own.setColor(QPalette::WindowText, m_tint.resolve(KorvaneLook::colors(palette())));
    own.setColor(QPalette::Text, own.color(QPalette::WindowText));
    setPalette(own);
    m_applying = false;
}

void KorvaneLabel::applyText()
{
    QString shown = m_text;
    if (m_elide != Qt::ElideNone && contentsRect().width() > 0) {
        // A text exactly as wide as the room fits: elidedText() alone would shorten it, because
        // it measures a little wider than horizontalAdvance(), which the size hint is made of.
        const QFontMetrics metrics(font());
        // Takes off the same margin that wholeWidth() adds: a text 80 wide with a margin of 2 asks
        // for 84, gets room for 80 and stays whole.
        const int room = contentsRect().width() - 2 * margin();
        if (metrics.horizontalAdvance(m_text) > room)
            shown = metrics.elidedText(m_text, m_elide, room);
    }
    if (text() != shown)
        setText(shown);
}

void KorvaneLabel::setLeftToRightText(bool leftToRight)
{
    if (m_leftToRight == leftToRight)
        return;
    m_leftToRight = leftToRight;
    update();
}

void KorvaneLabel::paintEvent(QPaintEvent* event)
{
    if (!m_leftToRight) {
        QLabel::paintEvent(event);
        return;
    }
    // A plain text label's own drawing, with the text's direction forced.
    QPainter painter(this);
    drawFrame(&painter);
    const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    // Only the text's direction is forced; the alignment still follows the layout, so in a
    // right-to-left layout AlignLeft draws at the right edge.
    int flags = int(QStyle::visualAlignment(layoutDirection(), alignment())) | Qt::TextForceLeftToRight;
    if (wordWrap())
        flags |= Qt::TextWordWrap;
    style()->drawItemText(&painter, room, flags, palette(), isEnabled(), text(), foregroundRole());
}

void KorvaneLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColor();
    else if (event->type() == QEvent::FontChange)
        applyText();
}

void KorvaneLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    if (m_elide != Qt::ElideNone)
        applyText();
}

#include "moc_KorvaneLabel.cpp"
