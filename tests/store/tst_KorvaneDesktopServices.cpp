#include "KorvaneDesktopOpener.h"
#include "KorvaneDesktopServices.h"
#include "KorvanePrivateSessionBus.h"
#include "KorvaneTestMain.h"
#include "KorvaneTestTime.h"
#include "KorvaneVirtualTime.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

// A file manager on the test's own session bus that records what it was asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QList<QStringList> shown;

public slots:
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        Q_UNUSED(startupId);
        shown.append(uris);
    }
};

// Takes the URLs the desktop would open instead of opening them.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }
};

// A stand-in for xdg-open written by the test: it appends its arguments, one a line, to
// "opened" in its folder, then runs `body` (which decides how it ends).
class FakeOpener {
public:
    explicit FakeOpener(const QString& body)
    {
        QFile script(program());
        if (!script.open(QIODevice::WriteOnly))
            return;
        script.write("#!/bin/sh\nfor argument in \"$@\"; do printf '%s\\n' \"$argument\" >> '"
                     + m_dir.filePath(u"opened"_s).toUtf8() + "'; done\n" + body.toUtf8() + "\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        KorvaneDesktopOpener::setProgram(program());
    }
    ~FakeOpener() { KorvaneDesktopOpener::setProgram({}); }

    QString program() const { return m_dir.filePath(u"xdg-open"_s); }
    QString file(const QString& name) const { return m_dir.filePath(name); }
    QStringList opened() const
    {
        QFile file(m_dir.filePath(u"opened"_s));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir m_dir;
};

class TestKorvaneDesktopServices : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void copiesText();
    void revealsThroughTheFileManager();
    void opensTheFolderWithoutFileManager();
    void saysSoWhenNothingShowsIt();
    void openerStatusDecides_data();
    void openerStatusDecides();
    void openerStillRunningCountsAsOpenedAndIsLeftToEnd();
    void openerAnswersNoCallerThatIsGone();
    void openersAreBounded();
    void judgedOpenersDoNotHoldBackLaterLinks();
    void onlyPathsAndURLsAreHandedOn_data();
    void onlyPathsAndURLsAreHandedOn();
    void sandboxGoesThroughQt();
    void folderOpenerThatFailsSaysNotShown_data();
    void folderOpenerThatFailsSaysNotShown();

private:
    // Times the openers' settle time: an opener still running is judged only when a test moves
    // it on.
    std::shared_ptr<KorvaneVirtualTime> m_time;
};

using Result = KorvaneOpenResult;

void TestKorvaneDesktopServices::init()
{
    m_time = std::make_shared<KorvaneVirtualTime>();
    KorvaneDesktopOpener::setSleepingForTests(m_time);
}

void TestKorvaneDesktopServices::cleanup()
{
    // Every opener a test started has ended (none is left to the next test).
    QTRY_COMPARE_WITH_TIMEOUT(KorvaneDesktopOpener::runningOpeners(), 0, korvaneTestWait(20000));
    QCOMPARE(KorvaneDesktopOpener::waitingOpeners(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    KorvaneDesktopOpener::setSleepingForTests({});
    m_time.reset();
}

namespace {

void createFile(const QString& path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

} // namespace

void TestKorvaneDesktopServices::copiesText()
{
    const auto desktop = KorvaneDesktopServices::system();
    QVERIFY(desktop->copyText(u"Korvane Support Log\nline"_s));
    QCOMPARE(QGuiApplication::clipboard()->text(), u"Korvane Support Log\nline"_s);
}

void TestKorvaneDesktopServices::revealsThroughTheFileManager()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY(bus.isConnected());
    FakeFileManager manager;
    QVERIFY(bus.registerObject(u"/org/freedesktop/FileManager1"_s, &manager, QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerService(u"org.freedesktop.FileManager1"_s));
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(u"file"_s, &catcher, "open");

    int notShown = 0;
    KorvaneDesktopServices::system()->revealFile(u"/tmp/korvane logs/activity.jsonl"_s, [&notShown](Result) { ++notShown; });
    QTRY_COMPARE(manager.shown.size(), 1);
    QCOMPARE(manager.shown.constFirst(), QStringList{u"file:///tmp/korvane logs/activity.jsonl"_s});
    // The answer has been handled (its watcher is gone) and opened nothing besides.
    QTRY_VERIFY(QCoreApplication::instance()->findChildren<QDBusPendingCallWatcher*>().isEmpty());
    QVERIFY(catcher.opened.isEmpty());
    QCOMPARE(notShown, 0);

    QDesktopServices::unsetUrlHandler(u"file"_s);
    bus.unregisterService(u"org.freedesktop.FileManager1"_s);
    bus.unregisterObject(u"/org/freedesktop/FileManager1"_s);
}

void TestKorvaneDesktopServices::opensTheFolderWithoutFileManager()
{
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(u"file"_s, &catcher, "open");
    int notShown = 0;
    KorvaneDesktopServices::system()->revealFile(u"/tmp/korvane logs/activity.jsonl"_s, [&notShown](Result) { ++notShown; });
    QTRY_COMPARE(catcher.opened, QList<QUrl>{QUrl::fromLocalFile(u"/tmp/korvane logs"_s)});
    QTRY_VERIFY(QCoreApplication::instance()->findChildren<QDBusPendingCallWatcher*>().isEmpty());
    QCOMPARE(notShown, 0);
    QDesktopServices::unsetUrlHandler(u"file"_s);
}

// No file manager on the bus, and a platform that opens no folder (the offscreen one has no
// desktop services): the caller hears that nothing was shown.
void TestKorvaneDesktopServices::saysSoWhenNothingShowsIt()
{
    QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(u"org.freedesktop.FileManager1"_s));
    QCOMPARE(QGuiApplication::platformName(), u"offscreen"_s);
    int notShown = 0;
    KorvaneDesktopServices::system()->revealFile(u"/tmp/korvane logs/activity.jsonl"_s, [&notShown](Result) { ++notShown; });
    QTRY_COMPARE(notShown, 1);
    QTRY_VERIFY(QCoreApplication::instance()->findChildren<QDBusPendingCallWatcher*>().isEmpty());
    QCOMPARE(notShown, 1);
}

// The opener's exit status is the answer, whenever it comes: nothing opened the URL unless it
// exits with 0. The answer never comes before open() returns.
void TestKorvaneDesktopServices::openerStatusDecides_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("opened");
    QTest::newRow("exits 0") << u"exit 0"_s << true;
    QTest::newRow("exits 0 a moment later") << u"sleep 0.3; exit 0"_s << true;
    QTest::newRow("no method available (3)") << u"echo 'xdg-open: no method available for opening' >&2; exit 3"_s
                                             << false;
    QTest::newRow("action failed (4) a moment later") << u"sleep 0.3; exit 4"_s << false;
    QTest::newRow("killed by a signal") << u"kill -KILL $$"_s << false;
    QTest::newRow("its own program missing (127)") << u"exec /nonexistent/opener"_s << false;
}

void TestKorvaneDesktopServices::openerStatusDecides()
{
    QFETCH(QString, body);
    QFETCH(bool, opened);
    FakeOpener opener(body);
    std::optional<Result> answer;
    const QUrl url(u"https://login.example.com/a/1?x=a b"_s);
    KorvaneDesktopOpener::open(url, nullptr, [&answer](Result value) { answer = value; });
    QVERIFY(!answer);
    QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), korvaneTestWait(20000));
    QCOMPARE(*answer, opened ? Result::opened : Result::notOpened);
    // The URL is its one argument, encoded.
    QCOMPARE(opener.opened(), QStringList{url.toString(QUrl::FullyEncoded)});

