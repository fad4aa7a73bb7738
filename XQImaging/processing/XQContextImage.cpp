/*
 * Builds a pixel surface in memory, draws a picture into it and reads colours back. Each make()
 * goes through makeSurface, which allocates the zeroed bytes and lays a QImage over them; draw()
 * then copies the rendered picture into the same bytes. The distance functions at the end compare
 * colours read this way.
 */
#include "XQContextImage.h"

#include "XQImage.h"
#include "XQImageBitmapPixels.h"

#include <cmath>
#include <cstring>

namespace xq {

XQContextImage::Ptr XQContextImage::makeSurface(CGSize size, std::shared_ptr<XQImage> image) {
    // Private can be named only inside the class, so the constructor is public for make_shared yet
    // closed to other callers.
    auto surface = std::make_shared<XQContextImage>(Private{});
    surface->m_image = std::move(image);
    surface->m_size = size;
    const auto w = pixels::truncatedSide(size.width), h = pixels::truncatedSide(size.height);
    // A refused or zero side leaves width and height at 0, and the reading and drawing methods
    // test against those. A size of 10.7 × 5.2 makes 10 × 5 pixels.
    if (w && h && *w > 0 && *h > 0 && pixels::acceptableSize(*w, *h)) {
        surface->m_width = *w;
        surface->m_height = *h;
        surface->m_bitmap.assign(size_t(*w) * size_t(*h) * 4, uint8_t(0));
        // This QImage borrows the vector's memory, so the vector must not be resized or reassigned
        // afterwards.
        surface->m_context = QImage(surface->m_bitmap.data(), *w, *h, qsizetype(*w) * 4, pixels::kWorkFormat);
    }
    return surface;
}

void XQContextImage::draw(const QImage& picture) {
    if (m_width <= 0 || m_height <= 0)
        return;
    const QImage rgba = pixels::renderRGBA(picture, m_width, m_height);
    if (rgba.isNull())
        return;
    // Copied row by row because a QImage has its own stride, and into the existing bytes so that
    // the context stays valid.
    for (int y = 0; y < m_height; ++y)
        std::memcpy(m_bitmap.data() + size_t(y) * size_t(m_width) * 4, rgba.constScanLine(y),
                    size_t(m_width) * 4);
}

XQContextImage::Ptr XQContextImage::make(const QImage& cgImage) {
    auto image = XQImage::fromCGImage(cgImage);
    auto surface = makeSurface(image->size(), image);
    surface->draw(cgImage);
    return surface;
}

XQContextImage::Ptr XQContextImage::make(const std::shared_ptr<XQImage>& image, std::optional<CGSize> size) {
    auto surface = makeSurface(size ? *size : (image ? image->size() : CGSize()), image);
    if (image && image->cgImage())
        surface->draw(*image->cgImage());
    return surface;
}

XQContextImage::Ptr XQContextImage::make(CGSize size) {
    return makeSurface(size, nullptr);
}

const uint8_t* XQContextImage::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return nullptr;
    // With a width of 4, the pixel (1, 2) starts at byte (1 + 8) × 4 = 36.
    return m_bitmap.data() + (size_t(x) + size_t(m_width) * size_t(y)) * 4;
}

QColor XQContextImage::getPixelColor(int x, int y) const {
    const Components c = getPixelColorComponents(x, y);
    return QColor::fromRgbF(float(c.r / 255.0), float(c.g / 255.0), float(c.b / 255.0), float(c.a / 255.0));
}

double XQContextImage::getPixelAlpha(int x, int y) const {
    return getPixelColorComponents(x, y).a / 255.0;
}

XQContextImage::Components XQContextImage::getPixelColorComponents(int x, int y) const {
    const uint8_t* p = pixel(x, y);
    // Zeros for a place outside: getPixelColor then gives transparent black, pixelXQColorNoAlpha
    // opaque black.
    if (!p)
        return {};
    return {p[0], p[1], p[2], p[3]};
}

XQColor XQContextImage::pixelXQColorNoAlpha(int x, int y) const {
    const Components c = getPixelColorComponents(x, y);
    return XQColor::fromBytes(c.r, c.g, c.b, 255);
}

float distance(const XQColor& from, const XQColor& to) {
    const double dr = to.red - from.red, dg = to.green - from.green, db = to.blue - from.blue;
    const float r2 = float(dr * dr), g2 = float(dg * dg), b2 = float(db * db);
    const float sum = (r2 + b2) + g2;
    return std::sqrt(sum);
}

float distance(const std::vector<XQColor>& from, const std::vector<XQColor>& to) {
    const size_t n = std::min(from.size(), to.size());
    float sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += distance(from[i], to[i]);
    return sum / float(n);
}

} // namespace xq
