#include "KorvaneLook.h"
#include "KorvaneProfileColumn.h"
#include "KorvaneStoreTestData.h"
#include "KorvaneTestMain.h"

#include <QApplication>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using Selection = KorvaneSettingsSelection;
using KorvaneStoreTestData::profile;

Q_DECLARE_METATYPE(KorvaneSettingsSelection)
Q_DECLARE_METATYPE(KorvaneLook::Role)

namespace {

QList<KorvaneProfile> someProfiles()
{
    return {profile(u"work"_s, true, {}, u"Work"_s), profile(u"lab"_s, false, {}, u"Lab"_s),
            profile(u"home"_s, true, {}, u"Home"_s)};
}

QStringList rowNames(const KorvaneProfileColumn& column)
{
    QStringList names;
    for (const KorvaneProfileSelectionRow* row : column.rows())
        names.append(row->profile().name);
    return names;
}

QStringList markedRows(const KorvaneProfileColumn& column)
{
    QStringList names;
    for (const KorvaneProfileSelectionRow* row : column.rows()) {
        if (row->isSelected())
            names.append(row->profile().name);
    }
    return names;
}

} // namespace

class tst_KorvaneProfileColumn : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setPalette(KorvaneLook::lightPalette()); }

    // Exactly the row whose name equals the selected profile's name is marked.
    void marksTheSelectedProfileOnly_data()
    {
        QTest::addColumn<Selection>("selection");
        QTest::addColumn<QStringList>("marked");
        QTest::newRow("a listed profile") << Selection::profile(u"lab"_s) << QStringList{u"lab"_s};
        QTest::newRow("the Profiles page") << Selection::profiles() << QStringList{};
        QTest::newRow("a profile just deleted") << Selection::profile(u"gone"_s) << QStringList{};
        QTest::newRow("another letter case") << Selection::profile(u"Work"_s) << QStringList{};
        QTest::newRow("another page") << Selection::tunnels() << QStringList{};
    }

    void marksTheSelectedProfileOnly()
    {
        QFETCH(Selection, selection);
        QFETCH(QStringList, marked);
        KorvaneProfileColumn column;
        column.setProfiles(someProfiles());
        column.setSelection(selection);
        QCOMPARE(rowNames(column), (QStringList{u"work"_s, u"lab"_s, u"home"_s}));
        QCOMPARE(markedRows(column), marked);
    }

    void pressingARowOrAddAsksTheWindow()
    {
        KorvaneProfileColumn column;
        column.setProfiles(someProfiles());
        column.resize(KorvaneProfileColumn::columnWidth, 600);
        column.show();
        QVERIFY(QTest::qWaitForWindowExposed(&column));
        QSignalSpy chosen(&column, &KorvaneProfileColumn::profileChosen);
        QSignalSpy add(&column, &KorvaneProfileColumn::addProfileRequested);

        QTest::mouseClick(column.row(u"home"_s), Qt::LeftButton);
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.at(0).at(0).toString(), u"home"_s);
        // The column marks nothing by itself: the window's selection decides.
        QCOMPARE(markedRows(column), QStringList{});

        QTest::mouseClick(column.addButton(), Qt::LeftButton);
        QCOMPARE(add.size(), 1);
        QCOMPARE(column.addButton()->accessibleName(), u"Add Profile"_s);
        QCOMPARE(column.width(), 260);
    }

    void noProfilesShowsThePlaceholder()
    {
        KorvaneProfileColumn column;
        column.setProfiles(someProfiles());
        column.setProfiles({});
        column.show();
        QVERIFY(column.emptyPlaceholder()->isVisible());
        QVERIFY(column.emptyPlaceholder()->height() >= 180);
        QVERIFY(!column.rowScrollArea()->isVisible());
        QVERIFY(column.rows().isEmpty());
        QVERIFY(column.addButton()->isVisible());
        QVERIFY(column.addButton()->isEnabled());
    }

    // The status line: the backend ("tsnet" when empty), a bullet, "OK", "Starting" while the
    // profile's node is still coming up, or "Needs Login"; green when logged in, grey while
    // starting, orange otherwise.
    void statusLineAndColour_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("backendState");
        QTest::addColumn<QString>("line");
        QTest::addColumn<KorvaneLook::Role>("colour");
        QTest::newRow("logged in") << u"tsnet"_s << true << u"Running"_s << u"tsnet \u2022 OK"_s
                                   << KorvaneLook::Role::green;
        QTest::newRow("empty backend needs login") << QString() << false << u"NeedsLogin"_s
                                                   << u"tsnet \u2022 Needs Login"_s << KorvaneLook::Role::orange;
        QTest::newRow("tailscaled") << u"tailscaled"_s << false << u"NeedsMachineAuth"_s
                                    << u"tailscaled \u2022 Needs Login"_s << KorvaneLook::Role::orange;
        QTest::newRow("no state yet") << u"tsnet"_s << false << QString() << u"tsnet \u2022 Starting"_s
                                      << KorvaneLook::Role::secondary;
        QTest::newRow("NoState") << u"tsnet"_s << false << u"NoState"_s << u"tsnet \u2022 Starting"_s
                                 << KorvaneLook::Role::secondary;
        QTest::newRow("Starting") << u"tailscaled"_s << false << u"Starting"_s << u"tailscaled \u2022 Starting"_s
                                  << KorvaneLook::Role::secondary;
    }

    void statusLineAndColour()
    {
        QFETCH(QString, backend);
        QFETCH(bool, ok);
        QFETCH(QString, backendState);
        QFETCH(QString, line);
        QFETCH(KorvaneLook::Role, colour);
        KorvaneProfile shown = profile(u"lab"_s, ok, backendState);
        shown.backend = backend;
        QCOMPARE(KorvaneProfileSelectionRow::statusLine(shown), line);
        KorvaneProfileSelectionRow row(shown);
        const KorvaneLook::Colors colors = KorvaneLook::colors(row.palette());
        QCOMPARE(row.statusColor(), KorvaneLook::color(colors, colour));
        QCOMPARE(row.accessibleName(), u"lab, "_s + line);
    }

    // A refresh updates rows in place (focus and hover survive), drops the rows of profiles that
    // are gone and follows the new order.
    void rowsAreKeptPerProfile()
    {
        KorvaneProfileColumn column;
        column.setProfiles(someProfiles());
        column.setSelection(Selection::profile(u"lab"_s));
        QPointer<KorvaneProfileSelectionRow> lab = column.row(u"lab"_s);
        QPointer<KorvaneProfileSelectionRow> home = column.row(u"home"_s);

        QList<KorvaneProfile> next = {profile(u"lab"_s, true, {}, u"Lab"_s), profile(u"work"_s, true, {}, u"Work"_s)};
        column.setProfiles(next);
        QCOMPARE(column.row(u"lab"_s), lab.data());
        QVERIFY(lab->profile().status.ok);
        QVERIFY(lab->isSelected());
        QVERIFY(home.isNull());
        QCOMPARE(rowNames(column), (QStringList{u"lab"_s, u"work"_s}));
        QCOMPARE(lab->parentWidget()->layout()->indexOf(lab), 0);
    }

    // The service lists a name twice: one row, the first entry's, and no row left over from
    // earlier lists however often it changes.
    void aNameListedTwiceHasOneRow()
    {
        KorvaneProfileColumn column;
        column.setProfiles(someProfiles());
        QPointer<KorvaneProfileSelectionRow> work = column.row(u"work"_s);
        for (int change = 0; change < 3; ++change) {
            const bool ok = change % 2 == 0;
            column.setProfiles({profile(u"work"_s, ok, {}, u"Work"_s), profile(u"lab"_s, true, {}, u"Lab"_s),
                                profile(u"work"_s, !ok, {}, u"Work again"_s)});
            QCOMPARE(rowNames(column), (QStringList{u"work"_s, u"lab"_s}));
            QCOMPARE(column.findChildren<KorvaneProfileSelectionRow*>().size(), 2);
            QCOMPARE(column.row(u"work"_s), work.data());
            QCOMPARE(work->profile().status.ok, ok);
            QCOMPARE(work->profile().displayName, u"Work"_s);
        }
        column.setProfiles({profile(u"lab"_s, true, {}, u"Lab"_s)});
        QVERIFY(work.isNull());
        QCOMPARE(column.findChildren<KorvaneProfileSelectionRow*>().size(), 1);
    }

    // More profiles than the window's height holds: the rows scroll, none is cut off for good.
    void rowsScrollWhenTheyDoNotFit()
    {
        QList<KorvaneProfile> many;
        for (int i = 0; i < 14; ++i)
            many.append(profile(u"p"_s + QString::number(i), i % 2 == 0, {}, u"Profile "_s + QString::number(i)));
        KorvaneProfileColumn column;
        column.setProfiles(many);
        column.resize(KorvaneProfileColumn::columnWidth, 420);
        column.show();
        QVERIFY(QTest::qWaitForWindowExposed(&column));
        QCOMPARE(column.height(), 420);

        QScrollBar* bar = column.rowScrollArea()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        KorvaneProfileSelectionRow* last = column.rows().last();
        QCOMPARE(last->height(), KorvaneProfileSelectionRow::rowHeight);
        column.rowScrollArea()->ensureWidgetVisible(last);
        const QPoint bottom = last->mapTo(&column, QPoint(0, last->height()));
        QVERIFY(bottom.y() <= column.height());
        // Rows are 8 apart.
        QCOMPARE(column.rows()[1]->y() - column.rows()[0]->y(), KorvaneProfileSelectionRow::rowHeight + 8);
    }

    // A long list is one Tab stop, as a list is on the desktop: Tab goes from "Add Profile" to one
    // row (the selected one) and on past the list; the arrow keys, Page Up and Down, Home and End
    // move the keyboard from row to row in the order shown, the column scrolls to it, and only
    // Space chooses. A profile added later joins the list in its place, not at the end of the
    // window's Tab order.
    void aLongListIsOneTabStop()
    {
        QList<KorvaneProfile> many;
        for (int i = 0; i < 36; ++i)
            many.append(profile(u"p"_s + QString::number(i).rightJustified(2, u'0'), false, {},
                                u"Profile "_s + QString::number(i).rightJustified(2, u'0')));
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* column = new KorvaneProfileColumn(&window);
        layout->addWidget(column);
        auto* after = new QPushButton(u"After"_s, &window);
        layout->addWidget(after);
        column->setProfiles(many.mid(1));
        column->setSelection(Selection::profile(u"p10"_s));
        // Added after the window's other controls were made.
        column->setProfiles(many);
        QSignalSpy chosen(column, &KorvaneProfileColumn::profileChosen);
        window.resize(KorvaneProfileColumn::columnWidth, 480);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        const auto tabStops = [&window] {
            QStringList stops;
            for (QWidget* at = window.nextInFocusChain(); at && at != &window; at = at->nextInFocusChain()) {
                if ((at->focusPolicy() & Qt::TabFocus) && at->isVisible() && at->isEnabled())
                    stops.append(at->objectName().isEmpty() ? at->metaObject()->className() : at->objectName());
            }
            return stops;
        };
        QCOMPARE(tabStops(), (QStringList{u"profiles.add"_s, u"profiles.row:p10"_s, u"QPushButton"_s}));

        column->addButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), column->row(u"p10"_s));

        const auto focusedRow = [] {
            auto* row = qobject_cast<KorvaneProfileSelectionRow*>(QApplication::focusWidget());
            return row ? row->profile().name : QString();
        };
        const auto shown = [column](const QString& name) {
            QWidget* row = column->row(name);
            const QRect inViewport(row->mapTo(column->rowScrollArea()->viewport(), QPoint(0, 0)), row->size());
            return column->rowScrollArea()->viewport()->rect().contains(inViewport);
        };
        struct Step {
            Qt::Key key;
            QString row;
        };
        const QList<Step> steps = {
            {Qt::Key_Down, u"p11"_s}, {Qt::Key_Up, u"p10"_s},  {Qt::Key_Up, u"p09"_s},  {Qt::Key_End, u"p35"_s},
            {Qt::Key_Down, u"p35"_s}, {Qt::Key_Home, u"p00"_s}, {Qt::Key_Up, u"p00"_s}, {Qt::Key_PageDown, QString()},
        };
        for (const Step& step : steps) {
            QTest::keyClick(QApplication::focusWidget(), step.key);
            if (step.row.isEmpty())
                QVERIFY2(focusedRow() > u"p01"_s, qPrintable(focusedRow()));
            else
                QCOMPARE(focusedRow(), step.row);
            QVERIFY2(shown(focusedRow()), qPrintable(focusedRow()));
        }
        // Moving chose nothing; Space chooses the row that has the keyboard.
        QCOMPARE(chosen.size(), 0);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.constFirst().constFirst().toString(), u"p00"_s);

        // Tab leaves the list; Shift+Tab comes back to the row the keyboard left.
        QTest::keyClick(column->row(u"p00"_s), Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), after);
        QTest::keyClick(after, Qt::Key_Backtab);
        QCOMPARE(focusedRow(), u"p01"_s);
        // A profile chosen by other means is where Tab enters the list next.
        after->setFocus(Qt::TabFocusReason);
        column->setSelection(Selection::profile(u"p20"_s));
        QCOMPARE(tabStops(), (QStringList{u"profiles.add"_s, u"profiles.row:p20"_s, u"QPushButton"_s}));
    }

    // The user scrolls the list away from the row that has the keyboard, switches to another
    // program and comes back: the list stays where the user scrolled it.
    void scrolledListStaysWhenTheWindowIsActivatedAgain()
    {
        QList<KorvaneProfile> many;
        for (int i = 0; i < 36; ++i)
            many.append(profile(u"p"_s + QString::number(i).rightJustified(2, u'0'), true, {}, QString()));
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* column = new KorvaneProfileColumn(&window);
        layout->addWidget(column);
        column->setProfiles(many);
        window.resize(KorvaneProfileColumn::columnWidth, 480);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QWidget* first = column->row(u"p00"_s);
        first->setFocus(Qt::TabFocusReason);
        QScrollBar* bar = column->rowScrollArea()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());

        QWidget other;
        other.resize(200, 100);
        other.show();
        QTRY_VERIFY((other.activateWindow(), other.isActiveWindow()));
        QTRY_VERIFY((window.activateWindow(), window.isActiveWindow()));
        QTRY_COMPARE(QApplication::focusWidget(), first);
        QCOMPARE(bar->value(), bar->maximum());
    }
};

KORVANE_WIDGET_TEST_MAIN(tst_KorvaneProfileColumn)
#include "tst_KorvaneProfileColumn.moc"
