#pragma once

#include "KorvaneAPIClientProtocol.h"
#include "KorvaneCancellationToken.h"

#include <chrono>
#include <functional>

#include <QCoro/QCoroTask>

#include <memory>

// The store's writes to the service that went out and wait for their answer (configuration
// writes, tunnel and publication saves, with what a save's success does: a tunnel's password
// handed to the service). Quitting lets each of them end on its own answer, or on its own
// time-out, before it asks the service to shut down: a service asked to stop under a write may
// never carry it out, and never answers it. A write still under way when that wait ends is cut,
// and its caller learns that the service may have carried it out. Main thread only.
class KorvaneSleeping;

class KorvaneWritesUnderWay {
public:
    // Counts one write from its creation until it is destroyed.
    class Mark {
    public:
        explicit Mark(std::shared_ptr<KorvaneWritesUnderWay> writes);
        ~Mark();
        Mark(const Mark&) = delete;
        Mark& operator=(const Mark&) = delete;

    private:
        std::shared_ptr<KorvaneWritesUnderWay> m_writes;
    };

    // `lifetime`: cancelled at the store's end, which abandons every write too. `changed` runs
    // when a write begins and when one ends.
    explicit KorvaneWritesUnderWay(KorvaneCancellationToken lifetime, std::function<void()> changed = {});

    // The token for a write: cancelled when quitting stops waiting for the writes, or at the
    // store's end.
    KorvaneCancellationToken token() const { return m_cut.child(); }
    int count() const { return m_count; }
    // Whether quitting stopped waiting while writes were still under way.
    bool wereCut() const { return m_wereCut; }
    // A write's answer as its caller takes it: one the quit stopped waiting for got no answer (the
    // service may have carried it out), never a cancellation.
    template <typename T>
    KorvaneAPIResult<T> answer(KorvaneAPIResult<T> result) const
    {
        if (!result && result.error().isCancellation() && m_wereCut)
            return std::unexpected(KorvaneAPIFailure::noAnswer());
        return result;
    }
    // How many configuration writes the service refused (it answered no, or could not be
    // reached: the change is certainly not applied). A write without an answer is no refusal.
    int refusals() const { return m_refusals; }
    void countOutcome(const KorvaneAPIResult<void>& result)
    {
        if (!result && !result.error().isNoAnswer() && !result.error().isCancellation())
            ++m_refusals;
    }

    // Returns once no write is under way, or after `limit` on `sleeper`'s time, when the writes
    // still under way are cut. Each write ends on its own time-out; `limit` (that time-out, from
    // the moment the wait begins) only bounds the wait should one of them not. The event loop
    // runs meanwhile.
    static QCoro::Task<> settle(std::shared_ptr<KorvaneWritesUnderWay> writes, std::shared_ptr<KorvaneSleeping> sleeper,
                                std::chrono::milliseconds limit);

private:
    struct Waiters;

    KorvaneCancellationToken m_cut;
    std::function<void()> m_changed;
    int m_count = 0;
    int m_refusals = 0;
    bool m_wereCut = false;
    std::shared_ptr<Waiters> m_waiters;
};
