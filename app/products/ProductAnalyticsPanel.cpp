/*
 * Draws dated sales amounts as a bar chart with rounded amount steps, calendar labels and a dashed
 * average line, inside a panel whose tabs choose the period. The panel computes the series for the
 * selected tab and builds a new chart for each refresh, so a chart's points never change after
 * construction. The chart turns each point's date into a whole-numbered slot, adds up the amounts
 * per slot and uses slot numbers as its horizontal coordinates. Whatever depends on the final plot
 * area, the date labels and the average's text, is laid out again when that area changes.
 */
#include "ProductAnalyticsPanel.h"

#include "XQEuro.h"
#include "XQProductsMetrics.h"
#include "XQTypedDate.h"
#include "XQUIPlainLabel.h"
#include "XQUISegmentedBar.h"
#include "XQUIStyle.h"

#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QEvent>
#include <QFontMetrics>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QLineSeries>
#include <QLocale>
#include <QPainter>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// Slots follow the user's local calendar, so a sale just after midnight counts for the local day
// even where UTC is still on the day before.
QDate localDate(xq::Date d) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(d.secondsSince1970 * 1000.0)),
                                          Qt::LocalTime)
        .date();
}

using Unit = AnalyticsChartView::StrideUnit;

// Whole days, months or years from the period of `origin` to that of `d`.
int slotBetween(QDate origin, QDate d, Unit unit) {
    switch (unit) {
    case Unit::day:
        return int(origin.daysTo(d));
    case Unit::month:
        // November 2025 to February 2026 is 1 * 12 + 2 - 11 = 3; the day of the month plays no
        // part.
        return (d.year() - origin.year()) * 12 + d.month() - origin.month();
    case Unit::year:
        return d.year() - origin.year();
    }
    return 0;
}

// The reverse of slotBetween(). Months and years come back as their first day, so slot 0 also
// serves to move a date to the start of its period.
QDate slotDate(QDate origin, int slot, Unit unit) {
    switch (unit) {
    case Unit::day:
        return origin.addDays(slot);
    case Unit::month:
        return QDate(origin.year(), origin.month(), 1).addMonths(slot);
    case Unit::year:
        return QDate(origin.year() + slot, 1, 1);
    }
    return origin;
}

// A step of 1, 2, 2.5 or 5 times a power of ten, at least `raw`.
double niceStep(double raw) {
    // Zero, negative, infinite and NaN input all give a step of 1, because the logarithm below
    // needs a positive finite number.
    if (!(raw > 0) || !std::isfinite(raw))
        return 1;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    // For 17.475 the magnitude is 10: 1 * 10 is too small, so 2 * 10 = 20 is taken. The small
    // tolerance keeps a value that rounding left a hair above 20 from jumping to 25.
    for (double f : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (f * magnitude >= raw * (1 - 1e-9))
            return f * magnitude;
    return 10 * magnitude;
}

// One form for every label of an amount axis, the one the charts' amounts below 100 euros take:
// two decimals, in euros, or in thousands with a "k" on an axis that reaches 1000 euros. So
// "100 €" never stands over "75.00 €": the axis reads "100.00 €" and "75.00 €".
QStringList amountAxisTexts(const std::vector<double>& values, double step) {
    double largest = 0;
    for (double v : values)
        largest = std::max(largest, std::abs(v));
    QStringList texts;
    for (double v : values) {
        // A zero that came out as a tiny negative number would otherwise read "-0.00".
        if (std::abs(v) < step * 1e-6)
            v = 0;
        // The largest value decides for the whole axis: with 1500 at the top, 500 reads "0.50k €".
        if (largest < 1000)
            texts << QString::number(v, 'f', 2) + QStringLiteral(" \u20AC");
        else
            texts << QString::number(v / 1000, 'f', 2) + QStringLiteral("k \u20AC");
    }
    return texts;
}

void clearCategories(QCategoryAxis* axis) {
    // The labels come as a separate list, so removing from the axis does not disturb the loop.
    for (const QString& label : axis->categoriesLabels())
        axis->remove(label);
}

// The longest span of slots a chart lays out; a date far off the others must not make millions.
constexpr int kMaxSlots = 4000;

} // namespace

