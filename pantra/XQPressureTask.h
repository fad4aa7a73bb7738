#pragma once

#include <functional>
#include <memory>

class QTimer;

namespace xq {

// Debounce: runs an action once, a given time after the last request. Used on the main thread
// only; the action runs there too, from the event loop.
class XQPressureTask {
public:
    XQPressureTask();
    ~XQPressureTask();
    XQPressureTask(const XQPressureTask&) = delete;
    XQPressureTask& operator=(const XQPressureTask&) = delete;

    // Replaces any pending action by this one, due `afterSeconds` from now.
    void perform(double afterSeconds, std::function<void()> action);

    // Whether an action waits to run.
    bool isPending() const;
    // Runs the pending action now (at shutdown, so that the last change is not lost).
    void flush();
    // Drops the pending action. Destroying the task drops it too.
    void cancel();

private:
    std::unique_ptr<QTimer> timer_;
    std::function<void()> pending_;
};

} // namespace xq
