/*
 * Runs the login item against a throwaway folder and checks the desktop entry it writes, how it
 * judges an entry already there, how it treats links and obstacles, and how a program path is
 * escaped for Exec. QtTest calls init() before each test function and again before each data row,
 * so no case sees files left by another. The folder that folder() names does not exist until
 * registerItem() or a test's mkpath() creates it. The _data functions fill tables, and the
 * function of the same name reads one row per run.
 */
#include "KorvaneAutostartLoginItem.h"
#include "KorvaneTestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Parent folders are not created, so callers run mkpath() first. The QFile closes on return, so
// the content is in place before the login item looks at it.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// An unreadable file and an empty one both give an empty array, so callers compare with text that
// is not empty.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// lstat() reports on a link itself, not on its target. The mask drops the file type and keeps the
// permission bits with setuid, setgid and sticky. The -1 for a failed call can equal no real mode.
int mode(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

} // namespace

class TestKorvaneAutostartLoginItem : public QObject {
    Q_OBJECT

private slots:
    void init();
    void registerWritesAndUnregisterRemoves();
    void statusReadsTheEntry_data();
    void statusReadsTheEntry();
    void registerReplacesALinkInsteadOfFollowingIt();
    void failuresAreDescribed();
    void execValue_data();
    void execValue();
    void standardFolder();

private:
    // Held by pointer so that init() can swap in a new directory. The assignment destroys the
    // previous QTemporaryDir, which deletes its tree.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Two levels below the temporary directory, so registering has to create "config" as well as
    // "autostart".
    QString folder() const { return m_dir->filePath(u"config/autostart"_s); }
};

void TestKorvaneAutostartLoginItem::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestKorvaneAutostartLoginItem::registerWritesAndUnregisterRemoves()
{
    KorvaneAutostartLoginItem item(folder(), u"/opt/Korvane/bin/korvane-app"_s);
    QCOMPARE(item.entryPath(), folder() + u"/korvane.desktop"_s);
    // Neither the folder nor the entry exists yet, and that counts as switched off, not as an
    // error.
    QVERIFY(!item.isEnabled());

    QVERIFY(item.registerItem().has_value());
    QVERIFY(item.isEnabled());
    // Compared byte for byte, so key order, the quotes round the program and the final newline are
    // all fixed here.
    QCOMPARE(readFile(item.entryPath()), QByteArray("[Desktop Entry]\n"
                                                    "Type=Application\n"
                                                    "Name=Korvane\n"
                                                    "Exec=\"/opt/Korvane/bin/korvane-app\"\n"
                                                    "Terminal=false\n"
                                                    "X-GNOME-Autostart-enabled=true\n"));
    // Only the owner may read or write the entry. Both folder levels were made by registerItem()
    // and must be closed to others too.
    QCOMPARE(mode(item.entryPath()), 0600);
    QCOMPARE(mode(m_dir->filePath(u"config"_s)), 0700);
    QCOMPARE(mode(folder()), 0700);
    // QDir::Hidden is needed because entryList() otherwise skips dot files, and a leftover with
    // such a name would go unnoticed.
    QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{u"korvane.desktop"_s}); // no leftovers

    QVERIFY(item.registerItem().has_value()); // again: replaced, still one entry
    QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{u"korvane.desktop"_s});

    QVERIFY(item.unregisterItem().has_value());
    QVERIFY(!QFileInfo::exists(item.entryPath()));
    QVERIFY(!item.isEnabled());
    QVERIFY(item.unregisterItem().has_value()); // nothing to remove is fine
}

void TestKorvaneAutostartLoginItem::statusReadsTheEntry_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<bool>("enabled");
    // Takes the text from the writer itself, which ties entryText() to what isEnabled() accepts.
    QTest::newRow("ours") << KorvaneAutostartLoginItem::entryText(u"/usr/bin/korvane-app"_s) << true;
    QTest::newRow("minimal") << QByteArray("[Desktop Entry]\nExec=x\n") << true;
    QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nExec=x\nHidden=true\n") << false;
    QTest::newRow("hidden with blanks") << QByteArray("[Desktop Entry]\nHidden = true\n") << false;
    QTest::newRow("switched off by the desktop") << QByteArray("[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n") << false;
    QTest::newRow("hidden=false") << QByteArray("[Desktop Entry]\nHidden=false\n") << true;
    // Hidden counts only inside [Desktop Entry]. Here it follows another group header, so the
    // entry stays enabled.
    QTest::newRow("hidden in another group") << QByteArray("[Desktop Entry]\nExec=x\n[Desktop Action y]\nHidden=true\n") << true;
    QTest::newRow("no main group") << QByteArray("Exec=x\n") << false;
    QTest::newRow("empty") << QByteArray() << false;
    // The explicit length is needed because the data holds a zero byte, where a plain C string
    // would end.
    QTest::newRow("binary") << QByteArray("\xff\x00\xfe[", 4) << false;
}

void TestKorvaneAutostartLoginItem::statusReadsTheEntry()
{
    QFETCH(QByteArray, entry);
    QFETCH(bool, enabled);
    QVERIFY(QDir().mkpath(folder()));
    KorvaneAutostartLoginItem item(folder(), u"/usr/bin/korvane-app"_s);
    QVERIFY(writeFile(item.entryPath(), entry));
    QCOMPARE(item.isEnabled(), enabled);
    if (!enabled && !entry.isEmpty()) {
        // Turning it on again writes our own entry over the switched-off one.
        QVERIFY(item.registerItem().has_value());
        QVERIFY(item.isEnabled());
    }
}

