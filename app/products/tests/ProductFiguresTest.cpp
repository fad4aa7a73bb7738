#include "TestTimeZone.h"
#include "XQEuro.h"
#include "XQProductsSamples.h"
#include "XQProductsWidgets.h"
#include "XQUIStyle.h"
#include "XQWooProductFigures.h"
#include "XQWooPurchaseView.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QTextDocument>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace xq::products;

namespace {
std::vector<XQWooOrder> withTotals(std::initializer_list<const char*> totals) {
    std::vector<XQWooOrder> list;
    int64_t id = 1;
    for (const char* total : totals)
        list.push_back(samples::order(id++, 7, total, "completed", "a", "b"));
    return list;
}
} // namespace

TEST(ProductFigures, NetLineAndPercentFollowTheFeeRule) {
    const struct {
        std::initializer_list<const char*> totals;
        const char* line;
    } cases[] = {
        {{}, "NET: 0.00 €"},
        {{"0"}, "NET: 0.00 €"},
        {{"10", "20", "0"}, "NET: 28.10 € (94%)"},
        {{"0.10"}, "NET: -0.25 € (-254%)"},
        {{"10"}, "NET: 9.25 € (93%)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(netLine(revenue(withTotals(c.totals))), c.line);
    }
    EXPECT_DOUBLE_EQ(revenue(withTotals({"10", "20", "0"})).gross, 30.0);
}

// A total no shop takes (a magnitude of 1e15 euros or more) counts as one that cannot be read: 0
// in the gross, the net and the order card, instead of a euro text of hundreds of digits, or an
// infinite sum of two of them.
TEST(ProductFigures, TotalsBeyondAnyShopCountAsUnreadable) {
    const struct {
        std::initializer_list<const char*> totals;
        const char* gross;
        const char* net;
    } cases[] = {
        {{"1e308"}, "0.00 €", "NET: 0.00 €"},
        {{"1e308", "1e308"}, "0.00 €", "NET: 0.00 €"},
        {{"1e308", "10"}, "10.00 €", "NET: 9.25 € (93%)"},
        {{"-1e308", "10"}, "10.00 €", "NET: 9.25 € (93%)"},
        {{"1e15", "-1e15", "1000000000000000.5"}, "0.00 €", "NET: 0.00 €"},
        {{"1e14"}, "100000000000.00k €", "NET: 96000000000.00k € (96%)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gross);
        const auto orders = withTotals(c.totals);
        const Revenue sums = revenue(orders);
        EXPECT_EQ(formatEuro(sums.gross), c.gross);
        EXPECT_EQ(netLine(sums), c.net);
    }
    EXPECT_EQ(netCell(withTotals({"1e308"})[0].totalN()).net, "0.00 €");
}

TEST(ProductFigures, PercentsOfNonFiniteQuotientsAreLeftOut) {
    EXPECT_EQ(roundedPercent(93.5), 94);
    EXPECT_EQ(roundedPercent(-254.5), -255);
    EXPECT_EQ(roundedPercent(std::numeric_limits<double>::infinity()), std::nullopt);
    EXPECT_EQ(roundedPercent(std::nan("")), std::nullopt);
    EXPECT_EQ(roundedPercent(1e30), std::nullopt);
    EXPECT_EQ(truncatedPercent(-1e300), std::nullopt);
    EXPECT_EQ(netLine(Revenue{1e-300, 5}), "NET: 5.00 €");
    EXPECT_FALSE(netCell(std::numeric_limits<double>::infinity()).share.has_value());
}

TEST(ProductFigures, TheRingTruncatesAndItsPercentIsUncapped) {
    const struct {
        int64_t sold;
        std::optional<int64_t> target;
        std::optional<double> progress;
        std::optional<int64_t> percent;
    } cases[] = {
        {3, 8, 0.375, 37}, {12, 10, 1.0, 120}, {0, 5, 0.0, 0},  {999, 1000, 0.999, 99},
        {5, 0, {}, {}},    {5, -3, {}, {}},    {5, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sold);
        const auto ring = targetRing(c.sold, c.target);
        ASSERT_EQ(ring.has_value(), c.progress.has_value());
        if (ring) {
            EXPECT_DOUBLE_EQ(ring->progress, *c.progress);
            EXPECT_EQ(ring->percent, c.percent);
        }
    }
}

TEST(ProductFigures, OrderCardCellsAndAddressLines) {
    EXPECT_EQ(netCell(10).net, "9.25 €");
    EXPECT_EQ(netCell(10).share, "(93%)");
    EXPECT_EQ(netCell(0.30).net, "-0.06 €");
    EXPECT_EQ(netCell(0.30).share, "(-21%)");
    EXPECT_EQ(netCell(0).share, std::nullopt);

    XQWooBillingAddress billing;
    billing.first_name = "Ada";
    billing.last_name = "";
    billing.address_1 = "Via Po 3";
    billing.city = "Torino";
    billing.email = "ada@example.com";
    billing.company = "ignored";
    EXPECT_EQ(billingLine(billing), "Billing: Ada Via Po 3 Torino ada@example.com");
    EXPECT_EQ(billingLine(XQWooBillingAddress{}), "Billing: ");
    XQWooShippingAddress shipping;
    shipping.last_name = "Lovelace";
    shipping.postcode = "10100";
    shipping.country = "IT";
    EXPECT_EQ(shippingLine(shipping), "Shipping: Lovelace 10100");

    XQWooOrder order = samples::order(1, 7, "10", "completed", "ada", "lovelace");
    order.billing_address = {billing};
    order.shipping_address = {shipping};
    const auto lines = addressLines(order);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Billing: Ada Via Po 3 Torino ada@example.com");
    EXPECT_EQ(lines[1], "Shipping: Lovelace 10100");
    // The customer's own address line: street, (empty) second line, postcode, city and (empty)
    // phone, one space apart.
    EXPECT_EQ(lines[2], "Via Roma 1  20100 Milano ");
    order.billing.reset();
    EXPECT_EQ(customerName(order), "Unknown");
    EXPECT_EQ(addressLines(order).size(), 2u);
}

TEST(ProductFigures, RefundedAndCancelledCardsAreTintedOrange) {
    for (const char* status : {"refunded", "cancelled"}) {
        SCOPED_TRACE(status);
        const auto order = samples::order(1, 7, "64.35", status, "a", "b");
        const QColor background = XQWooPurchaseView::backgroundColor(order);
        EXPECT_NEAR(background.alphaF(), 0.1, 0.01);
        EXPECT_GT(background.red(), background.blue());
        EXPECT_EQ(XQWooPurchaseView::customerColor(order), XQUIStyle::color(XQUIColor::orange));
        EXPECT_EQ(netCell(order.totalN()).net, "0.00 €");
    }
    const auto paid = samples::order(1, 7, "10", "completed", "a", "b");
    EXPECT_EQ(XQWooPurchaseView::backgroundColor(paid).alpha(), 0);
}

// The card's date is the shop's own time on a machine in any zone; near midnight the day stays.
TEST(ProductFigures, TheCardsDateIsTheShopsTimeInEveryZone) {
    struct Case {
        const char* created;
        const char* shown;
    };
    const Case cases[] = {
        {"2026-03-05T14:07:00", "05 Mar (14:07)"},
        {"2026-03-05T23:50:00", "05 Mar (23:50)"},
        {"2026-08-01T00:10:00", "01 Aug (00:10)"},
    };
    for (const char* zone : xq::test::kOtherTimeZones) {
        xq::test::ScopedTimeZone inZone(zone);
        ASSERT_TRUE(inZone.isReal()) << zone << " is not known here";
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(zone) + " " + c.created);
            XQWooOrder order;
            order.date_created = c.created;
            EXPECT_EQ(XQWooPurchaseView::dateText(order), c.shown);
        }
    }
}

