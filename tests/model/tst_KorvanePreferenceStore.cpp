/*
 * Checks a preference store kept in an INI file: typed reads, writes that survive reopening,
 * damaged files, file modes and refused writes. The read checks put raw lines into a file and
 * expect a new store to return either a typed value or an empty optional. The write checks save
 * through one store and then open a second one on the same path, so that what is compared has come
 * from the file. A refused write has to return false, give its reason through writeFailure() and
 * leave nothing behind that a later save could bring back. init() gives each test function and
 * each data row a fresh temporary folder, so no file carries over.
 */
#include "KorvanePreferenceStore.h"
#include "KorvaneTestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

// Qt Test keeps table cells by metatype, and these optional types serve as columns below. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<bool>)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// Replaces the whole content and returns true only if the file opened and every byte was accepted.
// The QFile closes on return, so a store constructed afterwards sees the bytes. Parent folders are
// not created.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Returns the permission bits, or -1 if the path cannot be examined, which equals no expected
// mode. The mask removes the file type: a regular file with st_mode 0100600 gives 0600. stat()
// follows links, so a link reports the mode of its target.
int mode(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

// An unreadable file and an empty one both give an empty array, so this suits only comparisons
// with content that is not empty.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestKorvanePreferenceStore : public QObject {
    Q_OBJECT

private slots:
    void init();
    void readsBooleans_data();
    void readsBooleans();
    void readsStrings_data();
    void readsStrings();
    void readsIntegers_data();
    void readsIntegers();
    void writesReadBackInANewStore();
    void corruptFileKeepsReadableEntries();
    void createsPrivateFolderAndFile();
    void failedWriteIsReported();
    void refusedValueDoesNotComeBack();
    void standardFile();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path() const { return m_dir->filePath(u"prefs.conf"_s); }
};

void TestKorvanePreferenceStore::init()
{
    // Assigning a new folder destroys the previous QTemporaryDir, which removes its folder from
    // disk with everything in it. path() relies on this having run, as m_dir is null before it.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestKorvanePreferenceStore::readsBooleans_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<std::optional<bool>>("expected");
    // Only the exact lower-case words count as booleans. Anything else gives an empty optional
    // rather than false, so a caller can tell a bad entry from a stored false.
    QTest::newRow("true") << QByteArray("k=true") << std::optional(true);
    QTest::newRow("false") << QByteArray("k=false") << std::optional(false);
    QTest::newRow("missing") << QByteArray("other=true") << std::optional<bool>();
    QTest::newRow("a number") << QByteArray("k=1") << std::optional<bool>();
    QTest::newRow("another word") << QByteArray("k=yes") << std::optional<bool>();
    QTest::newRow("capitals") << QByteArray("k=TRUE") << std::optional<bool>();
    QTest::newRow("empty") << QByteArray("k=") << std::optional<bool>();
    // In the INI format an unquoted comma makes a list, and a list is not taken as a single value
    // even if its first item would be valid.
    QTest::newRow("a list") << QByteArray("k=true, false") << std::optional<bool>();
}

void TestKorvanePreferenceStore::readsBooleans()
{
    QFETCH(QByteArray, line);
    QFETCH(std::optional<bool>, expected);
    // The file must be complete before the store is constructed. Keys under [General] are looked
    // up without a group prefix, hence plain "k".
    QVERIFY(writeFile(path(), "[General]\n" + line + "\n"));
    QCOMPARE(KorvanePreferenceStore(path()).boolValue(u"k"_s), expected);
}

void TestKorvanePreferenceStore::readsStrings_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<std::optional<QString>>("expected");
    QTest::newRow("word") << QByteArray("k=custom") << std::optional(u"custom"_s);
    // An empty string is a value of its own here, whereas the same line gives no value when read
    // as a boolean or an integer.
    QTest::newRow("empty is present") << QByteArray("k=") << std::optional(QString());
    // The quotes keep the comma inside the value; unquoted it would start a list, as in the row
    // further down.
    QTest::newRow("quoted with comma") << QByteArray("k=\"Ctrl+Alt+,\"") << std::optional(u"Ctrl+Alt+,"_s);
    QTest::newRow("looks like a boolean") << QByteArray("k=true") << std::optional(u"true"_s);
    // A leading @ introduces encoded types in QSettings files, so a literal one is written doubled
    // and has to be read back as a single @.
    QTest::newRow("escaped at sign") << QByteArray("k=@@x") << std::optional(u"@x"_s);
    // The file holds a backslash escape followed by a letter x. That letter is no hex digit, so
    // the escape ends after 2325 and the x stays as text.
    QTest::newRow("unicode escape") << QByteArray("k=\\x2325x") << std::optional(u"\u2325x"_s);
    QTest::newRow("a list") << QByteArray("k=a, b") << std::optional<QString>();
    QTest::newRow("missing") << QByteArray("other=a") << std::optional<QString>();
}

