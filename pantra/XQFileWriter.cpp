#include "XQFileWriter.h"

#include "XQFolders.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace xq {

namespace fs = std::filesystem;

namespace {

std::mutex& faultsMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<const FileWriteFaults>& faultsStorage() {
    static std::shared_ptr<const FileWriteFaults> faults;
    return faults;
}

std::shared_ptr<const FileWriteFaults> currentFaults() {
    std::lock_guard lock(faultsMutex());
    return faultsStorage();
}

// The system's text for an error number, as a sentence, in the program's own language whatever
// the process locale (every other text the program shows is English).
std::string reasonOf(int error) {
    static const locale_t plain = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    std::string text = plain ? std::string(strerror_l(error, plain))
                             : std::error_code(error, std::generic_category()).message();
    if (!text.empty() && text.back() != '.')
        text += '.';
    return text;
}

FileWriteResult failed(std::string why) {
    return {why.empty() ? std::string("The file could not be written.") : std::move(why)};
}

// An open descriptor, closed with its owner.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    ~Descriptor() { reset(); }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset() {
        if (m_fd >= 0)
            ::close(std::exchange(m_fd, -1));
    }

private:
    int m_fd = -1;
};

const char* kindOf(mode_t mode) {
    switch (mode & S_IFMT) {
    case S_IFDIR:
        return "a folder";
    case S_IFIFO:
        return "a named pipe";
    case S_IFCHR:
    case S_IFBLK:
        return "a device";
    case S_IFSOCK:
        return "a socket";
    case S_IFLNK:
        return "a link";
    default:
        return "something that is not a regular file";
    }
}

// As many links as the kernel itself follows in one lookup.
constexpr int kMaxLinks = 40;

// Where a write lands once every link at the name is followed: the folder that holds the file,
// held open so that nothing swapped into the path later moves the write elsewhere, and the
// file's name in it; the file's state when it exists. Or why nothing may be written there.
struct Destination {
    Descriptor folder; // O_PATH
    std::string name;
    bool exists = false;
    struct stat file {};
    std::string refusal;
};

Destination refused(std::string why) {
    Destination d;
    d.refusal = std::move(why);
    return d;
}

std::string loopText(const fs::path& link) {
    return "The link " + link.string() + " goes round in a loop (or through more than " +
           std::to_string(kMaxLinks) + " links).";
}

// Why the link's target cannot be reached, said as what was found there.
std::string unreachableText(const fs::path& link, const fs::path& target, int error) {
    if (error == ENOENT)
        return "The link " + link.string() + " leads to " + target.string() + ", which does not exist.";
    if (error == ELOOP)
        return loopText(link);
    std::string reason = reasonOf(error);
    if (!reason.empty())
        reason[0] = char(std::tolower(static_cast<unsigned char>(reason[0])));
    return "The link " + link.string() + " leads to " + target.string() +
           ", which cannot be reached: " + reason;
}

// The text of the link `name` in `folder`, or nothing (errno set).
std::optional<std::string> linkText(int folder, const std::string& name, off_t sizeHint) {
    std::string text(size_t(std::max<off_t>(sizeHint, 0)) + 1, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(folder, name.c_str(), text.data(), text.size());
        if (n < 0)
            return std::nullopt;
        if (size_t(n) < text.size()) {
            text.resize(size_t(n));
            return text;
        }
        if (text.size() > (size_t(1) << 16)) {
            errno = ENAMETOOLONG;
            return std::nullopt;
        }
        text.resize(text.size() * 2); // the link changed size meanwhile
    }
}

