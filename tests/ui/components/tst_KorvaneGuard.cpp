#include "KorvaneGuard.h"
#include "KorvaneTestMain.h"

#include <QCoro/QCoroSignal>

#include <QApplication>
#include <QTimer>

using namespace Qt::StringLiterals;

// A one-shot timer whose firing is an ordinary signal: QTimer::timeout carries a private-signal
// tag that QCoro passes on as a null reference, which the sanitizer build rightly rejects.
class Alarm : public QTimer {
    Q_OBJECT

public:
    Alarm()
    {
        setSingleShot(true);
        connect(this, &QTimer::timeout, this, &Alarm::rang);
    }

signals:
    void rang();
};

namespace {

// Finishes when the timer fires.
QCoro::Task<int> answerLater(Alarm* timer)
{
    co_await qCoro(timer, &Alarm::rang);
    co_return 42;
}

// A view-like coroutine that checks its guard after the await.
QCoro::Task<> touchAfterWait(QObject* owner, Alarm* timer, bool* touched)
{
    const KorvaneGuard<QObject> self(owner);
    co_await qCoro(timer, &Alarm::rang);
    if (!self)
        co_return;
    self->setObjectName(u"touched"_s);
    *touched = true;
}

} // namespace

class tst_KorvaneGuard : public QObject {
    Q_OBJECT

private slots:
    void continuationRunsWhileTheOwnerLives()
    {
        Alarm timer;
        auto owner = std::make_unique<QObject>();
        int seen = 0;
        korvaneWhenDone(owner.get(), answerLater(&timer), [&seen](QObject*, int value) { seen = value; });
        timer.start(0);
        QTRY_COMPARE(seen, 42);
    }

    void continuationIsDroppedOnceTheOwnerIsGone()
    {
        Alarm timer;
        auto owner = std::make_unique<QObject>();
        bool called = false;
        korvaneWhenDone(owner.get(), answerLater(&timer), [&called](QObject*, int) { called = true; });
        owner.reset();
        timer.start(0);
        QTest::qWait(20);
        QVERIFY(!called);
    }

    void guardEmptiesWhenTheObjectDies()
    {
        Alarm timer;
        bool touched = false;
        auto owner = std::make_unique<QObject>();
        touchAfterWait(owner.get(), &timer, &touched);
        owner.reset();
        timer.start(0);
        QTest::qWait(20);
        QVERIFY(!touched);

        auto living = std::make_unique<QObject>();
        touchAfterWait(living.get(), &timer, &touched);
        timer.start(0);
        QTRY_VERIFY(touched);
        QCOMPARE(living->objectName(), u"touched"_s);
    }
};

KORVANE_WIDGET_TEST_MAIN(tst_KorvaneGuard)
#include "tst_KorvaneGuard.moc"
