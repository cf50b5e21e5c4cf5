/*
 * Exercises the activity log on real files: entries are appended as JSON lines, full files are
 * shifted to numbered backups, and the newest entries are read back across all of them. Each test
 * works under a path of its own set by init(), often prepares files there by hand, then compares
 * exact file contents, modes and loaded entries. Entries are made from a number that can be
 * recovered from their time, so an expected history is just a range of numbers. The log answers
 * through futures, which the helpers wait for, except where queueing or awaiting is itself the
 * subject.
 */
#include "KorvaneRuntimeLogDiscarder.h"
#include "KorvaneRuntimeLogFile.h"
#include "KorvaneTestMain.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

KorvaneRuntimeLogEntry entry(int number, const QString& message = {})
{
    KorvaneRuntimeLogEntry made;
    made.id = QUuid::fromString(u"00000000-0000-4000-8000-%1"_s.arg(number, 12, 10, QChar(u'0')));
    made.timestamp = QDateTime::fromMSecsSinceEpoch(1735787045000 + number, Qt::UTC);
    made.message = message.isEmpty() ? u"line %1"_s.arg(number) : message;
    return made;
}

// The exact bytes the log is expected to store for an entry, line feed included.
QByteArray lineOf(int number, const QString& message = {})
{
    return entry(number, message).encodedLine().value() + '\n';
}

// Undoes entry() by taking the base time off again, so order, gaps and duplicates in a loaded
// history show up as plain numbers.
QList<int> numbersOf(const QList<KorvaneRuntimeLogEntry>& entries)
{
    QList<int> numbers;
    for (const KorvaneRuntimeLogEntry& e : entries)
        numbers.append(int(e.timestamp.toMSecsSinceEpoch() - 1735787045000));
    return numbers;
}

QList<int> range(int from, int to)
{
    QList<int> numbers;
    for (int n = from; n <= to; ++n)
        numbers.append(n);
    return numbers;
}

