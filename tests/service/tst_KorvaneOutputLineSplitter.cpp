/*
 * Feeds byte reads to the splitter and compares the text lines that come out. Each feed() returns
 * the lines completed so far and finish() hands over what is still pending, so a test has to add
 * up both. The rows cover line breaks, trimming, characters cut between reads and invalid UTF-8.
 * Two further tests try every pair of cuts in one stream and a line that outgrows the pending
 * limit.
 */
#include "KorvaneOutputLineSplitter.h"
#include "KorvaneTestMain.h"

using namespace Qt::StringLiterals;

class TestKorvaneOutputLineSplitter : public QObject {
    Q_OBJECT

private slots:
    void reads_data();
    void reads();
    void everyCutOfAStreamGivesTheSameLines();
    void longLineWithoutBreakIsDeliveredInPieces();
};

using Reads = QList<QByteArray>;

// Each row feeds the reads in order, then ends the stream; `lines` is everything delivered.
void TestKorvaneOutputLineSplitter::reads_data()
{
    QTest::addColumn<Reads>("reads");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("carriage return, blank lines and blanks")
        << Reads{"a\r\nb\n\n  c  "} << QStringList{u"a"_s, u"b"_s, u"c"_s};
    QTest::newRow("only blanks") << Reads{"     "} << QStringList{};
    QTest::newRow("empty read") << Reads{""} << QStringList{};
    // The literals are broken up because a hex escape takes in all hex digits that follow: "\x856"
    // would be one escape, not a byte and the digit 6.
    QTest::newRow("every line break")
        << Reads{"1\n2\v3\f4\r5\xC2\x85" "6\xE2\x80\xA8" "7\xE2\x80\xA9" "8"}
        << QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s, u"8"_s};
    QTest::newRow("unicode blanks trimmed") << Reads{"\xC2\xA0 x\t\xE2\x80\x83\n"} << QStringList{u"x"_s};
    QTest::newRow("inner blanks kept") << Reads{"  a  b  \n"} << QStringList{u"a  b"_s};

    QTest::newRow("line split across reads") << Reads{"hello ", "world\n"} << QStringList{u"hello world"_s};
    QTest::newRow("line split three ways") << Reads{"ab", "", "cd", "ef\nnext"} << QStringList{u"abcdef"_s, u"next"_s};
    QTest::newRow("break at the start of a read") << Reads{"one", "\ntwo"} << QStringList{u"one"_s, u"two"_s};
    QTest::newRow("CR and LF in separate reads") << Reads{"one\r", "\ntwo"} << QStringList{u"one"_s, u"two"_s};
    QTest::newRow("two-byte sequence split") << Reads{"caf\xC3", "\xA9\n"} << QStringList{u"café"_s};
    QTest::newRow("four-byte sequence split in three")
        << Reads{"\xF0\x9F", "\x98", "\x80 smile\n"} << QStringList{u"\U0001F600 smile"_s};
    QTest::newRow("split line break character")
        << Reads{"a\xE2\x80", "\xA8" "b"} << QStringList{u"a"_s, u"b"_s};
    QTest::newRow("unfinished line delivered at the end") << Reads{"last words"} << QStringList{u"last words"_s};

    // Validity is judged per read: one bad byte also costs the good line "also gone" in the same
    // read, while the reads around it survive.
    QTest::newRow("invalid read dropped whole")
        << Reads{"good\n", "\xFFgone\nalso gone\n", "fine\n"} << QStringList{u"good"_s, u"fine"_s};
    // The pending "start " is closed and delivered when the bad read arrives; otherwise it would
    // run on into "end".
    QTest::newRow("line before an invalid read is not joined past it")
        << Reads{"start ", "\xC3\x28 bad\n", "end\n"} << QStringList{u"start"_s, u"end"_s};
    QTest::newRow("overlong encoding") << Reads{"\xC0\xAF\n"} << QStringList{};
    QTest::newRow("encoded surrogate") << Reads{"\xED\xA0\x80\n"} << QStringList{};
    // The first read is accepted because its two last bytes could still be completed. The y does
    // not continue them, so the second read is the one dropped, and x is delivered alone.
    QTest::newRow("sequence that does not continue")
        << Reads{"x\xE2\x82", "y\n", "z\n"} << QStringList{u"x"_s, u"z"_s};
    QTest::newRow("sequence cut off by the end") << Reads{"ok\n\xE2\x82"} << QStringList{u"ok"_s};
    // The explicit length is needed, since QByteArray would otherwise stop at the nul and hold
    // just "a".
    QTest::newRow("nul byte is text") << Reads{QByteArray("a\0b\n", 4)} << QStringList{u"a\u0000b"_s};
}

void TestKorvaneOutputLineSplitter::reads()
{
    QFETCH(Reads, reads);
    QFETCH(QStringList, lines);

    KorvaneOutputLineSplitter splitter;
    QStringList delivered;
    for (const QByteArray& read : reads)
        delivered += splitter.feed(read);
    delivered += splitter.finish();
    QCOMPARE(delivered, lines);
}

// However the pipe cuts a valid stream, the lines are those of the whole stream in one read.
void TestKorvaneOutputLineSplitter::everyCutOfAStreamGivesTheSameLines()
{
    const QByteArray stream = "Grüße\r\n  profile \xE2\x80\x9Cwork\xE2\x80\x9D ready \xF0\x9F\x9A\x80\n\nend\xE2\x80\xA9tail";
    const QStringList expected {u"Grüße"_s, u"profile \u201Cwork\u201D ready \U0001F680"_s, u"end"_s, u"tail"_s};
    // Both cuts run from 0 to the full size, with second never before first. This includes empty
    // reads and cuts inside multi-byte characters and between CR and LF.
    for (qsizetype first = 0; first <= stream.size(); ++first) {
        for (qsizetype second = first; second <= stream.size(); ++second) {
            KorvaneOutputLineSplitter splitter;
            QStringList delivered = splitter.feed(stream.first(first));
            delivered += splitter.feed(stream.sliced(first, second - first));
            delivered += splitter.feed(stream.sliced(second));
            delivered += splitter.finish();
            QVERIFY2(delivered == expected, qPrintable(u"cut at %1 and %2: %3"_s.arg(first).arg(second).arg(delivered.join(u'|'))));
        }
    }
}

void TestKorvaneOutputLineSplitter::longLineWithoutBreakIsDeliveredInPieces()
{
    KorvaneOutputLineSplitter splitter;
    const QByteArray piece(4096, 'x');
    QStringList delivered;
    qsizetype fed = 0;
    // Stops with the first piece that takes the total over the limit. With a limit of 8192, for
    // example, three pieces would go in and one line of 12288 characters would come out.
    while (fed <= KorvaneOutputLineSplitter::maximumPendingLength) {
        delivered += splitter.feed(piece);
        fed += piece.size();
    }
    QCOMPARE(delivered.size(), 1);
    QCOMPARE(delivered.first().size(), fed);
    // The oversized line was handed over whole, so nothing may be left to deliver a second time.
    QVERIFY(splitter.finish().isEmpty());
}

KORVANE_TEST_MAIN(TestKorvaneOutputLineSplitter)
#include "tst_KorvaneOutputLineSplitter.moc"
