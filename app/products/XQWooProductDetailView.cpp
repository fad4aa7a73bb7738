#include "XQWooProductDetailView.h"

#include "BQProductMetadataView.h"
#include "ProductAnalyticsPanel.h"
#include "XQEuro.h"
#include "XQExportPanels.h"
#include "XQProductsWidgets.h"
#include "XQSymbol.h"
#include "XQUICapsuleButton.h"
#include "XQUIContentUnavailable.h"
#include "XQUIDivider.h"
#include "XQUIFocusRing.h"
#include "XQUIPlainLabel.h"
#include "XQUIRefreshLabel.h"
#include "XQUIScrollFollowsFocus.h"
#include "XQUISpinner.h"
#include "XQUIStyle.h"
#include "XQWooAnalyticsCards.h"
#include "XQWooExporter.h"
#include "XQWooProductComplementaryDataStore.h"
#include "XQWooProductEditorView.h"
#include "XQWooProductFigures.h"
#include "XQWooPurchaseView.h"

#include <QBoxLayout>
#include <QDateEdit>
#include <QDateTime>
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <limits>

using namespace xq::products;

namespace {
using XQUIStyle::setTextColor;

// A widget filled with a colour, optionally rounded.
class Backing : public QWidget {
public:
    Backing(QColor fill, qreal radius, QWidget* parent = nullptr)
        : QWidget(parent), m_fill(fill), m_radius(radius) {}
    void setFill(QColor fill) {
        m_fill = fill;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const qreal radius = m_radius < 0 ? height() / 2.0 : m_radius;
        path.addRoundedRect(QRectF(rect()), radius, radius);
        p.fillPath(path, m_fill);
    }

private:
    QColor m_fill;
    qreal m_radius;
};

// The header: the counters and target on the left, the revenue and buttons on the right, on one
// line when both fit, else the right group under the left one, so no number or caption is cut.
class HeaderBar : public Backing {
public:
    HeaderBar(QWidget* left, QWidget* right, QWidget* parent)
        : Backing(XQUIStyle::color(XQUIColor::primary, 0.03), 0, parent), m_left(left), m_right(right) {
        m_line = new QBoxLayout(QBoxLayout::LeftToRight, this);
        m_line->setSizeConstraint(QLayout::SetNoConstraint);
        m_line->setContentsMargins(10, 10, 10, 10);
        m_line->setSpacing(12);
        left->setParent(this);
        right->setParent(this);
        m_line->addWidget(left, 0, Qt::AlignLeft | Qt::AlignVCenter);
        m_line->addStretch(1);
        m_line->addWidget(right, 0, Qt::AlignRight | Qt::AlignVCenter);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    bool isStacked() const { return m_line->direction() == QBoxLayout::TopToBottom; }
    QSize minimumSizeHint() const override {
        const QMargins m = m_line->contentsMargins();
        const int width = std::max(m_left->minimumSizeHint().width(), m_right->minimumSizeHint().width()) +
                          m.left() + m.right();
        return {width, m_line->minimumSize().height()};
    }
    QSize sizeHint() const override {
        const QSize line = m_line->sizeHint();
        return {std::max(line.width(), minimumSizeHint().width()), line.height()};
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        chooseDirection();
        Backing::resizeEvent(event);
    }
    // A group's needs change with its texts (a value, a pill shown): the choice is made again
    // then too, not only when the header's width changes.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show)
            chooseDirection();
        return Backing::event(event);
    }

private:
    void chooseDirection() {
        const QMargins m = m_line->contentsMargins();
        const int oneLine = m_left->minimumSizeHint().width() + m_right->minimumSizeHint().width() +
                            m_line->spacing() + m.left() + m.right();
        const auto direction = width() >= oneLine ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        if (direction != m_line->direction()) {
            m_line->setDirection(direction);
            updateGeometry();
        }
    }

