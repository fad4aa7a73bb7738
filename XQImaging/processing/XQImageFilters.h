#pragma once

#include "XQImage.h"

#include <QImage>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace xq {

// A 3 × 3 convolution: nine weights row by row (top row first, each left to right) and the pixel
// taken for everything beyond the image's edges, as red, green, blue, alpha (premultiplied).
// The weighted sum of each channel is divided by 3 (not by the sum of the weights), rounded to
// the nearest and clamped to 0…255.
struct XQConvolution {
    std::vector<int16_t> kernel;
    std::vector<uint8_t> bgColor{0, 0, 0, 0};

    // The three rows joined in order.
    XQConvolution(const std::vector<int16_t>& top, const std::vector<int16_t>& middle,
                  const std::vector<int16_t>& bottom);
    explicit XQConvolution(std::vector<int16_t> weights) : kernel(std::move(weights)) {}
};

namespace filters {

// The convolution over the picture's four channels; the result is opaque (alpha 255, the colour
// bytes as computed). Nothing for an empty picture or fewer than nine weights; further weights
// are not used.
std::optional<QImage> convolve(const QImage& picture, const XQConvolution& convolution);

// Luminance sharpening: the picture's luminance detail (its difference from a blurred copy)
// times `sharpness` is added to each colour channel alike, so the colours keep their hue. Prints
// "Failed to get output image from filter" for an empty picture or a sharpness that is not
// finite, "Failed to create CGImage from CIImage" when no result can be made.
std::optional<QImage> sharpen(const QImage& picture, float sharpness);

// Every colour channel times 2^ev in linear (sRGB-decoded) light, clamped to white; alpha kept.
// Nothing for an empty picture or an ev that is not finite.
std::optional<QImage> exposure(const QImage& picture, float ev);

} // namespace filters
} // namespace xq
