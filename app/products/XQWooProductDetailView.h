#pragma once

// moc's own preprocessor cannot read <compare>, which the dates bring in.
#ifndef Q_MOC_RUN
#include "XQWooStore.h"
#endif

#include "XQUICaptionText.h"
#include "XQWooProductExportBar.h"
#include "XQWooProductHeader.h"
#include "XQWooProductOrdersView.h"

#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class BQProductMetadataView;
class ChartsPanelSlot;
class QLabel;
class QLineEdit;
class QListView;
class QScrollArea;
class QToolButton;
class XQExportPanels;
class XQUICapsuleButton;
class XQWooOrderListModel;
class XQWooProductComplementaryDataStore;
namespace xq::products {
class RingView;
} // namespace xq::products

// One product of the selected shop: its counters, sales target and revenue, launch date, orders,
// export and refresh. It asks the store for fresh orders when it comes on screen, on every tick of
// its timer (300 s), when the store's selected product changes and on Refresh; each time the
// store announces that the product's order download ended it clears the loader and stores the
// number of valid orders as the product's total-sales figure in the extra data store. A download
// that fails stops the loader and shows the shop's reason under the orders until one goes through;
// Refresh tries again.
//
// The figures (counters, revenue, the cards' rates) are computed once per change of the product's
// orders, which the store marks with a revision; a redraw with the same orders only reads them.
//
// A target or launch date still being typed is stored in the product it was typed for when the
// screen goes (off screen, or its end) or follows another product.
//
// The detail arranges its rows and keeps the figures; the rows are widgets of their own: the header
// (XQWooProductHeader), the launch date (BQProductMetadataView), the charts panel's place
// (ChartsPanelSlot), the orders (XQWooProductOrdersView), the analytics cards and the bottom bar
// (XQWooProductExportBar). They scroll together; sideways only in a pane narrower than the least
// width that keeps their figures whole.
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
    ~XQWooProductDetailView() override;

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
    // Whether the product's orders are loading: from a request until its download ends or fails.
    bool isLoading() const;
    bool keepLoaderVisible() const { return m_keepLoaderVisible; }
    // Why the last download of the product's orders failed, as shown under the orders; empty
    // once a download went through (or for another product).
    QString ordersFailureText() const;
    bool showCharts() const { return m_showCharts; }

    // Shows the loader and asks for the selected product's orders (timer and Refresh).
    void refreshOrders();
    // Re-reads the stores: runs the selection action, then redraws.
    void refresh();
    // How many times the figures were computed from the orders (once per change of them).
    int figureRuns() const { return m_figureRuns; }

    void exportCSV();
    void exportExcel();
    // The export area's message line: where the last export's file was saved when the desktop
    // could not open it (or show its folder); empty when hidden. The line belongs to the product
    // exported: it shows only while that product is shown (again when it comes back), until the
    // next export.
    QString exportMessageText() const;

    // The parts, for tests and the gallery.
    XQWooProductHeader* header() const { return m_header; }
    XQWooProductOrdersView* ordersView() const { return m_orders; }
    XQWooProductExportBar* exportBar() const { return m_exportBar; }
    QScrollArea* scrollArea() const { return m_scroll; }
    QLabel* ordersValue() const { return m_header->ordersValue(); }
    QLabel* itemsValue() const { return m_header->itemsValue(); }
    QWidget* stockPill() const { return m_header->stockPill(); }
    QLabel* stockValue() const { return m_header->stockValue(); }
    QLineEdit* targetField() const { return m_header->targetField(); }
    xq::products::RingView* targetRing() const { return m_header->targetRing(); }
    QLabel* grossLabel() const { return m_header->grossLabel(); }
    QLabel* netLabel() const { return m_header->netLabel(); }
    QToolButton* chartsToggle() const { return m_header->chartsToggle(); }
    QToolButton* editButton() const { return m_header->editButton(); }
    BQProductMetadataView* launchDateView() const { return m_launchDate; }
    QListView* orderListView() const { return m_orders->orderListView(); }
    XQWooOrderListModel* orderModel() const { return m_orders->orderModel(); }
    QWidget* centredLoader() const { return m_orders->centredLoader(); }
    QWidget* refreshLoader() const { return m_orders->refreshLoader(); }
    QWidget* noOrdersView() const { return m_orders->noOrdersView(); }
    QLabel* ordersFailureLabel() const { return m_orders->failureLabel(); }
    QLabel* exportMessageLabel() const { return m_exportMessage; }
    // Why the target typed last is no target; hidden while there is none.
    QLabel* targetRefusalLabel() const { return m_targetRefusal; }
    // Why the launch date typed last is no date; hidden while there is none.
    QLabel* launchDateRefusalLabel() const { return m_launchDateRefusal; }
    XQUICapsuleButton* csvButton() const { return m_exportBar->csvButton(); }
    XQUICapsuleButton* excelButton() const { return m_exportBar->excelButton(); }
    XQUICapsuleButton* refreshButton() const { return m_exportBar->refreshButton(); }
    QWidget* refreshSpinner() const;
    ChartsPanelSlot* chartsSlot() const { return m_chartsSlot; }
    QWidget* analyticsCardsSlot() const { return m_cardsSlot; }
    QTimer& refreshTimer() { return m_timer; }
    // The analytics cards row, built once and updated in place; none before the first cards.
    QWidget* analyticsCards() const { return m_cards; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build();
    void appeared();
    void render();
    // Computes the figures anew when the product or its orders changed since the last time.
    void updateFigures();
    void downloadEnded(int64_t productId);
    void downloadFailed(int64_t productId, const QString& reason);
    XQWooStoreStatus shownStatus() const;
    // The user ended an edit of the target: the number read, nothing for text that is none.
    void commitTarget(std::optional<qint64> value);
    // Ends the edits of the target and the launch date under way, into the product shown.
    void commitEdits();
    void toggleCharts();
    void openProductEditor();
    // The widgets built beside this screen join through these three.
    QWidget* buildChartsPanel(const std::vector<XQWooOrder>& validOrders);
    void showAnalyticsCards(const XQWooProduct& product);
    void showProductEditor(const XQWooProduct* product);
    // The last export's line (empty text: none) and the product it was made for.
    void setExportMessage(int64_t productId, const QString& text);
    // Shows that line while its product is the one shown, else nothing.
    void showExportMessage();
    // Scrolls the pane, and the window where it scrolls, so that the export's line shows: it
    // stands under the buttons, often past the pane's lower edge.
    void bringExportMessageIntoView();

    std::shared_ptr<XQWooStore> m_woo;
    XQWooProductComplementaryDataStore* m_metadataStore;
    int64_t m_productId;
    Options m_options;
    bool m_keepLoaderVisible = false;
    // The last download of the shown product's orders failed and none was asked for since.
    bool m_downloadFailed = false;
    // The shop's reason for that failure, shown until a download of the product goes through.
    std::optional<QString> m_failureReason;
    struct ExportLine {
        int64_t productId = 0;
        QString text;
    };
    std::optional<ExportLine> m_exportLine;
    bool m_showCharts = false;
    // The screen is going: edits still reach the store, nothing is drawn.
    bool m_closing = false;
    std::optional<int64_t> m_lastSelection;
    QTimer m_timer;
    QTimer* m_deferred = nullptr;

    // The figures of one state of the product's orders.
    struct Figures {
        int64_t productId = 0;
        std::optional<uint64_t> revision; // nothing while nothing is cached
        std::vector<XQWooOrder> valid;
        int64_t items = 0;
        int64_t unitsSold = 0;
        double gross = 0;
        double net = 0;
    };
    std::optional<Figures> m_figures;
    int m_figureRuns = 0;
    bool m_chartsStale = true;
    // What the shown cards were computed from.
    struct CardsKey {
        int64_t productId = 0;
        uint64_t figureRun = 0;
        std::optional<xq::Date> launchDate;
        std::optional<int64_t> salesTarget;
        int64_t day = 0;
        bool operator==(const CardsKey&) const = default;
    };
    std::optional<CardsKey> m_cardsKey;

    QScrollArea* m_scroll = nullptr;
    XQWooProductHeader* m_header = nullptr;
    QWidget* m_launchDateRow = nullptr;
    BQProductMetadataView* m_launchDate = nullptr;
    ChartsPanelSlot* m_chartsSlot = nullptr;
    XQWooProductOrdersView* m_orders = nullptr;
    XQUICaptionMessage* m_exportMessage = nullptr;
    XQUICaptionMessage* m_targetRefusal = nullptr;
    XQUICaptionMessage* m_launchDateRefusal = nullptr;
    QWidget* m_cardsSlot = nullptr;
    QWidget* m_cards = nullptr;
    XQWooProductExportBar* m_exportBar = nullptr;
};
