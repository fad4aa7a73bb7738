#include "XQEuro.h"

#include <charconv>
#include <cmath>

namespace {

// std::to_chars never looks at the locale, unlike printf, which would write a decimal comma
// under it_IT. Rounding matches printf's (the exact binary value, ties to even).
std::string fixed(double value, int precision) {
    char buffer[400]; // enough for the largest double in fixed notation
    if (std::isnan(value))
        return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    return std::string(buffer, result.ptr);
}

} // namespace

std::string formatEuro(double amount) {
    const double magnitude = std::fabs(amount);
    // The format is chosen on the unrounded value, so 99.999 reads "100.00 €". A NaN fails both
    // comparisons and takes the thousands form, as printf-based callers have always seen it.
    if (magnitude < 100)
        return fixed(amount, 2) + " €";
    if (magnitude < 1000)
        return fixed(amount, 0) + " €";
    return fixed(amount / 1000, 2) + "k €";
}
