#include "KorvaneTestMain.h"
#include "KorvaneUpdaterController.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

using namespace Qt::StringLiterals;

class TestKorvaneUpdaterController : public QObject {
    Q_OBJECT

private slots:
    void neverConfigured();
    void checkShowsWhereUpdatesComeFrom();
};

void TestKorvaneUpdaterController::neverConfigured()
{
    KorvaneUpdaterController updater;
    const KorvaneUpdating& updating = updater;
    QVERIFY(!updating.isConfigured());
    QVERIFY(updating.canCheckForUpdates());
    QCOMPARE(updater.alert(), nullptr);
}

void TestKorvaneUpdaterController::checkShowsWhereUpdatesComeFrom()
{
    KorvaneUpdaterController updater;
    updater.checkForUpdates();
    QMessageBox* alert = updater.alert();
    QVERIFY(alert);
    // Opened without a nested event loop: the check has returned and the alert is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(alert));
    QCOMPARE(alert->icon(), QMessageBox::Information);
    QCOMPARE(alert->text(), u"Korvane does not update itself."_s);
    QVERIFY(alert->informativeText().contains(u"come from the package that installed it"_s));
    QCOMPARE(alert->buttons().size(), 1);
    QCOMPARE(alert->standardButton(alert->buttons().constFirst()), QMessageBox::Ok);

    // A second check while it is open brings the same alert forward.
    updater.checkForUpdates();
    QCOMPARE(updater.alert(), alert);
    QVERIFY(QApplication::topLevelWidgets().count(alert) == 1);

    // OK closes it; a later check opens a new one.
    alert->buttons().constFirst()->click();
    QTRY_COMPARE(updater.alert(), nullptr);
    updater.checkForUpdates();
    QVERIFY(updater.alert());
}

KORVANE_WIDGET_TEST_MAIN(TestKorvaneUpdaterController)
#include "tst_KorvaneUpdaterController.moc"
