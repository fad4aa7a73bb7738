#include "XQSaveable.h"

#include "XQFileWriter.h"
#include "XQFolders.h"
#include "XQText.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace xq {

namespace fs = std::filesystem;

namespace {

std::string timeStamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &tm);
    return buffer;
}

std::optional<fs::path> moveAside(const fs::path& file) {
    const std::string base = file.string() + ".unreadable-" + timeStamp();
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const std::string target = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        // link() never replaces an existing file, so an earlier unreadable copy survives.
        if (::link(file.c_str(), target.c_str()) == 0) {
            ::unlink(file.c_str());
            return fs::path(target);
        }
        if (errno != EEXIST)
            break;
    }
    // A file system without hard links: fall back to a checked rename.
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const std::string target = base + "-r" + std::to_string(attempt);
        std::error_code ec;
        if (fs::exists(target, ec))
            continue;
        fs::rename(file, target, ec);
        if (!ec)
            return fs::path(target);
        break;
    }
    return std::nullopt;
}

// `why` says what was wrong with the file as a whole (its size, its nesting), never its content.
void reportUnreadable(const fs::path& file, const std::optional<fs::path>& movedTo,
                      const std::string& why = {}) {
    // One line, naming the file only: its content may hold credentials.
    const std::string because = why.empty() ? std::string() : " (" + why + ")";
    if (movedTo)
        std::printf("Saved configuration %s could not be read%s; kept it as %s.\n", file.c_str(),
                    because.c_str(), movedTo->c_str());
    else
        std::printf("Saved configuration %s could not be read%s and could not be moved aside.\n",
                    file.c_str(), because.c_str());
    std::fflush(stdout);
}

FileWriteResult writeText(const fs::path& file, const std::string& text);

// The writes handed to saveSaveableLater, and the one thread that does them.
class Writer {
public:
    struct Write {
        fs::path file;
        std::function<std::string()> text;
        std::function<void()> failed;
    };

    void add(Write write) {
        std::unique_lock lock(m_mutex);
        // Only the newest content of a file matters; it goes behind everything handed over before.
        std::erase_if(m_waiting, [&](const Write& w) { return w.file == write.file; });
        m_waiting.push_back(std::move(write));
        if (m_draining)
            return;
        m_draining = true;
        try {
            std::thread([this] { drain(); }).detach();
        } catch (const std::system_error&) {
            // No thread to be had: the caller writes, rather than lose the content.
            lock.unlock();
            drain();
        }
    }

    // Waits until no write of the file waits or runs; `dropWaiting` first drops a waiting one (the
    // caller is about to write or delete it, which is newer).
    void settle(const fs::path& file, bool dropWaiting) {
        std::unique_lock lock(m_mutex);
        if (dropWaiting)
            std::erase_if(m_waiting, [&](const Write& w) { return w.file == file; });
        m_changed.wait(lock, [&] {
            return m_writing != file && std::none_of(m_waiting.begin(), m_waiting.end(),
                                                     [&](const Write& w) { return w.file == file; });
        });
    }

    bool waitIdle(std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_mutex);
        const auto idle = [&] { return !m_draining; };
        if (timeout == std::chrono::milliseconds::max()) {
            m_changed.wait(lock, idle);
            return true;
        }
        return m_changed.wait_for(lock, timeout, idle);
    }

private:
    void drain() {
        for (;;) {
            Write write;
            {
                std::lock_guard lock(m_mutex);
                m_writing.clear();
                m_changed.notify_all();
                if (m_waiting.empty()) {
                    m_draining = false;
                    return;
                }
                write = std::move(m_waiting.front());
                m_waiting.pop_front();
                m_writing = write.file;
            }
            bool written = false;
            try {
                written = writeText(write.file, write.text()).ok();
            } catch (const std::exception&) {
                written = false;
            }
            if (!written && write.failed)
                write.failed();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Write> m_waiting;
    fs::path m_writing;
    bool m_draining = false;
};

// Never destroyed: a write may still run while the process ends.
Writer& writer() {
    static Writer* instance = new Writer;
    return *instance;
}

} // namespace

fs::path configHome() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        return xdg;
    return homeFolder() / ".config";
}

std::string encodeSaveableName(std::string_view part) {
    if (part.empty())
        return "%";
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < part.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(part[i]);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || c == '~' || c == ' ' || (c == '.' && i > 0);
        if (plain) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

fs::path saveablePath(const SaveableKey& key) {
    fs::path path = configHome() / encodeSaveableName(key.appName);
    if (key.subSettings)
        path /= encodeSaveableName(*key.subSettings);
    return path / (encodeSaveableName(key.configurationName) + ".json");
}

namespace {
// The name part that encodeSaveableName() turned into this file name part; nothing when the text
// is not such an encoding.
std::optional<std::string> decodeSaveableName(std::string_view encoded) {
    if (encoded == "%")
        return std::string();
    std::string out;
    for (size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            out += encoded[i];
            continue;
        }
        if (i + 2 >= encoded.size())
            return std::nullopt;
        int value = 0;
        for (size_t k = i + 1; k <= i + 2; ++k) {
            const char c = encoded[k];
            value *= 16;
            if (c >= '0' && c <= '9')
                value += c - '0';
            else if (c >= 'A' && c <= 'F')
                value += c - 'A' + 10;
            else
                return std::nullopt;
        }
        out += char(value);
        i += 2;
    }
    return out;
}
} // namespace

