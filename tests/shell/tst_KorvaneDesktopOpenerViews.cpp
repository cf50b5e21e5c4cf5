// The windows that hand a link or a folder to the desktop, on a real X server, with a stand-in
// for xdg-open first on PATH: an opener that exits with an error has not opened anything, and
// each window keeps what the user needs (the approval card and its link, the log file's path,
// a sentence about the web interface); one that exits with 0 has. A link or folder held back
// because too many earlier ones still wait for the desktop is not handed on, and the windows
// and the activity log say that it was Korvane that held it back.

#include "KorvaneActivityLogView.h"
#include "KorvaneTestTime.h"
#include "KorvaneDesktopOpener.h"
#include "KorvaneDesktopServices.h"
#include "KorvaneFooterButton.h"
#include "KorvaneLabel.h"
#include "KorvaneLoginApprovalContent.h"
#include "KorvaneLoginPromptPresenter.h"
#include "KorvaneMenuFooter.h"
#include "KorvaneNewProfileModalView.h"
#include "KorvaneNewProfilePresenter.h"
#include "KorvanePanel.h"
#include "KorvanePrivateSessionBus.h"
#include "KorvaneProminentButton.h"
#include "KorvaneStoreFakes.h"
#include "KorvaneTestHome.h"
#include "KorvaneUrlOpener.h"
#include "KorvaneVirtualDisplay.h"
#include "KorvaneVirtualTime.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace Qt::StringLiterals;
using KorvaneStoreFakes::Harness;