// The stride is held to at least 1, since the label loops step by it and would never end on 0.
AnalyticsChartView::AnalyticsChartView(const QString& title, std::vector<xq::sales::SalesDataPoint> points,
                                       const QColor& color, StrideUnit strideUnit, int strideCount,
                                       const QString& axisFormat, QWidget* parent)
    : QWidget(parent), m_title(title), m_points(std::move(points)), m_color(color), m_strideUnit(strideUnit),
      m_strideCount(std::max(1, strideCount)), m_axisFormat(axisFormat) {
    build();
}

void AnalyticsChartView::build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_titleLabel = new XQUIPlainLabel(m_title, this);
    m_titleLabel->setTextFormat(Qt::PlainText);
    column->addWidget(m_titleLabel);

    // The calendar slots of the points, from the earliest period on.
    m_average = xq::sales::averageAmount(m_points);
    QDate origin;
    for (const auto& p : m_points) {
        const QDate d = localDate(p.date);
        // The points may come in any order, so the earliest date is searched for.
        if (!origin.isValid() || d < origin)
            origin = d;
    }
    if (origin.isValid() && m_strideUnit != Unit::day)
        origin = slotDate(origin, 0, m_strideUnit);
    // Points more than 3999 slots after the first share the last slot, which bounds the number of
    // bars whatever the dates are.
    for (const auto& p : m_points)
        m_slots.push_back(std::clamp(slotBetween(origin, localDate(p.date), m_strideUnit), 0, kMaxSlots - 1));
    // Slots without a point stay in the count: days 1, 1 and 4 give slots 0, 0 and 3, so four
    // slots, two of them empty.
    m_slotCount = m_slots.empty() ? 0 : *std::max_element(m_slots.begin(), m_slots.end()) + 1;

    m_chart = new QChart;
    m_chart->legend()->hide();
    m_chart->setBackgroundVisible(false);
    m_chart->setBackgroundRoundness(0);
    // Room above the plot for the top amount label, which is centred on its grid line.
    m_chart->setMargins(QMargins(0, 8, 0, 0));
    m_chart->layout()->setContentsMargins(0, 0, 0, 0);
    m_chart->setAnimationOptions(QChart::NoAnimation);

    std::vector<double> amounts(size_t(m_slotCount), 0.0);
    // Points in the same slot add up to one bar.
    for (size_t i = 0; i < m_points.size(); ++i)
        amounts[size_t(m_slots[i])] += m_points[i].amount;

    m_bars = new QBarSeries;
    auto* set = new QBarSet(QStringLiteral("Sales"));
    for (double a : amounts)
        set->append(a);
    m_bars->append(set);
    m_bars->setBarWidth(0.7);
    m_chart->addSeries(m_bars);

    // The amount axis: rounded steps from the lowest to the highest of the bars and the average.
    double low = 0, high = 0;
    // Both limits start at 0, so the zero line is in the range even when the amounts all lie on
    // one side of it.
    for (double a : amounts) {
        low = std::min(low, a);
        high = std::max(high, a);
    }
    high = std::max(high, m_average);
    // With no sales at all the range would be empty; 0 to 1 then gives steps of 0.25.
    if (!(high > low))
        high = low + 1;
    // Aiming at about four steps: a highest bar of 69.9 gives 17.475, hence a step of 20 and an
    // axis from 0 to 80. The range is widened to whole steps so that a grid line stands at both
    // ends.
    const double step = niceStep((high - low) / 4);
    low = std::floor(low / step) * step;
    high = std::ceil(high / step - 1e-9) * step;

    m_amountAxis = new QCategoryAxis;
    m_amountAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    // Each category runs from the previous value up to its own, so the start lies slightly below
    // the lowest label to leave the first one a range.
    m_amountAxis->setStartValue(low - step * 1e-6);
    std::vector<double> values;
    // Each value is computed from the index, so rounding errors do not pile up, and the tolerance
    // keeps the top value in.
    for (int i = 0; low + i * step <= high + step * 1e-6; ++i)
        values.push_back(low + i * step);
    const QStringList texts = amountAxisTexts(values, step);
    // A category axis needs unique labels. With very small steps two values can read the same in
    // two decimals, such as 0.000 and 0.002; the first keeps the label.
    for (size_t i = 0; i < values.size(); ++i)
        if (!m_amountAxis->categoriesLabels().contains(texts[qsizetype(i)]))
            m_amountAxis->append(texts[qsizetype(i)], values[i]);
    m_amountAxis->setRange(low, high);
    m_amountAxis->setLineVisible(false);
    // The amounts are never cut to "…": the axis takes the width its labels need.
    m_amountAxis->setTruncateLabels(false);
    m_chart->addAxis(m_amountAxis, Qt::AlignLeft);
    m_bars->attachAxis(m_amountAxis);

    m_dateAxis = new QCategoryAxis;
    m_dateAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    m_dateAxis->setStartValue(-0.5);
    // Bar i is centred on x = i, so half a slot is added at each end. An empty chart still gets
    // the width of one slot.
    m_dateAxis->setRange(-0.5, std::max(1, m_slotCount) - 0.5);
    m_dateAxis->setLineVisible(false);
    // A slot label ("May 2026") is shown whole: the chart would cut the last one short, which has
    // only half a slot of room before the plot's end.
    m_dateAxis->setTruncateLabels(false);
    m_chart->addAxis(m_dateAxis, Qt::AlignBottom);
    m_bars->attachAxis(m_dateAxis);

    if (hasAverageRule()) {
        m_rule = new QLineSeries;
        m_rule->append(-0.5, m_average);
        m_rule->append(m_slotCount - 0.5, m_average);
        // The line joins the chart before its axes are attached, as Qt Charts requires. It needs
        // both axes to share the bars' coordinates.
        m_chart->addSeries(m_rule);
        m_rule->attachAxis(m_dateAxis);
        m_rule->attachAxis(m_amountAxis);
        // The chart cannot label a series at a point, so the average's text is an item of the
        // chart's scene that follows the plot area.
        m_averageText = new QGraphicsSimpleTextItem(averageLabel(), m_chart);
        m_averageText->setZValue(20);
    }
    // Labels change the room left for the plot, and the plot's width decides which labels fit. The
    // early return in layoutDateAxis() ends this round once the stride settles.
    connect(m_chart, &QChart::plotAreaChanged, this, [this] {
        layoutDateAxis();
        placeAverageLabel();
    });

    m_view = new QChartView(m_chart, this);
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setStyleSheet(QStringLiteral("QGraphicsView { background: transparent; }"));
    m_view->setMinimumHeight(60);
    // The chart answers no key: no Tab stop.
    m_view->setFocusPolicy(Qt::NoFocus);
    column->addWidget(m_view, 1);

    // The colours come first because they also set the label font, which layoutDateAxis()
    // measures.
    applyColors();
    layoutDateAxis();
}

