#include "XQSubFiles.h"

#include "XQFolders.h"
#include "XQId.h"

#include <fstream>

namespace xq {

namespace fs = std::filesystem;

XQSubFiles::XQSubFiles(fs::path folder) : m_folder(std::move(folder)) {}

bool XQSubFiles::isValidId(std::string_view id) {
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
    const fs::path path = m_folder / std::string(forId);
    const fs::path temporary = m_folder / ("." + XQId::newId() + ".part");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out.write(bytes.data(), std::streamsize(bytes.size())) || !out.flush()) {
            out.close();
            std::error_code ec;
            fs::remove(temporary, ec);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temporary, path, ec);
    if (ec) {
        fs::remove(temporary, ec);
        return false;
    }
    return true;
}

bool XQSubFiles::remove(std::string_view forId) const {
    if (!isValidId(forId))
        return false;
    std::error_code ec;
    return fs::remove(m_folder / std::string(forId), ec);
}

} // namespace xq
