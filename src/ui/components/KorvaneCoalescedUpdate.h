#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

// A view's re-read, run once on the next turn of the event loop however many changes arrive in
// this one. The context object owns the pending call: once it is gone, nothing runs.
class KorvaneCoalescedUpdate {
public:
    KorvaneCoalescedUpdate(QObject* context, std::function<void()> update)
        : m_context(context)
        , m_update(std::move(update))
    {
    }

    void schedule()
    {
        if (m_pending || !m_context)
            return;
        m_pending = true;
        QTimer::singleShot(0, m_context, [this] {
            m_pending = false;
            m_update();
        });
    }

    bool isPending() const { return m_pending; }

private:
    QPointer<QObject> m_context;
    std::function<void()> m_update;
    bool m_pending = false;
};
