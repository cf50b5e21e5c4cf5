/*
 * Runs the restart prompt through a store on fakes, the presenter and the panel's view, and checks
 * what each answer leaves in the store. Setting a prompt on the store raises the panel through the
 * connection in RestartFixture, before the setter returns; the replacement test leaves that link
 * out and calls present() itself to control the order. The tests then use the view's buttons or
 * keys and read back the stored prompt, message and restart flags. Panels are counted among the
 * application's top-level windows, so closed ones must be gone before a count.
 */
#include "KorvaneBusyNote.h"
#include "KorvaneLabel.h"
#include "KorvanePanel.h"
#include "KorvaneProminentButton.h"
#include "KorvaneRestartRouterModalView.h"
#include "KorvaneRestartRouterPresenter.h"
#include "KorvaneStoreFakes.h"
#include "KorvaneStoreTestAccess.h"
#include "KorvaneTestMain.h"

#include <QApplication>
#include <QPushButton>

using namespace Qt::StringLiterals;
using KorvaneStoreFakes::Harness;

namespace {

// Each call makes a new id, so two prompts with equal texts are still different prompts. A test
// that presents the same prompt twice has to keep the value.
KorvaneRouterRestartPrompt restartPrompt(const QString& title = u"Restart router?"_s)
{
    return KorvaneRouterRestartPrompt{QUuid::createUuid(), title, u"The new ports apply after a restart."_s};
}

QList<KorvanePanel*> openRestartPanels()
{
    Harness::settle();
    // Deferred deletions normally wait for an event loop to take control, and a test function runs
    // outside one. They are delivered here by type, with a null receiver for all objects, so a raw
    // pointer to a closed panel may dangle after this call.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QList<KorvanePanel*> panels;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* panel = qobject_cast<KorvanePanel*>(window);
        // A panel that is closed but not yet deleted is still a top-level widget, hence the
        // visibility check; the title tells this presenter's panels from other ones.
        if (panel && panel->isVisible() && panel->windowTitle() == KorvaneRestartRouterPresenter::panelTitle())
            panels.append(panel);
    }
    return panels;
}

// The store on fakes, a presenter, and the application's rule between them: every prompt the
// store publishes is shown, and nil closes the panel.
struct RestartFixture {
    Harness harness;
    // The order of these members matters: build() needs the harness, and the presenter, declared
    // last, is destroyed first. The reference must not be read once a test has reset
    // harness.store.
    KorvaneStore& store = harness.build();
    KorvaneRestartRouterPresenter presenter;

    explicit RestartFixture(bool observe = true)
    {
        if (!observe)
            return;
        // The presenter is the context object, so the connection ends with it. A button that
        // withdraws the prompt also comes back through here, so dismiss() can run inside that
        // button's click.
        QObject::connect(&store, &KorvaneStore::routerRestartPromptChanged, &presenter, [this] {
            if (store.routerRestartPrompt())
                presenter.present(store, *store.routerRestartPrompt());
            else
                presenter.dismiss();
        });
    }
    KorvaneRestartRouterModalView* view() const { return presenter.content(); }
    std::optional<QUuid> storedID() const
    {
        return store.routerRestartPrompt() ? std::optional(store.routerRestartPrompt()->id) : std::nullopt;
    }
};

} // namespace