std::vector<std::string> saveableConfigurationNames(const std::string& appName,
                                                    const std::optional<std::string>& subSettings) {
    const fs::path folder = saveablePath({appName, subSettings, "x"}).parent_path();
    // A configuration whose first write is still on its way is one of them.
    waitForSaves();
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        if (!file.ends_with(".json") || !it->is_regular_file(ec))
            continue;
        // Only a file that saving a name would write: "a%41.json" is no stored configuration.
        const std::string_view stem = std::string_view(file).substr(0, file.size() - 5);
        auto name = decodeSaveableName(stem);
        if (name && encodeSaveableName(*name) == stem)
            names.push_back(std::move(*name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool deleteSaveable(const SaveableKey& key) {
    const fs::path file = saveablePath(key);
    writer().settle(file, true);
    return ::unlink(file.c_str()) == 0;
}

namespace {
std::optional<fs::path> moveAsideAndReport(const SaveableKey& key, const std::string& why) {
    const fs::path file = saveablePath(key);
    writer().settle(file, false);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec)))
        return std::nullopt;
    auto moved = moveAside(file);
    reportUnreadable(file, moved, why);
    return moved;
}
} // namespace

std::optional<fs::path> moveSaveableAside(const SaveableKey& key) {
    return moveAsideAndReport(key, {});
}

std::optional<nlohmann::json> loadSaveable(const SaveableKey& key) {
    const fs::path file = saveablePath(key);
    writer().settle(file, false);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec)))
        return std::nullopt;
    std::optional<nlohmann::json> json;
    std::string why;
    try {
        // Through the one JSON reader: its nesting and memory budgets are counted as it reads,
        // and anything after the value (a NUL byte included) makes the file unreadable.
        if (const auto content = readRegularFile(file, maxJsonTextBytes)) {
            json = parseJson(*content);
        } else if (const auto size = fs::file_size(file, ec); !ec && size > maxJsonTextBytes) {
            why = "a file of " + std::to_string(size) + " bytes, more than the " +
                  std::to_string(maxJsonTextBytes >> 20) + " MiB a JSON text may have";
        }
    } catch (const JsonRefused& refused) {
        why = refused.what();
        json.reset();
    } catch (const std::exception&) {
        json.reset();
    }
    if (!json)
        moveAsideAndReport(key, why);
    return json;
}

namespace {
FileWriteResult writeText(const fs::path& file, const std::string& text) {
    // jsonText gives nothing for a value nested too deep to be read back.
    if (text.empty())
        return {"The value is nested too deeply to be saved."};
    // A new file is 0600 from before the first byte; a replaced one keeps its mode.
    return writeWholeFile(file, text, {.mode = FileWriteMode::privateFile, .makeFolders = true});
}

FileWriteResult saveSaveableText(const SaveableKey& key, const std::string& text) {
    const fs::path file = saveablePath(key);
    writer().settle(file, true);
    return writeText(file, text);
}
} // namespace

bool saveSaveable(const SaveableKey& key, const nlohmann::json& value) {
    return saveSaveableText(key, jsonText(value)).ok();
}

bool saveSaveable(const SaveableKey& key, const nlohmann::ordered_json& value) {
    return saveSaveableText(key, jsonText(value)).ok();
}

FileWriteResult saveSaveableReporting(const SaveableKey& key, const nlohmann::json& value) {
    return saveSaveableText(key, jsonText(value));
}

FileWriteResult saveSaveableReporting(const SaveableKey& key, const nlohmann::ordered_json& value) {
    return saveSaveableText(key, jsonText(value));
}

void saveSaveableLater(const SaveableKey& key, nlohmann::ordered_json value, std::function<void()> failed) {
    // The path is found here: the folders come from the environment of the moment of the call.
    writer().add(
        {saveablePath(key), [value = std::move(value)] { return jsonText(value); }, std::move(failed)});
}

void saveSaveableBuiltLater(const SaveableKey& key, std::function<nlohmann::ordered_json()> make,
                            std::function<void()> failed) {
    writer().add(
        {saveablePath(key), [make = std::move(make)] { return jsonText(make()); }, std::move(failed)});
}

bool waitForSaves(std::chrono::milliseconds timeout) {
    return writer().waitIdle(timeout);
}

} // namespace xq
