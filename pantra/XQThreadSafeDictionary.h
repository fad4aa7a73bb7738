#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace xq {

// A dictionary behind one lock: any thread may read and write it. A value set is found by every
// later lookup, whether the set was deferred or not (`deferred` only tells that the caller does
// not need to wait for it; here every set is done before it returns).
template <class Key, class Value> class XQThreadSafeDictionary {
public:
    XQThreadSafeDictionary() = default;
    explicit XQThreadSafeDictionary(std::map<Key, Value> initial) : m_values(std::move(initial)) {}

    std::optional<Value> value(const Key& forKey) const {
        std::lock_guard lock(m_mutex);
        auto found = m_values.find(forKey);
        if (found == m_values.end())
            return std::nullopt;
        return found->second;
    }

    void set(const Key& key, Value value, bool deferred = false) {
        (void)deferred;
        std::lock_guard lock(m_mutex);
        m_values.insert_or_assign(key, std::move(value));
    }

    void remove(const Key& key) {
        std::lock_guard lock(m_mutex);
        m_values.erase(key);
    }

    std::size_t count() const {
        std::lock_guard lock(m_mutex);
        return m_values.size();
    }

private:
    mutable std::mutex m_mutex;
    std::map<Key, Value> m_values;
};

} // namespace xq