bool AnalyticsChartView::hasAverageRule() const {
    // With a single point the average would only repeat its bar.
    return m_points.size() >= 2;
}

QString AnalyticsChartView::averageLabel() const {
    if (!hasAverageRule())
        return {};
    return QStringLiteral("Avg: ") + QString::fromStdString(formatEuro(m_average));
}

QStringList AnalyticsChartView::dateAxisLabels() const {
    return m_dateAxis->categoriesLabels();
}

QStringList AnalyticsChartView::amountAxisLabels() const {
    return m_amountAxis->categoriesLabels();
}

// Goes from slot and amount to a position in the chart, then through the view and its viewport to
// this widget's coordinates.
QPointF AnalyticsChartView::toWidget(double slot, double amount) const {
    const QPointF scene = m_chart->mapToPosition(QPointF(slot, amount), m_bars);
    const QPoint inView = m_view->mapFromScene(scene);
    return QPointF(m_view->viewport()->mapTo(this, inView));
}

QRectF AnalyticsChartView::averageLabelRect() const {
    if (!m_averageText)
        return {};
    const QRectF scene = m_averageText->sceneBoundingRect();
    const QPoint topLeft = m_view->viewport()->mapTo(this, m_view->mapFromScene(scene.topLeft()));
    return QRectF(topLeft, scene.size());
}

