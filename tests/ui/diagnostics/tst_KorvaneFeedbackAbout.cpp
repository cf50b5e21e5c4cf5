// The Feedback page against the stand-in service, and the About page's texts, links and update
// button.

#include "KorvaneStandinStore.h"
#include "KorvaneTestMain.h"

#include "KorvaneAboutView.h"
#include "KorvaneDiagnosticsWidgets.h"
#include "KorvaneFeedbackView.h"
#include "KorvaneLabel.h"
#include "KorvaneLook.h"
#include "KorvaneOSVersion.h"
#include "KorvaneProminentButton.h"
#include "KorvaneReportRow.h"
#include "KorvaneUpdating.h"
#include "KorvaneUrlOpener.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>

using namespace Qt::StringLiterals;

namespace {

QByteArray feedbackScenario()
{
    return R"({
  "settle_ms": 0, "item_settle_ms": 0, "approve_after_ms": null, "endpoints": [],
  "initial": {
    "config": {
      "Version": 1, "Router": {},
      "Tailscale": {"TailscaleBin": "tailscale", "TailscaledBin": "tailscaled"},
      "Paths": {"AppSupportDir": "/srv/korvane", "ConfigDir": "/etc/korvane"},
      "Profiles": {},
      "Security": {"RequireLoopbackListeners": true, "AllowCrossProfileFallback": false,
                   "AllowIPLiterals": false, "AllowUnknownTSNet": false}
    },
    "tunnels": [], "publications": [], "logged_in": []
  }
})";
}

// Counts the paints a widget receives.
class PaintCounter final : public QObject {
public:
    // The filter is installed without keeping the widget or owning it. Qt drops an event filter
    // when the filter object is destroyed, so a counter declared after its view goes first and
    // leaves nothing dangling.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // False passes the event on, so the watched widget still paints itself; true would swallow
        // the event and leave the widget blank.
        return false;
    }
};

// An updater whose answers are plain fields. Writing to them sends no signal, so a page sees a
// change only when it asks again. The page receives the object by reference and calls it on a
// click, so each test declares the updater before the view and thereby destroys it after the view.
class FakeUpdater final : public KorvaneUpdating {
public:
    bool configured = false;
    bool canCheck = true;
    int checks = 0;
    bool isConfigured() const override { return configured; }
    bool canCheckForUpdates() const override { return canCheck; }
    void checkForUpdates() override { ++checks; }
};

} // namespace

// The feedback tests that send something run against the service in m_world, while the About tests
// build a local store from the fakes. Views are locals of their test functions, so they are gone
// before cleanup() takes the store away from under them.
class TestKorvaneFeedbackAbout : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void sendButtonNeedsThreeCharacters_data();
    void sendButtonNeedsThreeCharacters();
    void feedbackReachesTheService();
    void refusalKeepsTheForm();
    void placeholderFollowsTheKindAtOnce_data();
    void placeholderFollowsTheKindAtOnce();
    void aboutTextsFromTheBuildFacts_data();
    void aboutTextsFromTheBuildFacts();
    void aboutLinksOpenTheSite();
    void updateButton();

private:
    // Null until a test makes one, and reset after every test function, so requests counted in one
    // test never include those of another.
    std::unique_ptr<KorvaneStandinStore> m_world;
};

// Qt Test runs this after every test function and data row, also when a check failed and returned
// early. Events still queued are delivered here and not in the middle of the next test.
void TestKorvaneFeedbackAbout::cleanup()
{
    m_world.reset();
    // The launcher set in aboutLinksOpenTheSite() captures a local list by reference. That list no
    // longer exists here, so the launcher has to be replaced before anything else opens a link.
    KorvaneUrlOpener::setLauncher({});
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

void TestKorvaneFeedbackAbout::sendButtonNeedsThreeCharacters_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("empty") << QString() << false;
    // Spaces and tabs at both ends are left out of the count, which leaves "ab": 2 characters, one
    // short of the 3 needed.
    QTest::newRow("two letters in spaces and tabs") << u" \tab \t"_s << false;
    QTest::newRow("three letters") << u"abc"_s << true;
    // The line break counts here, giving 3. refusalKeepsTheForm() uses this same text to get past
    // the button and reach the store's own check.
    QTest::newRow("two letters and a line break: the button's test keeps line breaks") << u"ab\n"_s << true;
    QTest::newRow("no-break spaces count as spaces") << u"\u00a0ab\u00a0"_s << false;
    // Each e with its combining accent is one character made of two code units. QString::size()
    // would give 4 and enable the button; counted as characters the text has 2.
    QTest::newRow("characters, not code units") << u"e\u0301e\u0301"_s << false;
}

