#pragma once

// A local test shop per test, with helpers to fill it, to script its answers and to read what
// the client sent. Also waits for the client's background work and the main-thread hand-offs.

#include "TestShop.h"
#include "XQQueue.h"
#include "XQWoo.h"

#include <QCoreApplication>
#include <QEvent>
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace woostoretest {

using xq::testshop::Fault;
using xq::testshop::HoldHandle;
using xq::testshop::Json;
using xq::testshop::RecordedRequest;
using xq::testshop::Route;

// Index of the first header of that name (case-insensitive), or -1.
inline int headerIndex(const RecordedRequest& request, std::string_view name) {
    auto same = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) !=
                std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    };
    for (size_t i = 0; i < request.headers.size(); ++i)
        if (same(request.headers[i].first, name))
            return int(i);
    return -1;
}

class ShopFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(shop.start());
        shop.setCredentials(consumerKey, consumerSecret);
        shop.setWordPressUser("editor", "abcd efgh ijkl mnop");
        shop.setFixedNow("2026-12-01T10:00:00");
    }

    void TearDown() override {
        shop.releaseAll();
        drain();
    }

    XQWoo woo() const {
        return XQWoo("shop-1", "Test shop", shop.baseUrl(), consumerKey, consumerSecret, std::nullopt,
                     std::nullopt);
    }

    void addProduct(int64_t id, const std::string& name) {
        shop.addProduct(Json{{"id", id}, {"name", name}, {"price", "1.00"}, {"images", Json::array()}});
    }

    // An order with one line per (product id, quantity); no "billing" e-mail for nothing.
    static Json order(int64_t id, std::optional<std::string> email,
                      std::vector<std::pair<int64_t, int64_t>> lines, std::string status = "completed") {
        Json order{{"id", id}, {"status", status}, {"total", "10.00"}};
        Json billing = Json{{"first_name", "A"}};
        if (email)
            billing["email"] = *email;
        order["billing"] = billing;
        Json items = Json::array();
        int64_t lineId = id * 100;
        for (const auto& [productId, quantity] : lines)
            items.push_back(
                Json{{"id", ++lineId}, {"name", "Line"}, {"product_id", productId}, {"quantity", quantity}});
        order["line_items"] = items;
        return order;
    }

    void addOrder(const Json& order) { shop.addOrder(order); }

    // The id of the media item the shop stored last.
    int64_t lastMediaId() const {
        auto media = shop.media();
        int64_t last = 0;
        for (const auto& item : media)
            last = std::max(last, item["id"].get<int64_t>());
        return last;
    }

    std::vector<RecordedRequest> requests() const { return shop.requests(); }
    void clearLog() { shop.clearRequests(); }
    void clearFaults() { shop.clearFaults(); }

    // The answer to page `page` of the next product download. Faults match the path only, so
    // the pages before it are let through by one-shot faults that pass the real answer on.
    void failProductsPage(int page, const Fault& fault) {
        auto route = Route::prefix("GET", "/wp-json/wc/v3/products");
        for (int before = 1; before < page; ++before)
            shop.addFault(route, Fault::stallAfterHead(std::chrono::milliseconds(0)), false);
        shop.addFault(route, fault, false);
    }

    // Persistent answers for a route (product writes: any method, so set it while nothing reads).
    void failProductWrites(const Fault& fault) {
        shop.addFault(Route::regex("", "/wp-json/wc/v3/products(/[0-9]+)?"), fault, true);
    }
    void failMedia(const Fault& fault) {
        shop.addFault(Route::prefix("POST", "/wp-json/wp/v2/media"), fault, true);
    }
    void failOrders(const Fault& fault) {
        shop.addFault(Route::prefix("GET", "/wp-json/wc/v3/orders"), fault, true);
    }

    // Holds the next orders request; with an answer, that request gets it when released.
    HoldHandle holdOrders(std::optional<Fault> answer = std::nullopt) {
        auto route = Route::prefix("GET", "/wp-json/wc/v3/orders");
        if (answer)
            shop.addFault(route, *answer, false);
        return shop.hold(route);
    }
    void waitUntilHeld(const HoldHandle& held) { ASSERT_TRUE(held.waitUntilHeld()); }
    void release(HoldHandle& held) { held.release(); }

    // Waits until the background work is done and the main thread has run what it was handed,
    // including the announcements those closures queued in turn.
    static void drain() {
        for (int round = 0; round < 4; ++round) {
            xq::Queue::waitForIdle();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }

    const std::string consumerKey = "ck_0123456789abcdef0123456789abcdef01234567";
    const std::string consumerSecret = "cs_0123456789abcdef0123456789abcdef01234567";
    xq::testshop::TestShop shop;
};

} // namespace woostoretest
