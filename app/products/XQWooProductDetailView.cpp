#include "XQWooProductDetailView.h"

#include "BQProductMetadataView.h"
#include "ChartsPanelSlot.h"
#include "ProductAnalyticsPanel.h"
#include "XQDateField.h"
#include "XQEuro.h"
#include "XQExportPanels.h"
#include "XQProductsMetrics.h"
#include "XQProductsWidgets.h"
#include "XQUIPaneWidth.h"
#include "XQUIScrollFollowsFocus.h"
#include "XQUISheetFocus.h"
#include "XQUIStyle.h"
#include "XQWooAnalyticsCards.h"
#include "XQWooExporter.h"
#include "XQWooProductComplementaryDataStore.h"
#include "XQWooProductEditorView.h"
#include "XQWooProductExportBar.h"
#include "XQWooProductFigures.h"
#include "XQWooProductHeader.h"
#include "XQWooProductOrdersView.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

using namespace xq::products;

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
    // The content is as wide as the viewport, or as the least width its rows need to show their
    // figures whole (each row's own minimum: the header's widest group, the order cards' columns);
    // it never scrolls sideways: the pane is never narrower than that, the lists beside it give
    // way first, and on a screen too small for all of them the window scrolls as a whole.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("detailScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    XQUIScrollFollowsFocus::install(m_scroll);
    m_scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(m_scroll);
    // Made inside this widget, so the controls join the window's Tab chain where they stand.
    auto* content = new QWidget(this);
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(10);

    // Row 1: counters and target, revenue and buttons.
    m_header = new XQWooProductHeader(content);
    connect(m_header, &XQWooProductHeader::targetCommitted, this, &XQWooProductDetailView::commitTarget);
    // A refused target stays in the field with its reason, also after the screen goes and comes
    // back (the record store keeps it for the run); Escape drops both.
    connect(m_header, &XQWooProductHeader::targetRefused, this,
            [this](const QString& text, const QString& reason) {
                m_targetRefusal->setMessage(reason);
                m_metadataStore->setRefusedTarget(
                    m_productId, XQWooProductComplementaryDataStore::RefusedTarget{text, reason});
            });
    connect(m_header, &XQWooProductHeader::targetEditDropped, this, [this] {
        m_targetRefusal->setMessage({});
        m_metadataStore->setRefusedTarget(m_productId, std::nullopt);
    });
    connect(m_header, &XQWooProductHeader::chartsToggled, this, &XQWooProductDetailView::toggleCharts);
    connect(m_header, &XQWooProductHeader::editRequested, this, &XQWooProductDetailView::openProductEditor);
    column->addWidget(m_header);
    // Why the target typed last is no target; it goes when the target is typed again.
    m_targetRefusal = new XQUICaptionMessage(XQUIColor::destructive, QMargins(), content);
    m_targetRefusal->setObjectName(QStringLiteral("targetRefusal"));
    connect(m_header->targetField(), &QLineEdit::textEdited, m_targetRefusal,
            [this] { m_targetRefusal->setMessage({}); });
    column->addWidget(m_targetRefusal);

    // Row 2: the launch date (only with a record).
    m_launchDateRow = new QWidget(content);
    auto* launchLine = new QHBoxLayout(m_launchDateRow);
    launchLine->setContentsMargins(0, 0, 0, 0);
    // Made here, bound to no record until the product has one, so that Tab reaches the date where
    // it stands: after the header's buttons, before the orders.
    m_launchDate =
        new BQProductMetadataView(m_metadataStore, std::numeric_limits<size_t>::max(), m_launchDateRow);
    launchLine->addWidget(m_launchDate);
    // 40 points high, or as high as the date field in its font needs.
    m_launchDateRow->setFixedHeight(
        std::max(xq::products::designPixels(40, this), m_launchDate->sizeHint().height()));
    column->addWidget(m_launchDateRow);
    // Why the launch date typed last is no date; it goes when the date is typed again.
    m_launchDateRefusal = m_launchDate->picker()->makeRefusalLine(content);
    m_launchDateRefusal->setObjectName(QStringLiteral("launchDateRefusal"));
    column->addWidget(m_launchDateRefusal);

    // Row 3: the charts panel while "Show Analytics" is on; it moves in from the top.
    m_chartsSlot = new ChartsPanelSlot(content);
    m_chartsSlot->setObjectName(QStringLiteral("chartsPanelSlot"));
    column->addWidget(m_chartsSlot);

    // Rows 4 and 5: the column titles, the orders, their placeholder and the loader.
    m_orders = new XQWooProductOrdersView(content);
    column->addWidget(m_orders, 1);

    // Row 6: the analytics cards (with a known product and valid orders).
    m_cardsSlot = new QWidget(content);
    m_cardsSlot->setObjectName(QStringLiteral("analyticsCardsSlot"));
    auto* cardsLine = new QHBoxLayout(m_cardsSlot);
    cardsLine->setContentsMargins(6, 6, 6, 6);
    cardsLine->setSpacing(8);
    m_cardsSlot->hide();
    column->addWidget(m_cardsSlot);

    // Row 7: export and refresh.
    m_exportBar = new XQWooProductExportBar(content);
    connect(m_exportBar, &XQWooProductExportBar::csvRequested, this, &XQWooProductDetailView::exportCSV);
    connect(m_exportBar, &XQWooProductExportBar::excelRequested, this, &XQWooProductDetailView::exportExcel);
    connect(m_exportBar, &XQWooProductExportBar::refreshRequested, this,
            &XQWooProductDetailView::refreshOrders);
    column->addWidget(m_exportBar);
    // Where an export that was saved but could not be opened says where the file is.
    m_exportMessage = new XQUICaptionMessage(XQUIColor::secondary, QMargins(8, 0, 8, 0), this);
    m_exportMessage->setObjectName(QStringLiteral("exportMessage"));
    column->addWidget(m_exportMessage);
    m_scroll->setWidget(content);
    XQUIPaneWidth::holdContentWidth(m_scroll);
}

