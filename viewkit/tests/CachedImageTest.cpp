/*
 * Tests the image cache and the view that shows its images, against an HTTP server running inside
 * the test process that counts requests by path. A view asks its cache for a URL, the cache
 * answers from memory, from disk or through its loader, and the test runs the event loop until the
 * view leaves Loading. Request counts then show whether a download was shared, skipped or
 * repeated, while files under the temporary folder show what was stored. Some tests swap the
 * loader for a lambda to fix the downloaded bytes or the failure. The last tests work on disk
 * paths and pruning directly, without a view.
 */
#include "XQCachedImage.h"
#include "XQFileWriter.h"
#include "XQImageCache.h"
#include "XQQueue.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>
#include <future>
#include <gtest/gtest.h>
#include <httplib.h>
#include <map>
#include <mutex>
#include <ostream>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Used for the server's answers and for files planted on disk. A failed write is reported with
// EXPECT because ASSERT returns without a value and so works only in void functions; the caller
// then goes on with whatever bytes there are.
QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
    return bytes;
}

QImage filled(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// A real HTTP server on the loopback interface that counts what it is asked for.
class ImageServer {
public:
    // The handlers run on the server's threads after this constructor has returned, so they hold
    // their own copies of the encoded bytes.
    ImageServer() {
        const std::string png = encoded(filled(8, 6, Qt::red), "png").toStdString();
        const std::string ico = encoded(filled(32, 32, Qt::blue), "ico").toStdString();
        serve("/red.png", [png](httplib::Response& res) { res.set_content(png, "image/png"); });
        serve("/favicon.ico", [ico](httplib::Response& res) { res.set_content(ico, "image/x-icon"); });
        serve("/missing.png", [](httplib::Response& res) { res.status = 404; });
        // Answers with status 200 and a .png path but HTML as its body, so a failure here has to
        // come from reading the bytes, not from the HTTP status.
        serve("/page.png",
              [](httplib::Response& res) { res.set_content("<html>not an image</html>", "text/html"); });
        // Keeps the request open until release(), which lets a test look at views and counts while
        // a download is surely unfinished. Once the gate is open, later requests pass straight
        // through.
        serve("/held.png", [this, png](httplib::Response& res) {
            m_gate.wait();
            res.set_content(png, "image/png");
        });
        // Binding happens before the thread starts, so the port is known and url() is usable as
        // soon as the constructor returns.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // stop() before the loop runs would be lost, and join() would wait forever.
        while (!m_server.is_running())
            std::this_thread::yield();
    }
    // The gate opens first: a handler still waiting at it would keep the listening loop from
    // ending, and join() would then hang. This also covers a test that fails before its own
    // release().
    ~ImageServer() {
        release();
        m_server.stop();
        m_thread.join();
    }

    QString url(const char* path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QLatin1String(path));
    }
    // Not const, since looking up a path that was not asked for inserts it with a count of 0.
    int requests(const std::string& path) {
        std::lock_guard lock(m_mutex);
        return m_requests[path];
    }
    // May be called repeatedly, by a test and again by the destructor; a second set_value() on the
    // same promise would throw.
    void release() {
        std::call_once(m_released, [this] { m_open.set_value(); });
    }
    int port() const { return m_port; }

private:
    void serve(const std::string& path, std::function<void(httplib::Response&)> answer) {
        m_server.Get(path, [this, path, answer](const httplib::Request&, httplib::Response& res) {
            {
                // The count goes up before the answer, so a request held at the gate is already
                // counted. The lock ends with this block; held during the answer, it would block
                // requests() for as long as the gate is shut.
                std::lock_guard lock(m_mutex);
                ++m_requests[path];
            }
            answer(res);
        });
    }

    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::mutex m_mutex;
    std::map<std::string, int> m_requests;
    std::promise<void> m_open;
    // Initialised from m_open, so it has to be declared after it. It is shared because several
    // handler threads may wait on it.
    std::shared_future<void> m_gate = m_open.get_future().share();
    std::once_flag m_released;
};

class CachedImageTest : public testing::Test {
protected:
    ImageServer server;
    QTemporaryDir disk;

    // Caches made from these settings within one test use the same folder, which is how a second
    // cache stands in for the next run of the program. The temporary folder goes with the fixture,
    // so nothing carries over between tests.
    XQImageCache::Settings settings(std::chrono::seconds diskMaxAge = std::chrono::hours(1)) {
        XQImageCache::Settings s;
        s.diskDirectory = disk.path() + QStringLiteral("/images");
        s.loader = XQImageCache::networkLoader(); // the real network door
        s.diskMaxAge = diskMaxAge;
        return s;
    }

