// Shows, in the ThreadSanitizer build, that the sanitizer still reports races between our own
// closures when Qt hands them between threads, and stays quiet where the hand-off orders them:
//   build-thread/testsupport/xq-tsan-race-demo
// It is linked with the test programs' suppressions. Expected: one report for each "race" case
// below (the sanitizer's exit status is then 66), none for the "ordered" ones.
#include "XQMain.h"
#include "XQQueue.h"

#include <QCoreApplication>
#include <cstdio>
#include <latch>

namespace {

int counterOfTwoTasks = 0;
int counterOfTaskAndClosure = 0;
int handedToTask = 0;
int handedToClosure = 0;

// Each pair below writes one plain int from two threads at once (both past a latch); named
// functions, so that the reports name them.
__attribute__((noinline)) void firstTaskWrites() {
    ++counterOfTwoTasks;
}
__attribute__((noinline)) void secondTaskWrites() {
    ++counterOfTwoTasks;
}
__attribute__((noinline)) void taskWrites() {
    ++counterOfTaskAndClosure;
}
__attribute__((noinline)) void closureWrites() {
    counterOfTaskAndClosure += 2;
}

void say(const char* line) {
    std::fprintf(stderr, "== %s\n", line);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);

    say("race: two pool tasks write one counter");
    std::latch twoTasks(2);
    xq::Queue::execute(xq::Queue::Priority::normal, [&] {
        twoTasks.arrive_and_wait();
        firstTaskWrites();
    });
    xq::Queue::execute(xq::Queue::Priority::normal, [&] {
        twoTasks.arrive_and_wait();
        secondTaskWrites();
    });
    xq::Queue::waitForIdle();

    say("ordered: the main thread writes, then queues a task that reads");
    handedToTask = 1;
    xq::Queue::execute(xq::Queue::Priority::normal,
                       [] { std::fprintf(stderr, "   read %d\n", handedToTask); });
    xq::Queue::waitForIdle();

    std::latch taskAndClosure(2);
    xq::XMain::execute([&] {
        say("race: a pool task and a closure on the main thread write one counter");
        taskAndClosure.arrive_and_wait();
        closureWrites();
        xq::Queue::waitForIdle();

        say("ordered: a pool task writes, then queues a closure for the main thread that reads");
        xq::Queue::execute(xq::Queue::Priority::normal, [&] {
            handedToClosure = 2;
            xq::XMain::execute([&] {
                std::fprintf(stderr, "   read %d\n", handedToClosure);
                app.quit();
            });
        });
    });
    xq::Queue::execute(xq::Queue::Priority::normal, [&] {
        taskAndClosure.arrive_and_wait();
        taskWrites();
    });
    app.exec();

    std::fprintf(stderr, "== done: %d %d\n", counterOfTwoTasks, counterOfTaskAndClosure);
    return 0;
}
