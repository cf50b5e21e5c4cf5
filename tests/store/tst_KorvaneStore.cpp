/*
 * Exercises KorvaneStore against the fakes of a Harness: history file, service runtime, desktop,
 * notification sink and clock; one test uses the live factory instead. A test prepares the fakes,
 * calls build(), then drives the store through its public methods, through lines printed by the
 * runtime, or through KorvaneStoreTestAccess, which sets state directly. Log lines enter the
 * store's memory at once and reach the history file in batches on later event-loop turns. Checks
 * on deferred work therefore follow Harness::settle() or use the QTRY macros, and timed behaviour
 * needs the virtual clock to be advanced.
 */
#include "KorvaneRuntimeLogRedactor.h"
#include "KorvaneStore.h"
#include "KorvaneStoreFakes.h"
#include "KorvaneStoreTestAccess.h"
#include "KorvaneStoreTestData.h"
#include "KorvaneTestMain.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>
#include <QSignalSpy>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace KorvaneStoreFakes;
using namespace KorvaneStoreTestData;

using Access = KorvaneStoreTestAccess;

namespace {

// Builds an entry as an earlier run would have left it in the history file. The two version
// arguments are separate because older entries carry redactionVersion and newer ones
// eventRedactionVersion, and loading treats them differently. The timestamp is fixed so that it
// does not depend on when the test runs.
KorvaneRuntimeLogEntry storedEntry(const QString& message, std::optional<qint64> eventRedactionVersion,
                                   std::optional<qint64> redactionVersion, quint64 sequence)
{
    KorvaneRuntimeLogEntry entry;
    entry.id = QUuid::createUuid();
    entry.timestamp = QDateTime::fromMSecsSinceEpoch(1700000000000LL, QTimeZone::utc());
    entry.message = message;
    entry.eventRedactionVersion = eventRedactionVersion;
    entry.redactionVersion = redactionVersion;
    entry.sequence = sequence;
    return entry;
}

// An entry without a number becomes 0, which cannot pass for a number given by the store, since
// those start at 1.
QList<quint64> sequences(const QList<KorvaneRuntimeLogEntry>& entries)
{
    QList<quint64> numbers;
    for (const auto& entry : entries)
        numbers.append(entry.sequence.value_or(0));
    return numbers;
}

} // namespace

// Qt Test runs the slots in the order declared and runs a slot that has a _data partner once per
// row. Each run makes its own Harness, so slots share no store state and can be moved or run
// alone.
class TestKorvaneStore : public QObject {
    Q_OBJECT

private slots:
    void freshStore();
    void factoryBuildsWithoutServiceExecutable();

    void logLinesAreSplitAndNumbered();
    void logFields_data();
    void logFields();
    void longLineIsCut();
    void profileIsGuessed_data();
    void profileIsGuessed();
    void memoryKeepsNewest500();
    void burstIsOneChangeAndOneWritePerTurn();
    void writesKeepOrderAndReportFailures();
    void slowHistoryFilePausesTheServiceOutput();
    void stalledHistoryFileDoesNotHoldTheServiceUp();
    void serviceOutputIsLogged();
    void outputAfterStoreIsGoneIsDropped();

    void historyLoads();
    void historyLoadFailureStillWritesSessionLine();
    void historyLoadAfterLinesKeepsThemAndTheirNumbers();
    void supportLogToClipboard();
    void revealLogFile();

    void statusTexts_data();
    void statusTexts();
    void pacURLFollowsListener();
    void pulseCyclesInVirtualTime();
    void pulseStartsOnceAndStopsOnError();
    void failureTransitionsReachTheSink();
    void snapshotIsBusyDuringOwnTransitions();
    void changeIsAnnouncedBeforeItHappens();
};

void TestKorvaneStore::freshStore()
{
    Harness harness;
    KorvaneStore& store = harness.build();
    QCOMPARE(store.serviceState(), KorvaneServiceState::offline());
    QVERIFY(store.profiles().isEmpty() && store.tunnels().isEmpty() && store.publications().isEmpty());
    QCOMPARE(store.menuBarPulse(), 1.0);
    QVERIFY(!store.editableConfig());
    QVERIFY(store.environment().tailscaledAvailable);
    QCOMPARE(store.environment().tailscaledBin, u"tailscaled"_s);
    QCOMPARE(store.config(), KorvaneConfig{});
    QCOMPARE(store.config().router.pacListen, u"127.0.0.1:43180"_s);
    QCOMPARE(store.editors().profileDraft().name, u"tailnet1"_s);
    QCOMPARE(store.editors().routerDraft(), KorvaneRouterSettingsDraft::empty());
    QCOMPARE(store.menuBarIcon(), KorvaneMenuBarIcon::idle);
    QCOMPARE(store.serviceReadinessTimeout(), 30s);
    QCOMPARE(store.startupProfileSettlementTimeout(), 65s);
    // Gives queued work a chance to run first. Without this, a call that the constructor had put
    // off to a later turn would be missed and the zeros below would prove nothing.
    Harness::settle();
    // Construction starts nothing.
    QCOMPARE(harness.api->healthChecks, 0);
    QCOMPARE(harness.api->refreshReads(), 0);
    QCOMPARE(harness.log->loads, 0);
    QCOMPARE(harness.runtime->launches, 0);
    QVERIFY(harness.pac->commands.isEmpty());
    QVERIFY(store.runtimeLog().isEmpty());
    QCOMPARE(store.menuBarPulse(), 1.0);
    QCOMPARE(harness.time->pendingSleeps(), 0u);
}

