/*
 * Produces new pictures from existing ones by 3 × 3 convolution, exposure change, luminance
 * sharpening and filling with one colour. The pixel work of the first three sits in free functions
 * on QImage, which bring the picture to four premultiplied bytes a pixel and leave the caller's
 * pixels untouched; the image methods unwrap the picture, call them and wrap the result.
 * Convolution and exposure hand bands of rows to a parallel helper, so shared buffers are set up
 * before the bands start. When the filter fails, convolve and sharpen give null, while exposure
 * and the early exits of fill return the image itself.
 */
#include "XQImageFilters.h"

#include "XQContextImage.h"
#include "XQImageBitmapRGBA.h"
#include "XQImageCodecs.h"
#include "XQImageParallel.h"
#include "XQNumberText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace xq {

// Joins the rows into one list, top row first. The filter reads the first nine weights by
// position, so each row needs three of them for the weights to land on the right neighbours.
XQConvolution::XQConvolution(const std::vector<int16_t>& top, const std::vector<int16_t>& middle,
                             const std::vector<int16_t>& bottom) {
    kernel.reserve(top.size() + middle.size() + bottom.size());
    for (const auto* row : {&top, &middle, &bottom})
        kernel.insert(kernel.end(), row->begin(), row->end());
}

namespace filters {

namespace {

// The picture as four 8-bit premultiplied channels a pixel, and where red, green, blue and alpha
// sit in each pixel's four bytes. Pictures already held so are used as they are.
struct FourChannels {
    // May share its data with the caller's picture, so it is for reading only.
    QImage pixels;
    std::array<int, 4> rgbaIndex; // the byte of red, green, blue, alpha
};

FourChannels fourChannels(const QImage& picture) {
    // In memory a little-endian ARGB32 pixel lies as blue, green, red, alpha, hence red at byte 2.
    // With the other byte order these indices would be wrong, so such a picture is converted
    // below.
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        if (picture.format() == QImage::Format_ARGB32_Premultiplied)
            return {picture, {2, 1, 0, 3}};
    }
    if (picture.format() == QImage::Format_RGBA8888_Premultiplied)
        return {picture, {0, 1, 2, 3}};
    return {picture.convertToFormat(QImage::Format_RGBA8888_Premultiplied), {0, 1, 2, 3}};
}

// One output row: nine weights over three rows padded by one pixel on each side, summed in 32
// bits.
void convolveRow(const uint8_t* __restrict above, const uint8_t* __restrict here,
                 const uint8_t* __restrict below, uint8_t* __restrict out, int bytes, const int (&k)[9]) {
    // Padding shifts the inputs by one pixel against the output: at index i they hold the left
    // neighbour, at i + 4 the pixel itself and at i + 8 the right one. Steps of four keep each
    // channel with its own kind.
    const int k0 = k[0], k1 = k[1], k2 = k[2], k3 = k[3], k4 = k[4], k5 = k[5], k6 = k[6], k7 = k[7],
              k8 = k[8];
    for (int i = 0; i < bytes; ++i) {
        // Weights are 16-bit, so the largest magnitude is 9 × 32768 × 255 = 75202560, well inside
        // 32 bits.
        const int sum = k0 * above[i] + k1 * above[i + 4] + k2 * above[i + 8] + k3 * here[i] +
                        k4 * here[i + 4] + k5 * here[i + 8] + k6 * below[i] + k7 * below[i + 4] +
                        k8 * below[i + 8];
        // Divided by 3, rounded to the nearest; sums below zero give 0.
        const int value = (std::max(sum, 0) + 1) / 3;
        // The divisor is fixed, so weights adding up to 3 keep flat areas: 100 gives (300 + 1) / 3
        // = 100. A lone centre weight of 1 turns 100 into 33.
        out[i] = uint8_t(std::min(value, 255));
    }
}

// The same where no sum can leave 16 bits (the weights' magnitudes add up to at most 128): twice
// the lanes a vector.
void convolveRow16(const uint8_t* __restrict above, const uint8_t* __restrict here,
                   const uint8_t* __restrict below, uint8_t* __restrict out, int bytes, const int (&k)[9]) {
    const int16_t k0 = int16_t(k[0]), k1 = int16_t(k[1]), k2 = int16_t(k[2]), k3 = int16_t(k[3]),
                  k4 = int16_t(k[4]), k5 = int16_t(k[5]), k6 = int16_t(k[6]), k7 = int16_t(k[7]),
                  k8 = int16_t(k[8]);
    for (int i = 0; i < bytes; ++i) {
        // Int arithmetic is cut back to 16 bits after each step so the compiler can keep 16-bit
        // lanes. Nothing is lost, since partial sums also stay within 128 × 255 = 32640.
        int16_t sum = int16_t(k0 * above[i]);
        sum = int16_t(sum + int16_t(k1 * above[i + 4]));
        sum = int16_t(sum + int16_t(k2 * above[i + 8]));
        sum = int16_t(sum + int16_t(k3 * here[i]));
        sum = int16_t(sum + int16_t(k4 * here[i + 4]));
        sum = int16_t(sum + int16_t(k5 * here[i + 8]));
        sum = int16_t(sum + int16_t(k6 * below[i]));
        sum = int16_t(sum + int16_t(k7 * below[i + 4]));
        sum = int16_t(sum + int16_t(k8 * below[i + 8]));
        // Divided by 3, rounded to the nearest: (s + 1) × 21846 ÷ 65536 is exact below 32768.
        const uint16_t positive = uint16_t(std::max<int16_t>(sum, 0) + 1);
        // 21846 is 65536 / 3 rounded up. A sum of 300 gives 301 × 21846 >> 16 = 100.
        const uint16_t value = uint16_t((uint32_t(positive) * 21846u) >> 16);
        out[i] = uint8_t(std::min<uint16_t>(value, 255));
    }
}

#if defined(__x86_64__)
// Sixteen bytes as sixteen 16-bit lanes.
__attribute__((target("avx2"))) inline __m256i widen(const uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The 16-bit row with AVX2: sixteen channel values a step, the alpha byte set in the same store.
__attribute__((target("avx2"))) void convolveRow16Avx2(const uint8_t* above, const uint8_t* here,
                                                       const uint8_t* below, uint8_t* out, int bytes,
                                                       const int (&k)[9], int alphaIndex) {
    __m256i w[9];
    for (int i = 0; i < 9; ++i)
        w[i] = _mm256_set1_epi16(int16_t(k[i]));
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi16(1),
                  third = _mm256_set1_epi16(int16_t(21846)), top = _mm256_set1_epi16(255);
    // A mask with 255 at each alpha position: for index 3 these are bytes 3, 7, 11 and 15.
    uint8_t alphaBytes[16] = {};
    for (int i = alphaIndex; i < 16; i += 4)
        alphaBytes[i] = 255;
    const __m128i alpha = _mm_loadu_si128(reinterpret_cast<const __m128i*>(alphaBytes));
    int i = 0;
    // The furthest load ends at i + 24, at most bytes + 8, which is exactly the length of a padded
    // row.
    for (; i + 16 <= bytes; i += 16) {
        __m256i sum = _mm256_mullo_epi16(w[0], widen(above + i));
        sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(w[1], widen(above + i + 4)));
        sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(w[2], widen(above + i + 8)));
        sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(w[3], widen(here + i)));
        sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(w[4], widen(here + i + 4)));
        sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(w[5], widen(here + i + 8)));
        sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(w[6], widen(below + i)));
        sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(w[7], widen(below + i + 4)));
        sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(w[8], widen(below + i + 8)));
        // Negative sums become zero before the multiplication, which reads the lanes as unsigned
        // and would take them for large values.
        const __m256i positive = _mm256_add_epi16(_mm256_max_epi16(sum, zero), one);
        const __m256i value = _mm256_min_epu16(_mm256_mulhi_epu16(positive, third), top);
        // Packing the two 128-bit halves separately keeps the pixels in order; the 256-bit pack
        // works within each half and would interleave them.
        const __m128i packed =
            _mm_packus_epi16(_mm256_castsi256_si128(value), _mm256_extracti128_si256(value, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(packed, alpha));
    }
    // The last one to three pixels go through the scalar row. Since i is a multiple of 16, the
    // alpha index still points at alpha bytes.
    if (i < bytes) {
        convolveRow16(above + i, here + i, below + i, out + i, bytes - i, k);
        for (int j = i + alphaIndex; j < bytes; j += 4)
            out[j] = 255;
    }
}
#endif

