/*
 * These tests fix how raw error text from the Korvane service, and other kinds of API failure,
 * become the sentences shown to a user. Expected sentences used by several rows are kept as
 * constants, and rows pair an input with one of them. Service text is tested through both forms of
 * message(): the plain string and the failure value that wraps it. Several rows contain more than
 * one known phrase, so they fix the order in which phrases are tried as well as their wording. A
 * last test covers the small value that reports whether an action succeeded and with what text.
 */
#include "KorvanePublicationActionResult.h"
#include "KorvanePublicationErrorMessage.h"
#include "KorvaneTestMain.h"

using namespace Qt::StringLiterals;

namespace {

const QString unreadable = u"Korvane couldn't read the response from its local service. Restart Korvane and try again."_s;
// Only a prefix: rows append the reason reported by the service. With no reason the wording
// differs, which is why noStartReason is a full sentence and not this prefix with nothing behind
// it.
const QString started = u"The publication was switched on and saved, but it could not be started: "_s;
const QString noStartReason = u"The publication was switched on and saved, but it could not be started. The Korvane service refused the request without giving a reason."_s;
const QString nameExists = u"A publication with that name already exists. Choose a different name."_s;
const QString missingProfile = u"That profile is no longer in the configuration. Choose an existing profile."_s;
// Expected for "does not exist", whereas the next constant answers "is not configured". The two
// service phrases lead to different advice, so the sentences are not interchangeable.
const QString removed = u"This publication no longer exists — it was removed while you were editing it. Close the editor and create it again."_s;
const QString changed = u"That publication no longer exists — it was changed or removed elsewhere."_s;
const QString ownListener = u"The target is one of Korvane's own listeners — a tunnel, a proxy, the PAC server or the control API. Publishing it would let this tailnet relay through Korvane into another one. Point the publication at your own service instead."_s;
const QString loopback = u"The target must be a loopback address such as 127.0.0.1:8080, so Korvane never forwards tailnet traffic onto your local network."_s;
const QString hostPort = u"The target must be host:port, for example 127.0.0.1:8080."_s;
const QString portRange = u"The tailnet port must be a number between 1 and 65535."_s;
const QString portTaken = u"Another publication already uses that port on this profile. Pick a different port."_s;
const QString reach = u"That reach is not one Korvane understands. Publications are reachable from their own tailnet."_s;
const QString unknownField = u"Korvane could not save this publication because it contains a field the service does not recognise. Update Korvane and try again."_s;

} // namespace

// The first pair of slots covers text sent by the service, the second covers failures where no
// such text is at hand, and the last needs no table.
class TestKorvanePublicationErrorMessage : public QObject {
    Q_OBJECT

private slots:
    void serverErrors_data();
    void serverErrors();
    void failures_data();
    void failures();
    void actionResult();
};