void TestKorvanePreferenceStore::readsStrings()
{
    QFETCH(QByteArray, line);
    QFETCH(std::optional<QString>, expected);
    QVERIFY(writeFile(path(), "[General]\n" + line + "\n"));
    QCOMPARE(KorvanePreferenceStore(path()).stringValue(u"k"_s), expected);
}

void TestKorvanePreferenceStore::readsIntegers_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<std::optional<qint64>>("expected");
    QTest::newRow("number") << QByteArray("k=44") << std::optional<qint64>(44);
    QTest::newRow("negative") << QByteArray("k=-5") << std::optional<qint64>(-5);
    // 4294967296 is 2^32, one more than an unsigned 32-bit integer can hold, so the value must not
    // pass through a narrower type on the way.
    QTest::newRow("above 32 bits") << QByteArray("k=4294967296") << std::optional<qint64>(4294967296LL);
    // The largest qint64 is 9223372036854775807. A value beyond it is refused, not clamped or
    // wrapped.
    QTest::newRow("above 64 bits") << QByteArray("k=99999999999999999999") << std::optional<qint64>();
    // The whole text has to be an integer: 12x does not give 12, and 1.5 in the next row does not
    // give 1.
    QTest::newRow("trailing letters") << QByteArray("k=12x") << std::optional<qint64>();
    QTest::newRow("fraction") << QByteArray("k=1.5") << std::optional<qint64>();
    QTest::newRow("boolean") << QByteArray("k=true") << std::optional<qint64>();
    QTest::newRow("empty") << QByteArray("k=") << std::optional<qint64>();
    QTest::newRow("missing") << QByteArray("other=1") << std::optional<qint64>();
}

void TestKorvanePreferenceStore::readsIntegers()
{
    QFETCH(QByteArray, line);
    QFETCH(std::optional<qint64>, expected);
    QVERIFY(writeFile(path(), "[General]\n" + line + "\n"));
    QCOMPARE(KorvanePreferenceStore(path()).integerValue(u"k"_s), expected);
}

void TestKorvanePreferenceStore::writesReadBackInANewStore()
{
    // Brings together characters that need care in an INI file: a comma, quotes, a line break, an
    // at sign, a backslash and two characters outside ASCII.
    const QString awkward = u"a, \"b\"\n@c \\ \u2325\u2318"_s;
    {
        // The inner scope destroys this store before the second one opens, so the values checked
        // afterwards can only have come through the file.
        KorvanePreferenceStore store(path());
        QVERIFY(store.setBool(u"korvane.flag"_s, false));
        QVERIFY(store.setBool(u"korvane.on"_s, true));
        QVERIFY(store.setString(u"korvane.text"_s, awkward));
        QVERIFY(store.setString(u"korvane.empty"_s, QString()));
        // 2^32 - 1 is above the signed 32-bit maximum of 2147483647, so narrowing on the way out
        // or back would change it.
        QVERIFY(store.setInteger(u"korvane.number"_s, 4294967295LL));
        QCOMPARE(store.boolValue(u"korvane.flag"_s), std::optional(false));
    }
    const KorvanePreferenceStore store(path());
    QCOMPARE(store.boolValue(u"korvane.flag"_s), std::optional(false));
    QCOMPARE(store.boolValue(u"korvane.on"_s), std::optional(true));
    QCOMPARE(store.stringValue(u"korvane.text"_s), std::optional(awkward));
    QCOMPARE(store.stringValue(u"korvane.empty"_s), std::optional(QString()));
    QCOMPARE(store.integerValue(u"korvane.number"_s), std::optional<qint64>(4294967295LL));
    // Types stay apart: a boolean is not a number, a number is not a boolean.
    QCOMPARE(store.integerValue(u"korvane.flag"_s), std::optional<qint64>());
    QCOMPARE(store.boolValue(u"korvane.number"_s), std::optional<bool>());
}