void setAlpha(uint8_t* out, int bytes, int alphaIndex) {
    for (int i = alphaIndex; i < bytes; i += 4)
        out[i] = 255;
}

} // namespace

// Applies the first nine weights without mirroring, the first one to the upper left neighbour.
// Neighbours beyond the edges take the background colour. Gives nothing for a null picture, fewer
// than nine weights or a failed allocation.
std::optional<QImage> convolve(const QImage& picture, const XQConvolution& convolution) {
    if (picture.isNull() || convolution.kernel.size() < 9)
        return std::nullopt;
    const FourChannels source = fourChannels(picture);
    if (source.pixels.isNull())
        return std::nullopt;
    const int width = source.pixels.width(), height = source.pixels.height();
    // Keeps width × 4 and the padding added to it within int.
    if (width > (std::numeric_limits<int>::max() - 16) / 4)
        return std::nullopt;
    // Opaque with the colour bytes as computed: in the premultiplied formats that is alpha 255.
    QImage out = parallel::newPicture(width, height, source.pixels.format());
    if (out.isNull())
        return std::nullopt;

    int k[9];
    int magnitude = 0;
    for (int i = 0; i < 9; ++i) {
        k[i] = convolution.kernel[size_t(i)];
        magnitude += std::abs(k[i]);
    }
    // Decides whether 16-bit sums are enough: 128 × 255 = 32640 still fits, while 129 × 255 =
    // 32895 would overflow a signed lane.
    const bool narrow = magnitude <= 128;
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
#endif
    // The background is given as red, green, blue, alpha and stored in the byte order of the
    // source. Components left out stay 0.
    uint8_t background[4] = {0, 0, 0, 0};
    for (int c = 0; c < 4; ++c)
        if (size_t(c) < convolution.bgColor.size())
            background[source.rgbaIndex[size_t(c)]] = convolution.bgColor[size_t(c)];

    const int rowBytes = width * 4;
    const size_t padded = size_t(rowBytes) + 8;
    // Rows are written by several threads: the memory is taken once here, never detached there.
    uint8_t* const outBits = out.bits();
    const qsizetype outStride = out.bytesPerLine();
    auto convolveRows = [&](int first, int last) {
        // Three padded rows in turn: the row above, the row itself and the row below.
        std::vector<uint8_t> buffer(padded * 3);
        // Fills one padded row: a background pixel at each end and the picture's row between them.
        // The rows just above and below the picture are background throughout.
        auto load = [&](uint8_t* row, int y) {
            for (int side : {0, rowBytes + 4})
                std::memcpy(row + side, background, 4);
            if (y < 0 || y >= height) {
                for (int x = 1; x <= width; ++x)
                    std::memcpy(row + x * 4, background, 4);
            } else {
                std::memcpy(row + 4, source.pixels.constScanLine(y), size_t(rowBytes));
            }
        };
        uint8_t* rows[3] = {buffer.data(), buffer.data() + padded, buffer.data() + 2 * padded};
        // Each band loads its own neighbours from the source, never from the output, so the result
        // doesn't depend on how the rows are divided.
        load(rows[0], first - 1);
        load(rows[1], first);
        for (int y = first; y < last; ++y) {
            load(rows[2], y + 1);
            uint8_t* target = outBits + y * outStride;
            bool done = false;
#if defined(__x86_64__)
            if (narrow && avx2) {
                convolveRow16Avx2(rows[0], rows[1], rows[2], target, rowBytes, k, source.rgbaIndex[3]);
                done = true;
            }
#endif
            if (!done) {
                if (narrow)
                    convolveRow16(rows[0], rows[1], rows[2], target, rowBytes, k);
                else
                    convolveRow(rows[0], rows[1], rows[2], target, rowBytes, k);
                setAlpha(target, rowBytes, source.rgbaIndex[3]);
            }
            // Only the pointers move: here becomes above, below becomes here, and the old above
            // buffer is overwritten by the next load.
            std::rotate(rows, rows + 1, rows + 3);
        }
    };
    parallel::forBands(height, 128, convolveRows);
    return out;
}