    QWidget* m_left;
    QWidget* m_right;
    QBoxLayout* m_line;
};

QLabel* symbolLabel(const QString& symbol, const QColor& color, QColor backing, int side, QWidget* parent) {
    auto* label = new XQUIPlainLabel(parent);
    label->setFixedSize(side, side);
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(XQSymbol::icon(symbol, color).pixmap(side / 2 + 1, side / 2 + 1));
    label->setAutoFillBackground(false);
    label->setStyleSheet(QStringLiteral("background-color: rgba(%1,%2,%3,%4); border-radius: %5px;")
                             .arg(backing.red())
                             .arg(backing.green())
                             .arg(backing.blue())
                             .arg(backing.alphaF())
                             .arg(side / 2));
    return label;
}

// One counter pill: a round symbol and the value over the title in capitals.
QWidget* counterPill(const QString& symbol, const QColor& color, const QString& title, QLabel** value,
                     QLabel** icon, QWidget* parent) {
    auto* pill = new Backing(XQUIStyle::color(XQUIColor::primary, 0.03), -1, parent);
    auto* line = new QHBoxLayout(pill);
    line->setContentsMargins(6, 4, 10, 4);
    line->setSpacing(4);
    *icon = symbolLabel(symbol, color, XQUIStyle::withOpacity(color, 0.1), 18, pill);
    line->addWidget(*icon);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    *value = new XQUIPlainLabel(QStringLiteral("0"), pill);
    (*value)->setFont(XQUIStyle::font(XQUIFixedTextStyle::figure, pill));
    column->addWidget(*value);
    auto* caption = new XQUIPlainLabel(title.toUpper(), pill);
    caption->setFont(XQUIStyle::font(XQUIFixedTextStyle::counterCaption, pill));
    setTextColor(caption, XQUIStyle::color(XQUIColor::secondary));
    column->addWidget(caption);
    line->addLayout(column);
    return pill;
}

QToolButton* roundButton(const QString& symbol, const QString& tooltip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
    button->setFixedSize(24, 24);
    button->setIconSize(QSize(11, 11));
    button->setProperty("symbol", symbol);
    return button;
}

void paintRoundButton(QToolButton* button, bool filled) {
    const QColor accent = XQUIStyle::color(XQUIColor::accent);
    const QColor onAccent = XQUIStyle::color(XQUIColor::onAccent);
    const QColor fill = filled ? accent : XQUIStyle::withOpacity(accent, 0.1);
    button->setIcon(XQSymbol::icon(button->property("symbol").toString(), filled ? onAccent : accent));
    button->setStyleSheet(QStringLiteral("QToolButton { background-color: rgba(%1,%2,%3,%4); border: none; "
                                         "border-radius: 12px; }")
                              .arg(fill.red())
                              .arg(fill.green())
                              .arg(fill.blue())
                              .arg(fill.alphaF()));
    // The style sheet drops the platform's focus frame: a ring instead, light on the accent fill.
    XQUIFocusRing::attach(button, 12, filled ? onAccent : QColor());
}
} // namespace

XQWooProductDetailView::XQWooProductDetailView(std::shared_ptr<XQWooStore> woo,
                                               XQWooProductComplementaryDataStore* metadataStore,
                                               int64_t productId, QWidget* parent)
    : XQWooProductDetailView(std::move(woo), metadataStore, productId, Options{}, parent) {}

XQWooProductDetailView::XQWooProductDetailView(std::shared_ptr<XQWooStore> woo,
                                               XQWooProductComplementaryDataStore* metadataStore,
                                               int64_t productId, Options options, QWidget* parent)
    : QWidget(parent), m_woo(std::move(woo)), m_metadataStore(metadataStore), m_productId(productId),
      m_options(std::move(options)) {
    if (!m_options.panels)
        m_options.panels = XQExportPanels::system(this);
    m_lastSelection = m_woo->selectedProductId();
    m_timer.setInterval(m_options.refreshIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &XQWooProductDetailView::refreshOrders);
    build();

    // One redraw per burst of announcements, on the next turn of the main loop.
    m_deferred = new QTimer(this);
    m_deferred->setSingleShot(true);
    m_deferred->setInterval(0);
    connect(m_deferred, &QTimer::timeout, this, &XQWooProductDetailView::refresh);
    connect(m_woo.get(), &XQWooStore::objectWillChange, m_deferred, qOverload<>(&QTimer::start));
    connect(m_metadataStore, &XQWooProductComplementaryDataStore::objectWillChange, m_deferred,
            qOverload<>(&QTimer::start));
    // The end of a download is acted on as it is announced, however many announcements arrive
    // before the next redraw.
    connect(m_woo.get(), &XQWooStore::ordersDownloadEnded, this,
            [this](qint64 productId) { downloadEnded(productId); });
    connect(m_woo.get(), &XQWooStore::ordersDownloadStarted, this, [this](qint64 productId) {
        if (productId == m_productId)
            m_downloadFailed = false;
        m_deferred->start();
    });
    connect(m_woo.get(), &XQWooStore::ordersDownloadFailed, this,
            [this](qint64 productId, const QString& reason) { downloadFailed(productId, reason); });
    render();
}

