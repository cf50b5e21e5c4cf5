#include "KorvaneProfileAppearance.h"
#include "KorvaneSymbols.h"
#include "KorvaneTestMain.h"

#include <QApplication>
#include <QFontDatabase>
#include <QRawFont>

using namespace Qt::StringLiterals;

// Every symbol name the windows draw: the profile icons come from the appearance table itself;
// the rest is the list of symbols the views name.
class tst_KorvaneSymbols : public QObject {
    Q_OBJECT

private slots:
    void everySymbolHasAGlyph_data()
    {
        QTest::addColumn<QString>("symbol");
        for (const auto& option : KorvaneProfileIconOption::options())
            QTest::newRow(qPrintable(u"profile "_s + option.id)) << option.systemImage;
        const QStringList viewSymbols = {
            u"antenna.radiowaves.left.and.right"_s, u"arrow.clockwise"_s, u"arrow.triangle.2.circlepath"_s,
            u"arrow.triangle.2.circlepath.circle.fill"_s, u"arrow.triangle.turn.up.right.circle"_s, u"book"_s,
            u"bubble.left.and.bubble.right"_s, u"bubble.left.and.bubble.right.fill"_s, u"checkmark"_s,
            u"checkmark.circle"_s, u"checkmark.circle.fill"_s, u"checkmark.seal.fill"_s, u"chevron.right"_s,
            u"chevron.up.chevron.down"_s, u"clock"_s, u"doc.on.doc"_s, u"doc.text"_s, u"doc.text.magnifyingglass"_s,
            u"exclamationmark.triangle"_s, u"exclamationmark.triangle.fill"_s, u"externaldrive"_s, u"folder"_s,
            u"gearshape"_s, u"globe"_s, u"info.circle"_s, u"key.fill"_s, u"keyboard"_s, u"list.bullet.rectangle"_s,
            u"macwindow"_s, u"network"_s, u"nosign"_s, u"pencil"_s, u"person.2"_s, u"person.2.slash"_s, u"play.fill"_s,
            u"plus"_s, u"point.3.connected.trianglepath.dotted"_s, u"power"_s, u"power.circle.fill"_s,
            u"questionmark.folder"_s, u"slider.horizontal.3"_s, u"stethoscope"_s, u"trash"_s, u"trash.circle.fill"_s,
            u"xmark"_s, u"xmark.circle"_s, u"xmark.circle.fill"_s,
        };
        for (const auto& symbol : viewSymbols)
            QTest::newRow(qPrintable(symbol)) << symbol;
    }

    void everySymbolHasAGlyph()
    {
        QFETCH(QString, symbol);
        const auto glyph = KorvaneSymbols::codepoint(symbol);
        QVERIFY2(glyph.has_value(), qPrintable(u"no glyph for "_s + symbol));
        QVERIFY(!KorvaneSymbols::fontFamily().isEmpty());
        const QRawFont font = QRawFont::fromFont(KorvaneSymbols::font(24));
        QVERIFY(font.isValid());
        QVERIFY2(font.supportsCharacter(char32_t(*glyph)), qPrintable(u"the font lacks the glyph of "_s + symbol));

        // Drawn, the glyph leaves ink in the requested colour.
        const QImage image = KorvaneSymbols::pixmap(symbol, 24, Qt::red).toImage();
        bool inked = false;
        for (int y = 0; y < image.height() && !inked; ++y)
            for (int x = 0; x < image.width() && !inked; ++x) {
                const QColor pixel = image.pixelColor(x, y);
                inked = pixel.alpha() == 255 && pixel.red() == 255 && pixel.green() == 0;
            }
        QVERIFY2(inked, qPrintable(symbol + u" draws nothing"_s));
        QVERIFY(!KorvaneSymbols::icon(symbol, Qt::black).isNull());
    }

    void tableNamesAllResolve()
    {
        for (const auto& symbol : KorvaneSymbols::names())
            QVERIFY2(KorvaneSymbols::codepoint(symbol), qPrintable(symbol));
    }

    void unknownNameGivesNothingRatherThanABlankSquare()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"no glyph for the symbol"_s));
        QVERIFY(KorvaneSymbols::pixmap(u"person.fill"_s, 16, Qt::black).isNull());
        QVERIFY(!KorvaneSymbols::codepoint(u"person.fill"_s));
        QVERIFY(!KorvaneSymbols::materialName(u""_s));
    }

    void iconDrawsAtAnySize()
    {
        const QIcon icon = KorvaneSymbols::icon(u"checkmark"_s, Qt::black);
        for (const int size : {12, 16, 40}) {
            const QPixmap pixmap = icon.pixmap(QSize(size, size));
            QCOMPARE(pixmap.size(), QSize(size, size));
        }
    }
};

KORVANE_WIDGET_TEST_MAIN(tst_KorvaneSymbols)
#include "tst_KorvaneSymbols.moc"
