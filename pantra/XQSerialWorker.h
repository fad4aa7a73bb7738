#pragma once

#include <functional>
#include <memory>

namespace xq {

// A thread of its own that runs the tasks handed to it one at a time, in the order given: for
// calls that may wait long on an outside party of their own (the keyring) and must neither wait
// behind the pool's work nor hold a thread of it. The thread starts with the first task. It ends
// with its owner when it has nothing to do (one still running a task is left to end after it),
// or at the process's quit (endAll, from xq::finishQuit), after the tasks handed over before.
// A task handed over after that is dropped.
class SerialWorker {
public:
    SerialWorker();
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // Runs the task on the worker's thread after those handed over before. Whatever it throws is
    // caught and logged on standard error.
    void execute(std::function<void()> task);

    // For the process's end: every worker takes no more tasks, runs those it has and ends its
    // thread; false when `msecs` passed first.
    static bool endAll(int msecs);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace xq
