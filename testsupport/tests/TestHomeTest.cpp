// Every test program runs in a home of its own: the user's folders are never read or written, and
// ends only once the background work its tests left has ended.
#include "Ledra.h"
#include "XQFolders.h"
#include "XQQueue.h"
#include "XQResourceDownloader.h"
#include "XQSerialWorker.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool inside(const fs::path& path, const fs::path& folder) {
    const std::string p = path.lexically_normal().string(), f = folder.lexically_normal().string();
    return p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/';
}

// Runs this program once more with one test and returns what it printed.
std::string runSelf(const std::string& filter, const std::string& environment) {
    std::array<char, 4096> self{};
    const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (length <= 0)
        return {};
    const std::string command = "env " + environment + " '" + std::string(self.data(), size_t(length)) +
                                "' --gtest_filter=" + filter + " 2>/dev/null";
    std::string printed;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 512> chunk{};
        while (size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe))
            printed.append(chunk.data(), n);
        ::pclose(pipe);
    }
    return printed;
}

} // namespace

TEST(TestHome, EveryFolderOfTheUserIsATemporaryOne) {
    const fs::path home = variable("HOME");
    ASSERT_FALSE(home.empty());
    ASSERT_TRUE(fs::is_directory(home));
    if (const passwd* user = ::getpwuid(::getuid())) {
        EXPECT_FALSE(fs::equivalent(home, user->pw_dir)) << "the test runs in the user's own home";
    }
    const std::string tmp = variable("TMPDIR").starts_with("/") ? variable("TMPDIR") : "/tmp";
    EXPECT_TRUE(inside(home, tmp)) << home;

    struct Case {
        const char* variable;
        fs::path expected;
    };
    const Case cases[] = {
        {"XDG_CONFIG_HOME", home / ".config"}, {"XDG_DATA_HOME", home / ".local/share"},
        {"XDG_CACHE_HOME", home / ".cache"},   {"XDG_STATE_HOME", home / ".local/state"},
        {"XQ_TEST_HOME", home.parent_path()},  {"XDG_RUNTIME_DIR", home.parent_path() / "runtime"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fs::path(variable(c.variable)), c.expected) << c.variable;

    // The runtime folder is private, as the desktop's own is.
    struct stat runtime {};
    ASSERT_EQ(::stat(variable("XDG_RUNTIME_DIR").c_str(), &runtime), 0);
    EXPECT_EQ(runtime.st_mode & 0777, 0700u);
    EXPECT_EQ(runtime.st_uid, ::getuid());

    // Where the libraries put what they keep.
    EXPECT_EQ(xq::homeFolder(), home);
    EXPECT_TRUE(inside(xq::cacheFolder(), home));
    EXPECT_TRUE(inside(xq::XQResourceDownloader::defaultDiskCacheFolder(), home));
    EXPECT_TRUE(inside(xq::LedraConfig::defaultSqlitePath(), home));
}

// Run on its own by the next test: prints its home.
TEST(TestHome, PrintsItsHome) {
    if (variable("XQ_TEST_HOME_PRINT") == "1")
        std::printf("home=%s\n", variable("HOME").c_str());
}

// Two runs never share a home, and a run leaves nothing behind. A process a test starts keeps
// its parent's home (a death test's child runs the program again).
TEST(TestHome, EachRunHasItsOwnAndRemovesIt) {
    auto homeOf = [](const std::string& printed) {
        const size_t at = printed.find("home=");
        return at == std::string::npos ? std::string()
                                       : printed.substr(at + 5, printed.find('\n', at) - at - 5);
    };
    const std::string own = homeOf(runSelf("TestHome.PrintsItsHome", "-u XQ_TEST_HOME XQ_TEST_HOME_PRINT=1"));
    ASSERT_FALSE(own.empty());
    EXPECT_NE(own, variable("HOME"));
    EXPECT_FALSE(fs::exists(fs::path(own).parent_path())) << own;

    const std::string inherited = homeOf(runSelf("TestHome.PrintsItsHome", "XQ_TEST_HOME_PRINT=1"));
    EXPECT_EQ(inherited, variable("HOME"));
    EXPECT_TRUE(fs::is_directory(variable("HOME")));
}

namespace {

// Runs this program once more with one test, its own home and the given environment; what it
// printed on both streams, and its exit status.
struct ChildRun {
    std::string printed;
    int status = -1;
};
ChildRun runSelfWithStatus(const std::string& filter, const std::string& environment) {
    std::array<char, 4096> self{};
    const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (length <= 0)
        return {};
    const std::string command = "env -u XQ_TEST_HOME " + environment + " '" +
                                std::string(self.data(), size_t(length)) + "' --gtest_filter=" + filter +
                                " 2>&1";
    ChildRun run;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 512> chunk{};
        while (size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe))
            run.printed.append(chunk.data(), n);
        const int status = ::pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return run;
}

} // namespace

// Run on its own by the next test: hands a task to the pool or to a serial worker and ends while
// it still runs. The task writes a file after a while, or never ends.
TEST(TestEnd, LeavesATaskRunning) {
    const std::string how = variable("XQ_TEST_END_TASK");
    if (how.empty())
        return;
    std::printf("home=%s\n", variable("HOME").c_str());
    const fs::path marker = variable("XQ_TEST_END_MARKER");
    const bool forever = how.ends_with("-forever");
    auto task = [marker, forever] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        while (forever)
            std::this_thread::sleep_for(std::chrono::hours(1));
        std::FILE* file = std::fopen(marker.c_str(), "w");
        if (file)
            std::fclose(file);
    };
    if (how.starts_with("pool")) {
        xq::Queue::execute(xq::Queue::Priority::normal, task);
    } else {
        xq::SerialWorker worker; // gone with the test: its thread goes on alone
        worker.execute(task);
    }
}

// A test's main does not return while a task a test left runs on the pool or a serial worker:
// the task ends first. One that does not end in time fails the program, which removes its home.
TEST(TestEnd, TheProgramEndsOnlyOnceTheTasksLeftRunningHaveEnded) {
    const fs::path folder = variable("HOME");
    for (const char* how : {"pool", "worker"}) {
        SCOPED_TRACE(how);
        const fs::path marker = folder / (std::string(how) + "-ended");
        const ChildRun run = runSelfWithStatus("TestEnd.LeavesATaskRunning",
                                               std::string("XQ_TEST_END_TASK=") + how +
                                                   " XQ_TEST_END_MARKER='" + marker.string() + "'");
        EXPECT_EQ(run.status, 0) << run.printed;
        EXPECT_TRUE(fs::exists(marker)) << "the program ended before the task it left";
        fs::remove(marker);
    }
    for (const char* how : {"pool-forever", "worker-forever"}) {
        SCOPED_TRACE(how);
        const ChildRun run =
            runSelfWithStatus("TestEnd.LeavesATaskRunning",
                              std::string("XQ_TEST_END_BOUND_MS=200 ") + "XQ_TEST_END_TASK=" + how);
        EXPECT_NE(run.status, 0) << run.printed;
        EXPECT_NE(run.printed.find("was still running"), std::string::npos) << run.printed;
        const size_t at = run.printed.find("home=");
        ASSERT_NE(at, std::string::npos) << run.printed;
        const fs::path home = run.printed.substr(at + 5, run.printed.find('\n', at) - at - 5);
        EXPECT_FALSE(fs::exists(home.parent_path())) << home;
    }
}