QWidget* XQWooProductDetailView::refreshSpinner() const {
    return m_exportBar->refreshSpinner();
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
    // A target or a launch date still being typed belongs to the product that goes: it is stored
    // there before the screen follows the new one.
    commitEdits();
    // A text refused for the product that goes stays with that product (and shows again with it).
    m_header->dropTargetEdit();
    m_targetRefusal->setMessage({});
    const XQWooStoreStatus before = shownStatus();
    m_productId = productId;
    // A failure of the product shown before is not this one's.
    m_downloadFailed = false;
    m_failureReason.reset();
    // Nor is its export's line: it shows with the product it was made for, and again when that
    // product comes back (it says where that product's file is).
    showExportMessage();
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
    m_orders->setOrders(orders);
}

void XQWooProductDetailView::render() {
    updateFigures();
    const Figures& figures = *m_figures;
    const std::vector<XQWooOrder>& valid = figures.valid;
    const XQWooProduct* shown = product();
    const XQWooProductComplementaryData* record = firstRecord(m_metadataStore, m_productId);
    const bool loading = isLoading();

    m_header->setCounters(int64_t(valid.size()), figures.items, stockFigure(shown, record));
    const std::optional<int64_t> target = record ? record->metadata.salesTarget : std::nullopt;
    std::optional<std::pair<double, QString>> ringShown;
    if (auto ring = xq::products::targetRing(figures.unitsSold, target))
        ringShown.emplace(ring->progress,
                          ring->percent ? QString::number(*ring->percent) + QLatin1Char('%') : QString());
    m_header->setTarget(target, ringShown);
    if (!m_header->targetField()->isModified())
        if (const auto refused = m_metadataStore->refusedTarget(m_productId)) {
            m_header->showTypedTarget(refused->text);
            m_targetRefusal->setMessage(refused->reason);
        }
    const Revenue sums{figures.gross, figures.net};
    m_header->setRevenue(QString::fromStdString(formatEuro(sums.gross)),
                         QString::fromStdString(netLine(sums)));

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
    if (!recordIndex)
        m_launchDate->picker()->clearRefusal();

    // Charts panel.
    m_header->setChartsShown(m_showCharts);
    if (m_showCharts) {
        // Built once while shown, so the chosen tab survives a refresh of the orders.
        if (auto* panel = dynamic_cast<ProductAnalyticsPanel*>(m_chartsSlot->shownPanel())) {
            if (m_chartsStale)
                panel->setOrders(valid);
        } else if (QWidget* made = buildChartsPanel(valid)) {
            m_chartsSlot->showPanel(made);
            // Made now, the panel's controls would come last in the window's Tab chain: they go
            // where the panel stands, after the launch date.
            QWidget* previous = m_launchDate->picker();
            for (QWidget* control : made->findChildren<QWidget*>())
                if (control->focusPolicy() & Qt::TabFocus) {
                    QWidget::setTabOrder(previous, control);
                    previous = control;
                }
        }
        m_chartsStale = false;
    } else {
        m_chartsSlot->hidePanel();
    }

    // Orders (the model follows them in updateFigures()).
    m_orders->setState(loading, ordersFailureText());

    // Analytics cards.
    const bool showCards = shown && !valid.empty();
    if (showCards)
        showAnalyticsCards(*shown);
    m_cardsSlot->setVisible(showCards && m_cards);

    m_exportBar->setExportsShown(shown != nullptr);
    m_exportBar->setLoading(loading);
}

