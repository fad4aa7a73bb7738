#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace xq {

// A memo of computed values by text key: getValueOrCalc gives the value remembered under the key
// or runs the closure once, remembers its value and gives it. It holds at most `listBound`
// entries, forgetting the oldest first. Entries live in memory for the life of the object; the
// cache subfolder is kept for callers (nothing is written to disk). Safe to share between threads.
class XQPrecalc {
public:
    explicit XQPrecalc(size_t listBound = 256, std::string cacheSubfolder = "");

    // `deferred` is accepted for callers; the closure always runs at once, on the calling thread.
    nlohmann::json getValueOrCalc(const std::string& key, bool deferred,
                                  const std::function<nlohmann::json()>& closure);

    size_t count() const;
    const std::string& cacheSubfolder() const { return m_cacheSubfolder; }

private:
    size_t m_listBound;
    std::string m_cacheSubfolder;
    mutable std::mutex m_mutex;
    std::map<std::string, nlohmann::json> m_values;
    std::deque<std::string> m_order;
};

} // namespace xq
