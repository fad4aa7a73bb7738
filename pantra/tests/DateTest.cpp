/*
 * Checks how dates become text and text becomes dates, using fixed Unix times whose calendar form
 * is known. Formatting with format follows the process time zone, while formatUTC and parse must
 * ignore it, so tests choose a zone through a scoped guard before they format. Parsing is strict:
 * the text must match the whole pattern and name a real day and time. The last test joins both
 * directions, which works only while the local zone is UTC.
 */
#include "XQDate.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Sets the process time zone for one test and puts the old one back.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        // The old value is copied into a string because setenv may invalidate the pointer getenv
        // returned.
        if (const char* old = std::getenv("TZ"))
            previous_ = old;
        setenv("TZ", zone, 1);
        // Makes the C library take up the changed TZ now; a later localtime_r need not reread it
        // by itself.
        tzset();
    }
    ~TimeZone() {
        // An empty optional means TZ was not set at all, which differs from an empty TZ, so the
        // variable is removed instead of set to "".
        if (previous_)
            setenv("TZ", previous_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> previous_;
};

// 2024-03-05 07:08:09.250 UTC, a Tuesday.
const xq::Date morning = xq::Date::fromUnix(1709622489.25);
// 2023-12-31 23:59:59.999 UTC, a Sunday.
const xq::Date newYearsEve = xq::Date::fromUnix(1704067199.999);

} // namespace