void XQWooProductDetailView::commitEdits() {
    m_header->commitTarget();
    m_launchDate->commitEdit();
}

void XQWooProductDetailView::commitTarget(std::optional<qint64> value) {
    // Read (or emptied): no refused text is left to show.
    m_targetRefusal->setMessage({});
    m_metadataStore->setRefusedTarget(m_productId, std::nullopt);
    if (value) {
        m_metadataStore->setSalesTarget(int64_t(*value), m_productId);
    }
    if (!m_closing)
        render();
}

void XQWooProductDetailView::toggleCharts() {
    m_showCharts = !m_showCharts;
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
    setExportMessage(exported.id, QString());
    std::string error;
    if (!XQWooExporter::exportCSV(list, exported, destination, &error)) {
        m_options.panels->showError(QStringLiteral("The CSV file could not be written"),
                                    failureText(*destination, error));
        return;
    }
    if (const auto unopened = m_options.panels->openFile(*destination))
        setExportMessage(exported.id, QStringLiteral("Saved to %1; it could not be opened: %2")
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
    setExportMessage(exported.id, QString());
    std::string error;
    if (!XQWooExporter::exportExcel(list, exported, destination, &error)) {
        m_options.panels->showError(QStringLiteral("The Excel file could not be written"),
                                    failureText(*destination, error));
        return;
    }
    if (const auto unshown = m_options.panels->revealInFolder(*destination))
        setExportMessage(exported.id, QStringLiteral("Saved to %1; its folder could not be shown: %2")
                                          .arg(QString::fromStdString(*destination), *unshown));
}

void XQWooProductDetailView::setExportMessage(int64_t productId, const QString& text) {
    if (text.isEmpty())
        m_exportLine.reset();
    else
        m_exportLine = ExportLine{productId, text};
    showExportMessage();
    if (!text.isEmpty())
        bringExportMessageIntoView();
}

void XQWooProductDetailView::bringExportMessageIntoView() {
    if (m_exportMessage->isHidden())
        return;
    // The line takes its place first: each level's layout, from the line's up to the window's,
    // and each scroll area's content its new size.
    std::vector<QWidget*> levels;
    for (QWidget* up = m_exportMessage->parentWidget(); up; up = up->parentWidget())
        levels.push_back(up);
    for (int pass = 0; pass < 2; ++pass)
        for (QWidget* level : levels)
            QCoreApplication::sendPostedEvents(level, QEvent::LayoutRequest);
    for (QWidget* level : levels)
        if (auto* area = qobject_cast<QScrollArea*>(level))
            area->ensureWidgetVisible(m_exportMessage, 0, 8);
}

void XQWooProductDetailView::showExportMessage() {
    m_exportMessage->setMessage(m_exportLine && m_exportLine->productId == m_productId ? m_exportLine->text
                                                                                       : QString());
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
    XQUISheetFocus::takeOnShow(sheet);
    sheet->setMinimumSize(500, 600);
    sheet->show();
}

XQWooProductDetailView::~XQWooProductDetailView() {
    // What is still being typed reaches the extra data store while this screen is whole. The
    // fields' own ends come from inside the base class's destructor, after this object's part is
    // gone: no edit may reach it then.
    m_closing = true;
    commitEdits();
    m_header->disconnect(this);
}
