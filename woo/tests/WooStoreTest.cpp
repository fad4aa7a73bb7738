// The shop store against the local test shop: when it downloads, what it keeps, and how often and
// when it announces a change.

#include "ShopFixture.h"
#include "XQWooStore.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <thread>

namespace woostoretest {
namespace {

using json = nlohmann::json;
using ordered = nlohmann::ordered_json;
using Status = XQWooStoreStatus;

// Gives each test a local shop and one counter, heard, fed by the stores that went through
// watch(). Announcements are delivered by the event loop, so a test acts, lets the loop run with
// drain() or qWaitFor, and then reads the counter.
class WooStore : public ShopFixture {
protected:
    // Counts announcements and remembers what a subscriber saw at the last one.
    struct Announcements {
        // Sums up over all watched stores of a test; a test that wants to count one step by itself
        // resets heard just before it.
        int count = 0;
        Status statusSeen = Status::none;
        size_t productsSeen = 0;
    };

    std::shared_ptr<XQWooStore> watch(std::shared_ptr<XQWooStore> store) {
        // The slot captures the raw pointer because a shared_ptr held by the store's own
        // connection would keep the store alive for good. With the store as the context object
        // too, the connection ends when the store does.
        XQWooStore* raw = store.get();
        QObject::connect(raw, &XQWooStore::objectWillChange, raw, [this, raw] {
            ++heard.count;
            heard.statusSeen = raw->status();
            heard.productsSeen = raw->productList().size();
        });
        return store;
    }

    std::shared_ptr<XQWooStore> makeStore() { return watch(XQWooStore::create(woo())); }

    // A store that holds what the JSON says and has started nothing.
    std::shared_ptr<XQWooStore> decodedStore(json coded) {
        // Replaces whatever shop the JSON names, so that later downloads go to the local test
        // shop. The shop is encoded as ordered JSON, then parsed into the plain kind the decoder
        // reads.
        coded["woo"] = json::parse(ordered(woo()).dump());
        return watch(XQWooStore::decode(coded));
    }

    // An entry without a product id shows as -1, so the result keeps one number per entry and
    // positions can be compared.
    std::vector<int64_t> entryIds(const XQWooStore& store) {
        std::vector<int64_t> ids;
        for (const auto& entry : store.orderList())
            ids.push_back(entry.productId.value_or(-1));
        return ids;
    }

