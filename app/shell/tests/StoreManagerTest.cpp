/*
 * Drives an XQWooStoreManager through its public calls and checks what follows in the shop list,
 * the stores it caches per shop id, its log, its status text and its saved file. A restart is
 * played by destroying one manager and making another, which reads what the first left on disk,
 * while the fixture's factory and credentials outlive both. Coupon answers wait behind
 * factory->gate, so a test decides when a download ends. Log and status are mostly read after
 * drain(), and baselines are taken just before the step under test. The parameterized fixtures run
 * one test body over a table of cases.
 */
#include "MemoryCredentialStore.h"
#include "ShellTestSupport.h"
#include "TestShop.h"
#include "XQFileWriter.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>

using namespace shelltest;

namespace {

// Adds nothing to ManagerFixture but a suite name of its own. GoogleTest makes a new fixture
// object for each test, so members such as credentials can be replaced in one test without
// reaching the next.
class StoreManagerTest : public ManagerFixture {};

TEST_F(StoreManagerTest, FirstSelectionLogsThreeLinesSavesThreeTimesAndCachesBothStores) {
    auto manager = makeManager();
    manager->setWooList({shop("a", "Shop A"), shop("b", "Shop B")});
    drain();
    // setWooList may log too, so the count is taken after the drain; mid(logBefore) then starts at
    // the selection's own lines.
    const int logBefore = int(manager->loadingLog().size());
    QSignalSpy saves(manager.get(), &XQWooStoreManager::didSave);

    manager->setCurrentStoreId("b");
    // Counted before drain(), so all three saves happen inside the call. A reselection with both
    // stores cached saves once (next test); the other two come with making the product store and
    // the coupon store.
    EXPECT_EQ(saves.count(), 3);
    drain();

    const QStringList lines = messages(*manager).mid(logBefore);
    // Status texts go to the same log, so more lines may follow these three; their number is left
    // open and just the first three are compared.
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.mid(0, 3), (QStringList{"Selecting store: b", "Initializing XQWooStore for Shop B",
                                            "Initializing XQWooCouponStore for Shop B"}));
    // Matches a line such as "[09:05:00] Selecting store: b". messages() gives the lines without
    // this stamp, so the raw loadingLog() is needed here.
    static const QRegularExpression stamped(QStringLiteral(R"(^\[\d\d:\d\d:\d\d\] )"));
    for (const QString& line : manager->loadingLog())
        EXPECT_TRUE(stamped.match(line).hasMatch()) << line.toStdString();

    // These two stop the test when an entry is missing; the at("b") calls below would throw
    // instead.
    ASSERT_EQ(manager->wooStoreList().count("b"), 1u);
    ASSERT_EQ(manager->couponStoreList().count("b"), 1u);
    EXPECT_EQ(manager->currentWooStore(), manager->wooStoreList().at("b"));
    EXPECT_EQ(manager->currentCouponStore(), manager->couponStoreList().at("b"));
    EXPECT_EQ(manager->currentWooStore()->woo().title, "Shop B");
    EXPECT_EQ(manager->currentWooStore()->status(), XQWooStoreStatus::downloading);
    // The gate has not been opened, so the coupon download cannot have finished by now, however
    // long drain() took.
    EXPECT_TRUE(manager->currentCouponStore()->isDownloading());
}

TEST_F(StoreManagerTest, ReselectingReusesTheCachedStoresAndLogsOnlyTheSelection) {
    auto manager = makeManager();
    manager->setWooList({shop("a", "Shop A"), shop("b", "Shop B")});
    manager->setCurrentStoreId("a");
    const auto storeA = manager->currentWooStore();
    const auto couponsA = manager->currentCouponStore();
    manager->setCurrentStoreId("b");
    drain();
    // Both shops have been selected once by now, so the "Initializing" lines lie before this mark
    // and a repeated one after it would show up.
    const int logBefore = int(manager->loadingLog().size());
    QSignalSpy saves(manager.get(), &XQWooStoreManager::didSave);

    manager->setCurrentStoreId("a");
    drain();

    // One save, for the selection itself; no store was made, so the further saves of a first
    // selection do not occur.
    EXPECT_EQ(saves.count(), 1);
    EXPECT_EQ(messages(*manager).mid(logBefore).first(), QStringLiteral("Selecting store: a"));
    EXPECT_FALSE(messages(*manager).mid(logBefore).join('\n').contains(QStringLiteral("Initializing")));
    EXPECT_EQ(manager->currentWooStore(), storeA);
    EXPECT_EQ(manager->currentCouponStore(), couponsA);
    // The factory keeps a record per store it makes: three selections, two shops, two records of
    // each kind.
    EXPECT_EQ(factory->wooRecords.size(), 2u);
    EXPECT_EQ(factory->couponRecords.size(), 2u);
}

