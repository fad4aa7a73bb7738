/*
 * Turns requested sizes into pixel counts and pictures into the common RGBA layout, refusing what
 * exceeds the codec limits.
 */
#include "XQImageBitmapPixels.h"

#include "XQImageCodecs.h"

#include <cmath>

namespace xq::pixels {

std::optional<int> truncatedSide(double side) {
    // Tested before the cast, since converting a double outside the range of int is undefined. 2.9
    // gives 2, but −0.5 is refused and not cut to 0.
    if (!std::isfinite(side) || side < 0 || side > double(codecs::kMaxSide))
        return std::nullopt;
    return int(std::trunc(side));
}

bool acceptableSize(int64_t width, int64_t height) {
    if (width < 0 || height < 0)
        return false;
    // An empty picture is acceptable here, so callers that need pixels must test for zero
    // themselves.
    if (width == 0 || height == 0)
        return true;
    return codecs::withinPixelLimit(width, height);
}

QImage renderRGBA(const QImage& source, int width, int height) {
    if (source.isNull() || width <= 0 || height <= 0 || !acceptableSize(width, height))
        return QImage();
    QImage rgba = source.convertToFormat(kWorkFormat);
    if (rgba.isNull())
        return QImage();
    if (rgba.width() != width || rgba.height() != height) {
        rgba = rgba.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (rgba.isNull())
            return QImage();
        // Smooth scaling may return another format, so the layout is restored.
        rgba = rgba.convertToFormat(kWorkFormat);
    }
    return rgba;
}

QImage toImageFormat(const QImage& rgba) {
    if (rgba.isNull())
        return QImage();
    // Between two premultiplied 8-bit layouts Qt only reorders the bytes.
    return rgba.convertToFormat(codecs::kPixelFormat);
}

} // namespace xq::pixels
