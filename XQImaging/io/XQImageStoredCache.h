#pragma once

#include "XQDate.h"
#include "XQImage.h"
#include "XQThreadSafeDictionary.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace xq {

// Images kept as files in a folder of the user's caches folder, one file per text id, over an
// in-memory dictionary of the images computed during the run. Asked for an id it answers from
// memory, else from the file, else by running the caller's computation, whose result it keeps in
// memory and writes to disk in the background. Making a cache starts the deletion of the files
// older than the given number of days.
//
// The files: <caches folder>/<name>/<id>.jpg (JPEG at quality 0.75, no resolution) in `heif`
// mode, <id>.png in `png` mode. `name` and every id must each be one plain file-name part (not
// empty, not "." or "..", no '/' or NUL): for any other the cache neither reads nor writes a
// file (a miss, a no-op). The expiry deletes only regular files named as entries (<id>.jpg,
// <id>.png) directly in the folder, follows no link (the folder's own place included) and keeps
// an entry whose date cannot be read. It deletes each entry modified before the limit's number of
// days ago: with 0 days every entry modified before now, with fewer days every one modified
// before that many days from now.
class XQImageStoredCache {
public:
    enum class Mode { png, heif };
    static std::optional<Mode> modeFromText(std::string_view text);
    static std::string text(Mode mode);

    struct Options {
        std::function<Date()> clock;                       // the system's by default
        std::optional<std::filesystem::path> cachesFolder; // ${XDG_CACHE_HOME:-~/.cache} by default
    };

    XQImageStoredCache(std::string name, int removeItemsAfterDays, Mode mode,
                       std::optional<int> resizeMinSideToMax, Options options);
    XQImageStoredCache(std::string name = "XQ Image Cache", int removeItemsAfterDays = 7,
                       Mode mode = Mode::heif, std::optional<int> resizeMinSideToMax = std::nullopt);
    virtual ~XQImageStoredCache() = default;

    // The file of the id, its folder made; nothing for an id or name that is no plain part.
    virtual std::optional<std::filesystem::path> imageUrl(const std::string& with);
    // Deletes the expired entry files on the background queue (the folder is listed now).
    virtual void removeOldItems();
    // Writes the image's file on the background queue and returns at once.
    virtual void store(const XQImage::Ptr& image, const std::string& withId);
    // The image read from the id's file; the dictionary is neither read nor filled.
    virtual XQImage::Ptr retrieveImage(const std::string& withId);
    // Memory, else file (not kept in memory), else `calc` (run at most once, on the caller's
    // thread), whose image is stored and kept in memory.
    virtual XQImage::Ptr retrieveOrCalc(const std::string& imageWithId,
                                        const std::function<XQImage::Ptr()>& calc);

    const std::string& name() const { return m_name; }
    int removeItemsAfterDays() const { return m_removeItemsAfterDays; }
    Mode mode() const { return m_mode; }
    std::optional<int> resizeMinSideToMax() const { return m_resizeMinSideToMax; }
    // <caches folder>/<name>; nothing for a name that is no plain part.
    std::optional<std::filesystem::path> folder() const;

    // Whether a file name is one the cache writes: a plain id followed by ".jpg" or ".png".
    static bool isEntryFileName(std::string_view name);

private:
    bool usable(const std::string& id) const;
    Date now() const { return m_clock ? m_clock() : Date::now(); }

    std::string m_name;
    int m_removeItemsAfterDays;
    Mode m_mode;
    std::optional<int> m_resizeMinSideToMax;
    XQThreadSafeDictionary<std::string, XQImage::Ptr> m_cache;
    std::function<Date()> m_clock;
    std::filesystem::path m_cachesFolder;
};

} // namespace xq