TEST_F(StoreManagerTest, ARestartRestoresListAndSelectionWithNoShopCurrent) {
    {
        // The inner block destroys this manager before the next one is made, so the second can
        // know nothing but what was saved.
        auto manager = makeManager();
        manager->setWooList({shop("a", "Shop A"), shop("b", "Shop B"), shop("c", "Shop C")});
        manager->setCurrentStoreId("b");
        drain();
    }
    // The factory is shared by both managers and already counts the store made for shop b, so the
    // check below compares with this number and not with zero.
    const size_t madeBefore = factory->wooRecords.size();

    auto manager = makeManager();
    drain();
    ASSERT_EQ(manager->wooList().size(), 3u);
    EXPECT_EQ(manager->wooList()[0].id, "a");
    EXPECT_EQ(manager->wooList()[2].title, "Shop C");
    // The id of the selection comes back, but no stores do: those are made by setCurrentStoreId,
    // so a restored selection starts no download.
    EXPECT_EQ(manager->currentStoreId(), std::optional<std::string>("b"));
    EXPECT_EQ(manager->currentWooStore(), nullptr);
    EXPECT_EQ(manager->currentCouponStore(), nullptr);
    EXPECT_TRUE(manager->wooStoreList().empty());
    EXPECT_EQ(factory->wooRecords.size(), madeBefore);
    // The log is not carried over a restart, and restoring a selection logs no "Selecting store"
    // line.
    EXPECT_TRUE(manager->loadingLog().isEmpty());
}

TEST_F(StoreManagerTest, SavedFormHoldsTheListThenTheSelectionOnlyWhenSet) {
    auto manager = makeManager();
    manager->setWooList({shop("a", "Shop A")});
    // The whole text is compared, so key order counts, and an unset selection or a missing
    // WordPress user must add no key at all, not a null.
    EXPECT_EQ(
        manager->encoded().dump(),
        R"({"wooList":[{"id":"a","title":"Shop A","serverUrl":"http://127.0.0.1:1","user":{"user":"ck_a","hidden":"cs_secret"}}]})");
    manager->setCurrentStoreId("a");
    // back() on a JSON object gives the value of its last key, so this also proves that the
    // selection comes after the list.
    EXPECT_EQ(manager->encoded().back(), "a");

    // The file keeps the same order: the list first, then the selection.
    std::ifstream file(xq::saveablePath({"XQWooTest", "default", "default"}));
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    // rfind with position 0 can match at the start alone, which makes it a prefix test. The next
    // check begins with the list's closing bracket, so the selection must follow it directly.
    EXPECT_EQ(text.rfind(R"({"wooList":[)", 0), 0u) << text;
    EXPECT_NE(text.find(R"(],"currentStoreId":"a")"), std::string::npos) << text;
}

TEST_F(StoreManagerTest, AnUndecodableSavedListStartsEmptyAndIsKeptAside) {
    // No manager has saved yet, so the folder may not exist, and ofstream does not create folders.
    std::filesystem::create_directories(savedFile().parent_path());
    // Valid JSON, but without "wooList". The selection in it is readable, yet it is dropped
    // together with the list, as an id without its shop would point nowhere. The temporary stream
    // closes at the end of the statement, so the text is on file before the manager reads it.
    std::ofstream(savedFile()) << R"({"currentStoreId":"a"})";
    auto manager = makeManager();
    EXPECT_TRUE(manager->wooList().empty());
    EXPECT_FALSE(manager->currentStoreId());
    EXPECT_FALSE(std::filesystem::exists(savedFile()));
    bool keptAside = false;
    // The name carries a varying ending after "unreadable-", so the folder is searched by prefix.
    for (const auto& entry : std::filesystem::directory_iterator(savedFile().parent_path()))
        keptAside |= entry.path().filename().string().starts_with("default.json.unreadable-");
    EXPECT_TRUE(keptAside);
}

TEST_F(StoreManagerTest, AHostileSavedListIsSetAsideWithOneLineAndTheListStartsEmpty) {
    // A shop record holding a value nested 300,000 deep, and a named pipe nobody writes to in
    // the file's place: neither may end or block the start.
    const std::string deep = std::string(300000, '[') + std::string(300000, ']');
    // The brackets balance, so this is well-formed JSON whose depth alone is the trouble; a parser
    // or destructor that recurses per level could exhaust the stack on it.
    const std::string deepList = R"({"wooList":[{"id":"a","title":"Deep","extra":)" + deep + "}]}";
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "named pipe" : "deep nesting");
        // Clears the file set aside by the round before, so that both rounds start from the same
        // empty folder.
        std::filesystem::remove_all(savedFile().parent_path());
        std::filesystem::create_directories(savedFile().parent_path());
        if (fifo)
            ASSERT_EQ(::mkfifo(savedFile().c_str(), 0600), 0);
        else
            std::ofstream(savedFile()) << deepList;

        ::testing::internal::CaptureStdout();
        // The manager reads the saved file while it is constructed, so the output has to be
        // captured around this line.
        auto manager = makeManager();
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(manager->wooList().empty());
        // Counting line ends proves that exactly one line was said and that the 600,000 brackets
        // were not echoed over several lines.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        EXPECT_NE(out.find("default.json.unreadable-"), std::string::npos) << out;
        // symlink_status looks at the name itself without following a link, so this holds only
        // when nothing of any kind is left under it.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(savedFile())));

        // The next change saves a fresh list beside what was set aside.
        manager->setWooList({shop("b", "Shop B")});
        // A pipe still in place would satisfy exists(); asking for a regular file shows that a
        // real list was written.
        EXPECT_TRUE(std::filesystem::is_regular_file(savedFile()));
    }
}

