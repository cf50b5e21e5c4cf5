/*
 * Checks how processes are found, signalled and recognised again through a folder laid out like
 * /proc. Fixture tests write status, cmdline, stat and boot id files into a temporary folder and
 * point a table at it; a table built without a path reads the live system. A search compares the
 * whole argument vector and the owner, and signalling repeats that comparison for each id it is
 * given. An identity of boot, id and start time serves to recognise one process later, and its
 * one-line text form has to survive decoding and encoding.
 */
#include "KorvaneProcessTable.h"
#include "KorvaneTestMain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <memory>

#include <unistd.h>

using namespace Qt::StringLiterals;

class TestKorvaneProcessTable : public QObject {
    Q_OBJECT

private slots:
    void encodedArguments();
    void isOwnedBy_data();
    void isOwnedBy();
    void matchingInAFixtureTable();
    void signalsOnlyAnExactMatch();
    void identityInAFixtureTable();
    void identityRecord_data();
    void identityRecord();

private:
    std::unique_ptr<QProcess> startChild(const QString& program, const QStringList& arguments);
};

namespace {

// The fixture entries below differ from this list in one respect each, so its length and order
// matter to them.
const QStringList expected {u"/opt/korvane/korvane"_s, u"gui"_s, u"serve"_s, u"--listen"_s, u"127.0.0.1:43200"_s};

// The Uid line holds the real, effective, saved and file system ids in that order. The group ids
// stay 0, so they never agree with the user ids asked for.
QByteArray statusWithUids(const QByteArray& uids)
{
    return "Name:\tkorvane\nState:\tS (sleeping)\nPid:\t1\nUid:\t" + uids + "\nGid:\t0\t0\t0\t0\n";
}

// May be called repeatedly for one id, as mkpath accepts an existing folder. A failing QVERIFY
// here only leaves this helper; the calling test goes on.
void writeEntry(const QDir& root, const QString& pid, const char* name, const QByteArray& content)
{
    QVERIFY(root.mkpath(pid));
    QFile file(root.filePath(pid + u'/' + QString::fromLatin1(name)));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

void TestKorvaneProcessTable::encodedArguments()
{
    // 12 + 1 for the path, 3 + 1 for "gui", 1 for the empty argument and 2 + 1 for é make 21
    // bytes. The length is given because the array would otherwise end at the first NUL.
    QCOMPARE(KorvaneProcessTable::encodedArguments({u"/a b/korvane"_s, u"gui"_s, QString(), u"é"_s}),
             QByteArray("/a b/korvane\0gui\0\0\xC3\xA9\0", 21));
}

void TestKorvaneProcessTable::isOwnedBy_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<bool>("owned");

    QTest::newRow("all ours") << statusWithUids("1000\t1000\t1000\t1000") << true;
    QTest::newRow("someone else's") << statusWithUids("1001\t1001\t1001\t1001") << false;
    // Real id ours but effective id 0, as in a set-uid program: not counted as ours. The next row
    // is the reverse, so neither id is enough alone.
    QTest::newRow("ours, running with other rights") << statusWithUids("1000\t0\t0\t0") << false;
    QTest::newRow("other's, effective ours") << statusWithUids("0\t1000\t1000\t1000") << false;
    QTest::newRow("no uid line") << QByteArray("Name:\tx\n") << false;
    QTest::newRow("garbled uid line") << statusWithUids("x\ty") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestKorvaneProcessTable::isOwnedBy()
{
    QFETCH(QByteArray, status);
    QFETCH(bool, owned);
    QCOMPARE(KorvaneProcessTable::isOwnedBy(status, 1000), owned);
}

void TestKorvaneProcessTable::matchingInAFixtureTable()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir root(dir.path());
    const QByteArray ours = statusWithUids("1000\t1000\t1000\t1000");
    const QByteArray exact = KorvaneProcessTable::encodedArguments(expected);

    writeEntry(root, u"100"_s, "status", ours);
    writeEntry(root, u"100"_s, "cmdline", exact);
    writeEntry(root, u"2000"_s, "status", ours);
    writeEntry(root, u"2000"_s, "cmdline", exact);
    // The same words joined with blanks, but "gui serve" is one argument here.
    writeEntry(root, u"101"_s, "status", ours);
    // Joined with blanks this equals the expected command line, so only a comparison that respects
    // the NULs tells them apart.
    writeEntry(root, u"101"_s, "cmdline", KorvaneProcessTable::encodedArguments({expected[0], u"gui serve"_s, expected[3], expected[4]}));
    writeEntry(root, u"102"_s, "status", ours);
    // One argument more: a match on the beginning is not enough.
    writeEntry(root, u"102"_s, "cmdline", KorvaneProcessTable::encodedArguments(expected + QStringList{u"--verbose"_s}));
    writeEntry(root, u"103"_s, "status", ours);
    // Same number of arguments, with only the last digit of the port changed.
    writeEntry(root, u"103"_s, "cmdline", KorvaneProcessTable::encodedArguments(QStringList(expected.first(4)) << u"127.0.0.1:43201"_s));
    writeEntry(root, u"104"_s, "status", ours);
    writeEntry(root, u"104"_s, "cmdline", exact.chopped(1)); // rewritten without the last NUL
    writeEntry(root, u"105"_s, "status", ours);
    writeEntry(root, u"105"_s, "cmdline", QByteArray()); // a zombie or a kernel thread
    // Exactly the right arguments under another owner; the search for user 1001 below finds this
    // one.
    writeEntry(root, u"106"_s, "status", statusWithUids("1001\t1001\t1001\t1001"));
    writeEntry(root, u"106"_s, "cmdline", exact);
    writeEntry(root, u"107"_s, "cmdline", exact); // no status
    // /proc has a "self" entry that leads to the reading process; only numeric names count.
    writeEntry(root, u"self"_s, "status", ours);
    writeEntry(root, u"self"_s, "cmdline", exact);
    // A lenient number parser would accept the plus sign and read 108.
    writeEntry(root, u"+108"_s, "status", ours);
    writeEntry(root, u"+108"_s, "cmdline", exact);

    const KorvaneProcessTable table(dir.path());
    // Ids are expected in this order. The outer parentheses keep the comma in the braces from
    // splitting the macro's arguments.
    QCOMPARE(table.matchingProcessIdentifiers(expected, 1000), (QList<qint32>{100, 2000}));
    QCOMPARE(table.matchingProcessIdentifiers(expected, 1001), QList<qint32>{106});
    // An empty list encodes to nothing, just like the empty cmdline of entry 105, yet must not
    // match it.
    QVERIFY(table.matchingProcessIdentifiers({}, 1000).isEmpty());
    QVERIFY(KorvaneProcessTable(root.filePath(u"absent"_s)).matchingProcessIdentifiers(expected, 1000).isEmpty());
}

// Gives null when the program does not start. The caller owns the child, and destroying a QProcess
// that still runs kills it.
std::unique_ptr<QProcess> TestKorvaneProcessTable::startChild(const QString& program, const QStringList& arguments)
{
    auto child = std::make_unique<QProcess>();
    child->start(program, arguments); // its standard input stays open, so `read` waits
    // Waiting until the program has started matters, because the table has to see its arguments
    // and not those of the test before the exec.
    if (!child->waitForStarted())
        return nullptr;
    return child;
}

// Live processes: only the one whose argument vector is exactly the expected one is signalled,
// and a process that has gone is skipped.
void TestKorvaneProcessTable::signalsOnlyAnExactMatch()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString program = QDir(dir.path()).filePath(u"korvane"_s);
    // The shell runs under a name unique to this test, since the path it was started by becomes
    // its first argument; no other process can match.
    QVERIFY(QFile::link(u"/bin/sh"_s, program));
    // `read` is built into the shell, so the shell itself waits and keeps this argument vector.
    // The words after the script are merely its parameters.
    const QStringList arguments {u"-c"_s, u"read line"_s, u"gui"_s, u"serve"_s, u"--listen"_s, u"127.0.0.1:1"_s};
    const QStringList argv = QStringList{program} + arguments;

