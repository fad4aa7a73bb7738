/*
 * Converts between values, fractions, angles and track positions with stateless functions that the
 * controls can call in any order. Many guards are written as !(x > 0) and not x <= 0, so that a
 * value that is not a number takes the same branch as one that is too low. The vertical slider
 * reuses the horizontal rule after choosing which end to measure from.
 */
#include "XQUIGeometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace XQUIGeometry {

Range Range::ordered(double a, double b) {
    if (b < a)
        std::swap(a, b);
    return Range{a, b};
}

double fraction(double value, Range range) {
    const double span = range.span();
    if (!(span > 0))
        return 0;
    const double f = (value - range.lower) / span;
    if (!(f > 0)) // also a value that is not a number
        return 0;
    return f > 1 ? 1 : f;
}

// For a dial of diameter 40, the point (40, 20) gives 90; (0, 20) gives 270 and then -90 after the
// last step.
double angleAtPoint(QPointF point, double diameter, bool snap) {
    double a =
        std::atan2(point.y() - diameter / 2, point.x() - diameter / 2) * 180.0 / std::numbers::pi + 90.0;
    if (a < 0)
        a += 360;
    if (snap)
        a = std::round(a / 15.0) * 15.0;
    // Snapping can round an angle such as 355 up to 360, which must become 0.
    if (a >= 360)
        a -= 360;
    if (a > 180)
        a -= 360;
    return a;
}

double knobDragValue(double startValue, double travelDown, Range range) {
    const double start = std::isnan(startValue) ? range.lower : startValue;
    // Each point of travel moves 0.35% of the span, so dragging up by 100 in a range of 0 to 100
    // adds 35.
    double candidate = start - 0.0035 * travelDown * range.span();
    if (!(candidate > range.lower))
        candidate = range.lower;
    if (candidate > range.upper)
        candidate = range.upper;
    return candidate;
}

std::optional<double> sliderValue(double x, double width, Range range) {
    if (!(width > 0) || !std::isfinite(width))
        return std::nullopt;
    double g = x / width;
    if (!(g > 0))
        g = 0;
    if (g > 1)
        g = 1;
    const double candidate = range.lower + range.span() * g;
    // Infinite bounds can still spoil the result, although the position itself was valid.
    if (!std::isfinite(candidate))
        return std::nullopt;
    return candidate;
}

// Centres the thumb on the fill's end but keeps it on the track: with width 100 and thumb 16, an
// end at 50 gives 42 and one at 100 gives 84. A track shorter than the thumb gives 0.
double sliderThumbOffset(double width, double thumb, double fillEnd) {
    return std::max(0.0, std::min(width - thumb, fillEnd - thumb / 2));
}

std::optional<double> verticalSliderValue(double y, double height, Range range, bool inverted) {
    // Measured from the end where the lower bound sits: the bottom, or the top when inverted.
    return sliderValue(inverted ? y : height - y, height, range);
}

// Downward is positive, so the fraction is flipped unless inverted: 0.25 of a height of 200 lies
// at 150, or at 50 when inverted.
double verticalThumbCentre(double height, double f, bool inverted) {
    return inverted ? height * f : height * (1 - f);
}

double verticalThumbTop(double height, double thumbHeight, double centre) {
    return std::max(0.0, std::min(height - thumbHeight, centre - thumbHeight / 2));
}

// A range of 0 to 10 gives "10", "5", "0" from the top, and the reverse when inverted.
std::array<QString, 3> verticalScaleLabels(Range range, bool inverted) {
    std::array<QString, 3> labels;
    const double ticks[3] = {1.0, 0.5, 0.0};
    for (int i = 0; i < 3; ++i) {
        const double t = inverted ? 1 - ticks[i] : ticks[i];
        labels[size_t(i)] = fixed(range.lower + range.span() * t, 0);
    }
    return labels;
}

QString fixed(double value, int decimals) {
    if (std::isnan(value))
        return std::signbit(value) ? QStringLiteral("-nan") : QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    // Room for the 309 integer digits of the largest double and the decimals.
    char buffer[400];
    // With at most 17 decimals the longest text is 1 + 309 + 1 + 17 = 328 characters, which fits
    // the buffer.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                      std::clamp(decimals, 0, 17));
    if (result.ec != std::errc())
        return QString();
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}

} // namespace XQUIGeometry
