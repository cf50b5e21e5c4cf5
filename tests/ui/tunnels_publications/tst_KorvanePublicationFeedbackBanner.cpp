/*
 * Puts feedback banners on screen with a counting callback and checks how and when a dismissal is
 * reported. Success feedback is timed against a real clock, failure feedback must have no running
 * timer, and the close button has to work for both kinds. The callbacks capture locals by
 * reference, so those are declared before the banner and outlive it.
 */
#include "KorvaneLabel.h"
#include "KorvanePublicationFeedbackBanner.h"
#include "KorvanePublicationSymbolButton.h"
#include "KorvaneTestMain.h"
#include "KorvaneTestTime.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

class tst_KorvanePublicationFeedbackBanner : public QObject {
    Q_OBJECT

private slots:
    void successDismissesItselfAfterFourSeconds()
    {
        int dismissals = 0;
        QElapsedTimer clock;
        clock.start();
        qint64 dismissedAfter = 0;
        KorvanePublicationFeedbackBanner banner(KorvanePublicationFeedback::success(u"Publication created."_s), [&] {
            ++dismissals;
            dismissedAfter = clock.elapsed();
        });
        banner.show();
        QTRY_COMPARE_WITH_TIMEOUT(dismissals, 1, korvaneTestWait(6000));
        // The wait above sets the upper bound and this sets the lower one: a banner gone after
        // 3900 ms fails, one gone after 3960 ms passes.
        QVERIFY2(dismissedAfter >= 3950, qPrintable(QString::number(dismissedAfter)));
        // Once: the timer does not repeat.
        QTest::qWait(100);
        QCOMPARE(dismissals, 1);
    }

    void failureStaysUntilClosed()
    {
        int dismissals = 0;
        KorvanePublicationFeedbackBanner banner(KorvanePublicationFeedback::failure(u"Nope."_s), [&] { ++dismissals; });
        banner.show();
        // Asked right after showing, so a timer started by the show itself is caught too.
        QVERIFY(!banner.dismissTimer()->isActive());
        QTest::qWait(50);
        QCOMPARE(dismissals, 0);
    }

    void closeButtonDismissesAtOnce_data()
    {
        QTest::addColumn<bool>("isError");
        QTest::newRow("success") << false;
        QTest::newRow("failure") << true;
    }
    void closeButtonDismissesAtOnce()
    {
        QFETCH(bool, isError);
        int dismissals = 0;
        const KorvanePublicationFeedback feedback = isError ? KorvanePublicationFeedback::failure(u"x"_s)
                                                            : KorvanePublicationFeedback::success(u"x"_s);
        KorvanePublicationFeedbackBanner banner(feedback, [&] { ++dismissals; });
        banner.show();
        QCOMPARE(banner.closeButton()->toolTip(), u"Dismiss"_s);
        QTest::mouseClick(banner.closeButton(), Qt::LeftButton);
        // No event loop turn is requested after the click, so the callback has to run within it.
        QCOMPARE(dismissals, 1);
    }

    void messageIsSelectablePlainTextThatWraps()
    {
        // Markup, quotes, an ampersand and 200 characters without a space all have to come back
        // unchanged from the label.
        const QString message = u"<b>Publication</b> \"a&b\" could not be started: "_s + QString(200, u'x') + u" end"_s;
        KorvanePublicationFeedbackBanner banner(KorvanePublicationFeedback::failure(message), {});
        banner.resize(400, 200);
        banner.show();
        KorvaneLabel* label = banner.messageLabel();
        QCOMPARE(label->text(), message);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY(label->wordWrap());
        QVERIFY(label->textInteractionFlags() & Qt::TextSelectableByMouse);
    }

    void everyFeedbackIsANewOne()
    {
        const auto first = KorvanePublicationFeedback::success(u"Publication docs restarted."_s);
        const auto second = KorvanePublicationFeedback::success(u"Publication docs restarted."_s);
        // The page dismisses feedback by id, so two with the same words must stay distinguishable.
        QVERIFY(first.id != second.id);
        QVERIFY(first != second);
    }
};

KORVANE_WIDGET_TEST_MAIN(tst_KorvanePublicationFeedbackBanner)
#include "tst_KorvanePublicationFeedbackBanner.moc"
