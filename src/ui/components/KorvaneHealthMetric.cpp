/*
 * Lays out a symbol beside a title stacked on a value, and computes how wide that cell must be to
 * show its texts whole. The symbol and the value change together through setMetric(), while the
 * title is set once by the constructor. Both texts can shrink below the width they ask for, so a
 * caller can compare wholeWidth() with the room it has.
 */
#include "KorvaneHealthMetric.h"

#include "KorvaneLabel.h"
#include "KorvaneSymbolView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The symbol's column, and the room between it and the texts.
constexpr int symbolColumn = 28;
constexpr int symbolSpacing = 12;

// A metric's title: it asks for the width of its whole text, measured as a plain label measures
// it, and is shortened only where the bar has less room.
class MetricTitle final : public KorvaneLabel {
public:
    MetricTitle(const QString& title, QWidget* parent)
        : KorvaneLabel(title, KorvaneLook::TextStyle::caption, KorvaneLook::Role::secondary, std::nullopt, parent)
    {
        // Must be measured before the elide mode is set: until then KorvaneLabel::sizeHint() is
        // QLabel's own hint, afterwards its width is computed by wholeWidth().
        m_wholeWidth = KorvaneLabel::sizeHint().width();
        setElideMode(Qt::ElideRight);
    }

    QSize sizeHint() const override { return {m_wholeWidth, KorvaneLabel::sizeHint().height()}; }

private:
    int m_wholeWidth = 0;
};

} // namespace

KorvaneHealthMetric::KorvaneHealthMetric(const QString& systemImage, const QString& title, const QString& value,
                                         KorvaneLook::Tint color, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(symbolSpacing);
    m_symbol = new KorvaneSymbolView(systemImage, 22, color, QSize(symbolColumn, symbolColumn), this);
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    m_title = new MetricTitle(title, this);
    m_title->setObjectName(u"healthMetric.title"_s);
    m_value = new KorvaneLabel(value, KorvaneLook::TextStyle::subheadline, color, QFont::DemiBold, this);
    m_value->setObjectName(u"healthMetric.value"_s);
    m_value->setElideMode(Qt::ElideRight);
    column->addWidget(m_title);
    column->addWidget(m_value);
    row->addLayout(column, 1);
    row->setAlignment(column, Qt::AlignVCenter);
}

void KorvaneHealthMetric::setMetric(const QString& systemImage, const QString& value, KorvaneLook::Tint color)
{
    m_symbol->setSymbol(systemImage);
    m_symbol->setTint(color);
    m_value->setTint(color);
    m_value->setPlainText(value);
}

// Takes the widest text, title included, so an empty list yields what the title needs. With a
// title of 60 and values of 45 and 80 the result is 28 + 12 + 80 = 120.
int KorvaneHealthMetric::wholeWidth(const QStringList& values) const
{
    int texts = m_title->sizeHint().width();
    for (const QString& value : values)
        texts = std::max(texts, m_value->wholeWidth(value));
    return symbolColumn + symbolSpacing + texts;
}

#include "moc_KorvaneHealthMetric.cpp"
