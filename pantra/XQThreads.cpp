#include "XQMain.h"
#include "XQPressureTask.h"
#include "XQQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

namespace xq {

bool XMain::isMainThread() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void XMain::execute(std::function<void()> work) {
    auto* app = QCoreApplication::instance();
    if (!app || !work)
        return;
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

void XMain::sync(std::function<void()> work) {
    if (!work)
        return;
    auto* app = QCoreApplication::instance();
    // Without an application object no thread is the main one and no loop could run the
    // closure; the caller counts on it having run, so it runs here.
    if (!app || QThread::currentThread() == app->thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(work), Qt::BlockingQueuedConnection);
}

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

XQPressureTask::XQPressureTask() = default;
XQPressureTask::~XQPressureTask() = default;

void XQPressureTask::perform(double afterSeconds, std::function<void()> action) {
    if (!timer_) {
        timer_ = std::make_unique<QTimer>();
        timer_->setSingleShot(true);
        timer_->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] { flush(); });
    }
    pending_ = std::move(action);
    double ms = std::isfinite(afterSeconds) ? afterSeconds * 1000.0 : 0.0;
    ms = std::clamp(ms, 0.0, double(std::numeric_limits<int>::max()));
    timer_->start(int(std::lround(ms)));
}

bool XQPressureTask::isPending() const {
    return bool(pending_);
}

void XQPressureTask::flush() {
    if (timer_)
        timer_->stop();
    // Taken out first: the action may call perform again and schedule its successor.
    auto action = std::move(pending_);
    pending_ = nullptr;
    if (action)
        action();
}

void XQPressureTask::cancel() {
    if (timer_)
        timer_->stop();
    pending_ = nullptr;
}

} // namespace xq
