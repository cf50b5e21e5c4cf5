/*
 * Draws the mark, its menu-bar variant, the app logo and the two-colour wordmark as vector shapes
 * at whatever size is asked. Both drawings take their shapes from one set of grid points, which a
 * Grid built for each call turns into painter coordinates. The mark goes through render() into an
 * image of its own that paint() then copies to the target, whereas the menu-bar glyph is drawn
 * straight onto the painter it is given. Order matters in both: lines first, then the hub is
 * cleared, then its ring is drawn over the cut ends.
 */
#include "KorvaneBrandMark.h"

#include "KorvaneLook.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The grid's points.
constexpr QPointF inputStart{14, 32};
// The input stroke and both branches stop 4 units from the hub's centre, inside the 4.5 unit
// opening. Their round ends are therefore cut away or covered by the hub ring.
constexpr QPointF inputEnd{28, 32};
constexpr QPointF hub{32, 32};
constexpr QPointF branchStart{36, 32};
constexpr QPointF nodeCentre{50, 19};
constexpr QPointF ringCentre{50, 45};

// Maps grid units to the painter's coordinates: origin offset and scale.
struct Grid {
    qreal ox = 0;
    qreal oy = 0;
    qreal s = 0;

    QPointF at(QPointF p) const { return {ox + p.x() * s, oy + p.y() * s}; }
    qreal len(qreal units) const { return units * s; }
};

QPen lineStroke(const QColor& color, qreal width)
{
    QPen pen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    return pen;
}

void strokeLine(QPainter& p, const Grid& g, QPointF from, QPointF to, const QColor& color, qreal widen = 0)
{
    // `widen` is added on both sides of the line: a value of 2 makes the 3 unit stroke 7 units
    // wide.
    p.setPen(lineStroke(color, g.len(3 + 2 * widen)));
    p.setBrush(Qt::NoBrush);
    p.drawLine(g.at(from), g.at(to));
}

void strokeCircle(QPainter& p, const Grid& g, QPointF centre, qreal radius, qreal width, const QColor& color)
{
    p.setPen(QPen(color, g.len(width)));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(g.at(centre), g.len(radius), g.len(radius));
}

// Takes its centre and radius in painter coordinates, already mapped, unlike the two stroke
// helpers. This lets the badge be placed without the grid.
void fillDisc(QPainter& p, QPointF centre, qreal radius, const QColor& color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(centre, radius, radius);
}

// Clears a disc to full transparency (the hub's opening, the badge's margin).
void clearDisc(QPainter& p, QPointF centre, qreal radius)
{
    // Clearing ignores the brush colour. The restore brings back the normal mode, without which
    // later shapes would erase too.
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    fillDisc(p, centre, radius, Qt::black);
    p.restore();
}

// Paints the mark onto the image's painter, which must draw on a layer of the mark's own.
void paintMarkLayer(QPainter& p, const QRectF& area, const KorvaneBrandMark::Colors& colors)
{
    const qreal s = qMin(area.width(), area.height()) / 64;
    if (s <= 0)
        return;
    // Centres the 64 unit square on the longer side: an area of 128 × 64 gives a scale of 1 and an
    // x offset of 32.
    const Grid g{area.x() + (area.width() - 64 * s) / 2, area.y() + (area.height() - 64 * s) / 2, s};
    p.setRenderHint(QPainter::Antialiasing);
    strokeLine(p, g, inputStart, inputEnd, KorvaneLook::withOpacity(colors.ink, 0.5));
    strokeLine(p, g, branchStart, nodeCentre, colors.accent);
    strokeLine(p, g, branchStart, ringCentre, KorvaneLook::withOpacity(colors.ink, 0.28));
    // Cuts the line ends out up to 4.5 units, exactly the inner edge of the hub ring drawn next
    // (radius 6 less half its width of 3).
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    fillDisc(p, g.at(hub), g.len(4.5), Qt::black);
    p.restore();
    strokeCircle(p, g, hub, 6, 3, colors.accent);
    fillDisc(p, g.at(nodeCentre), g.len(4), colors.live);
    strokeCircle(p, g, ringCentre, 3, 2, KorvaneLook::withOpacity(colors.ink, 0.28));
}

