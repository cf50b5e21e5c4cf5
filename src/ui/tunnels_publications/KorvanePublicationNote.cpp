/*
 * Puts a symbol and a wrapping label side by side in one tint, both sized from the same text
 * style. The accessible name of the whole widget repeats the label's text, so the constructor and
 * setText each set both.
 */
#include "KorvanePublicationNote.h"

#include "KorvaneLabel.h"
#include "KorvaneSymbolView.h"

#include <QFontMetrics>
#include <QHBoxLayout>

using namespace Qt::StringLiterals;

KorvanePublicationNote::KorvanePublicationNote(const QString& symbol, const QString& text,
                                               KorvaneLook::TextStyle style, KorvaneLook::Tint tint,
                                               std::optional<QFont::Weight> weight, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    const QFont font = KorvaneLook::font(style, weight);
    // Measured with the weight applied, so the symbol's square is as high as the label's first
    // line.
    const int line = QFontMetrics(font).height();
    m_symbol = new KorvaneSymbolView(symbol, KorvaneLook::pixelSize(style), tint, QSize(line, line), this);
    row->addWidget(m_symbol, 0, Qt::AlignTop);
    m_label = new KorvaneLabel(text, style, tint, weight, this);
    m_label->setWordWrap(true);
    row->addWidget(m_label, 1);
    setAccessibleName(text);
}

KorvanePublicationNote* KorvanePublicationNote::warning(const QString& text, QWidget* parent)
{
    // Made with new and not kept here: the parent owns it, or the caller when there is none.
    return new KorvanePublicationNote(u"exclamationmark.triangle.fill"_s, text, KorvaneLook::TextStyle::caption,
                                      KorvaneLook::Role::orange, std::nullopt, parent);
}

void KorvanePublicationNote::setText(const QString& text)
{
    // The symbol and the tint stay as they were constructed.
    m_label->setPlainText(text);
    setAccessibleName(text);
}

QString KorvanePublicationNote::text() const { return m_label->plainText(); }

#include "moc_KorvanePublicationNote.cpp"
