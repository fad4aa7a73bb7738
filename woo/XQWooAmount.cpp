#include "XQWooAmount.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace xq {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether the whole text is [sign] digits [. digits] [e [sign] digits], with at least one digit
// before the exponent. Checked before the conversion so that the platform's extras (leading
// white space, hexadecimal, inf, nan) never slip through.
bool isPlainDecimal(std::string_view text) {
    size_t i = 0;
    const size_t n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t digits = 0;
    while (i < n && isDigit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && isDigit(text[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        size_t exponentDigits = 0;
        while (i < n && isDigit(text[i])) {
            ++i;
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return false;
    }
    return i == n;
}

locale_t posixLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

} // namespace

std::optional<double> readAmount(std::string_view text) {
    if (!isPlainDecimal(text))
        return std::nullopt;
    // strtod_l needs a terminated text; amounts are short, so a copy costs nothing.
    const std::string terminated(text);
    char* end = nullptr;
    const double value = strtod_l(terminated.c_str(), &end, posixLocale());
    if (end != terminated.c_str() + terminated.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<double> readSalesAmount(std::string_view text) {
    const auto value = readAmount(text);
    if (!value || !(std::fabs(*value) < kSalesAmountLimit))
        return std::nullopt;
    return value;
}

namespace {

constexpr const char* kNotAnAmount = "Not an amount: type digits with a decimal comma, such as 7,50.";
constexpr const char* kBelowZero = "An amount cannot be below zero.";
constexpr const char* kTooManyDigits = "An amount has at most 15 digits.";
constexpr size_t kMaxTypedDigits = 15;
constexpr const char* kNotAWholeNumber = "Not a whole number: type digits only, such as 12.";
constexpr const char* kWholeNumberTooManyDigits = "A whole number has at most 15 digits.";
constexpr const char* kWholeNumberBelowZero = "This number cannot be below zero.";

// The blanks a typed amount may have around it and between the digits and the sign: space, tab,
// and the no-break, narrow no-break and thin spaces that number formats put there.
constexpr std::string_view kBlanks[] = {" ", "\t", "\u00A0", "\u202F", "\u2009"};
constexpr std::string_view kMinusSigns[] = {"-", "\u2212"};
// How a refusal names each blank: the invisible ones by their Unicode name and code point, since
// the person cannot see which one they typed (a French number format groups thousands with the
// narrow no-break space).
constexpr std::string_view kBlankNames[] = {"space", "tab", "no-break space (U+00A0)",
                                            "narrow no-break space (U+202F)", "thin space (U+2009)"};
static_assert(std::size(kBlankNames) == std::size(kBlanks));

template <size_t N> bool dropPrefix(std::string_view& text, const std::string_view (&any)[N]) {
    for (std::string_view prefix : any)
        if (text.starts_with(prefix)) {
            text.remove_prefix(prefix.size());
            return true;
        }
    return false;
}

void trimBlanks(std::string_view& text) {
    while (dropPrefix(text, kBlanks)) {
    }
    for (bool dropped = true; dropped;) {
        dropped = false;
        for (std::string_view blank : kBlanks)
            if (text.ends_with(blank)) {
                text.remove_suffix(blank.size());
                dropped = true;
            }
    }
}

// A blank between the digits of a number ("1 000,50", the French "1\u202F000,50"): which one
// came first, and the number without any. A blank is no grouping mark, as it is no decimal
// point; the refusal names it and gives the text without it. Nothing when the number has none.
struct InnerBlank {
    std::string_view name;
    std::string withoutBlanks;
};

std::optional<InnerBlank> innerBlank(std::string_view number) {
    std::optional<InnerBlank> found;
    std::string rest;
    for (size_t i = 0; i < number.size();) {
        bool blank = false;
        for (size_t b = 0; b < std::size(kBlanks); ++b)
            if (number.substr(i).starts_with(kBlanks[b])) {
                if (!found)
                    found = InnerBlank{kBlankNames[b], {}};
                i += kBlanks[b].size();
                blank = true;
                break;
            }
        if (!blank)
            rest += number[i++];
    }
    if (found)
        found->withoutBlanks = std::move(rest);
    return found;
}

std::string innerBlankRefusal(const InnerBlank& blank, std::string_view typeInstead) {
    return "A " + std::string(blank.name) + " between digits is not taken: type " + std::string(typeInstead) +
           ".";
}

// The two readings of a lone mark followed by exactly three digits, after one to three digits
// that do not start with a zero ("1.500", "12,000", "100.000"): a grouping of thousands ("1500")
// and a decimal point, written with the window's decimal comma ("1,5"; "1" for "1.000"). Which
// one the person meant cannot be told. A first group that starts with a zero ("0.500") or is
// longer ("1234.567") can only be a whole part, and fewer or more digits after the mark ("1.50",
// "1.5000") only a fraction. Nothing when the mark reads one way only.
struct LoneMarkReadings {
    std::string grouped;
    std::string decimal;
    bool decimalIsWhole = false;
};

std::optional<LoneMarkReadings> ambiguousLoneMark(std::string_view number, char mark) {
    const size_t point = number.find(mark);
    const std::string_view whole = number.substr(0, point);
    const std::string_view fraction = number.substr(point + 1);
    if (fraction.size() != 3 || whole.empty() || whole.size() > 3 || whole.front() == '0')
        return std::nullopt;
    LoneMarkReadings readings;
    readings.grouped = std::string(whole) + std::string(fraction);
    readings.decimal = whole;
    const size_t last = fraction.find_last_not_of('0');
    readings.decimalIsWhole = last == std::string_view::npos;
    if (!readings.decimalIsWhole)
        readings.decimal += "," + std::string(fraction.substr(0, last + 1));
    return readings;
}

// The words a refusal takes: an amount's, or a whole number's.
struct Wording {
    const char* notANumber;
    const char* tooManyDigits;
    // Both readings of a lone mark and how to type each ("1.500 could be 1500 or 1,5: type 1500,
    // or 1,5.").
    std::string (*ambiguous)(std::string_view number, const LoneMarkReadings& readings);
};

std::string bothReadings(std::string_view number, const LoneMarkReadings& readings) {
    return std::string(number) + " could be " + readings.grouped + " or " + readings.decimal + ": type " +
           readings.grouped + ", or " + readings.decimal + ".";
}

// A whole number's field: where the decimal reading has a fraction, only the grouping can be typed.
std::string bothReadingsOfAWholeNumber(std::string_view number, const LoneMarkReadings& readings) {
    if (readings.decimalIsWhole)
        return bothReadings(number, readings);
    const char* mark = number.find('.') != std::string_view::npos ? "point" : "comma";
    return std::string(number) + " could be " + readings.grouped + " or " + readings.decimal + ": type " +
           readings.grouped + ", without the " + mark + ".";
}

constexpr Wording kAmountWording{kNotAnAmount, kTooManyDigits, bothReadings};

// The number part of a typed amount (digits, full stops, commas) as the shop's text, or the
// reason it is none. `shopsOwn`: the text is the shop's own amount, whose lone full stop is its
// decimal point.
TypedAmount readTypedNumber(std::string_view number, bool shopsOwn, const Wording& wording) {
    TypedAmount refused;
    refused.refusal = wording.notANumber;
    size_t dots = 0, commas = 0, digits = 0;
    for (char c : number) {
        if (c == '.')
            ++dots;
        else if (c == ',')
            ++commas;
        else if (isDigit(c))
            ++digits;
        else
            return refused;
    }
    if (digits == 0)
        return refused;
    // Which mark is the decimal point and which one groups thousands.
    char decimal = 0, grouping = 0;
    if (dots && commas) {
        decimal = number[number.find_last_of(".,")];
        grouping = decimal == '.' ? ',' : '.';
        if ((decimal == '.' ? dots : commas) != 1)
            return refused;
    } else if (dots + commas == 1) {
        decimal = dots ? '.' : ',';
        if (!(shopsOwn && decimal == '.'))
            if (const auto readings = ambiguousLoneMark(number, decimal)) {
                TypedAmount ambiguous;
                ambiguous.refusal = wording.ambiguous(number, *readings);
                return ambiguous;
            }
    } else if (dots + commas > 1) {
        grouping = dots ? '.' : ',';
    }
    const size_t point = decimal ? number.find(decimal) : std::string_view::npos;
    const std::string_view whole = number.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : number.substr(point + 1);
    std::string wholeDigits;
    if (grouping) {
        // One to three digits, then groups of exactly three.
        size_t start = 0;
        for (bool first = true;; first = false) {
            const size_t end = std::min(whole.find(grouping, start), whole.size());
            const size_t length = end - start;
            if (first ? (length < 1 || length > 3) : length != 3)
                return refused;
            wholeDigits += whole.substr(start, length);
            if (end == whole.size())
                break;
            start = end + 1;
        }
    } else {
        wholeDigits = whole;
    }
    const size_t firstSignificant = wholeDigits.find_first_not_of('0');
    wholeDigits.erase(0, firstSignificant == std::string::npos ? wholeDigits.size() : firstSignificant);
    std::string fractionDigits(fraction);
    const size_t lastSignificant = fractionDigits.find_last_not_of('0');
    fractionDigits.erase(lastSignificant == std::string::npos ? 0 : lastSignificant + 1);
    TypedAmount read;
    if (wholeDigits.size() + fractionDigits.size() > kMaxTypedDigits) {
        read.refusal = wording.tooManyDigits;
        return read;
    }
    read.shopText = (wholeDigits.empty() ? std::string("0") : wholeDigits) +
                    (fractionDigits.empty() ? std::string() : "." + fractionDigits);
    return read;
}

} // namespace

// Whether the text is written as the shop writes an amount it sends: digits with at most one
// full stop between them.
bool isShopsWriting(std::string_view text) {
    const size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    const auto digitsOnly = [](std::string_view part) {
        return std::all_of(part.begin(), part.end(), isDigit);
    };
    return !whole.empty() && digitsOnly(whole) && digitsOnly(fraction) &&
           (point == std::string_view::npos || !fraction.empty());
}

TypedAmount readTypedAmount(std::string_view typed, std::string_view unit, std::string_view shopText) {
    const bool shopsOwn = !shopText.empty() && typed == shopText && isShopsWriting(shopText);
    std::string_view text = typed;
    trimBlanks(text);
    if (text.empty())
        return {};
    // "-12 €", "€ -12", "-€12": the minus sign may stand before or after the window's sign.
    bool negative = dropPrefix(text, kMinusSigns);
    trimBlanks(text);
    if (!unit.empty()) {
        if (text.ends_with(unit))
            text.remove_suffix(unit.size());
        else if (text.starts_with(unit))
            text.remove_prefix(unit.size());
        trimBlanks(text);
    }
    if (!negative) {
        negative = dropPrefix(text, kMinusSigns);
        trimBlanks(text);
    }
    if (const auto blank = innerBlank(text)) {
        // Refused whatever the rest is; named where the text without it is an amount.
        TypedAmount refused;
        const TypedAmount without = readTypedNumber(blank->withoutBlanks, false, kAmountWording);
        refused.refusal = without.isRefused() ? kNotAnAmount
                          : negative          ? kBelowZero
                                              : innerBlankRefusal(*blank, blank->withoutBlanks);
        return refused;
    }
    TypedAmount read = readTypedNumber(text, shopsOwn, kAmountWording);
    if (negative && !read.isRefused()) {
        read.shopText.reset();
        read.refusal = kBelowZero;
    }
    return read;
}

TypedWholeNumber readTypedWholeNumber(std::string_view typed, WholeNumberSign sign) {
    static constexpr Wording wording{kNotAWholeNumber, kWholeNumberTooManyDigits, bothReadingsOfAWholeNumber};
    std::string_view text = typed;
    trimBlanks(text);
    TypedWholeNumber read;
    if (text.empty())
        return read;
    // "-3", and "+12" as 12: a plus sign says what a number without one says.
    const bool negative = dropPrefix(text, kMinusSigns);
    if (negative || text.starts_with('+')) {
        if (!negative)
            text.remove_prefix(1);
        trimBlanks(text);
    }
    if (const auto blank = innerBlank(text)) {
        // Refused whatever the rest is; named where the text without it is a whole number, else
        // what that text is refused for.
        const std::string without = (negative ? "-" : "") + blank->withoutBlanks;
        TypedWholeNumber refused = readTypedWholeNumber(without, sign);
        if (!refused.isRefused() && refused.value)
            refused.refusal = innerBlankRefusal(*blank, without);
        refused.value.reset();
        if (!refused.isRefused())
            refused.refusal = kNotAWholeNumber;
        return refused;
    }
    const TypedAmount number = readTypedNumber(text, false, wording);
    if (number.isRefused()) {
        read.refusal = number.refusal;
        return read;
    }
    if (negative && sign == WholeNumberSign::notBelowZero) {
        read.refusal = kWholeNumberBelowZero;
        return read;
    }
    const std::string& digits = *number.shopText;
    const size_t point = digits.find('.');
    // At most 15 digits: the whole part fits 64 bits, and its successor too.
    int64_t whole = 0;
    std::from_chars(digits.data(), digits.data() + std::min(point, digits.size()), whole);
    if (point != std::string::npos) {
        // "12,9 is not a whole number: type 12 or 13." (the number nearer zero first).
        const std::string minus = negative ? "-" : "";
        const std::string nearer = (negative && whole > 0 ? minus : "") + std::to_string(whole);
        read.refusal = minus + std::string(text) + " is not a whole number: type " + nearer + " or " + minus +
                       std::to_string(whole + 1) + ".";
        return read;
    }
    read.value = negative ? -whole : whole;
    return read;
}

std::string doubleText(double value) {
    std::array<char, 64> buffer{};
    const double magnitude = std::fabs(value);
    // Plain notation for the magnitudes of money and counts; beyond 2^53 a double no longer
    // holds every whole number, and below 1e-4 plain digits only get long.
    const bool plain = value == 0 || (magnitude >= 1e-4 && magnitude < 9007199254740992.0);
    auto result =
        plain ? std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed)
              : std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                              std::chars_format::scientific);
    std::string text(buffer.data(), result.ptr);
    if (plain && std::isfinite(value) && text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

} // namespace xq
