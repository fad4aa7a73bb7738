#include "XQWooProductOrdersView.h"

#include "XQProductsWidgets.h"
#include "XQUIContentUnavailable.h"
#include "XQUIElidedLabel.h"
#include "XQUIFocusRing.h"
#include "XQUIPlainLabel.h"
#include "XQUISpinner.h"
#include "XQUIStyle.h"
#include "XQUIWholeText.h"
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
#include <array>

using namespace xq::products;

namespace {

// The list of order cards. It names the cards' dates, totals and nets, as they are drawn in the
// rows in view, as texts never to be cut, and their customers and methods as names that keep
// their first words.
class OrderListView : public QListView, public XQUIWholeTexts {
public:
    using QListView::QListView;

    QList<XQUIDrawnText> wholeTexts() const override {
        QList<XQUIDrawnText> texts;
        const auto* cards = qobject_cast<const XQWooPurchaseView*>(itemDelegate());
        if (!cards || !model())
            return texts;
        const QRect shown = viewport()->rect();
        const QPoint offset = viewport()->geometry().topLeft();
        for (QModelIndex index = indexAt(QPoint(1, 1)); index.isValid();
             index = model()->index(index.row() + 1, 0)) {
            const QRect row = visualRect(index);
            if (row.top() > shown.bottom())
                break;
            QStyleOptionViewItem option;
            initViewItemOption(&option);
            option.rect = row;
            // The rows wholly in view, every cell of them: one past the list's trailing edge is cut.
            // The customer and the method keep their first words.
            for (const auto& cell : cards->cellTexts(option, index))
                if (cell.box.top() >= shown.top() && cell.box.bottom() <= shown.bottom())
                    texts.append(
                        {cell.text, cell.box.translated(offset), cell.font, cell.alignment,
                         cell.whole ? XQUIDrawnText::Least::whole : XQUIDrawnText::Least::firstWord});
        }
        return texts;
    }

    // As wide as the cards' figures need whole beside the customer's and the method's least
    // widths, inside the cards' inset and the scroll bar: narrower, the pane scrolls sideways.
    QSize minimumSizeHint() const override {
        QSize least = QListView::minimumSizeHint();
        if (const auto* cards = qobject_cast<const XQWooPurchaseView*>(itemDelegate()))
            least.setWidth(std::max(least.width(), leastWidth(cards->currentColumns(this))));
        return least;
    }

    // The width of the cards' columns at their least, with the cards' inset and the scroll bar.
    int leastWidth(const XQWooPurchaseView::Columns& columns) const {
        const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        return 8 + 8 + scrollBar + 2 * frameWidth() + XQWooPurchaseView::leastWidth(columns);
    }

protected:
    // A card's height and its columns follow the font.
    void changeEvent(QEvent* event) override {
        QListView::changeEvent(event);
        if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange) {
            scheduleDelayedItemsLayout();
            updateGeometry();
        }
    }
};

} // namespace

