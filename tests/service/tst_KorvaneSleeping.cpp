/*
 * Runs sleeps against the system clock and against virtual time, and lets several coroutines wait
 * on one shared operation. Each coroutine is started without being awaited and reports through a
 * shared object that the test holds too. The system tests, and virtual cancellation, need the
 * event loop to turn before a result appears, hence QTRY_COMPARE; advancing virtual time or
 * finishing the operation resumes the waiters before the call returns, so plain comparisons are
 * enough there.
 */
#include "KorvaneTestMain.h"

// (moc cannot read the standard library's concepts header that these pull in.)
#ifndef Q_MOC_RUN
#include "KorvaneSharedOperation.h"
#include "KorvaneSleeping.h"
#include "KorvaneVirtualTime.h"
#endif

#include <QElapsedTimer>

using namespace std::chrono_literals;

namespace {

// An empty `finished` means the coroutine has not resumed yet; true means the full duration
// passed, false that it was cancelled. `at` is filled only when a clock was passed.
struct Outcome {
    std::optional<bool> finished;
    std::optional<KorvaneMonotonicClock::Instant> at;
};

// Everything is taken by value because the coroutine outlives the call that starts it: a reference
// to a temporary such as the duration would dangle after the first suspension.
QCoro::Task<> sleepInto(std::shared_ptr<KorvaneSleeping> sleeper, std::chrono::milliseconds duration,
                        KorvaneCancellationToken cancellation, std::shared_ptr<Outcome> outcome,
                        std::shared_ptr<KorvaneMonotonicClock> clock = {})
{
    const bool finished = co_await sleeper->sleep(duration, cancellation);
    outcome->finished = finished;
    // Read right on waking, while advance() may still be part way through its jump.
    if (clock)
        outcome->at = clock->now();
}

QCoro::Task<> join(KorvaneSharedOperation operation, std::shared_ptr<QList<int>> order, int id)
{
    co_await operation.wait();
    order->append(id);
}

} // namespace

class TestKorvaneSleeping : public QObject {
    Q_OBJECT

private slots:
    void systemSleepEnds();
    void systemSleepEndsEarlyOnCancellation();
    void virtualTimeWakesInDeadlineOrder();
    void virtualCancellationResumesOnALaterTurn();
    void cancelledTokenDoesNotSleep();
    void sharedOperationWakesEveryJoiner();
};

void TestKorvaneSleeping::systemSleepEnds()
{
    auto outcome = std::make_shared<Outcome>();
    QElapsedTimer elapsed;
    elapsed.start();
    sleepInto(KorvaneSleeping::system(), 50ms, {}, outcome);
    QVERIFY(!outcome->finished);
    QTRY_COMPARE(outcome->finished, std::optional(true));
    // Five milliseconds of slack, as a timer may fire slightly early.
    QVERIFY(elapsed.elapsed() >= 45);
}

void TestKorvaneSleeping::systemSleepEndsEarlyOnCancellation()
{
    auto outcome = std::make_shared<Outcome>();
    KorvaneCancellationToken token;
    QElapsedTimer elapsed;
    elapsed.start();
    sleepInto(KorvaneSleeping::system(), 60s, token, outcome);
    token.cancel();
    // Never inside cancel() itself.
    QVERIFY(!outcome->finished);
    QTRY_COMPARE(outcome->finished, std::optional(false));
    // Far below the 60 s asked for, so only the cancellation can have ended the sleep.
    QVERIFY(elapsed.elapsed() < 5000);
}

void TestKorvaneSleeping::virtualTimeWakesInDeadlineOrder()
{
    auto time = std::make_shared<KorvaneVirtualTime>();
    const auto start = time->now();
    auto late = std::make_shared<Outcome>();
    auto early = std::make_shared<Outcome>();
    auto same = std::make_shared<Outcome>();
    // The longest sleep starts first, so waking in starting order would fail the checks below.
    sleepInto(time, 2s, {}, late, time);
    sleepInto(time, 400ms, {}, early, time);
    sleepInto(time, 2s, {}, same, time);
    QCOMPARE(time->pendingSleeps(), 3u);
    QCOMPARE(time->untilNextDeadline(), std::optional<KorvaneMonotonicClock::Duration>(400ms));

    // One millisecond short of the 400 ms deadline; the next step lands exactly on it.
    time->advance(399ms);
    QVERIFY(!early->finished);
    time->advance(1ms);
    QCOMPARE(early->finished, std::optional(true));
    QCOMPARE(*early->at - start, KorvaneMonotonicClock::Duration(400ms));

    // Goes from 400 ms to 10.4 s, across both 2 s deadlines.
    time->advance(10s);
    QCOMPARE(late->finished, std::optional(true));
    QCOMPARE(same->finished, std::optional(true));
    // Each woke with the clock at its own deadline, not at the end of the jump.
    QCOMPARE(*late->at - start, KorvaneMonotonicClock::Duration(2s));
    QCOMPARE(time->now() - start, KorvaneMonotonicClock::Duration(10s + 400ms));
    QVERIFY(!time->advanceToNextDeadline());
}

void TestKorvaneSleeping::virtualCancellationResumesOnALaterTurn()
{
    auto time = std::make_shared<KorvaneVirtualTime>();
    auto outcome = std::make_shared<Outcome>();
    KorvaneCancellationToken token;
    // The sleep holds a child token, so cancelling the parent has to reach it.
    sleepInto(time, 65s, token.child(), outcome);
    token.cancel();
    // The sleep is dropped at once, though its coroutine resumes only later.
    QCOMPARE(time->pendingSleeps(), 0u);
    QVERIFY(!outcome->finished);
    QTRY_COMPARE(outcome->finished, std::optional(false));
}

void TestKorvaneSleeping::cancelledTokenDoesNotSleep()
{
    auto time = std::make_shared<KorvaneVirtualTime>();
    auto outcome = std::make_shared<Outcome>();
    KorvaneCancellationToken token;
    token.cancel();
    sleepInto(time, 1s, token, outcome);
    // Already set without an event loop turn: the sleep never suspended.
    QCOMPARE(outcome->finished, std::optional(false));
    QCOMPARE(time->pendingSleeps(), 0u);
}

void TestKorvaneSleeping::sharedOperationWakesEveryJoiner()
{
    KorvaneSharedOperation operation;
    auto order = std::make_shared<QList<int>>();
    // The operation is passed by value, yet finish() on the original wakes both: copies share one
    // state.
    join(operation, order, 1);
    join(operation, order, 2);
    QVERIFY(order->isEmpty());
    QVERIFY(!operation.isFinished());
    operation.finish();
    QCOMPARE(*order, (QList<int>{1, 2}));
    // A caller that comes later returns at once; finishing again changes nothing.
    join(operation, order, 3);
    operation.finish();
    QCOMPARE(*order, (QList<int>{1, 2, 3}));
}

KORVANE_TEST_MAIN(TestKorvaneSleeping)
#include "tst_KorvaneSleeping.moc"
