#include "KorvaneClampedLabel.h"

#include "KorvanePlainText.h"

#include <QFontMetrics>
#include <QtMath>
#include <QTextLayout>

using namespace Qt::StringLiterals;

KorvaneClampedLabel::KorvaneClampedLabel(KorvaneLook::TextStyle style, KorvaneLook::Role role, int maximumLines,
                                         QWidget* parent)
    : KorvaneLabel(QString(), style, role, std::nullopt, parent), m_maximumLines(qMax(1, maximumLines))
{
    setWordWrap(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Layouts ask heightForWidth() only of widgets whose policy says so.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void KorvaneClampedLabel::setFullText(const QString& text)
{
    if (plainText() == text)
        return;
    setAccessibleName(text);
    KorvanePlainText::setToolTip(this, text);
    setPlainText(text);
    updateGeometry();
}

QStringList KorvaneClampedLabel::clampedLines(const QString& text, const QFont& font, int width, int maximumLines)
{
    if (text.isEmpty())
        return {};
    const int lineWidth = qMax(1, width);
    QString flat = text;
    flat.replace(u'\n', u' ');
    QTextLayout layout(flat, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(lineWidth);
        if (lines.size() == maximumLines - 1) {
            // The last line shown takes the rest, shortened when it does not fit.
            const QString rest = flat.mid(line.textStart()).trimmed();
            lines.append(QFontMetrics(font).elidedText(rest, Qt::ElideRight, lineWidth));
            break;
        }
        lines.append(flat.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

int KorvaneClampedLabel::heightForWidth(int width) const
{
    const int lines = qMax<qsizetype>(1, clampedLines(plainText(), font(), width, m_maximumLines).size());
    return lines * lineHeight();
}

QSize KorvaneClampedLabel::sizeHint() const
{
    // The text laid out on one line measures a fraction wider than its advance; at exactly its
    // advance it would wrap its last word. Two pixels of slack keep it on one line.
    const QFontMetricsF metrics(font());
    const int width = qMin(qCeil(metrics.horizontalAdvance(plainText())) + 2, 480);
    return {width, heightForWidth(width)};
}

QSize KorvaneClampedLabel::minimumSizeHint() const
{
    return {QFontMetrics(font()).averageCharWidth() * 4, lineHeight()};
}

int KorvaneClampedLabel::lineHeight() const
{
    // The label lays its lines out at the font's full height, which can exceed its line spacing.
    // (The whole-pixel metrics round down what the layout then uses.)
    const QFontMetricsF metrics(font());
    return qCeil(qMax(metrics.height(), metrics.lineSpacing()));
}

void KorvaneClampedLabel::resizeEvent(QResizeEvent* event)
{
    KorvaneLabel::resizeEvent(event);
    applyText();
}

void KorvaneClampedLabel::applyText()
{
    const QString shown = clampedLines(plainText(), font(), width(), m_maximumLines).join(u'\n');
    if (text() != shown)
        setText(shown);
}

#include "moc_KorvaneClampedLabel.cpp"
