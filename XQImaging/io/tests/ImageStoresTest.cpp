/*
 * Checks how images come out of the record store and the sub-file store, and how they travel by
 * notification. The store tests save a real PNG beside data that is no image, then ask for it
 * through both the returning and the callback form, which must agree. The notification tests
 * register observers by keyword and check who hears a post, in which order, with what payload and
 * on which thread.
 */
#include "ImageFixtures.h"
#include "LedraData.h"
#include "XQImageStores.h"
#include "XQNotify.h"
#include "XQQueue.h"
#include "XQSubFiles.h"

#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using xq::XQImage;
using xq::XQImageStores;
namespace fs = std::filesystem;

namespace {

// The sides differ, so the size check in the record store test would also catch width and height
// being swapped.
std::string png() {
    return fixture::pngBytes(fixture::quadrants(8, 6));
}

} // namespace

// The record store is the real one, over an SQLite file.
TEST(ImageStores, RecordStoreBlobsDecodeOrGiveNothing) {
    // Declared first and so destroyed last, after the store whose database file lies in it.
    QTemporaryDir dir;
    auto ledra =
        std::make_shared<xq::Ledra>("app", xq::Ledra::allUserId, "Ledra",
                                    xq::LedraConfig::sqlite(fs::path(dir.path().toStdString()) / "l.sqlite"));
    xq::LedraData data(ledra);
    ASSERT_TRUE(data.setData("picture", png())) << ledra->lastError();
    ASSERT_TRUE(data.setData("text", "not an image"));
    ASSERT_TRUE(data.setData("picture-later", "first"));
    ASSERT_TRUE(data.setData("picture-later", png())); // replaced

    struct Case {
        const char* id;
        bool image;
    };
    // Covers a plain blob, a replaced one, bytes that do not decode, an id that was not stored,
    // and an empty id.
    const Case cases[] = {
        {"picture", true}, {"picture-later", true}, {"text", false}, {"unknown", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto image = XQImageStores::getXQImage(data, c.id);
        EXPECT_EQ(image != nullptr, c.image);
        if (image) {
            EXPECT_EQ(image->size(), xq::CGSize(8, 6));
        }

        std::atomic<int> calls{0};
        std::atomic<bool> got{false};
        XQImageStores::getXQImage(data, c.id, [&](XQImage::Ptr i) {
            // Set before the counter, so once the loop below sees a call the value of got is
            // final.
            got = i != nullptr;
            ++calls;
        });
        // Polls for up to 1000 times 10 ms, about ten seconds, because this callback may arrive
        // later from another thread.
        for (int i = 0; i < 1000 && calls == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(got, c.image);
    }
    xq::Queue::waitForIdle(10000);
}

TEST(ImageStores, SubFilesDecodeOrGiveNothing) {
    QTemporaryDir dir;
    const fs::path root(dir.path().toStdString());
    xq::XQSubFiles files(root / "sub");
    ASSERT_TRUE(files.setData(png(), "pic"));
    ASSERT_TRUE(files.setData("text", "notes"));
    // A valid image placed just above the store's folder. If "../outside.png" were followed it
    // would decode, so a null result shows that the id cannot lead out of the folder.
    fixture::writeFile(root / "outside.png", png());

    struct Case {
        std::string id;
        bool image;
    };
    const std::vector<Case> cases = {{"pic", true}, {"notes", false},          {"missing", false},
                                     {"", false},   {"../outside.png", false}, {"..", false},
                                     {".", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(XQImageStores::fromSubFiles(files, c.id) != nullptr, c.image);
        // A plain int is enough here: the count is checked right after the call without waiting,
        // so the callback must have run before getImage returned.
        int calls = 0;
        XQImageStores::getImage(files, c.id, [&](XQImage::Ptr i) {
            EXPECT_EQ(i != nullptr, c.image);
            ++calls;
        });
        EXPECT_EQ(calls, 1);
    }
    // Writing obeys the same border as reading: the call reports failure and leaves no file beside
    // the folder.
    EXPECT_FALSE(files.setData("x", "../escape"));
    EXPECT_FALSE(fs::exists(root / "escape"));
}

TEST(ImageNotifications, ObserversHearTheirKeywordWhateverTheSender) {
    auto image = XQImage::fromCGImage(fixture::quadrants(4, 4));
    std::vector<std::string> heard;
    // Builds an observer that notes its own name and whether it got an image. The name is copied
    // into the lambda because the parameter is gone by the time a post arrives.
    auto record = [&](std::string who) {
        return [&heard, who](XQImage::Ptr i) { heard.push_back(who + (i ? ":image" : ":none")); };
    };
    int sender = 0, someoneElse = 0;
    // Registered with a sender, yet expected to hear posts from any sender or none. The two ints
    // serve just as distinct addresses.
    XQImageStores::observeImage(&sender, "photo", record("first"));
    XQImageStores::observeImage(nullptr, "photo", record("second"));
    XQImageStores::observeImage(nullptr, "other", record("other"));

    struct Case {
        const char* what;
        std::function<void()> post;
        std::vector<std::string> heard;
    };
    auto& center = xq::XQNotify::defaultCenter();
    // The keyword alone selects the observers, and they are heard in the order they registered. An
    // image is delivered only when it sits under the "XQImage" key with the right type; otherwise
    // the observers are still called, but with null.
    const std::vector<Case> cases = {
        {"an image from the observed sender",
         [&] { XQImageStores::notify("photo", &sender, image); },
         {"first:image", "second:image"}},
        {"no sender",
         [&] { XQImageStores::notify("photo", nullptr, image); },
         {"first:image", "second:image"}},
        {"another sender",
         [&] { XQImageStores::notify("photo", &someoneElse, image); },
         {"first:image", "second:image"}},
        {"another keyword", [&] { XQImageStores::notify("other", nullptr, image); }, {"other:image"}},
        {"no user info", [&] { center.post("photo", nullptr); }, {"first:none", "second:none"}},
        {"another type under the key",
         [&] {
             center.post("photo", nullptr, xq::XQNotify::UserInfo{{"XQImage", std::string("text")}});
         },
         {"first:none", "second:none"}},
        {"another key",
         [&] {
             center.post("photo", nullptr, xq::XQNotify::UserInfo{{"Image", image}});
         },
         {"first:none", "second:none"}},
        {"an unobserved keyword", [&] { XQImageStores::notify("nobody", nullptr, image); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one list, so it is emptied before each post.
        heard.clear();
        c.post();
        EXPECT_EQ(heard, c.heard);
    }
}

// Posts from a second thread, so delivery that was queued or moved to the test's own thread would
// fail. If nothing were delivered, heardOn would keep its default value, which equals no running
// thread's id.
TEST(ImageNotifications, DeliveryIsSynchronousOnThePostingThread) {
    std::thread::id heardOn;
    XQImageStores::observeImage(nullptr, "threaded",
                                [&](XQImage::Ptr) { heardOn = std::this_thread::get_id(); });
    std::thread::id postedOn;
    std::thread poster([&] {
        postedOn = std::this_thread::get_id();
        XQImageStores::notify("threaded", nullptr, XQImage::fromCGImage(fixture::quadrants(2, 2)));
        EXPECT_EQ(heardOn, postedOn); // already delivered when notify returns
    });
    // After the join both ids can be read here without a lock.
    poster.join();
    EXPECT_EQ(heardOn, postedOn);
}
