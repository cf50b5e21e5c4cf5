/*
 * Drives the profile health bar against a store with fake services and checks its metrics, test
 * button, badge and banner. Most tests call build(), hand the bar a profile with setProfile(),
 * then plant state in the store or press a button, let queued events run with settle(), and read
 * the child widgets. The rules that pick a banner are also checked without any widget, through the
 * static banner(). The fake harness and the bar are shared members, made anew by build() and
 * dropped by cleanup().
 */
#include "KorvaneClampedLabel.h"
#include "KorvaneHealthMetric.h"
#include "KorvaneLabel.h"
#include "KorvaneLook.h"
#include "KorvaneProfileHealthBar.h"
#include "KorvaneProminentButton.h"
#include "KorvaneStoreFakes.h"
#include "KorvaneStoreTestAccess.h"
#include "KorvaneStoreTestData.h"
#include "KorvaneTestMain.h"

#include <QApplication>
#include <QLayout>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;
using Feedback = KorvaneProfileTestFeedback;
using FeedbackKind = KorvaneProfileTestFeedback::Kind;
using Banner = KorvaneHealthBanner;
using BannerKind = KorvaneHealthBanner::Kind;
using Action = KorvaneHealthBannerAction;

// The data tables carry these types in their columns. The macro specialises a Qt template, so it
// must stand at global scope, outside the namespace below.
Q_DECLARE_METATYPE(std::optional<KorvaneProfileTestFeedback>)
Q_DECLARE_METATYPE(std::optional<KorvaneHealthBanner>)
Q_DECLARE_METATYPE(KorvaneProfileTestFeedback::Kind)

namespace {

// "lab": running when ok, else waiting for a login (or in `backendState` when one is given).
KorvaneProfile lab(bool ok, const QString& error = {}, const std::optional<QString>& backendState = std::nullopt)
{
    // A given but empty state counts as given: lab(false, error, QString()) yields an empty state,
    // not "NeedsLogin". The state is also independent of `ok`, so a profile can be "Running" and
    // still not ok.
    const QString state = backendState.value_or(ok ? u"Running"_s : u"NeedsLogin"_s);
    KorvaneProfile value = KorvaneStoreTestData::profile(u"lab"_s, ok, state, u"Lab"_s);
    value.status.error = error;
    return value;
}

// Title and message are fixed so that the expected banners can repeat them. The default name
// matches lab(), and passing another one makes feedback the bar has to ignore.
Feedback feedback(FeedbackKind kind, const QString& profileName = u"lab"_s)
{
    return Feedback{profileName, kind, u"Title"_s, u"Message"_s};
}

// The login banner's message when the status error has nothing useful to say.
const QString notAuthenticated = u"Lab isn't authenticated with its tailnet yet. Log in to connect it."_s;

} // namespace

