/*
 * Checks which entries of a home folder's .ssh are offered as SSH keys, and in what order. The
 * tests build temporary homes from short textual descriptions, run the discovery on them and
 * compare names and paths. Together the rows show that a regular file is listed if it has one of
 * the known key names or a .pub entry beside it, unless it is excluded by name or hidden.
 */
#include "KorvaneSSHKeys.h"
#include "KorvaneTestMain.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Builds a home folder whose .ssh holds the described entries: "name" a regular file, "name/" a
// folder, "name@target" a symbolic link to target, "name|" a named pipe.
bool populate(const QString& ssh, const QStringList& entries)
{
    if (!QDir().mkpath(ssh))
        return false;
    for (const QString& entry : entries) {
        // The markers are tested in this order: a final slash, then "@" anywhere, then a final
        // "|". A regular file with "@" in its name therefore cannot be described.
        if (entry.endsWith(u'/')) {
            if (!QDir(ssh).mkdir(entry.chopped(1)))
                return false;
        } else if (const qsizetype at = entry.indexOf(u'@'); at >= 0) {
            // The target is stored as written, so a relative one resolves inside .ssh. It need not
            // exist: "id_dsa@missing" makes a dangling link.
            if (!QFile::link(entry.mid(at + 1), ssh + u'/' + entry.left(at)))
                return false;
        } else if (entry.endsWith(u'|')) {
            if (::mkfifo(QFile::encodeName(ssh + u'/' + entry.chopped(1)).constData(), 0600) != 0)
                return false;
        } else {
            QFile file(ssh + u'/' + entry);
            // Regular files all get the same four bytes, which are no real key. The expected
            // results thus depend on names and file types, not on contents.
            if (!file.open(QIODevice::WriteOnly) || file.write("key\n") != 4)
                return false;
        }
    }
    return true;
}

// Keeps the order of the keys, so comparing the result also checks the sorting.
QStringList names(const QList<KorvaneSSHKey>& keys)
{
    QStringList result;
    for (const KorvaneSSHKey& key : keys)
        result.append(key.name);
    return result;
}

} // namespace

class TestKorvaneSSHKeys : public QObject {
    Q_OBJECT

private slots:
    void discover_data();
    void discover();
    void missingOrUnlistableFolder();
    void nameThatIsNotUtf8();
    void defaultHomeAndEquality();
};

void TestKorvaneSSHKeys::discover_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("typical folder") << QStringList{u"id_ed25519"_s, u"id_ed25519.pub"_s, u"config"_s, u"known_hosts"_s, u"work_key"_s, u"work_key.pub"_s}
                                    << QStringList{u"id_ed25519"_s, u"work_key"_s};
    QTest::newRow("known name without public key") << QStringList{u"id_rsa"_s} << QStringList{u"id_rsa"_s};
    QTest::newRow("every known name") << QStringList{u"id_rsa"_s, u"id_ecdsa"_s, u"id_ecdsa_sk"_s, u"id_ed25519"_s, u"id_ed25519_sk"_s, u"id_dsa"_s}
                                      << QStringList{u"id_dsa"_s, u"id_ecdsa"_s, u"id_ecdsa_sk"_s, u"id_ed25519"_s, u"id_ed25519_sk"_s, u"id_rsa"_s};
    QTest::newRow("other name without public key") << QStringList{u"deploy_key"_s} << QStringList{};
    // config and agent have a .pub beside them and would otherwise qualify like work_key, so the
    // exclusion by name must take precedence.
    QTest::newRow("excluded even with a public key") << QStringList{u"config"_s, u"config.pub"_s, u"agent"_s, u"agent.pub"_s, u"authorized_keys"_s, u"known_hosts_old"_s}
                                                     << QStringList{};
    QTest::newRow("lone public key") << QStringList{u"id_rsa.pub"_s} << QStringList{};
    QTest::newRow("folder with a known name") << QStringList{u"id_ecdsa/"_s, u"team/"_s, u"team.pub"_s} << QStringList{};
    QTest::newRow("hidden key") << QStringList{u".backup_key"_s, u".backup_key.pub"_s, u".id_rsa"_s} << QStringList{};
    QTest::newRow("known names are lower case") << QStringList{u"ID_RSA"_s} << QStringList{};
    // id_rsa has a known name and "linked" has a public key, and both lead to a regular file, yet
    // neither is listed. The link itself is judged, not its target.
    QTest::newRow("symbolic links are not regular files")
        << QStringList{u"real_key"_s, u"real_key.pub"_s, u"id_rsa@real_key"_s, u"linked@real_key"_s, u"linked.pub"_s, u"id_dsa@missing"_s}
        << QStringList{u"real_key"_s};
    // Nothing named "elsewhere" is created, so even a dangling .pub link is enough to qualify the
    // private file.
    QTest::newRow("a public key may be a link") << QStringList{u"k"_s, u"k.pub@elsewhere"_s} << QStringList{u"k"_s};
    QTest::newRow("named pipe") << QStringList{u"id_rsa|"_s} << QStringList{};
    // Z is U+005A, the underscore U+005F and a U+0061, so upper case sorts before the underscore
    // and lower case after it. A locale-aware sort could give another order.
    QTest::newRow("code-point order") << QStringList{u"alpha"_s, u"alpha.pub"_s, u"Zeta"_s, u"Zeta.pub"_s, u"_x"_s, u"_x.pub"_s}
                                      << QStringList{u"Zeta"_s, u"_x"_s, u"alpha"_s};
    // U+FF21 comes before U+1F511 by code point, though not by UTF-16 unit.
    QTest::newRow("code-point order beyond the BMP")
        << QStringList{u"\U0001F511"_s, u"\U0001F511.pub"_s, u"\uFF21"_s, u"\uFF21.pub"_s, u"\u00E9"_s, u"\u00E9.pub"_s}
        << QStringList{u"\u00E9"_s, u"\uFF21"_s, u"\U0001F511"_s};
}

