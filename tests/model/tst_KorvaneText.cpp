#include "KorvaneText.h"
#include "KorvaneTestMain.h"

using namespace Qt::StringLiterals;

class TestKorvaneText : public QObject {
    Q_OBJECT

private slots:
    void trimmed_data();
    void trimmed();
    void parseInteger_data();
    void parseInteger();
    void characterCount_data();
    void characterCount();
    void firstLine_data();
    void firstLine();
    void splitList_data();
    void splitList();
    void shownName_data();
    void shownName();
};

void TestKorvaneText::trimmed_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ascii blanks") << u" \t a b \r\n"_s << u"a b"_s;
    QTest::newRow("no-break space") << u"\u00A0x\u00A0"_s << u"x"_s;
    QTest::newRow("ideographic space") << u"\u3000x\u2003"_s << u"x"_s;
    QTest::newRow("line and paragraph separators") << u"\u2028x\u2029\u0085"_s << u"x"_s;
    QTest::newRow("only blanks") << u" \n "_s << QString();
}

void TestKorvaneText::trimmed()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(KorvaneText::trimmed(text), expected);
}

void TestKorvaneText::parseInteger_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("plain") << u"42"_s << true << qint64(42);
    QTest::newRow("plus") << u"+7"_s << true << qint64(7);
    QTest::newRow("minus") << u"-7"_s << true << qint64(-7);
    QTest::newRow("zeros") << u"000"_s << true << qint64(0);
    QTest::newRow("minus zero") << u"-0"_s << true << qint64(0);
    QTest::newRow("64-bit max") << u"9223372036854775807"_s << true << std::numeric_limits<qint64>::max();
    QTest::newRow("64-bit min") << u"-9223372036854775808"_s << true << std::numeric_limits<qint64>::min();
    QTest::newRow("past max") << u"9223372036854775808"_s << false << qint64(0);
    QTest::newRow("past min") << u"-9223372036854775809"_s << false << qint64(0);
    QTest::newRow("many leading zeros") << u"00000000000000000000000001"_s << true << qint64(1);
    QTest::newRow("empty") << QString() << false << qint64(0);
    QTest::newRow("blank around") << u" 1"_s << false << qint64(0);
    QTest::newRow("superscript") << u"\u00B2"_s << false << qint64(0);
    QTest::newRow("devanagari") << u"\u0967"_s << false << qint64(0);
}

void TestKorvaneText::parseInteger()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(qint64, expected);
    const auto result = KorvaneText::parseInteger(text);
    QCOMPARE(result.has_value(), valid);
    if (valid)
        QCOMPARE(*result, expected);
}

void TestKorvaneText::characterCount_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("expected");
    QTest::newRow("empty") << QString() << qsizetype(0);
    QTest::newRow("ascii") << u"abc"_s << qsizetype(3);
    QTest::newRow("combining accent") << u"e\u0301"_s << qsizetype(1);
    QTest::newRow("emoji outside the BMP") << u"\U0001F600x"_s << qsizetype(2);
    QTest::newRow("flag") << u"\U0001F1E9\U0001F1EA"_s << qsizetype(1);
    QTest::newRow("joined family") << u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s << qsizetype(1);
    QTest::newRow("crlf") << u"\r\n"_s << qsizetype(1);
}

void TestKorvaneText::characterCount()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, expected);
    QCOMPARE(KorvaneText::characterCount(text), expected);
}

void TestKorvaneText::firstLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one line") << u"x"_s << u"x"_s;
    QTest::newRow("blank lines around") << u"\n\n  first\nsecond\nthird \n"_s << u"first"_s;
    QTest::newRow("trailing blanks of the first line stay") << u"a  \nb"_s << u"a  "_s;
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("blank") << u" \n\t"_s << QString();
}

void TestKorvaneText::firstLine()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(KorvaneText::firstLine(text), expected);
}

