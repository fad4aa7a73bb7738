#include "XQFileWriter.h"

#include "XQFolders.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <memory>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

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

std::string randomSuffix() {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, int(sizeof letters) - 2);
    std::string out(12, 'x');
    for (char& c : out)
        c = letters[pick(generator)];
    return out;
}

// A new temporary file beside `file`, made here (never an entry that was there): its path and
// open descriptor, or the reason it could not be made.
struct Temporary {
    fs::path path;
    int fd = -1;
    std::string failure;
};

Temporary makeTemporary(const fs::path& file, mode_t mode) {
    // Hidden, and never ending like the target: no listing of saved files takes it for one. The
    // target's name is cut so the temporary name stays within a name's 255 bytes.
    std::string base = file.filename().string();
    if (base.size() > 200)
        base.resize(200);
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        Temporary made;
        made.path = folder / ("." + base + "." + randomSuffix() + ".part");
        made.fd = ::open(made.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (made.fd >= 0)
            return made;
        if (errno != EEXIST)
            return {{}, -1, reasonOf(errno)};
    }
    return {{}, -1, "No free temporary name was found beside the file."};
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
    if (file.native().find('\0') != std::string::npos)
        return "The file name holds a NUL character.";
    if (file.empty() || !file.has_filename())
        return "The file has no name.";
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0)
        return S_ISREG(st.st_mode) ? std::string() : std::string("The destination is not a regular file.");
    if (errno == ENOENT)
        return {};
    // The folder cannot be read, or a part of the path is no folder: say it as the system does.
    return reasonOf(errno);
}

FileWriteResult writeWholeFile(const fs::path& file, std::string_view bytes, FileWriteOptions options) {
    if (file.native().find('\0') != std::string::npos || file.empty() || !file.has_filename())
        return failed(fileWriteRefusal(file));
    if (options.makeFolders && file.has_parent_path() && !makePrivateFolders(file.parent_path()))
        return failed("The folder " + file.parent_path().string() + " could not be made.");
    if (std::string refusal = fileWriteRefusal(file); !refusal.empty())
        return failed(std::move(refusal));

    // The old file's permission bits when there is one to keep; checked again at the rename.
    mode_t mode = options.mode == FileWriteMode::privateFile ? 0600 : 0666;
    bool keepOldMode = false;
    if (options.mode == FileWriteMode::userFile) {
        struct stat old {};
        if (::lstat(file.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
            mode = old.st_mode & 0777;
            keepOldMode = true;
        }
    }

    Temporary temporary = makeTemporary(file, options.mode == FileWriteMode::privateFile ? 0600 : 0666);
    if (temporary.fd < 0)
        return failed(std::move(temporary.failure));

    const auto faults = currentFaults();
    std::string failure;
    // A new user file got the mode through the mask at its creation; the others get theirs here,
    // before any byte is in the file.
    if ((options.mode == FileWriteMode::privateFile || keepOldMode) && ::fchmod(temporary.fd, mode) != 0)
        failure = reasonOf(errno);
    if (failure.empty())
        failure = writeAll(temporary.fd, bytes, faults.get());
    if (failure.empty()) {
        const int synced = faults && faults->fsync ? faults->fsync(temporary.fd) : ::fsync(temporary.fd);
        if (synced != 0)
            failure = reasonOf(errno);
    }
    if (::close(temporary.fd) != 0 && failure.empty())
        failure = reasonOf(errno);
    // The name may have changed hands while the bytes went out: a link or a folder put there is
    // refused now too (rename would replace a link, never follow it; a folder it cannot replace).
    if (failure.empty())
        failure = fileWriteRefusal(file);
    if (failure.empty() && ::rename(temporary.path.c_str(), file.c_str()) != 0)
        failure = reasonOf(errno);
    if (!failure.empty()) {
        ::unlink(temporary.path.c_str());
        return failed(std::move(failure));
    }
    // The rename itself reaches the disk with the folder. The new content is in place whatever
    // this gives: a file system that cannot sync a folder (some give EINVAL) is no failure.
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

void setFileWriteFaultsForTesting(FileWriteFaults faults) {
    std::shared_ptr<const FileWriteFaults> next;
    if (faults.write || faults.fsync)
        next = std::make_shared<const FileWriteFaults>(std::move(faults));
    std::lock_guard lock(faultsMutex());
    faultsStorage() = std::move(next);
}

} // namespace xq