void XQWooProductDetailView::build() {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, XQUIStyle::color(XQUIColor::controlBackground));
    setPalette(palette);

    // The rows scroll together when the pane is shorter than they need (the smallest window with
    // the charts open): each keeps its height, and Tab scrolls the control it reaches into view.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("detailScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    XQUIScrollFollowsFocus(scroll);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    // Made inside this widget, so the controls join the window's Tab chain where they stand.
    auto* content = new QWidget(this);
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(10);

    // Row 1: counters and target, revenue and buttons.
    auto* leftGroup = new QWidget;
    auto* rightGroup = new QWidget;
    auto* header = new HeaderBar(leftGroup, rightGroup, this);
    m_header = header;
    auto* headerLine = new QHBoxLayout(leftGroup);
    headerLine->setContentsMargins(0, 0, 0, 0);
    headerLine->setSpacing(12);
    auto* pills = new QHBoxLayout;
    pills->setSpacing(8);
    QLabel* icon = nullptr;
    pills->addWidget(counterPill(QStringLiteral("shippingbox.fill"), XQUIStyle::color(XQUIColor::blue),
                                 QStringLiteral("Orders"), &m_ordersValue, &icon, leftGroup));
    pills->addWidget(counterPill(QStringLiteral("cart.fill"), XQUIStyle::color(XQUIColor::purple),
                                 QStringLiteral("Items"), &m_itemsValue, &icon, leftGroup));
    m_stockPill = counterPill(QStringLiteral("box.truck.fill"), XQUIStyle::color(XQUIColor::orange),
                              QStringLiteral("Stock"), &m_stockValue, &m_stockIcon, leftGroup);
    pills->addWidget(m_stockPill);
    headerLine->addLayout(pills);
    auto* divider = new XQUIDivider(Qt::Vertical, leftGroup);
    divider->setFixedHeight(30);
    headerLine->addWidget(divider);

    auto* target = new QHBoxLayout;
    target->setSpacing(6);
    auto* targetCaption = new XQUIPlainLabel(QStringLiteral("SALES TARGET"), leftGroup);
    targetCaption->setFont(XQUIStyle::font(XQUIFixedTextStyle::fieldCaption, leftGroup));
    setTextColor(targetCaption, XQUIStyle::color(XQUIColor::secondary));
    target->addWidget(targetCaption);
    m_targetField = new QLineEdit(leftGroup);
    m_targetField->setPlaceholderText(QStringLiteral("Target"));
    m_targetField->setFixedWidth(50);
    m_targetField->setFrame(false);
    const QColor fieldFill = XQUIStyle::color(XQUIColor::white, 0.07);
    m_targetField->setStyleSheet(
        QStringLiteral("QLineEdit { background: rgba(%1,%2,%3,%4); border-radius: 9px; padding: 2px 6px; }")
            .arg(fieldFill.red())
            .arg(fieldFill.green())
            .arg(fieldFill.blue())
            .arg(fieldFill.alphaF()));
    XQUIFocusRing::attach(m_targetField, 9);
    connect(m_targetField, &QLineEdit::editingFinished, this, &XQWooProductDetailView::commitTarget);
    target->addWidget(m_targetField);
    m_ring = new RingView(28, 3, leftGroup);
    target->addWidget(m_ring);
    headerLine->addLayout(target);

    auto* rightLine = new QHBoxLayout(rightGroup);
    rightLine->setContentsMargins(0, 0, 0, 0);
    rightLine->setSpacing(12);
    auto* revenue = new QVBoxLayout;
    revenue->setSpacing(0);
    m_gross = new XQUIPlainLabel(rightGroup);
    m_gross->setFont(XQUIStyle::font(XQUIFixedTextStyle::largeFigure, rightGroup));
    m_gross->setAlignment(Qt::AlignRight);
    revenue->addWidget(m_gross);
    m_net = new XQUIPlainLabel(rightGroup);
    m_net->setFont(XQUIStyle::font(XQUIFixedTextStyle::secondaryFigure, rightGroup));
    m_net->setAlignment(Qt::AlignRight);
    setTextColor(m_net, XQUIStyle::color(XQUIColor::secondary));
    revenue->addWidget(m_net);
    rightLine->addLayout(revenue);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    m_chartsToggle =
        roundButton(QStringLiteral("chart.bar.fill"), QStringLiteral("Show Analytics"), rightGroup);
    connect(m_chartsToggle, &QToolButton::clicked, this, &XQWooProductDetailView::toggleCharts);
    buttons->addWidget(m_chartsToggle);
    m_editButton = roundButton(QStringLiteral("pencil"), QStringLiteral("Edit Product"), rightGroup);
    paintRoundButton(m_editButton, false);
    connect(m_editButton, &QToolButton::clicked, this, &XQWooProductDetailView::openProductEditor);
    buttons->addWidget(m_editButton);
    rightLine->addLayout(buttons);
    column->addWidget(header);

    // Row 2: the launch date (only with a record).
    m_launchDateRow = new QWidget(this);
    m_launchDateRow->setFixedHeight(40);
    auto* launchLine = new QHBoxLayout(m_launchDateRow);
    launchLine->setContentsMargins(0, 0, 0, 0);
    // Made here, bound to no record until the product has one, so that Tab reaches the date where
    // it stands: after the header's buttons, before the orders.
    m_launchDate =
        new BQProductMetadataView(m_metadataStore, std::numeric_limits<size_t>::max(), m_launchDateRow);
    launchLine->addWidget(m_launchDate);
    column->addWidget(m_launchDateRow);

    // Row 3: the charts panel while "Show Analytics" is on.
    m_chartsSlot = new QWidget(this);
    m_chartsSlot->setObjectName(QStringLiteral("chartsPanelSlot"));
    auto* chartsLine = new QVBoxLayout(m_chartsSlot);
    chartsLine->setContentsMargins(0, 0, 0, 0);
    m_chartsSlot->hide();
    column->addWidget(m_chartsSlot);

    // Row 4: the column header of the orders.
    auto* titles = new QWidget(this);
    auto* titleLine = new QHBoxLayout(titles);
    titleLine->setSpacing(XQWooPurchaseView::spacing);
    const auto title = [&](const QString& text, int width, Qt::Alignment alignment) {
        auto* label = new XQUIPlainLabel(text, titles);
        label->setFont(XQUIStyle::font(XQUIFixedTextStyle::columnTitle, titles));
        setTextColor(label, XQUIStyle::color(XQUIColor::secondary));
        label->setAlignment(alignment | Qt::AlignVCenter);
        if (width > 0)
            label->setFixedWidth(width);
        titleLine->addWidget(label, width > 0 ? 0 : 1);
        return label;
    };
    title(QStringLiteral("Customer"), 0, Qt::AlignLeft);
    title(QStringLiteral("Date"), XQWooPurchaseView::dateWidth, Qt::AlignLeft);
    title(QStringLiteral("Total"), XQWooPurchaseView::totalWidth, Qt::AlignRight);
    title(QStringLiteral("Net %"), XQWooPurchaseView::netCellWidth(titles), Qt::AlignRight);
    titleLine->addSpacing(8);
    title(QStringLiteral("Method"), XQWooPurchaseView::methodWidth, Qt::AlignLeft);
    column->addWidget(titles);

    // Row 5: the orders, their placeholder and the loader.
    m_orderArea = new QWidget(this);
    auto* area = new QGridLayout(m_orderArea);
    area->setContentsMargins(0, 0, 0, 0);
    m_orderModel = new XQWooOrderListModel(this);
    m_orderList = new QListView(m_orderArea);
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
                                            QStringLiteral("No purchases yet."), m_orderArea);
    area->addWidget(m_noOrders, 0, 0);
    m_centredLoader = new LoadingPill(LoadingPill::Layout::beside, m_orderArea);
    m_centredLoader->setObjectName(QStringLiteral("centredLoader"));
    area->addWidget(m_centredLoader, 0, 0, Qt::AlignCenter);
    m_cornerLoader = new LoadingPill(LoadingPill::Layout::stacked, m_orderArea);
    m_cornerLoader->setObjectName(QStringLiteral("cornerLoader"));
    m_cornerLoader->adjustSize();
    m_orderArea->installEventFilter(this);
    column->addWidget(m_orderArea, 1);
    // Why the last download of the orders failed, until one goes through.
    m_ordersFailure = new XQUIPlainLabel(QString(), XQUIStyle::font(XQUITextStyle::caption, this), this);
    m_ordersFailure->setObjectName(QStringLiteral("ordersFailure"));
    m_ordersFailure->setWordWrap(true);
    m_ordersFailure->setContentsMargins(8, 0, 8, 0);
    XQUIStyle::setTextColor(m_ordersFailure, XQUIStyle::color(XQUIColor::destructive, this));
    m_ordersFailure->hide();
    column->addWidget(m_ordersFailure);

    // Row 6: the analytics cards (with a known product and valid orders).
    m_cardsSlot = new QWidget(this);
    m_cardsSlot->setObjectName(QStringLiteral("analyticsCardsSlot"));
    auto* cardsLine = new QHBoxLayout(m_cardsSlot);
    cardsLine->setContentsMargins(6, 6, 6, 6);
    cardsLine->setSpacing(8);
    m_cardsSlot->hide();
    column->addWidget(m_cardsSlot);

    // Row 7: export and refresh.
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    m_csvButton = new XQUICapsuleButton(
        QStringLiteral("CSV"), QStringLiteral("doc.text"), XQUICapsuleButtonStyle::gray(),
        XQUICapsuleButtonSize::small, [this] { exportCSV(); }, this);
    bottom->addWidget(m_csvButton);
    m_excelButton = new XQUICapsuleButton(
        QStringLiteral("Excel"), QStringLiteral("tablecells"), XQUICapsuleButtonStyle::gray(),
        XQUICapsuleButtonSize::small, [this] { exportExcel(); }, this);
    bottom->addWidget(m_excelButton);
    bottom->addStretch(1);
    m_refreshLabel = new XQUIRefreshLabel(QStringLiteral("Refresh"));
    m_refreshButton = new XQUICapsuleButton(
        XQUICapsuleButtonStyle::gray(), XQUICapsuleButtonSize::small, [this] { refreshOrders(); },
        m_refreshLabel, this);
    bottom->addWidget(m_refreshButton);
    column->addLayout(bottom);
    // Where an export that was saved but could not be opened says where the file is.
    m_exportMessage = new XQUIPlainLabel(QString(), XQUIStyle::font(XQUITextStyle::caption, this), this);
    m_exportMessage->setObjectName(QStringLiteral("exportMessage"));
    m_exportMessage->setWordWrap(true);
    m_exportMessage->setContentsMargins(8, 0, 8, 0);
    XQUIStyle::setTextColor(m_exportMessage, XQUIStyle::color(XQUIColor::secondary, this));
    m_exportMessage->hide();
    column->addWidget(m_exportMessage);
    scroll->setWidget(content);
}

