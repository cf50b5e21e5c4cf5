/*
 * Exercises a value that is published once to any number of waiting coroutines. A small helper
 * coroutine awaits the broadcast and records its tag on resuming, which lets the tests see both
 * the result and the order of resumption. Waiters present at publication are resumed by it, and
 * later ones get the stored value without suspending.
 */
#include "KorvaneTestMain.h"

// (moc cannot read the standard library's concepts header that these pull in.)
#ifndef Q_MOC_RUN
#include "KorvaneBroadcast.h"

#include <QCoro/QCoroTask>
#endif

#include <QList>
#include <QString>

namespace {

// The broadcast is taken by value, so the coroutine frame keeps its own copy while suspended. The
// list is only pointed to and must outlive the task.
QCoro::Task<QString> waitAndTag(KorvaneBroadcast<QString> broadcast, QString tag, QList<QString>* order)
{
    QString value = co_await broadcast.wait();
    order->append(tag);
    co_return tag + u':' + value;
}

} // namespace

class TestKorvaneBroadcast : public QObject {
    Q_OBJECT

private slots:
    void everyWaiterGetsTheResult();
    void waitingAfterPublicationReturnsAtOnce();
    void onlyTheFirstPublicationCounts();
};

void TestKorvaneBroadcast::everyWaiterGetsTheResult()
{
    KorvaneBroadcast<QString> broadcast;
    QList<QString> order;
    auto first = waitAndTag(broadcast, QStringLiteral("a"), &order);
    auto second = waitAndTag(broadcast, QStringLiteral("b"), &order);
    // QCoro tasks start running when called, so both are already suspended in wait() here.
    QCOMPARE(broadcast.waiterCount(), std::size_t(2));
    QVERIFY(!first.isReady());
    broadcast.publish(QStringLiteral("done"));
    // No event loop runs between publishing and this check, so the waiters must resume inside
    // publish(), in the order they began waiting.
    QCOMPARE(order, (QList<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    QCOMPARE(QCoro::waitFor(first), QStringLiteral("a:done"));
    QCOMPARE(QCoro::waitFor(second), QStringLiteral("b:done"));
    QCOMPARE(broadcast.waiterCount(), std::size_t(0));
}

void TestKorvaneBroadcast::waitingAfterPublicationReturnsAtOnce()
{
    KorvaneBroadcast<QString> broadcast;
    broadcast.publish(QStringLiteral("early"));
    QList<QString> order;
    auto late = waitAndTag(broadcast, QStringLiteral("late"), &order);
    QVERIFY(late.isReady());
    QCOMPARE(QCoro::waitFor(late), QStringLiteral("late:early"));
}

void TestKorvaneBroadcast::onlyTheFirstPublicationCounts()
{
    KorvaneBroadcast<QString> broadcast;
    // Copied before anything is published, yet it sees the first value below: copies share one
    // state.
    const KorvaneBroadcast<QString> copy = broadcast;
    broadcast.publish(QStringLiteral("one"));
    broadcast.publish(QStringLiteral("two"));
    QVERIFY(copy.isPublished());
    QList<QString> order;
    QCOMPARE(QCoro::waitFor(waitAndTag(copy, QStringLiteral("x"), &order)), QStringLiteral("x:one"));
}

KORVANE_TEST_MAIN(TestKorvaneBroadcast)
#include "tst_KorvaneBroadcast.moc"
