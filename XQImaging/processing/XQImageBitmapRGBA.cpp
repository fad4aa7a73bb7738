/*
 * Holds a picture as plain bytes, four a pixel in the order A, R, G, B, and reads, changes and
 * converts them. Images and surfaces are rendered to RGBA first and reordered on loading;
 * cgImage() packs the bytes into a QImage again. Pixel access goes through offset(), which checks
 * the bounds and can count rows from the bottom. Changes to existing pixels go through writable(),
 * which first makes a private copy of bytes that are shared.
 */
#include "XQImageBitmapRGBA.h"

#include "XQContextImage.h"
#include "XQImage.h"
#include "XQImageBitmapPixels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace xq {

namespace {

// The timing probe around fills: it measures nothing here.
struct PerfAn {
    static void start(const char*) {}
    static void end() {}
};

// A QColor component as stored (16 bits), exactly: 257 × n stands for n ÷ 255.
double unit(uint16_t component16) {
    return component16 / 65535.0;
}

uint8_t truncatedByte(double fraction) {
    const double v = fraction * 255.0;
    // Written as a negation so that not-a-number also ends at 0.
    if (!(v > 0))
        return 0;
    if (v >= 255)
        return 255;
    // Cuts and does not round: a component of 32768 gives 127.502 and so 127.
    return uint8_t(v);
}

double clampedUnit(double v) {
    // The finite test comes first because clamp would pass not-a-number through.
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
}

} // namespace

// ---- XQColor255

XQColor255::XQColor255(const XQColor& color)
    : r(color.redB255()), g(color.greenB255()), b(color.blueB255()), a(color.alphaB255()) {}

XQColor255::XQColor255(const QColor& color) {
    const QRgba64 c = color.toRgb().rgba64();
    r = truncatedByte(unit(c.red()));
    g = truncatedByte(unit(c.green()));
    b = truncatedByte(unit(c.blue()));
    a = truncatedByte(unit(c.alpha()));
}

QColor XQColor255::nsColor() const {
    return QColor(r, g, b, a);
}

double XQColor255::lightness() const {
    // The largest channel, which is the V of HSV, so pure blue counts as being as light as white.
    return std::max({r, g, b}) / 255.0;
}

int XQColor255::simpleDistance(const XQColor255& to) const {
    return int(r) * to.r + int(g) * to.g + int(b) * to.b;
}

XQColor255 XQColor255::modifyLightness(double by) const {
    const QColor c = nsColor();
    float h, s, v, alpha;
    c.getHsvF(&h, &s, &v, &alpha);
    // The clamp keeps the value in the range that fromHsvF accepts. A grey of 128 with a factor of
    // 3 would reach about 1.5 and is held at 1, which makes it white.
    return XQColor255(QColor::fromHsvF(h, s, float(clampedUnit(v * by)), alpha));
}

XQColor255 XQColor255::modifySaturation(double by) const {
    const QColor c = nsColor();
    float h, s, v, alpha;
    c.getHsvF(&h, &s, &v, &alpha);
    // A factor of 0 gives a grey of the same value. A grey has saturation 0 and stays grey
    // whatever the factor; even 0 × infinity, not a number, is turned into 0.
    return XQColor255(QColor::fromHsvF(h, float(clampedUnit(s * by)), v, alpha));
}

namespace {
template <class Json> void color255ToJson(Json& j, const XQColor255& c) {
    j = Json{{"r", c.r}, {"g", c.g}, {"b", c.b}, {"a", c.a}};
}
template <class Json> void color255FromJson(const Json& j, XQColor255& c) {
    auto byte = [&](const char* key) {
        const auto& v = j.at(key);
        // 3.0 is refused because it is not stored as an integer. An unsigned number too large for
        // int64_t turns negative in the conversion and is refused as well.
        if (!v.is_number_integer() || v.template get<int64_t>() < 0 || v.template get<int64_t>() > 255)
            throw nlohmann::json::type_error::create(
                302, std::string("XQColor255: ") + key + " is not a byte", &v);
        return uint8_t(v.template get<int64_t>());
    };
    // The four keys are all read before the assignment, so a missing or bad one throws and leaves
    // the colour unchanged.
    c = XQColor255(byte("r"), byte("g"), byte("b"), byte("a"));
}
} // namespace