void TestKorvaneStore::factoryBuildsWithoutServiceExecutable()
{
    Harness harness; // for the preferences
    // The PAC runner, tunnel secrets, preferences and notification sink still come from the
    // harness; the other parts are whatever live() builds.
    KorvaneStore::LiveOptions options;
    options.listenAddress = u"127.0.0.1:1"_s;
    options.bundleResourcesFolder = KorvaneTestHome::current()->path(); // holds no service
    options.pacRunner = harness.pac;
    options.tunnelSecrets = harness.secrets;
    const auto store = KorvaneStore::live(*harness.preferences, harness.sink, options);
    QVERIFY(store);
    QCOMPARE(store->serviceState(), KorvaneServiceState::offline());
    QCOMPARE(store->listenAddress(), u"127.0.0.1:1"_s);
    // /usr/local/bin/korvane would be found too; this machine has none.
    if (!QFileInfo::exists(u"/usr/local/bin/korvane"_s))
        QVERIFY(!store->cliCommand());
    // The optional is checked before it is dereferenced. Only the end of the path is compared,
    // because the folder above it depends on the platform and the test's home.
    QVERIFY(store->activityLog().persistence()->fileURL().has_value());
    QVERIFY(store->activityLog().persistence()->fileURL()->toLocalFile().endsWith(u"/Korvane/logs/activity.jsonl"_s));
    QVERIFY(KorvaneUUID::canonicalText(store->diagnostics().sessionID()).has_value());
    // One ID names the session and the other the component instance; log entries carry both, so
    // they have to be distinguishable.
    QVERIFY(store->diagnostics().sessionID() != store->diagnostics().componentInstanceID());
}

void TestKorvaneStore::logLinesAreSplitAndNumbered()
{
    Harness harness;
    KorvaneStore& store = harness.build();
    // The three calls give 2, 0 and 4 entries. Empty pieces are dropped and the rest trimmed, and
    // besides \n the line separator U+2028, the next-line character U+0085 and a lone \r also
    // split.
    store.appendLog(u"a\n\n  b  "_s);
    store.appendLog(u" \n\t\r\n"_s);
    store.appendLog(u"c\u2028d\u0085e\rf"_s);
    QCOMPARE(harness.messages(), (QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s}));
    // The numbers run from 1 to 6 without a gap, so dropped blank pieces use none up.
    QCOMPARE(sequences(store.runtimeLog()), (QList<quint64>{1, 2, 3, 4, 5, 6}));
    const auto& first = store.runtimeLog().constFirst();
    QCOMPARE(first.schemaVersion, std::optional<qint64>(2));
    // New entries record their redaction version here and leave redactionVersion empty;
    // historyLoads checks that an older entry is brought to this same form.
    QCOMPARE(first.eventRedactionVersion, std::optional<qint64>(1));
    QCOMPARE(first.redactionVersion, std::nullopt);
    QCOMPARE(first.sessionID, std::optional(store.diagnostics().sessionID()));
    QCOMPARE(first.componentInstanceID, std::optional(store.diagnostics().componentInstanceID()));
    QVERIFY(!first.id.isNull());
    QVERIFY(first.timestamp.isValid());
}

void TestKorvaneStore::logFields_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<KorvaneLogFields>("fields");
    QTest::addColumn<std::optional<QString>>("contextCorrelation");
    // component, level, request id, correlation id, event code, session id
    QTest::addColumn<QStringList>("expected");

    const std::optional<QString> none;
    // The session ID that the harness gives the store. It is expected wherever the line does not
    // name a session of its own.
    const QString session = u"11111111-1111-4111-8111-111111111111"_s;
    // The component comes from the prefix, here [GUI] to local_service, while level and request ID
    // are read from the key=value pairs in the text.
    QTest::newRow("fields of a service line")
        << u"[GUI] token refresh level=warn request_id=r1"_s << KorvaneLogFields{} << none
        << QStringList{u"local_service"_s, u"warn"_s, u"r1"_s, {}, {}, session};
    // KorvaneLogFields is filled by position: level is second and correlation ID fourth, and
    // profileIsGuessed uses the fifth for the profile name. Reordering its members would quietly
    // change what these rows test.
    QTest::newRow("argument wins over the line")
        << u"[GUI] token refresh level=warn request_id=r1"_s << KorvaneLogFields{{}, u"info"_s, {}, {}, {}} << none
        << QStringList{u"local_service"_s, u"info"_s, u"r1"_s, {}, {}, session};
    QTest::newRow("settings lines are system") << u"[settings] router settings saved"_s << KorvaneLogFields{} << none
                                               << QStringList{u"system"_s, {}, {}, {}, {}, session};
    QTest::newRow("prefixes") << u"[PAC] enabled Korvane PAC on Wi-Fi"_s << KorvaneLogFields{} << none
                              << QStringList{u"pac"_s, {}, {}, {}, {}, session};
    QTest::newRow("router") << u"[Router] listening"_s << KorvaneLogFields{} << none
                            << QStringList{u"router"_s, {}, {}, {}, {}, session};
    QTest::newRow("app") << u"[APP] hello"_s << KorvaneLogFields{} << none << QStringList{u"macos_app"_s, {}, {}, {}, {}, session};
    // A prefix that is not recognised gives system, the same result as for [settings] above.
    QTest::newRow("prefix is case-sensitive") << u"[gui] hello"_s << KorvaneLogFields{} << none
                                              << QStringList{u"system"_s, {}, {}, {}, {}, session};
    // A component= in the text overrides the one implied by [GUI], and session_id= overrides the
    // store's own session.
    QTest::newRow("line's component and session")
        << u"[GUI] x component=tsnet session_id=s-9 event_code=e1"_s << KorvaneLogFields{} << none
        << QStringList{u"tsnet"_s, {}, {}, {}, u"e1"_s, u"s-9"_s};
    // All three sources are present, so this row fixes the order of preference; the next two rows
    // remove the argument and then the line's value.
    QTest::newRow("correlation: argument, then line, then context")
        << u"[GUI] x correlation_id=line"_s << KorvaneLogFields{{}, {}, {}, u"argument"_s, {}} << std::optional(u"context"_s)
        << QStringList{u"local_service"_s, {}, {}, u"argument"_s, {}, session};
    QTest::newRow("correlation from the line")
        << u"[GUI] x correlation_id=line"_s << KorvaneLogFields{} << std::optional(u"context"_s)
        << QStringList{u"local_service"_s, {}, {}, u"line"_s, {}, session};
    QTest::newRow("correlation from the context") << u"[GUI] x"_s << KorvaneLogFields{} << std::optional(u"context"_s)
                                                  << QStringList{u"local_service"_s, {}, {}, u"context"_s, {}, session};
}

