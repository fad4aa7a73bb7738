/*
 * Checks the in-memory image cache and the cache of image files: which entries a limit keeps,
 * scaling, parallel use, file formats, lookup order, expiry and refused names. Where entry ages
 * matter, a clock moved by hand decides them, so no test has to wait for time to pass. The file
 * cache writes and deletes on a background queue, so a test has to call waitForWrites after making
 * a cache or storing an image and before it looks at the folder.
 */
#include "ImageFixtures.h"
#include "XQImageMemoryCache.h"
#include "XQImageStoredCache.h"
#include "XQQueue.h"

#include <QTemporaryDir>
#include <atomic>
#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>
#include <thread>

using xq::CGSize;
using xq::Date;
using xq::XQImage;
using xq::XQImageCache;
using xq::XQImageStoredCache;
namespace fs = std::filesystem;

namespace {

XQImage::Ptr picture(int w, int h) {
    return XQImage::fromCGImage(fixture::quadrants(w, h));
}

// A clock the test moves by hand.
struct ManualClock {
    // Shared, so that every clock function handed out reads the same number and tick() reaches a
    // cache that already holds its clock. Whole seconds let a file's time equal the clock's
    // exactly, which the expiry limits below depend on.
    std::shared_ptr<double> seconds =
        std::make_shared<double>(std::floor(Date::now().timeIntervalSince1970()));
    std::function<Date()> clock() const {
        return [s = seconds] { return Date::fromUnix(*s); };
    }
    void tick() const { *seconds += 1; }
};

// Gives the ids in the list's own order, which is insertion order until a trim sorts the list.
// That is why the case without a limit expects a, b, c although a was requested last.
std::vector<std::string> ids(const XQImageCache& cache) {
    std::vector<std::string> result;
    for (const auto& entry : cache.cachedImageList())
        result.push_back(entry.id);
    return result;
}

} // namespace

// Requests in order (each a new id or a found one) and the entries left, newest first.
TEST(MemoryImageCache, KeepsTheMostRecentlyRequestedEntries) {
    struct Case {
        const char* what;
        std::optional<int> limit;
        bool equalTimes;
        std::vector<std::string> requests;
        std::vector<std::string> left;
        int computed;
    };
    // For the requests a, b, c, a with limit 2 the times are 0, 1, 2, 3: inserting c drops a, and
    // computing a again drops b, which leaves a, c after 4 computations. For a, b, a, c the third
    // request moves a to time 2, so inserting c at 3 drops b, the entry at 1.
    const std::vector<Case> cases = {
        {"no limit: the list only grows", std::nullopt, false, {"a", "b", "c", "a"}, {"a", "b", "c"}, 3},
        {"limit 2: the oldest goes", 2, false, {"a", "b", "c"}, {"c", "b"}, 3},
        {"limit 2: a trimmed id is computed anew", 2, false, {"a", "b", "c", "a"}, {"a", "c"}, 4},
        {"limit 2: a found entry is refreshed", 2, false, {"a", "b", "a", "c"}, {"c", "a"}, 3},
        {"limit 0: nothing is kept", 0, false, {"a", "a", "b"}, {}, 3},
        {"a negative limit counts as 0", -1, false, {"a", "a"}, {}, 2},
        // Equal times keep the list order, so the entry just made is the one trimmed.
        {"limit 2, equal times", 2, true, {"a", "b", "c"}, {"a", "b"}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ManualClock clock;
        XQImageCache cache(c.limit, clock.clock());
        int computed = 0;
        for (const auto& id : c.requests) {
            auto image = cache.getImageOrCalc(id, std::nullopt, [&] {
                ++computed;
                return picture(4, 4);
            });
            EXPECT_NE(image, nullptr); // also when its entry was trimmed at once
            // The tick gives each request a time of its own; without it the sort has nothing to
            // tell the entries apart by.
            if (!c.equalTimes)
                clock.tick();
        }
        EXPECT_EQ(ids(cache), c.left);
        EXPECT_EQ(computed, c.computed);
    }
}

TEST(MemoryImageCache, RemembersAMissingImageAndScalesToTheLongestSide) {
    XQImageCache cache;
    int computed = 0;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(cache.getImageOrCalc("none", std::nullopt,
                                       [&] {
                                           ++computed;
                                           return XQImage::Ptr();
                                       }),
                  nullptr);
    // The first request leaves an entry with a null image, and the next two find it by id, so the
    // computation is not repeated.
    EXPECT_EQ(computed, 1);

    struct Case {
        CGSize from;
        double maxSize;
        CGSize to;
    };
    // The longer side sets the factor whichever it is: in 200x400 the height gives 100 / 400 =
    // 0.25 and so 50x100. 80x60 lies within the maximum and keeps its size with factor 1.
    const Case cases[] = {{CGSize(400, 200), 100, CGSize(100, 50)},
                          {CGSize(200, 400), 100, CGSize(50, 100)},
                          {CGSize(80, 60), 100, CGSize(80, 60)}};
    for (const auto& c : cases) {
        auto source = picture(int(c.from.width), int(c.from.height));
        // The id is made from the case's size, so no case finds the entry of an earlier one.
        auto image = cache.getImageOrCalc(std::to_string(c.from.width) + "x" + std::to_string(c.from.height),
                                          c.maxSize, [&] { return source; });
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->size(), c.to);
        EXPECT_NE(image, source); // rendered anew, also at its own size
    }
    // A picture that cannot be resized (no pixels) is remembered as none.
    EXPECT_EQ(cache.getImageOrCalc("blank", 50, [] { return XQImage::withSize(CGSize(100, 100)); }), nullptr);
    // This cache has no limit and so is never sorted, which makes the last entry the one just
    // inserted.
    EXPECT_EQ(cache.cachedImageList().back().image, nullptr);
}

