/*
 * Drives a KorvaneProfileSelector, a field that opens a list of profile rows, and checks that its
 * label, checked row, stored selection and selectionChanged signal agree. Free functions build the
 * profile lists and read back the checked rows, and LongListWindow places a selector where a long
 * list lacks room. User choices arrive as mouse and key events on the field, a row or the list
 * window, while caller changes go through setSelection() and setProfiles(). Each test builds its
 * own selector, so no selection or open list carries over to the next.
 */
#include "KorvaneProfileSelector.h"
#include "KorvaneTestMain.h"

#include <QApplication>
#include <QPointer>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

KorvaneProfile selectorProfile(const QString& name, const QString& displayName)
{
    KorvaneProfile profile;
    profile.id = name;
    profile.name = name;
    profile.displayName = displayName;
    return profile;
}

// "Work" is both the display name of "work" and the name of another profile, so a lookup that
// ignores case or matches display names picks the wrong row.
QList<KorvaneProfile> twoCasesOfOneName()
{
    return {selectorProfile(u"work"_s, u"Work"_s), selectorProfile(u"Work"_s, u"Other Work"_s),
            selectorProfile(u"home"_s, u"Home"_s)};
}

// Returns display names, in row order, for every checked row: comparing with a one-item list also
// proves that no second row is checked.
QStringList checkedRows(const KorvaneProfileSelector& selector)
{
    QStringList names;
    for (QAbstractButton* row : selector.rows()) {
        if (KorvaneProfileSelector::rowIsChecked(row))
            names.append(row->accessibleName());
    }
    return names;
}

// Eighty profiles, "p0" to "p79".
QList<KorvaneProfile> manyProfiles()
{
    QList<KorvaneProfile> many;
    for (int index = 0; index < 80; ++index)
        many.append(selectorProfile(u"p%1"_s.arg(index), u"Profile %1"_s.arg(index)));
    return many;
}

// A window as tall as the screen with the selector at its bottom: a long list there has to
// scroll.
struct LongListWindow : QWidget {
    // Owned by the window as its Qt child, so it goes when the window does.
    KorvaneProfileSelector* selector;

    LongListWindow(const QList<KorvaneProfile>& profiles, const QString& selection)
    {
        // The bottom edge moves up 10 pixels: with 800 available the window is 790 tall and the
        // field's top sits at 750. The geometry has to be set before height() is read for the
        // field.
        setGeometry(QGuiApplication::primaryScreen()->availableGeometry().adjusted(0, 0, 0, -10));
        selector = new KorvaneProfileSelector(profiles, selection, this);
        selector->setGeometry(20, height() - 40, 300, KorvaneProfileSelector::fieldHeight);
        show();
    }
};

} // namespace

class tst_KorvaneProfileSelector : public QObject {
    Q_OBJECT

private slots:
    void labelAndCheckmarkFollowTheExactName_data()
    {
        QTest::addColumn<QList<KorvaneProfile>>("profiles");
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("checked");
        const QString placeholder = u"Select a profile…"_s;
        QTest::newRow("empty selection") << twoCasesOfOneName() << QString() << placeholder << QStringList();
        QTest::newRow("unknown name") << twoCasesOfOneName() << u"gone"_s << placeholder << QStringList();
        QTest::newRow("lower case") << twoCasesOfOneName() << u"work"_s << u"Work"_s << QStringList{u"Work"_s};
        QTest::newRow("upper case is another profile")
            << twoCasesOfOneName() << u"Work"_s << u"Other Work"_s << QStringList{u"Other Work"_s};
        // The leading space must count: trimming the selection would match "home" and show its
        // label.
        QTest::newRow("untrimmed name matches nothing") << twoCasesOfOneName() << u" home"_s << placeholder << QStringList();
        QTest::newRow("no profiles") << QList<KorvaneProfile>() << u"work"_s << placeholder << QStringList();
    }