// Follows the links at `file` to the file they end at. Each step goes from the folder already
// reached (openat, readlinkat), at most kMaxLinks links. A link in a folder that everyone may
// write to and that is sticky (a shared /tmp) is followed only when it is the process's own or
// the folder owner's: the kernel's protected_symlinks rule, applied here whether or not the
// system has it turned on, since readlinkat itself would step around it. Links in the folder part
// of a path are followed by the kernel under its own rules and bound.
Destination resolve(const fs::path& file) {
    if (file.native().find('\0') != std::string::npos)
        return refused("The file name holds a NUL character.");
    if (file.empty() || !file.has_filename())
        return refused("The file has no name.");
    const fs::path start = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    Destination d;
    d.folder = Descriptor(::open(start.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!d.folder.valid())
        return refused(reasonOf(errno));
    d.name = file.filename().string();
    fs::path shown = file; // the name at hand, as the user would write it, for the texts
    for (int links = 0;; ++links) {
        struct stat st {};
        if (::fstatat(d.folder.get(), d.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT && links == 0)
                return d; // a new file
            return refused(links == 0 ? reasonOf(errno) : unreachableText(file, shown, errno));
        }
        if (S_ISREG(st.st_mode)) {
            d.exists = true;
            d.file = st;
            return d;
        }
        if (!S_ISLNK(st.st_mode)) {
            if (links == 0)
                return refused("The destination is not a regular file.");
            return refused("The link " + file.string() + " leads to " + kindOf(st.st_mode) + " (" +
                           shown.string() + "), not a regular file.");
        }
        if (links == kMaxLinks)
            return refused(loopText(file));
        struct stat folder {};
        if (::fstat(d.folder.get(), &folder) != 0)
            return refused(reasonOf(errno));
        if ((folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH) && st.st_uid != ::geteuid() &&
            st.st_uid != folder.st_uid)
            return refused("The link " + shown.string() +
                           " belongs to another user in a folder everyone may write to; it is not followed.");
        const auto text = linkText(d.folder.get(), d.name, st.st_size);
        if (!text)
            return refused(reasonOf(errno));
        const fs::path target(*text);
        shown = target.is_absolute() ? target : shown.parent_path() / target;
        const std::string targetName = target.filename().string();
        if (targetName.empty() || targetName == "." || targetName == "..") {
            // A target such as "notes/" or "..": a folder whatever is there, or nothing.
            Descriptor end(::openat(d.folder.get(), text->c_str(), O_PATH | O_CLOEXEC));
            struct stat endStat {};
            if (!end.valid() || ::fstat(end.get(), &endStat) != 0)
                return refused(unreachableText(file, shown, errno));
            return refused("The link " + file.string() + " leads to " + kindOf(endStat.st_mode) + " (" +
                           shown.string() + "), not a regular file.");
        }
        if (target.has_parent_path()) {
            Descriptor next(
                ::openat(d.folder.get(), target.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!next.valid())
                return refused(unreachableText(file, shown, errno));
            d.folder = std::move(next);
        }
        d.name = targetName;
    }
}

// Why an existing file may not be replaced: its owner may not write it (the mode bits, which hold
// even for root, who may write anything), or this process may not.
std::string readOnlyRefusal(const Destination& d) {
    if (!d.exists)
        return {};
    if (!(d.file.st_mode & S_IWUSR))
        return "The file is read-only.";
    if (::faccessat(d.folder.get(), d.name.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES)
        return "The file is read-only.";
    return {};
}

// The writer's temporary names for a target: "." + the target's name (cut to 200 bytes, so that
// every temporary name stays within a name's 255 bytes) + ".part", and the same with ".1" to ".7"
// before ".part": a small fixed set for each target, so that a write finds what earlier writes of
// the file left without listing the folder. A write that finds them all held (as many writes of
// the file under way, or files there that are not the writer's) takes a name of its own,
// ".<name>.<12 letters or digits>.part". Hidden, and never ending like the target: no listing of
// saved files takes one for a saved file.
constexpr int kTemporaryNames = 8;
constexpr size_t kRandomLength = 12;
constexpr std::string_view kPartSuffix = ".part";

// "." + the target's name cut to 200 bytes (+ "." + `between`) + ".part".
std::string temporaryName(const std::string& target, std::string_view between = {}) {
    std::string out(1, '.');
    out.append(target, 0, 200);
    if (!between.empty()) {
        out += '.';
        out.append(between);
    }
    out.append(kPartSuffix);
    return out;
}

// The target's temporary name number `index` of kTemporaryNames.
std::string sharedName(const std::string& target, int index) {
    return index == 0 ? temporaryName(target) : temporaryName(target, std::to_string(index));
}

std::string randomSuffix() {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // Seeded again in a child process, which would otherwise draw the names its parent draws.
    thread_local std::mt19937_64 generator;
    thread_local pid_t seededIn = 0;
    if (seededIn != ::getpid()) {
        generator.seed(std::random_device{}());
        seededIn = ::getpid();
    }
    std::uniform_int_distribution<int> pick(0, int(sizeof letters) - 2);
    std::string out(kRandomLength, 'x');
    for (char& c : out)
        c = letters[pick(generator)];
    return out;
}

// What tells the writer's temporary files from anyone else's, given to a file under its lock
// before the file takes one of the target's temporary names and taken off only once it is the
// target: an extended attribute, or only where the file system keeps none (ramfs, FAT: it answers
// ENOTSUP), an access time no one else gives a file, 1980-01-02 00:00:00 UTC and 0.271828182 s.
// Writes leave a file's access time alone. A file system that keeps only the date of the last
// access (FAT) keeps the day: a time on a whole second within two days of it.
constexpr char kMarkName[] = "user.xq.writer";
constexpr std::string_view kMarkValue = "part";
constexpr timespec kMarkTime{315619200, 271828182};
constexpr time_t kTwoDays = 2 * 24 * 3600;

enum class Mark { none, attribute, accessTime };

bool accessTimeIsMark(const struct stat& st) {
    if (st.st_atim.tv_sec == kMarkTime.tv_sec && st.st_atim.tv_nsec == kMarkTime.tv_nsec)
        return true;
    return st.st_atim.tv_nsec == 0 && st.st_atim.tv_sec >= kMarkTime.tv_sec - kTwoDays &&
           st.st_atim.tv_sec <= kMarkTime.tv_sec + kTwoDays;
}

// The mark the open file `fd` (its state `st`) carries: the attribute; or, only where its file
// system keeps no user extended attribute (`attributes` false stands in for one), the access time.
// Where the file system keeps them, a file without the attribute is none of the writer's whatever
// its access time (a file unpacked from an archive of the format's least date has 1980-01-01).
Mark markOn(int fd, const struct stat& st, bool attributes) {
    if (attributes) {
        char value[kMarkValue.size() + 1];
        const ssize_t n = ::fgetxattr(fd, kMarkName, value, sizeof value);
        if (n == ssize_t(kMarkValue.size()) && std::string_view(value, size_t(n)) == kMarkValue)
            return Mark::attribute;
        // ENOTSUP (EOPNOTSUPP, the same number on Linux): the file system keeps none.
        if (n >= 0 || errno != ENOTSUP)
            return Mark::none;
    }
    return accessTimeIsMark(st) ? Mark::accessTime : Mark::none;
}

// Marks a file this write holds locked; what it could give. The access time serves only where the
// file system keeps no extended attribute: one that keeps them but takes none now (full, over a
// quota) leaves the file unmarked, and a name of the write's own serves.
Mark putMark(int fd, bool attributes) {
    if (attributes) {
        if (::fsetxattr(fd, kMarkName, kMarkValue.data(), kMarkValue.size(), 0) == 0)
            return Mark::attribute;
        if (errno != ENOTSUP)
            return Mark::none;
    }
    const timespec times[2] = {kMarkTime, {0, UTIME_OMIT}};
    struct stat st {};
    return ::futimens(fd, times) == 0 && ::fstat(fd, &st) == 0 && accessTimeIsMark(st) ? Mark::accessTime
                                                                                       : Mark::none;
}

void takeMarkOff(int fd, Mark mark) {
    if (mark == Mark::attribute) {
        (void)::fremovexattr(fd, kMarkName);
    } else if (mark == Mark::accessTime) {
        const timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
        (void)::futimens(fd, times);
    }
}

// What a write knows of the file a killed write of the same target left: the target's state, so
// the permission bits that write could have given, and whether the file system is one without
// extended attributes (a stand-in for one).
struct LeftoverSigns {
    const Destination* target;
    bool userFile;
    bool attributes;
};

// The permission bits a write of the target gives its temporary file: 0600 as it makes it (all but
// a new user file), then the target's own before the rename; a new user file is made with what
// the process's mask (or the folder's default ACL) leaves of 0666, the owner's reading and writing
// among them.
bool bitsAreWriters(mode_t mode, const LeftoverSigns& signs) {
    const mode_t bits = mode & 07777;
    if (bits == 0600)
        return true;
    if (signs.target->exists)
        return bits == (signs.target->file.st_mode & 0777);
    return signs.userFile && (bits & ~mode_t(0666)) == 0 && (bits & 0600) == 0600;
}

// Removes what a write cut short left at `name` (a process killed mid-write), when that is proven
// to be one: a regular file of the process's user with one link (a temporary file has no other
// name; a link at the name to a file elsewhere is not the writer's to take from it) that carries
// the writer's mark, which only a write holding the file's lock (flock) gives it, and whose lock
// can be taken, so that the write that marked it holds it no more. The access-time mark, given
// only where no extended attribute can be, counts only with the writer's other signs: permission
// bits a write of this target gives (bitsAreWriters) and a modification time past the mark's days
// (a killed write wrote into the file when it ran, where an archive's file keeps the archive's
// date in both its times). Anything else there is not the writer's to remove: another program's
// file of that name, held open with a POSIX lock or none, or a write of ours still going on.
void removeLeftover(int folder, const std::string& name, const LeftoverSigns& signs) {
    struct stat seen {};
    if (::fstatat(folder, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode) ||
        seen.st_uid != ::geteuid() || seen.st_nlink != 1)
        return;
    // A leftover already given a mode without reading is opened for writing (never truncated);
    // only root may read its mark then.
    Descriptor fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid())
        fd = Descriptor(
            ::openat(folder, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (!fd.valid() || ::fstat(fd.get(), &opened) != 0 || opened.st_dev != seen.st_dev ||
        opened.st_ino != seen.st_ino || opened.st_nlink != 1)
        return;
    switch (markOn(fd.get(), opened, signs.attributes)) {
    case Mark::none:
        return;
    case Mark::attribute:
        break;
    case Mark::accessTime:
        if (!bitsAreWriters(opened.st_mode, signs) || opened.st_mtim.tv_sec <= kMarkTime.tv_sec + kTwoDays)
            return;
        break;
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return;
    // Locked: its writer is gone, or put it in place already and the name is no longer this file.
    // No write of ours can give the name another file while this one is there.
    struct stat now {};
    if (::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == opened.st_dev &&
        now.st_ino == opened.st_ino && now.st_nlink == 1)
        ::unlinkat(folder, name.c_str(), 0);
}

// The file the bytes go into, locked for as long as it is open: its name (none while it is an
// unnamed file), its open descriptor and the mark it carries, or the reason it could not be made.
struct Temporary {
    std::string name;
    Descriptor fd;
    bool unnamed = false;
    bool locked = false;
    Mark mark = Mark::none;
    std::string failure;
};

// A name of its own beside the target, made here (never an entry that was there).
Temporary makeOwnNamed(int folder, const std::string& target, mode_t mode, bool attributes) {
    Temporary made;
    for (int attempt = 0;; ++attempt) {
        if (attempt == 100) {
            made.failure = "No free temporary name was found beside the file.";
            return made;
        }
        made.name = temporaryName(target, randomSuffix());
        made.fd = Descriptor(
            ::openat(folder, made.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (made.fd.valid())
            break;
        if (errno != EEXIST) {
            made.failure = reasonOf(errno);
            return made;
        }
    }
    made.locked = ::flock(made.fd.get(), LOCK_EX | LOCK_NB) == 0;
    if (made.locked)
        made.mark = putMark(made.fd.get(), attributes);
    return made;
}

// Set once an unnamed file of this process could not be given a name (no /proc and not the
// capability linkat asks for, or /proc/self not this process user's after a change of user):
// later writes make named files from the start.
std::atomic<bool> unnamedFilesUnusable{false};

// A new file for the bytes: without a name where the file system offers that (a write killed
// then leaves nothing), else at the first of the target's temporary names that is free, locked
// and then marked, so that a file there is never marked while its writer does not hold it.
Temporary makeTemporary(int folder, const std::string& target, mode_t mode, const FileWriteFaults* faults) {
    const bool attributes = !(faults && faults->noExtendedAttributes);
    Temporary made;
    if (!(faults && faults->noUnnamedFiles) && !unnamedFilesUnusable) {
        // Any failure here (no O_TMPFILE in the kernel or the file system) leaves it to a named file,
        // which gives the reason should the folder take no file at all.
        made.fd = Descriptor(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
        if (made.fd.valid()) {
            made.unnamed = true;
            made.locked = ::flock(made.fd.get(), LOCK_EX | LOCK_NB) == 0;
            return made;
        }
    }
    for (int index = 0; index < kTemporaryNames; ++index) {
        made.name = sharedName(target, index);
        made.fd = Descriptor(
            ::openat(folder, made.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (made.fd.valid())
            break;
        if (errno != EEXIST)
            return {{}, {}, false, false, Mark::none, reasonOf(errno)};
    }
    if (made.fd.valid()) {
        made.locked = ::flock(made.fd.get(), LOCK_EX | LOCK_NB) == 0;
        if (made.locked)
            made.mark = putMark(made.fd.get(), attributes);
        if (made.mark != Mark::none)
            return made;
        // Without a lock or a mark no later write could tell it from another program's file: the
        // name is given back and a name of the write's own serves.
        ::unlinkat(folder, made.name.c_str(), 0);
    }
    return makeOwnNamed(folder, target, mode, attributes);
}

// Gives the unnamed file `fd` the name `name` in `folder`; never replaces what is there (EEXIST).
int linkUnnamed(int fd, int folder, const std::string& name) {
    if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0)
        return 0;
    if (errno != ENOENT && errno != EPERM)
        return -1;
    // A process without the capability older kernels ask for (CAP_DAC_READ_SEARCH) names it
    // through /proc.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW);
}

// Gives the whole unnamed file a temporary name to be renamed from: one of the target's, marked
// first, where it holds the file locked and a mark takes; else one of its own. 0, or the error
// number of the link that failed (EEXIST when every name was taken).
int nameUnnamed(int folder, const std::string& target, Temporary& made, bool attributes) {
    if (made.locked)
        made.mark = putMark(made.fd.get(), attributes);
    const int shared = made.mark != Mark::none ? kTemporaryNames : 0;
    for (int attempt = 0; attempt < shared + 100; ++attempt) {
        const std::string name =
            attempt < shared ? sharedName(target, attempt) : temporaryName(target, randomSuffix());
        if (linkUnnamed(made.fd.get(), folder, name) == 0) {
            made.name = name;
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

// Every byte, or the reason not.
std::string writeAll(int fd, std::string_view bytes, const FileWriteFaults* faults) {
    size_t done = 0;
    while (done < bytes.size()) {
        const size_t chunk = std::min<size_t>(bytes.size() - done, size_t(1) << 30);
        const ssize_t n = faults && faults->write ? faults->write(fd, bytes.data() + done, chunk)
                                                  : ::write(fd, bytes.data() + done, chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return reasonOf(errno);
        }
        if (n == 0)
            return reasonOf(ENOSPC); // nothing taken and no error: the device is full
        done += size_t(n);
    }
    return {};
}

} // namespace

std::string fileWriteRefusal(const fs::path& file) {
    const Destination d = resolve(file);
    if (!d.refusal.empty()) {
        // A missing folder is for the writer to make or to report.
        if (!d.folder.valid() && file.native().find('\0') == std::string::npos && file.has_filename()) {
            struct stat st {};
            const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
            if (::lstat(folder.c_str(), &st) != 0 && errno == ENOENT)
                return {};
        }
        return d.refusal;
    }
    return readOnlyRefusal(d);
}

FileWriteResult writeWholeFile(const fs::path& file, std::string_view bytes, FileWriteOptions options) {
    if (file.native().find('\0') != std::string::npos || file.empty() || !file.has_filename())
        return failed(resolve(file).refusal);
    if (options.makeFolders && file.has_parent_path() && !makePrivateFolders(file.parent_path()))
        return failed("The folder " + file.parent_path().string() + " could not be made.");
    Destination d = resolve(file);
    if (!d.refusal.empty())
        return failed(std::move(d.refusal));
    if (std::string refusal = readOnlyRefusal(d); !refusal.empty())
        return failed(std::move(refusal));
    const int folder = d.folder.get();

    const auto faults = currentFaults();
    // What killed writes of this file left at its temporary names goes first.
    const LeftoverSigns signs{&d, options.mode == FileWriteMode::userFile,
                              !(faults && faults->noExtendedAttributes)};
    for (int index = 0; index < kTemporaryNames; ++index)
        removeLeftover(folder, sharedName(d.name, index), signs);

    // The temporary file is private from its creation whatever it becomes: a file is never open
    // to more than its old mode allowed. A new user file alone is made through the process's mask.
    const bool newUserFile = !d.exists && options.mode == FileWriteMode::userFile;
    Temporary temporary = makeTemporary(folder, d.name, newUserFile ? 0666 : 0600, faults.get());
    if (!temporary.fd.valid())
        return failed(std::move(temporary.failure));
    const int fd = temporary.fd.get();

    std::string failure = writeAll(fd, bytes, faults.get());
    // The old file's owner and group where this process may give them (root may; a user may give
    // a group of their own), then its permission bits (a change of owner clears set-id bits).
    if (failure.empty() && d.exists && (d.file.st_uid != ::geteuid() || d.file.st_gid != ::getegid())) {
        if (::fchown(fd, d.file.st_uid, d.file.st_gid) != 0)
            (void)::fchown(fd, uid_t(-1), d.file.st_gid);
    }
    if (failure.empty() && !newUserFile && ::fchmod(fd, d.exists ? d.file.st_mode & 0777 : 0600) != 0)
        failure = reasonOf(errno);
    if (failure.empty()) {
        const int synced = faults && faults->fsync ? faults->fsync(fd) : ::fsync(fd);
        if (synced != 0)
            failure = reasonOf(errno);
    }
    // A delayed write error shows at close on some file systems: closing a second descriptor of the
    // same open file gives it, while the lock stays held until the file is in place.
    if (failure.empty()) {
        const int copy = ::dup(fd);
        if (copy < 0 || ::close(copy) != 0)
            failure = reasonOf(errno);
    }
    // The name may have changed hands while the bytes went out: a link or a folder put there is
    // refused now too (rename would replace a link, never follow it; a folder it cannot replace).
    const auto nameTaken = [&] {
        struct stat now {};
        return ::fstatat(folder, d.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(now.st_mode);
    };
    if (failure.empty() && nameTaken())
        failure = "The destination is not a regular file.";
    // An unnamed file for a new target takes its name at once; linking never replaces, so one that
    // appeared meanwhile is replaced by a rename as an old file is.
    bool inPlace = false;
    int linkError = 0;
    if (failure.empty() && temporary.unnamed && !d.exists) {
        if (linkUnnamed(fd, folder, d.name) == 0)
            inPlace = true;
        else if (errno != EEXIST)
            linkError = errno;
        else if (nameTaken())
            failure = "The destination is not a regular file.";
    }
    if (failure.empty() && !inPlace && temporary.unnamed && linkError == 0)
        linkError = nameUnnamed(folder, d.name, temporary, !(faults && faults->noExtendedAttributes));
    if (linkError == ENOENT || linkError == EACCES || linkError == EPERM) {
        // The file cannot be named here: the write is made again through a named file.
        temporary.fd.reset();
        unnamedFilesUnusable = true;
        return writeWholeFile(file, bytes, options);
    }
    if (linkError == EEXIST)
        failure = "No free temporary name was found beside the file.";
    else if (linkError != 0)
        failure = reasonOf(linkError);
    if (failure.empty() && !inPlace) {
        if (faults && faults->step)
            faults->step("linked");
        if (::renameat(folder, temporary.name.c_str(), folder, d.name.c_str()) != 0)
            failure = reasonOf(errno);
    }
    if (!failure.empty()) {
        if (!temporary.name.empty())
            ::unlinkat(folder, temporary.name.c_str(), 0);
        return failed(std::move(failure));
    }
    if (faults && faults->step)
        faults->step("in place");
    // The marks come off only now: a write cut short before leaves a marked file at a temporary
    // name, which the next write removes, never an unmarked one. (Should they stay, the saved file
    // carries them: nothing reads them there.)
    takeMarkOff(fd, temporary.mark);
    temporary.fd.reset();
    // The new name reaches the disk with the folder. The new content is in place whatever this
    // gives: a file system that cannot sync a folder (some give EINVAL) is no failure.
    if (Descriptor synced(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); synced.valid())
        ::fsync(synced.get());
    return {};
}

void setFileWriteFaultsForTesting(FileWriteFaults faults) {
    std::shared_ptr<const FileWriteFaults> next;
    if (faults.write || faults.fsync || faults.noUnnamedFiles || faults.noExtendedAttributes || faults.step)
        next = std::make_shared<const FileWriteFaults>(std::move(faults));
    std::lock_guard lock(faultsMutex());
    faultsStorage() = std::move(next);
}

} // namespace xq
