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
        // A blank between digits is no grouping mark; named, with the text to type instead.
        {"1 234,56", std::nullopt, "A space between digits is not taken: type 1234,56."},
        {"1\u202F000,50", std::nullopt,
         "A narrow no-break space (U+202F) between digits is not taken: type 1000,50."},
        {"1\u202F000\u202F000,50 \u20AC", std::nullopt,
         "A narrow no-break space (U+202F) between digits is not taken: type 1000000,50."},
        {"1\u00A0000.5", std::nullopt, "A no-break space (U+00A0) between digits is not taken: type 1000.5."},
        {"1\u2009000", std::nullopt, "A thin space (U+2009) between digits is not taken: type 1000."},
        {"-1\u202F000,50", std::nullopt, kBelowZero},
        {"1 000 x", std::nullopt, kNotAnAmount}, // no amount without the blanks either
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

// A whole number (a usage limit, a stock quantity) is read by the same rules: the same marks, the
// same ambiguity, and a fraction refused with the whole numbers around it.
TEST(TypedWholeNumber, EachTypedTextIsAWholeNumberOrRefusedWithItsReason) {
    const std::string kNotWhole = "Not a whole number: type digits only, such as 12.";
    const std::string kBelowZeroHere = "This number cannot be below zero.";
    const std::string kTooLong = "A whole number has at most 15 digits.";
    using Sign = xq::WholeNumberSign;
    const struct {
        std::string typed;
        std::optional<int64_t> value;
        std::string refusal;
        Sign sign = Sign::notBelowZero;
    } cases[] = {
        {"50", 50, ""},
        {"50 ", 50, ""}, // blanks around the number are taken away first
        {"\t 7\u00A0", 7, ""},
        {"0", 0, ""},
        {"007", 7, ""},
        {"", std::nullopt, ""}, // nothing typed: no number, and no refusal
        {"  ", std::nullopt, ""},
        // Grouping where a mark cannot be the decimal point, and a fraction of zeros.
        {"1.000.000", 1000000, ""},
        {"1,000,000", 1000000, ""},
        {"1.234,00", 1234, ""},
        {"1,234.0", 1234, ""},
        {"12,0", 12, ""},
        {"12.", 12, ""},
        {"0.500", std::nullopt, "0.500 is not a whole number: type 0 or 1."},
        // A lone mark before three digits could group thousands as well.
        {"1.000", std::nullopt, "1.000 could be 1000 or 1: type 1000, or 1."},
        {"1,000", std::nullopt, "1,000 could be 1000 or 1: type 1000, or 1."},
        {"12.000", std::nullopt, "12.000 could be 12000 or 12: type 12000, or 12."},
        {"1.500", std::nullopt, "1.500 could be 1500 or 1,5: type 1500, without the point."},
        {"1,500", std::nullopt, "1,500 could be 1500 or 1,5: type 1500, without the comma."},
        {"-1.500", std::nullopt, "1.500 could be 1500 or 1,5: type 1500, without the point.",
         Sign::mayBeBelowZero},
        // A fraction.
        {"1,5", std::nullopt, "1,5 is not a whole number: type 1 or 2."},
        {"12,9", std::nullopt, "12,9 is not a whole number: type 12 or 13."},
        {"2.50", std::nullopt, "2.50 is not a whole number: type 2 or 3."},
        {"1.234,5", std::nullopt, "1.234,5 is not a whole number: type 1234 or 1235."},
        {"-2,5", std::nullopt, "-2,5 is not a whole number: type -2 or -3.", Sign::mayBeBelowZero},
        {"-0,5", std::nullopt, "-0,5 is not a whole number: type 0 or -1.", Sign::mayBeBelowZero},
        // Below zero, only where the field allows it.
        {"-3", std::nullopt, kBelowZeroHere},
        {"\u22123", std::nullopt, kBelowZeroHere},
        {"-2,5", std::nullopt, kBelowZeroHere},
        {"-3", -3, "", Sign::mayBeBelowZero},
        {"- 3 ", -3, "", Sign::mayBeBelowZero},
        {"-0", 0, "", Sign::mayBeBelowZero},
        // No number.
        // A plus sign says what a number without one says.
        {"+3", 3, ""},
        {"+ 12", 12, ""},
        {"+-3", std::nullopt, kNotWhole},
        {"++3", std::nullopt, kNotWhole},
        {"-+3", std::nullopt, kNotWhole, Sign::mayBeBelowZero},
        // A blank between digits is no grouping mark.
        {"1 000", std::nullopt, "A space between digits is not taken: type 1000."},
        {"1\u202F000", std::nullopt,
         "A narrow no-break space (U+202F) between digits is not taken: type 1000."},
        {"-1\u00A0000", std::nullopt, "A no-break space (U+00A0) between digits is not taken: type -1000.",
         Sign::mayBeBelowZero},
        {"-1 000", std::nullopt, kBelowZeroHere},
        {"1 000,5", std::nullopt, "1000,5 is not a whole number: type 1000 or 1001."},
        {"dieci", std::nullopt, kNotWhole},
        {"5a", std::nullopt, kNotWhole},
        {"1e3", std::nullopt, kNotWhole},
        {"12 \u20AC", std::nullopt, kNotWhole},
        {".", std::nullopt, kNotWhole},
        {"1.2.3", std::nullopt, kNotWhole},
        {"-", std::nullopt, kNotWhole, Sign::mayBeBelowZero},
        {"\uFF17", std::nullopt, kNotWhole},
        // At most 15 digits, which a double holds exactly.
        {"999999999999999", 999999999999999, ""},
        {"-999999999999999", -999999999999999, "", Sign::mayBeBelowZero},
        {"1000000000000000", std::nullopt, kTooLong},
        {"9223372036854775808", std::nullopt, kTooLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("typed \"" + c.typed + "\"" +
                     (c.sign == Sign::mayBeBelowZero ? " (may be below zero)" : ""));
        const xq::TypedWholeNumber read = xq::readTypedWholeNumber(c.typed, c.sign);
        EXPECT_EQ(read.value, c.value);
        EXPECT_EQ(read.refusal, c.refusal);
        EXPECT_EQ(read.isRefused(), !c.refusal.empty());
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
        EXPECT_EQ(xq::readTypedWholeNumber("1.234.567").value, 1234567);
        EXPECT_EQ(xq::readTypedWholeNumber("1,234,567").value, 1234567);
        EXPECT_EQ(xq::readTypedWholeNumber("1.000").refusal, "1.000 could be 1000 or 1: type 1000, or 1.");
        EXPECT_EQ(xq::readTypedWholeNumber("1,000").refusal, "1,000 could be 1000 or 1: type 1000, or 1.");
    }
    std::setlocale(LC_ALL, saved.c_str());
}

} // namespace