void TestKorvaneFeedbackAbout::sendButtonNeedsThreeCharacters()
{
    QFETCH(QString, message);
    QFETCH(bool, enabled);
    // The rule is a static function of the text, so these rows need neither a view nor a running
    // service.
    QCOMPARE(KorvaneFeedbackView::hasEnoughText(message), enabled);
}

void TestKorvaneFeedbackAbout::feedbackReachesTheService()
{
    m_world = std::make_unique<KorvaneStandinStore>();
    QString error;
    // A failed start ends the test here with the service's own error text, before a view is built
    // on the store.
    QVERIFY2(m_world->start(feedbackScenario(), &error), qPrintable(error));
    KorvaneFeedbackView view(*m_world->store);

    // A new form: a problem, its hint, nothing to send.
    QCOMPARE(view.kind(), u"problem"_s);
    QCOMPARE(view.messageEditor()->placeholderText(), u"What went wrong? Steps to reproduce, if any."_s);
    QVERIFY(!view.sendButton()->isEnabled());
    QVERIFY(view.findChild<KorvaneLabel*>(QString(), Qt::FindChildrenRecursively) != nullptr);
    bool noteShown = false;
    // The note is looked up by its text among all labels of the page; one match is enough,
    // wherever it sits in the layout.
    for (KorvaneLabel* label : view.findChildren<KorvaneLabel*>())
        noteShown |= label->plainText() == u"Your app version and Linux are included automatically."_s;
    QVERIFY(noteShown);

    // An idea without an e-mail address.
    view.kindButton(u"idea"_s)->click();
    QCOMPARE(view.messageEditor()->placeholderText(), u"What would make Korvane better?"_s);
    view.messageEditor()->setPlainText(u"  Pin a profile in the panel  "_s);
    QVERIFY(view.sendButton()->isEnabled());
    view.sendButton()->click();
    // Checked before the event loop runs again, so the click itself must set the working state and
    // lock the form. A lock that came later would leave time for a second submission.
    QVERIFY(view.isWorking());
    QVERIFY(!view.sendButton()->isEnabled());
    QVERIFY(!view.messageEditor()->isEnabled() && !view.contactField()->isEnabled());
    // Spins the event loop until the reply has arrived; without that the request could not finish.
    QTRY_VERIFY(view.isSent());
    QVERIFY(!view.isWorking());
    // The service's record of requests is read, not the view's state, so this is what really went
    // over the wire. The last entry is the submission just made.
    QJsonObject sent = m_world->requests("POST", u"/api/feedback"_s).last().toObject().value(u"body"_s).toObject();
    // The two spaces typed at each end are gone from the message that was sent.
    QCOMPARE(sent.value(u"message"_s).toString(), u"Pin a profile in the panel"_s);
    QCOMPARE(sent.value(u"kind"_s).toString(), u"idea"_s);
    // A missing key also reads as an empty string, so this holds whether the contact is left out
    // or sent empty.
    QCOMPARE(sent.value(u"contact"_s).toString(), QString());
    // What the form's note promises goes along.
    QCOMPARE(sent.value(u"os"_s).toString(), KorvaneOSVersion::current().text());
    QVERIFY(!sent.value(u"appVersion"_s).toString().isEmpty());

    // "Send more": an empty form, the kind kept.
    view.sendMoreButton()->click();
    QVERIFY(!view.isSent());
    QCOMPARE(view.kind(), u"idea"_s);
    QCOMPARE(view.messageEditor()->toPlainText(), QString());
    QCOMPARE(view.messageEditor()->placeholderText(), u"What would make Korvane better?"_s);

    // A problem with an address, sent with Return in the address field.
    view.kindButton(u"problem"_s)->click();
    view.messageEditor()->setPlainText(u"The icon keeps pulsing"_s);
    view.contactField()->setText(u" me@example.com "_s);
    // Return in the address field submits like the button. The spaces around the address are
    // trimmed on the way, as the check on the contact below shows.
    QTest::keyClick(view.contactField(), Qt::Key_Return);
    QTRY_VERIFY(view.isSent());
    sent = m_world->requests("POST", u"/api/feedback"_s).last().toObject().value(u"body"_s).toObject();
    QCOMPARE(sent.value(u"kind"_s).toString(), u"problem"_s);
    QCOMPARE(sent.value(u"contact"_s).toString(), u"me@example.com"_s);
    // Two submissions, two requests: neither the click nor Return sent its form twice.
    QCOMPARE(m_world->requests("POST", u"/api/feedback"_s).size(), 2);
}

// Both rows end on the same kind by different input paths: the mouse presses Idea itself, while
// the arrow key is sent to the focused Problem button and has to move the choice.
void TestKorvaneFeedbackAbout::placeholderFollowsTheKindAtOnce_data()
{
    QTest::addColumn<bool>("keys");
    QTest::newRow("a click on Idea") << false;
    QTest::newRow("the right arrow on Problem") << true;
}

