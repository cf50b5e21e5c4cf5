/*
 * Runs literal JSON texts through parsing and typed reading, and checks the values, the fallbacks
 * and the path named in an error message; it also covers writing JSON and decoding an error body.
 * The tests of tolerant reading go through decode(), which parses a text and hands it to
 * Sample::fromJson, so syntax and type failures come back in the same result type. Sample and
 * Inner read their members first and ask the reader about a failure afterwards. A _data slot fills
 * a table, and Qt Test calls the slot of the same stem once per row.
 */
#include "KorvaneAPIFailure.h"
#include "KorvaneJson.h"
#include "KorvaneTestMain.h"

using namespace Qt::StringLiterals;

namespace {

// A small record that exercises every kind of member the reader offers.
struct Inner {
    bool flag = false;
    // QCOMPARE needs this to compare the QList<Inner> in presentValues() element by element.
    bool operator==(const Inner&) const = default;
    // The second argument is the path of this object within the document. Inside a Sample it is,
    // for instance, "sample.items[1]", and the reader adds the member name to give
    // "sample.items[1].flag".
    static KorvaneDecoded<Inner> fromJson(const KorvaneJson& json, const QString& where)
    {
        KorvaneJsonReader in(json, where);
        // boolean() returns a plain bool even when the member has the wrong type, so the value
        // means nothing until failed() has been asked.
        Inner value{in.boolean("flag")};
        if (in.failed())
            return std::unexpected(*in.error());
        return value;
    }
};

// The text defaults are deliberately not empty: a test can then tell a member that was left out
// from one that was sent as "".
struct Sample {
    QString name = u"unknown"_s;
    QString backend = u"tsnet"_s;
    // Optional, so that a port sent as 0 stays distinct from one that is absent or null.
    std::optional<qint64> udpPort;
    quint16 port = 0;
    bool enabled = false;
    QStringList suffixes;
    Inner inner;
    QList<Inner> items;

    static KorvaneDecoded<Sample> fromJson(const KorvaneJson& json)
    {
        KorvaneJsonReader in(json, u"sample"_s);
        Sample value;
        // Passing the member's present value as the fallback keeps each default in one place, the
        // declaration above.
        value.name = in.string("name", value.name);
        // The spellings are tried in order and the first one that is not null wins, even if its
        // text is empty. With both null the fallback stays.
        value.backend = in.string({"backend", "Backend"}, value.backend);
        value.udpPort = in.optionalInteger<qint64>("udp_port");
        // The template argument sets the accepted range, here 0 to 65535. A number outside it is a
        // failure and is not wrapped round.
        value.port = in.integer<quint16>("port", 0);
        value.enabled = in.boolean("enabled");
        value.suffixes = in.stringList("suffixes");
        value.inner = in.record<Inner>("inner", Inner{});
        // One bad element fails the whole list, and its zero-based index becomes part of the error
        // path.
        value.items = in.recordList<Inner>("items");
        // One check covers the reads above, so a new member has to be read before this point. The
        // error is dereferenced only once failed() has confirmed that there is one.
        if (in.failed())
            return std::unexpected(*in.error());
        return value;
    }
};

// The text must end in a zero byte, because the view built from a bare pointer finds its length
// that way.
KorvaneDecoded<Sample> decode(const char* text)
{
    const auto json = KorvaneJsonText::parse(QByteArrayView(text));
    if (!json)
        return std::unexpected(json.error());
    return Sample::fromJson(*json);
}

} // namespace

class TestKorvaneJson : public QObject {
    Q_OBJECT

private slots:
    void defaults();
    void presentValues();
    void keySpellings_data();
    void keySpellings();
    void integers_data();
    void integers();
    void wrongTypesFail_data();
    void wrongTypesFail();
    void parseFailures_data();
    void parseFailures();
    void required();
    void writer();
    void apiErrorBody_data();
    void apiErrorBody();
};

void TestKorvaneJson::defaults()
{
    for (const char* text : {"{}", R"({"name":null,"backend":null,"udp_port":null,"inner":null,"items":null})"}) {
        // An empty object and one with explicit nulls must decode alike: null counts as absent for
        // a tolerant member.
        const auto sample = decode(text);
        QVERIFY(sample.has_value());
        QCOMPARE(sample->name, u"unknown"_s);
        QCOMPARE(sample->backend, u"tsnet"_s);
        QVERIFY(!sample->udpPort.has_value());
        QVERIFY(!sample->enabled);
        QVERIFY(sample->suffixes.isEmpty());
        QVERIFY(sample->items.isEmpty());
    }
}

