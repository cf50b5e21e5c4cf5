/*
 * Sizes a bare widget to one pixel across and fills it when painted.
 */
#include "KorvaneDivider.h"

#include "KorvaneLook.h"

#include <QPainter>

KorvaneDivider::KorvaneDivider(QWidget* parent) : KorvaneDivider(Qt::Horizontal, parent) { }

KorvaneDivider::KorvaneDivider(Qt::Orientation orientation, QWidget* parent) : QWidget(parent)
{
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

// Both sides are fixed here, so a layout can't stretch the rule. A plain int selects this overload
// and is read as a length in pixels, while a Qt::Orientation selects the one above.
KorvaneDivider::KorvaneDivider(int length, QWidget* parent) : QWidget(parent)
{
    setFixedSize(1, length);
}

void KorvaneDivider::paintEvent(QPaintEvent*)
{
    // The colour is looked up on every paint, so a theme change reaches the rule.
    QPainter painter(this);
    painter.fillRect(rect(), KorvaneLook::colors(palette()).separator);
}

#include "moc_KorvaneDivider.cpp"