void TestKorvaneStore::logFields()
{
    QFETCH(QString, line);
    QFETCH(KorvaneLogFields, fields);
    QFETCH(std::optional<QString>, contextCorrelation);
    QFETCH(QStringList, expected);
    Harness harness;
    KorvaneStore& store = harness.build();
    store.appendLog(line, fields, KorvaneDiagnosticOperationContext{contextCorrelation});
    QCOMPARE(store.runtimeLog().size(), 1);
    const auto& entry = store.runtimeLog().constFirst();
    // Turns an unset field into an empty string so that six optionals can be compared as one list.
    // A field set to an empty string would look the same as an unset one here.
    const auto text = [](const std::optional<QString>& value) { return value.value_or(QString()); };
    QCOMPARE((QStringList{text(entry.component), text(entry.level), text(entry.requestID), text(entry.correlationID),
                          text(entry.eventCode), text(entry.sessionID)}),
             expected);
}

void TestKorvaneStore::longLineIsCut()
{
    Harness harness;
    KorvaneStore& store = harness.build();
    // 16384 characters, then a field that must not be read.
    const QString head = u"[GUI] "_s + QString(16384 - 6, u'x');
    // The head is the 6 characters of "[GUI] " plus 16378 x's, exactly 16384, so level=error
    // starts just past the limit. An unset level shows that the line is cut before its fields are
    // read.
    store.appendLog(head + u" level=error"_s + QString(3000, u'y'));
    const QString message = store.runtimeLog().constFirst().message;
    // The mark is added after the cut and does not count towards the limit: the stored message has
    // 16384 + 14 = 16398 characters.
    QCOMPARE(message, head + u" … [truncated]"_s);
    QCOMPARE(store.runtimeLog().constFirst().level, std::nullopt);

    // Characters, not UTF-16 units: a line of 16384 emoji with skin tones (4 units each) stays whole.
    const QString emoji = u"👍🏽"_s;
    QString many;
    for (int i = 0; i < 16384; ++i)
        many += emoji;
    // This line is 16384 × 4 = 65536 UTF-16 units long. Counting units would cut it after 4096
    // emoji.
    store.appendLog(many);
    QCOMPARE(store.runtimeLog().last().message, many);
    // One emoji over the limit is removed as a whole; a cut inside it would leave half a surrogate
    // pair or drop the skin tone.
    store.appendLog(many + emoji);
    QCOMPARE(store.runtimeLog().last().message, many + u" … [truncated]"_s);
}

void TestKorvaneStore::profileIsGuessed_data()
{
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("inDocument");
    QTest::addColumn<QString>("line");
    QTest::addColumn<std::optional<QString>>("profile");

    const std::optional<QString> none;
    // The name home wins although homelab is listed first: it matches at the start of homelab,
    // since nothing has to end the name there, and the order in which candidates are tried is not
    // the listed order.
    QTest::newRow("first candidate in order wins") << QStringList{u"homelab"_s, u"home"_s} << QStringList{}
                                                   << u"[GUI] started profile=homelab"_s << std::optional(u"home"_s);
    QTest::newRow("no profile named") << QStringList{u"work"_s} << QStringList{} << u"[GUI] all good"_s << none;
    QTest::newRow("bracketed any case") << QStringList{u"work"_s} << QStringList{} << u"[Work] settings saved"_s
                                        << std::optional(u"work"_s);
    QTest::newRow("quoted") << QStringList{u"lab"_s} << QStringList{} << u"[GUI] x profile=\"lab\""_s << std::optional(u"lab"_s);
    // A blank, "=" or "[" before the name makes a match in these rows, whereas the x before lab in
    // xlabx does not.
    QTest::newRow("after a blank") << QStringList{u"lab"_s} << QStringList{} << u"[GUI] lab is up"_s << std::optional(u"lab"_s);
    QTest::newRow("before a full stop") << QStringList{u"lab"_s} << QStringList{} << u"[GUI] x=lab."_s << std::optional(u"lab"_s);
    QTest::newRow("inside a word does not count") << QStringList{u"lab"_s} << QStringList{} << u"[GUI] xlabx"_s << none;
    // The search must go on after a hit that does not count: the lab inside xlabx is rejected and
    // the bracketed one is found.
    QTest::newRow("a later place counts") << QStringList{u"lab"_s} << QStringList{} << u"[GUI] xlabx [lab]"_s
                                          << std::optional(u"lab"_s);
    QTest::newRow("document keys count") << QStringList{} << QStringList{u"office"_s} << u"[office] profile created"_s
                                         << std::optional(u"office"_s);
    // An empty string is found at every position in a text, so an empty name has to be passed over
    // or it would claim every line.
    QTest::newRow("an empty name matches nothing") << QStringList{u""_s} << QStringList{} << u"[GUI] a b. [x]"_s << none;
    // The comparison ignores case, but the result has the spelling of the profile and not that of
    // the line.
    QTest::newRow("returned as named") << QStringList{u"Lab"_s} << QStringList{} << u"[GUI] lab up"_s << std::optional(u"Lab"_s);
}

void TestKorvaneStore::profileIsGuessed()
{
    QFETCH(QStringList, listed);
    QFETCH(QStringList, inDocument);
    QFETCH(QString, line);
    QFETCH(std::optional<QString>, profile);
    Harness harness;
    KorvaneStore& store = harness.build();
    QList<KorvaneProfile> profiles;
    for (const QString& name : listed)
        profiles.append(KorvaneStoreTestData::profile(name, true));
    Access::setProfiles(store, profiles);
    // Names come from the listed profiles and from the keys of the editable document. Rows without
    // keys leave the document unset, so they also cover guessing when none is loaded.
    if (!inDocument.isEmpty()) {
        KorvaneEditableConfig document = KorvaneEditableConfig::emptyForFirstProfile();
        for (const QString& name : inDocument)
            document.profiles.insert(name, {});
        Access::setEditableConfig(store, document);
    }
    store.appendLog(line);
    QCOMPARE(store.runtimeLog().constFirst().profileName, profile);
    // A name given by the writer is taken as it is.
    store.appendLog(line, KorvaneLogFields{{}, {}, {}, {}, u"given"_s});
    QCOMPARE(store.runtimeLog().last().profileName, std::optional(u"given"_s));
}

