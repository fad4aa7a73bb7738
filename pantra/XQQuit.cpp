#include "XQQuit.h"

#include "XQNet.h"
#include "XQQueue.h"
#include "XQSaveable.h"
#include "XQSerialWorker.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace xq {

namespace {

using Clock = std::chrono::steady_clock;

// Nanoseconds of the steady clock; 0 while no quit runs. Plain atomics: nothing to destroy, so
// waits in static destructors still find them.
constinit std::atomic<int64_t> deadlineNs{0};
constinit std::atomic<int> waitCount{0};

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

} // namespace

void QuitDeadline::begin(std::chrono::milliseconds bound) {
    // A deadline of 0 stands for none: the earliest one is a nanosecond on.
    const int64_t deadline =
        std::max<int64_t>(1, nowNs() + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                           std::max(bound, std::chrono::milliseconds::zero()))
                                           .count());
    int64_t none = 0;
    if (deadlineNs.compare_exchange_strong(none, deadline))
        waitCount = 0;
}

void QuitDeadline::end() {
    deadlineNs = 0;
    waitCount = 0;
}

bool QuitDeadline::begun() {
    return deadlineNs.load() != 0;
}

std::chrono::milliseconds QuitDeadline::allowance(std::chrono::milliseconds own) {
    const int64_t deadline = deadlineNs.load();
    if (deadline == 0)
        return own;
    ++waitCount;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::nanoseconds(std::max<int64_t>(0, deadline - nowNs())));
    return std::clamp(own, std::chrono::milliseconds::zero(), left);
}

int QuitDeadline::waits() {
    return waitCount.load();
}

bool endBackgroundWork(int msecs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, msecs));
    const auto left = [&] {
        return int(std::clamp<int64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count(), 0,
            INT32_MAX));
    };
    // Every transfer under way ends at once, and every later call returns at once: a task still
    // queued finds nothing to wait for.
    XQNet::abortAll();
    // The network's thread hands the ended transfers' completions to the pool and ends; then the
    // pool's tasks (which may hand saves to the saved configurations' writer), the writes under
    // way on the writer's own thread, then the pool's threads.
    return XQNet::waitForEnd(left()) && Queue::waitForIdle(left()) &&
           // The serial workers (the keyring's) run what they were handed and end their threads.
           SerialWorker::endAll(left()) && waitForSaves(std::chrono::milliseconds(left())) &&
           Queue::waitForEnd(left());
}

int finishQuit(int status) {
    QuitDeadline::begin();
    const auto bound = QuitDeadline::allowance(std::chrono::hours(1));
    if (endBackgroundWork(int(std::clamp<int64_t>(bound.count(), 0, INT32_MAX))))
        return status;
    // Exit handlers (OpenSSL's, libcurl's, Qt's) and static destructors would tear down what the
    // tasks still use: the process ends without them, its output written out first. Work was left
    // only when a transfer, a task or a write still runs or waits; threads that have nothing left
    // to do but end (the bound may have been spent before, by a wait of its own) are no work.
    if (!XQNet::waitForEnd(0) || !Queue::waitForIdle(0) || !SerialWorker::endAll(0) ||
        !waitForSaves(std::chrono::milliseconds(0)))
        std::fprintf(stderr, "Background work was still running when the quit's time was up; it was left "
                             "unfinished.\n");
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace xq