QWidget* XQWooProductDetailView::refreshSpinner() const {
    return m_refreshLabel->spinner();
}

const XQWooProduct* XQWooProductDetailView::product() const {
    for (const auto& product : m_woo->productList())
        if (product.id == m_productId)
            return &product;
    return nullptr;
}

XQWooAsyncOrderList XQWooProductDetailView::cachedOrderList() const {
    return m_woo->asyncOrderList(m_productId, false);
}

std::vector<XQWooOrder> XQWooProductDetailView::orders() const {
    return cachedOrderList().list;
}

std::vector<XQWooOrder> XQWooProductDetailView::validOrders() const {
    return xq::products::validOrders(orders());
}

int64_t XQWooProductDetailView::unitsSold() const {
    return XQWooStore::orderCount(m_productId, validOrders());
}

int64_t XQWooProductDetailView::itemsCount() const {
    return XQWooStore::orderCount(m_productId, orders());
}

double XQWooProductDetailView::totalRevenue() const {
    return revenue(validOrders()).gross;
}

double XQWooProductDetailView::totalNetRevenue() const {
    return revenue(validOrders()).net;
}

XQWooStoreStatus XQWooProductDetailView::shownStatus() const {
    const XQWooAsyncOrderList* entry = m_woo->cachedOrderList(m_productId);
    return entry ? entry->status : XQWooStoreStatus::downloading;
}

