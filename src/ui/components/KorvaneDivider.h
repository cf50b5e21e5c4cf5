#pragma once

#include <QWidget>

// A rule in the separator colour of the current appearance: horizontal, 1 pixel high and as wide
// as the layout makes it; vertical, 1 pixel wide and as high as the layout makes it, or `length`
// high when one is given.
class KorvaneDivider : public QWidget {
    Q_OBJECT

public:
    explicit KorvaneDivider(QWidget* parent = nullptr);
    explicit KorvaneDivider(Qt::Orientation orientation, QWidget* parent = nullptr);
    KorvaneDivider(int length, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};
