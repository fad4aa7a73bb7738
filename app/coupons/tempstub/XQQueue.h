#pragma once
// TEMPORARY stand-in, dropped at the merge.
#include <functional>
namespace xq {
class Queue { public: static void execute(bool fast, std::function<void()> work); };
}
