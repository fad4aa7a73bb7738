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

// Tests on a file system of a kind of their own, mounted for them. A test calls
// `onAFileSystem(type, options, why)` first: in the test's own run it starts this program again,
// in a private mount namespace (`unshare -rm`) with an empty file system of that type (`mount -t
// <type> -o <options>`) mounted at a fresh folder, running only this test, and reports that run's
// outcome (skipped, with the reason, where the machine allows no such mount); it returns nothing
// then and the test returns. In the run inside the namespace it returns the folder, and the test
// goes on there.
inline constexpr const char* kFullDiskVariable = "XQ_TEST_FULL_DISK_FOLDER";

// `skipped`: what covers the test's ground where no such file system can be mounted.
inline std::filesystem::path onAFileSystem(const std::string& type, const std::string& options,
                                           const std::string& skipped) {
    if (const char* folder = std::getenv(kFullDiskVariable); folder && *folder)
        return folder;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    char folderTemplate[] = "/tmp/xq-mounted-XXXXXX";
    if (!::mkdtemp(folderTemplate)) {
        ADD_FAILURE() << "no folder for the file system";
        return {};
    }
    const std::string folder = folderTemplate;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string mount = "mount -t " + type + " -o \"$1\" xq-test \"$2\"";
    const std::string script = mount + " || exit 1\nexport " + std::string(kFullDiskVariable) +
                               "=\"$2\"\n"
                               "exec \"$3\" \"$4\"\n";
    const auto run = [&](const std::string& script, const std::string& options) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::execlp("unshare", "unshare", "-rm", "sh", "-c", script.c_str(), "sh", options.c_str(),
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
    const int probe = run(mount + " 2>/dev/null", options);
    int code = 0;
    if (probe == 0)
        code = run(script, options);
    ::rmdir(folder.c_str());
    if (probe != 0) {
        const std::string reason = "a " + type +
                                   " file system cannot be mounted in a private mount namespace " +
                                   "here (unshare -rm, mount -t " + type + "); " + skipped;
        GTEST_MESSAGE_(reason.c_str(), ::testing::TestPartResult::kSkip);
    } else {
        EXPECT_EQ(code, 0) << "the run on " << type << " failed (its output is above)";
    }
    return {};
}

// Tests against a real full file system: a small tmpfs of `kibibytes`. The test writes what it
// needs in the folder returned, fills the file system (fillFileSystem) and checks the writes that
// follow.
inline std::filesystem::path onAFullDisk(std::size_t kibibytes = 256) {
    return onAFileSystem("tmpfs", "size=" + std::to_string(kibibytes) + "k",
                         "the injected write failures cover the same paths");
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