    // A program that is not there is not opened either.
    KorvaneDesktopOpener::setProgram(opener.file(u"missing"_s));
    answer.reset();
    KorvaneDesktopOpener::open(url, nullptr, [&answer](Result value) { answer = value; });
    QVERIFY(!answer);
    QTRY_VERIFY(answer.has_value());
    QCOMPARE(*answer, Result::notOpened);
}

// An opener that runs on (a browser started in the foreground) has opened the URL once the
// settle time is over; it is neither killed nor waited for, and goes once it ends.
void TestKorvaneDesktopServices::openerStillRunningCountsAsOpenedAndIsLeftToEnd()
{
    QTemporaryDir gate;
    const QString released = gate.filePath(u"release"_s);
    const QString ended = gate.filePath(u"ended"_s);
    FakeOpener opener(u"while [ ! -e '%1' ]; do sleep 0.05; done; echo ended > '%2'; exit 5"_s.arg(released, ended));
    std::optional<Result> answer;
    KorvaneDesktopOpener::open(QUrl(u"http://127.0.0.1:43200"_s), nullptr, [&answer](Result value) { answer = value; });
    QTRY_COMPARE_WITH_TIMEOUT(opener.opened(), QStringList{u"http://127.0.0.1:43200"_s}, korvaneTestWait(20000));
    QCoreApplication::processEvents();
    QVERIFY(!answer);
    QCOMPARE(m_time->untilNextDeadline(), KorvaneDesktopOpener::settleTime);
    m_time->advance(KorvaneDesktopOpener::settleTime);
    QTRY_VERIFY(answer.has_value());
    QCOMPARE(*answer, Result::opened);
    QCOMPARE(KorvaneDesktopOpener::runningOpeners(), 1);
    QCOMPARE(KorvaneDesktopOpener::waitingOpeners(), 0);
    QVERIFY(!QFile::exists(ended));

    // It ends on its own; its late status changes nothing.
    createFile(released);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ended), korvaneTestWait(20000));
    QTRY_COMPARE_WITH_TIMEOUT(KorvaneDesktopOpener::runningOpeners(), 0, korvaneTestWait(20000));
    QCOMPARE(*answer, Result::opened);
}

