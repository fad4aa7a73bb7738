#include "ProductsGalleryPages.h"

#include "TestShop.h"
#include "XQGallery.h"
#include "XQProductsSamples.h"
#include "XQQueue.h"
#include "XQUICapsuleButton.h"
#include "XQWooProductComplementaryDataStore.h"
#include "XQWooProductsView.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>

namespace {

using namespace xq::products::samples;

// What a page needs lives as long as the page; the saved extra data goes to a folder of its own.
struct PageState : QObject {
    QTemporaryDir configHome;
    std::shared_ptr<XQWooStore> store;
    std::unique_ptr<XQWooProductComplementaryDataStore> metadata;
    std::vector<XQWooOrder> orders;
    std::optional<int64_t> selected;
    bool showCharts = false;
    // A local shop, for the pages that show a collection of the e-mails under way or failed.
    std::unique_ptr<xq::testshop::TestShop> shop;
    xq::testshop::HoldHandle held;
};

std::vector<XQWooProduct> catalogue() {
    return {product(101, "Espresso Beans 1kg", 42),     product(102, "Moka Pot 3 Cups", 0),
            product(103, "Ceramic Mug", std::nullopt),  product(104, "Milk Frother", -2),
            product(105, "Barista Course Voucher", 12), product(106, "Paper Filters (100)", 230)};
}

std::vector<XQWooOrder> orders() {
    return {
        order(9001, 101, "42.90", "completed", "giulia", "rossi", 2, "2026-12-12T09:41:00", "PayPal"),
        order(9002, 101, "21.45", "processing", "marco", "bianchi", 1, "2026-12-10T18:02:00"),
        order(9003, 101, "64.35", "refunded", "anna", "verdi", 3, "2026-12-08T11:30:00"),
        order(9004, 101, "150.00", "completed", "luca", "neri", 7, "2026-12-05T15:12:00", "Bank Transfer"),
        order(9005, 101, "0.30", "cancelled", "sara", "gallo", 1, "2026-12-01T08:00:00"),
        order(9006, 101, "21.45", "completed", "paolo", "conti", 1, "2026-11-28T20:45:00")};
}

// Orders whose customers and methods are longer than their columns at a larger text: each keeps
// its first word ("Björn…", "Massimiliano…", "Credit…").
std::vector<XQWooOrder> ordersWithLongNames() {
    return {order(9101, 101, "42.90", "completed", "Björn", "Andersson", 2, "2026-12-12T09:41:00",
                  "Cash on Delivery"),
            order(9102, 101, "21.45", "processing", "Giulia", "Rossi di Montelera", 1, "2026-12-10T18:02:00",
                  "Credit Card (Stripe)"),
            order(9103, 101, "64.35", "refunded", "Massimiliano", "Bianchi", 3, "2026-12-08T11:30:00",
                  "Bank Transfer"),
            order(9104, 101, "1234.50", "completed", "Marie-Claire", "Dubois", 7, "2026-12-05T15:12:00",
                  "PayPal"),
            order(9105, 101, "0.30", "cancelled", "Anna Maria", "de' Medici", 1, "2026-12-01T08:00:00",
                  "Credit Card (Stripe, 3-D Secure)")};
}

QWidget* screen(std::optional<int64_t> selected, std::vector<XQWooOrder> list, XQWooStoreStatus productStatus,
                QSize size = QSize(1100, 640), std::optional<int64_t> target = std::nullopt,
                bool showCharts = false) {
    auto* state = new PageState;
    state->setObjectName(QStringLiteral("galleryState"));
    qputenv("XDG_CONFIG_HOME", state->configHome.path().toUtf8());
    XQWooProductComplementaryDataStore::Options options;
    options.ledra = std::make_shared<NullLedra>();
    options.downloadAtStart = false;
    state->metadata = std::make_unique<XQWooProductComplementaryDataStore>(options);
    const bool loading = productStatus == XQWooStoreStatus::downloading;
    state->store = offlineStore(loading ? std::vector<XQWooProduct>{} : catalogue(), productStatus);
    const std::pair<int64_t, std::pair<int64_t, int64_t>> figures[] = {
        {101, {3, 8}}, {102, {14, 10}}, {104, {5, 0}}, {105, {1, 4}}};
    for (const auto& [id, salesAndTarget] : figures) {
        state->metadata->setTotalSales(salesAndTarget.first, id);
        state->metadata->setSalesTarget(salesAndTarget.second, id);
    }
    if (selected && target)
        state->metadata->setSalesTarget(*target, *selected);
    state->orders = std::move(list);
    state->selected = selected;
    state->showCharts = showCharts;
    if (selected)
        state->store->setSelectedProductId(selected);
    auto* view = new XQWooProductsView(state->store, state->metadata.get());
    state->setParent(view);
    view->setMinimumSize(size);
    view->setMaximumSize(size.width(), QWIDGETSIZE_MAX);
    return view;
}

// The screen asks the (address-less) shop for the orders when it shows; the page then puts the
// orders in place as a finished download would, and lets the screen redraw.
QWidget* settle(QWidget* page) {
    auto* state = static_cast<PageState*>(page->findChild<QObject*>(QStringLiteral("galleryState")));
    xq::Queue::waitForIdle(5000);
    QApplication::processEvents();
    if (state->selected)
        state->store->setOrderList({{*state->selected, XQWooStoreStatus::done, state->orders}});
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    auto* view = qobject_cast<XQWooProductsView*>(page);
    if (state->showCharts && view && view->detailView() && !view->detailView()->showCharts()) {
        view->detailView()->chartsToggle()->click();
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    return nullptr;
}

// A shop that never answers: its store asks a port of this machine where nobody listens, so the
// download fails at once and always for the same reason.
// A page's state with its own saved extra data and no store yet.
PageState* newState() {
    auto* state = new PageState;
    state->setObjectName(QStringLiteral("galleryState"));
    qputenv("XDG_CONFIG_HOME", state->configHome.path().toUtf8());
    XQWooProductComplementaryDataStore::Options options;
    options.ledra = std::make_shared<NullLedra>();
    options.downloadAtStart = false;
    state->metadata = std::make_unique<XQWooProductComplementaryDataStore>(options);
    return state;
}

// The screen of the store, at a window's size, holding the page's state.
QWidget* storeScreen(PageState* state, std::shared_ptr<XQWooStore> store) {
    state->store = std::move(store);
    auto* view = new XQWooProductsView(state->store, state->metadata.get());
    state->setParent(view);
    view->setMinimumSize(QSize(1100, 640));
    view->setMaximumSize(1100, QWIDGETSIZE_MAX);
    return view;
}

QWidget* failedScreen() {
    XQWoo unreachable = XQWoo::placeholder();
    unreachable.title = "Bottega Verde";
    unreachable.serverUrl = "http://127.0.0.1:1";
    unreachable.user = XQWoo::User{"ck_gallery", "cs_gallery"};
    return storeScreen(newState(), XQWooStore::create(unreachable));
}

// Waits for the failure to reach the screen.
QWidget* settleFailure(QWidget* page) {
    auto* view = qobject_cast<XQWooProductsView*>(page);
    QDeadlineTimer deadline(10000);
    while (view && !view->showsDownloadFailure() && !deadline.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    return nullptr;
}

// Waits (within 10 s) for the page's condition, then lets the screen redraw.
template <class Done> void settleUntil(Done done) {
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

PageState* stateOf(QWidget* page) {
    return static_cast<PageState*>(page->findChild<QObject*>(QStringLiteral("galleryState")));
}

// The catalogue on a local shop, one order with a customer's e-mail per product. With `hold`, the
// third product's orders wait in the shop while the page is drawn; with `refuse`, the shop
// refuses the second product's orders.
QWidget* emailsScreen(bool hold, bool refuse) {
    using xq::testshop::Fault;
    using xq::testshop::Json;
    using xq::testshop::Route;
    PageState* state = newState();
    state->shop = std::make_unique<xq::testshop::TestShop>();
    auto& shop = *state->shop;
    shop.setCredentials("ck_gallery", "cs_gallery");
    shop.setFixedNow("2026-12-01T10:00:00");
    int64_t orderId = 9000;
    for (const auto& product : catalogue()) {
        shop.addProduct(
            Json{{"id", product.id}, {"name", product.name}, {"price", "10.00"}, {"images", Json::array()}});
        shop.addOrder(Json{{"id", ++orderId},
                           {"status", "completed"},
                           {"total", "10.00"},
                           {"billing", {{"email", "customer" + std::to_string(orderId) + "@example.com"}}},
                           {"line_items", Json::array({Json{{"id", orderId * 10},
                                                            {"name", product.name},
                                                            {"product_id", product.id},
                                                            {"quantity", 1}}})}});
    }
    shop.start();
    const auto ordersOf = [](int64_t productId) {
        return Route::prefix("GET", "/wp-json/wc/v3/orders")
            .withQuery("[?&]product=" + std::to_string(productId) + "(&|$)");
    };
    const auto listed = catalogue();
    if (hold)
        state->held = shop.hold(ordersOf(listed[2].id));
    if (refuse)
        shop.addFault(ordersOf(listed[1].id),
                      Fault::error(503, "maintenance", "The shop is down for maintenance."), true);
    XQWoo woo = XQWoo::placeholder();
    woo.title = "Bottega Verde";
    woo.serverUrl = shop.baseUrl();
    woo.user = XQWoo::User{"ck_gallery", "cs_gallery"};
    return storeScreen(state, XQWooStore::create(woo));
}

// Once the products are in: "Emails", then the collection's line as it stands.
QWidget* collectEmails(QWidget* page) {
    auto* view = qobject_cast<XQWooProductsView*>(page);
    PageState* state = stateOf(page);
    settleUntil([&] { return !state->store->productList().empty(); });
    view->emailsButton()->click();
    settleUntil([&] {
        const auto& collection = state->store->emailCollection();
        return collection.failureReason.has_value() ||
               (collection.running && collection.productsRead >= 2 &&
                view->emailsProgressText()->text().contains(QStringLiteral("2 of")));
    });
    return nullptr;
}

} // namespace

void registerProductsPages(XQGallery& gallery) {
    gallery.add(
        QStringLiteral("products-selected"), [] { return screen(101, orders(), XQWooStoreStatus::done); },
        settle);
    // The screen as wide as the smallest window leaves it beside the shop list, with big counters,
    // a sales target passed and the analytics cards; then with a ring of three and four digits,
    // with the analytics closed and open.
    const auto smallest = [](std::optional<int64_t> target, bool charts) {
        std::vector<XQWooOrder> many;
        for (int64_t i = 0; i < 174; ++i)
            many.push_back(
                order(9100 + i, 101, "26.32", "completed", "giulia", "rossi", 1,
                      "2026-0" + std::to_string(5 + i % 5) + "-1" + std::to_string(i % 10) + "T09:41:00"));
        return screen(101, many, XQWooStoreStatus::done, QSize(1000 - 250 - 1, 560), target, charts);
    };
    gallery.add(
        QStringLiteral("products-smallest-window"), [smallest] { return smallest(std::nullopt, false); },
        settle);
    const struct {
        const char* name;
        int64_t target;
        bool charts;
    } smallestPages[] = {
        {"products-smallest-window-target-100", 100, false},
        {"products-smallest-window-target-100-analytics", 100, true},
        {"products-smallest-window-target-10", 10, false},
        {"products-smallest-window-target-10-analytics", 10, true},
    };
    for (const auto& page : smallestPages)
        gallery.add(
            QString::fromLatin1(page.name),
            [smallest, target = page.target, charts = page.charts] { return smallest(target, charts); },
            settle);
    // An 800 × 600 screen: the window fitted to 786 × 565 leaves the screen about 505 × 515 beside
    // the shop list. The screen takes the width its list and its detail need whole (the window
    // scrolls to show the rest); with the analytics open too.
    const QSize small800(786 - 280 - 1, 565 - 50);
    const auto settleAtLeastSize = [](QWidget* page) {
        settle(page);
        XQGallery::takeLeastSize(page);
        return static_cast<QWidget*>(nullptr);
    };
    gallery.add(
        QStringLiteral("products-window-800x600"),
        [small800] { return screen(101, orders(), XQWooStoreStatus::done, small800, 40); },
        settleAtLeastSize);
    gallery.add(
        QStringLiteral("products-window-800x600-analytics"),
        [small800] { return screen(101, orders(), XQWooStoreStatus::done, small800, 40, true); },
        settleAtLeastSize);
    // Long names and methods in the room the window leaves beside the shop list on a 1366 × 768 and
    // an 800 × 600 screen (rendered at a larger text, the names keep their first words).
    const QSize laptop(1200 - 280 - 1, 707 - 50);
    gallery.add(
        QStringLiteral("products-orders-names-1366x768"),
        [laptop] { return screen(101, ordersWithLongNames(), XQWooStoreStatus::done, laptop); }, settle);
    gallery.add(
        QStringLiteral("products-orders-names-800x600"),
        [small800] { return screen(101, ordersWithLongNames(), XQWooStoreStatus::done, small800); },
        settleAtLeastSize);
    gallery.add(
        QStringLiteral("products-no-orders"), [] { return screen(103, {}, XQWooStoreStatus::done); }, settle);
    gallery.add(
        QStringLiteral("products-loading"),
        [] { return screen(std::nullopt, {}, XQWooStoreStatus::downloading); }, settle);
    // The download failed: the reason over the list, wrapped, and "Try Again".
    gallery.add(QStringLiteral("products-download-failed"), failedScreen, settleFailure);
    // "Emails" on a slow shop: the spinner and how far the collection got, with no count.
    gallery.add(
        QStringLiteral("products-emails-collecting"), [] { return emailsScreen(true, false); },
        collectEmails);
    // A collection the shop refused: why, in red, with no count.
    gallery.add(
        QStringLiteral("products-emails-failed"), [] { return emailsScreen(false, true); }, collectEmails);
    // A shop without an address: where the address goes, over the list.
    gallery.add(
        QStringLiteral("products-no-address"),
        [] {
            return storeScreen(newState(), XQWooStore::create(XQWoo("gallery-new", "New Store 3", "", "", "",
                                                                    std::nullopt, std::nullopt)));
        },
        settle);
    // Listed orders being refreshed: the loader in the titles' row, over no order.
    gallery.add(
        QStringLiteral("products-orders-refreshing"),
        [] { return screen(101, orders(), XQWooStoreStatus::done); },
        [](QWidget* page) {
            settle(page);
            auto* view = qobject_cast<XQWooProductsView*>(page);
            if (view && view->detailView())
                view->detailView()->refreshOrders();
            for (int i = 0; i < 5; ++i)
                QApplication::processEvents();
            return static_cast<QWidget*>(nullptr);
        });
}
