#pragma once

#include "XQColor.h"
#include "XQGeometry.h"

#include <QColor>
#include <QImage>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace xq {

class XQImage;
class XQContextImage;

// An 8-bit colour: red, green, blue and alpha bytes (255 is full intensity or full opacity).
// Coded as {"r", "g", "b", "a"}, all four required.
struct XQColor255 {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 0;

    XQColor255() = default;
    XQColor255(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
        : r(red), g(green), b(blue), a(alpha) {}
    // The colour's bytes (fraction × 255, truncated).
    explicit XQColor255(const XQColor& color);
    // Each component × 255, truncated toward zero (0.5 gives 127).
    explicit XQColor255(const QColor& color);

    static XQColor255 pureBlack() { return XQColor255(0, 0, 0, 255); }

    QColor nsColor() const;
    // The brightness of the hue/saturation/brightness model: the largest channel ÷ 255.
    double lightness() const;
    // Channel products summed (alpha not used): (1, 2, 3) to (4, 5, 6) gives 32.
    int simpleDistance(const XQColor255& to) const;
    // Brightness or saturation multiplied by the factor (the product held within 0…1).
    XQColor255 modifyLightness(double by) const;
    XQColor255 modifySaturation(double by) const;

    bool operator==(const XQColor255&) const = default;
};

void to_json(nlohmann::json& j, const XQColor255& c);
void to_json(nlohmann::ordered_json& j, const XQColor255& c);
void from_json(const nlohmann::json& j, XQColor255& c);
void from_json(const nlohmann::ordered_json& j, XQColor255& c);

} // namespace xq

// Combines r, g, b, a in this order.
template <> struct std::hash<xq::XQColor255> {
    size_t operator()(const xq::XQColor255& c) const noexcept {
        size_t h = 0;
        for (uint8_t v : {c.r, c.g, c.b, c.a})
            h = h * 1000003u ^ std::hash<uint8_t>()(v);
        return h;
    }
};

namespace xq {

// A size with both sides truncated toward zero (120.9 × 80.2 gives 120 × 80).
CGSize boundToInt(CGSize size);

// A picture as plain bytes, four a pixel in the order alpha, red, green, blue (colour
// premultiplied when made from an image), rows of width × 4 bytes with row 0 first. Row 0 is
// the picture's top row; operations with `invertedY` count rows from the bottom.
//
// A value: copies share the bytes until one of them writes. Coordinates are checked: a read
// outside the bitmap gives zeros, a write outside changes nothing, fillRect clips to the
// bitmap. A negative size, or one too large to hold, makes an empty bitmap.
class XQImageBitmapRGBA {
public:
    struct Point {
        int x = 0;
        int y = 0;
        Point() = default;
        Point(int px, int py) : x(px), y(py) {}
        explicit Point(CGPoint p); // truncated toward zero
    };
    struct Size {
        int width = 0;
        int height = 0;
        Size() = default;
        Size(int w, int h) : width(w), height(h) {}
        explicit Size(CGSize s); // truncated toward zero
    };
    struct Rect {
        Point origin;
        Size size;
        Rect() = default;
        Rect(Point o, Size s) : origin(o), size(s) {}
        Rect(CGPoint o, CGSize s) : origin(o), size(s) {}
        explicit Rect(const CGRect& r) : origin(r.origin), size(r.size) {}
    };

    // Prints "XQImageBitmapRGBA.init (width: w, height: h, fillBlack: true|false" and a line break
    // (the line has no closing parenthesis); all pixels transparent black, or opaque black with
    // fillBlack.
    XQImageBitmapRGBA(int width, int height, bool fillBlack);
    // The picture at its own pixel size.
    explicit XQImageBitmapRGBA(const QImage& cgImage);
    // The image's pixels drawn to fill its `size` (truncated); empty without pixels.
    explicit XQImageBitmapRGBA(const XQImage& image);
    // The surface's pixels with the rows reversed: its top row becomes row height − 1.
    explicit XQImageBitmapRGBA(const XQContextImage& context);

    int width() const { return m_width; }
    int height() const { return m_height; }
    const std::vector<uint8_t>& bytes() const { return *m_bytes; }

    XQColor255 getPixelXQColor255(int x, int y, bool invertedY) const;
    // Always opaque: the pixel's alpha is not looked at.
    XQColor getPixelColor(int x, int y, bool invertedY) const;
    // (red + green + blue) / 3, rounded down.
    uint8_t getPixelLuminance(int x, int y, bool invertedY) const;
    uint8_t getPixelAlpha(int x, int y, bool invertedY) const;

    void setPixel(int x, int y, const XQColor255& color, bool invertedY);
    void setPixel(int x, int y, const XQColor& color, bool invertedY);
    void setPixel(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a, bool invertedY);
    void setPixelAlpha(int x, int y, uint8_t alpha, bool invertedY);
    // Rows always counted from the bottom.
    void setPixelAlpha(int x, int y, uint8_t alpha);

    // Colour bytes of every pixel; alpha unchanged.
    void fill(uint8_t colorRed, uint8_t green, uint8_t blue);
    // Alpha 0 where the colour lies within Euclidean distance `tolerance` (0–255 units).
    void key(uint8_t colorRed, uint8_t green, uint8_t blue, double tolerance);
    void fillRect(const Rect& rect, const XQColor& toColor, bool invertedY);
    void fillAlpha();
    void fillTransparentPixelWithColor(const XQColor& color);
    // Gates on red + green + blue against trunc(threshold × 255 × 3); alpha never changes.
    void lightGate(double threshold); // below: black
    void darkGate(double threshold);  // above: white
    void lightDarkGate(double threshold);

    // Premultiplied pixels, row 0 on top; nothing for an empty bitmap.
    std::optional<QImage> cgImage() const;
    std::shared_ptr<XQImage> xqImage() const;

private:
    XQImageBitmapRGBA() = default;
    void resize(int64_t width, int64_t height);
    void loadRGBA(const QImage& rgba);
    // The byte offset of a pixel, or −1 outside.
    int64_t offset(int x, int y, bool invertedY) const;
    uint8_t* writable();

    int m_width = 0;
    int m_height = 0;
    std::shared_ptr<std::vector<uint8_t>> m_bytes = std::make_shared<std::vector<uint8_t>>();
};

} // namespace xq
