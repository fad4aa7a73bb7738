#pragma once

// moc's own preprocessor cannot read <compare>, which the dates bring in.
#ifndef Q_MOC_RUN
#include "XQWooOrder.h"
#endif

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <vector>

// One product's cached orders, all statuses, in the store's order. Each row keeps its address
// lines, so the card heights of thousands of orders are known without measuring text.
class XQWooOrderListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // Replaces the orders; does nothing when they are the same orders in the same state.
    void setOrders(const std::vector<XQWooOrder>& orders);
    const std::vector<XQWooOrder>& orders() const { return m_orders; }
    const std::vector<std::string>& addressLines(int row) const { return m_lines[size_t(row)]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::vector<XQWooOrder> m_orders;
    std::vector<std::vector<std::string>> m_lines;
};

// The card of one order: customer, date, total, net with its share, payment method as a tag,
// and the billing, shipping and contact address lines under them. Refunded and cancelled orders
// get an orange tint and an orange name.
class XQWooPurchaseView : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The widths of the columns after the customer's, shared with the column header.
    static constexpr int dateWidth = 96;
    static constexpr int totalWidth = 60;
    static constexpr int netWidth = 72;
    static constexpr int methodWidth = 96;
    static constexpr int spacing = 4;
    // The net column: `netWidth`, or wider when the readable minimum makes the amount and its
    // share ("99.99 € (96%)", "-0.25 € (-254%)") need more at the widget's font.
    static int netCellWidth(const QWidget* widget = nullptr);

    explicit XQWooPurchaseView(const XQWooOrderListModel* model, QObject* parent = nullptr);

    // The background of a card: orange at 0.1 for refunded or cancelled orders, else none.
    static QColor backgroundColor(const XQWooOrder& order, const QWidget* widget = nullptr);
    // The colour of the customer's name.
    static QColor customerColor(const XQWooOrder& order, const QWidget* widget = nullptr);
    // The date cell: "dd MMM (HH:mm)", empty without a date.
    static std::string dateText(const XQWooOrder& order);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const XQWooOrderListModel* m_model;
};