QList<XQUIDrawnText> AnalyticsChartView::wholeTexts() const {
    QList<XQUIDrawnText> texts;
    if (!m_chart->scene())
        return texts;
    const QStringList labels = dateAxisLabels() + amountAxisLabels();
    // Finds where the scene's origin lies in the widget and shifts by that; this holds while the
    // view is neither scaled nor rotated.
    const auto inWidget = [this](const QRectF& scene) {
        const QPointF offset = m_view->viewport()->mapTo(this, m_view->mapFromScene(QPointF(0, 0)));
        return scene.translated(offset).toAlignedRect();
    };
    for (QGraphicsItem* item : m_chart->scene()->items()) {
        auto* label = dynamic_cast<QGraphicsTextItem*>(item);
        if (!label || !label->isVisible() || label->toPlainText().isEmpty())
            continue;
        // A label the chart cut short stands for its whole text, in the box it was given.
        QString text = label->toPlainText();
        // The cut text without its ellipsis is matched against the starts of the full labels; if
        // several match, the last one wins.
        if (text.endsWith(QChar(0x2026)))
            for (const QString& whole : labels)
                if (whole.startsWith(text.chopped(1)))
                    text = whole;
        // The text item's box includes the document's margin, which is taken off to leave the box
        // of the text alone.
        const qreal margin = label->document()->documentMargin();
        texts.append({text, inWidget(label->sceneBoundingRect().adjusted(margin, margin, -margin, -margin)),
                      label->font(), Qt::AlignCenter});
    }
    // The average is a simple text item, which the cast in the loop passes over, so it is added
    // here.
    if (m_averageText)
        texts.append({m_averageText->text(), inWidget(m_averageText->sceneBoundingRect()),
                      m_averageText->font(), Qt::AlignLeft | Qt::AlignVCenter});
    return texts;
}

void AnalyticsChartView::layoutDateAxis() {
    if (m_slotCount == 0) {
        clearCategories(m_dateAxis);
        return;
    }
    // The first slot's date is found again from its points. For days they all share one date; for
    // months and years the start of the period is taken.
    QDate origin;
    for (size_t i = 0; i < m_points.size(); ++i)
        if (m_slots[i] == 0)
            origin = localDate(m_points[i].date);
    if (m_strideUnit != Unit::day)
        origin = slotDate(origin, 0, m_strideUnit);
    // Month names in the program's words, as the order cards beside the chart write them.
    const QLocale locale = xq::wordsLocale();
    const QFontMetrics metrics(m_dateAxis->labelsFont());
    int widest = 0;
    // Measures the labels of the base stride. Wider strides are multiples of it and show a subset
    // of these, so the width holds for them too.
    for (int s = 0; s < m_slotCount; s += m_strideCount)
        widest = std::max(widest, metrics.horizontalAdvance(
                                      locale.toString(slotDate(origin, s, m_strideUnit), m_axisFormat)));
    // The stride holds unless the labels would overlap; then every second (third, ...) one shows.
    const qreal plotWidth = m_chart->plotArea().width();
    int stride = m_strideCount;
    // With 24 months, labels 50 wide and a plot of 500, each label needs 62: strides 1 and 2 take
    // 1488 and 744, stride 3 takes 496 and fits. The search ends at the latest when only the first
    // label is left. A plot without width yet keeps the base stride.
    while (plotWidth > 0 && stride < m_slotCount &&
           (m_slotCount / double(stride)) * (widest + 12) > plotWidth)
        stride += m_strideCount;
    if (stride == m_labelStride && !m_dateAxis->categoriesLabels().isEmpty())
        return;
    m_labelStride = stride;
    // Categories must be appended in rising order, so the axis is emptied before the new set goes
    // in.
    clearCategories(m_dateAxis);
    for (int s = 0; s < m_slotCount; s += stride)
        m_dateAxis->append(locale.toString(slotDate(origin, s, m_strideUnit), m_axisFormat), s);
}