TEST_F(StoreManagerTest, StatusPrefersProductsOverCouponsAndLogsOnlyNewNonEmptyTexts) {
    auto manager = makeManager();
    manager->setWooList({shop("a", "Shop A")});
    manager->setCurrentStoreId("a");
    drain();
    const auto products = manager->currentWooStore();
    const auto coupons = manager->currentCouponStore();
    // The gate stays closed, which keeps the coupon download running until the test opens it;
    // without that the coupon text could vanish at any moment.
    ASSERT_TRUE(coupons->isDownloading());
    // Nobody answers at the shop's address: a product download that failed downloads nothing,
    // though the store stays downloading, and the manager hears of the failure itself.
    ASSERT_TRUE(waitFor([&] { return products->productsFailureReason().has_value(); }));
    drain();
    EXPECT_EQ(products->status(), XQWooStoreStatus::downloading);
    EXPECT_EQ(manager->globalStatus(), QStringLiteral("Syncing Coupons..."));
    // Puts the product store into a known state, away from the failed download, before the log is
    // marked. The text stays "Syncing Coupons..." through this, so the two changes below are the
    // first new texts after the mark.
    products->setStatus(XQWooStoreStatus::done);
    manager->updateGlobalStatus();
    const int logBefore = int(manager->loadingLog().size());

    // The coupons are still downloading too, so both texts would apply, and the product one must
    // win.
    products->setStatus(XQWooStoreStatus::downloading);
    manager->updateGlobalStatus();
    EXPECT_EQ(manager->globalStatus(), QStringLiteral("Downloading Products..."));

    products->setStatus(XQWooStoreStatus::done);
    manager->updateGlobalStatus();
    EXPECT_EQ(manager->globalStatus(), QStringLiteral("Syncing Coupons..."));

    // The coupon store announces the end of its download; the manager recomputes on its own.
    factory->gate->open();
    ASSERT_TRUE(waitFor([&] { return !coupons->isDownloading(); }));
    drain();
    // Three changes of text since the mark: products, coupons, then empty. The empty one adds no
    // line, which leaves the two lines expected below.
    EXPECT_EQ(manager->globalStatus(), QString());
    EXPECT_EQ(messages(*manager).mid(logBefore),
              (QStringList{"Downloading Products...", "Syncing Coupons..."}));
}