void TestKorvaneStore::memoryKeepsNewest500()
{
    Harness harness;
    KorvaneStore& store = harness.build();
    for (int i = 1; i <= 501; ++i)
        store.appendLog(u"line %1"_s.arg(i));
    QCOMPARE(store.runtimeLog().size(), 500);
    QCOMPARE(store.runtimeLog().constFirst().message, u"line 2"_s);
    QCOMPARE(store.runtimeLog().last().message, u"line 501"_s);
    QCOMPARE(store.runtimeLog().last().sequence, std::optional<quint64>(501));
}

void TestKorvaneStore::burstIsOneChangeAndOneWritePerTurn()
{
    Harness harness;
    KorvaneStore& store = harness.build();
    // Lets anything queued by construction finish before the spies are attached and the write
    // count is taken, so the counts below belong to the burst alone.
    Harness::settle();
    QSignalSpy announced(&store, &KorvaneStore::aboutToChange);
    QSignalSpy changed(&store, &KorvaneStore::runtimeLogChanged);
    const int writesBefore = harness.log->appendCalls;

    // 1200 service lines in one turn, as a burst of output arrives.
    for (int i = 1; i <= 1200; ++i)
        harness.runtime->printLine(u"[GUI] burst %1"_s.arg(i));
    // The history has them at once, within its window; the views and the file hear of them later.
    QCOMPARE(store.runtimeLog().size(), 500);
    QCOMPARE(store.runtimeLog().constFirst().message, u"[GUI] burst 701"_s);
    QCOMPARE(store.runtimeLog().last().message, u"[GUI] burst 1200"_s);
    // The announcement goes out with the first line, before the list changes, and is not repeated
    // for the other 1199. The matching runtimeLogChanged follows on a later turn.
    QCOMPARE(announced.size(), 1);
    QCOMPARE(changed.size(), 0);
    QTRY_COMPARE(harness.log->stored.size(), 1200);
    QCOMPARE(changed.size(), 1);
    // One append call carried all 1200 entries, including the 700 that memory had already let go.
    // The batch must therefore hold its own entries and cannot be taken from the 500 in memory.
    QCOMPARE(harness.log->appendCalls, writesBefore + 1);

    // The next turn's lines are the next batch, after this one.
    store.appendLog(u"[GUI] later 1\n[GUI] later 2"_s);
    QTRY_COMPARE(harness.log->stored.size(), 1202);
    // Both counters rise by exactly one, as the two lines of a single appendLog call belong to one
    // batch.
    QCOMPARE(changed.size(), 2);
    QCOMPARE(announced.size(), 2);
    QCOMPARE(harness.log->appendCalls, writesBefore + 2);
    QStringList messages;
    for (const auto& entry : std::as_const(harness.log->stored))
        messages.append(entry.message);
    QStringList expected;
    for (int i = 1; i <= 1200; ++i)
        expected.append(u"[GUI] burst %1"_s.arg(i));
    expected += {u"[GUI] later 1"_s, u"[GUI] later 2"_s};
    QCOMPARE(messages, expected);
    // There are 1202 entries in the file, so with no gap the last number is the first plus 1201.
    QCOMPARE(sequences(harness.log->stored).last(), sequences(harness.log->stored).first() + 1201);
    QCOMPARE(store.runtimeLog().size(), 500);
    QCOMPARE(store.runtimeLog().last().message, u"[GUI] later 2"_s);
}

// A service that logs faster than the history file takes the entries: the store pauses the
// service's output instead of holding ever more entries, and resumes it once the file catches
// up, within the stall limit (virtual time does not move here); every entry reaches the file, in
// order.
void TestKorvaneStore::slowHistoryFilePausesTheServiceOutput()
{
    Harness harness;
    KorvaneStore& store = harness.build();
    Harness::settle();
    // The size before the flood is the starting point for later checks, so anything already in the
    // file does not disturb them.
    const qsizetype storedBefore = harness.log->stored.size();
    // From here the fake takes no entries into stored until releaseAppends(), so unwritten ones
    // pile up in the store.
    harness.log->holdAppends = true;

    // The runtime client hands on at most 100 lines a turn, and none while paused.
    int printed = 0;
    // The cap of 200 turns, or 20000 lines, makes the test end with a failure instead of looping
    // forever if the output is never paused.
    for (int turn = 0; turn < 200 && !harness.runtime->outputPaused; ++turn) {
        for (int i = 0; i < 100; ++i)
            harness.runtime->printLine(u"[GUI] flood %1"_s.arg(++printed));
        // Ends the turn. The store writes its batches on later turns, so without this the loop
        // would be one endless burst.
        QCoreApplication::processEvents();
    }
    QVERIFY2(harness.runtime->outputPaused, qPrintable(u"%1 lines taken, output never paused"_s.arg(printed)));
    // The margins allow for a pause that takes effect between turns: up to 100 lines can still be
    // waiting above the limit, and up to 200 more than the limit can have been printed.
    QVERIFY(KorvaneStoreTestAccess::unwrittenRuntimeLogEntries(store) <= KorvaneActivityLog::unwrittenLimit + 100);
    QVERIFY(printed <= KorvaneActivityLog::unwrittenLimit + 200);

    harness.log->releaseAppends();
    // Resuming needs further turns after the release, hence the waiting form. The size check then
    // shows that the pause lost nothing.
    QTRY_VERIFY(!harness.runtime->outputPaused);
    QTRY_COMPARE(harness.log->stored.size(), storedBefore + printed);
    QStringList messages;
    for (const auto& entry : harness.log->stored.sliced(storedBefore))
        messages.append(entry.message);
    QStringList expected;
    for (int i = 1; i <= printed; ++i)
        expected.append(u"[GUI] flood %1"_s.arg(i));
    QCOMPARE(messages, expected);
}

