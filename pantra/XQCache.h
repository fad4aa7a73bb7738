#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace xq {

// Values under text keys, shared between threads: every call takes the one lock, so a value set
// under a key is found by any later call for that key, from any thread. Nothing is ever evicted.
template <class Value> class XQCache {
public:
    std::optional<Value> getCached(std::string_view key) const {
        std::lock_guard lock(m_mutex);
        auto found = m_values.find(std::string(key));
        if (found == m_values.end())
            return std::nullopt;
        return found->second;
    }

    void setCached(std::string_view key, Value object) {
        std::lock_guard lock(m_mutex);
        m_values.insert_or_assign(std::string(key), std::move(object));
    }

    std::size_t count() const {
        std::lock_guard lock(m_mutex);
        return m_values.size();
    }

    void removeAll() {
        std::lock_guard lock(m_mutex);
        m_values.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Value> m_values;
};

} // namespace xq
