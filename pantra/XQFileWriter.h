#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace xq {

// The one way the system writes a file whole: saved configurations, exports, saved images, cache
// entries. The bytes go into a new temporary file beside the file (a hidden name in the same
// folder, mode 0600 from its creation), every byte written and checked (short writes continued,
// interrupted ones retried); the file gets the old file's permission bits (and its owner and
// group where the process may give them), is synced to the disk and closed; only then is it
// renamed over the old file and the folder synced. On any failure the temporary file is removed,
// the old file stays as it was, and the result says why.
//
// A link at the name is followed to the file it ends at (as many links as the kernel follows,
// 40), and that file is replaced in its own folder, the links staying as they are: a
// configuration kept as a link into a dotfiles folder is saved there. A link that leads nowhere,
// round in a loop or to anything but a regular file is refused with what was found there, and so
// is a link in a folder everyone may write to and that is sticky (a shared /tmp) that is neither
// the process user's nor the folder owner's: the kernel's protected_symlinks rule, always
// applied. A name holding anything else than a regular file (a folder, a named pipe, a device) is
// refused and left alone; a path holding a NUL byte is refused (the system calls would cut it
// there and write elsewhere). A file whose owner has no write permission (mode 0444, 0400) is
// refused, "The file is read-only.", even for root, and so is one this process may not write.
//
// A write cut short by a crash leaves its temporary file; the next write of the same file takes
// its place, without listing the folder: each target has one temporary name, ".<name>.part". A
// write holds a lock (flock) on its temporary file from its creation to its rename and marks the
// file as the writer's (an extended attribute) before the file takes that name, so a file there
// is removed only when it carries the mark, is the process user's regular file and its lock can
// be taken: never a write still going on, nor another program's file of that name, open or not.
// A write that finds the name held (another write of the file under way, or a file not the
// writer's) uses a name of its own, ".<name>.<12 letters or digits>.part"; so does every write on
// a file system without locks, extended attributes or renames that refuse to replace, and what
// such a write leaves when it is cut short stays.
enum class FileWriteMode {
    // A new file gets mode 0600: the file may hold a shop's settings.
    privateFile,
    // A new file gets what a new file of the user's gets (0666 less the process's mask): exports
    // and saved pictures.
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

// Why a file may not be written at `file` although its folder may be fine: the path holds a NUL
// byte, the entry (where its links lead) is no regular file, or the file is read-only; the same
// text writeWholeFile would give. Empty when it may.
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
