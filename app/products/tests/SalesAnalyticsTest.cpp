#include "XQDecode.h"
#include "XQWooAmount.h"
#include "XQWooSalesAnalytics.h"

#include <QDateTime>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>
#include <thread>

using namespace xq;
using namespace xq::sales;

namespace {

// The figures follow the local calendar: every case here runs in Rome, where 29 March 2026 is
// only 23 hours long.
const bool romeTime = [] {
    setenv("TZ", "Europe/Rome", 1);
    tzset();
    return true;
}();

constexpr int64_t kProduct = 7;

Date at(int y, int mo, int d, int h = 12, int mi = 0) {
    return Date{QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime).toMSecsSinceEpoch() / 1000.0};
}

// The shop writes dates in UTC without a zone.
std::string shopDate(Date d) {
    return d.formatUTC("yyyy-MM-dd'T'HH:mm:ss");
}

XQWooOrder order(std::optional<Date> created, double total, int64_t quantity = 1) {
    nlohmann::json j{
        {"id", 1},
        {"total", xq::doubleText(total)},
        {"status", "completed"},
        {"line_items", {{{"id", 1}, {"name", "Poster"}, {"product_id", kProduct}, {"quantity", quantity}}}}};
    if (created)
        j["date_created"] = shopDate(*created);
    auto o = xq::decode<XQWooOrder>(j.dump());
    EXPECT_TRUE(o.has_value());
    return *o;
}

const Date kNow = at(2026, 3, 29, 12, 0);

