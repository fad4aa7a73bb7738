/*
 * Checks downloads and uploads against an HTTP server inside the test process, together with the
 * digest, folder and locked container helpers. The Downloads fixture pairs that server with a
 * temporary folder for the disk cache, and counts the requests in server.seen() to tell an answer
 * from disk from one fetched again. The route for /big is added before the server starts, while
 * the upload test adds its own to the running server. The digest, folder and container tests need
 * neither the server nor the folder.
 */
#include "LocalHttpServer.h"
#include "XQCache.h"
#include "XQFolders.h"
#include "XQId.h"
#include "XQNet.h"
#include "XQResourceDownloader.h"
#include "XQThreadSafeDictionary.h"

#include <QTemporaryDir>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using xq::XQResourceDownloader;

TEST(Md5, HexDigestsOfKnownTexts) {
    // The explicit length of 3 keeps the NUL in the last text; built from the bare literal, the
    // string would end after "a".
    const std::pair<std::string, std::string> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"/img/a b.png", xq::XQId::md5("/img/a b.png")},
        {std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b"},
    };
    for (const auto& [text, digest] : cases)
        EXPECT_EQ(xq::XQId::md5(text), digest);
    EXPECT_NE(xq::XQId::md5("/a"), xq::XQId::md5("/b"));
}

TEST(Folders, PlainFileNamesAndTheCachesFolder) {
    // A name with a NUL in it must be refused, because a C file call would stop at the NUL and
    // open "a" instead.
    const std::pair<std::string, bool> names[] = {
        {"photo.jpg", true}, {".hidden", true}, {"a b", true},  {"", false},
        {".", false},        {"..", false},     {"a/b", false}, {std::string("a\0b", 3), false},
    };
    for (const auto& [name, plain] : names)
        EXPECT_EQ(xq::isPlainFileName(name), plain) << name;

    // The value is copied before setenv runs, as changing the variable can invalidate the pointer
    // getenv returned. An unset variable is told from an empty one by the pointer, so the end of
    // the test restores either state.
    const char* saved = std::getenv("XDG_CACHE_HOME");
    const std::string previous = saved ? saved : "";
    ::setenv("XDG_CACHE_HOME", "/var/tmp/caches", 1);
    EXPECT_EQ(xq::cacheFolder(), fs::path("/var/tmp/caches"));
    ::setenv("XDG_CACHE_HOME", "relative/caches", 1); // not absolute: ignored
    EXPECT_EQ(xq::cacheFolder(), xq::homeFolder() / ".cache");
    if (saved)
        ::setenv("XDG_CACHE_HOME", previous.c_str(), 1);
    else
        ::unsetenv("XDG_CACHE_HOME");
}

TEST(LockedContainers, ValuesSetAreFoundFromOtherThreads) {
    xq::XQCache<int> cache;
    xq::XQThreadSafeDictionary<std::string, int> dictionary;
    std::vector<std::thread> threads;
    // Each thread writes keys of its own, thread 3 using 3000 to 3199, so 4 times 200 distinct
    // keys must give 800 entries. The reads use 0 to 199, the keys thread 0 is writing, so lookups
    // run alongside insertions.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                cache.setCached(std::to_string(t * 1000 + i), i);
                dictionary.set(std::to_string(t * 1000 + i), i, true);
                (void)cache.getCached(std::to_string(i));
                (void)dictionary.value(std::to_string(i));
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(cache.count(), 800u);
    EXPECT_EQ(dictionary.count(), 800u);
    // Key 3199 was set by thread 3 at i = 199, and key 2005 by thread 2 at i = 5.
    EXPECT_EQ(cache.getCached("3199"), 199);
    EXPECT_EQ(dictionary.value("2005"), 5);
    EXPECT_EQ(cache.getCached("missing"), std::nullopt);
}

class Downloads : public ::testing::Test {
protected:
    void SetUp() override {
        server.server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(2000, 'x'), "application/octet-stream");
        });
        server.start();
    }
    // The fixture does not create this subfolder, so a downloader has to cope with a cache folder
    // that is not there yet.
    fs::path folder() const { return fs::path(dir.path().toStdString()) / "downloads"; }

    QTemporaryDir dir;
    LocalHttpServer server;
};