// Uses lstat, so a symbolic link reports on itself and not on its target. The -1 for a missing
// path cannot equal a real mode.
int modeOf(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

// The marker keeps a file that cannot be opened apart from an empty one, and lets two missing
// files compare as equal.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

// Missing parent folders are created with ordinary permissions, not those the log would give them.
// A failed check in here returns from this helper only; the calling test runs on, already marked
// as failed.
void write(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

QByteArray lines(int from, int to)
{
    QByteArray content;
    for (int n = from; n <= to; ++n)
        content += lineOf(n);
    return content;
}

// result() blocks the calling thread until the future finishes, so the log has to do its work
// without needing this thread's event loop. Taking the interface lets the discarder use the same
// helper.
KorvaneRuntimeLogResult<QList<KorvaneRuntimeLogEntry>> load(KorvaneRuntimeLogPersisting& log, int limit)
{
    return log.loadRecent(limit).result();
}

KorvaneRuntimeLogResult<void> append(KorvaneRuntimeLogPersisting& log, const KorvaneRuntimeLogEntry& e)
{
    return log.append(e).result();
}

// What the application does: await on the main thread, and carry on there.
QCoro::Task<bool> appendThenLoadOnCaller(KorvaneRuntimeLogFile* log, QThread* caller)
{
    const auto appended = co_await log->append(entry(1));
    // The thread is checked after each await, because a continuation could just as well resume on
    // the thread that did the file work.
    if (!appended || QThread::currentThread() != caller)
        co_return false;
    const auto loaded = co_await log->loadRecent(10);
    co_return loaded && loaded->size() == 1 && QThread::currentThread() == caller;
}

} // namespace

class TestKorvaneRuntimeLogFile : public QObject {
    Q_OBJECT

private slots:
    void init();
    void defaultLocation();
    void firstLoadCreatesFolderAndFile();
    void limitBelowOneTouchesNothing_data();
    void limitBelowOneTouchesNothing();
    void appendsKeepTheirOrder();
    void awaitingResumesOnTheCaller();
    void loadTakesTheNewestAcrossBackups();
    void damagedLinesAreSkipped();
    void lineOfSeveralMegabytes();
    void rotatesBeforePassingTheLimit();
    void batchEndsAsOneByOne_data();
    void batchEndsAsOneByOne();
    void oldestBackupIsDropped();
    void missingBackupInBetween();
    void longLineIntoEmptyFileNeverRotates();
    void noBackups();
    void zeroMaxBytesActsAsOne();
    void cutLineDoesNotSwallowTheNext();
    void permissionsAreNarrowedAgain();
    void symlinkedFolderIsRefused();
    void symlinkedFileIsRefused();
    void folderBlockedByFile();
    void unwritableFolder();
    void unreadableBackupFailsTheLoad();
    void discarder();

private:
    QString m_root;
    QString m_path;
};

void TestKorvaneRuntimeLogFile::init()
{
    // Every test function gets folders of its own.
    static int round = 0;
    // Qt Test runs init() before every data row too, so each row also gets a new number. The
    // folder is only named here, not created: some tests check that it does not exist.
    m_root = QDir(KorvaneTestHome::current()->dataHome()).filePath(u"case-%1"_s.arg(++round));
    m_path = m_root + u"/Korvane/logs/activity.jsonl"_s;
}

void TestKorvaneRuntimeLogFile::defaultLocation()
{
    QCOMPARE(KorvaneRuntimeLogFile::defaultFilePath(),
             KorvaneTestHome::current()->dataHome() + u"/Korvane/logs/activity.jsonl"_s);
    QCOMPARE(KorvaneRuntimeLogFile::defaultFileURL(), QUrl::fromLocalFile(KorvaneRuntimeLogFile::defaultFilePath()));
    // Asking for the default location must not create anything.
    QVERIFY(!QFileInfo::exists(KorvaneTestHome::current()->dataHome() + u"/Korvane"_s));

    // Values out of range are raised to the lowest allowed: -5 bytes becomes 1, -1 backups becomes
    // 0.
    KorvaneRuntimeLogFile log(m_path, -5, -1);
    QCOMPARE(log.maxBytes(), qint64(1));
    QCOMPARE(log.backupCount(), 0);
    QCOMPARE(log.fileURL(), std::optional<QUrl>(QUrl::fromLocalFile(m_path)));
    QCOMPARE(KorvaneRuntimeLogFile(m_path, 10, 3).rotatedFilePaths(),
             (QStringList{m_path + u".1"_s, m_path + u".2"_s, m_path + u".3"_s}));
}

// A load is enough to set up the log. Each folder from Korvane down is open to its owner only, and
// a new log reads as an empty history, not as an error.
void TestKorvaneRuntimeLogFile::firstLoadCreatesFolderAndFile()
{
    KorvaneRuntimeLogFile log(m_path);
    const auto loaded = load(log, 500);
    QVERIFY(loaded.has_value());
    QVERIFY(loaded->isEmpty());
    QCOMPARE(modeOf(m_root + u"/Korvane"_s), 0700);
    QCOMPARE(modeOf(m_root + u"/Korvane/logs"_s), 0700);
    QCOMPARE(modeOf(m_path), 0600);
    QCOMPARE(contentOf(m_path), QByteArray());
}

void TestKorvaneRuntimeLogFile::limitBelowOneTouchesNothing_data()
{
    QTest::addColumn<int>("limit");
    QTest::newRow("zero") << 0;
    QTest::newRow("negative") << -3;
}

// With nothing to return, the load succeeds before it reaches the disk, so not even the folders
// appear.
void TestKorvaneRuntimeLogFile::limitBelowOneTouchesNothing()
{
    QFETCH(int, limit);
    KorvaneRuntimeLogFile log(m_path);
    const auto loaded = load(log, limit);
    QVERIFY(loaded.has_value());
    QVERIFY(loaded->isEmpty());
    QVERIFY(!QFileInfo::exists(m_root));
}

void TestKorvaneRuntimeLogFile::appendsKeepTheirOrder()
{
    KorvaneRuntimeLogFile log(m_path);
    // The futures are kept so that each append's own outcome can be checked once the load has
    // returned.
    QList<QFuture<KorvaneRuntimeLogResult<void>>> pending;
    for (int n = 1; n <= 300; ++n)
        pending.append(log.append(entry(n)));
    // Nothing has been awaited yet; the load queues behind every append.
    const auto loaded = load(log, 1000);
    for (auto& future : pending)
        QVERIFY(future.result().has_value());
    QVERIFY(loaded.has_value());
    QCOMPARE(numbersOf(*loaded), range(1, 300));
    QCOMPARE(contentOf(m_path), lines(1, 300));
}

void TestKorvaneRuntimeLogFile::awaitingResumesOnTheCaller()
{
    KorvaneRuntimeLogFile log(m_path);
    // waitFor runs an event loop while it waits, which lets the coroutine resume on this thread;
    // blocking in result() would leave it stuck.
    QVERIFY(QCoro::waitFor(appendThenLoadOnCaller(&log, QThread::currentThread())));
}

void TestKorvaneRuntimeLogFile::loadTakesTheNewestAcrossBackups()
{
    // The highest suffix holds the oldest lines. The log is built with its default settings, so
    // this also needs a default of at least three backups.
    write(m_path + u".3"_s, lines(1, 400));
    write(m_path + u".2"_s, lines(401, 800));
    write(m_path + u".1"_s, lines(801, 1200));
    write(m_path, lines(1201, 1400));
    KorvaneRuntimeLogFile log(m_path);

    // The live file gives 200 entries and the first backup the last 300 of its 400, from 901 on;
    // the two older backups add nothing.
    const auto last500 = load(log, 500);
    QVERIFY(last500.has_value());
    QCOMPARE(numbersOf(*last500), range(901, 1400));

    const auto everything = load(log, 5000);
    QVERIFY(everything.has_value());
    QCOMPARE(numbersOf(*everything), range(1, 1400));
}

void TestKorvaneRuntimeLogFile::damagedLinesAreSkipped()
{
    // Empty lines, plain text, other JSON shapes, missing or bad members, invalid UTF-8, a line
    // cut short, and a last line without its line feed.
    QFile fixture(QStringLiteral(KORVANE_FIXTURES_DIR "/activitylog/history-damaged.jsonl"));
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    const QByteArray damaged = fixture.readAll();
    write(m_path, damaged);
    KorvaneRuntimeLogFile log(m_path);

    const auto loaded = load(log, 500);
    QVERIFY(loaded.has_value());
    QCOMPARE(numbersOf(*loaded), (QList<int>{1, 2, 3, 4}));
    QCOMPARE(loaded->at(2).message, u"third / with slash"_s);
    QCOMPARE(loaded->at(3).message, u"fourth, no line feed"_s);
    // Only the newest are decoded, but damaged lines never count towards the limit.
    QCOMPARE(numbersOf(load(log, 2).value()), (QList<int>{3, 4}));
    // The damaged lines stay where they are.
    QCOMPARE(contentOf(m_path), damaged);
}

void TestKorvaneRuntimeLogFile::lineOfSeveralMegabytes()
{
    // Neither this text nor the entry after it has a line feed for megabytes, so a reader that
    // works in blocks must join many of them, and must find the next line after skipping the
    // garbage.
    QByteArray garbage(6 * 1024 * 1024, 'x');
    const QByteArray big = lineOf(2, QString(5 * 1024 * 1024, u'y'));
    write(m_path, lineOf(1) + garbage + '\n' + big + lineOf(3));
    KorvaneRuntimeLogFile log(m_path);
    const auto loaded = load(log, 10);
    QVERIFY(loaded.has_value());
    QCOMPARE(numbersOf(*loaded), (QList<int>{1, 2, 3}));
    QCOMPARE(loaded->at(1).message.size(), qsizetype(5 * 1024 * 1024));
}

void TestKorvaneRuntimeLogFile::rotatesBeforePassingTheLimit()
{
    // Every line of entries 1 to 9 has the same length; the limit holds exactly two of them.
    const qint64 lineLength = lineOf(1).size();
    // The size is checked before writing: two lines fill the file to exactly the limit and stay,
    // while a third would make it three lines long, so the file is moved to .1 first and entry 3
    // starts a new one.
    KorvaneRuntimeLogFile log(m_path, 2 * lineLength, 3);

    QVERIFY(append(log, entry(1)).has_value());
    QVERIFY(append(log, entry(2)).has_value());
    QCOMPARE(contentOf(m_path), lines(1, 2)); // exactly at the limit: no rotation
    QVERIFY(!QFileInfo::exists(m_path + u".1"_s));

    QVERIFY(append(log, entry(3)).has_value());
    QCOMPARE(contentOf(m_path + u".1"_s), lines(1, 2));
    QCOMPARE(contentOf(m_path), lines(3, 3));
    QCOMPARE(modeOf(m_path), 0600);
    QCOMPARE(modeOf(m_path + u".1"_s), 0600);
    QCOMPARE(numbersOf(load(log, 10).value()), range(1, 3));
}

void TestKorvaneRuntimeLogFile::batchEndsAsOneByOne_data()
{
    QTest::addColumn<int>("linesPerFile"); // the limit, in lines of entries 1 to 9
    QTest::addColumn<int>("backups");
    QTest::addColumn<int>("before"); // lines in the live file before the batch
    QTest::addColumn<QString>("longLine"); // message of a line in the middle of the batch

    QTest::newRow("fits") << 20 << 3 << 0 << QString();
    // Entry 1 is already there, and the batch holds 2 to 9. Pairs fill the files, so the live file
    // ends with 9, the backups with 7-8, 5-6 and 3-4, and the pair 1-2 is dropped.
    QTest::newRow("rotates several times") << 2 << 3 << 1 << QString();
    QTest::newRow("one line per file") << 1 << 2 << 1 << QString();
    QTest::newRow("no backups") << 3 << 0 << 2 << QString();
    // Entry 6 alone is longer than two normal lines. It still gets a file of its own: 5 is rotated
    // away before it, and 6 is rotated away before 7.
    QTest::newRow("line longer than the limit") << 2 << 3 << 1 << QString(200, u'x');
}

// appendAll() may group its writes, but the files must end up the same as after one append() per
// entry. Two logs with equal settings get the same entries, one in single steps and one as a
// batch, and their files are compared.
void TestKorvaneRuntimeLogFile::batchEndsAsOneByOne()
{
    QFETCH(int, linesPerFile);
    QFETCH(int, backups);
    QFETCH(int, before);
    QFETCH(QString, longLine);
    QList<KorvaneRuntimeLogEntry> batch;
    // An empty longLine makes entry() fall back to its usual text, so the other rows have nine
    // lines of equal length.
    for (int n = before + 1; n <= 9; ++n)
        batch.append(entry(n, n == 6 ? longLine : QString()));

    const qint64 limit = linesPerFile * lineOf(1).size();
    const QString oneByOnePath = m_root + u"/one/activity.jsonl"_s;
    KorvaneRuntimeLogFile oneByOne(oneByOnePath, limit, backups);
    KorvaneRuntimeLogFile batched(m_path, limit, backups);
    for (int n = 1; n <= before; ++n) {
        QVERIFY(append(oneByOne, entry(n)).has_value());
        QVERIFY(append(batched, entry(n)).has_value());
    }
    for (const KorvaneRuntimeLogEntry& e : std::as_const(batch))
        QVERIFY(append(oneByOne, e).has_value());
    QVERIFY(batched.appendAll(batch).result().has_value());

    QCOMPARE(contentOf(m_path), contentOf(oneByOnePath));
    // Goes one past the last backup, so a surplus file left by just one of the two logs is
    // noticed.
    for (int number = 1; number <= backups + 1; ++number) {
        const QString suffix = u"."_s + QString::number(number);
        QCOMPARE(contentOf(m_path + suffix), contentOf(oneByOnePath + suffix));
    }
    QCOMPARE(modeOf(m_path), 0600);
    // Nothing lost that the backups keep, and in order.
    const QList<int> loaded = numbersOf(load(batched, 100).value());
    QVERIFY(!loaded.isEmpty());
    // The loaded numbers must run up to 9 without a gap; where they start depends on how much the
    // row's backups can hold.
    QCOMPARE(loaded, range(loaded.first(), 9));
}

// With room for one line per file, every append after the first rotates. Entry 4 pushes out 1 and
// entry 5 pushes out 2, which leaves 3, 4 and 5.
void TestKorvaneRuntimeLogFile::oldestBackupIsDropped()
{
    const qint64 lineLength = lineOf(1).size();
    KorvaneRuntimeLogFile log(m_path, lineLength, 2);
    for (int n = 1; n <= 5; ++n)
        QVERIFY(append(log, entry(n)).has_value());
    QCOMPARE(contentOf(m_path), lines(5, 5));
    QCOMPARE(contentOf(m_path + u".1"_s), lines(4, 4));
    QCOMPARE(contentOf(m_path + u".2"_s), lines(3, 3));
    QVERIFY(!QFileInfo::exists(m_path + u".3"_s));
    QCOMPARE(numbersOf(load(log, 10).value()), range(3, 5));
}

// A gap in the numbering neither stops a load nor a rotation. Each file still moves up by exactly
// one: .1 becomes .2 and the live file becomes .1, while the old .3 is removed even though .2 was
// free.
void TestKorvaneRuntimeLogFile::missingBackupInBetween()
{
    write(m_path + u".3"_s, lines(1, 1));
    write(m_path + u".1"_s, lines(2, 2));
    write(m_path, lines(3, 3));
    const qint64 lineLength = lineOf(1).size();
    KorvaneRuntimeLogFile log(m_path, lineLength, 3);
    QCOMPARE(numbersOf(load(log, 10).value()), range(1, 3));

    QVERIFY(append(log, entry(4)).has_value());
    QVERIFY(!QFileInfo::exists(m_path + u".3"_s));
    QCOMPARE(contentOf(m_path + u".2"_s), lines(2, 2));
    QCOMPARE(contentOf(m_path + u".1"_s), lines(3, 3));
    QCOMPARE(contentOf(m_path), lines(4, 4));
}

// Rotating an empty file would gain nothing, so a line longer than the limit is written there
// whole.
void TestKorvaneRuntimeLogFile::longLineIntoEmptyFileNeverRotates()
{
    KorvaneRuntimeLogFile log(m_path, 10, 3);
    QVERIFY(append(log, entry(1)).has_value());
    QCOMPARE(contentOf(m_path), lines(1, 1));
    QVERIFY(!QFileInfo::exists(m_path + u".1"_s));
    // The next one finds the file over its limit and rotates it away first.
    QVERIFY(append(log, entry(2)).has_value());
    QCOMPARE(contentOf(m_path + u".1"_s), lines(1, 1));
    QCOMPARE(contentOf(m_path), lines(2, 2));
}

// Without backups a full file's content is given up when the next line arrives.
void TestKorvaneRuntimeLogFile::noBackups()
{
    KorvaneRuntimeLogFile log(m_path, lineOf(1).size(), 0);
    QVERIFY(append(log, entry(1)).has_value());
    QVERIFY(append(log, entry(2)).has_value());
    QCOMPARE(contentOf(m_path), lines(2, 2));
    QCOMPARE(modeOf(m_path), 0600);
    // Hidden and system entries are listed too, so a temporary file left behind by the rotation
    // would show.
    QCOMPARE(QDir(m_root + u"/Korvane/logs"_s).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{u"activity.jsonl"_s});
}

// At a limit of one byte any file with content is full, so each entry ends up in a file of its
// own.
void TestKorvaneRuntimeLogFile::zeroMaxBytesActsAsOne()
{
    KorvaneRuntimeLogFile log(m_path, 0, 3);
    for (int n = 1; n <= 3; ++n)
        QVERIFY(append(log, entry(n)).has_value());
    QCOMPARE(contentOf(m_path), lines(3, 3));
    QCOMPARE(contentOf(m_path + u".1"_s), lines(2, 2));
    QCOMPARE(contentOf(m_path + u".2"_s), lines(1, 1));
}

void TestKorvaneRuntimeLogFile::cutLineDoesNotSwallowTheNext()
{
    // A crash in the middle of a write left half a line without its line feed.
    const QByteArray cut = lineOf(2).left(30);
    write(m_path, lineOf(1) + cut);
    KorvaneRuntimeLogFile log(m_path);
    QVERIFY(append(log, entry(3)).has_value());
    QCOMPARE(numbersOf(load(log, 10).value()), (QList<int>{1, 3}));
    // The append first ends the half line with a line feed. Without it, entry 3 would be joined to
    // the half line and both would be unreadable; this way only the cut line is lost.
    QCOMPARE(contentOf(m_path), lineOf(1) + cut + '\n' + lineOf(3));
}

void TestKorvaneRuntimeLogFile::permissionsAreNarrowedAgain()
{
    KorvaneRuntimeLogFile log(m_path);
    QVERIFY(load(log, 1).has_value());
    const QString folder = m_root + u"/Korvane/logs"_s;

    // Permissions are put right on every use, not just on creation: first by an append, then by a
    // load.
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    QCOMPARE(::chmod(QFile::encodeName(m_path).constData(), 0644), 0);
    QVERIFY(append(log, entry(1)).has_value());
    QCOMPARE(modeOf(folder), 0700);
    QCOMPARE(modeOf(m_path), 0600);

    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    // The file's mode is set to exactly 0600, so a missing write permission is also restored, even
    // by a load.
    QCOMPARE(::chmod(QFile::encodeName(m_path).constData(), 0400), 0);
    QVERIFY(load(log, 1).has_value());
    QCOMPARE(modeOf(folder), 0700);
    QCOMPARE(modeOf(m_path), 0600);
}

void TestKorvaneRuntimeLogFile::symlinkedFolderIsRefused()
{
    const QString elsewhere = m_root + u"/elsewhere"_s;
    QVERIFY(QDir().mkpath(elsewhere));
    // A mode other than 0700 reveals whether the log changed permissions through the link.
    QCOMPARE(::chmod(QFile::encodeName(elsewhere).constData(), 0755), 0);
    QVERIFY(QDir().mkpath(m_root + u"/Korvane"_s));
    QVERIFY(QFile::link(elsewhere, m_root + u"/Korvane/logs"_s));

    KorvaneRuntimeLogFile log(m_path);
    const auto loaded = load(log, 10);
    QVERIFY(!loaded.has_value());
    QVERIFY2(loaded.error().message.contains(u"symbolic link"_s), qPrintable(loaded.error().message));
    const auto appended = append(log, entry(1));
    QVERIFY(!appended.has_value());
    QVERIFY(appended.error().message.contains(u"symbolic link"_s));

    // Neither the load nor the append may have created anything behind the link.
    QVERIFY(QDir(elsewhere).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    QCOMPARE(modeOf(elsewhere), 0755);
}

void TestKorvaneRuntimeLogFile::symlinkedFileIsRefused()
{
    const QString target = m_root + u"/target.txt"_s;
    write(target, "keep me\n");
    // As with the folder, 0644 would turn into 0600 if the log followed the link.
    QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0644), 0);
    QVERIFY(QDir().mkpath(m_root + u"/Korvane/logs"_s));
    QVERIFY(QFile::link(target, m_path));

    KorvaneRuntimeLogFile log(m_path);
    const auto appended = append(log, entry(1));
    QVERIFY(!appended.has_value());
    QVERIFY2(appended.error().message.contains(u"symbolic link"_s), qPrintable(appended.error().message));
    QVERIFY(!load(log, 10).has_value());
    QCOMPARE(contentOf(target), QByteArray("keep me\n"));
    QCOMPARE(modeOf(target), 0644);

    // A link planted as a backup is not followed when rotation replaces it.
    QVERIFY(QFile::remove(m_path));
    QVERIFY(QFile::link(target, m_path + u".1"_s));
    // The first append fills the empty live file; the second rotates it onto .1, which must
    // replace the link itself and leave its target alone.
    KorvaneRuntimeLogFile tiny(m_path, 1, 1);
    QVERIFY(append(tiny, entry(1)).has_value());
    QVERIFY(append(tiny, entry(2)).has_value());
    QCOMPARE(contentOf(m_path + u".1"_s), lines(1, 1));
    QCOMPARE(contentOf(target), QByteArray("keep me\n"));
}

