// A page holding more records than its request asked for is refused at the first record past the
// page size, which is never built, and the list budget counts what the decoded records take, not their text:
// against the local test shop, whose scripted fault serves pages of any number of minimal records.

#include "ShopFixture.h"
#include "XQWooFootprint.h"
#include "XQWooStore.h"

#include <QTest>
#include <gtest/gtest.h>

namespace woostoretest {
namespace {

using Status = XQWooStoreStatus;

const std::string kProductsRoute = "/wp-json/wc/v3/products";
const std::string kOrdersRoute = "/wp-json/wc/v3/orders";
const std::string kTooManyProducts =
    "The list is too large: the shop sent more than the 25 records a page that were asked for.";
const std::string kTooManyOrders =
    "The list is too large: the shop sent more than 100 records in a page, more than WooCommerce ever sends.";

class PageLimit : public ShopFixture {
protected:
    void SetUp() override {
        ShopFixture::SetUp();
        savedBudget = XQWooPaging::budgetBytes();
    }
    void TearDown() override {
        XQWooPaging::setBudgetBytes(savedBudget);
        ShopFixture::TearDown();
    }

    // A page of `count` minimal records of the resource: persistent, every page (a shop whose
    // pages never end); else page 1 only, the shop's own (empty) pages after it. Each page begins
    // with a UTF-8 byte-order mark when asked.
    void servePages(const std::string& resource, int64_t count, bool persistent, bool byteOrderMark = false) {
        Fault page = Fault::recordPage(Fault::minimalRecord(resource), count);
        shop.addFault(Route::prefix("GET", "/wp-json/wc/v3/" + resource).withQuery("[?&]page="),
                      byteOrderMark ? page.withByteOrderMark() : page, persistent);
    }

