/*
 * Checks how an error description is turned into a sentence. Known phrases give one of the fixed
 * sentences unknownField, overlappingSuffix, invalidSuffix or invalidProfileName, and other text
 * comes back unchanged. One table passes literal descriptions to message(); the other makes a
 * KorvaneProfileDraft fail validation and passes on the message it produced. The two sides are
 * therefore tied by wording: rephrasing a draft message can change the sentence it ends up as.
 */
#include "KorvaneProfileDraft.h"
#include "KorvaneSaveErrorMessage.h"
#include "KorvaneTestMain.h"

using namespace Qt::StringLiterals;

class TestKorvaneSaveErrorMessage : public QObject {
    Q_OBJECT

private slots:
    void sentences_data();
    void sentences();
    void draftValidationFailures_data();
    void draftValidationFailures();
};

void TestKorvaneSaveErrorMessage::sentences_data()
{
    using namespace KorvaneSaveErrorMessage;
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("sentence");

    // This text has no "unknown field" in it, so the decoding phrase has to be recognised by
    // itself.
    QTest::newRow("decoding json body") << u"error decoding JSON body: json: cannot unmarshal"_s << unknownField;
    QTest::newRow("unknown field, capitals") << u"json: UNKNOWN FIELD \"Colour\""_s << unknownField;
    // The first hit wins: an unknown field named after suffixes is still an unknown field.
    QTest::newRow("unknown field before suffix") << u"unknown field \"Suffix\""_s << unknownField;
    // The text also contains plain "suffix", so the overlap has to be looked for before the
    // general suffix case, or the result would be invalidSuffix.
    QTest::newRow("overlapping suffix") << u"profiles work and lab have overlapping suffix .corp"_s << overlappingSuffix;
    QTest::newRow("normalizesuffix") << u"normalizeSuffix: empty"_s << invalidSuffix;
    QTest::newRow("suffix") << u"Suffix \"a b\" must not contain spaces"_s << invalidSuffix;
    QTest::newRow("profile name") << u"Profile name \"Bad Name\" is not allowed"_s << invalidProfileName;
    QTest::newRow("invalid profile") << u"invalid profile \"x y\""_s << invalidProfileName;
    // Neither word is enough alone: this line has both "match" and "name", while the next has only
    // "match" and passes through.
    QTest::newRow("match and name") << u"name must match ^[a-z0-9][a-z0-9_-]*$"_s << invalidProfileName;
    QTest::newRow("match without name") << u"no route matches"_s << u"no route matches"_s;
    // Matching ignores case, but the text returned must be the original and not a lower-case copy
    // made for the search.
    QTest::newRow("other text unchanged, case kept") << u"Listener 127.0.0.1:43100 Is Busy"_s
                                                     << u"Listener 127.0.0.1:43100 Is Busy"_s;
    QTest::newRow("unreachable service unchanged") << u"Korvane's local service is unavailable."_s
                                                   << u"Korvane's local service is unavailable."_s;
    QTest::newRow("empty") << QString() << QString();
}

void TestKorvaneSaveErrorMessage::sentences()
{
    QFETCH(QString, description);
    QFETCH(QString, sentence);
    QCOMPARE(KorvaneSaveErrorMessage::message(description), sentence);
}

// The draft's own validation messages go through the same table: the ones about a suffix or the
// profile name become the fixed sentences, the others stay as the draft words them.
void TestKorvaneSaveErrorMessage::draftValidationFailures_data()
{
    using namespace KorvaneSaveErrorMessage;
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("sentence");
    // Two blanks count as no name at all, and that message must map to the same sentence as a
    // malformed name.
    QTest::newRow("name missing") << u"name"_s << u"  "_s << invalidProfileName;
    QTest::newRow("name broken") << u"name"_s << u"Bad Name"_s << invalidProfileName;
    QTest::newRow("no suffix") << u"suffixes"_s << QString() << invalidSuffix;
    QTest::newRow("suffix with slash") << u"suffixes"_s << u".corp/x"_s << invalidSuffix;
    QTest::newRow("backend") << u"backend"_s << u"wireguard"_s << u"Backend must be tsnet or tailscaled."_s;
    QTest::newRow("hostname") << u"hostname"_s << u"-bad-"_s
                              << u"Router hostname must be at most 63 letters, numbers, or hyphens, and cannot start "
                                 "or end with a hyphen."_s;
}

void TestKorvaneSaveErrorMessage::draftValidationFailures()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, sentence);
    // Only one field of the draft is replaced, so a row depends on makeProfile reporting that
    // field first. A new check or another default in empty() can change which message arrives
    // here.
    KorvaneProfileDraft draft = KorvaneProfileDraft::empty(1);
    // A field name not tested for below ends up in the hostname, so a row for a further field
    // needs its own branch.
    if (field == "name"_L1)
        draft.name = value;
    else if (field == "suffixes"_L1)
        draft.suffixesText = value;
    else if (field == "backend"_L1)
        draft.backend = value;
    else
        draft.hostname = value;
    const auto built = draft.makeProfile(std::nullopt);
    // QVERIFY leaves the test when it fails, so error() is read only if makeProfile really failed.
    QVERIFY(!built);
    QCOMPARE(KorvaneSaveErrorMessage::message(built.error().message), sentence);
}

KORVANE_TEST_MAIN(TestKorvaneSaveErrorMessage)
#include "tst_KorvaneSaveErrorMessage.moc"