// The error names the part of the path that is in the way, here the parent of the log's folder,
// and the file found there keeps its content.
void TestKorvaneRuntimeLogFile::folderBlockedByFile()
{
    write(m_root + u"/Korvane"_s, "not a folder");
    KorvaneRuntimeLogFile log(m_path);
    const auto loaded = load(log, 10);
    QVERIFY(!loaded.has_value());
    QCOMPARE(loaded.error().message,
             u"“%1” is not a folder, so the activity log cannot be kept there."_s.arg(m_root + u"/Korvane"_s));
    QVERIFY(!append(log, entry(1)).has_value());
    QCOMPARE(contentOf(m_root + u"/Korvane"_s), QByteArray("not a folder"));
}

void TestKorvaneRuntimeLogFile::unwritableFolder()
{
    if (::geteuid() == 0)
        QSKIP("permissions do not bind the superuser");
    const QString parent = m_root + u"/Korvane"_s;
    QVERIFY(QDir().mkpath(parent));
    // Without write permission on the parent, the logs folder cannot be created in it.
    QCOMPARE(::chmod(QFile::encodeName(parent).constData(), 0500), 0);
    KorvaneRuntimeLogFile log(m_path);
    // The result is kept and the permissions are given back before any check, since a failing
    // check leaves the function at once and the folder would stay locked.
    const auto appended = append(log, entry(1));
    ::chmod(QFile::encodeName(parent).constData(), 0700);
    QVERIFY(!appended.has_value());
    QVERIFY2(appended.error().message.startsWith(u"The folder “%1/logs” could not be created: "_s.arg(parent)),
             qPrintable(appended.error().message));
}

