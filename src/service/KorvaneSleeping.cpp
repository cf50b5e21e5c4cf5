#include "KorvaneSleeping.h"

#include "KorvaneBroadcast.h"

#include <QObject>
#include <QTimer>

namespace {

// Deletes a timer context on a later turn, so a timer never goes away inside its own callback.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

class SystemSleeper final : public KorvaneSleeping {
public:
    QCoro::Task<bool> sleep(std::chrono::milliseconds duration, KorvaneCancellationToken cancellation) override
    {
        if (cancellation.isCancelled())
            co_return false;
        KorvaneBroadcast<bool> finished;
        const std::unique_ptr<QObject, DeleteLater> context(new QObject);
        QTimer::singleShot(std::max(duration, std::chrono::milliseconds(0)), Qt::PreciseTimer, context.get(),
                           [finished]() mutable { finished.publish(true); });
        const auto registration = cancellation.onCancel([finished]() {
            // Resume on a later turn: the canceller must not run the sleeper's continuation.
            QTimer::singleShot(0, [finished]() mutable { finished.publish(false); });
        });
        co_return co_await finished.wait();
    }
};

} // namespace

std::shared_ptr<KorvaneSleeping> KorvaneSleeping::system()
{
    static const std::shared_ptr<KorvaneSleeping> sleeper = std::make_shared<SystemSleeper>();
    return sleeper;
}