class tst_KorvaneProfileHealthBar : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setPalette(KorvaneLook::lightPalette()); }
    void cleanup()
    {
        // The bar was built on the harness's store, so it has to go before the harness does.
        m_bar.reset();
        m_harness.reset();
        // Delivers what is still queued now, so that it doesn't run in the middle of the next test
        // or data row.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // The banner for a profile and its own feedback.
    void bannerRules_data()
    {
        // QFETCH finds a column by the name and type of its variable, so a name or type changed
        // here must change in bannerRules() too.
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("statusError");
        QTest::addColumn<std::optional<Feedback>>("feedback");
        QTest::addColumn<std::optional<Banner>>("expected");

        // A row's values must have exactly the column's type, so "no feedback" is a typed empty
        // optional rather than std::nullopt.
        const std::optional<Feedback> none;
        QTest::newRow("logged in, nothing to say") << true << QString() << none << std::optional<Banner>();
        // The placeholder error is not shown to the user; the banner explains the missing login
        // instead.
        QTest::newRow("not checked yet") << false << u"Not checked yet."_s << none
                                         << std::optional(Banner{BannerKind::warning, u"Login required"_s,
                                                                 notAuthenticated, Action::login()});
        // Only white space is left once trimmed, so this counts as no error and gives the same
        // message as the row above.
        QTest::newRow("blank error") << false << u"  \n"_s << none
                                     << std::optional(Banner{BannerKind::warning, u"Login required"_s,
                                                             notAuthenticated, Action::login()});
        QTest::newRow("the service's error, trimmed")
            << false << u"  NeedsLogin: visit the admin page \n"_s << none
            << std::optional(Banner{BannerKind::warning, u"Login required"_s, u"NeedsLogin: visit the admin page"_s,
                                    Action::login()});
        // Progress has nothing to remedy yet, hence no action.
        QTest::newRow("a test runs") << true << QString() << std::optional(feedback(FeedbackKind::progress))
                                     << std::optional(Banner{BannerKind::progress, u"Title"_s, u"Message"_s,
                                                             std::nullopt});
        // Feedback outranks the status: without it, this same profile would get the "Login
        // required" banner.
        QTest::newRow("success: no banner, also when not logged in")
            << false << QString() << std::optional(feedback(FeedbackKind::success)) << std::optional<Banner>();
        // The remedy for a doubtful test depends on the profile and not on the feedback. This row
        // and the next differ only in `ok`, and the action changes from Retry to Log In.
        QTest::newRow("warning when logged in offers Retry")
            << true << QString() << std::optional(feedback(FeedbackKind::warning))
            << std::optional(Banner{BannerKind::warning, u"Title"_s, u"Message"_s, Action::retry()});
        QTest::newRow("warning when not logged in offers Log In")
            << false << QString() << std::optional(feedback(FeedbackKind::warning))
            << std::optional(Banner{BannerKind::warning, u"Title"_s, u"Message"_s, Action::login()});
        QTest::newRow("failure") << true << QString() << std::optional(feedback(FeedbackKind::failure))
                                 << std::optional(Banner{BannerKind::failure, u"Title"_s, u"Message"_s,
                                                         Action::retry()});
    }

    void bannerRules()
    {
        QFETCH(bool, ok);
        QFETCH(QString, statusError);
        QFETCH(std::optional<Feedback>, feedback);
        QFETCH(std::optional<Banner>, expected);
        // `feedback` is the fetched column here; it hides the helper function of the same name.
        QCOMPARE(KorvaneProfileHealthBar::banner(lab(ok, statusError), feedback), expected);
    }

    // Without the service's record: "Needs Login", "tsnet", "n/a", no test, no banner.
    void withoutAProfile()
    {
        // setProfile() is deliberately not called, so these are the values a new bar starts with.
        KorvaneProfileHealthBar& bar = build();
        QCOMPARE(bar.statusMetric()->valueLabel()->plainText(), u"Needs Login"_s);
        QCOMPARE(bar.statusMetric()->valueLabel()->tint(), KorvaneLook::Tint(KorvaneLook::Role::orange));
        QCOMPARE(bar.backendMetric()->valueLabel()->plainText(), u"tsnet"_s);
        QCOMPARE(bar.checkedMetric()->valueLabel()->plainText(), u"n/a"_s);
        // The bar is never shown in this test, so isVisible() would be false for every child.
        // isHidden() tells whether the child itself was hidden, and works without a window.
        QVERIFY(!bar.testButton()->isHidden());
        QVERIFY(!bar.testButton()->isEnabled());
        QVERIFY(bar.bannerView()->isHidden());
    }

    // A profile whose node is still coming up (no state yet, "NoState", "Starting") shows
    // "Starting" in the neutral colour, with no banner; a doubtful test of it offers "Retry". Only
    // a node that asks for a login needs one ("Needs Login", "Login required", "Log In"); any
    // other state that is not ok is an issue ("Issue", "Connection Issue", "Retry").
    void statusOfAProfileThatIsNotOk_data()
    {
        QTest::addColumn<QString>("backendState");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("bannerTitle"); // empty: none
        QTest::addColumn<bool>("login");          // the remedy is "Log In", else "Retry"
        // An empty title means no banner, so in these three rows `login` matters only for the
        // doubtful test at the end, which then offers Retry.
        QTest::newRow("no state yet") << QString() << u"Starting"_s << QString() << false;
        QTest::newRow("NoState") << u"NoState"_s << u"Starting"_s << QString() << false;
        QTest::newRow("Starting") << u"Starting"_s << u"Starting"_s << QString() << false;
        QTest::newRow("NeedsLogin") << u"NeedsLogin"_s << u"Needs Login"_s << u"Login required"_s << true;
        QTest::newRow("NeedsMachineAuth") << u"NeedsMachineAuth"_s << u"Needs Login"_s << u"Login required"_s << true;
        QTest::newRow("Stopped") << u"Stopped"_s << u"Issue"_s << u"Connection Issue"_s << false;
        // A "Running" state alone does not make a profile healthy when `ok` is false.
        QTest::newRow("Running") << u"Running"_s << u"Issue"_s << u"Connection Issue"_s << false;
    }

    void statusOfAProfileThatIsNotOk()
    {
        QFETCH(QString, backendState);
        QFETCH(QString, status);
        QFETCH(QString, bannerTitle);
        QFETCH(bool, login);
        KorvaneProfileHealthBar& bar = build();
        // The fetched string becomes a filled optional even when it is empty, so the "no state
        // yet" row really reaches the bar with an empty state.
        const KorvaneProfile shown = lab(false, KorvaneProfileStatus::notCheckedError, backendState);
        bar.setProfile(shown);
        settle();
        QCOMPARE(bar.statusMetric()->valueLabel()->plainText(), status);
        QCOMPARE(bar.statusMetric()->valueLabel()->tint(),
                 KorvaneLook::Tint(bannerTitle.isEmpty() ? KorvaneLook::Role::secondary : KorvaneLook::Role::orange));
        QCOMPARE(bar.bannerView()->isHidden(), bannerTitle.isEmpty());
        if (!bannerTitle.isEmpty()) {
            QCOMPARE(bar.bannerView()->banner().title, bannerTitle);
            QCOMPARE(bar.bannerView()->banner().action, std::optional(login ? Action::login() : Action::retry()));
        }
        // Asks the rules directly, with the same profile and a warning. A banner must come even
        // for a starting node, which has none without feedback; "Stopped" gets Retry,
        // "NeedsMachineAuth" gets Log In.
        const std::optional<Banner> doubtful = KorvaneProfileHealthBar::banner(shown, feedback(FeedbackKind::warning));
        // QVERIFY leaves the test on failure, so the next line never dereferences an empty
        // optional.
        QVERIFY(doubtful);
        QCOMPARE(doubtful->action, std::optional(login ? Action::login() : Action::retry()));
    }

    void figuresOfAProfile()
    {
        KorvaneProfileHealthBar& bar = build();
        KorvaneProfile shown = lab(true);
        // Differs from the "tsnet" shown without a profile, so a match proves that the value comes
        // from this one.
        shown.backend = u"tailscaled"_s;
        // A time that can't be parsed reads "Recent", while "n/a" is what the bar shows with no
        // profile at all.
        shown.status.checkedAt = u"not a date"_s;
        bar.setProfile(shown);
        QCOMPARE(bar.statusMetric()->valueLabel()->plainText(), u"OK"_s);
        QCOMPARE(bar.statusMetric()->valueLabel()->tint(), KorvaneLook::Tint(KorvaneLook::Role::green));
        QCOMPARE(bar.backendMetric()->valueLabel()->plainText(), u"tailscaled"_s);
        QCOMPARE(bar.checkedMetric()->valueLabel()->plainText(), u"Recent"_s);
        QVERIFY(bar.testButton()->isEnabled());
        QCOMPARE(bar.testButton()->text(), u"Test Connection"_s);
        QVERIFY(bar.bannerView()->isHidden());
    }

    // Feedback about another profile is not shown; a test of any profile disables the button.
    void otherProfilesTestIsIgnored()
    {
        KorvaneProfileHealthBar& bar = build();
        bar.setProfile(lab(true));
        // The store keeps the name of the profile under test apart from the feedback. Here the
        // name disables the button, though its text stays "Test Connection" because the profile
        // under test isn't the one shown.
        KorvaneStoreTestAccess::setTestingProfileName(store(), u"work"_s);
        KorvaneStoreTestAccess::setProfileTestFeedback(store(), feedback(FeedbackKind::progress, u"work"_s));
        settle();
        QCOMPARE(bar.testButton()->text(), u"Test Connection"_s);
        QVERIFY(!bar.testButton()->isEnabled());
        QVERIFY(bar.bannerView()->isHidden());
        QVERIFY(bar.badge()->isHidden());

        KorvaneStoreTestAccess::setProfileTestFeedback(store(), feedback(FeedbackKind::failure, u"work"_s));
        // With no test running the button is usable again, and the verdict on "work" puts no badge
        // in its place.
        KorvaneStoreTestAccess::setTestingProfileName(store(), std::nullopt);
        settle();
        QVERIFY(bar.testButton()->isEnabled());
        QVERIFY(bar.badge()->isHidden());
    }

    void testingThenVerdicts_data()
    {
        QTest::addColumn<FeedbackKind>("kind");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("success") << FeedbackKind::success << u"Connection OK"_s << u"checkmark.circle.fill"_s;
        QTest::newRow("warning") << FeedbackKind::warning << u"Connection Issue"_s
                                 << u"exclamationmark.triangle.fill"_s;
        QTest::newRow("failure") << FeedbackKind::failure << u"Failed"_s << u"xmark.circle.fill"_s;
    }

    void testingThenVerdicts()
    {
        QFETCH(FeedbackKind, kind);
        QFETCH(QString, badge);
        QFETCH(QString, symbol);
        KorvaneProfileHealthBar& bar = build();
        bar.setProfile(lab(true));

        // Plants the state of a running test by hand, name and feedback together, so no service is
        // involved.
        KorvaneStoreTestAccess::setTestingProfileName(store(), u"lab"_s);
        KorvaneStoreTestAccess::setProfileTestFeedback(store(), feedback(FeedbackKind::progress));
        settle();
        QCOMPARE(bar.testButton()->text(), u"Testing..."_s);
        QVERIFY(!bar.testButton()->isEnabled());
        QVERIFY(!bar.bannerView()->isHidden());
        QCOMPARE(bar.bannerView()->banner().kind, BannerKind::progress);
        QVERIFY(bar.bannerView()->actionButton()->isHidden());

        // A finished test clears the name and replaces the progress feedback. Both are set before
        // events run, so the checks below see only the final state.
        KorvaneStoreTestAccess::setTestingProfileName(store(), std::nullopt);
        KorvaneStoreTestAccess::setProfileTestFeedback(store(), feedback(kind));
        settle();
        // A verdict on the shown profile puts the badge in the button's place.
        QVERIFY(bar.testButton()->isHidden());
        QVERIFY(!bar.badge()->isHidden());
        QCOMPARE(bar.badge()->title(), badge);
        QCOMPARE(bar.badge()->systemImage(), symbol);
        // Success is told by the badge alone; a warning or failure has a banner as well.
        QCOMPARE(bar.bannerView()->isHidden(), kind == FeedbackKind::success);
    }

    // The remedies run through the store: "Log In" starts a login, "Retry" the test again.
    void remediesRunTheStoresOperations()
    {
        KorvaneProfileHealthBar& bar = build();
        bar.setProfile(lab(false));
        settle();
        QCOMPARE(bar.bannerView()->banner().title, u"Login required"_s);
        QCOMPARE(bar.bannerView()->messageLabel()->fullText(), notAuthenticated);
        QCOMPARE(bar.bannerView()->actionButton()->title(), u"Log In"_s);
        // The count is compared before and after the press, so the test doesn't depend on earlier
        // calls.
        const int logins = m_harness->api->loginEndpoint.calls;
        bar.bannerView()->actionButton()->click();
        // No events run between the press and this check, so the login must be started directly
        // from the click.
        QCOMPARE(m_harness->api->loginEndpoint.calls, logins + 1);
        // The fake service is unavailable: the login's verdict is about this profile.
        QVERIFY(store().profileTestFeedback().has_value());
        QCOMPARE(store().profileTestFeedback()->profileName, u"lab"_s);
        QCOMPARE(store().profileTestFeedback()->title, u"Login failed"_s);

        // A logged-in profile without a host name: the store answers at once that it cannot test.
        KorvaneStoreTestAccess::setProfileTestFeedback(store(), feedback(FeedbackKind::failure));
        // Together with the planted failure, a logged-in profile turns the banner's action from
        // Log In into Retry.
        bar.setProfile(lab(true));
        settle();
        QCOMPARE(bar.bannerView()->actionButton()->title(), u"Retry"_s);
        bar.bannerView()->actionButton()->click();
        // The planted title was "Title", so this one can only come from the store's answer to the
        // press.
        QCOMPARE(store().profileTestFeedback()->title, u"Connection test unavailable"_s);
        settle();
        QCOMPARE(bar.badge()->title(), u"Connection Issue"_s);

        // "Test Connection" asks the same.
        KorvaneStoreTestAccess::setProfileTestFeedback(store(), std::nullopt);
        // Lets the bar drop the old verdict first; click() does nothing on a disabled button.
        settle();
        bar.testButton()->click();
        QCOMPARE(store().profileTestFeedback()->kind, FeedbackKind::warning);
    }

    // One login per press: a double click, or a press while the login runs, starts no second
    // one; once it has finished, "Log In" starts a new one.
    void oneLoginPerPress()
    {
        KorvaneProfileHealthBar& bar = build();
        bar.setProfile(lab(false));
        // Mouse events are sent to the button itself, so the bar needs a real size and an exposed
        // window for it to be laid out and visible.
        bar.resize(700, 240);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        settle();
        auto& endpoint = m_harness->api->loginEndpoint;
        // Keeps the login unanswered until release(), which gives the presses below a running
        // login to meet. The reference matters: a copy would leave the fake unchanged.
        endpoint.hold = true;
        // Fetched once and pressed through every banner change below, so the test relies on the
        // banner keeping the same button object.
        KorvaneProminentButton* logIn = bar.bannerView()->actionButton();
        QCOMPARE(logIn->title(), u"Log In"_s);
        QVERIFY(logIn->isVisible());
        // A double click, as the desktop delivers it: press and release, then the second press
        // as a double click, then its release.
        QTest::mouseClick(logIn, Qt::LeftButton);
        QTest::mouseDClick(logIn, Qt::LeftButton);
        QTest::mouseRelease(logIn, Qt::LeftButton);
        // No events have run since the first press, so the second one must be turned away before
        // the banner has had a chance to change.
        QCOMPARE(endpoint.calls, 1);
        logIn->click();
        QCOMPARE(endpoint.calls, 1);
        settle();
        // The banner now shows progress; the press that follows checks the same rule in this later
        // state.
        QCOMPARE(bar.bannerView()->banner().kind, BannerKind::progress);
        logIn->click();
        QCOMPARE(endpoint.calls, 1);

        endpoint.release();
        // Runs the event loop until the title changes, as the verdict may arrive some time after
        // release().
        QTRY_COMPARE(store().profileTestFeedback()->title, u"Login failed"_s);
        settle();
        QCOMPARE(bar.bannerView()->banner().action, std::optional(Action::login()));
        // Lets the second login finish instead of leaving it held when the test ends.
        endpoint.hold = false;
        logIn->click();
        QCOMPARE(endpoint.calls, 2);
    }

    // A long message shows two whole lines, the second shortened with "…"; the banner grows to
    // hold them rather than cutting a line in half.
    void longMessagesKeepTwoWholeLines()
    {
        const QFont font = KorvaneLook::font(KorvaneLook::TextStyle::caption);
        // 60 words of five characters each, 299 once trimmed: far more than two lines of 200
        // pixels hold.
        const QString longText = QString(u"word "_s).repeated(60).trimmed();
        const QStringList lines = KorvaneClampedLabel::clampedLines(longText, font, 200, 2);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[1].endsWith(u"\u2026"_s));
        // The "…" has to fit in the width too, not just the words before it.
        QVERIFY(QFontMetrics(font).horizontalAdvance(lines[1]) <= 200);
        QCOMPARE(KorvaneClampedLabel::clampedLines(u"short"_s, font, 200, 2), QStringList{u"short"_s});
        // Empty text gives no lines at all, rather than one empty line.
        QCOMPARE(KorvaneClampedLabel::clampedLines(QString(), font, 200, 2), QStringList{});

        KorvaneProfileHealthBar& bar = build();
        bar.setProfile(lab(true));
        KorvaneStoreTestAccess::setProfileTestFeedback(store(), Feedback{u"lab"_s, FeedbackKind::failure,
                                                                         u"Connection test failed"_s, longText});
        // heightForWidth() is -1 for a widget whose height doesn't depend on its width, so the
        // size hint stands in for it.
        bar.resize(600, bar.heightForWidth(600) > 0 ? bar.heightForWidth(600) : bar.sizeHint().height());
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QTRY_VERIFY(!bar.bannerView()->isHidden());
        // The size hint is asked again because the banner, now shown, adds to the height.
        bar.resize(600, bar.sizeHint().height());
        settle();
        KorvaneClampedLabel* message = bar.bannerView()->messageLabel();
        QCOMPARE(message->fullText(), longText);
        // text() is the shortened text and fullText() the whole message; one line break means
        // exactly two lines.
        QCOMPARE(message->text().count(u'\n'), 1);
        QCOMPARE(message->height(), 2 * message->lineHeight());
        // Two line heights are enough only if each holds the font's full height; QFontMetricsF
        // keeps the fraction that QFontMetrics would round.
        QVERIFY(message->lineHeight() >= QFontMetricsF(message->font()).height());
    }

private:
    // Comes first in each test that needs a bar or the store. The harness is made before the bar
    // because store() reads from it. Call it once per test: a second call would replace the
    // harness while the old bar still exists. The reference holds until cleanup().
    KorvaneProfileHealthBar& build()
    {
        m_harness = std::make_unique<KorvaneStoreFakes::Harness>();
        m_harness->build();
        m_bar = std::make_unique<KorvaneProfileHealthBar>(store());
        return *m_bar;
    }
    KorvaneStore& store() { return *m_harness->store; }
    // Handles what is queued now and doesn't wait; results that come later need a QTRY_ macro.
    static void settle() { QCoreApplication::processEvents(); }

    std::unique_ptr<KorvaneStoreFakes::Harness> m_harness;
    // Declared after the harness, so it is destroyed before it, in the same order as in cleanup().
    std::unique_ptr<KorvaneProfileHealthBar> m_bar;
};

// The test class is declared in a .cpp file, so moc's output is included at the end, after the
// class it describes.
KORVANE_WIDGET_TEST_MAIN(tst_KorvaneProfileHealthBar)
#include "tst_KorvaneProfileHealthBar.moc"
