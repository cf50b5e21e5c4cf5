/*
 * Builds the placeholder and the symbol button, and sets how page backgrounds are painted. The
 * button keeps its title, symbol and role, and setLabel(), setSymbolRole() and a palette change
 * lead to applyIcon(), which makes the icon from them. The two free functions work on a widget
 * handed in: one fills it from its own palette, the other turns automatic filling off.
 */
#include "KorvaneDiagnosticsWidgets.h"

#include "KorvaneLabel.h"
#include "KorvanePlainText.h"
#include "KorvaneSymbolView.h"
#include "KorvaneSymbols.h"

#include <QEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

KorvaneDiagnosticsPlaceholder::KorvaneDiagnosticsPlaceholder(const QString& title, const QString& symbol, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    layout->addStretch(1);
    m_symbol = new KorvaneSymbolView(symbol, 30, KorvaneLook::Role::secondary, QSize(48, 44), this);
    layout->addWidget(m_symbol, 0, Qt::AlignHCenter);
    m_title = new KorvaneLabel(title, KorvaneLook::TextStyle::title3, KorvaneLook::Role::secondary, QFont::DemiBold, this);
    m_title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_title, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    setAccessibleName(title);
}

KorvaneDiagnosticsButton::KorvaneDiagnosticsButton(const QString& title, const QString& symbol, QWidget* parent)
    : QPushButton(parent)
{
    setIconSize(QSize(14, 14));
    setLabel(title, symbol);
}

void KorvaneDiagnosticsButton::setLabel(const QString& title, const QString& symbol)
{
    if (m_title != title) {
        m_title = title;
        KorvanePlainText::setButtonText(this, title);
        setAccessibleName(title);
    }
    // m_symbol starts empty, so a button built without a symbol, like "Send more", skips
    // applyIcon() here and simply has no icon.
    if (m_symbol != symbol) {
        m_symbol = symbol;
        applyIcon();
    }
}

void KorvaneDiagnosticsButton::setSymbolRole(KorvaneLook::Role role)
{
    m_role = role;
    applyIcon();
}

void KorvaneDiagnosticsButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    // The colour is picked from the palette when the icon is made, so a new palette needs a new
    // icon.
    if (event->type() == QEvent::PaletteChange)
        applyIcon();
}

void KorvaneDiagnosticsButton::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    if (isFlat() && hasFocus()) {
        QPainter painter(this);
        KorvaneLook::paintFocusRing(painter, QRectF(rect()), 5);
    }
}

void KorvaneDiagnosticsButton::applyIcon()
{
    if (m_symbol.isEmpty()) {
        setIcon(QIcon());
        return;
    }
    setIcon(KorvaneSymbols::icon(m_symbol, KorvaneLook::color(KorvaneLook::colors(palette()), m_role)));
}

void korvaneDiagnosticsPaintWindowBackground(QWidget* widget)
{
    QPainter painter(widget);
    painter.fillRect(widget->rect(), KorvaneLook::colors(widget->palette()).windowBackground);
}

void korvaneDiagnosticsClearScrollBackground(QScrollArea* scroll)
{
    // Call this after QScrollArea::setWidget(), which turns the content's automatic fill on again;
    // without content only the area and its viewport are changed.
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    if (QWidget* content = scroll->widget())
        content->setAutoFillBackground(false);
}

#include "moc_KorvaneDiagnosticsWidgets.cpp"
