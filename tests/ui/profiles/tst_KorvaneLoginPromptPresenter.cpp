#include "KorvaneLoginApprovalContent.h"
#include "KorvaneLoginPromptPresenter.h"
#include "KorvanePanel.h"
#include "KorvaneProminentButton.h"
#include "KorvaneStoreFakes.h"
#include "KorvaneTestMain.h"
#include "KorvaneUrlOpener.h"

#include <QApplication>
#include <QPushButton>
#include <QToolButton>

using namespace Qt::StringLiterals;
using KorvaneStoreFakes::Harness;

namespace {

KorvaneLoginPrompt approvalPrompt(const QString& profile, const QString& url = u"https://login.tailscale.com/a/1"_s)
{
    return KorvaneLoginPrompt{QUuid::createUuid(), profile, profile, {}, {}, {}, QUrl(url)};
}

// The open login panels, once closed panels have gone.
QList<KorvanePanel*> openLoginPanels()
{
    Harness::settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QList<KorvanePanel*> panels;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* panel = qobject_cast<KorvanePanel*>(window);
        if (panel && panel->isVisible() && panel->windowTitle() == KorvaneLoginPromptPresenter::panelTitle())
            panels.append(panel);
    }
    return panels;
}

// The store, a presenter and the application's rule between them: every prompt the store
// publishes is shown, and nil closes the panel.
struct LoginFixture {
    Harness harness;
    KorvaneStore& store = harness.build();
    KorvaneLoginPromptPresenter presenter;
    QList<QUrl> opened;
    QList<std::optional<QUuid>> promptWhenOpened;

    explicit LoginFixture(bool observe = true)
    {
        if (observe) {
            QObject::connect(&store, &KorvaneStore::loginPromptChanged, &presenter, [this] {
                if (store.loginPrompt())
                    presenter.present(store, *store.loginPrompt());
                else
                    presenter.dismiss();
            });
        }
        KorvaneUrlOpener::setLauncher([this](const QUrl& url) {
            opened.append(url);
            promptWhenOpened.append(store.loginPrompt() ? std::optional(store.loginPrompt()->id) : std::nullopt);
            return true;
        });
    }
    ~LoginFixture() { KorvaneUrlOpener::setLauncher({}); }

    std::optional<QUuid> storedID() const
    {
        return store.loginPrompt() ? std::optional(store.loginPrompt()->id) : std::nullopt;
    }
};

} // namespace

