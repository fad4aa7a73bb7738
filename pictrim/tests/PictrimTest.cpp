#include "Fixtures.h"
#include "ImageSource.h"
#include "Resampler.h"
#include "Resize.h"
#include "ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using fixture::Picture;

const std::string kLoadError = "Error: Could not load the image at ";
const std::string kContextError = "Error: Could not create CGContext for resizing.";
const std::string kUsage = "Usage: pictrim <sourcePath> <destinationPath> <maxDimension>";
const std::string kNotANumber = "Error: maxDimension must be a number.";

struct ToolRun {
    std::string out;
    std::string err;
    int status = -1;
};

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class PictrimTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device seed;
        m_dir = fs::temp_directory_path() /
                ("pictrim-test-" + std::to_string(getpid()) + "-" + std::to_string(seed()));
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path path(const std::string& name) const { return m_dir / name; }

    // Runs the built tool in the test's folder, its two output streams caught in files. Every run
    // of the tool must leave standard error empty, so that is checked here once for all.
    ToolRun run(const std::vector<std::string>& args) {
        const fs::path out = path("stdout.txt"), err = path("stderr.txt");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, m_dir.c_str());
        std::vector<std::string> argv{PICTRIM_EXECUTABLE};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> pointers;
        for (auto& a : argv)
            pointers.push_back(a.data());
        pointers.push_back(nullptr);
        pid_t pid = 0;
        ToolRun result;
        if (posix_spawn(&pid, PICTRIM_EXECUTABLE, &actions, nullptr, pointers.data(), environ) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        result.out = slurp(out);
        result.err = slurp(err);
        EXPECT_EQ(result.err, "") << "standard error must stay empty";
        return result;
    }

    // Resizes `source` to out.png and reads the result back.
    std::optional<fixture::PngFile> resize(const fs::path& source, const std::string& maxDimension) {
        const ToolRun r = run({source.string(), path("out.png").string(), maxDimension});
        EXPECT_EQ(r.out, "DONE\n");
        EXPECT_EQ(r.status, 0);
        fixture::PngFile png;
        if (!fixture::readPng(path("out.png"), png))
            return std::nullopt;
        return png;
    }

    fs::path m_dir;
};

// --- command line ------------------------------------------------------------------------------

struct ArgumentCase {
    std::vector<std::string> args;
    std::string line;
};

TEST_F(PictrimTest, RejectsBadCommandLinesWithStatusOne) {
    const std::vector<ArgumentCase> cases = {
        {{}, kUsage},
        {{"a.png", "b.png"}, kUsage},
        {{"a.png", "b.png", "100", "extra"}, kUsage},
        {{"a.png", "b.png", "512.5"}, kNotANumber},
        {{"a.png", "b.png", " 512"}, kNotANumber},
        {{"a.png", "b.png", "512 "}, kNotANumber},
        {{"a.png", "b.png", "512px"}, kNotANumber},
        {{"a.png", "b.png", ""}, kNotANumber},
        {{"a.png", "b.png", "+"}, kNotANumber},
        {{"a.png", "b.png", "1e3"}, kNotANumber},
        {{"a.png", "b.png", "0x10"}, kNotANumber},
        {{"a.png", "b.png", "99999999999999999999"}, kNotANumber},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.out, c.line + "\n");
        EXPECT_EQ(r.status, 1);
    }
    EXPECT_FALSE(fs::exists(path("b.png")));
}

TEST(PictrimParse, AcceptsSignedDecimalIntegersWithin64Bits) {
    long long v = 0;
    EXPECT_TRUE(pictrim::parseMaxDimension("+512", v));
    EXPECT_EQ(v, 512);
    EXPECT_TRUE(pictrim::parseMaxDimension("-5", v));
    EXPECT_EQ(v, -5);
    EXPECT_TRUE(pictrim::parseMaxDimension("9223372036854775807", v));
    EXPECT_EQ(v, 9223372036854775807LL);
    EXPECT_TRUE(pictrim::parseMaxDimension("-9223372036854775808", v));
    EXPECT_FALSE(pictrim::parseMaxDimension("9223372036854775808", v));
    EXPECT_FALSE(pictrim::parseMaxDimension("-", v));
}

// --- the size rule -----------------------------------------------------------------------------

struct SizeCase {
    std::uint32_t width, height;
    std::string maxDimension;
    std::uint32_t outWidth, outHeight; // 0 × 0: the context error
};

