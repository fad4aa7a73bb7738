/*
 * Checks the texts a coupon shows for its amount and its discount type, without a store or a
 * network. Each case builds a coupon from an optional amount and type and compares the finished
 * text, covering missing, malformed and very large values. The fixture first applies the locale of
 * the environment, so the same expectations must hold under each locale the tests run in.
 */
#include "XQText.h"
#include "XQWooCoupon.h"

#include <clocale>
#include <gtest/gtest.h>

namespace {

XQWooCoupon coupon(std::optional<std::string> amount, std::optional<std::string> type) {
    XQWooCoupon c;
    c.id = 1;
    c.code = "C";
    c.amount = std::move(amount);
    c.discount_type = std::move(type);
    return c;
}

// The process locale as the environment sets it (the tests also run under it_IT.UTF-8, whose
// decimal comma must not change a parse or a text).
class CouponTexts : public ::testing::Test {
protected:
    // A program starts in the "C" locale; without this call the environment's decimal comma would
    // never take effect and could not disturb a parse.
    void SetUp() override { std::setlocale(LC_ALL, ""); }
};

} // namespace

TEST_F(CouponTexts, AmountText) {
    struct Case {
        std::optional<std::string> amount;
        std::optional<std::string> type;
        std::string text;
    };
    const std::string euro = " \u20AC";
    // Whole percentages show no decimals, other amounts two. The type is matched exactly, so
    // "Percent" and "percent " get the euro form.
    const Case cases[] = {
        {"10.00", "percent", "10%"},
        {"10", "percent", "10%"},
        {"12.5", "percent", "12,50%"},
        {"-3", "percent", "-3%"},
        {"0", "percent", "0%"},
        {std::nullopt, "percent", "0%"},
        {"abc", "percent", "0%"},
        {"", "percent", "0%"},
        {" 10", "percent", "0%"},
        {"10 ", "percent", "0%"},
        {"10,5", "percent", "0%"},
        {"1e2", "percent", "100%"},
        // Reads as 2^63, which no 64-bit integer holds: the two-decimal form.
        {"9223372036854775807", "percent", xq::fixedComma2(9223372036854775808.0) + "%"},
        {"1e300", "percent", xq::fixedComma2(1e300) + "%"},
        // Texts that are no plain amount, infinite ones included, read as 0.
        {"inf", "percent", "0%"},
        {"nan", "percent", "0%"},
        {"1e999", "percent", "0%"},
        {"0x10", "percent", "0%"},
        {"+4", "percent", "4%"},
        {"10.00", "fixed_cart", "10,00" + euro},
        {"10", "fixed_product", "10,00" + euro},
        {"12.5", std::nullopt, "12,50" + euro},
        {std::nullopt, std::nullopt, "0,00" + euro},
        {"abc", "fixed_cart", "0,00" + euro},
        {"10", "Percent", "10,00" + euro},
        {"10", "percent ", "10,00" + euro},
    };
    for (const Case& c : cases) {
        const XQWooCoupon k = coupon(c.amount, c.type);
        EXPECT_EQ(k.amountText(), c.text)
            << c.amount.value_or("<none>") << " / " << c.type.value_or("<none>");
    }
    // -2^63 is exact as a double and still fits a 64-bit integer, so it keeps the whole-number
    // form, unlike its positive counterpart above.
    EXPECT_EQ(coupon("-9223372036854775808", "percent").amountText(), "-9223372036854775808%");
}

TEST_F(CouponTexts, DiscountTypeText) {
    // A missing type reads as Fixed Cart, but an empty one stays empty. Each underscore becomes a
    // space, so "__x" keeps two in front, and the change of case reaches letters beyond ASCII.
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {"fixed_cart", "Fixed Cart"},
        {"percent", "Percent"},
        {"Percent", "Percent"},
        {"fixed_product", "Fixed Product"},
        {std::nullopt, "Fixed Cart"},
        {"FIXED_CART", "Fixed Cart"},
        {"sign_up_fee", "Sign Up Fee"},
        {"", ""},
        {"__x", "  X"},
        {"\u00e9t\u00c9", "\u00c9t\u00e9"},
    };
    for (const auto& [type, text] : cases)
        EXPECT_EQ(coupon("1", type).discountTypeText(), text) << type.value_or("<none>");
}