    // Runs the event loop for up to 20 seconds and returns false on a timeout. Failed counts as
    // settled too, so callers check the state afterwards.
    static bool settle(const XQCachedImage& view) {
        return QTest::qWaitFor([&] { return view.state() != XQCachedImage::State::Loading; }, 20000);
    }
};

TEST_F(CachedImageTest, LoadsOnceThenServesFromMemoryThenFromDisk) {
    const QString url = server.url("/red.png");
    {
        XQImageCache cache(settings());
        XQCachedImage first(QUrl(url), 4, nullptr, &cache);
        EXPECT_EQ(first.state(), XQCachedImage::State::Loading);
        ASSERT_TRUE(settle(first));
        ASSERT_EQ(first.state(), XQCachedImage::State::Loaded);
        EXPECT_EQ(first.image().size(), QSize(8, 6));
        EXPECT_EQ(first.image().pixelColor(3, 3), QColor(Qt::red));
        EXPECT_TRUE(QFile::exists(cache.diskPath(url)));

        // A second view of the same URL has it at once, from memory.
        XQCachedImage second(QUrl(url), 4, nullptr, &cache);
        // Checked without settle(): the image has to be there when the constructor returns.
        EXPECT_EQ(second.state(), XQCachedImage::State::Loaded);
        EXPECT_EQ(server.requests("/red.png"), 1);
    }
    // A fresh memory cache over the same folder: from disk, still no second request.
    XQImageCache nextRun(settings());
    XQCachedImage third(QUrl(url), 4, nullptr, &nextRun);
    ASSERT_TRUE(settle(third));
    EXPECT_EQ(third.state(), XQCachedImage::State::Loaded);
    EXPECT_EQ(server.requests("/red.png"), 1);
}

// The second view is made while the first one's request is held at the server, so a count of 1
// means it joined that download instead of finding a finished image.
TEST_F(CachedImageTest, ViewsAskingAtTheSameTimeShareOneDownload) {
    XQImageCache cache(settings());
    const QUrl url(server.url("/held.png"));
    XQCachedImage first(url, 0, nullptr, &cache);
    XQCachedImage second(url, 0, nullptr, &cache);
    // Still waiting on the server: the views were made without waiting for it.
    EXPECT_EQ(first.state(), XQCachedImage::State::Loading);
    server.release();
    ASSERT_TRUE(settle(first));
    ASSERT_TRUE(settle(second));
    EXPECT_EQ(second.state(), XQCachedImage::State::Loaded);
    EXPECT_EQ(server.requests("/held.png"), 1);
}

TEST_F(CachedImageTest, AViewGoneBeforeItsImageArrivesIsLeftAlone) {
    XQImageCache cache(settings());
    auto view = std::make_unique<XQCachedImage>(QUrl(server.url("/held.png")), 0, nullptr, &cache);
    view.reset();
    server.release();
    // The order matters: the background work has to finish before the events it posted to this
    // thread can be handled. The later view is expected to be Loaded without settling, so both
    // steps must be done before it is made.
    xq::Queue::waitForIdle();
    QCoreApplication::processEvents();
    XQCachedImage later(QUrl(server.url("/held.png")), 0, nullptr, &cache);
    EXPECT_EQ(later.state(), XQCachedImage::State::Loaded) << "the finished download is kept";
}

// A list of many thumbnails takes only a few threads of the shared queue at a time, and rows
// that are gone before their turn cost no download.
TEST_F(CachedImageTest, ImagesWaitForAFreeSlotAndSkipGoneViews) {
    auto s = settings();
    // With one slot, the held download occupies it and the two other views queue behind it, which
    // gives 1 loading and 2 pending. The numbers stay put until release().
    s.maxConcurrentLoads = 1;
    XQImageCache cache(s);
    XQCachedImage held(QUrl(server.url("/held.png")), 0, nullptr, &cache);
    auto gone = std::make_unique<XQCachedImage>(QUrl(server.url("/favicon.ico")), 0, nullptr, &cache);
    XQCachedImage waiting(QUrl(server.url("/red.png")), 0, nullptr, &cache);
    EXPECT_EQ(cache.loadingCount(), 1);
    EXPECT_EQ(cache.pendingCount(), 2);
    gone.reset();

    server.release();
    ASSERT_TRUE(settle(held));
    ASSERT_TRUE(settle(waiting));
    EXPECT_EQ(waiting.state(), XQCachedImage::State::Loaded);
    EXPECT_EQ(server.requests("/favicon.ico"), 0);
    EXPECT_EQ(cache.loadingCount(), 0);
}

