#pragma once
// TEMPORARY stand-in, dropped at the merge.
#include <string>
namespace xq { std::string fixedComma2(double value); }
