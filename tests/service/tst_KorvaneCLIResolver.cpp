/*
 * Checks the search for a command-line executable: which paths are tried, in what order, and what
 * makes a candidate acceptable. The table-driven test makes one candidate of a given kind, places
 * a known good fallback behind it, and reads the verdict from which of the two is returned.
 * Accepted files must be absolute, executable regular files that neither group nor others can
 * write, with links judged by their target.
 */
#include "KorvaneCLIResolver.h"
#include "KorvaneTestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

class TestKorvaneCLIResolver : public QObject {
    Q_OBJECT

private slots:
    void candidatePaths();
    void firstQualifying_data();
    void firstQualifying();
    void resolveFindsTheBundledExecutable();

private:
    // Used by the resolve test alone; the table-driven test makes its own folder for each row.
    QTemporaryDir m_dir;
};

namespace {

// Owner may write, group and others may only read and execute. Rows add a single write bit to
// this, so a rejection can be put down to that bit.
constexpr QFile::Permissions mode755 = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
    | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

// A failing QVERIFY returns from this helper only, and the calling test carries on.
void writeFile(const QString& path, QFile::Permissions permissions)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    // Set explicitly after creation, so the process's umask cannot alter the mode under test.
    QVERIFY(file.setPermissions(permissions));
}

} // namespace

void TestKorvaneCLIResolver::candidatePaths()
{
    QCOMPARE(KorvaneCLIResolver::candidatePaths(KorvaneBundleResources{u"/opt/korvane/bin"_s}),
             (QStringList{u"/opt/korvane/bin/korvane"_s, u"/usr/local/bin/korvane"_s}));
    // Without a bundle folder the search starts at the system-wide place.
    QCOMPARE(KorvaneCLIResolver::candidatePaths(KorvaneBundleResources{}), QStringList{u"/usr/local/bin/korvane"_s});
}

// Each row names one candidate made in a fresh folder; a good executable follows it in the
// list, so a skipped candidate shows as the fallback being chosen.
void TestKorvaneCLIResolver::firstQualifying_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("chosen");

    QTest::newRow("executable, 755") << u"file755"_s << true;
    // 700 passes, so execute permission for the owner is enough when that owner runs the test.
    QTest::newRow("executable, owner only") << u"file700"_s << true;
    QTest::newRow("group-writable") << u"file775"_s << false;
    QTest::newRow("other-writable") << u"file757"_s << false;
    QTest::newRow("not executable") << u"file644"_s << false;
    QTest::newRow("missing") << u"missing"_s << false;
    QTest::newRow("folder") << u"folder"_s << false;
    QTest::newRow("relative path") << u"relative"_s << false;
    // The permissions checked are those of the target, but the path returned is the link's own, as
    // the comparison with the candidate shows.
    QTest::newRow("link to a good executable") << u"linkGood"_s << true;
    QTest::newRow("link to a group-writable file") << u"linkWritable"_s << false;
    QTest::newRow("dangling link") << u"linkDangling"_s << false;
}

void TestKorvaneCLIResolver::firstQualifying()
{
    QFETCH(QString, kind);
    QFETCH(bool, chosen);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir root(dir.path());
    QVERIFY(root.mkpath(u"bundle"_s) && root.mkpath(u"fallback"_s) && root.mkpath(u"elsewhere"_s));
    const QString fallback = root.filePath(u"fallback/korvane"_s);
    writeFile(fallback, mode755);

    QString candidate = root.filePath(u"bundle/korvane"_s);
    const QString target = root.filePath(u"elsewhere/korvane-real"_s);
    if (kind == u"file755")
        writeFile(candidate, mode755);
    else if (kind == u"file700")
        writeFile(candidate, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    else if (kind == u"file775")
        writeFile(candidate, mode755 | QFile::WriteGroup);
    else if (kind == u"file757")
        writeFile(candidate, mode755 | QFile::WriteOther);
    else if (kind == u"file644")
        writeFile(candidate, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    else if (kind == u"folder")
        QVERIFY(root.mkpath(u"bundle/korvane"_s));
    else if (kind == u"relative") {
        writeFile(candidate, mode755);
        candidate = u"bundle/korvane"_s;
        // From this folder "bundle/korvane" does lead to a good executable, so the row fails for
        // being relative and not for being missing.
        QVERIFY(QDir::setCurrent(root.path()));
    } else if (kind == u"linkGood" || kind == u"linkWritable" || kind == u"linkDangling") {
        if (kind == u"linkGood")
            writeFile(target, mode755);
        if (kind == u"linkWritable")
            writeFile(target, mode755 | QFile::WriteGroup);
        // For "linkDangling" no target has been written, and the link is made all the same.
        QVERIFY(QFile::link(target, candidate));
    }

    const auto command = KorvaneCLIResolver::firstQualifying({candidate, fallback});
    // Leaves the temporary folder before it is deleted at the end of the row, and before a failing
    // check below can return early.
    QDir::setCurrent(QDir::rootPath());
    QVERIFY(command);
    QCOMPARE(command->executablePath(), chosen ? candidate : fallback);
    QVERIFY(command->leadingArguments.isEmpty());
    // When no candidate qualifies, the result is empty rather than the last path tried.
    QVERIFY(!KorvaneCLIResolver::firstQualifying({root.filePath(u"bundle/absent"_s)}));
}

void TestKorvaneCLIResolver::resolveFindsTheBundledExecutable()
{
    QVERIFY(m_dir.isValid());
    const QString path = QDir(m_dir.path()).filePath(u"korvane"_s);
    writeFile(path, mode755);
    // The bundle's candidate comes first, so a copy installed in /usr/local/bin on the test
    // machine does not change the result.
    const auto command = KorvaneCLIResolver::resolve(KorvaneBundleResources{m_dir.path()});
    QCOMPARE(command, (KorvaneCommand{QUrl::fromLocalFile(path), {}}));
}

KORVANE_TEST_MAIN(TestKorvaneCLIResolver)
#include "tst_KorvaneCLIResolver.moc"
