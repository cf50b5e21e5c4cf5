/*
 * Drives the quit confirmation as a real panel on a store built from fakes, and checks what it
 * shows, how it can be left and whose confirm action runs. Each test makes a QuitFixture and calls
 * present(), which opens the panel and waits until it is active, then acts on its buttons, keys or
 * the store's state. Results are read from the open panels that openQuitPanels() finds and from
 * the callers noted in confirmed. Confirming here closes the panel and notes the caller but leaves
 * the store running; the quitting state is set separately through KorvaneStoreTestAccess.
 */
#include "KorvaneBusyNote.h"
#include "KorvaneLabel.h"
#include "KorvanePanel.h"
#include "KorvaneProminentButton.h"
#include "KorvaneQuitConfirmationModalView.h"
#include "KorvaneQuitConfirmationPresenter.h"
#include "KorvaneSpinner.h"
#include "KorvaneStoreFakes.h"
#include "KorvaneStoreTestAccess.h"
#include "KorvaneTestMain.h"

#include <QApplication>
#include <QPushButton>

using namespace Qt::StringLiterals;
using KorvaneStoreFakes::Harness;

namespace {

// Lists the visible quit panels after letting pending work finish, so calling it also changes
// state. A panel given to deleteLater() stays a top-level widget until its DeferredDelete event is
// delivered, which ordinary event processing may hold back; the explicit flush destroys it first.
// Checks that a panel pointer has become null therefore come after this call.
QList<KorvanePanel*> openQuitPanels()
{
    Harness::settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QList<KorvanePanel*> panels;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* panel = qobject_cast<KorvanePanel*>(window);
        // The title tells the quit panel from other panels of the same type, and hidden ones do
        // not count as open.
        if (panel && panel->isVisible() && panel->windowTitle() == KorvaneQuitConfirmationPresenter::panelTitle())
            panels.append(panel);
    }
    return panels;
}

// A presenter on the store's fakes with the application's confirm action: it closes the panel
// and records the quit.
struct QuitFixture {
    Harness harness;
    // Initialised by build(), so harness has to be declared before it. Members are destroyed in
    // reverse order, so the presenter goes while the store it was given still exists.
    KorvaneStore& store = harness.build();
    KorvaneQuitConfirmationPresenter presenter;
    QStringList confirmed;

    void present(const QString& caller = u"menu"_s)
    {
        // The caller is copied because the action runs long after this function's argument is
        // gone. It also holds a pointer to the fixture, which must therefore stay in place while a
        // panel is open.
        presenter.present(store, [this, caller] {
            presenter.dismiss();
            confirmed.append(caller);
        });
        // A failure here is recorded but returns only from present(); the calling test carries on.
        QVERIFY(QTest::qWaitForWindowActive(presenter.panel()));
    }
    KorvaneQuitConfirmationModalView* view() const { return presenter.content(); }
};

} // namespace

class tst_KorvaneQuitConfirmationPresenter : public QObject {
    Q_OBJECT

private slots:
    // Called for its side effect: panels still awaiting deletion are destroyed before the next
    // test counts what is open.
    void cleanup() { openQuitPanels(); }

    void showsTheConfirmation()
    {
        QuitFixture f;
        f.present();
        QCOMPARE(openQuitPanels().size(), 1);
        QCOMPARE(f.presenter.panel()->width(), KorvaneQuitConfirmationModalView::viewWidth);
        QCOMPARE(f.view()->findChild<KorvaneLabel*>(u"quitConfirmation.title"_s)->plainText(), u"Quit Korvane?"_s);
        QCOMPARE(f.view()->quitButton()->title(), u"Quit Korvane"_s);
        QVERIFY(f.view()->quitButton()->isEnabled());
        QVERIFY(f.view()->cancelButton()->isEnabled());
        QVERIFY(f.view()->busyNote()->isHidden());
    }