// A history file whose write hangs holds the service's output up for the stall limit at most:
// then the output flows again, the entries that find the queue full are left out of the file
// (the view still shows the newest), and once the file takes a write again one line says how
// many were left out; what follows is written as before.
void TestKorvaneStore::stalledHistoryFileDoesNotHoldTheServiceUp()
{
    Harness harness;
    KorvaneStore& store = harness.build();
    Harness::settle();
    const qsizetype storedBefore = harness.log->stored.size();
    harness.log->holdAppends = true;

    int printed = 0;
    // One turn of service output. The running number in each text lets the later checks tell
    // exactly which lines reached the file.
    const auto printTurn = [&] {
        for (int i = 0; i < 100; ++i)
            harness.runtime->printLine(u"[GUI] flood %1"_s.arg(++printed));
        QCoreApplication::processEvents();
    };
    for (int turn = 0; turn < 200 && !harness.runtime->outputPaused; ++turn)
        printTurn();
    QVERIFY(harness.runtime->outputPaused);

    // Short of the limit the output stays paused; at the limit it flows again.
    harness.time->advance(KorvaneActivityLog::stallLimit - 1ms);
    // An expired sleep is acted on in a later turn, so each advance is followed by settle().
    // Stopping 1 ms short and then adding the last one tests both sides of the limit.
    Harness::settle();
    QVERIFY(harness.runtime->outputPaused);
    harness.time->advance(1ms);
    Harness::settle();
    QVERIFY(!harness.runtime->outputPaused);
    // Up to this point every printed line must have been kept for the file, so this is the number
    // expected in it after the recovery.
    const int takenBeforeTheStall = printed;

    // The file still takes nothing: the output keeps flowing and what waits stays bounded.
    for (int turn = 0; turn < 50; ++turn) {
        // Adds 50 × 100 = 5000 lines while the write still hangs.
        printTurn();
        QVERIFY(!harness.runtime->outputPaused);
        // The bound is exact here, without the extra 100 of the previous test: once the output no
        // longer pauses, an entry that finds the queue full is left out at once.
        QVERIFY(Access::unwrittenRuntimeLogEntries(store) <= KorvaneActivityLog::unwrittenLimit);
    }
    // The view is not affected by what the file misses, so the newest line is there although it
    // will never be written.
    QCOMPARE(store.runtimeLog().last().message, u"[GUI] flood %1"_s.arg(printed));
    QCOMPARE(harness.log->stored.size(), storedBefore);

    // The file recovers: what waited is written, then the count of what was left out.
    harness.log->releaseAppends();
    // Finds the position of the line that reports the loss, or nothing while it has not been
    // written. The empty result lets QTRY_VERIFY keep asking, and starting at storedBefore skips
    // older content.
    const auto countLine = [&]() -> std::optional<qsizetype> {
        for (qsizetype i = storedBefore; i < harness.log->stored.size(); ++i) {
            if (harness.log->stored[i].message.startsWith(u"[APP] activity history:"_s))
                return i;
        }
        return std::nullopt;
    };
    QTRY_VERIFY(countLine());
    const qsizetype at = *countLine();
    QStringList written;
    for (const auto& entry : harness.log->stored.sliced(storedBefore, at - storedBefore))
        written.append(entry.message);
    // Every entry taken while the output was paused at most briefly is there, in order; the
    // left-out ones are those taken after.
    QCOMPARE(written.size(), takenBeforeTheStall);
    QStringList expected;
    for (int i = 1; i <= written.size(); ++i)
        expected.append(u"[GUI] flood %1"_s.arg(i));
    QCOMPARE(written, expected);
    const KorvaneRuntimeLogEntry& line = harness.log->stored[at];
    // The number is all printed lines minus those written, here the 5000 from the 50 turns after
    // the stall.
    QCOMPARE(line.message, u"[APP] activity history: %1 entries could not be written to the history file while it did not take writes"_s
                               .arg(printed - written.size()));
    QCOMPARE(line.level, std::optional(u"warn"_s));
    QCOMPARE(line.eventCode, std::optional(u"app_activity_history_entries_left_out"_s));

    // Later lines reach the file again, every one, and the count is said once.
    for (int i = 1; i <= 300; ++i)
        harness.runtime->printLine(u"[GUI] after %1"_s.arg(i));
    QTRY_COMPARE(harness.log->stored.last().message, u"[GUI] after 300"_s);
    // Counts the at entries before the reporting line, that line itself and the 300 new ones. A
    // second report or one lost line would make the sum wrong.
    QCOMPARE(harness.log->stored.size(), at + 1 + 300);
    QVERIFY(!harness.runtime->outputPaused);
}

void TestKorvaneStore::writesKeepOrderAndReportFailures()
{
    Harness harness;
    KorvaneStore& store = harness.build();
    QSignalSpy errors(&store, &KorvaneStore::runtimeLogPersistenceErrorChanged);
    // Records the error text at the moment of each signal. The final state alone would not show
    // the failure, because the next successful write clears it.
    QStringList seen;
    connect(&store, &KorvaneStore::runtimeLogPersistenceErrorChanged, &store,
            [&] { seen.append(store.activityLog().persistenceError().value_or(u"none"_s)); });

    for (int i = 1; i <= 50; ++i)
        store.appendLog(u"line %1"_s.arg(i));
    Harness::settle();
    QTRY_COMPARE(harness.log->stored.size(), 50);
    QCOMPARE(sequences(harness.log->stored).last(), 50u);
    // The file and the memory list must agree in order as well as in number, which is possible
    // because 50 entries fit within the 500 kept.
    QCOMPARE(sequences(harness.log->stored), sequences(store.runtimeLog()));

    harness.log->appendFailure = KorvaneRuntimeLogError{u"disk full"_s};
    store.appendLog(u"lost"_s);
    QTRY_COMPARE(store.activityLog().persistenceError(), std::optional(u"Activity history could not be saved: disk full"_s));
    // The entry stays in memory.
    QCOMPARE(store.runtimeLog().last().message, u"lost"_s);
    // Only a successful write clears the error, so the failure is lifted first and another line is
    // then appended.
    harness.log->appendFailure.reset();
    store.appendLog(u"kept"_s);
    QTRY_COMPARE(store.activityLog().persistenceError(), std::nullopt);
    // Exactly two signals are expected: one when the error appears and one when it goes. The 50
    // good writes before it must not signal.
    QCOMPARE(seen, (QStringList{u"Activity history could not be saved: disk full"_s, u"none"_s}));
    QCOMPARE(harness.log->stored.last().message, u"kept"_s);
}

