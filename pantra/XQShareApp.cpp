#include "XQShareApp.h"

#include "XQFolders.h"
#include "XQId.h"

#include <cctype>
#include <cerrno>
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

// Writes `content` into the new file `to` (which must not exist yet); false, and nothing left
// behind, when any step fails.
bool writeInto(const std::string& content, const fs::path& to) {
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0)
        return false;
    bool ok = true;
    for (size_t done = 0; done < content.size();) {
        const ssize_t w = ::write(out, content.data() + done, content.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            ok = false;
            break;
        }
        done += size_t(w);
    }
    ok = ::fsync(out) == 0 && ok;
    ok = ::close(out) == 0 && ok;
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
    // Read through the one reader that checks the kind on the opened descriptor: a named pipe or
    // a device in the file's place gives nothing at once instead of blocking the caller.
    const auto content = readRegularFile(fileAtUrl);
    if (!content)
        return std::nullopt;
    const std::string id = XQId::newId({.suffix = plainExtension(fileAtUrl)});
    // The leading dot keeps the partial copy out of every lookup: no id starts with one.
    const fs::path partial = m_folder / ("." + id + ".partial");
    if (!writeInto(*content, partial))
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
