#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace xq {

// The user's home folder: $HOME, else the password database's entry, else the temporary folder.
std::filesystem::path homeFolder();

// Makes every missing folder of `path` with mode 0700; folders that exist keep their mode. True
// when `path` is a folder afterwards.
bool makePrivateFolders(const std::filesystem::path& path);

// The user's caches folder: $XDG_CACHE_HOME when it is an absolute path, else ~/.cache. Read
// afresh at each call; nothing is created.
std::filesystem::path cacheFolder();

// Whether the text can name one entry inside a folder: not empty, not "." or "..", no '/' and
// no NUL byte. Outside input that fails this never reaches a path.
bool isPlainFileName(std::string_view name);

// The whole content of a regular file; nothing for anything else (a folder, a named pipe, a
// device), for a file longer than `maxBytes`, or on a read error. The kind is checked on the
// opened descriptor, and the open never waits: a named pipe in the file's place would otherwise
// block the caller until someone writes to it.
std::optional<std::string> readRegularFile(const std::filesystem::path& file,
                                           std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

} // namespace xq
