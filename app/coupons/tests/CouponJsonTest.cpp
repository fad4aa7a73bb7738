/*
 * Pins how a coupon passes between JSON and XQWooCoupon, with no shop or window involved. Text is
 * parsed and decoded by fromJson or decodeCouponList, then written again by toJson or updateJson,
 * and the result is compared with the input. The rule running through the tests is that an
 * optional field without a value differs from one holding false, 0 or an empty list: toJson leaves
 * out the first and writes the others. A record that does not fit ends in an
 * XQWooCouponDecodeError, never in a half-filled coupon.
 */
#include "XQWooCoupon.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

// Shared by three tests, so a changed value here changes their expectations too. It holds one null
// (date_expires), one empty list (excluded_product_ids) and three members the coupon does not know
// (meta_data, used_by, _links).
const char* const kFull = R"({
  "id": 719, "code": "summer10", "amount": "10.00", "discount_type": "percent",
  "description": "Summer sale", "date_created": "2024-06-01T10:00:00", "date_expires": null,
  "usage_limit": 100, "usage_limit_per_user": 1, "usage_count": 7, "individual_use": true,
  "product_ids": [12, 13], "excluded_product_ids": [], "free_shipping": false,
  "product_categories": [3], "excluded_product_categories": [4, 5], "exclude_sale_items": true,
  "minimum_amount": "20.00", "maximum_amount": "0.00", "email_restrictions": ["a@b.example"],
  "meta_data": [{"id": 1}], "used_by": ["x"], "_links": {}
})";

} // namespace

TEST(CouponJson, DecodesEveryFieldAndDropsUnknownKeys) {
    const XQWooCoupon c = XQWooCoupon::fromJson(json::parse(kFull));
    EXPECT_EQ(c.id, 719);
    EXPECT_EQ(c.code, "summer10");
    EXPECT_EQ(c.amount, "10.00");
    EXPECT_EQ(c.discount_type, "percent");
    EXPECT_EQ(c.description, "Summer sale");
    EXPECT_EQ(c.date_created, "2024-06-01T10:00:00");
    EXPECT_FALSE(c.date_expires);
    EXPECT_EQ(c.usage_limit, 100);
    EXPECT_EQ(c.usage_limit_per_user, 1);
    EXPECT_EQ(c.usage_count, 7);
    EXPECT_EQ(c.individual_use, true);
    EXPECT_EQ(c.product_ids, (std::vector<int64_t>{12, 13}));
    // Asserted, not expected, because the next line dereferences the optional. An empty list in
    // the JSON is a value, unlike the null date above, which decodes to nothing.
    ASSERT_TRUE(c.excluded_product_ids);
    EXPECT_TRUE(c.excluded_product_ids->empty());
    EXPECT_EQ(c.free_shipping, false);
    EXPECT_EQ(c.product_categories, (std::vector<int64_t>{3}));
    EXPECT_EQ(c.excluded_product_categories, (std::vector<int64_t>{4, 5}));
    EXPECT_EQ(c.exclude_sale_items, true);
    EXPECT_EQ(c.minimum_amount, "20.00");
    EXPECT_EQ(c.maximum_amount, "0.00");
    EXPECT_EQ(c.email_restrictions, (std::vector<std::string>{"a@b.example"}));

    // Unknown members are not written back; the null date stays out; the empty list stays empty.
    const nlohmann::ordered_json encoded = c.toJson();
    // The expectation is the input less what must not come back, so a member lost or altered on
    // the way shows up without being listed here.
    json expected = json::parse(kFull);
    expected.erase("meta_data");
    expected.erase("used_by");
    expected.erase("_links");
    expected.erase("date_expires");
    // Plain json sorts its keys, so this comparison cannot see the order of members; that is why
    // the keys are walked separately below.
    EXPECT_EQ(json(encoded), expected);
    // Members come in field order.
    std::vector<std::string> keys;
    // ordered_json keeps the order of insertion, so the walk gives the members as toJson wrote
    // them.
    for (auto it = encoded.begin(); it != encoded.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys.front(), "id");
    EXPECT_EQ(keys[1], "code");
    EXPECT_EQ(keys.back(), "email_restrictions");
}

