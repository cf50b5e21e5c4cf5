/*
 * Exercises the KorvaneText helpers for trimming, integer parsing, character counting, line and
 * list splitting, and making hidden characters of a name visible. Qt Test runs each slot once per
 * row of the table filled by the slot with the same name plus _data, so a rename has to touch
 * both. The rows sit on the edges where a plain ASCII or UTF-16 approach would give another
 * answer. The last check has no table: it walks all Unicode code points and then a list of range
 * edges.
 */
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
    void defaultIgnorableCodePoints();
};

void TestKorvaneText::trimmed_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The blank between a and b stays; trimming touches the two ends only.
    QTest::newRow("ascii blanks") << u" \t a b \r\n"_s << u"a b"_s;
    QTest::newRow("no-break space") << u"\u00A0x\u00A0"_s << u"x"_s;
    QTest::newRow("ideographic space") << u"\u3000x\u2003"_s << u"x"_s;
    // U+2028, U+2029 and U+0085 are line breaks outside ASCII; they count as blanks at the ends
    // too.
    QTest::newRow("line and paragraph separators") << u"\u2028x\u2029\u0085"_s << u"x"_s;
    // QString compares null and empty as equal, so this row does not fix which of the two comes
    // back.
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
    // The type of a column must match what the rows stream exactly, hence the qint64 casts; a bare
    // 42 would be an int and stop the test. For rows that are not valid the 0 is only a filler.
    QTest::addColumn<qint64>("expected");
    QTest::newRow("plain") << u"42"_s << true << qint64(42);
    QTest::newRow("plus") << u"+7"_s << true << qint64(7);
    QTest::newRow("minus") << u"-7"_s << true << qint64(-7);
    QTest::newRow("zeros") << u"000"_s << true << qint64(0);
    QTest::newRow("minus zero") << u"-0"_s << true << qint64(0);
    QTest::newRow("64-bit max") << u"9223372036854775807"_s << true << std::numeric_limits<qint64>::max();
    // The magnitude 9223372036854775808 is one more than the largest qint64, so a parser that
    // reads the digits as a positive number and negates at the end would overflow here.
    QTest::newRow("64-bit min") << u"-9223372036854775808"_s << true << std::numeric_limits<qint64>::min();
    QTest::newRow("past max") << u"9223372036854775808"_s << false << qint64(0);
    QTest::newRow("past min") << u"-9223372036854775809"_s << false << qint64(0);
    // Longer than the 19 digits of the 64-bit maximum but worth only 1, so a limit on the length
    // of the text cannot stand in for an overflow check.
    QTest::newRow("many leading zeros") << u"00000000000000000000000001"_s << true << qint64(1);
    QTest::newRow("empty") << QString() << false << qint64(0);
    // Parsing does not trim; a caller that accepts blanks has to remove them first.
    QTest::newRow("blank around") << u" 1"_s << false << qint64(0);
    // U+00B2 and U+0967 carry digit values in Unicode, yet both are refused, so the digit test
    // cannot rest on Unicode's digit properties.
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
    // Reading the value of an empty result is undefined, so the number is compared only where one
    // is expected.
    if (valid)
        QCOMPARE(*result, expected);
}

// The count is of characters as a reader sees them, not of UTF-16 units or code points. The joined
// family is five code points in 2+1+2+1+2 = 8 units and counts as 1; the flag is two code points
// in four units and also counts as 1.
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
    // Leading blank lines and the indent of the first line go; everything from the next line feed
    // on is dropped.
    QTest::newRow("blank lines around") << u"\n\n  first\nsecond\nthird \n"_s << u"first"_s;
    // The result is as if the whole text were trimmed first and then cut at the line feed.
    // Trimming after the cut would lose the two blanks behind a.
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
    // Empty pieces are dropped, so the tab and the doubled comma between c and d add no entry.
    QTest::newRow("mixed separators") << u"a, b\n c\t,,d"_s << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
    QTest::newRow("empty") << QString() << QStringList{};
    QTest::newRow("only separators") << u" ,, , "_s << QStringList{};
    // The result is a list, not a set: order and repeats are kept, and removing duplicates is left
    // to the caller.
    QTest::newRow("duplicates stay") << u"x,x"_s << QStringList{u"x"_s, u"x"_s};
    QTest::newRow("case kept") << u"A.Example"_s << QStringList{u"A.Example"_s};
    QTest::newRow("no-break space is trimmed, not split") << u"\u00A0a\u00A0,b"_s << QStringList{u"a"_s, u"b"_s};
    // With Windows line ends the carriage return must not stay attached to a.
    QTest::newRow("carriage return is trimmed") << u"a\r\nb"_s << QStringList{u"a"_s, u"b"_s};
}