void TestKorvanePublicationErrorMessage::serverErrors_data()
{
    QTest::addColumn<QString>("serverError");
    QTest::addColumn<QString>("sentence");
    // The reason is what follows the phrase, cut at the line feed, so "retry later" is dropped.
    // Colons inside the reason, as in the address, do not shorten it.
    QTest::newRow("start failure keeps the first line of its reason")
        << u"publication \"web\" could not be started: listen tcp 100.64.0.7:443: address in use\nretry later"_s
        << started + u"listen tcp 100.64.0.7:443: address in use"_s;
    // Splitting at the first occurrence keeps the second one as part of the reason; splitting at
    // the last would leave just "b".
    QTest::newRow("start failure takes its first occurrence")
        << u"x could not be started: a could not be started: b"_s << started + u"a could not be started: b"_s;
    // A start failure whose reason is blank does not end in ": ".
    QTest::newRow("start failure without a reason")
        << u"publication \"web\" could not be started: "_s << noStartReason;
    // A tab and blanks count as no reason, the same as nothing at all after the colon.
    QTest::newRow("start failure with only blanks as its reason")
        << u"publication \"web\" could not be started: \t  "_s << noStartReason;
    // The start phrase is matched with exact case, so this text falls through to the later
    // phrases. Those ignore case, and the quoted profile that "Is Not Configured" selects the
    // missing-profile sentence.
    QTest::newRow("start failure in capitals is not matched as such")
        << u"Publication Could Not Be Started: Profile \"w\" Is Not Configured"_s << missingProfile;
    QTest::newRow("name exists") << u"publication \"web\" Already Exists"_s << nameExists;
    // Both phrases are present, so this row fixes the order: the name check must come before the
    // loopback check.
    QTest::newRow("name exists beats loopback") << u"already exists; target must be loopback"_s << nameExists;
    QTest::newRow("tsnet backend")
        << u"Publications require the tsnet backend (profile home uses tailscaled)"_s
        << u"Publications need a profile on the tsnet backend. Switch the profile to tsnet on the Profiles page — it will have to sign in again, because the two backends do not share state."_s;
    QTest::newRow("profile not configured") << u"publication web: profile \"home\" is not configured"_s << missingProfile;
    // Without quotes around the profile name the text no longer matches the profile rule, and the
    // general "is not configured" rule answers instead. That rule must therefore come after the
    // profile one, or the row above would get this sentence as well.
    QTest::newRow("profile without quotes is a publication")
        << u"publication web: profile home is not configured"_s << changed;
    QTest::newRow("does not exist") << u"publication \"web\" does not exist"_s << removed;
    QTest::newRow("not configured") << u"publication \"web\" is not configured"_s << changed;
    QTest::newRow("own listener") << u"target 127.0.0.1:43100 is Korvane's own router listener"_s << ownListener;
    QTest::newRow("loopback") << u"target must be a LOOPBACK address"_s << loopback;
    QTest::newRow("host:port") << u"target must be host:port"_s << hostPort;
    // A non-numeric port, an empty host and a missing host:port form share one sentence, since the
    // same advice settles all three.
    QTest::newRow("numeric port") << u"target port must be numeric"_s << hostPort;
    QTest::newRow("empty host") << u"target has an empty host"_s << hostPort;
    QTest::newRow("port range") << u"port must be in 1-65535"_s << portRange;
    QTest::newRow("endpoint taken") << u"publication endpoint work:443 already used by api"_s << portTaken;
    QTest::newRow("reach anywhere") << u"unsupported REACH value \"public\""_s << reach;
    // The word is searched for as a plain substring, so "unreachable" matches too. Text containing
    // "reach" by chance gets this sentence unless an earlier phrase claims it.
    QTest::newRow("reach inside another word") << u"unreachable peer"_s << reach;
    QTest::newRow("decoding body") << u"decoding JSON body: invalid character"_s << unknownField;
    // Matching ignores case here as well, and the field's name is not passed on to the user.
    QTest::newRow("unknown field") << u"json: Unknown Field \"Extra\""_s << unknownField;
    // Only the whole text is trimmed: blanks before the first line feed stay.
    QTest::newRow("other text: first line")
        << u"\n  tailscale serve failed  \nsecond\nthird\n"_s << u"tailscale serve failed  "_s;
    // The string form returns empty text for empty input, and it is the failure form that fills in
    // a general sentence, as the slot below expects.
    QTest::newRow("empty") << QString() << QString();
}

// Each row is checked twice. The second call also passes the sentence for an unavailable service,
// which must not appear: the service did answer, so its own text decides.
void TestKorvanePublicationErrorMessage::serverErrors()
{
    QFETCH(QString, serverError);
    QFETCH(QString, sentence);
    QCOMPARE(KorvanePublicationErrorMessage::message(serverError), sentence);
    // Through the failure value, a refusal that gives no reason still reads as one.
    QCOMPARE(KorvanePublicationErrorMessage::message(KorvaneAPIFailure::service(KorvaneAPIError{serverError}),
                                                     KorvanePublicationErrorMessage::serviceUnavailableOnSave),
             sentence.isEmpty() ? u"The Korvane service refused the request without giving a reason."_s : sentence);
}

