#pragma once

#include <QImage>
#include <cstdint>
#include <optional>

namespace xq::pixels {

// The working layout of every per-pixel operation: 8 bits a channel, bytes R, G, B, A in
// memory, colour premultiplied by alpha, top row first.
constexpr QImage::Format kWorkFormat = QImage::Format_RGBA8888_Premultiplied;

// A pixel count from a floating-point side: truncated toward zero; nothing for a side that is
// negative, not finite or beyond the pixel limit.
std::optional<int> truncatedSide(double side);
// Whether a width × height picture may be made (both sides ≥ 0, within the pixel limit).
bool acceptableSize(int64_t width, int64_t height);

// The picture drawn to fill exactly width × height pixels (scaled when its size differs) in
// the working layout. Grey, 16-bit, 3-byte and BGRA pictures are converted first, so rows are
// always read at their own stride. A null image for a null source or an empty or refused size.
QImage renderRGBA(const QImage& source, int width, int height);

// The same picture in the pixel format every XQImage keeps (bytes unchanged in meaning, colour
// bytes kept even where they exceed alpha).
QImage toImageFormat(const QImage& rgba);

} // namespace xq::pixels