TEST_F(PictrimTest, FitsTheLongerSideAndTruncatesTheShorter) {
    const std::vector<SizeCase> cases = {
        {1920, 1080, "1000", 1000, 562}, // 562.5 truncated
        {1080, 1920, "1000", 562, 1000},
        {1000, 1000, "500", 500, 500}, // a square takes the portrait branch
        {640, 480, "1000", 640, 480},  // never enlarged
        {640, 480, "640", 640, 480},   // equal to the longer side: kept
        {1024, 512, "+512", 512, 256},
        {300, 1001, "1000", 299, 1000}, // 299.7 truncated
        {10000, 1, "100", 0, 0},        // height truncates to 0
        {64, 48, "0", 0, 0},
        {64, 48, "-5", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + c.maxDimension);
        const fs::path source = path("in.png");
        fixture::writePng(source, fixture::flat(c.width, c.height, {40, 90, 200}));
        fs::remove(path("out.png"));
        const ToolRun r = run({source.string(), path("out.png").string(), c.maxDimension});
        EXPECT_EQ(r.status, 0);
        if (c.outWidth == 0) {
            EXPECT_EQ(r.out, kContextError + "\n");
            EXPECT_FALSE(fs::exists(path("out.png")));
            continue;
        }
        ASSERT_EQ(r.out, "DONE\n");
        fixture::PngFile png;
        ASSERT_TRUE(fixture::readPng(path("out.png"), png));
        EXPECT_EQ(png.picture.width, c.outWidth);
        EXPECT_EQ(png.picture.height, c.outHeight);
        // A flat picture stays exactly flat: the filter's weights sum to one everywhere.
        EXPECT_EQ(png.picture.at(0, 0, 0), 40);
        EXPECT_EQ(png.picture.at(png.picture.width - 1, png.picture.height - 1, 2), 200);
    }
}

TEST(PictrimTarget, FollowsTheRuleInDoublePrecision) {
    const auto t = pictrim::targetSize(4000, 3000, 1000);
    EXPECT_EQ(t.width, 1000);
    EXPECT_EQ(t.height, 750);
    const auto kept = pictrim::targetSize(640, 480, 1e18);
    EXPECT_EQ(kept.width, 640);
    EXPECT_EQ(kept.height, 480);
}

// --- failures ----------------------------------------------------------------------------------

