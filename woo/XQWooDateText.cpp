/*
 * Turns the shop's date text into a Date by trying fixed layouts in turn. Length and separators
 * are checked first, then the digits, then the calendar ranges, and a failure at any stage gives
 * nothing. The seconds are computed by plain arithmetic, so the machine's time zone has no
 * influence.
 */
#include "XQWooDateText.h"

#include <cstdint>

namespace xq {

namespace {

// Reads exactly `count` digits at `position`; nothing when any of them is not a digit.
std::optional<int> digits(std::string_view text, size_t position, size_t count) {
    if (position + count > text.size())
        return std::nullopt;
    // Callers ask for at most four digits, so the value cannot overflow an int.
    int value = 0;
    for (size_t i = position; i < position + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool isLeapYear(int year) {
    // 2000 is a leap year through the last test, while 1900 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must already be 1 to 12, or the index leaves the table; parsePattern tests the
    // month before it calls this.
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// Days from 1970-01-01 to the given proleptic Gregorian date (H. Hinnant's days_from_civil).
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
    // Years are counted from 1 March, which puts the leap day at the end, so January and February
    // belong to the year before.
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // For 1970-01-01 the year becomes 1969, era 4 and year 369 of it; 4 * 146097 + 135080 - 719468
    // gives 0.
    return era * 146097 + dayOfEra - 719468;
}

// yyyy-MM-dd<separator>HH:mm:ss, then optionally .SSS, and nothing after.
std::optional<Date> parsePattern(std::string_view text, char separator, bool withMilliseconds) {
    const size_t length = withMilliseconds ? 23 : 19;
    // The exact length makes the fixed indexes below valid and refuses a trailing Z.
    if (text.size() != length)
        return std::nullopt;
    if (text[4] != '-' || text[7] != '-' || text[10] != separator || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    if (withMilliseconds && text[19] != '.')
        return std::nullopt;
    const auto year = digits(text, 0, 4);
    const auto month = digits(text, 5, 2);
    const auto day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2);
    const auto minute = digits(text, 14, 2);
    const auto second = digits(text, 17, 2);
    const auto milliseconds = withMilliseconds ? digits(text, 20, 3) : std::optional<int>(0);
    if (!year || !month || !day || !hour || !minute || !second || !milliseconds)
        return std::nullopt;
    // Year 0 does not exist in the calendar the shop writes.
    if (*year < 1 || *month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month))
        return std::nullopt;
    if (*hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    const int64_t seconds =
        daysFromCivil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
    return Date::fromUnix(static_cast<double>(seconds) + *milliseconds / 1000.0);
}

} // namespace

std::optional<Date> parseShopDateTime(std::string_view text) {
    // The layouts differ in length or separator, so at most one can match a text.
    if (auto date = parsePattern(text, 'T', false))
        return date;
    if (auto date = parsePattern(text, 'T', true))
        return date;
    return parsePattern(text, ' ', false);
}

} // namespace xq