    // Only pressing the quit button, by click or by Return while it has the focus, may confirm.
    // Every other way closes the panel and leaves confirmed empty.
    void waysOut_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("quits");
        QTest::newRow("Quit Korvane") << u"quit"_s << true;
        // Return presses the button that has the focus.
        QTest::newRow("Return on Quit Korvane") << u"return on quit"_s << true;
        QTest::newRow("Return on Cancel") << u"return on cancel"_s << false;
        QTest::newRow("Cancel") << u"cancel"_s << false;
        QTest::newRow("Escape") << u"escape"_s << false;
        QTest::newRow("window closed") << u"close"_s << false;
    }

    void waysOut()
    {
        QFETCH(QString, way);
        QFETCH(bool, quits);
        QuitFixture f;
        f.present();
        KorvaneQuitConfirmationModalView* view = f.view();
        if (way == u"quit")
            view->quitButton()->click();
        else if (way.startsWith(u"return on "_s)) {
            // The cast gives both branches of the conditional the same pointer type.
            QPushButton* button = way.endsWith(u"quit"_s) ? static_cast<QPushButton*>(view->quitButton())
                                                           : view->cancelButton();
            QVERIFY(QTest::qWaitForWindowActive(f.presenter.panel()));
            // Focus takes hold only in an active window, so the wait above comes first; the check
            // below makes sure Return goes to the intended button.
            button->setFocus(Qt::TabFocusReason);
            QVERIFY(button->hasFocus());
            QTest::keyClick(button, Qt::Key_Return);
        }
        else if (way == u"cancel")
            view->cancelButton()->click();
        else if (way == u"escape")
            QTest::keyClick(view, Qt::Key_Escape);
        else
            f.presenter.panel()->close();
        QVERIFY(openQuitPanels().isEmpty());
        QVERIFY(!f.presenter.panel());
        // One entry, not merely some: a confirm action that ran twice would give two and fail.
        QCOMPARE(f.confirmed, quits ? QStringList{u"menu"_s} : QStringList{});
        // The panel changes nothing in the store.
        QVERIFY(!f.store.isQuitting());
    }

    // While the store quits, both buttons are disabled and neither key does anything.
    void waitsWhileTheStoreQuits()
    {
        QuitFixture f;
        f.present();
        KorvaneQuitConfirmationModalView* view = f.view();
        // Set while the panel is open, and checked without running the event loop, so the view has
        // to follow the store's change at once.
        KorvaneStoreTestAccess::setIsQuitting(f.store);
        QVERIFY(!view->quitButton()->isEnabled());
        QVERIFY(!view->cancelButton()->isEnabled());
        QCOMPARE(view->quitButton()->title(), u"Quitting"_s);
        // The accessible name stays the same while the visible title changes to "Quitting".
        QCOMPARE(view->quitButton()->accessibleName(), u"Quit Korvane"_s);
        QVERIFY(view->busyNote()->isVisible());
        QCOMPARE(view->busyNote()->label()->plainText(), u"Stopping Korvane..."_s);
        QVERIFY(view->busyNote()->spinner()->isSpinning());

        // The keys go to the view itself and not to a disabled button, so the view's own key
        // handling has to ignore them.
        QTest::keyClick(view, Qt::Key_Return);
        QTest::keyClick(view, Qt::Key_Escape);
        QVERIFY(f.confirmed.isEmpty());
        QCOMPARE(openQuitPanels().size(), 1);
    }

    // A confirmed quit that waits for changes being saved: the panel says so, confirms nothing
    // more (button or Return), and can still be cancelled; once the store quits, it says that.
    void showsThatChangesAreBeingSaved()
    {
        QuitFixture f;
        f.present();
        KorvaneQuitConfirmationModalView* view = f.view();
        QVERIFY(f.presenter.isShown());
        f.presenter.showSavingChanges();
        QVERIFY(view->busyNote()->isVisible());
        QCOMPARE(view->busyNote()->label()->plainText(), u"Saving changes before quitting..."_s);
        QVERIFY(view->busyNote()->spinner()->isSpinning());
        QVERIFY(!view->quitButton()->isEnabled());
        // The title does not change yet: the store is not quitting, and the user can still back
        // out.
        QCOMPARE(view->quitButton()->title(), u"Quit Korvane"_s);
        QVERIFY(view->cancelButton()->isEnabled());
        view->quitButton()->click();
        QTest::keyClick(view, Qt::Key_Return);
        QVERIFY(f.confirmed.isEmpty());

        // Quitting takes over from saving: the note changes its text, and Cancel, enabled until
        // now, is locked as well.
        KorvaneStoreTestAccess::setIsQuitting(f.store);
        QCOMPARE(view->busyNote()->label()->plainText(), u"Stopping Korvane..."_s);
        QVERIFY(!view->cancelButton()->isEnabled());
        QCOMPARE(view->quitButton()->title(), u"Quitting"_s);
    }

    void savingChangesCanBeCancelled()
    {
        QuitFixture f;
        f.present();
        f.presenter.showSavingChanges();
        // The same key that is ignored while the store quits still closes the panel while changes
        // are being saved.
        QTest::keyClick(f.view(), Qt::Key_Escape);
        QVERIFY(openQuitPanels().isEmpty());
        QVERIFY(!f.presenter.isShown());
        QVERIFY(f.confirmed.isEmpty());
    }

    // A panel opened while the store already quits starts in the busy state.
    void opensBusyWhenAlreadyQuitting()
    {
        QuitFixture f;
        // Set before present(), so no change happens while the panel is open; the view has to read
        // the store's state when it is built.
        KorvaneStoreTestAccess::setIsQuitting(f.store);
        f.present();
        QVERIFY(!f.view()->quitButton()->isEnabled());
        QVERIFY(f.view()->busyNote()->isVisible());
    }

    // Asking again replaces the panel: one is open, and the latest caller's confirm runs.
    void presentingAgainReplacesThePanel()
    {
        QuitFixture f;
        f.present(u"menu"_s);
        // A QPointer turns null when its object is destroyed, so it can tell a deleted first panel
        // from one that is merely hidden.
        const QPointer<KorvanePanel> first = f.presenter.panel();
        f.present(u"popover"_s);
        // Has to run before the check on the first panel, since it delivers the deferred deletion.
        const auto panels = openQuitPanels();
        QVERIFY(first.isNull());
        QCOMPARE(panels.size(), 1);
        QCOMPARE(panels.first(), f.presenter.panel());
        f.view()->quitButton()->click();
        // The first caller's action is dropped along with its panel; "menu" must not appear here.
        QCOMPARE(f.confirmed, QStringList{u"popover"_s});
    }
};

KORVANE_WIDGET_TEST_MAIN(tst_KorvaneQuitConfirmationPresenter)
#include "tst_KorvaneQuitConfirmationPresenter.moc"
