// A program that ends the way the application does: background tasks on the pool still working
// when main is done, then xq::finishQuit, then the return from main (exit handlers, static
// destructors). QuitTest runs it and reads what it says and how it ends.
//
//   quit-probe transfers   downloads under way (one trickled, one stalled) and tasks that only
//                          start their first request as the quit begins; the quit's usual bound
//   quit-probe first-use   tasks whose first act is libcurl's global start, quit at once
//   quit-probe stuck <ms>  a task that never ends; the quit's bound is <ms>
//   quit-probe slow-save <ms> held|released
//                          a saved configuration's write whose sync does not end: it says
//                          "sync started" once the sync has begun, then holds it for ever (held)
//                          or until a line comes on standard input (released); the quit's bound
//                          is <ms>, the status 4
//   quit-probe spent       the pool's tasks and the saves are done (the threads are still freeing
//                          what they kept), but the quit's bound is already spent when the pool
//                          is waited for (a wait before took it all)
//
// Output: "quit finished" on standard output once finishQuit gave the status back, "static
// destructors ran" from the last destructor; "probe failed: ..." on standard error for anything
// unexpected (the status is then 1). The status is 0, or 3 in the stuck case, so that the caller
// sees the status kept when the process ends without its exit handlers.
#include "TestShop.h"
#include "XQFileWriter.h"
#include "XQNet.h"
#include "XQQueue.h"
#include "XQQuit.h"
#include "XQSaveable.h"

#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using xq::Queue;
using xq::XQNet;
using xq::testshop::Fault;
using xq::testshop::Route;
using xq::testshop::TestShop;

namespace {

// Constructed before main, so destroyed after everything main made: its line shows the process
// ran its static destructors.
struct LastWords {
    ~LastWords() {
        std::fprintf(stdout, "static destructors ran\n");
        std::fflush(stdout);
    }
} lastWords;

std::atomic<bool> failed{false};

void fail(const char* what) {
    failed = true;
    std::fprintf(stderr, "probe failed: %s\n", what);
}

// Polls a condition set by another thread, with a bound far above what it needs.
template <typename Condition> bool waitFor(Condition condition, std::chrono::milliseconds bound = 60s) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

size_t requestsTo(const TestShop& shop, const std::string& path) {
    size_t n = 0;
    for (const auto& request : shop.requests())
        if (request.target.starts_with(path))
            ++n;
    return n;
}

int transfers() {
    TestShop shop;
    shop.setCredentials("ck_probe", "cs_probe");
    shop.addProduct({{"id", 7}, {"name", "Mug"}, {"price", "9.50"}});
    if (!shop.start()) {
        fail("the shop did not start");
        return 1;
    }
    const XQNet::User user{"ck_probe", "cs_probe"};
    const std::string trickled = "/wp-json/wc/v3/products";
    const std::string stalled = "/wp-json/wc/v3/orders";
    shop.addFault(Route::prefix("GET", trickled), Fault::trickle(20ms), true);
    shop.addFault(Route::prefix("GET", stalled), Fault::stallAfterHead(std::chrono::hours(1)), true);

    // Left alone, each would run for the whole-transfer limit (ten minutes).
    std::atomic<int> ended{0};
    for (const auto& path : {trickled, stalled})
        Queue::execute(Queue::Priority::normal, [&, url = shop.baseUrl() + path] {
            if (XQNet::source(url, user, std::nullopt, std::nullopt))
                fail("an aborted download gave an answer");
            ++ended;
        });
    if (!waitFor([&] { return requestsTo(shop, trickled) == 1 && requestsTo(shop, stalled) == 1; })) {
        fail("the downloads never reached the shop");
        return 1;
    }

    // More tasks than the pool has threads, each starting a request as the quit begins: some
    // wait in the queue until the quit has aborted the network.
    const int starting = Queue::pool().maxThreadCount() * 2;
    for (int i = 0; i < starting; ++i)
        Queue::execute(Queue::Priority::normal, [&, url = shop.baseUrl() + "/wp-json/wc/v3/coupons"] {
            XQNet::source(url, user, std::nullopt, std::nullopt);
            ++ended;
        });

    xq::QuitDeadline::begin();
    const auto quitStart = std::chrono::steady_clock::now();
    const int status = xq::finishQuit(0);
    std::fprintf(stdout, "quit finished in %lld ms\n",
                 (long long)std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - quitStart)
                     .count());
    std::fflush(stdout);
    if (ended != 2 + starting)
        fail("a task had not ended when the quit finished");

    // Network work asked for after the quit sends nothing and returns at once. (A request of the
    // tasks above may still reach the shop's log: the shop reads what a client sent just before
    // it aborted.)
    const std::string lateTarget = "/wp-json/wc/v3/coupons?late=1";
    std::atomic<bool> late{false};
    Queue::execute(Queue::Priority::normal, [&, url = shop.baseUrl() + lateTarget] {
        late = XQNet::source(url, user, std::nullopt, std::nullopt).has_value();
    });
    if (!Queue::waitForIdle(60000))
        fail("a task queued after the quit did not end");
    if (late || requestsTo(shop, lateTarget) != 0)
        fail("a request went out after the quit");
    return failed ? 1 : status;
}