// A folder stands where the second backup would be. The missing .1 is no error, but something
// unreadable is: the load fails as a whole and does not return a shortened history.
void TestKorvaneRuntimeLogFile::unreadableBackupFailsTheLoad()
{
    write(m_path, lines(1, 1));
    QVERIFY(QDir().mkpath(m_path + u".2"_s));
    KorvaneRuntimeLogFile log(m_path);
    const auto loaded = load(log, 10);
    QVERIFY(!loaded.has_value());
    QCOMPARE(loaded.error().message, u"The activity log “%1.2” is not a regular file."_s.arg(m_path));
    // Appending still works.
    QVERIFY(append(log, entry(2)).has_value());
}

// The discarder meets the same interface without a file: appends succeed, and a later load finds
// nothing.
void TestKorvaneRuntimeLogFile::discarder()
{
    KorvaneRuntimeLogDiscarder log;
    QCOMPARE(log.fileURL(), std::nullopt);
    QVERIFY(append(log, entry(1)).has_value());
    const auto loaded = load(log, 500);
    QVERIFY(loaded.has_value());
    QVERIFY(loaded->isEmpty());
}

KORVANE_TEST_MAIN(TestKorvaneRuntimeLogFile)
#include "tst_KorvaneRuntimeLogFile.moc"
