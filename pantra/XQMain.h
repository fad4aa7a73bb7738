#pragma once

#include <functional>

namespace xq {

// The main (GUI) thread: every change of state a screen reads happens there.
class XMain {
public:
    // Whether the caller runs on the thread of the Qt application object.
    static bool isMainThread();

    // Queues the closure to the main thread's event loop, even when called there; closures run in
    // the order given. Without an application object (or after it is gone) there is no main
    // loop to run them: the closure is dropped.
    static void execute(std::function<void()> work);

    // Runs the closure on the main thread and returns after it ran: at once when called there
    // (or when there is no application object at all), otherwise through a blocking queued call.
    // Never call it from a worker the main thread waits for.
    static void sync(std::function<void()> work);
};

} // namespace xq
