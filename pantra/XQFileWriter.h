#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace xq {

// The one way the system writes a file whole: saved configurations, exports, saved images, cache
// entries. The bytes go into a new temporary file beside the target (a hidden name in the same
// folder), every byte written and checked (short writes continued, interrupted ones retried),
// the file synced to the disk and closed; only then is it renamed over the target and the folder
// synced. On any failure the temporary file is removed, the old file stays as it was, and the
// result says why. A target that exists and is not a regular file (a folder, a named pipe, a
// device) or is a link is refused and left alone; a path holding a NUL byte is refused (the
// system calls would cut it there and write elsewhere).
enum class FileWriteMode {
    // Mode 0600, whatever the old file had: the file may hold a shop's settings.
    privateFile,
    // The old file's permission bits when it is replaced, else what a new file of the user's
    // gets (0666 less the process's mask): exports and saved pictures.
    userFile,
};

struct FileWriteOptions {
    FileWriteMode mode = FileWriteMode::privateFile;
    // Make the missing folders of the target first (mode 0700).
    bool makeFolders = false;
};

struct FileWriteResult {
    // Why the file was not written, a sentence for the user ("No space left on device."); empty
    // when it was.
    std::string failure;
    bool ok() const { return failure.empty(); }
    explicit operator bool() const { return ok(); }
};

FileWriteResult writeWholeFile(const std::filesystem::path& file, std::string_view bytes,
                               FileWriteOptions options = {});

// Why a file may not be written at `file` although its folder may be fine: the path holds a
// NUL byte, or the entry exists and is no regular file or is a link. Empty when it may.
std::string fileWriteRefusal(const std::filesystem::path& file);

// For tests: stand-ins for the system's write(2) and fsync(2) on the temporary file, to make a
// write fail, stop short or be interrupted. Empty functions put the system's back. Every write
// started after the call uses them, from any thread.
struct FileWriteFaults {
    std::function<ssize_t(int fd, const void* data, std::size_t size)> write;
    std::function<int(int fd)> fsync;
};
void setFileWriteFaultsForTesting(FileWriteFaults faults);

} // namespace xq
