#include "ExtraDataTestSupport.h"
#include "XQBase64.h"
#include "XQFileWriter.h"
#include "XQQuit.h"
#include "XQText.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>
#include <unistd.h>

using namespace extradatatest;
using Record = XQWooProductComplementaryData;
using xq::Date;

// ---------------------------------------------------------------------------------------------
// The record's coded form

TEST(ComplementaryDataCoding, WritesCompactJSONWithDatesSince2001) {
    Record record;
    record.id = "r1";
    record.productId = 42;
    record.modificationDate = Date::fromReference(787996800.5); // 2025-12-21 08:00:00.5 UTC
    record.metadata.eventDate = Date::fromReference(-86400.25);
    record.metadata.salesTarget = 500;
    EXPECT_EQ(xq::jsonText(record.toJSON()), R"({"id":"r1","productId":42,"modificationDate":787996800.5,)"
                                             R"("metadata":{"eventDate":-86400.25,"salesTarget":500}})");

    record.metadata = {Date::fromReference(1.5), 7, Date::fromReference(2.75), -3, 12};
    EXPECT_EQ(xq::jsonText(record.toJSON()["metadata"]),
              R"({"eventDate":1.5,"totalSales":7,"lastUpdate":2.75,"salesTarget":-3,"stockQuantity":12})");
    // The remote form is the Base64 of that text.
    EXPECT_EQ(xq::base64Decode(record.meta64()), xq::jsonText(record.toJSON()));
}

TEST(ComplementaryDataCoding, StampedDatesComeBackEqualThroughEveryForm) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> seconds(-1.0e9, 4.0e9); // 1938 to 2096
    for (int i = 0; i < 2000; ++i) {
        Record record = Record::make(i, Date::fromUnix(seconds(random)));
        record.metadata.eventDate = complementaryDataDate(Date::fromUnix(seconds(random)));
        record.metadata.lastUpdate = complementaryDataDate(Date::fromUnix(seconds(random)));
        record.metadata.totalSales = i;

        auto fromJSON = Record::decode(xq::jsonText(record.toJSON()));
        ASSERT_TRUE(fromJSON);
        EXPECT_EQ(*fromJSON, record) << xq::jsonText(record.toJSON());

        xq::LedraRecord remote;
        remote.meta64 = record.meta64();
        auto fromRemote = decodeLedraRecords({remote});
        ASSERT_EQ(fromRemote.size(), 1u);
        EXPECT_EQ(fromRemote[0], record);
        EXPECT_FALSE(fromRemote[0].modificationDate < record.modificationDate);
        EXPECT_FALSE(record.modificationDate < fromRemote[0].modificationDate);
    }
}

TEST(ComplementaryDataCoding, MakesRecordsWithNewIdsAndEmptyMetadata) {
    const Record a = Record::make(5, Date::fromUnix(1.7e9));
    const Record b = Record::make(5, Date::fromUnix(1.7e9));
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.id.size(), 32u);
    EXPECT_EQ(a.productId, 5);
    EXPECT_EQ(a.metadata, Record::Metadata{});
    EXPECT_NE(a.ledraQueue, b.ledraQueue);
    // Copies share the debounce task.
    const Record copy = a;
    EXPECT_EQ(copy.ledraQueue, a.ledraQueue);
}

struct DecodeCase {
    const char* name;
    const char* json;
    bool decodes;
};

class ComplementaryDataDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ComplementaryDataDecoding, ReadsOnlyWholeRecords) {
    const auto record = Record::decode(GetParam().json);
    EXPECT_EQ(record.has_value(), GetParam().decodes) << GetParam().json;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ComplementaryDataDecoding,
    ::testing::Values(
        DecodeCase{"complete", R"({"id":"a","productId":1,"modificationDate":5.5,"metadata":{}})", true},
        DecodeCase{"unknownKeysIgnored",
                   R"({"id":"a","productId":1,"modificationDate":5,"metadata":{"x":1},"other":[1]})", true},
        DecodeCase{
            "nullMetadataFields",
            R"({"id":"a","productId":1,"modificationDate":5,"metadata":{"eventDate":null,"totalSales":null}})",
            true},
        DecodeCase{"wholeFloatProductId", R"({"id":"a","productId":7.0,"modificationDate":5,"metadata":{}})",
                   true},
        DecodeCase{"noId", R"({"productId":1,"modificationDate":5,"metadata":{}})", false},
        DecodeCase{"noProductId", R"({"id":"a","modificationDate":5,"metadata":{}})", false},
        DecodeCase{"noModificationDate", R"({"id":"a","productId":1,"metadata":{}})", false},
        DecodeCase{"noMetadata", R"({"id":"a","productId":1,"modificationDate":5})", false},
        DecodeCase{"idNotText", R"({"id":3,"productId":1,"modificationDate":5,"metadata":{}})", false},
        DecodeCase{"productIdText", R"({"id":"a","productId":"1","modificationDate":5,"metadata":{}})",
                   false},
        DecodeCase{"productIdFraction", R"({"id":"a","productId":1.5,"modificationDate":5,"metadata":{}})",
                   false},
        DecodeCase{"dateText", R"({"id":"a","productId":1,"modificationDate":"2024-01-01","metadata":{}})",
                   false},
        DecodeCase{"metadataArray", R"({"id":"a","productId":1,"modificationDate":5,"metadata":[]})", false},
        DecodeCase{"targetText",
                   R"({"id":"a","productId":1,"modificationDate":5,"metadata":{"salesTarget":"9"}})", false},
        // Dates beyond the calendar's years (100 to 9999) are no dates.
        DecodeCase{"launchDateFarAhead",
                   R"({"id":"a","productId":1,"modificationDate":5,"metadata":{"eventDate":1e15}})", false},
        DecodeCase{"launchDateFarBack",
                   R"({"id":"a","productId":1,"modificationDate":5,"metadata":{"eventDate":-1e15}})", false},
        DecodeCase{"lastUpdateHuge",
                   R"({"id":"a","productId":1,"modificationDate":5,"metadata":{"lastUpdate":1e300}})", false},
        DecodeCase{"modificationDateFarAhead",
                   R"({"id":"a","productId":1,"modificationDate":1e15,"metadata":{}})", false},
        DecodeCase{"launchDateLastSecondOf9999",
                   R"({"id":"a","productId":1,"modificationDate":5,"metadata":{"eventDate":252423993599}})",
                   true},
        DecodeCase{"launchDateFirstSecondOf100",
                   R"({"id":"a","productId":1,"modificationDate":5,"metadata":{"eventDate":-59989766400}})",
                   true},
        DecodeCase{"notJSON", "{id", false}, DecodeCase{"array", "[]", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ComplementaryDataCoding, DecodesRemoteRecordsInPlainJSONAndBase64SkippingTheRest) {
    const std::string plain =
        R"({"id":"p","productId":1,"modificationDate":10,"metadata":{"salesTarget":3}})";
    const std::string coded = R"({"id":"b","productId":2,"modificationDate":20,"metadata":{}})";
    auto remote = [](std::optional<std::string> meta64) {
        xq::LedraRecord record;
        record.meta64 = std::move(meta64);
        return record;
    };
    const auto records = decodeLedraRecords({
        remote(plain),
        remote(std::nullopt),
        remote(xq::base64Encode(coded)),
        remote("not json, not base64!"),
        remote(xq::base64Encode("also not json")),
        remote(xq::base64Encode(R"({"id":"c","productId":3,"metadata":{}})")),
        remote(""),
    });
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].id, "p");
    EXPECT_EQ(records[0].metadata.salesTarget, 3);
    EXPECT_EQ(records[1].id, "b");
    EXPECT_EQ(records[1].modificationDate, Date::fromReference(20));
    EXPECT_NE(records[0].ledraQueue, records[1].ledraQueue);
}

// A row nested deeper than any record (20 MiB of it cost seconds and gigabytes at start-up) is
// skipped like any unreadable row, its depth checked before it is parsed.
TEST(ComplementaryDataCoding, SkipsRowsNestedTooDeep) {
    std::string deep = R"({"id":"d","productId":1,"modificationDate":1,"metadata":{"x":)";
    deep += std::string(100000, '[') + std::string(100000, ']') + "}}";
    const std::string fine = R"({"id":"f","productId":2,"modificationDate":1,"metadata":{}})";
    xq::LedraRecord deepRow, fineRow;
    deepRow.meta64 = xq::base64Encode(deep);
    fineRow.meta64 = xq::base64Encode(fine);
    EXPECT_EQ(Record::decode(deep), std::nullopt);
    const auto records = decodeLedraRecords({deepRow, fineRow});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].id, "f");
}

// ---------------------------------------------------------------------------------------------
// The store's own operations

using ExtraDataStore = StoreFixture;

TEST_F(ExtraDataStore, RecordIndexMakesOneRecordSavesAnnouncesAndUploadsNothing) {
    auto store = makeStore();
    QSignalSpy announced(store.get(), &XQWooProductComplementaryDataStore::objectWillChange);

    EXPECT_EQ(store->recordIndex(11), 0u);
    ASSERT_EQ(store->dataList().size(), 1u);
    const Record& record = store->dataList()[0];
    EXPECT_EQ(record.productId, 11);
    EXPECT_EQ(record.modificationDate, clock);
    EXPECT_EQ(record.metadata, Record::Metadata{});
    // Saved before it is announced.
    EXPECT_NE(savedText().find(record.id), std::string::npos);
    EXPECT_EQ(announced.count(), 0);
    runFor(0);
    EXPECT_EQ(announced.count(), 1);

    clock = clock.addingTimeInterval(60);
    EXPECT_EQ(store->recordIndex(11), 0u);
    EXPECT_EQ(store->recordIndex(12), 1u);
    EXPECT_EQ(store->dataList()[0].modificationDate, clock.addingTimeInterval(-60));
    runFor(200);
    EXPECT_EQ(ledra->writeCount(), 0u);
}