void TestKorvaneJson::presentValues()
{
    // The values sit on the edges: empty text, a zero in an optional and the highest quint16. The
    // unknown member "ignored" must not cause a failure, and the empty object in "items" yields an
    // Inner with its default flag.
    const auto sample = decode(R"({"name":"","udp_port":0,"port":65535,"enabled":true,
        "suffixes":["a","b"],"inner":{"flag":true},"items":[{},{"flag":true}],"ignored":[1,2]})");
    QVERIFY(sample.has_value());
    QCOMPARE(sample->name, QString()); // a present empty value stays empty
    QCOMPARE(sample->udpPort, std::optional<qint64>(0));
    QCOMPARE(sample->port, quint16(65535));
    QVERIFY(sample->enabled);
    QCOMPARE(sample->suffixes, (QStringList{u"a"_s, u"b"_s}));
    QVERIFY(sample->inner.flag);
    QCOMPARE(sample->items, (QList<Inner>{Inner{false}, Inner{true}}));
}

void TestKorvaneJson::keySpellings_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("backend");
    QTest::newRow("second spelling only") << QByteArray(R"({"Backend":"tailscaled"})") << u"tailscaled"_s;
    // An empty first spelling still counts as present, so the second is not consulted. QString()
    // serves as the expected text because Qt compares null and empty strings as equal.
    QTest::newRow("first present but empty") << QByteArray(R"({"backend":"","Backend":"tailscaled"})") << QString();
    QTest::newRow("first null") << QByteArray(R"({"backend":null,"Backend":"tailscaled"})") << u"tailscaled"_s;
    QTest::newRow("both null") << QByteArray(R"({"backend":null,"Backend":null})") << u"tsnet"_s;
}

void TestKorvaneJson::keySpellings()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, backend);
    const auto sample = decode(json.constData());
    QVERIFY(sample.has_value());
    QCOMPARE(sample->backend, backend);
}

void TestKorvaneJson::integers_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("valid");
    // Rows that must fail carry 0 here, and integers() does not look at it for them.
    QTest::addColumn<int>("port");
    QTest::newRow("in range") << QByteArray(R"({"port":80})") << true << 80;
    // The numeric value decides, not the notation: 80.0 and 8e1 are both exactly 80, whereas 2.5
    // has no integer value.
    QTest::newRow("integral float") << QByteArray(R"({"port":80.0})") << true << 80;
    QTest::newRow("exponent") << QByteArray(R"({"port":8e1})") << true << 80;
    QTest::newRow("fraction") << QByteArray(R"({"port":2.5})") << false << 0;
    QTest::newRow("negative for unsigned") << QByteArray(R"({"port":-1})") << false << 0;
    // One above the quint16 maximum. Plain truncation would turn 65536 into 0, which could not be
    // told from the default.
    QTest::newRow("too large") << QByteArray(R"({"port":65536})") << false << 0;
    // 2^63 is one more than a qint64 can hold, and 1e300 exceeds every built-in integer type.
    // Converting such a floating-point value to an integer is undefined in C++, so the range has
    // to be judged before the conversion.
    QTest::newRow("2^63") << QByteArray(R"({"port":9223372036854775808})") << false << 0;
    QTest::newRow("huge float") << QByteArray(R"({"port":1e300})") << false << 0;
    QTest::newRow("text") << QByteArray(R"({"port":"80"})") << false << 0;
    QTest::newRow("boolean") << QByteArray(R"({"port":true})") << false << 0;
}

void TestKorvaneJson::integers()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, valid);
    QFETCH(int, port);
    const auto sample = decode(json.constData());
    // QCOMPARE leaves the function on a mismatch, so below this line valid also tells whether the
    // value or the error may be accessed.
    QCOMPARE(sample.has_value(), valid);
    if (valid)
        QCOMPARE(int(sample->port), port);
    else
        QVERIFY(sample.error().message.contains(u"sample.port"_s));
}

