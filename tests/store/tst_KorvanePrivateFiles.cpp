#include "KorvaneAutostartLoginItem.h"
#include "KorvaneDesktopProxyCommandRunner.h"
#include "KorvaneDiagnosticSession.h"
#include "KorvanePACController.h"
#include "KorvanePreferenceStore.h"
#include "KorvanePrivateFiles.h"
#include "KorvaneRuntimeClient.h"
#include "KorvaneRuntimeLogEntry.h"
#include "KorvaneRuntimeLogFile.h"
#include "KorvaneTestMain.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QUuid>
#include <QCoroTask>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// The type and permission bits of a path itself (a link is not followed); 0 when it is missing.
unsigned modeOf(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode;
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Sets the process's file creation mask for the life of the object.
class ScopedMask {
public:
    explicit ScopedMask(mode_t mask) : m_previous(::umask(mask)) { }
    ~ScopedMask() { ::umask(m_previous); }
    ScopedMask(const ScopedMask&) = delete;
    ScopedMask& operator=(const ScopedMask&) = delete;

private:
    mode_t m_previous;
};

bool gsettings(const QStringList& arguments)
{
    QProcess process;
    process.start(u"gsettings"_s, arguments);
    return process.waitForFinished(korvaneTestWait(20'000)) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

QString dataHome()
{
    return KorvaneTestHome::current()->dataHome();
}

const QString preferences = u"preferences"_s;
const QString autostartEntry = u"autostart entry"_s;
const QString serviceProcess = u"service process"_s;
const QString activityLog = u"activity log"_s;
const QString desktopProxyRecord = u"desktop proxy record"_s;

QString pathOf(const QString& writer)
{
    if (writer == preferences)
        return KorvanePreferenceStore::standardFilePath();
    if (writer == autostartEntry)
        return KorvaneAutostartLoginItem::standardAutostartFolder() + u"/korvane.desktop"_s;
    if (writer == serviceProcess)
        return dataHome() + u"/Korvane/service-process"_s; // where the live store keeps it
    if (writer == activityLog)
        return KorvaneRuntimeLogFile::defaultFilePath();
    return dataHome() + u"/Korvane/"_s + KorvaneDesktopProxyCommandRunner::stateFileName;
}

} // namespace

// Every file Korvane writes is private from the moment it exists (600, in folders of 700), even
// under a creation mask that would let anyone read it, and is never written through a link in its
// place: a link is replaced, or (where the file is kept in place) the write is refused.
class TestKorvanePrivateFiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void everyFileIsPrivate_data();
    void everyFileIsPrivate();
    void replacingLeavesNothingBehind();

private:
    // Has the writer write its file once; gives whether it says it did.
    bool write(const QString& writer);
};

void TestKorvanePrivateFiles::initTestCase()
{
    // The desktop's proxy settings in GIO's key file backend, inside the test's own home.
    qputenv("GSETTINGS_BACKEND", "keyfile");
    qunsetenv("GSETTINGS_SCHEMA_DIR");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QVERIFY2(!QStandardPaths::findExecutable(u"gsettings"_s).isEmpty(),
             "gsettings is missing; scripts/bootstrap installs libglib2.0-bin and gsettings-desktop-schemas");
}

void TestKorvanePrivateFiles::init()
{
    const QString config = KorvaneTestHome::current()->configHome();
    for (const QString& folder : {dataHome() + u"/Korvane"_s, config + u"/Korvane"_s, config + u"/autostart"_s}) {
        QFile::remove(folder); // a link left by a case
        QDir(folder).removeRecursively();
    }
    QFile::remove(config + u"/glib-2.0/settings/keyfile"_s);
    QFile::remove(KorvaneTestHome::current()->path() + u"/victim"_s);
}

bool TestKorvanePrivateFiles::write(const QString& writer)
{
    if (writer == preferences)
        return KorvanePreferenceStore(pathOf(writer)).setBool(u"k"_s, true);
    if (writer == autostartEntry)
        return KorvaneAutostartLoginItem(KorvaneAutostartLoginItem::standardAutostartFolder(), u"/usr/bin/korvane-app"_s)
            .registerItem()
            .has_value();
    if (writer == serviceProcess) {
        const QString script = KorvaneTestHome::current()->path() + u"/service.sh"_s;
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly) || file.write("#!/bin/sh\nexec sleep 60\n") < 0)
            return false;
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        KorvaneRuntimeClient client(u"127.0.0.1:0"_s, KorvaneDiagnosticSession(QUuid::createUuid().toString(QUuid::WithoutBraces), QString()));
        client.setStartedServiceRecord(pathOf(writer));
        const bool started = client.startGUI(KorvaneCommand{QUrl::fromLocalFile(script), {}}).has_value();
        QCoro::waitFor(client.shutdown(QDeadlineTimer(korvaneTestWait(10'000))));
        return started && !contentOf(pathOf(writer)).isEmpty() && contentOf(pathOf(writer)) != "<missing>";
    }
    if (writer == activityLog) {
        KorvaneRuntimeLogFile log(pathOf(writer));
        KorvaneRuntimeLogEntry entry;
        entry.id = QUuid::createUuid();
        entry.timestamp = QDateTime::currentDateTimeUtc();
        entry.message = u"written"_s;
        return log.append(entry).result().has_value();
    }
    // The desktop's earlier proxy mode is remembered when Korvane switches to its own.
    if (!gsettings({u"set"_s, u"org.gnome.system.proxy"_s, u"mode"_s, u"'manual'"_s}))
        return false;
    const QString pacURL = u"http://127.0.0.1:43180/proxy.pac"_s;
    return KorvanePACController::live().activate(pacURL, {pacURL}).has_value();
}

void TestKorvanePrivateFiles::everyFileIsPrivate_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("before"); // what is in the file's place: nothing, a wider file, a link
    QTest::addColumn<bool>("written");    // false: the write is refused, and nothing is touched
    QTest::addColumn<bool>("ownFolder");  // the folder is Korvane's own (narrowed to 700)

    for (const QString& writer : {preferences, autostartEntry, serviceProcess, activityLog, desktopProxyRecord}) {
        const bool own = writer != autostartEntry;
        // The preferences and the history are written in place: a link in their place is refused.
        const bool keptInPlace = writer == preferences || writer == activityLog;
        QTest::addRow("%s, new", qPrintable(writer)) << writer << u"nothing"_s << true << own;
        QTest::addRow("%s, over a wider file", qPrintable(writer)) << writer << u"wider"_s << true << own;
        QTest::addRow("%s, over a link", qPrintable(writer)) << writer << u"link"_s << !keptInPlace << own;
    }
}

void TestKorvanePrivateFiles::everyFileIsPrivate()
{
    QFETCH(QString, writer);
    QFETCH(QString, before);
    QFETCH(bool, written);
    QFETCH(bool, ownFolder);

    const QString path = pathOf(writer);
    const QString folder = QFileInfo(path).absolutePath();
    const QString victim = KorvaneTestHome::current()->path() + u"/victim"_s;
    if (before != u"nothing") {
        // Made as another program would under the usual mask: readable by everyone.
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        QFile target(before == u"link" ? victim : path);
        QVERIFY(target.open(QIODevice::WriteOnly));
        target.write(writer == preferences ? "[General]\nkept=1\n" : "");
        target.close();
        QVERIFY(::chmod(QFile::encodeName(target.fileName()).constData(), 0644) == 0);
        if (before == u"link")
            QVERIFY(QFile::link(victim, path));
    }

    {
        // Under a mask that takes nothing away, a file created with the default mode would be
        // readable and writable by everyone.
        const ScopedMask everyone(0);
        QCOMPARE(write(writer), written);
    }

    if (!written) {
        QCOMPARE(modeOf(path) & S_IFMT, unsigned(S_IFLNK));
    } else {
        QCOMPARE(modeOf(path), unsigned(S_IFREG | 0600));
        if (writer == preferences && before == u"wider") // its settings are kept
            QCOMPARE(QSettings(path, QSettings::IniFormat).value(u"kept"_s).toString(), u"1"_s);
    }
    if (ownFolder || before == u"nothing")
        QCOMPARE(modeOf(folder), unsigned(S_IFDIR | 0700));
    else
        QCOMPARE(modeOf(folder), unsigned(S_IFDIR | 0755)); // a folder of the desktop's, left as it is
    // The folders made on the way to it are private too.
    if (before == u"nothing") {
        for (QString above = folder; above.startsWith(dataHome() + u'/') || above.startsWith(KorvaneTestHome::current()->configHome() + u'/');
             above = QFileInfo(above).absolutePath())
            QCOMPARE(modeOf(above), unsigned(S_IFDIR | 0700));
    }
    if (before == u"link") {
        QCOMPARE(contentOf(victim), writer == preferences ? QByteArray("[General]\nkept=1\n") : QByteArray());
        QCOMPARE(modeOf(victim), unsigned(S_IFREG | 0644));
    }
    // Nothing else was left beside the file: no temporary, no lock, and only private files.
    for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
        if (entry.fileName() == QFileInfo(path).fileName() || writer == autostartEntry)
            continue;
        QCOMPARE(modeOf(entry.filePath()) & 0177, 0u);
    }
}

// A file replaced as a whole under any creation mask: the bytes arrive, a link in its place is
// replaced and its target untouched, and a failure leaves neither the old file changed nor a
// temporary file behind.
void TestKorvanePrivateFiles::replacingLeavesNothingBehind()
{
    const QString folder = dataHome() + u"/Korvane"_s;
    const QString path = folder + u"/record"_s;
    const ScopedMask everyone(0);
    QVERIFY(korvaneWritePrivateFile(path, "first\n").has_value());
    QCOMPARE(contentOf(path), QByteArray("first\n"));
    QVERIFY(korvaneWritePrivateFile(path, "second\n").has_value());
    QCOMPARE(contentOf(path), QByteArray("second\n"));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{u"record"_s});
    QCOMPARE(modeOf(path), unsigned(S_IFREG | 0600));

    // A folder in the file's place cannot be replaced: the write fails and says where.
    QVERIFY(QFile::remove(path));
    QVERIFY(QDir().mkpath(path + u"/inside"_s));
    const auto refused = korvaneWritePrivateFile(path, "third\n");
    QVERIFY(!refused);
    QVERIFY2(refused.error().startsWith(path), qPrintable(refused.error()));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());

    // Korvane's folder as a link somewhere else: refused, nothing written there.
    QVERIFY(QDir(folder).removeRecursively());
    const QString elsewhere = KorvaneTestHome::current()->path() + u"/elsewhere"_s;
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(QFile::link(elsewhere, folder));
    const auto linked = korvaneWritePrivateFile(path, "fourth\n");
    QVERIFY(!linked);
    QCOMPARE(linked.error(), korvanePrivateFileProblem(folder, ELOOP));
    QVERIFY(QDir(elsewhere).isEmpty());
    QVERIFY(QFile::remove(folder));
}

KORVANE_TEST_MAIN(TestKorvanePrivateFiles)
#include "tst_KorvanePrivateFiles.moc"
