#pragma once

namespace xq::test {

// How many times longer the tests' code runs in this build: a sanitizer slows it (ThreadSanitizer
// about four times, AddressSanitizer about twice), as the time-outs of the tests' programs follow.
constexpr int slowdown =
#if defined(__SANITIZE_THREAD__)
    4;
#elif defined(__SANITIZE_ADDRESS__)
    2;
#else
    1;
#endif

// The longest a test waits for something that comes, in this build: a bound that only keeps a
// broken test from hanging, never a measure.
constexpr int patienceMs(int msecs) {
    return msecs * slowdown;
}

} // namespace xq::test
