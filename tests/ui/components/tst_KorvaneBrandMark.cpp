#include "KorvaneBrandMark.h"
#include "KorvaneTestMain.h"

#include <QApplication>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace {

const KorvaneBrandMark::Colors markColors{QColor(239, 123, 51), QColor(78, 201, 143), QColor(0, 0, 0)};

// The pixel under a point given in device-independent pixels.
QColor at(const QImage& image, QPointF point)
{
    const qreal dpr = image.devicePixelRatio();
    return image.pixelColor(int(point.x() * dpr), int(point.y() * dpr));
}

KorvaneBrandMark::MenuBarColors menuColors(std::optional<QColor> badge)
{
    // Upper branch and hub ring in blue: the badge's margin crosses both.
    return {Qt::black, Qt::blue, Qt::black, Qt::black, Qt::black, Qt::blue, badge, std::nullopt};
}

} // namespace

class tst_KorvaneBrandMark : public QObject {
    Q_OBJECT

private slots:
    void hubIsOpenAndTheStrokesKeepTheirOpacities()
    {
        const QImage image = KorvaneBrandMark::render(QSizeF(64, 64), markColors, 4.0);
        QCOMPARE(at(image, {32, 32}).alpha(), 0);
        // Where the input stroke's round cap reached into the hub, the clearing took it away.
        QCOMPARE(at(image, {29.2, 32}).alpha(), 0);
        QCOMPARE(at(image, {34.8, 32}).alpha(), 0);
        // Hub ring: accent, opaque.
        QCOMPARE(at(image, {38, 32}), markColors.accent);
        // Input stroke: ink at half opacity; lower ring: ink at 0.28; node: live.
        QVERIFY(qAbs(at(image, {20, 32}).alphaF() - 0.5) < 0.02);
        QVERIFY(qAbs(at(image, {53, 45}).alphaF() - 0.28) < 0.02);
        QCOMPARE(at(image, {50, 19}), markColors.live);
    }

    void hubShowsWhatLiesBehindTheView()
    {
        QImage canvas(64, 64, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::blue);
        QPainter painter(&canvas);
        KorvaneBrandMark::paint(painter, QRectF(0, 0, 64, 64), markColors);
        painter.end();
        QCOMPARE(canvas.pixelColor(32, 32), QColor(Qt::blue));
        QCOMPARE(canvas.pixelColor(29, 32), QColor(Qt::blue));
    }

    void wideAreaCentresTheMarkHorizontally()
    {
        // 100 × 50: scale 50/64, drawn 50 wide from x = 25.
        const QImage image = KorvaneBrandMark::render(QSizeF(100, 50), markColors, 2.0);
        const qreal s = 50.0 / 64;
        for (int x = 0; x < 25 * 2; ++x)
            for (int y = 0; y < image.height(); ++y)
                QCOMPARE(image.pixelColor(x, y).alpha(), 0);
        QCOMPARE(at(image, {25 + 32 * s, 32 * s}).alpha(), 0);      // hub
        QCOMPARE(at(image, {25 + 38 * s, 32 * s}), markColors.accent); // ring
        // 50 × 100: centred vertically instead.
        const QImage tall = KorvaneBrandMark::render(QSizeF(50, 100), markColors, 2.0);
        QCOMPARE(at(tall, {38 * s, 25 + 32 * s}), markColors.accent);
        QCOMPARE(at(tall, {38 * s, 32 * s}).alpha(), 0);
    }

    void zeroAreaDrawsNothing()
    {
        QVERIFY(KorvaneBrandMark::render(QSizeF(0, 0), markColors).isNull());
        QImage canvas(8, 8, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        KorvaneBrandMark::paint(painter, QRectF(4, 4, 0, 0), markColors);
        painter.end();
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                QCOMPARE(canvas.pixelColor(x, y).alpha(), 0);
        KorvaneAppLogo empty(0);
        QCOMPARE(empty.sizeHint(), QSize(0, 0));
        QCOMPARE(KorvaneAppLogo(28).size(), QSize(28, 28));
    }

    void menuBarImageIs21By18AndKeepsItsTemplateFlag()
    {
        const QImage image = KorvaneBrandMark::menuBarImage(18, true, menuColors(std::nullopt), 2.0);
        QCOMPARE(image.size(), QSize(42, 36));
        QCOMPARE(image.deviceIndependentSize(), QSizeF(21, 18));
        QCOMPARE(image.text(u"template"_s), u"1"_s);
        QCOMPARE(KorvaneBrandMark::menuBarImage(18, false, menuColors(std::nullopt)).text(u"template"_s), u"0"_s);
        // Hub centre at about (9.545, 8.761): open.
        QCOMPARE(at(image, {9.545, 8.761}).alpha(), 0);
    }

    void badgeCutsItsMarginOutOfTheGlyph()
    {
        // Badge: r = 4.68, margin 1.26, centre (16.32, 4.68). The upper branch passes under it.
        const QImage plain = KorvaneBrandMark::menuBarImage(18, false, menuColors(std::nullopt), 4.0);
        const QImage badged = KorvaneBrandMark::menuBarImage(18, false, menuColors(QColor(Qt::red)), 4.0);
        QCOMPARE(at(plain, {16.32, 4.68}), QColor(Qt::blue));
        QCOMPARE(at(badged, {16.32 + 2.5, 4.68}), QColor(Qt::red));
        // The exclamation bar is white, above the centre.
        QCOMPARE(at(badged, {16.32, 4.68 - 1.0}), QColor(Qt::white));
        // In the margin ring (between r and r + m) along the branch: glyph without a badge,
        // cleared with one.
        const QPointF inMargin(16.32 - 0.733 * 5.3, 4.68 + 0.68 * 5.3);
        QCOMPARE(at(plain, inMargin), QColor(Qt::blue));
        QCOMPARE(at(badged, inMargin).alpha(), 0);
    }
};

KORVANE_WIDGET_TEST_MAIN(tst_KorvaneBrandMark)
#include "tst_KorvaneBrandMark.moc"
