#include "FullDisk.h"
#include "XQFileWriter.h"
#include "XQSaveable.h"

#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

bool isRoot() {
    return ::geteuid() == 0;
}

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

// Only a regular file is replaced: anything else in the name's place is refused and left as it
// was, and so is a path the system calls would cut at a NUL byte. (Links: below.)
TEST_F(FileWriter, RefusesWhatIsNoRegularFileAndNamesHoldingANul) {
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
    EXPECT_EQ(readFile(hidden), "alias ll='ls -l'\n");
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_EQ(entries(folder()), (std::vector<std::string>{".bash_aliases", "folder.csv", "pipe.csv"}));
}

// A replaced file keeps its permission bits, private or not, and is never open to more than they
// allow while it is written: the temporary file is 0600 until the bytes are in. A new file gets
// 0600 when private, else the mask's mode.
TEST_F(FileWriter, ModesOfPrivateAndUserFiles) {
    const fs::path file = folder() / "a";
    auto seenWhileWritten = std::make_shared<std::atomic<unsigned>>(0);
    xq::setFileWriteFaultsForTesting({[seenWhileWritten](int fd, const void* data, size_t size) {
                                          struct stat st {};
                                          if (::fstat(fd, &st) == 0)
                                              *seenWhileWritten = st.st_mode & 07777;
                                          return ::write(fd, data, size);
                                      },
                                      {}});
    for (const xq::FileWriteMode kind : {xq::FileWriteMode::privateFile, xq::FileWriteMode::userFile}) {
        for (const unsigned mode : {0600u, 0640u, 0644u, 0604u, 0755u, 0200u, 0666u}) {
            SCOPED_TRACE((kind == xq::FileWriteMode::privateFile ? "private, " : "user, ") +
                         std::to_string(mode));
            fs::remove(file);
            writePlain(file, "old");
            ASSERT_EQ(::chmod(file.c_str(), mode), 0);
            ASSERT_TRUE(xq::writeWholeFile(file, "new", {.mode = kind}));
            EXPECT_EQ(modeOf(file), mode);
            EXPECT_EQ(*seenWhileWritten, 0600u);
            if (isRoot() || (mode & S_IRUSR)) {
                EXPECT_EQ(readFile(file), "new");
            }
        }
    }

    for (const mode_t mask : {mode_t(0), mode_t(022), mode_t(0277)}) {
        SCOPED_TRACE("mask " + std::to_string(mask));
        fs::remove(folder() / "p");
        fs::remove(folder() / "u");
        const mode_t before = ::umask(mask);
        const bool privateWritten = xq::writeWholeFile(folder() / "p", "new").ok();
        const bool userWritten =
            xq::writeWholeFile(folder() / "u", "new", {.mode = xq::FileWriteMode::userFile}).ok();
        ::umask(before);
        ASSERT_TRUE(privateWritten);
        ASSERT_TRUE(userWritten);
        EXPECT_EQ(modeOf(folder() / "p"), 0600u) << "a new private file is 0600 whatever the mask";
        EXPECT_EQ(modeOf(folder() / "u"), 0666u & ~mask) << "a new user file gets the mask's mode";
    }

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

namespace {

// Runs `body` in a child process as uid and gid nobody and gives back the text it returns;
// nothing when this process is not root (it could not become nobody).
std::optional<std::string> asNobody(const std::function<std::string()>& body) {
    if (!isRoot())
        return std::nullopt;
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(3);
        const std::string out = body();
        size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = ::write(pipe[1], out.data() + done, out.size() - done);
            if (n <= 0)
                ::_exit(4);
            done += size_t(n);
        }
        ::_exit(0);
    }
    ::close(pipe[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        out.append(buffer, size_t(n));
    }
    ::close(pipe[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child as nobody ended with " << status;
    return out;
}

std::string dangling(const fs::path& link, const fs::path& target) {
    return "The link " + link.string() + " leads to " + target.string() + ", which does not exist.";
}

std::string loop(const fs::path& link) {
    return "The link " + link.string() + " goes round in a loop (or through more than 40 links).";
}

std::string leadsTo(const fs::path& link, const char* kind, const fs::path& target) {
    return "The link " + link.string() + " leads to " + kind + " (" + target.string() +
           "), not a regular file.";
}

std::string othersLink(const fs::path& link) {
    return "The link " + link.string() +
           " belongs to another user in a folder everyone may write to; it is not followed.";
}

// The entries of a folder and every folder below it that the writer would have left: its
// temporary files.
std::vector<fs::path> temporaries(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename().string().ends_with(".part"))
            found.push_back(entry.path());
    return found;
}

} // namespace

// A link at the name is followed to the file it ends at, which is replaced in its own folder and
// keeps its mode; the links stay links. A link that leads nowhere, round in a loop or to anything
// but a regular file is refused with what was found there, and nothing is written anywhere.
TEST_F(FileWriter, FollowsLinksToTheFileTheyEndAt) {
    struct Case {
        const char* name;
        // Makes the links in `at` (a fresh folder holding dotfiles/default.json, mode 0640) and
        // gives the link written to and the file the write lands in (empty: none).
        std::function<std::pair<fs::path, fs::path>(const fs::path& at)> make;
        std::function<std::string(const fs::path& at)> failure; // empty: the write goes through
    };
    const auto ok = std::function<std::string(const fs::path&)>{};
    const Case cases[] = {
        {"an absolute link",
         [](const fs::path& at) {
             fs::create_symlink(at / "dotfiles" / "default.json", at / "default.json");
             return std::pair{at / "default.json", at / "dotfiles" / "default.json"};
         },
         ok},
        {"a relative link",
         [](const fs::path& at) {
             fs::create_symlink("dotfiles/default.json", at / "default.json");
             return std::pair{at / "default.json", at / "dotfiles" / "default.json"};
         },
         ok},
        {"a relative link up a folder",
         [](const fs::path& at) {
             fs::create_directory(at / "config");
             fs::create_symlink("../dotfiles/default.json", at / "config" / "default.json");
             return std::pair{at / "config" / "default.json", at / "dotfiles" / "default.json"};
         },
         ok},
        {"a chain of relative and absolute links",
         [](const fs::path& at) {
             fs::create_symlink("b", at / "a");
             fs::create_symlink(at / "c", at / "b");
             fs::create_symlink("dotfiles/default.json", at / "c");
             return std::pair{at / "a", at / "dotfiles" / "default.json"};
         },
         ok},
        {"a link through a linked folder",
         [](const fs::path& at) {
             fs::create_directory_symlink("dotfiles", at / "dots");
             fs::create_symlink("dots/default.json", at / "default.json");
             return std::pair{at / "default.json", at / "dotfiles" / "default.json"};
         },
         ok},
        {"40 links in a row",
         [](const fs::path& at) {
             fs::create_symlink("dotfiles/default.json", at / "l40");
             for (int i = 39; i >= 1; --i)
                 fs::create_symlink("l" + std::to_string(i + 1), at / ("l" + std::to_string(i)));
             return std::pair{at / "l1", at / "dotfiles" / "default.json"};
         },
         ok},
        {"41 links in a row",
         [](const fs::path& at) {
             fs::create_symlink("dotfiles/default.json", at / "l41");
             for (int i = 40; i >= 1; --i)
                 fs::create_symlink("l" + std::to_string(i + 1), at / ("l" + std::to_string(i)));
             return std::pair{at / "l1", fs::path()};
         },
         [](const fs::path& at) { return loop(at / "l1"); }},
        {"a link to itself",
         [](const fs::path& at) {
             fs::create_symlink("self", at / "self");
             return std::pair{at / "self", fs::path()};
         },
         [](const fs::path& at) { return loop(at / "self"); }},
        {"two links to each other",
         [](const fs::path& at) {
             fs::create_symlink("b", at / "a");
             fs::create_symlink(at / "a", at / "b");
             return std::pair{at / "a", fs::path()};
         },
         [](const fs::path& at) { return loop(at / "a"); }},
        {"a link through a folder link that loops",
         [](const fs::path& at) {
             fs::create_directory_symlink("round", at / "round");
             fs::create_symlink("round/default.json", at / "default.json");
             return std::pair{at / "default.json", fs::path()};
         },
         [](const fs::path& at) { return loop(at / "default.json"); }},
        {"a dangling link",
         [](const fs::path& at) {
             fs::create_symlink("dotfiles/gone.json", at / "default.json");
             return std::pair{at / "default.json", fs::path()};
         },
         [](const fs::path& at) { return dangling(at / "default.json", at / "dotfiles/gone.json"); }},
        {"a link into a folder that is not there",
         [](const fs::path& at) {
             fs::create_symlink(at / "nowhere" / "default.json", at / "default.json");
             return std::pair{at / "default.json", fs::path()};
         },
         [](const fs::path& at) { return dangling(at / "default.json", at / "nowhere" / "default.json"); }},
        {"a link to a folder",
         [](const fs::path& at) {
             fs::create_directory_symlink(at / "dotfiles", at / "default.json");
             return std::pair{at / "default.json", fs::path()};
         },
         [](const fs::path& at) { return leadsTo(at / "default.json", "a folder", at / "dotfiles"); }},
        {"a link to a folder written with a slash",
         [](const fs::path& at) {
             fs::create_directory_symlink("dotfiles/", at / "default.json");
             return std::pair{at / "default.json", fs::path()};
         },
         [](const fs::path& at) { return leadsTo(at / "default.json", "a folder", at / "dotfiles/"); }},
        {"a link to the folder above",
         [](const fs::path& at) {
             fs::create_directory_symlink("..", at / "default.json");
             return std::pair{at / "default.json", fs::path()};
         },
         [](const fs::path& at) { return leadsTo(at / "default.json", "a folder", at / ".."); }},
        {"a chain ending at a named pipe",
         [](const fs::path& at) {
             EXPECT_EQ(::mkfifo((at / "dotfiles" / "pipe").c_str(), 0600), 0);
             fs::create_symlink("dotfiles/pipe", at / "b");
             fs::create_symlink("b", at / "default.json");
             return std::pair{at / "default.json", fs::path()};
         },
         [](const fs::path& at) {
             return leadsTo(at / "default.json", "a named pipe", at / "dotfiles/pipe");
         }},
        {"a link to a read-only file",
         [](const fs::path& at) {
             EXPECT_EQ(::chmod((at / "dotfiles" / "default.json").c_str(), 0444), 0);
             fs::create_symlink("dotfiles/default.json", at / "default.json");
             return std::pair{at / "default.json", fs::path()};
         },
         [](const fs::path&) { return std::string("The file is read-only."); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path at = folder() / ("case" + std::to_string(n++));
        fs::create_directories(at / "dotfiles");
        const fs::path dotfile = at / "dotfiles" / "default.json";
        writePlain(dotfile, "old");
        ASSERT_EQ(::chmod(dotfile.c_str(), 0640), 0);
        const auto [link, lands] = c.make(at);
        const mode_t dotfileMode = modeOf(dotfile);
        const std::string expected = c.failure ? c.failure(at) : std::string();

        EXPECT_EQ(xq::fileWriteRefusal(link), expected);
        const xq::FileWriteResult written = xq::writeWholeFile(link, "new");
        EXPECT_EQ(written.failure, expected);
        EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
        if (expected.empty()) {
            EXPECT_EQ(lands, dotfile);
            EXPECT_EQ(readFile(dotfile), "new");
        } else {
            EXPECT_EQ(readFile(dotfile), "old");
            EXPECT_FALSE(fs::exists(fs::symlink_status(at / "dotfiles" / "gone.json")));
        }
        EXPECT_EQ(modeOf(dotfile), dotfileMode) << "the file behind the link keeps its mode";
        EXPECT_EQ(temporaries(at), std::vector<fs::path>{});
    }
}

// The kernel's rule for links in a folder everyone may write to and that is sticky (a shared
// /tmp): one is followed only when it is the follower's or the folder owner's. The writer keeps
// it too, as root and as another user; elsewhere anyone's link is followed.
TEST_F(FileWriter, AnotherUsersLinkInASharedStickyFolderIsNotFollowed) {
    if (!isRoot())
        GTEST_SKIP() << "links of another user need root to be made";
    ASSERT_EQ(::chmod(folder().c_str(), 0755), 0); // nobody reaches the folders below
    const fs::path own = folder() / "own";
    fs::create_directory(own);
    ASSERT_EQ(::chown(own.c_str(), kNobody, kNobody), 0);
    const fs::path target = own / "default.json";

    struct Case {
        const char* name;
        mode_t folderMode;
        uid_t linkOwner;
        bool byNobody; // else written by root, the folder's owner
        bool followed;
    };
    const Case cases[] = {
        {"nobody's link in a sticky shared folder, written by root", 01777, kNobody, false, false},
        {"root's link in root's sticky shared folder, written by root", 01777, 0, false, true},
        {"nobody's link in a shared folder that is not sticky, written by root", 0777, kNobody, false, true},
        {"nobody's link in a sticky folder others may not write, written by root", 01755, kNobody, false,
         true},
        {"nobody's own link in a sticky shared folder, written by nobody", 01777, kNobody, true, true},
        {"the folder owner's link in a sticky shared folder, written by nobody", 01777, 0, true, true},
        {"another user's link in a sticky shared folder, written by nobody", 01777, kNobody - 1, true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path shared = folder() / ("shared" + std::to_string(n++));
        fs::create_directory(shared);
        ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
        writePlain(target, "old");
        ASSERT_EQ(::chown(target.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
        const fs::path link = shared / "default.json";
        fs::create_symlink(target, link);
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);

        const auto write = [&] { return xq::writeWholeFile(link, "new").failure; };
        const std::string failure = c.byNobody ? asNobody(write).value_or("") : write();
        EXPECT_EQ(failure, c.followed ? std::string() : othersLink(link));
        EXPECT_EQ(readFile(target), c.followed ? "new" : "old");
        EXPECT_TRUE(fs::is_symlink(link));
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kNobody) << "root's write keeps the file's owner";
        EXPECT_EQ(st.st_gid, kNobody);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        EXPECT_EQ(temporaries(folder()), std::vector<fs::path>{});

        // Where the system has the rule turned on, the kernel agrees.
        std::ifstream rule("/proc/sys/fs/protected_symlinks");
        int on = 0;
        if (!c.byNobody && rule >> on && on == 1) {
            const int fd = ::open(link.c_str(), O_RDONLY | O_CLOEXEC);
            EXPECT_EQ(fd >= 0, c.followed);
            if (fd >= 0)
                ::close(fd);
        }
    }
}

// A file its owner made read-only is not replaced, by its owner or by root (who may write
// anything: the mode bits decide), and a file this process may not write is not either. The
// file, its mode and its folder stay as they were.
TEST_F(FileWriter, ReadOnlyFilesAreNotReplaced) {
    ASSERT_EQ(::chmod(folder().c_str(), 0755), 0);
    const fs::path own = folder() / "own";
    fs::create_directory(own);
    if (isRoot()) {
        ASSERT_EQ(::chown(own.c_str(), kNobody, kNobody), 0);
    }
    struct Case {
        const char* name;
        mode_t mode;
        bool rootsFile; // owned by root, else by the writer
        bool refused;
    };
    const Case cases[] = {
        {"0444", 0444, false, true},
        {"0400", 0400, false, true},
        {"0555", 0555, false, true},
        {"0044", 0044, false, true},
        {"0644", 0644, false, false},
        {"0600", 0600, false, false},
        {"0200", 0200, false, false},
        {"root's 0644 file", 0644, true, true},
        {"root's 0666 file", 0666, true, false},
    };
    const auto check = [&](const Case& c, bool byNobody) {
        SCOPED_TRACE(std::string(c.name) + (byNobody ? ", written by nobody" : ", written by this user"));
        if (c.rootsFile && !byNobody)
            return;
        const fs::path file = own / "export.csv";
        fs::remove(file);
        writePlain(file, "old");
        if (isRoot()) {
            ASSERT_EQ(::chown(file.c_str(), c.rootsFile ? 0 : kNobody, c.rootsFile ? 0 : kNobody), 0);
        }
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        const auto write = [&] {
            return xq::fileWriteRefusal(file) + "|" +
                   xq::writeWholeFile(file, "new", {.mode = xq::FileWriteMode::userFile}).failure;
        };
        const std::string failure = byNobody ? asNobody(write).value_or("") : write();
        const std::string expected = c.refused ? "The file is read-only." : "";
        EXPECT_EQ(failure, expected + "|" + expected);
        if (isRoot() || (c.mode & S_IRUSR)) {
            EXPECT_EQ(readFile(file), c.refused ? "old" : "new");
        }
        EXPECT_EQ(modeOf(file), c.mode);
        EXPECT_EQ(entries(own), std::vector<std::string>{"export.csv"});
    };
    for (const Case& c : cases) {
        check(c, false);
        if (isRoot())
            check(c, true);
    }
}

namespace {

int waitForChild(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace

// Writes of one file from threads of this process and from other processes at once: every write
// goes through (none takes another's temporary file for a leftover), the file read meanwhile is
// always one of the texts whole, and nothing is left beside it.
TEST_F(FileWriter, WritesOfOneFileFromThreadsAndProcessesAtOnce) {
    const fs::path file = folder() / "shops.json";
    const std::vector<std::string> texts = {std::string(100000, 'a'), std::string(30, 'b'),
                                            std::string(5000, 'c'), std::string(70000, 'd')};
    ASSERT_TRUE(xq::writeWholeFile(file, texts[0]));
    const auto whole = [&](const std::string& seen) {
        return std::find(texts.begin(), texts.end(), seen) != texts.end();
    };

    // Two processes writing their texts 100 times each; the exit status counts the failed writes.
    std::vector<pid_t> children;
    for (size_t i = 2; i < 4; ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
            int failures = 0;
            for (int n = 0; n < 100; ++n)
                if (!xq::writeWholeFile(file, texts[i]))
                    ++failures;
            ::_exit(std::min(failures, 100));
        }
        ASSERT_GT(child, 0);
        children.push_back(child);
    }
    std::atomic<bool> writing{true};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (writing)
            if (!whole(readFile(file)))
                ++torn;
    });
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            for (int n = 0; n < 200; ++n)
                if (!xq::writeWholeFile(file, texts[i]))
                    ++failures;
        });
    for (auto& thread : threads)
        thread.join();
    for (const pid_t child : children) {
        const int status = waitForChild(child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "a writing process ended with " << status;
    }
    writing = false;
    reader.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(torn, 0) << "a read found the file not whole";
    EXPECT_TRUE(whole(readFile(file)));
    EXPECT_EQ(entries(folder()), std::vector<std::string>{"shops.json"});
}

namespace {

// Where a writer in another process stops: after the first MiB of its bytes, with its file whole
// at a temporary name before the rename, or with the file in place before its marks come off.
enum class Stop { midWrite, linked, inPlace };

// What the file system a writer runs on lacks, stood in for through the writer's fault hooks.
struct StandIns {
    bool noUnnamedFiles = false;
    bool noExtendedAttributes = false;
};

// A child process writing `bytes` bytes of `letter` to `file`, stopped at `stop`: it says so
// through a pipe and then waits for ever, holding its file, until it is killed. As uid and gid
// nobody when asked (the process is root then).
class WriterStopped {
public:
    WriterStopped(const fs::path& file, size_t bytes, Stop stop, StandIns standIns = {},
                  bool asNobody = false, char letter = 'k') {
        int started[2], never[2];
        EXPECT_EQ(::pipe2(started, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(never, O_CLOEXEC), 0);
        m_child = ::fork();
        if (m_child == 0) {
            ::close(started[0]);
            ::close(never[1]);
            if (asNobody &&
                (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
                ::_exit(3);
            const int signal = started[1], wait = never[0];
            const auto halt = [signal, wait] {
                char c = 's';
                (void)::write(signal, &c, 1);
                (void)::read(wait, &c, 1); // never answered
            };
            xq::FileWriteFaults faults;
            faults.noUnnamedFiles = standIns.noUnnamedFiles;
            faults.noExtendedAttributes = standIns.noExtendedAttributes;
            if (stop == Stop::midWrite) {
                faults.write = [halt](int fd, const void* data, size_t size) -> ssize_t {
                    const ssize_t n = ::write(fd, data, std::min<size_t>(size, 1 << 20));
                    halt();
                    return n;
                };
            } else {
                const std::string at = stop == Stop::linked ? "linked" : "in place";
                faults.step = [halt, at](std::string_view step) {
                    if (step == at)
                        halt();
                };
            }
            xq::setFileWriteFaultsForTesting(std::move(faults));
            xq::writeWholeFile(file, std::string(bytes, letter));
            ::_exit(0);
        }
        ::close(started[1]);
        ::close(never[0]);
        m_never = never[1];
        char c = 0;
        ssize_t n;
        while ((n = ::read(started[0], &c, 1)) < 0 && errno == EINTR) {
        }
        ::close(started[0]);
        EXPECT_EQ(n, 1) << "the writer did not reach where it stops";
    }
    ~WriterStopped() { kill(); }
    void kill() {
        if (m_child <= 0)
            return;
        ::kill(m_child, SIGKILL);
        const int status = waitForChild(m_child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        m_child = -1;
        ::close(m_never);
    }

private:
    pid_t m_child = -1;
    int m_never = -1;
};

// Another program holding a file it made open, with a POSIX lock (fcntl) on it or none, until the
// object goes.
class OtherProgramHolding {
public:
    OtherProgramHolding(const fs::path& path, bool posixLock) {
        int ready[2], until[2];
        EXPECT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(until, O_CLOEXEC), 0);
        m_child = ::fork();
        if (m_child == 0) {
            ::close(ready[0]);
            ::close(until[1]);
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            if (fd < 0 || ::write(fd, "theirs", 6) != 6 || (posixLock && ::fcntl(fd, F_SETLK, &lock) != 0))
                ::_exit(3);
            char c = 'r';
            (void)::write(ready[1], &c, 1);
            while (::read(until[0], &c, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0); // the parent closed its end
        }
        ::close(ready[1]);
        ::close(until[0]);
        m_until = until[1];
        char c = 0;
        ssize_t n;
        while ((n = ::read(ready[0], &c, 1)) < 0 && errno == EINTR) {
        }
        ::close(ready[0]);
        EXPECT_EQ(n, 1) << "the other program did not make its file";
    }
    ~OtherProgramHolding() {
        ::close(m_until);
        const int status = waitForChild(m_child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

private:
    pid_t m_child = -1;
    int m_until = -1;
};

// The writer's temporary files in `folder` for `target`: ".<target>.part", ".<target>.<1 to
// 7>.part" and the names of their own that writes take when those are held, ".<target>.<12
// letters or digits>.part".
std::vector<std::string> partsOf(const fs::path& folder, const std::string& target) {
    std::vector<std::string> found;
    for (const std::string& name : entries(folder))
        if (name.starts_with("." + target + ".") && name.ends_with(".part"))
            found.push_back(name);
    return found;
}

ino_t inodeOf(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Whether the file carries either of the writer's marks: its extended attribute, or its access
// time of 1980-01-02 and 0.271828182 s.
bool carriesWritersMark(const fs::path& p) {
    char mark[16];
    struct stat st {};
    return ::getxattr(p.c_str(), "user.xq.writer", mark, sizeof mark) >= 0 ||
           (::stat(p.c_str(), &st) == 0 && st.st_atim.tv_sec == 315619200 && st.st_atim.tv_nsec == 271828182);
}

bool offersUnnamedFiles(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Two writers of one file killed at once, twice over, at each step a crash may come between, on
// the file system of `at` as it is and standing in for one without unnamed files, one without
// extended attributes and one without either. The file is always one content whole; a write
// killed in an unnamed file leaves nothing at all; a killed write removes what earlier ones left,
// so no more than the last two killed writes' files are ever beside the file; and the next write
// leaves nothing but the file, which carries no mark.
void checkKilledWritesLeaveNothing(const fs::path& at) {
    struct FileSystem {
        const char* name;
        StandIns standIns;
    };
    const FileSystem systems[] = {{"as it is", {}},
                                  {"without unnamed files", {true, false}},
                                  {"without extended attributes", {false, true}},
                                  {"without either", {true, true}}};
    struct Step {
        const char* name;
        Stop stop;
    };
    const Step steps[] = {{"mid-write", Stop::midWrite},
                          {"whole at a temporary name", Stop::linked},
                          {"in place with its marks on", Stop::inPlace}};
    const size_t first = (size_t(1) << 20) + 1000, second = (size_t(1) << 20) + 2000;
    const bool unnamed = offersUnnamedFiles(at);
    int n = 0;
    for (const FileSystem& system : systems) {
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(system.name) + ", killed " + step.name);
            const fs::path folder = at / ("case" + std::to_string(n++));
            fs::create_directory(folder);
            const fs::path file = folder / "big.json";
            ASSERT_TRUE(xq::writeWholeFile(file, "old"));
            // Killed before its rename, a write's file has 0600 or, once whole, the target's bits.
            ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
            for (int round = 0; round < 2; ++round) {
                {
                    WriterStopped one(file, first, step.stop, system.standIns, false, 'k');
                    WriterStopped two(file, second, step.stop, system.standIns, false, 'l');
                    if (step.stop == Stop::midWrite && unnamed && !system.standIns.noUnnamedFiles) {
                        EXPECT_EQ(partsOf(folder, "big.json"), std::vector<std::string>{})
                            << "a write into an unnamed file shows no name";
                    }
                } // both killed here
                EXPECT_EQ(readFile(file), step.stop == Stop::inPlace ? std::string(second, 'l') : "old");
                EXPECT_LE(partsOf(folder, "big.json").size(), 2u) << "round " << round;
                if (step.stop == Stop::midWrite && unnamed && !system.standIns.noUnnamedFiles) {
                    EXPECT_EQ(entries(folder), std::vector<std::string>{"big.json"});
                }
            }
            // The next write on the same file system (the same stand-ins).
            xq::FileWriteFaults standIns;
            standIns.noUnnamedFiles = system.standIns.noUnnamedFiles;
            standIns.noExtendedAttributes = system.standIns.noExtendedAttributes;
            xq::setFileWriteFaultsForTesting(standIns);
            ASSERT_EQ(xq::writeWholeFile(file, "new").failure, "");
            xq::setFileWriteFaultsForTesting({});
            EXPECT_EQ(readFile(file), "new");
            EXPECT_EQ(entries(folder), std::vector<std::string>{"big.json"});
            EXPECT_EQ(modeOf(file), 0644u);
            EXPECT_FALSE(carriesWritersMark(file));
            fs::remove_all(folder);
        }
    }
}

} // namespace

// A writer killed mid-write into a file with a name keeps the old file whole and leaves its
// temporary file, at the file's first temporary name; the next write of that file removes it,
// found without listing the folder: also in a folder its user may enter and write but not list.
// Writing another file leaves it.
TEST_F(FileWriter, TheNextWriteRemovesWhatAKilledWriterLeft) {
    ASSERT_EQ(::chmod(folder().c_str(), 0755), 0);
    struct Case {
        const char* name;
        bool asNobody; // in a folder of nobody's that may not be listed (mode 0300), written by nobody
    };
    for (const Case& c : {Case{"a folder of its own", false}, Case{"a folder it may not list", true}}) {
        SCOPED_TRACE(c.name);
        if (c.asNobody && !isRoot())
            continue;
        const fs::path at = folder() / (c.asNobody ? "unlisted" : "listed");
        fs::create_directory(at);
        if (c.asNobody) {
            ASSERT_EQ(::chown(at.c_str(), kNobody, kNobody), 0);
        }
        const fs::path file = at / "big.json";
        const auto write = [&](const fs::path& path, const std::string& text) {
            const auto body = [&] { return xq::writeWholeFile(path, text).failure; };
            return c.asNobody ? asNobody(body).value_or("not written as nobody") : body();
        };
        ASSERT_EQ(write(file, "old"), "");
        ASSERT_EQ(write(at / "big.json.bak", "other"), "");
        if (c.asNobody) {
            ASSERT_EQ(::chmod(at.c_str(), 0300), 0);
        }

        WriterStopped killed(file, size_t(16) << 20, Stop::midWrite, {.noUnnamedFiles = true}, c.asNobody);
        killed.kill();
        EXPECT_EQ(readFile(file), "old");
        ASSERT_EQ(partsOf(at, "big.json"), std::vector<std::string>{".big.json.part"})
            << "a killed writer leaves its temporary file";
        EXPECT_EQ(fs::file_size(at / ".big.json.part"), size_t(1) << 20);

        EXPECT_EQ(write(at / "big.json.bak", "other again"), "");
        EXPECT_EQ(partsOf(at, "big.json"), std::vector<std::string>{".big.json.part"});

        EXPECT_EQ(write(file, "new"), "");
        EXPECT_EQ(readFile(file), "new");
        EXPECT_EQ(entries(at), (std::vector<std::string>{"big.json", "big.json.bak"}));
        EXPECT_FALSE(carriesWritersMark(file)) << "the saved file carries nothing of the writer's";
    }
}

TEST_F(FileWriter, KilledWritesLeaveNothingAfterTheNextWrite) {
    checkKilledWritesLeaveNothing(folder());
}

TEST(FileWriterOnTmpfs, KilledWritesLeaveNothingAfterTheNextWrite) {
    const fs::path at = xq::test::onAFileSystem("tmpfs", "size=64m", "the test on the test folder covers it");
    if (!at.empty())
        checkKilledWritesLeaveNothing(at);
}

// ramfs keeps no user extended attributes: the writer's other mark serves there.
TEST(FileWriterOnRamfs, KilledWritesLeaveNothingAfterTheNextWrite) {
    const fs::path at = xq::test::onAFileSystem(
        "ramfs", "mode=0755", "the stand-ins for a file system without extended attributes cover it");
    if (at.empty())
        return;
    const fs::path probe = at / "probe";
    writePlain(probe, "");
    EXPECT_NE(::setxattr(probe.c_str(), "user.xq.probe", "1", 1, 0), 0) << "ramfs took an extended attribute";
    fs::remove(probe);
    checkKilledWritesLeaveNothing(at);
}

// A write going on in another process keeps its temporary file, named from the start or whole
// and about to be renamed: a write of the same file made meanwhile goes through beside it, and
// the next write removes it once its writer is killed.
TEST_F(FileWriter, AWriteGoingOnInAnotherProcessKeepsItsTemporaryFile) {
    struct Case {
        const char* name;
        Stop stop;
        StandIns standIns;
    };
    const Case cases[] = {{"a named file mid-write", Stop::midWrite, {.noUnnamedFiles = true}},
                          {"an unnamed file whole at its temporary name", Stop::linked, {}}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path at = folder() / ("case" + std::to_string(n++));
        fs::create_directory(at);
        const fs::path file = at / "big.json";
        ASSERT_TRUE(xq::writeWholeFile(file, "old"));
        WriterStopped running(file, size_t(4) << 20, c.stop, c.standIns);
        const fs::path part = at / ".big.json.part";
        const ino_t runningPart = inodeOf(part);
        ASSERT_NE(runningPart, 0u);

        ASSERT_TRUE(xq::writeWholeFile(file, "second"));
        EXPECT_EQ(readFile(file), "second");
        EXPECT_EQ(inodeOf(part), runningPart) << "the running write's file stays";
        EXPECT_EQ(partsOf(at, "big.json"), std::vector<std::string>{".big.json.part"});

        running.kill();
        ASSERT_TRUE(xq::writeWholeFile(file, "third"));
        EXPECT_EQ(readFile(file), "third");
        EXPECT_EQ(entries(at), std::vector<std::string>{"big.json"});
    }
}

namespace {

timespec at1980(long seconds, long nanoseconds = 0) {
    return {315532800 + seconds, nanoseconds}; // 1980-01-01 00:00:00 UTC and `seconds`
}

// Gives `p` the writer's marks as far as its file system keeps them: its extended attribute and
// its access time of 1980-01-02 and 0.271828182 s.
void markAsTheWriters(const fs::path& p) {
    (void)::setxattr(p.c_str(), "user.xq.writer", "part", 4, 0);
    const timespec times[2] = {at1980(24 * 3600, 271828182), {0, UTIME_OMIT}};
    EXPECT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// What stands at a file's temporary name without being a write's of this writer is not its to
// remove, open or not, locked the POSIX way or not at all, a person's file with an access time in
// the writer's days or a link to a file that carries the writer's marks: writes of the file go
// through beside it and leave it as it was. On the file system of `at` as it is and standing in for
// one with neither unnamed files nor extended attributes.
void checkWhatIsNotTheWritersStays(const fs::path& root) {
    struct Case {
        const char* name;
        // Puts it at `part`; gives back what holds it open meanwhile, if anything.
        std::function<std::shared_ptr<void>(const fs::path& part)> make;
        bool regular = true;    // a file holding "theirs"
        bool needsRoot = false; // to give a file to another user
    };
    const Case cases[] = {
        {"another program's file",
         [](const fs::path& part) -> std::shared_ptr<void> {
             writePlain(part, "theirs");
             return nullptr;
         }},
        {"another program's file held open without a lock",
         [](const fs::path& part) -> std::shared_ptr<void> {
             return std::make_shared<OtherProgramHolding>(part, false);
         }},
        {"another program's file held open under a POSIX lock",
         [](const fs::path& part) -> std::shared_ptr<void> {
             return std::make_shared<OtherProgramHolding>(part, true);
         }},
        {"a file carrying the writer's marks, of another user",
         [](const fs::path& part) -> std::shared_ptr<void> {
             writePlain(part, "theirs");
             ::chmod(part.c_str(), 0600);
             markAsTheWriters(part);
             EXPECT_EQ(::chown(part.c_str(), kNobody, kNobody), 0);
             return nullptr;
         },
         true, true},
        // As unzip leaves a file of an archive dated at the format's least date: both times
        // 1980-01-01, with the bits the writer gives its own files.
        {"a person's file unpacked with 1980-01-01 as both its times",
         [](const fs::path& part) -> std::shared_ptr<void> {
             writePlain(part, "theirs");
             ::chmod(part.c_str(), 0600);
             const timespec times[2] = {at1980(0), at1980(0)};
             EXPECT_EQ(::utimensat(AT_FDCWD, part.c_str(), times, 0), 0);
             return nullptr;
         }},
        // touch -a -d '1980-01-01 00:00:00' on a file of the person's usual mode.
        {"a person's file given an access time of 1980-01-01",
         [](const fs::path& part) -> std::shared_ptr<void> {
             writePlain(part, "theirs");
             ::chmod(part.c_str(), 0644);
             const timespec times[2] = {at1980(0), {0, UTIME_OMIT}};
             EXPECT_EQ(::utimensat(AT_FDCWD, part.c_str(), times, 0), 0);
             return nullptr;
         }},
        // A link to a file that carries the writer's marks (as the saved file does after a crash
        // before they came off): the file keeps both its names.
        {"a link to a marked file elsewhere",
         [](const fs::path& part) -> std::shared_ptr<void> {
             const fs::path elsewhere =
                 part.parent_path().parent_path() / (part.parent_path().filename().string() + "-marked.json");
             writePlain(elsewhere, "theirs");
             ::chmod(elsewhere.c_str(), 0600);
             markAsTheWriters(elsewhere);
             EXPECT_EQ(::link(elsewhere.c_str(), part.c_str()), 0);
             return std::shared_ptr<void>(nullptr, [elsewhere](void*) {
                 struct stat st {};
                 EXPECT_EQ(::stat(elsewhere.c_str(), &st), 0);
                 EXPECT_EQ(st.st_nlink, 2u) << "the file elsewhere keeps its two names";
                 EXPECT_EQ(readFile(elsewhere), "theirs");
                 fs::remove(elsewhere);
             });
         }},
        {"a folder",
         [](const fs::path& part) -> std::shared_ptr<void> {
             fs::create_directory(part);
             return nullptr;
         },
         false},
        {"a link",
         [](const fs::path& part) -> std::shared_ptr<void> {
             fs::create_symlink("big.json", part);
             return nullptr;
         },
         false},
    };
    // Root may give a file away (not in a namespace that maps no other user).
    const bool givesAway = [&] {
        const fs::path probe = root / "probe";
        writePlain(probe, "");
        const bool given = isRoot() && ::chown(probe.c_str(), kNobody, kNobody) == 0;
        fs::remove(probe);
        return given;
    }();
    int n = 0;
    for (const Case& c : cases) {
        // At the first and the last of the file's temporary names, written through unnamed files and
        // standing in for a file system with neither those nor extended attributes.
        for (const std::string partName : {".big.json.part", ".big.json.7.part"}) {
            for (const bool named : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + " at " + partName + (named ? ", named files" : ""));
                if (c.needsRoot && !givesAway)
                    continue;
                const fs::path at = root / ("case" + std::to_string(n++));
                fs::create_directory(at);
                const fs::path file = at / "big.json";
                const fs::path part = at / partName;
                ASSERT_TRUE(xq::writeWholeFile(file, "old"));
                std::shared_ptr<void> holder = c.make(part);
                const ino_t theirs = inodeOf(part);
                xq::FileWriteFaults standIns;
                standIns.noUnnamedFiles = standIns.noExtendedAttributes = named;
                xq::setFileWriteFaultsForTesting(standIns);
                for (const char* text : {"new", "newer"}) {
                    EXPECT_EQ(xq::writeWholeFile(file, text).failure, "");
                    EXPECT_EQ(readFile(file), text);
                    EXPECT_EQ(inodeOf(part), theirs);
                    if (c.regular) {
                        EXPECT_EQ(readFile(part), "theirs");
                    }
                    EXPECT_EQ(entries(at), (std::vector<std::string>{partName, "big.json"}));
                }
                xq::setFileWriteFaultsForTesting({});
                holder.reset();
                fs::remove_all(at);
            }
        }
    }
}

} // namespace

TEST_F(FileWriter, WhatIsNotTheWritersAtItsTemporaryNameStays) {
    checkWhatIsNotTheWritersStays(folder());
}

TEST(FileWriterOnTmpfs, WhatIsNotTheWritersAtItsTemporaryNameStays) {
    const fs::path at = xq::test::onAFileSystem("tmpfs", "size=64m", "the test on the test folder covers it");
    if (!at.empty())
        checkWhatIsNotTheWritersStays(at);
}

// ramfs keeps no extended attributes: the access-time mark with the writer's other signs serves.
TEST(FileWriterOnRamfs, WhatIsNotTheWritersAtItsTemporaryNameStays) {
    const fs::path at = xq::test::onAFileSystem(
        "ramfs", "mode=0755", "the stand-ins for a file system without extended attributes cover it");
    if (!at.empty())
        checkWhatIsNotTheWritersStays(at);
}

// A saved configuration kept as a link into a dotfiles folder, as dotfile managers keep them: the
// save goes through to the dotfile, which keeps its mode, and the link stays.
TEST_F(FileWriter, AConfigurationKeptAsALinkIsSavedThroughIt) {
    setenv("XDG_CONFIG_HOME", (folder() / "config").c_str(), 1);
    const xq::SaveableKey key{"XQWooTest", "default", "default"};
    const fs::path dotfile = folder() / "dotfiles" / "default.json";
    fs::create_directories(dotfile.parent_path());
    writePlain(dotfile, R"({"wooList":[]})");
    ASSERT_EQ(::chmod(dotfile.c_str(), 0644), 0);
    fs::create_directories(xq::saveablePath(key).parent_path());
    fs::create_symlink("../../../dotfiles/default.json", xq::saveablePath(key));

    const nlohmann::json saved = {{"wooList", nlohmann::json::array({"shop"})}};
    EXPECT_EQ(xq::saveSaveableReporting(key, nlohmann::ordered_json(saved)).failure, "");
    EXPECT_TRUE(fs::is_symlink(xq::saveablePath(key)));
    EXPECT_EQ(nlohmann::json::parse(readFile(dotfile)), saved);
    EXPECT_EQ(modeOf(dotfile), 0644u);
    EXPECT_EQ(xq::loadSaveable(key), saved);
    EXPECT_EQ(temporaries(folder()), std::vector<fs::path>{});
    unsetenv("XDG_CONFIG_HOME");
}
