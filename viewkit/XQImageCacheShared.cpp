#include "XQImageCache.h"

XQImageCache& XQImageCache::shared() {
    // Never destroyed: views may ask for images until the very end, and a download still
    // running at exit must not wait for a destructor.
    static XQImageCache* cache = [] {
        Settings settings;
        settings.diskDirectory = defaultDiskDirectory();
        return new XQImageCache(std::move(settings));
    }();
    return *cache;
}