TEST(SalesAnalytics, AgeTexts) {
    struct Case {
        std::optional<Date> since;
        const char* text;
    } cases[] = {
        {std::nullopt, "New"},
        {kNow, "Today"},
        {at(2026, 3, 29, 8, 0), "Today"},
        {at(2026, 4, 10), "Today"}, // a launch in the future
        {at(2026, 3, 26, 12, 0), "3d"},
        {at(2026, 3, 26, 12, 1), "2d"}, // three days less a minute
        {at(2025, 1, 29, 12, 0), "1y 2m"},
        {at(2025, 12, 24, 12, 0), "3m 5d"},
        {at(2026, 3, 17, 12, 0), "12d"},
        {at(2026, 2, 28, 11, 0), "1m 1d"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ageText(c.since, kNow), c.text) << (c.since ? c.since->format("yyyy-MM-dd HH:mm") : "none");
}

TEST(SalesAnalytics, WholeDaysCountCalendarDaysAcrossTheClockChange) {
    // 28 March 12:00 to 29 March 12:00 is 23 hours in Rome, but one calendar day.
    EXPECT_EQ(wholeDays(at(2026, 3, 28), kNow), 1);
    EXPECT_EQ(wholeDays(at(2026, 3, 28, 12, 1), kNow), 0);
    EXPECT_EQ(wholeDays(kNow, at(2026, 3, 19)), -10);
    EXPECT_EQ(addingDays(kNow, -1).secondsSince1970, kNow.secondsSince1970 - 23 * 3600);
}

TEST(SalesAnalytics, StartDateIsTheLaunchDateElseTheLastValidOrder) {
    std::vector<XQWooOrder> orders{order(at(2026, 3, 20), 10), order(at(2025, 1, 1), 10)};
    EXPECT_EQ(analyticsStartDate(at(2026, 1, 1), orders), at(2026, 1, 1));
    EXPECT_EQ(analyticsStartDate(std::nullopt, orders), orders.back().dateCreated());
    EXPECT_EQ(analyticsStartDate(std::nullopt, {}), std::nullopt);
    orders.push_back(order(std::nullopt, 5));
    EXPECT_EQ(analyticsStartDate(std::nullopt, orders), std::nullopt);
}

TEST(SalesAnalytics, WeightedUnitRate) {
    // Launched 10 days ago, 6 units sold in those days: 0.5·6/10 + 0.3·6/10 + 0.2·6/10.
    std::vector<XQWooOrder> orders{order(at(2026, 3, 25), 10, 2), order(at(2026, 3, 21), 10, 4)};
    EXPECT_DOUBLE_EQ(weightedDailyUnitRate(kProduct, orders, at(2026, 3, 19), kNow), 0.6);
    // No start date: 0.
    EXPECT_EQ(weightedDailyUnitRate(kProduct, orders, std::nullopt, kNow), 0.0);
    // Launched today: life 1, orders before the launch still count.
    EXPECT_DOUBLE_EQ(weightedDailyUnitRate(kProduct, orders, kNow, kNow), 0.5 * 6 + 0.3 * 6 + 0.2 * 6);
    // 400 days back, everything sold more than a year ago: only the all-time share.
    std::vector<XQWooOrder> old{order(at(2025, 1, 2), 10, 8)};
    EXPECT_DOUBLE_EQ(weightedDailyUnitRate(kProduct, old, addingDays(kNow, -400), kNow), 0.2 * 8 / 400);
    // An order without a date falls in every window.
    std::vector<XQWooOrder> undated{order(std::nullopt, 10, 3)};
    EXPECT_DOUBLE_EQ(weightedDailyUnitRate(kProduct, undated, addingDays(kNow, -400), kNow),
                     0.5 * 3 / 30 + 0.3 * 3 / 365 + 0.2 * 3 / 400);
}

// Units near 2^63 from a shop: each window's count stays at the largest (or smallest) count
// instead of overflowing, so the rate keeps the sign of what was sold.
TEST(SalesAnalytics, UnitCountsHoldAtTheLimitsOfSixtyFourBits) {
    const int64_t most = std::numeric_limits<int64_t>::max();
    const int64_t least = std::numeric_limits<int64_t>::min();
    struct Case {
        std::vector<int64_t> quantities;
        double units; // in every window: launched 10 days ago, all sold within them
    } cases[] = {
        {{most, 1}, double(most)},    {{1, most}, double(most)},        {{most, most, most}, double(most)},
        {{least, -1}, double(least)}, {{most - 5, 2, 3}, double(most)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.units);
        std::vector<XQWooOrder> orders;
        for (int64_t q : c.quantities)
            orders.push_back(order(at(2026, 3, 25), 10, q));
        EXPECT_DOUBLE_EQ(weightedDailyUnitRate(kProduct, orders, at(2026, 3, 19), kNow), c.units / 10);
    }
}

TEST(SalesAnalytics, WeightedEarningsSkipTheFeeOnZeroTotals) {
    std::vector<XQWooOrder> orders{order(at(2026, 3, 25), 100), order(at(2026, 3, 24), 0)};
    double net = 100 * 0.96 - 0.35;
    EXPECT_DOUBLE_EQ(weightedDailyNetEarnings(orders, net, at(2026, 3, 19), kNow), net / 10);
}

namespace {

// Runs `work` on a thread of its own and waits for it: a generous guard against a hang, not a
// measure of speed. A figure that never comes back ends the test binary with a message.
template <class Result> Result withinHangGuard(std::function<Result()> work) {
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> result = promise->get_future();
    std::thread([promise, work = std::move(work)] { promise->set_value(work()); }).detach();
    if (result.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
        std::fprintf(stderr, "The sales figures did not come back: a count of days never ends.\n");
        std::fflush(stderr);
        std::_Exit(1);
    }
    return result.get();
}

} // namespace

// A start date beyond the calendar's years (a launch date from elsewhere) counts as the calendar's
// last day when it lies ahead and as its first when it lies back (or is no number): the age, the
// day counts and the rates all come back.
TEST(SalesAnalytics, StartDatesBeyondTheCalendarGiveFigures) {
    const std::vector<XQWooOrder> orders{order(at(2026, 3, 20), 10, 3)};
    const double launchedToday = weightedDailyUnitRate(kProduct, orders, kNow, kNow);
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double seconds;
        bool ahead;
    };
    const Case cases[] = {
        {4.1e13, true}, {1e15, true},    {1e300, true}, {inf, true},
        {-1e15, false}, {-1e300, false}, {-inf, false}, {std::nan(""), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        struct Figures {
            std::string age;
            int64_t daysToNow = 0;
            int64_t daysFromNow = 0;
            double rate = 0;
            double earnings = 0;
        };
        const Date start = Date::fromUnix(c.seconds);
        const Figures f = withinHangGuard<Figures>([&] {
            return Figures{ageText(start, kNow), wholeDays(start, kNow), wholeDays(kNow, start),
                           weightedDailyUnitRate(kProduct, orders, start, kNow),
                           weightedDailyNetEarnings(orders, 9.25, start, kNow)};
        });
        EXPECT_EQ(f.daysToNow, -f.daysFromNow);
        EXPECT_TRUE(std::isfinite(f.earnings));
        if (c.ahead) {
            EXPECT_EQ(f.age, "Today");
            EXPECT_LT(f.daysToNow, -2900000); // to the last day of 9999
            EXPECT_DOUBLE_EQ(f.rate, launchedToday);
        } else {
            EXPECT_EQ(f.age.substr(0, 6), "2025y ") << f.age; // since the first day of the year 1
            EXPECT_GT(f.daysToNow, 739000);
            EXPECT_GT(f.rate, 0.0);
            EXPECT_LT(f.rate, launchedToday);
        }
    }
}

TEST(SalesAnalytics, Texts) {
    EXPECT_EQ(ordersRateText(0.6), "0,60/d \u00B7 18,3/m \u00B7 219,2/y");
    EXPECT_EQ(ordersRateText(0), "0,00/d \u00B7 0,0/m \u00B7 0,0/y");
    EXPECT_EQ(avgEarningsText(10), "10,0\u20AC/d \u00B7 304,4\u20AC/m \u00B7 3,7k\u20AC/y");
}

TEST(SalesAnalytics, GoalProjectionLimits) {
    struct Case {
        int64_t sold;
        std::optional<int64_t> target;
        double rate;
        std::optional<int64_t> days;
    } cases[] = {
        {40, 100, 0.6, 100},
        {40, 100, 0.59, 102},          // 101.69… rounds up
        {40, 100, 0.01, std::nullopt}, // 6000 days
        {40, 40 + 3650, 1.0, 3650},    // exactly 3650 days still counts
        {40, 40 + 3651, 1.0, std::nullopt},
        {40, 41, 0.001, std::nullopt}, // the rate must exceed 0.001
        {40, 41, 0.0011, 910},
        {100, 100, 5, std::nullopt},
        {120, 100, 5, std::nullopt},
        {0, std::nullopt, 5, std::nullopt},
        {0, 10, std::nan(""), std::nullopt},
        // Counts whose difference does not fit 64 bits still project forward.
        {-1, std::numeric_limits<int64_t>::max(), 1e17, 93},
        {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), 1e16, 1845},
        {std::numeric_limits<int64_t>::min(), 0, 1e16, 923},
    };
    for (const auto& c : cases) {
        auto date = goalProjectionDate(c.sold, c.target, c.rate, kNow);
        ASSERT_EQ(date.has_value(), c.days.has_value()) << c.sold << " " << c.rate;
        if (c.days) {
            EXPECT_EQ(*date, addingDays(kNow, *c.days));
        }
    }
    EXPECT_EQ(goalProjectionDate(40, 100, 0.6, kNow)->format("dd MMM yy"), "07 Jul 26");
}

