#include "XQShareApp.h"

#include "XQFileWriter.h"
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
    // The one writer's temporary copy has a leading dot, which keeps it out of every lookup: no
    // id starts with one.
    if (!writeWholeFile(m_folder / id, *content))
        return std::nullopt;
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
