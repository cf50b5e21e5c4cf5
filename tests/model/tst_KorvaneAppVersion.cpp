/*
 * Checks how raw build facts become the version details the application shows. The main test feeds
 * dictionaries to fromInfoDictionary() and compares all six resulting fields at once, so a row
 * also notices a fact that lands in the wrong field. Unusable facts fall back to "dev" for the
 * version and "unknown" for the rest. The second test takes the facts compiled into this build and
 * checks that they already have the form the first test asks for.
 */
#include "KorvaneAppVersion.h"
#include "KorvaneBundleInfo.h"
#include "KorvaneTestMain.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// Forty lower-case hexadecimal digits, the length of a full SHA-1 commit id. Its first 12 digits
// are the build id expected when no usable one is given.
const QString hex40 = u"0123456789abcdef0123456789abcdef01234567"_s;

// Puts the fields into a list, so one comparison covers them all and a failure names the index
// that differs. The order must stay the same as in expect().
QStringList fields(const KorvaneAppVersion& v)
{
    return {v.version, v.buildNumber, v.buildID, v.buildCommit, v.buildDate, v.buildChannel};
}

// The arguments are ordered by how often rows need them, not as in the result: buildNumber comes
// fourth here but second in the list. What a row leaves out is expected to be "unknown".
QStringList expect(const QString& version, const QString& buildID, const QString& commit,
                   const QString& buildNumber = u"unknown"_s, const QString& date = u"unknown"_s,
                   const QString& channel = u"unknown"_s)
{
    return {version, buildNumber, buildID, commit, date, channel};
}

} // namespace

class TestKorvaneAppVersion : public QObject {
    Q_OBJECT

private slots:
    void fromInfoDictionary_data();
    void fromInfoDictionary();
    void compiledFacts();
};

