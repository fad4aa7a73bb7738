/*
 * Writes points in time as text by a Unicode date pattern and reads such text back. Both
 * directions run on walkPattern, which cuts the pattern into fields and literals and hands them in
 * order to two callbacks: the writer appends to a string, the reader moves a position through the
 * text. Writing takes its calendar fields from the C library, in UTC or local time, while reading
 * counts the days itself and takes the text as UTC. The reader knows fewer letters than the
 * writer, so a pattern that formats does not necessarily parse.
 */
#include "XQDate.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>

namespace xq {

namespace {

// Shared by writer and reader, so a month name written by MMM or MMMM is also one that parse
// accepts.
constexpr const char* monthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                      "July",    "August",   "September", "October", "November", "December"};
// Indexed by tm_wday, which counts from Sunday as 0.
constexpr const char* dayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                    "Thursday", "Friday", "Saturday"};

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March here, so that a leap day comes last: January and February
    // belong to the year before.
    y -= m <= 2;
    // Integer division rounds toward zero, so negative years are shifted first to round down: year
    // -1 gives era -1 and year 399 of that era.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // Day within the March-based year. With March as 0, (153 × month + 2) / 5 is the number of
    // days before the month: 31 for April, 61 for May.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For 1970-01-01 the era is 4 and doe is 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + int64_t(doe) - 719468;
}

