/*
 * Drives a settings row through its constructor, real mouse and key events on its switch, and
 * direct calls to its setter. Together the tests fix one contract: user input emits isOnChanged
 * once per flip, while a value set by the caller updates the switch silently.
 */
#include "KorvaneLabel.h"
#include "KorvaneSettingRow.h"
#include "KorvaneSwitch.h"
#include "KorvaneTestMain.h"

#include <QApplication>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

class tst_KorvaneSettingRow : public QObject {
    Q_OBJECT

private slots:
    void showsItsTextsAsWritten()
    {
        KorvaneSettingRow row(u"Forward <b>through</b> & more"_s, u"Sub & title"_s, true);
        QCOMPARE(row.titleLabel()->text(), u"Forward <b>through</b> & more"_s);
        // With automatic format detection, a QLabel could render the `<b>` as bold; plain text
        // keeps the tags visible.
        QCOMPARE(row.titleLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(row.subtitleLabel()->text(), u"Sub & title"_s);
        QVERIFY(row.subtitleLabel()->wordWrap());
        QVERIFY(row.isOn());
        QCOMPARE(row.toggle()->accessibleName(), u"Forward <b>through</b> & more"_s);
    }

    void aClickFlipsAndAnnouncesTheValue()
    {
        KorvaneSettingRow row(u"Title"_s, u"Subtitle"_s);
        row.show();
        QSignalSpy changed(&row, &KorvaneSettingRow::isOnChanged);
        QTest::mouseClick(row.toggle(), Qt::LeftButton);
        QVERIFY(row.isOn());
        QCOMPARE(changed.size(), 1);
        // takeFirst() also empties the spy, so the count of 1 after the Space key covers that
        // press alone.
        QCOMPARE(changed.takeFirst().at(0).toBool(), true);
        // The row answers within the click; the knob still slides to the new end.
        QTRY_COMPARE(row.toggle()->knobPosition(), 1.0);
        QTest::keyClick(row.toggle(), Qt::Key_Space);
        QVERIFY(!row.isOn());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.takeFirst().at(0).toBool(), false);
        QTRY_COMPARE(row.toggle()->knobPosition(), 0.0);
    }

    void theCallersValueIsShownWithoutASignal()
    {
        KorvaneSettingRow row(u"Title"_s, u"Subtitle"_s);
        QSignalSpy changed(&row, &KorvaneSettingRow::isOnChanged);
        row.setOn(true);
        QVERIFY(row.isOn());
        QVERIFY(row.toggle()->isChecked());
        row.setOn(false);
        QVERIFY(!row.isOn());
        // One check after both calls covers switching on and switching off.
        QCOMPARE(changed.size(), 0);
    }
};

KORVANE_WIDGET_TEST_MAIN(tst_KorvaneSettingRow)
#include "tst_KorvaneSettingRow.moc"
