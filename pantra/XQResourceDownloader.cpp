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

namespace {

// The whole-transfer limit a time-out asks for; nothing for none or one that is no time.
std::optional<int64_t> wholeLimit(std::optional<double> timeOut) {
    if (timeOut && std::isfinite(*timeOut) && *timeOut > 0)
        return int64_t(std::ceil(std::min(*timeOut, 1e9)));
    return std::nullopt;
}

} // namespace

std::optional<std::string> XQResourceDownloader::download(const std::string& url,
                                                          std::optional<double> timeOut,
                                                          bool useDiskCache) const {
    if (!XQNet::isAcceptedUrl(url))
        return std::nullopt;
    if (useDiskCache)
        if (auto kept = readRegularFile(diskCachePath(url), m_maxBytes))
            return kept;
    auto bytes = XQNet::source(url, std::nullopt, idleTimeoutSeconds, wholeLimit(timeOut), m_maxBytes);
    if (bytes && useDiskCache)
        writeAtomically(diskCachePath(url), *bytes);
    return bytes;
}

void XQResourceDownloader::asyncDownload(const std::string& url, std::optional<double> timeOut,
                                         bool useDiskCache, Completion completion) const {
    // The settings are copied: the downloader may be gone before the download ends.
    auto self = std::make_shared<XQResourceDownloader>(m_folder, m_maxBytes);
    auto done = std::make_shared<Completion>(std::move(completion));
    const auto give = [done](std::optional<std::string> bytes) {
        if (*done)
            (*done)(std::move(bytes));
    };
    // The disk cache is read on the pool; the network is waited for on its own thread.
    Queue::execute(Queue::Priority::high, [self, url, timeOut, useDiskCache, give] {
        if (!XQNet::isAcceptedUrl(url)) {
            give(std::nullopt);
            return;
        }
        if (useDiskCache) {
            std::optional<std::string> kept;
            try {
                kept = readRegularFile(self->diskCachePath(url), self->m_maxBytes);
            } catch (...) {
                kept.reset();
            }
            if (kept) {
                give(std::move(kept));
                return;
            }
        }
        XQNet::startSource(
            url, std::nullopt, idleTimeoutSeconds, wholeLimit(timeOut), self->m_maxBytes,
            [self, url, useDiskCache, give](std::optional<std::string> bytes) {
                if (bytes && useDiskCache) {
                    try {
                        writeAtomically(self->diskCachePath(url), *bytes);
                    } catch (...) {
                        // The bytes still reach the caller; only the disk copy is missing.
                    }
                }
                give(std::move(bytes));
            },
            Queue::Priority::high);
    });
}

} // namespace xq