TEST_F(PictrimTest, ReportsUnreadableSourcesWithThePathAsTyped) {
    fixture::writeBytes(path("notes.png"), {'h', 'e', 'l', 'l', 'o', '\n'});
    fixture::writePng(path("whole.png"), fixture::photoLike(200, 150, 3));
    std::vector<std::uint8_t> cut = fixture::readBytes(path("whole.png"));
    cut.resize(cut.size() / 2);
    fixture::writeBytes(path("cut.png"), cut);
    fixture::writeJpeg(path("whole.jpg"), fixture::photoLike(200, 150, 3));
    std::vector<std::uint8_t> jpegHead = fixture::readBytes(path("whole.jpg"));
    jpegHead.resize(40);
    fixture::writeBytes(path("head.jpg"), jpegHead);
    fixture::writeBytes(path("empty.png"), {});

    for (const std::string source : {"no/such/file.png", "./notes.png", "cut.png", "head.jpg", "empty.png"}) {
        SCOPED_TRACE(source);
        const ToolRun r = run({source, "out.png", "100"});
        EXPECT_EQ(r.out, kLoadError + source + "\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(fs::exists(path("out.png")));
    }
}

// A header may claim any size; the tool must refuse the absurd ones before allocating anything.
TEST_F(PictrimTest, RefusesPicturesBeyondThePixelLimit) {
    fixture::writePng(path("small.png"), fixture::flat(1, 1, {0, 0, 0}));
    std::vector<std::uint8_t> png = fixture::readBytes(path("small.png"));
    auto patchSize = [&](std::uint32_t w, std::uint32_t h) {
        std::vector<std::uint8_t> bytes = png;
        for (int i = 0; i < 4; ++i) {
            bytes[16 + i] = std::uint8_t(w >> (24 - 8 * i));
            bytes[20 + i] = std::uint8_t(h >> (24 - 8 * i));
        }
        // IHDR's CRC must match, or the decoder rejects the file for a different reason.
        std::uint32_t crc = 0xFFFFFFFFu;
        for (int i = 12; i < 29; ++i) {
            crc ^= bytes[i];
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        crc ^= 0xFFFFFFFFu;
        for (int i = 0; i < 4; ++i)
            bytes[29 + i] = std::uint8_t(crc >> (24 - 8 * i));
        return bytes;
    };
    fixture::writeBytes(path("huge.png"), patchSize(60000, 60000)); // 3.6 gigapixels
    fixture::writeBytes(path("wide.png"), patchSize(70000, 10));    // a side past 65535
    for (const std::string name : {"huge.png", "wide.png"}) {
        const ToolRun r = run({name, "out.png", "100"});
        EXPECT_EQ(r.out, kLoadError + name + "\n");
        EXPECT_EQ(r.status, 0);
    }
}

// Damaged files end in "DONE" (a decoder may fill in what is missing, as JPEG's does) or in the
// load error; never in a crash, a hang or a word on standard error.
TEST_F(PictrimTest, SurvivesDamagedFiles) {
    const Picture picture = fixture::photoLike(120, 90, 3);
    fixture::writePng(path("a.png"), picture);
    fixture::writeJpeg(path("a.jpg"), picture);
    fixture::writeTiff(path("a.tif"), picture);
    fixture::writeWebp(path("a.webp"), picture);
    fixture::writeGif(path("a.gif"), picture);
    fixture::writeBmp(path("a.bmp"), picture);
    std::mt19937 random(11);
    for (const std::string name : {"a.png", "a.jpg", "a.tif", "a.webp", "a.gif", "a.bmp"}) {
        const std::vector<std::uint8_t> whole = fixture::readBytes(path(name));
        for (int variant = 0; variant < 6; ++variant) {
            std::vector<std::uint8_t> bytes = whole;
            if (variant < 3) {
                bytes.resize(whole.size() * std::size_t(variant + 1) / 4);
            } else {
                for (int flips = 0; flips < 8 * variant; ++flips)
                    bytes[16 + random() % (bytes.size() - 16)] = std::uint8_t(random());
            }
            fixture::writeBytes(path("damaged"), bytes);
            SCOPED_TRACE(name + " variant " + std::to_string(variant));
            const ToolRun r = run({"damaged", "out.png", "60"});
            EXPECT_EQ(r.status, 0);
            EXPECT_TRUE(r.out == "DONE\n" || r.out == kLoadError + "damaged\n") << r.out;
        }
    }
}

TEST_F(PictrimTest, ReportsDestinationFailures) {
    fixture::writePng(path("in.png"), fixture::photoLike(64, 48, 3));
    ToolRun r = run({"in.png", "missing-folder/out.png", "32"});
    EXPECT_EQ(r.out, "Error: Could not create destination for saving the image.\n");
    EXPECT_EQ(r.status, 0);
}

// Names in the test's folder other than the given ones: a temporary file left behind shows here.
std::vector<std::string> strayFiles(const fs::path& folder, const std::vector<std::string>& expected) {
    std::vector<std::string> stray;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (std::find(expected.begin(), expected.end(), name) == expected.end())
            stray.push_back(name);
    }
    return stray;
}

// A destination that exists and is not a regular file is refused before anything is opened, with
// the destination error and the status of every failure past the command line, and stays what
// it was. The named pipe has a reader that never reads, so a tool that opened and wrote it would
// say "DONE" here instead of hanging the test; and one without a reader, which would block an
// opening writer for ever, is refused just as quickly.
TEST_F(PictrimTest, RefusesDestinationsThatAreNoRegularFile) {
    fixture::writePng(path("small.png"), fixture::photoLike(64, 48, 3));
    ASSERT_EQ(::mkfifo(path("fifo.png").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(path("lonely.png").c_str(), 0600), 0);
    const int reader = ::open(path("fifo.png").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    fs::create_directory(path("folder.png"));
    fs::create_symlink("fifo.png", path("link-to-fifo.png"));
    std::vector<std::string> destinations{"fifo.png", "lonely.png", "folder.png", "link-to-fifo.png"};
    for (const char* device : {"/dev/null", "/dev/full"})
        if (fs::exists(device))
            destinations.push_back(device);
    for (const std::string& destination : destinations) {
        SCOPED_TRACE(destination);
        const ToolRun r = run({"small.png", destination, "50"});
        // Stops at the first pipe on a failure, before the one without a reader could block.
        ASSERT_EQ(r.out, "Error: Could not create destination for saving the image.\n");
        EXPECT_EQ(r.status, 0);
    }
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0) << "nothing reached the pipe";
    ::close(reader);
    EXPECT_TRUE(fs::is_fifo(path("fifo.png")));
    EXPECT_TRUE(fs::is_fifo(path("lonely.png")));
    EXPECT_TRUE(fs::is_directory(path("folder.png")));
    EXPECT_TRUE(fs::is_empty(path("folder.png")));
    EXPECT_TRUE(fs::is_symlink(path("link-to-fifo.png")));
    EXPECT_EQ(strayFiles(m_dir, {"small.png", "fifo.png", "lonely.png", "folder.png", "link-to-fifo.png",
                                 "stdout.txt", "stderr.txt"}),
              std::vector<std::string>{});
    // The library function says the same without the tool around it.
    EXPECT_EQ(pictrim::saveFile(path("lonely.png").string(), std::vector<std::vector<std::uint8_t>>{{1, 2}}),
              "Error: Could not create destination for saving the image.");
}

// A full file system: the PNG cannot be written. The source, resized in place, and a destination
// that was there before both keep every byte; nothing is left beside them.
TEST_F(PictrimTest, AFullDiskLeavesSourceAndOldDestinationUntouched) {
    const fs::path tiny = path("tiny");
    fs::create_directories(tiny);
    if (::mount("tmpfs", tiny.c_str(), "tmpfs", 0, "size=3m") != 0)
        GTEST_SKIP() << "no tmpfs mount here; the injected write failure below covers the same path";
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{tiny};

    fixture::writeJpeg(tiny / "src.jpg", fixture::photoLike(1200, 900, 3), {{}, false, 95});
    fixture::writeBytes(tiny / "old.png", std::vector<std::uint8_t>(1000, 7));
    // Fill the rest but for 300 KiB: far less than the resized PNG needs.
    struct statvfs space {};
    ASSERT_EQ(::statvfs(tiny.c_str(), &space), 0);
    const std::size_t free = std::size_t(space.f_bavail) * space.f_frsize;
    ASSERT_GT(free, std::size_t(400) << 10);
    fixture::writeBytes(tiny / "filler", std::vector<std::uint8_t>(free - (std::size_t(300) << 10), 1));
    const std::string source = slurp(tiny / "src.jpg");
    const std::string old = slurp(tiny / "old.png");

    for (const std::string destination : {"tiny/src.jpg", "tiny/old.png", "tiny/new.png"}) {
        SCOPED_TRACE(destination);
        const ToolRun r = run({"tiny/src.jpg", destination, "3000"});
        EXPECT_EQ(r.out, "Error: Could not finalize saving the image.\n");
        EXPECT_EQ(slurp(tiny / "src.jpg"), source);
        EXPECT_EQ(slurp(tiny / "old.png"), old);
        EXPECT_EQ(strayFiles(tiny, {"src.jpg", "old.png", "filler"}), std::vector<std::string>{});
    }
    // With room again the same run succeeds in place.
    fs::remove(tiny / "filler");
    EXPECT_EQ(run({"tiny/src.jpg", "tiny/src.jpg", "3000"}).out, "DONE\n");
    fixture::PngFile png;
    EXPECT_TRUE(fixture::readPng(tiny / "src.jpg", png));
}

// A stream that takes `budget` bytes and then fails as a full disk does.
struct FailingStream {
    int fd;
    std::size_t budget;
};
std::size_t failingBudget = 0;

std::FILE* openFailingStream(int fd) {
    static const cookie_io_functions_t functions{
        nullptr,
        [](void* cookie, const char* data, std::size_t size) -> ssize_t {
            auto* stream = static_cast<FailingStream*>(cookie);
            const std::size_t n = std::min(size, stream->budget);
            stream->budget -= n;
            if (n == 0) {
                errno = ENOSPC;
                return -1;
            }
            return ::write(stream->fd, data, n);
        },
        nullptr,
        [](void* cookie) {
            auto* stream = static_cast<FailingStream*>(cookie);
            const int closed = ::close(stream->fd);
            delete stream;
            return closed;
        },
    };
    return ::fopencookie(new FailingStream{fd, failingBudget}, "w", functions);
}

TEST_F(PictrimTest, AFailedWriteKeepsWhatWasThereAndLeavesNoTemporaryFile) {
    const std::vector<std::vector<std::uint8_t>> parts{std::vector<std::uint8_t>(100000, 1),
                                                       std::vector<std::uint8_t>(50000, 2)};
    fixture::writeBytes(path("old.png"), {'o', 'l', 'd'});
    ::chmod(path("old.png").c_str(), 0640);
    fs::create_symlink("old.png", path("link.png"));
    const std::vector<std::string> present{"old.png", "link.png"};
    for (const std::size_t budget : {std::size_t(0), std::size_t(4096), std::size_t(149999)}) {
        failingBudget = budget;
        for (const std::string name : {"old.png", "link.png", "new.png"}) {
            SCOPED_TRACE(name + " after " + std::to_string(budget) + " bytes");
            EXPECT_EQ(pictrim::saveFile(path(name).string(), parts, openFailingStream),
                      "Error: Could not finalize saving the image.");
            EXPECT_EQ(slurp(path("old.png")), "old");
            EXPECT_TRUE(fs::is_symlink(path("link.png")));
            EXPECT_EQ(strayFiles(m_dir, present), std::vector<std::string>{});
        }
    }
    // Written through the link, the file pointed to gets the bytes and keeps its mode.
    EXPECT_EQ(pictrim::saveFile(path("link.png").string(), parts), "DONE");
    EXPECT_TRUE(fs::is_symlink(path("link.png")));
    EXPECT_EQ(fs::file_size(path("old.png")), 150000u);
    EXPECT_EQ(fs::status(path("old.png")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(strayFiles(m_dir, present), std::vector<std::string>{});
}

// Sources that are not pictures a file system holds, and a bitmap too short for its own header.
TEST_F(PictrimTest, RefusesNamedPipesFoldersAndTruncatedBitmapsWithoutWaiting) {
    ASSERT_EQ(::mkfifo(path("pipe.png").c_str(), 0600), 0);
    fs::create_directory(path("folder.png"));
    // 54 bytes: a 32-bit BI_BITFIELDS header whose colour masks would lie past the end.
    std::vector<std::uint8_t> bmp(54, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bmp[at + i] = std::uint8_t(v >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, 54);
    put32(10, 54);
    put32(14, 40);
    put32(18, 1);
    put32(22, 1);
    bmp[26] = 1;
    bmp[28] = 32;
    put32(30, 3);
    fixture::writeBytes(path("short.bmp"), bmp);
    for (const std::string name : {"pipe.png", "folder.png", "short.bmp"}) {
        SCOPED_TRACE(name);
        const ToolRun r = run({name, "out.png", "100"});
        EXPECT_EQ(r.out, kLoadError + name + "\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(fs::exists(path("out.png")));
    }
}

// --- memory -------------------------------------------------------------------------------------

// Small files that claim huge pictures: 68 bytes of interlaced 16-bit RGBA PNG of 20000 × 20000,
// a progressive 4:4:4 JPEG of 22000 × 22000, a GIF whose screen is 22000 × 22000 around a 1 × 1
// frame, and a 15 KB tiled TIFF of 22000 × 22000 whose tiles all point at the same bytes. What
// can stream does, within the budget; what must be held whole and would not fit is refused.
TEST_F(PictrimTest, SmallFilesClaimingHugePicturesStayWithinTheMemoryBudget) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer maps its shadow memory at fixed addresses when the tool starts: under the
    // address-space limit below the tool cannot start at all, and without the limit the shadow
    // counts in the peak. The normal and the address builds check the budget.
    GTEST_SKIP() << "the memory budget cannot be measured under ThreadSanitizer";
#endif
    const struct {
        const char* file;
        bool done;
    } cases[] = {
        {"huge-claim-interlaced.png", false},
        {"huge-claim-progressive.jpg", false},
        {"huge-claim-screen.gif", true},
        {"huge-claim-tiled.tif", true},
    };
    constexpr std::uint64_t budgetKiB = pictrim::kMemoryBudget / 1024;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path source = fs::path(PICTRIM_TEST_DATA) / c.file;
        const fs::path out = path("stdout.txt");
        // The address space is limited in the child shell only: the budget plus room for the
        // program itself (its code and libraries, a stack per thread, the allocator's arenas).
        // AddressSanitizer reserves terabytes of address space for itself, so there only the
        // peak below is checked.
#if defined(__SANITIZE_ADDRESS__)
        const std::string limit;
#else
        const std::string limit = "ulimit -v " + std::to_string(budgetKiB + 512 * 1024) + " && ";
#endif
        const std::string command = limit + "exec \"$0\" \"$1\" out.png 200";
        std::vector<std::string> argv{"/bin/sh", "-c", command, PICTRIM_EXECUTABLE, source.string()};
        std::vector<char*> pointers;
        for (auto& a : argv)
            pointers.push_back(a.data());
        pointers.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, m_dir.c_str());
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, "/bin/sh", &actions, nullptr, pointers.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        rusage usage{};
        ASSERT_EQ(::wait4(pid, &status, 0, &usage), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(slurp(out), c.done ? "DONE\n" : kLoadError + source.string() + "\n");
        EXPECT_LT(std::uint64_t(usage.ru_maxrss), budgetKiB) << "peak KiB";
        if (c.done) {
            fixture::PngFile png;
            ASSERT_TRUE(fixture::readPng(path("out.png"), png));
            EXPECT_EQ(png.picture.width, 200u);
            EXPECT_EQ(png.picture.height, 200u);
        }
        fs::remove(path("out.png"));
    }
}

// A streamed GIF canvas: the frame sits where its descriptor puts it, the rest is transparent.
TEST_F(PictrimTest, StreamsAGifFrameOntoItsCanvas) {
    // A 4 × 2 screen with a 2 × 1 red frame at (1, 1).
    const std::vector<std::uint8_t> gif{'G', 'I', 'F', '8', '9', 'a', 4,   0,    2,    0, 0x80, 0,
                                        0,   255, 0,   0,   0,   0,   255, ',',  1,    0, 1,    0,
                                        2,   0,   1,   0,   0,   2,   2,   0x04, 0x0A, 0, ';'};
    fixture::writeBytes(path("placed.gif"), gif);
    const auto png = resize(path("placed.gif"), "4");
    ASSERT_TRUE(png);
    ASSERT_EQ(png->picture.channels, 4);
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 4; ++x) {
            const bool inFrame = y == 1 && (x == 1 || x == 2);
            EXPECT_EQ(png->picture.at(x, y, 3), inFrame ? 255 : 0) << x << "," << y;
            EXPECT_EQ(png->picture.at(x, y, 0), inFrame ? 255 : 0) << x << "," << y;
        }
}

// --- formats, layouts and metadata -------------------------------------------------------------

TEST_F(PictrimTest, TellsTheFormatByContentNotByName) {
    fixture::writePng(path("really-a-png.jpg"), fixture::photoLike(200, 100, 3));
    const ToolRun r = run({"really-a-png.jpg", "written.jpg", "50"});
    ASSERT_EQ(r.out, "DONE\n");
    const std::vector<std::uint8_t> bytes = fixture::readBytes(path("written.jpg"));
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(bytes[1], 'P');
    EXPECT_EQ(bytes[2], 'N');
    EXPECT_EQ(bytes[3], 'G');
}

TEST_F(PictrimTest, MayWriteOverItsSource) {
    for (const std::string name : {"same.png", "same.jpg"}) {
        SCOPED_TRACE(name);
        if (name.ends_with(".png"))
            fixture::writePng(path(name), fixture::photoLike(400, 300, 3));
        else
            fixture::writeJpeg(path(name), fixture::photoLike(400, 300, 3));
        const ToolRun r = run({name, name, "200"});
        ASSERT_EQ(r.out, "DONE\n");
        fixture::PngFile png;
        ASSERT_TRUE(fixture::readPng(path(name), png));
        EXPECT_EQ(png.picture.width, 200u);
        EXPECT_EQ(png.picture.height, 150u);
    }
}

struct LayoutCase {
    int channels;
    int bitDepth;
};

TEST_F(PictrimTest, KeepsChannelsAndBitsPerComponent) {
    for (const LayoutCase c :
         {LayoutCase{1, 8}, {2, 8}, {3, 8}, {4, 8}, {1, 16}, {2, 16}, {3, 16}, {4, 16}}) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.bitDepth) + " bits");
        fixture::writePng(path("in.png"), fixture::photoLike(300, 200, c.channels, c.bitDepth));
        const auto png = resize(path("in.png"), "150");
        ASSERT_TRUE(png);
        EXPECT_EQ(png->picture.channels, c.channels);
        EXPECT_EQ(png->picture.bitDepth, c.bitDepth);
        EXPECT_EQ(png->picture.width, 150u);
        EXPECT_EQ(png->picture.height, 100u);
        if (c.bitDepth == 16) {
            // Real 16-bit precision, not 8-bit values stretched to 16 bits.
            int fine = 0;
            for (const std::uint16_t v : png->picture.samples)
                fine += v % 257 != 0;
            EXPECT_GT(fine, int(png->picture.samples.size() / 2));
        }
    }
}

