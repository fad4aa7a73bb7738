#pragma once

#include <chrono>

namespace xq {

// The one bound of the application's quit. Once the quit has begun, every wait at quit (the
// keyring's pending writes, the record store's last uploads) takes its time out of one deadline,
// so the quit as a whole never waits longer than the bound, however many parties wait and however
// many operations each one waits for. Before the quit begins, a wait keeps its own bound.
// Thread-safe; usable during static destruction.
class QuitDeadline {
public:
    static constexpr std::chrono::milliseconds defaultBound{10000};

    // The quit begins: the deadline is `bound` from now. While a quit runs, a second call changes
    // nothing.
    static void begin(std::chrono::milliseconds bound = defaultBound);
    // The quit is over: waits keep their own bounds again (for a test that quits an application
    // and goes on).
    static void end();
    static bool begun();

    // How long a wait may take: `own` before the quit begins; during the quit `own` cut to what is
    // left until the deadline (nothing once it has passed). Counts the wait.
    static std::chrono::milliseconds allowance(std::chrono::milliseconds own);
    // The waits that asked for an allowance since the quit began.
    static int waits();
};

// The last step of the application's quit, once the objects that had last writes to make have
// made them (each waiting within the quit's bound): no new network work starts and the
// transfers under way are aborted (XQNet::abortAll), then the background pool's tasks
// (xq::Queue), the saved configurations' writes still under way (xq::waitForSaves) and the
// pool's threads are waited for within what is left of the bound (the quit begins here if it has
// not yet). Gives back `status` once they are done, so that the caller returns it from main and
// the process ends as usual.
// When they are not done as the bound is spent, the process must not run its exit handlers and
// static destructors under them: the standard streams are flushed and the process ends at once
// with `status`; when a write or a task still runs or waits then (not only threads on their way
// out), one line on standard error says background work was left.
int finishQuit(int status);

// The steps of finishQuit that end the background work (the network's thread, the pool's tasks
// and threads, the serial workers, the saved configurations' writes), within `msecs` and without
// ending the process: true once all of it has ended, false when `msecs` passed first. No network
// work and no serial worker's task starts after it. For a program that leaves main by its own
// way once its work is done (a test program), before its application object goes.
bool endBackgroundWork(int msecs);

} // namespace xq