TEST_F(CachedImageTest, FaviconsInIcoFormatLoad) {
    // Reading and writing ICO depends on a Qt image plugin; without it the test stops here with a
    // clear cause instead of a Failed view.
    ASSERT_TRUE(QImageWriter::supportedImageFormats().contains("ico"));
    XQImageCache cache(settings());
    XQCachedImage icon(QUrl(server.url("/favicon.ico")), 8, nullptr, &cache);
    ASSERT_TRUE(settle(icon));
    ASSERT_EQ(icon.state(), XQCachedImage::State::Loaded);
    EXPECT_EQ(icon.image().size(), QSize(32, 32));
}

// The cache reads only raster formats, chosen by the bytes: an SVG from a shop that names a
// local file in <image> gives no image (Qt's SVG reader would show that file's pixels).
TEST_F(CachedImageTest, AnSvgNamingALocalFileGivesNoImage) {
    QTemporaryDir files;
    // The file is real and decodable, so a reader that followed the reference would produce a
    // green image and the null check below would catch it.
    const QString privateFile = files.filePath(QStringLiteral("private.png"));
    {
        QFile file(privateFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(encoded(filled(8, 8, Qt::green), "png"));
    }
    const QByteArray svg =
        QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" "
                       "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"8\" height=\"8\">"
                       "<image width=\"8\" height=\"8\" xlink:href=\"file://%1\"/></svg>")
            .arg(privateFile)
            .toUtf8();
    XQImageCache::Settings s = settings();
    // Hands over the SVG bytes without a network request, for a URL ending in .png, so neither the
    // name nor a content type gives the format away.
    s.loader = [svg](const QString&, XQImageCache::LoaderDone done) { done(svg); };
    XQImageCache cache(s);
    // A null image is the expected result, so the image alone could not tell an answer from no
    // answer yet.
    bool delivered = false;
    QImage got;
    QObject context;
    cache.request(server.url("/picture.png"), &context, [&](const QImage& image) {
        delivered = true;
        got = image;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered; }, 20000));
    EXPECT_TRUE(got.isNull());
    EXPECT_FALSE(QFile::exists(cache.diskPath(server.url("/picture.png"))));
}

struct FailingCase {
    const char* name;
    const char* path; // on the test server, or a whole URL when it has a scheme
    // Turns on the request-count checks, which use path as the key into the server's counts.
    bool reachesServer;
};

// GoogleTest finds this by argument lookup when it prints a parameter; without it, it would print
// the struct's raw bytes.
void PrintTo(const FailingCase& c, std::ostream* out) {
    *out << c.name;
}

class CachedImageFailures : public CachedImageTest, public testing::WithParamInterface<FailingCase> {};

TEST_P(CachedImageFailures, KeepThePlaceholderAndNothingOnDisk) {
    const auto& c = GetParam();
    // A path without a scheme gets the test server's address in front; one with "://" is used as
    // it stands.
    const QString url = QString::fromLatin1(c.path).contains(QLatin1String("://"))
                            ? QString::fromLatin1(c.path)
                            : server.url(c.path);
    XQImageCache cache(settings());
    XQCachedImage view{QUrl(url), 4, nullptr, &cache};
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(view.state(), XQCachedImage::State::Failed);
    EXPECT_TRUE(view.image().isNull());
    EXPECT_FALSE(QFile::exists(cache.diskPath(url)));
    if (c.reachesServer) {
        EXPECT_EQ(server.requests(c.path), 1);
        // Asked again at once (a list rebuilding its rows): no new request.
        XQCachedImage again{QUrl(url), 4, nullptr, &cache};
        ASSERT_TRUE(settle(again));
        EXPECT_EQ(again.state(), XQCachedImage::State::Failed);
        EXPECT_EQ(server.requests(c.path), 1);
    }
}

