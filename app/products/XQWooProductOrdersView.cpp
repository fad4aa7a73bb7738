#include "XQWooProductOrdersView.h"

#include "XQProductsWidgets.h"
#include "XQUIContentUnavailable.h"
#include "XQUIFocusRing.h"
#include "XQUIPlainLabel.h"
#include "XQUISpinner.h"
#include "XQUIStyle.h"
#include "XQWooPurchaseView.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

using namespace xq::products;

XQWooProductOrdersView::XQWooProductOrdersView(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // The column titles, drawn over the cards' cells.
    auto* titles = new QWidget(this);
    auto* titleLine = new QHBoxLayout(titles);
    titleLine->setSpacing(XQWooPurchaseView::spacing);
    const auto title = [&](const QString& text, int width, Qt::Alignment alignment) {
        auto* label = new XQUIPlainLabel(text, titles);
        label->setFont(XQUIStyle::font(XQUIFixedTextStyle::columnTitle, titles));
        XQUIStyle::setTextColor(label, XQUIStyle::color(XQUIColor::secondary));
        label->setAlignment(alignment | Qt::AlignVCenter);
        if (width > 0)
            label->setFixedWidth(width);
        titleLine->addWidget(label, width > 0 ? 0 : 1);
        return label;
    };
    QLabel* customer = title(QStringLiteral("Customer"), 0, Qt::AlignLeft);
    // The loader of a refresh stands in the titles' row, after "Customer": over the cards it
    // would hide an order's data.
    titleLine->setStretchFactor(customer, 0);
    m_refreshLoader = new QWidget(titles);
    m_refreshLoader->setObjectName(QStringLiteral("refreshLoader"));
    auto* loaderLine = new QHBoxLayout(m_refreshLoader);
    loaderLine->setContentsMargins(0, 0, 0, 0);
    loaderLine->setSpacing(4);
    loaderLine->addWidget(new XQUISpinner(10, m_refreshLoader), 0, Qt::AlignVCenter);
    auto* loading = new XQUIPlainLabel(QStringLiteral("Loading..."), m_refreshLoader);
    loading->setObjectName(QStringLiteral("loadingText"));
    loading->setFont(XQUIStyle::font(XQUIFixedTextStyle::columnTitle, titles));
    XQUIStyle::setTextColor(loading, XQUIStyle::color(XQUIColor::secondary));
    loaderLine->addWidget(loading, 0, Qt::AlignVCenter);
    m_refreshLoader->hide();
    titleLine->addSpacing(8);
    titleLine->addWidget(m_refreshLoader);
    titleLine->addStretch(1);
    title(QStringLiteral("Date"), XQWooPurchaseView::dateWidth, Qt::AlignLeft);
    title(QStringLiteral("Total"), XQWooPurchaseView::totalWidth, Qt::AlignRight);
    title(QStringLiteral("Net %"), XQWooPurchaseView::netCellWidth(titles), Qt::AlignRight);
    titleLine->addSpacing(8);
    title(QStringLiteral("Method"), XQWooPurchaseView::methodWidth, Qt::AlignLeft);
    column->addWidget(titles);

    // The cards, their placeholder and the loader, one over the other.
    m_area = new QWidget(this);
    auto* area = new QGridLayout(m_area);
    area->setContentsMargins(0, 0, 0, 0);
    m_orderModel = new XQWooOrderListModel(this);
    m_orderList = new QListView(m_area);
    m_orderList->setModel(m_orderModel);
    m_orderList->setItemDelegate(new XQWooPurchaseView(m_orderModel, m_orderList));
    m_orderList->setSelectionMode(QAbstractItemView::NoSelection);
    m_orderList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_orderList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_orderList->setFrameShape(QFrame::NoFrame);
    XQUIFocusRing::attach(m_orderList, 6);
    // Cards are laid out in batches, so thousands of orders do not stall the first paint.
    m_orderList->setLayoutMode(QListView::Batched);
    m_orderList->setBatchSize(200);
    m_orderList->setStyleSheet(QStringLiteral("QListView { border-radius: 6px; }"));
    // The titles stand over the cards' cells: the cards are inset by 8 points and the list keeps
    // its scroll bar on the trailing side at all times.
    titleLine->setContentsMargins(
        8, 0, 8 + m_orderList->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_orderList), 0);
    area->addWidget(m_orderList, 0, 0);
    m_noOrders = new XQUIContentUnavailable(QStringLiteral("No Orders"), QStringLiteral("tray.fill"),
                                            QStringLiteral("No purchases yet."), m_area);
    area->addWidget(m_noOrders, 0, 0);
    m_centredLoader = new LoadingPill(LoadingPill::Layout::beside, m_area);
    m_centredLoader->setObjectName(QStringLiteral("centredLoader"));
    area->addWidget(m_centredLoader, 0, 0, Qt::AlignCenter);
    column->addWidget(m_area, 1);

    // Why the last download of the orders failed, until one goes through.
    m_failure = new XQUICaptionMessage(XQUIColor::destructive, QMargins(8, 0, 8, 0), this);
    m_failure->setObjectName(QStringLiteral("ordersFailure"));
    column->addWidget(m_failure);
}

void XQWooProductOrdersView::setOrders(const std::vector<XQWooOrder>& orders) {
    m_orderModel->setOrders(orders);
}

void XQWooProductOrdersView::setState(bool loading, const QString& failure) {
    const bool empty = m_orderModel->rowCount() == 0;
    m_orderList->setVisible(!empty);
    m_noOrders->setVisible(empty && !loading && failure.isEmpty());
    m_centredLoader->setVisible(empty && loading);
    m_refreshLoader->setVisible(!empty && loading);
    m_failure->setMessage(failure);
}
