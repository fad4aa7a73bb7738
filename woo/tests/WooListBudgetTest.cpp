// The memory budget of a whole-list download, against the local test shop: a shop whose pages
// never end, or a list too large to hold, is cut at the budget, gives nothing, and leaves what the
// store already had.

#include "ShopFixture.h"
#include "XQWooFootprint.h"
#include "XQWooStore.h"

#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace woostoretest {
namespace {

using json = nlohmann::json;
using Status = XQWooStoreStatus;

constexpr std::size_t kBudget = 256 << 10;
const std::string kTooLarge = "The list is too large: it passed 256 KiB.";

class ListBudget : public ShopFixture {
protected:
    void SetUp() override {
        ShopFixture::SetUp();
        saved = XQWooPaging::budgetBytes();
        XQWooPaging::setBudgetBytes(kBudget);
    }
    void TearDown() override {
        XQWooPaging::setBudgetBytes(saved);
        ShopFixture::TearDown();
    }

    // A full page, the same whatever page is asked for: a shop that does not page.
    static std::string endlessPage(const char* kind) {
        json page = json::array();
        for (int i = 1; i <= 25; ++i) {
            if (std::string(kind) == "products")
                page.push_back({{"id", i},
                                {"name", "P"},
                                {"images", json::array()},
                                {"description", std::string(1200, 'd')}});
            else
                page.push_back(
                    {{"id", i}, {"status", "completed"}, {"customer_note", std::string(1200, 'n')}});
        }
        return page.dump();
    }

    void serveEndless(const char* kind) {
        shop.addFault(Route::prefix("GET", std::string("/wp-json/wc/v3/") + kind),
                      Fault::respond(200, endlessPage(kind)), true);
    }

    std::size_t saved = 0;
};

// The page at which a list of endless copies of the page passes the budget: by its text, or by
// what its records take (each counted as held and once more for the pages' join), whichever first.
template <class Record> std::size_t pageThatPassesTheBudget(const std::string& page) {
    std::size_t perRecord = 0;
    std::size_t records = 0;
    for (const auto& record : xq::coding::decodeText<std::vector<Record>>(page)) {
        perRecord = xq::footprint::bytes(record) + sizeof(Record);
        ++records;
    }
    const std::size_t byText = kBudget / page.size() + 1;
    const std::size_t byRecords = (kBudget / perRecord + 1 + records - 1) / records;
    return std::min(byText, byRecords);
}

TEST_F(ListBudget, PagesWithoutEndAreCutAtTheBudgetAndGiveNothing) {
    for (const char* kind : {"products", "orders"}) {
        SCOPED_TRACE(kind);
        clearLog();
        serveEndless(kind);
        const bool products = std::string(kind) == "products";
        const std::string reason =
            products ? woo().productPages().lastAnswer.reason : woo().orderPages(5).lastAnswer.reason;
        EXPECT_EQ(reason, kTooLarge);
        // The page that passed the budget is the last one asked for.
        EXPECT_EQ(requests().size(), products ? pageThatPassesTheBudget<XQWooProduct>(endlessPage(kind))
                                              : pageThatPassesTheBudget<XQWooOrder>(endlessPage(kind)));
        EXPECT_FALSE(products ? woo().productList().has_value() : woo().orderList(5).has_value());
        clearFaults();
    }
    EXPECT_EQ(XQWooPaging::budgetText(XQWooPaging::defaultBudgetBytes), "256 MiB");
    EXPECT_EQ(XQWooPaging::budgetText(1000), "1000 bytes");
}

TEST_F(ListBudget, ACutListLeavesTheStoresListsAsTheyWere) {
    addProduct(5, "Five");
    addOrder(order(1, "a@example.com", {{5, 1}}));
    auto store = XQWooStore::create(woo());
    drain();
    store->downloadOrders(5);
    drain();
    ASSERT_EQ(store->productList().size(), 1u);
    ASSERT_EQ(store->asyncOrderList(5, false).list.size(), 1u);

    std::vector<std::string> failures;
    QObject::connect(store.get(), &XQWooStore::productsDownloadFailed, store.get(),
                     [&](const QString& reason) { failures.push_back("products: " + reason.toStdString()); });
    QObject::connect(
        store.get(), &XQWooStore::ordersDownloadFailed, store.get(),
        [&](qint64, const QString& reason) { failures.push_back("orders: " + reason.toStdString()); });
    serveEndless("products");
    serveEndless("orders");
    store->downloadProducts();
    store->downloadOrders(5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return failures.size() == 2; }, 60000));
    drain();
    std::sort(failures.begin(), failures.end()); // the two downloads run side by side
    EXPECT_EQ(failures, (std::vector<std::string>{"orders: " + kTooLarge, "products: " + kTooLarge}));
    ASSERT_EQ(store->productList().size(), 1u);
    EXPECT_EQ(store->productList()[0].name, "Five");
    EXPECT_EQ(store->asyncOrderList(5, false).list.size(), 1u);
    EXPECT_EQ(store->lastFailureReason(), kTooLarge);
}

// The e-mails of every product's orders are one list: one budget for all of them together.
TEST_F(ListBudget, TheEmailCollectionHasOneBudgetForEveryProduct) {
    addProduct(5, "Five");
    addProduct(6, "Six");
    for (int64_t product : {5, 6}) {
        Json big = order(product, "p" + std::to_string(product) + "@example.com", {{product, 1}});
        big["customer_note"] = std::string(kBudget * 3 / 5, 'n'); // each list alone within the budget
        addOrder(big);
    }
    auto store = XQWooStore::create(woo());
    drain();
    ASSERT_EQ(store->productList().size(), 2u);
    store->setAllEmails({"old@example.com"});

    store->bgCollectAllEmails();
    drain();
    EXPECT_EQ(store->allEmails(), (std::vector<std::string>{"old@example.com"}));
    // The cut collection says why, for the screen to tell.
    EXPECT_FALSE(store->emailCollection().running);
    EXPECT_EQ(store->emailCollection().failureReason, kTooLarge);

    XQWooPaging::setBudgetBytes(kBudget * 2);
    store->bgCollectAllEmails();
    drain();
    EXPECT_EQ(store->allEmails().size(), 2u);
    EXPECT_FALSE(store->emailCollection().failureReason);
}

} // namespace
} // namespace woostoretest
