#pragma once

#include "XQDate.h"
#include "XQUIStyle.h"
#include "XQWooOrder.h"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QLabel;

// What the analytics cards are computed from: the product, its valid orders (its cached orders
// without the refunded and cancelled ones, in the shop's order), its launch date and sales
// target from the extra product data (none without a record), and its total net revenue.
struct XQWooAnalyticsInputs {
    int64_t productId = 0;
    std::vector<XQWooOrder> validOrders;
    std::optional<xq::Date> launchDate;
    std::optional<int64_t> salesTarget;
    double totalNetRevenue = 0;
};

// One card of the row: a symbol name, a title, a colour and the value text.
struct XQWooAnalyticsCard {
    QString symbol;
    QString title;
    XQUIColor color;
    QString value;
};

// The cards at `now`, left to right: Age, Orders Rate, Avg Earnings and, when the sales target
// can be reached at the current rate, Goal Projection.
std::vector<XQWooAnalyticsCard> analyticsCards(const XQWooAnalyticsInputs& inputs, xq::Date now);
// The same from the parts of the inputs, so that the orders need not be copied into them.
std::vector<XQWooAnalyticsCard> analyticsCards(int64_t productId, const std::vector<XQWooOrder>& validOrders,
                                               std::optional<xq::Date> launchDate,
                                               std::optional<int64_t> salesTarget, double totalNetRevenue,
                                               xq::Date now);

// The row of analytics cards of the product detail, centred in its own full width, in an inset
// tinted rounded box. It reads its inputs and the time through the functions it is given, at
// creation and on every refresh(); nothing is cached.
class XQWooAnalyticsCards : public QWidget {
public:
    using Inputs = std::function<XQWooAnalyticsInputs()>;
    using Clock = std::function<xq::Date()>;

    explicit XQWooAnalyticsCards(Inputs inputs, Clock clock = &xq::Date::now, QWidget* parent = nullptr);
    // Shows fixed inputs (the detail rebuilds the row on each render).
    explicit XQWooAnalyticsCards(XQWooAnalyticsInputs inputs, Clock clock = &xq::Date::now,
                                 QWidget* parent = nullptr);

    // Re-reads the inputs and the time and updates the cards in place; after showCards() it only
    // draws the cards it was given again.
    void refresh();
    // Shows cards computed elsewhere, from now on instead of the inputs.
    void showCards(std::vector<XQWooAnalyticsCard> cards);

    // The cards shown now, in row order.
    const std::vector<XQWooAnalyticsCard>& cards() const { return m_shown; }
    // The rounded box that holds the cards, and one card by its position.
    QWidget* box() const { return m_box; }
    QWidget* cardWidget(int index) const;

    // The cards lie on one line when they fit, else two to a line, else one.
    int cardsPerLine() const { return m_perLine; }
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyCards();

    Inputs m_inputs;
    bool m_given = false;
    Clock m_clock;
    QWidget* m_box = nullptr;
    class QGridLayout* m_grid = nullptr;
    int m_perLine = 4;
    // Places the shown cards `perLine` to a line.
    void arrange(int perLine);
    // The width of the box with `perLine` cards to a line, its columns lined up.
    int widthFor(int perLine) const;
    // The most cards to a line (4, 2 or 1) that fit the present width.
    int fittingPerLine() const;
    std::vector<class XQWooStatCard*> m_cardWidgets;
    std::vector<XQWooAnalyticsCard> m_shown;
};

// One card: the header (symbol and title in capitals, in the card's colour) over the value.
class XQWooStatCard : public QWidget {
public:
    explicit XQWooStatCard(QWidget* parent = nullptr);
    void setCard(const XQWooAnalyticsCard& card);
    QString headerText() const;
    QString valueText() const;
    QColor headerColor() const { return m_color; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyLook();

    std::optional<XQWooAnalyticsCard> m_card;
    QColor m_color;
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_value = nullptr;
};
