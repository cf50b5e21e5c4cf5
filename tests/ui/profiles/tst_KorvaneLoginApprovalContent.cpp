/*
 * Tests the login approval card alone, without a store or presenter: each test builds a prompt,
 * passes one callback for opening and one for cancelling, and looks at labels, buttons and the
 * clipboard. Callbacks that a test does not need are left empty. Tests that send keys first show
 * the card and wait until it is active, because the focus decides what Return does. The card only
 * runs its callbacks and stays open, so one card can take several presses in a row.
 */
#include "KorvaneLabel.h"
#include "KorvaneLoginApprovalContent.h"
#include "KorvaneProminentButton.h"
#include "KorvaneTestMain.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// The string goes through QUrl, and tests later compare the shown or copied URL with the original
// string. Test URLs must therefore be ones that QUrl gives back unchanged.
KorvaneLoginPrompt approvalPrompt(const QString& url, const QString& displayName = u"Work"_s,
                                  const QString& hostname = u"korvane-work"_s, const QString& backend = u"tsnet"_s)
{
    return KorvaneLoginPrompt{QUuid::createUuid(), u"work"_s, displayName, hostname, backend, u"/state/work"_s,
                              QUrl(url)};
}

// A label that is not found yields "(missing)", so a renamed object fails the comparison with a
// readable value and does not crash the test.
QString shownText(const QWidget& card, const QString& name)
{
    const auto* label = card.findChild<KorvaneLabel*>(u"loginApproval."_s + name);
    return label ? label->plainText() : u"(missing)"_s;
}

} // namespace

class tst_KorvaneLoginApprovalContent : public QObject {
    Q_OBJECT

private slots:
    void showsThePromptAsGiven_data()
    {
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("hostname");
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("shownHostname");
        QTest::addColumn<QString>("shownBackend");
        QTest::newRow("all given") << u"Work"_s << u"korvane-work"_s << u"tailscaled"_s << u"korvane-work"_s
                                   << u"tailscaled"_s;
        QTest::newRow("empty host name and backend")
            << u"Work"_s << QString() << QString() << u"auto-generated"_s << u"tsnet"_s;
        // The fallback depends on the field being empty, not blank: three spaces stay three
        // spaces, and nothing is trimmed.
        QTest::newRow("spaces are a host name") << u"Work"_s << u"   "_s << u" "_s << u"   "_s << u" "_s;
        QTest::newRow("markup stays text") << u"<b>Work</b> & Co"_s << u"<i>h</i>"_s << u"tsnet"_s << u"<i>h</i>"_s
                                           << u"tsnet"_s;
    }

    void showsThePromptAsGiven()
    {
        QFETCH(QString, displayName);
        QFETCH(QString, hostname);
        QFETCH(QString, backend);
        const KorvaneLoginApprovalContent card(
            approvalPrompt(u"https://login.tailscale.com/a/1"_s, displayName, hostname, backend), {}, {});
        QCOMPARE(shownText(card, u"title"_s), u"Approve this device"_s);
        QCOMPARE(shownText(card, u"subtitle"_s),
                 u"Open the Tailscale login for "_s + displayName + u" and approve it in the correct tailnet."_s);
        QCOMPARE(shownText(card, u"profile"_s), displayName);
        QTEST(shownText(card, u"hostname"_s), "shownHostname");
        QTEST(shownText(card, u"backend"_s), "shownBackend");
        QCOMPARE(shownText(card, u"warning"_s), u"Approve only in the correct tailnet."_s);
        // The search takes in all labels below the card, so one added later is held to plain text
        // as well.
        for (const auto* label : card.findChildren<QLabel*>())
            QCOMPARE(label->textFormat(), Qt::PlainText);
    }

    // The card is 440 wide whatever it shows; a long display name makes it taller, never wider,
    // and the header is never cut.
    void keepsItsWidthAndGrowsInHeight()
    {
        KorvaneLoginApprovalContent shortCard(approvalPrompt(u"https://login.tailscale.com/a/1"_s), {}, {});
        // Two strains at once: 600 letters without a break, which could push the card wider, and a
        // name that has to wrap.
        KorvaneLoginApprovalContent longCard(
            approvalPrompt(u"https://login.tailscale.com/a/"_s + QString(600, u'x'),
                           u"A display name long enough to need three or four lines in the header of the card"_s),
            {}, {});
        // The cards are never shown, so they have to be sized explicitly before their measurements
        // mean anything.
        shortCard.adjustSize();
        longCard.adjustSize();
        QCOMPARE(shortCard.width(), KorvaneLoginApprovalContent::cardWidth);
        QCOMPARE(longCard.width(), KorvaneLoginApprovalContent::cardWidth);
        QVERIFY(longCard.height() > shortCard.height());
        const auto* subtitle = longCard.findChild<QLabel*>(u"loginApproval.subtitle"_s);
        // heightForWidth() is what the wrapped text needs at its present width; a smaller height
        // would cut off its last line.
        QVERIFY(subtitle->height() >= subtitle->heightForWidth(subtitle->width()));
    }

