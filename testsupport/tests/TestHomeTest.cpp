// Every test program runs in a home of its own: the user's folders are never read or written.
#include "Ledra.h"
#include "XQFolders.h"
#include "XQResourceDownloader.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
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