int firstUse() {
    // Nothing in this process has used libcurl yet: these tasks start it as the quit begins.
    for (int i = 0; i < 8; ++i)
        Queue::execute(Queue::Priority::normal, [] {
            XQNet::source("http://127.0.0.1:9/", std::nullopt, std::nullopt, std::nullopt);
            XQNet::isAcceptedUrl("https://example.com/");
        });
    xq::QuitDeadline::begin();
    const int status = xq::finishQuit(0);
    std::fprintf(stdout, "quit finished\n");
    std::fflush(stdout);
    return failed ? 1 : status;
}

int stuck(int boundMs) {
    std::atomic<bool> started{false};
    Queue::execute(Queue::Priority::normal, [&started] {
        started = true;
        // A call that never comes back (a service that stopped answering).
        for (;;)
            std::this_thread::sleep_for(1h);
    });
    if (!waitFor([&] { return started.load(); })) {
        fail("the task never started");
        return 1;
    }
    xq::QuitDeadline::begin(std::chrono::milliseconds(boundMs));
    const int status = xq::finishQuit(3);
    // Only when the task ended after all, which it cannot.
    fail("the quit gave the status back while a task still ran");
    return status;
}

int slowSave(int boundMs, bool released) {
    struct Disk {
        std::mutex mutex;
        std::condition_variable changed;
        bool started = false;
    };
    static Disk disk;
    xq::setFileWriteFaultsForTesting({{}, [released](int fd) {
                                          {
                                              std::lock_guard lock(disk.mutex);
                                              disk.started = true;
                                          }
                                          disk.changed.notify_all();
                                          std::fprintf(stdout, "sync started\n");
                                          std::fflush(stdout);
                                          if (!released)
                                              for (;;)
                                                  std::this_thread::sleep_for(1h);
                                          std::string line;
                                          std::getline(std::cin, line);
                                          return ::fsync(fd);
                                      }});
    xq::saveSaveableLater({"XQQuitProbe", std::nullopt, "probe"}, nlohmann::ordered_json{{"saved", true}});
    {
        std::unique_lock lock(disk.mutex);
        if (!disk.changed.wait_for(lock, 60s, [] { return disk.started; })) {
            fail("the write never reached its sync");
            return 1;
        }
    }
    xq::QuitDeadline::begin(std::chrono::milliseconds(boundMs));
    const int status = xq::finishQuit(4);
    std::fprintf(stdout, "quit finished\n");
    std::fflush(stdout);
    if (!released)
        fail("the quit gave the status back while the write still ran");
    return failed ? 1 : status;
}

int spent() {
    // What a library keeps per thread and frees as the thread ends, after Qt counts the thread as
    // ended (OpenSSL's state, under a key of the thread library), taking its time: the threads
    // are on their way out for a while after their last task.
    static pthread_key_t perThread;
    if (pthread_key_create(&perThread, [](void*) { std::this_thread::sleep_for(100ms); }) != 0) {
        fail("no key for the threads");
        return 1;
    }
    std::atomic<int> ran{0};
    for (int i = 0; i < Queue::pool().maxThreadCount(); ++i)
        Queue::execute(Queue::Priority::normal, [&ran] {
            pthread_setspecific(perThread, &perThread);
            ++ran;
        });
    xq::saveSaveableLater({"XQQuitProbe", std::nullopt, "probe"}, nlohmann::ordered_json{{"saved", true}});
    if (!Queue::waitForIdle(60000) || !xq::waitForSaves(60s) || ran != Queue::pool().maxThreadCount()) {
        fail("the tasks or the write did not end");
        return 1;
    }
    // Nothing runs or waits any more; the threads are still there.
    xq::QuitDeadline::begin(0ms);
    const int status = xq::finishQuit(0);
    std::fprintf(stdout, "quit finished\n");
    std::fflush(stdout);
    return failed ? 1 : status;
}

} // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "transfers") == 0)
        return transfers();
    if (std::strcmp(mode, "first-use") == 0)
        return firstUse();
    if (std::strcmp(mode, "stuck") == 0 && argc > 2)
        return stuck(std::atoi(argv[2]));
    if (std::strcmp(mode, "slow-save") == 0 && argc > 3)
        return slowSave(std::atoi(argv[2]), std::strcmp(argv[3], "released") == 0);
    if (std::strcmp(mode, "spent") == 0)
        return spent();
    std::fprintf(stderr,
                 "usage: quit-probe transfers | first-use | stuck <ms> | slow-save <ms> held|released | "
                 "spent\n");
    return 2;
}