void TestKorvaneAutostartLoginItem::registerReplacesALinkInsteadOfFollowingIt()
{
    QVERIFY(QDir().mkpath(folder()));
    const QString elsewhere = m_dir->filePath(u"elsewhere.txt"_s);
    QVERIFY(writeFile(elsewhere, "not yours\n"));
    KorvaneAutostartLoginItem item(folder(), u"/usr/bin/korvane-app"_s);
    // The first argument is the target and the second the new link, so the entry's path now leads
    // to elsewhere.txt.
    QVERIFY(QFile::link(elsewhere, item.entryPath()));

    QVERIFY(item.registerItem().has_value());
    // Had the write gone through the link, this file would now hold the desktop entry.
    QCOMPARE(readFile(elsewhere), QByteArray("not yours\n"));
    QVERIFY(!QFileInfo(item.entryPath()).isSymLink());
    QVERIFY(item.isEnabled());

    // Unregistering removes a link, never its target.
    QVERIFY(QFile::remove(item.entryPath()));
    QVERIFY(QFile::link(elsewhere, item.entryPath()));
    QVERIFY(item.unregisterItem().has_value());
    QCOMPARE(readFile(elsewhere), QByteArray("not yours\n"));
}

void TestKorvaneAutostartLoginItem::failuresAreDescribed()
{
    // A file where the autostart folder should be.
    QVERIFY(QDir().mkpath(m_dir->filePath(u"config"_s)));
    QVERIFY(writeFile(folder(), "x"));
    KorvaneAutostartLoginItem blocked(folder(), u"/usr/bin/korvane-app"_s);
    const auto registered = blocked.registerItem();
    QVERIFY(!registered);
    QVERIFY2(registered.error().startsWith(u"Korvane could not be set to open at login: "_s), qPrintable(registered.error()));
    QVERIFY(registered.error().endsWith(u'.'));
    QVERIFY(!blocked.isEnabled());
    // The failed attempt must leave the file in its way untouched.
    QCOMPARE(readFile(folder()), QByteArray("x"));

    // A folder in the entry's place cannot be removed as an entry.
    QVERIFY(QFile::remove(folder()));
    KorvaneAutostartLoginItem item(folder(), u"/usr/bin/korvane-app"_s);
    // Makes korvane.desktop a folder that is not empty, so neither a file removal nor a plain
    // rmdir could succeed.
    QVERIFY(QDir().mkpath(item.entryPath() + u"/inside"_s));
    const auto unregistered = item.unregisterItem();
    QVERIFY(!unregistered);
    QVERIFY2(unregistered.error().startsWith(u"Korvane could not be stopped from opening at login: "_s), qPrintable(unregistered.error()));

    KorvaneAutostartLoginItem nameless(folder(), QString());
    QVERIFY(!nameless.registerItem());
}

// Two layers of escaping add up. Quoting puts a backslash before a double quote, backslash, dollar
// or backtick, then the desktop file's string rules double each backslash. So /a\b first becomes
// /a\\b and then /a\\\\b, while a double quote ends up behind two backslashes. Line breaks and
// tabs pass only the second layer and become \n and \t. A percent sign is doubled so that it does
// not start a field code.
void TestKorvaneAutostartLoginItem::execValue_data()
{
    // Expected values are the text as it stands in the file.
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << u"/usr/bin/korvane-app"_s << u"\"/usr/bin/korvane-app\""_s;
    QTest::newRow("space") << u"/opt/My Apps/korvane"_s << u"\"/opt/My Apps/korvane\""_s;
    QTest::newRow("double quote") << u"/a\"b"_s << u"\"/a\\\\\"b\""_s;
    QTest::newRow("backslash takes four") << u"/a\\b"_s << u"\"/a\\\\\\\\b\""_s;
    QTest::newRow("dollar and backtick") << u"/a$b`c"_s << u"\"/a\\\\$b\\\\`c\""_s;
    QTest::newRow("percent is not a field code") << u"/a%f"_s << u"\"/a%%f\""_s;
    QTest::newRow("line break") << u"/a\nb"_s << u"\"/a\\nb\""_s;
    QTest::newRow("tab") << u"/a\tb"_s << u"\"/a\\tb\""_s;
    QTest::newRow("shell characters stay quoted") << u"/a;b|c&d>e"_s << u"\"/a;b|c&d>e\""_s;
}

void TestKorvaneAutostartLoginItem::execValue()
{
    QFETCH(QString, program);
    QFETCH(QString, expected);
    QCOMPARE(KorvaneAutostartLoginItem::execValue(program), expected);
}

void TestKorvaneAutostartLoginItem::standardFolder()
{
    QCOMPARE(KorvaneAutostartLoginItem::standardAutostartFolder(), KorvaneTestHome::current()->configHome() + u"/autostart"_s);
}

KORVANE_TEST_MAIN(TestKorvaneAutostartLoginItem)
#include "tst_KorvaneAutostartLoginItem.moc"
