/*
 * Compares whole path strings against expected percent-encoded text. Each _data slot fills a
 * table, and Qt Test runs the slot of the same base name once per row, which fetches the columns
 * by name. Encoding depends on where the text lands: an item name has to remain one path segment,
 * so its slash is encoded, while a diagnose target is a query value, where a slash may stay.
 */
#include "KorvaneAPIPaths.h"
#include "KorvaneTestMain.h"

using namespace Qt::StringLiterals;

class TestKorvaneAPIPaths : public QObject {
    Q_OBJECT

private slots:
    void itemPaths_data();
    void itemPaths();
    void namesThatAddressNoItem();
    void diagnoseTargets_data();
    void diagnoseTargets();
};

void TestKorvaneAPIPaths::itemPaths_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::newRow("valid name unchanged") << u"db-1_x"_s << u"/api/tunnels/db-1_x"_s;
    QTest::newRow("sub-delimiters and colon stay") << u"a!$&'()*+,;=:@~."_s << u"/api/tunnels/a!$&'()*+,;=:@~."_s;
    QTest::newRow("slash encoded") << u"a/b"_s << u"/api/tunnels/a%2Fb"_s;
    // The dots stay literal; encoding the slash is enough, because "..%2Fx" is one segment rather
    // than a step up.
    QTest::newRow("climbing stays one segment") << u"../x"_s << u"/api/tunnels/..%2Fx"_s;
    QTest::newRow("query and fragment") << u"a?b#c"_s << u"/api/tunnels/a%3Fb%23c"_s;
    QTest::newRow("percent and blank") << u"50% off"_s << u"/api/tunnels/50%25%20off"_s;
    QTest::newRow("non-ASCII as UTF-8") << u"caf\u00E9"_s << u"/api/tunnels/caf%C3%A9"_s;
}

void TestKorvaneAPIPaths::itemPaths()
{
    QFETCH(QString, name);
    QFETCH(QString, path);
    QCOMPARE(KorvaneAPIPaths::itemPath(KorvaneAPIPaths::tunnels, name), std::optional<QString>(path));
    // The suffix is appended after encoding, so its slash stays a separator: "a/b" gives
    // "/api/tunnels/a%2Fb/secret".
    QCOMPARE(KorvaneAPIPaths::actionPath(KorvaneAPIPaths::tunnels, name, u"/secret"), std::optional<QString>(path + u"/secret"_s));
}

void TestKorvaneAPIPaths::namesThatAddressNoItem()
{
    // An empty name would address the collection itself, and "." and ".." are segments that URL
    // resolution removes. Three dots, checked below, are an ordinary name.
    for (const QString& name : {QString(), u"."_s, u".."_s}) {
        QVERIFY(!KorvaneAPIPaths::itemPath(KorvaneAPIPaths::profiles, name));
        QVERIFY(!KorvaneAPIPaths::actionPath(KorvaneAPIPaths::profiles, name, u"/login"));
    }
    QVERIFY(KorvaneAPIPaths::itemPath(KorvaneAPIPaths::profiles, u"..."_s));
}

void TestKorvaneAPIPaths::diagnoseTargets_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("path");
    const QString tail = u"&netcheck=true&ping_count=3"_s;
    QTest::newRow("host name") << u"db.example.ts.net"_s << u"/api/reports/path?target=db.example.ts.net"_s + tail;
    QTest::newRow("URL keeps : / @") << u"https://user@host:8443/a/b"_s << u"/api/reports/path?target=https://user@host:8443/a/b"_s + tail;
    QTest::newRow("blank") << u"my host"_s << u"/api/reports/path?target=my%20host"_s + tail;
    // Here & becomes %26 and = becomes %3D, so "netcheck=false" stays inside the target value and
    // cannot compete with the real netcheck parameter in the tail.
    QTest::newRow("& = + ? cannot add parameters") << u"h?a=1&netcheck=false+x"_s
                                                   << u"/api/reports/path?target=h%3Fa%3D1%26netcheck%3Dfalse%2Bx"_s + tail;
    QTest::newRow("fragment, percent, semicolon") << u"h#f%;"_s << u"/api/reports/path?target=h%23f%25%3B"_s + tail;
    QTest::newRow("non-ASCII") << u"\u00FC.example"_s << u"/api/reports/path?target=%C3%BC.example"_s + tail;
    // Unlike an empty item name, an empty target still yields a path, with an empty value.
    QTest::newRow("empty") << QString() << u"/api/reports/path?target="_s + tail;
}

void TestKorvaneAPIPaths::diagnoseTargets()
{
    QFETCH(QString, target);
    QFETCH(QString, path);
    QCOMPARE(KorvaneAPIPaths::diagnosePath(target), path);
}

KORVANE_TEST_MAIN(TestKorvaneAPIPaths)
#include "tst_KorvaneAPIPaths.moc"