class tst_KorvaneRestartRouterPresenter : public QObject {
    Q_OBJECT

private slots:
    // Runs after every test and every data row, when the fixture has left scope. The list is
    // ignored; the call is made for the deletions it delivers.
    void cleanup()
    {
        openRestartPanels();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    void showsThePrompt()
    {
        RestartFixture f;
        // The tags must come back literally from plainText(); a title read as rich text would lose
        // them.
        const KorvaneRouterRestartPrompt prompt = restartPrompt(u"<b>Restart</b> router?"_s);
        f.store.setRouterRestartPrompt(prompt);
        QCOMPARE(openRestartPanels().size(), 1);
        // The panel takes its content's width.
        QCOMPARE(f.presenter.panel()->width(), KorvaneRestartRouterModalView::viewWidth);
        QCOMPARE(f.view()->findChild<KorvaneLabel*>(u"restartRouter.title"_s)->plainText(), prompt.title);
        QCOMPARE(f.view()->findChild<KorvaneLabel*>(u"restartRouter.title"_s)->textFormat(), Qt::PlainText);
        QCOMPARE(f.view()->findChild<KorvaneLabel*>(u"restartRouter.message"_s)->plainText(), prompt.message);
        QCOMPARE(f.view()->restartButton()->title(), u"Restart Now"_s);
        QVERIFY(f.view()->busyNote()->isHidden());

        // The same prompt again keeps its panel.
        const QPointer<KorvanePanel> panel = f.presenter.panel();
        // The pointers are compared, not just the count, because a replacement panel would also
        // give a count of one.
        f.presenter.present(f.store, prompt);
        QCOMPARE(openRestartPanels(), QList<KorvanePanel*>{panel.data()});
    }

    // "Next Restart" and Escape leave the change for later and say so; closing the window only
    // withdraws the prompt. Neither restarts anything.
    void leavingWithoutARestart_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("message");
        const QString later = u"Changes saved. They will apply on the next router restart."_s;
        QTest::newRow("Next Restart") << u"later"_s << later;
        QTest::newRow("Escape") << u"escape"_s << later;
        // Return presses the button that has the focus.
        QTest::newRow("Return on Next Restart") << u"return"_s << later;
        // "before" is the message the test puts in the store first, so this row expects it
        // untouched.
        QTest::newRow("window closed") << u"close"_s << u"before"_s;
    }

    void leavingWithoutARestart()
    {
        QFETCH(QString, way);
        RestartFixture f;
        // Both values are set beforehand so that a change shows: the message tells whether the way
        // out reported anything, and the flag must still be true at the end, since leaving does
        // not settle the pending restart.
        KorvaneStoreTestAccess::setLastActionMessage(f.store, u"before"_s);
        KorvaneStoreTestAccess::setRouterNeedsRestart(f.store, true);
        f.store.setRouterRestartPrompt(restartPrompt());
        // hasFocus() is true only in the active window, so the key rows depend on this wait.
        QVERIFY(QTest::qWaitForWindowActive(f.presenter.panel()));
        if (way == u"later")
            f.view()->nextRestartButton()->click();
        else if (way == u"return") {
            f.view()->nextRestartButton()->setFocus(Qt::TabFocusReason);
            QVERIFY(f.view()->nextRestartButton()->hasFocus());
            QTest::keyClick(f.view()->nextRestartButton(), Qt::Key_Return);
        } else if (way == u"escape")
            QTest::keyClick(f.view()->restartButton(), Qt::Key_Escape);
        else
            f.presenter.panel()->close();
        QCOMPARE(f.store.routerRestartPrompt(), std::nullopt);
        QVERIFY(openRestartPanels().isEmpty());
        QTEST(f.store.lastActionMessage(), "message");
        QVERIFY(f.store.routerNeedsRestart());
        QVERIFY(!f.store.isRestartingRouter());
        QCOMPARE(f.harness.runtime->shutdowns, 0);
    }