bool XQWooProductDetailView::isLoading() const {
    // A failed download leaves the product's entry downloading: nothing loads until the next try.
    if (m_downloadFailed)
        return false;
    return shownStatus() == XQWooStoreStatus::downloading || m_keepLoaderVisible;
}

void XQWooProductDetailView::setProductId(int64_t productId) {
    if (productId == m_productId)
        return;
    const XQWooStoreStatus before = shownStatus();
    m_productId = productId;
    // A failure of the product shown before is not this one's.
    m_downloadFailed = false;
    m_failureReason.reset();
    // Another product may read another status: one that is no longer downloading counts as an
    // ended download of the product now shown.
    const XQWooStoreStatus after = shownStatus();
    if (after != before && after != XQWooStoreStatus::downloading)
        downloadEnded(productId);
    refresh();
}

void XQWooProductDetailView::downloadEnded(int64_t productId) {
    if (productId != m_productId || shownStatus() == XQWooStoreStatus::downloading)
        return;
    m_keepLoaderVisible = false;
    m_downloadFailed = false;
    m_failureReason.reset();
    updateFigures();
    m_metadataStore->setTotalSales(int64_t(m_figures->valid.size()), m_productId);
    // Drawn at once, so that the orders, the counters and the loader change together.
    render();
}

void XQWooProductDetailView::downloadFailed(int64_t productId, const QString& reason) {
    if (productId != m_productId)
        return;
    // The loader stops; the reason shows until a download goes through, and Refresh tries again.
    m_keepLoaderVisible = false;
    m_downloadFailed = true;
    m_failureReason = reason;
    render();
}

