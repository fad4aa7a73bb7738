#include "ProductAnalyticsPanel.h"
#include "XQDecode.h"
#include "XQUISegmentedBar.h"
#include "XQUIStyle.h"
#include "XQWooAmount.h"
#include "XQWooAnalyticsCards.h"
#include "XQWooSalesAnalytics.h"

#include <QApplication>
#include <QBoxLayout>
#include <QChart>
#include <QDateTime>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QTest>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>

using namespace xq;

// Readable failures.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// The figures follow the local calendar: every case here runs in Rome.
const bool romeTime = [] {
    setenv("TZ", "Europe/Rome", 1);
    tzset();
    return true;
}();

constexpr int64_t kProduct = 7;

Date at(int y, int mo, int d, int h = 12, int mi = 0) {
    return Date{QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime).toMSecsSinceEpoch() / 1000.0};
}

XQWooOrder order(std::optional<Date> created, double total, int quantity = 1) {
    nlohmann::json j{
        {"id", 1},
        {"total", xq::doubleText(total)},
        {"status", "completed"},
        {"line_items", {{{"id", 1}, {"name", "Poster"}, {"product_id", kProduct}, {"quantity", quantity}}}}};
    if (created)
        j["date_created"] = created->formatUTC("yyyy-MM-dd'T'HH:mm:ss");
    auto o = xq::decode<XQWooOrder>(j.dump());
    EXPECT_TRUE(o.has_value());
    return *o;
}

class AnalyticsWidgets : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        XQUIStyle::applyDarkAppearance(*qApp);
        XQUIStyle::setAnimationsEnabled(false);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    }
    Date now = at(2026, 3, 29, 12, 0);
    XQWooAnalyticsCards::Clock clock() {
        return [this] { return now; };
    }
};

// Launched 10 days ago, 6 units in those days: 0.6 units a day.
XQWooAnalyticsInputs tenDayProduct(std::optional<int64_t> target) {
    XQWooAnalyticsInputs in;
    in.productId = kProduct;
    in.validOrders = {order(at(2026, 3, 25), 100, 2), order(at(2026, 3, 21), 50, 4)};
    in.launchDate = at(2026, 3, 19);
    in.salesTarget = target;
    in.totalNetRevenue = (100 * 0.96 - 0.35) + (50 * 0.96 - 0.35);
    return in;
}

TEST_F(AnalyticsWidgets, CardsShowTheFiguresInRowOrder) {
    XQWooAnalyticsCards row(tenDayProduct(66), clock());
    const auto& cards = row.cards();
    ASSERT_EQ(cards.size(), 4u);
    const double e = ((100 * 0.96 - 0.35) + (50 * 0.96 - 0.35)) / 10;
    const QString rows[][3] = {
        {"calendar", "Age", "10d"},
        {"chart.line.uptrend.xyaxis", "Orders Rate", "0,60/d \u00B7 18,3/m \u00B7 219,2/y"},
        {"eurosign.circle", "Avg Earnings", QString::fromStdString(xq::sales::avgEarningsText(e))},
        {"target", "Goal Projection", "07 Jul 26"}, // 60 units at 0.6 a day: 100 days
    };
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(cards[i].symbol, rows[i][0]);
        EXPECT_EQ(cards[i].title, rows[i][1]);
        EXPECT_EQ(cards[i].value, rows[i][2]) << i;
        auto* card = static_cast<XQWooStatCard*>(row.cardWidget(int(i)));
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->headerText(), rows[i][1].toUpper());
        EXPECT_EQ(card->valueText(), rows[i][2]);
    }
    EXPECT_EQ(cards[1].color, XQUIColor::green);
    EXPECT_EQ(static_cast<XQWooStatCard*>(row.cardWidget(3))->headerColor(),
              XQUIStyle::color(XQUIColor::red, &row));
    // The header and the value in their sizes on the style's one scale.
    auto* card = row.cardWidget(0);
    const auto labels = card->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 3);
    for (const auto& [label, role] : {std::pair{labels[1], XQUIFixedTextStyle::cardHeader},
                                      std::pair{labels[2], XQUIFixedTextStyle::cardValue}}) {
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_EQ(label->font().pointSizeF(), XQUIStyle::font(role, card).pointSizeF());
        EXPECT_EQ(label->font().weight(), XQUIStyle::font(role, card).weight());
    }
}

