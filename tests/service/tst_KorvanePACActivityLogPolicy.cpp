/*
 * Runs sequences of controller results and failures through the log policy and checks which lines
 * each call returns. The policy remembers a signature of the last state in lastStableSignature; a
 * confirmation, note or failure that matches it stays silent, while a change is logged regardless.
 * Because of this memory the order of calls matters, and every sequence needs a policy of its own.
 * The rows describe calls as data, and sequences() replays them.
 */
#include "KorvanePACActivityLogPolicy.h"
#include "KorvaneTestMain.h"

using namespace Qt::StringLiterals;

namespace {

using Mode = KorvanePACActivityLogPolicy::Mode;

// One call of the policy: a controller result with its mode, or a failure of an operation.
struct Call {
    // Decides which method is called: with a value it is messages() with the mode, without one it
    // is failure() with the two strings below.
    std::optional<KorvanePACApplyResult> result;
    Mode mode = Mode::active;
    QString operation;
    QString error;
};

Call active(KorvanePACApplyResult result)
{
    return {std::move(result), Mode::active, {}, {}};
}

Call inactive(KorvanePACApplyResult result)
{
    return {std::move(result), Mode::inactive, {}, {}};
}

Call failed(const QString& operation, const QString& error)
{
    return {std::nullopt, Mode::active, operation, error};
}

// The result is filled by position: enabled, disabled, notes, verified. All but the notes are
// lists of services, so a swapped position would still compile.
KorvanePACApplyResult enabled(QStringList services) { return {std::move(services), {}, {}, {}}; }
KorvanePACApplyResult disabled(QStringList services) { return {{}, std::move(services), {}, {}}; }
KorvanePACApplyResult verified(QStringList services) { return {{}, {}, {}, std::move(services)}; }
KorvanePACApplyResult skipped(QStringList notes) { return {{}, {}, std::move(notes), {}}; }

const QString noService = u"no active network service found for PAC activation"_s;
const QString foreignNote = u"skipped Wi-Fi: existing PAC is not managed by Korvane"_s;

} // namespace

// Q_DECLARE_METATYPE has to stand outside any namespace, although Call itself lives in the unnamed
// one above.
Q_DECLARE_METATYPE(QList<Call>)
Q_DECLARE_METATYPE(QList<QStringList>)

class TestKorvanePACActivityLogPolicy : public QObject {
    Q_OBJECT

private slots:
    void sequences_data();
    void sequences();
    void signatureSortsServices();
    void failureOfTheController();
};

void TestKorvanePACActivityLogPolicy::sequences_data()
{
    QTest::addColumn<QList<Call>>("calls");
    QTest::addColumn<QList<QStringList>>("lines"); // what each call returns

    const QStringList wifi{u"Wi-Fi"_s};
    const QString denied = u"/usr/sbin/networksetup -setautoproxystate Wi-Fi on exited with status 14"_s;
    const QString failure = u"activate failed: "_s + denied;

    QTest::newRow("a confirmation is logged once")
        << QList<Call>{active(verified(wifi)), active(verified(wifi))}
        << QList<QStringList>{{u"verified Korvane PAC on Wi-Fi"_s}, {}};
    // A change is logged even when its signature is already stored, yet it stores it too. That is
    // why the verified result for the same service adds nothing.
    QTest::newRow("a change is logged every time; its confirmation is not")
        << QList<Call>{active(enabled(wifi)), active(enabled(wifi)), active(verified(wifi))}
        << QList<QStringList>{{u"enabled Korvane PAC on Wi-Fi"_s}, {u"enabled Korvane PAC on Wi-Fi"_s}, {}};
    QTest::newRow("the mode word tells the same services apart")
        << QList<Call>{active(verified(wifi)), inactive(verified(wifi))}
        << QList<QStringList>{{u"verified Korvane PAC on Wi-Fi"_s}, {u"verified Korvane PAC is disabled on Wi-Fi"_s}};
    // The disabled and the verified list lead to the same signature, so confirming what was just
    // switched off is no news.
    QTest::newRow("switched off, then confirmed off")
        << QList<Call>{inactive(disabled({u"Wi-Fi"_s, u"LAN"_s})), inactive(verified({u"Wi-Fi"_s, u"LAN"_s}))}
        << QList<QStringList>{{u"disabled Korvane PAC on Wi-Fi, LAN"_s}, {}};
    QTest::newRow("a note alone is logged once")
        << QList<Call>{active(skipped({noService})), active(skipped({noService}))}
        << QList<QStringList>{{noService}, {}};
    // Notes are part of the signature. In the second call LAN has moved from enabled to verified,
    // but services and notes together are unchanged, so the notes are not repeated either.
    QTest::newRow("notes follow the change lines in result order")
        << QList<Call>{active({{u"LAN"_s}, {}, {foreignNote, noService}, {}}),
                       active({{}, {}, {foreignNote, noService}, {u"LAN"_s}})}
        << QList<QStringList>{{u"enabled Korvane PAC on LAN"_s, foreignNote, noService}, {}};
    QTest::newRow("confirmation line before the notes")
        << QList<Call>{active({{}, {}, {foreignNote}, {u"LAN"_s}})}
        << QList<QStringList>{{u"verified Korvane PAC on LAN"_s, foreignNote}};
    // An empty result has no text to log, whatever the mode, so switching from inactive to active
    // is silent here too.
    QTest::newRow("nothing at all gives no line, and no line again")
        << QList<Call>{inactive({}), inactive({}), active({})} << QList<QStringList>{{}, {}, {}};
    QTest::newRow("a confirmation of other services is logged")
        << QList<Call>{active(verified(wifi)), active(verified({u"Wi-Fi"_s, u"LAN"_s}))}
        << QList<QStringList>{{u"verified Korvane PAC on Wi-Fi"_s}, {u"verified Korvane PAC on Wi-Fi, LAN"_s}};
    QTest::newRow("an identical failure is logged once")
        << QList<Call>{failed(u"activate"_s, denied), failed(u"activate"_s, denied)}
        << QList<QStringList>{{failure}, {}};
    // One signature is kept, not a history: the confirmation replaces that of the failure, and the
    // same failure is then new again.
    QTest::newRow("failure, confirmation, same failure")
        << QList<Call>{failed(u"activate"_s, denied), active(verified(wifi)), failed(u"activate"_s, denied)}
        << QList<QStringList>{{failure}, {u"verified Korvane PAC on Wi-Fi"_s}, {failure}};
    QTest::newRow("after a failure the same confirmation is logged again")
        << QList<Call>{active(verified(wifi)), failed(u"activate"_s, denied), active(verified(wifi))}
        << QList<QStringList>{{u"verified Korvane PAC on Wi-Fi"_s}, {failure}, {u"verified Korvane PAC on Wi-Fi"_s}};
    // The operation is part of the failure's signature, so the same error text under another
    // operation gives a new line.
    QTest::newRow("another operation is another failure")
        << QList<Call>{failed(u"deactivate during quit"_s, u"boom"_s), failed(u"deactivate during app shutdown"_s, u"boom"_s)}
        << QList<QStringList>{{u"deactivate during quit failed: boom"_s}, {u"deactivate during app shutdown failed: boom"_s}};
}

