// What a person types into an amount field (a coupon's amount or spend limit, a product's price)
// and what goes to the shop, or why nothing does (XQWooAmount.h, readTypedAmount). The woo tests
// run once more under it_IT, whose decimal mark is a comma: the reading must not follow it.

#include "XQWooAmount.h"

#include <clocale>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

const std::string kNotAnAmount = "Not an amount: type digits with a decimal comma, such as 7,50.";
const std::string kBelowZero = "An amount cannot be below zero.";
const std::string kTooManyDigits = "An amount has at most 15 digits.";

struct TypedCase {
    std::string typed;
    std::optional<std::string> sent; // the text for the shop
    std::string refusal;             // shown under the field; empty when read
    std::string unit = "\u20AC";
};

TEST(TypedAmount, EachTypedTextIsSentAsTheShopWritesItOrRefusedWithItsReason) {
    const TypedCase cases[] = {
        // The window's decimal comma and the shop's decimal point.
        {"7,5", "7.5", ""},
        {"7.5", "7.5", ""},
        {"7.50", "7.5", ""},
        {"7,50", "7.5", ""},
        {"12", "12", ""},
        {"0", "0", ""},
        {"0,00", "0", ""},
        {"007,10", "7.1", ""},
        {",5", "0.5", ""},
        {"5,", "5", ""},
        // A lone mark is the decimal point, whichever it is, where it cannot group thousands.
        {"2.50", "2.5", ""},
        {"1.5000", "1.5", ""},
        {"1234.567", "1234.567", ""}, // a first group of four
        {"0.500", "0.5", ""},         // a whole part of zero is no group
        {"0,500", "0.5", ""},
        {"00.500", "0.5", ""},
        {".500", "0.5", ""},
        {"1.", "1", ""},
        // Followed by exactly three digits after a group of one to three, a lone mark could group
        // thousands as well: refused with both readings, whichever the mark.
        {"1.500", std::nullopt, "1.500 could be 1500 or 1,5: type 1500, or 1,5."},
        {"1,500", std::nullopt, "1,500 could be 1500 or 1,5: type 1500, or 1,5."},
        {"12.000", std::nullopt, "12.000 could be 12000 or 12: type 12000, or 12."},
        {"100.000", std::nullopt, "100.000 could be 100000 or 100: type 100000, or 100."},
        {"1.234", std::nullopt, "1.234 could be 1234 or 1,234: type 1234, or 1,234."},
        {"9,990", std::nullopt, "9,990 could be 9990 or 9,99: type 9990, or 9,99."},
        {"1.000 \u20AC", std::nullopt, "1.000 could be 1000 or 1: type 1000, or 1."},
        {"12,000%", std::nullopt, "12,000 could be 12000 or 12: type 12000, or 12.", "%"},
        // Grouping where a mark cannot be the decimal point: it repeats, or the other follows it.
        {"1.234,56", "1234.56", ""},
        {"1,234.56", "1234.56", ""},
        {"1.234.567", "1234567", ""},
        {"1,234,567", "1234567", ""},
        {"1.000.000", "1000000", ""},
        {"1.500,00", "1500", ""},
        {"1,500.00", "1500", ""},
        {"1.234.567,8", "1234567.8", ""},
        {"12.345,", "12345", ""},
        {"1.2.3", std::nullopt, kNotAnAmount},      // groups of three
        {"1.23,4", std::nullopt, kNotAnAmount},     // groups of three
        {"1234.567,8", std::nullopt, kNotAnAmount}, // a first group of four
        {".123,4", std::nullopt, kNotAnAmount},     // a group mark with nothing before it
        {"1,2,3.4", std::nullopt, kNotAnAmount},    // groups of three
        {"1,234.5.6", std::nullopt, kNotAnAmount},  // two decimal points
        {"1.234,5,6", std::nullopt, kNotAnAmount},  // two decimal points
        // The window's sign beside the amount, and blanks around it.
        {"12 \u20AC", "12", ""},
        {"12\u20AC", "12", ""},
        {"\u20AC 12", "12", ""},
        {"7,50\u00A0\u20AC", "7.5", ""},
        {"  7,5\t", "7.5", ""},
        {"1.234,56 \u20AC", "1234.56", ""},
        {"\u20AC", std::nullopt, kNotAnAmount},
        {"12 \u20AC \u20AC", std::nullopt, kNotAnAmount},
        {"12 EUR", std::nullopt, kNotAnAmount},
        {"$12", std::nullopt, kNotAnAmount},
        {"12%", std::nullopt, kNotAnAmount},
        {"12%", "12", "", "%"},
        {"12,5 %", "12.5", "", "%"},
        {"12 \u20AC", std::nullopt, kNotAnAmount, "%"},
        // Nothing typed: no amount, and no refusal (the caller decides what empty sends).
        {"", std::nullopt, ""},
        {"   ", std::nullopt, ""},
        // Letters and other texts are no amounts.
        {"abc", std::nullopt, kNotAnAmount},
        {"sette", std::nullopt, kNotAnAmount},
        {"7,5a", std::nullopt, kNotAnAmount},
        {"1e5", std::nullopt, kNotAnAmount},
        {"inf", std::nullopt, kNotAnAmount},
        {"nan", std::nullopt, kNotAnAmount},
        {"0x10", std::nullopt, kNotAnAmount},
        {"+3", std::nullopt, kNotAnAmount},
        {"1 234,56", std::nullopt, kNotAnAmount},
        {".", std::nullopt, kNotAnAmount},
        {",", std::nullopt, kNotAnAmount},
        {"\uFF17", std::nullopt, kNotAnAmount}, // a full-width 7
        {std::string("7\0", 2), std::nullopt, kNotAnAmount},
        // Below zero.
        {"-3", std::nullopt, kBelowZero},
        {"\u22123", std::nullopt, kBelowZero},
        {"-3 \u20AC", std::nullopt, kBelowZero},
        {"\u20AC -3", std::nullopt, kBelowZero},
        {"-0", std::nullopt, kBelowZero},
        {"-abc", std::nullopt, kNotAnAmount},
        // Huge values: at most 15 digits, so the amount reads back as typed and below the limit
        // past which the window reads an amount as no number.
        {"999999999999999", "999999999999999", ""},
        {"999.999.999.999.999,99", std::nullopt, kTooManyDigits},
        {"1000000000000000", std::nullopt, kTooManyDigits},
        {"99999999999999999999", std::nullopt, kTooManyDigits},
        {"0000000000000000000000012", "12", ""},
        {"1,50000000000000000000", "1.5", ""},
        {"0,000000000000001", "0.000000000000001", ""},
        {"0,0000000000000001", std::nullopt, kTooManyDigits},
        // Below a cent: kept, the shop rounds to its own number of decimals.
        {"0,005", "0.005", ""},
        {"0.005", "0.005", ""},
    };
    for (const TypedCase& c : cases) {
        SCOPED_TRACE("typed \"" + c.typed + "\" beside " + c.unit);
        const xq::TypedAmount read = xq::readTypedAmount(c.typed, c.unit);
        EXPECT_EQ(read.shopText, c.sent);
        EXPECT_EQ(read.refusal, c.refusal);
        EXPECT_EQ(read.isRefused(), !c.refusal.empty());
        if (read.shopText) {
            // What is sent reads back through the shop's own reader, whatever the locale.
            const auto value = xq::readSalesAmount(*read.shopText);
            ASSERT_TRUE(value.has_value());
            EXPECT_GE(*value, 0.0);
            EXPECT_EQ(read.shopText->find(','), std::string::npos);
        }
    }
}

