#include "KorvaneAutostartLoginItem.h"
#include "KorvaneDesktopProxyCommandRunner.h"
#include "KorvaneDiagnosticSession.h"
#include "KorvanePACController.h"
#include "KorvanePreferenceStore.h"
#include "KorvanePrivateFiles.h"
#include "KorvaneRuntimeClient.h"
#include "KorvaneRuntimeLogEntry.h"
#include "KorvaneRuntimeLogFile.h"
#include "KorvaneTestHome.h"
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

#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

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
// under a creation mask that would let anyone read it. A link in a file's place is replaced, or,
// where the file is kept in place, refused; the preferences alone follow a link (to the file or to
// their folder) that leads to a file or folder of the user's own, and make that private instead.
class TestKorvanePrivateFiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void everyFileIsPrivate_data();
    void everyFileIsPrivate();
    void replacingLeavesNothingBehind();
    void staleTemporariesOfTheFileGo_data();
    void staleTemporariesOfTheFileGo();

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
    QDir(KorvaneTestHome::current()->path() + u"/victim-folder"_s).removeRecursively();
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
    // What is in the file's place: nothing, a wider file, a link to a wider file of the user's (or
    // of another user), a link that leads nowhere, or the folder is a link to a wider folder of the
    // user's.
    QTest::addColumn<QString>("before");
    // "replaced": a private file is in its place; "through": the link is kept and the file it
    // leads to is written and private; "refused": nothing is touched.
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<bool>("ownFolder"); // the folder is Korvane's own (narrowed to 700)

    for (const QString& writer : {preferences, autostartEntry, serviceProcess, activityLog, desktopProxyRecord}) {
        const bool own = writer != autostartEntry;
        // The preferences and the history are written in place: the history refuses any link, the
        // preferences one that does not lead to a file of the user's.
        const QString link = writer == preferences ? u"through"_s : writer == activityLog ? u"refused"_s : u"replaced"_s;
        const QString dangling = writer == preferences || writer == activityLog ? u"refused"_s : u"replaced"_s;
        QTest::addRow("%s, new", qPrintable(writer)) << writer << u"nothing"_s << u"replaced"_s << own;
        QTest::addRow("%s, over a wider file", qPrintable(writer)) << writer << u"wider"_s << u"replaced"_s << own;
        QTest::addRow("%s, over a link", qPrintable(writer)) << writer << u"link"_s << link << own;
        QTest::addRow("%s, over a link to nothing", qPrintable(writer)) << writer << u"dangling"_s << dangling << own;
    }
    QTest::addRow("preferences, in a linked folder") << preferences << u"folder link"_s << u"replaced"_s << true;
    QTest::addRow("preferences, over a link to another user's file") << preferences << u"foreign link"_s << u"refused"_s << true;
}

