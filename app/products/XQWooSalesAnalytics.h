#pragma once

#include "XQDate.h"
#include "XQWooOrder.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The sales figures of one product, computed from its valid orders (its cached orders without
// the refunded and cancelled ones, in the shop's order). Every calendar question is asked of the
// local calendar and time zone; "now" is always handed in, so the figures are pure functions of
// their inputs.
namespace xq::sales {

// Calendar steps in the local time zone. A day step keeps the local time of day, also across a
// daylight-saving change.
Date addingDays(Date date, int64_t days);
bool isSameLocalDay(Date a, Date b);
// Whole local calendar days from `from` to `to` (negative when `to` is earlier).
int64_t wholeDays(Date from, Date to);

// The day the product's sales are measured from: its launch date, else the creation date of the
// last valid order (in list order), else nothing.
std::optional<Date> analyticsStartDate(std::optional<Date> launchDate,
                                       const std::vector<XQWooOrder>& validOrders);

// "New" without a date; "1y 2m", "3m 5d", "12d"; "Today" when no part is positive.
std::string ageText(std::optional<Date> since, Date now);

// Units per day: 0.5·u30/min(30, life) + 0.3·u365/min(365, life) + 0.2·uAll/life, with life
// the whole days since the start (at least 1). Orders without a creation date count as made now.
double weightedDailyUnitRate(int64_t productId, const std::vector<XQWooOrder>& validOrders,
                             std::optional<Date> startDate, Date now);
// The same weights over the orders' net amounts; `totalNetRevenue` is the all-time figure.
double weightedDailyNetEarnings(const std::vector<XQWooOrder>& validOrders, double totalNetRevenue,
                                std::optional<Date> startDate, Date now);

// "0,60/d · 18,3/m · 219,2/y"
std::string ordersRateText(double unitsPerDay);
// "1,2€/d · 36,5€/m · 0,4k€/y"
std::string avgEarningsText(double eurosPerDay);

// The day the sales target is reached at the given rate: nothing without a target, when it is
// already reached, at a rate of at most 0.001 a day or beyond 3650 days.
std::optional<Date> goalProjectionDate(int64_t sold, std::optional<int64_t> salesTarget, double unitsPerDay,
                                       Date now);

// One bar of a sales chart.
struct SalesDataPoint {
    std::string id; // new for every point of every series
    Date date;
    double amount = 0;
};

// 28 points, one per local day from 27 days ago to today (each at now's time of day), each the
// sum of totalN of the orders made on that day; orders without a date count today.
std::vector<SalesDataPoint> last28DaysSeries(const std::vector<XQWooOrder>& orders, Date now);

using BucketStart = std::function<Date(const XQWooOrder&, Date now)>;
// The first instant of the local month / year of the order's creation date (or of now).
Date monthStart(const XQWooOrder& order, Date now);
Date yearStart(const XQWooOrder& order, Date now);
// One point per period that has orders, sorted by date.
std::vector<SalesDataPoint> groupedSeries(const std::vector<XQWooOrder>& orders, const BucketStart& bucket,
                                          Date now);

// The mean amount, zero points included; 0 for no points.
double averageAmount(const std::vector<SalesDataPoint>& points);

} // namespace xq::sales