    auto exact = startChild(program, arguments);
    auto longer = startChild(program, arguments + QStringList{u"extra"_s});
    QVERIFY(exact && longer);

    const KorvaneProcessTable table;
    const QList<qint32> found = table.matchingProcessIdentifiers(argv, ::getuid());
    QCOMPARE(found, QList<qint32>{static_cast<qint32>(exact->processId())});
    QVERIFY(table.stillMatches(found.first(), argv, ::getuid()));
    // Same process and arguments but another user id: the owner is checked again too.
    QVERIFY(!table.stillMatches(found.first(), argv, ::getuid() + 1));

    // The id of the longer command comes first, to show that a mismatch is passed over without
    // ending the loop. The count covers only processes signalled.
    QCOMPARE(table.signalIfStillMatching({static_cast<qint32>(longer->processId()), found.first()}, argv, ::getuid(), SIGTERM), 1);
    // This also reaps the child, so its id is really gone for the second signalling attempt below.
    QVERIFY(exact->waitForFinished(5000));
    QCOMPARE(exact->exitStatus(), QProcess::CrashExit);
    // For a process ended by a signal, QProcess on Unix gives the signal number as the exit code.
    QCOMPARE(exact->exitCode(), SIGTERM);
    QCOMPARE(longer->state(), QProcess::Running);

    // Gone (and reaped): nothing is signalled.
    QCOMPARE(table.signalIfStillMatching(found, argv, ::getuid(), SIGTERM), 0);

