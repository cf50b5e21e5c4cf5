#include "KorvaneProfileDraft.h"
#include "KorvaneTestMain.h"

using namespace Qt::StringLiterals;

class TestKorvaneProfileDraft : public QObject {
    Q_OBJECT

private slots:
    void profileName_data();
    void profileName();
    void hostname_data();
    void hostname();
};

void TestKorvaneProfileDraft::profileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("letter") << u"a"_s << true;
    QTest::newRow("digit") << u"0"_s << true;
    QTest::newRow("dash inside") << u"work-1"_s << true;
    QTest::newRow("underscore inside") << u"my_net"_s << true;
    QTest::newRow("63 characters") << QString(63, u'a') << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("leading dash") << u"-a"_s << false;
    QTest::newRow("leading underscore") << u"_a"_s << false;
    QTest::newRow("capital") << u"Work"_s << false;
    QTest::newRow("dot") << u"a.b"_s << false;
    QTest::newRow("blank inside") << u"a b"_s << false;
    QTest::newRow("64 characters") << QString(64, u'a') << false;
    QTest::newRow("accented letter") << u"caf\u00E9"_s << false;
}

void TestKorvaneProfileDraft::profileName()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(KorvaneProfileDraft::isValidProfileName(name), valid);
}

void TestKorvaneProfileDraft::hostname_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("valid");
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("mixed case with dash") << u"Mac-Mini"_s << true;
    QTest::newRow("63 characters") << QString(63, u'm') << true;
    QTest::newRow("leading dash") << u"-mac"_s << false;
    QTest::newRow("trailing dash") << u"mac-"_s << false;
    QTest::newRow("dot") << u"a.b"_s << false;
    QTest::newRow("underscore") << u"a_b"_s << false;
    QTest::newRow("64 characters") << QString(64, u'm') << false;
}

void TestKorvaneProfileDraft::hostname()
{
    QFETCH(QString, host);
    QFETCH(bool, valid);
    QCOMPARE(KorvaneProfileDraft::isValidHostname(host), valid);
}

KORVANE_TEST_MAIN(TestKorvaneProfileDraft)
#include "tst_KorvaneProfileDraft.moc"
