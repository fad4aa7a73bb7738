/*
 * Tests one order line: its total as a number, the net after fees, and decoding from and encoding
 * to JSON. The total is held as optional text and interpreted when totalN or netTotal asks for it,
 * so a bad amount gives 0 instead of a decoding error. A member of the wrong JSON kind, in
 * contrast, fails the whole line.
 */
#include "WooTestSupport.h"
#include "XQWooLineItem.h"

#include <gtest/gtest.h>

namespace {

using wootest::decoded;
using wootest::encoded;

TEST(LineItem, TotalAndNet) {
    struct Case {
        std::optional<std::string> total;
        double totalN, netTotal;
    };
    // A zero total nets to 0 and not to -0.35, whereas -10 still bears the fixed part and gives
    // -9.95. For "1e2" the net is 96 - 0.35 = 95.65.
    const Case cases[] = {
        {"12.00", 12.0, 11.17}, {"12.50", 12.5, 11.65}, {std::nullopt, 0, 0},
        {"0.00", 0, 0},         {"-0", 0, 0},           {"12,50", 0, 0},
        {"12.50 ", 0, 0},       {" 12.50", 0, 0},       {"", 0, 0},
        {"-10", -10, -9.95},    {"1e2", 100, 95.65},    {"abc", 0, 0},
    };
    for (const auto& c : cases) {
        XQWooLineItem item;
        item.total = c.total;
        EXPECT_EQ(item.totalN(), c.totalN) << c.total.value_or("<absent>");
        EXPECT_EQ(item.netTotal(), c.netTotal) << c.total.value_or("<absent>");
    }
}

TEST(LineItem, StrictDecoding) {
    struct Case {
        const char* json;
        bool decodes;
    };
    // Id and name are required; the other members that are read may be absent or null. The total
    // must be a string here, although an order also takes a number. Unknown members such as price
    // are ignored, and one malformed metadata entry fails the line.
    const Case cases[] = {
        {R"({"id": 1, "name": "Mug"})", true},
        {R"({"id": 1, "name": "Mug", "product_id": null, "quantity": null, "total": null, "meta_data": null})",
         true},
        {R"({"id": 1, "name": "Mug", "price": 12.5, "sku": "M-1", "taxes": [], "subtotal": "10.00"})", true},
        {R"({"id": 1, "name": "Mug", "meta_data": [{"key": "colour", "value": ["red"]}]})", true},
        {R"({"name": "Mug"})", false},
        {R"({"id": 1})", false},
        {R"({"id": "1", "name": "Mug"})", false},
        {R"({"id": 1.0, "name": "Mug"})", false},
        {R"({"id": 1, "name": 7})", false},
        {R"({"id": 1, "name": "Mug", "quantity": "2"})", false},
        {R"({"id": 1, "name": "Mug", "quantity": 2.5})", false},
        {R"({"id": 1, "name": "Mug", "product_id": true})", false},
        {R"({"id": 1, "name": "Mug", "total": 12.5})", false},
        {R"({"id": 1, "name": "Mug", "meta_data": ["colour"]})", false},
        {R"({"id": 1, "name": "Mug", "meta_data": {"key": "colour"}})", false},
        {R"({"ID": 1, "name": "Mug"})", false},
        {R"([1, "Mug"])", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decoded<XQWooLineItem>(c.json).has_value(), c.decodes) << c.json;
}

TEST(LineItem, DecodesFieldsAndEncodesThemBackInOrder) {
    const auto item = decoded<XQWooLineItem>(
        R"({"total": "24.00", "meta_data": [{"id": 9, "key": "size", "value": "L"}], "quantity": 2,
            "product_id": 77, "name": "T-shirt", "id": 5, "price": 12})");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->id, 5);
    EXPECT_EQ(item->name, "T-shirt");
    EXPECT_EQ(item->product_id, 77);
    EXPECT_EQ(item->quantity, 2);
    EXPECT_EQ(item->total, "24.00");
    ASSERT_TRUE(item->meta_data);
    // The input members are deliberately out of order, so the text expected below shows the
    // record's order.
    EXPECT_EQ(item->meta_data->at(0).value, "L");
    EXPECT_EQ(
        encoded(*item),
        R"({"id":5,"name":"T-shirt","product_id":77,"quantity":2,"total":"24.00","meta_data":[{"id":9,"key":"size","value":"L"}]})");

    const auto bare = decoded<XQWooLineItem>(R"({"id": 1, "name": "Mug", "quantity": null})");
    ASSERT_TRUE(bare);
    // A null quantity decodes as absent and is then left out on encoding.
    EXPECT_FALSE(bare->quantity);
    EXPECT_EQ(encoded(*bare), R"({"id":1,"name":"Mug"})");
}

} // namespace
