#pragma once

#include "XQDate.h"
#include "XQImage.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace xq {

// Computed images kept in memory under text ids. Asked for an id, the cache gives the image it
// remembers (refreshing the entry's time), else runs the caller's computation, scales the result
// down to a maximum side when asked, remembers it (also when there is none) and gives it.
// With a limit, an insertion that takes the list over it keeps the most recently requested
// entries (a stable sort, newest first, then the end trimmed).
//
// Any thread may call: one lock, shared by every cache of the process, covers the lookups and
// the insertions; the computation and the scaling run on the caller's thread outside it. Two
// callers missing one id at once both compute; the lookups find the first entry.
class XQImageCache {
public:
    using Clock = std::function<Date()>;

    struct CachedImage {
        std::string id;
        Date lastRequested;
        XQImage::Ptr image; // nullptr: the computation gave nothing, and that is remembered
    };

    // No limit when `maxImagesInCache` is none; a limit below 0 counts as 0. The clock (the
    // system's by default) stamps the entries.
    explicit XQImageCache(std::optional<int> maxImagesInCache = std::nullopt, Clock clock = {});
    virtual ~XQImageCache() = default;

    // `calc` runs at most once, on the caller's thread, before the call returns.
    XQImage::Ptr getImageOrCalc(const std::string& withId, std::optional<double> maxSize,
                                const std::function<XQImage::Ptr()>& calcClosure);

    std::optional<int> maxImagesInCache() const { return m_maxImagesInCache; }
    // A copy of the entries in their order.
    std::vector<CachedImage> cachedImageList() const;

private:
    Date now() const { return m_clock ? m_clock() : Date::now(); }

    std::optional<int> m_maxImagesInCache;
    Clock m_clock;
    std::vector<CachedImage> m_cachedImageList;
};

} // namespace xq
