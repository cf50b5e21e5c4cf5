/*
 * Checks the sentence a user reads when a tunnel request fails. Two tables drive it: one feeds raw
 * service error text to the message function, the other feeds whole failure values with a sentence
 * for an unreachable service. Refusal text goes through both overloads, so the two have to agree
 * except when the text is blank. Rows share no state and can run in any order.
 */
#include "KorvaneTestMain.h"
#include "KorvaneTunnelErrorMessage.h"

using namespace Qt::StringLiterals;

namespace {

const QString unreadable = u"Korvane couldn't read the response from its local service. Restart Korvane and try again."_s;
const QString nameExists = u"A tunnel with that name already exists. Choose a different name."_s;
const QString refusedWithoutReason = u"The Korvane service refused the request without giving a reason."_s;

} // namespace

class TestKorvaneTunnelErrorMessage : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one named like it plus _data and runs it once per row, so the
    // two names have to change together.
    void serverErrors_data();
    void serverErrors();
    void failures_data();
    void failures();
};

void TestKorvaneTunnelErrorMessage::serverErrors_data()
{
    QTest::addColumn<QString>("serverError");
    QTest::addColumn<QString>("sentence");
    QTest::newRow("exists, any case") << u"Tunnel \"db\" Already Exists"_s << nameExists;
    // The text holds both known phrases, so this row fixes the precedence: the name clash has to
    // be tested before the missing tunnel.
    QTest::newRow("exists before missing") << u"tunnel a already exists; tunnel b does not exist"_s << nameExists;
    QTest::newRow("missing")
        << u"tunnel \"db\" does not exist"_s
        << u"This tunnel no longer exists — it was removed while you were editing it. Close the editor and create it again."_s;
    QTest::newRow("not configured") << u"profile \"work\" is not configured"_s
                                    << u"That tunnel no longer exists — it was changed or removed elsewhere."_s;
    QTest::newRow("not configured, capitals") << u"IS NOT CONFIGURED"_s
                                              << u"That tunnel no longer exists — it was changed or removed elsewhere."_s;
    // Blank space goes first, then the text is cut at the line break. Cutting first would return
    // the empty line before "Listen Address In Use". The capitals stay, so matching without regard
    // to case must not alter what is shown.
    QTest::newRow("other text: first line as received")
        << u"\n  Listen Address In Use\nsecond line\nthird line  \n"_s << u"Listen Address In Use"_s;
    QTest::newRow("other text: one line") << u"  bind: permission denied "_s << u"bind: permission denied"_s;
    // With no text the plain overload gives an empty string, which serverErrors() uses to expect
    // the sentence for a refusal without a reason from the other overload.
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("blank") << u" \n\t"_s << QString();
}

void TestKorvaneTunnelErrorMessage::serverErrors()
{
    QFETCH(QString, serverError);
    QFETCH(QString, sentence);
    QCOMPARE(KorvaneTunnelErrorMessage::message(serverError), sentence);
    // The service's refusal reaches the same sentence through the failure value; a refusal that
    // gives no reason still reads as one.
    QCOMPARE(KorvaneTunnelErrorMessage::message(KorvaneAPIFailure::service(KorvaneAPIError{serverError}),
                                                KorvaneTunnelErrorMessage::serviceUnavailableOnSave),
             sentence.isEmpty() ? refusedWithoutReason : sentence);
}

void TestKorvaneTunnelErrorMessage::failures_data()
{
    QTest::addColumn<KorvaneAPIFailure>("failure");
    QTest::addColumn<QString>("serviceUnavailable");
    QTest::addColumn<QString>("sentence");
    // Spelled out instead of reusing the constants, so a change to their wording fails the first
    // two rows.
    const QString onSave = u"The Korvane service is not running, so the tunnel was not saved."_s;
    const QString onDelete = u"The Korvane service is not running, so the tunnel was not deleted."_s;
    QTest::newRow("unreachable on save") << KorvaneAPIFailure::localServiceUnavailable()
                                         << KorvaneTunnelErrorMessage::serviceUnavailableOnSave << onSave;
    QTest::newRow("unreachable on delete") << KorvaneAPIFailure::localServiceUnavailable()
                                           << KorvaneTunnelErrorMessage::serviceUnavailableOnDelete << onDelete;
    // A write that went out and got no answer in time may have been carried out.
    const QString mayHaveApplied = u"The Korvane service did not answer in time; the change may have been applied."_s;
    // The caller's sentence says nothing was saved, which may be untrue after a timeout, so it
    // must not appear in the result.
    QTest::newRow("no answer to a save") << KorvaneAPIFailure::noAnswer() << onSave << mayHaveApplied;
    QTest::newRow("no answer to a delete") << KorvaneAPIFailure::noAnswer() << onDelete << mayHaveApplied;
    QTest::newRow("cancelled") << KorvaneAPIFailure::cancelled() << onSave << unreadable;
    // The decoder's own text is dropped in favour of the general sentence; the rows below expect
    // the same for "bad" and "something".
    QTest::newRow("not JSON") << KorvaneAPIFailure::decoding(KorvaneDecodeError{u"The data is not valid JSON."_s})
                              << onSave << unreadable;
    QTest::newRow("error status without body") << KorvaneAPIFailure::badServerResponse() << onSave << unreadable;
    QTest::newRow("request not written") << KorvaneAPIFailure::encoding(u"bad"_s) << onSave << unreadable;
    QTest::newRow("other") << KorvaneAPIFailure::other(u"something"_s) << onSave << unreadable;
}

void TestKorvaneTunnelErrorMessage::failures()
{
    QFETCH(KorvaneAPIFailure, failure);
    QFETCH(QString, serviceUnavailable);
    QFETCH(QString, sentence);
    QCOMPARE(KorvaneTunnelErrorMessage::message(failure, serviceUnavailable), sentence);
}

KORVANE_TEST_MAIN(TestKorvaneTunnelErrorMessage)
#include "tst_KorvaneTunnelErrorMessage.moc"
