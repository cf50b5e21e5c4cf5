#include "KorvaneDesktopServices.h"
#include "KorvanePrivateSessionBus.h"
#include "KorvaneTestMain.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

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

class TestKorvaneDesktopServices : public QObject {
    Q_OBJECT

private slots:
    void copiesText();
    void revealsThroughTheFileManager();
    void opensTheFolderWithoutFileManager();
    void saysSoWhenNothingShowsIt();
};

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
    KorvaneDesktopServices::system()->revealFile(u"/tmp/korvane logs/activity.jsonl"_s, [&notShown] { ++notShown; });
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
    KorvaneDesktopServices::system()->revealFile(u"/tmp/korvane logs/activity.jsonl"_s, [&notShown] { ++notShown; });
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
    KorvaneDesktopServices::system()->revealFile(u"/tmp/korvane logs/activity.jsonl"_s, [&notShown] { ++notShown; });
    QTRY_COMPARE(notShown, 1);
    QTRY_VERIFY(QCoreApplication::instance()->findChildren<QDBusPendingCallWatcher*>().isEmpty());
    QCOMPARE(notShown, 1);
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