    void buttonsAndKeysRunTheActions()
    {
        QStringList calls;
        KorvaneLoginApprovalContent card(
            approvalPrompt(u"https://login.tailscale.com/a/1"_s), [&] { calls.append(u"open"_s); },
            [&] { calls.append(u"cancel"_s); });
        card.show();
        card.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&card));

        card.cancelButton()->click();
        card.openButton()->click();
        QCOMPARE(calls, (QStringList{u"cancel"_s, u"open"_s}));

        // Escape cancels wherever the focus is. Return presses the button that has the focus (the
        // copy button copies), and opens while the focus is on no button.
        calls.clear();
        QApplication::clipboard()->setText(u"before"_s);
        // Five key presses follow but only four calls: Escape cancels, Return on the copy button
        // only copies, Return and the keypad's Enter on the card each open, and Return on the
        // cancel button cancels.
        card.copyButton()->setFocus();
        QTest::keyClick(card.copyButton(), Qt::Key_Escape);
        QTest::keyClick(card.copyButton(), Qt::Key_Return);
        QCOMPARE_NE(QApplication::clipboard()->text(), u"before"_s);
        card.setFocus();
        QTest::keyClick(&card, Qt::Key_Return);
        // The keypad sends Key_Enter, a different key code from Key_Return, so it needs its own
        // check.
        QTest::keyClick(&card, Qt::Key_Enter, Qt::KeypadModifier);
        card.cancelButton()->setFocus();
        QTest::keyClick(card.cancelButton(), Qt::Key_Return);
        QCOMPARE(calls, (QStringList{u"cancel"_s, u"open"_s, u"open"_s, u"cancel"_s}));
    }

    // The card offers to open only what the checked opener would open; any other URL is shown
    // and copied, and neither the button nor Return reaches the open action.
    void opensOnlyCheckedURLs_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("openable");
        QTest::newRow("https") << u"https://login.tailscale.com/a/1f2e3d"_s << true;
        // Plain http is accepted for the loopback address, while the next row, with the same
        // scheme and another host, is refused.
        QTest::newRow("http to this computer") << u"http://127.0.0.1:8080/login"_s << true;
        QTest::newRow("http elsewhere") << u"http://login.example.com/a/1"_s << false;
        QTest::newRow("file") << u"file:///etc/passwd"_s << false;
        QTest::newRow("javascript") << u"javascript:alert(1)"_s << false;
    }

    void opensOnlyCheckedURLs()
    {
        QFETCH(QString, url);
        QFETCH(bool, openable);
        int opened = 0;
        KorvaneLoginApprovalContent card(approvalPrompt(url), [&] { ++opened; }, {});
        card.show();
        card.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&card));

        QCOMPARE(card.openButton()->isEnabled(), openable);
        QCOMPARE(shownText(card, u"url"_s), url);
        // Clicking a disabled button does nothing, so for a refused URL the count stays at 0 here.
        card.openButton()->click();
        // The focus on no button: Return is the open button's.
        card.setFocus();
        QTest::keyClick(&card, Qt::Key_Return);
        // An openable URL is opened once by the click and once by Return, which makes 2. For a
        // refused one Return has to be held back too, although it is sent to the card and not to
        // the disabled button.
        QCOMPARE(opened, openable ? 2 : 0);

        // The clipboard outlives each row, so a known text goes in first; otherwise an earlier
        // copy could pass for this one.
        QApplication::clipboard()->setText(u"before"_s);
        card.copyButton()->click();
        QCOMPARE(QApplication::clipboard()->text(), url);
    }

    // A long URL is shown on one line, cut in the middle; the copy button puts the whole URL on
    // the clipboard, as one plain text, however often it is pressed.
    void copiesTheWholeURL()
    {
        // The start and end differ from the run of sevens, which shows that the cut falls in the
        // middle. The %2F must reach the clipboard still encoded.
        const QString url = u"https://login.tailscale.com/a/"_s + QString(500, u'7') + u"?next=%2Fadmin&x=1"_s;
        KorvaneLoginApprovalContent card(approvalPrompt(url), {}, {});
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        const auto* field = card.findChild<QLabel*>(u"loginApproval.url"_s);
        QVERIFY(field->text().contains(u"…"_s));
        QVERIFY(field->text().startsWith(u"https://login"_s));
        QVERIFY(field->text().endsWith(u"&x=1"_s));
        QVERIFY(field->textInteractionFlags() & Qt::TextSelectableByMouse);
        QCOMPARE(card.copyButton()->toolTip(), u"Copy login URL"_s);

        const QSize size = card.size();
        // Repeated presses would reveal a copy taken from the shortened text, or a label shortened
        // again: the size must stay the same and the text keep exactly one ellipsis.
        for (int press = 0; press < 3; ++press) {
            card.copyButton()->click();
            QCOMPARE(QApplication::clipboard()->text(), url);
            QVERIFY(!QApplication::clipboard()->mimeData()->hasHtml());
        }
        QCOMPARE(card.size(), size);
        QCOMPARE(field->text().count(u"…"_s), 1);
    }
};

KORVANE_WIDGET_TEST_MAIN(tst_KorvaneLoginApprovalContent)
#include "tst_KorvaneLoginApprovalContent.moc"
