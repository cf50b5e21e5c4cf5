/*
 * Hosts one content widget edge to edge in a zero-margin layout and paints the glass background
 * beneath it from the current palette.
 */
#include "KorvaneGlassPanel.h"

#include <QPainter>
#include <QVBoxLayout>

KorvaneGlassPanel::KorvaneGlassPanel(qreal cornerRadius, QColor tint, bool isInteractive, QWidget* content,
                                     QWidget* parent)
    : QWidget(parent), m_cornerRadius(cornerRadius), m_tint(tint), m_isInteractive(isInteractive)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (content)
        setContent(content);
}

void KorvaneGlassPanel::setContent(QWidget* content)
{
    // Setting the current content again must stop here, or the lines below would schedule that
    // very widget for deletion and then put it back.
    if (m_content == content)
        return;
    if (m_content) {
        layout()->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_content = content;
    if (content)
        layout()->addWidget(content);
}

void KorvaneGlassPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    KorvaneLook::paintGlass(painter, rect(), m_cornerRadius, KorvaneLook::colors(palette()));
}

#include "moc_KorvaneGlassPanel.cpp"