void TestKorvaneStore::serviceOutputIsLogged()
{
    Harness harness;
    KorvaneStore& store = harness.build();
    harness.runtime->printLine(u"[GUI] profile work running level=info"_s);
    // Checked without waiting: a line from the runtime is in memory as soon as printLine returns,
    // with its fields read as for appendLog.
    QCOMPARE(store.runtimeLog().size(), 1);
    const auto& entry = store.runtimeLog().constFirst();
    QCOMPARE(entry.component, std::optional(u"local_service"_s));
    QCOMPARE(entry.level, std::optional(u"info"_s));
    QCOMPARE(entry.eventCode, std::nullopt);
}

void TestKorvaneStore::outputAfterStoreIsGoneIsDropped()
{
    Harness harness;
    harness.build();
    // Destroys only the store. The harness still holds the runtime, whose callbacks must by now
    // lead nowhere.
    harness.store.reset();
    // The runtime client outlives the store here; nothing may reach the destroyed store.
    harness.runtime->printLine(u"[GUI] late line"_s);
    // A report that the service ended must be dropped just like its output, and settle() then runs
    // anything that was queued in spite of that.
    harness.runtime->crash(1);
    Harness::settle();
    QVERIFY(harness.log->stored.isEmpty());
}

void TestKorvaneStore::historyLoads()
{
    Harness harness;
    // The first entry is of the older kind, with redactionVersion only and a token in its text;
    // the second already has the newer version. Their numbers 7 and 8 belong to an earlier run.
    harness.log->stored = {storedEntry(u"[GUI] old token=abcdef0123456789abcdef0123456789"_s, std::nullopt, 1, 7),
                           storedEntry(u"[GUI] newer"_s, 1, std::nullopt, 8)};
    KorvaneStore& store = harness.build();
    store.activityLog().prepare();
    // Two loaded entries and the session line that prepare() adds after them.
    QTRY_COMPARE(store.runtimeLog().size(), 3);
    const auto& legacy = store.runtimeLog().at(0);
    QCOMPARE(legacy.eventRedactionVersion, std::optional<qint64>(1));
    QCOMPARE(legacy.redactionVersion, std::nullopt);
    // The older message is redacted while loading. The expected value is computed from the fake
    // file's copy, which still holds the text as it was stored.
    QCOMPARE(legacy.message, KorvaneRuntimeLogRedactor::redact(harness.log->stored.at(0).message));
    QCOMPARE(legacy.sequence, std::optional<quint64>(7));

    const auto& session = store.runtimeLog().at(2);
    // Numbering starts anew with each run, so the session line gets 1 although the loaded entries
    // before it have 7 and 8.
    QCOMPARE(session.sequence, std::optional<quint64>(1));
    QCOMPARE(session.eventCode, std::optional(u"app_session_started"_s));
    QCOMPARE(session.level, std::optional(u"info"_s));
    QCOMPARE(session.component, std::optional(u"macos_app"_s));
    // The pattern is anchored at both ends and fixes the order of the fields, so adding or moving
    // one means changing it here. Each \S+ demands a value that is not empty and has no blanks,
    // and the two IDs are the harness's fixed ones.
    const QRegularExpression shape(
        u"^\\[APP\\] session started: version=\\S+ build_number=\\S+ build_id=\\S+ build_commit=\\S+ build_date=\\S+ "
        "build_channel=\\S+ bundle=\\S+ [a-z]+=\\d+\\.\\d+\\.\\d+ arch=\\S+ "
        "session_id=11111111-1111-4111-8111-111111111111 component_instance_id=22222222-2222-4222-8222-222222222222 "
        "log_schema_version=2 event_redaction_version=1$"_s);
    QVERIFY2(shape.match(session.message).hasMatch(), qPrintable(session.message));
    QCOMPARE(store.activityLog().persistenceError(), std::nullopt);
    // Loaded entries are not written back; the session line is.
    QTRY_COMPARE(harness.log->stored.size(), 3);

    // Only the first call does anything.
    store.activityLog().prepare();
    Harness::settle();
    QCOMPARE(harness.log->loads, 1);
    QCOMPARE(store.runtimeLog().size(), 3);
}

void TestKorvaneStore::historyLoadFailureStillWritesSessionLine()
{
    Harness harness;
    harness.log->loadFailure = KorvaneRuntimeLogError{u"permission denied"_s};
    KorvaneStore& store = harness.build();
    // Collected from the signal because the load error is short-lived; reading the state at the
    // end would show none.
    QStringList errors;
    connect(&store, &KorvaneStore::runtimeLogPersistenceErrorChanged, &store,
            [&] { errors.append(store.activityLog().persistenceError().value_or(u"none"_s)); });
    store.appendLog(u"[APP] before"_s);
    store.activityLog().prepare();
    QTRY_COMPARE(store.runtimeLog().size(), 2);
    // The failed load is reported; the session line's successful write then clears it.
    QTRY_COMPARE(errors, (QStringList{u"Activity history could not be loaded: permission denied"_s, u"none"_s}));
    QCOMPARE(store.runtimeLog().at(0).message, u"[APP] before"_s);
    QVERIFY(store.runtimeLog().at(1).message.startsWith(u"[APP] session started: version="_s));
    QCOMPARE(sequences(store.runtimeLog()), (QList<quint64>{1, 2}));
}

void TestKorvaneStore::historyLoadAfterLinesKeepsThemAndTheirNumbers()
{
    Harness harness;
    harness.log->stored = {storedEntry(u"[GUI] from the last run"_s, 1, std::nullopt, 41)};
    // Keeps the load open until releaseLoad(), so that the order of events is decided by the test
    // and not by timing.
    harness.log->holdLoad = true;
    KorvaneStore& store = harness.build();
    store.activityLog().prepare();
    // Lines arrive while the history is still loading.
    harness.runtime->printLine(u"[GUI] early one"_s);
    harness.runtime->printLine(u"[GUI] early two"_s);
    Harness::settle();
    harness.log->releaseLoad();
    // One entry from the file, two early lines and the session line.
    QTRY_COMPARE(store.runtimeLog().size(), 4);
    QCOMPARE(harness.messages().mid(0, 3),
             (QStringList{u"[GUI] from the last run"_s, u"[GUI] early one"_s, u"[GUI] early two"_s}));
    // The session line takes the next number instead of reusing 1.
    QCOMPARE(sequences(store.runtimeLog()), (QList<quint64>{41, 1, 2, 3}));
    // Despite its name the counter holds the last number given, 3, and not the 4 that comes next.
    QCOMPARE(Access::nextSequence(store), 3u);
}