void TestKorvanePreferenceStore::corruptFileKeepsReadableEntries()
{
    QByteArray bytes("[General]\nkorvane.a=false\nthis line has no equals sign\n");
    // The length is passed because the data contains a zero byte, at which a plain C string would
    // end: four raw bytes plus the eight of " binary\n" make 12.
    bytes.append("\xff\xfe\x00\x01 binary\n", 12);
    // The entry after the broken header is there only as further damage; where korvane.c ends up
    // is not checked.
    bytes.append("korvane.b=kept\n[unterminated\nkorvane.c=7\n");
    QVERIFY(writeFile(path(), bytes));
    {
        KorvanePreferenceStore store(path());
        QCOMPARE(store.boolValue(u"korvane.a"_s), std::optional(false));
        QCOMPARE(store.stringValue(u"korvane.b"_s), std::optional(u"kept"_s));
        // Saving must not cost the entries that could still be read. The second write goes on top
        // of what the first one saved, and the new store below looks for all four values.
        QVERIFY(store.setBool(u"korvane.new"_s, true));
        QVERIFY(store.setBool(u"korvane.after"_s, false));
    }
    const KorvanePreferenceStore store(path());
    QCOMPARE(store.boolValue(u"korvane.a"_s), std::optional(false));
    QCOMPARE(store.stringValue(u"korvane.b"_s), std::optional(u"kept"_s));
    QCOMPARE(store.boolValue(u"korvane.new"_s), std::optional(true));
    QCOMPARE(store.boolValue(u"korvane.after"_s), std::optional(false));

    // Pure garbage reads as an empty store.
    QVERIFY(writeFile(path(), QByteArray("\x00\x01\x02\xff garbage", 12)));
    QCOMPARE(KorvanePreferenceStore(path()).boolValue(u"korvane.a"_s), std::optional<bool>());
}

void TestKorvanePreferenceStore::createsPrivateFolderAndFile()
{
    // Neither "one" nor "two" exists yet, so the first save has to create both levels.
    const QString file = m_dir->filePath(u"one/two/prefs.conf"_s);
    KorvanePreferenceStore store(file);
    QVERIFY(!QFileInfo::exists(file)); // reading creates nothing
    QCOMPARE(store.boolValue(u"k"_s), std::optional<bool>());
    QVERIFY(!QFileInfo::exists(file));

    QVERIFY(store.setBool(u"k"_s, true));
    // The modes are compared exactly. Under the common umask 022, default creation would give 0644
    // for the file and 0755 for folders, so the store has to restrict them itself.
    QCOMPARE(mode(file), 0600);
    QCOMPARE(mode(m_dir->filePath(u"one"_s)), 0700);
    QCOMPARE(mode(m_dir->filePath(u"one/two"_s)), 0700);
    // Later saves keep them.
    QVERIFY(store.setBool(u"k"_s, false));
    QCOMPARE(mode(file), 0600);
}

