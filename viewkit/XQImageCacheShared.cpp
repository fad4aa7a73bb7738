#include "XQImageCache.h"
#include "XQQueue.h"

XQImageCache& XQImageCache::shared() {
    // Never destroyed: views may ask for images until the very end.
    static XQImageCache* cache = [] {
        Settings settings;
        settings.diskDirectory = defaultDiskDirectory();
        settings.loader = networkLoader();
        // Copies unused for a month go; a week-old copy is still worth having when offline.
        xq::Queue::execute(xq::Queue::Priority::normal, [directory = settings.diskDirectory] {
            pruneDisk(directory, std::chrono::hours(24 * 30));
        });
        return new XQImageCache(std::move(settings));
    }();
    return *cache;
}