TEST_F(PictrimTest, KeepsTheLayoutOfPicturesThatAlreadyFit) {
    const Picture source = fixture::photoLike(120, 80, 4, 16);
    fixture::writePng(path("in.png"), source);
    const auto png = resize(path("in.png"), "1000");
    ASSERT_TRUE(png);
    EXPECT_EQ(png->picture.width, 120u);
    EXPECT_EQ(png->picture.height, 80u);
    // Redrawn at its own size, every opaque enough pixel comes back as it was.
    int changed = 0;
    for (std::size_t i = 0; i < source.samples.size(); i += 4)
        if (source.samples[i + 3] > 30000)
            for (int c = 0; c < 4; ++c)
                changed += std::abs(int(source.samples[i + c]) - int(png->picture.samples[i + c])) > 1;
    EXPECT_EQ(changed, 0);
}

TEST_F(PictrimTest, FiltersColourWithoutBleedingFromTransparentPixels) {
    // Left half opaque red, right half fully transparent green: no green may reach the output.
    Picture p = fixture::flat(200, 100, {255, 0, 0, 255});
    for (std::uint32_t y = 0; y < 100; ++y)
        for (std::uint32_t x = 100; x < 200; ++x) {
            p.at(x, y, 0) = 0;
            p.at(x, y, 1) = 255;
            p.at(x, y, 3) = 0;
        }
    fixture::writePng(path("in.png"), p);
    const auto png = resize(path("in.png"), "50");
    ASSERT_TRUE(png);
    for (std::uint32_t x = 0; x < png->picture.width; ++x) {
        if (png->picture.at(x, 10, 3) > 8) {
            EXPECT_GE(png->picture.at(x, 10, 0), 250) << "x " << x;
            EXPECT_LE(png->picture.at(x, 10, 1), 5) << "x " << x;
        }
    }
    EXPECT_EQ(png->picture.at(0, 10, 3), 255);
    EXPECT_EQ(png->picture.at(png->picture.width - 1, 10, 3), 0);
}