TEST(CouponJson, OnlyIdAndCodeRoundTripToExactlyThoseTwoMembers) {
    const XQWooCoupon c = XQWooCoupon::fromJson(json::parse(R"({"id": 1, "code": "x"})"));
    // Each operand asks whether the optional holds a value, not what the value is: an
    // individual_use decoded as false instead of nothing would make this fail.
    EXPECT_FALSE(c.amount || c.discount_type || c.description || c.date_created || c.date_expires ||
                 c.usage_limit || c.usage_limit_per_user || c.usage_count || c.individual_use ||
                 c.product_ids || c.excluded_product_ids || c.free_shipping || c.product_categories ||
                 c.excluded_product_categories || c.exclude_sale_items || c.minimum_amount ||
                 c.maximum_amount || c.email_restrictions);
    // Comparing the dumped text, not the object, also fixes the order of the two members.
    EXPECT_EQ(c.toJson().dump(), R"({"id":1,"code":"x"})");
}

// For an optional member, null and absent mean the same. For id and code null is an error, as the
// table in the next test shows.
TEST(CouponJson, NullMembersDecodeToNothingAndAreLeftOut) {
    const XQWooCoupon c = XQWooCoupon::fromJson(json::parse(
        R"({"id": 2, "code": "y", "amount": null, "usage_limit": null, "product_ids": null,
            "individual_use": null, "email_restrictions": null})"));
    EXPECT_EQ(c.toJson().dump(), R"({"id":2,"code":"y"})");
}

// Missing is for an id or code that is absent or null; WrongFormat is for a value of another type,
// in a list's elements as well, and for a record that is no object.
TEST(CouponJson, MisfitsFailTheWholeRecord) {
    struct Case {
        const char* json;
        XQWooCouponDecodeError::Kind kind;
    };
    using K = XQWooCouponDecodeError::Kind;
    // Numbers are not converted. 1.0 is refused as an id although it is whole, because the parser
    // holds it as a floating-point number, and 9223372036854775808 is one more than int64_t can
    // hold. An amount must be a string, so a bare 10 fails.
    const Case cases[] = {
        {R"({"code": "x"})", K::Missing},
        {R"({"id": null, "code": "x"})", K::Missing},
        {R"({"id": 1})", K::Missing},
        {R"({"id": 1, "code": null})", K::Missing},
        {R"({"id": "1", "code": "x"})", K::WrongFormat},
        {R"({"id": 1.5, "code": "x"})", K::WrongFormat},
        {R"({"id": 1.0, "code": "x"})", K::WrongFormat},
        {R"({"id": true, "code": "x"})", K::WrongFormat},
        {R"({"id": 9223372036854775808, "code": "x"})", K::WrongFormat},
        {R"({"id": 1, "code": 5})", K::WrongFormat},
        {R"({"id": 1, "code": "x", "amount": 10})", K::WrongFormat},
        {R"({"id": 1, "code": "x", "amount": 2.5})", K::WrongFormat},
        {R"({"id": 1, "code": "x", "usage_limit": "5"})", K::WrongFormat},
        {R"({"id": 1, "code": "x", "usage_limit": 2.5})", K::WrongFormat},
        {R"({"id": 1, "code": "x", "usage_count": true})", K::WrongFormat},
        {R"({"id": 1, "code": "x", "individual_use": 1})", K::WrongFormat},
        {R"({"id": 1, "code": "x", "free_shipping": "yes"})", K::WrongFormat},
        {R"({"id": 1, "code": "x", "product_ids": [1, null]})", K::WrongFormat},
        {R"({"id": 1, "code": "x", "product_ids": ["1"]})", K::WrongFormat},
        {R"({"id": 1, "code": "x", "product_ids": 1})", K::WrongFormat},
        {R"({"id": 1, "code": "x", "email_restrictions": [1]})", K::WrongFormat},
        {R"({"id": 1, "code": "x", "email_restrictions": "a@b"})", K::WrongFormat},
        {R"([{"id": 1, "code": "x"}])", K::WrongFormat},
        {R"("coupon")", K::WrongFormat},
    };
    for (const Case& c : cases) {
        try {
            XQWooCoupon::fromJson(json::parse(c.json));
            // Without this line a record that decodes by mistake would pass unnoticed. It does not
            // end the test, so the remaining cases still run.
            ADD_FAILURE() << "decoded: " << c.json;
        } catch (const XQWooCouponDecodeError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.json << " -> " << error.what();
        }
    }
}

