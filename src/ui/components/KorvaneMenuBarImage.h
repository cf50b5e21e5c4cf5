#pragma once

#include "KorvaneBrandMark.h"
#include "KorvaneMenuBarIcon.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPalette>

// What the icon knows of the bar it sits on: the colour of the bar's own labels, and whether
// the tray told it. A colour that is only a guess (from the application's palette, or from the
// desktop's colour scheme) may be wrong for the bar, so the strokes then get an outline in the
// contrasting lightness and read on a light bar and on a dark one alike.
struct KorvaneTrayBar {
    QColor foreground;
    bool told = false;
    bool operator==(const KorvaneTrayBar&) const = default;
};

// The tray icon's images: the brand mark's menu-bar drawing in the colours of each menu-bar
// state (the store's KorvaneMenuBarIcon and its pulse brightness), centred in square images of
// the sizes trays ask for (16 to 48 pixels, at any device pixel ratio).
//
// Trays do not tint template images, so the two template states (idle, busy) draw in the
// bar's foreground with their opacities; the icon is flagged as a mask for trays that do.
// The idle icon is made once per bar and then reused. Main thread.
class KorvaneMenuBarImage {
public:
    static QColor nsGreen(); // RGB (78, 201, 143), the healthy node
    static QColor nsRed();   // RGB (229, 84, 75), the failure ring and badge

    // The sizes the icon is prepared at.
    static const QList<int>& traySizes();

    // The icon of a state; `pulse` (0.35 to 1.0) only matters for busy.
    static QIcon icon(KorvaneMenuBarIcon state, double pulse, const KorvaneTrayBar& bar);
    // The idle icon: the same object (same cache key) for every call with the same bar.
    static QIcon idle(const KorvaneTrayBar& bar);
    // One square image of `size` device-independent pixels at the device pixel ratio.
    static QImage image(KorvaneMenuBarIcon state, double pulse, const KorvaneTrayBar& bar, int size,
                        qreal devicePixelRatio = 1.0);

    // The colours of a state, with the bar's foreground in place of the template states' black,
    // and the outline when the foreground is a guess.
    static KorvaneBrandMark::MenuBarColors colors(KorvaneMenuBarIcon state, double pulse, const KorvaneTrayBar& bar);
    static bool isTemplate(KorvaneMenuBarIcon state);
    // The palette's text colour: the guess when nothing tells the bar's colours.
    static QColor barForeground(const QPalette& palette);
    // The bar guessed from the palette.
    static KorvaneTrayBar guessedBar(const QPalette& palette) { return {barForeground(palette), false}; }
};