namespace {

// sRGB decoding and encoding of one channel (0…1).
double toLinear(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
// Undoes toLinear. The limits match, as 0.04045 / 12.92 is about 0.0031308, and full light 1 comes
// back as 1.
double fromLinear(double v) {
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

} // namespace

// Multiplies linear light by 2 to the power ev, so +1 doubles it and −1 halves it. Alpha is
// unchanged. Gives nothing for a null picture or an ev that is not finite.
std::optional<QImage> exposure(const QImage& picture, float ev) {
    if (picture.isNull() || !std::isfinite(ev))
        return std::nullopt;
    QImage out = picture.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (out.isNull())
        return std::nullopt;
    const double factor = std::exp2(double(ev));
    if (factor == 1.0)
        return out;
    // Scaled linear light for each unpremultiplied value.
    double scaled[256];
    // Opaque pixels need just one lookup per channel. With ev 1, 128 decodes to about 0.216,
    // doubles to 0.432 and encodes to 176.
    uint8_t opaque[256];
    for (int v = 0; v < 256; ++v) {
        scaled[v] = std::min(1.0, toLinear(v / 255.0) * factor);
        opaque[v] = uint8_t(std::lround(fromLinear(scaled[v]) * 255.0));
    }
    // Detaches the pixels once, before the threads start; the conversion may have returned data
    // shared with the caller.
    uint8_t* const bits = out.bits();
    const qsizetype stride = out.bytesPerLine();
    auto adjustRows = [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            uint8_t* p = bits + y * stride;
            for (int x = 0; x < out.width(); ++x, p += 4) {
                const int a = p[3];
                if (a == 255) {
                    p[0] = opaque[p[0]], p[1] = opaque[p[1]], p[2] = opaque[p[2]];
                } else if (a > 0) {
                    // The curve applies to the true colour, so alpha is divided out and multiplied
                    // back in. With ev 1, 64 at alpha 128 is 0.5, becomes about 0.686 and is
                    // stored as 88. Alpha 0 never gets here, which avoids dividing by zero.
                    for (int c = 0; c < 3; ++c) {
                        const double colour = std::min(1.0, p[c] / double(a));
                        const double lit = std::min(1.0, toLinear(colour) * factor);
                        p[c] = uint8_t(std::clamp(int(std::lround(fromLinear(lit) * a)), 0, a));
                    }
                }
            }
        }
    };
    parallel::forBands(out.height(), 64, adjustRows);
    return out;
}

// Adds to each pixel the difference between its luminance and the blurred luminance, times the
// sharpness. A negative sharpness softens instead.
std::optional<QImage> sharpen(const QImage& picture, float sharpness) {
    if (picture.isNull() || !std::isfinite(sharpness)) {
        printLine("Failed to get output image from filter");
        return std::nullopt;
    }
    QImage out = picture.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (out.isNull()) {
        printLine("Failed to create CGImage from CIImage");
        return std::nullopt;
    }
    const int width = out.width(), height = out.height();
    // Luminance (Rec. 709 weights) of the premultiplied colour, then blurred with the binomial
    // 1 4 6 4 1 along each axis, the edge pixels repeated.
    std::vector<float> luma(size_t(width) * size_t(height)), across(luma.size()), blurred(luma.size());
    for (int y = 0; y < height; ++y) {
        const uint8_t* p = out.constScanLine(y);
        for (int x = 0; x < width; ++x, p += 4)
            luma[size_t(y) * width + x] = 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
    }
    // The taps add up to 1, so flat areas keep their luminance and get no detail.
    static constexpr float taps[5] = {1 / 16.f, 4 / 16.f, 6 / 16.f, 4 / 16.f, 1 / 16.f};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float sum = 0;
            for (int t = -2; t <= 2; ++t)
                sum += taps[t + 2] * luma[size_t(y) * width + std::clamp(x + t, 0, width - 1)];
            across[size_t(y) * width + x] = sum;
        }
    // The second pass needs a buffer of its own, because it still reads the horizontal results of
    // the two rows above.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float sum = 0;
            for (int t = -2; t <= 2; ++t)
                sum += taps[t + 2] * across[size_t(std::clamp(y + t, 0, height - 1)) * width + x];
            blurred[size_t(y) * width + x] = sum;
        }
    for (int y = 0; y < height; ++y) {
        uint8_t* p = out.scanLine(y);
        for (int x = 0; x < width; ++x, p += 4) {
            const size_t i = size_t(y) * width + x;
            // Premultiplied: the detail at the pixel's alpha.
            const float detail = sharpness * (luma[i] - blurred[i]) * (float(p[3]) / 255.0f);
            // All three channels get the same amount, which keeps their differences until a limit
            // is hit. An opaque grey 160 alone on grey 80 blurs to 91.25; at sharpness 0.5 it
            // gains 34.375 and becomes 194. The upper limit is alpha, as premultiplied colour
            // requires.
            for (int c = 0; c < 3; ++c)
                p[c] = uint8_t(std::clamp(int(std::lround(p[c] + detail)), 0, int(p[3])));
        }
    }
    return out;
}

} // namespace filters