// The last argument makes the case's name part of the test's name, so names must be unique and
// made of letters, digits or underscores. NoServer relies on nothing listening on port 1.
INSTANTIATE_TEST_SUITE_P(Urls, CachedImageFailures,
                         testing::Values(FailingCase{"NotFound", "/missing.png", true},
                                         FailingCase{"NotAnImage", "/page.png", true},
                                         FailingCase{"NoServer", "http://127.0.0.1:1/red.png", false},
                                         FailingCase{"FileScheme", "file:///etc/passwd", false},
                                         FailingCase{"Empty", "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The first cache fills the disk folder and is gone before the second one starts with empty
// memory. As the second loader reports failure with nullopt, the image can come only from the
// expired file.
TEST_F(CachedImageTest, AnOldDiskCopyBeatsAFailedDownload) {
    const QString url = server.url("/red.png");
    {
        XQImageCache cache(settings());
        XQCachedImage view(QUrl(url), 0, nullptr, &cache);
        ASSERT_TRUE(settle(view));
    }
    auto offline = settings(std::chrono::seconds(0)); // every disk copy counts as old
    offline.loader = [](const QString&, XQImageCache::LoaderDone done) { done(std::nullopt); };
    XQImageCache cache(offline);
    XQCachedImage view(QUrl(url), 0, nullptr, &cache);
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(view.state(), XQCachedImage::State::Loaded);
}

// A cache entry whose write fails (a full disk): the old entry stays whole, nothing is left
// beside it, and the view shows the downloaded image all the same.
TEST_F(CachedImageTest, AFailedWriteOfAnEntryKeepsTheOldOne) {
    const auto pngOf = [](Qt::GlobalColor color) {
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(color);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    };
    // Different colours tell the two apart: the view has to turn blue while the file keeps the red
    // bytes.
    const QByteArray oldBytes = pngOf(Qt::red), newBytes = pngOf(Qt::blue);
    auto s = settings(std::chrono::seconds(0)); // the old entry counts as expired: it is fetched anew
    s.loader = [newBytes](const QString&, XQImageCache::LoaderDone done) { done(newBytes); };
    XQImageCache cache(s);
    const QString url = QStringLiteral("http://127.0.0.1:1/entry.png");
    // The entry is planted before the cache has stored anything, so its folder has to be made
    // here.
    ASSERT_TRUE(QDir().mkpath(s.diskDirectory));
    {
        QFile old(cache.diskPath(url));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(oldBytes);
    }
    // Makes writes fail the way a full disk does, with -1 and ENOSPC; the second hook is left
    // empty.
    xq::setFileWriteFaultsForTesting({[](int, const void*, size_t) -> ssize_t {
                                          errno = ENOSPC;
                                          return -1;
                                      },
                                      {}});
    XQCachedImage view(QUrl(url), 0, nullptr, &cache);
    // The result is kept and the fault removed before the assertion, because a failing ASSERT
    // leaves the test at once and the fault would stay on for the tests after it.
    const bool settled = settle(view);
    xq::setFileWriteFaultsForTesting({});
    ASSERT_TRUE(settled);
    EXPECT_EQ(view.state(), XQCachedImage::State::Loaded);
    EXPECT_EQ(view.image().pixelColor(1, 1), QColor(Qt::blue));
    QFile entry(cache.diskPath(url));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_EQ(entry.readAll(), oldBytes);
    // Hidden files are listed too, so a temporary file left under a dotted name would make the
    // count 2.
    EXPECT_EQ(QDir(s.diskDirectory).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
              1);
}

TEST_F(CachedImageTest, DrawsTheImageInsideRoundedCorners) {
    XQImageCache cache(settings());
    XQCachedImage view(QUrl(server.url("/red.png")), 10, nullptr, &cache);
    view.resize(40, 40);
    ASSERT_TRUE(settle(view));
    const QImage shot = view.grab().toImage();
    // With a corner radius of 10, the arc's centre is at (10, 10). The middle of pixel (0, 0) lies
    // about 13.4 away from it, outside the arc, while (20, 20) is well inside the view.
    EXPECT_EQ(shot.pixelColor(20, 20), QColor(Qt::red));
    EXPECT_NE(shot.pixelColor(0, 0), QColor(Qt::red)) << "the corner is cut";

    XQCachedImage failed(QUrl(server.url("/missing.png")), 10, nullptr, &cache);
    failed.resize(40, 40);
    ASSERT_TRUE(settle(failed));
    EXPECT_NE(failed.grab().toImage().pixelColor(20, 20), QColor(Qt::red));
}

namespace {

// Sets the modification time back by that many days, which needs the file to be open. A failing
// ASSERT here leaves only this helper; the calling test is marked failed but goes on.
void writeAged(const QString& path, int daysOld) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.write("x");
    ASSERT_TRUE(file.flush()); // a later flush would stamp the file anew
    ASSERT_TRUE(
        file.setFileTime(QDateTime::currentDateTime().addDays(-daysOld), QFileDevice::FileModificationTime));
}

} // namespace

TEST(ImageCacheDisk, PruningRemovesOnlyOldFiles) {
    QTemporaryDir folder;
    // The name is 64 characters long, the length of the hash that names a cache entry, so age is
    // what separates the two files.
    const QString oldFile = folder.filePath(QString(64, QLatin1Char('a')));
    const QString newFile = folder.filePath(QString(64, QLatin1Char('b')));
    writeAged(oldFile, 40);
    writeAged(newFile, 0);

    // The limit is 24 * 30 = 720 hours, or 30 days: the file of 40 days goes and the one written
    // today stays.
    XQImageCache::pruneDisk(folder.path(), std::chrono::hours(24 * 30));
    EXPECT_FALSE(QFile::exists(oldFile));
    EXPECT_TRUE(QFile::exists(newFile));
}

// The disk folder may be a link to the user's own files, and an age of zero makes every file
// old: pruning removes only the cache's own entries, never through a link.
TEST(ImageCacheDisk, PruningLeavesForeignFilesBehindALinkAndWithoutAnAge) {
    struct Case {
        const char* label;
        bool linkedFolder;
        std::chrono::seconds olderThan;
        bool entryGoes;
    };
    // Only the last case may remove the entry. The others differ from it in one thing, the link or
    // the age, so a wrong removal points to that condition.
    const Case cases[] = {{"linked folder", true, std::chrono::hours(24), false},
                          {"zero age", false, std::chrono::seconds(0), false},
                          {"negative age", false, std::chrono::seconds(-5), false},
                          {"own folder", false, std::chrono::hours(24), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QTemporaryDir root;
        const QString user = root.filePath(QStringLiteral("user"));
        ASSERT_TRUE(QDir().mkpath(user));
        // In both arrangements the files lie in the user folder; with a link, pruning is given the
        // link's path and the checks look at the real one.
        const QString cacheFolder = c.linkedFolder ? root.filePath(QStringLiteral("cache")) : user;
        if (c.linkedFolder) {
            ASSERT_TRUE(QFile::link(user, cacheFolder));
        }
        const QString entry = user + QLatin1Char('/') + QString(64, QLatin1Char('c'));
        // These are as old as the entry, so age spares none of them. The last has the entry's
        // length but capital letters, which tests that length alone does not make a file the
        // cache's own; it needs a file system that tells case apart.
        const QStringList foreign = {user + QStringLiteral("/thesis.odt"),
                                     user + QStringLiteral("/photo.jpg"),
                                     user + QLatin1Char('/') + QString(64, QLatin1Char('C'))};
        for (const QString& file : foreign)
            writeAged(file, 40);
        writeAged(entry, 40);

        XQImageCache::pruneDisk(cacheFolder, c.olderThan);
        for (const QString& file : foreign)
            EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
        EXPECT_EQ(QFile::exists(entry), !c.entryGoes);
    }
}

TEST(ImageCacheDisk, TheSharedCacheLivesUnderTheUsersCacheFolder) {
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    // Qt takes the user's cache folder from this variable on Linux, so the expected path does not
    // depend on who runs the test.
    qputenv("XDG_CACHE_HOME", "/tmp/xq-cache-test");
    EXPECT_EQ(XQImageCache::defaultDiskDirectory(), QStringLiteral("/tmp/xq-cache-test/XQWooTest/images"));
    qputenv("XDG_CACHE_HOME", saved);
    XQImageCache::Settings settings;
    settings.diskDirectory = QStringLiteral("/d");
    XQImageCache cache(settings);
    const QString a = cache.diskPath(QStringLiteral("https://shop.example/a.png?x=../../etc"));
    EXPECT_TRUE(a.startsWith(QStringLiteral("/d/")));
    // "/d/" is 3 characters and the hash 64, 67 in all, which leaves no room for the "../" parts
    // of the URL.
    EXPECT_EQ(a.size(), 3 + 64) << "a hash names the file, whatever the URL holds";
    EXPECT_NE(a, cache.diskPath(QStringLiteral("https://shop.example/b.png")));
}

} // namespace