// The cards stand on as many lines as their pane's width leaves room for: narrowed and widened,
// also while their row is hidden (a product without valid orders) and shown again, the row grows
// and shrinks with its lines, and no card is ever squeezed under the height its texts need.
TEST_F(AnalyticsWidgets, CardsTakeTheLinesTheirWidthLeavesWhole) {
    QWidget pane;
    auto* column = new QVBoxLayout(&pane);
    auto* slot = new QWidget(&pane);
    auto* slotLine = new QHBoxLayout(slot);
    auto* row = new XQWooAnalyticsCards(tenDayProduct(66), clock(), slot);
    slotLine->addWidget(row);
    column->addWidget(slot);
    column->addStretch(1);
    const int wide = 1200;
    const int narrow = row->minimumSizeHint().width() + 30;
    pane.resize(wide, 600);
    pane.show();
    const auto settle = [] {
        for (int level = 0; level < 6; ++level)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    };
    settle();
    const int lineHeight = row->height();
    struct Step {
        int width;
        bool hiddenMeanwhile;
    };
    for (const Step& step :
         {Step{narrow, false}, Step{wide, false}, Step{narrow, true}, Step{wide, true}, Step{narrow, true}}) {
        SCOPED_TRACE(std::to_string(step.width) + (step.hiddenMeanwhile ? ", hidden meanwhile" : ""));
        if (step.hiddenMeanwhile) {
            slot->hide();
            settle();
        }
        pane.resize(step.width, 600);
        settle();
        if (step.hiddenMeanwhile) {
            slot->show();
            settle();
        }
        std::set<int> lines;
        for (int i = 0; i < 4; ++i) {
            QWidget* card = row->cardWidget(i);
            ASSERT_NE(card, nullptr);
            const QRect inRow(card->mapTo(row, QPoint(0, 0)), card->size());
            lines.insert(inRow.top());
            EXPECT_GE(card->height(), card->sizeHint().height()) << "card " << i << " squeezed";
            EXPECT_TRUE(row->rect().contains(inRow)) << "card " << i << " outside its row";
        }
        EXPECT_EQ(lines.size(), step.width == wide ? 1u : 4u);
        if (step.width == wide)
            EXPECT_EQ(row->height(), lineHeight);
        else
            EXPECT_GT(row->height(), 3 * lineHeight);
    }
}

TEST_F(AnalyticsWidgets, GoalCardOnlyWhenTheTargetIsReachable) {
    struct Case {
        std::optional<int64_t> target;
        size_t cards;
    } cases[] = {{std::nullopt, 3}, {6, 3}, {5, 3}, {7, 4}, {6 + 2190, 4}, {6 + 2191, 3}};
    // 0.6 a day: 2190 units take 3650 days, one more does not fit.
    for (const auto& c : cases) {
        XQWooAnalyticsCards row(tenDayProduct(c.target), clock());
        EXPECT_EQ(row.cards().size(), c.cards) << (c.target ? *c.target : -1);
        EXPECT_EQ(row.cardWidget(3) != nullptr, c.cards == 4);
    }
}

