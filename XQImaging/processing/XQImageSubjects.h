#pragma once

#include <QColor>
#include <QImage>
#include <cstdint>
#include <optional>
#include <vector>

namespace xq {

// A pixel position: column x from the left, row y from the top.
struct XQPoint {
    int x = 0;
    int y = 0;
    bool operator==(const XQPoint&) const = default;
};

// Every transparent region (alpha below 10) that does not reach the picture's border through
// transparent pixels (edge neighbours only) becomes opaque in the colour (its alpha not used).
// Nothing for a colour that has no RGB form (after printing "Impossibile convertire il colore in
// RGB") or an empty picture.
std::optional<QImage> fillHoles(const QImage& image, const QColor& fillColor);

// Each separate shape of pixels whose alpha exceeds `alphaThreshold` (edge neighbours only),
// in the order of its first pixel from the top-left, cropped with `padding` around its box
// (the far edges one pixel wider; a negative padding counts as 0). Shapes below `minPixelCount` pixels are
// dropped. Holes are made opaque (alpha 255, colour kept) when `fillHoles` is set, or when they hold at most
// `fillHolesPercentage` × the shape's pixel count pixels.
std::vector<QImage> xqFindSeparateSubjects(const QImage& image, uint8_t alphaThreshold, int padding,
                                           int minPixelCount, bool fillHoles, double fillHolesPercentage);

} // namespace xq
