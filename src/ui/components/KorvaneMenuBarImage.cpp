/*
 * Paints the tray icon at run time, state by state. A request for the idle state is answered from
 * a cache, while other states are rendered anew on each call, at every tray size and at two pixel
 * ratios. Each rendering takes its colours from the state, the pulse and the bar: mostly the bar's
 * foreground at several opacities, with green or red where a state needs to stand out.
 */
#include "KorvaneMenuBarImage.h"

#include "KorvaneLook.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>

using KorvaneLook::withOpacity;

QColor KorvaneMenuBarImage::nsGreen() { return KorvaneLook::liveGreen(); }
QColor KorvaneMenuBarImage::nsRed() { return KorvaneLook::failureRed(); }

const QList<int>& KorvaneMenuBarImage::traySizes()
{
    static const QList<int> sizes = {16, 20, 22, 24, 32, 48};
    return sizes;
}

QColor KorvaneMenuBarImage::barForeground(const QPalette& palette)
{
    QColor foreground = palette.color(QPalette::WindowText);
    // withOpacity multiplies into the existing alpha, so the base must be opaque: from an alpha of
    // 217, an opacity of 0.55 would come out near 0.47.
    foreground.setAlpha(255);
    return foreground;
}

// These two states draw only in the foreground and the halo; the others carry green or red, which
// an icon used as a mask would lose.
bool KorvaneMenuBarImage::isTemplate(KorvaneMenuBarIcon state)
{
    return state == KorvaneMenuBarIcon::idle || state == KorvaneMenuBarIcon::busy;
}

namespace {

KorvaneBrandMark::MenuBarColors stateColors(KorvaneMenuBarIcon state, double pulse, const QColor& fg,
                                            const std::optional<QColor>& halo)
{
    const QColor green = KorvaneMenuBarImage::nsGreen();
    const QColor red = KorvaneMenuBarImage::nsRed();
    const auto at = [&fg](qreal opacity) { return withOpacity(fg, opacity); };
    switch (state) {
    case KorvaneMenuBarIcon::live:
        return {at(1.0), at(1.0), at(0.35), green, at(0.35), at(1.0), std::nullopt, halo};
    case KorvaneMenuBarIcon::idle:
        return {at(0.55), at(0.55), at(0.3), at(0.55), at(0.3), at(0.55), std::nullopt, halo};
    case KorvaneMenuBarIcon::busy:
        // Only this state reads the pulse, bounded here so that a value such as 1.2 counts as 1.
        return {at(0.45), at(0.45), at(0.3), at(0.45), at(0.3), at(qBound(0.0, pulse, 1.0)), std::nullopt, halo};
    case KorvaneMenuBarIcon::attention:
        return {at(1.0), at(1.0), at(0.35), at(0.35), at(0.35), at(1.0), red, halo};
    case KorvaneMenuBarIcon::error:
        return {at(0.45), at(0.45), at(0.27), at(0.27), at(0.27), red, red, halo};
    }
    return {};
}

} // namespace

KorvaneBrandMark::MenuBarColors KorvaneMenuBarImage::colors(KorvaneMenuBarIcon state, double pulse,
                                                            const KorvaneTrayBar& bar)
{
    std::optional<QColor> halo;
    // The halo takes the opposite end from the foreground: white around a dark one, black around a
    // light one.
    if (!bar.told)
        halo = bar.foreground.lightness() < 128 ? QColor(Qt::white) : QColor(Qt::black);
    return stateColors(state, pulse, bar.foreground, halo);
}

QImage KorvaneMenuBarImage::image(KorvaneMenuBarIcon state, double pulse, const KorvaneTrayBar& bar, int size,
                                  qreal devicePixelRatio)
{
    const int pixels = qMax(1, qRound(size * devicePixelRatio));
    QImage square(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    square.setDevicePixelRatio(devicePixelRatio);
    // A new QImage holds uninitialised pixels, so it is cleared before the glyph is painted over
    // it.
    square.fill(Qt::transparent);
    // The mark keeps the menu bar's 21 : 18 box, as wide as the square and centred in it.
    const qreal side = pixels / devicePixelRatio;
    // The painter works in logical units: size 22 at ratio 2 has 44 pixels, a side of 22 and a
    // height of about 18.9, leaving about 1.6 above and below.
    const qreal height = side * 18 / 21;
    QPainter painter(&square);
    KorvaneBrandMark::paintMenuBarGlyph(painter, QRectF(0, (side - height) / 2, side, height),
                                        colors(state, pulse, bar));
    return square;
}

namespace {

QIcon buildIcon(KorvaneMenuBarIcon state, double pulse, const KorvaneTrayBar& bar)
{
    QIcon icon;
    for (const int size : KorvaneMenuBarImage::traySizes()) {
        for (const qreal dpr : {1.0, 2.0})
            icon.addPixmap(QPixmap::fromImage(KorvaneMenuBarImage::image(state, pulse, bar, size, dpr)));
    }
    icon.setIsMask(KorvaneMenuBarImage::isTemplate(state));
    return icon;
}

} // namespace

QIcon KorvaneMenuBarImage::idle(const KorvaneTrayBar& bar)
{
    // Kept for the life of the process and never destroyed: icons must not outlive the
    // application object, and static destructors run after it is gone.
    static auto* cache = new QHash<std::pair<QRgb, bool>, QIcon>;
    // The key holds both parts of the bar that colors() reads; anything more it came to read would
    // have to join the key.
    const std::pair key(bar.foreground.rgba(), bar.told);
    auto it = cache->find(key);
    if (it == cache->end())
        it = cache->insert(key, buildIcon(KorvaneMenuBarIcon::idle, 1.0, bar));
    return *it;
}

QIcon KorvaneMenuBarImage::icon(KorvaneMenuBarIcon state, double pulse, const KorvaneTrayBar& bar)
{
    if (state == KorvaneMenuBarIcon::idle)
        return idle(bar);
    return buildIcon(state, pulse, bar);
}