TEST(MemoryImageCache, ConcurrentLookupsAndInsertionsKeepTheListWhole) {
    // The limit of 16 is well below the 40 ids in use, so insertions keep trimming the list while
    // other threads search it.
    XQImageCache shared(16);
    XQImageCache other; // another cache of the same process at the same time
    // All computations return this one object, so the pointer must match whichever thread's entry
    // a lookup finds.
    auto image = picture(2, 2);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                // 7 and 40 share no factor, so each thread passes through all 40 ids every 40
                // rounds, and t makes each start at a different one.
                const std::string id = std::to_string((i * 7 + t) % 40);
                if (shared.getImageOrCalc(id, std::nullopt, [&] { return image; }) != image)
                    ++wrong;
                if (other.getImageOrCalc(id, std::nullopt, [&] { return image; }) != image)
                    ++wrong;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
    // More than 16 ids were inserted, and each insertion over the limit trims back to it, so the
    // size is exact.
    EXPECT_EQ(shared.cachedImageList().size(), 16u);
    // A lower bound only: two threads that miss an id at once both insert it, and without a limit
    // the duplicates stay.
    EXPECT_GE(other.cachedImageList().size(), 40u);
}

namespace {

// Gives each test its own temporary folder and clock. TearDown waits for the queue while the
// folder member still exists, so queued tasks do not lose the folder under them.
class StoredCache : public ::testing::Test {
protected:
    fs::path root() const { return fs::path(dir.path().toStdString()); }
    XQImageStoredCache::Options options() const { return {clock.clock(), root()}; }
    // A failed ASSERT leaves only the function it stands in, so after a timeout the calling test
    // still goes on to its own checks.
    static void waitForWrites() { ASSERT_TRUE(xq::Queue::waitForIdle(20000)); }
    // No background write may outlive the test (the process ends right after it).
    void TearDown() override { waitForWrites(); }
    static std::string head(const fs::path& file, std::size_t n) {
        std::ifstream in(file, std::ios::binary);
        // Starts as zero bytes, so a short or absent file leaves zeros and the comparison fails.
        std::string bytes(n, '\0');
        in.read(bytes.data(), std::streamsize(n));
        return bytes;
    }
    // Sets the entry's own modification time (not a link's target's).
    static void age(const fs::path& entry, double seconds) {
        // Index 0 is the access time and index 1 the modification time, the one expiry is about.
        // The fraction is set to zero so that a file can lie exactly on a threshold.
        timespec times[2];
        times[0].tv_sec = times[1].tv_sec = time_t(seconds);
        times[0].tv_nsec = times[1].tv_nsec = 0;
        ASSERT_EQ(::utimensat(AT_FDCWD, entry.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }

    QTemporaryDir dir;
    ManualClock clock;
};

} // namespace

TEST_F(StoredCache, WritesOneFilePerIdInTheModesFormat) {
    struct Case {
        XQImageStoredCache::Mode mode;
        const char* file;
        std::string magic;
    };
    // JPEG data begins with FF D8 and PNG data with 89 followed by "PNG". Checking these bytes
    // proves the encoder used, which the file extension alone would not.
    const Case cases[] = {{XQImageStoredCache::Mode::heif, "pic.jpg", "\xFF\xD8"},
                          {XQImageStoredCache::Mode::png, "pic.png", "\x89PNG"}};
    for (const auto& c : cases) {
        XQImageStoredCache cache("Cache " + XQImageStoredCache::text(c.mode), 7, c.mode, std::nullopt,
                                 options());
        auto image = cache.retrieveOrCalc("pic", [] { return picture(30, 20); });
        ASSERT_NE(image, nullptr);
        // retrieveOrCalc returns with the write only queued, so the file may not exist before
        // this.
        waitForWrites();
        const fs::path file = root() / ("Cache " + XQImageStoredCache::text(c.mode)) / c.file;
        ASSERT_TRUE(fs::exists(file));
        EXPECT_EQ(head(file, c.magic.size()), c.magic);
        EXPECT_EQ(cache.imageUrl("pic"), file);
        // Goes past the image held in memory, so this shows that the written file itself can be
        // decoded.
        auto back = cache.retrieveImage("pic");
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->size(), CGSize(30, 20));
    }
    EXPECT_EQ(XQImageStoredCache::modeFromText("png"), XQImageStoredCache::Mode::png);
    EXPECT_EQ(XQImageStoredCache::modeFromText("heif"), XQImageStoredCache::Mode::heif);
    // The texts are mode names compared exactly: the extension that heif mode writes is not one,
    // and neither is an upper-case form.
    EXPECT_EQ(XQImageStoredCache::modeFromText("jpg"), std::nullopt);
    EXPECT_EQ(XQImageStoredCache::modeFromText("PNG"), std::nullopt);
}

TEST_F(StoredCache, DefaultsAreTheNamedHeifCacheOfSevenDays) {
    XQImageStoredCache cache;
    // Callers that pass no arguments depend on these values, and the name is also the folder's, so
    // a changed default would leave the older files behind in another folder.
    EXPECT_EQ(cache.name(), "XQ Image Cache");
    EXPECT_EQ(cache.removeItemsAfterDays(), 7);
    EXPECT_EQ(cache.mode(), XQImageStoredCache::Mode::heif);
    EXPECT_EQ(cache.resizeMinSideToMax(), std::nullopt);
}

TEST_F(StoredCache, MemoryFirstThenTheFileThenTheComputation) {
    XQImageStoredCache cache("Mixed", 7, XQImageStoredCache::Mode::png, std::nullopt, options());
    int computed = 0;
    auto calc = [&] {
        ++computed;
        return picture(12, 8);
    };
    auto first = cache.retrieveOrCalc("new", calc);
    auto second = cache.retrieveOrCalc("new", calc);
    EXPECT_EQ(first, second); // the same object, from memory
    EXPECT_EQ(computed, 1);
    // Without the wait the second cache object could look before the file is there and run the
    // computation.
    waitForWrites();

    // A new cache object of the same folder finds the file, each time anew, never computing.
    XQImageStoredCache reopened("Mixed", 7, XQImageStoredCache::Mode::png, std::nullopt, options());
    auto fromFile = reopened.retrieveOrCalc("new", calc);
    auto fromFileAgain = reopened.retrieveOrCalc("new", calc);
    ASSERT_NE(fromFile, nullptr);
    // A file hit is not put into memory, so the two requests decode the file separately and give
    // different objects.
    EXPECT_NE(fromFile, fromFileAgain);
    EXPECT_EQ(fromFile->size(), CGSize(12, 8));
    EXPECT_EQ(computed, 1);

    // A computation that gives nothing leaves no file and is asked again next time.
    EXPECT_EQ(cache.retrieveOrCalc("nothing",
                                   [&] {
                                       ++computed;
                                       return XQImage::Ptr();
                                   }),
              nullptr);
    EXPECT_EQ(cache.retrieveOrCalc("nothing",
                                   [&] {
                                       ++computed;
                                       return XQImage::Ptr();
                                   }),
              nullptr);
    waitForWrites();
    // One run for "new" and one for each request of "nothing": unlike the in-memory cache, this
    // one does not remember a missing image.
    EXPECT_EQ(computed, 3);
    EXPECT_FALSE(fs::exists(root() / "Mixed" / "nothing.png"));

    // An unreadable file falls through to the computation.
    std::ofstream(root() / "Mixed" / "broken.png") << "no image";
    EXPECT_EQ(reopened.retrieveImage("broken"), nullptr);
    EXPECT_NE(reopened.retrieveOrCalc("broken", calc), nullptr);
    // The file exists but does not decode, which counts as a miss, so the computation runs a
    // fourth time.
    EXPECT_EQ(computed, 4);
}

TEST_F(StoredCache, BoundsTheShorterSide) {
    XQImageStoredCache cache("Bounded", 7, XQImageStoredCache::Mode::png, 200, options());
    struct Case {
        const char* id;
        CGSize from, stored;
    };
    // 1000x400 has the shorter side 400, so the factor is 200 / 400 = 0.5 and gives 500x200.
    // 300x900 is scaled by 200 / 300 to 200x600. 300x150 is already below the bound and is not
    // enlarged.
    const Case cases[] = {{"wide", CGSize(1000, 400), CGSize(500, 200)},
                          {"tall", CGSize(300, 900), CGSize(200, 600)},
                          {"small", CGSize(300, 150), CGSize(300, 150)}};
    for (const auto& c : cases)
        cache.store(picture(int(c.from.width), int(c.from.height)), c.id);
    waitForWrites();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // store does not fill the memory dictionary and retrieveImage does not read it, so the
        // size checked is the file's.
        auto stored = cache.retrieveImage(c.id);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->size(), c.stored);
    }
}

