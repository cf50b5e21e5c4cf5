#include "KorvaneLook.h"
#include "KorvaneProfileAppearance.h"
#include "KorvaneProfileAppearancePicker.h"
#include "KorvaneSymbols.h"
#include "KorvaneTestMain.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace Qt::StringLiterals;

namespace {

QColor tableColor(const QString& id)
{
    for (const KorvaneProfileColorOption& option : KorvaneProfileColorOption::options()) {
        if (option.id == id)
            return QColor(option.color.red, option.color.green, option.color.blue);
    }
    return {};
}

QStringList selectedIds(const KorvaneAppearanceRow& row)
{
    QStringList ids;
    for (const KorvaneAppearanceTile* tile : row.tiles()) {
        if (tile->isSelected())
            ids.append(tile->id());
    }
    return ids;
}

// Whether the tile lies whole inside its row's viewport, clear of an end that fades out.
bool shownWhole(const KorvaneAppearanceRow& row, const KorvaneAppearanceTile* tile)
{
    const QWidget* viewport = row.scrollArea()->viewport();
    QRect clear = viewport->rect();
    if (row.scrollBackButton()->isVisible())
        clear.setLeft(row.scrollBackButton()->geometry().right() + 1 - viewport->x());
    if (row.scrollForwardButton()->isVisible())
        clear.setRight(row.scrollForwardButton()->geometry().left() - 1 - viewport->x());
    return clear.contains(QRect(tile->mapTo(viewport, QPoint(0, 0)), tile->size()));
}

// A wheel turn at `at` in `under`, delivered as the application delivers one from the window
// system: to the widget under the pointer, then on to its parents until one takes it.
void turnWheel(QWidget* under, QPointF at, QPoint angleDelta, Qt::KeyboardModifiers modifiers)
{
    for (QWidget* widget = under; widget; widget = widget->parentWidget()) {
        QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), angleDelta, Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        wheel.ignore();
        if ((QApplication::sendEvent(widget, &wheel) && wheel.isAccepted()) || widget->isWindow())
            return;
        at += widget->pos();
    }
}

// Counts the layout requests that reach the widgets of one window.
class LayoutRequests final : public QObject {
public:
    explicit LayoutRequests(QWidget* window) : m_window(window) { qApp->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->window() == m_window)
            ++count;
        return false;
    }

private:
    QWidget* m_window;
};

} // namespace

