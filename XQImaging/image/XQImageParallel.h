#pragma once

#include <QThreadPool>
#include <algorithm>
#include <functional>
#include <latch>

namespace xq::parallel {

// Runs work(first, last) over [0, count) in contiguous bands, one band on the calling thread and
// the others on Qt's global pool (as many bands as its thread limit allows, none smaller than
// `minBand`). A band the pool cannot take at once runs on the caller, so nested use never waits
// on a full pool.
inline void forBands(int count, int minBand, const std::function<void(int, int)>& work) {
    if (count <= 0)
        return;
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = std::max(1, pool->maxThreadCount());
    const int bands = std::clamp(count / std::max(1, minBand), 1, threads);
    if (bands == 1) {
        work(0, count);
        return;
    }
    std::latch done(bands - 1);
    auto bandStart = [&](int band) { return int(int64_t(count) * band / bands); };
    for (int band = 1; band < bands; ++band) {
        const int first = bandStart(band), last = bandStart(band + 1);
        auto task = [&work, &done, first, last] {
            work(first, last);
            done.count_down();
        };
        if (!pool->tryStart(task))
            task();
    }
    work(0, bandStart(1));
    done.wait();
}

} // namespace xq::parallel
