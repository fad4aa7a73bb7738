/*
 * Runs the image loading functions against a local ImageServer and checks results, cached files
 * and the requests the server counted. Callbacks that arrive on other threads are gathered in
 * small locked or atomic recorders, which the tests poll with waitFor before reading them. The
 * ImageLoading fixture gives a test its own server and temporary folder, and lets queued work
 * finish before either goes away. The request counts tell a cached answer from a fetched one, and
 * a URL refused beforehand from a failed request. The last test needs no server, as it just checks
 * which upload origins are accepted.
 */
#include "ImageServer.h"
#include "XQId.h"
#include "XQImageCodecs.h"
#include "XQImageLoading.h"
#include "XQMain.h"
#include "XQQueue.h"
#include "XQResourceDownloader.h"

#include <QTemporaryDir>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>

using xq::XQImage;
using xq::XQImageLoading;
namespace fs = std::filesystem;

namespace {

// Each test runs in its own process, whose main gives it a fresh temporary home: the caches
// folder of the run is a fresh one.
fs::path cacheHome() {
    // An unset variable gives an empty path, because building a path or string from a null pointer
    // is not allowed.
    const char* folder = std::getenv("XDG_CACHE_HOME");
    return folder ? fs::path(folder) : fs::path();
}

// Reads in binary mode because the result is compared byte for byte with encoded JPEG data. A file
// that cannot be opened comes back as an empty string.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The callback's answers, and the thread each came on.
struct Answers {
    // Guards both vectors, since the callback runs on another thread while the test polls count().
    std::mutex mutex;
    std::vector<XQImage::Ptr> images;
    std::vector<bool> onMainThread;
    std::function<void(XQImage::Ptr)> callback() {
        // The lambda keeps a bare pointer to this object, so the Answers must outlive the
        // callback. Callers therefore wait for an answer before they let it go out of scope.
        return [this](XQImage::Ptr image) {
            std::lock_guard lock(mutex);
            // Both pushes happen under one lock, so the entries at the same index belong together
            // and count() cannot see an image whose thread is not yet recorded.
            images.push_back(std::move(image));
            onMainThread.push_back(xq::XMain::isMainThread());
        };
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return images.size();
    }
};

class ImageLoading : public ::testing::Test {
protected:
    ImageLoading() : server(XQImageLoading::maxDownloadBytes) {
        server.fileTarget = (fs::path(files.path().toStdString()) / "local.png").string();
        std::ofstream(server.fileTarget, std::ios::binary) << ImageServer::pngBytes();
    }
    // No background fetch or write may outlive the test.
    ~ImageLoading() override {
        // The order matters: an answer that is still held would keep its fetch busy, and the idle
        // wait after it could run to its 30 second limit. This body runs before the members are
        // destroyed, so the server and folder still exist while the work drains.
        server.release();
        xq::Queue::waitForIdle(30000);
    }
    // Turns the callback form into a blocking call for the tests. It also checks on each use that
    // there was exactly one answer and that it came off the main thread.
    XQImage::Ptr cachedImage(const std::string& url) {
        Answers answers;
        XQImageLoading::getCachedImage(url, answers.callback());
        // A 64 MB answer takes a while under the sanitizers.
        EXPECT_TRUE(waitFor([&] { return answers.count() > 0; }, 60));
        xq::Queue::waitForIdle(10000); // the cache write that follows the callback
        // Counted after the queue is idle, so that a second callback arriving late would be
        // noticed too.
        EXPECT_EQ(answers.count(), 1u);
        EXPECT_FALSE(answers.onMainThread.front());
        return answers.images.front();
    }

    // Declared before the server and so destroyed after it: the folder holding fileTarget outlasts
    // the server that refers to it.
    QTemporaryDir files;
    ImageServer server;
};

} // namespace

