#include "XQImageRotation.h"

#include "XQImage.h"
#include "XQImageHelper.h"
#include "XQImageParallel.h"

#include <QColorSpace>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace xq {

namespace {

using Direction = XQImage::RotationDirection;

// Pictures below this many bytes are turned on the calling thread: handing out bands costs more
// than the copy.
constexpr qsizetype kPoolBytes = qsizetype(1) << 20;

// One pixel of `Bytes` bytes, copied as a whole.
template <int Bytes> struct Pixel { uchar b[Bytes]; };
template <int Bytes> struct PixelType { using type = Pixel<Bytes>; };
template <> struct PixelType<1> { using type = uint8_t; };
template <> struct PixelType<2> { using type = uint16_t; };
template <> struct PixelType<4> { using type = uint32_t; };
template <> struct PixelType<8> { using type = uint64_t; };

template <typename P> inline P load(const uchar* p) {
    P v;
    std::memcpy(&v, p, sizeof(P));
    return v;
}

template <typename P> inline void store(uchar* p, P v) {
    std::memcpy(p, &v, sizeof(P));
}

// Output rows [first, last) of the turned picture. A quarter turn reads the source down its
// columns, so it goes in square tiles of about 16 KiB: the tile's source rows and output rows
// both stay in the first-level cache while every byte of them is used.
template <int Bytes>
void turnRows(const uchar* src, qsizetype srcStride, int w, int h, uchar* dst, qsizetype dstStride,
              Direction direction, int first, int last) {
    using P = typename PixelType<Bytes>::type;
    constexpr int kTile = Bytes == 1 ? 128 : Bytes <= 4 ? 64 : 32;
    const int outWidth = (direction == Direction::r180 || direction == Direction::fixHorizon) ? w : h;
    switch (direction) {
    case Direction::fixHorizon:
        for (int oy = first; oy < last; ++oy)
            std::memcpy(dst + oy * dstStride, src + oy * srcStride, size_t(w) * Bytes);
        return;
    case Direction::r180:
        for (int oy = first; oy < last; ++oy) {
            const uchar* in = src + qsizetype(h - 1 - oy) * srcStride + qsizetype(w - 1) * Bytes;
            uchar* out = dst + oy * dstStride;
            for (int ox = 0; ox < w; ++ox)
                store<P>(out + qsizetype(ox) * Bytes, load<P>(in - qsizetype(ox) * Bytes));
        }
        return;
    case Direction::r90Clockwhise:
    case Direction::r90AntiClockWise: {
        const bool ccw = direction == Direction::r90Clockwhise;
        for (int tileY = first; tileY < last; tileY += kTile) {
            const int tileYEnd = std::min(last, tileY + kTile);
            for (int tileX = 0; tileX < outWidth; tileX += kTile) {
                const int tileXEnd = std::min(outWidth, tileX + kTile);
                for (int oy = tileY; oy < tileYEnd; ++oy) {
                    uchar* out = dst + oy * dstStride;
                    if (ccw) {
                        // Output (ox, oy) is source (w − 1 − oy, ox): down a source column.
                        const uchar* in = src + qsizetype(w - 1 - oy) * Bytes;
                        for (int ox = tileX; ox < tileXEnd; ++ox)
                            store<P>(out + qsizetype(ox) * Bytes, load<P>(in + ox * srcStride));
                    } else {
                        // Output (ox, oy) is source (oy, h − 1 − ox): up a source column.
                        const uchar* in = src + qsizetype(oy) * Bytes + qsizetype(h - 1) * srcStride;
                        for (int ox = tileX; ox < tileXEnd; ++ox)
                            store<P>(out + qsizetype(ox) * Bytes, load<P>(in - ox * srcStride));
                    }
                }
            }
        }
        return;
    }
    case Direction::none:
        return;
    }
}

using TurnRows = void (*)(const uchar*, qsizetype, int, int, uchar*, qsizetype, Direction, int, int);

TurnRows turnRowsFor(int bytes) {
    switch (bytes) {
    case 1:
        return turnRows<1>;
    case 2:
        return turnRows<2>;
    case 3:
        return turnRows<3>;
    case 4:
        return turnRows<4>;
    case 6:
        return turnRows<6>;
    case 8:
        return turnRows<8>;
    case 16:
        return turnRows<16>;
    default:
        return nullptr;
    }
}

bool swapsSides(Direction direction) {
    return direction == Direction::r90Clockwhise || direction == Direction::r90AntiClockWise;
}

// A new picture for a turn to fill whole; 32-bit ones large enough go where the filters' go.
QImage newTurned(int width, int height, QImage::Format format, int depth) {
    if (depth == 32)
        return parallel::newPicture(width, height, format);
    return QImage(width, height, format);
}

// The pixel grid turned by a quarter, a half or not at all, in the source's own format. Formats
// of less than a byte a pixel have no bitmap layout to copy into: no result.
std::optional<QImage> rotateCGImage(const std::optional<QImage>& source, Direction direction) {
    if (direction == Direction::none)
        return source;
    if (!source || source->isNull())
        return std::nullopt;
    const QImage& src = *source;
    const int depth = src.depth();
    if (depth < 8 || depth % 8 != 0 || !turnRowsFor(depth / 8))
        return std::nullopt;
    const bool quarter = swapsSides(direction);
    const int w = src.width(), h = src.height();
    QImage result = newTurned(quarter ? h : w, quarter ? w : h, src.format(), depth);
    if (result.isNull() || !turns::quarterTurn(src, direction, result))
        return std::nullopt;
    result.setColorTable(src.colorTable());
    result.setColorSpace(src.colorSpace());
    result.setDotsPerMeterX(quarter ? src.dotsPerMeterY() : src.dotsPerMeterX());
    result.setDotsPerMeterY(quarter ? src.dotsPerMeterX() : src.dotsPerMeterY());
    return result;
}

// lround() of a value in [0, 2^51): the nearest whole number, halves away from zero. Adding and
// taking away 2^52 rounds to the nearest with halves to even; a half that went down goes up.
inline int roundHalfUp(double v) {
    constexpr double kShift = 4503599627370496.0; // 2^52
    double r = (v + kShift) - kShift;
    if (v - r == 0.5)
        r += 1;
    return int(r);
}

// One output row of straightening: for each pixel, where the inverse turn and zoom take its centre
// in the source, sampled bilinearly from the premultiplied RGBA rows there, edges clamped.
struct Straightener {
    const uchar* bits;
    qsizetype stride;
    int w, h;
    double c, s, zoom, cx, cy;

