#include "XQResourceDownloader.h"

#include "XQFileWriter.h"
#include "XQFolders.h"
#include "XQId.h"
#include "XQNet.h"
#include "XQQueue.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace xq {

namespace fs = std::filesystem;

namespace {

// Through the one writer of whole files: a reader never sees half a file, and a full disk keeps
// the old entry.
void writeAtomically(const fs::path& path, const std::string& bytes) {
    writeWholeFile(path, bytes, {.mode = FileWriteMode::privateFile, .makeFolders = true});
}

} // namespace

XQResourceDownloader::XQResourceDownloader() : XQResourceDownloader(defaultDiskCacheFolder()) {}

XQResourceDownloader::XQResourceDownloader(fs::path diskCacheFolder, std::size_t maxBytes)
    : m_folder(std::move(diskCacheFolder)), m_maxBytes(maxBytes) {}

fs::path XQResourceDownloader::defaultDiskCacheFolder() {
    return cacheFolder() / "XQResourceDownloader";
}

fs::path XQResourceDownloader::diskCachePath(const std::string& url) const {
    return m_folder / XQId::md5(url);
}

std::optional<std::string> XQResourceDownloader::download(const std::string& url,
                                                          std::optional<double> timeOut,
                                                          bool useDiskCache) const {
    if (!XQNet::isAcceptedUrl(url))
        return std::nullopt;
    if (useDiskCache)
        if (auto kept = readRegularFile(diskCachePath(url), m_maxBytes))
            return kept;
    std::optional<int64_t> whole;
    if (timeOut && std::isfinite(*timeOut) && *timeOut > 0)
        whole = int64_t(std::ceil(std::min(*timeOut, 1e9)));
    auto bytes = XQNet::source(url, std::nullopt, idleTimeoutSeconds, whole, m_maxBytes);
    if (bytes && useDiskCache)
        writeAtomically(diskCachePath(url), *bytes);
    return bytes;
}

void XQResourceDownloader::asyncDownload(const std::string& url, std::optional<double> timeOut,
                                         bool useDiskCache, Completion completion) const {
    // The settings are copied: the downloader may be gone before the download ends.
    auto self = std::make_shared<XQResourceDownloader>(m_folder, m_maxBytes);
    Queue::execute(Queue::Priority::high,
                   [self, url, timeOut, useDiskCache, completion = std::move(completion)] {
                       std::optional<std::string> bytes;
                       try {
                           bytes = self->download(url, timeOut, useDiskCache);
                       } catch (...) {
                           bytes.reset();
                       }
                       if (completion)
                           completion(std::move(bytes));
                   });
}

} // namespace xq
