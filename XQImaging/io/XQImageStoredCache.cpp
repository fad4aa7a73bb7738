/*
 * Answers a request from memory, then from the id's file, then by computing, and leaves file
 * writing and expiry to tasks on the background queue. Making the object starts the expiry of its
 * folder. Paths are built only after the name and the id have passed the plain-name test, which
 * keeps them inside the cache's folder. The queued tasks capture copies of the settings they need
 * and not the cache itself, so they can run after it is gone.
 */
#include "XQImageStoredCache.h"

#include "XQFolders.h"
#include "XQImageHelper.h"
#include "XQQueue.h"

#include <memory>

namespace xq {

namespace fs = std::filesystem;

std::optional<XQImageStoredCache::Mode> XQImageStoredCache::modeFromText(std::string_view text) {
    if (text == "png")
        return Mode::png;
    if (text == "heif")
        return Mode::heif;
    return std::nullopt;
}

std::string XQImageStoredCache::text(Mode mode) {
    return mode == Mode::png ? "png" : "heif";
}

XQImageStoredCache::XQImageStoredCache(std::string name, int removeItemsAfterDays, Mode mode,
                                       std::optional<int> resizeMinSideToMax, Options options)
    : m_name(std::move(name)), m_removeItemsAfterDays(removeItemsAfterDays), m_mode(mode),
      m_resizeMinSideToMax(resizeMinSideToMax), m_clock(std::move(options.clock)),
      m_cachesFolder(options.cachesFolder ? *options.cachesFolder : cacheFolder()) {
    XQImageStoredCache::removeOldItems();
}

XQImageStoredCache::XQImageStoredCache(std::string name, int removeItemsAfterDays, Mode mode,
                                       std::optional<int> resizeMinSideToMax)
    : XQImageStoredCache(std::move(name), removeItemsAfterDays, mode, resizeMinSideToMax, Options{}) {}

std::optional<fs::path> XQImageStoredCache::folder() const {
    if (!isPlainFileName(m_name))
        return std::nullopt;
    return m_cachesFolder / m_name;
}

bool XQImageStoredCache::usable(const std::string& id) const {
    return isPlainFileName(m_name) && isPlainFileName(id);
}

std::optional<fs::path> XQImageStoredCache::imageUrl(const std::string& with) {
    if (!usable(with))
        return std::nullopt;
    // folder() gives nothing only for a name that is not plain, and usable() has just ruled that
    // out.
    const fs::path dir = *folder();
    std::error_code ec;
    // A failure here is ignored and the path is still returned, so a result does not promise that
    // the folder exists.
    fs::create_directories(dir, ec);
    return dir / (with + (m_mode == Mode::heif ? ".jpg" : ".png"));
}

// The size comparison is strict, so a bare ".jpg", which would leave an empty id, is no entry.
bool XQImageStoredCache::isEntryFileName(std::string_view name) {
    // <id>.jpg or <id>.png: the files either mode writes, so a mode changed between runs still
    // lets the older files expire.
    for (const std::string_view extension : {".jpg", ".png"})
        if (name.size() > extension.size() && name.ends_with(extension))
            return isPlainFileName(name.substr(0, name.size() - extension.size()));
    return false;
}

void XQImageStoredCache::removeOldItems() {
    const auto dir = folder();
    if (!dir)
        return;
    // Files stored after this listing are not in it, so the queued deletion does not consider
    // them.
    auto entries = std::make_shared<const XQCacheFolderEntries>(*dir, &isEntryFileName);
    if (entries->empty())
        return;
    // The threshold is the limit's number of days before now, for any number: 0 days makes every
    // entry written before now old, fewer days a moment still to come. Only the cache's own entry
    // files are listed, so no number reaches any other file.
    Queue::execute(Queue::Priority::high, [entries, days = m_removeItemsAfterDays, clock = m_clock] {
        entries->removeModifiedBefore([&] {
            const Date current = clock ? clock() : Date::now();
            // The day count becomes a double before it is multiplied, so even the extreme int
            // values do not overflow; 7 days give 604800 seconds.
            return current.timeIntervalSince1970() - double(days) * 86400.0;
        });
    });
}

void XQImageStoredCache::store(const XQImage::Ptr& image, const std::string& withId) {
    if (!image || !usable(withId))
        return;
    auto copy = image->detachedCopy();
    const auto url = imageUrl(withId);
    if (!url)
        return;
    Queue::execute(Queue::Priority::high, [copy, url = *url, mode = m_mode, bound = m_resizeMinSideToMax] {
        std::error_code ec;
        // The folder can have been removed between the queueing and the run of this task.
        fs::create_directories(url.parent_path(), ec);
        XQImage::Ptr toWrite = copy;
        // If resizing gives nothing, the full-size copy is written. Only the file is bounded: with
        // a bound of 200 a 1000x400 image stays that size in memory but is stored as 500x200.
        if (bound)
            if (auto smaller = copy->resizeWithMinSideBoundedTo(double(*bound)))
                toWrite = smaller;
        if (mode == Mode::heif)
            XQImageHelper::saveToJpeg(toWrite, 0.75, std::nullopt, url);
        else
            XQImageHelper::saveToPNG(toWrite, url);
    });
}

XQImage::Ptr XQImageStoredCache::retrieveImage(const std::string& withId) {
    const auto url = imageUrl(withId);
    if (!url)
        return nullptr;
    std::error_code ec;
    if (!fs::exists(*url, ec))
        return nullptr;
    return XQImage::fastUrl(*url);
}

XQImage::Ptr XQImageStoredCache::retrieveOrCalc(const std::string& imageWithId,
                                                const std::function<XQImage::Ptr()>& calc) {
    if (!usable(imageWithId))
        return calc ? calc() : nullptr; // a miss; nothing is kept
    if (auto kept = m_cache.value(imageWithId); kept && *kept)
        return *kept;
    if (auto fromFile = retrieveImage(imageWithId))
        return fromFile;
    XQImage::Ptr image = calc ? calc() : nullptr;
    if (!image)
        return nullptr;
    // The file is only queued here, so the memory entry set next is what answers a request that
    // comes before the file exists.
    store(image, imageWithId);
    m_cache.set(imageWithId, image, true);
    return image;
}

} // namespace xq