    // Pixels [from, to) of output row y, one at a time.
    void row(int y, uchar* line, int from, int to) const {
        // y-up coordinates about the centre: a positive angle turns counter-clockwise.
        const double uy = cy - (y + 0.5);
        const double maxX = double(w - 1), maxY = double(h - 1);
        for (int x = from; x < to; ++x) {
            const double ux = (x + 0.5) - cx;
            const double sx = (c * ux + s * uy) / zoom;
            const double sy = (-s * ux + c * uy) / zoom;
            const double px = std::clamp(sx + cx - 0.5, 0.0, maxX);
            const double py = std::clamp(cy - sy - 0.5, 0.0, maxY);
            const int x0 = int(px), y0 = int(py);
            const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
            const double fx = px - x0, fy = py - y0;
            const double gx = 1 - fx, gy = 1 - fy;
            const uchar* a = bits + y0 * stride + x0 * 4;
            const uchar* b = bits + y0 * stride + x1 * 4;
            const uchar* d = bits + y1 * stride + x0 * 4;
            const uchar* e = bits + y1 * stride + x1 * 4;
            uchar* out = line + size_t(x) * 4;
            for (int ch = 0; ch < 4; ++ch) {
                const double top = a[ch] * gx + b[ch] * fx;
                const double bottom = d[ch] * gx + e[ch] * fx;
                out[ch] = uchar(std::min(roundHalfUp(top * gy + bottom * fy), 255));
            }
        }
    }

#if defined(__x86_64__)
    // The same row with AVX2, in the same double operations in the same order, so every byte
    // equals the one-at-a-time row's: four pixels' source positions a step, then each pixel's
    // four channels in one vector. No multiply is fused with an add (the target has no FMA).
    __attribute__((target("avx2"))) void rowAvx2(int y, uchar* line, int from, int to) const {
        const double uy = cy - (y + 0.5);
        const __m256d suy = _mm256_set1_pd(s * uy), cuy = _mm256_set1_pd(c * uy);
        const __m256d vc = _mm256_set1_pd(c), vns = _mm256_set1_pd(-s), vzoom = _mm256_set1_pd(zoom);
        const __m256d vcx = _mm256_set1_pd(cx), vcy = _mm256_set1_pd(cy), half = _mm256_set1_pd(0.5);
        const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
        const __m256d maxX = _mm256_set1_pd(double(w - 1)), maxY = _mm256_set1_pd(double(h - 1));
        const __m128i lastX = _mm_set1_epi32(w - 1), lastY = _mm_set1_epi32(h - 1), next = _mm_set1_epi32(1);
        const __m256d shift = _mm256_set1_pd(4503599627370496.0), top255 = _mm256_set1_pd(255.0);
        __m256d xs = _mm256_add_pd(_mm256_set1_pd(double(from)), _mm256_setr_pd(0.0, 1.0, 2.0, 3.0));
        const __m256d four = _mm256_set1_pd(4.0);
        const __m256d aheadX = _mm256_set1_pd(-2 * s / zoom), aheadY = _mm256_set1_pd(2 * c / zoom);
        // Two rows are asked for at a time: the upper one no lower than the last but one.
        const qsizetype below = h > 1 ? stride : 0;
        const int lastAheadY = std::max(h - 2, 0);
        alignas(32) double fxs[4], gxs[4], fys[4], gys[4];
        alignas(16) int x0s[4], x1s[4], y0s[4], y1s[4];
        int x = from;
        for (; x + 4 <= to; x += 4, xs = _mm256_add_pd(xs, four)) {
            const __m256d ux = _mm256_sub_pd(_mm256_add_pd(xs, half), vcx);
            const __m256d sx = _mm256_div_pd(_mm256_add_pd(_mm256_mul_pd(vc, ux), suy), vzoom);
            const __m256d sy = _mm256_div_pd(_mm256_add_pd(_mm256_mul_pd(vns, ux), cuy), vzoom);
            // Where the one-at-a-time row keeps a −0 the maximum gives +0: the fraction's sign
            // then differs, but no product or sum built from it changes its value.
            const __m256d px =
                _mm256_min_pd(_mm256_max_pd(_mm256_sub_pd(_mm256_add_pd(sx, vcx), half), zero), maxX);
            const __m256d py =
                _mm256_min_pd(_mm256_max_pd(_mm256_sub_pd(_mm256_sub_pd(vcy, sy), half), zero), maxY);
            const __m128i x0 = _mm256_cvttpd_epi32(px), y0 = _mm256_cvttpd_epi32(py);
            // The source under the first of these pixels two rows further down, asked for ahead
            // of time: it lies along a slanted line no hardware prefetcher follows.
            {
                const int ax = std::clamp(int(_mm256_cvtsd_f64(_mm256_add_pd(px, aheadX))), 0, w - 1);
                const int ay = std::clamp(int(_mm256_cvtsd_f64(_mm256_add_pd(py, aheadY))), 0, lastAheadY);
                const char* p = reinterpret_cast<const char*>(bits + ay * stride + ax * 4);
                _mm_prefetch(p, _MM_HINT_T0);
                _mm_prefetch(p + below, _MM_HINT_T0);
            }
            const __m256d fx = _mm256_sub_pd(px, _mm256_cvtepi32_pd(x0));
            const __m256d fy = _mm256_sub_pd(py, _mm256_cvtepi32_pd(y0));
            _mm256_store_pd(fxs, fx);
            _mm256_store_pd(gxs, _mm256_sub_pd(one, fx));
            _mm256_store_pd(fys, fy);
            _mm256_store_pd(gys, _mm256_sub_pd(one, fy));
            _mm_store_si128(reinterpret_cast<__m128i*>(x0s), x0);
            _mm_store_si128(reinterpret_cast<__m128i*>(y0s), y0);
            _mm_store_si128(reinterpret_cast<__m128i*>(x1s), _mm_min_epi32(_mm_add_epi32(x0, next), lastX));
            _mm_store_si128(reinterpret_cast<__m128i*>(y1s), _mm_min_epi32(_mm_add_epi32(y0, next), lastY));
            __m128i pixels[4];
            for (int i = 0; i < 4; ++i) {
                const uchar* upper = bits + y0s[i] * stride;
                const uchar* lower = bits + y1s[i] * stride;
                const __m256d a = channels(upper + x0s[i] * 4), b = channels(upper + x1s[i] * 4);
                const __m256d d = channels(lower + x0s[i] * 4), e = channels(lower + x1s[i] * 4);
                const __m256d gx = _mm256_broadcast_sd(gxs + i), fxi = _mm256_broadcast_sd(fxs + i);
                const __m256d top = _mm256_add_pd(_mm256_mul_pd(a, gx), _mm256_mul_pd(b, fxi));
                const __m256d bottom = _mm256_add_pd(_mm256_mul_pd(d, gx), _mm256_mul_pd(e, fxi));
                const __m256d v = _mm256_add_pd(_mm256_mul_pd(top, _mm256_broadcast_sd(gys + i)),
                                                _mm256_mul_pd(bottom, _mm256_broadcast_sd(fys + i)));
                // roundHalfUp, lane by lane.
                __m256d r = _mm256_sub_pd(_mm256_add_pd(v, shift), shift);
                const __m256d wentDown = _mm256_cmp_pd(_mm256_sub_pd(v, r), half, _CMP_EQ_OQ);
                r = _mm256_add_pd(r, _mm256_and_pd(wentDown, one));
                pixels[i] = _mm256_cvttpd_epi32(_mm256_min_pd(r, top255));
            }
            const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(pixels[0], pixels[1]),
                                                   _mm_packus_epi32(pixels[2], pixels[3]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(line + size_t(x) * 4), bytes);
        }
        row(y, line, x, to);
    }

