#include "KorvaneTextArea.h"

#include <QEvent>
#include <QPainter>
#include <QTransform>

#include <cmath>

namespace {

bool isWhole(qreal scale) { return std::abs(scale - std::round(scale)) < 1e-6; }

} // namespace

KorvaneTextArea::KorvaneTextArea(QWidget* parent) : QPlainTextEdit(parent) { }

bool KorvaneTextArea::event(QEvent* event)
{
    // The frame is all the field paints on itself: its text area and scroll bars are widgets of
    // their own, and its lines wrap, so no corner between two scroll bars is left to fill.
    if (event->type() != QEvent::Paint)
        return QPlainTextEdit::event(event);
    QPainter painter(this);
    // At a whole-number scale the style's line falls on whole device pixels, and is drawn as the
    // style draws it. At a fractional one, the same line moved half a pixel in and antialiased
    // covers exactly the outermost pixel, as the single-line fields' outline does.
    const QTransform& toDevice = painter.deviceTransform();
    if (!isWhole(toDevice.m11()) || !isWhole(toDevice.m22())) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(0.5, 0.5);
    }
    drawFrame(&painter);
    return true;
}

#include "moc_KorvaneTextArea.cpp"