void TestKorvaneStore::supportLogToClipboard()
{
    Harness harness;
    KorvaneStore& store = harness.build();
    // With no entries the call reports failure and leaves the clipboard as it was, so the user's
    // copied text is not replaced.
    QVERIFY(!store.activityLog().copySupportLogToPasteboard());
    QVERIFY(harness.desktop->copied.isEmpty());

    store.appendLog(u"[APP] something happened"_s);
    QVERIFY(store.activityLog().copySupportLogToPasteboard());
    QCOMPARE(harness.desktop->copied.size(), 1);
    QVERIFY(harness.desktop->copied.constFirst().startsWith(u"Korvane Support Log"_s));
    QVERIFY(harness.desktop->copied.constFirst().contains(u"something happened"_s));

    // A refused copy must be reported too, even though there are entries to copy.
    harness.desktop->copyWorks = false;
    QVERIFY(!store.activityLog().copySupportLogToPasteboard());
}

void TestKorvaneStore::revealLogFile()
{
    Harness harness;
    KorvaneStore& store = harness.build();
    // The fake has no file yet, so there is nothing to show and the desktop is not asked.
    store.activityLog().revealFile();
    QVERIFY(harness.desktop->revealed.isEmpty());
    // The blank in the folder name shows that the desktop gets a decoded local path: the text of
    // the URL would have %20 there.
    harness.log->file = QUrl::fromLocalFile(u"/tmp/korvane logs/activity.jsonl"_s);
    QSignalSpy notShown(&store, &KorvaneStore::runtimeLogFileNotShown);
    store.activityLog().revealFile();
    QCOMPARE(harness.desktop->revealed, QStringList{u"/tmp/korvane logs/activity.jsonl"_s});
    QCOMPARE(notShown.size(), 0);
    // Neither a file manager nor a folder opener took it: the store says so, with the path.
    harness.desktop->revealWorks = false;
    store.activityLog().revealFile();
    QCOMPARE(notShown.size(), 1);
    QCOMPARE(notShown.first().first().toString(), u"/tmp/korvane logs/activity.jsonl"_s);
}

void TestKorvaneStore::statusTexts_data()
{
    QTest::addColumn<KorvaneServiceState>("state");
    QTest::addColumn<bool>("needsRestart");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<bool>("restarts");

    const QString managed = u"Managed by Korvane service"_s;
    const QString start = u"Start Korvane to enable local routing"_s;
    // The last column says whether the status action restarts the service, which without a pending
    // restart is true when it is offline or in error.
    QTest::newRow("offline") << KorvaneServiceState::offline() << false << u"Offline"_s << start << true;
    QTest::newRow("starting") << KorvaneServiceState::starting() << false << u"Starting"_s << start << false;
    QTest::newRow("online") << KorvaneServiceState::online() << false << u"Online"_s << managed << false;
    // The error's own text does not appear in the title or the detail.
    QTest::newRow("error") << KorvaneServiceState::error(u"x"_s) << false << u"Error"_s << start << true;
    // A pending restart replaces the title and enables the restart in every state, while the
    // detail still follows the service state alone.
    QTest::newRow("online, restart pending") << KorvaneServiceState::online() << true << u"Restart to apply"_s << managed << true;
    QTest::newRow("starting, restart pending") << KorvaneServiceState::starting() << true << u"Restart to apply"_s << start << true;
}

void TestKorvaneStore::statusTexts()
{
    QFETCH(KorvaneServiceState, state);
    QFETCH(bool, needsRestart);
    QFETCH(QString, title);
    QFETCH(QString, detail);
    QFETCH(bool, restarts);
    Harness harness;
    KorvaneStore& store = harness.build();
    Access::setServiceState(store, state);
    Access::setRouterNeedsRestart(store, needsRestart);
    QCOMPARE(store.statusTitle(), title);
    QCOMPARE(store.routerStatusDetail(), detail);
    QCOMPARE(store.statusActionRestartsService(), restarts);
}

void TestKorvaneStore::pacURLFollowsListener()
{
    Harness harness;
    KorvaneStore& store = harness.build();
    // Built from the default listen address with the fixed path proxy.pac.
    QCOMPARE(store.pacURL(), QUrl(u"http://127.0.0.1:43180/proxy.pac"_s));
    KorvaneConfig config;
    // An IPv6 address has to keep its brackets, or its colons could not be told from the one
    // before the port.
    config.router.pacListen = u"[::1]:9000"_s;
    Access::setConfig(store, config);
    QCOMPARE(store.pacURL().toString(), u"http://[::1]:9000/proxy.pac"_s);
}