    longer->kill();
    QVERIFY(longer->waitForFinished(5000));
}

// A process is the same while its boot, id and start time are; its name may hold blanks and
// parentheses, and says nothing.
void TestKorvaneProcessTable::identityInAFixtureTable()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir root(dir.path());
    QVERIFY(root.mkpath(u"sys/kernel/random"_s));
    QFile boot(root.filePath(u"sys/kernel/random/boot_id"_s));
    QVERIFY(boot.open(QIODevice::WriteOnly));
    // The line end is not part of the boot id; the identity expected below is without it.
    boot.write("3f0c9e2a-boot\n");
    boot.close();
    const QByteArray ours = statusWithUids("1000\t1000\t1000\t1000");
    // The fields after the name: state, ppid, ... with the start time (the 22nd field) 98765.
    const QByteArray tail = " S 1 100 100 0 -1 4194560 500 0 0 0 7 3 0 0 20 0 4 0 98765 1000000 300 18446744073709551615\n";

    writeEntry(root, u"100"_s, "status", ours);
    // The name here is "korvane) (x) y", so it ends at the last closing parenthesis. The fields
    // are counted from there: the state is the 3rd, which makes the start time the 20th value of
    // the tail.
    writeEntry(root, u"100"_s, "stat", "100 (korvane) (x) y)" + tail);
    writeEntry(root, u"101"_s, "status", statusWithUids("1001\t1001\t1001\t1001"));
    writeEntry(root, u"101"_s, "stat", "101 (korvane)" + tail);
    writeEntry(root, u"102"_s, "status", ours);
    writeEntry(root, u"102"_s, "stat", "102 (korvane) S 1 100"); // cut short
    writeEntry(root, u"103"_s, "status", ours);

    const KorvaneProcessTable table(dir.path());
    const KorvaneProcessIdentity first {"3f0c9e2a-boot", 100, 98765};
    QCOMPARE(table.identityOf(100), std::optional(first));
    QVERIFY(table.stillRuns(first, 1000));
    QVERIFY(!table.stillRuns(first, 1001));
    // One tick later with the same id stands for an id that was given to a new process.
    QVERIFY(!table.stillRuns({first.boot, 100, 98766}, 1000));
    QVERIFY(!table.stillRuns({"another-boot", 100, 98765}, 1000));
    QVERIFY(!table.stillRuns({first.boot, 101, 98765}, 1000)); // another user's
    QVERIFY(table.stillRuns({first.boot, 101, 98765}, 1001));
    QCOMPARE(table.identityOf(102), std::nullopt);
    QCOMPARE(table.identityOf(103), std::nullopt); // no stat
    QCOMPARE(table.identityOf(104), std::nullopt); // gone
    // Without a readable table there is no identity, not an error.
    QCOMPARE(KorvaneProcessTable(root.filePath(u"absent"_s)).identityOf(100), std::nullopt);

    // The live table knows this process, and it is the same one a moment later.
    const KorvaneProcessTable live;
    const auto self = live.identityOf(static_cast<qint32>(::getpid()));
    QVERIFY(self);
    QVERIFY(live.stillRuns(*self, ::getuid()));
}

void TestKorvaneProcessTable::identityRecord_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");

    // Three fields separated by blanks: boot, id and start time.
    QTest::newRow("a record") << QByteArray("3f0c9e2a-boot 100 98765\n") << true;
    QTest::newRow("without its line end") << QByteArray("3f0c9e2a-boot 100 98765") << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("an id alone") << QByteArray("100\n") << false;
    QTest::newRow("a field more") << QByteArray("3f0c9e2a-boot 100 98765 1\n") << false;
    // Zero and negative ids must be rejected: kill() takes them as process groups, not as a single
    // process.
    QTest::newRow("id zero") << QByteArray("3f0c9e2a-boot 0 98765\n") << false;
    QTest::newRow("negative id") << QByteArray("3f0c9e2a-boot -4 98765\n") << false;
    QTest::newRow("start not a number") << QByteArray("3f0c9e2a-boot 100 soon\n") << false;
}

void TestKorvaneProcessTable::identityRecord()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    const std::optional<KorvaneProcessIdentity> decoded = KorvaneProcessIdentity::decoded(text);
    QCOMPARE(decoded.has_value(), valid);
    if (valid) {
        QCOMPARE(*decoded, (KorvaneProcessIdentity{"3f0c9e2a-boot", 100, 98765}));
        // Encoding always ends the line, so the row read without a line end gains one here.
        QCOMPARE(decoded->encoded(), QByteArray("3f0c9e2a-boot 100 98765\n"));
    }
}

KORVANE_TEST_MAIN(TestKorvaneProcessTable)
#include "tst_KorvaneProcessTable.moc"