bool isLeap(int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table; parse tests that first.
unsigned daysInMonth(int64_t y, unsigned m) {
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// The width counts digits only and the sign goes in front of the zeros: -5 at width 3 gives
// "-005". A longer number is never cut.
std::string padded(int64_t value, size_t width) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    if (digits.size() < width)
        digits.insert(0, width - digits.size(), '0');
    return value < 0 ? "-" + digits : digits;
}

bool isPatternLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Splits a pattern into runs of one letter and literal texts; calls field(letter, count) and
// literal(text) in order. Quotes follow the Unicode rules: 'text' is literal, '' is one quote.
template <class Field, class Literal>
void walkPattern(std::string_view pattern, Field field, Literal literal) {
    size_t i = 0;
    while (i < pattern.size()) {
        char c = pattern[i];
        if (c == '\'') {
            if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
                literal(std::string_view("'"));
                i += 2;
                continue;
            }
            // Gathered in a string because a doubled quote shrinks to one, as in 'o''clock'. The
            // view handed to the callback is valid only during that call.
            std::string text;
            ++i;
            // A quote that is never closed takes the rest of the pattern as literal text.
            while (i < pattern.size()) {
                if (pattern[i] == '\'') {
                    if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
                        text += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                text += pattern[i++];
            }
            literal(std::string_view(text));
        } else if (isPatternLetter(c)) {
            // "yyyy-MM" arrives as field y with 4, the literal "-", then field M with 2.
            size_t count = 1;
            while (i + count < pattern.size() && pattern[i + count] == c)
                ++count;
            field(c, count);
            i += count;
        } else {
            // Taken byte by byte, so a UTF-8 character outside quotes still comes through whole,
            // as several literals.
            literal(pattern.substr(i, 1));
            ++i;
        }
    }
}

std::string formatFields(const std::tm& tm, int millis, long utcOffsetSeconds, std::string_view pattern) {
    std::string out;
    const int64_t year = int64_t(tm.tm_year) + 1900;
    auto field = [&](char letter, size_t count) {
        switch (letter) {
        case 'G':
            out += year > 0 ? "AD" : "BC";
            break;
        case 'y':
        case 'u':
            // Two letters keep only the last two digits, 1969 giving "69". The added 100 keeps the
            // remainder of a negative year from being negative.
            if (count == 2)
                out += padded(((year % 100) + 100) % 100, 2);
            else
                out += padded(year, count);
            break;
        case 'M':
        case 'L':
            if (count >= 5)
                out += monthNames[tm.tm_mon][0];
            else if (count == 4)
                out += monthNames[tm.tm_mon];
            else if (count == 3)
                out += std::string_view(monthNames[tm.tm_mon]).substr(0, 3);
            else
                out += padded(tm.tm_mon + 1, count);
            break;
        case 'd':
            out += padded(tm.tm_mday, count);
            break;
        case 'D':
            out += padded(tm.tm_yday + 1, count);
            break;
        case 'E':
        case 'e':
        case 'c':
            // E writes a name at any length, while one or two of e or c write a number: Sunday is
            // (0 + 6) % 7 + 1 = 7.
            if ((letter != 'E' && count <= 2))
                out += padded((tm.tm_wday + 6) % 7 + 1, count); // Monday first
            else if (count == 4)
                out += dayNames[tm.tm_wday];
            else if (count == 5)
                out += dayNames[tm.tm_wday][0];
            else if (count == 6)
                out += std::string_view(dayNames[tm.tm_wday]).substr(0, 2);
            else
                out += std::string_view(dayNames[tm.tm_wday]).substr(0, 3);
            break;
        case 'a':
            out += tm.tm_hour < 12 ? "AM" : "PM";
            break;
        // The four hour letters differ in range: H is 0 to 23, k 1 to 24, K 0 to 11 and h 1 to 12,
        // so midnight shows as 0, 24, 0 or 12.
        case 'H':
            out += padded(tm.tm_hour, count);
            break;
        case 'k':
            out += padded(tm.tm_hour == 0 ? 24 : tm.tm_hour, count);
            break;
        case 'K':
            out += padded(tm.tm_hour % 12, count);
            break;
        case 'h':
            out += padded(tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12, count);
            break;
        case 'm':
            out += padded(tm.tm_min, count);
            break;
        case 's':
            out += padded(tm.tm_sec, count);
            break;
        case 'S': {
            // Fractions are cut, not rounded, so 59.9996 never shows as a 60th second.
            std::string digits = padded(millis, 3);
            // 7 ms is "007" here, so SS gives "00" and SSSS gives "0070".
            if (count <= 3)
                out += digits.substr(0, count);
            else
                out += digits + std::string(count - 3, '0');
            break;
        }
        case 'Z':
        case 'x':
        case 'X': {
            // Only X shortens a zero offset to "Z"; x and Z write it in digits.
            if (letter == 'X' && utcOffsetSeconds == 0) {
                out += 'Z';
                break;
            }
            // Works in whole minutes and takes the sign off before splitting: -12600 seconds is
            // -210 minutes, written "-0330".
            long offset = utcOffsetSeconds / 60;
            out += offset < 0 ? '-' : '+';
            offset = offset < 0 ? -offset : offset;
            out += padded(offset / 60, 2);
            if (letter == 'Z' ? count == 5 : (count == 3 || count == 5))
                out += ':';
            out += padded(offset % 60, 2);
            break;
        }
        default:
            // An unknown letter is copied as it stands, where parse would refuse it.
            out.append(count, letter);
            break;
        }
    };
    walkPattern(pattern, field, [&](std::string_view text) { out += text; });
    return out;
}

std::string formatDate(double seconds, std::string_view pattern, bool utc) {
    // Some 285,000 years either side of 1970 are enough for any caller and keep the microsecond
    // count inside 64 bits.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e12)
        return {};
    // Round to whole microseconds first, so that 0.123 stored as 0.12299999 still shows 123 ms.
    const int64_t micros = std::llround(seconds * 1.0e6);
    int64_t whole = micros / 1000000;
    int64_t rest = micros % 1000000;
    // Division rounded toward zero, so a time before 1970 is moved to the second below, keeping
    // the fraction positive: -0.25 s becomes second -1 and 750000 µs, shown as 23:59:59.750 in
    // UTC.
    if (rest < 0) {
        rest += 1000000;
        --whole;
    }
    const int millis = int(rest / 1000);
    const std::time_t t = static_cast<std::time_t>(whole);
    std::tm tm{};
    // The _r calls fill the caller's own tm; gmtime and localtime share a static one, which
    // threads would overwrite for each other.
    if ((utc ? gmtime_r(&t, &tm) : localtime_r(&t, &tm)) == nullptr)
        return {};
    // tm_gmtoff is the local offset at that very moment, daylight saving included.
    return formatFields(tm, millis, utc ? 0 : tm.tm_gmtoff, pattern);
}

} // namespace

Date Date::now() {
    using namespace std::chrono;
    // The system clock can be set back, so a later call may give an earlier date.
    return Date{duration<double>(system_clock::now().time_since_epoch()).count()};
}

std::string Date::format(std::string_view pattern) const {
    return formatDate(secondsSince1970, pattern, false);
}

std::string Date::formatUTC(std::string_view pattern) const {
    return formatDate(secondsSince1970, pattern, true);
}

