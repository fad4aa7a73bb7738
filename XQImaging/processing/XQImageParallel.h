#pragma once

#include "XQHandOff.h"

#include <QImage>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <latch>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace xq::parallel {

// Runs work(first, last) over [0, count) in contiguous bands (none smaller than `minBand`, four
// for each thread Qt's global pool allows), taken in turn by the calling thread and by helpers on
// that pool, so that a helper held up by other work on the machine holds up little. A helper the
// pool cannot start at once is left out, so nested use never waits on a full pool.
inline void forBands(int count, int minBand, const std::function<void(int, int)>& work) {
    if (count <= 0)
        return;
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = std::max(1, pool->maxThreadCount());
    const int bands = std::clamp(count / std::max(1, minBand), 1, threads * 4);
    if (bands == 1 || threads == 1) {
        work(0, count);
        return;
    }
    std::atomic<int> next{0};
    auto takeBands = [&] {
        for (int band = next++; band < bands; band = next++)
            work(int(int64_t(count) * band / bands), int(int64_t(count) * (band + 1) / bands));
    };
    const int helpers = std::min(threads, bands) - 1;
    std::latch done(helpers);
    for (int i = 0; i < helpers; ++i) {
        // Qt's pool hands the helper over where the sanitizer cannot see it (XQHandOff.h).
        xq::HandedOver helper([&] {
            takeBands();
            done.count_down();
        });
        bool started;
        {
            xq::HandOffScope handing;
            started = pool->tryStart(std::function<void()>(std::move(helper)));
        }
        if (!started)
            done.count_down();
    }
    takeBands();
    done.wait();
}

// A new picture for a filter to fill whole. Large ones are laid on 2 MiB boundaries and offered
// to the kernel as huge pages: a fresh 48 MB buffer otherwise costs some 12,000 page faults on its
// first writing, more than the filter's own work. A null picture when memory runs out.
inline QImage newPicture(int width, int height, QImage::Format format) {
    constexpr size_t kHuge = size_t(2) << 20;
    const size_t rowBytes = size_t(width) * 4;
    const size_t bytes = rowBytes * size_t(std::max(height, 0));
    if (width <= 0 || height <= 0 || bytes < kHuge)
        return QImage(width, height, format);
    const size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
    void* memory = std::aligned_alloc(kHuge, rounded);
    if (!memory)
        return QImage();
#if defined(MADV_HUGEPAGE)
    madvise(memory, rounded, MADV_HUGEPAGE);
#endif
    return QImage(static_cast<uchar*>(memory), width, height, qsizetype(rowBytes), format, std::free, memory);
}

} // namespace xq::parallel
