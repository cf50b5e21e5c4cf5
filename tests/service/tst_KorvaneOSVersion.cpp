/*
 * Checks how an os-release text and a kernel version turn into one short system name. The rows
 * hand in fixed facts and so give the same answer on any machine. The last test asks the running
 * system, where just the form of the text can be known.
 */
#include "KorvaneOSVersion.h"
#include "KorvaneTestMain.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

class TestKorvaneOSVersion : public QObject {
    Q_OBJECT

private slots:
    // Qt Test ties the pair by name and runs fromFacts() once per row, so both have to be renamed
    // together.
    void fromFacts_data();
    void fromFacts();
    void current();
};

void TestKorvaneOSVersion::fromFacts_data()
{
    QTest::addColumn<QString>("osRelease");
    QTest::addColumn<QString>("kernelVersion");
    QTest::addColumn<QString>("text");
    QTest::newRow("Debian") << u"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"_s
                            << u"6.1.0-18-amd64"_s << u"Debian GNU/Linux 12.0.0"_s;
    // Each part is read as a number and missing parts become 0: 22.04 gives 22, 4, 0.
    QTest::newRow("Ubuntu") << u"NAME=\"Ubuntu\"\nVERSION_ID=\"22.04\"\n"_s << u"5.15.0"_s << u"Ubuntu 22.4.0"_s;
    QTest::newRow("three numbers, single quotes") << u"NAME='Fancy OS'\nVERSION_ID='3.18.4'\n"_s << u"6.6.1"_s << u"Fancy OS 3.18.4"_s;
    QTest::newRow("more than three numbers") << u"NAME=Some\nVERSION_ID=1.2.3.4\n"_s << u"6.6.1"_s << u"Some 1.2.3"_s;
    QTest::newRow("version with a suffix") << u"NAME=Fedora Linux\nVERSION_ID=40beta\n"_s << u"6.8"_s << u"Fedora Linux 40.0.0"_s;
    // Without a numeric VERSION_ID the distribution's name is dropped as well, and the kernel's
    // leading numbers stand beside Linux.
    QTest::newRow("rolling, no version") << u"NAME=\"Arch Linux\"\nID=arch\n"_s << u"6.7.4-arch1-1"_s << u"Linux 6.7.4"_s;
    QTest::newRow("version not a number") << u"NAME=Debian\nVERSION_ID=\"trixie\"\n"_s << u"6.12"_s << u"Linux 6.12.0"_s;
    QTest::newRow("no os-release at all") << QString() << u"6.1.0"_s << u"Linux 6.1.0"_s;
    QTest::newRow("nothing known") << QString() << QString() << u"Linux 0.0.0"_s;
    QTest::newRow("NAME_EXTRA is not NAME") << u"NAME_EXTRA=x\nNAME=Real\nVERSION_ID=2\n"_s << u"6.1"_s << u"Real 2.0.0"_s;
}

void TestKorvaneOSVersion::fromFacts()
{
    QFETCH(QString, osRelease);
    QFETCH(QString, kernelVersion);
    QFETCH(QString, text);
    QCOMPARE(KorvaneOSVersion::fromFacts(osRelease, u"linux"_s, kernelVersion).text(), text);
}

void TestKorvaneOSVersion::current()
{
    const QString text = KorvaneOSVersion::current().text();
    // At least one non-blank character, a blank, then exactly three dotted numbers.
    static const QRegularExpression form(u"^\\S.* \\d+\\.\\d+\\.\\d+$"_s);
    QVERIFY2(form.match(text).hasMatch(), qPrintable(text));
}

KORVANE_TEST_MAIN(TestKorvaneOSVersion)
#include "tst_KorvaneOSVersion.moc"
