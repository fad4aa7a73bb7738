#pragma once

#include <functional>

class QThreadPool;

namespace xq {

// Background work on a pool of our own: decoding, files, the record store. No task here waits on
// the network: a transfer waits on the network's own thread (XQNet::start) and its completion
// comes here. Tasks may still wait on a disk or a database, so the pool neither starves nor is
// starved by Qt's global pool.
class Queue {
public:
    // Where a task joins the pool's waiting line: `high` goes ahead of every `normal` task
    // already waiting.
    enum class Priority { normal, high };

    // Runs the closure soon on a pool thread, in the line its priority gives it.
    // Whatever the closure throws is caught and logged on standard error; the pool goes on.
    static void execute(Priority priority, std::function<void()> work);

    // The pool (at least 4 threads: some tasks wait on a disk or a database rather than the CPU).
    static QThreadPool& pool();

    // A task on its way that is not queued yet (the completion of a transfer under way, which the
    // network's thread queues when the transfer ends): expectTask() before, expectedTaskQueued()
    // once it is queued. waitForIdle waits for these too.
    static void expectTask();
    static void expectedTaskQueued();

    // Waits until no task runs, waits or is expected; false when `msecs` (-1: no limit) passed
    // first.
    static bool waitForIdle(int msecs = -1);

    // For the process's end: waits until no task runs or waits and every thread of the pool has
    // ended, the other libraries' per-thread clean-up it runs as it ends included (the pool counts
    // a thread as ended before that); false when `msecs` (not negative) passed first.
    static bool waitForEnd(int msecs);
};

} // namespace xq
