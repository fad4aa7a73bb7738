#include "XQImageCache.h"

XQImageCache& XQImageCache::shared() {
    // Never destroyed: views may ask for images until the very end.
    static XQImageCache* cache = [] {
        Settings settings;
        settings.diskDirectory = defaultDiskDirectory();
        settings.loader = networkLoader();
        return new XQImageCache(std::move(settings));
    }();
    return *cache;
}
