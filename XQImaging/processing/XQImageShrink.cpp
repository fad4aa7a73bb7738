#include "XQImageShrink.h"

#include "XQImageParallel.h"

#include <QColorSpace>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace xq::shrink {

namespace {

// The source pixels behind each output pixel along one side, and their weights in 1/16384ths:
// the first covers what is left of its pixel, the middle ones a whole output pixel's share each,
// the last the rest, so that every output pixel's weights add up to 16384.
struct Side {
    std::vector<int> first;   // the first source pixel of each output pixel
    std::vector<int> count;   // how many source pixels it weighs
    std::vector<int> weights; // `span` a pixel, zeros after the last
    int span = 0;
    bool withinSource = true;

    Side(int source, int target) {
        const int64_t step = (int64_t(source) << 16) / target;
        const int share = int(((int64_t(target) << 14) + source - 1) / source);
        std::vector<std::vector<int>> each(static_cast<size_t>(target));
        int64_t position = 0;
        for (int i = 0; i < target; ++i, position += step) {
            const int firstWeight = int(((0x10000 - (position & 0xffff)) * share) >> 16);
            std::vector<int>& w = each[size_t(i)];
            w.push_back(firstWeight);
            int rest = (1 << 14) - firstWeight;
            for (; rest > share; rest -= share)
                w.push_back(share);
            w.push_back(rest);
            first.push_back(int(position >> 16));
            count.push_back(int(w.size()));
            withinSource = withinSource && first.back() + count.back() <= source;
            span = std::max(span, count.back());
        }
        span += span % 2; // taken in pairs
        weights.assign(size_t(target) * size_t(span), 0);
        for (int i = 0; i < target; ++i)
            std::copy(each[size_t(i)].begin(), each[size_t(i)].end(), weights.begin() + ptrdiff_t(i) * span);
    }
};

#if defined(__x86_64__)
// One output row: each source row under it is summed along the row (a pair of pixels a step, as
// 16-bit products added in 32 bits), cut by 4 bits, weighed and added into `sums`, four 32-bit
// channels an output pixel; the sums then lose their 24 fraction bits.
__attribute__((target("sse4.1"))) void shrinkRow(const QImage& source, const Side& across, const Side& down,
                                                 const int32_t* pairWeights, int fast, int y, uchar* line,
                                                 uint32_t* sums) {
    const int width = int(across.first.size());
    const int pairs = across.span / 2;
    // Two pixels' bytes interleaved channel by channel and widened to 16 bits.
    const __m128i interleave = _mm_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    auto sumAt = [sums](int x) { return reinterpret_cast<__m128i*>(sums + ptrdiff_t(x) * 4); };
    std::memset(sums, 0, size_t(width) * 16);
    const int* rowWeights = down.weights.data() + ptrdiff_t(y) * down.span;
    for (int r = 0; r < down.count[size_t(y)]; ++r) {
        const uchar* row = source.constScanLine(down.first[size_t(y)] + r);
        const uint32_t rowWeight = uint32_t(rowWeights[r]);
        const __m128i vRowWeight = _mm_set1_epi32(int(rowWeight));
        const __m128i* weights = reinterpret_cast<const __m128i*>(pairWeights);
        for (int x = 0; x < fast; ++x) {
            const uchar* p = row + ptrdiff_t(across.first[size_t(x)]) * 4;
            __m128i sum = _mm_setzero_si128();
            for (int k = 0; k < pairs; ++k, ++weights, p += 8) {
                const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
                sum = _mm_add_epi32(
                    sum, _mm_madd_epi16(_mm_shuffle_epi8(two, interleave), _mm_loadu_si128(weights)));
            }
            const __m128i weighed = _mm_mullo_epi32(_mm_srli_epi32(sum, 4), vRowWeight);
            _mm_storeu_si128(sumAt(x), _mm_add_epi32(_mm_loadu_si128(sumAt(x)), weighed));
        }
        // The last few, whose pairs would reach past the row: one pixel at a time.
        for (int x = fast; x < width; ++x) {
            const uchar* p = row + ptrdiff_t(across.first[size_t(x)]) * 4;
            const int* w = across.weights.data() + ptrdiff_t(x) * across.span;
            uint32_t channels[4] = {0, 0, 0, 0};
            for (int k = 0; k < across.count[size_t(x)]; ++k)
                for (int c = 0; c < 4; ++c)
                    channels[c] += uint32_t(p[k * 4 + c]) * uint32_t(w[k]);
            for (int c = 0; c < 4; ++c)
                sums[ptrdiff_t(x) * 4 + c] += (channels[c] >> 4) * rowWeight;
        }
    }
    for (int x = 0; x < width; ++x) {
        const __m128i v = _mm_srli_epi32(_mm_loadu_si128(sumAt(x)), 24);
        const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(v, v), _mm_setzero_si128());
        const int32_t pixel = _mm_cvtsi128_si32(bytes);
        std::memcpy(line + ptrdiff_t(x) * 4, &pixel, 4);
    }
}
#endif

} // namespace

std::optional<QImage> areaShrink(const QImage& source, int width, int height) {
#if defined(__x86_64__)
    static const bool sse41 = __builtin_cpu_supports("sse4.1");
    if (!sse41 || source.format() != QImage::Format_ARGB32_Premultiplied || width <= 0 || height <= 0 ||
        width >= source.width() || height >= source.height())
        return std::nullopt;
    const Side across(source.width(), width), down(source.height(), height);
    if (!across.withinSource || !down.withinSource)
        return std::nullopt;
    // Each pair of weights as four 32-bit lanes of two 16-bit halves, one lane a channel.
    std::vector<int32_t> pairWeights;
    pairWeights.reserve(size_t(width) * size_t(across.span / 2) * 4);
    for (int x = 0; x < width; ++x)
        for (int k = 0; k < across.span; k += 2) {
            const int* w = across.weights.data() + ptrdiff_t(x) * across.span + k;
            pairWeights.insert(pairWeights.end(), 4, int32_t(uint32_t(w[0]) | uint32_t(w[1]) << 16));
        }
    // Output pixels whose pairs all lie within the row (the first ones: the rest only at the end).
    int fast = 0;
    while (fast < width && across.first[size_t(fast)] + across.span <= source.width())
        ++fast;
    QImage out = parallel::newPicture(width, height, source.format());
    if (out.isNull())
        return std::nullopt;
    uchar* bits = out.bits();
    const qsizetype stride = out.bytesPerLine();
    parallel::forBands(height, 8, [&](int first, int last) {
        std::vector<uint32_t> sums(static_cast<size_t>(width) * 4);
        for (int y = first; y < last; ++y)
            shrinkRow(source, across, down, pairWeights.data(), fast, y, bits + y * stride, sums.data());
    });
    out.setDotsPerMeterX(source.dotsPerMeterX());
    out.setDotsPerMeterY(source.dotsPerMeterY());
    out.setDevicePixelRatio(source.devicePixelRatio());
    out.setOffset(source.offset());
    out.setColorSpace(source.colorSpace());
    for (const QString& key : source.textKeys())
        out.setText(key, source.text(key));
    return out;
#else
    (void)source, (void)width, (void)height;
    return std::nullopt;
#endif
}

} // namespace xq::shrink
