#include "TestShop.h"
#include "XQQueue.h"
#include "XQWOrderSearchManager.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QtCore/qtestsupport_core.h>
#include <gtest/gtest.h>

using xq::testshop::Fault;
using xq::testshop::Route;
using xq::testshop::TestShop;

namespace {

class OrderSearch : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(shop.start());
        shop.setCredentials("ck_key", "cs_secret");
        addOrder(101, "rossi@example.com", "2026-01-02T10:00:00");
        addOrder(102, "Giulia.Rossi@example.com", "2026-01-03T10:00:00");
        addOrder(103, " ROSSI@example.com ", "2026-01-04T10:00:00");
        addOrder(104, "bianchi@example.com", "2026-01-05T10:00:00");
    }

    void addOrder(int64_t id, const std::string& email, const std::string& date) {
        shop.addOrder({{"id", id},
                       {"status", "completed"},
                       {"total", "10.00"},
                       {"date_created", date},
                       {"billing", {{"first_name", "A"}, {"email", email}}},
                       {"line_items", nlohmann::json::array()}});
    }

    XQWoo woo(std::string url = {}) const {
        return XQWoo("shop", "Shop", url.empty() ? shop.baseUrl() : url, "ck_key", "cs_secret", std::nullopt,
                     std::nullopt);
    }

    static bool settle(const XQWOrderSearchManager& m) {
        return QTest::qWaitFor([&] { return !m.isSearching(); }, 30000);
    }

    static std::vector<int64_t> ids(const XQWOrderSearchManager& m) {
        std::vector<int64_t> result;
        for (const auto& o : m.searchResults())
            result.push_back(o.id);
        return result;
    }

    TestShop shop;
};

TEST_F(OrderSearch, KeepsOnlyTheTypedAddressInTheShopsOrder) {
    XQWOrderSearchManager manager;
    manager.search("Rossi@Example.com", woo());
    EXPECT_TRUE(manager.isSearching());
    ASSERT_TRUE(settle(manager));
    // 102 matches the shop's substring search but belongs to another customer.
    EXPECT_EQ(ids(manager), (std::vector<int64_t>{103, 101}));
    EXPECT_EQ(manager.lastError(), std::nullopt);
    auto log = shop.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].target, "/wp-json/wc/v3/orders?per_page=100&search=Rossi%40Example.com");
    EXPECT_EQ(log[0].header("Authorization"), "Basic Y2tfa2V5OmNzX3NlY3JldA==");
}

TEST_F(OrderSearch, TheAddressIsOneQueryValue) {
    XQWOrderSearchManager manager;
    manager.search("a+b&c@example.com", woo(shop.baseUrl() + "/"));
    ASSERT_TRUE(settle(manager));
    ASSERT_EQ(shop.requests().size(), 1u);
    EXPECT_EQ(shop.requests()[0].target, "/wp-json/wc/v3/orders?per_page=100&search=a%2Bb%26c%40example.com");
}

TEST_F(OrderSearch, Failures) {
    struct Case {
        Fault fault;
        std::string error;
    } cases[] = {
        {Fault::respond(401), "Server error 401."},
        {Fault::error(500, "internal", "Boom"), "Server error 500."},
        {Fault::respond(200), "No data received from server."},
        {Fault::objectInsteadOfArray(), "Failed to parse data: "},
        {Fault::malformedJson(), "Failed to parse data: "},
        {Fault::respond(200, R"([{"id": 1}, 2])"), "Failed to parse data: "},
        {Fault::respond(200, R"([{"id": "1"}])"), "Failed to parse data: "},
        {Fault::closeConnection(), "Could not connect to the server."},
    };
    for (const auto& c : cases) {
        shop.addFault(Route::prefix("GET", "/wp-json/wc/v3/orders"), c.fault);
        XQWOrderSearchManager manager;
        manager.search("rossi@example.com", woo());
        ASSERT_TRUE(settle(manager));
        ASSERT_TRUE(manager.lastError().has_value()) << c.error;
        EXPECT_EQ(manager.lastError()->substr(0, c.error.size()), c.error);
        EXPECT_TRUE(manager.searchResults().empty());
    }
}

