/*
 * Keeps JSON values in files, one per key. Loading gives an empty optional when nothing parses,
 * and moving a file aside frees the key's path.
 */
#pragma once
// TEMPORARY stand-in, dropped at the merge.
#include <filesystem>
#include <optional>
#include <string>
#include <nlohmann/json.hpp>
namespace xq {
struct SaveableKey { std::string appName; std::optional<std::string> subSettings; std::string configurationName; };
std::filesystem::path saveablePath(const SaveableKey&);
std::optional<nlohmann::json> loadSaveable(const SaveableKey&);
bool saveSaveable(const SaveableKey&, const nlohmann::json&);
}
namespace xq { std::optional<std::filesystem::path> moveSaveableAside(const SaveableKey& key); }
