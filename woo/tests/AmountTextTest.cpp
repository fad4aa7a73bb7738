/*
 * Checks how amounts travel between text and double: readAmount and readSalesAmount give an
 * optional double, netAfterFees takes the fees off, and doubleText writes a number back. The sales
 * table also sends its texts through products, line items and orders, where an unreadable amount
 * becomes 0 instead of failing the record. Doubles are compared exactly, so a change in rounding
 * or in the order of the arithmetic shows up. The last test repeats a sample under a decimal-comma
 * locale, because neither direction may depend on it.
 */
#include "XQDecode.h"
#include "XQWooAmount.h"
#include "XQWooLineItem.h"
#include "XQWooOrder.h"
#include "XQWooProduct.h"

#include <clocale>
#include <cstdlib>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace {

struct AmountCase {
    // A std::string, not a C string, because one row holds a zero byte after "12" and has to reach
    // the reader with its full length of 3.
    std::string text;
    // Empty means the text must be refused, which is not the same as being read as 0.
    std::optional<double> value;
};

TEST(AmountText, ReadsOnlyPlainDecimalsOverTheWholeText) {
    // Underflow and overflow part ways here: 1e-400 is readable and gives 0, while 1e400 is
    // refused. The "-0" row passes with either sign of zero, since the two compare equal.
    const AmountCase cases[] = {{"12.50", 12.5},
                                {"19.90", 19.9},
                                {"-5", -5.0},
                                {"+5", 5.0},
                                {"1e2", 100.0},
                                {"1E-2", 0.01},
                                {"2.5e+1", 25.0},
                                {".5", 0.5},
                                {"5.", 5.0},
                                {"0.00", 0.0},
                                {"-0", 0.0},
                                {"007", 7.0},
                                {"1e-400", 0.0},
                                // unreadable
                                {"", std::nullopt},
                                {" 12", std::nullopt},
                                {"\t12", std::nullopt},
                                {"\n12", std::nullopt},
                                {"\v12", std::nullopt},
                                {"\f12", std::nullopt},
                                {"\r12", std::nullopt},
                                {"12 ", std::nullopt},
                                {"12.50\n", std::nullopt},
                                {"12,50", std::nullopt},
                                {"1,000.00", std::nullopt},
                                {"1.2.3", std::nullopt},
                                {"12.5x", std::nullopt},
                                {"--1", std::nullopt},
                                {"+-1", std::nullopt},
                                {"+", std::nullopt},
                                {".", std::nullopt},
                                {"1e", std::nullopt},
                                {"1e+", std::nullopt},
                                {"e5", std::nullopt},
                                {"€12", std::nullopt},
                                {std::string("12\0", 3), std::nullopt},
                                // the platform conversion's extras are no amounts here
                                {"inf", std::nullopt},
                                {"-infinity", std::nullopt},
                                {"nan", std::nullopt},
                                {"0x1p3", std::nullopt},
                                {"0x10", std::nullopt},
                                {"1e400", std::nullopt},
                                {"-1e400", std::nullopt}};
    for (const auto& c : cases) {
        const auto value = xq::readAmount(c.text);
        // A mismatch ends the test here, so the dereference below cannot meet an empty result.
        ASSERT_EQ(value.has_value(), c.value.has_value()) << "text: \"" << c.text << "\"";
        if (c.value) {
            EXPECT_EQ(*value, *c.value) << "text: \"" << c.text << "\"";
        }
    }
}