TEST_F(AnalyticsWidgets, CardsFollowTheClockOnRefresh) {
    XQWooAnalyticsInputs in;
    in.productId = kProduct;
    in.validOrders = {order(std::nullopt, 10)}; // no launch date, last order undated
    XQWooAnalyticsCards row([&] { return in; }, clock());
    ASSERT_EQ(row.cards().size(), 3u);
    EXPECT_EQ(row.cards()[0].value, "New");
    EXPECT_EQ(row.cards()[1].value, "0,00/d \u00B7 0,0/m \u00B7 0,0/y");
    EXPECT_EQ(row.cards()[2].value, "0,0\u20AC/d \u00B7 0,0\u20AC/m \u00B7 0,0k\u20AC/y");

    in.launchDate = at(2026, 3, 29, 8, 0);
    row.refresh();
    EXPECT_EQ(row.cards()[0].value, "Today");
    now = at(2027, 5, 29, 9, 0);
    row.refresh();
    EXPECT_EQ(row.cards()[0].value, "1y 2m");
}

// ---- Charts ----

std::vector<XQWooOrder> janAndMarch() {
    return {order(at(2025, 3, 10), 300), order(at(2025, 1, 5), 100), order(at(2025, 1, 20), 100)};
}

TEST_F(AnalyticsWidgets, PanelViewsAndTheirCharts) {
    ProductAnalyticsPanel panel(janAndMarch(), clock());
    EXPECT_EQ(panel.selectedTab(), "28d");
    EXPECT_EQ(panel.tabBar()->options(), QStringList({"28d", "Months", "Years"}));
    EXPECT_EQ(panel.tabBar()->width(), 240);

    struct View {
        const char* tab;
        const char* title;
        XQUIColor color;
        AnalyticsChartView::StrideUnit unit;
        int stride;
        size_t points;
    } views[] = {
        {"28d", "Sales (28d)", XQUIColor::blue, AnalyticsChartView::StrideUnit::day, 7, 28},
        {"Months", "Sales (Months)", XQUIColor::green, AnalyticsChartView::StrideUnit::month, 1, 2},
        {"Years", "Sales (Years)", XQUIColor::purple, AnalyticsChartView::StrideUnit::year, 1, 1},
    };
    for (const auto& v : views) {
        panel.setSelectedTab(v.tab);
        AnalyticsChartView* chart = panel.chartView();
        ASSERT_NE(chart, nullptr) << v.tab;
        EXPECT_EQ(chart->title(), v.title);
        EXPECT_EQ(chart->color(), XQUIStyle::color(v.color, &panel));
        EXPECT_EQ(chart->strideUnit(), v.unit);
        EXPECT_EQ(chart->strideCount(), v.stride);
        EXPECT_EQ(chart->points().size(), v.points) << v.tab;
        EXPECT_EQ(chart->parentWidget()->maximumHeight(), 180);
    }
    // A tap on a segment switches the view; new orders keep it.
    panel.resize(600, 260);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    QWidget* segments = panel.tabBar()->segmentGroup();
    QTest::mouseClick(segments, Qt::LeftButton, {},
                      panel.tabBar()->segmentRect(1).center() - segments->pos());
    EXPECT_EQ(panel.selectedTab(), "Months");
    panel.setOrders({order(at(2025, 3, 10), 300)});
    EXPECT_EQ(panel.chartView()->title(), "Sales (Months)");
    EXPECT_EQ(panel.chartView()->points().size(), 1u);
    panel.setSelectedTab("Weeks");
    EXPECT_EQ(panel.chartView(), nullptr);
}

TEST_F(AnalyticsWidgets, AverageRuleNeedsTwoPoints) {
    struct Case {
        const char* tab;
        std::vector<XQWooOrder> orders;
        const char* label; // empty: no rule
    } cases[] = {
        {"28d", {}, "Avg: 0.00 \u20AC"}, // 28 zero bars still average
        {"Months", {}, ""},
        {"Years", {}, ""},
        {"Months", {order(at(2025, 3, 10), 300)}, ""},
        {"28d", {order(at(2026, 3, 28), 280)}, "Avg: 10.00 \u20AC"},
        {"Months", janAndMarch(), "Avg: 250 \u20AC"},
        {"Months", {order(at(2025, 3, 10), 2000), order(at(2025, 1, 5), 500)}, "Avg: 1.25k \u20AC"},
    };
    for (const auto& c : cases) {
        ProductAnalyticsPanel panel(c.orders, clock());
        panel.setSelectedTab(c.tab);
        EXPECT_EQ(panel.chartView()->hasAverageRule(), *c.label != 0) << c.tab << " " << c.label;
        EXPECT_EQ(panel.chartView()->averageLabel(), QString::fromUtf8(c.label));
    }
}