    std::size_t savedBudget = 0;
};

struct PageCase {
    const char* name;
    const char* resource;                       // "products" (asks per_page=25) or "orders" (asks none)
    int64_t records;                            // in page 1
    bool persistent;                            // every page is such a page
    std::optional<std::size_t> expectedRecords; // nothing: refused
    std::string reason;                         // of a refusal
    bool byteOrderMark = false;                 // every page begins with one
};

// The table of pages: exactly the page size asked for, one more, a page without a page size asked
// and 101 records, the minimal-record pages that once took gigabytes, and pages that begin with a
// byte-order mark (which the parser skips, so the count must too).
TEST_F(PageLimit, APageOfMoreRecordsThanAskedIsRefusedAtTheFirstRecordPastIt) {
    const PageCase cases[] = {
        {"products: exactly per_page (25)", "products", 25, false, 25, {}},
        {"products: one more than per_page", "products", 26, false, std::nullopt, kTooManyProducts},
        {"orders, no per_page asked: 100, WooCommerce's largest page", "orders", 100, false, 100, {}},
        {"orders, no per_page asked: 101", "orders", 101, false, std::nullopt, kTooManyOrders},
        {"products: pages of 250,000 minimal products (8.9 MB)", "products", 250000, true, std::nullopt,
         kTooManyProducts},
        {"orders: pages of 490,000 minimal orders (6.9 MB)", "orders", 490000, true, std::nullopt,
         kTooManyOrders},
        {"orders after a byte-order mark: 100", "orders", 100, false, 100, {}, true},
        {"orders after a byte-order mark: 101, every page", "orders", 101, true, std::nullopt, kTooManyOrders,
         true},
        {"products after a byte-order mark: 26, every page", "products", 26, true, std::nullopt,
         kTooManyProducts, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearFaults();
        clearLog();
        servePages(c.resource, c.records, c.persistent, c.byteOrderMark);
        const bool products = std::string(c.resource) == "products";
        std::optional<std::size_t> got;
        std::string reason;
        bool tooMany = false;
        std::size_t recordBytes = 0;
        if (products) {
            auto pages = woo().productPages();
            got = pages.records ? std::optional(pages.records->size()) : std::nullopt;
            reason = pages.lastAnswer.reason;
            tooMany = pages.tooManyRecords;
            recordBytes = pages.recordBytes;
        } else {
            auto pages = woo().orderPages(5);
            got = pages.records ? std::optional(pages.records->size()) : std::nullopt;
            reason = pages.lastAnswer.reason;
            tooMany = pages.tooManyRecords;
            recordBytes = pages.recordBytes;
        }
        EXPECT_EQ(got, c.expectedRecords);
        const std::size_t recordSize = products ? sizeof(XQWooProduct) : sizeof(XQWooOrder);
        if (c.expectedRecords) {
            EXPECT_FALSE(tooMany);
            EXPECT_EQ(requests().size(), 2u) << "the full page, then the shop's empty one";
            EXPECT_EQ(recordBytes, *c.expectedRecords * recordSize);
        } else {
            EXPECT_TRUE(tooMany);
            EXPECT_EQ(reason, c.reason);
            EXPECT_EQ(requests().size(), 1u) << "nothing after the page refused";
            EXPECT_EQ(recordBytes, (products ? 25u : 100u) * recordSize)
                << "the reading stopped at the first record past the page size";
        }
    }
}

// The count is taken as the page is read: a page of one record too many is refused at that record,
// which is never built, whatever follows it (here a record that would not decode, then a text cut
// off); a record that does not decode within the page size fails the page.
TEST_F(PageLimit, TheReadingStopsAtTheFirstRecordPastThePageSize) {
    Json page = Json::array();
    for (int i = 1; i <= 25; ++i)
        page.push_back(Json{{"id", i}, {"name", ""}, {"images", Json::array()}});
    std::string text = page.dump();
    text.pop_back(); // the closing bracket
    text += R"(,{"id":"not a number"},{"id":27,"name":)";
    shop.addFault(Route::prefix("GET", kProductsRoute), Fault::respond(200, text), false);
    auto pages = woo().productPages();
    EXPECT_FALSE(pages.records);
    EXPECT_TRUE(pages.tooManyRecords);
    EXPECT_EQ(pages.lastAnswer.reason, kTooManyProducts);
    EXPECT_EQ(pages.failedPage, 1);
    EXPECT_TRUE(pages.lastAnswer.body.empty()) << "the refused page is not kept";

    // The first record does not decode: the page fails there.
    page[0]["id"] = "not a number";
    shop.addFault(Route::prefix("GET", kProductsRoute), Fault::respond(200, page.dump()), false);
    pages = woo().productPages();
    EXPECT_FALSE(pages.records);
    EXPECT_FALSE(pages.tooManyRecords);
    EXPECT_EQ(pages.lastAnswer.kind, XQWooAnswerKind::undecodable);
    EXPECT_NE(pages.lastAnswer.detail.find("record at index 0"), std::string::npos)
        << pages.lastAnswer.detail;
}

// Pages of exactly the 100 orders a page may hold, each order 10 bytes of text and about 930 in
// memory: the budget is passed by what the records take, long before their text would pass it.
TEST_F(PageLimit, TheBudgetCountsWhatTheRecordsTakeNotTheirText) {
    constexpr std::size_t budget = 1 << 20;
    XQWooPaging::setBudgetBytes(budget);
    servePages("orders", 100, true);
    auto pages = woo().orderPages(5);
    EXPECT_FALSE(pages.records);
    EXPECT_TRUE(pages.overBudget);
    EXPECT_EQ(pages.lastAnswer.reason, "The list is too large: it passed 1 MiB.");
    // Each order counts its size twice (held, and once more for the pages' join): the list is cut
    // at the first order past the budget.
    const std::size_t perOrder = 2 * sizeof(XQWooOrder);
    const std::size_t ordersRead = budget / perOrder + 1;
    const std::size_t pagesRead = (ordersRead + 99) / 100;
    EXPECT_EQ(std::size_t(pages.failedPage), pagesRead);
    EXPECT_EQ(requests().size(), pagesRead);
    EXPECT_EQ(pages.recordBytes, ordersRead * sizeof(XQWooOrder));
    EXPECT_LT(pages.answerBytes, budget / 50) << "the text alone was far within the budget";
    EXPECT_EQ(XQWooPaging::bytesBeingRead(), 0u) << "the list gave its share back";
}

// Every list being read at once shares one budget: a list that would pass it fails, whatever its
// own budget; once the others are done it reads again.
TEST_F(PageLimit, ListsBeingReadAtOnceShareOneBudget) {
    const std::size_t savedShared = XQWooPaging::sharedBudgetBytes();
    XQWooPaging::setSharedBudgetBytes(4 << 20);
    servePages("orders", 100, false);
    {
        xq::woo::ReadingShare other; // another list, being read, holding most of the budget
        ASSERT_TRUE(other.take((4 << 20) - 100 * sizeof(XQWooOrder)));
        EXPECT_FALSE(other.take(4 << 20));
        auto pages = woo().orderPages(5);
        EXPECT_FALSE(pages.records);
        EXPECT_TRUE(pages.overBudget);
        EXPECT_EQ(pages.lastAnswer.reason, "The lists being downloaded at once passed 4 MiB together; try "
                                           "again when fewer are downloading.");
    }
    EXPECT_EQ(XQWooPaging::bytesBeingRead(), 0u);
    servePages("orders", 100, false);
    auto pages = woo().orderPages(5);
    ASSERT_TRUE(pages.records);
    EXPECT_EQ(pages.records->size(), 100u);
    XQWooPaging::setSharedBudgetBytes(savedShared);
}

// The store: a refused page leaves the products and the order lists as they were, tells the
// reason, and the e-mail collection keeps the e-mails it had.
TEST_F(PageLimit, ARefusedPageLeavesTheStoresListsAsTheyWere) {
    addProduct(5, "Five");
    addOrder(order(1, "a@example.com", {{5, 1}}));
    auto store = XQWooStore::create(woo());
    drain();
    store->downloadOrders(5);
    drain();
    ASSERT_EQ(store->productList().size(), 1u);
    ASSERT_EQ(store->asyncOrderList(5, false).list.size(), 1u);
    store->setAllEmails({"old@example.com"});

    std::vector<std::string> failures;
    QObject::connect(store.get(), &XQWooStore::productsDownloadFailed, store.get(),
                     [&](const QString& reason) { failures.push_back("products: " + reason.toStdString()); });
    QObject::connect(
        store.get(), &XQWooStore::ordersDownloadFailed, store.get(),
        [&](qint64, const QString& reason) { failures.push_back("orders: " + reason.toStdString()); });
    servePages("products", 26, true);
    servePages("orders", 101, true);
    store->downloadProducts();
    store->downloadOrders(5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return failures.size() == 2; }, 60000));
    drain();
    std::sort(failures.begin(), failures.end()); // the two downloads run side by side
    EXPECT_EQ(failures,
              (std::vector<std::string>{"orders: " + kTooManyOrders, "products: " + kTooManyProducts}));
    ASSERT_EQ(store->productList().size(), 1u);
    EXPECT_EQ(store->productList()[0].name, "Five");
    EXPECT_EQ(store->asyncOrderList(5, false).list.size(), 1u);

    store->bgCollectAllEmails();
    drain();
    EXPECT_EQ(store->allEmails(), (std::vector<std::string>{"old@example.com"}));
}

} // namespace
} // namespace woostoretest