    Announcements heard;
};

TEST_F(WooStore, ANewStoreAnnouncesNothingUntilTheProductsArrive) {
    addProduct(1, "One");
    addProduct(2, "Two");
    auto store = makeStore();
    // Creating the store has already begun the download, so the status is downloading although
    // nobody called downloadProducts().
    EXPECT_EQ(store->status(), Status::downloading);
    EXPECT_TRUE(store->productList().empty());
    EXPECT_TRUE(store->orderList().empty());
    EXPECT_TRUE(store->allEmails().empty());
    EXPECT_FALSE(store->selectedProductId());
    EXPECT_EQ(heard.count, 0);

    drain();
    // The list and the status change together but make one announcement, since a status change
    // does not announce by itself.
    EXPECT_EQ(heard.count, 1);
    // The subscriber already saw the whole step: the list and the status done.
    EXPECT_EQ(heard.statusSeen, Status::done);
    EXPECT_EQ(heard.productsSeen, 2u);
    EXPECT_EQ(store->status(), Status::done);
    EXPECT_EQ(store->name(2), "Two");
    EXPECT_FALSE(store->name(3));
    auto log = requests();
    // Two products fit easily on a page of 25, yet page 2 is asked for as well: a short first page
    // does not end the download.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].target, "/wp-json/wc/v3/products?page=1&per_page=25");
    EXPECT_EQ(log[1].target, "/wp-json/wc/v3/products?page=2&per_page=25");
}

TEST_F(WooStore, AFailedProductDownloadLeavesTheStoreDownloading) {
    addProduct(1, "One");
    failProductsPage(1, Fault::respond(500, ""));
    auto store = makeStore();
    drain();
    // After a failure the status alone looks the same as during a running download, and no
    // announcement is made. The failure reason is what tells the two apart.
    EXPECT_EQ(store->status(), Status::downloading);
    EXPECT_TRUE(store->productList().empty());
    EXPECT_EQ(heard.count, 0);
    // The reason is kept for the window to show beside the spinner.
    EXPECT_EQ(store->lastFailureReason(), "HTTP 500 without a body");

    clearFaults();
    store->downloadProducts();
    drain();
    EXPECT_EQ(store->status(), Status::done);
    EXPECT_EQ(store->productList().size(), 1u);
    EXPECT_EQ(heard.count, 1);
    // A successful retry clears the reason left by the failure, and it makes the single
    // announcement counted above.
    EXPECT_FALSE(store->lastFailureReason());
}

// A failed product download is told apart from one that runs: the products' own failure reason
// holds from the failure until the next try starts, which is announced as a start although the
// status never left downloading; an order download's failure is not the products'.
TEST_F(WooStore, AFailedProductDownloadIsToldUntilTheNextTryWhichIsAnnouncedAsAStart) {
    addProduct(1, "One");
    addOrder(order(1, "a@example.com", {{1, 1}}));
    failProductsPage(1,
                     Fault::error(401, "woocommerce_rest_authentication_error", "Consumer key is invalid."));
    auto store = makeStore();
    // The slots are connected after makeStore() has begun the first download; the first list
    // expected below accordingly has no "started" in it.
    std::vector<std::string> transitions;
    QObject::connect(store.get(), &XQWooStore::productsDownloadStarted, store.get(),
                     [&] { transitions.push_back("started"); });
    QObject::connect(store.get(), &XQWooStore::productsDownloadEnded, store.get(),
                     [&] { transitions.push_back("ended"); });
    QObject::connect(
        store.get(), &XQWooStore::productsDownloadFailed, store.get(),
        [&](const QString& reason) { transitions.push_back("failed: " + reason.toStdString()); });
    QObject::connect(store.get(), &XQWooStore::ordersDownloadFailed, store.get(),
                     [&](qint64, const QString& reason) {
                         transitions.push_back("orders failed: " + reason.toStdString());
                     });
    EXPECT_FALSE(store->productsFailureReason());
    drain();
    EXPECT_EQ(store->status(), Status::downloading);
    EXPECT_EQ(store->productsFailureReason(), "HTTP 401: Consumer key is invalid.");
    // Both accessors give the same text here because the latest failure was the products' own.
    // They part further down, when an order download fails.
    EXPECT_EQ(store->productsFailureReason(), store->lastFailureReason());
    EXPECT_EQ(transitions, (std::vector<std::string>{"failed: HTTP 401: Consumer key is invalid."}));

    // The new try holds at the shop: the failure is over from its start, which is told.
    clearFaults();
    // Holding the answer keeps the retry unfinished, so the state between its start and its end
    // can be looked at without racing against the shop.
    auto held = shop.hold(Route::prefix("GET", "/wp-json/wc/v3/products"));
    store->downloadProducts();
    // The reason is gone as soon as downloadProducts() returns, before the event loop has run. The
    // started signal is waited for below, as it needs the loop.
    EXPECT_FALSE(store->productsFailureReason());
    waitUntilHeld(held);
    ASSERT_TRUE(QTest::qWaitFor([&] { return transitions.size() == 2; }, 20000));
    EXPECT_EQ(transitions.back(), "started");
    EXPECT_EQ(store->status(), Status::downloading);
    release(held);
    drain();
    EXPECT_EQ(store->status(), Status::done);
    EXPECT_FALSE(store->productsFailureReason());
    EXPECT_EQ(transitions,
              (std::vector<std::string>{"failed: HTTP 401: Consumer key is invalid.", "started", "ended"}));

    // An order download that fails is no failure of the products; refused, it is a refusal all the same.
    transitions.clear();
    failOrders(Fault::respond(500, ""));
    store->downloadOrders(1);
    drain();
    // lastFailureReason() covers both kinds of download, productsFailureReason() the products
    // alone. A window that used the first to judge the product list would take this order failure
    // for a failed product download.
    EXPECT_EQ(store->lastFailureReason(), "HTTP 500 without a body");
    EXPECT_FALSE(store->productsFailureReason());
    clearFaults();
    failOrders(Fault::respond(401, ""));
    store->downloadOrders(1);
    drain();
    // An answer without a body gives its code and "without a body"; the earlier 401 had an error
    // body, so its message followed the code instead.
    EXPECT_EQ(transitions, (std::vector<std::string>{"orders failed: HTTP 500 without a body",
                                                     "orders failed: HTTP 401 without a body"}));
}

// A shop just added has no address until one is typed: its store asks nothing, so it has no
// failure to tell ("unsupported URL") and nothing downloading.
TEST_F(WooStore, AStoreOfAShopWithoutAnAddressAsksNothingAndFailsNothing) {
    // An address made of blanks counts as no address, just like one with nothing in it.
    for (const char* address : {"", "  "}) {
        SCOPED_TRACE(std::string("address \"") + address + "\"");
        XQWoo blank = woo();
        blank.serverUrl = address;
        auto store = watch(XQWooStore::create(blank));
        int failures = 0;
        QObject::connect(store.get(), &XQWooStore::productsDownloadFailed, store.get(), [&] { ++failures; });
        QObject::connect(store.get(), &XQWooStore::ordersDownloadFailed, store.get(), [&] { ++failures; });
        // A store with an address starts as downloading; without one it starts as none, so that no
        // spinner waits for a download that will not come.
        EXPECT_EQ(store->status(), Status::none);
        // The explicit calls must do nothing too, not just the download at creation: no status
        // change, no failure signal and no cached entry for product 1.
        store->downloadProducts();
        store->downloadOrders(1);
        drain();
        EXPECT_EQ(store->status(), Status::none);
        EXPECT_FALSE(store->lastFailureReason());
        EXPECT_EQ(failures, 0);
        EXPECT_TRUE(store->orderList().empty());
        // The counter is not reset between the two rounds, so the zero holds for both stores
        // together.
        EXPECT_EQ(heard.count, 0);
    }
}

TEST_F(WooStore, AnOrderDownloadMarksTheCachedEntryThenReplacesItAtTheEnd) {
    addProduct(5, "Five");
    addOrder(order(1, "a@example.com", {{5, 1}}));
    addOrder(order(2, "b@example.com", {{5, 1}}));
    // Product 5 is put first on purpose: its move to the end of the list is then visible in the
    // ids.
    auto store = decodedStore(json::parse(R"({"orderList":[
        {"productId":5,"list":[{"id":100}]},
        {"productId":6,"list":[]},
        {"productId":7,"list":[]}]})"));

