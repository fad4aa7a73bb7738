#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace xq {

// A shared file store: files are taken in under a new id and found again by that id.
// Both calls block (they copy files) and are meant for worker threads; they may be called from
// several threads at once.
class XQShareApp {
public:
    virtual ~XQShareApp() = default;

    // Takes a copy of the file into the store and gives its new id, or nothing when the file
    // cannot be read or copied. `upload` asks a store with a remote side to send it there too;
    // `progress`, when given, hears fractions from 0 to 1.
    virtual std::optional<std::string> ingestAndGetId(const std::filesystem::path& fileAtUrl,
                                                      bool upload = false,
                                                      const std::function<void(double)>& progress = {}) = 0;

    // The local file that holds the item with that id, or nothing when there is none.
    // `downloadRemote` lets a store with a remote side fetch an item it holds only there.
    virtual std::optional<std::filesystem::path> url(std::string_view forId, bool downloadRemote = false) = 0;
};

// The store as one folder on disk, one file per item, named by its id. An id is a new random
// identifier followed by the source file's extension ("…c2f1.png"), so image readers that go by
// the name still know the format. Copies are written beside under a temporary name and renamed
// into place, so a reader never sees half a file. Ids read back from saved documents are outside
// input: only a plain file name (no folder part, no leading dot) is ever looked up, so no id can
// reach outside the folder. There is no remote side: `upload` and `downloadRemote` change nothing.
class XQShareAppFolderStore : public XQShareApp {
public:
    explicit XQShareAppFolderStore(std::filesystem::path folder);

    const std::filesystem::path& folder() const { return m_folder; }

    std::optional<std::string> ingestAndGetId(const std::filesystem::path& fileAtUrl, bool upload = false,
                                              const std::function<void(double)>& progress = {}) override;
    std::optional<std::filesystem::path> url(std::string_view forId, bool downloadRemote = false) override;

    // Whether the text can be an id of this store: a plain file name of letters, digits, '-',
    // '_' and '.', not starting with '.', at most 255 bytes.
    static bool isValidId(std::string_view id);

private:
    std::filesystem::path m_folder;
};

} // namespace xq
