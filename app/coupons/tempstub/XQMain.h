#pragma once
// TEMPORARY stand-in, dropped at the merge.
#include <functional>
namespace xq {
class XMain { public: static void execute(std::function<void()> work); };
}
