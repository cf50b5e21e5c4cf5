#include "KorvaneLook.h"
#include "KorvaneMenuBarImage.h"
#include "KorvaneTestMain.h"

#include <QApplication>
#include <QPainter>

#include <cmath>

using namespace Qt::StringLiterals;
using Icon = KorvaneMenuBarIcon;

Q_DECLARE_METATYPE(KorvaneTrayBar)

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

// Bars whose colours the tray told.
const KorvaneTrayBar darkBar{QColor(235, 235, 235), true};
const KorvaneTrayBar lightBar{QColor(20, 20, 20), true};

// WCAG contrast ratio of two opaque colours.
qreal luminance(const QColor& color)
{
    const auto linear = [](qreal c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

qreal contrast(const QColor& a, const QColor& b)
{
    const qreal la = luminance(a);
    const qreal lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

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

    // The icon as a tray shows it, on a black and on a white bar: every state keeps its full-
    // strength strokes (the input line, the upper branch, the hub ring) at a contrast of at least
    // 3:1 against the bar, whether the bar's colour is a guess from a light or a dark palette or
    // told by the tray. The lower branch and the ring at its end are dimmed on purpose.
    void strokesReadOnBlackAndWhiteBars_data()
    {
        QTest::addColumn<KorvaneTrayBar>("bar");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<int>("state");
        const QList<std::pair<const char*, KorvaneTrayBar>> bars = {
            {"light palette", KorvaneMenuBarImage::guessedBar(KorvaneLook::lightPalette())},
            {"dark palette", KorvaneMenuBarImage::guessedBar(KorvaneLook::darkPalette())},
        };
        const QList<std::pair<const char*, Icon>> states = {
            {"live", Icon::live},           {"idle", Icon::idle},   {"busy", Icon::busy},
            {"attention", Icon::attention}, {"error", Icon::error},
        };
        for (const auto& [stateName, state] : states) {
            for (const QColor& background : {QColor(Qt::black), QColor(Qt::white)}) {
                const char* backgroundName = background == Qt::black ? "black" : "white";
                for (const auto& [barName, bar] : bars)
                    QTest::addRow("%s on %s, %s", stateName, backgroundName, barName) << bar << background << int(state);
                const KorvaneTrayBar told{background == Qt::black ? QColor(Qt::white) : QColor(Qt::black), true};
                QTest::addRow("%s on %s, told by the tray", stateName, backgroundName) << told << background << int(state);
            }
        }
    }

    void strokesReadOnBlackAndWhiteBars()
    {
        QFETCH(KorvaneTrayBar, bar);
        QFETCH(QColor, background);
        QFETCH(int, state);
        // 22 pixels, the usual tray size, at 4 pixels per point to see the edges.
        constexpr int size = 22;
        constexpr qreal dpr = 4;
        QImage onBar(size * dpr, size * dpr, QImage::Format_ARGB32_Premultiplied);
        onBar.setDevicePixelRatio(dpr);
        onBar.fill(background);
        QPainter painter(&onBar);
        painter.drawImage(QPointF(0, 0), KorvaneMenuBarImage::image(Icon(state), 1.0, bar, size, dpr));
        painter.end();

        const qreal unit = qreal(size) / 44;
        const qreal markTop = (size - size * 18.0 / 21) / 2;
        const qreal markOy = markTop + (size * 18.0 / 21 - 37 * unit) / 2 - 14 * unit;
        const auto best = [&](QPointF gridPoint) {
            // The strongest contrast within the stroke and its edges (2.5 grid units around).
            const QPointF centre(-12 * unit + gridPoint.x() * unit, markOy + gridPoint.y() * unit);
            const qreal reach = 2.5 * unit * dpr;
            qreal strongest = 1;
            for (qreal dx = -reach; dx <= reach; dx += 1)
                for (qreal dy = -reach; dy <= reach; dy += 1)
                    strongest = qMax(strongest, contrast(onBar.pixelColor(int(centre.x() * dpr + dx),
                                                                          int(centre.y() * dpr + dy)),
                                                         background));
            return strongest;
        };
        const QList<std::pair<const char*, QPointF>> strokes = {
            {"input line", {20, 32}}, {"upper branch", {43, 25.5}}, {"hub ring", {32, 26}}};
        for (const auto& [name, point] : strokes) {
            const qreal seen = best(point);
            QVERIFY2(seen >= 3, qPrintable(u"%1: %2:1"_s.arg(QLatin1String(name)).arg(seen)));
        }
    }

    void foregroundFollowsTheBar_data()
    {
        QTest::addColumn<KorvaneTrayBar>("palette");
        QTest::newRow("dark bar, light strokes") << darkBar;
        QTest::newRow("light bar, dark strokes") << lightBar;
    }

    void foregroundFollowsTheBar()
    {
        QFETCH(KorvaneTrayBar, palette);
        const QColor text = palette.foreground;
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
        QCOMPARE(at(attention, grid(32, 26)), lightBar.foreground);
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

    void idleIconIsMadeOncePerBar()
    {
        const QIcon first = KorvaneMenuBarImage::icon(Icon::idle, 1.0, lightBar);
        const QIcon again = KorvaneMenuBarImage::icon(Icon::idle, 0.35, lightBar);
        QCOMPARE(first.cacheKey(), again.cacheKey());
        QVERIFY(first.isMask());
        QVERIFY(KorvaneMenuBarImage::icon(Icon::idle, 1.0, darkBar).cacheKey() != first.cacheKey());
        // The same colour as a guess is outlined, so it is another icon.
        const KorvaneTrayBar guessed{lightBar.foreground, false};
        QVERIFY(KorvaneMenuBarImage::icon(Icon::idle, 1.0, guessed).cacheKey() != first.cacheKey());
    }
};

KORVANE_WIDGET_TEST_MAIN(tst_KorvaneMenuBarImage)
#include "tst_KorvaneMenuBarImage.moc"
