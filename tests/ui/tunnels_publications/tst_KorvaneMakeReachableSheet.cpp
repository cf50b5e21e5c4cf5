#include "KorvaneLabel.h"
#include "KorvaneMakeReachableSheet.h"
#include "KorvanePublicationSymbolButton.h"
#include "KorvaneTestMain.h"
#include "KorvaneTestTime.h"
#include "KorvaneUrlOpener.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

KorvanePublicationPolicyHint hint(const QString& policyURL)
{
    KorvanePublicationPolicyHint value;
    value.hostAlias = u"korvane-work"_s;
    value.nodeIP = u"100.101.7.12"_s;
    value.hostsEntry = u"\"korvane-work\": \"100.101.7.12\","_s;
    value.grant = u"{\"src\": [\"autogroup:member\"], \"dst\": [\"korvane-work\"], \"ip\": [\"tcp:*\"]},\n<b>&amp;</b>"_s;
    value.policyURLString = policyURL;
    return value;
}

} // namespace

class tst_KorvaneMakeReachableSheet : public QObject {
    Q_OBJECT

private slots:
    void cleanup()
    {
        KorvaneUrlOpener::setLauncher({});
        KorvaneUrlOpener::setLogSink({});
    }

    void openButtonOnlyForAnHttpsPageWithAHost_data()
    {
        QTest::addColumn<QString>("policyURL");
        QTest::addColumn<QString>("shownURL"); // empty: no button
        QTest::newRow("https") << u"https://login.tailscale.com/admin/acls/file"_s
                               << u"https://login.tailscale.com/admin/acls/file"_s;
        QTest::newRow("spaces around") << u"  https://login.tailscale.com/admin/acls \n"_s
                                       << u"https://login.tailscale.com/admin/acls"_s;
        QTest::newRow("upper-case scheme") << u"HTTPS://example.com/acls"_s << u"https://example.com/acls"_s;
        QTest::newRow("http") << u"http://login.tailscale.com/admin/acls"_s << QString();
        QTest::newRow("http loopback") << u"http://127.0.0.1:8080/acls"_s << QString();
        QTest::newRow("no host") << u"https:///admin/acls"_s << QString();
        QTest::newRow("file") << u"file:///etc/passwd"_s << QString();
        QTest::newRow("javascript") << u"javascript:alert(1)"_s << QString();
        QTest::newRow("blank") << u"   "_s << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void openButtonOnlyForAnHttpsPageWithAHost()
    {
        QFETCH(QString, policyURL);
        QFETCH(QString, shownURL);
        QList<QUrl> opened;
        KorvaneUrlOpener::setLauncher([&](const QUrl& url) {
            opened.append(url);
            return true;
        });
        KorvaneMakeReachableSheet sheet(u"api"_s, hint(policyURL), {});
        sheet.show();
        // Both entries can be copied whatever the address.
        QVERIFY(sheet.hostsBlock()->copyButton()->isVisible());
        QVERIFY(sheet.grantsBlock()->copyButton()->isVisible());
        if (shownURL.isEmpty()) {
            QVERIFY(!sheet.openAccessControlsButton());
            QVERIFY(!sheet.findChild<QPushButton*>(u"makeReachable.openAccessControls"_s));
            return;
        }
        QPushButton* open = sheet.openAccessControlsButton();
        QVERIFY(open);
        QCOMPARE(open->text(), u"Open Access Controls"_s);
        QCOMPARE(open->toolTip(), shownURL);
        QTest::mouseClick(open, Qt::LeftButton);
        QCOMPARE(opened, QList<QUrl>{QUrl(shownURL)});
    }

    void showsTheEntriesAsSent()
    {
        const KorvanePublicationPolicyHint value = hint({});
        KorvaneMakeReachableSheet sheet(u"Team <docs>"_s, value, {});
        QCOMPARE(sheet.findChild<KorvaneLabel*>(u"makeReachable.title"_s)->text(), u"Make \"Team <docs>\" Reachable"_s);
        QCOMPARE(sheet.hostsBlock()->findChild<KorvaneLabel*>(u"policySnippet.title"_s)->text(), u"In \"hosts\""_s);
        QCOMPARE(sheet.grantsBlock()->findChild<KorvaneLabel*>(u"policySnippet.title"_s)->text(), u"In \"grants\""_s);
        QCOMPARE(sheet.hostsBlock()->snippetLabel()->text(), value.hostsEntry);
        QCOMPARE(sheet.grantsBlock()->snippetLabel()->text(), value.grant);
        QCOMPARE(sheet.grantsBlock()->snippetLabel()->textFormat(), Qt::PlainText);
        QVERIFY(sheet.grantsBlock()->snippetLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
        QCOMPARE(sheet.size(), KorvaneMakeReachableSheet::fixedSize);
        QCOMPARE(sheet.windowModality(), Qt::WindowModal);
    }

    void copyPutsExactlyTheSnippetOnTheClipboardAndMarksItForAMoment()
    {
        const KorvanePublicationPolicyHint value = hint({});
        KorvaneMakeReachableSheet sheet(u"api"_s, value, {});
        sheet.show();
        QApplication::clipboard()->setText(u"something else"_s);
        KorvanePolicySnippetBlock* grants = sheet.grantsBlock();
        QCOMPARE(grants->copyButton()->title(), u"Copy"_s);
        QCOMPARE(grants->copyButton()->toolTip(), u"Copy these lines"_s);
        QTest::mouseClick(grants->copyButton(), Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), value.grant);
        QVERIFY(grants->justCopied());
        QCOMPARE(grants->copyButton()->title(), u"Copied"_s);
        QCOMPARE(grants->copyButton()->symbol(), u"checkmark"_s);
        QCOMPARE(grants->copyButton()->toolTip(), u"Copied"_s);
        // The other block is not marked.
        QVERIFY(!sheet.hostsBlock()->justCopied());
        QTest::qWait(1000);
        QVERIFY(grants->justCopied());
        QTRY_VERIFY_WITH_TIMEOUT(!grants->justCopied(), korvaneTestWait(1000));
        QCOMPARE(grants->copyButton()->title(), u"Copy"_s);
        QCOMPARE(grants->copyButton()->symbol(), u"doc.on.doc"_s);
    }

    // A second copy while the mark shows does not lengthen it: the mark goes 1.2 s after the first.
    void aSecondCopyDoesNotExtendTheMark()
    {
        KorvaneMakeReachableSheet sheet(u"api"_s, hint({}), {});
        sheet.show();
        KorvanePolicySnippetBlock* grants = sheet.grantsBlock();
        QElapsedTimer sinceFirst;
        sinceFirst.start();
        QTest::mouseClick(grants->copyButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return sinceFirst.elapsed() >= 700; }));
        QVERIFY2(grants->justCopied(), "the first mark went before the second copy: the machine is too slow");
        QElapsedTimer sinceSecond;
        sinceSecond.start();
        QTest::mouseClick(grants->copyButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!grants->justCopied(), korvaneTestWait(3000));
        // Restarted by the second copy, the mark would stay a full 1.2 s after it.
        QVERIFY2(sinceSecond.elapsed() < 1100, qPrintable(QString::number(sinceSecond.elapsed())));
    }

    void anEmptySnippetCopiesAnEmptyText()
    {
        KorvanePublicationPolicyHint value = hint({});
        value.hostsEntry.clear();
        KorvaneMakeReachableSheet sheet(u"api"_s, value, {});
        sheet.show();
        QApplication::clipboard()->setText(u"old"_s);
        sheet.hostsBlock()->copySnippet();
        QCOMPARE(QApplication::clipboard()->text(), QString());
    }

    void everyEndingCallsDoneOnce_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Done") << u"done"_s;
        QTest::newRow("Return") << u"return"_s;
        QTest::newRow("Escape") << u"escape"_s;
        QTest::newRow("close button") << u"close"_s;
    }
    void everyEndingCallsDoneOnce()
    {
        QFETCH(QString, how);
        int done = 0;
        QWidget owner;
        owner.show();
        auto* sheet = new KorvaneMakeReachableSheet(u"api"_s, hint({}), [&] { ++done; }, &owner);
        sheet->open();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        if (how == u"done"_s)
            QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
        else if (how == u"return"_s)
            QTest::keyClick(sheet, Qt::Key_Return);
        else if (how == u"escape"_s)
            QTest::keyClick(sheet, Qt::Key_Escape);
        else
            sheet->close();
        QCOMPARE(done, 1);
        QVERIFY(!sheet->isVisible());
        sheet->done(QDialog::Rejected);
        QCOMPARE(done, 1);
    }
};

KORVANE_WIDGET_TEST_MAIN(tst_KorvaneMakeReachableSheet)
#include "tst_KorvaneMakeReachableSheet.moc"