TEST_F(PictrimTest, KeepsOrientationAndDoesNotApplyExifRotation) {
    // Red top-left quadrant on blue; the EXIF block says "rotate 90°", which the tool ignores.
    Picture p = fixture::flat(400, 200, {0, 0, 255});
    for (std::uint32_t y = 0; y < 100; ++y)
        for (std::uint32_t x = 0; x < 200; ++x) {
            p.at(x, y, 0) = 255;
            p.at(x, y, 2) = 0;
        }
    fixture::JpegExtras extras;
    extras.exif = true;
    fixture::writeJpeg(path("in.jpg"), p, extras);
    const auto png = resize(path("in.jpg"), "100");
    ASSERT_TRUE(png);
    ASSERT_EQ(png->picture.width, 100u);
    ASSERT_EQ(png->picture.height, 50u);
    EXPECT_GT(png->picture.at(10, 10, 0), 200);
    EXPECT_LT(png->picture.at(10, 10, 2), 60);
    EXPECT_LT(png->picture.at(90, 40, 0), 60);
    EXPECT_GT(png->picture.at(90, 40, 2), 200);
}

TEST_F(PictrimTest, WritesNoMetadataButCarriesTheColourProfile) {
    const std::vector<std::uint8_t> icc = fixture::srgbProfile();
    fixture::PngExtras extras;
    extras.iccProfile = icc;
    extras.textAndTime = true;
    extras.exif = true;
    fixture::writePng(path("tagged.png"), fixture::photoLike(300, 200, 4), extras);
    fixture::JpegExtras jpegExtras;
    jpegExtras.iccProfile = icc;
    jpegExtras.exif = true;
    fixture::writeJpeg(path("tagged.jpg"), fixture::photoLike(300, 200, 3), jpegExtras);
    fixture::PngExtras greyExtras;
    greyExtras.iccProfile = fixture::greyProfile();
    fixture::writePng(path("grey.png"), fixture::photoLike(300, 200, 1), greyExtras);

    for (const std::string name : {"tagged.png", "tagged.jpg", "grey.png"}) {
        SCOPED_TRACE(name);
        const auto png = resize(path(name), "100");
        ASSERT_TRUE(png);
        EXPECT_EQ(png->chunks.front(), "IHDR");
        EXPECT_EQ(png->chunks.back(), "IEND");
        for (const std::string& chunk : png->chunks)
            EXPECT_TRUE(chunk == "IHDR" || chunk == "iCCP" || chunk == "IDAT" || chunk == "IEND") << chunk;
        EXPECT_EQ(png->iccProfile, name == "grey.png" ? greyExtras.iccProfile : icc);
    }

    fixture::writePng(path("plain.png"), fixture::photoLike(300, 200, 3));
    const auto plain = resize(path("plain.png"), "100");
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->iccProfile.empty());
    EXPECT_EQ(std::count(plain->chunks.begin(), plain->chunks.end(), "iCCP"), 0);
}