TEST_F(StoreManagerTest, TheSameCouponErrorIsLoggedOnceAndItsClearingNotAtAll) {
    // Opened before the manager exists, so the very first coupon download already gets the 500
    // answer.
    factory->gate->open(500, R"({"code":"oops","message":"Broken","data":{"status":500}})");
    auto manager = makeManager();
    manager->setWooList({shop("a", "Shop A")});
    manager->setCurrentStoreId("a");
    const auto coupons = manager->currentCouponStore();
    ASSERT_TRUE(waitFor([&] { return !coupons->isDownloading(); }));
    drain();
    ASSERT_TRUE(manager->globalError());
    // A copy, as the manager's own error is gone by the end of the test. Only its "Download: "
    // start is fixed here; the rest is used as found.
    const QString error = *manager->globalError();
    EXPECT_TRUE(error.startsWith(QStringLiteral("Download: "))) << error.toStdString();

    // The store announces again while its error stands.
    manager->currentStoreDidChange();
    drain();
    manager->updateGlobalStatus();
    drain();
    // The error has now been seen at the download's end, at the repeated announcement and at the
    // recomputed status; a list of exactly one line shows that the repeats were dropped.
    EXPECT_EQ(messages(*manager).filter(QStringLiteral("ERROR: ")), QStringList{"ERROR: " + error});

    // Replaces the failing answer, and the same coupon store downloads again; a successful answer
    // with no coupons is enough to clear the error.
    factory->gate->open(200, "[]");
    coupons->download();
    ASSERT_TRUE(waitFor([&] { return !coupons->isDownloading(); }));
    drain();
    EXPECT_FALSE(manager->globalError());
    // Still one: clearing the error neither adds a line nor takes back the old one.
    EXPECT_EQ(messages(*manager).filter(QStringLiteral("ERROR: ")).size(), 1);
}

TEST_F(StoreManagerTest, TheLogKeepsTheFiftyNewestLines) {
    auto manager = makeManager();
    for (int i = 1; i <= 51; ++i)
        manager->log(QStringLiteral("line %1").arg(i));
    drain();
    ASSERT_EQ(manager->loadingLog().size(), 50);
    EXPECT_EQ(messages(*manager).first(), QStringLiteral("line 2"));
    EXPECT_EQ(messages(*manager).last(), QStringLiteral("line 51"));
}

TEST_F(StoreManagerTest, AStaleSelectionLeavesNoShopCurrentAndLogsOnlyTheSelection) {
    auto manager = makeManager();
    manager->setWooList({shop("a", "Shop A")});
    drain();
    const int logBefore = int(manager->loadingLog().size());
    // No record in the list has this id, so there is nothing to make stores from. The call still
    // logs the selection, but no "Initializing" line follows.
    manager->setCurrentStoreId("gone");
    drain();
    EXPECT_EQ(manager->currentWooStore(), nullptr);
    EXPECT_EQ(manager->currentCouponStore(), nullptr);
    EXPECT_EQ(messages(*manager).mid(logBefore), QStringList{"Selecting store: gone"});
}

// The two ways a shop leaves the list: its row's Remove, and a list without it.
struct RemovalCase {
    // Becomes the end of the test's name, so it must be unique within the table and made of
    // letters, digits or underscores.
    const char* name;
    // Must take shop "a" out of a list holding "a" and "b", in that order, and leave "b".
    std::function<void(XQWooStoreManager&)> remove;
};

// WithParamInterface adds just the parameter; TestWithParam would bring in a second testing::Test
// base beside the fixture's.
class ShopRemovalTest : public ManagerFixture, public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(ShopRemovalTest, DropsTheShopsStoresSoThatANewShopWithItsIdStartsClean) {
    auto manager = makeManager();
    manager->setWooList({shop("a", "Shop A"), shop("b", "Shop B")});
    // Shop b is selected first so that it has cached stores to keep, and "a" last so that the
    // removal hits the current shop.
    manager->setCurrentStoreId("b");
    manager->setCurrentStoreId("a");
    const auto oldStore = manager->currentWooStore();
    // Holding the old coupon store keeps its address from being reused, so the later comparison
    // cannot mistake a new store for the old one.
    const auto oldCoupons = manager->currentCouponStore();
    ASSERT_NE(oldStore, nullptr);

