#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace xq {

// An amount as the shop writes it ("12.50", "-5", "1e2"), read the same way in every process
// locale: optional sign, digits with at most one point, optional exponent, and nothing else,
// not even a leading or trailing blank. Hexadecimal forms, "inf" and "nan" are not amounts, and
// a value beyond the double range is unreadable rather than infinite, so one odd text can never
// turn a sum of sales into inf or nan. Nothing for an empty or unreadable text.
std::optional<double> readAmount(std::string_view text);

// The magnitude no amount of a sale reaches: a thousand million million euros, far beyond what a
// shop takes, yet below it a double still tells cents apart well enough to sum them.
inline constexpr double kSalesAmountLimit = 1e15;

// An order's total, a line's total or a product's price: readAmount, and unreadable also at a
// magnitude of kSalesAmountLimit or more, so that such a text counts as one that is no number
// (0 in every figure) instead of filling the euro texts with hundreds of digits or summing to
// infinity.
std::optional<double> readSalesAmount(std::string_view text);

// The fee rule of the shop's payment provider: 4 % and 0.35 per sale. The product is rounded
// before the difference (the build forbids fused multiply-add), so the figure is the same on
// every machine.
inline double netAfterFees(double total) {
    const double afterPercentage = total * 0.96;
    return afterPercentage - 0.35;
}

// A double as text in the usual shortest form that reads back to the same double, with ".0"
// on whole numbers ("12.0", "12.5", "0.1") and exponent notation for very large and very small
// magnitudes ("1e+20", "1e-05"); the same in every process locale.
std::string doubleText(double value);

} // namespace xq