QString XQWooProductDetailView::ordersFailureText() const {
    if (!m_failureReason)
        return {};
    const QString reason = m_failureReason->trimmed();
    return reason.isEmpty() ? QStringLiteral("The orders could not be downloaded.")
                            : QStringLiteral("The orders could not be downloaded: ") + reason;
}

void XQWooProductDetailView::refreshOrders() {
    m_keepLoaderVisible = true;
    m_downloadFailed = false;
    m_woo->downloadOrdersForSelectedProduct();
    render();
}

void XQWooProductDetailView::appeared() {
    m_metadataStore->recordIndex(m_productId);
    m_keepLoaderVisible = true;
    m_downloadFailed = false;
    m_woo->downloadOrdersForSelectedProduct();
    render();
}

void XQWooProductDetailView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    m_timer.start();
    appeared();
}

void XQWooProductDetailView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        m_timer.stop();
}

void XQWooProductDetailView::refresh() {
    if (m_woo->selectedProductId() != m_lastSelection) {
        m_lastSelection = m_woo->selectedProductId();
        m_keepLoaderVisible = true;
        m_downloadFailed = false;
        m_woo->downloadOrdersForSelectedProduct();
    }
    render();
}

void XQWooProductDetailView::updateFigures() {
    const XQWooAsyncOrderList* entry = m_woo->cachedOrderList(m_productId);
    const std::optional<uint64_t> revision = entry ? std::optional<uint64_t>(entry->revision) : std::nullopt;
    if (m_figures && m_figures->productId == m_productId && m_figures->revision == revision)
        return;
    static const std::vector<XQWooOrder> none;
    const std::vector<XQWooOrder>& orders = entry ? entry->list : none;
    Figures figures;
    figures.productId = m_productId;
    figures.revision = revision;
    figures.valid = xq::products::validOrders(orders);
    figures.items = XQWooStore::orderCount(m_productId, orders);
    figures.unitsSold = XQWooStore::orderCount(m_productId, figures.valid);
    const Revenue sums = revenue(figures.valid);
    figures.gross = sums.gross;
    figures.net = sums.net;
    m_figures = std::move(figures);
    ++m_figureRuns;
    m_chartsStale = true;
    m_orderModel->setOrders(orders);
}

