#pragma once

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace xq::test {

// Tests against a real full file system. A test calls `onAFullDisk()` first: in the test's own
// run it starts this program again, in a private mount namespace (`unshare -rm`) with a small
// empty tmpfs mounted at a fresh folder, running only this test, and reports that run's outcome
// (skipped, with the reason, where the machine allows no such mount); it returns nothing then and
// the test returns. In the run inside the namespace it returns the folder, and the test goes on
// there: it writes what it needs, fills the file system (fillFileSystem) and checks the writes
// that follow.
inline constexpr const char* kFullDiskVariable = "XQ_TEST_FULL_DISK_FOLDER";

inline std::filesystem::path onAFullDisk(std::size_t kibibytes = 256) {
    if (const char* folder = std::getenv(kFullDiskVariable); folder && *folder)
        return folder;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    char folderTemplate[] = "/tmp/xq-full-disk-XXXXXX";
    if (!::mkdtemp(folderTemplate)) {
        ADD_FAILURE() << "no folder for the small file system";
        return {};
    }
    const std::string folder = folderTemplate;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string size = "size=" + std::to_string(kibibytes) + "k";
    const std::string script = "mount -t tmpfs -o \"$1\" xq-full-disk \"$2\" || exit 1\n"
                               "export " +
                               std::string(kFullDiskVariable) +
                               "=\"$2\"\n"
                               "exec \"$3\" \"$4\"\n";
    const auto run = [&](const std::string& script) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::execlp("unshare", "unshare", "-rm", "sh", "-c", script.c_str(), "sh", size.c_str(),
                     folder.c_str(), self.c_str(), filter.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (child < 0)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    };
    // First whether the machine lets us mount one at all.
    const int probe = run("mount -t tmpfs -o size=4k xq-full-disk \"$2\" 2>/dev/null");
    int code = 0;
    if (probe == 0)
        code = run(script);
    ::rmdir(folder.c_str());
    if (probe != 0)
        GTEST_MESSAGE_("a small file system cannot be mounted in a private mount namespace here (unshare "
                       "-rm, mount -t tmpfs); the injected write failures cover the same paths",
                       ::testing::TestPartResult::kSkip);
    else
        EXPECT_EQ(code, 0) << "the run on a full file system failed (its output is above)";
    return {};
}

// Fills the file system that holds `folder` with one file, until no byte more fits.
inline bool fillFileSystem(const std::filesystem::path& folder) {
    const std::string path = (folder / "filler").string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    static const std::string block(4096, 'f');
    std::size_t size = block.size();
    for (;;) {
        const ssize_t n = ::write(fd, block.data(), size);
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        if (size == 1)
            break;
        size = 1; // the last bytes of a partly used block
    }
    ::close(fd);
    return true;
}

} // namespace xq::test
