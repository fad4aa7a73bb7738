/*
 * Waits a bounded time for background work, then either hands the status back or ends the process
 * on the spot.
 */
#include "TestEnd.h"

#include "XQQuit.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace xq::test {

namespace {

constexpr int defaultBoundMs = 30000;

int boundMs() {
    if (const char* set = std::getenv("XQ_TEST_END_BOUND_MS"); set && *set) {
        char* end = nullptr;
        const long value = std::strtol(set, &end, 10);
        // Can only shorten the wait: "200" gives 200, while "200ms", "-1" and "30001" all give
        // 30000.
        if (*end == '\0' && value >= 0 && value <= defaultBoundMs)
            return int(value);
    }
    return defaultBoundMs;
}

} // namespace

int finishTests(TemporaryHome& home, int status) {
    const int bound = boundMs();
    if (xq::endBackgroundWork(bound))
        return status;
    std::fprintf(stderr,
                 "test program: background work a test started was still running %d ms after the last "
                 "test; every thread a test starts must end before the program does\n",
                 bound);
    // _Exit runs no destructors or exit handlers, so buffered output and the home folder must be
    // dealt with first.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    home.remove();
    std::_Exit(status != 0 ? status : 1);
}

} // namespace xq::test
