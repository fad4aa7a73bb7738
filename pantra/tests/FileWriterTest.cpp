#include "FullDisk.h"
#include "XQFileWriter.h"
#include "XQSaveable.h"

#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writePlain(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

unsigned modeOf(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Puts the system's write and fsync back whatever a test did.
class FileWriter : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    void TearDown() override { xq::setFileWriteFaultsForTesting({}); }
    fs::path folder() const { return dir_.path().toStdString(); }
    QTemporaryDir dir_;
};

} // namespace

// Each way a write can go wrong underneath: the old file stays whole, the result says why, and
// nothing is left beside it. The ways a write merely stops short or is interrupted still write
// every byte.
TEST_F(FileWriter, AFailingWriteKeepsTheOldFileAndSaysWhy) {
    const std::string old(41, 'o');
    const std::string next(5000, 'n');
    struct Case {
        const char* name;
        std::function<xq::FileWriteFaults()> faults;
        std::string failure; // empty: the write goes through
    };
    const auto failWith = [](int error) {
        return [error](int, const void*, size_t) -> ssize_t {
            errno = error;
            return -1;
        };
    };
    const Case cases[] = {
        {"a full disk at the first byte",
         [&] {
             return xq::FileWriteFaults{failWith(ENOSPC), {}};
         },
         "No space left on device."},
        {"a full disk after 4,096 bytes",
         [] {
             auto written = std::make_shared<size_t>(0);
             return xq::FileWriteFaults{[written](int fd, const void* data, size_t size) -> ssize_t {
                                            if (*written >= 4096) {
                                                errno = ENOSPC;
                                                return -1;
                                            }
                                            const ssize_t n = ::write(fd, data, std::min<size_t>(size, 4096));
                                            *written += size_t(std::max<ssize_t>(n, 0));
                                            return n;
                                        },
                                        {}};
         },
         "No space left on device."},
        {"an input/output error",
         [&] {
             return xq::FileWriteFaults{failWith(EIO), {}};
         },
         "Input/output error."},
        {"a write that takes nothing",
         [] {
             return xq::FileWriteFaults{[](int, const void*, size_t) -> ssize_t { return 0; }, {}};
         },
         "No space left on device."},
        {"a failing sync",
         [] {
             return xq::FileWriteFaults{{}, [](int) {
                                            errno = EIO;
                                            return -1;
                                        }};
         },
         "Input/output error."},
        {"writes of one byte at a time",
         [] {
             return xq::FileWriteFaults{[](int fd, const void* data, size_t) { return ::write(fd, data, 1); },
                                        {}};
         },
         ""},
        {"interrupted writes",
         [] {
             auto calls = std::make_shared<int>(0);
             return xq::FileWriteFaults{[calls](int fd, const void* data, size_t size) -> ssize_t {
                                            if (++*calls % 2 == 1) {
                                                errno = EINTR;
                                                return -1;
                                            }
                                            return ::write(fd, data, std::min<size_t>(size, 1000));
                                        },
                                        {}};
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder() / "shops.json";
        ASSERT_TRUE(xq::writeWholeFile(file, old));
        xq::setFileWriteFaultsForTesting(c.faults());
        const xq::FileWriteResult result = xq::writeWholeFile(file, next);
        xq::setFileWriteFaultsForTesting({});
        EXPECT_EQ(result.failure, c.failure);
        EXPECT_EQ(readFile(file), c.failure.empty() ? next : old);
        EXPECT_EQ(entries(folder()), std::vector<std::string>{"shops.json"});
    }
}

// Only a regular file is replaced: anything else in the name's place, a link included, is
// refused and left as it was, and so is a path the system calls would cut at a NUL byte.
TEST_F(FileWriter, RefusesWhatIsNoRegularFileAndNamesHoldingANul) {
    const fs::path target = folder() / "target.txt";
    writePlain(target, "kept");
    const fs::path link = folder() / "link.csv";
    fs::create_symlink(target, link);
    const fs::path pipe = folder() / "pipe.csv";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::create_directory(folder() / "folder.csv");
    const fs::path hidden = folder() / ".bash_aliases";
    writePlain(hidden, "alias ll='ls -l'\n");

    struct Case {
        const char* name;
        fs::path path;
        std::string failure;
    };
    const Case cases[] = {
        {"a link to a regular file", link, "The destination is not a regular file."},
        {"a named pipe", pipe, "The destination is not a regular file."},
        {"a folder", folder() / "folder.csv", "The destination is not a regular file."},
        {"a name cut at a NUL byte", fs::path(hidden.string() + std::string("\0 Deluxe.csv", 12)),
         "The file name holds a NUL character."},
        {"a folder path", folder() / "", "The file has no name."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(xq::writeWholeFile(c.path, "new").failure, c.failure);
        EXPECT_EQ(xq::fileWriteRefusal(c.path), c.failure);
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(target), "kept");
    EXPECT_EQ(readFile(hidden), "alias ll='ls -l'\n");
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_EQ(entries(folder()), (std::vector<std::string>{".bash_aliases", "folder.csv", "link.csv",
                                                           "pipe.csv", "target.txt"}));
}

TEST_F(FileWriter, ModesOfPrivateAndUserFiles) {
    const fs::path file = folder() / "a";
    writePlain(file, "old");
    ::chmod(file.c_str(), 0644);
    ASSERT_TRUE(xq::writeWholeFile(file, "private"));
    EXPECT_EQ(modeOf(file), 0600u);

    ::chmod(file.c_str(), 0640);
    ASSERT_TRUE(xq::writeWholeFile(file, "user", {.mode = xq::FileWriteMode::userFile}));
    EXPECT_EQ(modeOf(file), 0640u) << "a replaced user file keeps its mode";

    const mode_t mask = ::umask(027);
    const bool written =
        xq::writeWholeFile(folder() / "b", "new", {.mode = xq::FileWriteMode::userFile}).ok();
    ::umask(mask);
    ASSERT_TRUE(written);
    EXPECT_EQ(modeOf(folder() / "b"), 0640u) << "a new user file gets the mask's mode";

    EXPECT_FALSE(xq::writeWholeFile(folder() / "x" / "y" / "c", "new"));
    ASSERT_TRUE(xq::writeWholeFile(folder() / "x" / "y" / "c", "new", {.makeFolders = true}));
    EXPECT_EQ(modeOf(folder() / "x"), 0700u);
    EXPECT_EQ(readFile(folder() / "x" / "y" / "c"), "new");
}

// A saved configuration whose write fails: the save says so, the old file stays, and a save
// handed to the writer thread calls its failure callback.
TEST_F(FileWriter, AFailedSaveOfAConfigurationKeepsTheOldOne) {
    setenv("XDG_CONFIG_HOME", (folder() / "config").c_str(), 1);
    const xq::SaveableKey key{"XQWooTest", "default", "default"};
    ASSERT_TRUE(xq::saveSaveable(key, nlohmann::json{{"wooList", nlohmann::json::array()}}));
    const std::string old = readFile(xq::saveablePath(key));

    xq::setFileWriteFaultsForTesting({[](int, const void*, size_t) -> ssize_t {
                                          errno = ENOSPC;
                                          return -1;
                                      },
                                      {}});
    nlohmann::ordered_json bigger = {{"wooList", nlohmann::ordered_json::array({"a", "b", "c"})}};
    const auto reported = xq::saveSaveableReporting(key, bigger);
    EXPECT_EQ(reported.failure, "No space left on device.");
    EXPECT_FALSE(xq::saveSaveable(key, bigger));
    std::atomic<bool> failed{false};
    xq::saveSaveableLater(key, bigger, [&] { failed = true; });
    ASSERT_TRUE(xq::waitForSaves(std::chrono::seconds(30)));
    EXPECT_TRUE(failed);
    xq::setFileWriteFaultsForTesting({});
    EXPECT_EQ(readFile(xq::saveablePath(key)), old);
    EXPECT_EQ(xq::loadSaveable(key), nlohmann::json({{"wooList", nlohmann::json::array()}}));
    unsetenv("XDG_CONFIG_HOME");
}

// On a real full file system: every write fails with the system's reason, and the files written
// before stay whole.
TEST(FileWriterOnAFullDisk, KeepsEveryOldFileWhole) {
    const fs::path disk = xq::test::onAFullDisk();
    if (disk.empty())
        return;
    setenv("XDG_CONFIG_HOME", (disk / "config").c_str(), 1);
    const xq::SaveableKey key{"XQWooTest", "default", "default"};
    ASSERT_TRUE(xq::saveSaveable(key, nlohmann::json{{"wooList", nlohmann::json::array()}}));
    const std::string savedBefore = readFile(xq::saveablePath(key));
    const fs::path plain = disk / "plain.bin";
    const std::string old(41, 'o');
    ASSERT_TRUE(xq::writeWholeFile(plain, old));
    ASSERT_TRUE(xq::test::fillFileSystem(disk));

    const auto written = xq::writeWholeFile(plain, std::string(5000, 'n'));
    EXPECT_EQ(written.failure, "No space left on device.");
    EXPECT_EQ(readFile(plain), old);
    nlohmann::json bigger = {{"wooList", nlohmann::json::array({std::string(3000, 'x')})}};
    EXPECT_FALSE(xq::saveSaveable(key, bigger));
    EXPECT_EQ(readFile(xq::saveablePath(key)), savedBefore);
    std::atomic<bool> failed{false};
    xq::saveSaveableLater(key, nlohmann::ordered_json(bigger), [&] { failed = true; });
    ASSERT_TRUE(xq::waitForSaves(std::chrono::seconds(30)));
    EXPECT_TRUE(failed);
    EXPECT_EQ(readFile(xq::saveablePath(key)), savedBefore);
    EXPECT_EQ(entries(disk), (std::vector<std::string>{"config", "filler", "plain.bin"}));
    EXPECT_EQ(entries(xq::saveablePath(key).parent_path()), std::vector<std::string>{"default.json"});
}