void to_json(nlohmann::json& j, const XQColor255& c) {
    color255ToJson(j, c);
}
void to_json(nlohmann::ordered_json& j, const XQColor255& c) {
    color255ToJson(j, c);
}
void from_json(const nlohmann::json& j, XQColor255& c) {
    color255FromJson(j, c);
}
void from_json(const nlohmann::ordered_json& j, XQColor255& c) {
    color255FromJson(j, c);
}

CGSize boundToInt(CGSize size) {
    // Cuts toward zero, so −2.7 becomes −2, and the result stays a floating-point size.
    return CGSize(std::trunc(size.width), std::trunc(size.height));
}

// ---- geometry records

namespace {
int truncatedInt(double v) {
    if (!std::isfinite(v))
        return 0;
    // Clamped before the cast, because converting a double that does not fit an int is undefined:
    // 1e12 becomes 2147483647.
    return int(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}
} // namespace

XQImageBitmapRGBA::Point::Point(CGPoint p) : x(truncatedInt(p.x)), y(truncatedInt(p.y)) {}
XQImageBitmapRGBA::Size::Size(CGSize s) : width(truncatedInt(s.width)), height(truncatedInt(s.height)) {}

// ---- making a bitmap

void XQImageBitmapRGBA::resize(int64_t width, int64_t height) {
    // acceptableSize lets zero sides pass, so they are tested here as well. Even an empty bitmap
    // gets a byte vector, which is why the other methods can use m_bytes without a null test.
    if (!pixels::acceptableSize(width, height) || width == 0 || height == 0) {
        m_width = m_height = 0;
        m_bytes = std::make_shared<std::vector<uint8_t>>();
        return;
    }
    m_width = int(width);
    m_height = int(height);
    // A new vector and not a resized one, so a holder of the old bytes keeps them. All zero means
    // transparent black.
    m_bytes = std::make_shared<std::vector<uint8_t>>(size_t(width) * size_t(height) * 4, uint8_t(0));
}

XQImageBitmapRGBA::XQImageBitmapRGBA(int width, int height, bool fillBlack) {
    std::printf("XQImageBitmapRGBA.init (width: %d, height: %d, fillBlack: %s\n", width, height,
                fillBlack ? "true" : "false");
    std::fflush(stdout);
    resize(width, height);
    if (fillBlack) {
        // The new bytes belong to this object alone, so writable() is not needed. The colours are
        // already 0, and setting alpha, the first byte of each pixel, makes opaque black.
        uint8_t* p = m_bytes->data();
        for (size_t i = 0, n = m_bytes->size(); i < n; i += 4)
            p[i] = 255;
    }
}

void XQImageBitmapRGBA::loadRGBA(const QImage& rgba) {
    if (rgba.isNull()) {
        resize(0, 0);
        return;
    }
    resize(rgba.width(), rgba.height());
    uint8_t* out = m_bytes->data();
    for (int y = 0; y < m_height; ++y) {
        const uint8_t* in = rgba.constScanLine(y);
        for (int x = 0; x < m_width; ++x, in += 4, out += 4) {
            // R, G, B, A becomes A, R, G, B; row 0 stays the top row.
            out[0] = in[3];
            out[1] = in[0];
            out[2] = in[1];
            out[3] = in[2];
        }
    }
}

XQImageBitmapRGBA::XQImageBitmapRGBA(const QImage& cgImage) {
    // Passing the picture's own width and height means that it is converted but not scaled.
    loadRGBA(pixels::renderRGBA(cgImage, cgImage.width(), cgImage.height()));
}

XQImageBitmapRGBA::XQImageBitmapRGBA(const XQImage& image) {
    const auto& pixels = image.cgImage();
    // The size in use is the image's, cut to whole pixels, and the picture is scaled to it if its
    // pixel count differs. The variable pixels does not hide the namespace, since a name before ::
    // is looked up only among namespaces and types.
    const auto w = pixels::truncatedSide(image.size().width);
    const auto h = pixels::truncatedSide(image.size().height);
    if (!pixels || !w || !h) {
        resize(0, 0);
        return;
    }
    loadRGBA(pixels::renderRGBA(*pixels, *w, *h));
}

XQImageBitmapRGBA::XQImageBitmapRGBA(const XQContextImage& context) {
    const auto w = pixels::truncatedSide(context.size().width);
    const auto h = pixels::truncatedSide(context.size().height);
    resize(w.value_or(0), h.value_or(0));
    // The surface holds min(its own width, ...) pixels; anything it lacks stays zero.
    const int cw = std::min(m_width, context.width()), ch = std::min(m_height, context.height());
    uint8_t* out = m_bytes->data();
    for (int y = 0; y < ch; ++y) {
        const uint8_t* in = context.bitmap().data() + size_t(y) * size_t(context.width()) * 4;
        // Rows are stored in reverse: the surface's top row becomes the last one here, unlike
        // loading from an image. In a bitmap of height 3, row 0 goes to row 2.
        uint8_t* row = out + size_t(m_height - 1 - y) * size_t(m_width) * 4;
        for (int x = 0; x < cw; ++x, in += 4, row += 4) {
            row[0] = in[3];
            row[1] = in[0];
            row[2] = in[1];
            row[3] = in[2];
        }
    }
}

// ---- pixels

int64_t XQImageBitmapRGBA::offset(int x, int y, bool invertedY) const {
    // −1 marks a place outside. The callers that take coordinates from outside test for it before
    // they touch the bytes.
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return -1;
    const int64_t row = invertedY ? m_height - 1 - y : y;
    // In a 4 × 3 bitmap, (1, 0) is byte 4, or with inverted rows (1 + 2 × 4) × 4 = 36. The 64-bit
    // product cannot overflow for large pictures.
    return (int64_t(x) + row * m_width) * 4;
}

uint8_t* XQImageBitmapRGBA::writable() {
    // Copy on write: while another holder shares the bytes, this object moves to its own copy and
    // the other keeps the old content. A pointer taken earlier may then point into the old bytes,
    // so it must be fetched again for each change.
    if (m_bytes.use_count() > 1)
        m_bytes = std::make_shared<std::vector<uint8_t>>(*m_bytes);
    else // a copy on another thread may just have let go of the bytes: see its last reads first
        std::atomic_thread_fence(std::memory_order_acquire);
    return m_bytes->data();
}

XQColor255 XQImageBitmapRGBA::getPixelXQColor255(int x, int y, bool invertedY) const {
    const int64_t i = offset(x, y, invertedY);
    if (i < 0)
        return XQColor255();
    const uint8_t* p = m_bytes->data() + i;
    return XQColor255(p[1], p[2], p[3], p[0]);
}

XQColor XQImageBitmapRGBA::getPixelColor(int x, int y, bool invertedY) const {
    const int64_t i = offset(x, y, invertedY);
    // A place outside reads as opaque black, and alpha is reported as 255 inside too;
    // getPixelAlpha gives the stored one.
    if (i < 0)
        return XQColor::fromBytes(0, 0, 0, 255);
    const uint8_t* p = m_bytes->data() + i;
    return XQColor::fromBytes(p[1], p[2], p[3], 255);
}

uint8_t XQImageBitmapRGBA::getPixelLuminance(int x, int y, bool invertedY) const {
    const int64_t i = offset(x, y, invertedY);
    if (i < 0)
        return 0;
    const uint8_t* p = m_bytes->data() + i;
    // An unweighted mean, summed as int so that it cannot wrap, then cut: (10, 20, 31) gives 61 ÷
    // 3 = 20.
    return uint8_t((int(p[1]) + p[2] + p[3]) / 3);
}

uint8_t XQImageBitmapRGBA::getPixelAlpha(int x, int y, bool invertedY) const {
    const int64_t i = offset(x, y, invertedY);
    return i < 0 ? 0 : (*m_bytes)[size_t(i)];
}

void XQImageBitmapRGBA::setPixel(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a, bool invertedY) {
    const int64_t i = offset(x, y, invertedY);
    // Leaving before writable() spares a needless copy of shared bytes. The colour is stored as
    // given, without multiplying by alpha.
    if (i < 0)
        return;
    uint8_t* p = writable() + i;
    p[0] = a;
    p[1] = r;
    p[2] = g;
    p[3] = b;
}

void XQImageBitmapRGBA::setPixel(int x, int y, const XQColor255& color, bool invertedY) {
    setPixel(x, y, color.r, color.g, color.b, color.a, invertedY);
}

void XQImageBitmapRGBA::setPixel(int x, int y, const XQColor& color, bool invertedY) {
    setPixel(x, y, color.redB255(), color.greenB255(), color.blueB255(), color.alphaB255(), invertedY);
}

void XQImageBitmapRGBA::setPixelAlpha(int x, int y, uint8_t alpha, bool invertedY) {
    const int64_t i = offset(x, y, invertedY);
    if (i < 0)
        return;
    writable()[i] = alpha;
}

void XQImageBitmapRGBA::setPixelAlpha(int x, int y, uint8_t alpha) {
    // Without the flag this overload counts from the bottom: y = 0 is the last stored row.
    setPixelAlpha(x, y, alpha, true);
}

// ---- whole-bitmap operations

void XQImageBitmapRGBA::fill(uint8_t colorRed, uint8_t green, uint8_t blue) {
    if (m_bytes->empty())
        return;
    uint8_t* p = writable();
    // Alpha is left alone, so transparent pixels take the colour but stay transparent.
    for (size_t i = 0, n = m_bytes->size(); i < n; i += 4) {
        p[i + 1] = colorRed;
        p[i + 2] = green;
        p[i + 3] = blue;
    }
}

void XQImageBitmapRGBA::key(uint8_t colorRed, uint8_t green, uint8_t blue, double tolerance) {
    if (m_bytes->empty())
        return;
    uint8_t* p = writable();
    for (size_t i = 0, n = m_bytes->size(); i < n; i += 4) {
        const double dr = double(p[i + 1]) - colorRed;
        const double dg = double(p[i + 2]) - green;
        const double db = double(p[i + 3]) - blue;
        // The straight-line distance, limit included. Against (255, 0, 0), the pixel (250, 3, 4)
        // lies at √50 ≈ 7.07, so a tolerance of 8 clears it and 7 does not. Only alpha changes; a
        // negative tolerance matches nothing.
        if (std::sqrt(dr * dr + dg * dg + db * db) <= tolerance)
            p[i] = 0;
    }
}

void XQImageBitmapRGBA::fillRect(const Rect& rect, const XQColor& toColor, bool invertedY) {
    PerfAn::start("XQImageBitmap.fillRect ()");
    // Clipped to the bitmap on both sides.
    const int64_t x0 = std::max<int64_t>(rect.origin.x, 0);
    const int64_t y0 = std::max<int64_t>(rect.origin.y, 0);
    // Summed in 64 bits, as origin plus size can exceed an int. An origin of −5 with a width of 10
    // ends at 5 and fills columns 0 to 4.
    const int64_t x1 = std::min<int64_t>(m_width, int64_t(rect.origin.x) + rect.size.width);
    const int64_t y1 = std::min<int64_t>(m_height, int64_t(rect.origin.y) + rect.size.height);
    if (x0 < x1 && y0 < y1) {
        const uint8_t a = toColor.alphaB255(), r = toColor.redB255(), g = toColor.greenB255(),
                      b = toColor.blueB255();
        uint8_t* bytes = writable();
        for (int64_t x = x0; x < x1; ++x)
            for (int64_t y = y0; y < y1; ++y) {
                // The clipping above keeps x and y inside, so offset() cannot return −1 here.
                uint8_t* p = bytes + offset(int(x), int(y), invertedY);
                p[0] = a;
                p[1] = r;
                p[2] = g;
                p[3] = b;
            }
    }
    PerfAn::end();
}

void XQImageBitmapRGBA::fillAlpha() {
    if (m_bytes->empty())
        return;
    uint8_t* p = writable();
    for (size_t i = 0, n = m_bytes->size(); i < n; i += 4)
        p[i] = 255;
}

void XQImageBitmapRGBA::fillTransparentPixelWithColor(const XQColor& color) {
    if (m_bytes->empty())
        return;
    const uint8_t a = color.alphaB255(), r = color.redB255(), g = color.greenB255(), b = color.blueB255();
    uint8_t* p = writable();
    // Only alpha 0 counts, so a pixel with alpha 1 stays. After key() has cleared the alpha of a
    // colour, this call replaces those pixels.
    for (size_t i = 0, n = m_bytes->size(); i < n; i += 4)
        if (p[i] == 0) {
            p[i] = a;
            p[i + 1] = r;
            p[i + 2] = g;
            p[i + 3] = b;
        }
}

namespace {
// trunc((threshold × 255) × 3), kept as a double so that any threshold compares without
// overflow (not a number matches nothing).
double gateLimit(double threshold) {
    // A threshold of 0.5 gives 382.5 and so 382, on the scale of a channel sum from 0 to 765.
    return std::trunc((threshold * 255.0) * 3.0);
}
// Hands f a pointer to the red byte and the sum of the three colours; alpha is neither counted nor
// passed on.
template <class F> void eachSum(std::vector<uint8_t>& bytes, uint8_t* p, F f) {
    for (size_t i = 0, n = bytes.size(); i < n; i += 4)
        f(p + i + 1, double(int(p[i + 1]) + p[i + 2] + p[i + 3]));
}
void setRGB(uint8_t* rgb, uint8_t v) {
    rgb[0] = rgb[1] = rgb[2] = v;
}
} // namespace

void XQImageBitmapRGBA::lightGate(double threshold) {
    if (m_bytes->empty())
        return;
    const double t = gateLimit(threshold);
    eachSum(*m_bytes, writable(), [t](uint8_t* rgb, double s) {
        // Darker pixels turn black, and a sum equal to the limit is kept.
        if (s < t)
            setRGB(rgb, 0);
    });
}

void XQImageBitmapRGBA::darkGate(double threshold) {
    if (m_bytes->empty())
        return;
    const double t = gateLimit(threshold);
    eachSum(*m_bytes, writable(), [t](uint8_t* rgb, double s) {
        // The counterpart of lightGate: brighter pixels turn white, and a sum equal to the limit
        // is again kept.
        if (s > t)
            setRGB(rgb, 255);
    });
}

void XQImageBitmapRGBA::lightDarkGate(double threshold) {
    if (m_bytes->empty())
        return;
    const double t = gateLimit(threshold);
    // Leaves only black and white, and here a sum equal to the limit turns white.
    eachSum(*m_bytes, writable(), [t](uint8_t* rgb, double s) { setRGB(rgb, s >= t ? 255 : 0); });
}

// ---- back to images

std::optional<QImage> XQImageBitmapRGBA::cgImage() const {
    if (m_width <= 0 || m_height <= 0)
        return std::nullopt;
    QImage image(m_width, m_height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    const uint8_t* in = m_bytes->data();
    for (int y = 0; y < m_height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Built as a number, 0xAARRGGBB, so the result does not depend on the machine's byte
        // order: the bytes 255, 16, 32, 48 give 0xFF102030.
        for (int x = 0; x < m_width; ++x, in += 4)
            row[x] = (QRgb(in[0]) << 24) | (QRgb(in[1]) << 16) | (QRgb(in[2]) << 8) | QRgb(in[3]);
    }
    return image;
}

std::shared_ptr<XQImage> XQImageBitmapRGBA::xqImage() const {
    const auto image = cgImage();
    // An empty bitmap, or a picture that could not be allocated, gives a null pointer, which
    // callers must test for.
    if (!image)
        return nullptr;
    return XQImage::fromCGImage(*image);
}

} // namespace xq