TEST(CouponJson, OneBadCouponFailsTheList) {
    EXPECT_EQ(decodeCouponList(std::string_view(R"([{"id":1,"code":"a"},{"id":2,"code":"b"}])")).size(), 2u);
    EXPECT_TRUE(decodeCouponList(std::string_view("[]")).empty());
    // Besides bad elements, the list takes in a lone object, cut-off text, empty text and null.
    // The catch below names only the coupon's own error, so a parse error of the JSON library must
    // arrive as that type too.
    for (const char* text : {R"([{"id":1,"code":"a"},{"id":2}])", R"([{"id":1,"code":"a","amount":5}])",
                             R"({"id":1,"code":"a"})", "[{", "", "null"}) {
        try {
            decodeCouponList(std::string_view(text));
            ADD_FAILURE() << "decoded: " << text;
        } catch (const XQWooCouponDecodeError& error) {
            EXPECT_FALSE(error.userText().empty());
        }
    }
    // The diagnostic names the element and the member.
    try {
        // The loop above already requires this text to throw. The index counts from 0, so the
        // second coupon, the one without a code, is "index 1".
        decodeCouponList(std::string_view(R"([{"id":1,"code":"a"},{"id":2}])"));
    } catch (const XQWooCouponDecodeError& error) {
        EXPECT_NE(std::string(error.what()).find("index 1"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("code"), std::string::npos) << error.what();
        // The words for the user stay general, while what() carries the position and the member
        // for diagnosis.
        EXPECT_EQ(error.userText(), "The data couldn\u2019t be read because it is missing.");
    }
}

// An id never set goes out as 0. False and the empty lists were assigned, so they are written;
// usage_limit and the dates were not, so they are absent until set further down.
TEST(CouponJson, ANewRecordLeavesDatesAndUsageOut) {
    XQWooCoupon c;
    c.code = "NEW";
    c.amount = "5";
    c.discount_type = "fixed_cart";
    c.individual_use = false;
    c.product_ids = std::vector<int64_t>{};
    c.free_shipping = true;
    c.exclude_sale_items = false;
    c.email_restrictions = std::vector<std::string>{};
    EXPECT_EQ(c.toJson().dump(),
              R"({"id":0,"code":"NEW","amount":"5","discount_type":"fixed_cart","individual_use":false,)"
              R"("product_ids":[],"free_shipping":true,"exclude_sale_items":false,"email_restrictions":[]})");
    c.usage_limit = 3;
    c.date_expires = "2025-01-01T00:00:00";
    // toJson gives ordered_json; the conversion to plain json is what fromJson is handed here.
    const XQWooCoupon back = XQWooCoupon::fromJson(json(c.toJson()));
    EXPECT_EQ(back.usage_limit, 3);
    EXPECT_EQ(back.date_expires, "2025-01-01T00:00:00");
    EXPECT_FALSE(back.usage_count);
}

TEST(CouponJson, EncodeDecodeKeepsEveryValue) {
    const XQWooCoupon a = XQWooCoupon::fromJson(json::parse(kFull));
    const XQWooCoupon b = XQWooCoupon::fromJson(json(a.toJson()));
    // Both sides are compared as JSON, which covers the written members at once.
    EXPECT_EQ(json(a.toJson()), json(b.toJson()));
    // The plain json hooks give the same object.
    EXPECT_EQ(json(a), json(a.toJson()));
    // The way back: get goes through the library's conversion hook and must decode as fromJson
    // does.
    EXPECT_EQ(json(a).get<XQWooCoupon>().toJson(), a.toJson());
}

// toJson and updateJson differ on purpose. An update that merely left out an emptied field would
// not tell the shop to clear it, while a cached coupon must keep "no value" as absence.
TEST(CouponJson, AnUpdateClearsTheEmptiedFieldsAndTheCacheNeverDoes) {
    // Fields without a value go out with the value that clears them on the shop.
    const XQWooCoupon bare = XQWooCoupon::fromJson(json::parse(R"({"id": 12, "code": "c"})"));
    // Five fields have a clearing value: an empty string for the date and the two spend limits, 0
    // for the two usage limits. Others without a value, such as amount or description, stay out.
    EXPECT_EQ(json(bare.updateJson()), json::parse(R"({"id": 12, "code": "c", "date_expires": "",
        "usage_limit": 0, "usage_limit_per_user": 0, "minimum_amount": "", "maximum_amount": ""})"));
    EXPECT_EQ(bare.toJson().dump(), R"({"id":12,"code":"c"})");

    // Fields with a value go out unchanged; the other fields are left out as before.
    const XQWooCoupon full = XQWooCoupon::fromJson(json::parse(kFull));
    // kFull lacks a value only for date_expires among those five, so that is the single addition:
    // usage_limit stays 100 and maximum_amount stays "0.00".
    json expected = json(full.toJson());
    expected["date_expires"] = "";
    EXPECT_EQ(json(full.updateJson()), expected);
    // Searching the dumped text finds a null at any depth, in a list as well as in a member.
    EXPECT_EQ(full.updateJson().dump().find("null"), std::string::npos);
    EXPECT_EQ(full.toJson().dump().find("date_expires"), std::string::npos);
}