// ---- On an image

XQImage::Ptr XQImage::convolve(const XQConvolution& convolution) {
    if (!m_cgImage)
        return nullptr;
    auto result = filters::convolve(*m_cgImage, convolution);
    if (!result)
        return nullptr;
    return fromCGImage(*result);
}

XQImage::Ptr XQImage::convolve(const std::vector<int16_t>& kernel) {
    return convolve(XQConvolution(kernel));
}

XQImage::Ptr XQImage::sharpen(float sharpness) {
    if (!m_cgImage) {
        printLine("Failed to get CGImage");
        return nullptr;
    }
    auto result = filters::sharpen(*m_cgImage, sharpness);
    if (!result)
        return nullptr;
    return fromCGImage(*result);
}

XQImage::Ptr XQImage::exposure(double ev) {
    const auto ci = ciImage();
    if (!ci)
        return shared_from_this();
    auto adjusted = filters::exposure(ci->pixels, float(ev));
    if (!adjusted)
        return shared_from_this();
    // The extent is handed on unchanged, since only pixel values differ.
    auto result = fromCIImage(XQCIImage{std::move(*adjusted), ci->extent});
    return result ? result : shared_from_this();
}

// Repaints the image in one colour but keeps each pixel's alpha, so the shape and its soft edges
// remain. The alpha of the given colour is not used.
XQImage::Ptr XQImage::fill(const XQColor& with) {
    // The bitmap has the image's size in whole pixels; none for a size that is not positive, not
    // finite or over the pixel limit.
    const double w = std::trunc(m_size.width), h = std::trunc(m_size.height);
    // Written so that a size that is not a number fails too. Capping at 1e12 comes before the cast
    // because converting an infinite or huge value to an integer is undefined.
    if (!(w >= 1) || !(h >= 1) ||
        !codecs::withinPixelLimit(int64_t(std::min(w, 1e12)), int64_t(std::min(h, 1e12))))
        return shared_from_this();
    // The pixels drawn at the image's own size, top row first.
    const auto context = XQContextImage::make(shared_from_this());
    if (!context || context->width() <= 0 || context->height() <= 0)
        return shared_from_this();
    XQImageBitmapRGBA bitmap(int(w), int(h), false);
    const uint8_t colour[3] = {with.redB255(), with.greenB255(), with.blueB255()};
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x) {
            // Adding 127 rounds to the nearest: 201 at alpha 128 gives (25728 + 127) / 255 = 101,
            // where plain division would give 100.
            const int a = context->getPixelColorComponents(x, y).a;
            // Premultiplied like every pixel of a bitmap: a transparent pixel stays transparent.
            auto at = [a](uint8_t c) { return uint8_t((c * a + 127) / 255); };
            bitmap.setPixel(x, y, at(colour[0]), at(colour[1]), at(colour[2]), uint8_t(a), false);
        }
    const auto image = bitmap.cgImage();
    if (!image)
        return shared_from_this();
    return fromCGImage(*image);
}

} // namespace xq
