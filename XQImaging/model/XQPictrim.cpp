/*
 * Finds the resizer tool, runs it through shell2 with both paths and the size limit as text, and
 * reads success from the last line of its output. The fixed tool path and program folder are
 * process-wide state behind one mutex. toolPath() searches anew at each call, so a changed setting
 * takes effect with the next resize().
 */
#include "XQPictrim.h"

#include "XQShell.h"
#include "XQText.h"

#include <QString>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <system_error>

namespace xq {

namespace fs = std::filesystem;

namespace {

std::mutex g_mutex;
std::optional<std::string> g_toolPath;
std::optional<std::string> g_programFolder;

std::string programFolder() {
    {
        std::lock_guard lock(g_mutex);
        if (g_programFolder)
            return *g_programFolder;
    }
    std::error_code error;
    // The link names the running executable; when it cannot be read, the folder is the empty
    // string.
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : exe.parent_path().string();
}

std::optional<fs::path> libraryFolder() {
    Dl_info info{};
    // The address of a function in this code leads to the file it was loaded from; canonical()
    // then resolves links, so that "../libexec" starts from the real folder.
    if (dladdr(reinterpret_cast<void*>(&XQPictrim::toolPath), &info) == 0 || !info.dli_fname)
        return std::nullopt;
    std::error_code error;
    const fs::path library = fs::canonical(info.dli_fname, error);
    if (error)
        return std::nullopt;
    return library.parent_path();
}

// For "a\nDONE \n" the end moves back to 6, the last line feed before it is at 1, and the four
// characters from 2 on give "DONE".
std::string trimmedLastLine(const std::string& output) {
    size_t end = output.size();
    while (end > 0 && std::isspace(static_cast<unsigned char>(output[end - 1])))
        --end;
    const size_t start = output.find_last_of('\n', end == 0 ? 0 : end - 1);
    std::string line = output.substr(start == std::string::npos ? 0 : start + 1,
                                     end - (start == std::string::npos ? 0 : start + 1));
    const size_t first = line.find_first_not_of(" \t\r");
    return first == std::string::npos ? std::string() : line.substr(first);
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

void XQPictrim::setToolPath(std::optional<std::string> path) {
    std::lock_guard lock(g_mutex);
    g_toolPath = std::move(path);
}

void XQPictrim::setProgramFolder(std::optional<std::string> folder) {
    std::lock_guard lock(g_mutex);
    g_programFolder = std::move(folder);
}

std::optional<std::string> XQPictrim::toolPath() {
    {
        // The block releases the lock before programFolder() takes the same mutex; std::mutex is
        // not recursive, so holding it there would deadlock.
        std::lock_guard lock(g_mutex);
        if (g_toolPath)
            return g_toolPath;
    }
    // A relative value is passed over and the search goes on.
    if (const char* env = std::getenv("XQ_PICTRIM"); env && env[0] == '/')
        return std::string(env);

    std::error_code error;
    const std::string framework = programFolder() + "/Contents/Frameworks/XQImage.framework";
    if (fs::is_directory(framework, error))
        return framework + "/Versions/A/Resources/Pictrim";

    if (const auto folder = libraryFolder()) {
        const fs::path beside = (*folder / "../libexec/XQImaging/pictrim").lexically_normal();
        if (fs::is_regular_file(beside, error))
            return beside.string();
    }
    return std::nullopt;
}

bool XQPictrim::resize(const fs::path& source, const fs::path& to, int64_t maxSize) {
    const auto tool = toolPath();
    if (!tool)
        return false;
    const std::string output = shell2(*tool, {source.string(), to.string(), intString(maxSize)});
    // The last line alone counts: an error line that happens to end in "done" (a path such as
    // …/undone) is no success.
    return equalsIgnoringCase(trimmedLastLine(output), "DONE");
}

} // namespace xq
