#pragma once

// moc's own preprocessor cannot read <compare>, which the dates bring in.
#ifndef Q_MOC_RUN
#include "XQWooStore.h"
#endif

#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class BQProductMetadataView;
class QLabel;
class QLineEdit;
class QListView;
class QStackedLayout;
class QToolButton;
class XQExportPanels;
class XQUICapsuleButton;
class XQWooOrderListModel;
class XQWooProductComplementaryDataStore;
namespace xq::products {
class LoadingPill;
class RingView;
} // namespace xq::products

// One product of the selected shop: its counters, sales target and revenue, launch date, orders,
// export and refresh. It asks the store for fresh orders when it comes on screen, on every tick of
// its timer (300 s), when the store's selected product changes and on Refresh; each time the
// product's order list leaves downloading it stores the number of valid orders as the product's
// total-sales figure in the extra data store.
class XQWooProductDetailView : public QWidget {
    Q_OBJECT
public:
    struct Options {
        int refreshIntervalMs = 300 * 1000;
        // The desktop services of the export buttons; the system's when none.
        std::shared_ptr<XQExportPanels> panels;
    };

    XQWooProductDetailView(std::shared_ptr<XQWooStore> woo, XQWooProductComplementaryDataStore* metadataStore,
                           int64_t productId, QWidget* parent = nullptr);
    XQWooProductDetailView(std::shared_ptr<XQWooStore> woo, XQWooProductComplementaryDataStore* metadataStore,
                           int64_t productId, Options options, QWidget* parent = nullptr);

    // Follows another product (the selection changed); the view and its toggles stay.
    void setProductId(int64_t productId);
    int64_t productId() const { return m_productId; }

    // Figures, read anew each time.
    const XQWooProduct* product() const;
    XQWooAsyncOrderList cachedOrderList() const;
    std::vector<XQWooOrder> orders() const;
    std::vector<XQWooOrder> validOrders() const;
    int64_t unitsSold() const;
    int64_t itemsCount() const;
    double totalRevenue() const;
    double totalNetRevenue() const;
    bool isLoading() const;
    bool keepLoaderVisible() const { return m_keepLoaderVisible; }
    bool showCharts() const { return m_showCharts; }

    // Shows the loader and asks for the selected product's orders (timer and Refresh).
    void refreshOrders();
    // Re-reads the stores: runs the selection and status actions, then redraws.
    void refresh();

    void exportCSV();
    void exportExcel();

    // The parts, for tests and the gallery.
    QLabel* ordersValue() const { return m_ordersValue; }
    QLabel* itemsValue() const { return m_itemsValue; }
    QWidget* stockPill() const { return m_stockPill; }
    QLabel* stockValue() const { return m_stockValue; }
    QLineEdit* targetField() const { return m_targetField; }
    xq::products::RingView* targetRing() const { return m_ring; }
    QLabel* grossLabel() const { return m_gross; }
    QLabel* netLabel() const { return m_net; }
    BQProductMetadataView* launchDateView() const { return m_launchDate; }
    QListView* orderListView() const { return m_orderList; }
    XQWooOrderListModel* orderModel() const { return m_orderModel; }
    QWidget* centredLoader() const { return m_centredLoader; }
    QWidget* cornerLoader() const { return m_cornerLoader; }
    QWidget* noOrdersView() const { return m_noOrders; }
    XQUICapsuleButton* csvButton() const { return m_csvButton; }
    XQUICapsuleButton* excelButton() const { return m_excelButton; }
    XQUICapsuleButton* refreshButton() const { return m_refreshButton; }
    QWidget* refreshSpinner() const { return m_refreshSpinner; }
    QToolButton* chartsToggle() const { return m_chartsToggle; }
    QToolButton* editButton() const { return m_editButton; }
    // The header row (counters, target, revenue, buttons).
    QWidget* header() const { return m_header; }
    QWidget* chartsSlot() const { return m_chartsSlot; }
    QWidget* analyticsCardsSlot() const { return m_cardsSlot; }
    QTimer& refreshTimer() { return m_timer; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void appeared();
    void render();
    void commitTarget();
    void placeCornerLoader();
    void toggleCharts();
    void openProductEditor();
    // The widgets built beside this screen join through these three.
    QWidget* buildChartsPanel(const std::vector<XQWooOrder>& validOrders);
    QWidget* buildAnalyticsCards(const XQWooProduct& product, const std::vector<XQWooOrder>& validOrders);
    void showProductEditor(const XQWooProduct* product);

    std::shared_ptr<XQWooStore> m_woo;
    XQWooProductComplementaryDataStore* m_metadataStore;
    int64_t m_productId;
    Options m_options;
    bool m_keepLoaderVisible = false;
    bool m_showCharts = false;
    std::optional<int64_t> m_lastSelection;
    std::optional<XQWooStoreStatus> m_lastStatus;
    QTimer m_timer;

    QLabel* m_ordersValue = nullptr;
    QLabel* m_itemsValue = nullptr;
    QWidget* m_stockPill = nullptr;
    QLabel* m_stockIcon = nullptr;
    QLabel* m_stockValue = nullptr;
    QLineEdit* m_targetField = nullptr;
    xq::products::RingView* m_ring = nullptr;
    QLabel* m_gross = nullptr;
    QLabel* m_net = nullptr;
    QWidget* m_launchDateRow = nullptr;
    BQProductMetadataView* m_launchDate = nullptr;
    QWidget* m_chartsSlot = nullptr;
    QWidget* m_chartsPanel = nullptr;
    QWidget* m_orderArea = nullptr;
    QListView* m_orderList = nullptr;
    XQWooOrderListModel* m_orderModel = nullptr;
    QWidget* m_centredLoader = nullptr;
    QWidget* m_cornerLoader = nullptr;
    QWidget* m_noOrders = nullptr;
    QWidget* m_cardsSlot = nullptr;
    QWidget* m_cards = nullptr;
    XQUICapsuleButton* m_csvButton = nullptr;
    XQUICapsuleButton* m_excelButton = nullptr;
    XQUICapsuleButton* m_refreshButton = nullptr;
    QWidget* m_refreshSpinner = nullptr;
    QWidget* m_refreshIcon = nullptr;
    QToolButton* m_chartsToggle = nullptr;
    QToolButton* m_editButton = nullptr;
    QWidget* m_header = nullptr;
};
