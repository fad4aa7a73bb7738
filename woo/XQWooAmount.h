#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace xq {

// An amount as the shop writes it ("12.50", "-5", "1e2"), read the same way in every process
// locale: optional sign, digits with at most one point, optional exponent, and nothing else,
// not even a leading or trailing blank. Hexadecimal forms, "inf" and "nan" are not amounts, and
// a value beyond the double range is unreadable rather than infinite, so one odd text can never
// turn a sum of sales into inf or nan. Nothing for an empty or unreadable text.
std::optional<double> readAmount(std::string_view text);

// What a person typed into an amount field of a form (a coupon's amount or spend limit, a
// product's price), read the same way in every process locale and turned into the text the shop
// takes. The window writes amounts with a decimal comma ("7,50 €"), the shop with a full stop
// ("7.50"), so both are read:
//  - Blanks around the text are ignored, and so is the sign the window shows beside this amount
//    (`unit`: "€" for euros, "%" for a percentage), before or after the digits: "12 €" is 12, as
//    a shown amount copied back into a field must read as what it showed. Any other letter or
//    sign makes the text no amount.
//  - ASCII digits with full stops and commas. A mark that stands once, and no other mark beside
//    it, is the decimal point, whichever it is ("7,5" and "7.5" are 7.5; "2.50" is 2.5), except
//    where it could as well group thousands: followed by exactly three digits, after one to
//    three digits that do not start with a zero ("1.500", "12,000", "100.000"). Such a text is
//    refused, with both readings and how to type each ("1.500 could be 1500 or 1,5: type 1500,
//    or 1,5."), since a person used to the window's decimal comma who types "12.000" means twelve
//    thousand; "0.500" (a whole part of zero), "1234.567" and "1.5000" read one way only. A mark
//    is a thousands grouping only where it cannot be the decimal point: when it repeats
//    ("1.234.567") or when the other mark follows it ("1.234,56" and "1,234.56" are 1234.56).
//    Groups then hold three digits each after a first group of one to three ("1.23,4" is no
//    amount), and the decimal point stands once, after every grouping mark.
//  - A blank between the digits is no grouping mark: where the text without it is an amount, the
//    refusal names the blank, which may be one the person cannot see, and gives that text ("1 000,50"
//    with the narrow no-break space of a French number format: "A narrow no-break space (U+202F)
//    between digits is not taken: type 1000,50.").
//  - A minus sign is refused: no price, discount or spend limit is below zero.
//  - At most 15 significant digits (leading zeros of the whole part and trailing zeros of the
//    fraction do not count): a double holds that many exactly, so the amount reads back as typed,
//    and it stays below kSalesAmountLimit, past which the window reads an amount as no number.
//    More decimals than cents are kept ("0,005" is sent as "0.005"): the shop rounds to the
//    number of decimals it is set up with, which the window does not know.
// The text sent has a full stop, no grouping, no leading zeros and no trailing zeros in the
// fraction ("7.50" is sent as "7.5", "0,00" as "0"), and reads back through readAmount.
struct TypedAmount {
    // The text for the shop; nothing when the field was empty or was refused.
    std::optional<std::string> shopText;
    // Why the text is no amount, one sentence fit to show under its field; empty when it was read.
    std::string refusal;

    bool isRefused() const { return !refusal.empty(); }
};
// An empty text (or blanks only) is no refusal: it reads as nothing, and the caller decides what
// an empty field sends. No amount of these forms is required by the shop.
// `shopText` is what the field was filled with from the shop's record (a product's price, a
// coupon's amount), empty when nothing: a field that still holds exactly that text, written as
// the shop writes amounts (digits with at most one full stop), is the shop's own amount, its full
// stop the decimal point, and goes back unchanged in value ("12.500" from a shop set to three
// decimals is sent as "12.5", not refused as a possible grouping).
TypedAmount readTypedAmount(std::string_view typed, std::string_view unit = "\u20AC",
                            std::string_view shopText = {});

// What a person typed into a field that takes a whole number (a coupon's usage limit, a product's
// stock quantity), read by the rules of readTypedAmount: blanks around the text are ignored ("50 "
// is 50), a lone mark before three digits that could group thousands is refused with both readings
// ("1.000 could be 1000 or 1: type 1000, or 1."; "1.500 could be 1500 or 1,5: type 1500, without
// the point."), a repeated mark or both marks group thousands ("1.000.000", "1.234,00"), a blank
// between the digits is refused and named ("A space between digits is not taken: type 1000."), and
// a number with a fraction is refused with the whole numbers around it ("12,9 is not a whole
// number: type 12 or 13."). A plus sign is taken ("+12" is 12); a minus only where the field allows
// it. At most 15 digits, which a double holds exactly. An empty text (or blanks only) reads as nothing and is
// no refusal: the caller decides what an empty field means.
struct TypedWholeNumber {
    std::optional<int64_t> value;
    // Why the text is no whole number, one sentence fit to show under its field; empty when read.
    std::string refusal;

    bool isRefused() const { return !refusal.empty(); }
};
enum class WholeNumberSign { notBelowZero, mayBeBelowZero };
TypedWholeNumber readTypedWholeNumber(std::string_view typed,
                                      WholeNumberSign sign = WholeNumberSign::notBelowZero);

// The magnitude no amount of a sale reaches: a thousand million million euros, far beyond what a
// shop takes, yet below it a double still tells cents apart well enough to sum them.
inline constexpr double kSalesAmountLimit = 1e15;

// An order's total, a line's total or a product's price: readAmount, and unreadable also at a
// magnitude of kSalesAmountLimit or more, so that such a text counts as one that is no number
// (0 in every figure) instead of filling the euro texts with hundreds of digits or summing to
// infinity.
std::optional<double> readSalesAmount(std::string_view text);

// The fee rule of the shop's payment provider: 4 % and 0.35 per sale. The product is rounded
// before the difference (the build forbids fused multiply-add), so the figure is the same on
// every machine.
inline double netAfterFees(double total) {
    const double afterPercentage = total * 0.96;
    return afterPercentage - 0.35;
}

// A double as text in the usual shortest form that reads back to the same double, with ".0"
// on whole numbers ("12.0", "12.5", "0.1") and exponent notation for very large and very small
// magnitudes ("1e+20", "1e-05"); the same in every process locale.
std::string doubleText(double value);

} // namespace xq
