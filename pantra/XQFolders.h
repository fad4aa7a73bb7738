#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xq {

// The user's home folder: $HOME, else the password database's entry, else the temporary folder.
std::filesystem::path homeFolder();

// Makes every missing folder of `path` with mode 0700; folders that exist keep their mode. True
// when `path` is a folder afterwards.
bool makePrivateFolders(const std::filesystem::path& path);

// The user's caches folder: $XDG_CACHE_HOME when it is an absolute path, else ~/.cache. Read
// afresh at each call; nothing is created.
std::filesystem::path cacheFolder();

// Whether the text can name one entry inside a folder: not empty, not "." or "..", no '/' and
// no NUL byte. Outside input that fails this never reaches a path.
bool isPlainFileName(std::string_view name);

// The most a whole-file read holds unless its caller says less: no file the system reads whole
// (a saved configuration, a picture, a document) comes near it, and a huge or sparse file in
// one's place must not exhaust memory.
inline constexpr std::size_t kMaxWholeFileBytes = std::size_t(256) << 20;

// The whole content of a regular file; nothing for anything else (a folder, a named pipe, a
// device), for a file longer than `maxBytes`, or on a read error. The kind and the size are
// checked on the opened descriptor before anything is read, and the open never waits: a named
// pipe in the file's place would otherwise block the caller until someone writes to it.
std::optional<std::string> readRegularFile(const std::filesystem::path& file,
                                           std::size_t maxBytes = kMaxWholeFileBytes);

// The entry files of a cache folder, for expiry. The folder is opened once, refusing a link in
// its own place, and every later look and deletion goes through that open folder, so neither a
// link at the folder nor one put there later leads outside. Only the names `isEntry` accepts
// are listed: a file the cache did not name is never touched.
class XQCacheFolderEntries {
public:
    XQCacheFolderEntries(const std::filesystem::path& folder,
                         const std::function<bool(std::string_view name)>& isEntry);
    ~XQCacheFolderEntries();
    XQCacheFolderEntries(const XQCacheFolderEntries&) = delete;
    XQCacheFolderEntries& operator=(const XQCacheFolderEntries&) = delete;

    bool empty() const { return m_names.empty(); }
    const std::vector<std::string>& names() const { return m_names; }
    // Deletes each listed entry that is still a regular file (a link is left alone) modified
    // before `threshold()` seconds since 1970, the threshold read anew for each entry. Returns
    // how many went.
    std::size_t removeModifiedBefore(const std::function<double()>& threshold) const;

private:
    int m_fd = -1;
    std::vector<std::string> m_names;
};

} // namespace xq
