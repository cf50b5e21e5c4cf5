/*
 * Qt Test cases that pin down when a cancellation token runs its callbacks and how cancellation
 * reaches child tokens. Each case builds its own tokens and counts runs in locals captured by
 * reference, so no state passes between cases. Registrations are kept in named variables because
 * destroying one withdraws its callback.
 */
#include "KorvaneCancellationToken.h"
#include "KorvaneTestMain.h"

#include <optional>

class TestKorvaneCancellationToken : public QObject {
    Q_OBJECT

private slots:
    void callbacksRunOnceOnCancel();
    void droppedRegistrationDoesNotRun();
    void registeringOnACancelledTokenRunsAtOnce();
    void callbackMayDropOtherRegistrations();
    void childFollowsItsParentOnly();
    void childOutlivingItsParent();
};

void TestKorvaneCancellationToken::callbacksRunOnceOnCancel()
{
    KorvaneCancellationToken token;
    // A copy shares the original's state: cancelling it must also run the callback registered
    // through token, taking runs from 0 to 2.
    const KorvaneCancellationToken copy = token;
    int runs = 0;
    const auto first = token.onCancel([&runs] { ++runs; });
    const auto second = copy.onCancel([&runs] { ++runs; });
    QVERIFY(!copy.isCancelled());
    copy.cancel();
    QVERIFY(token.isCancelled());
    QCOMPARE(runs, 2);
    token.cancel();
    QCOMPARE(runs, 2);
}

void TestKorvaneCancellationToken::droppedRegistrationDoesNotRun()
{
    KorvaneCancellationToken token;
    int runs = 0;
    {
        const auto registration = token.onCancel([&runs] { ++runs; });
    }
    // Adding 10 instead of 1 shows which callback wrongly ran: 1 means the scoped one, 10 the
    // moved one.
    auto moved = token.onCancel([&runs] { runs += 10; });
    KorvaneCancellationToken::Registration target = std::move(moved);
    target.reset();
    token.cancel();
    QCOMPARE(runs, 0);
}

void TestKorvaneCancellationToken::registeringOnACancelledTokenRunsAtOnce()
{
    KorvaneCancellationToken token;
    token.cancel();
    bool ran = false;
    const auto registration = token.onCancel([&ran] { ran = true; });
    QVERIFY(ran);
}

void TestKorvaneCancellationToken::callbackMayDropOtherRegistrations()
{
    KorvaneCancellationToken token;
    // Starts empty because the first callback has to capture it before the second registration
    // exists.
    std::optional<KorvaneCancellationToken::Registration> other;
    int runs = 0;
    const auto first = token.onCancel([&] {
        ++runs;
        other.reset();
    });
    other = token.onCancel([&runs] { ++runs; });
    token.cancel();
    // Both were registered when the cancellation began; each ran once and nothing crashed.
    QCOMPARE(runs, 2);
}

void TestKorvaneCancellationToken::childFollowsItsParentOnly()
{
    KorvaneCancellationToken parent;
    const KorvaneCancellationToken first = parent.child();
    const KorvaneCancellationToken second = parent.child();
    // A second level checks that cancellation travels down through first, but neither up to parent
    // nor across to second.
    const KorvaneCancellationToken grandchild = first.child();
    first.cancel();
    QVERIFY(first.isCancelled());
    QVERIFY(grandchild.isCancelled());
    QVERIFY(!parent.isCancelled());
    QVERIFY(!second.isCancelled());
    parent.cancel();
    QVERIFY(second.isCancelled());

    KorvaneCancellationToken cancelledParent;
    cancelledParent.cancel();
    QVERIFY(cancelledParent.child().isCancelled());
}

void TestKorvaneCancellationToken::childOutlivingItsParent()
{
    // The optional lets the parent token be destroyed while child is still in use.
    std::optional<KorvaneCancellationToken> parent(std::in_place);
    const KorvaneCancellationToken child = parent->child();
    parent.reset();
    QVERIFY(!child.isCancelled());
    child.cancel();
    QVERIFY(child.isCancelled());
}

KORVANE_TEST_MAIN(TestKorvaneCancellationToken)
#include "tst_KorvaneCancellationToken.moc"