// Every fetch that must give nothing: not an image, not a 2xx answer, a redirect out of http,
// an answer over the size limit, and URLs the fetch refuses before asking anyone.
TEST_F(ImageLoading, FetchGivesNothingUnlessA2xxImageArrivesOverHttp) {
    struct Case {
        const char* what;
        std::string url;
    };
    // Each URL goes through both the direct and the cached fetch. The 404 case carries bytes that
    // would decode, so a null result there shows that the status counts and not just the content.
    const std::vector<Case> cases = {
        {"an HTML page", server.url("/page.html")},
        {"a 404 that carries image bytes", server.url("/missing.png")},
        {"a redirect to a file:// URL", server.url("/to-file")},
        {"a body over the size limit", server.url("/huge")},
        {"a text that is no URL", "not a url"},
        {"a file:// URL", "file://" + server.fileTarget},
        {"an ftp:// URL", "ftp://127.0.0.1/img/a.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(XQImageLoading::fromHttpUrl(c.url), nullptr);
        EXPECT_EQ(cachedImage(c.url), nullptr);
    }
    // The file behind the redirect was never read, and nothing went into the cache folder.
    EXPECT_TRUE(fs::is_empty(XQImageLoading::imageCacheFolder()));
    // Two hits, one from fromHttpUrl and one from the cached fetch: the redirect itself was
    // requested both times, and a failed fetch was not remembered.
    EXPECT_EQ(server.hits("/to-file"), 2);
}

TEST_F(ImageLoading, FetchAtOnceDecodesTheImage) {
    auto image = XQImageLoading::fromHttpUrl(server.url("/img/a.png?x=1"));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), xq::CGSize(40, 30));
    ASSERT_TRUE(image->cgImage());
    // (39, 29) is the last pixel of a 40 by 30 picture counted from zero. PNG is lossless, so the
    // value can be compared exactly.
    EXPECT_EQ(image->cgImage()->pixel(39, 29), ImageServer::picture().pixel(39, 29));
}

// Follows one cache file through its life: written by the first fetch, read by the second, then
// removed and damaged. The server's hit count after each step (1, 1, 2, 3) tells whether the file
// or the network gave the image.
TEST_F(ImageLoading, CachedFetchKeepsAQualityThreeQuartersJpegPerPathAndReadsItBack) {
    const std::string url = server.url("/img/shared.png");
    auto first = cachedImage(url);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->size(), xq::CGSize(40, 30));
    EXPECT_EQ(server.hits("/img/shared.png"), 1);

    const auto file = XQImageLoading::cacheFile(url);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->parent_path(), cacheHome() / "XQImageCache");
    // The name is the MD5 of the URL's path alone, without host, port or query. URLs that differ
    // just in those parts therefore share one file.
    EXPECT_EQ(file->filename().string(), xq::XQId::md5("/img/shared.png") + ".jpg");
    const std::string kept = readAll(*file);
    // The expected bytes are built by the same steps, normalizing and then encoding at 0.75. A
    // change to either the quality or the normalizing in the loader makes the comparison fail.
    const auto expected = xq::codecs::encodeJpeg(xq::codecs::normalized(ImageServer::picture()), 0.75);
    ASSERT_TRUE(expected);
    EXPECT_EQ(kept, *expected);

    // Another host, a query: the same path, so the same file, and no second request.
    auto again = cachedImage(server.url("/img/shared.png?size=big", "localhost"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->size(), xq::CGSize(40, 30));
    EXPECT_EQ(server.hits("/img/shared.png"), 1);
    // Both targets are checked, so that a request sent with its query would not slip past the
    // count of the plain path.
    EXPECT_EQ(server.hits("/img/shared.png?size=big"), 0);

    // Without the file the next call fetches and writes it again.
    fs::remove(*file);
    ASSERT_NE(cachedImage(url), nullptr);
    EXPECT_EQ(server.hits("/img/shared.png"), 2);
    EXPECT_TRUE(fs::exists(*file));

    // A file that no longer reads is fetched over and replaced.
    std::ofstream(*file, std::ios::binary | std::ios::trunc) << "broken";
    ASSERT_NE(cachedImage(url), nullptr);
    EXPECT_EQ(server.hits("/img/shared.png"), 3);
    EXPECT_EQ(readAll(*file), *expected);
}

// Proves that the call does not wait for the download: the answer is released further down in this
// same test, so a blocking call would not get as far as releasing it.
TEST_F(ImageLoading, CachedFetchReturnsAtOnceWhileTheAnswerIsHeld) {
    Answers answers;
    XQImageLoading::getCachedImage(server.url("/held.png"), answers.callback());
    ASSERT_TRUE(server.waitUntilHeld());
    EXPECT_EQ(answers.count(), 0u);
    server.release();
    ASSERT_TRUE(waitFor([&] { return answers.count() > 0; }));
    ASSERT_NE(answers.images.front(), nullptr);
    EXPECT_EQ(answers.images.front()->size(), xq::CGSize(40, 30));
}

