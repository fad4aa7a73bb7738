#include "XQPrecalc.h"

namespace xq {

XQPrecalc::XQPrecalc(size_t listBound, std::string cacheSubfolder)
    : m_listBound(listBound), m_cacheSubfolder(std::move(cacheSubfolder)) {}

nlohmann::json XQPrecalc::getValueOrCalc(const std::string& key, bool,
                                         const std::function<nlohmann::json()>& closure) {
    {
        std::lock_guard lock(m_mutex);
        if (auto found = m_values.find(key); found != m_values.end())
            return found->second;
    }
    // The closure runs outside the lock: it may be slow (an encoding) and may use the memo itself.
    nlohmann::json value = closure ? closure() : nlohmann::json();
    std::lock_guard lock(m_mutex);
    if (m_values.emplace(key, value).second) {
        m_order.push_back(key);
        while (m_listBound > 0 && m_order.size() > m_listBound) {
            m_values.erase(m_order.front());
            m_order.pop_front();
        }
    }
    return value;
}

size_t XQPrecalc::count() const {
    std::lock_guard lock(m_mutex);
    return m_values.size();
}

} // namespace xq
