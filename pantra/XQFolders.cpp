/*
 * Finds the user's home and cache folders, creates private folder chains, reads bounded regular
 * files, and lists a cache folder so its old entries can be removed. The cache location falls back
 * to one under the home folder. A listing keeps its folder descriptor open from constructor to
 * destructor, and removal works through that descriptor on the names gathered at construction.
 */
#include "XQFolders.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace xq {

std::filesystem::path homeFolder() {
    // An empty HOME counts as unset, so the password database is asked next.
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return std::filesystem::temp_directory_path();
}

bool makePrivateFolders(const std::filesystem::path& path) {
    std::filesystem::path current;
    for (const auto& part : path) {
        current /= part;
        // EEXIST also comes back when a plain file holds the name, so the stat after the loop
        // decides. An empty path makes nothing and fails there.
        if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::filesystem::path cacheFolder() {
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/')
        return xdg;
    return homeFolder() / ".cache";
}

bool isPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::optional<std::string> readRegularFile(const std::filesystem::path& file, std::size_t maxBytes) {
    // O_NONBLOCK keeps the open from waiting on a named pipe without a writer; fstat then rejects
    // the pipe.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<std::string> content;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::uintmax_t(st.st_size) <= maxBytes) {
        content.emplace();
        char buffer[1 << 16];
        while (true) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            // The limit is checked again because the file may grow after fstat. With maxBytes
            // 100000, a first read of 65536 leaves room for 34464 more.
            if (n > 0 && content->size() + size_t(n) <= maxBytes) {
                content->append(buffer, size_t(n));
            } else if (n == 0) {
                break;
            } else if (n > 0 || errno != EINTR) {
                // Partial content is dropped, so an empty string means an empty file and nullopt a
                // failure.
                content.reset();
                break;
            }
        }
    }
    ::close(fd);
    return content;
}

XQCacheFolderEntries::XQCacheFolderEntries(const std::filesystem::path& folder,
                                           const std::function<bool(std::string_view)>& isEntry) {
    m_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_fd < 0)
        return;
    // The listing reads a second descriptor, so the kept one stays at the folder's start.
    const int listing = ::dup(m_fd);
    if (listing < 0)
        return;
    // On success the stream owns the descriptor and closedir closes it.
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (isPlainFileName(name) && (!isEntry || isEntry(name)))
            m_names.emplace_back(name);
    }
    ::closedir(dir);
}

XQCacheFolderEntries::~XQCacheFolderEntries() {
    if (m_fd >= 0)
        ::close(m_fd);
}

std::size_t XQCacheFolderEntries::removeModifiedBefore(const std::function<double()>& threshold) const {
    std::size_t removed = 0;
    for (const auto& name : m_names) {
        struct stat st {};
        if (::fstatat(m_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        const double modified = double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
        // The threshold is asked anew for each regular file, so it may change during the pass.
        if (modified < threshold() && ::unlinkat(m_fd, name.c_str(), 0) == 0)
            ++removed;
    }
    return removed;
}

} // namespace xq
