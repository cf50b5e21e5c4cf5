/*
 * Draws one item's runtime state as a spinner, a symbol or a coloured dot, and puts the matching
 * explanation in the tooltip and accessible name. The static functions decide everything from the
 * stored inputs, so painting and the texts keep no state of their own beyond the spinner's step.
 * New inputs refresh the texts, then the timer, then the picture. The timer runs only while the
 * widget is visible and its content is the spinner, so showing and hiding re-evaluate it too.
 */
#include "KorvaneRuntimeStateIndicator.h"

#include "KorvanePlainText.h"
#include "KorvaneSpinner.h"
#include "KorvaneSymbols.h"

#include <QPainter>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

constexpr int spinnerSteps = KorvaneSpinner::steps;

} // namespace

KorvaneRuntimeStateIndicator::KorvaneRuntimeStateIndicator(QWidget* parent)
    : KorvaneRuntimeStateIndicator(Inputs(), parent)
{
}

KorvaneRuntimeStateIndicator::KorvaneRuntimeStateIndicator(Inputs inputs, QWidget* parent)
    : QWidget(parent), m_spin(new QTimer(this))
{
    setFixedSize(16, 16);
    // Integer milliseconds per step, so a full turn takes about one second.
    m_spin->setInterval(1000 / spinnerSteps);
    connect(m_spin, &QTimer::timeout, this, [this] {
        m_spinStep = (m_spinStep + 1) % spinnerSteps;
        update();
    });
    // The timer is not started here: the widget is not visible yet, and showEvent() starts it if
    // needed.
    m_inputs = std::move(inputs);
    KorvanePlainText::setToolTip(this, helpText(m_inputs));
    setAccessibleName(helpText(m_inputs));
}

void KorvaneRuntimeStateIndicator::setInputs(const Inputs& inputs)
{
    if (m_inputs == inputs)
        return;
    m_inputs = inputs;
    const QString help = helpText(m_inputs);
    KorvanePlainText::setToolTip(this, help);
    setAccessibleName(help);
    updateAnimation();
    update();
}

KorvaneRuntimeStateIndicator::Content KorvaneRuntimeStateIndicator::content(const Inputs& inputs)
{
    // A disabled item that is still "starting" falls through to the dot, whereas "blocked" shows
    // its symbol even when disabled.
    if (!inputs.disabled && inputs.state == u"starting")
        return Content::spinner;
    if (inputs.state == u"blocked")
        return Content::blocked;
    return Content::dot;
}

QColor KorvaneRuntimeStateIndicator::dotColor(const Inputs& inputs, const KorvaneLook::Colors& colors)
{
    if (inputs.disabled)
        return KorvaneLook::withOpacity(colors.secondary, 0.5);
    // Orange marks an item that listens but has an error or cannot be reached; either one is
    // enough.
    if (inputs.state == u"listening")
        return inputs.lastError.isEmpty() && !inputs.unreachable ? colors.green : colors.orange;
    if (inputs.state == u"error")
        return colors.red;
    return colors.secondary;
}

// The order is the priority: blocked outranks disabled, and an error text outranks both
// unreachable and the listening count.
QString KorvaneRuntimeStateIndicator::helpText(const Inputs& inputs)
{
    if (inputs.state == u"blocked")
        return inputs.vocabulary.blockedHelp;
    if (inputs.disabled)
        return tr("Stopped");
    if (inputs.state == u"starting")
        return inputs.vocabulary.startingHelp;
    if (!inputs.lastError.isEmpty())
        return inputs.lastError;
    if (inputs.unreachable)
        return tr("Unreachable — the tailnet's access policy lets no device connect");
    if (inputs.state == u"listening") {
        // Zero or a negative count gives the plain text; 1 gives "1 active connection", 3 gives "3
        // active connections".
        if (inputs.activeConns < 1)
            return tr("Listening");
        return tr("Listening — ") + QString::number(inputs.activeConns) + tr(" active connection")
            + (inputs.activeConns == 1 ? QString() : u"s"_s);
    }
    if (inputs.state == u"error")
        return tr("Error");
    return tr("Stopped");
}

void KorvaneRuntimeStateIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto look = KorvaneLook::colors(palette());
    const QPointF centre(width() / 2.0, height() / 2.0);
    switch (content(m_inputs)) {
    case Content::spinner:
        // The small spinner scaled to 0.7.
        KorvaneSpinner::paint(painter, centre, 0.7, m_spinStep, look.primary);
        break;
    case Content::blocked: {
        const qreal em = KorvaneSymbols::glyphPixelSize(11);
        const QPixmap glyph = KorvaneSymbols::pixmap(u"nosign"_s, em, look.secondary, devicePixelRatioF());
        painter.drawPixmap(QPointF(centre.x() - em / 2, centre.y() - em / 2), glyph);
        break;
    }
    case Content::dot:
        painter.setPen(Qt::NoPen);
        painter.setBrush(dotColor(m_inputs, look));
        // Radius 4.5 around the centre (8, 8) spans 3.5 to 12.5 on each axis.
        painter.drawEllipse(centre, 4.5, 4.5);
        break;
    }
}

void KorvaneRuntimeStateIndicator::updateAnimation()
{
    const bool spinning = isVisible() && content(m_inputs) == Content::spinner;
    // Starting a running QTimer restarts its interval, so frequent input changes would hold the
    // spinner back without this check.
    if (spinning && !m_spin->isActive())
        m_spin->start();
    else if (!spinning)
        m_spin->stop();
}

void KorvaneRuntimeStateIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateAnimation();
}

void KorvaneRuntimeStateIndicator::hideEvent(QHideEvent* event)
{
    // Qt has already cleared the visible flag when this event arrives, so updateAnimation() stops
    // the timer; the step is kept and the spinner resumes from it.
    QWidget::hideEvent(event);
    updateAnimation();
}

#include "moc_KorvaneRuntimeStateIndicator.cpp"
