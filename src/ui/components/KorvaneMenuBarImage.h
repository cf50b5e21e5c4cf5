#pragma once

#include "KorvaneBrandMark.h"
#include "KorvaneMenuBarIcon.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPalette>

// The tray icon's images: the brand mark's menu-bar drawing in the colours of each menu-bar
// state (the store's KorvaneMenuBarIcon and its pulse brightness), centred in square images of
// the sizes trays ask for (16 to 48 pixels, at any device pixel ratio).
//
// Trays do not tint template images, so the two template states (idle, busy) draw in the
// palette's text colour with their opacities; the icon is flagged as a mask for trays that do.
// The idle icon is made once per palette foreground and then reused. Main thread.
class KorvaneMenuBarImage {
public:
    static QColor nsGreen(); // RGB (78, 201, 143), the healthy node
    static QColor nsRed();   // RGB (229, 84, 75), the failure ring and badge

    // The sizes the icon is prepared at.
    static const QList<int>& traySizes();

    // The icon of a state; `pulse` (0.35 to 1.0) only matters for busy.
    static QIcon icon(KorvaneMenuBarIcon state, double pulse, const QPalette& palette);
    // The idle icon: the same object (same cache key) for every call with the same foreground.
    static QIcon idle(const QPalette& palette);
    // One square image of `size` device-independent pixels at the device pixel ratio.
    static QImage image(KorvaneMenuBarIcon state, double pulse, const QPalette& palette, int size,
                        qreal devicePixelRatio = 1.0);

    // The colours of a state, with `foreground` in place of the template states' black.
    static KorvaneBrandMark::MenuBarColors colors(KorvaneMenuBarIcon state, double pulse, const QColor& foreground);
    static bool isTemplate(KorvaneMenuBarIcon state);
    // The palette's text colour: what the tray's own labels are drawn in.
    static QColor barForeground(const QPalette& palette);
};
