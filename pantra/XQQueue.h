#pragma once

#include <functional>

class QThreadPool;

namespace xq {

// Background work on a pool of our own: tasks here block on the network, so they must neither
// starve nor be starved by Qt's global pool.
class Queue {
public:
    // Where a task joins the pool's waiting line: `high` goes ahead of every `normal` task
    // already waiting.
    enum class Priority { normal, high };

    // Runs the closure soon on a pool thread, in the line its priority gives it.
    // Whatever the closure throws is caught and logged on standard error; the pool goes on.
    static void execute(Priority priority, std::function<void()> work);

    // The pool (at least 4 threads, since its tasks wait on HTTP rather than on the CPU).
    static QThreadPool& pool();

    // Waits until no task runs or waits; false when `msecs` (-1: no limit) passed first.
    static bool waitForIdle(int msecs = -1);

    // For the process's end: waits until no task runs or waits and every thread of the pool has
    // ended, the other libraries' per-thread clean-up it runs as it ends included (the pool counts
    // a thread as ended before that); false when `msecs` (not negative) passed first.
    static bool waitForEnd(int msecs);
};

} // namespace xq
