#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pictrim {

// A set of threads that share out the ranges of a loop, the calling thread taking part, and run
// tasks handed to them beside whatever the caller does next. Threads start as work comes for
// them, up to the given count, and then stay: a resize hands out dozens of small loops, and
// starting threads for each would cost more than the loops themselves, while a small picture
// never needs them all. Only the thread that made the pool hands it work.
class ThreadPool {
public:
    explicit ThreadPool(unsigned threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // The most threads that work at once, the caller's included.
    unsigned size() const { return m_maxWorkers + 1; }

    // Calls fn(begin, end) over [0, count) in pieces of about grain items and returns when all
    // are done. A thread busy with a task joins in once it is done; the caller never waits for it.
    void parallelFor(std::size_t count, std::size_t grain,
                     const std::function<void(std::size_t, std::size_t)>& fn);

    // Runs the task on a free thread; a loop handed out meanwhile goes first.
    void submit(std::function<void()> task);
    // Returns once every task submitted so far has run, running waiting ones on this thread.
    void wait();

    // A sensible thread count for this machine.
    static unsigned defaultThreads();

private:
    void work();
    void runPieces();
    void startWorkers(std::size_t wanted);

    unsigned m_maxWorkers;
    std::vector<std::thread> m_workers;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    const std::function<void(std::size_t, std::size_t)>* m_job = nullptr;
    std::size_t m_count = 0;
    std::size_t m_grain = 1;
    std::atomic<std::size_t> m_next{0};
    unsigned m_active = 0; // workers inside the current loop
    std::uint64_t m_generation = 0;
    std::deque<std::function<void()>> m_tasks;
    std::size_t m_pending = 0; // tasks waiting or running
    bool m_stop = false;
};

} // namespace pictrim