    void labelAndCheckmarkFollowTheExactName()
    {
        QFETCH(QList<KorvaneProfile>, profiles);
        QFETCH(QString, selection);
        QFETCH(QString, label);
        QFETCH(QStringList, checked);
        KorvaneProfileSelector selector(profiles, selection);
        selector.resize(300, KorvaneProfileSelector::fieldHeight);
        selector.show();
        // Read before the list opens, so the label has to be right without any rows having been
        // shown.
        QCOMPARE(selector.labelText(), label);
        selector.openList();
        QVERIFY(selector.isOpen());
        QCOMPARE(selector.rows().size(), profiles.size());
        QCOMPARE(checkedRows(selector), checked);
        // Only its padding around no rows, never narrower than a row and its padding.
        QVERIFY(selector.listWindow()->width() >= KorvaneProfileSelector::rowMinimumWidth + 2 * KorvaneProfileSelector::listPadding);
    }

    void choosingARowWritesItsNameAndCloses()
    {
        KorvaneProfileSelector selector(twoCasesOfOneName(), u"work"_s);
        selector.show();
        QSignalSpy chosen(&selector, &KorvaneProfileSelector::selectionChanged);

        selector.openList();
        // row() takes the profile's name, so this clicks the row shown as "Other Work", not the
        // checked one shown as "Work".
        QTest::mouseClick(selector.row(u"Work"_s), Qt::LeftButton);
        QCOMPARE(chosen.size(), 1);
        // takeFirst() also empties the spy, so the count of 1 after the second choice belongs to
        // that choice alone.
        QCOMPARE(chosen.takeFirst().at(0).toString(), u"Work"_s);
        QCOMPARE(selector.selection(), u"Work"_s);
        QCOMPARE(selector.labelText(), u"Other Work"_s);
        // Polls, so a close that finishes only once events have run passes too.
        QTRY_VERIFY(!selector.isOpen());

        // The chosen row again: the same name is written again and the list closes.
        selector.openList();
        QCOMPARE(checkedRows(selector), QStringList{u"Other Work"_s});
        QTest::keyClick(selector.row(u"Work"_s), Qt::Key_Return);
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.takeFirst().at(0).toString(), u"Work"_s);
        QTRY_VERIFY(!selector.isOpen());
    }

    void callerChangesAreShownWithoutASignal()
    {
        KorvaneProfileSelector selector(twoCasesOfOneName(), u"work"_s);
        selector.show();
        QSignalSpy chosen(&selector, &KorvaneProfileSelector::selectionChanged);
        selector.openList();
        selector.setSelection(u"home"_s);
        QCOMPARE(selector.labelText(), u"Home"_s);
        QCOMPARE(checkedRows(selector), QStringList{u"Home"_s});
        // A new list keeps the choice by name.
        selector.setProfiles({selectorProfile(u"home"_s, u"Home, renamed"_s)});
        QCOMPARE(selector.labelText(), u"Home, renamed"_s);
        QCOMPARE(checkedRows(selector), QStringList{u"Home, renamed"_s});
        QCOMPARE(chosen.size(), 0);
    }

    // Status changes arrive while the list is open: its rows stay the same widgets, the one
    // under the pointer keeps its highlight and focus, and the scroll position holds. Profiles
    // that come or go add or remove only their own rows.
    void anOpenListKeepsItsRowsWhileStatusChanges()
    {
        QList<KorvaneProfile> many = manyProfiles();
        LongListWindow window(many, u"p60"_s);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        KorvaneProfileSelector* selector = window.selector;
        selector->openList();
        QVERIFY(QTest::qWaitForWindowExposed(selector->listWindow()));
        // A QPointer turns null if the list is destroyed, so a list rebuilt during an update fails
        // the comparison below instead of leaving a dangling pointer.
        const QPointer<QFrame> list = selector->listWindow();
        const QRect listGeometry = list->geometry();
        auto* scroll = list->findChild<QScrollArea*>();
        QPointer<QAbstractButton> highlighted = selector->row(u"p60"_s);
        QTest::mouseMove(highlighted);
        QTRY_VERIFY(highlighted->underMouse());
        QVERIFY(highlighted->hasFocus());
        // Row 60 of 80 lies far enough down that opening on it must scroll; a value of 0 could not
        // show whether updates keep the position.
        const int scrolled = scroll->verticalScrollBar()->value();
        QVERIFY(scrolled > 0);
        QList<QPointer<QAbstractButton>> before;
        for (QAbstractButton* row : selector->rows())
            before.append(row);

        for (int change = 0; change < 3; ++change) {
            // ok goes true, false, true over the three passes, so at least the last two are real
            // changes whatever value the profiles start with.
            for (KorvaneProfile& profile : many)
                profile.status.ok = change % 2 == 0;
            selector->setProfiles(many);
            // Lets posted layout and repaint events run first, so a late move of the rows or the
            // scroll bar is caught as well.
            QCoreApplication::processEvents();
            QCOMPARE(selector->listWindow(), list.data());
            QCOMPARE(list->geometry(), listGeometry);
            QCOMPARE(selector->rows().size(), before.size());
            for (qsizetype i = 0; i < before.size(); ++i)
                QCOMPARE(selector->rows().at(i), before.at(i).data());
            QVERIFY(highlighted->underMouse());
            QVERIFY(highlighted->hasFocus());
            QCOMPARE(scroll->verticalScrollBar()->value(), scrolled);
        }

        // One profile goes, one comes, one is listed twice: only those rows change.
        QList<KorvaneProfile> next = many;
        // Index 3 is "p3". The list then has 80 - 1 + 2 = 81 entries but must give 80 rows, as the
        // second "p60" gets none.
        next.removeAt(3);
        next.append(selectorProfile(u"new"_s, u"New"_s));
        next.append(selectorProfile(u"p60"_s, u"Profile 60 again"_s));
        selector->setProfiles(next);
        QVERIFY(selector->isOpen());
        QCOMPARE(selector->rows().size(), 80);
        QCOMPARE(selector->row(u"p60"_s), highlighted.data());
        // The first entry of a repeated name wins: the later "Profile 60 again" must not rename
        // the row.
        QCOMPARE(highlighted->accessibleName(), u"Profile 60"_s);
        QVERIFY(highlighted->hasFocus());
        QVERIFY(!selector->row(u"p3"_s));
        // The test runs no event loop between setProfiles() and this check, so the row has to be
        // destroyed during the update; one left to deleteLater() would still be set here.
        QVERIFY(before.at(3).isNull());
        QCOMPARE(selector->rows().last()->accessibleName(), u"New"_s);
        QCOMPARE(checkedRows(*selector), QStringList{u"Profile 60"_s});
    }

    void pressingTheFieldOpensAndClosesTheList()
    {
        KorvaneProfileSelector selector(twoCasesOfOneName(), {});
        selector.resize(300, KorvaneProfileSelector::fieldHeight);
        selector.show();
        QVERIFY(QTest::qWaitForWindowExposed(&selector));
        QTest::mouseClick(&selector, Qt::LeftButton);
        QVERIFY(selector.isOpen());
        // Escape closes it without a choice.
        QSignalSpy chosen(&selector, &KorvaneProfileSelector::selectionChanged);
        // Sent to the list window itself rather than to a row, so closing must not depend on which
        // row has the focus.
        QTest::keyClick(selector.listWindow(), Qt::Key_Escape);
        QTRY_VERIFY(!selector.isOpen());
        QCOMPARE(chosen.size(), 0);
        QCOMPARE(selector.selection(), QString());
    }

    // A long list near the bottom of the screen stays on the screen and scrolls, so that every
    // profile can still be reached.
    void longListStaysOnTheScreenAndScrolls()
    {
        LongListWindow window(manyProfiles(), u"p79"_s);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        KorvaneProfileSelector* selector = window.selector;

        selector->openList();
        const QRect room = selector->screen()->availableGeometry();
        const QRect list = selector->listWindow()->geometry();
        // contains() needs all four edges inside the available area, so a list that is merely
        // shifted or too tall fails; the message gives its position and size.
        QVERIFY2(room.contains(list), qPrintable(u"list %1,%2 %3x%4"_s.arg(list.x()).arg(list.y()).arg(list.width()).arg(list.height())));
        auto* scroll = selector->listWindow()->findChild<QScrollArea*>();
        QVERIFY(scroll);
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
        // Opened on the chosen row, which is the last one.
        QVERIFY(scroll->verticalScrollBar()->value() > 0);
        QTest::mouseClick(selector->row(u"p79"_s), Qt::LeftButton);
        QCOMPARE(selector->selection(), u"p79"_s);
    }
};

KORVANE_WIDGET_TEST_MAIN(tst_KorvaneProfileSelector)
#include "tst_KorvaneProfileSelector.moc"