TEST_F(ExtraDataStore, SavesUnderItsConfigurationAndReadsBackWhatItSaved) {
    std::optional<Date> farOff;
    {
        auto store = makeStore();
        store->setSalesTarget(40, 3);
        store->setEventDate(Date::fromUnix(1.8e9 + 0.125), 3);
        // A launch date that does not survive the trip through seconds-since-2001 unchanged: the
        // store keeps it in the form it reads back.
        store->setEventDate(Date::fromUnix(1.7e8 + 0.1), 5);
        farOff = store->eventDate(5);
        store->setTotalSales(9, 4);
    }
    const auto saved = nlohmann::json::parse(readFile(savedFile()));
    EXPECT_EQ(saved["configurationName"], "Default");
    ASSERT_EQ(saved["dataList"].size(), 3u);
    EXPECT_EQ(readFile(savedFile()).find("configurationName"), 2u); // the first key

    auto again = makeStore();
    ASSERT_EQ(again->dataList().size(), 3u);
    ASSERT_TRUE(farOff);
    EXPECT_EQ(again->eventDate(5), farOff);
    EXPECT_EQ(again->dataList()[0].metadata.salesTarget, 40);
    EXPECT_EQ(again->eventDate(3), Date::fromUnix(1.8e9 + 0.125));
    EXPECT_EQ(again->dataList()[2].metadata.totalSales, 9);
    EXPECT_EQ(again->dataList()[2].metadata.lastUpdate, clock);
    EXPECT_FALSE(again->eventDate(99));
    EXPECT_EQ(again->dataList().size(), 3u);
}

TEST_F(ExtraDataStore, UsesTheFirstRecordOfAProductThatHasTwo) {
    writeFile(savedFile(),
              R"({"configurationName":"Other","dataList":[)"
              R"({"id":"first","productId":8,"modificationDate":1,"metadata":{"eventDate":100}},)"
              R"({"id":"second","productId":8,"modificationDate":2,"metadata":{"eventDate":200}}]})");
    auto store = makeStore();
    EXPECT_EQ(store->configurationName(), "Default");
    EXPECT_EQ(store->recordIndex(8), 0u);
    EXPECT_EQ(store->eventDate(8), Date::fromReference(100));
    store->setSalesTarget(5, 8);
    EXPECT_EQ(store->dataList()[0].metadata.salesTarget, 5);
    EXPECT_FALSE(store->dataList()[1].metadata.salesTarget);
}

TEST_F(ExtraDataStore, TotalSalesStampsTheRecordAndUploadsItOnce) {
    auto store = makeStore();
    store->setTotalSales(17, 30);
    ASSERT_EQ(store->dataList().size(), 1u);
    const Record record = store->dataList()[0];
    EXPECT_EQ(record.metadata.totalSales, 17);
    EXPECT_EQ(record.metadata.lastUpdate, clock);
    EXPECT_EQ(record.modificationDate, clock);

    ASSERT_TRUE(waitFor([&] { return ledra->writeCount() == 1; }));
    runFor(200);
    ASSERT_EQ(ledra->writeCount(), 1u);
    const auto write = ledra->writes()[0];
    EXPECT_EQ(write.table, "ProductComplementaryData");
    EXPECT_EQ(write.id, record.id);
    EXPECT_TRUE(write.date0 && write.date1);
    EXPECT_EQ(uploaded(write), record);
}

TEST_F(ExtraDataStore, UploadsOncePerBurstOfEditsCarryingTheLastState) {
    auto store = makeStore(false, 1.0);
    QElapsedTimer sinceEdit;
    store->setSalesTarget(10, 1);
    sinceEdit.start();
    runFor(600);
    store->setSalesTarget(20, 1);
    store->setEventDate(Date::fromUnix(1.9e9), 2);
    const qint64 firstGap = sinceEdit.restart();
    runFor(600);
    // A machine too busy to turn within the delay lets the upload fire between the edits: nothing
    // here can tell that from a fault.
    if (firstGap >= 950 || sinceEdit.elapsed() >= 950)
        GTEST_SKIP() << "the machine was too busy to edit 0.6 s apart (" << firstGap << " ms, "
                     << sinceEdit.elapsed() << " ms)";
    // 1.2 s after the first edit of product 1, but only 0.6 s after its last one.
    EXPECT_EQ(ledra->writeCount(), 0u);
    ASSERT_TRUE(waitFor([&] { return ledra->writeCount() == 2; }));
    runFor(1500);
    const auto writes = ledra->writes();
    ASSERT_EQ(writes.size(), 2u);
    std::map<int64_t, Record> byProduct;
    for (const auto& write : writes)
        byProduct[uploaded(write).productId] = uploaded(write);
    EXPECT_EQ(byProduct[1].metadata.salesTarget, 20);
    EXPECT_EQ(byProduct[2].metadata.eventDate, Date::fromUnix(1.9e9));
}

// The one test that waits for the real five seconds.
TEST_F(ExtraDataStore, UploadsFiveSecondsAfterTheLastEdit) {
    Store::Options options;
    options.ledra = ledra;
    options.downloadAtStart = false;
    XQWooProductComplementaryDataStore store(options);
    store.setSalesTarget(1, 77);
    runFor(1000);
    store.setSalesTarget(2, 77);
    QElapsedTimer sinceLastEdit;
    sinceLastEdit.start();
    ASSERT_TRUE(waitFor([&] { return ledra->writeCount() == 1; }, 30000));
    EXPECT_GE(sinceLastEdit.elapsed(), 4900);
    EXPECT_EQ(uploaded(ledra->writes()[0]).metadata.salesTarget, 2);
}

