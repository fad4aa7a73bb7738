#include "XQQueue.h"

#include "XQGuardedRun.h"
#include "XQHandOff.h"
#include "XQText.h"

#include <QRunnable>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace xq {

namespace {

// Released by every task as it ends, acquired once the pool is idle: what the tasks did happens
// before what follows a wait for them.
char idleToken;

// The system's ids of the pool's threads that may still run: a thread of the pool tells Qt it has
// ended before it runs the per-thread clean-up of the libraries it used (OpenSSL's, libcurl's),
// and a process that ends meanwhile runs their exit handlers under that clean-up. Never
// destroyed: a task may run while the process ends.
struct PoolThreads {
    std::mutex mutex;
    std::vector<pid_t> ids;
};

PoolThreads& poolThreads() {
    static auto* threads = new PoolThreads;
    return *threads;
}

bool threadGone(pid_t id) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d", int(id));
    return ::access(path, F_OK) != 0 && errno == ENOENT;
}

// Called by every task: the first task of a thread adds the thread. The threads that ended since
// are dropped then, so the list stays about as long as the pool is wide.
void notePoolThread() {
    thread_local bool noted = false;
    if (noted)
        return;
    noted = true;
    const pid_t id = ::gettid();
    auto& threads = poolThreads();
    std::lock_guard lock(threads.mutex);
    std::erase_if(threads.ids, threadGone);
    threads.ids.push_back(id);
}

// A task whose first act is to take over from the thread that queued it (see XQHandOff.h): nothing
// of it is read before that, so no copy of Qt's stands between the two ends.
class Task final : public QRunnable {
public:
    explicit Task(std::function<void()> work) : m_work(std::move(work)) {}

    void run() override {
        handOffAcquire(this);
        notePoolThread();
        m_work();
        handOffRelease(&idleToken);
    }

private:
    std::function<void()> m_work;
};

} // namespace

QThreadPool& Queue::pool() {
    // Never destroyed: a pool torn down during static destruction would wait for network tasks
    // after the objects they report to are gone. The application's end (xq::finishQuit) aborts
    // the network and waits for the tasks and their threads before that instead.
    static QThreadPool* instance = [] {
        auto* p = new QThreadPool;
        p->setObjectName(QStringLiteral("xq::Queue"));
        p->setMaxThreadCount(std::max(4, QThread::idealThreadCount()));
        return p;
    }();
    return *instance;
}

void Queue::execute(Priority priority, std::function<void()> work) {
    if (!work)
        return;
    // An exception leaving a pool thread would end the whole process: the task ends, one line
    // says so, and the pool goes on with the next.
    auto guarded = [work = std::move(work)] { runGuarded("xq::Queue", work); };
    auto* task = new Task(std::move(guarded));
    handOffRelease(task);
    pool().start(task, priority == Priority::high ? 1 : 0);
}

namespace {

// The tasks expected (Queue::expectTask) and not queued yet. Never destroyed.
struct Expected {
    std::mutex mutex;
    std::condition_variable changed;
    int64_t count = 0;
};

Expected& expected() {
    static auto* instance = new Expected;
    return *instance;
}

} // namespace

void Queue::expectTask() {
    auto& e = expected();
    std::lock_guard lock(e.mutex);
    ++e.count;
}

void Queue::expectedTaskQueued() {
    auto& e = expected();
    std::lock_guard lock(e.mutex);
    if (--e.count == 0)
        e.changed.notify_all();
}

bool Queue::waitForIdle(int msecs) {
    using Clock = std::chrono::steady_clock;
    const bool bounded = msecs >= 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, msecs));
    const auto left = [&] {
        return bounded ? int(std::max<int64_t>(
                             0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                                    .count()))
                       : -1;
    };
    auto& e = expected();
    for (;;) {
        if (!pool().waitForDone(left()))
            return false;
        std::unique_lock lock(e.mutex);
        if (e.count == 0) {
            lock.unlock();
            // An expected task is queued before it stops being expected: nothing was added
            // between the pool's end and the count's check unless the pool is busy again.
            if (pool().activeThreadCount() > 0)
                continue;
            handOffAcquire(&idleToken);
            return true;
        }
        const auto idle = [&] { return e.count == 0; };
        if (bounded) {
            if (!e.changed.wait_until(lock, deadline, idle))
                return false;
        } else {
            e.changed.wait(lock, idle);
        }
    }
}

bool Queue::waitForEnd(int msecs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, msecs));
    // Waiting for the pool ends its threads too.
    if (!waitForIdle(std::max(0, msecs)))
        return false;
    auto& threads = poolThreads();
    for (;;) {
        {
            std::lock_guard lock(threads.mutex);
            std::erase_if(threads.ids, threadGone);
            if (threads.ids.empty())
                return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // A thread's last clean-up takes far less than a millisecond.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

} // namespace xq