// The search reads one page of at most the 100 orders it asks for: a page of more is refused at
// the order past them (pages of half a million minimal orders once took gigabytes).
TEST_F(OrderSearch, APageOfMoreOrdersThanAskedIsRefused) {
    const std::string tooMany =
        "The list is too large: the shop sent more than the 100 records a page that were asked for.";
    const struct {
        int64_t orders;
        std::optional<std::string> error;
    } cases[] = {{100, std::nullopt}, {101, tooMany}, {490000, tooMany}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orders);
        shop.addFault(Route::prefix("GET", "/wp-json/wc/v3/orders"),
                      Fault::recordPage(Fault::minimalRecord("orders"), c.orders));
        XQWOrderSearchManager manager;
        manager.search("rossi@example.com", woo());
        ASSERT_TRUE(settle(manager));
        EXPECT_EQ(manager.lastError(), c.error);
        EXPECT_TRUE(manager.searchResults().empty()); // minimal orders have no e-mail
    }
}

TEST_F(OrderSearch, AnInvalidAddressChangesOnlyTheError) {
    XQWOrderSearchManager manager;
    manager.search("rossi@example.com", woo());
    ASSERT_TRUE(settle(manager));
    ASSERT_EQ(manager.searchResults().size(), 2u);
    QSignalSpy changes(&manager, &XQWOrderSearchManager::objectWillChange);
    manager.search("rossi@example.com", woo("not a url"));
    EXPECT_EQ(manager.lastError(), "Invalid server URL.");
    EXPECT_FALSE(manager.isSearching());
    EXPECT_EQ(manager.searchResults().size(), 2u);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(shop.requests().size(), 1u);
}

TEST_F(OrderSearch, OnlyTheNewestSearchIsApplied) {
    auto first = shop.hold(Route::prefix("GET", "/wp-json/wc/v3/orders").withQuery("search=rossi"));
    XQWOrderSearchManager manager;
    manager.search("rossi@example.com", woo());
    ASSERT_TRUE(first.waitUntilHeld());
    manager.search("bianchi@example.com", woo());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shop.requests().size() == 2; }, 10000));
    // The second answer has come; the first is still out, so the search goes on.
    QTest::qWait(200);
    EXPECT_TRUE(manager.isSearching() || ids(manager) == std::vector<int64_t>{104});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.searchResults().empty(); }, 10000));
    EXPECT_EQ(ids(manager), std::vector<int64_t>{104});
    first.release();
    // The older answer arrives and ends the search without replacing the newer results.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.isSearching(); }, 20000));
    xq::Queue::waitForIdle(20000);
    QCoreApplication::processEvents();
    EXPECT_EQ(ids(manager), std::vector<int64_t>{104});
    EXPECT_FALSE(manager.isSearching());
}

TEST_F(OrderSearch, TheManagerMayGoFirst) {
    auto held = shop.hold(Route::prefix("GET", "/wp-json/wc/v3/orders"));
    {
        XQWOrderSearchManager manager;
        manager.search("rossi@example.com", woo());
        ASSERT_TRUE(held.waitUntilHeld());
    }
    held.release();
    // The search ends although its manager is gone, and its answer is handed to nobody.
    ASSERT_TRUE(xq::Queue::waitForIdle(10000));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(shop.requests().size(), 1u);
    // A manager made in its place starts empty and idle: nothing of the old answer reaches it.
    XQWOrderSearchManager next;
    QSignalSpy changes(&next, &XQWOrderSearchManager::objectWillChange);
    QCoreApplication::processEvents();
    EXPECT_TRUE(next.searchResults().empty());
    EXPECT_FALSE(next.isSearching());
    EXPECT_FALSE(next.lastError().has_value());
    EXPECT_EQ(changes.count(), 0);
}

} // namespace