TEST_F(StoredCache, ExpiryDeletesOnlyOldRegularFilesAndFollowsNoLink) {
    const fs::path folder = root() / "Aging";
    const fs::path outside = root() / "outside.png";
    fs::create_directories(folder / "old folder");
    for (const char* name : {"eight.jpg", "six.jpg", "seven-exactly.jpg"})
        std::ofstream(folder / name) << "x";
    std::ofstream(outside) << "kept";
    fs::create_symlink(outside, folder / "link.jpg");
    const double now = *clock.seconds;
    const double day = 86400;
    // Ages are set after the contents are written, because writing a file sets its modification
    // time to the present.
    age(folder / "eight.jpg", now - 8 * day);
    age(folder / "six.jpg", now - 6 * day);
    age(folder / "seven-exactly.jpg", now - 7 * day); // not earlier than the threshold
    age(folder / "old folder", now - 30 * day);
    age(outside, now - 30 * day);
    // The link has an entry's name and is old enough to expire, as is its target, so only its
    // being a link keeps it.
    age(folder / "link.jpg", now - 30 * day);

    // The constructor starts the expiry, so the files and their ages have to be in place before
    // this line.
    XQImageStoredCache cache("Aging", 7, XQImageStoredCache::Mode::heif, std::nullopt, options());
    waitForWrites();
    EXPECT_FALSE(fs::exists(folder / "eight.jpg"));
    EXPECT_TRUE(fs::exists(folder / "six.jpg"));
    EXPECT_TRUE(fs::exists(folder / "seven-exactly.jpg"));
    EXPECT_TRUE(fs::is_directory(folder / "old folder"));
    // is_symlink looks at the link itself, while exists would follow it and report on the target.
    EXPECT_TRUE(fs::is_symlink(folder / "link.jpg"));
    EXPECT_TRUE(fs::exists(outside));
}

