// Two machines, one record store: two stores with configuration folders of their own, pointed at
// one database (an SQLite file, or the PostgreSQL server that scripts/with-services starts).

#include "LateLedra.h"
#include "Ledra.h"
#include "XQId.h"
#include "XQQueue.h"
#include "XQWooProductComplementaryDataStore.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtCore/qtestsupport_core.h>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace fs = std::filesystem;
using Store = XQWooProductComplementaryDataStore;

namespace {

enum class Backend { SQLite, PostgreSQL };

// A record store nobody reaches: writes go nowhere, nothing can be read.
class UnreachableLedra final : public xq::LedraClient {
public:
    bool newRecord(const xq::LedraRecord&, bool) override { return false; }
    std::optional<std::vector<xq::LedraRecord>> select(const xq::LedraQuery&) override {
        return std::nullopt;
    }
};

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

    // The saved list of one machine.
    std::string readSaved(const std::string& name) const {
        std::ifstream in(folder() / name / "XQWooTest" / "Default.json", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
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

// The record store answers late (a slow server at start-up): a launch date and a target the user
// picks meanwhile are held back from the saved list and the record store until the merge, but the
// store answers with them from the moment they are picked, and the merge does not undo them, nor
// do they undo what the merge brings into the records' other fields.
TEST_P(SharedDatabase, WhatIsPickedWhileTheRecordStoreHasNotAnsweredShowsAtOnceAndStaysAfterTheMerge) {
    const xq::Date longAgo = xq::Date::fromUnix(1.70e9);
    const xq::Date otherMachinesDate = xq::Date::fromUnix(1.79e9);
    const xq::Date otherMachinesSecondDate = xq::Date::fromUnix(1.791e9);
    const xq::Date picked = xq::Date::fromUnix(1.80e9);
    // Another machine set a target and a launch date for product 9 and product 10.
    {
        auto first = startMachine("first");
        first->setSalesTarget(80, 9);
        first->setEventDate(otherMachinesDate, 9);
        first->setSalesTarget(5, 10);
        first->setEventDate(otherMachinesSecondDate, 10);
    }
    ASSERT_EQ(remoteRecords().size(), 2u);

    // This machine saw product 9 long ago, with a launch date of its own and no target.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((folder() / "second").string()));
    auto real = std::make_shared<xq::Ledra>(m_app, xq::Ledra::allUserId, "Ledra", m_config);
    {
        Store::Options options;
        options.ledra = std::make_shared<UnreachableLedra>();
        options.downloadAtStart = false;
        options.now = [&] { return longAgo; };
        Store before(options);
        before.setEventDate(longAgo, 9);
    }

    // It starts with the record store answering late.
    auto late = std::make_shared<xq::testing::LateLedra>(real);
    Store::Options options;
    options.ledra = late;
    options.uploadDelay = 0.05;
    options.startupWait = 120;
    Store second(options);
    ASSERT_TRUE(QTest::qWaitFor([&] { return late->asked() == 1; }, 30000));
    ASSERT_FALSE(second.remoteSettled());
    ASSERT_EQ(second.dataList().size(), 1u);

    // The launch-date editor writes the record's metadata whole, the target field the target.
    QSignalSpy announced(&second, &Store::objectWillChange);
    XQWooProductComplementaryData::Metadata edited = second.dataList()[0].metadata;
    edited.eventDate = picked;
    second.setMetadata(0, edited);
    second.setSalesTarget(50, 10);
    // Read back at once, and announced, so that the screens redraw with them.
    EXPECT_EQ(second.eventDate(9), picked);
    EXPECT_EQ(second.dataList()[0].metadata.eventDate, picked);
    ASSERT_EQ(second.dataList().size(), 2u);
    EXPECT_EQ(second.dataList()[1].productId, 10);
    EXPECT_EQ(second.dataList()[1].metadata.salesTarget, 50);
    EXPECT_TRUE(QTest::qWaitFor([&] { return announced.count() >= 2; }, 30000));
    // Held back: still not settled, nothing of them saved or sent.
    EXPECT_FALSE(second.remoteSettled());
    EXPECT_EQ(second.pendingWrites(), 2u);
    ASSERT_TRUE(xq::waitForSaves(std::chrono::seconds(60)));
    {
        const auto saved = nlohmann::json::parse(readSaved("second"))["dataList"];
        ASSERT_EQ(saved.size(), 2u);
        EXPECT_EQ(XQWooProductComplementaryData::fromJSON(saved[0]).metadata.eventDate,
                  xq::Date::fromUnix(1.70e9));
        EXPECT_FALSE(XQWooProductComplementaryData::fromJSON(saved[1]).metadata.salesTarget);
    }
    EXPECT_EQ(decodeLedraRecords(remoteRecords()).size(), 2u);
    for (const auto& record : decodeLedraRecords(remoteRecords())) {
        EXPECT_NE(record.metadata.eventDate, picked);
        EXPECT_NE(record.metadata.salesTarget, 50);
    }

    // The record store answers: the other machine's copies are later than this machine's, and
    // win the merge; the picked values are made again on them.
    late->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.remoteSettled(); }, 30000));
    ASSERT_EQ(second.dataList().size(), 2u);
    const auto& nine = second.dataList()[0];
    const auto& ten = second.dataList()[1];
    EXPECT_EQ(nine.metadata.eventDate, picked);
    EXPECT_EQ(nine.metadata.salesTarget, 80);
    EXPECT_EQ(ten.metadata.salesTarget, 50);
    EXPECT_EQ(ten.metadata.eventDate, otherMachinesSecondDate);
    EXPECT_EQ(second.eventDate(9), picked);

    // Saved and sent so.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto records = decodeLedraRecords(remoteRecords());
            int agreed = 0;
            for (const auto& record : records)
                agreed += (record.productId == 9 && record.metadata.eventDate == picked &&
                           record.metadata.salesTarget == 80) ||
                          (record.productId == 10 && record.metadata.salesTarget == 50 &&
                           record.metadata.eventDate == otherMachinesSecondDate);
            return agreed == 2;
        },
        30000));
    ASSERT_TRUE(xq::waitForSaves(std::chrono::seconds(60)));
    const auto saved = nlohmann::json::parse(readSaved("second"))["dataList"];
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(XQWooProductComplementaryData::fromJSON(saved[0]), nine);
    EXPECT_EQ(XQWooProductComplementaryData::fromJSON(saved[1]), ten);
}

INSTANTIATE_TEST_SUITE_P(Backends, SharedDatabase, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const auto& info) {
                             return info.param == Backend::SQLite ? "SQLite" : "PostgreSQL";
                         });

} // namespace