    // "Restart Now" and Return on it start the store's restart, which withdraws the prompt as it
    // begins, so the panel closes at once.
    void restartNow_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("button") << false;
        QTest::newRow("Return") << true;
    }

    void restartNow()
    {
        QFETCH(bool, byKey);
        RestartFixture f;
        f.harness.api->serveOnline();
        f.store.setRouterRestartPrompt(restartPrompt());
        QVERIFY(QTest::qWaitForWindowActive(f.presenter.panel()));
        if (byKey) {
            f.view()->restartButton()->setFocus(Qt::TabFocusReason);
            QVERIFY(f.view()->restartButton()->hasFocus());
            QTest::keyClick(f.view()->restartButton(), Qt::Key_Return);
        }
        else
            f.view()->restartButton()->click();
        // Nothing turns the event loop between the click and these checks, so withdrawing the
        // prompt, raising the flag and setting the message must all happen within the click or key
        // press.
        QCOMPARE(f.store.routerRestartPrompt(), std::nullopt);
        QVERIFY(f.store.isRestartingRouter());
        QCOMPARE(f.store.lastActionMessage(), u"Restarting router..."_s);
        QVERIFY(openRestartPanels().isEmpty());
        // Advancing the harness by 40 seconds lets the restart come to its end. The flag is then
        // polled because it may clear on a later turn of the event loop.
        f.harness.advance(std::chrono::seconds(40));
        QTRY_VERIFY(!f.store.isRestartingRouter());
    }

    // A prompt shown while a restart runs: both buttons disabled, the spinner and its text
    // showing, and neither key does anything.
    void waitsWhileTheRouterRestarts()
    {
        RestartFixture f;
        f.store.setRouterRestartPrompt(restartPrompt());
        QVERIFY(QTest::qWaitForWindowActive(f.presenter.panel()));
        // Only the flag is set here. A restart begun by the button would withdraw the prompt and
        // close the panel, leaving no busy view to look at.
        KorvaneStoreTestAccess::setIsRestartingRouter(f.store, true);
        KorvaneRestartRouterModalView* view = f.view();
        QVERIFY(!view->nextRestartButton()->isEnabled());
        QVERIFY(!view->restartButton()->isEnabled());
        QCOMPARE(view->restartButton()->title(), u"Restarting"_s);
        QVERIFY(view->busyNote()->isVisible());
        QCOMPARE(view->busyNote()->label()->plainText(), u"Restarting router..."_s);
        // The keys go to the view itself, since both buttons are disabled and take no input.
        QTest::keyClick(view, Qt::Key_Escape);
        QTest::keyClick(view, Qt::Key_Return);
        QVERIFY(f.store.routerRestartPrompt().has_value());
        QCOMPARE(openRestartPanels().size(), 1);

        KorvaneStoreTestAccess::setIsRestartingRouter(f.store, false);
        QVERIFY(view->restartButton()->isEnabled());
        QVERIFY(view->busyNote()->isHidden());
    }

    // Prompt A is shown and prompt B arrives: one panel, showing B, and the store holds B,
    // also when A's panel closes only after B was stored.
    void aNewerPromptSurvivesTheOldPanel_data()
    {
        QTest::addColumn<bool>("closeLate");
        QTest::newRow("replaced while B is delivered") << false;
        QTest::newRow("A closed after B arrived") << true;
    }

    void aNewerPromptSurvivesTheOldPanel()
    {
        QFETCH(bool, closeLate);
        // With the connection in place, storing B would present it at once, and the state tested
        // here, B stored while A's panel is open, would never occur.
        RestartFixture f(false);
        const KorvaneRouterRestartPrompt a = restartPrompt(u"A"_s);
        const KorvaneRouterRestartPrompt b = restartPrompt(u"B"_s);
        f.store.setRouterRestartPrompt(a);
        f.presenter.present(f.store, a);
        const QPointer<KorvanePanel> panelA = f.presenter.panel();
        f.store.setRouterRestartPrompt(b);
        if (closeLate) {
            // Closing a panel withdraws the prompt it shows. The store holds B by now, whose id
            // differs from A's, so this close must leave it alone.
            panelA->close();
            QCOMPARE(f.storedID(), b.id);
        }
        f.presenter.present(f.store, b);
        // This has to come before the isNull() check, because it delivers the deletion of A's
        // panel.
        const auto panels = openRestartPanels();
        QVERIFY(panelA.isNull());
        QCOMPARE(panels.size(), 1);
        QCOMPARE(f.view()->prompt(), b);
        QCOMPARE(f.storedID(), b.id);

        // B's "Next Restart" withdraws B.
        f.view()->nextRestartButton()->click();
        QCOMPARE(f.storedID(), std::nullopt);
    }

    // Once the store is gone, closing the panel changes nothing and does not crash.
    void outlivesTheStore()
    {
        RestartFixture f;
        f.store.setRouterRestartPrompt(restartPrompt());
        const QPointer<KorvanePanel> panel = f.presenter.panel();
        // From here f.store and storedID() must not be used. The fixture's connection ends with
        // the store, so no dismiss() answers the close below and the presenter has to let go of
        // its panel by itself.
        f.harness.store.reset();
        Harness::settle();
        panel->close();
        QVERIFY(openRestartPanels().isEmpty());
        QVERIFY(!f.presenter.panel());
    }
};

KORVANE_WIDGET_TEST_MAIN(tst_KorvaneRestartRouterPresenter)
#include "tst_KorvaneRestartRouterPresenter.moc"