// Any limit deletes exactly the cache's own entries modified before that many days ago: 0 days
// is "before now", fewer days a moment still to come, and no number overflows into its opposite.
TEST_F(StoredCache, ExpiryDeletesTheEntriesOlderThanTheLimitForAnyNumberOfDays) {
    const double now = *clock.seconds;
    const double day = 86400;
    struct Entry {
        const char* file;
        double modified;
    };
    // The entries lie close to either side of the thresholds for 7, 1, 0 and -1 days. Their first
    // letters all differ, so a string of letters names the files left.
    const Entry entries[] = {{"week-and-a-day.jpg", now - 8 * day},
                             {"day-and-a-second.png", now - day - 1},
                             {"second.jpg", now - 1},
                             {"now.jpg", now},
                             {"in-an-hour.jpg", now + 3600}};
    struct Case {
        int days;
        std::string kept; // the entries left, by their first letters
    };
    // With 1 day the threshold is now - 86400, so the file at now - 86401 goes and the one at now
    // - 1 stays. With 0 days the file dated exactly now stays, as only earlier ones go. With -1
    // the threshold is now + 86400, beyond the file an hour ahead, so all go. The largest int puts
    // the threshold about 1.9e14 seconds back, before every entry, and the smallest as far ahead.
    const Case cases[] = {{7, "dsni"},
                          {1, "sni"},
                          {0, "ni"},
                          {-1, ""},
                          {-3, ""},
                          {std::numeric_limits<int>::max(), "wdsni"},
                          {std::numeric_limits<int>::min(), ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE("days " + std::to_string(c.days));
        // Each case has its own folder, so what one expiry deletes is not missing in the next.
        const std::string name = "Expiry " + std::to_string(c.days);
        const fs::path folder = root() / name;
        fs::create_directories(folder);
        for (const Entry& e : entries) {
            std::ofstream(folder / e.file) << "x";
            age(folder / e.file, e.modified);
        }
        XQImageStoredCache cache(name, c.days, XQImageStoredCache::Mode::png, std::nullopt, options());
        waitForWrites();
        std::string kept;
        // Goes through the entries in the order of the array, the order in which the expected
        // letters are written.
        for (const Entry& e : entries)
            if (fs::exists(folder / e.file))
                kept += e.file[0];
        EXPECT_EQ(kept, c.kept);
    }
}

// The cache folder may be a link to the user's own files, and a limit of no days makes every file
// old: in neither case does expiry touch a file the cache did not name, or anything behind a link.
TEST_F(StoredCache, ExpiryLeavesForeignFilesAndEverythingBehindALink) {
    struct Case {
        const char* label;
        bool linkedFolder;
        int days;
        bool entryGoes; // an old "entry.jpg" the cache could have written
    };
    const Case cases[] = {
        {"linked folder, 7 days", true, 7, false},   {"linked folder, 0 days", true, 0, false},
        {"linked folder, -3 days", true, -3, false}, {"own folder, 0 days", false, 0, true},
        {"own folder, -3 days", false, -3, true},    {"own folder, 7 days", false, 7, true}};
    // Thirty days lies before the threshold of every case here, so age never explains why a file
    // is kept.
    const double old = *clock.seconds - 30 * 86400.0;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string name = "Cache " + std::to_string(n++);
        const fs::path user = root() / ("user files " + name);
        fs::create_directories(user);
        // In the linked cases the files are put into the real folder and checked there, while the
        // cache reaches it only by a link with the cache's name.
        const fs::path folder = c.linkedFolder ? user : root() / name;
        fs::create_directories(folder);
        if (c.linkedFolder)
            fs::create_directory_symlink(user, root() / name);
        // Only "entry.jpg" has an entry's name: the first has another extension, the second none,
        // and ".jpg" has no id before it.
        for (const char* file : {"thesis.odt", "notes", ".jpg", "entry.jpg"}) {
            std::ofstream(folder / file) << "mine";
            age(folder / file, old);
        }
        XQImageStoredCache cache(name, c.days, XQImageStoredCache::Mode::heif, std::nullopt, options());
        waitForWrites();
        EXPECT_TRUE(fs::exists(folder / "thesis.odt"));
        EXPECT_TRUE(fs::exists(folder / "notes"));
        EXPECT_TRUE(fs::exists(folder / ".jpg"));
        // The file has the same name and age in all cases, so the link in place of the folder is
        // what decides.
        EXPECT_EQ(fs::exists(folder / "entry.jpg"), !c.entryGoes);
    }
}

