#pragma once

#include "TestHome.h"

namespace xq::test {

// The end of a test program's main, while its application object (where it has one) still
// lives: the background work its tests started and left running (the network's thread, the
// pool's tasks and threads, the serial workers, the saved configurations' writes) ends first, so
// that none of it runs while the application object is destroyed and the exit handlers run.
// Gives back `status` once it has ended. When it has not ended within the bound (30 s, or
// XQ_TEST_END_BOUND_MS milliseconds), the program fails: one line on standard error says so, the
// home is removed and the process ends at once, as the application's quit does.
int finishTests(TemporaryHome& home, int status);

} // namespace xq::test
