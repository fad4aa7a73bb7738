/*
 * Turns numbers, sizes, points and rectangles into text that does not depend on the locale, and
 * prints whole lines; the describe() overloads build on shortestDouble().
 */
#include "XQNumberText.h"

#include "XQGeometry.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace xq {

std::string shortestDouble(double value) {
    // Values that are not finite leave early, since the check for a point or exponent below would
    // make them nan.0 and inf.0.
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // 512 becomes 512.0, while 0.5 and 1e+20 stay as they are.
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

void printLine(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string describe(CGSize size) {
    return "(" + shortestDouble(size.width) + ", " + shortestDouble(size.height) + ")";
}
std::string describe(CGPoint point) {
    return "(" + shortestDouble(point.x) + ", " + shortestDouble(point.y) + ")";
}
std::string describe(const CGRect& rect) {
    return "(" + shortestDouble(rect.origin.x) + ", " + shortestDouble(rect.origin.y) + ", " +
           shortestDouble(rect.size.width) + ", " + shortestDouble(rect.size.height) + ")";
}

} // namespace xq