TEST_F(AnalyticsWidgets, AxesUseCalendarSlotsAndEuroTexts) {
    ProductAnalyticsPanel panel(janAndMarch(), clock());
    panel.resize(640, 260);
    panel.show();
    panel.setSelectedTab("Months");
    AnalyticsChartView* months = panel.chartView();
    // January and March: February keeps its place, empty.
    EXPECT_EQ(months->barSlots(), std::vector<int>({0, 2}));
    EXPECT_EQ(months->dateAxisLabels(), QStringList({"Jan 2025", "Feb 2025", "Mar 2025"}));
    for (const QString& label : months->amountAxisLabels())
        EXPECT_TRUE(label.endsWith(QStringLiteral(" \u20AC"))) << label.toStdString();
    EXPECT_EQ(months->amountAxisLabels().front(), QStringLiteral("0.00 \u20AC"));

    panel.setSelectedTab("28d");
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.chartView()->dateAxisLabels(), QStringList({"2 Mar", "9 Mar", "16 Mar", "23 Mar"}));
}

// The axis writes its month names in the program's words, as the order cards beside it, whatever
// the process's locale: one language on one screen.
TEST_F(AnalyticsWidgets, TheAxisNamesMonthsInTheProgramsWordsUnderAnyLocale) {
    const QLocale before;
    for (const QLocale& locale :
         {QLocale(QLocale::Italian, QLocale::Italy), QLocale(QLocale::German, QLocale::Germany),
          QLocale(QLocale::English, QLocale::UnitedStates)}) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        ProductAnalyticsPanel panel(janAndMarch(), clock());
        panel.resize(640, 260);
        panel.show();
        panel.setSelectedTab("Months");
        EXPECT_EQ(panel.chartView()->dateAxisLabels(), QStringList({"Jan 2025", "Feb 2025", "Mar 2025"}));
        panel.setSelectedTab("28d");
        QCoreApplication::processEvents();
        EXPECT_EQ(panel.chartView()->dateAxisLabels(), QStringList({"2 Mar", "9 Mar", "16 Mar", "23 Mar"}));
    }
    QLocale::setDefault(before);
}

// The colour of the widget's picture at a point, on the widget's own background.
QColor probe(const QImage& image, QPointF p, qreal dpr) {
    return image.pixelColor(QPoint(int(p.x() * dpr), int(p.y() * dpr)));
}

// A bar's pixel: the bar's hue (its gradient only changes the lightness), well saturated.
bool barColored(const QColor& pixel, const QColor& bar) {
    return pixel.hsvSaturation() > 100 && std::abs(pixel.hsvHue() - bar.hsvHue()) < 12;
}

bool near(const QColor& a, const QColor& b, int tolerance = 40) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <=
           tolerance;
}