void XQWooProductDetailView::render() {
    updateFigures();
    const Figures& figures = *m_figures;
    const std::vector<XQWooOrder>& valid = figures.valid;
    const XQWooProduct* shown = product();
    const XQWooProductComplementaryData* record = firstRecord(m_metadataStore, m_productId);
    const bool loading = isLoading();

    m_ordersValue->setText(QString::number(valid.size()));
    m_itemsValue->setText(QString::number(figures.items));
    const auto stock = stockFigure(shown, record);
    m_stockPill->setVisible(stock.has_value());
    if (stock) {
        const QColor color = XQUIStyle::color(*stock > 0 ? XQUIColor::orange : XQUIColor::red, this);
        m_stockValue->setText(QString::number(*stock));
        m_stockIcon->setPixmap(XQSymbol::icon(QStringLiteral("box.truck.fill"), color).pixmap(10, 10));
        m_stockIcon->setStyleSheet(QStringLiteral("background-color: rgba(%1,%2,%3,0.1); border-radius: 9px;")
                                       .arg(color.red())
                                       .arg(color.green())
                                       .arg(color.blue()));
        m_stockIcon->setProperty("stockColor", color);
    }

    const std::optional<int64_t> target = record ? record->metadata.salesTarget : std::nullopt;
    if (!m_targetField->hasFocus() || !m_targetField->isModified()) {
        m_targetField->setText(QString::number(target.value_or(0)));
        m_targetField->setModified(false);
    }
    if (auto ring = xq::products::targetRing(figures.unitsSold, target)) {
        m_ring->setProgress(ring->progress,
                            ring->percent ? QString::number(*ring->percent) + QLatin1Char('%') : QString());
        m_ring->show();
    } else {
        m_ring->hide();
    }
    const Revenue sums{figures.gross, figures.net};
    m_gross->setText(QString::fromStdString(formatEuro(sums.gross)));
    m_net->setText(QString::fromStdString(netLine(sums)));

    // The launch date, bound to the product's first record.
    std::optional<size_t> recordIndex;
    for (size_t i = 0; i < m_metadataStore->dataList().size(); ++i)
        if (m_metadataStore->dataList()[i].productId == m_productId) {
            recordIndex = i;
            break;
        }
    if (recordIndex) {
        if (m_launchDate->recordIndex() != *recordIndex) {
            m_launchDate->setRecordIndex(*recordIndex);
        } else {
            m_launchDate->refresh();
        }
    }
    m_launchDateRow->setVisible(recordIndex.has_value());

    // Charts panel.
    paintRoundButton(m_chartsToggle, m_showCharts);
    if (m_showCharts) {
        // Built once while shown, so the chosen tab survives a refresh of the orders.
        if (auto* panel = dynamic_cast<ProductAnalyticsPanel*>(m_chartsPanel)) {
            if (m_chartsStale)
                panel->setOrders(valid);
        } else {
            m_chartsPanel = buildChartsPanel(valid);
            if (m_chartsPanel) {
                m_chartsSlot->layout()->addWidget(m_chartsPanel);
                // Made now, the panel's controls would come last in the window's Tab chain: they
                // go where the panel stands, after the launch date.
                QWidget* previous = m_launchDate->picker();
                for (QWidget* control : m_chartsPanel->findChildren<QWidget*>())
                    if (control->focusPolicy() & Qt::TabFocus) {
                        QWidget::setTabOrder(previous, control);
                        previous = control;
                    }
            }
        }
        m_chartsStale = false;
    } else if (m_chartsPanel) {
        delete m_chartsPanel;
        m_chartsPanel = nullptr;
    }
    m_chartsSlot->setVisible(m_showCharts && m_chartsPanel);

    // Orders (the model follows them in updateFigures()).
    const bool empty = m_orderModel->rowCount() == 0;
    m_orderList->setVisible(!empty);
    m_noOrders->setVisible(empty && !loading && !m_failureReason);
    m_centredLoader->setVisible(empty && loading);
    m_cornerLoader->setVisible(!empty && loading);
    if (m_cornerLoader->isVisible()) {
        placeCornerLoader();
        m_cornerLoader->raise();
    }
    m_ordersFailure->setText(ordersFailureText());
    m_ordersFailure->setVisible(m_failureReason.has_value());

    // Analytics cards.
    const bool showCards = shown && !valid.empty();
    if (showCards)
        showAnalyticsCards(*shown);
    m_cardsSlot->setVisible(showCards && m_cards);

    m_csvButton->setVisible(shown != nullptr);
    m_excelButton->setVisible(shown != nullptr);
    m_refreshLabel->setLoading(loading);
}

bool XQWooProductDetailView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_orderArea && event->type() == QEvent::Resize)
        placeCornerLoader();
    return QWidget::eventFilter(watched, event);
}

void XQWooProductDetailView::placeCornerLoader() {
    m_cornerLoader->adjustSize();
    const int scrollBar = m_orderList->verticalScrollBar() ? m_orderList->verticalScrollBar()->width() : 0;
    m_cornerLoader->move(m_orderArea->width() - m_cornerLoader->width() - 10 - scrollBar, 10);
}

void XQWooProductDetailView::commitTarget() {
    if (!m_targetField->isModified())
        return;
    m_targetField->setModified(false);
    bool ok = false;
    const qlonglong value = m_targetField->text().trimmed().toLongLong(&ok);
    if (ok)
        m_metadataStore->setSalesTarget(int64_t(value), m_productId);
    render();
}

void XQWooProductDetailView::toggleCharts() {
    m_showCharts = !m_showCharts;
    if (!m_showCharts) {
        delete m_chartsPanel;
        m_chartsPanel = nullptr;
    }
    render();
}

void XQWooProductDetailView::openProductEditor() {
    showProductEditor(product());
}

namespace {
// Which file an export could not write, and why.
QString failureText(const std::string& destination, const std::string& reason) {
    return QString::fromStdString(destination) + QStringLiteral("\n") + QString::fromStdString(reason);
}
} // namespace

