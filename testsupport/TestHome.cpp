#include "TestHome.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace xq::test {

namespace {

// Set in the environment of the program and of everything it starts, so that a child test
// process (gtest's death tests re-run the program) keeps its parent's home.
constexpr const char* kMarker = "XQ_TEST_HOME";

bool makeFolder(const std::string& path, mode_t mode) {
    return ::mkdir(path.c_str(), mode) == 0 && ::chmod(path.c_str(), mode) == 0;
}

} // namespace

TemporaryHome::TemporaryHome() {
    if (const char* inherited = std::getenv(kMarker); inherited && *inherited) {
        std::error_code ignored;
        if (std::filesystem::is_directory(std::string(inherited) + "/home", ignored))
            return;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/xq-test-home.XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) {
        std::perror("test home: mkdtemp");
        std::abort(); // a test must never fall back to the user's home
    }
    m_root = buffer.data();
    m_owner = ::getpid();
    const std::string home = m_root + "/home";
    const std::string runtime = m_root + "/runtime";
    if (!makeFolder(home, 0700) || !makeFolder(runtime, 0700)) {
        std::perror("test home: mkdir");
        std::abort();
    }
    const std::pair<const char*, std::string> variables[] = {
        {"HOME", home},
        {"XDG_CONFIG_HOME", home + "/.config"},
        {"XDG_DATA_HOME", home + "/.local/share"},
        {"XDG_CACHE_HOME", home + "/.cache"},
        {"XDG_STATE_HOME", home + "/.local/state"},
        {"XDG_RUNTIME_DIR", runtime},
        {kMarker, m_root},
    };
    for (const auto& [name, value] : variables)
        ::setenv(name, value.c_str(), 1);
}

TemporaryHome::~TemporaryHome() {
    remove();
}

void TemporaryHome::remove() {
    if (m_root.empty() || m_owner != ::getpid())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
    ::unsetenv(kMarker);
    m_root.clear();
}

} // namespace xq::test