// Ids and names that are not one plain file-name part never reach a path: a miss and a no-op.
TEST_F(StoredCache, IdsAndNamesThatAreNoPlainFileNameTouchNoFile) {
    // In heif mode the id "../victim" joined to the cache's folder would name exactly this file,
    // so a missing id check would show as a changed victim.
    const fs::path outside = root() / "victim.jpg";
    std::ofstream(outside) << "precious";
    // The NUL id needs the explicit length: made from the plain literal, the string would end at
    // the NUL and be "a", a valid id.
    const std::vector<std::string> badIds = {
        "", ".", "..", "a/b", "../victim", "/tmp/x", std::string("a\0b", 3)};
    XQImageStoredCache cache("Safe", 7, XQImageStoredCache::Mode::heif, std::nullopt, options());
    for (const auto& id : badIds) {
        SCOPED_TRACE(id);
        EXPECT_EQ(cache.imageUrl(id), std::nullopt);
        cache.store(picture(4, 4), id);
        EXPECT_EQ(cache.retrieveImage(id), nullptr);
        int computed = 0;
        for (int i = 0; i < 2; ++i)
            EXPECT_NE(cache.retrieveOrCalc(id,
                                           [&] {
                                               ++computed;
                                               return picture(4, 4);
                                           }),
                      nullptr);
        // Each of the two requests computes, because a refused id returns the computed image
        // before the dictionary or a file is touched.
        EXPECT_EQ(computed, 2); // nothing kept, not even in memory
    }
    for (const std::string name : {"", ".", "..", "x/y", "../up"}) {
        SCOPED_TRACE(name);
        // Making the object also asks for an expiry, which ends at once because such a name has no
        // folder.
        XQImageStoredCache bad(name, 7, XQImageStoredCache::Mode::heif, std::nullopt, options());
        EXPECT_EQ(bad.folder(), std::nullopt);
        EXPECT_EQ(bad.imageUrl("fine"), std::nullopt);
        bad.store(picture(4, 4), "fine");
    }
    // A write queued by mistake would have to finish first to show up in the listing below.
    waitForWrites();
    EXPECT_EQ(fixture::readFile(outside), "precious");
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root()))
        if (!entry.is_directory())
            files.push_back(fs::relative(entry.path(), root()).string());
    // The victim is the only file under the root, so none of the refused ids and names led to a
    // write there.
    EXPECT_EQ(files, (std::vector<std::string>{"victim.jpg"}));
}