void TestKorvaneText::splitList()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    // Inside this class the plain name finds the test slot first; the leading :: selects the free
    // function.
    QCOMPARE(::splitList(text), expected);
}

void TestKorvaneText::shownName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    const QString grinning = QString::fromUcs4(U"\U0001F600");
    // The two UTF-16 halves of U+1F600: 0x1F600 - 0x10000 = 0xF600, whose upper ten bits give
    // 0xD800 + 0x3D and lower ten bits 0xDC00 + 0x200.
    const QChar high(char16_t(0xD83D));
    const QChar low(char16_t(0xDE00));
    // What stays as it is.
    QTest::newRow("plain") << u"Home lab"_s << u"Home lab"_s;
    // Letters written from right to left are ordinary text; only the invisible characters that
    // control direction are spelled out.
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
    // The joiner is spelled out even where it would fuse two emoji into one picture, so both parts
    // show separately.
    QTest::newRow("joiner inside an emoji sequence") << u"\U0001F468\u200D\U0001F469"_s
                                                     << u"\U0001F468<U+200D>\U0001F469"_s;
    // Tags: astral, written with five digits; the block's unassigned code points too.
    QTest::newRow("tag characters") << u"lab\U000E0041\U000E007F"_s << u"lab<U+E0041><U+E007F>"_s;
    // Unassigned code points do not have the format category, so a test on the category alone
    // would let these through unseen.
    QTest::newRow("unassigned in the tag block") << u"a\U000E0000b\U000E0010"_s << u"a<U+E0000>b<U+E0010>"_s;
    // A surrogate without its other half, wherever it stands.
    QTest::newRow("lone high surrogate") << (u"a"_s + high + u"b"_s) << u"a<U+D83D>b"_s;
    QTest::newRow("lone low surrogate at the start") << (QString(low) + u"a"_s) << u"<U+DE00>a"_s;
    QTest::newRow("high surrogate at the end") << (u"a"_s + high) << u"a<U+D83D>"_s;
    QTest::newRow("halves in the wrong order") << (QString(low) + high) << u"<U+DE00><U+D83D>"_s;
    // The first high half is followed by another high half, so it stands alone and is spelled out;
    // the second one pairs with the low half and stays an emoji.
    QTest::newRow("pair after a lone half") << (QString(high) + high + low) << u"<U+D83D>"_s + grinning;
    // Default-ignorable characters that are not format characters: "work" and "work" U+3164
    // look the same.
    QTest::newRow("Hangul fillers") << u"workㅤ ᅟᅠxﾠ"_s
                                    << u"work<U+3164> <U+115F><U+1160>x<U+FFA0>"_s;
    // These are nonspacing marks by category, so they too need the table and not just the format
    // category.
    QTest::newRow("combining grapheme joiner, Khmer inherent vowels")
        << u"a͏b឴឵"_s << u"a<U+034F>b<U+17B4><U+17B5>"_s;
    QTest::newRow("unassigned default-ignorables")
        << u"a⁥b￰󠂀󠇰󠿿"_s << u"a<U+2065>b<U+FFF0><U+E0080><U+E01F0><U+E0FFF>"_s;
    // Variation selectors with nothing to modify.
    QTest::newRow("selectors after letters") << u"work️ lab︀ x󠄀"_s
                                             << u"work<U+FE0F> lab<U+FE00> x<U+E0100>"_s;
    // The first selector has no character before it and the second follows a space. The heart
    // keeps the third, and the fourth follows a selector, which is nothing to modify.
    QTest::newRow("selector at the start, after a space, after a selector")
        << u"️a ︎❤️️"_s << u"<U+FE0F>a <U+FE0E>❤️<U+FE0F>"_s;
    QTest::newRow("ideographic selector after an emoji") << u"❤󠄀"_s << u"❤<U+E0100>"_s;
    // A digit or # keeps its selector only as part of a keycap, with U+20E3 right behind it, as in
    // the keycaps row below.
    QTest::newRow("selector after a digit, no keycap") << u"lab1️ #︎"_s << u"lab1<U+FE0F> #<U+FE0E>"_s;
    QTest::newRow("Mongolian selector after a Latin letter") << u"a᠋"_s << u"a<U+180B>"_s;
    // Variation selectors after a character they apply to stay.
    QTest::newRow("emoji and text presentation")
        << u"☺️ ☺︎ ©️ ‼️ 🏳️"_s
        << u"☺️ ☺︎ ©️ ‼️ 🏳️"_s;
    QTest::newRow("keycaps") << u"1️⃣#️⃣"_s << u"1️⃣#️⃣"_s;
    QTest::newRow("ideographic variation sequences") << u"葛󠄀辻󠄁 龍︀"_s
                                                     << u"葛󠄀辻󠄁 龍︀"_s;
    // This ideograph lies outside the BMP, so the character before the selector is a surrogate
    // pair; looking back a single UTF-16 unit would find only its low half.
    QTest::newRow("ideographic sequence on an extension ideograph") << u"𠮟󠄀"_s
                                                                    << u"𠮟󠄀"_s;
    QTest::newRow("mathematical symbol variant") << u"∩︀"_s << u"∩︀"_s;
    QTest::newRow("Mongolian letter and its selector") << u"ᠠ᠋"_s << u"ᠠ᠋"_s;
    QTest::newRow("a joined emoji keeps its selector, not its joiner")
        << u"❤️‍🔥"_s << u"❤️<U+200D>🔥"_s;
}

