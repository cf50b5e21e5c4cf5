/*
 * Lays out a caption beside a value that is shortened in the middle until it fits two lines. The
 * value label keeps the full text apart from the shown one and derives the shown text again from
 * the full one on each new text or resize, so widening the row brings characters back. The fit is
 * found by a binary search that lays out each candidate for real.
 */
#include "KorvaneReportRow.h"

#include "KorvaneLabel.h"
#include "KorvaneLook.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QTextLayout>

using namespace Qt::StringLiterals;

namespace {

int lineCount(const QString& text, const QFont& font, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    // Breaking anywhere lets a long run without spaces, such as a path, count as several lines
    // instead of one that overflows.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width decides where this line ends, so it must be set before the next createLine().
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return lines;
}

} // namespace

KorvaneMiddleElidedLabel::KorvaneMiddleElidedLabel(const QString& text, QWidget* parent)
    : QLabel(parent), m_text(text)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    applyText();
}

void KorvaneMiddleElidedLabel::setFullText(const QString& text)
{
    if (m_text == text)
        return;
    m_text = text;
    applyText();
    updateGeometry();
}

QString KorvaneMiddleElidedLabel::elided(const QString& text, const QFont& font, int width, int maximumLines)
{
    // Without a width there is nothing to fit to, so the text stays whole.
    if (width <= 0 || lineCount(text, font, width) <= maximumLines)
        return text;
    // The most characters that still fit, half from the start and half from the end.
    qsizetype low = 0;
    qsizetype high = text.size();
    const auto candidate = [&text](qsizetype kept) {
        // An odd count gives the extra character to the start: 5 kept of "abcdefgh" is "abc…gh".
        const qsizetype head = (kept + 1) / 2;
        const qsizetype tail = kept / 2;
        return text.left(head) + u"…"_s + text.right(tail);
    };
    while (low < high) {
        // Rounding up keeps the loop moving: with low 4 and high 5 it tries 5, where rounding down
        // would try 4 again without end.
        const qsizetype mid = (low + high + 1) / 2;
        if (lineCount(candidate(mid), font, width) <= maximumLines)
            low = mid;
        else
            high = mid - 1;
    }
    return candidate(low);
}

void KorvaneMiddleElidedLabel::applyText()
{
    const QString shown = elided(m_text, font(), contentsRect().width(), 2);
    // Setting the text asks for a new layout, so an unchanged result is left alone.
    if (text() != shown)
        setText(shown);
}

QSize KorvaneMiddleElidedLabel::minimumSizeHint() const
{
    // A width of four ellipses lets the row shrink far below the length of its value.
    return {fontMetrics().horizontalAdvance(u"…"_s) * 4, QLabel::minimumSizeHint().height()};
}

void KorvaneMiddleElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    applyText();
}

KorvaneReportRow::KorvaneReportRow(const QString& label, const QString& value, QWidget* parent) : QWidget(parent)
{
    setMinimumHeight(32);
    auto* row = new QHBoxLayout(this);
    // Label and value share the caption size, so top alignment lines up their first baselines.
    row->setContentsMargins(KorvaneLook::Spacing::reportRowPadding, 9, KorvaneLook::Spacing::reportRowPadding, 9);
    row->setSpacing(KorvaneLook::Spacing::reportRowGap);
    m_label = new KorvaneLabel(label, KorvaneLook::TextStyle::caption, KorvaneLook::Role::secondary, QFont::DemiBold,
                               this);
    m_label->setWordWrap(true);
    // The fixed width starts the values of stacked rows in one column; the value takes the
    // remaining width.
    m_label->setFixedWidth(92);
    QSizePolicy labelPolicy = m_label->sizePolicy();
    labelPolicy.setHeightForWidth(true);
    m_label->setSizePolicy(labelPolicy);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    row->addWidget(m_label, 0, Qt::AlignTop);
    m_value = new KorvaneMiddleElidedLabel(value, this);
    m_value->setObjectName(u"reportRow.value"_s);
    m_value->setFont(KorvaneLook::font(KorvaneLook::TextStyle::caption));
    row->addWidget(m_value, 1, Qt::AlignTop);
}

void KorvaneReportRow::setValue(const QString& value) { m_value->setFullText(value); }

#include "moc_KorvaneReportRow.cpp"
