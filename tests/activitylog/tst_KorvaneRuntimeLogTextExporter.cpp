/*
 * Checks the plain text of a support export: a fixed header, then one line per entry with its
 * time, its fields, a profile label and the message. Two golden files cover the whole text for
 * entries decoded from a fixture, while the other tests build small entries by hand and compare
 * exact lines. Aliases are shared by all entries of one call, so the position of an entry in the
 * list and the names in later entries both affect what is expected. The conversion of times is
 * tested on its own as well.
 */
#include "KorvaneRuntimeLogTextExporter.h"
#include "KorvaneTestMain.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace {

// Reads a whole file from the fixture folder. KORVANE_FIXTURES_DIR has to be a string literal,
// because it is joined to the path by the compiler. A missing file ends the program, since an
// empty result would only give a confusing failure later.
QByteArray fixture(const QString& name)
{
    QFile file(QStringLiteral(KORVANE_FIXTURES_DIR "/activitylog/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// Decodes one entry per line and keeps the order of the file, which decides how the aliases are
// numbered.
QList<KorvaneRuntimeLogEntry> fixtureEntries(const QString& name)
{
    QList<KorvaneRuntimeLogEntry> entries;
    for (const QByteArray& line : fixture(name).split('\n')) {
        // Splitting text that ends in a line feed leaves an empty last piece, which is not an
        // entry.
        if (line.isEmpty())
            continue;
        auto entry = KorvaneRuntimeLogEntry::decodeLine(line);
        // qFatal does not return, so the entry is dereferenced below only when decoding succeeded.
        if (!entry)
            qFatal("bad fixture line: %s", qPrintable(entry.error().message));
        entries.append(*entry);
    }
    return entries;
}

// These values appear in the header, so changing one of them means changing the golden files too.
KorvaneAppVersion sampleVersion()
{
    KorvaneAppVersion version;
    version.version = u"1.4.0"_s;
    version.buildNumber = u"812"_s;
    version.buildID = u"0123456789ab"_s;
    version.buildCommit = u"0123456789abcdef0123456789abcdef01234567"_s;
    version.buildDate = u"2025-01-01T00:00:00Z"_s;
    version.buildChannel = u"beta"_s;
    return version;
}

// The id is random, which is harmless because it is not part of the exported text. The time is
// fixed and shows up as 2025-01-02T03:04:05.678Z in the expected lines. Without a profile the
// entry is labelled [System].
KorvaneRuntimeLogEntry entry(const QString& message, const std::optional<QString>& profile = {})
{
    KorvaneRuntimeLogEntry made;
    made.id = QUuid::createUuid();
    made.timestamp = QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5, 678), Qt::UTC);
    made.message = message;
    made.profileName = profile;
    return made;
}

// The entry lines of a support text, without its header.
QStringList entryLines(const QString& text)
{
    // Six lines are dropped: the title, two lines of versions, two of notes and the blank line.
    // This number must follow any change to the header.
    return text.split(u'\n').mid(6);
}

} // namespace

class TestKorvaneRuntimeLogTextExporter : public QObject {
    Q_OBJECT

private slots:
    void goldenText_data();
    void goldenText();
    void noEntriesGiveNothing();
    void smallestEntry();
    void labelsAndFields_data();
    void labelsAndFields();
    void operationSharesAliases();
    void times_data();
    void times();
};

void TestKorvaneRuntimeLogTextExporter::goldenText_data()
{
    QTest::addColumn<QTimeZone>("zone");
    QTest::addColumn<QString>("expected");
    QTest::newRow("UTC") << QTimeZone::utc() << u"support-utc.txt"_s;
    // A time zone built from a number is a fixed offset in seconds, so 3600 stands for +01:00 and
    // needs no time zone database.
    QTest::newRow("one hour east") << QTimeZone(3600) << u"support-plus0100.txt"_s;
}

void TestKorvaneRuntimeLogTextExporter::goldenText()
{
    QFETCH(QTimeZone, zone);
    QFETCH(QString, expected);
    const QString text =
        KorvaneRuntimeLogTextExporter::supportText(fixtureEntries(u"support-entries.jsonl"_s), sampleVersion(), zone);
    const QString golden = QString::fromUtf8(fixture(expected));
    // Line by line first, so that a difference shows where it is.
    QCOMPARE(text.split(u'\n'), golden.split(u'\n'));
    QCOMPARE(text, golden);
}