void AnalyticsChartView::placeAverageLabel() {
    if (!m_averageText)
        return;
    // Leading-aligned at the rule's trailing end, in the margin kept free for it.
    const QRectF plot = m_chart->plotArea();
    const QPointF end = m_chart->mapToPosition(QPointF(m_slotCount - 0.5, m_average), m_rule);
    const QRectF text = m_averageText->boundingRect();
    // The height comes from the average's value, while the side comes from the plot's edge plus a
    // gap of 4.
    m_averageText->setPos(plot.right() + 4, end.y() - text.height() / 2);
}

// Applies fonts as well as colours, at construction and again on a palette or font change. The bar
// colour itself stays the one given to the constructor.
void AnalyticsChartView::applyColors() {
    m_titleLabel->setFont(XQUIStyle::font(XQUITextStyle::caption, QFont::Bold, this));
    XQUIStyle::setTextColor(m_titleLabel, XQUIStyle::color(XQUIColor::secondary, this));

    QLinearGradient fill(0, 0, 0, 1);
    // The gradient is stretched over the shape it fills, not over the chart's coordinates.
    fill.setCoordinateMode(QGradient::ObjectBoundingMode);
    fill.setColorAt(0, XQUIStyle::gradientTop(m_color));
    fill.setColorAt(1, m_color);
    for (QBarSet* set : m_bars->barSets()) {
        set->setBrush(fill);
        set->setPen(Qt::NoPen);
    }

    const QFont small = XQUIStyle::font(XQUIFixedTextStyle::chartLabel, this);
    const QColor labels = XQUIStyle::color(XQUIColor::secondary, this);
    const QColor grid = XQUIStyle::color(XQUIColor::primary, 0.12, this);
    for (QCategoryAxis* axis : {m_dateAxis, m_amountAxis}) {
        axis->setLabelsFont(small);
        axis->setLabelsBrush(labels);
        axis->setGridLinePen(QPen(grid, 1));
    }
    if (m_rule) {
        QPen dashed(XQUIStyle::color(XQUIColor::secondary, 0.5, this), 1);
        dashed.setDashPattern({5, 5});
        dashed.setCapStyle(Qt::FlatCap);
        m_rule->setPen(dashed);
        // The font is set before the width is measured, because the right margin is cut to that
        // width plus 6: the gap of 4 before the text and 2 after it.
        m_averageText->setFont(small);
        m_averageText->setBrush(labels);
        m_chart->setMargins(QMargins(0, 8, int(std::ceil(m_averageText->boundingRect().width())) + 6, 0));
        placeAverageLabel();
    }
}

void AnalyticsChartView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeAverageLabel();
}

void AnalyticsChartView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (m_chart && (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)) {
        applyColors();
        // Clearing the remembered stride gets past the early return in layoutDateAxis(), so the
        // labels are made again with the new font.
        m_labelStride = 0;
        layoutDateAxis();
    }
}

// ---- The panel ---------------------------------------------------------------------------------

