/*
 * Checks that an activity log record survives the trip between KorvaneRuntimeLogEntry and its
 * one-line JSON form. Entries built in code are encoded and compared byte for byte, so key order,
 * escaping and number form are held as well as the values. Lines from fixture files go the other
 * way through decodeLine, and the decoded entry is encoded again to show what is kept and what is
 * dropped. A table of small variations then settles which lines are accepted and which give an
 * error.
 */
#include "KorvaneRuntimeLogEntry.h"
#include "KorvaneTestMain.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace {

// encodedLine() returns no line feed, so the one that ends the fixture file is taken off before
// the two are compared. A missing fixture ends the whole run through qFatal.
QByteArray fixtureLine(const QString& name)
{
    QFile file(QStringLiteral(KORVANE_FIXTURES_DIR "/activitylog/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    QByteArray line = file.readAll();
    if (line.endsWith('\n'))
        line.chop(1);
    return line;
}

// Written in lower case while the expected lines hold upper case: a QUuid keeps no letter case, so
// the encoder alone decides how the id is written.
QUuid sampleID()
{
    return QUuid::fromString(u"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"_s);
}

// Sets just the three members a line must have. The time ends in 678 milliseconds, so an encoder
// that kept whole seconds only would be noticed.
KorvaneRuntimeLogEntry minimalEntry()
{
    KorvaneRuntimeLogEntry entry;
    entry.id = sampleID();
    entry.timestamp = QDateTime::fromMSecsSinceEpoch(1735787045678, Qt::UTC);
    entry.message = u"hello"_s;
    return entry;
}

// The record the full fixture line holds, built field by field.
KorvaneRuntimeLogEntry fullEntry()
{
    KorvaneRuntimeLogEntry entry = minimalEntry();
    entry.profileName = u"work"_s;
    // Line feed, tab, quotes and a control character need escaping in JSON; the accented letter
    // and the check mark test text outside ASCII.
    entry.message = u"GET /api/profiles/work/status failed:\n\t\"timeout\" \u001f é ✓"_s;
    entry.schemaVersion = 2;
    entry.eventRedactionVersion = 1;
    entry.sessionID = u"9b2f7c1e-5d4a-4c3b-8e6f-0a1b2c3d4e5f"_s;
    entry.correlationID = u"c0ffee00-1234-4abc-9def-000000000001"_s;
    entry.requestID = u"req-17"_s;
    entry.componentInstanceID = u"7d9e8f6a-2b3c-4d5e-9f01-a2b3c4d5e6f7"_s;
    entry.configGenerationID = u"gen-42"_s;
    // 18446744073709551615 fits neither a qint64 nor, exactly, a double, so the number must be
    // read and written as an unsigned 64-bit integer all the way.
    entry.sequence = std::numeric_limits<quint64>::max();
    entry.attempt = 2;
    entry.eventCode = u"profile_status_failed"_s;
    entry.level = u"warn"_s;
    entry.component = u"local_service"_s;
    entry.operation = u"GET /api/profiles/work/status"_s;
    entry.outcome = u"failure"_s;
    entry.failureStage = u"http"_s;
    entry.retryable = true;
    entry.httpStatus = 503;
    entry.durationMS = std::numeric_limits<qint64>::min();
    return entry;
}

} // namespace

class TestKorvaneRuntimeLogEntry : public QObject {
    Q_OBJECT

private slots:
    void minimalLine();
    void fullLineMatchesFixture();
    void olderLineReadsAsWritten();
    void lineFeedsStayOnOneLine();
    void decoding_data();
    void decoding();
    void invalidTimeIsNotEncoded();
};

// Optional members that are not set must be left out of the line, not written as null.
void TestKorvaneRuntimeLogEntry::minimalLine()
{
    const QByteArray expected = R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","timestamp":1735787045678,"message":"hello"})";
    QCOMPARE(minimalEntry().encodedLine().value(), expected);
}

// Decoding and encoding are each compared with fullEntry(), so an error that cancels itself out in
// a round trip still fails here.
void TestKorvaneRuntimeLogEntry::fullLineMatchesFixture()
{
    const QByteArray line = fixtureLine(u"entry-full.jsonl"_s);
    const auto decoded = KorvaneRuntimeLogEntry::decodeLine(line);
    QVERIFY2(decoded.has_value(), qPrintable(decoded ? QString() : decoded.error().message));
    QCOMPARE(*decoded, fullEntry());
    QCOMPARE(fullEntry().encodedLine().value(), line);
}

void TestKorvaneRuntimeLogEntry::olderLineReadsAsWritten()
{
    // Lower-case id, a fractional time, the older redaction key, a null optional and a key this
    // version does not know.
    const auto decoded = KorvaneRuntimeLogEntry::decodeLine(fixtureLine(u"entry-older.jsonl"_s));
    QVERIFY(decoded.has_value());
    QCOMPARE(decoded->id, sampleID());
    // The fixture's time has a fraction; the entry keeps whole milliseconds.
    QCOMPARE(decoded->timestamp.toMSecsSinceEpoch(), qint64(1700000000000));
    QCOMPARE(decoded->redactionVersion, std::optional<qint64>(1));
    // The two redaction versions are separate members: a value under the older key is not moved to
    // the newer one.
    QCOMPARE(decoded->eventRedactionVersion, std::nullopt);
    QCOMPARE(decoded->retryable, std::optional<bool>(false));
    QCOMPARE(decoded->sequence, std::nullopt);

    // Encoding again gives the current form: the id in upper case, the time whole, the older
    // redaction key kept, and the null and unknown keys gone.
    const QByteArray expected =
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","timestamp":1700000000000,"message":"old line","redactionVersion":1,"retryable":false})";
    QCOMPARE(decoded->encodedLine().value(), expected);
}

// A log file holds one record per line, so a raw line feed inside a message would split the record
// in two.
void TestKorvaneRuntimeLogEntry::lineFeedsStayOnOneLine()
{
    KorvaneRuntimeLogEntry entry = minimalEntry();
    entry.message = u"first\nsecond\r\nthird\u2028fourth"_s;
    entry.operation = u"a/b\\c"_s;
    const QByteArray line = entry.encodedLine().value();
    QVERIFY(!line.contains('\n'));
    QVERIFY(!line.contains('\r'));
    // The slash is escaped too: a/b\c is written as a\/b\\c.
    const QByteArray escapedOperation = R"("operation":"a\/b\\c")";
    QVERIFY(line.contains(escapedOperation));
    QCOMPARE(KorvaneRuntimeLogEntry::decodeLine(line).value(), entry);
}

void TestKorvaneRuntimeLogEntry::decoding_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("decodes");

    // The fragments carry no braces, so a row can leave out a member or add one before closing the
    // object.
    const QByteArray id = R"("id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F")";
    const QByteArray base = id + R"(,"timestamp":1735787045678,"message":"m")";
    const auto with = [&](const char* extra) { return '{' + base + ',' + extra + '}'; };

    QTest::newRow("required only") << '{' + base + '}' << true;
    QTest::newRow("no id") << QByteArray(R"({"timestamp":1,"message":"m"})") << false;
    QTest::newRow("no timestamp") << '{' + id + R"(,"message":"m"})" << false;
    QTest::newRow("no message") << '{' + id + R"(,"timestamp":1})" << false;
    QTest::newRow("null message") << '{' + id + R"(,"timestamp":1,"message":null})" << false;
    QTest::newRow("id in lower case") << QByteArray(R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","timestamp":1,"message":"m"})") << true;
    // QUuid's own parser takes an id in braces, so a decoder relying on that parser alone would
    // fail this row.
    QTest::newRow("id with braces") << QByteArray(R"({"id":"{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}","timestamp":1,"message":"m"})") << false;
    QTest::newRow("id without hyphens") << QByteArray(R"({"id":"E621E1F8C36C495A93FC0C247A3E6E5F","timestamp":1,"message":"m"})") << false;
    QTest::newRow("id not hex") << QByteArray(R"({"id":"G621E1F8-C36C-495A-93FC-0C247A3E6E5F","timestamp":1,"message":"m"})") << false;
    QTest::newRow("id a number") << QByteArray(R"({"id":7,"timestamp":1,"message":"m"})") << false;
    QTest::newRow("timestamp as text") << '{' + id + R"(,"timestamp":"1735787045678","message":"m"})" << false;
    QTest::newRow("timestamp negative") << '{' + id + R"(,"timestamp":-1000,"message":"m"})" << true;
    // A valid JSON number, but far more milliseconds than 64 bits can hold.
    QTest::newRow("timestamp too far") << '{' + id + R"(,"timestamp":1e300,"message":"m"})" << false;
    QTest::newRow("null optional") << with(R"("profileName":null,"attempt":null)") << true;
    QTest::newRow("unknown key") << with(R"("later":[1,{"x":null}])") << true;
    QTest::newRow("negative sequence") << with(R"("sequence":-1)") << false;
    // This is 2^64, one more than the largest sequence.
    QTest::newRow("sequence past 64 bits") << with(R"("sequence":18446744073709551616)") << false;
    QTest::newRow("retryable as text") << with(R"("retryable":"true")") << false;
    QTest::newRow("retryable as number") << with(R"("retryable":1)") << false;
    QTest::newRow("fractional attempt") << with(R"("attempt":2.5)") << false;
    // A whole value counts as an integer even when written with a decimal point; 2.5 above does
    // not.
    QTest::newRow("attempt written 2.0") << with(R"("attempt":2.0)") << true;
    // This is 2^63, one more than the largest qint64.
    QTest::newRow("status past 64 bits") << with(R"("httpStatus":9223372036854775808)") << false;
    QTest::newRow("level as number") << with(R"("level":3)") << false;
    QTest::newRow("empty texts stay present") << with(R"("outcome":"","profileName":"")") << true;
    QTest::newRow("array") << QByteArray("[]") << false;
    QTest::newRow("not json") << QByteArray("Korvane started") << false;
    // The id member takes 43 characters, so a cut at 40 ends inside the id's text.
    QTest::newRow("cut short") << '{' + base.left(40) << false;
    // The byte C3 starts a two-byte character, but 28 cannot continue one.
    QTest::newRow("invalid utf-8") << '{' + id + ",\"timestamp\":1,\"message\":\"\xC3\x28\"}" << false;
    QTest::newRow("carriage return after the object") << '{' + base + "}\r" << true;
}

void TestKorvaneRuntimeLogEntry::decoding()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, decodes);
    const auto entry = KorvaneRuntimeLogEntry::decodeLine(line);
    QVERIFY2(entry.has_value() == decodes, qPrintable(entry ? u"decoded"_s : entry.error().message));
    // Holds for the "empty texts stay present" row: an empty text must come back as a present
    // empty string, not as a missing member.
    if (entry && line.contains(R"("outcome":"")")) {
        QCOMPARE(entry->outcome, std::optional<QString>(QString()));
        QCOMPARE(entry->profileName, std::optional<QString>(QString()));
    }
}

// A default QDateTime is invalid; the encoder has to report an error for it, not write a line with
// a made-up time.
void TestKorvaneRuntimeLogEntry::invalidTimeIsNotEncoded()
{
    KorvaneRuntimeLogEntry entry = minimalEntry();
    entry.timestamp = QDateTime();
    QVERIFY(!entry.encodedLine().has_value());
}

KORVANE_TEST_MAIN(TestKorvaneRuntimeLogEntry)
#include "tst_KorvaneRuntimeLogEntry.moc"
