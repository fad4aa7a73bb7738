#pragma once

// moc's own preprocessor cannot read <compare>, which the dates bring in.
#ifndef Q_MOC_RUN
#include "XQWooOrder.h"
#endif

#include "XQUICaptionText.h"

#include <QString>
#include <QWidget>
#include <vector>

class QLabel;
class QListView;
class XQWooOrderColumnTitles;
class XQWooOrderListModel;

// The orders of the product detail: the column titles over the list of order cards (every cached
// order, refunded and cancelled ones included), the "No Orders" placeholder, the loader (centred
// while nothing is listed; while fresh orders come for listed ones, a spinner and "Loading..." in
// the titles' row, where it covers no order) and, under the list, why the last download failed. It shows what
// it is given and starts nothing.
class XQWooProductOrdersView : public QWidget {
    Q_OBJECT
public:
    explicit XQWooProductOrdersView(QWidget* parent = nullptr);

    void setOrders(const std::vector<XQWooOrder>& orders);
    // The loader while `loading`; the failure text (empty: none) under the list, which also keeps
    // the placeholder away.
    void setState(bool loading, const QString& failure);

    QListView* orderListView() const { return m_orderList; }
    XQWooOrderListModel* orderModel() const { return m_orderModel; }
    QWidget* centredLoader() const { return m_centredLoader; }
    // The loader in the titles' row, while listed orders are being refreshed.
    QWidget* refreshLoader() const { return m_refreshLoader; }
    QWidget* noOrdersView() const { return m_noOrders; }
    QLabel* failureLabel() const { return m_failure; }

private:
    XQWooOrderColumnTitles* m_titles = nullptr;
    QWidget* m_area = nullptr;
    QListView* m_orderList = nullptr;
    XQWooOrderListModel* m_orderModel = nullptr;
    QWidget* m_centredLoader = nullptr;
    QWidget* m_refreshLoader = nullptr;
    QWidget* m_noOrders = nullptr;
    XQUICaptionMessage* m_failure = nullptr;
};
