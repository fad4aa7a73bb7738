#pragma once

// moc's own preprocessor cannot read <compare>, which the dates bring in.
#ifndef Q_MOC_RUN
#include "XQWooOrder.h"
#endif

#include <QAbstractListModel>
#include <QFont>
#include <QList>
#include <QRect>
#include <QStringList>
#include <QStyledItemDelegate>
#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The texts of one order card's cells, made once per order.
struct XQWooOrderCellTexts {
    QString customer;
    QString date;
    QString total;
    QString net;
    QString share; // empty without a share
    QString method;
};

// The amounts of a list of orders whose texts can be the widest of their columns: each amount
// text takes one of formatEuro's three forms ("12.34 €", "123 €", "1.23k €"), with or without a
// minus sign, and within one of them a larger magnitude never has fewer digits. So the widest total
// of all the orders is one of the largest of each form and sign, drawn with the font's widest
// digit, and so are the net amounts; a share ("(96%)") is at most as wide as the largest or the
// most negative percent. A handful of texts, found in one pass over the orders' totals without
// making any text. The customers' names and the payment methods give way down to their first
// words (`XQUIElidedLabel::leastText`): those of the longest first words by characters, at most 16
// of each, found in the same pass without making a text of the others.
struct XQWooOrderWidestTexts {
    QStringList totals;
    QStringList nets;      // the net amounts of the orders that show a share
    QStringList shares;    // their shares
    QStringList netsAlone; // the net amounts of the orders that show none
    QStringList customers; // the longest customers' names at their least ("Björn…")
    QStringList methods;   // the longest payment methods at their least ("Credit…")
};

// One product's cached orders, all statuses, in the store's order. Each row keeps its address
// lines, so the card heights of thousands of orders are known without measuring text; its cells'
// texts are made when the row is first drawn. The list keeps the amounts whose texts can be the
// widest, so the columns' widths are found by measuring a handful of texts per font.
class XQWooOrderListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // Replaces the orders; does nothing when they are the same orders in the same state.
    void setOrders(const std::vector<XQWooOrder>& orders);
    const std::vector<XQWooOrder>& orders() const { return m_orders; }
    const std::vector<std::string>& addressLines(int row) const { return m_lines[size_t(row)]; }
    // Made on the first call for the row.
    const XQWooOrderCellTexts& cellTexts(int row) const;
    const XQWooOrderWidestTexts& widestTexts() const { return m_widest; }
    // Counts the changes of the orders.
    quint64 revision() const { return m_revision; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::vector<XQWooOrder> m_orders;
    std::vector<std::vector<std::string>> m_lines;
    mutable std::vector<std::unique_ptr<XQWooOrderCellTexts>> m_cells;
    XQWooOrderWidestTexts m_widest;
    quint64 m_revision = 0;
};

// The card of one order: customer, date, total, net with its share, payment method as a tag,
// and the billing, shipping and contact address lines under them. Refunded and cancelled orders
// get an orange tint and an orange name.
//
// The date, the total and the net with its share are never cut: each column is as wide as the
// widest of its texts among the orders can be (and its title) in the current font: a date of each
// month and the amounts that can be widest (`XQWooOrderWidestTexts`), drawn with the font's widest
// digit in each digit's place. What gives way in a
// narrow list is the customer's name, then the payment method, both cut with "…" and whole in the
// card's tooltip, each down to its first word (`XQUIElidedLabel::leastText`): the column's least is
// the widest of the longest first words among the orders, and a row drawn whose first word needs
// more widens it then (columnsWidened()); the column titles over the cards take the same columns
// (`place`).
class XQWooPurchaseView : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int spacing = 4;
    // The gap before the method's tag, besides the spacing.
    static constexpr int methodInset = 8;

    enum Column { customer, date, total, net, method, columnCount };
    // "Customer", "Date", "Total", "Net %", "Method".
    static QString columnTitle(Column column);
    static QFont titleFont(const QWidget* widget = nullptr);

    // The widths the columns take at the widget's fonts: the date, the total and the net what the
    // widest of their texts can need; the method and the customer what they ask for and the least
    // they give way to.
    struct Columns {
        int date = 0;
        int total = 0;
        int net = 0;
        int methodPreferred = 0;
        int methodMinimum = 0;
        int customerMinimum = 0;
    };
    static Columns columns(const XQWooOrderListModel& model, const QWidget* widget = nullptr);
    // The x and width of each column in a line of cells `width` wide (from 0): the fixed columns
    // whole, the customer and the method sharing the rest.
    using Placement = std::array<std::pair<int, int>, columnCount>;
    static Placement place(const Columns& columns, int width);
    // The least line of cells `place` keeps every column in: the fixed columns whole, the
    // customer and the method at their least.
    static int leastWidth(const Columns& columns);

    explicit XQWooPurchaseView(const XQWooOrderListModel* model, QObject* parent = nullptr);

    // The background of a card: orange at 0.1 for refunded or cancelled orders, else none.
    static QColor backgroundColor(const XQWooOrder& order, const QWidget* widget = nullptr);
    // The colour of the customer's name.
    static QColor customerColor(const XQWooOrder& order, const QWidget* widget = nullptr);
    // The date cell: "dd MMM (HH:mm)", empty without a date.
    static std::string dateText(const XQWooOrder& order);

    // One text of a card as paint draws it: the text, what is drawn of it (the customer and the
    // method cut with "…" when they do not fit), its box in the list's viewport, its font and its
    // alignment in the box. `whole`: a figure, an amount or a date, never cut.
    struct CellText {
        Column column;
        QString text;
        QString shown;
        QRect box;
        QFont font;
        Qt::Alignment alignment;
        bool whole = false;
    };
    // The cells of the card of `index` laid out in `option.rect`: customer, date, total, net
    // amount, share (when there is one), method.
    std::vector<CellText> cellTexts(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // The columns of the model's orders at the widget's fonts, measured once per change of either,
    // with the first words of the rows drawn since (`cellTexts`). In the same fonts they never
    // narrow: other orders (another product's) keep the widths earlier ones needed.
    Columns currentColumns(const QWidget* widget) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

signals:
    // A row laid out for drawing needed more room for its customer's or its method's first word
    // than the columns had: currentColumns() gives the wider columns from now on. Sent from
    // within a paint; a list relayouts on it queued.
    void columnsWidened();

private:
    // The current columns, widened to the row's first words when its texts need more.
    Columns rowColumns(int row, const XQWooOrderCellTexts& texts, const QWidget* widget) const;

    const XQWooOrderListModel* m_model;
    struct Cache {
        quint64 revision = 0;
        QString fonts;
        Columns columns;
        // The rows whose first words the columns hold.
        std::vector<bool> rowsTaken;
    };
    mutable std::optional<Cache> m_cache;
};
