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
// A write cut short by a crash leaves nothing that the next write of the same file does not remove,
// on any file system, without listing the folder (but for the two cases at the end). Where the file
// system offers it the bytes go into a file without a name (O_TMPFILE) that gets one only once it
// is whole: a new file is linked straight at its name, an existing one is linked at a temporary
// name and renamed over it. Where it does not, the file is made at a temporary name. Temporary
// names are a small fixed set for each target, ".<name>.part" and ".<name>.<1 to 7>.part", so a
// later write finds them all by name. A write holds a lock (flock) on its file from its creation
// until it is in place, and marks the file as the writer's before it takes a temporary name: an
// extended attribute, or only where the file system keeps none (ramfs, FAT), an access time no one
// else gives a file (1980 plus a fixed fraction of a second; a file system that keeps only the
// access date keeps the day). Each write first removes, from those names, every file that is the
// process user's regular file with one link (a link there to a file elsewhere stays), carries the
// mark and whose lock can be taken: what a killed write left; never a write still going on, nor
// another program's file of such a name, open or not. Where the file system keeps extended
// attributes, a file without the attribute stays whatever its access time (an archive's file
// unpacked with the format's least date, 1980-01-01). Where it keeps none, the access time counts
// only with the writer's other signs: permission bits a write of the target gives its file (0600,
// the target's own, or for a new user file what the mask leaves of 0666 with the owner's reading
// and writing) and a modification time after the mark's days (a killed write wrote into its file
// when it ran; unpacked files keep the archive's date in both times). The marks come off only
// after the rename (a crash in between leaves them on the saved file, where nothing reads them). A
// crash in the instant between making a named file and marking it leaves that file empty and
// unmarked, and it stays. A write that finds all the names held, or can take no lock or give no mark,
// writes under a name of its own, ".<name>.<12 letters or digits>.part", which stays if it is killed.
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
// write fail, stop short or be interrupted, and for file systems that lack what the writer uses.
// Empty ones put the system's back. Every write started after the call uses them, from any thread.
struct FileWriteFaults {
    std::function<ssize_t(int fd, const void* data, std::size_t size)> write;
    std::function<int(int fd)> fsync;
    // Stand-ins for a file system without files made without a name (O_TMPFILE: FAT, many
    // network shares) and for one without user extended attributes (ramfs, FAT).
    bool noUnnamedFiles = false;
    bool noExtendedAttributes = false;
    // Called once the file is whole, at the steps a crash may come between: "linked" (at its
    // temporary name, before the rename) and "in place" (its marks still on).
    std::function<void(std::string_view step)> step = {};
};
void setFileWriteFaultsForTesting(FileWriteFaults faults);

} // namespace xq