QImage transparentImage(const QSizeF& size, qreal dpr)
{
    // The small subtraction keeps a product that is a rounding error above 20 from becoming 21
    // pixels. Zero or negative sizes end at 0, which gives a null image that callers check before
    // painting.
    const QSize pixels(qMax(0, qCeil(size.width() * dpr - 1e-6)), qMax(0, qCeil(size.height() * dpr - 1e-6)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

KorvaneBrandMark::KorvaneBrandMark(QColor accent, QColor live, QColor ink, QWidget* parent)
    : QWidget(parent), m_colors{accent, live, ink}
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(u"Korvane"_s);
}

void KorvaneBrandMark::setColors(QColor accent, QColor live, QColor ink)
{
    m_colors = {accent, live, ink};
    update();
}

QColor KorvaneBrandMark::accentOrange() { return KorvaneLook::accentOrange(); }
QColor KorvaneBrandMark::liveGreen() { return KorvaneLook::liveGreen(); }

QImage KorvaneBrandMark::render(const QSizeF& size, const Colors& colors, qreal devicePixelRatio)
{
    QImage image = transparentImage(size, devicePixelRatio);
    if (image.isNull())
        return image;
    QPainter p(&image);
    paintMarkLayer(p, QRectF(QPointF(), size), colors);
    return image;
}

void KorvaneBrandMark::paint(QPainter& painter, const QRectF& area, const Colors& colors)
{
    if (area.width() <= 0 || area.height() <= 0)
        return;
    // The layer gets the target's pixel density, so 18 units at a ratio of 2 are drawn with 36
    // pixels and stay sharp.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QImage layer = render(area.size(), colors, dpr);
    painter.drawImage(area.topLeft(), layer);
}

void KorvaneBrandMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, rect(), m_colors);
}

// The hub and badge clearings erase the target itself, including anything painted there before, so
// the device needs an alpha channel and nothing worth keeping under the glyph.
void KorvaneBrandMark::paintMenuBarGlyph(QPainter& p, const QRectF& box, const MenuBarColors& colors)
{
    const qreal W = box.width();
    const qreal H = box.height();
    const qreal s = qMin(W / 44, H / 37);
    if (s <= 0)
        return;
    // Subtracting 12 and 14 units brings the crop's corner to the box: in a 44 × 37 box the scale
    // is 1 and the input stroke starts at x = 2.
    const Grid g{box.x() + (W - 44 * s) / 2 - 12 * s, box.y() + (H - 37 * s) / 2 - 14 * s, s};
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The outline is two grid units wide, and never thinner than one pixel of the box.
    const qreal h = colors.halo ? qMax(2.0, 1 / s) : 0;
    // Multiplies the opacities: a halo at 0.8 around a part at 0.5 is drawn at 0.4. Call it only
    // when a halo is set.
    const auto haloOf = [&colors](const QColor& part) {
        QColor halo = *colors.halo;
        halo.setAlphaF(colors.halo->alphaF() * part.alphaF());
        return halo;
    };
    // One pass over all parts except the hub ring, run widened for the outlines and then at 0 for
    // the parts themselves. From a widening of 2 the small ring's outline also fills its open
    // middle.
    const auto parts = [&](qreal widen, const auto& colorOf) {
        strokeLine(p, g, inputStart, inputEnd, colorOf(colors.input), widen);
        strokeLine(p, g, branchStart, nodeCentre, colorOf(colors.branchUp), widen);
        strokeLine(p, g, branchStart, ringCentre, colorOf(colors.branchDown), widen);
        fillDisc(p, g.at(nodeCentre), g.len(4 + widen), colorOf(colors.node));
        strokeCircle(p, g, ringCentre, 3, 2 + 2 * widen, colorOf(colors.live));
    };
    // All outlines first, so no outline covers a neighbouring part.
    if (colors.halo)
        parts(h, haloOf);
    parts(0, [](const QColor& part) { return part; });
    // The hub's opening; an outlined hub ring also parts itself from the line ends it meets.
    clearDisc(p, g.at(hub), g.len(colors.halo ? 7.5 + h : 4.5));
    // With h = 2 this outline spans 2.5 to 9.5 units from the centre, filling the cleared disc's
    // outer part and leaving a smaller opening.
    if (colors.halo)
        strokeCircle(p, g, hub, 6, 3 + 2 * h, haloOf(colors.muted));
    strokeCircle(p, g, hub, 6, 3, colors.muted);
    if (colors.badge) {
        // The badge is laid out in the box's own units, touching its top and right edges.
        const qreal r = 0.26 * H;
        // The cleared gap around the badge stays at least one unit wide, which matters for boxes
        // lower than about 14.3.
        const qreal m = qMax(0.07 * H, 1.0);
        const QPointF c(box.x() + W - r, box.y() + r);
        clearDisc(p, c, r + m);
        fillDisc(p, c, r, *colors.badge);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        const qreal barWidth = 0.3 * r;
        p.drawRoundedRect(QRectF(c.x() - barWidth / 2, c.y() - 0.48 * r, barWidth, 0.56 * r), 0.15 * r, 0.15 * r);
        fillDisc(p, QPointF(c.x(), c.y() + 0.46 * r), 0.18 * r, Qt::white);
    }
    p.restore();
}

