#include "XQWooSalesAnalytics.h"

#include "XQId.h"
#include "XQText.h"
#include "XQWooStore.h"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <map>

namespace xq::sales {
namespace {

// The calendar's years, 1 to 9999, in seconds since 1970 (UTC).
constexpr double earliestCalendarSecond = -62135596800.0; // 0001-01-01 00:00:00
constexpr double latestCalendarSecond = 253402300799.0;   // 9999-12-31 23:59:59

// The moment as local calendar time. A date beyond the calendar's years counts as its first or
// last day (one that is no number as the first), so every count of days, months and years stays
// within the calendar.
QDateTime local(Date d) {
    double seconds = d.secondsSince1970;
    if (!(seconds >= earliestCalendarSecond))
        seconds = earliestCalendarSecond;
    if (seconds > latestCalendarSecond)
        seconds = latestCalendarSecond;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(seconds * 1000.0)), Qt::LocalTime);
}

// The fraction of a second is kept apart from Qt's milliseconds, so that a round trip through
// the calendar changes nothing but the calendar fields.
Date fromLocal(const QDateTime& dt, Date original) {
    double ms = static_cast<double>(dt.toMSecsSinceEpoch());
    double originalMs = std::llround(original.secondsSince1970 * 1000.0);
    double rest = original.secondsSince1970 * 1000.0 - originalMs;
    return Date{(ms + rest) / 1000.0};
}

// Whole steps of `add` from `from` that do not pass `to` (from ≤ to), from a guess taken from the
// calendar fields alone: it is off by at most one step (a time of day or a day of the month not
// reached yet), so a few corrections settle it whatever the dates are.
template <class Add> int64_t wholeSteps(const QDateTime& from, const QDateTime& to, int64_t guess, Add add) {
    constexpr int corrections = 3;
    int64_t n = std::max<int64_t>(0, guess);
    for (int i = 0; i < corrections && n > 0 && add(from, n) > to; ++i)
        --n;
    for (int i = 0; i < corrections && add(from, n + 1) <= to; ++i)
        ++n;
    return n;
}

double windowedRate(double w30, double w365, double all, double life) {
    return 0.5 * w30 / std::min(30.0, life) + 0.3 * w365 / std::min(365.0, life) + 0.2 * all / life;
}

double lifeInDays(Date start, Date now) {
    return std::max<double>(1.0, static_cast<double>(wholeDays(start, now)));
}

Date orderDate(const XQWooOrder& o, Date now) {
    return o.dateCreated().value_or(now);
}

} // namespace

Date addingDays(Date date, int64_t days) {
    return fromLocal(local(date).addDays(days), date);
}

bool isSameLocalDay(Date a, Date b) {
    return local(a).date() == local(b).date();
}

int64_t wholeDays(Date from, Date to) {
    QDateTime f = local(from), t = local(to);
    if (f > t)
        return -wholeSteps(t, f, t.date().daysTo(f.date()),
                           [](const QDateTime& d, int64_t n) { return d.addDays(n); });
    return wholeSteps(f, t, f.date().daysTo(t.date()),
                      [](const QDateTime& d, int64_t n) { return d.addDays(n); });
}

std::optional<Date> analyticsStartDate(std::optional<Date> launchDate,
                                       const std::vector<XQWooOrder>& validOrders) {
    if (launchDate)
        return launchDate;
    if (validOrders.empty())
        return std::nullopt;
    return validOrders.back().dateCreated();
}

std::string ageText(std::optional<Date> since, Date now) {
    if (!since)
        return "New";
    if (*since >= now)
        return "Today";
    QDateTime from = local(*since), to = local(now);
    auto years = wholeSteps(from, to, to.date().year() - from.date().year(),
                            [](const QDateTime& d, int64_t n) { return d.addYears(static_cast<int>(n)); });
    QDateTime afterYears = from.addYears(static_cast<int>(years));
    auto months = wholeSteps(afterYears, to,
                             (to.date().year() - afterYears.date().year()) * 12 + to.date().month() -
                                 afterYears.date().month(),
                             [](const QDateTime& d, int64_t n) { return d.addMonths(static_cast<int>(n)); });
    QDateTime afterMonths = afterYears.addMonths(static_cast<int>(months));
    auto days = wholeSteps(afterMonths, to, afterMonths.date().daysTo(to.date()),
                           [](const QDateTime& d, int64_t n) { return d.addDays(n); });
    std::string text;
    auto add = [&](int64_t value, const char* unit) {
        if (value <= 0)
            return;
        if (!text.empty())
            text += ' ';
        text += intString(value) + unit;
    };
    add(years, "y");
    add(months, "m");
    add(days, "d");
    return text.empty() ? "Today" : text;
}