void TestKorvaneDesktopServices::openerAnswersNoCallerThatIsGone()
{
    FakeOpener opener(u"exit 3"_s);
    int answers = 0;
    auto context = std::make_unique<QObject>();
    KorvaneDesktopOpener::open(QUrl(u"https://example.com/"_s), context.get(), [&answers](Result) { ++answers; });
    context.reset();
    QObject alive;
    std::optional<Result> answer;
    KorvaneDesktopOpener::open(QUrl(u"https://example.com/"_s), &alive, [&answer](Result value) { answer = value; });
    QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), korvaneTestWait(20000));
    QTRY_COMPARE_WITH_TIMEOUT(KorvaneDesktopOpener::runningOpeners(), 0, korvaneTestWait(20000));
    QCoreApplication::processEvents();
    QCOMPARE(answers, 0);
    QCOMPARE(*answer, Result::notOpened);
}

// Openers that hang are not piled up: past the limit of those not yet judged, another link, or
// folder, is not handed to the desktop, and the caller hears that it was ours that held it back.
void TestKorvaneDesktopServices::openersAreBounded()
{
    QTemporaryDir gate;
    FakeOpener opener(u"while [ ! -e '%1' ]; do sleep 0.05; done; exit 0"_s.arg(gate.filePath(u"release"_s)));
    QList<Result> answers;
    for (int index = 0; index <= KorvaneDesktopOpener::waitingLimit; ++index)
        KorvaneDesktopOpener::open(QUrl(u"https://example.com/%1"_s.arg(index)), nullptr,
                                   [&answers](Result value) { answers.append(value); });
    std::optional<Result> notShown;
    KorvaneDesktopServices::system()->revealFile(u"/tmp/korvane logs/activity.jsonl"_s,
                                                 [&notShown](Result why) { notShown = why; });
    QTRY_COMPARE(answers, QList<Result>{Result::tooManyWaiting});
    QTRY_COMPARE(notShown, std::optional(Result::tooManyWaiting));
    QCOMPARE(KorvaneDesktopOpener::waitingOpeners(), KorvaneDesktopOpener::waitingLimit);
    QCOMPARE(KorvaneDesktopOpener::runningOpeners(), KorvaneDesktopOpener::waitingLimit);

    createFile(gate.filePath(u"release"_s));
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), KorvaneDesktopOpener::waitingLimit + 1, korvaneTestWait(20000));
    QCOMPARE(answers.mid(1), QList<Result>(KorvaneDesktopOpener::waitingLimit, Result::opened));
    QTRY_COMPARE_WITH_TIMEOUT(KorvaneDesktopOpener::runningOpeners(), 0, korvaneTestWait(20000));
    // Neither the link nor the folder held back ever reached the opener.
    QCOMPARE(opener.opened().size(), KorvaneDesktopOpener::waitingLimit);
    QVERIFY(!opener.opened().contains(u"https://example.com/%1"_s.arg(KorvaneDesktopOpener::waitingLimit)));
    QVERIFY(!opener.opened().contains(u"/tmp/korvane logs"_s));
}

