#include "XQFolders.h"

#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace xq;

namespace {

class ReadRegularFile : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/xq-folders-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        std::ofstream(m_folder / "ten", std::ios::binary) << "0123456789";
        std::ofstream(m_folder / "empty", std::ios::binary).flush();
        fs::create_directory(m_folder / "folder");
        ASSERT_EQ(::mkfifo((m_folder / "pipe").c_str(), 0600), 0);
        fs::create_symlink(m_folder / "ten", m_folder / "link");
    }
    void TearDown() override { fs::remove_all(m_folder); }

    fs::path m_folder;
};

TEST_F(ReadRegularFile, GivesRegularFilesWithinTheLimitAndNothingElse) {
    struct Case {
        const char* name;
        size_t maxBytes;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"ten", SIZE_MAX, "0123456789"},
        {"ten", 10, "0123456789"},
        {"ten", 9, std::nullopt},
        {"empty", 0, ""},
        {"link", SIZE_MAX, "0123456789"}, // a link to a regular file reads as that file
        {"folder", SIZE_MAX, std::nullopt},
        {"pipe", SIZE_MAX, std::nullopt}, // no writer: the open must not wait for one
        {"missing", SIZE_MAX, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " limit " + std::to_string(c.maxBytes));
        EXPECT_EQ(readRegularFile(m_folder / c.name, c.maxBytes), c.expected);
    }
}

// Without a limit of its own a read still has one: an 8 GB sparse file (a few bytes on disk) is
// refused from its size, never read into memory.
TEST_F(ReadRegularFile, HugeFilesAreRefusedWithoutALimitOfTheCallers) {
    struct Case {
        const char* name;
        off_t size;
        bool read;
    };
    const Case cases[] = {{"sparse 8 GB", off_t(8) << 30, false},
                          {"one past the cap", off_t(kMaxWholeFileBytes) + 1, false},
                          {"small", 1000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = m_folder / "sparse";
        std::ofstream(file, std::ios::binary).flush();
        ASSERT_EQ(::truncate(file.c_str(), c.size), 0);
        const auto content = readRegularFile(file);
        EXPECT_EQ(content.has_value(), c.read);
        if (content) {
            EXPECT_EQ(content->size(), size_t(c.size));
        }
    }
}

} // namespace