// The card cuts a long name, method or address short; its tooltip holds them whole and as
// written, never read as markup.
TEST(ProductFigures, AnOrderCardsTooltipHoldsItsTextsWholeAndLiteral) {
    XQWooOrder order = samples::order(1, 7, "10", "completed", "<b>Ada</b>", "Lovelace");
    order.payment_method_title = "Cash on delivery (pay the courier at the door)";
    XQWooOrderListModel model;
    model.setOrders({order});
    QTextDocument tip;
    tip.setHtml(model.data(model.index(0), Qt::ToolTipRole).toString());
    const QString shown = tip.toPlainText();
    EXPECT_TRUE(shown.contains(QStringLiteral("<b>Ada</b> Lovelace"), Qt::CaseInsensitive))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Cash on delivery (pay the courier at the door)")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Via Roma 1"))) << shown.toStdString();
}

// The ring's percent keeps the size its style names at every application font: "137%" grows the
// ring instead of shrinking the text, and the drawn digits stand as tall as that font's capitals.
TEST(ProductFigures, TheRingsPercentIsDrawnAtItsStylesSizeAndTheRingGrowsToHoldIt) {
    XQUIStyle::applyDarkAppearance(*qApp);
    const QFont saved = QApplication::font();
    for (const qreal application : {9.0, 10.0, 13.0}) {
        SCOPED_TRACE(application);
        QFont base = saved;
        base.setPointSizeF(application);
        QApplication::setFont(base);
        for (const char* text : {"7%", "137%"}) {
            SCOPED_TRACE(text);
            RingView ring(28, 3);
            ring.setProgress(1.0, QString::fromLatin1(text));
            const QFont expected = XQUIStyle::font(XQUIFixedTextStyle::ringFigure, &ring);
            EXPECT_EQ(ring.textFont().pointSizeF(), expected.pointSizeF());
            EXPECT_GE(ring.textFont().pointSizeF(), XQUIStyle::readableMinimumPointSize() - 1e-9);
            EXPECT_GE(ring.width(), 28);
            EXPECT_EQ(ring.width(), ring.height());
            EXPECT_LE(QFontMetricsF(ring.textFont()).horizontalAdvance(ring.text()), ring.textRoom());

            // The text is drawn in the primary colour, the ring in the accent: the rows holding
            // light, colourless pixels are the digits'.
            QImage image(ring.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(XQUIStyle::color(XQUIColor::controlBackground));
            ring.render(&image);
            int top = image.height();
            int bottom = -1;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    if (c.lightness() > 170 && c.hslSaturation() < 60) {
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    }
                }
            ASSERT_GE(bottom, top);
            EXPECT_GE(bottom - top + 1, std::floor(QFontMetricsF(expected).capHeight()) - 1);
        }
    }
    QApplication::setFont(saved);
}

