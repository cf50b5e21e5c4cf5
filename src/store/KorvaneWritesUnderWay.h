#pragma once

#include "KorvaneCancellationToken.h"

#include <chrono>

#include <QCoro/QCoroTask>

#include <memory>

// The store's writes to the service that went out and wait for their answer. Quitting lets each
// of them end on its own answer, or on its own time-out, before it asks the service to shut down:
// a service asked to stop under a write may never carry it out, and never answers it. A write
// still under way when that wait ends is cut, and its caller learns that the service may have
// carried it out. Main thread only.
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

    // `lifetime`: cancelled at the store's end, which abandons every write too.
    explicit KorvaneWritesUnderWay(KorvaneCancellationToken lifetime);

    // The token for a write: cancelled when quitting stops waiting for the writes, or at the
    // store's end.
    KorvaneCancellationToken token() const { return m_cut.child(); }
    int count() const { return m_count; }
    // Whether quitting stopped waiting while writes were still under way.
    bool wereCut() const { return m_wereCut; }

    // Returns once no write is under way, or after `limit` on `sleeper`'s time, when the writes
    // still under way are cut. Each write ends on its own time-out; `limit` (that time-out, from
    // the moment the wait begins) only bounds the wait should one of them not. The event loop
    // runs meanwhile.
    static QCoro::Task<> settle(std::shared_ptr<KorvaneWritesUnderWay> writes, std::shared_ptr<KorvaneSleeping> sleeper,
                                std::chrono::milliseconds limit);

private:
    struct Waiters;

    KorvaneCancellationToken m_cut;
    int m_count = 0;
    bool m_wereCut = false;
    std::shared_ptr<Waiters> m_waiters;
};
