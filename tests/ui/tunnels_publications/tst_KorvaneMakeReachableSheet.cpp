/*
 * Drives the make-reachable sheet with clicks and key presses and compares what its two snippet
 * blocks, its link button, the clipboard and the done callback then hold. hint() builds the policy
 * data for each sheet, so a test changes just the address or one entry. Functions ending in _data
 * fill a table, and QTest runs the function of the same name once per row. The life of the
 * "Copied" mark is measured by witnesses that wait on the event loop beside the block's own timer.
 * The URL opener and the clipboard outlive a single test, so cleanup() resets the one and the copy
 * tests first fill the other with a known text.
 */
#include "KorvaneLabel.h"
#include "KorvaneMakeReachableSheet.h"
#include "KorvanePublicationSymbolButton.h"
#include "KorvaneTestMain.h"
#include "KorvaneTestTime.h"
#include "KorvaneTimerWitness.h"
#include "KorvaneUrlOpener.h"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {

KorvanePublicationPolicyHint hint(const QString& policyURL)
{
    KorvanePublicationPolicyHint value;
    value.hostAlias = u"korvane-work"_s;
    value.nodeIP = u"100.101.7.12"_s;
    value.hostsEntry = u"\"korvane-work\": \"100.101.7.12\","_s;
    // Quotes, a line break, a tag and an entity are all in here so that a block which escaped the
    // text, or read it as markup, would no longer match this string.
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
        // The launcher set by the address test captures that test's local list by reference, so it
        // must be gone before the next test. QTest runs cleanup() after each data row too, even
        // when a check has failed.
        KorvaneUrlOpener::setLauncher({});
        KorvaneUrlOpener::setLogSink({});
    }

    void openButtonOnlyForAnHttpsPageWithAHost_data()
    {
        QTest::addColumn<QString>("policyURL");
        QTest::addColumn<QString>("shownURL"); // empty: no button
        QTest::newRow("https") << u"https://login.tailscale.com/admin/acls/file"_s
                               << u"https://login.tailscale.com/admin/acls/file"_s;
        // Surrounding spaces and the line break are dropped before the check, and the tool tip and
        // the opened address both show the trimmed form.
        QTest::newRow("spaces around") << u"  https://login.tailscale.com/admin/acls \n"_s
                                       << u"https://login.tailscale.com/admin/acls"_s;
        QTest::newRow("upper-case scheme") << u"HTTPS://example.com/acls"_s << u"https://example.com/acls"_s;
        QTest::newRow("http") << u"http://login.tailscale.com/admin/acls"_s << QString();
        // Loopback is no exception: plain http gets no button there either.
        QTest::newRow("http loopback") << u"http://127.0.0.1:8080/acls"_s << QString();
        // Three slashes leave the host empty, so the right scheme alone does not earn a button.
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
        // Records the address instead of starting a real browser.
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
            // The button must be absent, not just hidden or disabled, so both the accessor and the
            // lookup by object name have to come back null.
            QVERIFY(!sheet.openAccessControlsButton());
            QVERIFY(!sheet.findChild<QPushButton*>(u"makeReachable.openAccessControls"_s));
            return;
        }
        QPushButton* open = sheet.openAccessControlsButton();
        QVERIFY(open);
        QCOMPARE(open->text(), u"Open Access Controls"_s);
        QCOMPARE(open->toolTip(), shownURL);
        QTest::mouseClick(open, Qt::LeftButton);
        // Comparing the whole list also shows that one click opens one page, not two.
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
        // Equal text does not tell how it is drawn. Plain text makes the tag and the entity of the
        // grant appear as typed characters.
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
        // A known other text first, so that the comparison after the click cannot pass on what an
        // earlier test left behind.
        QApplication::clipboard()->setText(u"something else"_s);
        KorvanePolicySnippetBlock* grants = sheet.grantsBlock();
        QCOMPARE(grants->copyButton()->title(), u"Copy"_s);
        QCOMPARE(grants->copyButton()->toolTip(), u"Copy these lines"_s);
        // Made just before the copy and 1 ms shorter than the mark, it finds the mark showing.
        const KorvaneTimerWitness fullTime(KorvanePolicySnippetBlock::copiedMarkDuration - std::chrono::milliseconds(1),
                                           [grants] { return grants->justCopied(); });
        QTest::mouseClick(grants->copyButton(), Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), value.grant);
        QVERIFY(grants->justCopied());
        QCOMPARE(grants->copyButton()->title(), u"Copied"_s);
        QCOMPARE(grants->copyButton()->symbol(), u"checkmark"_s);
        QCOMPARE(grants->copyButton()->toolTip(), u"Copied"_s);
        // The other block is not marked.
        QVERIFY(!sheet.hostsBlock()->justCopied());
        QTRY_VERIFY_WITH_TIMEOUT(fullTime.hasRunOut(), korvaneTestWait(10000));
        // Read after the witness has run out, so a false answer means that the mark was missing,
        // not that the witness was still waiting.
        QVERIFY2(fullTime.saw(), "the mark went before its time");
        QTRY_VERIFY_WITH_TIMEOUT(!grants->justCopied(), korvaneTestWait(10000));
        QCOMPARE(grants->copyButton()->title(), u"Copy"_s);
        QCOMPARE(grants->copyButton()->symbol(), u"doc.on.doc"_s);
    }

    // A second copy while the mark shows does not lengthen it: the mark goes 1.2 s after the first.
    void aSecondCopyDoesNotExtendTheMark()
    {
        KorvaneMakeReachableSheet sheet(u"api"_s, hint({}), {});
        sheet.show();
        KorvanePolicySnippetBlock* grants = sheet.grantsBlock();
        QTest::mouseClick(grants->copyButton(), Qt::LeftButton);
        // The second copy comes at least 400 ms later, the event loop held meanwhile so that the
        // mark still shows. A witness due 200 ms after the first copy's timer and 200 ms before
        // the second's (were the mark restarted) finds it gone, however busy the machine.
        QThread::msleep(400);
        // With a mark of 1200 ms this witness runs 1000 ms from about 400 ms, so it is due near
        // 1400 ms: after the first timer's 1200 and before the 1600 a restarted one would reach.
        const KorvaneTimerWitness gone(KorvanePolicySnippetBlock::copiedMarkDuration - std::chrono::milliseconds(200),
                                       [grants] { return !grants->justCopied(); });
        // Guards the premise: had the mark already gone, the next click would start a fresh one
        // and say nothing about extending it.
        QVERIFY(grants->justCopied());
        QTest::mouseClick(grants->copyButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(gone.hasRunOut(), korvaneTestWait(10000));
        QVERIFY2(gone.saw(), "the second copy kept the mark longer");
    }

    void anEmptySnippetCopiesAnEmptyText()
    {
        KorvanePublicationPolicyHint value = hint({});
        value.hostsEntry.clear();
        KorvaneMakeReachableSheet sheet(u"api"_s, value, {});
        sheet.show();
        QApplication::clipboard()->setText(u"old"_s);
        // An empty entry must still replace the old clipboard text; skipping the copy would leave
        // "old" there.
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
        // Declared before the owner, so the counter outlives the sheet that the owner deletes as
        // its child, and a callback during that deletion would still find it.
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
        // The sheet object has to survive its own closing for this call, and ending it again must
        // not report a second time.
        sheet->done(QDialog::Rejected);
        QCOMPARE(done, 1);
    }
};

// The Q_OBJECT class is defined in this source file, so its moc output is included after it, where
// the class is complete.
KORVANE_WIDGET_TEST_MAIN(tst_KorvaneMakeReachableSheet)
#include "tst_KorvaneMakeReachableSheet.moc"
