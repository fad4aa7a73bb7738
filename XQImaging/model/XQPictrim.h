#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace xq {

// Scales an image file through the resizer tool pictrim, run as a child process: the source
// path, the destination path and the largest side as text, passed as they are (no shell, no
// PATH search). True only when the tool's last line, trimmed, is "DONE" (any letter case); the
// PNG it wrote then belongs to the caller.
//
// The tool is found, in this order: the path given to setToolPath(); an absolute $XQ_PICTRIM;
// the program's folder + "/Contents/Frameworks/XQImage.framework" (when that folder exists) +
// "/Versions/A/Resources/Pictrim"; "../libexec/XQImaging/pictrim" beside the library (when it
// exists). None: false, and no process is started.
struct XQPictrim {
    static bool resize(const std::filesystem::path& source, const std::filesystem::path& to, int64_t maxSize);

    static std::optional<std::string> toolPath();

    // A fixed tool path (an embedding application's own); nothing returns to the search.
    static void setToolPath(std::optional<std::string> path);
    // The folder the framework path starts from (default: the running program's folder).
    static void setProgramFolder(std::optional<std::string> folder);
};

} // namespace xq
