/*
 * Computes the sales figures of one product as a list of cards and shows them in a tinted box that
 * reflows with the width. A refresh reads the inputs and the clock, builds the list and hands it
 * to the reusable card widgets; a list given from outside replaces that computation for good.
 * Visibility is settled first, then the number of cards to a line, because the width sums count
 * visible cards only. Each card widget keeps its data so that it can restyle itself when its font
 * changes.
 */
#include "XQWooAnalyticsCards.h"

#include "XQSymbol.h"
#include "XQUIPlainLabel.h"
#include "XQUIStyle.h"
#include "XQUIWholeText.h"
#include "XQWooSalesAnalytics.h"
#include "XQWooStore.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>

std::vector<XQWooAnalyticsCard> analyticsCards(const XQWooAnalyticsInputs& in, xq::Date now) {
    return analyticsCards(in.productId, in.validOrders, in.launchDate, in.salesTarget, in.totalNetRevenue,
                          now);
}

std::vector<XQWooAnalyticsCard> analyticsCards(int64_t productId, const std::vector<XQWooOrder>& validOrders,
                                               std::optional<xq::Date> launchDate,
                                               std::optional<int64_t> salesTarget, double totalNetRevenue,
                                               xq::Date now) {
    using namespace xq::sales;
    // The age, the order rate and the average earnings all start from this one date, so the cards
    // describe the same period.
    const auto start = analyticsStartDate(launchDate, validOrders);
    const double rate = weightedDailyUnitRate(productId, validOrders, start, now);
    const double earnings = weightedDailyNetEarnings(validOrders, totalNetRevenue, start, now);
    std::vector<XQWooAnalyticsCard> cards{
        {QStringLiteral("calendar"), QStringLiteral("Age"), XQUIColor::blue,
         QString::fromStdString(ageText(start, now))},
        {QStringLiteral("chart.line.uptrend.xyaxis"), QStringLiteral("Orders Rate"), XQUIColor::green,
         QString::fromStdString(ordersRateText(rate))},
        {QStringLiteral("eurosign.circle"), QStringLiteral("Avg Earnings"), XQUIColor::orange,
         QString::fromStdString(avgEarningsText(earnings))},
    };
    const int64_t sold = XQWooStore::orderCount(productId, validOrders);
    // The projection uses the units sold so far and the same daily rate as the card above. Without
    // a date the list stays at three cards, and the fourth widget is hidden.
    if (auto date = goalProjectionDate(sold, salesTarget, rate, now))
        cards.push_back({QStringLiteral("target"), QStringLiteral("Goal Projection"), XQUIColor::red,
                         QString::fromStdString(date->format("dd MMM yy"))});
    return cards;
}

namespace {

// The tinted rounded box around the cards.
class CardsBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(XQUIStyle::color(XQUIColor::primary, 0.02, this));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

} // namespace

// An empty clock function is replaced by the real time here, so refresh() can call m_clock without
// a check. The inputs function has no such default: refresh() tests it and uses empty inputs
// instead.
XQWooAnalyticsCards::XQWooAnalyticsCards(Inputs inputs, Clock clock, QWidget* parent)
    : QWidget(parent), m_inputs(std::move(inputs)),
      m_clock(clock ? std::move(clock) : Clock(&xq::Date::now)) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_box = new CardsBox(this);
    m_box->setObjectName(QStringLiteral("analyticsCardsBox"));
    m_grid = new QGridLayout(m_box);
    m_grid->setContentsMargins(6, 6, 6, 6);
    m_grid->setSpacing(8);
    // Four widgets are made once, as many as analyticsCards() can return. Later updates refill,
    // show or hide them rather than creating new ones.
    for (int i = 0; i < 4; ++i) {
        auto* card = new XQWooStatCard(m_box);
        m_cardWidgets.push_back(card);
        m_grid->addWidget(card, 0, i);
    }
    outer->addStretch(1);
    outer->addWidget(m_box);
    outer->addStretch(1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    refresh();
}

// The inputs are moved into a function that returns a copy on each call, so a refresh sees the
// same data but a newer time.
XQWooAnalyticsCards::XQWooAnalyticsCards(XQWooAnalyticsInputs inputs, Clock clock, QWidget* parent)
    : XQWooAnalyticsCards(Inputs([inputs = std::move(inputs)] { return inputs; }), std::move(clock), parent) {
}

void XQWooAnalyticsCards::refresh() {
    // Once showCards() has set m_given, the inputs are no longer read, and a palette or font
    // change redraws the given cards.
    if (!m_given)
        m_shown = analyticsCards(m_inputs ? m_inputs() : XQWooAnalyticsInputs{}, m_clock());
    applyCards();
}

void XQWooAnalyticsCards::showCards(std::vector<XQWooAnalyticsCard> cards) {
    m_given = true;
    m_shown = std::move(cards);
    applyCards();
}

void XQWooAnalyticsCards::applyCards() {
    // The texts and the visibility must be set before the arrangement is chosen: widthFor()
    // measures the size hints of the cards that are not hidden, and arrange() places just those.
    for (size_t i = 0; i < m_cardWidgets.size(); ++i) {
        const bool present = i < m_shown.size();
        if (present)
            m_cardWidgets[i]->setCard(m_shown[i]);
        m_cardWidgets[i]->setVisible(present);
    }
    // New texts may need another arrangement at the same width.
    arrange(fittingPerLine());
    updateGeometry();
}

