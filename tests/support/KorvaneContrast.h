#pragma once

#include <QColor>
#include <QHash>
#include <QImage>

#include <cmath>

// How far apart two colours are for a reader: the relative luminance and contrast ratio of the
// web content accessibility guidelines (1 for the same colour, 21 for black on white). For the
// tests that check that a text or a mark can be told from what lies under it.
namespace KorvaneContrast {

inline qreal luminance(const QColor& color)
{
    const auto linear = [](qreal c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

// The contrast ratio of two opaque colours.
inline qreal ratio(const QColor& a, const QColor& b)
{
    const qreal la = luminance(a);
    const qreal lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// What `color`, drawn at its own opacity, looks like over the opaque `under`.
inline QColor over(const QColor& color, const QColor& under)
{
    const qreal a = color.alphaF();
    return QColor::fromRgbF(float(color.redF() * a + under.redF() * (1 - a)),
                            float(color.greenF() * a + under.greenF() * (1 - a)),
                            float(color.blueF() * a + under.blueF() * (1 - a)));
}

// The colour most pixels of the picture have: the fill of a button or a box.
inline QColor dominant(const QImage& image)
{
    QHash<QRgb, int> counts;
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x)
            ++counts[pixels.pixel(x, y)];
    }
    QRgb most = 0;
    int mostCount = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > mostCount) {
            most = it.key();
            mostCount = it.value();
        }
    }
    return QColor(most);
}

} // namespace KorvaneContrast