// A field that still holds the amount the shop's record filled it with is the shop's own writing,
// its full stop the decimal point: sent back unchanged in value, never refused as a grouping.
TEST(TypedAmount, TheShopsOwnTextLeftAsItWasIsReadAsTheShopWritesIt) {
    const struct {
        std::string typed;
        std::string shopText;
        std::optional<std::string> sent;
        std::string refusal;
    } cases[] = {
        {"12.500", "12.500", "12.5", ""}, // a shop set to three decimals
        {"1.000", "1.000", "1", ""},
        {"4.00", "4.00", "4", ""},
        {"12.500", "", std::nullopt, "12.500 could be 12500 or 12,5: type 12500, or 12,5."},
        {"12.500", "12.5", std::nullopt, "12.500 could be 12500 or 12,5: type 12500, or 12,5."}, // typed anew
        {"1,500", "1,500", std::nullopt,
         "1,500 could be 1500 or 1,5: type 1500, or 1,5."}, // no shop's writing
        {" 1.500", "1.500", std::nullopt, "1.500 could be 1500 or 1,5: type 1500, or 1,5."}, // changed
        {"-1.500", "-1.500", std::nullopt, "1.500 could be 1500 or 1,5: type 1500, or 1,5."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("typed \"" + c.typed + "\" where the shop sent \"" + c.shopText + "\"");
        const xq::TypedAmount read = xq::readTypedAmount(c.typed, "\u20AC", c.shopText);
        EXPECT_EQ(read.shopText, c.sent);
        EXPECT_EQ(read.refusal, c.refusal);
    }
}

TEST(TypedAmount, TheReadingDoesNotFollowTheProcessLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    for (const char* locale : {"it_IT.UTF-8", "de_DE.UTF-8", "en_US.UTF-8", "C"}) {
        if (!std::setlocale(LC_ALL, locale))
            continue; // a locale this machine lacks
        SCOPED_TRACE(locale);
        EXPECT_EQ(xq::readTypedAmount("7,5").shopText, "7.5");
        EXPECT_EQ(xq::readTypedAmount("1.234,56").shopText, "1234.56");
        EXPECT_EQ(xq::readTypedAmount("1,234.56").shopText, "1234.56");
    }
    std::setlocale(LC_ALL, saved.c_str());
}

} // namespace