int XQWooAnalyticsCards::fittingPerLine() const {
    int perLine = 4;
    // Halving gives 4, 2, then 1. It stops at one card to a line even when that is still too wide,
    // so perLine never reaches zero.
    while (perLine > 1 && widthFor(perLine) > width())
        perLine /= 2;
    return perLine;
}

int XQWooAnalyticsCards::widthFor(int perLine) const {
    // The grid's columns line up: each is as wide as its widest card.
    const QMargins margins = m_grid->contentsMargins();
    std::vector<int> columns(size_t(std::max(1, perLine)), 0);
    int placed = 0;
    // Cards fall into columns in turn, as arrange() places them. With widths 100, 80, 120 and 90
    // and two to a line, the columns are 120 and 90, and the result is 120 + 8 + 90 plus margins
    // of 12, so 230.
    for (const XQWooStatCard* card : m_cardWidgets) {
        if (card->isHidden())
            continue;
        int& column = columns[size_t(placed++ % perLine)];
        column = std::max(column, card->sizeHint().width());
    }
    int width = 0;
    int used = 0;
    for (int column : columns) {
        // A column without a card adds neither width nor spacing, as with three cards at four to a
        // line.
        if (!column)
            continue;
        width += (used++ ? m_grid->horizontalSpacing() : 0) + column;
    }
    return width + margins.left() + margins.right();
}

// The minimum is the one-column width, not that of the present arrangement. This lets a parent
// layout narrow the row far enough for resizeEvent() to break the lines.
QSize XQWooAnalyticsCards::minimumSizeHint() const {
    return {widthFor(1), QWidget::minimumSizeHint().height()};
}

void XQWooAnalyticsCards::arrange(int perLine) {
    m_perLine = perLine;
    int placed = 0;
    for (XQWooStatCard* card : m_cardWidgets) {
        // Removing a widget from the grid neither deletes nor hides it; the box still owns it.
        // Hidden cards stay out of the grid, so the visible ones close up without gaps.
        m_grid->removeWidget(card);
        if (card->isHidden())
            continue;
        m_grid->addWidget(card, placed / perLine, placed % perLine);
        ++placed;
    }
    // The box's new height reaches this widget's own layout, which kept the old one: the next
    // layout of the pane gives the cards the lines they now stand on.
    m_grid->invalidate();
    m_box->updateGeometry();
}

void XQWooAnalyticsCards::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int perLine = fittingPerLine();
    // The grid is rebuilt only when the number to a line changes, so an ordinary resize does not
    // set off another round of layout.
    if (perLine != m_perLine) {
        arrange(perLine);
        updateGeometry();
    }
}

QWidget* XQWooAnalyticsCards::cardWidget(int index) const {
    if (index < 0 || index >= int(m_shown.size()))
        return nullptr;
    return m_cardWidgets[size_t(index)];
}

void XQWooAnalyticsCards::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        refresh();
}

XQWooStatCard::XQWooStatCard(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 4, 8, 4);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(4);
    m_icon = new XQUIPlainLabel(this);
    m_title = new XQUIPlainLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    header->addWidget(m_icon, 0, Qt::AlignVCenter);
    header->addWidget(m_title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    column->addLayout(header);
    m_value = new XQUIPlainLabel(this);
    m_value->setTextFormat(Qt::PlainText);
    m_value->setWordWrap(false);
    // The title and the figures are never cut: the card is as wide as they need.
    XQUIWholeText::mark(m_title);
    XQUIWholeText::mark(m_value);
    column->addWidget(m_value);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void XQWooStatCard::setCard(const XQWooAnalyticsCard& card) {
    m_card = card;
    applyLook();
}

QString XQWooStatCard::headerText() const {
    return m_title->text();
}

QString XQWooStatCard::valueText() const {
    return m_value->text();
}

void XQWooStatCard::applyLook() {
    // A font change can arrive before the first setCard(), when there is nothing to style yet.
    if (!m_card)
        return;
    const QFont headerFont = XQUIStyle::font(XQUIFixedTextStyle::cardHeader, this);
    const QFont valueFont = XQUIStyle::font(XQUIFixedTextStyle::cardValue, this);
    m_color = XQUIStyle::color(m_card->color, this);

    // The symbol is as tall as the header font's ascent, so it grows with the title. The pixmap is
    // asked for at the screen's pixel ratio to stay sharp on dense displays.
    const int iconSide = QFontMetrics(headerFont).ascent();
    m_icon->setPixmap(
        XQSymbol::icon(m_card->symbol, m_color).pixmap(QSize(iconSide, iconSide), devicePixelRatioF()));
    m_icon->setFixedSize(iconSide, iconSide);

    m_title->setFont(headerFont);
    m_title->setText(m_card->title.toUpper());
    XQUIStyle::setTextColor(m_title, m_color);

    m_value->setFont(valueFont);
    m_value->setText(m_card->value);
    XQUIStyle::setTextColor(m_value, XQUIStyle::color(XQUIColor::primary, this));
    adjustSize();
    update();
}

void XQWooStatCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(palette().color(QPalette::Window));
    p.drawRoundedRect(QRectF(rect()), 6, 6);
}

void XQWooStatCard::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Only the font is handled here. A palette change reaches the texts and the icon through the
    // row's refresh(), which calls setCard() again.
    if (event->type() == QEvent::FontChange)
        applyLook();
}