    // GCC 12's own AVX-512 minimum and maximum start from an undefined vector it then warns about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    // The same row with AVX-512: eight pixels' source positions a step, then two pixels' four
    // channels in one vector, again in the same double operations in the same order.
    __attribute__((target("avx512f"))) void rowAvx512(int y, uchar* line, int from, int to) const {
        const double uy = cy - (y + 0.5);
        const __m512d suy = _mm512_set1_pd(s * uy), cuy = _mm512_set1_pd(c * uy);
        const __m512d vc = _mm512_set1_pd(c), vns = _mm512_set1_pd(-s), vzoom = _mm512_set1_pd(zoom);
        const __m512d vcx = _mm512_set1_pd(cx), vcy = _mm512_set1_pd(cy), half = _mm512_set1_pd(0.5);
        const __m512d zero = _mm512_setzero_pd(), one = _mm512_set1_pd(1.0);
        const __m512d maxX = _mm512_set1_pd(double(w - 1)), maxY = _mm512_set1_pd(double(h - 1));
        const __m256i lastX = _mm256_set1_epi32(w - 1), lastY = _mm256_set1_epi32(h - 1);
        const __m256i next = _mm256_set1_epi32(1);
        const __m512d shift = _mm512_set1_pd(4503599627370496.0), top255 = _mm512_set1_pd(255.0);
        const __m512d eight = _mm512_set1_pd(8.0);
        const __m512d aheadX = _mm512_set1_pd(-2 * s / zoom), aheadY = _mm512_set1_pd(2 * c / zoom);
        // Two rows are asked for at a time: the upper one no lower than the last but one.
        const qsizetype below = h > 1 ? stride : 0;
        const __m256i lastAheadY = _mm256_set1_epi32(std::max(h - 2, 0));
        __m512d xs = _mm512_add_pd(_mm512_set1_pd(double(from)),
                                   _mm512_setr_pd(0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0));
        alignas(32) int x0s[8], x1s[8], y0s[8], y1s[8];
        int x = from;
        for (; x + 8 <= to; x += 8, xs = _mm512_add_pd(xs, eight)) {
            const __m512d ux = _mm512_sub_pd(_mm512_add_pd(xs, half), vcx);
            const __m512d sx = _mm512_div_pd(_mm512_add_pd(_mm512_mul_pd(vc, ux), suy), vzoom);
            const __m512d sy = _mm512_div_pd(_mm512_add_pd(_mm512_mul_pd(vns, ux), cuy), vzoom);
            const __m512d px =
                _mm512_min_pd(_mm512_max_pd(_mm512_sub_pd(_mm512_add_pd(sx, vcx), half), zero), maxX);
            const __m512d py =
                _mm512_min_pd(_mm512_max_pd(_mm512_sub_pd(_mm512_sub_pd(vcy, sy), half), zero), maxY);
            const __m256i x0 = _mm512_cvttpd_epi32(px), y0 = _mm512_cvttpd_epi32(py);
            // The source under the same pixels two rows further down, asked for ahead of time:
            // it lies along a slanted line no hardware prefetcher follows.
            {
                const __m256i ax = _mm256_min_epi32(
                    _mm256_max_epi32(_mm512_cvttpd_epi32(_mm512_add_pd(px, aheadX)), _mm256_setzero_si256()),
                    lastX);
                const __m256i ay = _mm256_min_epi32(
                    _mm256_max_epi32(_mm512_cvttpd_epi32(_mm512_add_pd(py, aheadY)), _mm256_setzero_si256()),
                    lastAheadY);
                alignas(32) int axs[8], ays[8];
                _mm256_store_si256(reinterpret_cast<__m256i*>(axs), ax);
                _mm256_store_si256(reinterpret_cast<__m256i*>(ays), ay);
                for (int i = 0; i < 8; i += 4) {
                    const char* p = reinterpret_cast<const char*>(bits + ays[i] * stride + axs[i] * 4);
                    _mm_prefetch(p, _MM_HINT_T0);
                    _mm_prefetch(p + below, _MM_HINT_T0);
                }
            }
            const __m512d fx = _mm512_sub_pd(px, _mm512_cvtepi32_pd(x0));
            const __m512d fy = _mm512_sub_pd(py, _mm512_cvtepi32_pd(y0));
            const __m512d gx = _mm512_sub_pd(one, fx), gy = _mm512_sub_pd(one, fy);
            _mm256_store_si256(reinterpret_cast<__m256i*>(x0s), x0);
            _mm256_store_si256(reinterpret_cast<__m256i*>(y0s), y0);
            _mm256_store_si256(reinterpret_cast<__m256i*>(x1s),
                               _mm256_min_epi32(_mm256_add_epi32(x0, next), lastX));
            _mm256_store_si256(reinterpret_cast<__m256i*>(y1s),
                               _mm256_min_epi32(_mm256_add_epi32(y0, next), lastY));
            __m256i pairs[4];
            for (int i = 0; i < 8; i += 2) {
                const uchar* upper0 = bits + y0s[i] * stride;
                const uchar* lower0 = bits + y1s[i] * stride;
                const uchar* upper1 = bits + y0s[i + 1] * stride;
                const uchar* lower1 = bits + y1s[i + 1] * stride;
                const __m512d a = channels2(upper0 + x0s[i] * 4, upper1 + x0s[i + 1] * 4);
                const __m512d b = channels2(upper0 + x1s[i] * 4, upper1 + x1s[i + 1] * 4);
                const __m512d d = channels2(lower0 + x0s[i] * 4, lower1 + x0s[i + 1] * 4);
                const __m512d e = channels2(lower0 + x1s[i] * 4, lower1 + x1s[i + 1] * 4);
                // Lanes 0–3 take pixel i's weight, lanes 4–7 pixel i + 1's.
                const __m512i pick = _mm512_set_epi64(i + 1, i + 1, i + 1, i + 1, i, i, i, i);
                const __m512d gxi = _mm512_permutexvar_pd(pick, gx), fxi = _mm512_permutexvar_pd(pick, fx);
                const __m512d gyi = _mm512_permutexvar_pd(pick, gy), fyi = _mm512_permutexvar_pd(pick, fy);
                const __m512d top = _mm512_add_pd(_mm512_mul_pd(a, gxi), _mm512_mul_pd(b, fxi));
                const __m512d bottom = _mm512_add_pd(_mm512_mul_pd(d, gxi), _mm512_mul_pd(e, fxi));
                const __m512d v = _mm512_add_pd(_mm512_mul_pd(top, gyi), _mm512_mul_pd(bottom, fyi));
                // roundHalfUp, lane by lane.
                __m512d r = _mm512_sub_pd(_mm512_add_pd(v, shift), shift);
                const __mmask8 wentDown = _mm512_cmp_pd_mask(_mm512_sub_pd(v, r), half, _CMP_EQ_OQ);
                r = _mm512_mask_add_pd(r, wentDown, r, one);
                pairs[i / 2] = _mm512_cvttpd_epi32(_mm512_min_pd(r, top255));
            }
            // Every value is within 0 … 255 here, so keeping each lane's low byte is exact.
            const __m128i first =
                _mm512_cvtepi32_epi8(_mm512_inserti64x4(_mm512_castsi256_si512(pairs[0]), pairs[1], 1));
            const __m128i second =
                _mm512_cvtepi32_epi8(_mm512_inserti64x4(_mm512_castsi256_si512(pairs[2]), pairs[3], 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(line + size_t(x) * 4), first);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(line + size_t(x) * 4 + 16), second);
        }
        row(y, line, x, to);
    }