void TestKorvanePACActivityLogPolicy::sequences()
{
    QFETCH(QList<Call>, calls);
    QFETCH(QList<QStringList>, lines);
    // Guards the access to lines[i] below, as a row with fewer expectations than calls would read
    // past the end.
    QCOMPARE(calls.size(), lines.size());

    // One policy for the whole row, since what a call returns depends on the calls before it.
    KorvanePACActivityLogPolicy policy;
    for (qsizetype i = 0; i < calls.size(); ++i) {
        const Call& call = calls[i];
        const QStringList got = call.result ? policy.messages(*call.result, call.mode)
                                            : policy.failure(call.operation, call.error);
        QVERIFY2(got == lines[i], qPrintable(u"call %1 gave [%2]"_s.arg(i).arg(got.join(u" | "_s))));
    }
}

void TestKorvanePACActivityLogPolicy::signatureSortsServices()
{
    KorvanePACActivityLogPolicy policy;
    // The line keeps the order of the result, "b, a", whereas the signature checked next is
    // sorted.
    QCOMPARE(policy.messages(enabled({u"b"_s, u"a"_s}), Mode::active), QStringList{u"enabled Korvane PAC on b, a"_s});
    const QChar separator(0x1F);
    // The mode comes first and stays in front; sorting applies to the services after it.
    QCOMPARE(policy.lastStableSignature, u"active"_s + separator + u"a"_s + separator + u"b"_s);

    // The same services in another order and another list are the same state.
    QCOMPARE(policy.messages(verified({u"a"_s, u"b"_s}), Mode::active), QStringList{});
    // Notes are sorted in the signature as well, but returned in the order given.
    QCOMPARE(policy.messages({{}, {}, {u"z note"_s, u"a note"_s}, {}}, Mode::inactive), (QStringList{u"z note"_s, u"a note"_s}));
    QCOMPARE(policy.lastStableSignature, u"inactive"_s + separator + u"a note"_s + separator + u"z note"_s);
}

void TestKorvanePACActivityLogPolicy::failureOfTheController()
{
    KorvanePACActivityLogPolicy policy;
    // KorvanePACFailure can hold different error types; failure() has to find the readable text in
    // each of them.
    const KorvanePACFailure invalid = KorvaneDraftError{u"PAC URL must point at a loopback host."_s};
    QCOMPARE(policy.failure(u"activate"_s, invalid), QStringList{u"activate failed: PAC URL must point at a loopback host."_s});
    // Failures share the one signature with the states, marked by "error" where a state has its
    // mode.
    QCOMPARE(policy.lastStableSignature,
             u"error"_s + QChar(0x1F) + u"activate failed: PAC URL must point at a loopback host."_s);
    QCOMPARE(policy.failure(u"activate"_s, invalid), QStringList{});

    // Tool and arguments are not added to the line; the error's own text already names the tool.
    const KorvanePACFailure launch = KorvaneCommandLaunchError{u"gsettings"_s, {}, u"gsettings was not found."_s};
    QCOMPARE(policy.failure(u"deactivate during service offline"_s, launch),
             QStringList{u"deactivate during service offline failed: gsettings was not found."_s});
}

KORVANE_TEST_MAIN(TestKorvanePACActivityLogPolicy)
#include "tst_KorvanePACActivityLogPolicy.moc"
