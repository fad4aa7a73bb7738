#include "XQQueue.h"

#include <QRunnable>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cstdio>
#include <exception>

namespace xq {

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
    pool().start(QRunnable::create(std::move(guarded)), priority == Priority::high ? 1 : 0);
}

bool Queue::waitForIdle(int msecs) {
    return pool().waitForDone(msecs);
}

} // namespace xq