void XQWooProductDetailView::exportCSV() {
    const XQWooProduct* shown = product();
    if (!shown)
        return;
    const XQWooProduct exported = *shown;
    const std::vector<XQWooOrder> list = orders();
    auto destination = m_options.panels->saveFile(
        QStringLiteral("Esport CSV"),
        XQExportPanels::suggestedFileName(QString::fromStdString(exported.name)), "csv");
    if (!destination)
        return;
    showExportMessage(QString());
    std::string error;
    if (!XQWooExporter::exportCSV(list, exported, destination, &error)) {
        m_options.panels->showError(QStringLiteral("The CSV file could not be written"),
                                    failureText(*destination, error));
        return;
    }
    if (const auto unopened = m_options.panels->openFile(*destination))
        showExportMessage(QStringLiteral("Saved to %1; it could not be opened: %2")
                              .arg(QString::fromStdString(*destination), *unopened));
}

void XQWooProductDetailView::exportExcel() {
    const XQWooProduct* shown = product();
    if (!shown)
        return;
    const XQWooProduct exported = *shown;
    const std::vector<XQWooOrder> list = orders();
    auto destination = m_options.panels->saveFile(
        QStringLiteral("Esport Excel"),
        XQExportPanels::suggestedFileName(QString::fromStdString(exported.name)), "xlsx");
    if (!destination)
        return;
    showExportMessage(QString());
    std::string error;
    if (!XQWooExporter::exportExcel(list, exported, destination, &error)) {
        m_options.panels->showError(QStringLiteral("The Excel file could not be written"),
                                    failureText(*destination, error));
        return;
    }
    if (const auto unshown = m_options.panels->revealInFolder(*destination))
        showExportMessage(QStringLiteral("Saved to %1; its folder could not be shown: %2")
                              .arg(QString::fromStdString(*destination), *unshown));
}

void XQWooProductDetailView::showExportMessage(const QString& text) {
    m_exportMessage->setText(text);
    m_exportMessage->setVisible(!text.isEmpty());
}

QString XQWooProductDetailView::exportMessageText() const {
    return m_exportMessage->isHidden() ? QString() : m_exportMessage->text();
}

// ---- Widgets built beside this screen join here ------------------------------------------------

// The charts panel shown under the launch date while "Show Analytics" is on.
QWidget* XQWooProductDetailView::buildChartsPanel(const std::vector<XQWooOrder>& validOrders) {
    return new ProductAnalyticsPanel(validOrders);
}

// The analytics cards row (XQWooAnalyticsCards) under the order list, for a known product with
// valid orders: built once, its cards computed again only when what they are computed from
// changed (the orders, the launch date, the sales target or the day).
void XQWooProductDetailView::showAnalyticsCards(const XQWooProduct& product) {
    const xq::Date now = xq::Date::now();
    CardsKey key;
    key.productId = product.id;
    key.figureRun = uint64_t(m_figureRuns);
    if (m_metadataStore) {
        key.launchDate = m_metadataStore->eventDate(product.id);
        if (const auto* record = firstRecord(m_metadataStore, product.id))
            key.salesTarget = record->metadata.salesTarget;
    }
    key.day = QDateTime::fromMSecsSinceEpoch(qint64(now.secondsSince1970 * 1000.0)).date().toJulianDay();
    if (!m_cards) {
        auto* cards = new XQWooAnalyticsCards(XQWooAnalyticsCards::Inputs{});
        m_cards = cards;
        m_cardsSlot->layout()->addWidget(m_cards);
    } else if (m_cardsKey == key) {
        return;
    }
    m_cardsKey = key;
    static_cast<XQWooAnalyticsCards*>(m_cards)->showCards(
        ::analyticsCards(product.id, m_figures->valid, key.launchDate, key.salesTarget, m_figures->net, now));
}

// The product editor for the shown product, as a sheet over the window. With the product not in the
// store's list the sheet opens empty (nothing to edit); Escape or its close button closes it.
void XQWooProductDetailView::showProductEditor(const XQWooProduct* product) {
    if (product) {
        XQWooProductEditorView::open(this, m_woo, *product);
        return;
    }
    auto* sheet = new QDialog(this);
    sheet->setObjectName(QStringLiteral("emptyEditorSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowTitle(QStringLiteral("Edit Product"));
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setMinimumSize(500, 600);
    sheet->show();
}

XQWooProductDetailView::~XQWooProductDetailView() {
    // Closing the window while the field has focus ends its edit from inside the base class's
    // destructor, after this object's part is gone: no edit may reach it then.
    if (m_targetField)
        m_targetField->disconnect(this);
}