    auto held = holdOrders();
    store->downloadOrders(5);
    // Marking a cached entry makes two announcements. Meanwhile the entry has moved from the front
    // to the end, so the ids go from 5, 6, 7 to 6, 7, 5.
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.count == 2; }));
    EXPECT_EQ(entryIds(*store), (std::vector<int64_t>{6, 7, 5}));
    EXPECT_EQ(store->orderList().back().status, Status::downloading);
    // The old order, 100, stays readable while the new ones are on their way, so a view need not
    // go blank during a refresh.
    ASSERT_EQ(store->orderList().back().list.size(), 1u);
    EXPECT_EQ(store->orderList().back().list[0].id, 100);

    release(held);
    drain();
    // Two announcements for the marking and two more for the replacement at the end make 4. A
    // change in how often the list is written during a download changes this number.
    EXPECT_EQ(heard.count, 4);
    EXPECT_EQ(entryIds(*store), (std::vector<int64_t>{6, 7, 5}));
    EXPECT_EQ(store->orderList().back().status, Status::done);
    EXPECT_EQ(store->orderList().back().list.size(), 2u);
    EXPECT_EQ(store->asyncOrderList(5, false).status, Status::done);
}

TEST_F(WooStore, AFailedOrderDownloadLeavesNoTraceOrTheDownloadingMark) {
    addProduct(5, "Five");
    failOrders(Fault::respond(500, ""));
    auto store = decodedStore(json::parse(R"({"orderList":[{"productId":5,"list":[{"id":100}]}]})"));
    // Product 5 has a cached entry and product 6 has none, so the two calls show both outcomes of
    // a failure. Both get the same answer, so the reason checked below does not depend on which
    // one fails last.
    store->downloadOrders(5);
    store->downloadOrders(6);
    drain();
    EXPECT_EQ(entryIds(*store), (std::vector<int64_t>{5}));
    // The failure does not put the status back: the cached entry goes on saying downloading and
    // keeps its old order. Product 6 gets no entry at all.
    EXPECT_EQ(store->orderList()[0].status, Status::downloading);
    EXPECT_EQ(store->orderList()[0].list.size(), 1u);
    // Both announcements come from marking product 5. Starting a download for the uncached product
    // 6 announces nothing, and neither do the two failures.
    EXPECT_EQ(heard.count, 2);
    EXPECT_EQ(store->lastFailureReason(), "HTTP 500 without a body");
}

TEST_F(WooStore, TheCacheAnswersAtOnce) {
    addProduct(5, "Five");
    addOrder(order(1, "a@example.com", {{5, 1}}));
    // Product 6 is listed twice, with one order and then with none. The lookup below gets one
    // order, so the first match wins.
    auto store = decodedStore(
        json::parse(R"({"orderList":[{"productId":6,"list":[{"id":3}]},{"productId":6,"list":[]}]})"));

    // Without a product there is nothing to look up: the answer is an empty list with status none,
    // unlike the downloading answer for a product that is not cached.
    auto none = store->asyncOrderList(std::nullopt, false);
    EXPECT_FALSE(none.productId);
    EXPECT_EQ(none.status, Status::none);
    EXPECT_TRUE(none.list.empty());

    auto cached = store->asyncOrderList(6, false);
    EXPECT_EQ(cached.status, Status::none);
    EXPECT_EQ(cached.list.size(), 1u);

    // The answer says downloading although false starts no download. It is made up for the caller
    // and not stored: no request is sent, the cache stays at two entries and nothing is announced.
    auto uncached = store->asyncOrderList(5, false);
    EXPECT_EQ(uncached.productId, 5);
    EXPECT_EQ(uncached.status, Status::downloading);
    EXPECT_TRUE(uncached.list.empty());
    drain();
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(store->orderList().size(), 2u);
    EXPECT_EQ(heard.count, 0);

    // With true the same miss starts the download. The call does not wait for it, so the value
    // returned is still the downloading one; the orders are found by asking again later.
    EXPECT_EQ(store->asyncOrderList(5, true).status, Status::downloading);
    drain();
    auto downloaded = store->asyncOrderList(5, false);
    EXPECT_EQ(downloaded.status, Status::done);
    EXPECT_EQ(downloaded.list.size(), 1u);
    // An uncached product has no entry to mark, so just the two announcements of the replacement
    // at the end are heard.
    EXPECT_EQ(heard.count, 2);
}

