#include "ThreadPool.h"

#include <algorithm>

namespace pictrim {

ThreadPool::ThreadPool(unsigned threads) {
    for (unsigned i = 1; i < std::max(threads, 1u); ++i)
        m_workers.emplace_back([this] { work(); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    for (auto& t : m_workers)
        t.join();
}

unsigned ThreadPool::defaultThreads() {
    // A handful is plenty: the decoder feeding the loops is single-threaded, and more threads
    // only add start-up time and memory.
    return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

void ThreadPool::runPieces() {
    for (;;) {
        const std::size_t begin = m_next.fetch_add(m_grain);
        if (begin >= m_count)
            return;
        (*m_job)(begin, std::min(m_count, begin + m_grain));
    }
}

void ThreadPool::work() {
    std::uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stop || m_generation != seen; });
            if (m_stop)
                return;
            seen = m_generation;
        }
        runPieces();
        {
            std::lock_guard lock(m_mutex);
            --m_busy;
        }
        m_finished.notify_one();
    }
}

void ThreadPool::parallelFor(std::size_t count, std::size_t grain,
                             const std::function<void(std::size_t, std::size_t)>& fn) {
    if (count == 0)
        return;
    grain = std::max<std::size_t>(grain, 1);
    if (m_workers.empty() || count <= grain) {
        fn(0, count);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_job = &fn;
        m_count = count;
        m_grain = grain;
        m_next.store(0);
        m_busy = unsigned(m_workers.size());
        ++m_generation;
    }
    m_wake.notify_all();
    runPieces();
    std::unique_lock lock(m_mutex);
    m_finished.wait(lock, [&] { return m_busy == 0; });
    m_job = nullptr;
}

} // namespace pictrim