TEST_F(AnalyticsWidgets, GrabbedChartShowsTheBarsAndTheRuleWhereTheDataSays) {
    // Bars of 100 and 300 in January and March 2025; the average is 250 (January holds two orders).
    auto orders = janAndMarch();
    ProductAnalyticsPanel panel(orders, clock());
    panel.setSelectedTab("Months");
    panel.resize(640, 230);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    QCoreApplication::processEvents();
    AnalyticsChartView* chart = panel.chartView();
    const QImage image = chart->grab().toImage();
    const qreal dpr = image.devicePixelRatio();
    const QColor bar = chart->color();

    // Inside each bar, just under its top and just above its foot: the bar's colour.
    EXPECT_TRUE(barColored(probe(image, chart->toWidget(0, 190), dpr), bar));
    EXPECT_TRUE(barColored(probe(image, chart->toWidget(0, 10), dpr), bar));
    EXPECT_TRUE(barColored(probe(image, chart->toWidget(2, 290), dpr), bar));
    // Above the January bar and in the empty February slot: no bar.
    EXPECT_FALSE(barColored(probe(image, chart->toWidget(0, 230), dpr), bar));
    EXPECT_FALSE(barColored(probe(image, chart->toWidget(1, 100), dpr), bar));

    // The dashed rule: along the average's row across February, some pixels are lit and the
    // rows well above and below are not.
    auto litAlong = [&](double amount) {
        // Between January's bar and February's grid line.
        const QPointF from = chart->toWidget(0.55, amount), to = chart->toWidget(0.95, amount);
        const QColor background = probe(image, chart->toWidget(0.6, 150), dpr);
        int lit = 0;
        // A one-point line drawn smoothly may share its ink between two pixel rows.
        for (qreal x = from.x(); x <= to.x(); x += 1)
            for (qreal dy : {-1.0, 0.0, 1.0})
                if (!near(probe(image, QPointF(x, from.y() + dy), dpr), background, 30)) {
                    ++lit;
                    break;
                }
        return lit;
    };
    EXPECT_GT(litAlong(250), 15);
    EXPECT_EQ(litAlong(175), 0);
    // Its label sits at the rule's trailing end.
    const QRectF label = chart->averageLabelRect();
    const QPointF end = chart->toWidget(2.5, 250);
    EXPECT_NEAR(label.left(), end.x() + 4, 2);
    EXPECT_LT(std::abs(label.bottom() - end.y()), label.height() + 3);
}

TEST_F(AnalyticsWidgets, TwentyEightDayBarsSitOnTheirDays) {
    // Today and six days ago; the rule at a 28th of the total.
    ProductAnalyticsPanel panel({order(at(2026, 3, 29, 9), 560), order(at(2026, 3, 23, 20), 280)}, clock());
    panel.resize(640, 230);
    panel.show();
    QCoreApplication::processEvents();
    AnalyticsChartView* chart = panel.chartView();
    const QImage image = chart->grab().toImage();
    const qreal dpr = image.devicePixelRatio();
    EXPECT_TRUE(barColored(probe(image, chart->toWidget(27, 20), dpr), chart->color()));
    EXPECT_TRUE(barColored(probe(image, chart->toWidget(21, 20), dpr), chart->color()));
    EXPECT_FALSE(barColored(probe(image, chart->toWidget(22, 20), dpr), chart->color()));
    EXPECT_DOUBLE_EQ(chart->average(), 840.0 / 28);
}

} // namespace

// Every label of an amount axis is written in one form, with two decimals (in thousands on an axis
// that reaches 1000 euros): "100 €" never stands over "75.00 €".
TEST_F(AnalyticsWidgets, AnAmountAxisWritesEveryLabelInOneForm) {
    const struct {
        const char* name;
        std::vector<double> totals; // one order a year, from 2024 on
        QStringList labels;
    } cases[] = {
        {"below 100", {40, 60}, {"0.00 €", "20.00 €", "40.00 €", "60.00 €"}},
        {"up to 100", {100, 60}, {"0.00 €", "25.00 €", "50.00 €", "75.00 €", "100.00 €"}},
        {"up to 600", {500, 100}, {"0.00 €", "200.00 €", "400.00 €", "600.00 €"}},
        {"up to 1000", {1000, 250}, {"0.00k €", "0.25k €", "0.50k €", "0.75k €", "1.00k €"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<XQWooOrder> orders;
        int year = 2024;
        for (double total : c.totals)
            orders.push_back(order(at(year++, 6, 1), total));
        ProductAnalyticsPanel panel(orders, clock());
        panel.resize(640, 260);
        panel.show();
        panel.setSelectedTab("Years");
        QCoreApplication::processEvents();
        EXPECT_EQ(panel.chartView()->amountAxisLabels(), c.labels);
    }
}
