#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace xq {

// A store of small files kept under ids in one folder, one file per id. An id is outside input:
// only a plain file name (not empty, not "." or "..", no '/' or NUL, no leading dot) is ever
// looked up or written, so no id can reach outside the folder. Any thread may call.
class XQSubFiles {
public:
    explicit XQSubFiles(std::filesystem::path folder);

    const std::filesystem::path& folder() const { return m_folder; }

    // The bytes stored under the id, or nothing (no such id, an id that is no plain name, a
    // read error). Returns at once: the folder is local.
    std::optional<std::string> data(std::string_view forId) const;
    // Stores the bytes under the id (written beside and renamed into place); whether it worked.
    bool setData(std::string_view bytes, std::string_view forId) const;
    bool remove(std::string_view forId) const;

    static bool isValidId(std::string_view id);

private:
    std::filesystem::path m_folder;
};

} // namespace xq