void TestKorvanePublicationErrorMessage::failures_data()
{
    QTest::addColumn<KorvaneAPIFailure>("failure");
    QTest::addColumn<QString>("serviceUnavailable");
    QTest::addColumn<QString>("sentence");
    using namespace KorvanePublicationErrorMessage;
    // For an unreachable service the caller's sentence comes back unchanged, which is how one
    // failure can say "not saved", "not deleted", "not restarted" or "not changed".
    QTest::newRow("unreachable on save") << KorvaneAPIFailure::localServiceUnavailable() << serviceUnavailableOnSave
                                         << u"The Korvane service is not running, so the publication was not saved."_s;
    QTest::newRow("unreachable on delete") << KorvaneAPIFailure::localServiceUnavailable() << serviceUnavailableOnDelete
                                           << u"The Korvane service is not running, so the publication was not deleted."_s;
    QTest::newRow("unreachable on restart")
        << KorvaneAPIFailure::localServiceUnavailable() << serviceUnavailableOnRestart
        << u"The Korvane service is not running, so the publication was not restarted."_s;
    QTest::newRow("unreachable on change") << KorvaneAPIFailure::localServiceUnavailable() << serviceUnavailableOnChange
                                           << u"The Korvane service is not running, so the publication was not changed."_s;
    // A write that went out and got no answer in time may have been carried out.
    const QString mayHaveApplied = u"The Korvane service did not answer in time; the change may have been applied."_s;
    // The caller's sentence is ignored here, because claiming that nothing was saved could be
    // untrue. The next row passes a different one and expects the same result.
    QTest::newRow("no answer to a save") << KorvaneAPIFailure::noAnswer() << serviceUnavailableOnSave << mayHaveApplied;
    QTest::newRow("no answer to a switch") << KorvaneAPIFailure::noAnswer() << serviceUnavailableOnChange << mayHaveApplied;
    QTest::newRow("cancelled") << KorvaneAPIFailure::cancelled() << serviceUnavailableOnSave << unreadable;
    // Details such as the path of the bad field are not shown; this failure shares the general
    // sentence with the cancelled, bodiless and other kinds.
    QTest::newRow("not the record") << KorvaneAPIFailure::decoding(KorvaneDecodeError{u"publications[0].Port"_s})
                                    << serviceUnavailableOnSave << unreadable;
    QTest::newRow("error status without body") << KorvaneAPIFailure::badServerResponse() << serviceUnavailableOnSave
                                               << unreadable;
    // The text "x" carried by the failure is not shown to the user either.
    QTest::newRow("other") << KorvaneAPIFailure::other(u"x"_s) << serviceUnavailableOnSave << unreadable;
}

void TestKorvanePublicationErrorMessage::failures()
{
    QFETCH(KorvaneAPIFailure, failure);
    QFETCH(QString, serviceUnavailable);
    QFETCH(QString, sentence);
    QCOMPARE(KorvanePublicationErrorMessage::message(failure, serviceUnavailable), sentence);
}

void TestKorvanePublicationErrorMessage::actionResult()
{
    const auto saved = KorvanePublicationActionResult::success(u"Publication saved."_s);
    QVERIFY(saved.isSuccess());
    QCOMPARE(saved.kind(), KorvanePublicationActionResult::Kind::success);
    QCOMPARE(saved.message(), u"Publication saved."_s);
    QCOMPARE(saved, KorvanePublicationActionResult::success(u"Publication saved."_s));
    // Equality takes in both kind and text: this line varies only the kind, the next only the
    // message.
    QVERIFY(saved != KorvanePublicationActionResult::failure(u"Publication saved."_s));
    QVERIFY(saved != KorvanePublicationActionResult::success(u"Publication created."_s));
    QVERIFY(!KorvanePublicationActionResult::failure(u"x"_s).isSuccess());
}

KORVANE_TEST_MAIN(TestKorvanePublicationErrorMessage)
#include "tst_KorvanePublicationErrorMessage.moc"