// The column titles over the cards, each over its column of the cards' cells: the customer's cut
// with "…" when its column gives way, the others whole.
class XQWooOrderColumnTitles : public QWidget {
public:
    XQWooOrderColumnTitles(QListView* list, QWidget* parent) : QWidget(parent), m_list(list) {
        for (int c = 0; c < XQWooPurchaseView::columnCount; ++c) {
            const auto column = XQWooPurchaseView::Column(c);
            QLabel* label = nullptr;
            if (column == XQWooPurchaseView::customer)
                label = new XQUIElidedLabel(XQWooPurchaseView::columnTitle(column), this);
            else
                label = new XQUIPlainLabel(XQWooPurchaseView::columnTitle(column), this);
            if (column != XQWooPurchaseView::customer)
                XQUIWholeText::mark(label);
            const bool trailing = column == XQWooPurchaseView::total || column == XQWooPurchaseView::net;
            label->setAlignment((trailing ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
            m_labels[size_t(c)] = label;
        }
        applyLook();
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    // The loader of a refresh, a child of the titles: it stands in their row after "Customer",
    // where it hides no order's data.
    void setLoader(QWidget* loader) {
        m_loader = loader;
        m_loader->setParent(this);
        relayout();
    }

    QSize sizeHint() const override {
        const int loader = m_loader ? m_loader->sizeHint().height() : 0;
        return {0, std::max(QFontMetrics(titleFont()).height(), loader)};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Places the titles over the columns the cards take now.
    void relayout() {
        const auto* cards = qobject_cast<const XQWooPurchaseView*>(m_list->itemDelegate());
        if (!cards)
            return;
        // The cards are inset by 8 points in the list, which keeps its scroll bar on the trailing
        // side at all times.
        const int scrollBar = m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_list);
        const int width = this->width() - 8 - 8 - scrollBar;
        const auto at = XQWooPurchaseView::place(cards->currentColumns(m_list), width);
        for (int c = 0; c < XQWooPurchaseView::columnCount; ++c) {
            QLabel* label = m_labels[size_t(c)];
            label->setGeometry(8 + at[size_t(c)].first, 0, at[size_t(c)].second, height());
            // A column that gave way wholly (the method in the narrowest list) shows no title.
            label->setVisible(at[size_t(c)].second > 0);
        }
        if (m_loader) {
            // After the customer's title, before the date's; the customer's title gives way to it.
            QLabel* customer = m_labels[size_t(XQWooPurchaseView::customer)];
            const QSize loader = m_loader->sizeHint();
            const int left = customer->x();
            const int next = 8 + at[size_t(XQWooPurchaseView::date)].first;
            const int text = customer->fontMetrics().horizontalAdvance(customer->text());
            const int room = next - 8 - loader.width() - 8 - left;
            if (m_loader->isVisibleTo(this))
                customer->setGeometry(left, 0, std::max(0, std::min(customer->width(), room)), height());
            const int x = left + std::min(text, std::max(0, room)) + 8;
            m_loader->setGeometry(x, (height() - loader.height()) / 2, loader.width(), loader.height());
        }
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        relayout();
    }
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange ||
            event->type() == QEvent::PaletteChange) {
            applyLook();
            updateGeometry();
            relayout();
        }
    }

private:
    QFont titleFont() const { return XQWooPurchaseView::titleFont(this); }
    void applyLook() {
        for (QLabel* label : m_labels) {
            label->setFont(titleFont());
            XQUIStyle::setTextColor(label, XQUIStyle::color(XQUIColor::secondary, this));
        }
    }

    QListView* m_list;
    std::array<QLabel*, XQWooPurchaseView::columnCount> m_labels{};
    QWidget* m_loader = nullptr;
};

XQWooProductOrdersView::XQWooProductOrdersView(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // The cards, their placeholder and the loader, one over the other.
    m_area = new QWidget(this);
    auto* area = new QGridLayout(m_area);
    area->setContentsMargins(0, 0, 0, 0);
    m_orderModel = new XQWooOrderListModel(this);
    m_orderList = new OrderListView(m_area);
    m_orderList->setModel(m_orderModel);
    auto* cards = new XQWooPurchaseView(m_orderModel, m_orderList);
    m_orderList->setItemDelegate(cards);
    m_orderList->setSelectionMode(QAbstractItemView::NoSelection);
    m_orderList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_orderList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The cards are as wide as the list: what does not fit gives way inside them, never sideways.
    m_orderList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_orderList->setFrameShape(QFrame::NoFrame);
    XQUIFocusRing::attach(m_orderList, 6);
    // Cards are laid out in batches, so thousands of orders do not stall the first paint.
    m_orderList->setLayoutMode(QListView::Batched);
    m_orderList->setBatchSize(200);
    m_orderList->setStyleSheet(QStringLiteral("QListView { border-radius: 6px; }"));
    // The column titles, over the cards' cells.
    m_titles = new XQWooOrderColumnTitles(m_orderList, this);
    column->addWidget(m_titles);
    area->addWidget(m_orderList, 0, 0);
    m_noOrders = new XQUIContentUnavailable(QStringLiteral("No Orders"), QStringLiteral("tray.fill"),
                                            QStringLiteral("No purchases yet."), m_area);
    area->addWidget(m_noOrders, 0, 0);
    m_centredLoader = new LoadingPill(LoadingPill::Layout::beside, m_area);
    m_centredLoader->setObjectName(QStringLiteral("centredLoader"));
    area->addWidget(m_centredLoader, 0, 0, Qt::AlignCenter);
    // While fresh orders come for listed ones, a spinner and "Loading..." in the titles' row.
    m_refreshLoader = new QWidget(this);
    m_refreshLoader->setObjectName(QStringLiteral("refreshLoader"));
    auto* loaderLine = new QHBoxLayout(m_refreshLoader);
    loaderLine->setContentsMargins(0, 0, 0, 0);
    loaderLine->setSpacing(4);
    loaderLine->addWidget(new XQUISpinner(10, m_refreshLoader), 0, Qt::AlignVCenter);
    auto* loading = new XQUIPlainLabel(QStringLiteral("Loading..."), m_refreshLoader);
    loading->setObjectName(QStringLiteral("loadingText"));
    loading->setFont(XQWooPurchaseView::titleFont(this));
    XQUIStyle::setTextColor(loading, XQUIStyle::color(XQUIColor::secondary));
    loaderLine->addWidget(loading, 0, Qt::AlignVCenter);
    m_refreshLoader->hide();
    m_titles->setLoader(m_refreshLoader);
    // A row drawn whose customer's or method's first word needs more room widens its column: the
    // least width, the titles and the cards drawn before it follow, after the paint.
    connect(
        cards, &XQWooPurchaseView::columnsWidened, this,
        [this] {
            m_orderList->updateGeometry();
            m_titles->relayout();
            m_orderList->viewport()->update();
        },
        Qt::QueuedConnection);
    column->addWidget(m_area, 1);

    // Why the last download of the orders failed, until one goes through.
    m_failure = new XQUICaptionMessage(XQUIColor::destructive, QMargins(8, 0, 8, 0), this);
    m_failure->setObjectName(QStringLiteral("ordersFailure"));
    column->addWidget(m_failure);
}

void XQWooProductOrdersView::setOrders(const std::vector<XQWooOrder>& orders) {
    m_orderModel->setOrders(orders);
    // The columns follow the widest texts of the orders, and the least width with them.
    m_orderList->updateGeometry();
    m_titles->relayout();
}

void XQWooProductOrdersView::setState(bool loading, const QString& failure) {
    const bool empty = m_orderModel->rowCount() == 0;
    m_orderList->setVisible(!empty);
    // Hidden while a product has no orders, the list still holds the pane's width (not its
    // height): selecting a product without orders after one with them moves nothing in the window.
    if (const int least = empty ? m_orderList->minimumSizeHint().width() : 0; m_area->minimumWidth() != least)
        m_area->setMinimumWidth(least);
    m_noOrders->setVisible(empty && !loading && failure.isEmpty());
    m_centredLoader->setVisible(empty && loading);
    m_refreshLoader->setVisible(!empty && loading);
    // The customer's title gives way to the loader only while it shows.
    m_titles->relayout();
    m_failure->setMessage(failure);
}
