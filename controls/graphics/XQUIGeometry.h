#pragma once

#include <QPointF>
#include <QString>
#include <array>
#include <optional>

// The arithmetic of the graphical controls, apart from their widgets so that each rule can be
// checked with plain numbers.
namespace XQUIGeometry {

// A closed range whose bounds are always in order: a reversed pair is swapped.
struct Range {
    double lower = 0;
    double upper = 1;
    static Range ordered(double a, double b);
    double span() const { return upper - lower; }
};

// Where the value lies in the range, from 0 to 1. An empty range, a value that is not a number
// and an outside value give 0 (below) or 1 (above).
double fraction(double value, Range range);

// The angle in degrees (0 at the top, clockwise) of a point seen from the centre of a dial of
// diameter d whose top-left corner is the origin; snapping rounds to 15 degrees. The result lies
// in (-180, 180].
double angleAtPoint(QPointF point, double diameter, bool snap);

// A drag on the knob: the start value moved by the vertical travel (downward positive), clamped
// into the range. A start value that is not a number starts at the lower bound.
double knobDragValue(double startValue, double travelDown, Range range);
// The knob's arcs in Qt's angles (degrees, counter-clockwise from three o'clock).
constexpr double kKnobArcStart = -130.0;
constexpr double kKnobArcSpan = -280.0;
inline double knobActiveSweep(double f) {
    return kKnobArcSpan * f;
}
// The rotation of the knob's cap and pointer, clockwise from straight up.
inline double knobPointerRotation(double f) {
    return -140.0 + 280.0 * f;
}

// The value a press at x on a horizontal track of width W stands for; nothing when the width is
// not positive or the result is not a number.
std::optional<double> sliderValue(double x, double width, Range range);
// How far the horizontal thumb (side T) sits from the leading edge for a fill that ends at F.
double sliderThumbOffset(double width, double thumb, double fillEnd);

// The value a press at y (0 at the top) on a vertical track of height H stands for.
std::optional<double> verticalSliderValue(double y, double height, Range range, bool inverted);
// The centre line of the vertical thumb, measured from the top.
double verticalThumbCentre(double height, double f, bool inverted);
// The top of the vertical thumb: centred on the line but never outside the track.
double verticalThumbTop(double height, double thumbHeight, double centre);
// The three scale labels, top, middle and bottom.
std::array<QString, 3> verticalScaleLabels(Range range, bool inverted);

// A number with a fixed count of decimals, a point as separator and the sign kept ("-0.0"),
// rounded to the nearest with ties to even, whatever the process locale.
QString fixed(double value, int decimals);

} // namespace XQUIGeometry