    GetParam().remove(*manager);
    ASSERT_EQ(manager->wooList().size(), 1u);
    EXPECT_EQ(manager->wooStoreList().count("a"), 0u);
    EXPECT_EQ(manager->couponStoreList().count("a"), 0u);
    EXPECT_EQ(manager->currentWooStore(), nullptr);
    EXPECT_EQ(manager->currentCouponStore(), nullptr);
    // Read straight after the removal, without a drain: the call itself must have rewritten the
    // file.
    EXPECT_EQ(readFile(savedFile()).find("Shop A"), std::string::npos);
    // Nor is it the saved selection.
    EXPECT_FALSE(nlohmann::json::parse(readFile(savedFile())).contains("currentStoreId"));
    // The other shop keeps its stores.
    EXPECT_EQ(manager->wooStoreList().count("b"), 1u);

    // A shop added under the removed id gets stores of its own, made from its own record.
    manager->appendStore(shop("a", "Shop New"));
    manager->setCurrentStoreId("a");
    ASSERT_NE(manager->currentWooStore(), nullptr);
    EXPECT_NE(manager->currentWooStore(), oldStore);
    EXPECT_NE(manager->currentCouponStore(), oldCoupons);
    EXPECT_EQ(manager->currentWooStore()->woo().title, "Shop New");
    EXPECT_TRUE(manager->currentWooStore()->productList().empty());
}