QImage KorvaneBrandMark::menuBarImage(qreal height, bool isTemplate, const MenuBarColors& colors, qreal devicePixelRatio)
{
    // Rounding down makes the width the tighter side: at height 18, 21 / 44 is about 0.477 against
    // 18 / 37, about 0.486, so the width sets the scale.
    const qreal width = std::floor(height * 44 / 37);
    QImage image = transparentImage(QSizeF(width, height), devicePixelRatio);
    image.setText(u"template"_s, isTemplate ? u"1"_s : u"0"_s);
    if (image.isNull())
        return image;
    QPainter p(&image);
    paintMenuBarGlyph(p, QRectF(0, 0, width, height), colors);
    return image;
}

KorvaneAppLogo::KorvaneAppLogo(int size, QWidget* parent) : QWidget(parent), m_size(qMax(0, size))
{
    setFixedSize(m_size, m_size);
    setAccessibleName(u"Korvane"_s);
}

QSize KorvaneAppLogo::sizeHint() const { return {m_size, m_size}; }

void KorvaneAppLogo::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Read at each paint, so a changed palette shows at the next repaint.
    const auto look = KorvaneLook::colors(palette());
    KorvaneBrandMark::paint(painter, rect(), {KorvaneLook::accentOrange(), KorvaneLook::liveGreen(), look.primary});
}

KorvaneWordmark::KorvaneWordmark(qreal pixelSize, QFont::Weight weight, QWidget* parent)
    : QWidget(parent), m_pixelSize(pixelSize), m_weight(weight)
{
    setAccessibleName(text());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// paintEvent() draws these same two strings separately; change them together, or the measured
// width no longer fits the drawn word.
QString KorvaneWordmark::text() const { return tr("korv") + tr("ane"); }

QFont KorvaneWordmark::wordFont() const
{
    QFont font = KorvaneLook::font(m_pixelSize, m_weight);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    return font;
}

QSize KorvaneWordmark::sizeHint() const
{
    const QFontMetricsF metrics(wordFont());
    return QSize(qCeil(metrics.horizontalAdvance(text())), qCeil(metrics.height()));
}

void KorvaneWordmark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = wordFont();
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    // Text is placed by its baseline: a height of 30 with metrics of 20 and an ascent of 15 gives
    // 5 + 15 = 20.
    const qreal baseline = (height() - metrics.height()) / 2 + metrics.ascent();
    const QString first = tr("korv");
    painter.setPen(KorvaneLook::colors(palette()).primary);
    painter.drawText(QPointF(0, baseline), first);
    painter.setPen(KorvaneLook::accentOrange());
    painter.drawText(QPointF(metrics.horizontalAdvance(first), baseline), tr("ane"));
}

#include "moc_KorvaneBrandMark.cpp"
