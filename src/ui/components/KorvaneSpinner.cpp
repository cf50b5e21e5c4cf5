/*
 * Animates the spinner with a timer that advances m_step and requests a repaint; paintEvent()
 * passes that step to the static paint(), which keeps no state and can draw at another scale. Show
 * and hide events start and stop the timer, so a spinner shown again goes on from the step it had.
 */
#include "KorvaneSpinner.h"

#include "KorvaneLook.h"

#include <QPainter>
#include <QTimer>

KorvaneSpinner::KorvaneSpinner(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this))
{
    setFixedSize(16, 16);
    // Integer division gives 83 ms, so a full turn takes 996 ms.
    m_timer->setInterval(1000 / steps);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % steps;
        update();
    });
}

void KorvaneSpinner::paint(QPainter& painter, QPointF centre, qreal scale, int step, const QColor& color)
{
    const qreal outer = 8 * scale;
    const qreal inner = 3.5 * scale;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < steps; ++i) {
        // How many steps ago spoke i led. Adding steps avoids a negative remainder: at step 2,
        // spoke 3 gets (12 + 2 - 3) % 12 = 11, the faintest, with opacity 0.25.
        const int age = (steps + step - i) % steps;
        const qreal opacity = 1.0 - 0.75 * age / (steps - 1);
        painter.save();
        painter.translate(centre);
        painter.rotate(360.0 * i / steps);
        painter.setPen(QPen(KorvaneLook::withOpacity(color, opacity * 0.8), 2 * scale, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -inner), QPointF(0, -outer));
        painter.restore();
    }
    painter.restore();
}

bool KorvaneSpinner::isSpinning() const { return m_timer->isActive(); }

void KorvaneSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QPointF(width() / 2.0, height() / 2.0), 1.0, m_step, KorvaneLook::colors(palette()).primary);
}

void KorvaneSpinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_timer->start();
}

void KorvaneSpinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer->stop();
}

#include "moc_KorvaneSpinner.cpp"