TEST_F(WooStore, TheSelectedProductsOrdersAreDownloadedOnlyWithASelection) {
    addProduct(5, "Five");
    addOrder(order(1, "a@example.com", {{5, 1}}));
    auto store = decodedStore(json::object());
    // Without a selection the call returns without a request or an announcement, so callers need
    // not check for one first.
    store->downloadOrdersForSelectedProduct();
    drain();
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(heard.count, 0);

    store->setSelectedProductId(5);
    store->downloadOrdersForSelectedProduct();
    drain();
    auto log = requests();
    ASSERT_FALSE(log.empty());
    // The query is compared letter by letter, including the & straight after the question mark; a
    // change to how it is put together fails here even if a shop would read it the same.
    EXPECT_EQ(log[0].target, "/wp-json/wc/v3/orders?&page=1&product=5");
    EXPECT_EQ(store->asyncOrderList(5, false).status, Status::done);
    // One announcement for the selection and two for the end of the download; product 5 was not
    // cached, so no marking is counted.
    EXPECT_EQ(heard.count, 3);
}

TEST_F(WooStore, EveryWriteOfAnObservedFieldAnnouncesOnceAfterwards) {
    auto store = decodedStore(json::object());
    store->setSelectedProductId(4);
    // The setter only queues the announcement. A subscriber hears it when the event loop runs, and
    // by then the new value is in place.
    EXPECT_EQ(heard.count, 0);
    drain();
    EXPECT_EQ(heard.count, 1);
    // Writing the value that is already there announces again: the setter does not compare old and
    // new.
    store->setSelectedProductId(4);
    drain();
    EXPECT_EQ(heard.count, 2);
    // Three writes in one turn are not merged into one announcement: 2 from before and 3 from here
    // make 5.
    store->setProductList({});
    store->setOrderList(std::vector<XQWooAsyncOrderList>{});
    store->setAllEmails({});
    drain();
    EXPECT_EQ(heard.count, 5);
    // The status and the shop are not observed fields, so writing them leaves the count at 5.
    // Whoever needs to hear of a status change alone must use the download signals.
    store->setStatus(Status::done);
    store->setWoo(woo());
    drain();
    EXPECT_EQ(heard.count, 5);
}

TEST_F(WooStore, AnAnnouncementForAStoreThatIsGoneIsDropped) {
    auto store = decodedStore(json::object());
    store->setSelectedProductId(4);
    // The store goes while its announcement is still queued. Delivery must be tied to the store's
    // life, or the slot would run with a dangling pointer.
    store.reset();
    drain();
    EXPECT_EQ(heard.count, 0);
}

TEST_F(WooStore, ADownloadKeepsAReleasedStoreUntilItEnds) {
    addProduct(1, "One");
    auto held = shop.hold(Route::prefix("GET", "/wp-json/wc/v3/products"));
    auto store = makeStore();
    std::weak_ptr<XQWooStore> weak = store;
    // The download has to be under way before the test lets go of the store; otherwise it would
    // not be the download that keeps the store alive.
    waitUntilHeld(held);
    store.reset();
    // Gives the main thread a turn in which a pending deletion could run, so that the store's
    // survival is not just a matter of timing.
    QCoreApplication::processEvents();
    EXPECT_FALSE(weak.expired());

    release(held);
    // The last owner may be the worker: the store then goes on the main thread, at its next turn.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        drain();
        return weak.expired();
    }));
}

TEST_F(WooStore, UnitsSkipOnlyOrdersMarkedExactlyRefunded) {
    auto orders = json::parse(R"([
        {"id":1,"status":"refunded","line_items":[{"id":1,"name":"A","product_id":5,"quantity":2}]},
        {"id":2,"status":"Refunded","line_items":[{"id":2,"name":"A","product_id":5,"quantity":2}]},
        {"id":3,"status":"cancelled","line_items":[{"id":3,"name":"A","product_id":5,"quantity":2}]},
        {"id":4,"line_items":[{"id":4,"name":"A","product_id":5},{"id":5,"name":"B","quantity":9}]},
        {"id":5}
    ])")
                      .get<std::vector<XQWooOrder>>();
    // Order 1 is skipped. Orders 2 and 3 count 2 each, as "Refunded" with a capital and
    // "cancelled" are not "refunded". In order 4 the matching line has no quantity and adds 0, and
    // the 9 belong to a line without a product. Order 5 has no lines: 2 + 2 = 4.
    EXPECT_EQ(XQWooStore::orderCount(5, orders), 4);
    EXPECT_EQ(XQWooStore::orderCount(5, {}), 0);
}