void TestKorvaneAppVersion::fromInfoDictionary_data()
{
    QTest::addColumn<QVariantMap>("info");
    QTest::addColumn<QStringList>("expected");

    const QString unknown = u"unknown"_s;
    const QString dev = u"dev"_s;

    QTest::newRow("empty dictionary") << QVariantMap() << expect(dev, unknown, unknown);
    // Blanks and line ends around a text are removed. There is no build id in this row, so the
    // expected one is cut from the commit.
    QTest::newRow("all facts, trimmed")
        << QVariantMap{{u"CFBundleShortVersionString"_s, u" 1.4.2\n"_s},
                       {u"CFBundleVersion"_s, u"\t311 "_s},
                       {u"KorvaneBuildCommit"_s, hex40},
                       {u"KorvaneBuildDate"_s, u"  2026-03-01T10:00:00Z\n"_s},
                       {u"KorvaneBuildChannel"_s, u" beta "_s}}
        << expect(u"1.4.2"_s, hex40.left(12), hex40, u"311"_s, u"2026-03-01T10:00:00Z"_s, u"beta"_s);

    // Texts only: anything else counts as missing.
    QTest::newRow("version is a number") << QVariantMap{{u"CFBundleShortVersionString"_s, 5}} << expect(dev, unknown, unknown);
    // The no-break space counts as blank too, so nothing is left after trimming and the version
    // falls back to "dev".
    QTest::newRow("version is blank") << QVariantMap{{u"CFBundleShortVersionString"_s, u" \n\u00A0"_s}} << expect(dev, unknown, unknown);
    // A QVariant would readily turn these bytes into the text "1.0". The type decides, not whether
    // a conversion would work; the list, URL and bool rows below rest on the same rule.
    QTest::newRow("version is bytes") << QVariantMap{{u"CFBundleShortVersionString"_s, QByteArray("1.0")}} << expect(dev, unknown, unknown);
    QTest::newRow("version is null") << QVariantMap{{u"CFBundleShortVersionString"_s, QVariant()}} << expect(dev, unknown, unknown);
    QTest::newRow("build number is a list") << QVariantMap{{u"CFBundleVersion"_s, QStringList{u"1"_s}}} << expect(dev, unknown, unknown);
    QTest::newRow("commit is a URL") << QVariantMap{{u"KorvaneBuildCommit"_s, QUrl(u"https://x"_s)}} << expect(dev, unknown, unknown);
    QTest::newRow("date is a bool") << QVariantMap{{u"KorvaneBuildDate"_s, true}} << expect(dev, unknown, unknown);

    // Commits.
    QTest::newRow("upper-case commit") << QVariantMap{{u"KorvaneBuildCommit"_s, hex40.toUpper()}}
                                       << expect(dev, hex40.left(12), hex40);
    // The commit and its mark are both put in lower case, and the mark is carried over to the
    // build id: 12 digits followed by "-dirty".
    QTest::newRow("dirty commit in capitals") << QVariantMap{{u"KorvaneBuildCommit"_s, hex40.toUpper() + u"-DIRTY"_s}}
                                              << expect(dev, hex40.left(12) + u"-dirty"_s, hex40 + u"-dirty"_s);
    QTest::newRow("commit of 6 digits") << QVariantMap{{u"KorvaneBuildCommit"_s, u"abcdef"_s}} << expect(dev, unknown, unknown);
    QTest::newRow("commit with a g") << QVariantMap{{u"KorvaneBuildCommit"_s, hex40.left(39) + u"g"_s}} << expect(dev, unknown, unknown);
    // Seven digits are the fewest a commit may have, but a build id needs 12. The commit is kept
    // while the build id stays "unknown" instead of being a shorter one.
    QTest::newRow("commit of 7 digits") << QVariantMap{{u"KorvaneBuildCommit"_s, u"abcdef0"_s}} << expect(dev, unknown, u"abcdef0"_s);
    QTest::newRow("commit of 11 digits, dirty") << QVariantMap{{u"KorvaneBuildCommit"_s, u"abcdef01234-dirty"_s}}
                                                << expect(dev, unknown, u"abcdef01234-dirty"_s);
    QTest::newRow("commit of 12 digits") << QVariantMap{{u"KorvaneBuildCommit"_s, u"abcdef012345"_s}}
                                         << expect(dev, u"abcdef012345"_s, u"abcdef012345"_s);
    const QString hex64 = QString(64, u'a');
    // The limit of 64 applies to the digits, not the whole text: 64 digits and the 6 characters of
    // "-dirty" make 70 and still pass.
    QTest::newRow("commit of 64 digits, dirty (70 characters)") << QVariantMap{{u"KorvaneBuildCommit"_s, hex64 + u"-dirty"_s}}
                                                                << expect(dev, hex64.left(12) + u"-dirty"_s, hex64 + u"-dirty"_s);
    QTest::newRow("commit of 65 digits") << QVariantMap{{u"KorvaneBuildCommit"_s, hex64 + u"a"_s}} << expect(dev, unknown, unknown);
    QTest::newRow("commit of 65 digits, dirty (71 characters)") << QVariantMap{{u"KorvaneBuildCommit"_s, hex64 + u"a-dirty"_s}}
                                                                << expect(dev, unknown, unknown);
    QTest::newRow("only the dirty mark") << QVariantMap{{u"KorvaneBuildCommit"_s, u"-dirty"_s}} << expect(dev, unknown, unknown);
    // Seven characters, so the length would do. They are Unicode digits but not 0 to 9, and a test
    // for digits in general would let them through.
    QTest::newRow("full-width digits") << QVariantMap{{u"KorvaneBuildCommit"_s, u"\uFF10\uFF11\uFF12\uFF13\uFF14\uFF15\uFF16"_s}}
                                       << expect(dev, unknown, unknown);
    QTest::newRow("commit with inner blank") << QVariantMap{{u"KorvaneBuildCommit"_s, u"abcdef0 123456"_s}} << expect(dev, unknown, unknown);

    // Build ids.
    QTest::newRow("own build id wins") << QVariantMap{{u"KorvaneBuildCommit"_s, hex40}, {u"KorvaneBuildID"_s, u"FFFFFFFFFFFF"_s}}
                                       << expect(dev, u"ffffffffffff"_s, hex40);
    // Trimmed, put in lower case and accepted without a commit, which stays "unknown": the build
    // id is not used to fill it in.
    QTest::newRow("dirty build id") << QVariantMap{{u"KorvaneBuildID"_s, u" aaaaaaaaaaaa-Dirty "_s}}
                                    << expect(dev, u"aaaaaaaaaaaa-dirty"_s, unknown);
    // A build id must have exactly 12 digits. One that does not is not cut to fit; the id is taken
    // from the commit instead, and without a commit it is "unknown", as in the next row.
    QTest::newRow("build id of 13 digits is ignored") << QVariantMap{{u"KorvaneBuildCommit"_s, hex40}, {u"KorvaneBuildID"_s, u"fffffffffffff"_s}}
                                                      << expect(dev, hex40.left(12), hex40);
    QTest::newRow("build id of 11 digits is ignored") << QVariantMap{{u"KorvaneBuildID"_s, u"fffffffffff"_s}} << expect(dev, unknown, unknown);
    QTest::newRow("build id that is not hexadecimal") << QVariantMap{{u"KorvaneBuildCommit"_s, hex40}, {u"KorvaneBuildID"_s, u"ffffffffffxx"_s}}
                                                      << expect(dev, hex40.left(12), hex40);
    // As a text these 12 digits would be a valid build id, so the row fails on the type alone.
    QTest::newRow("build id that is a number") << QVariantMap{{u"KorvaneBuildID"_s, 123456789012LL}} << expect(dev, unknown, unknown);

    // Bounded texts count characters, not bytes or UTF-16 units, and are never cut.
    QTest::newRow("date of 64 characters") << QVariantMap{{u"KorvaneBuildDate"_s, QString(64, u'd')}}
                                           << expect(dev, unknown, unknown, unknown, QString(64, u'd'));
    // One character over the limit of 64 drops the whole date, since a shortened one could pass
    // for a real value.
    QTest::newRow("date of 65 characters") << QVariantMap{{u"KorvaneBuildDate"_s, QString(65, u'd')}} << expect(dev, unknown, unknown);
    // Each letter is an e with a combining accent: 64 characters, but 128 UTF-16 units and 192
    // bytes in UTF-8. Counting either of those would wrongly reject the text.
    QString accented;
    for (int i = 0; i < 64; ++i)
        accented += u"e\u0301"_s;
    QTest::newRow("date of 64 accented characters") << QVariantMap{{u"KorvaneBuildDate"_s, accented}}
                                                    << expect(dev, unknown, unknown, unknown, accented);
    // The channel has its own limit of 32 characters, half that of the date.
    QTest::newRow("channel of 32 characters") << QVariantMap{{u"KorvaneBuildChannel"_s, QString(32, u'c')}}
                                              << expect(dev, unknown, unknown, unknown, unknown, QString(32, u'c'));
    QTest::newRow("channel of 33 characters") << QVariantMap{{u"KorvaneBuildChannel"_s, QString(33, u'c')}} << expect(dev, unknown, unknown);
}

