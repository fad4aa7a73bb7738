#pragma once

#include <cstdint>

namespace xq {

// The tile arithmetic of the splits.

// The value truncated toward zero (0 for a value that is not a number; infinities clamp).
int64_t xqInt(double value);
// The whole number as a floating-point number.
inline double xqCGFloat(int64_t value) {
    return double(value);
}
// The value truncated to a whole number, divided by `by` with the quotient rounded up: 100 by 3
// gives 34, 9 by 3 gives 3, 7.9 by 2 gives 4. Not a number when `by` is 0.
double xqDivided(double value, int64_t by);
// True when the value equals its truncation toward zero.
bool xqIsInt(double value);

} // namespace xq