// The hit count shows where each image came from: 1 after two cached fetches, 2 after a fetch with
// the disk cache off, 3 after asking by another host name.
TEST_F(ImageLoading, DownloaderImagesComeFromItsDiskCacheTheSecondTime) {
    xq::XQResourceDownloader downloader(fs::path(files.path().toStdString()) / "downloads");
    auto fetch = [&](const std::string& url, bool useDiskCache) {
        Answers answers;
        XQImageLoading::asyncDownloadXQImage(downloader, url, 20.0, useDiskCache, answers.callback());
        EXPECT_TRUE(waitFor([&] { return answers.count() > 0; }));
        return answers.images.front();
    };
    ASSERT_NE(fetch(server.url("/img/d.png"), true), nullptr);
    ASSERT_NE(fetch(server.url("/img/d.png"), true), nullptr);
    EXPECT_EQ(server.hits("/img/d.png"), 1);
    // A usable file is already on disk at this point, so the extra hit shows that passing false
    // really goes past it.
    ASSERT_NE(fetch(server.url("/img/d.png"), false), nullptr);
    EXPECT_EQ(server.hits("/img/d.png"), 2);
    // The downloader's disk cache tells hosts apart: the whole URL names its file.
    ASSERT_NE(fetch(server.url("/img/d.png", "localhost"), true), nullptr);
    EXPECT_EQ(server.hits("/img/d.png"), 3);

    EXPECT_EQ(fetch(server.url("/page.html"), true), nullptr);
    EXPECT_EQ(fetch(server.url("/missing.png"), true), nullptr);
    EXPECT_EQ(fetch(server.url("/to-file"), true), nullptr);
    // The 404 body was image data, yet no file may remain for it, or a later cached fetch could
    // serve the failed answer as a picture.
    EXPECT_FALSE(fs::exists(downloader.diskCachePath(server.url("/missing.png"))));
}

TEST_F(ImageLoading, FileIconsPickTheSmallestRepresentationThatCovers) {
    const fs::path text = fs::path(files.path().toStdString()) / "notes.txt";
    std::ofstream(text) << "hello";
    struct Case {
        std::optional<xq::CGSize> rect;
        double side;
    };
    // The longer side decides: 20 by 20 is too big for 16 and gets 32, while 64 by 10 gets 64.
    // With no size given, or one beyond the largest such as 5000, the answer is 1024.
    const Case cases[] = {
        {std::nullopt, 1024},     {xq::CGSize(16, 16), 16},       {xq::CGSize(20, 20), 32},
        {xq::CGSize(64, 10), 64}, {xq::CGSize(1024, 1024), 1024}, {xq::CGSize(5000, 5000), 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.side);
        auto icon = c.rect ? XQImageLoading::forFile(text, *c.rect) : XQImageLoading::forFile(text);
        ASSERT_NE(icon, nullptr);
        // An icon has no pixel image of its own, so the wrapper reports a zero size. The real size
        // is found on image(), which holds the representation.
        EXPECT_EQ(icon->size(), xq::CGSize(0, 0));
        EXPECT_FALSE(icon->cgImage());
        EXPECT_TRUE(icon->image().hasRepresentation());
        EXPECT_EQ(icon->image().size(), xq::CGSize(c.side, c.side));
    }
    auto bundle = XQImageLoading::forBundle(text);
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->image().size(), xq::CGSize(1024, 1024));
    // Asking for the bundle icon of the same path must lead to the same representation as the
    // plain file icon.
    EXPECT_EQ(bundle->image().representation(), XQImageLoading::forFile(text)->image().representation());
    // Still encodable as PNG, though it has no pixel image.
    EXPECT_TRUE(bundle->pngData());
}

TEST_F(ImageLoading, DownloadReadsLocalFilesOnly) {
    auto local = XQImageLoading::download("file://" + server.fileTarget).get();
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->size(), xq::CGSize(40, 30));
    EXPECT_NE(XQImageLoading::download(server.fileTarget).get(), nullptr);
    EXPECT_EQ(XQImageLoading::download(server.url("/img/remote.png")).get(), nullptr);
    EXPECT_EQ(XQImageLoading::download("file:///no/such/file.png").get(), nullptr);
    EXPECT_EQ(server.hits("/img/remote.png"), 0);
}

namespace {
// Records an upload's outcome from whichever thread reports it. The object must outlive the
// callback, which keeps a pointer to it.
struct Upload {
    std::atomic<int> calls{0};
    std::atomic<bool> result{false};
    std::function<void(bool)> done() {
        return [this](bool ok) {
            // Stored before the counter goes up, so a test that has seen calls above zero reads
            // the final result.
            result = ok;
            ++calls;
        };
    }
};
} // namespace