// The empty message shows the chosen kind's hint as soon as the kind is chosen, not once the
// editor happens to repaint.
void TestKorvaneFeedbackAbout::placeholderFollowsTheKindAtOnce()
{
    QFETCH(bool, keys);
    m_world = std::make_unique<KorvaneStandinStore>();
    QString error;
    QVERIFY2(m_world->start(feedbackScenario(), &error), qPrintable(error));
    KorvaneFeedbackView view(*m_world->store);
    view.resize(520, 560);
    view.show();
    view.activateWindow();
    // A widget gains keyboard focus only in an active window, so the wait comes before setFocus(),
    // and the focus is confirmed before the key is sent.
    QVERIFY(QTest::qWaitForWindowActive(&view));
    QWidget* problem = view.kindButton(u"problem"_s);
    problem->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(problem->hasFocus());
    // QPlainTextEdit is a scroll area and draws its text and placeholder on the viewport. A filter
    // on the editor itself would miss those paints.
    PaintCounter hint(view.messageEditor()->viewport());
    // Whatever was still to be painted since the window was shown.
    QCoreApplication::processEvents();
    // Zeroed only after the pending events have run, so a paint left over from showing the window
    // cannot pass for the one the new hint causes.
    hint.paints = 0;

    if (keys)
        QTest::keyClick(problem, Qt::Key_Right);
    else
        QTest::mouseClick(view.kindButton(u"idea"_s), Qt::LeftButton);
    QCOMPARE(view.kind(), u"idea"_s);
    QCOMPARE(view.messageEditor()->placeholderText(), u"What would make Korvane better?"_s);
    // A requested repaint arrives through the event loop, hence the wait. Several paints are as
    // good as one; none means the old hint is still on screen.
    QTRY_VERIFY(hint.paints > 0);
}

// Covers two refusals in one form: first the store's check of the text, then a request that cannot
// reach the service. The second also shows that an earlier error does not linger.
void TestKorvaneFeedbackAbout::refusalKeepsTheForm()
{
    m_world = std::make_unique<KorvaneStandinStore>();
    QString error;
    QVERIFY2(m_world->start(feedbackScenario(), &error), qPrintable(error));
    KorvaneFeedbackView view(*m_world->store);

    // Two letters and a line break pass the button, not the store.
    view.messageEditor()->setPlainText(u"ab\n"_s);
    view.sendButton()->click();
    QTRY_COMPARE(view.error(), std::optional(u"Please describe the problem first."_s));
    // isHidden() reads the label's own flag. This view is never shown, so isVisible() would be
    // false whatever the label's state.
    QVERIFY(!view.errorLabel()->isHidden());
    QCOMPARE(view.errorLabel()->plainText(), u"Please describe the problem first."_s);

    // The service is gone: the generic sentence, and everything typed stays.
    QVERIFY(m_world->service.terminate());
    view.messageEditor()->setPlainText(u"It broke"_s);
    view.contactField()->setText(u"me@example.com"_s);
    view.sendButton()->click();
    // The last sentence goes while the new submission runs.
    QVERIFY(view.errorLabel()->isHidden());
    QTRY_COMPARE(view.error(), std::optional(u"Couldn't send feedback. Check your connection and try again."_s));
    QVERIFY(!view.isSent());
    QCOMPARE(view.messageEditor()->toPlainText(), u"It broke"_s);
    QCOMPARE(view.contactField()->text(), u"me@example.com"_s);
    // The form is unlocked again after the failure, so the same text can be resubmitted without
    // retyping.
    QVERIFY(view.sendButton()->isEnabled());
    QVERIFY(view.messageEditor()->isEnabled());
}

// The first two columns are what the page is given; the other four are the texts it must make from
// them.
void TestKorvaneFeedbackAbout::aboutTextsFromTheBuildFacts_data()
{
    QTest::addColumn<QVariantMap>("info");
    QTest::addColumn<QString>("siteBase");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("build");
    QTest::addColumn<QString>("website");
    QTest::addColumn<QString>("docs");

    QTest::newRow("a release build")
        << QVariantMap{{u"CFBundleShortVersionString"_s, u"1.4.2"_s},
                       {u"CFBundleVersion"_s, u"318"_s},
                       {u"KorvaneBuildID"_s, u"4F2A9C0E1B7D"_s}}
        << u"https://korvane.example"_s << u"Version 1.4.2"_s << u"Build 318 \u00b7 4f2a9c0e1b7d"_s
        << u"korvane.example"_s << u"korvane.example/docs"_s;
    QTest::newRow("no build facts: the defaults, the separator kept")
        << QVariantMap{} << u"http://127.0.0.1:8080"_s << u"Version dev"_s << u"Build unknown \u00b7 unknown"_s
        << u"127.0.0.1:8080"_s << u"127.0.0.1:8080/docs"_s;
    QTest::newRow("only the scheme at the start goes")
        << QVariantMap{} << u"https://mirror.example/https://korvane"_s << u"Version dev"_s
        << u"Build unknown \u00b7 unknown"_s << u"mirror.example/https://korvane"_s
        << u"mirror.example/https://korvane/docs"_s;
}