// An order card's net amount and its share, each in its own size on the scale, fit the net column
// side by side at every application font, and so do the total and the date theirs, so that none
// runs into the cell beside it.
TEST(ProductFigures, TheColumnsHoldTheirFiguresAtEveryApplicationFont) {
    const QFont saved = QApplication::font();
    // Every form of an amount text, both signs, narrow and wide digits, shares from (96%) to
    // (-3404%), the rounding edges between the forms, and dates of narrow and wide months and hours:
    // the columns are found from the few texts that can be widest, never narrower than any.
    std::vector<XQWooOrder> orders;
    int64_t id = 1;
    const char* totals[] = {"42.90",  "99.99", "21.45",  "150",     "0.10",     "1234.5",   "-999999.99",
                            "0.01",   "11.11", "99.995", "999.4",   "999.6",    "111.11",   "1000",
                            "-0.004", "-42",   "-150",   "-1234.5", "88888.88", "11111.11", "0"};
    const char* dates[] = {"2026-05-28T23:59:00", "2026-01-11T11:11:00", "2026-09-08T08:48:00",
                           "2026-12-01T00:00:00", "2026-02-20T10:10:00", "not a date"};
    for (const char* total : totals)
        for (const char* date : dates)
            orders.push_back(
                xq::products::samples::order(id++, 7, total, "completed", "ada", "lovelace", 1, date));
    XQWooOrderListModel model;
    model.setOrders(orders);
    for (const qreal application : {9.0, 10.0, 13.0, 18.0}) {
        SCOPED_TRACE(application);
        QFont base = saved;
        base.setPointSizeF(application);
        QApplication::setFont(base);
        const QFontMetrics figures(XQUIStyle::font(XQUITextStyle::callout));
        const QFontMetrics share(XQUIStyle::font(XQUIFixedTextStyle::figureShare));
        const XQWooPurchaseView::Columns columns = XQWooPurchaseView::columns(model);
        for (const auto& order : orders) {
            const NetCell cell = netCell(order.totalN());
            SCOPED_TRACE(cell.net);
            const int needed =
                figures.horizontalAdvance(QString::fromStdString(cell.net)) +
                (cell.share ? share.horizontalAdvance(QString::fromStdString(*cell.share)) + 2 : 0);
            EXPECT_LE(needed, columns.net);
            EXPECT_LE(figures.horizontalAdvance(QString::fromStdString(formatEuro(order.totalN()))),
                      columns.total);
            EXPECT_LE(figures.horizontalAdvance(QString::fromStdString(XQWooPurchaseView::dateText(order))),
                      columns.date);
        }
        // The fixed columns are placed whole and apart; the customer and the method share the rest.
        const auto placed = XQWooPurchaseView::place(columns, 460);
        EXPECT_EQ(placed[XQWooPurchaseView::date].second, columns.date);
        EXPECT_EQ(placed[XQWooPurchaseView::total].second, columns.total);
        EXPECT_EQ(placed[XQWooPurchaseView::net].second, columns.net);
        for (int c = 0; c + 1 < XQWooPurchaseView::columnCount; ++c)
            EXPECT_LE(placed[size_t(c)].first + placed[size_t(c)].second, placed[size_t(c) + 1].first);
    }
    QApplication::setFont(saved);
}
