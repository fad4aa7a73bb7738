#pragma once

#include "XQText.h"

#include <cstdio>
#include <exception>
#include <functional>

namespace xq {

// Runs a background task so that whatever it throws ends only the task: one line on standard error
// names the runner (`who`) and the exception, and the thread goes on with its next task.
inline void runGuarded(const char* who, const std::function<void()>& task) {
    try {
        task();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: a background task failed: %s\n", who, boundedForLog(e.what()).c_str());
    } catch (...) {
        std::fprintf(stderr, "%s: a background task failed with an unknown exception\n", who);
    }
}

} // namespace xq