// Pictures that keep their size and have no alpha come back sample for sample. These are wide
// and tall enough for the PNG to be written in many slices, each deflated while later rows are
// still being decoded, and 16-bit samples byte-swapped slice by slice.
TEST_F(PictrimTest, RewritesAPictureThatFitsSampleForSampleAcrossManySlices) {
    for (const LayoutCase c : {LayoutCase{3, 16}, {1, 8}, {3, 8}}) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.bitDepth) + " bits");
        const Picture source = fixture::photoLike(900, 700, c.channels, c.bitDepth);
        fixture::writePng(path("in.png"), source);
        const auto png = resize(path("in.png"), "900");
        ASSERT_TRUE(png);
        ASSERT_EQ(png->picture.width, 900u);
        ASSERT_EQ(png->picture.height, 700u);
        EXPECT_GE(std::count(png->chunks.begin(), png->chunks.end(), "IDAT"), 3);
        EXPECT_TRUE(png->picture.samples == source.samples);
    }
}

// The scaler tells which rows are final while it is still working, so that they can be encoded
// meanwhile: a row it has reported must never change afterwards, and in the end every row must
// have been reported.
TEST_F(PictrimTest, RowsReportedFinalNeverChange) {
    struct ProgressCase {
        std::string name;
        Picture picture;
        std::uint32_t width, height;
    };
    const std::vector<ProgressCase> cases = {
        {"reduced.jpg", fixture::photoLike(1600, 1200, 3), 300, 225},
        {"scaled.png", fixture::photoLike(900, 1100, 4, 16), 450, 550},
        {"same.png", fixture::photoLike(500, 700, 2), 500, 700},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.name.ends_with(".jpg"))
            fixture::writeJpeg(path(c.name), c.picture);
        else
            fixture::writePng(path(c.name), c.picture);
        std::unique_ptr<pictrim::ImageSource> source = pictrim::openImage(path(c.name).string());
        ASSERT_TRUE(source);
        source->preferSize(2 * c.width, 2 * c.height);
        pictrim::ThreadPool pool(4);
        std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> reported;
        std::size_t bytes = 0;
        auto progress = [&](const std::uint8_t* rows, std::uint32_t ready) {
            bytes = source->info().rowBytes() / source->info().width * c.width;
            reported.emplace_back(ready, std::vector<std::uint8_t>(rows, rows + ready * bytes));
            return true;
        };
        pictrim::Bytes pixels;
        ASSERT_EQ(pictrim::Resampler(c.width, c.height, pool).run(*source, pixels, progress),
                  pictrim::Resampler::Outcome::Done);
        ASSERT_FALSE(reported.empty());
        EXPECT_GT(reported.size(), 1u);
        EXPECT_EQ(reported.back().first, c.height);
        std::uint32_t previous = 0;
        for (const auto& [ready, rows] : reported) {
            EXPECT_GT(ready, previous);
            previous = ready;
            EXPECT_TRUE(std::equal(rows.begin(), rows.end(), pixels.begin())) << "after " << ready << " rows";
        }
    }
}

