#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <optional>

class QPainter;

// The product's mark: an input stroke into a hub ring, and two branches leaving the hub to the
// right, the upper one ending in a filled node, the lower one in a small open ring. Designed on
// a 64 × 64 grid (y down) and drawn centred and uniformly scaled into whatever area it gets.
//
// The view fills its whole rectangle; inside the hub ring it is transparent, so the window
// behind shows through.
class KorvaneBrandMark : public QWidget {
    Q_OBJECT

public:
    // The colours of the mark: `accent` for the upper branch and hub ring, `live` for the node,
    // `ink` (at reduced opacity) for the input stroke, the lower branch and its ring.
    struct Colors {
        QColor accent;
        QColor live;
        QColor ink;
    };

    KorvaneBrandMark(QColor accent, QColor live, QColor ink, QWidget* parent = nullptr);

    void setColors(QColor accent, QColor live, QColor ink);
    const Colors& colors() const { return m_colors; }

    static QColor accentOrange();
    static QColor liveGreen();

    // Draws the mark into `area` (device-independent pixels) on a transparent layer of its own,
    // so the hub's clearing never erases what was painted below it.
    static void paint(QPainter& painter, const QRectF& area, const Colors& colors);
    // The mark alone in a transparent image of `size` at the device pixel ratio.
    static QImage render(const QSizeF& size, const Colors& colors, qreal devicePixelRatio = 1.0);

    // One colour per element of the menu-bar drawing, and the optional warning badge.
    struct MenuBarColors {
        QColor input;
        QColor branchUp;
        QColor branchDown;
        QColor node;
        QColor live;  // the ring at the lower branch's end
        QColor muted; // the hub ring
        std::optional<QColor> badge;
        // An outline around every part in this colour, at each part's own opacity, so the parts
        // read on a bar of either lightness; none draws the parts alone.
        std::optional<QColor> halo;
    };
    // The menu-bar drawing: the mark cropped to its content box (x 12…56, y 14…51 of the grid),
    // fitted and centred into `box` of the painter's current device, with the badge (a disc with
    // a white exclamation mark) in the box's top-right corner when one is given.
    static void paintMenuBarGlyph(QPainter& painter, const QRectF& box, const MenuBarColors& colors);
    // The menu-bar drawing in a new transparent image `height` high and floor(height × 44/37)
    // wide (21 × 18 for the menu bar's 18), at the device pixel ratio. `isTemplate` is kept as
    // the image's text "template" ("1" or "0"). No cache: a new image on every call.
    static QImage menuBarImage(qreal height, bool isTemplate, const MenuBarColors& colors,
                               qreal devicePixelRatio = 1.0);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Colors m_colors;
};

// The brand mark in the brand colours (accent orange, live green, the primary text colour as
// ink) in a square of `size` pixels. A size of 0 takes no space.
class KorvaneAppLogo : public QWidget {
    Q_OBJECT

public:
    explicit KorvaneAppLogo(int size, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_size;
};

// The product name in two runs: "korv" in the primary colour and "ane" in the accent orange, in
// the monospaced font of `pixelSize` and `weight` with −0.5 pixel tracking.
class KorvaneWordmark : public QWidget {
    Q_OBJECT

public:
    explicit KorvaneWordmark(qreal pixelSize, QFont::Weight weight = QFont::Bold, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // "korvane": what a screen reader reads.
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont wordFont() const;

    qreal m_pixelSize;
    QFont::Weight m_weight;
};