TEST_F(ImageLoading, UploadSendsOneJpegFilePart) {
    auto image = XQImage::fromCGImage(ImageServer::picture());
    Upload upload;
    XQImageLoading::uploadAsJpeg(image, server.url("/upload"), "photo", 0.8, upload.done());
    ASSERT_TRUE(waitFor([&] { return upload.calls > 0; }));
    EXPECT_TRUE(upload.result);
    EXPECT_EQ(upload.calls, 1);

    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    ASSERT_TRUE(seen[0].contentType.starts_with("multipart/form-data; boundary="));
    // The boundary is taken from the header the server received, so the test does not depend on
    // how it is chosen.
    const std::string boundary = seen[0].contentType.substr(seen[0].contentType.find('=') + 1);
    const std::string& body = seen[0].body;
    const std::string head = "--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"photo.jpg\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\n";
    const std::string tail = "\r\n--" + boundary + "--\r\n";
    // Both ends must match before the part is cut out, because the subtraction below is unsigned
    // and has meaning only when head and tail are both there.
    ASSERT_TRUE(body.starts_with(head));
    ASSERT_TRUE(body.ends_with(tail));
    const std::string jpeg = body.substr(head.size(), body.size() - head.size() - tail.size());
    // The file part must equal a fresh encoding at the same 0.8, which shows that the quality
    // argument reaches the encoder and the bytes travel unchanged.
    EXPECT_EQ(jpeg, *image->jpegData(0.8));
}

TEST_F(ImageLoading, UploadWithoutAPlaceOrPixelsSendsNothing) {
    auto image = XQImage::fromCGImage(ImageServer::picture());
    struct Case {
        const char* what;
        std::optional<std::string> server;
        std::optional<std::string> to;
        bool blank;
        bool result;
        const char* target; // the request it makes, or nothing
    };
    const std::string origin = server.url("");
    // An explicit URL is used as it is, while a missing one falls back to the configured origin
    // plus a fixed path. The failing server is the one case where a request goes out and the
    // result is still false.
    const std::vector<Case> cases = {
        {"no URL and no configured server", std::nullopt, std::nullopt, false, false, nullptr},
        {"no URL: the configured endpoint", origin, std::nullopt, false, true, "/ledra/filePost.php"},
        {"an image without pixels", origin, std::nullopt, true, false, nullptr},
        {"a server that fails", std::nullopt, server.url("/fail"), false, false, "/fail"},
        {"a URL the door refuses", std::nullopt, std::string("ftp://127.0.0.1/x"), false, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The server's list of requests grows over the whole loop, so each case compares with its
        // length at the start.
        const std::size_t before = server.seen().size();
        // The setting is static and outlasts a case, so each case sets it anew; an empty optional
        // clears what the one before left.
        XQImageLoading::setUploadServer(c.server);
        Upload upload;
        XQImageLoading::uploadAsJpeg(c.blank ? XQImage::withSize(xq::CGSize(10, 10)) : image, c.to, "photo",
                                     0.8, upload.done());
        ASSERT_TRUE(waitFor([&] { return upload.calls > 0; }));
        // Gives a late second callback or a stray request time to show up before the counts are
        // checked.
        xq::Queue::waitForIdle(10000);
        EXPECT_EQ(upload.calls, 1);
        EXPECT_EQ(upload.result, c.result);
        const auto seen = server.seen();
        if (c.target) {
            ASSERT_EQ(seen.size(), before + 1);
            EXPECT_EQ(seen.back().target, c.target);
            EXPECT_NE(seen.back().body.find("filename=\"photo.jpg\""), std::string::npos);
        } else {
            EXPECT_EQ(seen.size(), before);
        }
    }
}

TEST(ImageUploadServer, OnlyHttpsOriginsOrThisMachineOverHttp) {
    struct Case {
        const char* origin;
        std::optional<std::string> endpoint;
    };
    // Accepted origins get the fixed path appended, and a trailing slash is not doubled: the 8443
    // case ends in one slash before "ledra". Plain http passes for the loopback address but not
    // for another host, and a path or user name in the origin is refused.
    const Case cases[] = {
        {"https://files.example.com", "https://files.example.com/ledra/filePost.php"},
        {"https://files.example.com:8443/", "https://files.example.com:8443/ledra/filePost.php"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/ledra/filePost.php"},
        {"http://files.example.com", std::nullopt},
        {"https://files.example.com/other", std::nullopt},
        {"https://user:pw@files.example.com", std::nullopt},
        {"ftp://files.example.com", std::nullopt},
        {"files.example.com", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin);
        EXPECT_EQ(XQImageLoading::setUploadServer(std::string(c.origin)), c.endpoint.has_value());
        EXPECT_EQ(XQImageLoading::uploadEndpoint(), c.endpoint);
    }
}
