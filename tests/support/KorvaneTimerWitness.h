#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

// Tells the order of events against the code's own timers instead of measuring the machine: a
// precise single-shot timer that runs out a given time after it was made and then looks at the
// state once. Qt runs the timers that are due in the order of their deadlines, however late the
// event loop gets to them, so a witness made just before the code starts a timer at least as long
// runs out first (when it looks, the code's timer has not run), and one whose deadline lies past
// the code's timer runs out after it (it has). A coarse timer of the code's may run out up to 5 %
// of its length either way: leave that much room between the deadlines.
class KorvaneTimerWitness {
public:
    explicit KorvaneTimerWitness(std::chrono::milliseconds after, std::function<bool()> look = {})
    {
        QTimer::singleShot(after, Qt::PreciseTimer, &m_context, [this, look = std::move(look)] {
            m_saw = !look || look();
            m_hasRunOut = true;
        });
    }

    bool hasRunOut() const { return m_hasRunOut; }
    // What the look found when the witness ran out; false before that.
    bool saw() const { return m_saw; }

private:
    QObject m_context;
    bool m_hasRunOut = false;
    bool m_saw = false;
};