void TestKorvaneSSHKeys::discover()
{
    QFETCH(QStringList, entries);
    QFETCH(QStringList, expected);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString ssh = home.path() + u"/.ssh"_s;
    QVERIFY(populate(ssh, entries));

    const QList<KorvaneSSHKey> keys = KorvaneSSHKeys::discover(home.path());
    QCOMPARE(names(keys), expected);
    for (const KorvaneSSHKey& key : keys)
        QCOMPARE(key.path, ssh + u'/' + key.name);
}

void TestKorvaneSSHKeys::missingOrUnlistableFolder()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    // Here the home exists without a .ssh; in the next check the home is missing too. Both give an
    // empty list and not an error.
    QVERIFY(KorvaneSSHKeys::discover(home.path()).isEmpty());
    QVERIFY(KorvaneSSHKeys::discover(home.path() + u"/no-such-home"_s).isEmpty());

    // .ssh that is a file, not a folder.
    QFile file(home.path() + u"/.ssh"_s);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(KorvaneSSHKeys::discover(home.path()).isEmpty());
}

void TestKorvaneSSHKeys::nameThatIsNotUtf8()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString ssh = home.path() + u"/.ssh"_s;
    QVERIFY(populate(ssh, {u"good"_s, u"good.pub"_s}));
    // A file name no text can spell back would give a path to a file that does not exist.
    for (const QByteArray& name : {QByteArray("bad\xff"), QByteArray("bad\xff.pub")}) {
        // The byte 0xFF cannot occur in UTF-8, so the raw name is passed to open() as bytes and
        // not through a QString.
        const int fd = ::open((QFile::encodeName(ssh) + '/' + name).constData(), O_CREAT | O_WRONLY, 0600);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    // The bad name has its .pub beside it and would otherwise qualify, so its absence comes from
    // the name check.
    QCOMPARE(names(KorvaneSSHKeys::discover(home.path())), QStringList{u"good"_s});
}

void TestKorvaneSSHKeys::defaultHomeAndEquality()
{
    // The test's HOME is a fresh temporary folder.
    QVERIFY(populate(QDir::homePath() + u"/.ssh"_s, {u"id_ed25519"_s}));
    const QList<KorvaneSSHKey> keys = KorvaneSSHKeys::discover();
    QCOMPARE(keys, (QList<KorvaneSSHKey>{{QDir::homePath() + u"/.ssh/id_ed25519"_s, u"id_ed25519"_s}}));

    const KorvaneSSHKey a{u"/h/.ssh/k"_s, u"k"_s};
    QVERIFY(a != (KorvaneSSHKey{u"/other/.ssh/k"_s, u"k"_s}));
    // The repeated entry collapses, while the third differs just in the case of its name and
    // stays, which gives 2. Equality and hash must agree for this to hold.
    QSet<KorvaneSSHKey> set{a, a, {u"/h/.ssh/k"_s, u"K"_s}};
    QCOMPARE(set.size(), 2);
}

KORVANE_TEST_MAIN(TestKorvaneSSHKeys)
#include "tst_KorvaneSSHKeys.moc"