double weightedDailyUnitRate(int64_t productId, const std::vector<XQWooOrder>& validOrders,
                             std::optional<Date> startDate, Date now) {
    if (!startDate)
        return 0;
    double life = lifeInDays(*startDate, now);
    Date limit30 = addingDays(now, -30), limit365 = addingDays(now, -365);
    // The units of each window are counted in place, by the rule of XQWooStore::orderCount (held
    // at the limits of int64_t).
    int64_t units30 = 0, units365 = 0, unitsAll = 0;
    for (const auto& o : validOrders) {
        if (o.refunded())
            continue;
        const int64_t units = o.units(productId);
        Date d = orderDate(o, now);
        if (d >= limit30)
            units30 = addUnits(units30, units);
        if (d >= limit365)
            units365 = addUnits(units365, units);
        unitsAll = addUnits(unitsAll, units);
    }
    return windowedRate(static_cast<double>(units30), static_cast<double>(units365),
                        static_cast<double>(unitsAll), life);
}

double weightedDailyNetEarnings(const std::vector<XQWooOrder>& validOrders, double totalNetRevenue,
                                std::optional<Date> startDate, Date now) {
    if (!startDate)
        return 0;
    double life = lifeInDays(*startDate, now);
    Date limit30 = addingDays(now, -30), limit365 = addingDays(now, -365);
    double net30 = 0, net365 = 0;
    for (const auto& o : validOrders) {
        double total = o.totalN();
        double net = total == 0 ? 0 : total * 0.96 - 0.35;
        Date d = orderDate(o, now);
        if (d >= limit30)
            net30 += net;
        if (d >= limit365)
            net365 += net;
    }
    return windowedRate(net30, net365, totalNetRevenue, life);
}

std::string ordersRateText(double r) {
    return fixedComma2(r) + "/d \u00B7 " + fixedComma1(30.44 * r) + "/m \u00B7 " + fixedComma1(r * 365.25) +
           "/y";
}

std::string avgEarningsText(double e) {
    return fixedComma1(e) + "\u20AC/d \u00B7 " + fixedComma1(30.44 * e) + "\u20AC/m \u00B7 " +
           fixedComma1(e * 365.25 / 1000) + "k\u20AC/y";
}

std::optional<Date> goalProjectionDate(int64_t sold, std::optional<int64_t> salesTarget, double unitsPerDay,
                                       Date now) {
    if (!salesTarget || sold >= *salesTarget)
        return std::nullopt;
    if (!(unitsPerDay > 0.001)) // also NaN
        return std::nullopt;
    // In double precision: the difference of two counts from outside may not fit int64_t.
    double days = (static_cast<double>(*salesTarget) - static_cast<double>(sold)) / unitsPerDay;
    if (!(days <= 3650.0))
        return std::nullopt;
    return addingDays(now, static_cast<int64_t>(std::ceil(days)));
}

std::vector<SalesDataPoint> last28DaysSeries(const std::vector<XQWooOrder>& orders, Date now) {
    std::vector<SalesDataPoint> points;
    points.reserve(28);
    std::map<QDate, double> byDay;
    for (const auto& o : orders)
        byDay[local(orderDate(o, now)).date()] += o.totalN();
    for (int k = -27; k <= 0; ++k) {
        Date day = addingDays(now, k);
        auto it = byDay.find(local(day).date());
        points.push_back({XQId::newId(), day, it == byDay.end() ? 0.0 : it->second});
    }
    return points;
}

Date monthStart(const XQWooOrder& order, Date now) {
    QDate d = local(orderDate(order, now)).date();
    return Date{QDateTime(QDate(d.year(), d.month(), 1), QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch() /
                1000.0};
}

Date yearStart(const XQWooOrder& order, Date now) {
    QDate d = local(orderDate(order, now)).date();
    return Date{QDateTime(QDate(d.year(), 1, 1), QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch() / 1000.0};
}

std::vector<SalesDataPoint> groupedSeries(const std::vector<XQWooOrder>& orders, const BucketStart& bucket,
                                          Date now) {
    std::map<double, double> sums; // bucket start → amount, sorted by date
    for (const auto& o : orders)
        sums[bucket(o, now).secondsSince1970] += o.totalN();
    std::vector<SalesDataPoint> points;
    points.reserve(sums.size());
    for (const auto& [start, amount] : sums)
        points.push_back({XQId::newId(), Date{start}, amount});
    return points;
}

double averageAmount(const std::vector<SalesDataPoint>& points) {
    if (points.empty())
        return 0;
    double sum = 0;
    for (const auto& p : points)
        sum += p.amount;
    return sum / static_cast<double>(points.size());
}

} // namespace xq::sales
