#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace xq {

// Fetches resources by GET through the network door (XQNet: http and https only, also on
// redirects; TLS verified), with a disk cache of the bytes: one file per URL, named by the MD5 of
// the whole URL, in a folder of the user's caches folder. Only 2xx answers count; an answer
// larger than the size limit, a connection that does not come within the door's connect limit,
// or one that stays silent for the idle time-out gives nothing.
class XQResourceDownloader {
public:
    static constexpr std::size_t defaultMaxBytes = std::size_t(64) << 20;
    static constexpr int64_t idleTimeoutSeconds = 30;

    // Called once with the bytes, or with nothing when the resource could not be had.
    using Completion = std::function<void(std::optional<std::string> bytes)>;

    // The disk cache lives in `diskCacheFolder` (made when first written, mode 0700).
    XQResourceDownloader();
    explicit XQResourceDownloader(std::filesystem::path diskCacheFolder,
                                  std::size_t maxBytes = defaultMaxBytes);
    virtual ~XQResourceDownloader() = default;

    // ${XDG_CACHE_HOME:-~/.cache}/XQResourceDownloader
    static std::filesystem::path defaultDiskCacheFolder();

    // Blocking, for callers that are not tasks of the pool: the bytes of the URL. With `useDiskCache` a copy
    // on disk answers without the network, and a fetched resource is kept there. `timeOut` (seconds) bounds
    // the whole transfer; without one only the idle and connect limits apply.
    std::optional<std::string> download(const std::string& url, std::optional<double> timeOut,
                                        bool useDiskCache) const;

    // The same without waiting: the disk copy is read on the framework's pool, the network waited
    // for on its own thread; the completion runs on the pool, once.
    virtual void asyncDownload(const std::string& url, std::optional<double> timeOut, bool useDiskCache,
                               Completion completion) const;

    // Where the disk copy of the URL is kept (it may not exist).
    std::filesystem::path diskCachePath(const std::string& url) const;
    const std::filesystem::path& diskCacheFolder() const { return m_folder; }
    std::size_t maxBytes() const { return m_maxBytes; }

private:
    std::filesystem::path m_folder;
    std::size_t m_maxBytes;
};

} // namespace xq
