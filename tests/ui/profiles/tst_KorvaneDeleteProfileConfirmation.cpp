#include "KorvaneDeleteProfileConfirmationModalView.h"
#include "KorvaneLook.h"
#include "KorvaneStoreFakes.h"
#include "KorvaneStoreTestAccess.h"
#include "KorvaneStoreTestData.h"
#include "KorvaneTestMain.h"
#include "KorvaneTestTime.h"
#include "KorvaneTimerWitness.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;
using Sheet = KorvaneDeleteProfileConfirmationModalView;

class tst_KorvaneDeleteProfileConfirmation : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setPalette(KorvaneLook::lightPalette()); }
    void init()
    {
        m_harness = std::make_unique<KorvaneStoreFakes::Harness>();
        m_harness->build();
    }
    void cleanup()
    {
        m_harness.reset();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // Only the exact internal name enables the deletion; white space around it is forgiven.
    void canDelete_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("exact") << u"work-vpn"_s << true;
        QTest::newRow("spaces and a line break around") << u"  work-vpn \n"_s << true;
        QTest::newRow("another letter case") << u"Work-vpn"_s << false;
        QTest::newRow("a prefix") << u"work"_s << false;
        QTest::newRow("longer") << u"work-vpn2"_s << false;
        QTest::newRow("inner space") << u"work -vpn"_s << false;
        QTest::newRow("the display name") << u"Work VPN"_s << false;
        QTest::newRow("empty") << QString() << false;
    }

    void canDelete()
    {
        QFETCH(QString, typed);
        QFETCH(bool, enabled);
        QCOMPARE(Sheet::canDelete(typed, u"work-vpn"_s), enabled);

        Sheet sheet(store(), workVpn(), [] { });
        sheet.confirmationField()->setText(typed);
        QCOMPARE(sheet.deleteButton()->isEnabled(), enabled);
    }

    // Escape closes the sheet; Return with a text that does not match does nothing.
    void keys()
    {
        int deleted = 0;
        Sheet sheet(store(), workVpn(), [&deleted] { ++deleted; });
        QSignalSpy finished(&sheet, &QDialog::finished);
        sheet.open();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QTest::keyClicks(sheet.confirmationField(), u"work"_s);
        QTest::keyClick(sheet.confirmationField(), Qt::Key_Return);
        QVERIFY(sheet.isVisible());
        QCOMPARE(m_harness->api->saveConfigEndpoint.calls, 0);

        QTest::keyClick(sheet.confirmationField(), Qt::Key_Escape);
        QVERIFY(!sheet.isVisible());
        QCOMPARE(finished.size(), 1);
        QCOMPARE(deleted, 0);
    }

    // While any settings save runs the sheet shows "Deleting profile...", disables both buttons
    // and stays open on Escape.
    void lockedWhileTheStoreSaves()
    {
        Sheet sheet(store(), workVpn(), [] { });
        sheet.open();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        sheet.confirmationField()->setText(u"work-vpn"_s);
        QVERIFY(sheet.progressRow()->isHidden());
        QVERIFY(sheet.deleteButton()->isEnabled());

        KorvaneStoreTestAccess::setIsSavingSettings(store(), true);
        QTRY_VERIFY(!sheet.progressRow()->isHidden());
        QVERIFY(!sheet.deleteButton()->isEnabled());
        QVERIFY(!sheet.cancelButton()->isEnabled());
        QTest::keyClick(sheet.confirmationField(), Qt::Key_Escape);
        QVERIFY(sheet.isVisible());
        sheet.deleteProfile();
        QCOMPARE(m_harness->api->saveConfigEndpoint.calls, 0);

        KorvaneStoreTestAccess::setIsSavingSettings(store(), false);
        QTRY_VERIFY(sheet.progressRow()->isHidden());
        QVERIFY(sheet.deleteButton()->isEnabled());
        QTest::keyClick(sheet.confirmationField(), Qt::Key_Escape);
        QVERIFY(!sheet.isVisible());
    }

    // The chip copies exactly the name and shows "Copied" with a checkmark for 1.5 s.
    void chipCopiesTheName()
    {
        Sheet sheet(store(), workVpn(), [] { });
        QGuiApplication::clipboard()->setText(u"something else"_s);
        QCOMPARE(sheet.nameChip()->toolTip(), u"Click to copy"_s);
        QElapsedTimer clock;
        clock.start();
        sheet.nameChip()->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), u"work-vpn"_s);
        QVERIFY(sheet.isCopied());
        QCOMPARE(sheet.nameChip()->toolTip(), u"Copied"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.isCopied(), korvaneTestWait(3000));
        QVERIFY(clock.elapsed() >= 1400);
        QCOMPARE(sheet.nameChip()->toolTip(), u"Click to copy"_s);
    }

    // A second copy while the mark shows does not lengthen it: the mark goes 1.5 s after the first.
    void aSecondCopyDoesNotExtendTheMark()
    {
        Sheet sheet(store(), workVpn(), [] { });
        sheet.nameChip()->click();
        // The second copy comes at least 400 ms later, the event loop held meanwhile so that the
        // mark still shows. A witness due 200 ms after the first copy's timer and 200 ms before
        // the second's (were the mark restarted; room for the 5 % a coarse timer may move) finds
        // it gone, however busy the machine.
        QThread::msleep(400);
        const KorvaneTimerWitness gone(std::chrono::milliseconds(Sheet::copiedMilliseconds - 200),
                                       [&sheet] { return !sheet.isCopied(); });
        QVERIFY(sheet.isCopied());
        sheet.nameChip()->click();
        QTRY_VERIFY_WITH_TIMEOUT(gone.hasRunOut(), korvaneTestWait(10000));
        QVERIFY2(gone.saw(), "the second copy kept the mark longer");
    }

    void textsArePlain()
    {
        KorvaneProfile profile = workVpn();
        profile.displayName = u"<b>Work</b> & Co"_s;
        Sheet sheet(store(), profile, [] { });
        const auto* body = sheet.findChild<QLabel*>(u"deleteProfile.body"_s);
        QVERIFY(body);
        QCOMPARE(body->textFormat(), Qt::PlainText);
        QVERIFY(body->text().startsWith(u"This removes <b>Work</b> & Co from Korvane configuration."_s));
        QCOMPARE(sheet.confirmationField()->placeholderText(), u"work-vpn"_s);
        QCOMPARE(sheet.width(), Sheet::sheetWidth);
    }

private:
    KorvaneStore& store() { return *m_harness->store; }
    static KorvaneProfile workVpn() { return KorvaneStoreTestData::profile(u"work-vpn"_s, true, {}, u"Work VPN"_s); }

    std::unique_ptr<KorvaneStoreFakes::Harness> m_harness;
};

KORVANE_WIDGET_TEST_MAIN(tst_KorvaneDeleteProfileConfirmation)
#include "tst_KorvaneDeleteProfileConfirmation.moc"
