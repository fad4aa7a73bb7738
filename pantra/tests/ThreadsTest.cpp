#include "XQMain.h"
#include "XQPressureTask.h"
#include "XQQueue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <new>
#include <pthread.h>
#include <set>

namespace {

// Runs the main loop until the condition holds (or a generous limit passes, so that a fault
// fails the test instead of hanging it).
template <class Condition> bool spinUntil(Condition condition, int limitMs = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace

TEST(XMain, ExecuteIsQueuedInOrderEvenFromTheMainThread) {
    ASSERT_TRUE(xq::XMain::isMainThread());
    std::vector<int> order;
    for (int i = 0; i < 5; ++i)
        xq::XMain::execute([&order, i] { order.push_back(i); });
    EXPECT_TRUE(order.empty()); // never run inside the caller
    ASSERT_TRUE(spinUntil([&] { return order.size() == 5; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(XMain, ClosuresFromAWorkerRunOnTheMainThreadInOrder) {
    std::vector<int> order;
    std::atomic<bool> allOnMain{true};
    std::atomic<bool> posted{false};
    xq::Queue::execute(xq::Queue::Priority::high, [&] {
        EXPECT_FALSE(xq::XMain::isMainThread());
        for (int i = 0; i < 100; ++i)
            xq::XMain::execute([&, i] {
                allOnMain = allOnMain && xq::XMain::isMainThread();
                order.push_back(i);
            });
        posted = true;
    });
    ASSERT_TRUE(spinUntil([&] { return posted && order.size() == 100; }));
    EXPECT_TRUE(allOnMain);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(XMain, SyncRunsAtOnceOnMainAndWaitsFromAWorker) {
    bool ran = false;
    xq::XMain::sync([&] { ran = true; });
    EXPECT_TRUE(ran);

    std::atomic<int> value{0};
    std::atomic<bool> workerSawValue{false};
    xq::Queue::execute(xq::Queue::Priority::normal, [&] {
        xq::XMain::sync([&] {
            EXPECT_TRUE(xq::XMain::isMainThread());
            value = 7;
        });
        workerSawValue = value == 7; // sync returned only after the closure ran
    });
    ASSERT_TRUE(spinUntil([&] { return workerSawValue.load(); }));
}

TEST(Queue, OwnPoolRunsBlockingTasksSideBySide) {
    EXPECT_NE(&xq::Queue::pool(), QThreadPool::globalInstance());
    EXPECT_GE(xq::Queue::pool().maxThreadCount(), 4);

    // Four tasks that each wait for all four to have started: they only finish when the pool
    // runs them at the same time, as tasks waiting on the network must be.
    std::mutex mutex;
    std::set<QThread*> threads;
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    for (int i = 0; i < 4; ++i)
        xq::Queue::execute(i % 2 == 0 ? xq::Queue::Priority::high : xq::Queue::Priority::normal, [&] {
            {
                std::lock_guard lock(mutex);
                threads.insert(QThread::currentThread());
            }
            ++started;
            QElapsedTimer clock;
            clock.start();
            while (started < 4 && clock.elapsed() < 10000)
                QThread::msleep(1);
            ++finished;
        });
    ASSERT_TRUE(xq::Queue::waitForIdle(20000));
    EXPECT_EQ(finished, 4);
    EXPECT_EQ(threads.size(), 4u);
    EXPECT_FALSE(threads.count(QThread::currentThread()));
}

TEST(Queue, ATaskThatThrowsEndsAloneAndThePoolGoesOn) {
    std::atomic<int> ran{0};
    xq::Queue::execute(xq::Queue::Priority::normal, [] { throw std::bad_alloc(); });
    xq::Queue::execute(xq::Queue::Priority::normal, [] { throw 42; });
    xq::Queue::execute(xq::Queue::Priority::normal, [&] { ++ran; });
    ASSERT_TRUE(xq::Queue::waitForIdle(20000));
    EXPECT_EQ(ran, 1);
}

// A library's per-thread clean-up (OpenSSL's error state, for one) runs as a thread ends, after
// the pool already counts the thread as ended: the wait for the process's end waits for it too.
TEST(Queue, TheWaitForTheEndWaitsForThePerThreadCleanUpOfTheLibraries) {
    struct CleanUp {
        std::mutex mutex;
        std::condition_variable changed;
        bool running = false;
        bool mayEnd = false;
        bool ended = false;
    };
    static CleanUp cleanUp;
    static pthread_key_t key;
    ASSERT_EQ(pthread_key_create(&key,
                                 [](void*) {
                                     std::unique_lock lock(cleanUp.mutex);
                                     cleanUp.running = true;
                                     cleanUp.changed.notify_all();
                                     cleanUp.changed.wait(lock, [] { return cleanUp.mayEnd; });
                                     cleanUp.ended = true;
                                 }),
              0);
    xq::Queue::execute(xq::Queue::Priority::normal, [] { pthread_setspecific(key, &cleanUp); });

    // The pool's own wait ends the threads, but returns while the clean-up still runs.
    ASSERT_TRUE(xq::Queue::waitForIdle(20000));
    {
        std::unique_lock lock(cleanUp.mutex);
        ASSERT_TRUE(cleanUp.changed.wait_for(lock, std::chrono::seconds(20), [] { return cleanUp.running; }));
    }
    EXPECT_FALSE(xq::Queue::waitForEnd(100));
    {
        std::lock_guard lock(cleanUp.mutex);
        EXPECT_FALSE(cleanUp.ended);
        cleanUp.mayEnd = true;
        cleanUp.changed.notify_all();
    }
    EXPECT_TRUE(xq::Queue::waitForEnd(20000));
    std::lock_guard lock(cleanUp.mutex);
    EXPECT_TRUE(cleanUp.ended);
    pthread_key_delete(key);
}

TEST(PressureTask, RunsOnlyTheLastActionOfABurstOncePerBurst) {
    xq::XQPressureTask task;
    std::vector<int> runs;
    for (int i = 1; i <= 5; ++i)
        task.perform(0.05, [&runs, i] { runs.push_back(i); });
    EXPECT_TRUE(task.isPending());
    ASSERT_TRUE(spinUntil([&] { return !runs.empty(); }));
    EXPECT_EQ(runs, std::vector<int>{5});
    EXPECT_FALSE(task.isPending());

    // A second burst runs its own last action, once.
    task.perform(0.05, [&] { runs.push_back(6); });
    task.perform(0.05, [&] { runs.push_back(7); });
    ASSERT_TRUE(spinUntil([&] { return runs.size() == 2; }));
    spinUntil([] { return false; }, 150);
    EXPECT_EQ(runs, (std::vector<int>{5, 7}));
}

TEST(PressureTask, FlushRunsNowAndCancelDrops) {
    std::vector<int> runs;
    {
        xq::XQPressureTask task;
        task.perform(3600, [&] { runs.push_back(1); });
        task.flush();
        EXPECT_EQ(runs, std::vector<int>{1});
        task.flush(); // nothing left to run
        task.perform(0, [&] { runs.push_back(2); });
        task.cancel();
        task.perform(3600, [&] { runs.push_back(3); });
    } // destroyed with an action pending: it never runs
    spinUntil([] { return false; }, 50);
    EXPECT_EQ(runs, std::vector<int>{1});
}

TEST(PressureTask, ActionMayScheduleItsSuccessor) {
    xq::XQPressureTask task;
    int runs = 0;
    std::function<void()> action = [&] {
        if (++runs < 3)
            task.perform(0, action);
    };
    task.perform(0, action);
    ASSERT_TRUE(spinUntil([&] { return runs == 3; }));
}