void TestKorvaneRuntimeLogTextExporter::noEntriesGiveNothing()
{
    // Without entries the header is left out as well.
    QCOMPARE(KorvaneRuntimeLogTextExporter::supportText({}, sampleVersion(), QTimeZone::utc()), QString());
}

void TestKorvaneRuntimeLogTextExporter::smallestEntry()
{
    // A default version object checks the fallbacks: the version is written as dev and the rest as
    // unknown. The last entry has no line feed after it.
    const QString text = KorvaneRuntimeLogTextExporter::supportText({entry(u"hello"_s)}, KorvaneAppVersion(), QTimeZone::utc());
    QCOMPARE(text,
             u"Korvane Support Log\n"
             "format_version=3 support_redaction_version=4 events=1\n"
             "app_version=dev build_number=unknown build_id=unknown build_commit=unknown build_date=unknown build_channel=unknown\n"
             "Stable aliases preserve relationships within this export. The alias map is not included.\n"
             "Intended for a private support ticket; review before posting publicly.\n"
             "\n"
             "2025-01-02T03:04:05.678Z [System] hello"_s);
}

void TestKorvaneRuntimeLogTextExporter::labelsAndFields_data()
{
    QTest::addColumn<QList<KorvaneRuntimeLogEntry>>("entries");
    QTest::addColumn<QStringList>("lines");

    KorvaneRuntimeLogEntry durationOnly = entry(u"m"_s);
    durationOnly.durationMS = -5;
    QTest::newRow("only a duration") << QList{durationOnly} << QStringList{u"2025-01-02T03:04:05.678Z duration_ms=-5 [System] m"_s};

    KorvaneRuntimeLogEntry notWritten = entry(u"m"_s);
    notWritten.schemaVersion = 2;
    notWritten.eventRedactionVersion = 1;
    notWritten.redactionVersion = 1;
    QTest::newRow("versions are not written") << QList{notWritten} << QStringList{u"2025-01-02T03:04:05.678Z [System] m"_s};

    // Empty is treated differently by field: an empty outcome is still written as outcome= but an
    // empty profile name gives the [System] label. The largest quint64 shows that the sequence is
    // written unsigned; as a signed number it would be -1.
    KorvaneRuntimeLogEntry emptyTexts = entry(u"m"_s, u""_s);
    emptyTexts.outcome = QString();
    emptyTexts.sequence = std::numeric_limits<quint64>::max();
    emptyTexts.retryable = false;
    QTest::newRow("empty texts and an empty profile")
        << QList{emptyTexts} << QStringList{u"2025-01-02T03:04:05.678Z seq=18446744073709551615 outcome= retryable=false [System] m"_s};

    // The correlation id looks like an address and the event code equals the profile in the route,
    // yet both are written unchanged.
    KorvaneRuntimeLogEntry unchanged = entry(u"m"_s);
    unchanged.correlationID = u"10.0.0.5"_s;
    unchanged.eventCode = u"work"_s;
    unchanged.operation = u"GET /api/profiles/work"_s;
    QTest::newRow("only the operation is anonymised")
        << QList{unchanged}
        << QStringList{u"2025-01-02T03:04:05.678Z correlation_id=10.0.0.5 event_code=work operation=GET /api/profiles/profile-1 [System] m"_s};

    // The name " Work" is trimmed and compared without case, so it gets the label of "work".
    QTest::newRow("same profile, same label")
        << QList{entry(u"a"_s, u"work"_s), entry(u"b"_s, u"home"_s), entry(u"c"_s, u" Work"_s)}
        << QStringList{u"2025-01-02T03:04:05.678Z [profile-1] a"_s, u"2025-01-02T03:04:05.678Z [profile-2] b"_s,
                       u"2025-01-02T03:04:05.678Z [profile-1] c"_s};

    // A profile named only in a later entry's operation is known from the first line on.
    KorvaneRuntimeLogEntry later = entry(u"c"_s);
    later.operation = u"DELETE /api/profiles/lab"_s;
    // The label numbers come from profile names and operations, not from messages: work is met in
    // the second entry and gets 1, lab in the third and gets 2, although lab is in the first
    // message.
    QTest::newRow("profiles are known before the first line")
        << QList{entry(u"lab is up"_s), entry(u"work and lab"_s, u"work"_s), later}
        << QStringList{u"2025-01-02T03:04:05.678Z [System] profile-2 is up"_s,
                       u"2025-01-02T03:04:05.678Z [profile-1] profile-1 and profile-2"_s,
                       u"2025-01-02T03:04:05.678Z operation=DELETE /api/profiles/profile-2 [System] c"_s};
}

