/*
 * Checks how a line of key=value text becomes a KorvaneRuntimeLogMetadata, and how one value is
 * looked up by its key. The tests come in pairs: a _data function fills a table, and Qt Test runs
 * the function of the same name once per row, where QFETCH reads the columns by name. The rows
 * double as the parsing rules, since an expected struct sets just the fields that its line should
 * yield and leaves the others at their defaults. No parser object is made, so nothing carries over
 * from one row to the next.
 */
#include "KorvaneRuntimeLogMetadataParser.h"
#include "KorvaneTestMain.h"

using namespace Qt::StringLiterals;

// Lets Qt's meta-type system hold the struct, which is how addColumn and QFETCH store a typed
// column and hand it back.
Q_DECLARE_METATYPE(KorvaneRuntimeLogMetadata)

class TestKorvaneRuntimeLogMetadataParser : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void fieldValues_data();
    void fieldValues();
};

void TestKorvaneRuntimeLogMetadataParser::parse_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<KorvaneRuntimeLogMetadata>("expected");

    // The line below gives these fields in reverse order and mixes the spellings: WARN becomes
    // warn, False becomes false, +2 becomes 2 and the quoted "503" becomes the number 503.
    KorvaneRuntimeLogMetadata all;
    all.sessionID = u"s-1"_s;
    all.correlationID = u"c-2"_s;
    all.requestID = u"r-3"_s;
    all.componentInstanceID = u"i-4"_s;
    all.configGenerationID = u"g-5"_s;
    all.attempt = 2;
    all.eventCode = u"tunnel_started"_s;
    all.level = u"warn"_s;
    all.component = u"router"_s;
    all.operation = u"save tunnel"_s;
    all.outcome = u"ok"_s;
    all.failureStage = u"dial"_s;
    all.retryable = false;
    all.httpStatus = 503;
    all.durationMS = -12;
    QTest::newRow("every field, any order")
        << u"duration_ms=-12 http_status=\"503\" retryable=False failure_stage=dial outcome=ok operation=\"save tunnel\" "
           "component=router level=WARN event_code=tunnel_started attempt=+2 config_generation=g-5 "
           "component_instance_id=i-4 request_id=r-3 correlation_id=c-2 session_id=s-1"_s
        << all;

    KorvaneRuntimeLogMetadata routerWarn;
    routerWarn.component = u"router"_s;
    routerWarn.level = u"warn"_s;
    QTest::newRow("component and level") << u"component=router level=WARN"_s << routerWarn;

    KorvaneRuntimeLogMetadata info;
    info.level = u"info"_s;
    QTest::newRow("quoted level") << u"level=\"Info\""_s << info;
    QTest::newRow("first occurrence wins") << u"level=info x level=warn"_s << info;
    // A key counts at the start of the line or after white space. Without that rule loglevel=warn
    // would be read as level=warn.
    QTest::newRow("key inside a longer key") << u"loglevel=warn"_s << KorvaneRuntimeLogMetadata{};
    // The value has to begin right after the equals sign. A blank there is no match at all, so the
    // search goes on and can still find a later pair, as the next row shows.
    QTest::newRow("blank after =") << u"level= warn"_s << KorvaneRuntimeLogMetadata{};
    QTest::newRow("blank after =, later pair") << u"level= warn level=info"_s << info;
    QTest::newRow("key case matters") << u"Level=info"_s << KorvaneRuntimeLogMetadata{};
    QTest::newRow("after a tab") << u"x\tlevel=info"_s << info;
    QTest::newRow("after a line feed") << u"x\nlevel=info"_s << info;

    KorvaneRuntimeLogMetadata saved;
    saved.operation = u"save tunnel"_s;
    saved.outcome = u"ok"_s;
    QTest::newRow("quoted value with a space") << u"operation=\"save tunnel\" outcome=ok"_s << saved;

    // Assigning an empty string sets the field, which is not the same as leaving it unset.
    KorvaneRuntimeLogMetadata emptyOutcome;
    emptyOutcome.outcome = QString();
    QTest::newRow("empty quoted value is present") << u"outcome=\"\""_s << emptyOutcome;

    // Keys are searched for in the whole line, quoted parts included, so this one pair yields both
    // an operation and a level.
    KorvaneRuntimeLogMetadata nested;
    nested.operation = u"probe level=warn now"_s;
    nested.level = u"warn"_s;
    QTest::newRow("pair inside a quoted value") << u"operation=\"probe level=warn now\""_s << nested;

    // With no closing quote the value is read as a bare one. It runs from the quote character to
    // the next white space, giving "save with its quote, and outcome is still found after it.
    KorvaneRuntimeLogMetadata unclosed;
    unclosed.operation = u"\"save"_s;
    unclosed.outcome = u"ok"_s;
    QTest::newRow("unclosed quote") << u"operation=\"save tunnel outcome=ok"_s << unclosed;

    // A value that cannot be converted leaves its field unset instead of 0 or false, so these rows
    // expect a default struct.
    KorvaneRuntimeLogMetadata none;
    QTest::newRow("attempt with a letter") << u"attempt=2x"_s << none;
    QTest::newRow("lone sign") << u"attempt=-"_s << none;
    QTest::newRow("empty quoted number") << u"attempt=\"\""_s << none;
    QTest::newRow("arabic-indic digits") << u"attempt=\u0663"_s << none;
    // This is one more than the largest qint64, 9223372036854775807, and must not wrap round or be
    // clamped.
    QTest::newRow("duration past 64 bits") << u"duration_ms=9223372036854775808"_s << none;
    QTest::newRow("retryable as 1") << u"retryable=1"_s << none;
    QTest::newRow("retryable as yes") << u"retryable=yes"_s << none;

    KorvaneRuntimeLogMetadata plusThree;
    plusThree.attempt = 3;
    QTest::newRow("attempt with plus") << u"attempt=+3"_s << plusThree;

    // The digits without their sign would not fit a positive qint64, so the sign has to be part of
    // the conversion.
    KorvaneRuntimeLogMetadata smallest;
    smallest.durationMS = std::numeric_limits<qint64>::min();
    QTest::newRow("smallest duration") << u"duration_ms=-9223372036854775808"_s << smallest;

    KorvaneRuntimeLogMetadata retryable;
    retryable.retryable = true;
    QTest::newRow("retryable in capitals") << u"retryable=TRUE"_s << retryable;

    QTest::newRow("empty line") << QString() << none;
}

