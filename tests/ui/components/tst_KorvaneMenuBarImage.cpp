#include "KorvaneLook.h"
#include "KorvaneMenuBarImage.h"
#include "KorvaneTestMain.h"

#include <QApplication>

using namespace Qt::StringLiterals;
using Icon = KorvaneMenuBarIcon;

namespace {

// Places of the mark's parts in a square image of 48 pixels: the mark is 48 wide and
// 48 × 18/21 high, centred vertically; grid unit s = 48/44.
constexpr qreal side = 48;
constexpr qreal s = side / 44;
const qreal top = (side - side * 18 / 21) / 2;
const qreal boxHeight = side * 18 / 21;
const qreal oy = top + (boxHeight - 37 * s) / 2 - 14 * s;
const qreal ox = -12 * s;

QPointF grid(qreal x, qreal y) { return {ox + x * s, oy + y * s}; }

QColor at(const QImage& image, QPointF point)
{
    const qreal dpr = image.devicePixelRatio();
    return image.pixelColor(int(point.x() * dpr), int(point.y() * dpr));
}

QPalette paletteWithText(const QColor& window, const QColor& text)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    return palette;
}

const QPalette darkBar = paletteWithText(QColor(40, 40, 40), QColor(235, 235, 235));
const QPalette lightBar = paletteWithText(QColor(240, 240, 240), QColor(20, 20, 20));

} // namespace

class tst_KorvaneMenuBarImage : public QObject {
    Q_OBJECT

private slots:
    void busyHubRingFollowsThePulse_data()
    {
        QTest::addColumn<double>("pulse");
        for (const double pulse : {0.35, 0.55, 0.8, 1.0})
            QTest::newRow(qPrintable(QString::number(pulse))) << pulse;
    }

    void busyHubRingFollowsThePulse()
    {
        QFETCH(double, pulse);
        const QImage image = KorvaneMenuBarImage::image(Icon::busy, pulse, lightBar, 48, 2.0);
        // The hub ring's stroke (radius 6, width 3), above the hub where nothing else is drawn.
        const QColor ring = at(image, grid(32, 26));
        QVERIFY2(qAbs(ring.alphaF() - pulse) < 0.03, qPrintable(QString::number(ring.alphaF())));
        // Everything else stays: input stroke at 0.45, lower branch at 0.3.
        QVERIFY(qAbs(at(image, grid(20, 32)).alphaF() - 0.45) < 0.03);
        QVERIFY(qAbs(at(image, grid(43, 38.5)).alphaF() - 0.3) < 0.03);
        QCOMPARE(at(image, grid(32, 32)).alpha(), 0);
    }

    void badgeOnlyInAttentionAndError_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("badged");
        QTest::newRow("live") << int(Icon::live) << false;
        QTest::newRow("idle") << int(Icon::idle) << false;
        QTest::newRow("busy") << int(Icon::busy) << false;
        QTest::newRow("attention") << int(Icon::attention) << true;
        QTest::newRow("error") << int(Icon::error) << true;
    }

    void badgeOnlyInAttentionAndError()
    {
        QFETCH(int, state);
        QFETCH(bool, badged);
        const QImage image = KorvaneMenuBarImage::image(Icon(state), 1.0, darkBar, 48, 2.0);
        // Below the exclamation mark's bar and above its dot: the badge's own red.
        const qreal r = 0.26 * boxHeight;
        const QPointF probe(side - r + 0.3 * r, top + r + 0.2 * r);
        QCOMPARE(at(image, probe) == KorvaneMenuBarImage::nsRed(), badged);
    }

    void foregroundFollowsTheBar_data()
    {
        QTest::addColumn<QPalette>("palette");
        QTest::newRow("dark bar, light strokes") << darkBar;
        QTest::newRow("light bar, dark strokes") << lightBar;
    }

    void foregroundFollowsTheBar()
    {
        QFETCH(QPalette, palette);
        const QColor text = palette.color(QPalette::WindowText);
        for (const Icon state : {Icon::live, Icon::attention}) {
            const QImage image = KorvaneMenuBarImage::image(state, 1.0, palette, 48, 2.0);
            QCOMPARE(at(image, grid(20, 32)), text);  // input stroke at full strength
            QCOMPARE(at(image, grid(32, 26)), text);  // hub ring
        }
        // The template states draw in the text colour too (trays do not tint them).
        const QImage idle = KorvaneMenuBarImage::image(Icon::idle, 1.0, palette, 48, 2.0);
        const QColor stroke = at(idle, grid(20, 32));
        QCOMPARE(stroke.rgb() & 0xFFFFFF, text.rgb() & 0xFFFFFF);
        QVERIFY(qAbs(stroke.alphaF() - 0.55) < 0.03);
    }

    void liveNodeIsGreenErrorRingIsRed()
    {
        const QImage live = KorvaneMenuBarImage::image(Icon::live, 1.0, lightBar, 48, 2.0);
        QCOMPARE(at(live, grid(50, 19)), KorvaneMenuBarImage::nsGreen());
        const QImage error = KorvaneMenuBarImage::image(Icon::error, 1.0, lightBar, 48, 2.0);
        QCOMPARE(at(error, grid(32, 26)), KorvaneMenuBarImage::nsRed());
        const QImage attention = KorvaneMenuBarImage::image(Icon::attention, 1.0, lightBar, 48, 2.0);
        QCOMPARE(at(attention, grid(32, 26)), lightBar.color(QPalette::WindowText));
    }

    void imagesAreSquareAtEveryTraySize()
    {
        for (const int size : {16, 22, 24, 32, 48})
            for (const qreal dpr : {1.0, 1.5, 2.0}) {
                const QImage image = KorvaneMenuBarImage::image(Icon::live, 1.0, lightBar, size, dpr);
                QCOMPARE(image.width(), image.height());
                QCOMPARE(image.width(), qRound(size * dpr));
            }
        const QIcon icon = KorvaneMenuBarImage::icon(Icon::live, 1.0, lightBar);
        QCOMPARE(icon.actualSize(QSize(22, 22)), QSize(22, 22));
        QVERIFY(!icon.isMask());
        QVERIFY(KorvaneMenuBarImage::icon(Icon::busy, 0.35, lightBar).isMask());
    }

    void idleIconIsMadeOncePerPalette()
    {
        const QIcon first = KorvaneMenuBarImage::icon(Icon::idle, 1.0, lightBar);
        const QIcon again = KorvaneMenuBarImage::icon(Icon::idle, 0.35, lightBar);
        QCOMPARE(first.cacheKey(), again.cacheKey());
        QVERIFY(first.isMask());
        QVERIFY(KorvaneMenuBarImage::icon(Icon::idle, 1.0, darkBar).cacheKey() != first.cacheKey());
    }
};

KORVANE_WIDGET_TEST_MAIN(tst_KorvaneMenuBarImage)
#include "tst_KorvaneMenuBarImage.moc"