void TestKorvaneRuntimeLogTextExporter::labelsAndFields()
{
    QFETCH(QList<KorvaneRuntimeLogEntry>, entries);
    QFETCH(QStringList, lines);
    const QString text = KorvaneRuntimeLogTextExporter::supportText(entries, sampleVersion(), QTimeZone::utc());
    QCOMPARE(entryLines(text), lines);
}

void TestKorvaneRuntimeLogTextExporter::operationSharesAliases()
{
    // The operation of an entry is anonymised after its message, with the same aliases.
    KorvaneRuntimeLogEntry first = entry(u"wrote /Users/alice/a"_s);
    // The message gives alice user-1, then the operation gives bob user-2. In the output the
    // operation stands first, so user-2 is seen before user-1. The second entry shows that
    // /home/bob and /Users/bob are one user.
    first.operation = u"open /Users/bob/b /Users/alice/c"_s;
    const KorvaneRuntimeLogEntry second = entry(u"/home/bob/x"_s);
    const QString text = KorvaneRuntimeLogTextExporter::supportText({first, second}, sampleVersion(), QTimeZone::utc());
    QCOMPARE(entryLines(text),
             (QStringList{u"2025-01-02T03:04:05.678Z operation=open /Users/user-2/b /Users/user-1/c [System] wrote /Users/user-1/a"_s,
                          u"2025-01-02T03:04:05.678Z [System] /home/user-2/x"_s}));
}

void TestKorvaneRuntimeLogTextExporter::times_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QTimeZone>("zone");
    QTest::addColumn<QString>("expected");
    const QDateTime sample(QDate(2025, 1, 2), QTime(3, 4, 5, 678), Qt::UTC);
    QTest::newRow("UTC") << sample << QTimeZone::utc() << u"2025-01-02T03:04:05.678Z"_s;
    // A fixed offset of zero is written as Z too, not as +00:00.
    QTest::newRow("zero offset") << sample << QTimeZone(0) << u"2025-01-02T03:04:05.678Z"_s;
    QTest::newRow("east") << sample << QTimeZone(3600) << u"2025-01-02T04:04:05.678+01:00"_s;
    // The offset is -19800 seconds. 03:04:05 less five and a half hours is 21:34:05 on the day
    // before, so the date has to move along with the time.
    QTest::newRow("west, half hour") << sample << QTimeZone(-(5 * 3600 + 30 * 60)) << u"2025-01-01T21:34:05.678-05:30"_s;
    // The three digits of milliseconds are written even when they are zero.
    QTest::newRow("whole second") << QDateTime(QDate(2025, 6, 1), QTime(0, 0), Qt::UTC) << QTimeZone(14 * 3600)
                                  << u"2025-06-01T14:00:00.000+14:00"_s;
    // One millisecond before the epoch has to round down to the previous second; rounding towards
    // zero would give the wrong one.
    QTest::newRow("before 1970") << QDateTime::fromMSecsSinceEpoch(-1, Qt::UTC) << QTimeZone::utc()
                                 << u"1969-12-31T23:59:59.999Z"_s;
    const QTimeZone berlin("Europe/Berlin");
    // A named zone needs the time zone data of the system, so these rows are added only where it
    // is found. They show that the offset is taken for the given moment: +02:00 in July and +01:00
    // in January.
    if (berlin.isValid()) {
        QTest::newRow("summer time") << QDateTime(QDate(2025, 7, 1), QTime(10, 0), Qt::UTC) << berlin
                                     << u"2025-07-01T12:00:00.000+02:00"_s;
        QTest::newRow("winter time") << sample << berlin << u"2025-01-02T04:04:05.678+01:00"_s;
    }
}

void TestKorvaneRuntimeLogTextExporter::times()
{
    QFETCH(QDateTime, time);
    QFETCH(QTimeZone, zone);
    QFETCH(QString, expected);
    QCOMPARE(KorvaneRuntimeLogTextExporter::internetDateTime(time, zone), expected);
}

KORVANE_TEST_MAIN(TestKorvaneRuntimeLogTextExporter)
#include "tst_KorvaneRuntimeLogTextExporter.moc"
