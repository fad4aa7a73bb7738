/*
 * Checks how an XQWoo record is built, written as JSON and read back. The encoded helper turns a
 * record into text, and decoded gives an optional that is empty when the text does not fit the
 * record, so the tests assert it before they look inside. The second pair of texts, wpUser, is
 * optional throughout: it is there whole or not at all. The tests share no state and can run in
 * any order.
 */
#include "WooTestSupport.h"
#include "XQWoo.h"

#include <gtest/gtest.h>

namespace {

using wootest::decoded;
using wootest::encoded;

// Presence decides, not content: two empty texts still make a pair, while one text without the
// other is dropped and leaves wpUser empty.
TEST(ShopRecord, WordPressPairNeedsBothTexts) {
    struct Case {
        std::optional<std::string> key, hidden;
        bool hasPair;
    };
    const Case cases[] = {
        {"", "", true},
        {"wp", "secret", true},
        {"wp", std::nullopt, false},
        {std::nullopt, "secret", false},
        {std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        const XQWoo woo("id-1", "Shop", "https://shop.example/", "ck", "cs", c.key, c.hidden);
        // An assertion that stops the test, since wpUser is dereferenced further down when a pair
        // is expected.
        ASSERT_EQ(woo.wpUser.has_value(), c.hasPair);
        const std::string text = encoded(woo);
        // Without a pair the key must be missing from the text altogether; writing it as null
        // would fail here.
        EXPECT_EQ(text.find("\"wpUser\"") != std::string::npos, c.hasPair) << text;
        if (c.hasPair) {
            EXPECT_EQ(woo.wpUser->user, *c.key);
            EXPECT_EQ(woo.wpUser->hidden, *c.hidden);
        }
    }
}

// Nothing is trimmed or normalised on the way in; the address, for one, keeps its closing slash.
TEST(ShopRecord, InitialiserKeepsTheTextsAsGiven) {
    const XQWoo woo("id-7", "My Shop", "https://shop.example/", "ck_1", "cs_1", std::nullopt, std::nullopt);
    EXPECT_EQ(woo.id, "id-7");
    EXPECT_EQ(woo.title, "My Shop");
    EXPECT_EQ(woo.serverUrl, "https://shop.example/");
    EXPECT_EQ(woo.user.user, "ck_1");
    EXPECT_EQ(woo.user.hidden, "cs_1");
}

TEST(ShopRecord, EncodesInFieldOrderAndDecodesBack) {
    const XQWoo withoutPair("id-7", "My Shop", "https://shop.example/", "ck_1", "cs_1", std::nullopt,
                            std::nullopt);
    // Comparing the whole text fixes the order of the keys as well as their values, so moving a
    // field in the encoder fails here.
    EXPECT_EQ(
        encoded(withoutPair),
        R"({"id":"id-7","title":"My Shop","serverUrl":"https://shop.example/","user":{"user":"ck_1","hidden":"cs_1"}})");
    const auto back = decoded<XQWoo>(encoded(withoutPair));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id, "id-7");
    EXPECT_EQ(back->title, "My Shop");
    EXPECT_EQ(back->serverUrl, "https://shop.example/");
    EXPECT_EQ(back->user.field(), "ck_1:cs_1");
    EXPECT_FALSE(back->wpUser);

    // This record takes the optional pair through the round trip, with a blank inside one text and
    // an address that has a port and no closing slash.
    const XQWoo withPair("id-8", "Other", "http://127.0.0.1:8080", "ck", "cs", "admin", "app pass");
    const auto again = decoded<XQWoo>(encoded(withPair));
    ASSERT_TRUE(again);
    ASSERT_TRUE(again->wpUser);
    EXPECT_EQ(again->wpUser->field(), "admin:app pass");
    // Encoding once more compares all the written fields in one go, including those not checked
    // one by one above.
    EXPECT_EQ(encoded(*again), encoded(withPair));
}

// A missing or null wpUser means no pair, and an unknown key such as x is passed over. A wpUser
// that is present but incomplete or of the wrong type refuses the whole record instead of being
// dropped. A number for the id is not turned into text.
TEST(ShopRecord, Decoding) {
    struct Case {
        const char* json;
        bool decodes;
        bool hasPair;
    };
    const Case cases[] = {
        {R"({"id":"a","title":"t","serverUrl":"u","user":{"user":"k","hidden":"s"}})", true, false},
        {R"({"id":"a","title":"t","serverUrl":"u","user":{"user":"k","hidden":"s"},"wpUser":null})", true,
         false},
        {R"({"id":"a","title":"t","serverUrl":"u","user":{"user":"k","hidden":"s"},"wpUser":{"user":"w","hidden":""},"x":1})",
         true, true},
        {R"({"id":"a","title":"t","user":{"user":"k","hidden":"s"}})", false, false},
        {R"({"id":"a","title":"t","serverUrl":"u","user":{"user":"k"}})", false, false},
        {R"({"id":"a","title":"t","serverUrl":"u","user":null})", false, false},
        {R"({"id":"a","title":"t","serverUrl":"u","user":{"user":"k","hidden":"s"},"wpUser":{"user":"w"}})",
         false, false},
        {R"({"id":"a","title":"t","serverUrl":"u","user":{"user":"k","hidden":"s"},"wpUser":"w:p"})", false,
         false},
        {R"({"id":7,"title":"t","serverUrl":"u","user":{"user":"k","hidden":"s"}})", false, false},
        {R"(["a"])", false, false},
    };
    for (const auto& c : cases) {
        const auto woo = decoded<XQWoo>(c.json);
        ASSERT_EQ(woo.has_value(), c.decodes) << c.json;
        if (woo) {
            EXPECT_EQ(woo->wpUser.has_value(), c.hasPair) << c.json;
        }
    }
}

TEST(ShopRecord, PairDerivedValues) {
    // The parentheses around the braced value are needed: the preprocessor would otherwise split
    // the macro's arguments at the comma inside the braces.
    EXPECT_EQ((XQWoo::User{"ck", ""}).field(), "ck:");
    EXPECT_EQ((XQWoo::User{"", ""}).field(), ":");
    const auto header = XQWoo::User{"ck", "cs"}.value();
    ASSERT_TRUE(header);
    // The Base64 form of ck:cs, the text that field() gives for this pair.
    EXPECT_EQ(header->value, "Basic Y2s6Y3M=");
    // An empty user gives no header, although field() still returns a text for such a pair.
    EXPECT_FALSE((XQWoo::User{"", "cs"}).value());
}

// Two calls are compared because only the id may differ between placeholders; the title is fixed
// and the address and pair are empty.
TEST(ShopRecord, PlaceholderHasAFreshIdEachTime) {
    const XQWoo a = XQWoo::placeholder();
    const XQWoo b = XQWoo::placeholder();
    EXPECT_NE(a.id, b.id);
    EXPECT_FALSE(a.id.empty());
    EXPECT_EQ(a.title, "XQWoo");
    EXPECT_EQ(a.serverUrl, "");
    EXPECT_EQ(a.user.field(), ":");
    EXPECT_FALSE(a.wpUser);
}

TEST(ShopRecord, ListOfShopsDecodes) {
    const auto shops = decoded<std::vector<XQWoo>>(
        R"([{"id":"a","title":"A","serverUrl":"u/","user":{"user":"k","hidden":"s"}},
            {"id":"b","title":"B","serverUrl":"v","user":{"user":"k","hidden":"s"},"wpUser":{"user":"w","hidden":"p"}}])");
    ASSERT_TRUE(shops);
    // Stops before at() could throw on a list that is too short.
    ASSERT_EQ(shops->size(), 2u);
    EXPECT_EQ(shops->at(0).serverUrl, "u/");
    EXPECT_TRUE(shops->at(1).wpUser);
}

} // namespace
