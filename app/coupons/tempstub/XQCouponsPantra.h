#pragma once
// TEMPORARY stand-ins for pantra pieces that have not landed yet. Dropped at the merge.
#include <functional>
#include <string>
#include "XQSaveable.h"
namespace xq {
std::string fixedComma2(double value);
struct Queue {
    static void execute(bool fast, std::function<void()> work);
};
}
