#pragma once

#include <filesystem>

namespace xq {

// The user's home folder: $HOME, else the password database's entry, else the temporary folder.
std::filesystem::path homeFolder();

// Makes every missing folder of `path` with mode 0700; folders that exist keep their mode. True
// when `path` is a folder afterwards.
bool makePrivateFolders(const std::filesystem::path& path);

} // namespace xq