// Quantities near 2^63 on separate orders: the count stays at the largest (or smallest) one
// instead of wrapping around.
TEST_F(WooStore, UnitsHoldAtTheLimitsOfSixtyFourBits) {
    const int64_t most = std::numeric_limits<int64_t>::max();
    const int64_t least = std::numeric_limits<int64_t>::min();
    // Makes one order per quantity, each with a single line for product 5. The extra pair of
    // braces around the line makes line_items an array of one object instead of the object itself.
    auto orders = [](std::vector<int64_t> quantities) {
        json list = json::array();
        for (int64_t q : quantities)
            list.push_back(
                {{"id", list.size() + 1},
                 {"line_items", {{{"id", 1}, {"name", "A"}, {"product_id", 5}, {"quantity", q}}}}});
        return list.get<std::vector<XQWooOrder>>();
    };
    // The case of most - 2, 1 and 1 lands exactly on the limit without passing it, so a check that
    // is off by one is noticed. The one with most twice and then 7 shows that the count stays put
    // after it has reached the limit.
    const struct {
        std::vector<int64_t> quantities;
        int64_t units;
    } cases[] = {
        {{most, 1}, most}, {{most, most, 7}, most}, {{least, -1}, least}, {{most - 2, 1, 1}, most},
        {{3, 4}, 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XQWooStore::orderCount(5, orders(c.quantities)), c.units) << c.units;
}

TEST_F(WooStore, CollectingEmailsAnnouncesOnceAtTheEnd) {
    auto empty = decodedStore(json::object());
    // A collection over no products still ends with its one write of the list, and so with one
    // announcement, although the list was empty before and stays so.
    empty->bgCollectAllEmails();
    drain();
    EXPECT_TRUE(empty->allEmails().empty());
    EXPECT_EQ(heard.count, 1);

    addProduct(5, "Five");
    addProduct(6, "Six");
    addOrder(order(1, "B@example.com", {{5, 1}}));
    addOrder(order(2, "a@example.com", {{6, 1}}));
    addOrder(order(3, "b@example.com", {{6, 1}}));
    addOrder(order(4, std::nullopt, {{6, 1}}));
    heard = {};
    auto store = makeStore();
    drain();
    // Drops the announcement made by the arriving products, so the 1 expected below belongs to the
    // collection alone.
    heard = {};
    store->bgCollectAllEmails();
    drain();
    EXPECT_EQ(store->allEmails(), (std::vector<std::string>{"b@example.com", "a@example.com"}));
    EXPECT_EQ(heard.count, 1);
}

// The collection tells its course as it goes: started over the shop's products, one step per
// product read, then its end (after the one announcement of the list) or its failure.
TEST_F(WooStore, TheEmailCollectionTellsHowFarItGotAndWhyItFailed) {
    addProduct(5, "Five");
    addProduct(6, "Six");
    addProduct(7, "Seven");
    addOrder(order(1, "a@example.com", {{5, 1}}));
    addOrder(order(2, "b@example.com", {{6, 1}}));
    addOrder(order(3, "c@example.com", {{7, 1}}));
    auto store = makeStore();
    drain();
    ASSERT_EQ(store->productList().size(), 3u);
    std::vector<std::string> course;
    QObject::connect(store.get(), &XQWooStore::emailsCollectionStarted, store.get(),
                     [&](qint64 count) { course.push_back("started " + std::to_string(count)); });
    QObject::connect(store.get(), &XQWooStore::emailsCollectionProgressed, store.get(),
                     [&](qint64 read, qint64 count) {
                         course.push_back(std::to_string(read) + " of " + std::to_string(count));
                     });
    // Noting the announcement in the same course as the signals fixes its place: after the last
    // product is read and before the end is told. Whoever reacts to the end finds the full list.
    QObject::connect(store.get(), &XQWooStore::objectWillChange, store.get(),
                     [&] { course.push_back("list of " + std::to_string(store->allEmails().size())); });
    QObject::connect(store.get(), &XQWooStore::emailsCollectionEnded, store.get(),
                     [&] { course.push_back("ended"); });
    QObject::connect(store.get(), &XQWooStore::emailsCollectionFailed, store.get(),
                     [&](const QString& reason) { course.push_back("failed: " + reason.toStdString()); });

    // The first product's orders are held: the collection runs, has read nothing, and the list
    // is not touched.
    auto first = holdOrders();
    store->bgCollectAllEmails();
    // The state is set before bgCollectAllEmails() returns, so it can be asked right away; the
    // started signal reaches its slot later, with the event loop.
    EXPECT_TRUE(store->emailCollection().running);
    EXPECT_EQ(store->emailCollection().productsRead, 0);
    EXPECT_EQ(store->emailCollection().productCount, 3);
    waitUntilHeld(first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !course.empty(); }, 20000));
    EXPECT_EQ(course, std::vector<std::string>{"started 3"});
    EXPECT_TRUE(store->allEmails().empty());
    release(first);
    drain();
    EXPECT_EQ(course,
              (std::vector<std::string>{"started 3", "1 of 3", "2 of 3", "3 of 3", "list of 3", "ended"}));
    EXPECT_FALSE(store->emailCollection().running);
    // The counts stay readable after the end; it is the running flag that tells a finished
    // collection from one at work.
    EXPECT_EQ(store->emailCollection().productsRead, 3);
    EXPECT_FALSE(store->emailCollection().failureReason);

    // A product whose orders cannot be read fails the collection there, and the list stays.
    struct Case {
        const char* name;
        Fault answer;
        // Empty where the wording is left open; the checks then ask just for some text after
        // "failed: ".
        std::string reason;
    };
    const Case cases[] = {
        {"a refusal", Fault::error(500, "internal_error", "Database gone"), "HTTP 500: Database gone"},
        {"a closed connection", Fault::closeConnection(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        course.clear();
        // Product 6 is the middle one of three, so exactly one product is read before it whether
        // the shop's list runs up or down. The pattern ends at & or the end of the query, so an id
        // that merely starts with 6 would not match. The fault is spent by one request: the last
        // collection passes without clearFaults().
        shop.addFault(Route::prefix("GET", "/wp-json/wc/v3/orders").withQuery("[?&]product=6(&|$)"),
                      c.answer);
        store->bgCollectAllEmails();
        drain();
        // Three entries mean that no "list of" was heard. The addresses read before the failure
        // are thrown away instead of replacing the full list by a partial one.
        ASSERT_EQ(course.size(), 3u);
        EXPECT_EQ(course[0], "started 3");
        EXPECT_EQ(course[1], "1 of 3");
        EXPECT_EQ(course[2].rfind("failed: ", 0), 0u) << course[2];
        EXPECT_GT(course[2].size(), std::string("failed: ").size()) << "a reason is given";
        if (!c.reason.empty()) {
            EXPECT_EQ(course[2], "failed: " + c.reason);
        }
        EXPECT_EQ(store->allEmails().size(), 3u);
        EXPECT_FALSE(store->emailCollection().running);
        EXPECT_EQ(store->emailCollection().productsRead, 1);
        ASSERT_TRUE(store->emailCollection().failureReason);
        // A window opened after the signal can still read the reason from the state, and it is the
        // same text.
        EXPECT_EQ("failed: " + *store->emailCollection().failureReason, course[2]);
    }

    // The next collection starts without the failure.
    store->bgCollectAllEmails();
    // The old reason is cleared at the start, before the event loop runs, and not just when the
    // new collection succeeds.
    EXPECT_FALSE(store->emailCollection().failureReason);
    drain();
    EXPECT_FALSE(store->emailCollection().failureReason);
    EXPECT_EQ(store->allEmails().size(), 3u);
}

TEST_F(WooStore, OverlappingDownloadsOfOneProductLetTheNewestWin) {
    addProduct(5, "Five");
    addOrder(order(1, "a@example.com", {{5, 1}}));
    addOrder(order(2, "b@example.com", {{5, 1}}));
    auto store = decodedStore(json::object());
    std::vector<std::pair<qint64, std::string>> transitions;
    QObject::connect(store.get(), &XQWooStore::ordersDownloadEnded, store.get(),
                     [&](qint64 id) { transitions.emplace_back(id, "ended"); });
    QObject::connect(store.get(), &XQWooStore::ordersDownloadFailed, store.get(),
                     [&](qint64 id, const QString&) { transitions.emplace_back(id, "failed"); });

    struct Case {
        const char* name;
        Fault olderAnswer;
    };
    // The older download is slow and ends last, with an older view of the shop or a failure.
    const Case cases[] = {
        {"older orders", Fault::respond(200, json::array({order(1, "a@example.com", {{5, 1}})}).dump())},
        {"a failure", Fault::error(500, "internal_error", "Boom")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        transitions.clear();
        auto older = holdOrders(c.olderAnswer);
        store->downloadOrders(5);
        waitUntilHeld(older);
        store->downloadOrders(5);
        // The second download is not held and overtakes the first. Waiting for its signal makes
        // sure that it ends before the older one is released.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !transitions.empty(); }, 20000));
        EXPECT_EQ(store->asyncOrderList(5, false).list.size(), 2u);

        release(older);
        drain(); // both downloads have ended and handed their outcome over
        auto entry = store->asyncOrderList(5, false);
        EXPECT_EQ(entry.status, Status::done);
        EXPECT_EQ(entry.list.size(), 2u);
        EXPECT_EQ(store->orderList().size(), 1u);
        // The late failure of the overtaken download must not be recorded either, or a window
        // would show an error beside orders that arrived well.
        EXPECT_FALSE(store->lastFailureReason());
        // The overtaken download ends silently, with neither an ended nor a failed signal, so a
        // listener gets one end for the two starts.
        EXPECT_EQ(transitions, (std::vector<std::pair<qint64, std::string>>{{5, "ended"}}));
    }
}

TEST_F(WooStore, OverlappingProductDownloadsAndEmailCollectionsLetTheNewestWin) {
    addProduct(5, "Five");
    addOrder(order(1, "a@example.com", {{5, 1}}));
    auto store = makeStore();
    drain();
    ASSERT_EQ(store->productList().size(), 1u);

    auto older = shop.hold(Route::prefix("GET", "/wp-json/wc/v3/products"));
    // The first request meets both the hold and the empty list; the second download finds them
    // used up and gets the real product. The stale answer is thus ready but arrives last.
    shop.addFault(Route::prefix("GET", "/wp-json/wc/v3/products"), Fault::respond(200, "[]"));
    store->downloadProducts();
    ASSERT_TRUE(older.waitUntilHeld());
    store->downloadProducts();
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->status() == Status::done; }, 20000));
    older.release();
    drain();
    EXPECT_EQ(store->productList().size(), 1u); // not the older, empty list

    auto olderOrders =
        holdOrders(Fault::respond(200, json::array({order(9, "old@example.com", {{5, 1}})}).dump()));
    store->bgCollectAllEmails();
    waitUntilHeld(olderOrders);
    store->bgCollectAllEmails();
    // The list was empty until now, so its first address shows that the newer collection has ended
    // while the older one is still held.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store->allEmails().empty(); }, 20000));
    release(olderOrders);
    drain();
    EXPECT_EQ(store->allEmails(), (std::vector<std::string>{"a@example.com"}));
}