// Loops handed to the pool while tasks run beside them: every index is visited exactly once,
// every task runs, and the pool neither loses nor repeats work, whether it may start threads or not.
TEST(PictrimThreadPool, RunsEveryLoopPieceAndTaskOnceWhileTasksRunBeside) {
    for (const unsigned threads : {1u, 2u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        pictrim::ThreadPool pool(threads);
        std::atomic<int> tasksRun{0};
        std::vector<std::atomic<int>> visits(10000);
        for (int round = 0; round < 50; ++round) {
            pool.submit([&] {
                // Some work, so that tasks are still running when the loop is handed out.
                volatile int sink = 0;
                for (int i = 0; i < 10000; ++i)
                    sink = sink + i;
                ++tasksRun;
            });
            const std::size_t count = 1 + std::size_t(round) * 199 % visits.size();
            pool.parallelFor(count, 7, [&](std::size_t begin, std::size_t end) {
                for (std::size_t i = begin; i < end; ++i)
                    ++visits[i];
            });
            std::size_t wrong = 0;
            for (std::size_t i = 0; i < visits.size(); ++i)
                wrong += visits[i].exchange(0) != (i < count ? 1 : 0);
            EXPECT_EQ(wrong, 0u) << "round " << round;
        }
        pool.wait();
        EXPECT_EQ(tasksRun.load(), 50);
    }
}

struct FormatCase {
    std::string name;
    std::function<bool(const fs::path&, const Picture&)> write;
    bool exactColour;
};

TEST_F(PictrimTest, ReadsTheFirstImageOfEveryFormat) {
    const std::vector<FormatCase> cases = {
        {"in.jpg",
         [](const fs::path& p, const Picture& s) {
             fixture::writeJpeg(p, s);
             return true;
         },
         false},
        {"in.tif",
         [](const fs::path& p, const Picture& s) {
             fixture::writeTiff(p, s, 2);
             return true;
         },
         true},
        {"in.webp",
         [](const fs::path& p, const Picture& s) {
             fixture::writeWebp(p, s);
             return true;
         },
         true},
        {"in.gif",
         [](const fs::path& p, const Picture& s) {
             fixture::writeGif(p, s);
             return true;
         },
         true},
        {"in.heic", [](const fs::path& p, const Picture& s) { return fixture::writeHeif(p, s); }, false},
        {"in.bmp",
         [](const fs::path& p, const Picture& s) {
             fixture::writeBmp(p, s);
             return true;
         },
         true},
        {"interlaced.png",
         [](const fs::path& p, const Picture& s) {
             fixture::PngExtras e;
             e.interlaced = true;
             fixture::writePng(p, s, e);
             return true;
         },
         true},
    };
    const Picture red = fixture::flat(256, 128, {255, 0, 0});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.write(path(c.name), red)) {
            std::cout << "no encoder for " << c.name << ", skipped\n";
            continue;
        }
        const auto png = resize(path(c.name), "64");
        ASSERT_TRUE(png);
        EXPECT_EQ(png->picture.width, 64u);
        EXPECT_EQ(png->picture.height, 32u);
        EXPECT_EQ(png->picture.channels, 3);
        // The first image only: the TIFF's second page and the GIF's second frame are other colours.
        const int tolerance = c.exactColour ? 0 : 12;
        EXPECT_NEAR(png->picture.at(32, 16, 0), 255, tolerance);
        EXPECT_NEAR(png->picture.at(32, 16, 1), 0, tolerance);
        EXPECT_NEAR(png->picture.at(32, 16, 2), 0, tolerance);
    }
}

