#include "XQQuit.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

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

} // namespace xq
