#pragma once

// A record store that answers late: a real one (an SQLite file, a PostgreSQL server) behind a
// gate that holds every select until the test opens it, as a slow server holds its first answer.
// Writes go through at once.

#include "Ledra.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace xq::testing {

class LateLedra final : public xq::LedraClient {
public:
    explicit LateLedra(std::shared_ptr<xq::LedraClient> real) : m_real(std::move(real)) {}

    bool newRecord(const xq::LedraRecord& record, bool writeOverKeyId) override {
        return m_real->newRecord(record, writeOverKeyId);
    }

    std::optional<std::vector<xq::LedraRecord>> select(const xq::LedraQuery& query) override {
        {
            std::unique_lock lock(m_mutex);
            ++m_asked;
            m_changed.wait(lock, [&] { return m_open; });
        }
        return m_real->select(query);
    }

    // The answers come from now on.
    void open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // How many selects were asked for (held or answered).
    int asked() const {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }

private:
    std::shared_ptr<xq::LedraClient> m_real;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_asked = 0;
};

} // namespace xq::testing
