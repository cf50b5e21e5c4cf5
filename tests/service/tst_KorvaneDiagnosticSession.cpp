/*
 * Checks that a diagnostic session ends up with two IDs in canonical UUID text whatever text it is
 * built from, and that an operation context hands out correlation IDs in the same form. Qt Test
 * runs the data function first, then the matching test once for each of its rows. The tests share
 * no state, so they can run in any order.
 */
#include "KorvaneDiagnosticOperationContext.h"
#include "KorvaneDiagnosticSession.h"
#include "KorvaneTestMain.h"

using namespace Qt::StringLiterals;

class TestKorvaneDiagnosticSession : public QObject {
    Q_OBJECT

private slots:
    void normalisation_data();
    void normalisation();
    void freshSessionsDiffer();
    void correlationIDForCall();
};

void TestKorvaneDiagnosticSession::normalisation_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("stored"); // empty: a fresh random id
    QTest::newRow("lower case") << u"0f8fad5b-d9cb-469f-a165-70867728950e"_s << u"0f8fad5b-d9cb-469f-a165-70867728950e"_s;
    QTest::newRow("upper case") << u"0F8FAD5B-D9CB-469F-A165-70867728950E"_s << u"0f8fad5b-d9cb-469f-a165-70867728950e"_s;
    // A well-formed ID of zeros is kept as given, not taken as missing.
    QTest::newRow("nil UUID") << u"00000000-0000-0000-0000-000000000000"_s << u"00000000-0000-0000-0000-000000000000"_s;
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("not a UUID") << u"session-1"_s << QString();
    // The digits are valid in this row and the next two; a departure from the plain 8-4-4-4-12
    // form alone leads to a replacement.
    QTest::newRow("braces") << u"{0f8fad5b-d9cb-469f-a165-70867728950e}"_s << QString();
    QTest::newRow("no dashes") << u"0f8fad5bd9cb469fa16570867728950e"_s << QString();
    QTest::newRow("surrounding blank") << u" 0f8fad5b-d9cb-469f-a165-70867728950e"_s << QString();
    QTest::newRow("not hexadecimal") << u"0f8fad5b-d9cb-469f-a165-70867728950g"_s << QString();
}

void TestKorvaneDiagnosticSession::normalisation()
{
    QFETCH(QString, given);
    QFETCH(QString, stored);
    // The same text goes in twice, so the last check can tell whether two replacements were
    // generated separately.
    const KorvaneDiagnosticSession session(given, given);
    for (const QString& id : {session.sessionID(), session.componentInstanceID()}) {
        // An ID that equals its own canonical text is already normalised; this holds for
        // replacements too.
        QCOMPARE(KorvaneUUID::canonicalText(id), std::optional<QString>(id));
        if (!stored.isEmpty())
            QCOMPARE(id, stored);
        else
            QVERIFY(id != given.toLower());
    }
    if (stored.isEmpty()) // each bad value gets its own replacement
        QVERIFY(session.sessionID() != session.componentInstanceID());
}

void TestKorvaneDiagnosticSession::freshSessionsDiffer()
{
    const auto first = KorvaneDiagnosticSession::fresh();
    const auto second = KorvaneDiagnosticSession::fresh();
    QVERIFY(first != second);
    QVERIFY(first.sessionID() != first.componentInstanceID());
    // Rebuilding from upper case gives an equal session, as the constructor lowers the text.
    QCOMPARE(KorvaneDiagnosticSession(first.sessionID().toUpper(), first.componentInstanceID()), first);
}

void TestKorvaneDiagnosticSession::correlationIDForCall()
{
    const KorvaneDiagnosticOperationContext unbound;
    const QString one = unbound.correlationIDForCall();
    const QString two = unbound.correlationIDForCall();
    QVERIFY(one != two);
    QCOMPARE(KorvaneUUID::canonicalText(one), std::optional<QString>(one));

    // Binding returns another context, whose calls then share one ID.
    const KorvaneDiagnosticOperationContext bound = unbound.bindingCorrelationID();
    QVERIFY(bound.correlationID.has_value());
    QCOMPARE(bound.correlationIDForCall(), *bound.correlationID);
    // Binding again must keep the ID already there.
    QCOMPARE(bound.bindingCorrelationID(), bound);
}

KORVANE_TEST_MAIN(TestKorvaneDiagnosticSession)
#include "tst_KorvaneDiagnosticSession.moc"