void TestKorvaneText::shownName()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QCOMPARE(KorvaneText::shownName(name), shown);
}

// The table of default-ignorable code points against Unicode's definition: every format
// character is in it, but the white space and the format characters that are drawn; the other
// characters in it are the ones the definition adds; and it ends where the definition ends.
void TestKorvaneText::defaultIgnorableCodePoints()
{
    // These have the format category but leave a visible mark, so the loop below expects them
    // outside the table.
    const auto drawnFormatCharacter = [](char32_t c) {
        // Prepended concatenation marks, interlinear annotation, Egyptian hieroglyph format controls.
        return (c >= 0x0600 && c <= 0x0605) || c == 0x06DD || c == 0x070F || (c >= 0x0890 && c <= 0x0891)
            || c == 0x08E2 || c == 0x110BD || c == 0x110CD || (c >= 0xFFF9 && c <= 0xFFFB)
            || (c >= 0x13430 && c <= 0x1343F);
    };
    // Covers the surrogate range as well; those values have a category of their own and meet
    // neither condition.
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (QChar::category(c) == QChar::Other_Format && !drawnFormatCharacter(c))
            QVERIFY2(KorvaneText::isDefaultIgnorable(c), qPrintable(QString::number(uint(c), 16)));
        // The opposite direction: drawn format characters, white space and controls must stay out
        // of the table. The message gives the code point in hexadecimal, since the loop has no row
        // name to report.
        if (drawnFormatCharacter(c) || QChar::isSpace(c) || QChar::category(c) == QChar::Other_Control)
            QVERIFY2(!KorvaneText::isDefaultIgnorable(c), qPrintable(QString::number(uint(c), 16)));
    }
    // The loop says nothing about members that are not format characters, so these pairs pin the
    // range ends from both sides: 0x034F is in while 0x034E and 0x0350 are out, and 0xE0FFF is the
    // last one in before 0xE1000.
    const QList<std::pair<char32_t, bool>> cases{
        {0x034E, false}, {0x034F, true}, {0x0350, false},   {0x115E, false},  {0x115F, true},   {0x1160, true},
        {0x1161, false}, {0x17B3, false}, {0x17B4, true},   {0x17B5, true},   {0x17B6, false},  {0x180A, false},
        {0x180B, true},  {0x180F, true},  {0x1810, false},  {0x2065, true},   {0x3163, false},  {0x3164, true},
        {0x3165, false}, {0xFDFF, false}, {0xFE00, true},   {0xFE0F, true},   {0xFE10, false},  {0xFF9F, false},
        {0xFFA0, true},  {0xFFA1, false}, {0xFFEF, false},  {0xFFF0, true},   {0xFFF8, true},   {0xDFFFF, false},
        {0xE0000, true}, {0xE0100, true}, {0xE01EF, true},  {0xE01F0, true},  {0xE0FFF, true},  {0xE1000, false},
        {u'a', false},   {0x00A0, false}, {0x05D0, false},  {0x1F600, false}, {0x10FFFF, false},
    };
    for (const auto& [c, ignorable] : cases)
        QVERIFY2(KorvaneText::isDefaultIgnorable(c) == ignorable, qPrintable(QString::number(uint(c), 16)));
}

// The class is declared in a .cpp file, so the meta-object code that moc generates is included
// below, after the class it refers to.
KORVANE_TEST_MAIN(TestKorvaneText)
#include "tst_KorvaneText.moc"