namespace {

// The folder of the stand-in xdg-open. It notes its process id ("pid") and its arguments, one a
// line ("opened"), waits while "hold" exists, and exits with the status written in "status".
QTemporaryDir& openerFolder()
{
    static QTemporaryDir folder;
    return folder;
}

QString openerFile(const QString& name)
{
    return openerFolder().filePath(name);
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(content) == content.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool installOpener()
{
    const QByteArray script = "#!/bin/sh\n"
                              "echo $$ > '"
        + openerFile(u"pid"_s).toUtf8()
        + "'\n"
          "for argument in \"$@\"; do printf '%s\\n' \"$argument\" >> '"
        + openerFile(u"opened"_s).toUtf8()
        + "'; done\n"
          "while [ -e '"
        + openerFile(u"hold"_s).toUtf8()
        + "' ]; do sleep 0.05; done\n"
          "exit \"$(cat '"
        + openerFile(u"status"_s).toUtf8() + "')\"\n";
    const QString program = openerFile(u"xdg-open"_s);
    if (!writeFile(program, script))
        return false;
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", openerFolder().path().toUtf8() + ':' + qgetenv("PATH"));
    return true;
}

QStringList openedArguments()
{
    return QString::fromUtf8(readFile(openerFile(u"opened"_s))).split(u'\n', Qt::SkipEmptyParts);
}

// Waits until the opener was given `argument` and has ended, then lets what its end set off run.
void waitForOpener(const QString& argument)
{
    QTRY_COMPARE_WITH_TIMEOUT(openedArguments(), QStringList{argument}, korvaneTestWait(20000));
    const QString pid = QString::fromUtf8(readFile(openerFile(u"pid"_s))).trimmed();
    QVERIFY(!pid.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(u"/proc/"_s + pid), korvaneTestWait(20000));
    Harness::settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Harness::settle();
}

const QUrl approvalURL(u"https://login.tailscale.com/a/approve-me"_s);

KorvaneLoginPrompt approvalPrompt()
{
    return KorvaneLoginPrompt{QUuid::createUuid(), u"tailnet3"_s, u"Tailnet 3"_s, QString(), u"tsnet"_s, QString(),
                              approvalURL};
}

// The card shows its link whole, and "Copy login URL" copies it.
void checkLinkCanBeCopied(QWidget* card)
{
    QVERIFY(card);
    auto* url = card->findChild<KorvaneLabel*>(u"loginApproval.url"_s);
    QVERIFY(url);
    QVERIFY(url->isVisible());
    QCOMPARE(url->plainText(), approvalURL.toString(QUrl::FullyEncoded));
    QApplication::clipboard()->setText(u"earlier"_s);
    card->findChild<QToolButton*>(u"loginApproval.copy"_s)->click();
    QTRY_COMPARE(QApplication::clipboard()->text(), approvalURL.toString(QUrl::FullyEncoded));
}

} // namespace

class TestKorvaneDesktopOpenerViews : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(writeFile(openerFile(u"opened"_s), {}));
        QFile::remove(openerFile(u"pid"_s));
        m_logged.clear();
        KorvaneUrlOpener::setLogSink([this](const QString& line) { m_logged.append(line); });
        // The settle time passes only when a test says so.
        m_time = std::make_shared<KorvaneVirtualTime>();
        KorvaneDesktopOpener::setSleepingForTests(m_time);
    }
    void cleanup()
    {
        // Openers a test held end now.
        QFile::remove(openerFile(u"hold"_s));
        QTRY_COMPARE_WITH_TIMEOUT(KorvaneDesktopOpener::runningOpeners(), 0, korvaneTestWait(20000));
        KorvaneUrlOpener::setLogSink({});
        Harness::settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        KorvaneDesktopOpener::setSleepingForTests({});
        m_time.reset();
    }

    void openerDecides_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("heldBack");
        for (const QString& view : {u"wizard approval link"_s, u"login approval panel"_s, u"log folder"_s,
                                    u"Web GUI"_s}) {
            QTest::addRow("%s, opened", qPrintable(view)) << view << 0 << false;
            QTest::addRow("%s, no method available", qPrintable(view)) << view << 3 << false;
            QTest::addRow("%s, too many earlier links waiting", qPrintable(view)) << view << 0 << true;
        }
    }

    void openerDecides()
    {
        QFETCH(QString, view);
        QFETCH(int, status);
        QFETCH(bool, heldBack);
        QVERIFY(writeFile(openerFile(u"status"_s), QByteArray::number(status)));
        const bool opens = status == 0 && !heldBack;
        if (heldBack) {
            // As many links as may wait, none answered yet: the view's is held back.
            QVERIFY(writeFile(openerFile(u"hold"_s), {}));
            for (int index = 0; index < KorvaneDesktopOpener::waitingLimit; ++index)
                KorvaneDesktopOpener::open(QUrl(u"https://example.com/earlier/%1"_s.arg(index)), nullptr, {});
            QCOMPARE(KorvaneDesktopOpener::waitingOpeners(), KorvaneDesktopOpener::waitingLimit);
        }
        // Waits until the opener was given `argument` and has ended; a held-back one never runs.
        const auto waitForView = [heldBack](const QString& argument) {
            if (!heldBack)
                waitForOpener(argument);
        };
        const auto loggedFailure = [this, heldBack](const QUrl& url) {
            return m_logged.contains(heldBack ? KorvaneUrlOpener::tooManyWaitingLine(url)
                                              : KorvaneUrlOpener::notOpenedLine(url));
        };

        Harness harness;
        harness.desktopServices = KorvaneDesktopServices::system();
        const QString logFile = m_home.filePath(u"logs here/activity.jsonl"_s);
        harness.log->file = QUrl::fromLocalFile(logFile);
        harness.api->serveOnline();
        harness.build();
        QCoro::waitFor(harness.store->refresh());
        QVERIFY(harness.store->serviceState().isOnline());
        KorvaneStore& store = *harness.store;

        if (view == u"wizard approval link"_s) {
            KorvaneNewProfilePresenter presenter;
            presenter.present(store);
            QPointer<KorvaneNewProfileModalView> wizard = presenter.view();
            QVERIFY(wizard);
            wizard->setStage(KorvaneNewProfileStage::approve(approvalPrompt()));
            wizard->findChild<QAbstractButton*>(u"loginApproval.open"_s)->click();
            waitForView(approvalURL.toString(QUrl::FullyEncoded));
            if (opens) {
                QTRY_VERIFY(!wizard);
            } else {
                // The card stayed, also once the opener's answer has come.
                QVERIFY(wizard);
                QTRY_VERIFY(loggedFailure(approvalURL));
                QVERIFY(wizard);
                QCOMPARE(wizard->stage().kind, KorvaneNewProfileStage::Kind::approve);
                QVERIFY(presenter.panel() && presenter.panel()->isVisible());
                checkLinkCanBeCopied(wizard);
            }
        } else if (view == u"login approval panel"_s) {
            KorvaneLoginPromptPresenter presenter;
            connect(&store, &KorvaneStore::loginPromptChanged, &presenter, [&] {
                if (!store.loginPrompt())
                    presenter.dismiss();
            });
            const KorvaneLoginPrompt prompt = approvalPrompt();
            store.setLoginPrompt(prompt);
            presenter.present(store, prompt);
            QPointer<KorvanePanel> panel = presenter.panel();
            QVERIFY(panel);
            presenter.content()->openButton()->click();
            waitForView(approvalURL.toString(QUrl::FullyEncoded));
            if (opens) {
                QTRY_VERIFY(!panel);
                QCOMPARE(store.loginPrompt(), std::nullopt);
            } else {
                QVERIFY(panel);
                QTRY_VERIFY(loggedFailure(approvalURL));
                QVERIFY(panel && panel->isVisible());
                QCOMPARE(store.loginPrompt(), prompt);
                checkLinkCanBeCopied(presenter.content());
            }
        } else if (view == u"log folder"_s) {
            // No file manager on the test's own session bus: the folder goes to the opener.
            KorvaneActivityLogView logs(store);
            logs.resize(860, 600);
            logs.show();
            auto* note = logs.findChild<QWidget*>(u"logs.fileNotShown"_s);
            logs.findChild<QAbstractButton*>(u"logs.showLogFile"_s)->click();
            waitForView(m_home.filePath(u"logs here"_s));
            if (opens) {
                QVERIFY(!note->isVisible());
            } else {
                QTRY_VERIFY(note->isVisible());
                QCOMPARE(logs.findChild<KorvaneLabel*>(u"logs.fileNotShown.text"_s)->plainText(),
                         (heldBack ? KorvaneDesktopOpener::tooManyWaitingMessage()
                                   : u"No file manager could show the log file, and its folder could not be opened."_s)
                             + u" The file is here:"_s);
                QCOMPARE(logs.findChild<QLineEdit*>(u"logs.fileNotShown.path"_s)->text(), logFile);
            }
        } else {
            KorvaneMenuFooter footer(&store, {}, {}, {}, {});
            footer.resize(360, 120);
            footer.show();
            QVERIFY(footer.webButton()->isEnabled());
            footer.webButton()->click();
            waitForView(u"http://127.0.0.1:43200"_s);
            if (opens) {
                QVERIFY(!footer.messageLabel()->isVisible());
            } else {
                QTRY_VERIFY(footer.messageLabel()->isVisible());
                QCOMPARE(footer.messageLabel()->plainText(),
                         heldBack ? u"Korvane is still waiting for the desktop to open 8 earlier links; try again in a moment."_s
                                  : u"Korvane couldn't open http://127.0.0.1:43200 in a browser."_s);
                QVERIFY(loggedFailure(KorvaneMenuFooter::webInterfaceURL()));
            }
        }
        if (heldBack) {
            // Only the earlier links reached the opener.
            QTRY_COMPARE_WITH_TIMEOUT(openedArguments().size(), KorvaneDesktopOpener::waitingLimit,
                                      korvaneTestWait(20000));
            QCOMPARE(openedArguments().filter(u"https://example.com/earlier/"_s).size(),
                     KorvaneDesktopOpener::waitingLimit);
            QCOMPARE(m_logged.filter(u"the desktop did not open"_s), QStringList());
        }
    }

private:
    QTemporaryDir m_home;
    std::shared_ptr<KorvaneVirtualTime> m_time;
    QStringList m_logged;
};

// A private session bus (no file manager on it), a temporary home, and the application on a
// private X server, so that Qt hands links to xdg-open as it does on a desktop.
int main(int argc, char** argv)
{
    korvaneRunOnPrivateSessionBus(argc, argv);
    KorvaneTestHome home;
    KorvaneVirtualDisplay display;
    if (!display.isRunning())
        qFatal("Xvfb could not be started");
    display.useForQt();
    if (!installOpener())
        qFatal("the stand-in xdg-open could not be written");
    QApplication app(argc, argv);
    TestKorvaneDesktopOpenerViews tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_KorvaneDesktopOpenerViews.moc"
