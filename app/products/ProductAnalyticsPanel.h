#pragma once

#include "XQDate.h"
#include "XQUIWholeText.h"
#include "XQWooOrder.h"
#include "XQWooSalesAnalytics.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

class QChart;
class QChartView;
class QBarSeries;
class QLineSeries;
class QCategoryAxis;
class QGraphicsSimpleTextItem;
class QLabel;
class QVBoxLayout;
class XQUISegmentedBar;

// One sales bar chart: the title over the bars of a series, with a dated axis labelled every
// `strideCount` days, months or years in `axisFormat` (a date pattern in the user's locale), an
// amount axis in euro texts and, for two or more points, a dashed rule at the average with its
// "Avg: " label.
//
// The points are placed on a calendar scale: one slot per day, month or year from the first
// point's period to the last one's, so periods without a point stay empty.
//
// The amount axis writes every label in one form and never cuts one; the date axis shows every
// label it keeps whole, dropping labels rather than letting them overlap.
class AnalyticsChartView : public QWidget, public XQUIWholeTexts {
public:
    enum class StrideUnit { day, month, year };

    AnalyticsChartView(const QString& title, std::vector<xq::sales::SalesDataPoint> points,
                       const QColor& color, StrideUnit strideUnit, int strideCount, const QString& axisFormat,
                       QWidget* parent = nullptr);

    QString title() const { return m_title; }
    const std::vector<xq::sales::SalesDataPoint>& points() const { return m_points; }
    QColor color() const { return m_color; }
    StrideUnit strideUnit() const { return m_strideUnit; }
    int strideCount() const { return m_strideCount; }
    QString axisFormat() const { return m_axisFormat; }

    QChart* chart() const { return m_chart; }
    QChartView* chartView() const { return m_view; }
    // The calendar slot of each point (0 for the first point's period).
    const std::vector<int>& barSlots() const { return m_slots; }
    bool hasAverageRule() const;
    double average() const { return m_average; }
    // "Avg: 12.50 €", or empty without the rule.
    QString averageLabel() const;
    // The texts of the date axis and of the amount axis, in axis order.
    QStringList dateAxisLabels() const;
    QStringList amountAxisLabels() const;
    // A chart value (slot, amount) in the coordinates of this widget.
    QPointF toWidget(double slot, double amount) const;
    // Where the average label sits, in this widget's coordinates.
    QRectF averageLabelRect() const;
    // The axes' labels and the average's label as the chart draws them, in this widget's
    // coordinates (a label the chart cut short under its whole text).
    QList<XQUIDrawnText> wholeTexts() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    void layoutDateAxis();
    void placeAverageLabel();
    void applyColors();

    QString m_title;
    std::vector<xq::sales::SalesDataPoint> m_points;
    QColor m_color;
    StrideUnit m_strideUnit;
    int m_strideCount;
    QString m_axisFormat;
    std::vector<int> m_slots;
    int m_slotCount = 0;
    int m_labelStride = 0;
    double m_average = 0;

    QLabel* m_titleLabel = nullptr;
    QChart* m_chart = nullptr;
    QChartView* m_view = nullptr;
    QBarSeries* m_bars = nullptr;
    QLineSeries* m_rule = nullptr;
    QCategoryAxis* m_dateAxis = nullptr;
    QCategoryAxis* m_amountAxis = nullptr;
    QGraphicsSimpleTextItem* m_averageText = nullptr;
};

// The sales charts of one product: a segmented bar "28d" / "Months" / "Years" over the chart of
// the chosen view, built from the orders it is given (the product's valid orders) at creation
// and on every setOrders() or refresh(); the chosen view stays until the panel is deleted.
class ProductAnalyticsPanel : public QWidget {
public:
    using Clock = std::function<xq::Date()>;

    explicit ProductAnalyticsPanel(std::vector<XQWooOrder> orders, Clock clock = &xq::Date::now,
                                   QWidget* parent = nullptr);

    // New orders: the chart of the chosen view is built anew.
    void setOrders(std::vector<XQWooOrder> orders);
    // Builds the chart of the chosen view anew (the series follow the clock).
    void refresh();

    QString selectedTab() const { return m_selectedTab; }
    void setSelectedTab(const QString& tab);
    XQUISegmentedBar* tabBar() const { return m_tabBar; }
    // The chart on show; none when the selection names no view.
    AnalyticsChartView* chartView() const { return m_chart; }

    // The views, in the tab bar's order.
    static QStringList tabs();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<XQWooOrder> m_orders;
    Clock m_clock;
    QString m_selectedTab = QStringLiteral("28d");
    XQUISegmentedBar* m_tabBar = nullptr;
    QVBoxLayout* m_column = nullptr;
    AnalyticsChartView* m_chart = nullptr;
    QWidget* m_chartPlace = nullptr;
};
