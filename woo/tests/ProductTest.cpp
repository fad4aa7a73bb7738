/*
 * Checks that a product is decoded strictly, encoded in a fixed key order and priced from its
 * text. In contrast to an order, where a bad optional key costs one field, a value of the wrong
 * type in a known key rejects the product, and one rejected product rejects the list that holds
 * it. Most tests use the helper that returns an optional; the nesting test calls the decoder
 * directly, because there the reason for the refusal matters as much as the refusal.
 */
#include "WooTestSupport.h"
#include "XQWooProduct.h"

#include <gtest/gtest.h>

namespace {

using wootest::decoded;
using wootest::encoded;

// The id, name and images are required and may not be null, though images may be empty. The other
// known keys may be missing or null, but a value that is present must have the right type: a price
// of 12.5 is refused because prices are text. Strictness reaches into the images, where an entry
// without an integer id fails the product.
TEST(Product, StrictDecoding) {
    struct Case {
        const char* json;
        bool decodes;
    };
    // Unknown keys are ignored whatever they hold, and names are case-sensitive: "Price": 7 passes
    // because it is not taken for price, which would refuse a number.
    const Case cases[] = {
        {R"({"id": 1, "name": "Mug", "images": []})", true},
        {R"({"id": 1, "name": "Mug", "images": [], "stock_quantity": null, "virtual": null, "price": null})",
         true},
        {R"({"id": 1, "name": "Mug", "images": [{"id": 2}], "sale_price": "5", "categories": [{"id": 3}],
             "attributes": [], "Price": 7})",
         true},
        {R"({"id": 1, "name": "Mug", "images": [{"id": 2, "src": null, "alt": ""}]})", true},
        {R"({"id": 1, "name": "Mug"})", false},
        {R"({"id": 1, "name": "Mug", "images": null})", false},
        {R"({"id": null, "name": "Mug", "images": []})", false},
        {R"({"id": "1", "name": "Mug", "images": []})", false},
        {R"({"id": 2.5, "name": "Mug", "images": []})", false},
        {R"({"id": 2.0, "name": "Mug", "images": []})", false},
        {R"({"id": 1, "name": null, "images": []})", false},
        {R"({"id": 1, "name": "Mug", "images": [{"src": "a.png"}]})", false},
        {R"({"id": 1, "name": "Mug", "images": [{"id": "2"}]})", false},
        {R"({"id": 1, "name": "Mug", "images": {"id": 2}})", false},
        {R"({"id": 1, "name": "Mug", "images": [], "virtual": 1})", false},
        {R"({"id": 1, "name": "Mug", "images": [], "manage_stock": "yes"})", false},
        {R"({"id": 1, "name": "Mug", "images": [], "stock_quantity": "4"})", false},
        {R"({"id": 1, "name": "Mug", "images": [], "stock_quantity": 4.5})", false},
        {R"({"id": 1, "name": "Mug", "images": [], "price": 12.5})", false},
        {R"({"id": 1, "name": "Mug", "images": [], "status": false})", false},
        {"[]", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decoded<XQWooProduct>(c.json).has_value(), c.decodes) << c.json;
}

TEST(Product, MinimalProductEncodesOnlyRequiredKeys) {
    const auto product =
        decoded<XQWooProduct>(R"({"id": 1, "name": "Mug", "images": [], "stock_quantity": null})");
    ASSERT_TRUE(product);
    EXPECT_FALSE(product->status || product->price || product->regular_price || product->permalink ||
                 product->description || product->short_description || product->virtual_ ||
                 product->manage_stock || product->stock_quantity);
    EXPECT_TRUE(product->images.empty());
    // A null stock quantity reads as absent, so it is not written back as null.
    EXPECT_EQ(encoded(*product), R"({"id":1,"name":"Mug","images":[]})");
}

