/*
 * Builds gallery pages that show the analytics cards and each tab of the sales chart, filled with
 * made-up orders. The helpers build orders through JSON, gather them into card inputs or a chart
 * panel, and wrap the widget in a padded page with a minimum width. The orders are dated back from
 * the same fixed moment the widgets receive as their clock, so ages and periods agree with each
 * other.
 */
#include "AnalyticsGalleryPages.h"

#include "ProductAnalyticsPanel.h"
#include "XQDecode.h"
#include "XQGallery.h"
#include "XQWooAmount.h"
#include "XQWooAnalyticsCards.h"

#include <QDateTime>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

namespace {

constexpr int64_t kProduct = 42;

// A fixed "now", so the pages look the same on every run.
xq::Date galleryNow() {
    return xq::Date{QDateTime(QDate(2026, 3, 20), QTime(15, 0), Qt::UTC).toMSecsSinceEpoch() / 1000.0};
}

// The order passes through JSON text and the decoder, and a failed decode gives a default order
// instead of an error.
XQWooOrder sampleOrder(int id, double daysAgo, double total, int quantity) {
    const xq::Date created = galleryNow().addingTimeInterval(-daysAgo * 86400);
    nlohmann::json j{
        {"id", id},
        {"total", xq::doubleText(total)},
        {"status", "completed"},
        {"date_created", created.formatUTC("yyyy-MM-dd'T'HH:mm:ss")},
        {"line_items", {{{"id", 1}, {"name", "Poster"}, {"product_id", kProduct}, {"quantity", quantity}}}}};
    return xq::decode<XQWooOrder>(j.dump()).value_or(XQWooOrder{});
}

// Two years of sales, busier lately, newest first as the shop lists them.
std::vector<XQWooOrder> sampleOrders() {
    std::vector<XQWooOrder> orders;
    int id = 1000;
    for (int day = 0; day < 700; ++day) {
        // Orders fall on even days up to 38, on multiples of four from 40 to 196, then on
        // multiples of nine from 207 to 693: 20 + 40 + 55 = 115 orders.
        const int every = day < 40 ? 2 : (day < 200 ? 4 : 9);
        if (day % every != 0)
            continue;
        // Day 2 gives 74 % 5 = 4, so the total is 19.9 + 4 * 12.5 = 69.9.
        const double total = 19.9 + (day * 37 % 5) * 12.5;
        orders.push_back(sampleOrder(id++, day + 0.3, total, 1 + day % 3));
    }
    return orders;
}

QWidget* framed(QWidget* content, int width) {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(12, 12, 12, 12);
    column->addWidget(content);
    page->setMinimumWidth(width);
    return page;
}

XQWooAnalyticsInputs inputs(std::optional<int64_t> target) {
    XQWooAnalyticsInputs in;
    in.productId = kProduct;
    in.validOrders = sampleOrders();
    // The launch comes before the oldest order, which is 693.3 days old.
    in.launchDate = galleryNow().addingTimeInterval(-700.0 * 86400);
    in.salesTarget = target;
    for (const auto& o : in.validOrders)
        in.totalNetRevenue += o.netTotal();
    return in;
}

QWidget* panel(const QString& tab, std::vector<XQWooOrder> orders = sampleOrders()) {
    auto* p = new ProductAnalyticsPanel(std::move(orders), galleryNow);
    p->setSelectedTab(tab);
    return framed(p, 640);
}

} // namespace

void registerAnalyticsPages(XQGallery& gallery) {
    gallery.add(QStringLiteral("analytics-cards"),
                [] { return framed(new XQWooAnalyticsCards(inputs(1500), galleryNow), 760); });
    gallery.add(QStringLiteral("analytics-cards-no-goal"),
                [] { return framed(new XQWooAnalyticsCards(inputs(std::nullopt), galleryNow), 760); });
    gallery.add(QStringLiteral("analytics-cards-new"), [] {
        XQWooAnalyticsInputs in;
        in.productId = kProduct;
        // One default order, with the launch date, goal and revenue left as the inputs start out.
        in.validOrders = {XQWooOrder{}};
        return framed(new XQWooAnalyticsCards(in, galleryNow), 760);
    });
    gallery.add(QStringLiteral("analytics-chart-28d"), [] { return panel(QStringLiteral("28d")); });
    gallery.add(QStringLiteral("analytics-chart-months"), [] { return panel(QStringLiteral("Months")); });
    gallery.add(QStringLiteral("analytics-chart-years"), [] { return panel(QStringLiteral("Years")); });
    gallery.add(QStringLiteral("analytics-chart-28d-empty"), [] { return panel(QStringLiteral("28d"), {}); });
    gallery.add(QStringLiteral("analytics-chart-months-one"),
                [] { return panel(QStringLiteral("Months"), {sampleOrder(1, 3, 1250, 1)}); });
}
