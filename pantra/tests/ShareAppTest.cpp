/*
 * Exercises a folder-backed item store against real files: ingesting a source copies it into the
 * store's folder and yields an id, and looking that id up yields the copy's path. The fixture
 * gives each test its own temporary root, with the store two levels below it, so sources and
 * decoys can sit outside the store's folder. Both operations report failure as an empty result, so
 * the tests check for a value before they dereference it.
 */
#include "XQShareApp.h"

#include <QTemporaryDir>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class ShareApp : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, so store_ is never used while null.
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.path().toStdString();
        store_ = std::make_unique<xq::XQShareAppFolderStore>(root_ / "store" / "items");
    }
    static void writeFile(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        // The temporary stream closes at the end of this statement, so the text is written out
        // before the caller goes on.
        std::ofstream(p, std::ios::binary) << text;
    }
    static std::string readFile(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        // The empty braces are the end-of-stream iterator. A file that cannot be opened reads as
        // an empty string.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Declared before store_, so it is destroyed after it: the folder outlives the store that uses
    // it.
    QTemporaryDir dir_;
    fs::path root_;
    std::unique_ptr<xq::XQShareAppFolderStore> store_;
};

} // namespace

TEST_F(ShareApp, IngestCopiesUnderANewIdThatFindsTheCopy) {
    const fs::path source = root_ / "in" / "Photo One.PNG";
    writeFile(source, "pixels");
    std::vector<double> heard;
    auto first = store_->ingestAndGetId(source, false, [&](double f) { heard.push_back(f); });
    auto second = store_->ingestAndGetId(source);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(first->ends_with(".png")) << *first; // readers that go by the name see the format
    EXPECT_TRUE(xq::XQShareAppFolderStore::isValidId(*first));
    EXPECT_EQ(heard, std::vector<double>{1.0});

    auto found = store_->url(*first);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->parent_path(), store_->folder());
    EXPECT_EQ(readFile(*found), "pixels");

    // A copy, not a link: the source may change or go away.
    writeFile(source, "changed");
    fs::remove(source);
    EXPECT_EQ(readFile(*store_->url(*first)), "pixels");
    EXPECT_EQ(store_->url(*first, true), found);

    // Only the two items are in the folder: no partial copy left behind.
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(store_->folder()))
        ++count;
    EXPECT_EQ(count, 2u);

    // A second store on the same folder (the next run) finds them too.
    xq::XQShareAppFolderStore again(store_->folder());
    EXPECT_TRUE(again.url(*second));
}

TEST_F(ShareApp, UnreadableSourcesGiveNoId) {
    EXPECT_FALSE(store_->ingestAndGetId(root_ / "missing.png"));
    fs::create_directories(root_ / "a-folder.png");
    // An image extension is not enough: the source here exists but is a directory.
    EXPECT_FALSE(store_->ingestAndGetId(root_ / "a-folder.png"));
    writeFile(root_ / "no-extension", "x");
    auto id = store_->ingestAndGetId(root_ / "no-extension");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->find('.'), std::string::npos);
    writeFile(root_ / "odd.p$g", "x");
    id = store_->ingestAndGetId(root_ / "odd.p$g");
    ASSERT_TRUE(id);
    EXPECT_TRUE(xq::XQShareAppFolderStore::isValidId(*id)) << *id;
}

TEST_F(ShareApp, ANamedPipeGivesNoIdWithoutWaitingForAWriter) {
    const fs::path fifo = root_ / "drop.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The async policy forces a separate thread; a deferred call would only run inside get(),
    // making the timed wait below pointless.
    auto ingest = std::async(std::launch::async, [&] { return store_->ingestAndGetId(fifo); });
    // A reader stuck on the pipe is set free by a writer that opens and closes it, so the test
    // fails instead of hanging; a sound reader has long returned.
    if (ingest.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the ingest waited for a writer";
        ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
    }
    EXPECT_FALSE(ingest.get());
    // An absent folder passes as well as an empty one; testing existence first keeps is_empty from
    // throwing on a missing path.
    EXPECT_FALSE(fs::exists(store_->folder()) && !fs::is_empty(store_->folder()));
}

TEST_F(ShareApp, IdsThatAreNotPlainNamesFindNothing) {
    writeFile(root_ / "store" / "secret.txt", "outside the folder");
    // This also creates the store's folder, which create_symlink below needs.
    writeFile(store_->folder() / ".hidden", "x");
    fs::create_directories(store_->folder() / "sub");
    writeFile(store_->folder() / "sub" / "inner", "x");
    fs::create_symlink(root_ / "store" / "secret.txt", store_->folder() / "link");
    // Most of these name something that exists, so a plain path join would find it:
    // "../secret.txt" from store/items leads to store/secret.txt.
    for (const char* id : {"", "../secret.txt", "..", ".", ".hidden", "sub/inner", "sub", "/etc/passwd",
                           "link", "never-made", "a\\b"})
        EXPECT_FALSE(store_->url(id)) << id;
}

TEST_F(ShareApp, AFolderThatCannotBeMadeGivesNoId) {
    writeFile(root_ / "blocker", "a file where the folder should be");
    // A regular file as parent makes creating the folder fail whatever the user's permissions, and
    // the source itself is readable.
    xq::XQShareAppFolderStore blocked(root_ / "blocker" / "items");
    writeFile(root_ / "in.png", "x");
    EXPECT_FALSE(blocked.ingestAndGetId(root_ / "in.png"));
}