void TestKorvaneText::splitList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("mixed separators") << u"a, b\n c\t,,d"_s << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
    QTest::newRow("empty") << QString() << QStringList{};
    QTest::newRow("only separators") << u" ,, , "_s << QStringList{};
    QTest::newRow("duplicates stay") << u"x,x"_s << QStringList{u"x"_s, u"x"_s};
    QTest::newRow("case kept") << u"A.Example"_s << QStringList{u"A.Example"_s};
    QTest::newRow("no-break space is trimmed, not split") << u"\u00A0a\u00A0,b"_s << QStringList{u"a"_s, u"b"_s};
    QTest::newRow("carriage return is trimmed") << u"a\r\nb"_s << QStringList{u"a"_s, u"b"_s};
}

void TestKorvaneText::splitList()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QCOMPARE(::splitList(text), expected);
}

void TestKorvaneText::shownName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    const QString grinning = QString::fromUcs4(U"\U0001F600");
    const QChar high(char16_t(0xD83D));
    const QChar low(char16_t(0xDE00));
    // What stays as it is.
    QTest::newRow("plain") << u"Home lab"_s << u"Home lab"_s;
    QTest::newRow("Hebrew letters") << u"\u05D0\u05D1 lab"_s << u"\u05D0\u05D1 lab"_s;
    QTest::newRow("emoji, a surrogate pair") << u"lab "_s + grinning << u"lab "_s + grinning;
    QTest::newRow("combining mark, variation selector, skin tone")
        << u"e\u0301 \u2764\uFE0F \U0001F44B\U0001F3FD"_s << u"e\u0301 \u2764\uFE0F \U0001F44B\U0001F3FD"_s;
    QTest::newRow("no-break space") << u"a\u00A0b"_s << u"a\u00A0b"_s;
    // Controls and direction controls, as before.
    QTest::newRow("override and bell") << u"a\u202Eb\u0007"_s << u"a<U+202E>b<U+0007>"_s;
    QTest::newRow("line feed and tab") << u"a\nb\tc"_s << u"a<U+000A>b<U+0009>c"_s;
    // Separators that break the line.
    QTest::newRow("line and paragraph separators") << u"Home\u2028lab\u2029"_s << u"Home<U+2028>lab<U+2029>"_s;
    // Format characters a font draws as nothing.
    QTest::newRow("zero-width space and joiners") << u"Home\u200B lab\u200C\u200D"_s
                                                  << u"Home<U+200B> lab<U+200C><U+200D>"_s;
    QTest::newRow("word joiner, byte order mark, soft hyphen")
        << u"\uFEFFa\u2060b\u00ADc"_s << u"<U+FEFF>a<U+2060>b<U+00AD>c"_s;
    QTest::newRow("joiner inside an emoji sequence") << u"\U0001F468\u200D\U0001F469"_s
                                                     << u"\U0001F468<U+200D>\U0001F469"_s;
    // Tags: astral, written with five digits; the block's unassigned code points too.
    QTest::newRow("tag characters") << u"lab\U000E0041\U000E007F"_s << u"lab<U+E0041><U+E007F>"_s;
    QTest::newRow("unassigned in the tag block") << u"a\U000E0000b\U000E0010"_s << u"a<U+E0000>b<U+E0010>"_s;
    // A surrogate without its other half, wherever it stands.
    QTest::newRow("lone high surrogate") << (u"a"_s + high + u"b"_s) << u"a<U+D83D>b"_s;
    QTest::newRow("lone low surrogate at the start") << (QString(low) + u"a"_s) << u"<U+DE00>a"_s;
    QTest::newRow("high surrogate at the end") << (u"a"_s + high) << u"a<U+D83D>"_s;
    QTest::newRow("halves in the wrong order") << (QString(low) + high) << u"<U+DE00><U+D83D>"_s;
    QTest::newRow("pair after a lone half") << (QString(high) + high + low) << u"<U+D83D>"_s + grinning;
}

void TestKorvaneText::shownName()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QCOMPARE(KorvaneText::shownName(name), shown);
}

KORVANE_TEST_MAIN(TestKorvaneText)
#include "tst_KorvaneText.moc"
