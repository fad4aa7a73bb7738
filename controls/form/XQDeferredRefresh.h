#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

// Turns a burst of change announcements into one refresh on the next turn of the event loop, as a
// declarative view re-renders once after its objects said they will change. Refreshing later
// also keeps a widget from being rebuilt inside its own click handler.
class XQDeferredRefresh : public QObject {
public:
    XQDeferredRefresh(QObject* owner, std::function<void()> refresh)
        : QObject(owner), m_refresh(std::move(refresh)) {
        m_timer.setSingleShot(true);
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, [this] { m_refresh(); });
    }
    void schedule() { m_timer.start(); }

private:
    std::function<void()> m_refresh;
    QTimer m_timer;
};
