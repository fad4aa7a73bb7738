#pragma once

#include "XQGeometry.h"

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace xq::codecs {

// Outside bytes never make a picture larger than this: a side over 32,767 pixels (QPainter's
// limit) or more than 100 million pixels (400 MB at four bytes a pixel) is refused before any
// pixel memory is taken, so a tiny file declaring a huge picture costs nothing.
constexpr int64_t kMaxSide = 32767;
constexpr int64_t kMaxPixels = 100'000'000;
// The most bytes of one encoded picture read from a file, as from the network.
constexpr std::size_t kMaxEncodedBytes = std::size_t(64) << 20;
bool withinPixelLimit(int64_t width, int64_t height);

// The memory budget of one decode of outside bytes: 400 MB, the kept picture at the pixel limit.
// Decoders that hold more than the kept four bytes a pixel at their peak (a 16-bit PNG, a grey or
// indexed picture converted once, libwebp's and libheif's own pictures beside ours) take
// correspondingly fewer pixels, checked from the header before anything is decoded.
constexpr int64_t kDecodeBudgetBytes = kMaxPixels * 4;
bool withinDecodeBudget(int64_t width, int64_t height, int64_t peakBytesPerPixel);
// The bytes a decode of these bytes would hold at its peak, from the size and layout the header
// declares; nothing for bytes of no raster format the system reads or without a readable header.
std::optional<int64_t> peakDecodeBytes(std::string_view bytes);

// The pixel format every XQImage keeps: 8 bits a channel, premultiplied alpha.
constexpr QImage::Format kPixelFormat = QImage::Format_ARGB32_Premultiplied;
QImage normalized(const QImage& image);

struct Decoded {
    QImage pixels;    // kPixelFormat
    CGSize pointSize; // pixels × 72 ÷ the recorded resolution (72 when none is recorded)
};

// PNG, JPEG, GIF, WebP, TIFF, BMP and ICO through the Qt readers and HEIF/AVIF through libheif,
// chosen by the bytes (never a reader that follows references, such as SVG's). Nothing for bytes
// of another kind, or that declare a picture over the pixel limit or the decode budget.
std::optional<Decoded> decode(std::string_view bytes);

// The resolution recorded in PNG (pHYs) or JPEG (JFIF APP0) bytes, in dots per inch and rounded
// to a whole number; nothing when none is recorded.
std::optional<std::pair<double, double>> recordedDpi(std::string_view bytes);

// PNG with the given resolution recorded (pixels per point × 72 on each axis).
std::optional<std::string> encodePng(const QImage& pixels, double dpiX = 72, double dpiY = 72);
std::optional<std::string> encodeTiff(const QImage& pixels, double dpiX = 72, double dpiY = 72);
// JPEG at a quality 0…1 (Qt's 0…100 scale), recording 72 dots per inch.
std::optional<std::string> encodeJpeg(const QImage& pixels, double quality);

enum class HeifPixels {
    asTheyAre, // RGB, or RGBA when the picture has an alpha channel; 8 bits
    rgba8,
    rgb10,
};
// HEIF (HEVC) at a quality 0…1 (libheif's 0…100), tagged sRGB.
std::optional<std::string> encodeHeif(const QImage& pixels, double quality, HeifPixels layout);

} // namespace xq::codecs