    // Two pixels' four bytes each as eight doubles.
    __attribute__((target("avx512f"))) static __m512d channels2(const uchar* p, const uchar* q) {
        int32_t u, v;
        std::memcpy(&u, p, 4);
        std::memcpy(&v, q, 4);
        return _mm512_cvtepi32_pd(_mm256_cvtepu8_epi32(_mm_insert_epi32(_mm_cvtsi32_si128(u), v, 1)));
    }
#pragma GCC diagnostic pop

    // One pixel's four bytes as four doubles.
    __attribute__((target("avx2"))) static __m256d channels(const uchar* p) {
        int32_t v;
        std::memcpy(&v, p, 4);
        return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(v)));
    }
#endif
};

// The sampler `fastest` stands for on this processor.
turns::Sampler fastestSampler() {
#if defined(__x86_64__)
    static const turns::Sampler best = __builtin_cpu_supports("avx512f") ? turns::Sampler::avx512
                                       : __builtin_cpu_supports("avx2")  ? turns::Sampler::avx2
                                                                         : turns::Sampler::portable;
    return best;
#else
    return turns::Sampler::portable;
#endif
}

} // namespace

namespace turns {

bool quarterTurn(const QImage& source, XQImage::RotationDirection direction, QImage& out) {
    if (direction == Direction::none || source.isNull() || out.format() != source.format())
        return false;
    const int depth = source.depth();
    const TurnRows work = depth >= 8 && depth % 8 == 0 ? turnRowsFor(depth / 8) : nullptr;
    if (!work)
        return false;
    const int w = source.width(), h = source.height();
    const bool quarter = swapsSides(direction);
    if (out.width() != (quarter ? h : w) || out.height() != (quarter ? w : h))
        return false;
    const uchar* src = source.constBits();
    const qsizetype srcStride = source.bytesPerLine();
    // Rows are written by several threads: the memory is taken once here, never detached there.
    uchar* dst = out.bits();
    const qsizetype dstStride = out.bytesPerLine();
    auto rows = [&](int first, int last) {
        work(src, srcStride, w, h, dst, dstStride, direction, first, last);
    };
    if (source.sizeInBytes() < kPoolBytes)
        rows(0, out.height());
    else
        parallel::forBands(out.height(), 64, rows);
    return true;
}

bool hasSampler(Sampler sampler) {
    const Sampler best = fastestSampler();
    switch (sampler) {
    case Sampler::fastest:
    case Sampler::portable:
        return true;
    case Sampler::avx2:
        return best == Sampler::avx2 || best == Sampler::avx512;
    case Sampler::avx512:
        return best == Sampler::avx512;
    }
    return false;
}

bool straighten(const QImage& source, double radians, QImage& out, Sampler sampler) {
    // Each channel is sampled alone in the same way, so either byte order of premultiplied
    // 32-bit pixels goes as it is.
    const bool fourChannels = source.format() == QImage::Format_RGBA8888_Premultiplied ||
                              source.format() == QImage::Format_ARGB32_Premultiplied;
    if (source.isNull() || !fourChannels || out.format() != source.format() || out.size() != source.size() ||
        !std::isfinite(radians))
        return false;
    const int w = source.width(), h = source.height();
    const double c = std::cos(radians), s = std::sin(radians);
    // The smallest enlargement under which the turned picture still covers the whole rectangle.
    const double zoom = std::abs(c) + std::max(double(w) / h, double(h) / w) * std::abs(s);
    const Straightener straightener{
        source.constBits(), source.bytesPerLine(), w, h, c, s, zoom, w * 0.5, h * 0.5};
    uchar* dst = out.bits();
    const qsizetype dstStride = out.bytesPerLine();
    if (sampler == Sampler::fastest)
        sampler = fastestSampler();
    if (!hasSampler(sampler))
        return false;
    // A band goes in tiles of kTileRows × kTileColumns: a turned row crosses hundreds of source
    // rows, each on its own memory page, while a tile's pixels come from a few dozen.
    constexpr int kTileRows = 32, kTileColumns = 128;
    parallel::forBands(h, kTileRows, [&](int first, int last) {
        for (int top = first; top < last; top += kTileRows) {
            const int bottom = std::min(last, top + kTileRows);
            for (int left = 0; left < w; left += kTileColumns) {
                const int right = std::min(w, left + kTileColumns);
                for (int y = top; y < bottom; ++y) {
                    uchar* line = dst + y * dstStride;
                    switch (sampler) {
#if defined(__x86_64__)
                    case Sampler::avx512:
                        straightener.rowAvx512(y, line, left, right);
                        break;
                    case Sampler::avx2:
                        straightener.rowAvx2(y, line, left, right);
                        break;
#endif
                    default:
                        straightener.row(y, line, left, right);
                    }
                }
            }
        }
    });
    return true;
}

} // namespace turns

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
    // Premultiplied 32-bit pixels are turned in their own byte order (no conversion there and
    // back); any other format goes through premultiplied RGBA8888 first.
    QImage src = ci->pixels;
    if (src.format() != QImage::Format_ARGB32_Premultiplied)
        src = src.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (src.isNull())
        return nullptr;
    const int w = src.width(), h = src.height();
    QImage out = parallel::newPicture(w, h, src.format());
    if (out.isNull() || !turns::straighten(src, radians, out))
        return nullptr;
    return fromCIImage(XQCIImage{out, CGRect(0, 0, w, h)});
}

} // namespace xq