void TestKorvaneRuntimeLogMetadataParser::parse()
{
    QFETCH(QString, line);
    QFETCH(KorvaneRuntimeLogMetadata, expected);
    const KorvaneRuntimeLogMetadata parsed = KorvaneRuntimeLogMetadataParser::parse(line);
    // Field by field, so that a failure names the field.
    QCOMPARE(parsed.sessionID, expected.sessionID);
    QCOMPARE(parsed.correlationID, expected.correlationID);
    QCOMPARE(parsed.requestID, expected.requestID);
    QCOMPARE(parsed.componentInstanceID, expected.componentInstanceID);
    QCOMPARE(parsed.configGenerationID, expected.configGenerationID);
    QCOMPARE(parsed.attempt, expected.attempt);
    QCOMPARE(parsed.eventCode, expected.eventCode);
    QCOMPARE(parsed.level, expected.level);
    QCOMPARE(parsed.component, expected.component);
    QCOMPARE(parsed.operation, expected.operation);
    QCOMPARE(parsed.outcome, expected.outcome);
    QCOMPARE(parsed.failureStage, expected.failureStage);
    QCOMPARE(parsed.retryable, expected.retryable);
    QCOMPARE(parsed.httpStatus, expected.httpStatus);
    QCOMPARE(parsed.durationMS, expected.durationMS);
    // Also catches a difference in a field that has no comparison above, as far as operator==
    // covers it.
    QVERIFY(parsed == expected);
}

void TestKorvaneRuntimeLogMetadataParser::fieldValues_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("line");
    QTest::addColumn<std::optional<QString>>("expected");
    QTest::newRow("bare value ends at white space") << u"host"_s << u"host=a.b:80 next"_s << std::optional<QString>(u"a.b:80"_s);
    // A quote opens a quoted value only directly after the equals sign; later on it is an ordinary
    // character.
    QTest::newRow("quote inside a bare value") << u"msg"_s << u"msg=a\"b c"_s << std::optional<QString>(u"a\"b"_s);
    // The line reads msg="a\" b". The backslash escapes nothing, so the value ends at the second
    // quote and keeps the backslash.
    QTest::newRow("no escapes in quotes") << u"msg"_s << u"msg=\"a\\\" b\""_s << std::optional<QString>(u"a\\"_s);
    // The dot must be taken literally. As a pattern it would match axb first and return 1.
    QTest::newRow("key with a metacharacter") << u"a.b"_s << u"axb=1 a.b=2"_s << std::optional<QString>(u"2"_s);
    QTest::newRow("missing") << u"host"_s << u"hostname=x"_s << std::optional<QString>();
}

void TestKorvaneRuntimeLogMetadataParser::fieldValues()
{
    QFETCH(QString, key);
    QFETCH(QString, line);
    QFETCH(std::optional<QString>, expected);
    QCOMPARE(KorvaneRuntimeLogMetadataParser::field(key, line), expected);
}

KORVANE_TEST_MAIN(TestKorvaneRuntimeLogMetadataParser)
#include "tst_KorvaneRuntimeLogMetadataParser.moc"