TEST_F(ExtraDataStore, AnnouncesAfterEverySavedChangeOnALaterTurn) {
    auto store = makeStore();
    QSignalSpy announced(store.get(), &XQWooProductComplementaryDataStore::objectWillChange);
    // A new record (one change), then the total and its moment (two more).
    store->setTotalSales(1, 5);
    EXPECT_EQ(announced.count(), 0);
    runFor(0);
    EXPECT_EQ(announced.count(), 3);
    store->setMetadata(0, {});
    store->setMetadata(9, {}); // past the end: ignored
    runFor(0);
    EXPECT_EQ(announced.count(), 4);
    EXPECT_EQ(store->dataList()[0].metadata, Record::Metadata{});
}

TEST_F(ExtraDataStore, SendsPendingUploadsWhenItGoes) {
    auto store = makeStore(false, 60);
    store->setSalesTarget(3, 1);
    EXPECT_EQ(ledra->writeCount(), 0u);
    store.reset();
    ASSERT_EQ(ledra->writeCount(), 1u);
    EXPECT_EQ(uploaded(ledra->writes()[0]).metadata.salesTarget, 3);
}

// Saves go to the disk off the main thread; none is lost, and a reload reads the newest list.
TEST_F(ExtraDataStore, TheNewestListReachesTheDiskWhenTheStoreGoesAndAReloadReadsIt) {
    struct Case {
        const char* name;
        bool storeGoesFirst; // otherwise a second store loads while the first one still lives
    };
    const Case cases[] = {{"the store goes with saves under way", true},
                          {"a store loads while saves are under way", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(savedFile());
        auto store = makeStore();
        // A list long enough that saves queue behind one another.
        for (int64_t product = 1; product <= 300; ++product)
            store->recordIndex(product);
        for (int64_t total = 1; total <= 30; ++total)
            store->setTotalSales(total, 7);
        store->setSalesTarget(99, 300);
        if (c.storeGoesFirst) {
            store.reset();
            const auto saved = nlohmann::json::parse(readFile(savedFile()));
            ASSERT_EQ(saved["dataList"].size(), 300u);
            EXPECT_EQ(saved["dataList"][6]["metadata"]["totalSales"], 30);
            EXPECT_EQ(saved["dataList"][299]["metadata"]["salesTarget"], 99);
        }
        auto again = makeStore();
        ASSERT_EQ(again->dataList().size(), 300u);
        EXPECT_EQ(again->dataList()[6].metadata.totalSales, 30);
        EXPECT_EQ(again->dataList()[299].metadata.salesTarget, 99);
        again.reset();
        store.reset();
    }
}

// A disk that takes its time (a sync of 12 s, a hung network home folder) holds the quit no
// longer than what is left of its one bound: the store's end stops waiting for its last write
// and says so; the write goes on and reaches the disk once the disk answers.
TEST_F(ExtraDataStore, AtTheQuitTheLastWriteIsWaitedForNoLongerThanTheQuitsBound) {
    // The stand-in for the disk's sync: it holds every sync until the test lets it go.
    struct SlowDisk {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        int held = 0;
        // Syncs that were let go.
        int synced = 0;
    };
    auto disk = std::make_shared<SlowDisk>();
    struct Ends {
        std::shared_ptr<SlowDisk> disk;
        ~Ends() {
            {
                std::lock_guard lock(disk->mutex);
                disk->released = true;
            }
            disk->changed.notify_all();
            xq::waitForSaves();
            xq::setFileWriteFaultsForTesting({});
            xq::QuitDeadline::end();
        }
    } ends{disk};

    auto store = makeStore();
    store->setSalesTarget(1, 7);
    ASSERT_NE(savedText().find("\"salesTarget\":1"), std::string::npos);
    xq::setFileWriteFaultsForTesting({{}, [disk](int fd) {
                                          std::unique_lock lock(disk->mutex);
                                          ++disk->held;
                                          disk->changed.notify_all();
                                          // A minute at most: a store that waits for ever fails the
                                          // test rather than hanging it.
                                          disk->changed.wait_for(lock, std::chrono::seconds(60),
                                                                 [&] { return disk->released; });
                                          ++disk->synced;
                                          return ::fsync(fd);
                                      }});
    store->setSalesTarget(2, 7);
    {
        std::unique_lock lock(disk->mutex);
        ASSERT_TRUE(disk->changed.wait_for(lock, std::chrono::seconds(60), [&] { return disk->held > 0; }));
    }

    xq::QuitDeadline::begin(std::chrono::milliseconds(300));
    testing::internal::CaptureStdout();
    store.reset();
    const std::string said = testing::internal::GetCapturedStdout();
    // The end came while the disk still held the sync: it waited the bound out, not the disk.
    {
        std::lock_guard lock(disk->mutex);
        EXPECT_FALSE(disk->released);
        EXPECT_EQ(disk->synced, 0);
    }
    EXPECT_EQ(xq::QuitDeadline::allowance(std::chrono::seconds(10)), std::chrono::milliseconds(0));
    EXPECT_NE(said.find("Extra product data: the disk did not take the last changes in time."),
              std::string::npos)
        << said;
    EXPECT_FALSE(xq::waitForSaves(std::chrono::milliseconds(0)));

    {
        std::lock_guard lock(disk->mutex);
        disk->released = true;
    }
    disk->changed.notify_all();
    ASSERT_TRUE(xq::waitForSaves(std::chrono::seconds(60)));
    EXPECT_NE(readFile(savedFile()).find("\"salesTarget\":2"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// The saved list that cannot be read

TEST_F(ExtraDataStore, MovesAnUnreadableSavedListAsideInsteadOfOverwritingIt) {
    const std::string saved =
        R"({"configurationName":"Default","dataList":[)"
        R"({"id":"a","productId":1,"modificationDate":5,"metadata":{"salesTarget":900}},)"
        R"({"id":"b","productId":2,"metadata":{}}]})";
    writeFile(savedFile(), saved);
    testing::internal::CaptureStdout();
    auto store = makeStore();
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(store->dataList().empty());
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    EXPECT_NE(output.find("could not be read"), std::string::npos);

    store->setSalesTarget(1, 3);
    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(savedFile().parent_path()))
        if (entry.path().filename().string().starts_with("Default.json.unreadable-"))
            aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readFile(aside[0]), saved);
    EXPECT_EQ(savedText().find("\"salesTarget\":900"), std::string::npos);
}

TEST_F(ExtraDataStore, ReadsARecordWithEmptyMetadata) {
    writeFile(savedFile(), R"({"configurationName":"Default","dataList":[)"
                           R"({"id":"a","productId":1,"modificationDate":5,"metadata":{}}]})");
    auto store = makeStore();
    ASSERT_EQ(store->dataList().size(), 1u);
    EXPECT_EQ(store->dataList()[0].metadata, Record::Metadata{});
}

TEST_F(ExtraDataStore, ASavedFormWithoutItsKeysIsUnreadable) {
    writeFile(savedFile(), R"({"dataList":[]})");
    testing::internal::CaptureStdout();
    auto store = makeStore();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(store->dataList().empty());
    EXPECT_FALSE(std::filesystem::exists(savedFile()));
}

// ---------------------------------------------------------------------------------------------
// The merge

namespace {

Record localRecord(int64_t product, Date date, int64_t target) {
    Record record;
    record.id = "local-" + std::to_string(product);
    record.productId = product;
    record.modificationDate = date;
    record.metadata.salesTarget = target;
    return record;
}

std::string savedListWith(const std::vector<Record>& records) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& record : records)
        list.push_back(record.toJSON());
    nlohmann::ordered_json saved;
    saved["configurationName"] = "Default";
    saved["dataList"] = list;
    return xq::jsonText(saved);
}

} // namespace