TEST_F(Downloads, OnlyA2xxAnswerWithinTheLimitsCountsAndIsKept) {
    // The limit of 1000 bytes is what makes the 2000 bytes of /big fail, while the 5 bytes of
    // "hello" pass.
    XQResourceDownloader downloader(folder(), 1000);
    struct Case {
        std::string path;
        std::optional<std::string> bytes;
    };
    const std::vector<Case> cases = {
        {"/ok", "hello"},
        {"/missing", std::nullopt},       // 404 with a body
        {"/redirect-file", std::nullopt}, // out of http
        {"/big", std::nullopt},           // over the size limit
        {"/truncated", std::nullopt},     // the connection ends early
        {"/redirect-same-host", "hello"}, // redirects within http are followed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(downloader.download(server.url(c.path), std::nullopt, true), c.bytes);
        // A failed download must leave no file behind, or the next call with the cache allowed
        // would take it for a good answer.
        EXPECT_EQ(fs::exists(downloader.diskCachePath(server.url(c.path))), c.bytes.has_value());
    }
    // Kept on disk: a second call asks nobody.
    const auto before = server.seen().size();
    EXPECT_EQ(downloader.download(server.url("/ok"), std::nullopt, true), "hello");
    EXPECT_EQ(server.seen().size(), before);
    // With the last argument false the copy on disk is passed over, so exactly one more request
    // reaches the server.
    EXPECT_EQ(downloader.download(server.url("/ok"), std::nullopt, false), "hello");
    EXPECT_EQ(server.seen().size(), before + 1);
    EXPECT_EQ(downloader.download("file:///etc/hostname", std::nullopt, true), std::nullopt);
}

TEST_F(Downloads, ATimeOutEndsAStalledAnswerAndTheCompletionRunsOnce) {
    XQResourceDownloader downloader(folder());
    std::atomic<int> calls{0};
    // Starting from a text rather than nothing shows that the completion really delivered nullopt.
    std::optional<std::string> got = std::string("unset");
    std::mutex mutex;
    downloader.asyncDownload(server.url("/stall"), 1.0, true, [&](std::optional<std::string> bytes) {
        std::lock_guard lock(mutex);
        got = std::move(bytes);
        ++calls;
    });
    // Polls for about ten seconds at least, well above the one second time-out, and stops at the
    // first call.
    for (int i = 0; i < 1000 && calls == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(calls, 1);
    // The count rises while the completion still holds the mutex, so taking it here waits until
    // the completion is done with it.
    std::lock_guard lock(mutex);
    EXPECT_EQ(got, std::nullopt);
}

TEST_F(Downloads, UploadSendsOneFilePartAndRefusesNamesThatWouldBreakIt) {
    std::string seenType;
    httplib::MultipartFormData seenFile;
    std::size_t parts = 0;
    server.server.Post("/files", [&](const httplib::Request& req, httplib::Response& res) {
        seenType = req.get_header_value("Content-Type");
        parts = req.files.size();
        seenFile = req.get_file_value("file");
        res.set_content("ok", "text/plain");
    });
    // Four raw bytes and twelve of text make 16; the length is given so that the NUL at the third
    // byte does not cut the data short.
    const std::string data("\xFF\xD8\x00\x01 image bytes", 16);
    EXPECT_TRUE(xq::XQNet::upload(server.url("/files"), data, "photo.jpg", "application/octet-stream"));
    ASSERT_TRUE(seenType.starts_with("multipart/form-data; boundary="));
    // The server's own multipart reader finds the one part.
    EXPECT_EQ(parts, 1u);
    EXPECT_EQ(seenFile.name, "file");
    EXPECT_EQ(seenFile.filename, "photo.jpg");
    EXPECT_EQ(seenFile.content_type, "application/octet-stream");
    EXPECT_EQ(seenFile.content, data);

    // Refusals must come before anything is sent, so the request count has to stay the same over
    // the bad names, the content type with a line break and the ftp address.
    const auto before = server.seen().size();
    for (const std::string name : {"a\"b.jpg", "a\r\nX: y.jpg", "", "a\\b.jpg"})
        EXPECT_FALSE(xq::XQNet::upload(server.url("/files"), data, name, "application/octet-stream")) << name;
    EXPECT_FALSE(xq::XQNet::upload(server.url("/files"), data, "ok.jpg", "text/plain\r\nX: y"));
    EXPECT_FALSE(xq::XQNet::upload("ftp://127.0.0.1/files", data, "ok.jpg", "application/octet-stream"));
    EXPECT_EQ(server.seen().size(), before);
    // This call stands after the count is compared, because its name, type and scheme are
    // acceptable and it is not expected to be refused beforehand.
    EXPECT_FALSE(xq::XQNet::upload(server.url("/status/500"), data, "ok.jpg", "application/octet-stream"));
}