void TestKorvaneJson::wrongTypesFail_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("place");
    QTest::newRow("number for text") << QByteArray(R"({"name":1})") << u"sample.name"_s;
    QTest::newRow("number for boolean") << QByteArray(R"({"enabled":1})") << u"sample.enabled"_s;
    QTest::newRow("text for boolean") << QByteArray(R"({"enabled":"true"})") << u"sample.enabled"_s;
    QTest::newRow("object for list") << QByteArray(R"({"suffixes":{}})") << u"sample.suffixes"_s;
    // A wrong element in a string list is reported under the list itself, without an index. A
    // record list does give the index, as the "items[1]" row shows.
    QTest::newRow("number inside list") << QByteArray(R"({"suffixes":["a",1]})") << u"sample.suffixes"_s;
    QTest::newRow("array for object") << QByteArray(R"({"inner":[]})") << u"sample.inner"_s;
    QTest::newRow("nested wrong type") << QByteArray(R"({"inner":{"flag":0}})") << u"sample.inner.flag"_s;
    QTest::newRow("bad list element") << QByteArray(R"({"items":[{},{"flag":"x"}]})") << u"sample.items[1].flag"_s;
    // The error names the spelling that was found in the text, not the first one in the list.
    QTest::newRow("wrong second spelling") << QByteArray(R"({"Backend":7})") << u"sample.Backend"_s;
    // With no object to read from, the path is just the root label.
    QTest::newRow("top level array") << QByteArray("[]") << u"sample"_s;
    QTest::newRow("top level null") << QByteArray("null") << u"sample"_s;
}

void TestKorvaneJson::wrongTypesFail()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, place);
    const auto sample = decode(json.constData());
    QVERIFY(!sample.has_value());
    // The added colon forces a match on the full path: "sample.inner" would otherwise also accept
    // an error about "sample.inner.flag".
    QVERIFY2(sample.error().message.startsWith(place + u':'), qPrintable(sample.error().message));
}

void TestKorvaneJson::parseFailures_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("truncated") << QByteArray(R"({"name":"x)");
    QTest::newRow("html") << QByteArray("<html><body>502</body></html>");
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is an ordinary "(" and cannot continue it.
    QTest::newRow("invalid utf-8") << QByteArray("{\"name\":\"\xC3\x28\"}");
    QTest::newRow("trailing garbage") << QByteArray("{} {}");
    QTest::newRow("too deep") << QByteArray(100000, '[');
    // These 300 nested arrays are well-formed JSON, so only a limit on depth can refuse them. The
    // row before is also unclosed and would fail without such a limit.
    QTest::newRow("too deep but closed") << (QByteArray(300, '[') + QByteArray(300, ']'));
}

void TestKorvaneJson::parseFailures()
{
    QFETCH(QByteArray, bytes);
    const auto json = KorvaneJsonText::parse(bytes);
    QVERIFY(!json.has_value());
    QVERIFY(!json.error().message.isEmpty());
}

void TestKorvaneJson::required()
{
    // Reads five required members in a fixed order and returns the reader's error, empty if there
    // was none. The parse result is dereferenced unchecked, so the texts passed in must be valid
    // JSON.
    const auto read = [](const char* text) {
        const KorvaneJson json = *KorvaneJsonText::parse(QByteArrayView(text));
        KorvaneJsonReader in(json, u"doc"_s);
        const qint64 version = in.requiredInteger<qint64>("Version");
        const bool flag = in.requiredBoolean("Flag");
        const QString text2 = in.requiredString("Text");
        const QStringList list = in.requiredStringList("List");
        const KorvaneJson* any = in.requiredValue("Any");
        Q_UNUSED(any);
        Q_UNUSED(version);
        Q_UNUSED(flag);
        Q_UNUSED(text2);
        Q_UNUSED(list);
        return in.error();
    };
    // False, empty text and empty arrays satisfy a required member; being missing or null does
    // not.
    QVERIFY(!read(R"({"Version":1,"Flag":false,"Text":"","List":[],"Any":[]})").has_value());
    QCOMPARE(read(R"({"Version":1,"Flag":false,"Text":"","Any":0})")->message, u"doc.List: the required member is missing."_s);
    QCOMPARE(read(R"({"Version":1,"Flag":false,"Text":"","List":null,"Any":0})")->message, u"doc.List: the required member is null."_s);
    QVERIFY(read(R"({"Version":1,"Flag":false,"Text":"","List":[1],"Any":0})")->message.startsWith(u"doc.List: expected an array of strings"_s));
    QCOMPARE(read(R"({"Version":1,"Flag":false,"Text":"","List":[]})")->message, u"doc.Any: the required member is missing."_s);
    QCOMPARE(read(R"({"Version":1,"Flag":false,"Text":"","List":[],"Any":null})")->message, u"doc.Any: the required member is null."_s);
    QCOMPARE(read(R"({"Flag":false,"Text":"","List":[],"Any":0})")->message, u"doc.Version: the required member is missing."_s);
    QCOMPARE(read(R"({"Version":1,"Flag":null,"Text":"","List":[],"Any":0})")->message, u"doc.Flag: the required member is null."_s);
    QVERIFY(read(R"({"Version":1,"Flag":false,"Text":2,"List":[],"Any":0})")->message.startsWith(u"doc.Text: expected a string"_s));
}

