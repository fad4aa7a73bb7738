#include "Resampler.h"

#include "ImageSource.h"
#include "ThreadPool.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

namespace pictrim {
namespace {

double sinc(double x) {
    if (x == 0.0)
        return 1.0;
    x *= M_PI;
    return std::sin(x) / x;
}

double lanczosKernel(double x) {
    x = std::fabs(x);
    return x < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
}

// Everything a row's conversion and filtering needs, fixed per image.
struct Plan {
    std::uint32_t inWidth = 0;
    std::uint32_t outWidth = 0;
    int channels = 0;
    bool sixteen = false;
    float maxValue = 255.f;
    const FilterTaps* across = nullptr;
};

// Source row → floats, colour premultiplied by alpha.
template <int C, typename T> void loadRow(const T* in, float* out, std::uint32_t width, float maxValue) {
    const std::size_t n = std::size_t(width) * C;
    if constexpr (C == 2 || C == 4) {
        const float inv = 1.f / maxValue;
        for (std::size_t i = 0; i < n; i += C) {
            const float a = float(in[i + C - 1]);
            const float f = a * inv;
            for (int c = 0; c < C - 1; ++c)
                out[i + c] = float(in[i + c]) * f;
            out[i + C - 1] = a;
        }
    } else {
        (void)maxValue;
        for (std::size_t i = 0; i < n; ++i)
            out[i] = float(in[i]);
    }
}

template <int C>
void filterAcross(const float* in, float* out, const FilterTaps& taps, std::uint32_t outWidth) {
    for (std::uint32_t x = 0; x < outWidth; ++x) {
        const float* w = taps.weights.data() + std::size_t(x) * taps.stride;
        const float* p = in + std::size_t(taps.first[x]) * C;
        const std::uint32_t n = taps.count[x];
        float acc[C] = {};
        for (std::uint32_t t = 0; t < n; ++t)
            for (int c = 0; c < C; ++c)
                acc[c] += w[t] * p[std::size_t(t) * C + c];
        for (int c = 0; c < C; ++c)
            out[std::size_t(x) * C + c] = acc[c];
    }
}

// Filtered floats → output samples: colour back to straight alpha, clamped and rounded.
template <int C, typename T> void storeRow(const float* in, T* out, std::uint32_t width, float maxValue) {
    const std::size_t n = std::size_t(width) * C;
    if constexpr (C == 2 || C == 4) {
        for (std::size_t i = 0; i < n; i += C) {
            const float a = std::clamp(in[i + C - 1], 0.f, maxValue);
            const float aRounded = std::nearbyint(a);
            if (aRounded <= 0.f) {
                for (int c = 0; c < C; ++c)
                    out[i + c] = 0;
                continue;
            }
            const float f = maxValue / a;
            for (int c = 0; c < C - 1; ++c)
                out[i + c] = T(std::clamp(in[i + c], 0.f, a) * f + 0.5f);
            out[i + C - 1] = T(aRounded);
        }
    } else {
        for (std::size_t i = 0; i < n; ++i)
            out[i] = T(std::clamp(in[i], 0.f, maxValue) + 0.5f);
    }
}

template <int C>
void loadAndFilterRow(const Plan& plan, const std::uint8_t* raw, float* scratch, float* out) {
    if (plan.sixteen)
        loadRow<C>(reinterpret_cast<const std::uint16_t*>(raw), scratch, plan.inWidth, plan.maxValue);
    else
        loadRow<C>(raw, scratch, plan.inWidth, plan.maxValue);
    filterAcross<C>(scratch, out, *plan.across, plan.outWidth);
}

template <int C> void storeOutputRow(const Plan& plan, const float* in, std::uint8_t* out) {
    if (plan.sixteen)
        storeRow<C>(in, reinterpret_cast<std::uint16_t*>(out), plan.outWidth, plan.maxValue);
    else
        storeRow<C>(in, out, plan.outWidth, plan.maxValue);
}

void loadAndFilter(const Plan& plan, const std::uint8_t* raw, float* scratch, float* out) {
    switch (plan.channels) {
    case 1:
        loadAndFilterRow<1>(plan, raw, scratch, out);
        break;
    case 2:
        loadAndFilterRow<2>(plan, raw, scratch, out);
        break;
    case 3:
        loadAndFilterRow<3>(plan, raw, scratch, out);
        break;
    default:
        loadAndFilterRow<4>(plan, raw, scratch, out);
        break;
    }
}

void store(const Plan& plan, const float* in, std::uint8_t* out) {
    switch (plan.channels) {
    case 1:
        storeOutputRow<1>(plan, in, out);
        break;
    case 2:
        storeOutputRow<2>(plan, in, out);
        break;
    case 3:
        storeOutputRow<3>(plan, in, out);
        break;
    default:
        storeOutputRow<4>(plan, in, out);
        break;
    }
}

// A row of a picture that keeps its size, as the filter would deliver it: through premultiplied
// alpha and back. Only alpha changes anything (a fully transparent pixel loses its colour);
// without it every sample comes back as it was.
template <int C, typename T> void roundTripRow(T* row, float* scratch, std::uint32_t width, float maxValue) {
    loadRow<C>(row, scratch, width, maxValue);
    storeRow<C>(scratch, row, width, maxValue);
}

void roundTrip(const Plan& plan, std::uint8_t* row, float* scratch) {
    auto* wide = reinterpret_cast<std::uint16_t*>(row);
    switch (plan.channels) {
    case 2:
        plan.sixteen ? roundTripRow<2>(wide, scratch, plan.outWidth, plan.maxValue)
                     : roundTripRow<2>(row, scratch, plan.outWidth, plan.maxValue);
        break;
    case 4:
        plan.sixteen ? roundTripRow<4>(wide, scratch, plan.outWidth, plan.maxValue)
                     : roundTripRow<4>(row, scratch, plan.outWidth, plan.maxValue);
        break;
    default:
        break;
    }
}

} // namespace

bool FilterTaps::isIdentity() const {
    for (std::size_t o = 0; o < first.size(); ++o)
        if (first[o] != o || count[o] != 1 || weights[o * stride] != 1.f)
            return false;
    return true;
}

FilterTaps FilterTaps::lanczos3(std::uint32_t inSize, std::uint32_t outSize) {
    FilterTaps taps;
    const double scale = double(inSize) / double(outSize);
    // Reducing widens the kernel so that it averages over every input it stands for.
    const double stretch = std::max(scale, 1.0);
    const double support = 3.0 * stretch;
    taps.stride = std::uint32_t(std::ceil(support) * 2 + 1);
    taps.first.resize(outSize);
    taps.count.resize(outSize);
    taps.weights.assign(std::size_t(outSize) * taps.stride, 0.f);
    std::vector<double> w(taps.stride);
    for (std::uint32_t o = 0; o < outSize; ++o) {
        const double centre = (o + 0.5) * scale;
        const auto lo = std::uint32_t(std::max(0.0, std::floor(centre - support + 0.5)));
        const auto hi = std::uint32_t(std::min(double(inSize), std::floor(centre + support + 0.5)));
        std::uint32_t n = std::min(hi > lo ? hi - lo : 0u, taps.stride);
        double sum = 0;
        for (std::uint32_t t = 0; t < n; ++t) {
            w[t] = lanczosKernel((lo + t + 0.5 - centre) / stretch);
            sum += w[t];
        }
        // Taps of weight zero at either end cost time and add nothing (at scale 1 all but one
        // are zero, which makes an unscaled axis a plain copy).
        std::uint32_t begin = 0;
        while (begin < n && std::fabs(w[begin]) < 1e-9)
            ++begin;
        while (n > begin && std::fabs(w[n - 1]) < 1e-9)
            --n;
        if (begin == n || sum == 0.0) { // cannot happen for sane sizes; fall back to nearest
            const std::uint32_t nearest = std::min(inSize - 1, std::uint32_t(centre));
            taps.first[o] = nearest;
            taps.count[o] = 1;
            taps.weights[std::size_t(o) * taps.stride] = 1.f;
            continue;
        }
        taps.first[o] = lo + begin;
        taps.count[o] = n - begin;
        for (std::uint32_t t = begin; t < n; ++t)
            taps.weights[std::size_t(o) * taps.stride + (t - begin)] = float(w[t] / sum);
    }
    return taps;
}

Resampler::Resampler(std::uint32_t outWidth, std::uint32_t outHeight, ThreadPool& pool)
    : m_outWidth(outWidth), m_outHeight(outHeight), m_pool(pool) {}

Resampler::Outcome Resampler::run(ImageSource& source, Bytes& pixels, const Progress& progress) {
    const ImageInfo& info = source.info();
    const std::uint32_t inWidth = source.decodedWidth();
    const std::uint32_t inHeight = source.decodedHeight();
    // A picture that keeps its size needs no filtering: each output sample is its input sample.
    FilterTaps across, down;
    bool sameSize = false;
    if (inWidth == m_outWidth && inHeight == m_outHeight) {
        across = FilterTaps::lanczos3(inWidth, m_outWidth);
        down = FilterTaps::lanczos3(inHeight, m_outHeight);
        sameSize = across.isIdentity() && down.isIdentity();
    }

    Plan plan;
    plan.inWidth = inWidth;
    plan.outWidth = m_outWidth;
    plan.channels = info.channels;
    plan.sixteen = info.bitDepth == 16;
    plan.maxValue = plan.sixteen ? 65535.f : 255.f;
    plan.across = &across;

    const std::size_t sampleBytes = plan.sixteen ? 2 : 1;
    const std::size_t inRowBytes = std::size_t(inWidth) * info.channels * sampleBytes;
    const std::size_t outRowSamples = std::size_t(m_outWidth) * info.channels;
    const std::size_t outRowBytes = outRowSamples * sampleBytes;

    // Batches of about a quarter of a megabyte of decoded rows: the decoder fills the next ones
    // while the threads filter this one, and a few of them in flight keep a thread that the
    // machine put aside for a while from stalling the decoder. Every buffer is sized by the
    // picture: a small one takes a small fraction of a large one's memory. A picture that keeps
    // its size is decoded straight into the result, in smaller batches so that its rows can be
    // encoded while later ones are decoded; it needs no buffers in between.
    const std::size_t batchBytes = std::size_t(sameSize ? 64 : 256) << 10;
    const auto batch = std::uint32_t(std::min<std::size_t>(
        inHeight, std::clamp<std::size_t>(batchBytes / std::max<std::size_t>(inRowBytes, 1), 8, 128)));
    const std::uint32_t batches = (inHeight + batch - 1) / batch;
    const std::uint32_t slots = std::min<std::uint32_t>(batches, 4);

    // The scaled picture is held whole until it is encoded.
    if (!withinBudget(std::uint64_t(outRowBytes) * m_outHeight))
        return Outcome::OutOfMemory;
    Bytes raw;
    try {
        pixels.resize(outRowBytes * m_outHeight);
        if (!sameSize)
            raw.resize(inRowBytes * batch * slots);
    } catch (const std::bad_alloc&) {
        return Outcome::OutOfMemory;
    }
    // A picture that keeps its size is decoded on this thread straight into the result; the
    // encoding that `progress` hands to the pool goes on beside it.
    if (sameSize) {
        std::vector<float> scratch;
        try {
            if (info.hasAlpha())
                scratch.resize(outRowSamples);
        } catch (const std::bad_alloc&) {
            return Outcome::OutOfMemory;
        }
        for (std::uint32_t done = 0; done < inHeight;) {
            const std::uint32_t n = std::min(batch, inHeight - done);
            std::uint8_t* rows = pixels.data() + std::size_t(done) * outRowBytes;
            if (!source.readRows(rows, outRowBytes, n))
                return Outcome::SourceFailed;
            if (info.hasAlpha())
                for (std::uint32_t i = 0; i < n; ++i)
                    roundTrip(plan, rows + std::size_t(i) * outRowBytes, scratch.data());
            done += n;
            if (progress && !progress(pixels.data(), done))
                return Outcome::Stopped;
        }
        return Outcome::Done;
    }
    auto batchRows = [&](std::uint32_t b) {
        return raw.data() + std::size_t(b % slots) * batch * inRowBytes;
    };

    // Decoding runs on a thread of its own, `slots` batches ahead at most; this thread and the
    // pool filter what it has delivered. `decoded` counts the batches delivered, `filtered` those
    // whose slot is free again.
    std::mutex mutex;
    std::condition_variable changed;
    std::uint32_t decoded = 0, filtered = 0;
    bool failed = false, stop = false;
    auto decode = [&] {
        for (std::uint32_t b = 0; b < batches; ++b) {
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stop || b - filtered < slots; });
                if (stop)
                    return;
            }
            const std::uint32_t n = std::min(batch, inHeight - b * batch);
            const bool ok = source.readRows(batchRows(b), inRowBytes, n);
            {
                std::lock_guard lock(mutex);
                if (ok)
                    ++decoded;
                else
                    failed = true;
            }
            changed.notify_all();
            if (!ok)
                return;
        }
    };
    // One batch alone has nothing to overlap with.
    std::thread decoder;
    if (batches > 1)
        decoder = std::thread(decode);
    else
        decode();
    struct Join {
        std::thread& thread;
        std::mutex& mutex;
        std::condition_variable& changed;
        bool& stop;
        ~Join() {
            if (!thread.joinable())
                return;
            {
                std::lock_guard lock(mutex);
                stop = true;
            }
            changed.notify_all();
            thread.join();
        }
    } join{decoder, mutex, changed, stop};

    // The filters are worked out while the decoder starts on the first rows.
    std::vector<float, UninitialisedAllocator<float>> ring;
    std::uint32_t ringRows = 0;
    {
        try {
            across = FilterTaps::lanczos3(inWidth, m_outWidth);
            down = FilterTaps::lanczos3(inHeight, m_outHeight);
            std::uint32_t maxTaps = 1;
            for (const std::uint32_t n : down.count)
                maxTaps = std::max(maxTaps, n);
            ringRows = std::min(inHeight, maxTaps + batch);
            ring.resize(outRowSamples * ringRows);
        } catch (const std::bad_alloc&) {
            return Outcome::OutOfMemory;
        }
    }

    std::uint32_t rowsIn = 0;
    std::uint32_t rowsOut = 0;
    for (std::uint32_t b = 0; b < batches; ++b) {
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return failed || decoded > b; });
            if (decoded <= b)
                return Outcome::SourceFailed;
        }
        const std::uint32_t n = std::min(batch, inHeight - rowsIn);
        std::uint8_t* rows = batchRows(b);
        m_pool.parallelFor(n, 4, [&](std::size_t begin, std::size_t end) {
            thread_local std::vector<float> scratch;
            scratch.resize(std::size_t(inWidth) * info.channels);
            for (std::size_t i = begin; i < end; ++i) {
                const std::size_t slot = (rowsIn + i) % ringRows;
                loadAndFilter(plan, rows + i * inRowBytes, scratch.data(),
                              ring.data() + slot * outRowSamples);
            }
        });
        {
            std::lock_guard lock(mutex);
            ++filtered;
        }
        changed.notify_all();
        rowsIn += n;

        std::uint32_t ready = rowsOut;
        while (ready < m_outHeight && down.first[ready] + down.count[ready] <= rowsIn)
            ++ready;
        m_pool.parallelFor(ready - rowsOut, 2, [&](std::size_t begin, std::size_t end) {
            thread_local std::vector<float> acc;
            acc.resize(outRowSamples);
            for (std::size_t k = begin; k < end; ++k) {
                const std::uint32_t y = rowsOut + std::uint32_t(k);
                const float* w = down.weights.data() + std::size_t(y) * down.stride;
                std::fill(acc.begin(), acc.end(), 0.f);
                float* a = acc.data();
                for (std::uint32_t t = 0; t < down.count[y]; ++t) {
                    const float* row = ring.data() + ((down.first[y] + t) % ringRows) * outRowSamples;
                    const float wt = w[t];
                    for (std::size_t s = 0; s < outRowSamples; ++s)
                        a[s] += wt * row[s];
                }
                store(plan, a, pixels.data() + std::size_t(y) * outRowBytes);
            }
        });
        if (ready > rowsOut && progress && !progress(pixels.data(), ready))
            return Outcome::Stopped;
        rowsOut = ready;
    }
    return rowsOut == m_outHeight ? Outcome::Done : Outcome::SourceFailed;
}

} // namespace pictrim