class tst_KorvaneLoginPromptPresenter : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { openLoginPanels(); }

    void showsTheStorePromptInOnePanel()
    {
        LoginFixture f;
        const KorvaneLoginPrompt prompt = approvalPrompt(u"work"_s);
        f.store.setLoginPrompt(prompt);
        const auto panels = openLoginPanels();
        QCOMPARE(panels.size(), 1);
        QCOMPARE(panels.first(), f.presenter.panel());
        QCOMPARE(f.presenter.content()->prompt(), prompt);
        QCOMPARE(panels.first()->width(), KorvaneLoginApprovalContent::cardWidth);

        // The same prompt again brings the same panel forward.
        f.presenter.present(f.store, prompt);
        QCOMPARE(openLoginPanels(), panels);
    }

    // Prompt A is shown, prompt B arrives: one panel remains, showing B, and the store holds B,
    // whichever way A's panel closes.
    void aNewerPromptSurvivesTheOldPanel_data()
    {
        QTest::addColumn<bool>("closeLate");
        QTest::newRow("replaced while B is delivered") << false;
        QTest::newRow("A closed by the user after B arrived") << true;
    }

    void aNewerPromptSurvivesTheOldPanel()
    {
        QFETCH(bool, closeLate);
        LoginFixture f(false);
        const KorvaneLoginPrompt a = approvalPrompt(u"work"_s);
        const KorvaneLoginPrompt b = approvalPrompt(u"home"_s);
        f.store.setLoginPrompt(a);
        f.presenter.present(f.store, a);
        const QPointer<KorvanePanel> panelA = f.presenter.panel();

        f.store.setLoginPrompt(b);
        if (closeLate) {
            // B is in the store but not shown yet when A's panel closes.
            panelA->close();
            QCOMPARE(f.storedID(), b.id);
        }
        f.presenter.present(f.store, b);

        const auto panels = openLoginPanels();
        QVERIFY(panelA.isNull());
        QCOMPARE(panels.size(), 1);
        QCOMPARE(f.presenter.content()->prompt(), b);
        QCOMPARE(f.storedID(), b.id);
    }

    void everyWayOutWithdrawsThePrompt_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("opens");
        QTest::newRow("Open Login Page") << u"open"_s << true;
        QTest::newRow("Return") << u"return"_s << true;
        QTest::newRow("Cancel") << u"cancel"_s << false;
        QTest::newRow("Escape") << u"escape"_s << false;
        QTest::newRow("window closed") << u"close"_s << false;
    }

    void everyWayOutWithdrawsThePrompt()
    {
        QFETCH(QString, way);
        QFETCH(bool, opens);
        LoginFixture f;
        const KorvaneLoginPrompt prompt = approvalPrompt(u"work"_s);
        f.store.setLoginPrompt(prompt);
        KorvanePanel* panel = f.presenter.panel();
        QVERIFY(QTest::qWaitForWindowActive(panel));
        KorvaneLoginApprovalContent* card = f.presenter.content();
        if (way == u"open")
            card->openButton()->click();
        else if (way == u"return") {
            card->openButton()->setFocus();
            QTest::keyClick(card->openButton(), Qt::Key_Return);
        }
        else if (way == u"cancel")
            card->cancelButton()->click();
        else if (way == u"escape")
            QTest::keyClick(card, Qt::Key_Escape);
        else
            panel->close();

        // The desktop's answer to "Open Login Page" comes on a later turn of the event loop.
        QTRY_COMPARE(f.store.loginPrompt(), std::nullopt);
        QVERIFY(openLoginPanels().isEmpty());
        QVERIFY(!f.presenter.panel());
        if (opens) {
            // The URL is opened before the prompt is withdrawn.
            QCOMPARE(f.opened, QList<QUrl>{prompt.authURL});
            QCOMPARE(f.promptWhenOpened, QList<std::optional<QUuid>>{prompt.id});
        } else {
            QVERIFY(f.opened.isEmpty());
        }
    }

    // Without an application closing it in answer to the withdrawal, the panel still closes.
    void closesItselfWhenNothingAnswers()
    {
        LoginFixture f(false);
        const KorvaneLoginPrompt prompt = approvalPrompt(u"work"_s);
        f.store.setLoginPrompt(prompt);
        f.presenter.present(f.store, prompt);
        f.presenter.content()->cancelButton()->click();
        QCOMPARE(f.store.loginPrompt(), std::nullopt);
        QVERIFY(openLoginPanels().isEmpty());
    }

    // A URL the opener refuses is never opened; closing the panel still withdraws the prompt.
    void refusedURLIsNotOpened()
    {
        LoginFixture f;
        QStringList logged;
        KorvaneUrlOpener::setLogSink([&](const QString& line) { logged.append(line); });
        f.store.setLoginPrompt(approvalPrompt(u"work"_s, u"http://login.example.com/a/1"_s));
        KorvaneLoginApprovalContent* card = f.presenter.content();
        QVERIFY(QTest::qWaitForWindowActive(f.presenter.panel()));
        QVERIFY(!card->openButton()->isEnabled());
        card->setFocus();
        QTest::keyClick(card, Qt::Key_Return);
        QVERIFY(f.opened.isEmpty());
        QVERIFY(f.store.loginPrompt().has_value());
        f.presenter.panel()->close();
        QCOMPARE(f.store.loginPrompt(), std::nullopt);
        KorvaneUrlOpener::setLogSink({});
    }

    // No browser opened the link (none installed, or it refused): the panel and its prompt stay,
    // so the link can still be copied or opened again.
    void keepsThePanelWhenNoBrowserOpens()
    {
        LoginFixture f;
        const KorvaneLoginPrompt prompt = approvalPrompt(u"work"_s);
        bool opens = false;
        int tries = 0;
        KorvaneUrlOpener::setLauncher([&](const QUrl&) {
            ++tries;
            return opens;
        });
        f.store.setLoginPrompt(prompt);
        const QPointer<KorvanePanel> panel = f.presenter.panel();
        QVERIFY(QTest::qWaitForWindowActive(panel));
        f.presenter.content()->openButton()->click();
        // The desktop answers later; another press meanwhile does not ask again.
        f.presenter.content()->openButton()->click();
        QCOMPARE(tries, 1);
        QCOMPARE(f.storedID(), prompt.id);
        QCOMPARE(openLoginPanels(), QList<KorvanePanel*>{panel.data()});
        QCOMPARE(f.presenter.content()->prompt(), prompt);

        // A second try that opens the link leaves the panel as usual.
        opens = true;
        f.presenter.content()->openButton()->click();
        QCOMPARE(tries, 2);
        QTRY_COMPARE(f.store.loginPrompt(), std::nullopt);
        QVERIFY(openLoginPanels().isEmpty());
    }

    // The store may go before the panel: its buttons then open the URL and do nothing else.
    void outlivesTheStore()
    {
        auto f = std::make_unique<LoginFixture>();
        f->store.setLoginPrompt(approvalPrompt(u"work"_s));
        const QPointer<KorvanePanel> panel = f->presenter.panel();
        QList<QUrl> opened;
        KorvaneUrlOpener::setLauncher([&](const QUrl& url) {
            opened.append(url);
            return true;
        });
        f->harness.store.reset();
        Harness::settle();
        f->presenter.content()->openButton()->click();
        QCOMPARE(opened.size(), 1);
        QVERIFY(openLoginPanels().isEmpty());
        f.reset();
        QVERIFY(panel.isNull());
    }
};

KORVANE_WIDGET_TEST_MAIN(tst_KorvaneLoginPromptPresenter)
#include "tst_KorvaneLoginPromptPresenter.moc"