void TestKorvaneJson::writer()
{
    // Members are written in the order of the calls. putOptional() leaves out an empty optional,
    // so "OriginalName" does not appear, but it writes a held 0 for "UDP". The two 64-bit limits
    // would lose digits if they passed through a double.
    KorvaneJsonWriter out;
    out.put("Name", u"db \"main\" / ü"_s)
        .putOptional("OriginalName", std::optional<QString>())
        .put("Port", 5432)
        .put("Enabled", true)
        .put("Empty", QStringList{})
        .putOptional("UDP", std::optional<qint64>(0))
        .put("List", QStringList{u"a"_s})
        .put("Sequence", std::numeric_limits<quint64>::max())
        .put("Minimum", std::numeric_limits<qint64>::min());
    // (moc misreads a raw string with a backslash inside a macro call, so it stands apart.)
    const QByteArray expected = R"({"Name":"db \"main\" / ü","Port":5432,"Enabled":true,"Empty":[],"UDP":0,"List":["a"],)"
                                R"("Sequence":18446744073709551615,"Minimum":-9223372036854775808})";
    // This compares bytes, so member order, the absence of blanks, the unescaped slash and the "ü"
    // kept as UTF-8 are all fixed here.
    QCOMPARE(KorvaneJsonText::serialize(out.json()), expected);
}

void TestKorvaneJson::apiErrorBody_data()
{
    QTest::addColumn<QByteArray>("body");
    // Only a text under "error" decodes, and an empty one is enough.
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<QString>("description");
    QTest::newRow("text") << QByteArray(R"({"error":"tunnel \"db\" already exists"})") << true << u"tunnel \"db\" already exists"_s;
    QTest::newRow("empty text") << QByteArray(R"({"error":""})") << true << QString();
    QTest::newRow("missing") << QByteArray("{}") << false << QString();
    QTest::newRow("null") << QByteArray(R"({"error":null})") << false << QString();
    QTest::newRow("number") << QByteArray(R"({"error":5})") << false << QString();
}

void TestKorvaneJson::apiErrorBody()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, decodes);
    QFETCH(QString, description);
    const auto error = KorvaneAPIError::fromJson(*KorvaneJsonText::parse(body));
    QCOMPARE(error.has_value(), decodes);
    if (decodes) {
        // The decoded error keeps the text exactly as sent, even when empty; the substitute
        // sentence appears only once it is wrapped as a failure.
        QCOMPARE(error->description(), description);
        // As a failure, a refusal without words still reads as a refusal.
        QCOMPARE(KorvaneAPIFailure::service(*error).description(),
                 description.isEmpty() ? u"The Korvane service refused the request without giving a reason."_s : description);
        QCOMPARE(KorvaneAPIFailure::service(*error).kind(), KorvaneAPIFailure::Kind::serviceError);
    }
    QCOMPARE(KorvaneAPIFailure::localServiceUnavailable().description(), u"Korvane's local service is unavailable."_s);
}

// The moc include below is needed because the Q_OBJECT class is declared in a .cpp file, so its
// meta-object code must be compiled along with it.
KORVANE_TEST_MAIN(TestKorvaneJson)
#include "tst_KorvaneJson.moc"
