#pragma once

#include "XQImage.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>

namespace xq {

class XQResourceDownloader;

// Images from places other than local image files: http(s) URLs fetched at once or in the
// background through a cache folder of JPEG files, the resource downloader, the icon the desktop
// shows for a file; and the upload of an image as a JPEG file.
//
// Every fetch goes through the network door (XQNet): only http and https, also on redirects; a
// connection that does not come within the door's connect limit or stays silent for
// `idleTimeoutSeconds` ends; an answer over `maxDownloadBytes` or with a status other than 2xx
// gives nothing; and the bytes are decoded under the core's pixel limit.
struct XQImageLoading {
    static constexpr std::size_t maxDownloadBytes = std::size_t(64) << 20;
    static constexpr int64_t idleTimeoutSeconds = 30;
    static constexpr int64_t transferTimeoutSeconds = 300;

    // The image at an http(s) URL, fetched and decoded on the caller's thread (blocking: not for
    // tasks of the pool); nothing for a text that is no such URL, a failed fetch or bytes that are
    // no image.
    static XQImage::Ptr fromHttpUrl(const std::string& url);

    // The image at the URL, from the cache folder when it holds the URL's file, else fetched,
    // handed to the callback and then kept in the cache folder (JPEG, quality 0.75). Returns at
    // once; the work and the callback (exactly once, nullptr on failure) run on the framework's
    // background queue, never on the main thread. Only the URL's path names the file, so URLs
    // that differ in scheme, host or query share it.
    static void getCachedImage(const std::string& url, std::function<void(XQImage::Ptr)> callback);
    // ${XDG_CACHE_HOME:-~/.cache}/XQImageCache, worked out on the first call and kept for the run.
    static std::filesystem::path imageCacheFolder();
    // The cache folder + md5(URL path) + ".jpg"; nothing for a text that is no URL.
    static std::optional<std::filesystem::path> cacheFile(const std::string& url);

    // The downloader's bytes decoded (nullptr when they are none or no image), handed to the
    // completion on whatever thread the downloader completes.
    static void asyncDownloadXQImage(const XQResourceDownloader& downloader, const std::string& url,
                                     std::optional<double> timeOut, bool useDiskCache,
                                     std::function<void(XQImage::Ptr)> completion);

    // The icon the desktop shows for the file, as a platform image with one representation and no
    // pixel image (size (0, 0)): the representation whose size is the smallest that covers the
    // rectangle, else the largest. The icon theme's icon for the file's type under a
    // QGuiApplication; otherwise (or when the theme has none) our own drawn page.
    static XQImage::Ptr forFile(const std::filesystem::path& file);
    static XQImage::Ptr forFile(const std::filesystem::path& file, CGSize size);
    // The same as forFile: the icon, not the file's content.
    static XQImage::Ptr forBundle(const std::filesystem::path& bundle);

    // A local file's image (a file:// URL or an absolute path), ready at once; nothing for
    // another scheme or a file that holds no image. No network transfer takes place.
    static std::future<XQImage::Ptr> download(const std::string& fromFileUrl);

    // Sends the image as a JPEG at `quality` to `to`, or to the configured upload endpoint when
    // `to` is none, as the file "<name>.jpg" of type application/octet-stream (part "file" of a
    // multipart POST). `done` hears the result once: at once (on the caller's thread) with false
    // when there are no pixels to encode or no place to send to, else on the background queue
    // after the upload.
    static void uploadAsJpeg(const XQImage::Ptr& image, const std::optional<std::string>& to,
                             const std::string& withName, double quality, std::function<void(bool)> done);

    // The server of the upload endpoint "<server>/ledra/filePost.php": an https origin
    // ("https://host[:port]"; plain http only for this machine). There is none built in: without
    // this call the environment variable XQ_IMAGE_UPLOAD_SERVER is read. An origin that is not
    // one of those is refused (false) and clears the setting.
    static bool setUploadServer(const std::optional<std::string>& origin);
    static std::optional<std::string> uploadEndpoint();
};

} // namespace xq
