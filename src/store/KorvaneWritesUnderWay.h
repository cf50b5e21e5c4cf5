#pragma once

#include "KorvaneCancellationToken.h"

#include <QCoro/QCoroTask>

#include <QDeadlineTimer>

#include <memory>

// The store's writes to the service that went out and wait for their answer. Quitting lets them
// end (the service carries out what it has read, and its answer says so) within the quit's time
// budget before it asks the service to shut down, since a stopped service never answers; the
// writes it stops waiting for are cut, and their callers learn that the service may have carried
// them out. Main thread only.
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

    // Returns once no write is under way, or at `deadline`, when the writes still under way are
    // cut. The event loop runs meanwhile.
    static QCoro::Task<> settle(std::shared_ptr<KorvaneWritesUnderWay> writes, QDeadlineTimer deadline);

private:
    struct Waiters;

    KorvaneCancellationToken m_cut;
    int m_count = 0;
    bool m_wereCut = false;
    std::shared_ptr<Waiters> m_waiters;
};