void TestKorvaneAppVersion::fromInfoDictionary()
{
    QFETCH(QVariantMap, info);
    QFETCH(QStringList, expected);
    QCOMPARE(fields(KorvaneAppVersion::fromInfoDictionary(info)), expected);
}

void TestKorvaneAppVersion::compiledFacts()
{
    const QVariantMap facts = KorvaneBundleInfo::dictionary();
    for (auto it = facts.cbegin(); it != facts.cend(); ++it) {
        // fromInfoDictionary() treats anything but a text as absent, so a fact of another type
        // would vanish without notice. The key is printed to show which one it was.
        QVERIFY2(it->typeId() == QMetaType::QString, qPrintable(it.key()));
        QVERIFY2(!it->toString().isEmpty(), qPrintable(it.key()));
    }
    // The macro has to be a string literal, as QStringLiteral takes nothing else. Comparing here
    // and again on current() tells a wrong fact from a wrong reading of it.
    QCOMPARE(facts.value(u"CFBundleShortVersionString"_s).toString(), QStringLiteral(KORVANE_TEST_PROJECT_VERSION));

    const KorvaneAppVersion current = KorvaneAppVersion::current();
    QCOMPARE(current.version, QStringLiteral(KORVANE_TEST_PROJECT_VERSION));
    for (const QString& field : fields(current))
        QVERIFY(!field.isEmpty());
    // Built from a checkout, the commit is the one git reported; elsewhere it is "unknown".
    const QString commit = current.buildCommit;
    // canonicalCommit() must leave the commit unchanged, which shows that it is already in lower
    // case and of valid length. The fallback "unknown" is let through by the first half.
    QVERIFY2(commit == u"unknown"_s || KorvaneAppVersion::canonicalCommit(commit) == commit, qPrintable(commit));
}

KORVANE_TEST_MAIN(TestKorvaneAppVersion)
#include "tst_KorvaneAppVersion.moc"