struct MergeCase {
    const char* name;
    double remoteOffset; // seconds after the local copy
    bool replaced;
    size_t uploads;
};

class Merge : public StoreFixture, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(Merge, LaterWinsWholeEarlierUploadsTheLocalCopyEqualDoesNothing) {
    const Date localDate = Date::fromReference(780000000.125);
    const Record local = localRecord(1, localDate, 10);
    writeFile(savedFile(), savedListWith({local}));
    auto store = makeStore();
    QSignalSpy announced(store.get(), &XQWooProductComplementaryDataStore::objectWillChange);

    Record remote = localRecord(1, localDate.addingTimeInterval(GetParam().remoteOffset), 99);
    remote.id = "remote-1";
    store->mergeRemoteRecords({remote});

    ASSERT_EQ(store->dataList().size(), 1u);
    const Record& now = store->dataList()[0];
    EXPECT_EQ(now, GetParam().replaced ? remote : local);
    runFor(0);
    EXPECT_EQ(announced.count(), GetParam().replaced ? 1 : 0);
    const auto saved = Record::decode(nlohmann::json::parse(savedText())["dataList"][0].dump());
    EXPECT_EQ(saved, now);

    runFor(300);
    ASSERT_EQ(ledra->writeCount(), GetParam().uploads);
    if (GetParam().uploads) {
        EXPECT_EQ(uploaded(ledra->writes()[0]), local);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Merge,
                         ::testing::Values(MergeCase{"remoteLater", 1, true, 0},
                                           MergeCase{"remoteEarlier", -1, false, 1},
                                           MergeCase{"equal", 0, false, 0},
                                           MergeCase{"remoteMuchLater", 86400 * 365, true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExtraDataStore, MergeAppendsProductsItDoesNotHoldAndUploadsNothing) {
    auto store = makeStore();
    std::vector<Record> remote;
    for (int64_t product : {3, 1, 2})
        remote.push_back(localRecord(product, Date::fromReference(1000.0 + double(product)), product * 10));
    store->mergeRemoteRecords(remote);
    ASSERT_EQ(store->dataList().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(store->dataList()[i], remote[i]);
        EXPECT_TRUE(store->dataList()[i].ledraQueue);
    }
    EXPECT_EQ(nlohmann::json::parse(savedText())["dataList"].size(), 3u);
    runFor(300);
    EXPECT_EQ(ledra->writeCount(), 0u);
}

TEST_F(ExtraDataStore, OfTwoRemoteCopiesOfOneProductTheLatestEndsInTheList) {
    const Date localDate = Date::fromReference(780000000);
    writeFile(savedFile(), savedListWith({localRecord(4, localDate, 10)}));
    auto store = makeStore();
    Record earlier = localRecord(4, localDate.addingTimeInterval(-5), 20);
    earlier.id = "earlier";
    Record later = localRecord(4, localDate.addingTimeInterval(5), 30);
    later.id = "later";
    store->mergeRemoteRecords({earlier, later});
    ASSERT_EQ(store->dataList().size(), 1u);
    EXPECT_EQ(store->dataList()[0], later);
    // The upload that the earlier copy scheduled went with the replaced local copy: sending it
    // would put the older data back over the later remote copy.
    runFor(300);
    EXPECT_EQ(ledra->writeCount(), 0u);

    // The other order: the later copy replaces, the earlier one then uploads the result.
    writeFile(savedFile(), savedListWith({localRecord(4, localDate, 10)}));
    auto other = makeStore();
    other->mergeRemoteRecords({later, earlier});
    EXPECT_EQ(other->dataList()[0], later);
    ASSERT_TRUE(waitFor([&] { return ledra->writeCount() == 1; }));
    EXPECT_EQ(uploaded(ledra->writes()[0]), later);
}

// A row whose date lies far in the future (a forged row, a machine whose clock is off) would win
// every merge and erase the local record with it; within a day of now it is an ordinary later
// copy (clocks differ a little).
TEST_F(ExtraDataStore, ARemoteRowDatedInTheFutureLeavesTheLocalRecordAndIsReportedOnce) {
    struct Case {
        const char* name;
        Date remoteDate;
        bool replaced;
    };
    // Rows dated beyond the calendar's years are not even read (see above).
    const Case cases[] = {
        {"in the year 9999", Date::fromUnix(253402300000.0), false},
        {"two days ahead", clock.addingTimeInterval(2 * 86400.0), false},
        {"half a day ahead", clock.addingTimeInterval(43200.0), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Record local = localRecord(900, clock.addingTimeInterval(-3600), 900);
        local.metadata.eventDate = Date::fromReference(780000000);
        writeFile(savedFile(), savedListWith({local}));
        ledra = std::make_shared<FakeLedra>();
        Record remote = localRecord(900, c.remoteDate, 1);
        remote.id = "odd-row";
        ledra->putRecord(remote);

        testing::internal::CaptureStdout();
        auto store = makeStore(true);
        ASSERT_TRUE(waitFor([&] { return store->remoteSettled(); }));
        store->mergeRemoteRecords({remote}); // a second look at the same row says nothing more
        const std::string log = testing::internal::GetCapturedStdout();

        ASSERT_EQ(store->dataList().size(), 1u);
        EXPECT_EQ(store->dataList()[0], c.replaced ? remote : local);
        const auto saved = nlohmann::json::parse(savedText())["dataList"];
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(Record::decode(saved[0].dump()), store->dataList()[0]);
        size_t reports = 0;
        for (size_t at = log.find("odd-row"); at != std::string::npos; at = log.find("odd-row", at + 1))
            ++reports;
        EXPECT_EQ(reports, c.replaced ? 0u : 1u) << log;
    }
}

// ---------------------------------------------------------------------------------------------
// Start-up: the fetch, and writes that wait for the merge

TEST_F(ExtraDataStore, StartUpFetchMergesOffTheRecordStore) {
    Record remote = localRecord(6, Date::fromReference(700000000), 250);
    remote.metadata.stockQuantity = 4;
    ledra->putRecord(remote);
    xq::LedraRecord junk;
    junk.table = complementaryDataTable;
    junk.id = "junk";
    junk.meta64 = "%%%";
    ledra->put(junk);

    auto store = makeStore(true);
    ASSERT_TRUE(waitFor([&] { return store->remoteSettled(); }));
    ASSERT_EQ(store->dataList().size(), 1u);
    EXPECT_EQ(store->dataList()[0], remote);
    EXPECT_EQ(ledra->selects(), 1);
}

// A row of the record store whose launch date or other date lies beyond the calendar's years is
// not taken, however current its modification date: the figures and the date field could not
// use it. The rows beside it are.
TEST_F(ExtraDataStore, RemoteRowsWithDatesBeyondTheCalendarAreNotTaken) {
    const double beyond[] = {1e15, -1e15, 1e300, 4.1e13};
    int64_t product = 100;
    for (const double seconds : beyond) {
        Record launch = localRecord(product++, clock, 1);
        launch.metadata.eventDate = Date::fromReference(seconds);
        ledra->putRecord(launch);
        Record updated = localRecord(product++, clock, 1);
        updated.metadata.lastUpdate = Date::fromReference(seconds);
        ledra->putRecord(updated);
    }
    Record good = localRecord(7, clock, 5);
    good.metadata.eventDate = Date::fromReference(780000000);
    ledra->putRecord(good);

    auto store = makeStore(true);
    ASSERT_TRUE(waitFor([&] { return store->remoteSettled(); }));
    ASSERT_EQ(store->dataList().size(), 1u);
    EXPECT_EQ(store->dataList()[0], good);
    EXPECT_EQ(store->eventDate(100), std::nullopt);
}

TEST_F(ExtraDataStore, ProductOpenedBeforeTheMergeDoesNotWinOverTheRemoteRecord) {
    // Another machine set the launch date and the target an hour ago.
    Record remote = localRecord(7, clock.addingTimeInterval(-3600), 100);
    remote.id = "from-the-other-machine";
    remote.metadata.eventDate = Date::fromUnix(1.79e9);
    ledra->putRecord(remote);
    ledra->hold();

    auto store = makeStore(true);
    // The product screen opens the product and its orders arrive before the fetch does.
    const size_t index = store->recordIndex(7);
    store->setTotalSales(12, 7);
    EXPECT_FALSE(store->remoteSettled());
    EXPECT_EQ(store->pendingWrites(), 1u);
    // The held write shows at once; the saved list keeps the record as it was made, dated so
    // that any remote copy wins over it.
    EXPECT_EQ(store->dataList()[index].metadata.totalSales, 12);
    const Record saved = Record::decode(nlohmann::json::parse(savedText())["dataList"][0].dump()).value();
    EXPECT_FALSE(saved.metadata.totalSales);
    EXPECT_LT(saved.modificationDate, remote.modificationDate);

    clock = clock.addingTimeInterval(2);
    ledra->open();
    ASSERT_TRUE(waitFor([&] { return store->remoteSettled(); }));
    ASSERT_EQ(store->dataList().size(), 1u);
    const Record& merged = store->dataList()[index];
    EXPECT_EQ(merged.id, "from-the-other-machine");
    EXPECT_EQ(merged.metadata.salesTarget, 100);
    EXPECT_EQ(merged.metadata.eventDate, Date::fromUnix(1.79e9));
    EXPECT_EQ(merged.metadata.totalSales, 12);
    EXPECT_EQ(merged.modificationDate, clock);

    ASSERT_TRUE(waitFor([&] { return ledra->writeCount() == 1; }));
    const Record sent = uploaded(ledra->writes()[0]);
    EXPECT_EQ(sent.metadata.salesTarget, 100);
    EXPECT_EQ(sent.metadata.totalSales, 12);
}

TEST_F(ExtraDataStore, WritesStopWaitingWhenTheFetchFails) {
    ledra->hold();
    auto store = makeStore(true);
    store->setSalesTarget(3, 1);
    // Shown while held.
    ASSERT_EQ(store->dataList().size(), 1u);
    EXPECT_EQ(store->dataList()[0].metadata.salesTarget, 3);
    testing::internal::CaptureStdout();
    ledra->open(true);
    ASSERT_TRUE(waitFor([&] { return store->remoteSettled(); }));
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("could not be read"), std::string::npos);
    ASSERT_EQ(store->dataList().size(), 1u);
    EXPECT_EQ(store->dataList()[0].metadata.salesTarget, 3);
    EXPECT_EQ(store->dataList()[0].modificationDate, clock);
}

TEST_F(ExtraDataStore, WritesStopWaitingAfterTheStartUpWait) {
    const Record remote = localRecord(2, clock.addingTimeInterval(-60), 50);
    ledra->putRecord(remote);
    ledra->hold();
    auto store = makeStore(true, 0.05, 0.3);
    store->setSalesTarget(8, 2);
    EXPECT_EQ(store->pendingWrites(), 1u);
    ASSERT_TRUE(waitFor([&] { return store->remoteSettled(); }));
    ASSERT_EQ(store->dataList().size(), 1u);
    EXPECT_EQ(store->dataList()[0].metadata.salesTarget, 8);

    // The fetch still merges when it comes: the local copy is the later one and goes up.
    const size_t uploadsBefore = ledra->writeCount();
    ledra->open();
    ASSERT_TRUE(waitFor([&] { return ledra->writeCount() > uploadsBefore; }));
    EXPECT_EQ(store->dataList()[0].metadata.salesTarget, 8);
    EXPECT_EQ(uploaded(ledra->writes().back()).metadata.salesTarget, 8);
}

TEST_F(ExtraDataStore, FetchedRecordsForAStoreThatIsGoneAreDropped) {
    const Record remote = localRecord(9, clock.addingTimeInterval(-60), 40);
    ledra->putRecord(remote);
    ledra->hold();
    auto store = makeStore(true);
    ASSERT_TRUE(waitFor([&] { return ledra->selects() == 1; }));
    const std::string savedBefore = savedText();
    store.reset();
    ledra->open();
    ASSERT_TRUE(xq::Queue::waitForIdle(60000));
    runFor(50);
    // The fetch ended, and its record reached neither the saved list nor the remote copy.
    EXPECT_EQ(savedText(), savedBefore);
    EXPECT_EQ(savedText().find(remote.id), std::string::npos);
    EXPECT_EQ(ledra->writeCount(), 0u);
    // A store made afterwards starts from the saved list, without the dropped record, and then
    // fetches it itself.
    auto again = makeStore(false);
    EXPECT_TRUE(again->dataList().empty());
}

// Thousands of rows from other machines come in as one change, one save and one announcement,
// and an edit made while they are fetched and merged is weighed as the local copy it is: it stays
// (and goes up), and a product it made is not added a second time.
TEST_F(ExtraDataStore, ThousandsOfRemoteRowsComeInAsOneChangeAndAnEditMadeMeanwhileStays) {
    const Date savedDate = clock.addingTimeInterval(-3600);
    std::vector<Record> held;
    for (int64_t product = 1; product <= 400; ++product)
        held.push_back(localRecord(product, savedDate, product));
    writeFile(savedFile(), savedListWith(held));

    // 2,000 rows. Each held product by turns: later, earlier, equal, earlier then later. Between
    // them, 1,500 products this machine does not hold, from the highest id down.
    std::vector<Record> rows;
    const auto row = [&](int64_t product, double offset) {
        Record r = localRecord(product, savedDate.addingTimeInterval(offset), product * 1000);
        r.id = "row-" + std::to_string(rows.size());
        rows.push_back(r);
        ledra->putRecord(r);
    };
    const double offsets[4][2] = {{1, 1}, {-1, -1}, {0, 0}, {-1, 2}};
    int64_t fresh = 2000;
    for (int64_t product = 1; product <= 400; ++product) {
        const auto& offset = offsets[(product - 1) % 4];
        row(product, offset[0]);
        if (offset[1] != offset[0])
            row(product, offset[1]);
        for (int n = 0; n < (product <= 300 ? 4 : 3); ++n, --fresh)
            row(fresh, 0);
    }
    ASSERT_EQ(rows.size(), 2000u);

    ledra->hold();
    auto store = makeStore(true, 0.05, 0);
    // The start-up wait is over, so edits apply at once; the fetch is under way.
    ASSERT_TRUE(waitFor([&] { return store->remoteSettled() && ledra->selects() == 1; }));
    clock = clock.addingTimeInterval(5);
    store->setSalesTarget(4444, 4);   // a held product whose row is later than the saved copy
    store->setSalesTarget(6000, 600); // a product only the rows have
    QCoreApplication::processEvents();
    ASSERT_EQ(store->dataList().size(), 401u);

    QSignalSpy announced(store.get(), &XQWooProductComplementaryDataStore::objectWillChange);
    QSignalSpy saves(store.get(), &XQWooProductComplementaryDataStore::didSave);
    ledra->open();
    ASSERT_TRUE(waitFor([&] { return store->dataList().size() == 1900u; }));
    ASSERT_TRUE(xq::Queue::waitForIdle(60000));
    QCoreApplication::processEvents();
    EXPECT_EQ(saves.count(), 1);
    EXPECT_EQ(announced.count(), 1);

    const auto& list = store->dataList();
    ASSERT_EQ(list.size(), 1900u);
    for (int64_t product = 1; product <= 400; ++product) {
        SCOPED_TRACE(product);
        const Record& record = list[size_t(product - 1)];
        ASSERT_EQ(record.productId, product);
        if (product == 4) {
            EXPECT_EQ(record.metadata.salesTarget, 4444);
            EXPECT_EQ(record.modificationDate, clock);
            continue;
        }
        switch ((product - 1) % 4) {
        case 0: // later: the row
        case 3: // earlier, then later: the later row
            EXPECT_EQ(record.metadata.salesTarget, product * 1000);
            EXPECT_GT(record.modificationDate, savedDate);
            EXPECT_TRUE(record.id.starts_with("row-"));
            break;
        default: // earlier, equal: the saved copy
            EXPECT_EQ(record, held[size_t(product - 1)]);
        }
    }
    EXPECT_EQ(list[400].productId, 600);
    EXPECT_EQ(list[400].metadata.salesTarget, 6000);
    // The products only the rows have, in the order the rows first name them.
    std::vector<int64_t> added;
    for (size_t i = 401; i < list.size(); ++i)
        added.push_back(list[i].productId);
    std::vector<int64_t> expected;
    for (int64_t product = 2000; product > 500; --product)
        if (product != 600)
            expected.push_back(product);
    EXPECT_EQ(added, expected);

    // The one save holds the merged list.
    const auto saved = nlohmann::json::parse(savedText())["dataList"];
    ASSERT_EQ(saved.size(), list.size());
    for (size_t i = 0; i < list.size(); i += 37)
        EXPECT_EQ(Record::decode(saved[i].dump()), list[i]) << i;

    // Up go the local copies later than their rows: the two edits and the saved copies whose row
    // is earlier; nothing else.
    std::set<int64_t> uploadsDue{4, 600};
    for (int64_t product = 2; product <= 400; product += 4)
        uploadsDue.insert(product);
    std::map<int64_t, Record> sent;
    ASSERT_TRUE(waitFor([&] {
        for (const auto& write : ledra->writes())
            sent[uploaded(write).productId] = uploaded(write);
        return sent.size() >= uploadsDue.size();
    }));
    std::set<int64_t> sentProducts;
    for (const auto& [product, record] : sent)
        sentProducts.insert(product);
    EXPECT_EQ(sentProducts, uploadsDue);
    EXPECT_EQ(sent[4].metadata.salesTarget, 4444);
    EXPECT_EQ(sent[600].metadata.salesTarget, 6000);
    EXPECT_EQ(sent[2], held[1]);
}