// The input keys are shuffled to show that the encoder sets the order. The unknown key "type" is
// not kept, so decoding and encoding a shop's product drops whatever the type does not model.
TEST(Product, FullProductRoundTrips) {
    const auto product = decoded<XQWooProduct>(R"({
        "images": [{"id": 10, "src": "https://shop.example/a.png"}, {"id": 11}],
        "stock_quantity": 4, "manage_stock": true, "virtual": false,
        "short_description": "<p>Short</p>", "description": "<p>Long</p>",
        "permalink": "https://shop.example/p/mug", "regular_price": "12.00", "price": "9.90",
        "status": "publish", "name": "Mug", "id": 1, "type": "simple"})");
    ASSERT_TRUE(product);
    // A false flag is a present value and must still be written, unlike an absent one.
    EXPECT_EQ(product->virtual_, false);
    EXPECT_EQ(product->images.at(1).src, std::nullopt);
    const std::string text = encoded(*product);
    EXPECT_EQ(wootest::keysOf(text),
              "id,name,status,price,regular_price,permalink,description,short_description,"
              "virtual,manage_stock,stock_quantity,images");
    EXPECT_NE(text.find(R"("images":[{"id":10,"src":"https://shop.example/a.png"},{"id":11}])"),
              std::string::npos);
    const auto back = decoded<XQWooProduct>(text);
    ASSERT_TRUE(back);
    // Comparing the two encodings covers every written field at once, since a value lost or
    // altered on the second decode would change the text.
    EXPECT_EQ(encoded(*back), text);
}

// The whole text must be a finite number with a decimal point. Exponents are accepted, so "1e2" is
// 100, while spaces, a decimal comma, "inf" and "nan" all give 0.
TEST(Product, PriceValue) {
    struct Case {
        std::optional<std::string> price;
        double value;
    };
    const Case cases[] = {
        {"19.90", 19.9}, {"-5", -5},   {"1e2", 100},      {"", 0},    {" 19.90", 0},
        {"19.90 ", 0},   {"19,90", 0}, {std::nullopt, 0}, {"inf", 0}, {"nan", 0},
    };
    for (const auto& c : cases) {
        XQWooProduct product;
        product.price = c.price;
        // Set to a different amount in each case to prove that a missing or unreadable price gives
        // 0 and does not fall back to the regular price.
        product.regular_price = "30.00";
        EXPECT_EQ(product.priceValue(), c.value) << c.price.value_or("<absent>");
    }
}

TEST(Product, OneFailingProductFailsThePage) {
    EXPECT_TRUE(decoded<std::vector<XQWooProduct>>(R"([{"id": 1, "name": "A", "images": []}])"));
    EXPECT_FALSE(decoded<std::vector<XQWooProduct>>(
        R"([{"id": 1, "name": "A", "images": []}, {"id": 2, "name": "B", "images": [], "virtual": "no"}])"));
    EXPECT_FALSE(decoded<std::vector<XQWooProduct>>("null"));
    // An empty page is a valid answer with no products, whereas null in its place is a failure.
    const auto empty = decoded<std::vector<XQWooProduct>>("[]");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

// A products answer nested 100,000 deep (32 KB gzipped on the wire) is refused for its depth
// before the parser builds anything: the cut-off one would otherwise be reported as broken JSON
// only after every level had been built.
TEST(Product, AProductsAnswerNestedTooDeepIsRefusedBeforeParsing) {
    struct Case {
        const char* name;
        std::string body;
    };
    std::string deepObject;
    // Opens 100,000 objects and closes none, which makes 600,000 characters at six per level.
    for (int i = 0; i < 100000; ++i)
        deepObject += R"({"id":)";
    // The first body is well-formed JSON, so depth is the only ground for refusing it. The last
    // one puts the nesting under metadata, a key that product decoding would otherwise ignore, to
    // show that the limit applies to the whole text.
    const Case cases[] = {
        {"arrays", std::string(100000, '[') + std::string(100000, ']')},
        {"arrays cut off", std::string(100000, '[')},
        {"objects in a product", R"([{"id":1,"name":"A","images":[],"meta_data":)" + deepObject}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)xq::coding::decodeText<std::vector<XQWooProduct>>(c.body);
            // Reached only if decoding succeeds. An exception of another type is not caught here
            // and fails the test as well.
            ADD_FAILURE() << "decoded";
        } catch (const xq::coding::DecodeError& error) {
            // The message is checked because a syntax error could arrive as the same exception
            // type; only the text shows that depth was the cause.
            EXPECT_NE(std::string(error.what()).find("deeper than 512"), std::string::npos) << error.what();
        }
    }
}

} // namespace
