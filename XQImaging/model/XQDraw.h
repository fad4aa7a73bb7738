#pragma once

#include "XQGeometry.h"
#include "XQPlatformImage.h"

#include <optional>

namespace xq {

// Drawing into a platform image, in points with y growing upward from the bottom edge. The
// one place where y-up rectangles become the top-down rows of a QImage.
//
//     Draw::start(target);
//     Draw::copybits(source, std::nullopt, CGRect(0, 0, 100, 50), std::nullopt, 1.0);
//     Draw::end(); // target now holds the drawing
//
// start() gives a target without pixels a transparent representation of its point size × k
// (DisplayScale) pixels, fractions rounded up; a target with pixels is drawn over. Calls nest per
// thread: end() finishes the innermost start().
class Draw {
public:
    enum class Composite {
        sourceOver, // the source over what is there, at the given opacity
        copy,       // the source replaces what is there
    };

    static void start(XQPlatformImage& target);

    // Draws `srcRect` of the source (its whole point rectangle when absent) over the target at
    // `opacity`: scaled into `dstRect` when given, else at its own size with its bottom-left corner
    // at `dstPoint` (the origin when absent). Source and destination rectangles are in the two
    // images' points; the part of the source rectangle outside the source is left out. A source
    // without pixels draws nothing.
    static void copybits(const XQPlatformImage& srcImage, std::optional<CGRect> srcRect,
                         std::optional<CGRect> dstRect, std::optional<CGPoint> dstPoint, double opacity,
                         Composite composite = Composite::sourceOver);

    static void end();
};

} // namespace xq