// In the second case shop b is copied out at index 1 before setWooList runs, so the new list does
// not depend on the one being replaced.
INSTANTIATE_TEST_SUITE_P(
    Ways, ShopRemovalTest,
    ::testing::Values(RemovalCase{"RemoveStores", [](XQWooStoreManager& m) { m.removeStores("a"); }},
                      RemovalCase{"ListWithoutIt",
                                  [](XQWooStoreManager& m) { m.setWooList({m.wooList()[1]}); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A removed shop leaves nothing under its id: a shop added later under it (as "Add Store" does
// with a freed "New Store") shows none of the old shop's coupons or secrets, in the same run or
// after a restart, whether the old coupons were downloaded, still on their way at the removal, or
// saved by an earlier run.
struct ForgetCase {
    // The test-name ending, as in RemovalCase. Of the two flags below at most one may be set: a
    // later run lets go of the old coupon store that the late download needs.
    const char* name;
    std::function<void(XQWooStoreManager&)> remove;
    bool downloadOnItsWay;
    bool removedInALaterRun;
};

class RemovedShopTest : public ManagerFixture, public ::testing::WithParamInterface<ForgetCase> {};

TEST_P(RemovedShopTest, LeavesNothingForTheNextShopUnderItsId) {
    const ForgetCase& c = GetParam();
    const std::string id = "New Store";
    // The cache path is built from the shop's id alone, so a new shop under a freed id would find
    // the old file if the removal left it.
    const std::filesystem::path couponCache = xq::saveablePath({"XQWooTest", "Coupons", id});
    factory->gate->open(200, R"([{"id":7,"code":"OLDSHOP10","amount":"10.00"}])");

    auto manager = makeManager();
    manager->setWooList({shop("b", "Shop B")});
    manager->appendStore(shop(id, "Old Shop"));
    manager->setCurrentStoreId(id);
    // A reference of the test's own: the store outlives its removal from the manager, so a late
    // answer still has somewhere to arrive and the end of its download can be watched.
    std::shared_ptr<XQWooCouponStore> oldCoupons = manager->currentCouponStore();
    ASSERT_TRUE(waitFor([&] { return oldCoupons->couponList().size() == 1; }));
    ASSERT_TRUE(waitFor([&] { return !oldCoupons->isDownloading(); }));
    ASSERT_TRUE(std::filesystem::exists(couponCache));
    ASSERT_EQ(credentials->secret(id, xq::XQCredentialStore::Kind::ConsumerSecret), "cs_secret");
    if (c.downloadOnItsWay) {
        // Closed before the download starts, so the request is certain to be unanswered when the
        // shop is removed.
        factory->gate->close();
        oldCoupons->download();
    }
    if (c.removedInALaterRun) {
        // Both references must go before the new manager is made, or the old coupon store would
        // live on into the second run. That run selects nothing, so it has no stores for the shop
        // and must find the cache and the secret by id.
        oldCoupons.reset();
        manager.reset();
        manager = makeManager();
    }

    c.remove(*manager);
    factory->gate->close();
    if (c.downloadOnItsWay) {
        // The old shop's answer arrives after the removal; the shop it was for is gone.
        factory->gate->open(200, R"([{"id":7,"code":"OLDSHOP10","amount":"10.00"}])");
        // Waiting for the old store to finish makes sure its answer was handled before the cache
        // is checked; one that came later could write the file after the check.
        ASSERT_TRUE(waitFor([&] { return !oldCoupons->isDownloading(); }));
        factory->gate->close();
    }
    drain();
    EXPECT_FALSE(std::filesystem::exists(couponCache));
    // nullopt means that no secret is stored at all, which an empty string would not show.
    EXPECT_EQ(credentials->secret(id, xq::XQCredentialStore::Kind::ConsumerSecret), std::nullopt);

    // "Add Store" again: the freed id, its key typed and never its secret: it asks nothing, says
    // why, and nothing of the old shop's coupons came back.
    manager->appendStore(shop(id, "New Shop", ""));
    manager->setCurrentStoreId(id);
    EXPECT_EQ(manager->currentCouponStore(), nullptr);
    // In this run the manager knows that no secret was ever typed. After the restart below it is
    // asked through secretNotKept instead: a key is saved, and no secret belongs to it.
    EXPECT_EQ(manager->secretAbsence(id), XQWooStoreManager::SecretAbsence::notTyped);
    EXPECT_FALSE(std::filesystem::exists(couponCache));

    manager.reset();
    manager = makeManager();
    // A restart makes no stores by itself, so the shop is selected again to show that even then it
    // gets no coupon store.
    manager->setCurrentStoreId(id);
    ASSERT_EQ(manager->wooList().size(), 2u);
    EXPECT_EQ(manager->wooList()[1].title, "New Shop");
    EXPECT_EQ(manager->wooList()[1].user.hidden, "");
    // Its key without a secret: it asks its shop nothing and says why.
    EXPECT_TRUE(manager->secretNotKept(id));
    EXPECT_EQ(manager->currentCouponStore(), nullptr);
    EXPECT_TRUE(manager->currentWaitsForSecrets());
}

// Shop b sits at index 0 here, so the list without "New Store" is built from that entry.
INSTANTIATE_TEST_SUITE_P(
    Ways, RemovedShopTest,
    ::testing::Values(
        ForgetCase{"RemoveStores", [](XQWooStoreManager& m) { m.removeStores("New Store"); }, false, false},
        ForgetCase{"ListWithoutIt", [](XQWooStoreManager& m) { m.setWooList({m.wooList()[0]}); }, false,
                   false},
        ForgetCase{"WhileItsDownloadIsOnItsWay", [](XQWooStoreManager& m) { m.removeStores("New Store"); },
                   true, false},
        ForgetCase{"InALaterRun", [](XQWooStoreManager& m) { m.removeStores("New Store"); }, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreManagerTest, AnAppendedShopNeverTakesAnIdInUse) {
    auto manager = makeManager();
    manager->setWooList({shop("New Store", "First"), shop("New Store 2", "Second")});
    // "New Store" is taken, and so is "New Store 2", so the search goes on to "New Store 3";
    // stopping at the first numbered id would make a duplicate.
    manager->appendStore(shop("New Store", "Third"));
    std::vector<std::string> ids;
    for (const auto& woo : manager->wooList())
        ids.push_back(woo.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"New Store", "New Store 2", "New Store 3"}));
}

// How updateStore(_:id:) picks the record it replaces.
struct UpdateCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> before; // (id, title)
    // The id handed to updateStore; when it is nullopt, the id inside the new record, recordId,
    // picks the entry to replace.
    std::optional<std::string> id;
    std::string recordId;
    std::vector<std::string> titlesAfter;
    bool saves;
};

class UpdateStoreTest : public ManagerFixture, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(UpdateStoreTest, ReplacesTheFirstRecordWithTheId) {
    const UpdateCase& c = GetParam();
    auto manager = makeManager();
    std::vector<XQWoo> list;
    for (const auto& [id, title] : c.before)
        list.push_back(shop(id, title));
    manager->setWooList(list);
    // Made after setWooList, whose own save would otherwise hide the case in which updateStore
    // saves nothing.
    QSignalSpy saves(manager.get(), &XQWooStoreManager::didSave);

    manager->updateStore(shop(c.recordId, "Edited"), c.id);

    std::vector<std::string> titles;
    for (const auto& woo : manager->wooList())
        titles.push_back(woo.title);
    EXPECT_EQ(titles, c.titlesAfter);
    // Whether a save took place is what counts; how many there were is left open.
    EXPECT_EQ(saves.count() > 0, c.saves);
}

// "GivenIdWins" passes id "a" with a record calling itself "b", and the first entry changes: A, B
// becomes Edited, B. The case with two equal ids works because setWooList takes a list as it is,
// while appendStore would rename the second.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateStoreTest,
    ::testing::Values(
        UpdateCase{
            "NoIdUsesTheRecordsOwnId", {{"a", "A"}, {"b", "B"}}, std::nullopt, "b", {"A", "Edited"}, true},
        UpdateCase{"GivenIdWins", {{"a", "A"}, {"b", "B"}}, "a", "b", {"Edited", "B"}, true},
        UpdateCase{"OnlyTheFirstOfTwoSameIds", {{"a", "A1"}, {"a", "A2"}}, "a", "a", {"Edited", "A2"}, true},
        UpdateCase{"UnknownIdChangesNothing", {{"a", "A"}}, "zz", "zz", {"A"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreManagerTest, ATitleEditReachesTheCachedStoresRecordWithoutMakingNewStores) {
    auto manager = makeManager();
    manager->setWooList({shop("a", "Shop A")});
    manager->setCurrentStoreId("a");
    const auto store = manager->currentWooStore();
    const auto coupons = manager->currentCouponStore();

    // A copy: the manager learns of the change when the whole record is handed back to
    // updateStore.
    XQWoo edited = manager->wooList()[0];
    edited.title = "Renamed";
    manager->updateStore(edited, "a");

    EXPECT_EQ(manager->currentWooStore(), store);
    EXPECT_EQ(manager->currentCouponStore(), coupons);
    EXPECT_EQ(store->woo().title, "Renamed");
    // The title is no part of the connection, so the running store takes the new record and its
    // downloads go on; one factory record means one store was ever made.
    EXPECT_EQ(factory->wooRecords.size(), 1u);
}

// An edited address or credential would be ignored by stores made from the old record.
TEST_F(StoreManagerTest, AConnectionEditMakesFreshStoresFromTheEditedRecord) {
    auto manager = makeManager();
    manager->setWooList({shop("a", "Shop A"), shop("b", "Shop B")});
    // Gives shop b cached stores as well, needed for the second half, where it is edited while not
    // current.
    manager->setCurrentStoreId("b");
    manager->setCurrentStoreId("a");
    const auto oldStore = manager->currentWooStore();

    XQWoo edited = manager->wooList()[0];
    edited.serverUrl = "http://127.0.0.1:2";
    // The current shop gets its new stores within this call; no new selection is needed.
    manager->updateStore(edited, "a");
    ASSERT_NE(manager->currentWooStore(), nullptr);
    EXPECT_NE(manager->currentWooStore(), oldStore);
    EXPECT_EQ(manager->currentWooStore()->woo().serverUrl, "http://127.0.0.1:2");
    EXPECT_EQ(manager->currentCouponStore()->woo()->serverUrl, "http://127.0.0.1:2");
    EXPECT_EQ(manager->wooStoreList().at("a"), manager->currentWooStore());

    // A shop that is not current loses its stores now and gets new ones at its next selection.
    XQWoo other = manager->wooList()[1];
    other.user.user = "ck_changed";
    manager->updateStore(other, "b");
    EXPECT_EQ(manager->wooStoreList().count("b"), 0u);
    manager->setCurrentStoreId("b");
    EXPECT_EQ(manager->currentWooStore()->woo().user.user, "ck_changed");
}

// Against the local shop: a shop added empty downloads as soon as its address and keys are in.
TEST_F(StoreManagerTest, AnAddedShopDownloadsOnceItsAddressAndKeysAreTyped) {
    xq::testshop::TestShop testShop;
    ASSERT_TRUE(testShop.start());
    testShop.setCredentials("ck_live", "cs_live");
    for (int id = 1; id <= 3; ++id)
        testShop.addProduct(xq::testshop::Json{{"id", id},
                                               {"name", "P" + std::to_string(id)},
                                               {"price", "1.00"},
                                               {"images", xq::testshop::Json::array()}});
    // A private in-memory store, and the real factory below in place of the gated one, so requests
    // truly go to the local shop.
    credentials = std::make_shared<xq::MemoryCredentialStore>();
    auto realFactory = std::make_shared<XQDefaultShopStoreFactory>();
    XQWooStoreManager manager(credentials, realFactory);

    manager.appendStore(XQWoo("New Store", "New Store", "", "", "", std::nullopt, std::nullopt));
    manager.setCurrentStoreId("New Store");
    drain();
    // With address, key and secret all blank the shop still has a store, unlike a key without its
    // secret, which leaves currentCouponStore() null.
    EXPECT_TRUE(manager.currentWooStore()->productList().empty());

    QSignalSpy announced(&manager, &XQWooStoreManager::objectWillChange);
    for (auto edit : std::vector<std::function<void(XQWoo&)>>{
             [&](XQWoo& w) { w.serverUrl = testShop.baseUrl(); }, [](XQWoo& w) { w.user.user = "ck_live"; },
             [](XQWoo& w) { w.user.hidden = "cs_live"; }}) {
        // Taken afresh for each edit, since a copy from before the loop would undo the fields
        // already typed. The secret comes last, so the connection is complete only after the third
        // pass.
        XQWoo woo = manager.wooList()[0];
        edit(woo);
        manager.updateStore(woo, "New Store");
    }
    // The current store is asked for inside the lambda, because connection edits replace the store
    // and a pointer kept from before would never fill.
    ASSERT_TRUE(waitFor([&] { return manager.currentWooStore()->productList().size() == 3; }));
    EXPECT_EQ(manager.currentWooStore()->status(), XQWooStoreStatus::done);
    // The coupons may still be syncing; once they are done too the status is empty.
    ASSERT_TRUE(waitFor([&] { return !manager.currentCouponStore()->isDownloading(); }));
    drain();
    EXPECT_GT(announced.count(), 0);
    EXPECT_EQ(manager.globalStatus(), QString());
    testShop.releaseAll();
    settle();
}

// A list that cannot be written is kept in memory and told (saveFailure) until a save goes
// through; the file keeps the last list written.
TEST_F(StoreManagerTest, AFailedSaveIsToldUntilASaveGoesThrough) {
    auto manager = makeManager();
    manager->appendStore(shop("a", "Shop A"));
    // The last list that was written, with shop a alone, to compare with after the failed save.
    const std::string saved = readFile(savedFile());
    QSignalSpy told(manager.get(), &XQWooStoreManager::saveFailureChanged);

    // Every write now fails as on a full disk; errno supplies the reason that appears in the
    // message below.
    xq::setFileWriteFaultsForTesting({[](int, const void*, size_t) -> ssize_t {
                                          errno = ENOSPC;
                                          return -1;
                                      },
                                      {}});
    manager->appendStore(shop("b", "Shop B"));
    // Lifted at once, as the hook would otherwise go on failing later saves.
    xq::setFileWriteFaultsForTesting({});
    EXPECT_EQ(manager->saveFailure(),
              std::optional<QString>("The shop list could not be saved: No space left on device."));
    EXPECT_EQ(told.count(), 1);
    EXPECT_EQ(manager->wooList().size(), 2u);
    EXPECT_EQ(readFile(savedFile()), saved);

    // Changes nothing in the list but does save, and a save writes the whole list, so shop b
    // reaches the file now.
    manager->setCurrentStoreId(std::nullopt);
    EXPECT_EQ(manager->saveFailure(), std::nullopt);
    // One signal when the failure appeared and one when it cleared.
    EXPECT_EQ(told.count(), 2);
    EXPECT_NE(readFile(savedFile()).find("Shop B"), std::string::npos);
}

} // namespace
