#include "XQShareApp.h"

#include "XQId.h"

#include <cctype>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace xq {

namespace fs = std::filesystem;

namespace {

// The source's extension when it is a short plain one ("png", "jpeg"), lower-cased; else "".
std::string plainExtension(const fs::path& file) {
    std::string ext = file.extension().string();
    if (ext.size() < 2 || ext.size() > 11)
        return {};
    ext.erase(0, 1);
    for (char& c : ext) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return {};
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return "." + ext;
}

// Copies `from` into the new file `to` (which must not exist yet); false, and nothing left
// behind, when any step fails.
bool copyInto(const fs::path& from, const fs::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return false;
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            ok = false;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok)
            break;
    }
    ok = ::fsync(out) == 0 && ok;
    ok = ::close(out) == 0 && ok;
    ::close(in);
    if (!ok)
        ::unlink(to.c_str());
    return ok;
}

} // namespace

XQShareAppFolderStore::XQShareAppFolderStore(fs::path folder) : m_folder(std::move(folder)) {}

bool XQShareAppFolderStore::isValidId(std::string_view id) {
    if (id.empty() || id.size() > 255 || id.front() == '.')
        return false;
    for (const char c : id)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
            return false;
    return true;
}

std::optional<std::string>
XQShareAppFolderStore::ingestAndGetId(const fs::path& fileAtUrl, bool,
                                      const std::function<void(double)>& progress) {
    std::error_code ec;
    fs::create_directories(m_folder, ec);
    if (!fs::is_directory(m_folder, ec))
        return std::nullopt;
    const std::string id = XQId::newId({.suffix = plainExtension(fileAtUrl)});
    // The leading dot keeps the partial copy out of every lookup: no id starts with one.
    const fs::path partial = m_folder / ("." + id + ".partial");
    if (!copyInto(fileAtUrl, partial))
        return std::nullopt;
    fs::rename(partial, m_folder / id, ec);
    if (ec) {
        fs::remove(partial, ec);
        return std::nullopt;
    }
    if (progress)
        progress(1.0);
    return id;
}

std::optional<fs::path> XQShareAppFolderStore::url(std::string_view forId, bool) {
    if (!isValidId(forId))
        return std::nullopt;
    fs::path file = m_folder / std::string(forId);
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(file, ec)))
        return std::nullopt;
    return file;
}

} // namespace xq