TEST_F(PictrimTest, ReadsBitmapsWithAlpha) {
    const Picture source = fixture::photoLike(90, 60, 4);
    fixture::writeBmp(path("in.bmp"), source);
    const auto png = resize(path("in.bmp"), "90");
    ASSERT_TRUE(png);
    EXPECT_EQ(png->picture.channels, 4);
    EXPECT_EQ(png->picture.samples, source.samples);
}

TEST_F(PictrimTest, ReadsTiffLayoutsDirectly) {
    for (const LayoutCase c : {LayoutCase{1, 8}, {2, 16}, {4, 8}, {3, 16}}) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.bitDepth) + " bits");
        const Picture source = fixture::photoLike(100, 60, c.channels, c.bitDepth);
        fixture::writeTiff(path("in.tif"), source);
        const auto png = resize(path("in.tif"), "100");
        ASSERT_TRUE(png);
        EXPECT_EQ(png->picture.channels, c.channels);
        EXPECT_EQ(png->picture.bitDepth, c.bitDepth);
        EXPECT_EQ(png->picture.at(10, 10, 0), source.at(10, 10, 0));
    }
}

// A large JPEG goes through the decoder's own reduction before the filter; the result must still
// be the picture (not a corner of it, not a stretched part).
TEST_F(PictrimTest, ShrinksLargeJpegsWhileDecoding) {
    Picture p = fixture::flat(4000, 3000, {0, 0, 255});
    for (std::uint32_t y = 0; y < 1500; ++y)
        for (std::uint32_t x = 0; x < 2000; ++x) {
            p.at(x, y, 0) = 255;
            p.at(x, y, 2) = 0;
        }
    fixture::writeJpeg(path("big.jpg"), p);
    const auto png = resize(path("big.jpg"), "400");
    ASSERT_TRUE(png);
    ASSERT_EQ(png->picture.width, 400u);
    ASSERT_EQ(png->picture.height, 300u);
    EXPECT_NEAR(png->picture.at(100, 75, 0), 255, 8);
    EXPECT_NEAR(png->picture.at(300, 225, 2), 255, 8);
    // The boundary stays at the middle: columns 197 and 202 lie on either side of it.
    EXPECT_GT(png->picture.at(197, 75, 0), 200);
    EXPECT_LT(png->picture.at(202, 75, 0), 55);
}

} // namespace
