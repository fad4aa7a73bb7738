#pragma once

#include "XQFileWriter.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace xq {

// Saved configurations: one compact JSON file per configuration under
// ${XDG_CONFIG_HOME:-~/.config}/<appName>/[<subSettings>/]<configurationName>.json.
// Every name part is percent-encoded, so no name can reach outside its folder. Files are written
// atomically, new ones with mode 0600 (they can hold a shop's settings), replaced ones keeping
// their mode; folders are made with mode 0700.
// A file that cannot be read or decoded is moved aside to "<file>.unreadable-<time>" and reported
// in one line on standard output, so that the next save cannot destroy what was in it. Every
// write goes through writeWholeFile (XQFileWriter.h): a full disk or a failed write leaves the
// old file whole and the save reports the failure; a link is followed to the file it ends at,
// and anything else than a regular file in the file's place, or a read-only file, is refused and
// left as it is. A file
// counts as unreadable too when it is not a regular file (a named pipe, say: it is never waited
// for), when its arrays and objects nest deeper than maxJsonDepth, or when it is past the memory
// budget of a JSON text (maxJsonTextBytes, maxJsonValues; XQText.h): it is read through parseJson,
// and the line then says which budget it passed. A value nested too deep is never written either.
struct SaveableKey {
    std::string appName;
    std::optional<std::string> subSettings;
    std::string configurationName;
};

// The folder all configurations live under: $XDG_CONFIG_HOME when it is an absolute path,
// otherwise ~/.config.
std::filesystem::path configHome();

// One name part as a file name: bytes outside [A-Za-z0-9-_.~ ] and '%' become %XX, a leading '.'
// becomes %2E, and an empty part is "%" (no encoded part can be that).
std::string encodeSaveableName(std::string_view part);

std::filesystem::path saveablePath(const SaveableKey& key);

// The configuration names stored under an application name and sub-settings (the names of their
// ".json" files, decoded), sorted; files moved aside and partial writes are not among them.
std::vector<std::string> saveableConfigurationNames(const std::string& appName,
                                                    const std::optional<std::string>& subSettings);

// Deletes the stored configuration; false when there was none or it could not be deleted. A
// link in its place is deleted, never what it points to.
bool deleteSaveable(const SaveableKey& key);

// The saved JSON, or nothing when there is none or it is unreadable (then moved aside).
std::optional<nlohmann::json> loadSaveable(const SaveableKey& key);

// Stores the value atomically; false when it could not be written (or nests too deep).
bool saveSaveable(const SaveableKey& key, const nlohmann::json& value);
// The same, keeping the keys in the order they were inserted (saved forms whose key order is fixed).
bool saveSaveable(const SaveableKey& key, const nlohmann::ordered_json& value);
// The same, with the reason when the file could not be written, for a caller that shows it.
FileWriteResult saveSaveableReporting(const SaveableKey& key, const nlohmann::json& value);
FileWriteResult saveSaveableReporting(const SaveableKey& key, const nlohmann::ordered_json& value);

// Stores the value off the calling thread, so that it never waits on the disk. Writes run one at a
// time on a thread of their own, in the order given; a write that has not started yet gives way to
// a newer one of the same configuration, so only the newest content is written. The value is made
// text there too. `failed`, when given, is called on that thread when a write does not go through.
// Every other function here that touches a configuration (load, save, delete, the list of names)
// first waits for the writes handed over for it, so it sees the newest content.
void saveSaveableLater(const SaveableKey& key, nlohmann::ordered_json value,
                       std::function<void()> failed = {});
// The same, the value made there too, by `make`: a caller with a large value hands over a copy of
// its data and leaves the building to the writer's thread. `make` runs on that thread, at most
// once, and must touch nothing the caller goes on changing; what it throws counts as a failed write.
void saveSaveableBuiltLater(const SaveableKey& key, std::function<nlohmann::ordered_json()> make,
                            std::function<void()> failed = {});

// Waits until every write handed to saveSaveableLater has ended; false when `timeout` passed first.
bool waitForSaves(std::chrono::milliseconds timeout = std::chrono::milliseconds::max());

// Moves the saved file aside as unreadable and reports it; the new path, or nothing when there
// was no file or it could not be moved.
std::optional<std::filesystem::path> moveSaveableAside(const SaveableKey& key);

// The saved configuration decoded as T; a file that does not decode counts as unreadable.
template <class T> std::optional<T> loadSaveableAs(const SaveableKey& key) {
    auto json = loadSaveable(key);
    if (!json)
        return std::nullopt;
    try {
        return json->template get<T>();
    } catch (const std::exception&) {
        moveSaveableAside(key);
        return std::nullopt;
    }
}

// Stores the value in T's encoded form.
template <class T> bool saveSaveableAs(const SaveableKey& key, const T& value) {
    nlohmann::json json;
    try {
        json = value;
    } catch (const std::exception&) {
        return false;
    }
    return saveSaveable(key, json);
}

} // namespace xq
