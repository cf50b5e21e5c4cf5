#include "KorvanePanel.h"

#include "KorvaneLook.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

KorvanePanel::KorvanePanel(const QString& title, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->setSizeConstraint(QLayout::SetFixedSize);
}

void KorvanePanel::setContent(QWidget* content)
{
    if (m_content == content)
        return;
    if (m_content) {
        m_layout->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_content = content;
    if (m_content)
        m_layout->addWidget(m_content);
}

void KorvanePanel::setFixedPanelSize(QSize size)
{
    m_layout->setSizeConstraint(QLayout::SetDefaultConstraint);
    setFixedSize(size);
}

void KorvanePanel::present()
{
    adjustSize();
    korvaneCenterOnPointerScreen(this);
    show();
    bringForward();
}

void KorvanePanel::bringForward()
{
    if (!isVisible())
        show();
    raise();
    activateWindow();
}

void KorvanePanel::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted() && !m_closingEmitted) {
        m_closingEmitted = true;
        emit closing();
    }
}

void KorvanePanel::paintEvent(QPaintEvent*)
{
    // The colour is looked up on every paint, so a theme change reaches the panel.
    QPainter painter(this);
    painter.fillRect(rect(), KorvaneLook::colors(palette()).windowBackground);
}

void korvaneCenterOnPointerScreen(QWidget* window)
{
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QRect frame = window->frameGeometry();
    frame.moveCenter(area.center());
    window->move(frame.topLeft());
}
