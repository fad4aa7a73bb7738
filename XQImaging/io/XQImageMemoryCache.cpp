/*
 * Serves images by id from a list that each lookup scans from the front, and computes the missing
 * ones between two separate holds of one process-wide lock. A found entry is returned under the
 * first hold; the insertion and the trimming to the limit share the second, so no other thread
 * sees the list over its limit.
 */
#include "XQImageMemoryCache.h"

#include <algorithm>
#include <mutex>

namespace xq {

namespace {
// One lock for every cache of the process.
std::mutex& cacheMutex() {
    static std::mutex mutex;
    return mutex;
}
} // namespace

XQImageCache::XQImageCache(std::optional<int> maxImagesInCache, Clock clock)
    : m_maxImagesInCache(maxImagesInCache ? std::optional<int>(std::max(*maxImagesInCache, 0))
                                          : std::nullopt),
      m_clock(std::move(clock)) {}

XQImage::Ptr XQImageCache::getImageOrCalc(const std::string& withId, std::optional<double> maxSize,
                                          const std::function<XQImage::Ptr()>& calcClosure) {
    {
        std::lock_guard lock(cacheMutex());
        for (auto& entry : m_cachedImageList)
            if (entry.id == withId) {
                entry.lastRequested = now();
                return entry.image;
            }
    }

    // The mutex is not recursive, so a computation that itself asks a cache for an image would
    // deadlock if it ran under the lock.
    XQImage::Ptr image = calcClosure ? calcClosure() : nullptr;
    if (image && maxSize) {
        const CGSize size = image->size();
        const double longest = std::max(size.width, size.height);
        // The factor is at most 1: 400x200 with a maximum of 100 gives 0.25.
        const double f = longest <= *maxSize ? 1.0 : *maxSize / longest;
        image = image->resize(CGSize(size.width * f, size.height * f));
    }

    std::lock_guard lock(cacheMutex());
    m_cachedImageList.push_back(CachedImage{withId, now(), image});
    if (m_maxImagesInCache && m_cachedImageList.size() > std::size_t(*m_maxImagesInCache)) {
        std::stable_sort(
            m_cachedImageList.begin(), m_cachedImageList.end(),
            [](const CachedImage& a, const CachedImage& b) { return a.lastRequested > b.lastRequested; });
        m_cachedImageList.resize(std::size_t(*m_maxImagesInCache));
    }
    return image;
}

std::vector<XQImageCache::CachedImage> XQImageCache::cachedImageList() const {
    std::lock_guard lock(cacheMutex());
    return m_cachedImageList;
}

} // namespace xq