void TestKorvaneStore::pulseCyclesInVirtualTime()
{
    Harness harness;
    KorvaneStore& store = harness.build();
    QSignalSpy changes(&store, &KorvaneStore::aboutToChange);
    QList<double> brightness;
    connect(&store, &KorvaneStore::menuBarPulseChanged, &store, [&](double value) { brightness.append(value); });

    Access::setServiceState(store, KorvaneServiceState::online());
    // An online service with a profile that is not yet up counts as settling, which gives the busy
    // icon and so the pulse.
    Access::setProfiles(store, {profile(u"a"_s, false)});
    QCOMPARE(store.menuBarIcon(), KorvaneMenuBarIcon::busy);
    // The pulse starts on a later turn, not inside the change.
    QVERIFY(brightness.isEmpty());
    Harness::settle();
    // The first value is set as soon as the pulse starts, before any sleep has run out.
    QCOMPARE(brightness, QList<double>{0.35});
    const qsizetype announcementsBefore = changes.size();
    // Seven steps of 180 ms add seven values to the first. The cycle has six, 0.35, 0.55, 0.8,
    // 1.0, 0.8 and 0.55, so the last two values are the start of the next round.
    harness.advance(180ms * 7);
    QCOMPARE(brightness, (QList<double>{0.35, 0.55, 0.8, 1.0, 0.8, 0.55, 0.35, 0.55}));
    // Each step repaints only the icon.
    QCOMPARE(changes.size(), announcementsBefore);

    // Starting → online with the same settling profiles keeps the running pulse.
    Access::setServiceState(store, KorvaneServiceState::starting());
    Harness::settle();
    Access::setServiceState(store, KorvaneServiceState::online());
    Harness::settle();
    // Each running pulse waits on one sleep, so a second one started by these state changes would
    // make this 2.
    QCOMPARE(harness.time->pendingSleeps(), 1u);

    // A failing tunnel wins over settling: the pulse stops and the brightness returns to 1.
    Access::setTunnels(store, {tunnel(u"t"_s, u"error"_s)});
    QCOMPARE(store.menuBarIcon(), KorvaneMenuBarIcon::attention);
    Harness::settle();
    QCOMPARE(store.menuBarPulse(), 1.0);
    const qsizetype steps = brightness.size();
    // Two seconds would be eleven more steps if the pulse were still running.
    harness.advance(2s);
    QCOMPARE(brightness.size(), steps);
    QCOMPARE(harness.time->pendingSleeps(), 0u);
}

void TestKorvaneStore::pulseStartsOnceAndStopsOnError()
{
    Harness harness;
    KorvaneStore& store = harness.build();
    // Three changes within one turn, two of which ask for a pulse. The start is put off to a later
    // turn, and only one may come of it.
    Access::setServiceState(store, KorvaneServiceState::starting());
    Access::setServiceState(store, KorvaneServiceState::offline());
    Access::setServiceState(store, KorvaneServiceState::starting());
    Harness::settle();
    QCOMPARE(harness.time->pendingSleeps(), 1u);
    // The steps at 180 and 360 ms have passed, so the icon is at 0.8. At 540 ms it would reach 1.0
    // and the check below would fail, so the time cannot be chosen freely.
    harness.advance(400ms);
    QVERIFY(store.menuBarPulse() < 1.0);

    Access::setServiceState(store, KorvaneServiceState::error(u"x"_s));
    QCOMPARE(store.menuBarIcon(), KorvaneMenuBarIcon::error);
    Harness::settle();
    QCOMPARE(store.menuBarPulse(), 1.0);
    QCOMPARE(harness.time->pendingSleeps(), 0u);

    // The final shutdown also stops a pulse.
    Access::setServiceState(store, KorvaneServiceState::starting());
    Harness::settle();
    QCOMPARE(harness.time->pendingSleeps(), 1u);
    store.shutdown();
    // Shutdown resets the brightness at once, before any further turn runs; only the end of the
    // sleep needs settle().
    QCOMPARE(store.menuBarPulse(), 1.0);
    Harness::settle();
    QCOMPARE(harness.time->pendingSleeps(), 0u);
}

void TestKorvaneStore::failureTransitionsReachTheSink()
{
    Harness harness;
    KorvaneStore& store = harness.build();
    Access::setServiceState(store, KorvaneServiceState::online());
    Access::setProfiles(store, {profile(u"home"_s, true, u"Running"_s, u"Home"_s)});
    // The first observation only records a state to compare with. The notification comes from the
    // second, which finds that a connected profile now needs a login.
    Access::observe(store);
    Access::setProfiles(store, {profile(u"home"_s, false, u"NeedsLogin"_s, u"Home"_s)});
    Access::observe(store);
    QCOMPARE(harness.sink->posted.size(), 1);
    QCOMPARE(harness.sink->posted.constFirst().kind, KorvaneDesktopNotification::Kind::profileLogin);

    // While the shell reports itself visible nothing is posted.
    store.failureNotifier().isAppVisible = [] { return true; };
    Access::setServiceState(store, KorvaneServiceState::offline());
    Access::observe(store);
    QCOMPARE(harness.sink->posted.size(), 1);
}

void TestKorvaneStore::snapshotIsBusyDuringOwnTransitions()
{
    Harness harness;
    KorvaneStore& store = harness.build();
    Access::setServiceState(store, KorvaneServiceState::online());
    Access::observe(store);
    // Set before the error, so that the next snapshot counts as busy and the failure is taken for
    // a result of the store's own work.
    Access::setIsSavingSettings(store, true);
    Access::setServiceState(store, KorvaneServiceState::error(u"gone"_s));
    Access::observe(store);
    QVERIFY(harness.sink->posted.isEmpty());
    // Shows that the snapshot was still recorded as busy, and so that the empty sink is not due to
    // observe() doing nothing.
    QVERIFY(store.failureNotifier().previous()->isBusy);
}

void TestKorvaneStore::changeIsAnnouncedBeforeItHappens()
{
    Harness harness;
    KorvaneStore& store = harness.build();
    QList<KorvaneServiceState> seenBefore;
    // Reads the state inside the handler. If the signal came after the change, the list would hold
    // online instead of offline.
    connect(&store, &KorvaneStore::aboutToChange, &store, [&] { seenBefore.append(store.serviceState()); });
    QSignalSpy changed(&store, &KorvaneStore::serviceStateChanged);
    Access::setServiceState(store, KorvaneServiceState::online());
    QCOMPARE(seenBefore, QList<KorvaneServiceState>{KorvaneServiceState::offline()});
    QCOMPARE(changed.size(), 1);
    // Setting an equal value announces nothing.
    Access::setServiceState(store, KorvaneServiceState::online());
    QCOMPARE(changed.size(), 1);
    QCOMPARE(seenBefore.size(), 1);
    // A setter without any service behind it announces itself in the same way, which brings the
    // count to 2.
    store.setDiagnosticTarget(u"git.work.ts.net"_s);
    QCOMPARE(store.diagnosticTarget(), u"git.work.ts.net"_s);
    QCOMPARE(seenBefore.size(), 2);
}

KORVANE_TEST_MAIN(TestKorvaneStore)
#include "tst_KorvaneStore.moc"