// ---- Product create and update ----------------------------------------------------------------

class WooStoreWrite : public WooStore {
protected:
    void SetUp() override {
        WooStore::SetUp();
        addProduct(17, "Seventeen");
        addProduct(18, "Eighteen");
        store = makeStore();
        drain();
        // The first download leaves the list as 18, 17 and has been announced and logged.
        // Resetting both counters here lets the tests count their own requests and announcements
        // from zero.
        heard = {};
        clearLog();
    }

    // The store's writes block; like the application, run them off the main thread.
    template <class Fn> bool onWorker(Fn fn) {
        bool result = false;
        std::thread worker([&] { result = fn(); });
        // The main thread stands still in join(), so whatever the write hands over to it waits
        // until the test calls drain(). Joining also makes the worker's result safe to read
        // without a lock.
        worker.join();
        return result;
    }

    bool create(std::optional<std::string> data, std::optional<std::string> filename) {
        return onWorker([&] {
            return store->createProduct(
                {"New", "D", "S", false, "3", std::nullopt, std::nullopt, std::nullopt}, data, filename);
        });
    }

    bool update(int64_t id, std::optional<std::string> data, std::optional<std::string> filename,
                std::optional<int64_t> existingImageId) {
        return onWorker([&] {
            return store->updateProduct(
                id, {"Changed", "D", "S", false, "3", std::nullopt, existingImageId, std::nullopt}, data,
                filename);
        });
    }

