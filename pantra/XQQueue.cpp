#include "XQQueue.h"

#include "XQHandOff.h"

#include <QRunnable>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cstdio>
#include <exception>

namespace xq {

namespace {

// Released by every task as it ends, acquired once the pool is idle: what the tasks did happens
// before what follows a wait for them.
char idleToken;

// A task whose first act is to take over from the thread that queued it (see XQHandOff.h): nothing
// of it is read before that, so no copy of Qt's stands between the two ends.
class Task final : public QRunnable {
public:
    explicit Task(std::function<void()> work) : m_work(std::move(work)) {}

    void run() override {
        handOffAcquire(this);
        m_work();
        handOffRelease(&idleToken);
    }

private:
    std::function<void()> m_work;
};

} // namespace

QThreadPool& Queue::pool() {
    // Never destroyed: a pool torn down during static destruction would wait for network tasks
    // after the objects they report to are gone. XQNet::abortAll ends those tasks instead.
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
    auto guarded = [work = std::move(work)] {
        try {
            work();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "xq::Queue: a background task failed: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "xq::Queue: a background task failed with an unknown exception\n");
        }
    };
    auto* task = new Task(std::move(guarded));
    handOffRelease(task);
    pool().start(task, priority == Priority::high ? 1 : 0);
}

bool Queue::waitForIdle(int msecs) {
    const bool idle = pool().waitForDone(msecs);
    if (idle)
        handOffAcquire(&idleToken);
    return idle;
}

} // namespace xq
