/*
 * Checks how the base address of the web site is chosen and how documentation links are built on
 * it. The base comes from the environment, then from an info dictionary, then from a built-in
 * address, and a candidate that does not qualify passes the choice on. The first two tests hand
 * their inputs in directly, while the last goes through the process-wide base, which is kept after
 * its first use.
 */
#include "KorvaneSiteLinks.h"
#include "KorvaneTestMain.h"

#include <QUrl>

using namespace Qt::StringLiterals;

// Lets the optional be used as a test data column. It has to stand at global scope, before the
// first use of the type in QVariant.
Q_DECLARE_METATYPE(std::optional<QString>)

class TestKorvaneSiteLinks : public QObject {
    Q_OBJECT

private slots:
    void resolveBaseURLString_data();
    void resolveBaseURLString();
    void link_data();
    void link();
    void processBaseComesFromEnvironmentOnce();
};

void TestKorvaneSiteLinks::resolveBaseURLString_data()
{
    QTest::addColumn<std::optional<QString>>("environment");
    QTest::addColumn<QVariantMap>("info");
    QTest::addColumn<QString>("expected");

    const std::optional<QString> unset;
    const QVariantMap noInfo;
    const QVariantMap info{{u"KorvaneSiteURL"_s, u" https://info.example/ "_s}};
    const QString builtIn = u"https://korvane.example"_s;

    QTest::newRow("nothing set") << unset << noInfo << builtIn;
    // Trimming must come before the slash is removed, since the newline would otherwise hide the
    // slash. The dictionary is also filled here, which shows that the environment wins.
    QTest::newRow("environment trimmed, one slash removed")
        << std::optional(u"  https://env.example/\n"_s) << info << u"https://env.example"_s;
    QTest::newRow("plain http qualifies") << std::optional(u"http://127.0.0.1:8080"_s) << info << u"http://127.0.0.1:8080"_s;
    QTest::newRow("ftp environment falls to the dictionary") << std::optional(u"ftp://env.example"_s) << info << u"https://info.example"_s;
    QTest::newRow("ftp environment, no dictionary") << std::optional(u"ftp://env.example"_s) << noInfo << builtIn;
    // A variable that is set but empty behaves like one that is not set.
    QTest::newRow("empty environment") << std::optional(QString()) << info << u"https://info.example"_s;
    QTest::newRow("prefix is case-sensitive") << std::optional(u"HTTPS://env.example"_s) << noInfo << builtIn;
    QTest::newRow("only one final slash goes") << std::optional(u"https://env.example//"_s) << noInfo << u"https://env.example/"_s;
    // QVariant could convert a QUrl to text, but the value must already be a string to count, so
    // the built-in address is expected.
    QTest::newRow("dictionary value that is not a text")
        << unset << QVariantMap{{u"KorvaneSiteURL"_s, QUrl(u"https://info.example"_s)}} << builtIn;
    QTest::newRow("blank dictionary value") << unset << QVariantMap{{u"KorvaneSiteURL"_s, u"  "_s}} << builtIn;
}

void TestKorvaneSiteLinks::resolveBaseURLString()
{
    QFETCH(std::optional<QString>, environment);
    QFETCH(QVariantMap, info);
    QFETCH(QString, expected);
    QCOMPARE(KorvaneSiteLinks::resolveBaseURLString(environment, info), expected);
}

void TestKorvaneSiteLinks::link_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    QTest::newRow("built-in") << u"https://korvane.example"_s << u"/docs/publications"_s
                              << u"https://korvane.example/docs/publications"_s;
    QTest::newRow("fragment") << u"https://korvane.example"_s << u"/docs/configuration#router"_s
                              << u"https://korvane.example/docs/configuration#router"_s;
    // The path is appended to the base and not resolved against it; URL resolution would drop
    // "/site" because the path starts with a slash.
    QTest::newRow("base with a path") << u"http://127.0.0.1:8080/site"_s << u"/docs/publications"_s
                                      << u"http://127.0.0.1:8080/site/docs/publications"_s;
    QTest::newRow("double slash stays") << u"https://env.example/"_s << u"/docs/publications"_s
                                        << u"https://env.example//docs/publications"_s;
    // Overrides that cannot carry a path fall back to the built-in site.
    QTest::newRow("blank inside the host") << u"https://env example"_s << u"/docs/publications"_s
                                           << u"https://korvane.example/docs/publications"_s;
    QTest::newRow("no scheme separator") << u"httpish"_s << u"/docs/publications"_s
                                         << u"https://korvane.example/docs/publications"_s;
    QTest::newRow("no host") << u"http:"_s << u"/docs/publications"_s
                             << u"https://korvane.example/docs/publications"_s;
}

void TestKorvaneSiteLinks::link()
{
    QFETCH(QString, base);
    QFETCH(QString, path);
    QFETCH(QString, expected);
    const QUrl url = KorvaneSiteLinks::link(base, path);
    QVERIFY(url.isValid());
    QCOMPARE(url.toString(), expected);
}

void TestKorvaneSiteLinks::processBaseComesFromEnvironmentOnce()
{
    // Must be set before anything in this process asks for baseURLString(), because the first
    // result is kept. A test that ran earlier and used the process base would make these checks
    // fail.
    qputenv("KORVANE_SITE_URL", " https://docs.test.example/ ");
    QCOMPARE(KorvaneSiteLinks::baseURLString(), u"https://docs.test.example"_s);
    QCOMPARE(KorvaneSiteLinks::localListenersDocumentation(), QUrl(u"https://docs.test.example/docs/configuration#router"_s));
    QCOMPARE(KorvaneSiteLinks::profileDefaultsDocumentation(), QUrl(u"https://docs.test.example/docs/configuration#profiles"_s));
    QCOMPARE(KorvaneSiteLinks::publicationsDocumentation(), QUrl(u"https://docs.test.example/docs/publications"_s));
    QCOMPARE(KorvaneSiteLinks::link(u"/about"), QUrl(u"https://docs.test.example/about"_s));

    // Worked out once per process: a later change of the environment is not picked up.
    qputenv("KORVANE_SITE_URL", "https://other.example");
    QCOMPARE(KorvaneSiteLinks::baseURLString(), u"https://docs.test.example"_s);
    qunsetenv("KORVANE_SITE_URL");
}

KORVANE_TEST_MAIN(TestKorvaneSiteLinks)
#include "tst_KorvaneSiteLinks.moc"