void TestKorvanePrivateFiles::everyFileIsPrivate()
{
    QFETCH(QString, writer);
    QFETCH(QString, before);
    QFETCH(QString, outcome);
    QFETCH(bool, ownFolder);

    const QString path = pathOf(writer);
    const QString folder = QFileInfo(path).absolutePath();
    const QString victim = KorvaneTestHome::current()->path() + u"/victim"_s;
    const QString victimFolder = KorvaneTestHome::current()->path() + u"/victim-folder"_s;
    // The folder the file is in, the link followed.
    const QString realFolder = before == u"folder link" ? victimFolder : folder;
    const bool linked = before == u"link" || before == u"foreign link";
    const QByteArray kept = writer == preferences ? "[General]\nkept=1\n" : "";
    if (before != u"nothing") {
        // Made as another program would under the usual mask: readable by everyone.
        QVERIFY(QDir().mkpath(realFolder));
        QVERIFY(::chmod(QFile::encodeName(realFolder).constData(), 0755) == 0);
        if (before == u"folder link")
            QVERIFY(QFile::link(victimFolder, folder));
        if (before != u"dangling") {
            QFile target(linked ? victim : path);
            QVERIFY(target.open(QIODevice::WriteOnly));
            target.write(kept);
            target.close();
            QVERIFY(::chmod(QFile::encodeName(target.fileName()).constData(), 0644) == 0);
        }
        if (linked || before == u"dangling")
            QVERIFY(QFile::link(victim, path));
        // Only the superuser can give a file away.
        if (before == u"foreign link" && ::chown(QFile::encodeName(victim).constData(), 65534, 65534) != 0)
            QSKIP("a file of another user is made only when the test runs as the superuser");
    }

    {
        // Under a mask that takes nothing away, a file created with the default mode would be
        // readable and writable by everyone.
        const ScopedMask everyone(0);
        QCOMPARE(write(writer), outcome != u"refused");
    }
    if (outcome == u"refused" && writer == preferences) {
        KorvanePreferenceStore store(path);
        QVERIFY(!store.setBool(u"k"_s, true));
        QCOMPARE(store.writeFailure(), korvanePrivateFileProblem(path, ELOOP)); // "... is a symbolic link, ..."
    }

    // Where the bytes went: the file in its place, or the file the link leads to.
    const QString written = outcome == u"through" ? victim : path;
    if (outcome == u"refused") {
        QCOMPARE(korvaneEntryMode(path) & S_IFMT, unsigned(S_IFLNK));
    } else {
        if (outcome == u"through")
            QCOMPARE(korvaneEntryMode(path) & S_IFMT, unsigned(S_IFLNK));
        QCOMPARE(korvaneEntryMode(written), unsigned(S_IFREG | 0600));
        if (writer == preferences) {
            // The value is written, and the settings that were there are kept.
            QCOMPARE(QSettings(written, QSettings::IniFormat).value(u"k"_s).toString(), u"true"_s);
            if (before != u"nothing" && before != u"dangling")
                QCOMPARE(QSettings(written, QSettings::IniFormat).value(u"kept"_s).toString(), u"1"_s);
        }
    }
    if (before == u"folder link")
        QCOMPARE(korvaneEntryMode(folder) & S_IFMT, unsigned(S_IFLNK));
    if (ownFolder || before == u"nothing")
        QCOMPARE(korvaneEntryMode(realFolder), unsigned(S_IFDIR | 0700));
    else
        QCOMPARE(korvaneEntryMode(realFolder), unsigned(S_IFDIR | 0755)); // a folder of the desktop's, left as it is
    // The folders made on the way to it are private too.
    if (before == u"nothing") {
        for (QString above = folder; above.startsWith(dataHome() + u'/') || above.startsWith(KorvaneTestHome::current()->configHome() + u'/');
             above = QFileInfo(above).absolutePath())
            QCOMPARE(korvaneEntryMode(above), unsigned(S_IFDIR | 0700));
    }
    // A link not written through leaves what it leads to as it was.
    if (linked && outcome != u"through") {
        QCOMPARE(contentOf(victim), kept);
        QCOMPARE(korvaneEntryMode(victim), unsigned(S_IFREG | 0644));
    }
    if (before == u"dangling")
        QCOMPARE(korvaneEntryMode(victim), 0u);
    // Nothing else was left beside the file: no temporary, no lock, and only private files.
    for (const QFileInfo& entry : QDir(realFolder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
        if (entry.fileName() == QFileInfo(path).fileName() || writer == autostartEntry)
            continue;
        QCOMPARE(korvaneEntryMode(entry.filePath()) & 0177, 0u);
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
    QCOMPARE(korvaneEntryMode(path), unsigned(S_IFREG | 0600));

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

// A crash between writing a file's temporary and renaming it leaves the temporary behind; the
// next write of that file removes it. Only a plain file of the user's own, named exactly as a
// temporary of that file, and left alone long enough that no write can still be at it, goes;
// never a link (nor what it leads to), another file's temporary, or anything in a shared folder.
void TestKorvanePrivateFiles::staleTemporariesOfTheFileGo_data()
{
    QTest::addColumn<QString>("entry"); // beside the file "record"
    QTest::addColumn<QString>("kind");  // "file", "link" (to a file elsewhere), "folder"
    QTest::addColumn<int>("ageMinutes");
    QTest::addColumn<bool>("foreign"); // another user's
    QTest::addColumn<bool>("shared");  // written in a shared folder
    QTest::addColumn<bool>("removed");

    const int old = 60 * 24;
    QTest::newRow("left by a crash") << u".record.tmp-3f9a0c17be2d4e61"_s << u"file"_s << old << false << false << true;
    QTest::newRow("short suffix") << u".record.tmp-7"_s << u"file"_s << old << false << false << true;
    QTest::newRow("a write may be at it") << u".record.tmp-3f9a0c17be2d4e61"_s << u"file"_s << 1 << false << false << false;
    QTest::newRow("a link") << u".record.tmp-3f9a0c17be2d4e61"_s << u"link"_s << old << false << false << false;
    QTest::newRow("a folder") << u".record.tmp-3f9a0c17be2d4e61"_s << u"folder"_s << old << false << false << false;
    QTest::newRow("another user's") << u".record.tmp-3f9a0c17be2d4e61"_s << u"file"_s << old << true << false << false;
    QTest::newRow("in a shared folder") << u".record.tmp-3f9a0c17be2d4e61"_s << u"file"_s << old << false << true << false;
    QTest::newRow("another file's") << u".other.tmp-3f9a0c17be2d4e61"_s << u"file"_s << old << false << false << false;
    QTest::newRow("not hidden") << u"record.tmp-3f9a0c17be2d4e61"_s << u"file"_s << old << false << false << false;
    QTest::newRow("upper case") << u".record.tmp-3F9A0C17BE2D4E61"_s << u"file"_s << old << false << false << false;
    QTest::newRow("too long") << u".record.tmp-3f9a0c17be2d4e610"_s << u"file"_s << old << false << false << false;
    QTest::newRow("leading zero") << u".record.tmp-03f9a0c17be2d4e6"_s << u"file"_s << old << false << false << false;
    QTest::newRow("no suffix") << u".record.tmp-"_s << u"file"_s << old << false << false << false;
    QTest::newRow("more after it") << u".record.tmp-3f9a0c17be2d4e61.bak"_s << u"file"_s << old << false << false << false;
    QTest::newRow("a longer file's") << u".record.tmp-3f9a.tmp-3f9a"_s << u"file"_s << old << false << false << false;
}

void TestKorvanePrivateFiles::staleTemporariesOfTheFileGo()
{
    QFETCH(QString, entry);
    QFETCH(QString, kind);
    QFETCH(int, ageMinutes);
    QFETCH(bool, foreign);
    QFETCH(bool, shared);
    QFETCH(bool, removed);
    if (foreign && ::geteuid() != 0)
        QSKIP("a file of another user is made only when the test runs as the superuser");

    const QString folder = shared ? KorvaneTestHome::current()->path() + u"/shared"_s : dataHome() + u"/Korvane"_s;
    QDir(folder).removeRecursively();
    QVERIFY(QDir().mkpath(folder));
    const QString planted = folder + u'/' + entry;
    const QString victim = KorvaneTestHome::current()->path() + u"/victim"_s;
    {
        QFile file(kind == u"link" ? victim : planted);
        if (kind == u"folder") {
            QVERIFY(QDir().mkpath(planted));
        } else {
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("half a record");
            file.close();
        }
        if (kind == u"link")
            QVERIFY(QFile::link(victim, planted));
    }
    // Last written `ageMinutes` ago: the entry itself, and what a link leads to.
    const auto age = std::chrono::minutes(ageMinutes);
    const struct timespec times[2] = {{::time(nullptr) - std::chrono::seconds(age).count(), 0},
                                      {::time(nullptr) - std::chrono::seconds(age).count(), 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(planted).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    if (kind == u"link")
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(victim).constData(), times, 0), 0);
    if (foreign)
        QCOMPARE(::lchown(QFile::encodeName(planted).constData(), 65534, 65534), 0);

    if (shared) {
        const auto opened = korvaneOpenPrivateFolder(folder, false, KorvaneFolderUse::Shared);
        QVERIFY(opened && opened->isOpen());
        QCOMPARE(korvaneReplacePrivateFile(opened->get(), u"record"_s, "written\n", KorvaneFolderUse::Shared), 0);
    } else {
        QVERIFY(korvaneWritePrivateFile(folder + u"/record"_s, "written\n").has_value());
    }
    QCOMPARE(contentOf(folder + u"/record"_s), QByteArray("written\n"));
    QCOMPARE(korvaneEntryMode(planted) == 0, removed);
    // Beside them, only the file itself: the write's own temporary went with its rename.
    QStringList expected{u"record"_s};
    if (!removed)
        expected.append(entry);
    expected.sort();
    QStringList listed = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    listed.sort();
    QCOMPARE(listed, expected);
    if (kind == u"link") {
        QCOMPARE(contentOf(victim), QByteArray("half a record"));
        QVERIFY(QFile::remove(victim));
    }
}

KORVANE_TEST_MAIN(TestKorvanePrivateFiles)
#include "tst_KorvanePrivateFiles.moc"
