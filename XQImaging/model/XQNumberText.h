#pragma once

#include <string>
#include <string_view>

namespace xq {

// The double in the shortest decimal form that reads back to the same value, with a point and a
// zero for whole numbers: 0.5, 1.0, 0.25, 512.0, 1e+20 stays exponent form. Never follows the
// process locale. "nan", "inf" and "-inf" for the values that are not finite.
std::string shortestDouble(double value);

// One line on standard output (a line feed added), flushed at once so that the lines of the
// library and of its caller keep their order.
void printLine(std::string_view line);

} // namespace xq