ProductAnalyticsPanel::ProductAnalyticsPanel(std::vector<XQWooOrder> orders, Clock clock, QWidget* parent)
    : QWidget(parent), m_orders(std::move(orders)),
      m_clock(clock ? std::move(clock) : Clock(&xq::Date::now)) {
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(12, 12, 12, 12);
    m_column->setSpacing(12);
    // The bar keeps no selection of its own here: it reads m_selectedTab through the binding and
    // reports a click to setSelectedTab().
    m_tabBar = new XQUISegmentedBar(
        std::nullopt, tabs(),
        XQBinding<QString>(
            this, [this] { return m_selectedTab; }, [this](const QString& tab) { setSelectedTab(tab); }),
        XQUISegmentedBarSize::small, 80, this);
    // 240 points of a 13-point body, or what the titles need in the bar's font.
    m_tabBar->setFixedWidth(std::max(xq::products::designPixels(240, this), m_tabBar->sizeHint().width()));
    m_column->addWidget(m_tabBar, 0, Qt::AlignHCenter);
    m_chartPlace = new QWidget(this);
    // 180 points: the chart grows with its labels.
    m_chartPlace->setFixedHeight(xq::products::designPixels(180, this));
    auto* place = new QVBoxLayout(m_chartPlace);
    place->setContentsMargins(0, 0, 0, 0);
    m_column->addWidget(m_chartPlace);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Comes last, as it uses the tab bar, the chart's place and that place's layout.
    refresh();
}

// refresh() compares against these same texts, so a title changed here must change there too.
QStringList ProductAnalyticsPanel::tabs() {
    return {QStringLiteral("28d"), QStringLiteral("Months"), QStringLiteral("Years")};
}

void ProductAnalyticsPanel::setOrders(std::vector<XQWooOrder> orders) {
    m_orders = std::move(orders);
    refresh();
}

// The name is not checked: one that matches no tab is kept and leaves the chart's place empty.
void ProductAnalyticsPanel::setSelectedTab(const QString& tab) {
    m_selectedTab = tab;
    refresh();
}

void ProductAnalyticsPanel::refresh() {
    using namespace xq::sales;
    using Unit = AnalyticsChartView::StrideUnit;
    // Deleting the old chart also takes it out of the layout. The pointer is cleared because an
    // unknown tab makes no new one.
    delete m_chart;
    m_chart = nullptr;
    // The clock is read on each refresh, so the periods move on with the time whenever the panel
    // is refreshed.
    const xq::Date now = m_clock();
    const QString& tab = m_selectedTab;
    // The daily chart labels every seventh slot to begin with, the other two every slot; the chart
    // may thin them further.
    if (tab == QLatin1String("28d"))
        m_chart = new AnalyticsChartView(QStringLiteral("Sales (28d)"), last28DaysSeries(m_orders, now),
                                         XQUIStyle::color(XQUIColor::blue, this), Unit::day, 7,
                                         QStringLiteral("d MMM"), m_chartPlace);
    else if (tab == QLatin1String("Months"))
        m_chart =
            new AnalyticsChartView(QStringLiteral("Sales (Months)"), groupedSeries(m_orders, monthStart, now),
                                   XQUIStyle::color(XQUIColor::green, this), Unit::month, 1,
                                   QStringLiteral("MMM yyyy"), m_chartPlace);
    else if (tab == QLatin1String("Years"))
        m_chart = new AnalyticsChartView(
            QStringLiteral("Sales (Years)"), groupedSeries(m_orders, yearStart, now),
            XQUIStyle::color(XQUIColor::purple, this), Unit::year, 1, QStringLiteral("yyyy"), m_chartPlace);
    if (m_chart)
        m_chartPlace->layout()->addWidget(m_chart);
    // Lets the bar show the selection when it was changed by code instead of a click.
    m_tabBar->refresh();
}

void ProductAnalyticsPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(XQUIStyle::color(XQUIColor::primary, 0.02, this));
    p.drawRoundedRect(QRectF(rect()), 12, 12);
}
