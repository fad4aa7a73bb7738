#pragma once

// A record store of the test's own for the extra data store's unit tests, and a fixture with a
// configuration folder of the test's own and a clock the test moves.

#include "Ledra.h"
#include "Patience.h"
#include "XQQueue.h"
#include "XQSaveable.h"
#include "XQWooProductComplementaryDataStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtCore/qtestsupport_core.h>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>

namespace extradatatest {

// Keeps the records in memory; its select can be held until the test opens it, or fail.
class FakeLedra final : public xq::LedraClient {
public:
    bool newRecord(const xq::LedraRecord& record, bool writeOverKeyId) override {
        std::lock_guard lock(m_mutex);
        for (auto& kept : m_table)
            if (kept.table == record.table && kept.id == record.id) {
                if (!writeOverKeyId)
                    return false;
                kept = record;
                m_writes.push_back(record);
                return true;
            }
        m_table.push_back(record);
        m_writes.push_back(record);
        return true;
    }

    std::optional<std::vector<xq::LedraRecord>> select(const xq::LedraQuery& query) override {
        std::unique_lock lock(m_mutex);
        ++m_selects;
        m_changed.wait(lock, [&] { return m_open; });
        if (m_failSelect)
            return std::nullopt;
        std::vector<xq::LedraRecord> found;
        for (const auto& kept : m_table)
            if (kept.table == query.table)
                found.push_back(kept);
        return found;
    }

    // A record in the table as another machine left it.
    void put(xq::LedraRecord record) {
        std::lock_guard lock(m_mutex);
        m_table.push_back(std::move(record));
    }
    void putRecord(const XQWooProductComplementaryData& record) {
        xq::LedraRecord remote;
        remote.table = complementaryDataTable;
        remote.id = record.id;
        remote.meta64 = record.meta64();
        put(std::move(remote));
    }

    void hold() {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }
    void open(bool fail = false) {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_failSelect = fail;
        m_changed.notify_all();
    }

    std::vector<xq::LedraRecord> writes() const {
        std::lock_guard lock(m_mutex);
        return m_writes;
    }
    size_t writeCount() const {
        std::lock_guard lock(m_mutex);
        return m_writes.size();
    }
    int selects() const {
        std::lock_guard lock(m_mutex);
        return m_selects;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<xq::LedraRecord> m_table;
    std::vector<xq::LedraRecord> m_writes;
    bool m_open = true;
    bool m_failSelect = false;
    int m_selects = 0;
};

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The record an upload carried.
inline XQWooProductComplementaryData uploaded(const xq::LedraRecord& remote) {
    auto records = decodeLedraRecords({remote});
    EXPECT_EQ(records.size(), 1u);
    return records.empty() ? XQWooProductComplementaryData{} : records.front();
}

class StoreFixture : public ::testing::Test {
protected:
    using Store = XQWooProductComplementaryDataStore;
    using Record = XQWooProductComplementaryData;

    void SetUp() override {
        ASSERT_TRUE(m_configHome.isValid());
        qputenv("XDG_CONFIG_HOME", m_configHome.path().toUtf8());
    }

    void TearDown() override {
        ledra->open();
        xq::Queue::waitForIdle(60000);
        QCoreApplication::processEvents();
    }

    // A store whose clock is `clock`, which uploads after `uploadDelay` seconds; without the
    // start-up download unless asked for.
    std::unique_ptr<Store> makeStore(bool download = false, double uploadDelay = 0.05,
                                     double startupWait = 60) {
        Store::Options options;
        options.ledra = ledra;
        options.uploadDelay = uploadDelay;
        options.startupWait = startupWait;
        options.now = [this] { return clock; };
        options.downloadAtStart = download;
        return std::make_unique<Store>(options);
    }

    std::filesystem::path configHome() const { return m_configHome.path().toStdString(); }
    std::filesystem::path savedFile() const { return configHome() / "XQWooTest" / "Default.json"; }
    // The saved list once the writes handed over so far have reached the disk.
    std::string savedText() const {
        EXPECT_TRUE(xq::waitForSaves(std::chrono::seconds(60)));
        return readFile(savedFile());
    }

    // Lets queued announcements and timers run for a while.
    static void runFor(int msecs) { QTest::qWait(msecs); }
    template <class Predicate> static bool waitFor(Predicate done, int msecs = 20000) {
        return QTest::qWaitFor(done, xq::test::patienceMs(msecs));
    }

    std::shared_ptr<FakeLedra> ledra = std::make_shared<FakeLedra>();
    // 2026-12-14 10:00:00.25 UTC.
    xq::Date clock = xq::Date::fromUnix(1797242400.25);

private:
    QTemporaryDir m_configHome;
};

} // namespace extradatatest