    // Tells a request without the images key from one that sends an empty list. The body has to be
    // JSON, so this is for product requests and not for media uploads, whose body is the raw
    // bytes.
    std::optional<json> images(const RecordedRequest& request) {
        auto body = json::parse(request.body);
        if (!body.contains("images"))
            return std::nullopt;
        return body["images"];
    }

    std::shared_ptr<XQWooStore> store;
};

TEST_F(WooStoreWrite, CreateWithoutAWholeImageUploadsNothing) {
    // An image needs both its bytes and its file name; with either one missing the product is
    // created without it, and the log holds the product request alone.
    const std::pair<std::optional<std::string>, std::optional<std::string>> halves[] = {
        {std::nullopt, std::nullopt}, {"bytes", std::nullopt}, {std::nullopt, "a.jpg"}};
    for (const auto& [data, filename] : halves) {
        clearLog();
        ASSERT_TRUE(create(data, filename));
        auto log = requests();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].target, "/wp-json/wc/v3/products");
        EXPECT_FALSE(images(log[0]));
    }
}

TEST_F(WooStoreWrite, CreateUploadsTheBytesAsJpegAndAppendsTheAnswer) {
    // The length is given because the text contains zero bytes; without it the string would stop
    // at the first one and the comparison of the body would cover less.
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    ASSERT_TRUE(create(png, "photo.png"));
    auto log = requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].target, "/wp-json/wp/v2/media");
    EXPECT_EQ(log[0].body, png);
    // The type is sent as image/jpeg whatever the bytes or the file name say, here for a PNG.
    EXPECT_EQ(log[0].header("Content-Type"), "image/jpeg");
    EXPECT_EQ(images(log[1]), json::array({{{"id", lastMediaId()}}}));

    // The shop has the product already, but the store's list is changed on the main thread, which
    // has not had a turn yet. Code that reads the list right after the call still sees 2 products.
    EXPECT_EQ(store->productList().size(), 2u);
    drain();
    ASSERT_EQ(store->productList().size(), 3u);
    EXPECT_EQ(store->productList().back().name, "New");
    EXPECT_EQ(heard.count, 1);
}

TEST_F(WooStoreWrite, CreateGoesOnWithoutTheImageWhenTheUploadFails) {
    failMedia(Fault::respond(401, R"({"code":"rest_cannot_create","message":"no","data":{"status":401}})"));
    // The upload's failure is not the caller's: the call reports success, and the product request
    // follows without an images key.
    ASSERT_TRUE(create("bytes", "a.jpg"));
    auto log = requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_FALSE(images(log[1]));
    drain();
    EXPECT_EQ(store->productList().size(), 3u);
}

