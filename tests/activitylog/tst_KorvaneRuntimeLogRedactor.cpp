/*
 * Checks that secrets in log text give way to fixed markers while the text around them stays as it
 * was. One table pairs input with expected output, and the test function runs the redaction twice
 * on each row. The rows cover tokens and machine ids that follow a known name, login links, query
 * parameters and the renaming of an older version field. Rows whose two columns are equal mark the
 * limits of a rule, so they matter as much as the others when a pattern is changed.
 */
#include "KorvaneRuntimeLogRedactor.h"
#include "KorvaneTestMain.h"

using namespace Qt::StringLiterals;

class TestKorvaneRuntimeLogRedactor : public QObject {
    Q_OBJECT

private slots:
    void redact_data();
    void redact();
};

void TestKorvaneRuntimeLogRedactor::redact_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // Mixed case on purpose, so that the rows using it cover hex digits in both cases.
    const QString hex32 = u"0123456789abcdef0123456789ABCDEF"_s;
    const QString uuid = u"7d9e8f6a-2b3c-4d5e-9f01-a2b3c4d5e6f7"_s;

    QTest::newRow("token header") << u"sent X-Korvane-Token: "_s + hex32 + u" ok"_s << u"sent X-Korvane-Token: [REDACTED] ok"_s;
    // Fifteen digits are too few to count as a token. The machine id row further down shows 16
    // digits being masked.
    QTest::newRow("token header, 15 digits") << u"X-Korvane-Token: 0123456789abcde"_s << u"X-Korvane-Token: 0123456789abcde"_s;
    QTest::newRow("header name in any case") << u"x-korvane-token="_s + hex32 << u"x-korvane-token=[REDACTED]"_s;
    // The name and its separator are kept as written; only the digits are replaced.
    QTest::newRow("control token spellings")
        << u"control_token="_s + hex32 + u" control-token:"_s + hex32 + u" controlToken "_s + hex32
        << u"control_token=[REDACTED] control-token:[REDACTED] controlToken [REDACTED]"_s;
    QTest::newRow("machine id as uuid") << u"machine-id="_s + uuid << u"machine-id=[REDACTED]"_s;
    QTest::newRow("machine id upper case") << u"MACHINE_ID="_s + uuid.toUpper() << u"MACHINE_ID=[REDACTED]"_s;
    QTest::newRow("quoted json member") << u"{\"machine_id\": \""_s + uuid + u"\"}"_s << u"{\"machine_id\": \"[REDACTED]\"}"_s;
    // The match covers the run of hex digits and stops at X, so the tail stays.
    QTest::newRow("digits run into other characters") << u"machine id: 0123456789abcdefXYZ"_s << u"machine id: [REDACTED]XYZ"_s;
    QTest::newRow("no separator") << u"machine_id"_s + hex32 << u"machine_id"_s + hex32;
    QTest::newRow("no-break space separates") << u"control token\u00A0"_s + hex32 << u"control token\u00A0[REDACTED]"_s;

    QTest::newRow("login link in a sentence")
        << u"To authenticate, visit: https://login.tailscale.com/a/1a2b3c_D-9 and approve."_s
        << u"To authenticate, visit: [TAILSCALE AUTH URL REDACTED] and approve."_s;
    // The link match ends at the question mark, as that cannot be part of the path segment.
    QTest::newRow("login link, rest kept") << u"https://login.tailscale.com/a/abc?x=1"_s << u"[TAILSCALE AUTH URL REDACTED]?x=1"_s;
    QTest::newRow("login host in capitals") << u"https://LOGIN.TAILSCALE.COM/a/abc"_s << u"https://LOGIN.TAILSCALE.COM/a/abc"_s;
    QTest::newRow("other login path") << u"https://login.tailscale.com/admin/machines"_s << u"https://login.tailscale.com/admin/machines"_s;

    // A parameter value ends at the ampersand or at white space, so page=2 survives.
    QTest::newRow("token parameter, second kept") << u"GET /x?token=s3cr3t&page=2 done"_s << u"GET /x?token=[REDACTED]&page=2 done"_s;
    QTest::newRow("key and auth parameters") << u"/x?a=1&KEY=k1&Auth=z9 y"_s << u"/x?a=1&KEY=[REDACTED]&Auth=[REDACTED] y"_s;
    // The name has to follow ? or & directly, so the key in api_key does not count.
    QTest::newRow("api_key is not secret") << u"/x?api_key=visible"_s << u"/x?api_key=visible"_s;
    QTest::newRow("empty value") << u"/x?token=&a=1"_s << u"/x?token=&a=1"_s;

    // The old name is matched at the start of the text or after white space. That keeps
    // event_redaction_version, which contains it, from getting a second prefix.
    QTest::newRow("legacy field at start") << u"redaction_version=1 ok"_s << u"event_redaction_version=1 ok"_s;
    QTest::newRow("legacy field after space") << u"a redaction_version=1"_s << u"a event_redaction_version=1"_s;
    QTest::newRow("legacy field on a later line") << u"a\nredaction_version=2"_s << u"a\nevent_redaction_version=2"_s;
    QTest::newRow("legacy field after em space") << u"a\u2003redaction_version=2"_s << u"a\u2003event_redaction_version=2"_s;
    QTest::newRow("current field") << u"event_redaction_version=1"_s << u"event_redaction_version=1"_s;
    QTest::newRow("longer name") << u"xredaction_version=1"_s << u"xredaction_version=1"_s;

    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("nothing secret") << u"[APP] session started: version=1.2.3"_s << u"[APP] session started: version=1.2.3"_s;
}

// The second pass holds only if the output matches no rule again: neither a marker nor a renamed
// field may be taken for new input.
void TestKorvaneRuntimeLogRedactor::redact()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QString once = KorvaneRuntimeLogRedactor::redact(text);
    QCOMPARE(once, expected);
    // Loaded records are redacted again; that must change nothing.
    QCOMPARE(KorvaneRuntimeLogRedactor::redact(once), once);
}

KORVANE_TEST_MAIN(TestKorvaneRuntimeLogRedactor)
#include "tst_KorvaneRuntimeLogRedactor.moc"