// Openers judged opened and still running (browsers or file managers started in the
// foreground) no longer count toward the limit: a later link still runs, and is opened. None of
// them is killed or waited for, and each is reaped once it ends.
void TestKorvaneDesktopServices::judgedOpenersDoNotHoldBackLaterLinks()
{
    constexpr int limit = KorvaneDesktopOpener::waitingLimit;
    QTemporaryDir gate;
    const QString ended = gate.filePath(u"ended"_s);
    FakeOpener opener(
        u"while [ ! -e '%1' ]; do sleep 0.05; done; printf '%s\\n' \"$1\" >> '%2'"_s.arg(gate.filePath(u"release"_s), ended));
    QList<Result> answers;
    const auto open = [&answers](int index) {
        KorvaneDesktopOpener::open(QUrl(u"https://example.com/%1"_s.arg(index)), nullptr,
                                   [&answers](Result value) { answers.append(value); });
    };
    for (int index = 0; index < limit; ++index)
        open(index);
    QTRY_COMPARE_WITH_TIMEOUT(opener.opened().size(), limit, korvaneTestWait(20000));
    m_time->advance(KorvaneDesktopOpener::settleTime);
    QTRY_COMPARE(answers, QList<Result>(limit, Result::opened));
    QCOMPARE(KorvaneDesktopOpener::runningOpeners(), limit);
    QCOMPARE(KorvaneDesktopOpener::waitingOpeners(), 0);

    open(limit);
    QTRY_COMPARE_WITH_TIMEOUT(opener.opened().size(), limit + 1, korvaneTestWait(20000));
    QCOMPARE(opener.opened().constLast(), u"https://example.com/%1"_s.arg(limit));
    QCOMPARE(KorvaneDesktopOpener::waitingOpeners(), 1);
    m_time->advance(KorvaneDesktopOpener::settleTime);
    QTRY_COMPARE(answers.size(), limit + 1);
    QCOMPARE(answers.constLast(), Result::opened);
    QCOMPARE(KorvaneDesktopOpener::runningOpeners(), limit + 1);

    // Each ends on its own (none was killed) and is reaped.
    createFile(gate.filePath(u"release"_s));
    QTRY_COMPARE_WITH_TIMEOUT(KorvaneDesktopOpener::runningOpeners(), 0, korvaneTestWait(20000));
    QFile endedFile(ended);
    QVERIFY(endedFile.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(endedFile.readAll()).split(u'\n', Qt::SkipEmptyParts).size(), limit + 1);
    QCOMPARE(answers.size(), limit + 1);
}

