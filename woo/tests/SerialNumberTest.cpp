/*
 * Checks that a serial number is decoded strictly and encoded with its keys in a fixed order. Only
 * the id is required; another known key may be absent or null, but a value of the wrong type
 * rejects the whole serial number. Inside an order, such a rejection costs the order its entire
 * serial list.
 */
#include "WooTestSupport.h"
#include "XQWooSerialNumber.h"

#include <gtest/gtest.h>

namespace {

using wootest::decoded;
using wootest::encoded;

// The activation limit and count are text, so "" and "0" pass while the numbers 5 and 0 fail. The
// expiry date is kept as given and not checked as a date. The extra values must be strings: null
// is fine for extra itself but not for an entry inside it.
TEST(SerialNumber, StrictDecoding) {
    struct Case {
        const char* json;
        bool decodes;
    };
    const Case cases[] = {
        {R"({"id": 1})", true},
        {R"({"id": 1, "product_id": null, "order_item_id": null, "extra": null, "status": null})", true},
        {R"({"id": 1, "activation_limit": "", "activation_count": "0"})", true},
        {R"({"id": 1, "expire_date": "not a date"})", true},
        {R"({"id": 1, "extra": {}})", true},
        {R"({"id": 1, "extra": {"os": "mac", "seats": "3"}, "unknown": [1]})", true},
        {R"({})", false},
        {R"({"id": "1"})", false},
        {R"({"id": null})", false},
        {R"({"id": 1, "activation_limit": 5})", false},
        {R"({"id": 1, "activation_count": 0})", false},
        {R"({"id": 1, "product_id": "77"})", false},
        {R"({"id": 1, "order_item_id": 2.0})", false},
        {R"({"id": 1, "serial_key": 1234})", false},
        {R"({"id": 1, "extra": {"seats": 3}})", false},
        {R"({"id": 1, "extra": {"a": null}})", false},
        {R"({"id": 1, "extra": ["a"]})", false},
        {R"({"id": 1, "extra": "a=b"})", false},
        {R"("KEY-1")", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decoded<XQWooSerialNumber>(c.json).has_value(), c.decodes) << c.json;
}

TEST(SerialNumber, FieldsAndEncoding) {
    // Absent fields are left out of the output instead of being written as null.
    const auto bare = decoded<XQWooSerialNumber>(R"({"id": 3})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(encoded(*bare), R"({"id":3})");

    const auto full = decoded<XQWooSerialNumber>(
        R"({"extra": {"seats": "3", "os": "mac"}, "status": "active", "activation_count": "1",
            "activation_limit": "5", "expire_date": "2025-12-31", "serial_key": "ABCD-1234",
            "order_item_id": 12, "product_id": 77, "id": 4})");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->product_id, 77);
    EXPECT_EQ(full->order_item_id, 12);
    EXPECT_EQ(full->serial_key, "ABCD-1234");
    EXPECT_EQ(full->expire_date, "2025-12-31");
    EXPECT_EQ(full->activation_limit, "5");
    EXPECT_EQ(full->activation_count, "1");
    EXPECT_EQ(full->status, "active");
    ASSERT_TRUE(full->extra);
    EXPECT_EQ(full->extra->at("os"), "mac");
    EXPECT_EQ(
        wootest::keysOf(encoded(*full)),
        "id,product_id,order_item_id,serial_key,expire_date,activation_limit,activation_count,status,extra");

    // An empty extra object stays distinct from an absent one: it decodes to a present, empty map
    // and is written back as {}.
    const auto emptyExtra = decoded<XQWooSerialNumber>(R"({"id": 5, "extra": {}})");
    ASSERT_TRUE(emptyExtra && emptyExtra->extra);
    EXPECT_TRUE(emptyExtra->extra->empty());
    EXPECT_EQ(encoded(*emptyExtra), R"({"id":5,"extra":{}})");
}

} // namespace
