#include "ThreadPool.h"

#include <algorithm>
#include <system_error>

namespace pictrim {

ThreadPool::ThreadPool(unsigned threads) : m_maxWorkers(std::max(threads, 1u) - 1) {}

ThreadPool::~ThreadPool() {
    wait();
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    for (auto& t : m_workers)
        t.join();
}

unsigned ThreadPool::defaultThreads() {
    // A handful is plenty: the single-threaded decoder sets the pace, and three threads beside
    // it keep up with filtering and encoding even for a 16-bit picture. Every thread more costs
    // its start and the memory it first touches (its stack, its scratch rows, a deflate state of
    // 256 KiB), which for a small picture is more than the work it would take over.
    return std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
}

void ThreadPool::startWorkers(std::size_t wanted) {
    wanted = std::min<std::size_t>(wanted, m_maxWorkers);
    while (m_workers.size() < wanted) {
        try {
            m_workers.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            return; // fewer threads: the caller does the rest
        }
    }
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
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stop || (m_job && m_generation != seen) || !m_tasks.empty(); });
            if (m_job && m_generation != seen) {
                seen = m_generation;
                ++m_active;
            } else if (!m_tasks.empty()) {
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            } else {
                return;
            }
        }
        if (task) {
            task();
            std::lock_guard lock(m_mutex);
            --m_pending;
        } else {
            runPieces();
            std::lock_guard lock(m_mutex);
            --m_active;
        }
        m_finished.notify_all();
    }
}

void ThreadPool::parallelFor(std::size_t count, std::size_t grain,
                             const std::function<void(std::size_t, std::size_t)>& fn) {
    if (count == 0)
        return;
    grain = std::max<std::size_t>(grain, 1);
    const std::size_t pieces = (count + grain - 1) / grain;
    if (m_maxWorkers == 0 || pieces <= 1) {
        fn(0, count);
        return;
    }
    startWorkers(pieces - 1);
    {
        std::lock_guard lock(m_mutex);
        m_job = &fn;
        m_count = count;
        m_grain = grain;
        m_next.store(0);
        ++m_generation;
    }
    m_wake.notify_all();
    runPieces();
    // Every piece is taken; wait for those still running, then let no late worker join.
    std::unique_lock lock(m_mutex);
    m_finished.wait(lock, [&] { return m_active == 0; });
    m_job = nullptr;
}

void ThreadPool::submit(std::function<void()> task) {
    std::size_t pending = 0;
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
        pending = ++m_pending;
    }
    startWorkers(pending);
    m_wake.notify_one();
}

void ThreadPool::wait() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_finished.wait(lock, [&] { return m_pending == 0 || !m_tasks.empty(); });
            if (m_pending == 0)
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
        {
            std::lock_guard lock(m_mutex);
            --m_pending;
        }
        m_finished.notify_all();
    }
}

} // namespace pictrim