// The opener is given a URL with a scheme, or an absolute path, and nothing else: no text it
// could take for an option or for a file of its working folder. What it may not be given is
// not opened, and nothing runs.
void TestKorvaneDesktopServices::onlyPathsAndURLsAreHandedOn_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("argument");
    QTest::newRow("option") << QUrl(u"-h"_s) << QString();
    QTest::newRow("long option") << QUrl(u"--help"_s) << QString();
    QTest::newRow("relative path") << QUrl(u"docs/index.html"_s) << QString();
    QTest::newRow("scheme-less host") << QUrl(u"example.com"_s) << QString();
    QTest::newRow("local file named like an option") << QUrl::fromLocalFile(u"-h"_s) << QString();
    QTest::newRow("relative local file") << QUrl::fromLocalFile(u"logs"_s) << QString();
    QTest::newRow("file URL without a path") << QUrl(u"file:"_s) << QString();
    QTest::newRow("empty") << QUrl() << QString();
    QTest::newRow("absolute folder named like an option") << QUrl::fromLocalFile(u"/tmp/-h"_s) << u"/tmp/-h"_s;
    QTest::newRow("URL whose path looks like an option") << QUrl(u"https://example.com/--help"_s)
                                                         << u"https://example.com/--help"_s;
}

void TestKorvaneDesktopServices::onlyPathsAndURLsAreHandedOn()
{
    QFETCH(QUrl, url);
    QFETCH(QString, argument);
    FakeOpener opener(u"exit 0"_s);
    QCOMPARE(KorvaneDesktopOpener::canHandOn(url), !argument.isEmpty());
    std::optional<Result> answer;
    KorvaneDesktopOpener::open(url, nullptr, [&answer](Result value) { answer = value; });
    if (argument.isEmpty())
        QCOMPARE(KorvaneDesktopOpener::runningOpeners(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), korvaneTestWait(20000));
    QCOMPARE(*answer, argument.isEmpty() ? Result::notOpened : Result::opened);
    QCOMPARE(opener.opened(), argument.isEmpty() ? QStringList() : QStringList{argument});
}

// In a sandbox Qt's own route (the portal) opens it, and the opener program does not run.
void TestKorvaneDesktopServices::sandboxGoesThroughQt()
{
    FakeOpener opener(u"exit 0"_s);
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(u"https"_s, &catcher, "open");
    qputenv("SNAP", "/snap/korvane/1");
    QVERIFY(KorvaneDesktopOpener::isSandboxed());
    std::optional<Result> answer;
    KorvaneDesktopOpener::open(QUrl(u"https://example.com/docs"_s), nullptr, [&answer](Result value) { answer = value; });
    QTRY_VERIFY(answer.has_value());
    qunsetenv("SNAP");
    QDesktopServices::unsetUrlHandler(u"https"_s);
    QCOMPARE(*answer, Result::opened);
    QCOMPARE(catcher.opened, QList<QUrl>{QUrl(u"https://example.com/docs"_s)});
    QCOMPARE(KorvaneDesktopOpener::runningOpeners(), 0);
    QVERIFY(opener.opened().isEmpty());
}

// No file manager on the bus: the folder goes to the opener, as its path, and an opener that
// fails means the file was not shown.
void TestKorvaneDesktopServices::folderOpenerThatFailsSaysNotShown_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("opened") << 0;
    QTest::newRow("no method available") << 3;
}

void TestKorvaneDesktopServices::folderOpenerThatFailsSaysNotShown()
{
    QFETCH(int, status);
    FakeOpener opener(u"exit "_s + QString::number(status));
    int notShown = 0;
    KorvaneDesktopServices::system()->revealFile(u"/tmp/korvane logs/activity.jsonl"_s, [&notShown](Result) { ++notShown; });
    QTRY_COMPARE_WITH_TIMEOUT(opener.opened(), QStringList{u"/tmp/korvane logs"_s}, korvaneTestWait(20000));
    QTRY_COMPARE_WITH_TIMEOUT(KorvaneDesktopOpener::runningOpeners(), 0, korvaneTestWait(20000));
    QTRY_COMPARE(notShown, status == 0 ? 0 : 1);
    QCoreApplication::processEvents();
    QCOMPARE(notShown, status == 0 ? 0 : 1);
}

// A GUI application (offscreen) on a private session bus.
int main(int argc, char** argv)
{
    korvaneRunOnPrivateSessionBus(argc, argv);
    KorvaneTestHome home;
    QGuiApplication app(argc, argv);
    TestKorvaneDesktopServices tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_KorvaneDesktopServices.moc"
