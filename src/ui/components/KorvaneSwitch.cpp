/*
 * Draws a track and a knob from m_position, which runs from 0 (off) to 1 (on). A click does not
 * change the checked state: nextCheckState() records the wanted state, emits toggleRequested() and
 * leaves setChecked() to the receiver. checkStateSet() then slides the knob if the new state is
 * the one requested, and otherwise places it at once.
 */
#include "KorvaneSwitch.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVariantAnimation>

namespace {

constexpr qreal trackWidth = 38;
constexpr qreal trackHeight = 22;
constexpr qreal knobSize = 18;
constexpr qreal knobInset = 2;

} // namespace

KorvaneSwitch::KorvaneSwitch(KorvaneLook::Tint onColor, QWidget* parent)
    : QAbstractButton(parent), m_onColor(onColor), m_animation(new QVariantAnimation(this))
{
    setCheckable(true);
    setFixedSize(int(trackWidth), int(trackHeight));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    m_animation->setDuration(animationMilliseconds);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_position = value.toReal();
        update();
    });
}

void KorvaneSwitch::setOnColor(KorvaneLook::Tint onColor)
{
    m_onColor = onColor;
    update();
}

void KorvaneSwitch::nextCheckState()
{
    // A click asks; the owner decides.
    const bool wanted = !isChecked();
    // Recorded before the signal, because the owner may call setChecked() from within it. It also
    // stays for an owner that answers later, whose matching answer still slides the knob.
    m_requested = wanted;
    // A receiver may delete the switch during the signal; no member may be touched after that.
    const QPointer<KorvaneSwitch> alive(this);
    emit toggleRequested(wanted);
    if (!alive)
        return;
    // Qt does not call checkStateSet() for a setChecked() made while it handles the click, so an
    // owner that answers at once, from within this signal, would leave the knob where it was.
    if (knobTarget() != (isChecked() ? 1.0 : 0.0))
        checkStateSet();
}

qreal KorvaneSwitch::knobTarget() const
{
    // During a slide m_position is somewhere between the ends and would look like a mismatch to
    // nextCheckState(), which would then restart the movement. The end value tells where the knob
    // will stop.
    return m_animation->state() == QAbstractAnimation::Running ? m_animation->endValue().toReal() : m_position;
}

void KorvaneSwitch::checkStateSet()
{
    const bool animated = m_requested && *m_requested == isChecked();
    // One answer uses up the request, so a later change that no click asked for moves the knob
    // without a slide.
    m_requested.reset();
    moveKnob(animated && isVisible());
}

void KorvaneSwitch::moveKnob(bool animated)
{
    const qreal target = isChecked() ? 1.0 : 0.0;
    // Stopped first, so that a slide reversed midway, at 0.4 for example, starts again from 0.4
    // and the old animation no longer writes m_position.
    m_animation->stop();
    if (animated && m_position != target) {
        m_animation->setStartValue(m_position);
        m_animation->setEndValue(target);
        m_animation->start();
    } else {
        m_position = target;
        update();
    }
}

bool KorvaneSwitch::hitButton(const QPoint& pos) const { return rect().contains(pos); }

QRectF KorvaneSwitch::knobRect() const
{
    // 38 - 2 × 2 - 18 leaves 16 pixels of travel: the knob's left edge goes from 2 to 18, and
    // stands at 10 halfway.
    const qreal travel = trackWidth - 2 * knobInset - knobSize;
    return QRectF(knobInset + travel * m_position, knobInset, knobSize, knobSize);
}

void KorvaneSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto look = KorvaneLook::colors(palette());
    const QColor on = m_onColor.resolve(look);
    const QColor off = KorvaneLook::withOpacity(look.primary, 0.18);
    // The track fades between the two colours as the knob slides.
    const qreal t = m_position;
    QColor track;
    // Alpha is blended along with the colour, since the off colour is translucent: from 0.18 to an
    // opaque on colour, the midpoint is 0.59.
    track.setRgbF(off.redF() + (on.redF() - off.redF()) * t, off.greenF() + (on.greenF() - off.greenF()) * t,
                  off.blueF() + (on.blueF() - off.blueF()) * t, off.alphaF() + (on.alphaF() - off.alphaF()) * t);
    if (!isEnabled())
        track = KorvaneLook::withOpacity(track, 0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(0, 0, trackWidth, trackHeight), trackHeight / 2, trackHeight / 2);
    painter.fillPath(capsule, track);

    const QRectF knob = knobRect();
    painter.setPen(Qt::NoPen);
    // Shadow: black at 20 %, 1 pixel of blur, half a pixel down.
    painter.setBrush(QColor(0, 0, 0, 26));
    painter.drawEllipse(knob.translated(0, 0.5).adjusted(-1, -1, 1, 1));
    // A smaller, stronger ellipse (51 of 255 is 20 %) over the wider one at about 10 % makes the
    // edge fade outwards. The knob is drawn last and covers the middle of both.
    painter.setBrush(QColor(0, 0, 0, 51));
    painter.drawEllipse(knob.translated(0, 0.5).adjusted(-0.5, -0.5, 0.5, 0.5));
    painter.setBrush(isEnabled() ? QColor(Qt::white) : QColor(240, 240, 240));
    painter.drawEllipse(knob);

    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(KorvaneLook::withOpacity(KorvaneLook::accentOrange(), 0.6), 1));
        painter.drawRoundedRect(QRectF(0.5, 0.5, trackWidth - 1, trackHeight - 1), trackHeight / 2 - 0.5,
                                trackHeight / 2 - 0.5);
    }
}

#include "moc_KorvaneSwitch.cpp"