void TestKorvaneFeedbackAbout::aboutTextsFromTheBuildFacts()
{
    QFETCH(QVariantMap, info);
    QFETCH(QString, siteBase);
    QFETCH(QString, version);
    QFETCH(QString, build);
    QFETCH(QString, website);
    QFETCH(QString, docs);
    KorvaneStoreFakes::Harness harness;
    harness.build();
    FakeUpdater updater;
    // The build facts are passed in, so the expected texts do not depend on how the test binary
    // was built.
    KorvaneAboutView view(*harness.store, updater, KorvaneAboutView::Facts{info, siteBase});
    QCOMPARE(view.versionLabel()->plainText(), version);
    QCOMPARE(view.buildLabel()->plainText(), build);
    // The build line is in the look's tertiary colour, in either appearance.
    QCOMPARE(view.buildLabel()->palette().color(QPalette::WindowText),
             KorvaneLook::colors(view.buildLabel()->palette()).tertiary);
    QCOMPARE(view.websiteRow()->findChild<KorvaneReportRow*>()->value()->fullText(), website);
    QCOMPARE(view.docsRow()->findChild<KorvaneReportRow*>()->value()->fullText(), docs);
}

void TestKorvaneFeedbackAbout::aboutLinksOpenTheSite()
{
    QList<QUrl> opened;
    // Records each address in place of starting a browser, and returns true to report it as
    // opened.
    KorvaneUrlOpener::setLauncher([&opened](const QUrl& url) {
        opened.append(url);
        return true;
    });
    KorvaneStoreFakes::Harness harness;
    harness.build();
    FakeUpdater updater;
    KorvaneAboutView view(*harness.store, updater, KorvaneAboutView::Facts{{}, u"https://korvane.example"_s});
    QTest::mouseClick(view.websiteRow(), Qt::LeftButton);
    view.docsRow()->click();
    // Order counts in this comparison: the website first, then the docs address, which is the site
    // base with /docs added. The opened addresses keep the scheme that the rows leave out.
    QCOMPARE(opened, (QList<QUrl>{QUrl(u"https://korvane.example"_s), QUrl(u"https://korvane.example/docs"_s)}));

    // A site address that the opener refuses (plain http off the loopback) is not opened.
    KorvaneAboutView plain(*harness.store, updater, KorvaneAboutView::Facts{{}, u"http://korvane.example"_s});
    plain.websiteRow()->click();
    // Still the two entries from before, so the refused address never reached the launcher.
    QCOMPARE(opened.size(), 2);
}

void TestKorvaneFeedbackAbout::updateButton()
{
    KorvaneStoreFakes::Harness harness;
    harness.build();
    FakeUpdater updater;
    updater.configured = true;
    // Set before the view is built, so that the button's very first state is the disabled one.
    updater.canCheck = false;
    KorvaneAboutView view(*harness.store, updater, KorvaneAboutView::Facts{{}, u"https://korvane.example"_s});
    // A configured updater that is checking: disabled until it can check again, which the page
    // finds out while it is shown.
    QVERIFY(!view.updateButton()->isEnabled());
    view.show();
    // Nothing announces this change. The button can follow only because the shown page asks the
    // updater again, and the wait below gives it time to do so.
    updater.canCheck = true;
    QTRY_VERIFY(view.updateButton()->isEnabled());
    view.updateButton()->click();
    QCOMPARE(updater.checks, 1);

    // Not configured: always enabled, so that pressing it explains why.
    FakeUpdater unconfigured;
    // The same answer that disabled the button above does not do so here: being unable to check
    // matters only for a configured updater. The click is still passed on and counted.
    unconfigured.canCheck = false;
    KorvaneAboutView other(*harness.store, unconfigured, KorvaneAboutView::Facts{{}, u"https://korvane.example"_s});
    QVERIFY(other.updateButton()->isEnabled());
    other.updateButton()->click();
    QCOMPARE(unconfigured.checks, 1);
}

// The moc output is included after this because a Q_OBJECT class declared in a .cpp file has no
// header for its generated code to include.
KORVANE_WIDGET_TEST_MAIN(TestKorvaneFeedbackAbout)
#include "tst_KorvaneFeedbackAbout.moc"
