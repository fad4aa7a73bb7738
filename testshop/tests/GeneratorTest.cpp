/*
 * Checks the generated shop data without starting the server. One test compares the JSON text of
 * shops made from equal and different seeds; the other walks through the products and then the
 * orders of one larger shop, collecting ids, states and counts on the way. The totals are judged
 * after the walk, because features such as refunds or coupon lines need to turn up somewhere but
 * not in every order.
 */
#include "TestShop.h"

#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace xq::testshop;

namespace {

// Compares the dumped text, so a difference in order or number format counts as well. Seed 7 is
// used twice and must agree; seed 8 must differ.
TEST(GeneratorTest, SameSeedGivesTheSameBytes) {
    TestShop a, b, c;
    a.generate(30, 400, 7);
    b.generate(30, 400, 7);
    c.generate(30, 400, 8);
    EXPECT_EQ(a.products().dump(), b.products().dump());
    EXPECT_EQ(a.orders().dump(), b.orders().dump());
    EXPECT_EQ(a.coupons().dump(), b.coupons().dump());
    EXPECT_NE(a.orders().dump(), c.orders().dump());
    EXPECT_EQ(TestShop::credentialsForSeed(7), TestShop::credentialsForSeed(7));
    EXPECT_NE(TestShop::credentialsForSeed(7), TestShop::credentialsForSeed(8));
    const auto [ck, cs] = TestShop::credentialsForSeed(7);
    // 43 characters are the prefix "ck_" and 40 hex digits; the search below starts at index 3 to
    // pass over the prefix.
    EXPECT_EQ(ck.size(), 43u);
    EXPECT_EQ(ck.rfind("ck_", 0), 0u);
    EXPECT_EQ(cs.rfind("cs_", 0), 0u);
    EXPECT_EQ(ck.find_first_not_of("0123456789abcdef", 3), std::string::npos);
}

TEST(GeneratorTest, RecordsLookLikeARealShops) {
    TestShop shop;
    shop.generate(40, 1500, 3);
    const Json products = shop.products();
    const Json orders = shop.orders();
    ASSERT_EQ(products.size(), 40u);
    ASSERT_EQ(orders.size(), 1500u);
    EXPECT_GE(shop.coupons().size(), 3u);

    std::set<int64_t> productIds;
    for (const auto& p : products) {
        productIds.insert(p["id"].get<int64_t>());
        EXPECT_TRUE(p["price"].is_string());
        EXPECT_TRUE(p["images"].is_array());
        for (const auto& img : p["images"])
            for (const char* key : {"id", "src", "name", "alt"})
                EXPECT_TRUE(img.contains(key)) << key;
    }

    std::map<int64_t, int> ordersPerProduct;
    std::set<std::string> statuses, metaKinds;
    int refunds = 0, serials = 0, couponLines = 0;
    // Sorts after the generated dates as text, so the first order passes the comparison.
    std::string previousDate = "9999";
    for (const auto& o : orders) {
        // Listed newest first.
        EXPECT_LE(o["date_created"].get<std::string>(), previousDate);
        previousDate = o["date_created"].get<std::string>();
        EXPECT_EQ(o["date_created"].get<std::string>().size(), 19u);
        EXPECT_TRUE(o["total"].is_string());
        EXPECT_TRUE(o["billing"]["email"].is_string());
        EXPECT_TRUE(o["shipping"].is_object());
        statuses.insert(o["status"].get<std::string>());
        for (const auto& line : o["line_items"]) {
            EXPECT_TRUE(line["price"].is_number());
            // A line must point to a product of this same shop, otherwise a lookup by product id
            // would find nothing.
            EXPECT_TRUE(productIds.count(line["product_id"].get<int64_t>()));
            ++ordersPerProduct[line["product_id"].get<int64_t>()];
        }
        for (const auto& m : o["meta_data"])
            metaKinds.insert(m["value"].type_name());
        for (const auto& r : o["refunds"]) {
            ++refunds;
            EXPECT_EQ(r["total"].get<std::string>()[0], '-');
        }
        couponLines += static_cast<int>(o["coupon_lines"].size());
        if (o.contains("xq_serial_numbers")) {
            ++serials;
            for (const auto& s : o["xq_serial_numbers"]) {
                EXPECT_TRUE(s["activation_limit"].is_string());
                EXPECT_TRUE(s["extra"].is_object());
            }
        }
    }
    // Equality works both ways: a missing state fails the test, and so does an unexpected one.
    EXPECT_EQ(statuses, (std::set<std::string>{"cancelled", "completed", "processing", "refunded"}));
    EXPECT_EQ(metaKinds, (std::set<std::string>{"array", "boolean", "null", "number", "object", "string"}));
    EXPECT_GT(refunds, 0);
    EXPECT_GT(serials, 0);
    EXPECT_GT(couponLines, 0);

    // Skewed: the first product made (the oldest, listed last) sells most, clearly ahead.
    const int64_t oldest = products.back()["id"];
    int best = 0, runnerUp = 0;
    // Finds the highest count among the other products. If that is 100, the oldest product needs
    // at least 201 order lines.
    for (const auto& [id, n] : ordersPerProduct) {
        if (id == oldest)
            continue;
        runnerUp = std::max(runnerUp, n);
    }
    best = ordersPerProduct[oldest];
    EXPECT_GT(best, 2 * runnerUp);
}

} // namespace
