// Two machines, one record store: two stores with configuration folders of their own, pointed at
// one database (an SQLite file, or the PostgreSQL server that scripts/with-services starts).

#include "Ledra.h"
#include "XQId.h"
#include "XQQueue.h"
#include "XQWooProductComplementaryDataStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtCore/qtestsupport_core.h>
#include <cstdlib>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using Store = XQWooProductComplementaryDataStore;

namespace {

enum class Backend { SQLite, PostgreSQL };

class SharedDatabase : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        if (GetParam() == Backend::SQLite) {
            m_config = xq::LedraConfig::sqlite(folder() / "shared" / "ledra.sqlite");
        } else {
            const char* url = std::getenv("XQ_TEST_PG_URL");
            if (!url || !*url)
                GTEST_SKIP() << "no PostgreSQL server for tests: XQ_TEST_PG_URL is not set (scripts/test and "
                                "scripts/with-services start one)";
            m_config = xq::LedraConfig::fromUrl(url);
            ASSERT_EQ(m_config.kind, xq::LedraConfig::Kind::PostgreSQL) << m_config.problem;
        }
    }

    fs::path folder() const { return m_dir.path().toStdString(); }

    // One machine: its own configuration folder and its own client of the shared database.
    std::unique_ptr<Store> startMachine(const std::string& name) {
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((folder() / name).string()));
        Store::Options options;
        options.ledra = std::make_shared<xq::Ledra>(m_app, xq::Ledra::allUserId, "Ledra", m_config);
        options.uploadDelay = 0.05;
        auto store = std::make_unique<Store>(options);
        EXPECT_TRUE(QTest::qWaitFor([&] { return store->remoteSettled(); }, 30000));
        return store;
    }

    std::vector<xq::LedraRecord> remoteRecords() {
        xq::Ledra reader(m_app, xq::Ledra::allUserId, "Ledra", m_config);
        xq::LedraQuery query;
        query.table = complementaryDataTable;
        return reader.asyncSelect(query);
    }

    xq::LedraConfig m_config;
    QTemporaryDir m_dir;
    // An application id of the test's own: tests running at once on one server never meet.
    const std::string m_app = "test-" + xq::XQId::newId();
};

TEST_P(SharedDatabase, ASalesTargetSetOnOneMachineAppearsOnTheOtherAfterItsStartUpMerge) {
    auto first = startMachine("first");
    first->setTotalSales(4, 501);
    first->setSalesTarget(250, 501);
    first->setEventDate(xq::Date::fromUnix(1.79e9 + 0.5), 501);
    const XQWooProductComplementaryData written = first->dataList()[0];
    ASSERT_TRUE(QTest::qWaitFor([&] { return remoteRecords().size() == 1; }, 30000));

    auto second = startMachine("second");
    ASSERT_EQ(second->dataList().size(), 1u);
    EXPECT_EQ(second->dataList()[0], written);
    EXPECT_EQ(second->dataList()[0].metadata.salesTarget, 250);
    // Saved off the main thread: once the writes handed over have ended.
    ASSERT_TRUE(xq::waitForSaves(std::chrono::seconds(60)));
    EXPECT_TRUE(fs::exists(folder() / "second" / "XQWooTest" / "Default.json"));

    // And back: a later change on the second machine reaches the first one's next start.
    second->setSalesTarget(300, 501);
    second.reset();
    first.reset();
    auto firstAgain = startMachine("first");
    ASSERT_EQ(firstAgain->dataList().size(), 1u);
    EXPECT_EQ(firstAgain->dataList()[0].metadata.salesTarget, 300);
    EXPECT_EQ(firstAgain->dataList()[0].metadata.totalSales, 4);
    EXPECT_EQ(remoteRecords().size(), 1u);
}

TEST_P(SharedDatabase, OpeningTheProductBeforeTheMergeKeepsTheOtherMachinesTarget) {
    {
        auto first = startMachine("first");
        first->setSalesTarget(80, 9);
    }
    // The second machine has seen the product before, long ago, with no target.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((folder() / "second").string()));
    Store::Options options;
    options.ledra = std::make_shared<xq::Ledra>(m_app, xq::Ledra::allUserId, "Ledra", m_config);
    options.uploadDelay = 0.05;
    Store second(options);
    second.setTotalSales(6, 9);
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.remoteSettled(); }, 30000));
    ASSERT_EQ(second.dataList().size(), 1u);
    EXPECT_EQ(second.dataList()[0].metadata.salesTarget, 80);
    EXPECT_EQ(second.dataList()[0].metadata.totalSales, 6);

    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto records = decodeLedraRecords(remoteRecords());
            return records.size() == 1 && records[0].metadata.totalSales == 6;
        },
        30000));
    EXPECT_EQ(decodeLedraRecords(remoteRecords())[0].metadata.salesTarget, 80);
}

INSTANTIATE_TEST_SUITE_P(Backends, SharedDatabase, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const auto& info) {
                             return info.param == Backend::SQLite ? "SQLite" : "PostgreSQL";
                         });

} // namespace
