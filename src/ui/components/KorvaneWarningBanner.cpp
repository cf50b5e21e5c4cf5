/*
 * Builds the notice once, in the constructor, as child widgets in a row, and leaves paintEvent()
 * to draw only the tinted box they stand on. Which parts exist is settled there: no later method
 * adds or drops the title or the link, so a pointer that starts null stays null. The children
 * belong to the banner through their parent, and the stored pointers do not own them.
 */
#include "KorvaneWarningBanner.h"

#include "KorvaneDocLink.h"
#include "KorvaneLabel.h"
#include "KorvaneLook.h"
#include "KorvaneSymbolView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

const QString warningSymbol = u"exclamationmark.triangle.fill"_s;

} // namespace

KorvaneWarningBanner::KorvaneWarningBanner(std::optional<QString> title, const QString& text,
                                           std::optional<QString> linkTitle, std::optional<QUrl> linkURL,
                                           QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    auto* row = new QHBoxLayout(this);
    const int pad = KorvaneLook::Spacing::bannerPadding;
    row->setContentsMargins(pad, pad, pad, pad);
    row->setSpacing(KorvaneLook::Spacing::bannerGap);
    // Held at the top, so the symbol stays beside the first line when the text wraps to several.
    row->addWidget(new KorvaneSymbolView(warningSymbol, KorvaneLook::pixelSize(KorvaneLook::TextStyle::title3),
                                         KorvaneLook::Role::orange, QSize(24, 24), this),
                   0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(5);
    column->setContentsMargins(0, 0, 0, 0);
    if (title) {
        m_title = new KorvaneLabel(*title, KorvaneLook::TextStyle::subheadline, KorvaneLook::Role::primary,
                                   QFont::Medium, this);
        m_title->setObjectName(u"warningBanner.title"_s);
        m_title->setWordWrap(true);
        column->addWidget(m_title);
    }
    m_text = new KorvaneLabel(text, KorvaneLook::TextStyle::caption, KorvaneLook::Role::secondary, std::nullopt, this);
    m_text->setObjectName(u"warningBanner.text"_s);
    m_text->setWordWrap(true);
    column->addWidget(m_text);
    // A title without an address, or an address without a title, gives no link, and m_link stays
    // null.
    if (linkTitle && linkURL) {
        m_link = new KorvaneLinkButton(*linkTitle, *linkURL, {}, this);
        m_link->setObjectName(u"warningBanner.link"_s);
        column->addWidget(m_link, 0, Qt::AlignLeft);
    }
    // The column takes all the width the symbol leaves, which is what the wrapped labels break
    // their lines to.
    row->addLayout(column, 1);
    row->addSpacing(KorvaneLook::Spacing::bannerGap);
}

void KorvaneWarningBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Read at each paint, so a changed palette shows at the next repaint.
    const QColor orange = KorvaneLook::colors(palette()).orange;
    KorvaneLook::paintRoundedBox(painter, rect(), KorvaneLook::Radius::warningBanner,
                                 KorvaneLook::withOpacity(orange, 0.08), KorvaneLook::withOpacity(orange, 0.24));
}

#include "moc_KorvaneWarningBanner.cpp"