class tst_KorvaneProfileAppearancePicker : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setPalette(KorvaneLook::lightPalette()); }

    // Every option of the two tables, in table order, with its title as tooltip and accessible
    // name, and a glyph for every icon.
    void showsEveryOptionInTableOrder()
    {
        KorvaneProfileAppearancePicker picker;
        const QList<KorvaneAppearanceTile*>& icons = picker.iconGrid()->tiles();
        const QList<KorvaneProfileIconOption>& iconOptions = KorvaneProfileIconOption::options();
        QCOMPARE(icons.size(), 22);
        QCOMPARE(iconOptions.size(), 22);
        for (qsizetype i = 0; i < icons.size(); ++i) {
            QCOMPARE(icons[i]->id(), iconOptions[i].id);
            QCOMPARE(icons[i]->accessibleName(), iconOptions[i].title);
            QCOMPARE(icons[i]->toolTip(), Qt::convertFromPlainText(iconOptions[i].title, Qt::WhiteSpaceNormal));
            QCOMPARE(icons[i]->objectName(), u"appearance.icon:"_s + iconOptions[i].id);
            QVERIFY2(KorvaneSymbols::codepoint(iconOptions[i].systemImage).has_value(),
                     qPrintable(iconOptions[i].id));
        }
        QCOMPARE(icons[9]->accessibleName(), u"Wi-Fi"_s);

        const QList<KorvaneAppearanceTile*>& colors = picker.colorGrid()->tiles();
        const QList<KorvaneProfileColorOption>& colorOptions = KorvaneProfileColorOption::options();
        QCOMPARE(colors.size(), 13);
        for (qsizetype i = 0; i < colors.size(); ++i) {
            QCOMPARE(colors[i]->id(), colorOptions[i].id);
            QCOMPARE(colors[i]->accessibleName(), colorOptions[i].title);
            QCOMPARE(colors[i]->contentColor(), tableColor(colorOptions[i].id));
        }
        QCOMPARE(colors[8]->accessibleName(), u"Indigo"_s);
    }

    // The selection is an exact match on the id; the selected icon takes the selected colour, or
    // green when the colour id names no row.
    void selectionFollowsTheIdsExactly_data()
    {
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("color");
        QTest::addColumn<QStringList>("selectedIcon");
        QTest::addColumn<QStringList>("selectedColor");
        QTest::addColumn<QString>("iconInk");

        QTest::newRow("both known") << u"house.fill"_s << u"purple"_s << QStringList{u"house.fill"_s}
                                    << QStringList{u"purple"_s} << u"purple"_s;
        QTest::newRow("empty colour") << u"wifi"_s << QString() << QStringList{u"wifi"_s} << QStringList{}
                                      << u"green"_s;
        QTest::newRow("colour in capitals") << u"wifi"_s << u"Green"_s << QStringList{u"wifi"_s} << QStringList{}
                                            << u"green"_s;
        QTest::newRow("colour with a trailing space") << u"wifi"_s << u"teal "_s << QStringList{u"wifi"_s}
                                                      << QStringList{} << u"green"_s;
        QTest::newRow("unknown icon") << u"Briefcase.fill"_s << u"red"_s << QStringList{} << QStringList{u"red"_s}
                                      << u"red"_s;
        QTest::newRow("nothing known") << u""_s << u"magenta"_s << QStringList{} << QStringList{} << u"green"_s;
    }

    void selectionFollowsTheIdsExactly()
    {
        QFETCH(QString, icon);
        QFETCH(QString, color);
        QFETCH(QStringList, selectedIcon);
        QFETCH(QStringList, selectedColor);
        QFETCH(QString, iconInk);

        KorvaneProfileAppearancePicker picker;
        QSignalSpy icons(&picker, &KorvaneProfileAppearancePicker::iconChosen);
        QSignalSpy colors(&picker, &KorvaneProfileAppearancePicker::colorChosen);
        picker.setIcon(icon);
        picker.setColor(color);
        // Showing a draft writes nothing back.
        QCOMPARE(icons.size(), 0);
        QCOMPARE(colors.size(), 0);
        QCOMPARE(picker.icon(), icon);
        QCOMPARE(picker.color(), color);

        QCOMPARE(selectedIds(*picker.iconGrid()), selectedIcon);
        QCOMPARE(selectedIds(*picker.colorGrid()), selectedColor);
        QCOMPARE(KorvaneProfileAppearancePicker::selectedColor(color), tableColor(iconInk));
        if (!selectedIcon.isEmpty()) {
            const KorvaneAppearanceTile* tile = picker.iconGrid()->tile(selectedIcon.first());
            QCOMPARE(tile->contentColor(), tableColor(iconInk));
            QCOMPARE(tile->outlineColor(), KorvaneLook::withOpacity(tableColor(iconInk), 0.55));
            QCOMPARE(tile->outlineWidth(), 1.5);
        }
    }

    // A pressed tile writes its own string only; the selected icon is recoloured at once; an
    // unknown id is replaced; pressing the selected tile writes its id again.
    void choosingWritesOneStringAndRecolours()
    {
        KorvaneProfileAppearancePicker picker;
        picker.setIcon(u"no.such.icon"_s);
        picker.setColor(u"green"_s);
        QSignalSpy icons(&picker, &KorvaneProfileAppearancePicker::iconChosen);
        QSignalSpy colors(&picker, &KorvaneProfileAppearancePicker::colorChosen);

        QTest::mouseClick(picker.iconGrid()->tile(u"star.fill"_s), Qt::LeftButton);
        QCOMPARE(icons.size(), 1);
        QCOMPARE(icons.at(0).at(0).toString(), u"star.fill"_s);
        QCOMPARE(colors.size(), 0);
        QCOMPARE(selectedIds(*picker.iconGrid()), QStringList{u"star.fill"_s});

        QTest::mouseClick(picker.colorGrid()->tile(u"indigo"_s), Qt::LeftButton);
        QCOMPARE(colors.size(), 1);
        QCOMPARE(colors.at(0).at(0).toString(), u"indigo"_s);
        QCOMPARE(icons.size(), 1);
        QCOMPARE(picker.iconGrid()->tile(u"star.fill"_s)->contentColor(), tableColor(u"indigo"_s));
        QCOMPARE(picker.iconGrid()->tile(u"star.fill"_s)->fillColor(),
                 KorvaneLook::withOpacity(tableColor(u"indigo"_s), 0.12));

        QTest::mouseClick(picker.colorGrid()->tile(u"indigo"_s), Qt::LeftButton);
        QCOMPARE(colors.size(), 2);
        QCOMPARE(colors.at(1).at(0).toString(), u"indigo"_s);

        // Unselected tiles: icon in the secondary colour on the control background, grey outline.
        const KorvaneLook::Colors look = KorvaneLook::colors(picker.palette());
        const KorvaneAppearanceTile* other = picker.iconGrid()->tile(u"house.fill"_s);
        QCOMPARE(other->contentColor(), look.secondary);
        QCOMPARE(other->fillColor(), look.controlBackground);
        QCOMPARE(other->outlineColor(), look.borderGray);
        QCOMPARE(other->outlineWidth(), 1.0);
        const KorvaneAppearanceTile* dot = picker.colorGrid()->tile(u"red"_s);
        QCOMPARE(dot->fillColor(), KorvaneLook::withOpacity(tableColor(u"red"_s), 0.1));
        QCOMPARE(picker.colorGrid()->tile(u"indigo"_s)->outlineColor(), tableColor(u"indigo"_s));
    }

    // In a narrow window the rows scroll sideways and the tiles keep their size and spacing.
    void narrowRowsScrollSideways()
    {
        KorvaneProfileAppearancePicker picker;
        picker.resize(320, picker.sizeHint().height());
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));

        for (KorvaneAppearanceRow* row : {static_cast<KorvaneAppearanceRow*>(picker.iconGrid()),
                                          static_cast<KorvaneAppearanceRow*>(picker.colorGrid())}) {
            const QList<KorvaneAppearanceTile*>& tiles = row->tiles();
            for (const KorvaneAppearanceTile* tile : tiles)
                QCOMPARE(tile->size(), QSize(44, 38));
            QCOMPARE(tiles[1]->x() - tiles[0]->x(), 44 + 8);
            QScrollBar* bar = row->scrollArea()->horizontalScrollBar();
            QVERIFY(bar->maximum() > 0);
            QVERIFY(!bar->isVisible());
        }
    }

    // Over a row, an upright wheel turn scrolls the page the picker is on and leaves the row
    // where it is; a sideways turn, or an upright one with Shift, moves the row and not the page.
    void wheelOverARow_data()
    {
        QTest::addColumn<QPoint>("angleDelta");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("rowMoves");

        QTest::newRow("upright") << QPoint(0, -120) << Qt::KeyboardModifiers() << false;
        QTest::newRow("upright, back at the top") << QPoint(0, 120) << Qt::KeyboardModifiers() << false;
        QTest::newRow("sideways") << QPoint(-120, 0) << Qt::KeyboardModifiers() << true;
        QTest::newRow("upright with Shift") << QPoint(0, -120) << Qt::KeyboardModifiers(Qt::ShiftModifier) << true;
    }

    void wheelOverARow()
    {
        QFETCH(QPoint, angleDelta);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, rowMoves);

        // A page taller than its window, scrolled a little way down, with narrow rows.
        QScrollArea page;
        page.setWidgetResizable(true);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        auto* picker = new KorvaneProfileAppearancePicker(content);
        column->addWidget(picker);
        column->addSpacing(2000);
        page.setWidget(content);
        page.resize(320, 400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QScrollBar* pageBar = page.verticalScrollBar();
        QTRY_VERIFY(pageBar->maximum() > 100);
        pageBar->setValue(10);

        for (KorvaneAppearanceRow* row : {static_cast<KorvaneAppearanceRow*>(picker->iconGrid()),
                                          static_cast<KorvaneAppearanceRow*>(picker->colorGrid())}) {
            QScrollBar* rowBar = row->scrollArea()->horizontalScrollBar();
            QVERIFY(rowBar->maximum() > 0);
            // Room to move either way.
            rowBar->setValue(rowBar->maximum() / 2);
            const int rowBefore = rowBar->value();
            const int pageBefore = pageBar->value();

            // Over the row's middle.
            const QWidget* viewport = row->scrollArea()->viewport();
            const QPoint inPage = viewport->mapTo(&page, viewport->rect().center());
            QWidget* under = page.childAt(inPage);
            QVERIFY(under);
            const QPointF at = under->mapFrom(&page, inPage);
            turnWheel(under, at, angleDelta, modifiers);

            if (rowMoves) {
                QVERIFY(rowBar->value() != rowBefore);
                QCOMPARE(pageBar->value(), pageBefore);
            } else {
                QCOMPARE(rowBar->value(), rowBefore);
                QVERIFY(pageBar->value() != pageBefore);
            }
            pageBar->setValue(10);
        }
    }

    // The chosen tile is kept whole in view, clear of the fading ends: when the owner sets it (a
    // profile far to the right loaded before the picker shows, or while it shows), when a tile
    // half cut at an end is pressed, and when the row is made narrower. The ends show where more
    // tiles lie and scroll the row when pressed. At rest nothing lays itself out again.
    void chosenTileStaysInView()
    {
        KorvaneProfileAppearancePicker picker;
        picker.setIcon(u"gearshape.fill"_s);
        picker.setColor(u"gray"_s);
        picker.resize(320, picker.sizeHint().height());
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        KorvaneProfileIconPickerGrid* icons = picker.iconGrid();
        KorvaneProfileColorPickerGrid* colors = picker.colorGrid();
        QTRY_VERIFY(shownWhole(*icons, icons->tile(u"gearshape.fill"_s)));
        QTRY_VERIFY(shownWhole(*colors, colors->tile(u"gray"_s)));
        // Scrolled to the far end: more lies back only.
        QVERIFY(icons->scrollBackButton()->isVisible());
        QVERIFY(!icons->scrollForwardButton()->isVisible());

        // The ends scroll the row.
        QScrollBar* bar = icons->scrollArea()->horizontalScrollBar();
        while (bar->value() > 0) {
            const int before = bar->value();
            QTest::mouseClick(icons->scrollBackButton(), Qt::LeftButton);
            QVERIFY(bar->value() < before);
        }
        QVERIFY(!icons->scrollBackButton()->isVisible());
        QVERIFY(icons->scrollForwardButton()->isVisible());
        QTest::mouseClick(icons->scrollForwardButton(), Qt::LeftButton);
        QVERIFY(bar->value() > 0);
        bar->setValue(0);

        // The owner sets another far tile while the picker shows.
        picker.setIcon(u"flag.fill"_s);
        QTRY_VERIFY(shownWhole(*icons, icons->tile(u"flag.fill"_s)));
        bar->setValue(0);

        // The tile half cut at the right end is pressed: it comes whole into view.
        const QWidget* viewport = icons->scrollArea()->viewport();
        KorvaneAppearanceTile* cut = nullptr;
        for (KorvaneAppearanceTile* tile : icons->tiles()) {
            const QRect at(tile->mapTo(viewport, QPoint(0, 0)), tile->size());
            if (at.left() < viewport->width() && at.right() >= viewport->width()) {
                cut = tile;
                break;
            }
        }
        QVERIFY(cut);
        QSignalSpy chosen(&picker, &KorvaneProfileAppearancePicker::iconChosen);
        QTest::mouseClick(cut, Qt::LeftButton, {}, QPoint(4, cut->height() / 2));
        QCOMPARE(chosen.size(), 1);
        QTRY_VERIFY(shownWhole(*icons, cut));

        // Narrower still: the chosen tiles stay in view.
        picker.resize(200, picker.height());
        QTRY_VERIFY(shownWhole(*icons, cut));
        QTRY_VERIFY(shownWhole(*colors, colors->tile(u"gray"_s)));

        for (int pass = 0; pass < 10; ++pass)
            QCoreApplication::processEvents();
        LayoutRequests requests(&picker);
        QTest::qWait(300);
        QCOMPARE(requests.count, 0);
    }
};

KORVANE_WIDGET_TEST_MAIN(tst_KorvaneProfileAppearancePicker)
#include "tst_KorvaneProfileAppearancePicker.moc"