TEST(SalesCharts, Last28DaysAcrossMidnightAndTheClockChange) {
    std::vector<XQWooOrder> orders{
        order(at(2026, 3, 28, 23, 59), 10), // late on the 28th, local time
        order(at(2026, 3, 29, 0, 1), 20),   // just after local midnight (still the 28th in UTC)
        order(at(2026, 3, 2, 9, 0), 5),     // 27 days ago: the first bar
        order(at(2026, 3, 1, 9, 0), 7),     // 28 days ago: not shown
        order(std::nullopt, 3),             // today
    };
    auto points = last28DaysSeries(orders, kNow);
    ASSERT_EQ(points.size(), 28u);
    EXPECT_TRUE(isSameLocalDay(points.front().date, at(2026, 3, 2)));
    EXPECT_TRUE(isSameLocalDay(points.back().date, kNow));
    EXPECT_EQ(points.front().amount, 5);
    EXPECT_EQ(points[26].amount, 10);
    EXPECT_EQ(points[27].amount, 23);
    EXPECT_NE(points[0].id, points[1].id);
    EXPECT_DOUBLE_EQ(averageAmount(points), 38.0 / 28);
    EXPECT_EQ(last28DaysSeries(orders, kNow)[0].id == points[0].id, false); // new ids every time

    auto empty = last28DaysSeries({}, kNow);
    ASSERT_EQ(empty.size(), 28u);
    EXPECT_EQ(averageAmount(empty), 0.0);
}

TEST(SalesCharts, MonthAndYearBuckets) {
    std::vector<XQWooOrder> orders{
        order(at(2025, 3, 10), 30), order(at(2025, 1, 31, 23, 30), 10), // 31 Jan 23:30 local
        order(at(2025, 1, 5), 5),   order(at(2024, 12, 31, 23, 30), 1), // still 2024 in Rome
        order(std::nullopt, 2),
    };
    auto months = groupedSeries(orders, monthStart, kNow);
    ASSERT_EQ(months.size(), 4u);
    EXPECT_EQ(months[0].date, at(2024, 12, 1, 0, 0));
    EXPECT_EQ(months[1].date, at(2025, 1, 1, 0, 0));
    EXPECT_EQ(months[1].amount, 15);
    EXPECT_EQ(months[2].date, at(2025, 3, 1, 0, 0)); // no February bar
    EXPECT_EQ(months[3].date, at(2026, 3, 1, 0, 0)); // the undated order: this month
    EXPECT_DOUBLE_EQ(averageAmount(months), (1 + 15 + 30 + 2) / 4.0);

    auto years = groupedSeries(orders, yearStart, kNow);
    ASSERT_EQ(years.size(), 3u);
    EXPECT_EQ(years[0].date, at(2024, 1, 1, 0, 0));
    EXPECT_EQ(years[1].amount, 45);
    EXPECT_TRUE(groupedSeries({}, monthStart, kNow).empty());
}

} // namespace

namespace {

TEST(SalesCharts, DayStepsIntoTheSpringForwardHourStillGiveEveryDay) {
    // At 02:30 on 30 March, the step back to 29 March lands in the hour the clocks skip.
    const Date halfPastTwo = at(2026, 3, 30, 2, 30);
    const Date skipped = addingDays(halfPastTwo, -1);
    EXPECT_TRUE(isSameLocalDay(skipped, at(2026, 3, 29)));
    auto points = last28DaysSeries({order(at(2026, 3, 29, 9, 0), 10)}, halfPastTwo);
    ASSERT_EQ(points.size(), 28u);
    for (size_t i = 1; i < points.size(); ++i)
        EXPECT_FALSE(isSameLocalDay(points[i - 1].date, points[i].date)) << i;
    EXPECT_EQ(points[26].amount, 10);
    EXPECT_EQ(ageText(at(2026, 2, 28, 2, 30), halfPastTwo), "1m 2d");
}

} // namespace