// Walks the pattern along the text and gathers fields, then checks them together and counts the
// seconds. Text made by format in another zone than UTC therefore does not read back as the same
// moment.
std::optional<Date> Date::parse(std::string_view text, std::string_view pattern) {
    // Fields that the pattern lacks keep these values: "01:30" read by "HH:mm" gives 5400, half
    // past one on 1970-01-01.
    int64_t year = 1970;
    unsigned month = 1, day = 1, hour = 0, minute = 0, second = 0, millis = 0;
    bool sawMeridiem = false, pm = false, sawHour12 = false;
    size_t pos = 0;
    // Once false it stays so: walkPattern cannot be stopped, so both callbacks return at once for
    // the rest of the pattern.
    bool ok = true;

    // Exactly `count` digits for a padded field; one or two (or up to four for a year) for a
    // one-letter field.
    auto readNumber = [&](size_t minDigits, size_t maxDigits, int64_t& value) {
        // Stops at maxDigits even if more digits follow, which lets "yyyyMMdd" split "20240131"
        // without separators. The position moves only on success.
        size_t n = 0;
        value = 0;
        while (n < maxDigits && pos + n < text.size() && text[pos + n] >= '0' && text[pos + n] <= '9') {
            value = value * 10 + (text[pos + n] - '0');
            ++n;
        }
        if (n < minDigits)
            return false;
        pos += n;
        return true;
    };

    auto field = [&](char letter, size_t count) {
        if (!ok)
            return;
        int64_t v = 0;
        const size_t minDigits = count;
        const size_t maxDigits = count == 1 ? (letter == 'y' ? 4 : 2) : count;
        switch (letter) {
        case 'y':
            if (count == 2 || !readNumber(minDigits, maxDigits, v)) {
                ok = false; // two-digit years would need a century guess
                return;
            }
            year = v;
            break;
        case 'M':
            if (count >= 3) {
                // Only a matching name sets this back to true. Case counts, and no name begins
                // with another, so the order of the search does not matter.
                ok = false;
                for (int m = 0; m < 12; ++m) {
                    std::string name =
                        count == 3 ? std::string(monthNames[m], 3) : std::string(monthNames[m]);
                    // The position never passes the end of the text, so substr cannot throw; at
                    // the end it gives an empty view, which matches no name.
                    if (text.substr(pos, name.size()) == name) {
                        month = unsigned(m + 1);
                        pos += name.size();
                        ok = true;
                        break;
                    }
                }
                return;
            }
            if (!readNumber(minDigits, maxDigits, v))
                ok = false;
            month = unsigned(v);
            break;
        case 'd':
            if (!readNumber(minDigits, maxDigits, v))
                ok = false;
            day = unsigned(v);
            break;
        case 'H':
            if (!readNumber(minDigits, maxDigits, v) || v > 23)
                ok = false;
            hour = unsigned(v);
            break;
        case 'h':
            if (!readNumber(minDigits, maxDigits, v) || v < 1 || v > 12)
                ok = false;
            // 12 becomes 0, so that adding 12 for PM is right at noon as well: 12 AM gives 0 and
            // 12 PM gives 12.
            hour = unsigned(v % 12);
            sawHour12 = true;
            break;
        case 'm':
            if (!readNumber(minDigits, maxDigits, v) || v > 59)
                ok = false;
            minute = unsigned(v);
            break;
        case 's':
            // A leap second written as 60 is refused.
            if (!readNumber(minDigits, maxDigits, v) || v > 59)
                ok = false;
            second = unsigned(v);
            break;
        case 'S': {
            // Wants exactly as many digits as letters, then scales them to milliseconds: "5" under
            // S becomes 500, and "123456" under SSSSSS is cut to 123.
            if (!readNumber(count, count, v)) {
                ok = false;
                return;
            }
            while (count > 3) {
                v /= 10;
                --count;
            }
            while (count < 3) {
                v *= 10;
                ++count;
            }
            millis = unsigned(v);
            break;
        }
        case 'a':
            if (text.substr(pos, 2) == "AM" || text.substr(pos, 2) == "PM") {
                pm = text[pos] == 'P';
                sawMeridiem = true;
                pos += 2;
            } else {
                ok = false;
            }
            break;
        default:
            ok = false;
            break; // a field this reader does not know
        }
    };
    auto literal = [&](std::string_view lit) {
        if (!ok)
            return;
        if (text.substr(pos, lit.size()) != lit)
            ok = false;
        else
            pos += lit.size();
    };
    walkPattern(pattern, field, literal);

    // Text left over after the pattern ends is a misfit too.
    if (!ok || pos != text.size())
        return std::nullopt;
    // A 12-hour field and AM or PM must come together, as either alone leaves the hour unclear.
    if (sawMeridiem != sawHour12)
        return std::nullopt;
    // Added only after the walk, because the pattern may put AM or PM before the hour.
    if (pm)
        hour += 12;
    // Checked last because the day's limit depends on month and year, which may come later in the
    // pattern. The month test comes first, as daysInMonth indexes by it.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return std::nullopt;
    const int64_t days = daysFromCivil(year, month, day);
    // 1970-01-02 01:00 gives 1 × 86400 + 3600 = 90000.
    const double seconds = double(days) * 86400.0 + hour * 3600.0 + minute * 60.0 + second + millis / 1000.0;
    return Date{seconds};
}

} // namespace xq
