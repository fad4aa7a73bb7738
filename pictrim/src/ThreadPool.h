#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pictrim {

// A fixed set of threads that share out the ranges of a loop; the calling thread takes part.
// Threads are started once: a resize hands out dozens of small loops, and starting threads for
// each would cost more than the loops themselves.
class ThreadPool {
public:
    explicit ThreadPool(unsigned threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    unsigned size() const { return unsigned(m_workers.size()) + 1; }

    // Calls fn(begin, end) over [0, count) in pieces of about grain items and returns when all
    // are done.
    void parallelFor(std::size_t count, std::size_t grain,
                     const std::function<void(std::size_t, std::size_t)>& fn);

    // A sensible thread count for this machine.
    static unsigned defaultThreads();

private:
    void work();
    void runPieces();

    std::vector<std::thread> m_workers;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    const std::function<void(std::size_t, std::size_t)>* m_job = nullptr;
    std::size_t m_count = 0;
    std::size_t m_grain = 1;
    std::atomic<std::size_t> m_next{0};
    unsigned m_busy = 0;
    std::uint64_t m_generation = 0;
    bool m_stop = false;
};

} // namespace pictrim
