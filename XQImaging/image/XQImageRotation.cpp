#include "XQImage.h"
#include "XQImageHelper.h"

#include <QColorSpace>
#include <cmath>
#include <cstring>
#include <numbers>

namespace xq {

namespace {

// The pixel grid turned by a quarter, a half or not at all, in the source's own format: each
// pixel's bytes are copied to where the turn takes them. Formats of less than a byte a pixel
// have no bitmap layout to copy into: no result.
std::optional<QImage> rotateCGImage(const std::optional<QImage>& source,
                                    XQImage::RotationDirection direction) {
    using Direction = XQImage::RotationDirection;
    if (direction == Direction::none)
        return source;
    if (!source || source->isNull())
        return std::nullopt;
    const QImage& src = *source;
    const int depth = src.depth();
    if (depth < 8 || depth % 8 != 0)
        return std::nullopt;
    const int bytes = depth / 8;
    const int w = src.width(), h = src.height();
    const bool quarter = direction == Direction::r90Clockwhise || direction == Direction::r90AntiClockWise;
    QImage result(quarter ? h : w, quarter ? w : h, src.format());
    if (result.isNull())
        return std::nullopt;
    result.setColorTable(src.colorTable());
    result.setColorSpace(src.colorSpace());
    result.setDotsPerMeterX(quarter ? src.dotsPerMeterY() : src.dotsPerMeterX());
    result.setDotsPerMeterY(quarter ? src.dotsPerMeterX() : src.dotsPerMeterY());

    for (int y = 0; y < h; ++y) {
        const uchar* line = src.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            int tx = x, ty = y;
            switch (direction) {
            case Direction::r90Clockwhise:
                tx = y, ty = w - 1 - x;
                break;
            case Direction::r90AntiClockWise:
                tx = h - 1 - y, ty = x;
                break;
            case Direction::r180:
                tx = w - 1 - x, ty = h - 1 - y;
                break;
            case Direction::fixHorizon:
            case Direction::none:
                break;
            }
            std::memcpy(result.scanLine(ty) + size_t(tx) * bytes, line + size_t(x) * bytes, size_t(bytes));
        }
    }
    return result;
}

// Bilinear sample of premultiplied RGBA rows at (x, y) in pixel-centre coordinates (the centre
// of the top-left pixel is (0, 0)), edges clamped.
void sample(const QImage& rgba, double x, double y, uchar* out) {
    const int w = rgba.width(), h = rgba.height();
    x = std::clamp(x, 0.0, double(w - 1));
    y = std::clamp(y, 0.0, double(h - 1));
    const int x0 = int(x), y0 = int(y);
    const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
    const double fx = x - x0, fy = y - y0;
    const uchar* r0 = rgba.constScanLine(y0);
    const uchar* r1 = rgba.constScanLine(y1);
    for (int ch = 0; ch < 4; ++ch) {
        const double top = r0[x0 * 4 + ch] * (1 - fx) + r0[x1 * 4 + ch] * fx;
        const double bottom = r1[x0 * 4 + ch] * (1 - fx) + r1[x1 * 4 + ch] * fx;
        const double v = top * (1 - fy) + bottom * fy;
        out[ch] = uchar(std::clamp(std::lround(v), 0L, 255L));
    }
}

} // namespace

XQImage::Ptr XQImage::rotate(RotationDirection direction) {
    if (direction == RotationDirection::none)
        return shared_from_this();
    const auto turned = rotateCGImage(m_cgImage, direction);
    if (!turned)
        return nullptr;
    // The platform image shows the turned pixels; the pixel image keeps the source's format.
    Ptr result = fromCGImage(*turned);
    result->setCGImage(*turned);
    return result;
}

XQImage::Ptr XQImage::rotate(double degrees) {
    return XQImageHelper::rotate(shared_from_this(), degrees);
}

XQImage::Ptr XQImage::rotateAndZoom(double byDegrees) {
    const auto ci = ciImage();
    if (!ci || ci->pixels.isNull() || !std::isfinite(byDegrees))
        return nullptr;
    const double radians = byDegrees / 180 * std::numbers::pi;
    const QImage src = ci->pixels.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (src.isNull())
        return nullptr;
    const int w = src.width(), h = src.height();
    const double c = std::cos(radians), s = std::sin(radians);
    // The smallest enlargement under which the turned picture still covers the whole rectangle.
    const double zoom = std::abs(c) + std::max(double(w) / h, double(h) / w) * std::abs(s);

    QImage out(w, h, QImage::Format_RGBA8888_Premultiplied);
    if (out.isNull())
        return nullptr;
    const double cx = w * 0.5, cy = h * 0.5;
    for (int y = 0; y < h; ++y) {
        uchar* line = out.scanLine(y);
        // y-up coordinates about the centre: a positive angle turns counter-clockwise.
        const double uy = cy - (y + 0.5);
        for (int x = 0; x < w; ++x) {
            const double ux = (x + 0.5) - cx;
            // Where this output point comes from: the inverse turn and zoom.
            const double sx = (c * ux + s * uy) / zoom;
            const double sy = (-s * ux + c * uy) / zoom;
            sample(src, sx + cx - 0.5, cy - sy - 0.5, line + size_t(x) * 4);
        }
    }
    return fromCIImage(XQCIImage{out, CGRect(0, 0, w, h)});
}

} // namespace xq
