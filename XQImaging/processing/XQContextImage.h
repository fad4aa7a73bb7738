#pragma once

#include "XQColor.h"
#include "XQGeometry.h"

#include <QColor>
#include <QImage>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace xq {

class XQImage;

// A drawing surface that owns its pixel memory: `bitmap` holds width × height pixels as bytes
// R, G, B, A (colour premultiplied), row 0 the top row of what was drawn, and `context()` is a
// QImage drawing straight into that memory (for a QPainter). The memory never moves while the
// object lives. Made, drawn and read on one thread.
//
// Reads outside the surface give zeros. A size that is negative, not finite or too large to hold
// makes an empty surface (no pixels, a null context).
class XQContextImage {
    struct Private {};

public:
    using Ptr = std::shared_ptr<XQContextImage>;

    struct Components {
        uint8_t r = 0;
        uint8_t g = 0;
        uint8_t b = 0;
        uint8_t a = 0;
        bool operator==(const Components&) const = default;
    };

    // The picture at 1:1; `image()` is a new XQImage of it.
    static Ptr make(const QImage& cgImage);
    // The image's pixels drawn scaled to `size` (the image's own size when absent).
    static Ptr make(const std::shared_ptr<XQImage>& image, std::optional<CGSize> size = std::nullopt);
    // A blank surface: every pixel (0, 0, 0, 0).
    static Ptr make(CGSize size);

    explicit XQContextImage(Private) {}
    XQContextImage(const XQContextImage&) = delete;
    XQContextImage& operator=(const XQContextImage&) = delete;

    CGSize size() const { return m_size; }                            // as requested, fractions kept
    const std::shared_ptr<XQImage>& image() const { return m_image; } // none for a blank surface
    const std::vector<uint8_t>& bitmap() const { return m_bitmap; }
    QImage& context() { return m_context; }
    int width() const { return m_width; }
    int height() const { return m_height; }

    // The stored bytes ÷ 255, premultiplied as stored.
    QColor getPixelColor(int x, int y) const;
    double getPixelAlpha(int x, int y) const;
    Components getPixelColorComponents(int x, int y) const;
    // The colour bytes with alpha 255.
    XQColor pixelXQColorNoAlpha(int x, int y) const;

private:
    static Ptr makeSurface(CGSize size, std::shared_ptr<XQImage> image);
    void draw(const QImage& picture);
    const uint8_t* pixel(int x, int y) const;

    CGSize m_size;
    std::shared_ptr<XQImage> m_image;
    std::vector<uint8_t> m_bitmap;
    QImage m_context;
    int m_width = 0;
    int m_height = 0;
};

// Colour distances on red, green and blue (alpha ignored), in single precision: each squared
// difference rounded to float, added red, blue, green; black to white is √3.
float distance(const XQColor& from, const XQColor& to);
// The mean distance over the first n pairs, n the shorter count; not a number when n is 0.
float distance(const std::vector<XQColor>& from, const std::vector<XQColor>& to);

} // namespace xq