void TestKorvanePreferenceStore::failedWriteIsReported()
{
    // A folder where the file should be.
    QVERIFY(QDir(m_dir->path()).mkdir(u"prefs.conf"_s));
    // This store stays in use to the end of the function while the thing at its path changes: a
    // folder, a dangling link, a link to a folder, a link to a file, then nothing. Each part
    // clears away what the next cannot have, so their order matters.
    KorvanePreferenceStore store(path());
    QVERIFY(!store.setBool(u"k"_s, false));
    QCOMPARE(store.writeFailure(), path() + u" is a folder, not a file"_s);
    // The refused value must not be visible in the store that tried to write it either, and a new
    // store on the folder reads as empty.
    QCOMPARE(store.boolValue(u"k"_s), std::optional<bool>());
    QCOMPARE(KorvanePreferenceStore(path()).boolValue(u"k"_s), std::optional<bool>());
    QVERIFY(!store.setBool(u"k"_s, true)); // each write reports its own outcome

    // A file where a folder should be.
    QVERIFY(writeFile(m_dir->filePath(u"plain"_s), "x"));
    KorvanePreferenceStore nested(m_dir->filePath(u"plain/prefs.conf"_s));
    QVERIFY(!nested.setString(u"k"_s, u"v"_s));
    // The message names the folder that could not be made, not the preference file, and puts the
    // system's reason in parentheses.
    QCOMPARE(nested.writeFailure(),
             u"the folder %1 could not be created (Not a directory)"_s.arg(m_dir->filePath(u"plain"_s)));
    QCOMPARE(readFile(m_dir->filePath(u"plain"_s)), QByteArray("x"));

    // A link where the file should be that leads nowhere: nothing is created where it points,
    // and the failure says why.
    QVERIFY(QDir(m_dir->path()).rmdir(u"prefs.conf"_s));
    const QString elsewhere = m_dir->filePath(u"elsewhere"_s);
    QVERIFY(QFile::link(elsewhere, path()));
    QVERIFY(!store.setBool(u"k"_s, true));
    QCOMPARE(store.writeFailure(), path() + u" is a symbolic link, and Korvane writes only to files and folders of its own"_s);
    QVERIFY(!QFileInfo::exists(elsewhere));
    QVERIFY(QFileInfo(path()).isSymLink());
    // One that leads to a folder is not a file to write either.
    QVERIFY(QDir(m_dir->path()).mkdir(u"elsewhere"_s));
    QVERIFY(!store.setBool(u"k"_s, true));
    QCOMPARE(store.writeFailure(), path() + u" is a symbolic link, and Korvane writes only to files and folders of its own"_s);
    QVERIFY(QDir(m_dir->path()).rmdir(u"elsewhere"_s));

    // A link to a file of the user's own (kept with other configuration files): written through,
    // and the file it leads to made private.
    QVERIFY(writeFile(elsewhere, "[General]\nk=false\nother=1\n"));
    // Starts the file at 0644, so that finding 0600 further down proves the save changed the mode.
    QVERIFY(QFile::setPermissions(elsewhere, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    QVERIFY(store.setBool(u"k"_s, true));
    // The reason left by the refused write before this one must be gone after a success.
    QCOMPARE(store.writeFailure(), QString());
    QVERIFY(QFileInfo(path()).isSymLink());
    // Reads the target with QSettings directly, which shows that the save landed in the linked
    // file, that the boolean is stored as the word true, and that the unrelated entry was kept.
    QCOMPARE(QSettings(elsewhere, QSettings::IniFormat).value(u"k"_s).toString(), u"true"_s);
    QCOMPARE(QSettings(elsewhere, QSettings::IniFormat).value(u"other"_s).toString(), u"1"_s);
    QCOMPARE(mode(elsewhere), 0600);
    // Removing a link leaves its target alone, so the path is now free for an ordinary file.
    QVERIFY(QFile::remove(path()));

    // A write that succeeds has no failure to tell.
    QVERIFY(store.setBool(u"k"_s, true));
    QCOMPARE(store.writeFailure(), QString());
}

void TestKorvanePreferenceStore::refusedValueDoesNotComeBack()
{
    KorvanePreferenceStore store(path());
    QVERIFY(store.setString(u"k"_s, u"stored"_s));
    // A folder in the file's place makes writes fail, for root as well.
    QVERIFY(QFile::remove(path()));
    QVERIFY(QDir(m_dir->path()).mkdir(u"prefs.conf"_s));
    QVERIFY(!store.setString(u"k"_s, u"lost"_s));
    // Compared with != because both an empty result and the earlier "stored" are acceptable here;
    // only the refused value is ruled out.
    QVERIFY(store.stringValue(u"k"_s) != std::optional(u"lost"_s));
    // Once the file can be written again, the refused value does not come back with the next change.
    QVERIFY(QDir(m_dir->path()).rmdir(u"prefs.conf"_s));
    // Saving a different key is the moment at which a change still held in memory would be written
    // out along with it.
    QVERIFY(store.setString(u"other"_s, u"x"_s));
    const KorvanePreferenceStore reopened(path());
    QCOMPARE(reopened.stringValue(u"other"_s), std::optional(u"x"_s));
    QVERIFY(reopened.stringValue(u"k"_s) != std::optional(u"lost"_s));
}

void TestKorvanePreferenceStore::standardFile()
{
    // Compares paths only; no store is opened on the standard file.
    QCOMPARE(KorvanePreferenceStore::standardFilePath(),
             KorvaneTestHome::current()->configHome() + u"/Korvane/Korvane.conf"_s);
}

KORVANE_TEST_MAIN(TestKorvanePreferenceStore)
#include "tst_KorvanePreferenceStore.moc"
