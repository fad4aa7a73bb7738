#pragma once

#include <filesystem>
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

} // namespace xq
