/*
 * Maps an id to a path directly under one folder; reading, writing and removing each test the id
 * before that path is built.
 */
#include "XQSubFiles.h"

#include "XQFileWriter.h"
#include "XQFolders.h"

namespace xq {

namespace fs = std::filesystem;

XQSubFiles::XQSubFiles(fs::path folder) : m_folder(std::move(folder)) {}

bool XQSubFiles::isValidId(std::string_view id) {
    // front() needs a non-empty id, so the plain name test has to run first.
    return isPlainFileName(id) && id.front() != '.';
}

std::optional<std::string> XQSubFiles::data(std::string_view forId) const {
    if (!isValidId(forId))
        return std::nullopt;
    return readRegularFile(m_folder / std::string(forId));
}

bool XQSubFiles::setData(std::string_view bytes, std::string_view forId) const {
    if (!isValidId(forId) || !makePrivateFolders(m_folder))
        return false;
    // Whole or not at all, and a full disk keeps the old data.
    return writeWholeFile(m_folder / std::string(forId), bytes).ok();
}

bool XQSubFiles::remove(std::string_view forId) const {
    if (!isValidId(forId))
        return false;
    std::error_code ec;
    // False also when no such file existed; with the error code a failure does not throw.
    return fs::remove(m_folder / std::string(forId), ec);
}

} // namespace xq
