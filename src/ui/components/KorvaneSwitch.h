#pragma once

#include "KorvaneLook.h"

#include <QAbstractButton>

class QVariantAnimation;

// Every on/off switch of the windows: a 38 × 22 capsule, filled with the on colour while on and
// with the primary colour at 18 % while off, and a white 18-pixel knob at the trailing end
// while on, at the leading end while off.
//
// The switch never changes by itself: a click (or Space, or an assistive "toggle") emits
// toggleRequested() with the value asked for, and the switch shows whatever its owner then sets
// with setChecked(). When the owner answers a click with the value asked for, from within
// toggleRequested() or later, the knob slides (0.18 s, ease in and out); any other change moves
// it at once. For assistive technologies it is a checkable button named by setAccessibleName().
class KorvaneSwitch : public QAbstractButton {
    Q_OBJECT

public:
    explicit KorvaneSwitch(KorvaneLook::Tint onColor = KorvaneLook::Role::accent, QWidget* parent = nullptr);

    void setOnColor(KorvaneLook::Tint onColor);
    // Where the knob is drawn: 0 at the leading end, 1 at the trailing end.
    qreal knobPosition() const { return m_position; }
    // Where the knob comes to rest: the end of a slide under way, else where it is.
    qreal knobTarget() const;
    // The knob's rectangle at the current position.
    QRectF knobRect() const;

    QSize sizeHint() const override { return {38, 22}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int animationMilliseconds = 180;

signals:
    // The user asked for this value; nothing has changed yet.
    void toggleRequested(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override;
    void checkStateSet() override;
    bool hitButton(const QPoint& pos) const override;

private:
    void moveKnob(bool animated);

    KorvaneLook::Tint m_onColor;
    qreal m_position = 0;
    std::optional<bool> m_requested;
    QVariantAnimation* m_animation = nullptr;
};
