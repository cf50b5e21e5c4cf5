#pragma once

#include <QWidget>

class QPainter;
class QTimer;

// The small progress spinner: twelve spokes in the primary colour, the leading one darkest,
// turning once a second while the spinner is visible. 16 × 16 pixels.
class KorvaneSpinner : public QWidget {
    Q_OBJECT

public:
    explicit KorvaneSpinner(QWidget* parent = nullptr);

    static constexpr int steps = 12;

    // Draws the spinner at `step` (0 to steps - 1) centred on `centre`; `scale` 1 is 16 pixels.
    static void paint(QPainter& painter, QPointF centre, qreal scale, int step, const QColor& color);

    bool isSpinning() const;
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* m_timer = nullptr;
    int m_step = 0;
};
