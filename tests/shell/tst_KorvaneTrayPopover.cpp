// The tray icon on a real X tray: a private X server with a window manager (openbox, so focus
// changes are real) and an XEmbed tray (trayer) at the top of the screen, on a private session
// bus with no StatusNotifierWatcher (so Qt docks the icon through XEmbed and knows its place).
// xdotool clicks the icon as a person would.

#include "KorvaneAppPreferences.h"
#include "KorvanePrivateSessionBus.h"
#include "KorvaneStatusItemController.h"
#include "KorvaneStoreFakes.h"
#include "KorvaneTestMain.h"
#include "KorvaneVirtualDisplay.h"

#include <QApplication>
#include <QProcess>
#include <QSystemTrayIcon>

using namespace Qt::StringLiterals;
using namespace KorvaneStoreFakes;

namespace {

bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(u"xdotool"_s, arguments);
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool clickAt(const QPoint& point)
{
    return xdotool({u"mousemove"_s, u"--sync"_s, QString::number(point.x()), QString::number(point.y()), u"click"_s,
                    u"1"_s});
}

} // namespace

class TestKorvaneTrayPopover : public QObject {
    Q_OBJECT

private slots:
    void clickOpensThePopoverUnderTheIconAndASecondClickClosesIt();
};

void TestKorvaneTrayPopover::clickOpensThePopoverUnderTheIconAndASecondClickClosesIt()
{
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 30000);
    Harness harness;
    harness.build();
    KorvaneStatusItemController controller(*harness.store, *harness.preferences, KorvanePresenters{}, {});
    QRect icon;
    QVERIFY(QTest::qWaitFor([&] {
        icon = controller.tray()->geometry();
        return icon.isValid() && !icon.isEmpty() && icon.top() >= 0;
    }, 30000));
    // trayer sits at the top edge; let it settle where it docks the icon.
    QTest::qWait(300);
    icon = controller.tray()->geometry();

    QVERIFY(clickAt(icon.center()));
    QTRY_VERIFY_WITH_TIMEOUT(controller.isPopoverShown(), 20000);
    const QRect popover = controller.popover()->frameGeometry();
    QCOMPARE(popover.width(), 796);
    QVERIFY2(popover.top() > icon.bottom(), qPrintable(u"popover %1,%2, icon bottom %3"_s.arg(popover.x())
                                                          .arg(popover.y()).arg(icon.bottom())));
    QVERIFY(popover.top() - icon.bottom() <= 24);
    QVERIFY(popover.left() <= icon.center().x() && icon.center().x() <= popover.right());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QVERIFY(screen.contains(popover));

    // The second click on the icon closes it, and that click does not open it again.
    QTest::qWait(300);
    QVERIFY(clickAt(icon.center()));
    QTRY_VERIFY_WITH_TIMEOUT(!controller.isPopoverShown(), 20000);
    QTest::qWait(KorvaneStatusItemController::reopenGuardMilliseconds + 300);
    QVERIFY(!controller.isPopoverShown());

    // Open again; a click elsewhere on the screen closes it too.
    QVERIFY(clickAt(icon.center()));
    QTRY_VERIFY_WITH_TIMEOUT(controller.isPopoverShown(), 20000);
    QTest::qWait(300);
    QVERIFY(clickAt(QPoint(40, screen.bottom() - 40)));
    QTRY_VERIFY_WITH_TIMEOUT(!controller.isPopoverShown(), 20000);
    controller.invalidate();
}

KORVANE_TRAY_DESKTOP_TEST_MAIN(TestKorvaneTrayPopover)

#include "tst_KorvaneTrayPopover.moc"