TEST(DateFormat, PatternTableInUtc) {
    TimeZone utc("UTC");
    struct Case {
        xq::Date date;
        const char* pattern;
        const char* expected;
    };
    // Covers quoting ('' stands for one quote, inside or outside a quoted part), the 12-hour
    // clock, where noon and midnight both read 12, and times before 1970: -1.5 is half a second
    // after -2, hence 58.500.
    const Case cases[] = {
        {morning, "dd MMM (HH:mm)", "05 Mar (07:08)"},
        {morning, "dd MMM yy", "05 Mar 24"},
        {morning, "dd MMM yy [HH:mm]", "05 Mar 24 [07:08]"},
        {morning, "dd MMM yyyy HH:mm", "05 Mar 2024 07:08"},
        {morning, "dd MMM yyyy", "05 Mar 2024"},
        {morning, "d/M/y", "5/3/2024"},
        {morning, "MMMM EEEE EEE E", "March Tuesday Tue Tue"},
        {morning, "h:mm a hh", "7:08 AM 07"},
        {morning, "H:m:s.SSS", "7:8:9.250"},
        {morning, "yyyy-MM-dd'T'HH:mm:ss", "2024-03-05T07:08:09"},
        {morning, "'o''clock' '' HH", "o'clock ' 07"},
        {morning, "'dd MMM'", "dd MMM"},
        {newYearsEve, "dd MMMM yyyy HH:mm:ss.SSS", "31 December 2023 23:59:59.999"},
        {newYearsEve, "hh a", "11 PM"},
        {xq::Date::fromUnix(43200), "h a", "12 PM"},
        {xq::Date::fromUnix(0), "h a", "12 AM"},
        {xq::Date::fromUnix(1704067200.123), "ss.SSS", "00.123"}, // not 00.122 from binary noise
        {xq::Date::fromUnix(-1.5), "yyyy-MM-dd HH:mm:ss.SSS", "1969-12-31 23:59:58.500"},
        {xq::Date::fromReference(0), "dd MMM yyyy HH:mm", "01 Jan 2001 00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.date.format(c.pattern), c.expected) << c.pattern;
    EXPECT_EQ(morning.formatted("dd MMM yy"), "05 Mar 24");
}

TEST(DateFormat, FollowsTheProcessTimeZone) {
    {
        TimeZone rome("Europe/Rome");
        // Rome is one hour ahead in winter, so 23:59 UTC on 31 December moves into the next day,
        // month and year.
        EXPECT_EQ(newYearsEve.format("dd MMM yyyy HH:mm"), "01 Jan 2024 00:59");
        EXPECT_EQ(xq::Date::fromUnix(1720000000).format("dd MMM (HH:mm)"), "03 Jul (11:46)"); // summer time
        EXPECT_EQ(morning.formatUTC("dd MMM yy [HH:mm]"), "05 Mar 24 [07:08]");
    }
    {
        // POSIX rule, no zone database needed: 5 hours behind UTC.
        TimeZone west("EST5");
        // 1709600000 is 00:53:20 UTC on 5 March; five hours earlier is 19:53 on 4 March.
        EXPECT_EQ(xq::Date::fromUnix(1709600000).format("dd MMM yy [HH:mm]"), "04 Mar 24 [19:53]");
    }
}

TEST(DateFormat, MonthNamesStayEnglishUnderAnotherLocale) {
    TimeZone utc("UTC");
    // Copied into a string because the next setlocale call may overwrite the text this pointer
    // leads to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // A failed setlocale changes nothing, so the skip has no locale to put back.
    if (!std::setlocale(LC_ALL, "it_IT.UTF-8"))
        GTEST_SKIP() << "it_IT.UTF-8 is not installed";
    EXPECT_EQ(morning.format("dd MMMM yyyy EEEE"), "05 March 2024 Tuesday");
    std::setlocale(LC_ALL, previous.c_str());
}

TEST(DateFormat, NoTextForDatesOutsideTheCalendar) {
    EXPECT_EQ(xq::Date::fromUnix(std::numeric_limits<double>::infinity()).format("yyyy"), "");
    EXPECT_EQ(xq::Date::fromUnix(std::nan("")).format("yyyy"), "");
    // Finite, but far beyond what an integer count of seconds can hold; it must give empty text
    // like infinity and NaN.
    EXPECT_EQ(xq::Date::fromUnix(1e300).format("yyyy"), "");
}

TEST(DateParse, ReadsTheWholeTextAsUtc) {
    TimeZone rome("Europe/Rome"); // the local zone must not matter
    struct Case {
        const char* text;
        const char* pattern;
        double expected;
    };
    // The -1 row shows that a negative time is a valid result, distinct from the empty optional of
    // a failed parse.
    const Case cases[] = {
        {"2024-03-05T07:08:09", "yyyy-MM-dd'T'HH:mm:ss", 1709622489},
        {"2024-03-05T07:08:09.250", "yyyy-MM-dd'T'HH:mm:ss.SSS", 1709622489.25},
        {"2024-03-05 07:08:09", "yyyy-MM-dd HH:mm:ss", 1709622489},
        {"2024-02-29 00:00:00", "yyyy-MM-dd HH:mm:ss", 1709164800},
        {"1969-12-31 23:59:59", "yyyy-MM-dd HH:mm:ss", -1},
        {"05 Mar 2024", "dd MMM yyyy", 1709596800},
    };
    for (const auto& c : cases) {
        auto date = xq::Date::parse(c.text, c.pattern);
        // ASSERT ends the test here, as the next line dereferences the optional.
        ASSERT_TRUE(date) << c.text;
        EXPECT_DOUBLE_EQ(date->secondsSince1970, c.expected) << c.text;
    }
}

TEST(DateParse, RejectsWhatDoesNotMatchExactly) {
    const char* iso = "yyyy-MM-dd'T'HH:mm:ss";
    for (const char* text : {
             "2024-03-05T07:08:09Z",      // zone suffix
             "2024-03-05T07:08:09+01:00", // zone suffix
             "2024-03-05T07:08:09.250",   // more than the pattern
             "2024-03-05T07:08",          // less than the pattern
             "2024-3-05T07:08:09",        // one digit for a two-digit field
             "02024-03-05T07:08:09",      // five digits for a four-digit year
             "2024-13-05T07:08:09",       // month 13
             "2024-00-05T07:08:09",
             "2023-02-29T00:00:00", // not a leap year
             "2024-02-30T00:00:00",
             "2024-04-31T00:00:00",
             "2024-03-05T24:00:00",
             "2024-03-05T07:60:00",
             "2024-03-05T07:08:60",
             " 2024-03-05T07:08:09",
             "2024-03-05 07:08:09", // a blank where the pattern has 'T'
             "",
         })
        EXPECT_FALSE(xq::Date::parse(text, iso)) << text;
    // SSS wants exactly three digits, so .25 is not read as 250 milliseconds.
    EXPECT_FALSE(xq::Date::parse("2024-03-05T07:08:09.25", "yyyy-MM-dd'T'HH:mm:ss.SSS"));
    EXPECT_TRUE(xq::Date::parse("2000-02-29T00:00:00", iso)); // divisible by 400
    // 1900 is divisible by 100 but not by 400, so it has no 29 February.
    EXPECT_FALSE(xq::Date::parse("1900-02-29T00:00:00", iso));
}

TEST(DateParse, FormatRoundTrip) {
    // Needed because format writes local time and parse reads UTC; under Rome's winter time the
    // result would be 3600 seconds off.
    TimeZone utc("UTC");
    const char* pattern = "yyyy-MM-dd'T'HH:mm:ss.SSS";
    for (double seconds : {0.0, 951782400.5, 1709622489.25, 4102444799.999, -86400.0}) {
        const auto text = xq::Date::fromUnix(seconds).format(pattern);
        auto back = xq::Date::parse(text, pattern);
        ASSERT_TRUE(back) << text;
        // The inputs have no more than three decimals, so the pattern loses nothing; the tolerance
        // only absorbs the rounding of doubles, which near 4.1e9 lie about 4.8e-7 apart.
        EXPECT_NEAR(back->secondsSince1970, seconds, 1e-6) << text;
    }
}
