#include "XQSerialWorker.h"

#include "XQGuardedRun.h"
#include "XQText.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace xq {

struct SerialWorker::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> tasks;
    std::thread thread;
    bool started = false;
    bool busy = false;
    bool stopping = false;
    bool ended = false;

    // The thread's loop: the tasks in order, then the end once asked for.
    static void run(const std::shared_ptr<State>& self) {
        std::unique_lock lock(self->mutex);
        for (;;) {
            self->changed.wait(lock, [&] { return !self->tasks.empty() || self->stopping; });
            if (self->tasks.empty())
                break;
            std::function<void()> task = std::move(self->tasks.front());
            self->tasks.pop_front();
            self->busy = true;
            lock.unlock();
            runGuarded("xq::SerialWorker", task);
            task = nullptr; // what it held goes on this thread, before the worker may end
            lock.lock();
            self->busy = false;
        }
        self->ended = true;
        self->changed.notify_all();
    }
};

namespace {

// Every worker of the process, for the quit. Never destroyed: a worker may end while the process
// ends.
struct Registry {
    std::mutex mutex;
    std::vector<std::weak_ptr<SerialWorker::State>> workers;
};

Registry& registry() {
    static auto* instance = new Registry;
    return *instance;
}

} // namespace

SerialWorker::SerialWorker() : m_state(std::make_shared<State>()) {
    auto& all = registry();
    std::lock_guard lock(all.mutex);
    std::erase_if(all.workers, [](const auto& worker) { return worker.expired(); });
    all.workers.push_back(m_state);
}

SerialWorker::~SerialWorker() {
    std::unique_lock lock(m_state->mutex);
    m_state->stopping = true;
    m_state->changed.notify_all();
    if (!m_state->started || !m_state->thread.joinable())
        return;
    // Idle, the thread ends at once and is joined; running a task (or ending this worker from
    // one of its own tasks), it ends on its own after it, holding what it needs.
    const bool idle = !m_state->busy && m_state->tasks.empty();
    if (idle && m_state->thread.get_id() != std::this_thread::get_id()) {
        std::thread thread = std::move(m_state->thread);
        lock.unlock();
        thread.join();
    } else {
        m_state->thread.detach();
    }
}

void SerialWorker::execute(std::function<void()> task) {
    if (!task)
        return;
    std::lock_guard lock(m_state->mutex);
    if (m_state->stopping)
        return;
    m_state->tasks.push_back(std::move(task));
    if (!m_state->started) {
        m_state->started = true;
        m_state->thread = std::thread([state = m_state] { State::run(state); });
    }
    m_state->changed.notify_all();
}

bool SerialWorker::endAll(int msecs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, msecs));
    std::vector<std::shared_ptr<State>> workers;
    {
        auto& all = registry();
        std::lock_guard lock(all.mutex);
        for (const auto& weak : all.workers)
            if (auto worker = weak.lock())
                workers.push_back(std::move(worker));
    }
    bool ended = true;
    for (const auto& worker : workers) {
        std::unique_lock lock(worker->mutex);
        worker->stopping = true;
        worker->changed.notify_all();
        if (!worker->started)
            continue;
        if (!worker->changed.wait_until(lock, deadline, [&] { return worker->ended; })) {
            ended = false;
            continue;
        }
        if (worker->thread.joinable() && worker->thread.get_id() != std::this_thread::get_id()) {
            std::thread thread = std::move(worker->thread);
            lock.unlock();
            thread.join(); // its libraries' per-thread clean-up included
        }
    }
    return ended;
}

} // namespace xq