// The amounts of sales (an order's total, a line's, a product's price) stop short of 1e15 euros:
// beyond that a text counts as unreadable, 0 in every figure, as one that is no number does. The
// plain reader still reads them.
TEST(AmountText, SalesAmountsBeyondAnyShopAreUnreadable) {
    // The limit applies to the magnitude and shuts out 1e15 itself. Doubles of this size lie 0.125
    // apart, so -999999999999999.9 is held as -999999999999999.875 and stays inside.
    const AmountCase cases[] = {
        {"12.50", 12.5},
        {"-5", -5.0},
        {"999999999999999", 999999999999999.0},
        {"-999999999999999.9", -999999999999999.9},
        {"1e14", 1e14},
        {"1e15", std::nullopt},
        {"-1e15", std::nullopt},
        {"1000000000000000.5", std::nullopt},
        {"1e308", std::nullopt},
        {"-1e308", std::nullopt},
        {"1e400", std::nullopt},
        {"abc", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(xq::readSalesAmount(c.text), c.value);
        XQWooProduct product;
        product.price = c.text;
        EXPECT_EQ(product.priceValue(), c.value.value_or(0));
        XQWooLineItem item;
        item.total = c.text;
        EXPECT_EQ(item.totalN(), c.value.value_or(0));
        // An unreadable amount nets to 0, not to the -0.35 that the fee formula would make of a
        // zero.
        EXPECT_EQ(item.netTotal(), c.value ? xq::netAfterFees(*c.value) : 0.0);
        const auto order = xq::decode<XQWooOrder>(nlohmann::json{{"id", 1}, {"total", c.text}}.dump());
        ASSERT_TRUE(order);
        EXPECT_EQ(order->totalN(), c.value.value_or(0));
        EXPECT_EQ(order->netTotal(), c.value ? xq::netAfterFees(*c.value) : 0.0);
    }
    // The same text that the sales reader refused above is still a number to the plain reader.
    EXPECT_EQ(xq::readAmount("1e308"), 1e308);
    // A total the shop sends as a JSON number is read the same way.
    const auto number = xq::decode<XQWooOrder>(R"({"id": 1, "total": 1e308})");
    ASSERT_TRUE(number);
    // The order itself decodes; its oversized total merely counts as 0.
    EXPECT_EQ(number->totalN(), 0.0);
}

TEST(AmountText, NetAfterFeesIsProductThenDifference) {
    // Expected values are the correctly rounded product followed by the rounded difference;
    // a fused multiply-add would give 18.754 for 19.90.
    EXPECT_EQ(xq::netAfterFees(12.0), 11.17);
    // 12.5 * 0.96 is 12, and taking off 0.35 leaves 11.65.
    EXPECT_EQ(xq::netAfterFees(12.5), 11.65);
    // The fixed 0.35 is subtracted from negative amounts too: -9.6 - 0.35 gives -9.95.
    EXPECT_EQ(xq::netAfterFees(-10.0), -9.95);
    // Hexadecimal names the exact double, one unit in the last place below the one written as
    // 18.754.
    EXPECT_EQ(xq::netAfterFees(19.9), 0x1.2c10624dd2f1ap+4);
}

struct DoubleTextCase {
    double value;
    std::string text;
};

TEST(AmountText, DoubleTextIsShortestWithPointZeroOnWholeNumbers) {
    // The ".0" goes on whole numbers in plain notation but not on exponent forms, so 100000
    // becomes "100000.0" and 1e20 becomes "1e+20".
    const DoubleTextCase cases[] = {
        {12.0, "12.0"},
        {12.5, "12.5"},
        {12.1, "12.1"},
        {0.1, "0.1"},
        {0.0, "0.0"},
        {-3.0, "-3.0"},
        {100000.0, "100000.0"},
        {1234.56, "1234.56"},
        {1e20, "1e+20"},
        {1.5e20, "1.5e+20"},
        {1e-5, "1e-05"},
        {0.0001, "0.0001"},
        {9007199254740991.0, "9007199254740991.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xq::doubleText(c.value), c.text) << c.value;
}

// The process-wide C locale is switched inside this one test (ctest runs each test in its own
// process) to a locale whose decimal separator is a comma.
TEST(AmountText, IgnoresTheProcessLocale) {
    // Copied into a string because a later setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "it_IT.UTF-8"))
        GTEST_SKIP() << "it_IT.UTF-8 is not installed (scripts/install-deps generates it)";
    // Proof that the locale took: the plain C conversion now reads a decimal comma.
    EXPECT_EQ(std::strtod("12,5", nullptr), 12.5);

    EXPECT_EQ(xq::readAmount("12.50"), 12.5);
    EXPECT_EQ(xq::readAmount("12,50"), std::nullopt);
    EXPECT_EQ(xq::readAmount("1e2"), 100.0);
    EXPECT_EQ(xq::doubleText(12.5), "12.5");

    XQWooProduct product;
    product.price = "19.90";
    EXPECT_EQ(product.priceValue(), 19.9);
    XQWooLineItem item;
    item.total = "12,00";
    // Under this locale strtod would make 12 of the text; the reader still refuses the comma, so
    // the total is 0.
    EXPECT_EQ(item.totalN(), 0.0);
    // Both values are JSON numbers, so decoding has to turn them into texts, and those must keep
    // the full stop.
    const auto order = xq::decode<XQWooOrder>(R"({"id": 1, "total": 12.5, "meta_data": [{"value": 0.25}]})");
    ASSERT_TRUE(order);
    EXPECT_EQ(order->total, "12.5");
    EXPECT_EQ(order->meta_data->at(0).value, "0.25");

    std::setlocale(LC_ALL, previous.c_str());
}

} // namespace