TEST_F(WooStoreWrite, CreateAppendsEvenWhenTheIdIsAlreadyListed) {
    // The helper also serves to script a successful answer, here one with the id of a product
    // already in the list. Creating does not look for that id, so the list ends as 18, 17, 17.
    failProductWrites(Fault::respond(201, R"({"id":17,"name":"Again","images":[]})"));
    ASSERT_TRUE(create(std::nullopt, std::nullopt));
    drain();
    // The shop lists the newer product, 18, first.
    ASSERT_EQ(store->productList().size(), 3u);
    EXPECT_EQ(store->productList()[1].name, "Seventeen");
    EXPECT_EQ(store->productList()[2].name, "Again");
}

TEST_F(WooStoreWrite, ARefusedOrIncompleteAnswerChangesNothing) {
    // The first answer has a good status but no images, so it cannot be read as a product. It
    // counts as a failure just like the 400, for creating and for updating.
    const Fault answers[] = {Fault::respond(200, R"({"id":19,"name":"X"})"),
                             Fault::respond(400, R"({"code":"x","message":"x","data":{"status":400}})")};
    for (const auto& answer : answers) {
        failProductWrites(answer);
        EXPECT_FALSE(create(std::nullopt, std::nullopt));
        EXPECT_FALSE(update(17, std::nullopt, std::nullopt, std::nullopt));
        clearFaults();
    }
    drain();
    EXPECT_EQ(store->productList().size(), 2u);
    EXPECT_EQ(store->name(17), "Seventeen");
    EXPECT_EQ(heard.count, 0);
}

TEST_F(WooStoreWrite, UpdateSendsTheImageItSettledOn) {
    // An image the shop already holds stands for the product's existing one.
    ASSERT_TRUE(woo().uploadMedia("old", "old.jpg", "image/jpeg"));
    const int64_t existing = lastMediaId();

    struct Case {
        const char* what;
        bool uploadFails;
        std::optional<int64_t> existingImageId;
    };
    // The three outcomes in turn: the existing image stands in for a failed upload; without one
    // the images key is left out, rather than sent as an empty list; and a successful upload wins
    // over the existing image.
    const Case cases[] = {
        {"failed upload, existing image", true, existing},
        {"failed upload, no existing image", true, std::nullopt},
        {"upload, existing image", false, existing},
    };
    for (const auto& c : cases) {
        clearLog();
        if (c.uploadFails)
            failMedia(Fault::error(500, "upload_error", "The upload failed."));
        ASSERT_TRUE(update(17, "bytes", "a.jpg", c.existingImageId)) << c.what;
        auto log = requests();
        ASSERT_EQ(log.size(), 2u) << c.what;
        EXPECT_EQ(log[0].target, "/wp-json/wp/v2/media");
        EXPECT_EQ(log[1].method, "PUT");
        EXPECT_EQ(log[1].target, "/wp-json/wc/v3/products/17");
        auto sent = images(log[1]);
        if (!c.uploadFails) {
            // Makes sure the two ids differ; if they were equal, the next check could not tell the
            // new image from the old one.
            EXPECT_NE(lastMediaId(), existing);
            EXPECT_EQ(sent, json::array({{{"id", lastMediaId()}}})) << c.what;
        } else if (c.existingImageId) {
            EXPECT_EQ(sent, json::array({{{"id", *c.existingImageId}}})) << c.what;
        } else {
            EXPECT_FALSE(sent) << c.what;
        }
        clearFaults();
    }
}

TEST_F(WooStoreWrite, UpdateReplacesOnlyTheFirstEntryWithTheId) {
    drain();
    // [18, 17] from the shop, newest first; then a second 17 at the end.
    auto list = store->productList();
    ASSERT_EQ(list[1].id, 17);
    list.push_back(list[1]);
    store->setProductList(list);
    drain();
    heard = {};

    ASSERT_TRUE(update(17, std::nullopt, std::nullopt, std::nullopt));
    drain();
    ASSERT_EQ(store->productList().size(), 3u);
    // The first 17 is changed in its place, between 18 and the second 17, which keeps its old
    // name. The order of the list does not change.
    EXPECT_EQ(store->productList()[0].name, "Eighteen");
    EXPECT_EQ(store->productList()[1].name, "Changed");
    EXPECT_EQ(store->productList()[2].name, "Seventeen");
    EXPECT_EQ(heard.count, 1);
}

TEST_F(WooStoreWrite, UpdateOfAnUnlistedProductChangesNothing) {
    // Product 40 reached the shop after the store's download, so the shop knows it and the store
    // does not. The update succeeds there, but it is not taken as a reason to add the product to
    // the list.
    addProduct(40, "Forty");
    ASSERT_TRUE(update(40, std::nullopt, std::nullopt, std::nullopt));
    drain();
    EXPECT_EQ(store->productList().size(), 2u);
    EXPECT_EQ(heard.count, 0);
}

TEST_F(WooStoreWrite, AMergeForAStoreThatIsGoneIsDropped) {
    auto weak = std::weak_ptr<XQWooStore>(store);
    // When this returns, the product exists at the shop and the change to the list is still
    // waiting for the main thread. Letting go of the store now must neither crash that step nor
    // let it keep the store alive.
    ASSERT_TRUE(create(std::nullopt, std::nullopt));
    store.reset();
    drain();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(heard.count, 0);
}

} // namespace
} // namespace woostoretest
