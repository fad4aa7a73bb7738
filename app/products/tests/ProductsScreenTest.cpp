#include "BQProductMetadataView.h"
#include "ChartsPanelSlot.h"
#include "LateLedra.h"
#include "TestShop.h"
#include "WidgetShots.h"
#include "XQDateField.h"
#include "XQExportPanels.h"
#include "XQProductsSamples.h"
#include "XQProductsWidgets.h"
#include "XQQueue.h"
#include "XQSaveable.h"
#include "XQUICapsuleButton.h"
#include "XQUIContentUnavailable.h"
#include "XQUIDivider.h"
#include "XQUISpinner.h"
#include "XQUIStyle.h"
#include "XQWooAnalyticsCards.h"
#include "XQWooProductComplementaryDataStore.h"
#include "XQWooProductDraft.h"
#include "XQWooProductFigures.h"
#include "XQWooProductHeader.h"
#include "XQWooProductLineView.h"
#include "XQWooProductsView.h"
#include "XQWooPurchaseView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QDialog>
#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sstream>

using namespace xq::products;
using xq::testshop::Json;

using xq::testing::clearlyChangedPixels;
using xq::testing::shot;

namespace {

Json productJson(int64_t id, const std::string& name, std::optional<int64_t> stock = std::nullopt) {
    Json product{{"id", id}, {"name", name}, {"price", "10.00"}, {"images", Json::array()}};
    if (stock)
        product["stock_quantity"] = *stock;
    return product;
}

Json orderJson(int64_t id, int64_t productId, const std::string& status, const std::string& total) {
    return Json{
        {"id", id},
        {"status", status},
        {"total", total},
        {"date_created", "2026-12-01T10:00:00"},
        {"billing", {{"first_name", "ada"}, {"last_name", "lovelace"}}},
        {"line_items",
         Json::array({Json{{"id", id * 10}, {"name", "x"}, {"product_id", productId}, {"quantity", 1}}})}};
}

// Records what the export buttons ask of the desktop.
class RecordingPanels final : public XQExportPanels {
public:
    std::optional<std::string> destination;
    std::vector<QString> titles;
    std::vector<QString> errors;
    std::vector<QString> errorTitles;
    std::vector<QString> suggestedNames;
    std::vector<std::string> opened;
    std::vector<std::string> revealed;
    // What the desktop answers to opening a file (or its folder): nothing when it opened it.
    std::optional<QString> openFailure;

    std::optional<std::string> saveFile(const QString& title, const QString& suggestedName,
                                        const QString&) override {
        titles.push_back(title);
        suggestedNames.push_back(suggestedName);
        return destination;
    }
    void showError(const QString& title, const QString& message) override {
        errorTitles.push_back(title);
        errors.push_back(message);
    }
    std::optional<QString> openFile(const std::string& path) override {
        opened.push_back(path);
        return openFailure;
    }
    std::optional<QString> revealInFolder(const std::string& path) override {
        revealed.push_back(path);
        return openFailure;
    }
};

class ProductsScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(configHome.isValid());
        qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
        XQWooProductComplementaryDataStore::Options options;
        options.ledra = std::make_shared<samples::NullLedra>();
        options.downloadAtStart = false;
        metadata = std::make_unique<XQWooProductComplementaryDataStore>(options);
    }
    void TearDown() override {
        view.reset();
        xq::Queue::waitForIdle(30000);
        QCoreApplication::processEvents();
    }

    std::shared_ptr<XQWooStore> shopStore() {
        shop.setCredentials("ck_test", "cs_test");
        EXPECT_TRUE(shop.start());
        auto store = XQWooStore::create(shop.baseUrl(), "ck_test", "cs_test");
        EXPECT_TRUE(waitFor([&] { return store->status() == XQWooStoreStatus::done; }));
        return store;
    }
    size_t orderRequests(int64_t productId) const {
        size_t count = 0;
        for (const auto& request : shop.requests())
            if (request.target.find("/orders") != std::string::npos &&
                request.target.find("product=" + std::to_string(productId)) != std::string::npos)
                ++count;
        return count;
    }
    void makeView(std::shared_ptr<XQWooStore> store, XQWooProductDetailView::Options options = {}) {
        if (!options.panels)
            options.panels = panels;
        view = std::make_unique<XQWooProductsView>(std::move(store), metadata.get(), nullptr, options);
        view->resize(1100, 600);
        view->show();
        QCoreApplication::processEvents();
    }
    // The screen, active, showing the selected product `productId` (of a store of its own), whose
    // launch date was stored as `launch`, once its date field shows that day; nothing when it does
    // not come.
    XQDateField* showDatedProduct(std::shared_ptr<XQWooStore>& store, int64_t productId,
                                  const QDateTime& launch) {
        store = samples::offlineStore({samples::product(productId, "Dated")});
        store->setSelectedProductId(productId);
        metadata->setEventDate(xq::Date::fromUnix(launch.toSecsSinceEpoch()), productId);
        makeView(store);
        view->activateWindow();
        if (!QTest::qWaitForWindowActive(view.get()))
            return nullptr;
        XQWooProductDetailView* detail = view->detailView();
        if (!waitFor([&] { return detail->launchDateView() != nullptr; }))
            return nullptr;
        XQDateField* field = detail->launchDateView()->picker();
        const QString shown = XQDateField::format(launch.date());
        return waitFor([&] { return field->lineEdit()->text() == shown; }) ? field : nullptr;
    }
    // The launch date the record store holds for the product, in local time; nothing when none.
    std::optional<QDateTime> storedLaunch(int64_t productId) {
        const auto* record = firstRecord(metadata.get(), productId);
        if (!record || !record->metadata.eventDate)
            return std::nullopt;
        return QDateTime::fromMSecsSinceEpoch(qint64(record->metadata.eventDate->secondsSince1970 * 1000));
    }
    // The detail of a product with one completed order, at the given height, once its counters
    // are in (nothing when they do not come).
    XQWooProductDetailView* showOneOrderDetail(int height) {
        auto store = samples::offlineStore({samples::product(41, "Poster")});
        store->setSelectedProductId(41);
        store->setOrderList(
            {{41, XQWooStoreStatus::done, {samples::order(1, 41, "26.32", "completed", "ada", "lovelace")}}});
        makeView(store);
        view->resize(1100, height);
        XQWooProductDetailView* detail = view->detailView();
        return waitFor([&] { return detail->ordersValue()->text() == "1"; }) ? detail : nullptr;
    }
    // The saved extra data as it is on disk once every write handed to the writer thread is done.
    std::string savedFile() const {
        EXPECT_TRUE(xq::waitForSaves(std::chrono::seconds(60)));
        std::ifstream in(configHome.path().toStdString() + "/XQWooTest/Default.json");
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    template <class Predicate> static bool waitFor(Predicate done, int msecs = 20000) {
        return QTest::qWaitFor(done, msecs);
    }

    QTemporaryDir configHome;
    xq::testshop::TestShop shop;
    std::unique_ptr<XQWooProductComplementaryDataStore> metadata;
    std::shared_ptr<RecordingPanels> panels = std::make_shared<RecordingPanels>();
    std::unique_ptr<XQWooProductsView> view;
};

} // namespace

TEST_F(ProductsScreenTest, TheLoaderShowsOnlyWhileDownloadingWithNoProducts) {
    auto store = samples::offlineStore({}, XQWooStoreStatus::downloading);
    makeView(store);
    EXPECT_TRUE(view->isLoading());
    EXPECT_TRUE(view->loaderView()->isVisible());
    EXPECT_EQ(view->loaderView()->findChild<QLabel*>(QStringLiteral("loadingText"))->text(), "Loading...");

    store->setProductList({samples::product(1, "One")});
    ASSERT_TRUE(waitFor([&] { return !view->loaderView()->isVisible(); }));
    EXPECT_EQ(store->status(), XQWooStoreStatus::downloading);

    store->setProductList({});
    store->setStatus(XQWooStoreStatus::done);
    ASSERT_TRUE(waitFor([&] { return !view->isLoading(); }));
    EXPECT_FALSE(view->loaderView()->isVisible());
    EXPECT_EQ(view->model()->rowCount(), 0);
    EXPECT_EQ(view->emailCount()->text(), "0 emails");
}

// "Emails" on a slow shop: while the collection runs, the bar shows a spinner and how many
// products' orders have been read of how many, and no count that could pass for a result; the
// count comes at the end. A collection that fails says why on that line, in red, and shows no
// count; the next one starts over.
TEST_F(ProductsScreenTest, EmailsShowsTheCollectionsProgressThenItsCountOrWhyItFailed) {
    using xq::testshop::Fault;
    using xq::testshop::Route;
    for (int64_t id = 1; id <= 4; ++id) {
        shop.addProduct(productJson(id, "Product " + std::to_string(id)));
        Json order = orderJson(100 + id, id, "completed", "10.00");
        order["billing"]["email"] = "buyer" + std::to_string(id) + "@example.com";
        shop.addOrder(order);
    }
    auto store = shopStore();
    makeView(store);
    ASSERT_EQ(store->productList().size(), 4u);
    EXPECT_TRUE(view->emailCount()->isVisible());
    EXPECT_EQ(view->emailCount()->text(), "0 emails");
    EXPECT_FALSE(view->emailsProgress()->isVisible());
    const auto ordersOf = [&](int64_t productId) {
        return Route::prefix("GET", "/wp-json/wc/v3/orders")
            .withQuery("[?&]product=" + std::to_string(productId) + "(&|$)");
    };

    // The third product's orders are held: two of four are read, and the screen says so.
    auto held = shop.hold(ordersOf(store->productList()[2].id));
    QTest::mouseClick(view->emailsButton(), Qt::LeftButton);
    EXPECT_FALSE(view->emailCount()->isVisible());
    EXPECT_TRUE(view->emailsProgress()->isVisible());
    EXPECT_TRUE(view->emailsSpinner()->isVisible());
    ASSERT_TRUE(held.waitUntilHeld());
    ASSERT_TRUE(waitFor([&] {
        return view->emailsProgressText()->text() == "Collecting emails: 2 of 4 products";
    })) << view->emailsProgressText()->text().toStdString();
    EXPECT_TRUE(view->emailsSpinner()->isVisible());
    EXPECT_FALSE(view->emailCount()->isVisible());
    EXPECT_FALSE(view->emailsFailure()->isVisible());
    EXPECT_FALSE(view->loaderView()->isVisible());
    held.release();
    ASSERT_TRUE(waitFor([&] { return view->emailCount()->isVisible(); }));
    EXPECT_EQ(view->emailCount()->text(), "4 emails");
    EXPECT_FALSE(view->emailsProgress()->isVisible());

    // The shop refuses the second product's orders: the line says why, in red, with no count.
    shop.addFault(ordersOf(store->productList()[1].id),
                  Fault::error(503, "maintenance", "The shop is down for maintenance."));
    view->emailsButton()->click();
    ASSERT_TRUE(waitFor([&] { return view->emailsFailure()->isVisible(); }));
    EXPECT_EQ(view->emailsFailure()->text(),
              "The emails could not be collected: HTTP 503: The shop is down for maintenance.");
    EXPECT_TRUE(view->emailsProgress()->isVisible());
    EXPECT_FALSE(view->emailsSpinner()->isVisible());
    EXPECT_FALSE(view->emailsProgressText()->isVisible());
    EXPECT_FALSE(view->emailCount()->isVisible());
    EXPECT_FALSE(view->loaderView()->isVisible());
    EXPECT_EQ(store->allEmails().size(), 4u);
    EXPECT_EQ(view->emailsFailure()->palette().color(QPalette::WindowText),
              XQUIStyle::color(XQUIColor::destructive, view.get()));

    // A new collection takes the failure away at once and ends with the count.
    view->emailsButton()->click();
    EXPECT_FALSE(view->emailsFailure()->isVisible());
    EXPECT_TRUE(view->emailsSpinner()->isVisible());
    ASSERT_TRUE(waitFor([&] { return view->emailCount()->isVisible(); }));
    EXPECT_EQ(view->emailCount()->text(), "4 emails");
    EXPECT_FALSE(view->emailsProgress()->isVisible());
}

// A shop without an address has nothing to list: the list's veil says so and where it goes,
// instead of an empty list without a word.
TEST_F(ProductsScreenTest, AShopWithoutAnAddressSaysWhereTheAddressGoes) {
    for (const char* address : {"", "   "}) {
        SCOPED_TRACE(std::string("address \"") + address + "\"");
        auto store =
            XQWooStore::create(XQWoo("shop-1", "New Store", address, "", "", std::nullopt, std::nullopt));
        makeView(store);
        ASSERT_EQ(store->status(), XQWooStoreStatus::none);
        EXPECT_TRUE(view->showsNoAddress());
        ASSERT_TRUE(view->noAddressView()->isVisible());
        std::vector<QString> texts;
        for (QLabel* label : view->noAddressView()->findChildren<QLabel*>())
            if (label->isVisibleTo(view->noAddressView()))
                texts.push_back(label->text());
        EXPECT_EQ(
            texts,
            (std::vector<QString>{
                QStringLiteral("This store has no address."),
                QStringLiteral("Add its Server URL with the Settings button of its row in the sidebar.")}));
        EXPECT_EQ(view->noAddressView()->geometry(), view->listView()->parentWidget()->rect());
        EXPECT_FALSE(view->loaderView()->isVisible());
        EXPECT_FALSE(view->failureView()->isVisible());
    }
    // A store whose products are on their way shows no such veil.
    makeView(samples::offlineStore({}, XQWooStoreStatus::downloading));
    EXPECT_FALSE(view->noAddressView()->isVisible());
}

// The overlays follow the store's announcements of the products' download, each as it comes: a
// failure puts its reason in the loader's place (the status stays downloading), a new try brings
// the loader back, an end with no products leaves neither.
TEST_F(ProductsScreenTest, TheOverlaysFollowTheStoresAnnouncementsOfTheProductsDownload) {
    auto store = samples::offlineStore({}, XQWooStoreStatus::downloading);
    makeView(store);
    ASSERT_TRUE(view->isLoading());
    EXPECT_FALSE(view->failureView()->isVisible());

    const QString reason = QStringLiteral("HTTP 503: The shop is down for maintenance.");
    emit store->productsDownloadFailed(reason);
    EXPECT_FALSE(view->isLoading());
    EXPECT_FALSE(view->loaderView()->isVisible());
    EXPECT_TRUE(view->showsDownloadFailure());
    EXPECT_TRUE(view->failureView()->isVisible());
    EXPECT_EQ(view->failureReasonLabel()->text(), reason);
    EXPECT_TRUE(view->tryAgainButton()->isVisible());
    // A redraw of the store's lists keeps the failure: the status alone does not tell it.
    store->setAllEmails({});
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->failureView()->isVisible());

    emit store->productsDownloadStarted();
    EXPECT_TRUE(view->isLoading());
    EXPECT_TRUE(view->loaderView()->isVisible());
    EXPECT_FALSE(view->failureView()->isVisible());

    // A failure and a new try within one turn reach the view in their order.
    emit store->productsDownloadFailed(reason);
    emit store->productsDownloadStarted();
    EXPECT_TRUE(view->loaderView()->isVisible());
    EXPECT_FALSE(view->failureView()->isVisible());

    emit store->productsDownloadFailed(QStringLiteral("Could not connect to the server."));
    ASSERT_TRUE(view->failureView()->isVisible());
    EXPECT_EQ(view->failureReasonLabel()->text(), QStringLiteral("Could not connect to the server."));
    // Products that come in all the same (one made by the editor) show over the failure.
    store->setProductList({samples::product(1, "One")});
    ASSERT_TRUE(waitFor([&] { return view->model()->rowCount() == 1; }));
    EXPECT_FALSE(view->failureView()->isVisible());
    EXPECT_FALSE(view->loaderView()->isVisible());

    store->setProductList({});
    store->setStatus(XQWooStoreStatus::done);
    ASSERT_TRUE(waitFor([&] { return view->model()->rowCount() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->failureView()->isVisible());
    EXPECT_FALSE(view->loaderView()->isVisible());
}

// A shop that fails, then answers: the products pane says why (the store's reason, whole, wrapped
// within the list's width) where it said "Loading..." for ever, and "Try Again" shows the loader
// at once, then the list.
TEST_F(ProductsScreenTest, AFailedProductDownloadSaysWhyAndTryAgainShowsTheLoaderThenTheList) {
    using xq::testshop::Fault;
    using xq::testshop::Route;
    struct Case {
        const char* name;
        Fault fault;
        const char* reason;
    };
    const Case cases[] = {
        {"wrong keys",
         Fault::error(401, "woocommerce_rest_authentication_error",
                      "Consumer key is invalid. Check the consumer key and secret in the shop's settings "
                      "under WooCommerce, Settings, Advanced, REST API."),
         "HTTP 401: Consumer key is invalid. Check the consumer key and secret in the shop's settings under "
         "WooCommerce, Settings, Advanced, REST API."},
        {"closed connection", Fault::closeConnection(), "Could not connect to the server."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xq::testshop::TestShop failing;
        failing.setCredentials("ck_test", "cs_test");
        failing.addProduct(productJson(51, "Espresso Beans"));
        failing.addProduct(productJson(52, "Moka Pot"));
        ASSERT_TRUE(failing.start());
        const Route products = Route::prefix("GET", "/wp-json/wc/v3/products");
        failing.addFault(products, c.fault, true);
        auto store = XQWooStore::create(failing.baseUrl(), "ck_test", "cs_test");
        makeView(store);
        view->resize(1100, 600);

        ASSERT_TRUE(waitFor([&] { return view->failureView()->isVisible(); }));
        ASSERT_TRUE(store->productsFailureReason());
        const QString reason = QString::fromStdString(*store->productsFailureReason());
        EXPECT_EQ(reason, QString::fromUtf8(c.reason));
        EXPECT_EQ(store->status(), XQWooStoreStatus::downloading);
        EXPECT_FALSE(view->isLoading());
        EXPECT_FALSE(view->loaderView()->isVisible());
        // The reason whole, on as many lines as it needs inside the list's pane.
        QLabel* label = view->failureReasonLabel();
        EXPECT_EQ(label->text(), reason);
        EXPECT_TRUE(label->isVisible());
        EXPECT_TRUE(label->wordWrap());
        const QRect inPane(label->mapTo(view->failureView(), QPoint(0, 0)), label->size());
        EXPECT_TRUE(view->failureView()->rect().contains(inPane));
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        const int oneLine = label->fontMetrics().horizontalAdvance(reason);
        if (oneLine > label->width()) {
            EXPECT_GE(label->height(), 2 * label->fontMetrics().lineSpacing()) << "wrapped";
        }
        EXPECT_TRUE(view->tryAgainButton()->isVisible());
        EXPECT_TRUE(view->tryAgainButton()->isEnabled());

        // A screen made after the failure shows it at once.
        {
            XQWooProductsView later(store, metadata.get(), nullptr, {});
            later.resize(1100, 600);
            later.show();
            QCoreApplication::processEvents();
            EXPECT_TRUE(later.showsDownloadFailure());
            EXPECT_TRUE(later.failureView()->isVisible());
            EXPECT_EQ(later.failureReasonLabel()->text(), reason);
        }

        // The shop answers again; its answer waits until the loader has been seen.
        failing.clearFaults();
        auto held = failing.hold(products);
        QTest::mouseClick(view->tryAgainButton(), Qt::LeftButton);
        EXPECT_TRUE(view->isLoading());
        EXPECT_TRUE(view->loaderView()->isVisible());
        EXPECT_FALSE(view->failureView()->isVisible());
        EXPECT_FALSE(store->productsFailureReason());
        ASSERT_TRUE(held.waitUntilHeld());
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_TRUE(view->loaderView()->isVisible()) << "the start's announcement keeps the loader";
        EXPECT_FALSE(view->failureView()->isVisible());
        held.release();
        ASSERT_TRUE(waitFor([&] { return view->model()->rowCount() == 2; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(store->status(), XQWooStoreStatus::done);
        EXPECT_FALSE(view->loaderView()->isVisible());
        EXPECT_FALSE(view->failureView()->isVisible());
        view.reset();
        xq::Queue::waitForIdle(20000);
        QCoreApplication::processEvents();
    }
}

// The line an export leaves under the buttons belongs to the product exported: another product
// shows none; the exported one shows it again when it comes back (it still says where that
// product's file is), until the next export.
TEST_F(ProductsScreenTest, TheExportLineBelongsToTheProductItWasMadeFor) {
    auto store =
        samples::offlineStore({samples::product(62, "Classic Tote Bag"), samples::product(63, "Mug")});
    store->setSelectedProductId(62);
    makeView(store);
    XQWooProductDetailView* detail = view->detailView();
    ASSERT_NE(detail, nullptr);
    QTemporaryDir folder;
    panels->destination = folder.path().toStdString() + "/Classic Tote Bag 39.csv";
    panels->openFailure = QStringLiteral("no program to open it was found");
    detail->exportCSV();
    const QString line = QString::fromStdString("Saved to " + *panels->destination +
                                                "; it could not be opened: no program to open it was found");
    ASSERT_EQ(detail->exportMessageText(), line);

    const auto select = [&](int64_t id) {
        store->setSelectedProductId(id);
        ASSERT_TRUE(waitFor([&] { return view->detailView()->productId() == id; }));
        QCoreApplication::processEvents();
    };
    select(63);
    EXPECT_EQ(view->detailView(), detail);
    EXPECT_EQ(detail->exportMessageText(), QString());
    EXPECT_FALSE(detail->exportMessageLabel()->isVisible());

    select(62);
    EXPECT_EQ(detail->exportMessageText(), line);
    EXPECT_TRUE(detail->exportMessageLabel()->isVisible());

    // The next export, of another product and opened, ends the line for every product.
    select(63);
    panels->openFailure.reset();
    panels->destination = folder.path().toStdString() + "/Mug.csv";
    detail->exportCSV();
    EXPECT_EQ(detail->exportMessageText(), QString());
    select(62);
    EXPECT_EQ(detail->exportMessageText(), QString());
    EXPECT_FALSE(detail->exportMessageLabel()->isVisible());
}

TEST_F(ProductsScreenTest, SearchFiltersInStoreOrderAndKeepsTheSelection) {
    auto store = samples::offlineStore({samples::product(1, "Blue Mug"), samples::product(2, "Red Pot"),
                                        samples::product(3, "blue pot"), samples::product(4, "Ça va")});
    store->setSelectedProductId(2);
    makeView(store);
    const auto names = [&] {
        std::vector<QString> shown;
        for (int row = 0; row < view->model()->rowCount(); ++row)
            shown.push_back(view->model()->data(view->model()->index(row)).toString());
        return shown;
    };
    const struct {
        const char* text;
        std::vector<QString> shown;
    } cases[] = {
        {"", {"Blue Mug", "Red Pot", "blue pot", "Ça va"}},
        {"BLUE", {"Blue Mug", "blue pot"}},
        {"pot", {"Red Pot", "blue pot"}},
        {"ça", {"Ça va"}},
        {"nothing", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QTest::keyClicks(view->searchField(), QString());
        view->searchField()->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(names(), c.shown);
        EXPECT_EQ(store->selectedProductId(), 2);
    }
    EXPECT_EQ(view->detailView()->productId(), 2);
    EXPECT_EQ(view->placeholder()->isVisible(), false);
}

TEST_F(ProductsScreenTest, ClickingAProductSelectsItAndDownloadsItsOrders) {
    shop.addProduct(productJson(11, "First"));
    shop.addProduct(productJson(12, "Second"));
    shop.addOrder(orderJson(500, 12, "completed", "10.00"));
    auto store = shopStore();
    makeView(store);
    EXPECT_TRUE(view->placeholder()->isVisible());
    const auto* placeholder = static_cast<XQUIContentUnavailable*>(view->placeholder());
    EXPECT_EQ(placeholder->title(), "Select a Product");
    EXPECT_EQ(placeholder->description(), "Choose a product from the list to view its orders.");

    QListView* list = view->listView();
    const QRect second = list->visualRect(view->model()->index(*view->model()->rowOf(12)));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(store->selectedProductId(), 12);
    ASSERT_TRUE(waitFor([&] { return orderRequests(12) >= 1; }));
    ASSERT_TRUE(
        waitFor([&] { return view->detailView() && view->detailView()->orderModel()->rowCount() == 1; }));
    EXPECT_EQ(orderRequests(11), 0u);

    // The store's selection moved elsewhere: the list follows without writing it back.
    QSignalSpy announcements(store.get(), &XQWooStore::objectWillChange);
    store->setSelectedProductId(11);
    ASSERT_TRUE(waitFor([&] { return list->currentIndex().row() == *view->model()->rowOf(11); }));
    QTest::qWait(50);
    EXPECT_EQ(store->selectedProductId(), 11);
    ASSERT_TRUE(waitFor([&] { return orderRequests(11) >= 1; }));
    EXPECT_EQ(view->detailView()->productId(), 11);
}

TEST_F(ProductsScreenTest, CountersWriteTheValidOrdersBackOnceTheDownloadEnds) {
    shop.addProduct(productJson(21, "Counted", 0));
    shop.addOrder(orderJson(601, 21, "refunded", "10.00"));
    shop.addOrder(orderJson(602, 21, "cancelled", "10.00"));
    shop.addOrder(orderJson(603, 21, "completed", "10.00"));
    auto store = shopStore();
    store->setSelectedProductId(21);
    // The orders wait in the shop until the loader has been seen: every order request the detail
    // makes as it comes on screen (one hold takes one request).
    std::vector<xq::testshop::HoldHandle> held;
    for (int i = 0; i < 8; ++i)
        held.push_back(shop.hold(xq::testshop::Route::prefix("GET", "/wp-json/wc/v3/orders")));
    makeView(store);
    XQWooProductDetailView* detail = view->detailView();
    ASSERT_NE(detail, nullptr);
    EXPECT_TRUE(detail->isLoading());
    ASSERT_TRUE(waitFor([&] { return detail->centredLoader()->isVisible(); }));
    shop.releaseAll();
    ASSERT_TRUE(waitFor([&] { return detail->orderModel()->rowCount() == 3 && !detail->isLoading(); }));
    EXPECT_EQ(detail->ordersValue()->text(), "1");
    EXPECT_EQ(detail->itemsValue()->text(), "2");
    EXPECT_TRUE(detail->stockPill()->isVisible());
    EXPECT_EQ(detail->stockValue()->text(), "0");
    EXPECT_EQ(detail->grossLabel()->text(), QString::fromUtf8("10.00 €"));
    EXPECT_EQ(detail->netLabel()->text(), QString::fromUtf8("NET: 9.25 € (93%)"));
    EXPECT_FALSE(detail->centredLoader()->isVisible());
    EXPECT_FALSE(detail->refreshLoader()->isVisible());

    const auto* record = firstRecord(metadata.get(), 21);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->metadata.totalSales, 1);
    EXPECT_TRUE(record->metadata.lastUpdate.has_value());
    // The change handed its save to the writer thread as it was made: the file holds it once that
    // write has ended, which savedFile() waits for.
    const std::string saved = savedFile();
    EXPECT_NE(saved.find("\"totalSales\":1"), std::string::npos) << saved;

    // A target typed into the field is stored and draws the ring.
    detail->targetField()->setFocus();
    detail->targetField()->selectAll();
    QTest::keyClicks(detail->targetField(), "4");
    QTest::keyClick(detail->targetField(), Qt::Key_Return);
    EXPECT_EQ(firstRecord(metadata.get(), 21)->metadata.salesTarget, 4);
    ASSERT_TRUE(waitFor([&] { return detail->targetRing()->isVisible(); }));
    EXPECT_EQ(detail->targetRing()->text(), "25%");
}

// The sales target over a stored 66: what is typed, pasted or dropped, then Return or Escape. A drop
// replaces the text as a paste over a selection does, and both are read by the target's rules: a
// whole number of units, a mark that could group thousands refused with both readings, anything
// else refused with the reason; Escape drops the typing. A refused text leaves the stored target,
// which the field shows again, and says why under the header.
TEST_F(ProductsScreenTest, TheTargetTakesTypedPastedAndDroppedTextsByOneRuleAndEscapeDropsThem) {
    enum class Way { type, paste, drop };
    struct Case {
        const char* name;
        Way way;
        QString text;
        Qt::Key end;    // Return or Escape
        QString before; // the field just before the end
        int64_t stored;
        QString refusal;
    };
    const Case cases[] = {
        {"typed, Return", Way::type, "77", Qt::Key_Return, "77", 77, ""},
        {"typed, Escape", Way::type, "77", Qt::Key_Escape, "77", 66, ""},
        {"a thousands mark or a decimal point", Way::type, "1.500", Qt::Key_Return, "1.500", 66,
         "1.500 could be 1500 or 1,5: type 1500, without the point."},
        {"grouped thousands", Way::type, "1.500.000", Qt::Key_Return, "1.500.000", 1500000, ""},
        {"a fraction", Way::type, "12,5", Qt::Key_Return, "12,5", 66,
         "12,5 is not a whole number: type 12 or 13."},
        {"a word", Way::type, "tanti", Qt::Key_Return, "tanti", 66,
         "Not a whole number: type digits only, such as 12."},
        {"a plus sign", Way::type, "+80", Qt::Key_Return, "+80", 80, ""},
        {"zero, stored as it is", Way::type, "0", Qt::Key_Return, "0", 0, ""},
        {"below zero, stored as it is", Way::type, "-5", Qt::Key_Return, "-5", -5, ""},
        {"French thousands pasted", Way::paste, "1\u202F500", Qt::Key_Return, "1\u202F500", 66,
         "A narrow no-break space (U+202F) between digits is not taken: type 1500."},
        {"dropped onto the text", Way::drop, "1.500", Qt::Key_Return, "1.500", 66,
         "1.500 could be 1500 or 1,5: type 1500, without the point."},
        {"a spreadsheet's cell dropped", Way::drop, "150\r\n", Qt::Key_Return, "150 ", 150, ""},
        {"a spreadsheet's cell pasted", Way::paste, " 200\n", Qt::Key_Return, " 200 ", 200, ""},
        {"dropped, Escape", Way::drop, "90", Qt::Key_Escape, "90", 66, ""},
    };
    int64_t productId = 700;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++productId;
        auto store = samples::offlineStore({samples::product(productId, "Aimed")});
        store->setSelectedProductId(productId);
        metadata->setSalesTarget(66, productId);
        makeView(store);
        XQWooProductDetailView* detail = view->detailView();
        ASSERT_NE(detail, nullptr);
        QLineEdit* field = detail->targetField();
        ASSERT_TRUE(waitFor([&] { return field->text() == "66"; }));
        QLabel* refusal = detail->targetRefusalLabel();
        ASSERT_NE(refusal, nullptr);
        EXPECT_FALSE(refusal->isVisible());
        field->setFocus();
        if (c.way == Way::type) {
            field->selectAll();
            QTest::keyClicks(field, c.text);
        } else if (c.way == Way::paste) {
            QGuiApplication::clipboard()->setText(c.text);
            field->selectAll();
            QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        } else {
            // Onto the end of the text, with nothing selected: the text dropped is the new target.
            field->deselect();
            QMimeData data;
            data.setText(c.text);
            const QPoint at(field->width() - 2, field->height() / 2);
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(field, &enter);
            QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(field, &move);
            QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(field, &drop);
            EXPECT_TRUE(drop.isAccepted());
        }
        EXPECT_EQ(field->text(), c.before);
        QTest::keyClick(field, c.end);
        // The edit is over either way: leaving the field stores nothing more.
        view->detailView()->editButton()->setFocus();
        QCoreApplication::processEvents();
        EXPECT_EQ(firstRecord(metadata.get(), productId)->metadata.salesTarget, c.stored);
        // A refused text stays as typed, to be corrected, with its reason under it.
        EXPECT_EQ(field->text(), c.refusal.isEmpty() ? QString::number(c.stored) : c.before);
        EXPECT_EQ(refusal->isVisible(), !c.refusal.isEmpty());
        EXPECT_EQ(refusal->text(), c.refusal);
        view.reset();
    }
}

// A refused target is no typing lost: it stays in the field with its reason when the screen goes
// (another tab: the screen is hidden, then deleted) and comes back, and when the screen follows
// another product and comes back to this one; Escape drops it, and a corrected target is stored.
TEST_F(ProductsScreenTest, ARefusedTargetStaysWithItsReasonAcrossAChangeOfScreen) {
    const QString reason = "1.500 could be 1500 or 1,5: type 1500, without the point.";
    auto store = samples::offlineStore({samples::product(801, "Aimed"), samples::product(802, "Other")});
    store->setSelectedProductId(801);
    metadata->setSalesTarget(66, 801);
    makeView(store);
    const auto shown = [&](const QString& text, const QString& refusal) {
        XQWooProductDetailView* detail = view->detailView();
        EXPECT_NE(detail, nullptr);
        if (!detail)
            return;
        EXPECT_TRUE(waitFor([&] { return detail->targetField()->text() == text; }))
            << detail->targetField()->text().toStdString();
        EXPECT_EQ(detail->targetRefusalLabel()->isVisible(), !refusal.isEmpty());
        EXPECT_EQ(detail->targetRefusalLabel()->text(), refusal);
    };
    const auto otherTab = [&] {
        // Off screen before it goes, as a change of tab or shop takes it; then made anew.
        view->hide();
        view.reset();
        makeView(store);
    };
    shown("66", "");
    QLineEdit* field = view->detailView()->targetField();
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, "1.500");
    QTest::keyClick(field, Qt::Key_Return);
    shown("1.500", reason);
    otherTab();
    shown("1.500", reason);
    store->setSelectedProductId(802);
    shown("0", "");
    store->setSelectedProductId(801);
    shown("1.500", reason);
    EXPECT_EQ(firstRecord(metadata.get(), 801)->metadata.salesTarget, 66);

    // Escape drops it, for good.
    field = view->detailView()->targetField();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Escape);
    shown("66", "");
    otherTab();
    shown("66", "");

    // Corrected: stored, and nothing refused comes back.
    field = view->detailView()->targetField();
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, "1.500");
    view->detailView()->editButton()->setFocus(); // leaving the field ends the edit as Return does
    shown("1.500", reason);
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, "1500");
    EXPECT_FALSE(view->detailView()->targetRefusalLabel()->isVisible()); // typing takes the reason away
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(firstRecord(metadata.get(), 801)->metadata.salesTarget, 1500);
    otherTab();
    shown("1500", "");
}

TEST_F(ProductsScreenTest, LoaderFormsFollowTheCacheAndRefresh) {
    auto store = samples::offlineStore({samples::product(31, "Shown")});
    store->setSelectedProductId(31);
    makeView(store);
    XQWooProductDetailView* detail = view->detailView();
    ASSERT_NE(detail, nullptr);
    // Nothing cached: the centred loader only.
    EXPECT_TRUE(detail->centredLoader()->isVisible());
    EXPECT_FALSE(detail->noOrdersView()->isVisible());
    EXPECT_FALSE(detail->orderListView()->isVisible());
    EXPECT_TRUE(detail->refreshSpinner()->isVisible());

    // The address-less shop's answers are in before the cache is filled as a download would.
    xq::Queue::waitForIdle(10000);
    QTest::qWait(50);
    store->setOrderList({{31, XQWooStoreStatus::done, {}}});
    ASSERT_TRUE(waitFor([&] { return detail->noOrdersView()->isVisible(); }));
    EXPECT_FALSE(detail->centredLoader()->isVisible());
    EXPECT_FALSE(detail->refreshSpinner()->isVisible());

    store->setOrderList({{31, XQWooStoreStatus::done, {samples::order(1, 31, "10", "completed", "a", "b")}}});
    ASSERT_TRUE(waitFor([&] { return detail->orderListView()->isVisible(); }));
    detail->refreshOrders();
    EXPECT_TRUE(detail->refreshLoader()->isVisible());
    EXPECT_FALSE(detail->centredLoader()->isVisible());
    EXPECT_TRUE(detail->orderListView()->isVisible());
}

// While listed orders are refreshed, the loader stands in the titles' row: it covers no card.
TEST_F(ProductsScreenTest, TheRefreshLoaderCoversNoOrder) {
    for (const int height : {600, 900}) {
        SCOPED_TRACE(height);
        auto store = samples::offlineStore({samples::product(41, "Poster")});
        store->setSelectedProductId(41);
        std::vector<XQWooOrder> orders;
        for (int64_t id = 1; id <= 3; ++id)
            orders.push_back(samples::order(id, 41, "26.32", "completed", "ada", "lovelace"));
        store->setOrderList({{41, XQWooStoreStatus::done, orders}});
        makeView(store);
        view->resize(1100, height);
        XQWooProductDetailView* detail = view->detailView();
        ASSERT_TRUE(waitFor([&] { return detail->orderListView()->isVisible(); }));
        detail->refreshOrders();
        ASSERT_TRUE(waitFor([&] { return detail->refreshLoader()->isVisible(); }));
        QCoreApplication::processEvents();
        const QRect loader(detail->refreshLoader()->mapTo(detail, QPoint(0, 0)),
                           detail->refreshLoader()->size());
        QListView* list = detail->orderListView();
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QRect card = list->visualRect(list->model()->index(row, 0));
            const QRect cardInDetail(list->viewport()->mapTo(detail, card.topLeft()), card.size());
            EXPECT_FALSE(loader.intersects(cardInDetail)) << "row " << row;
        }
        // It stands on the titles' line.
        QLabel* customer = nullptr;
        for (QLabel* label : detail->findChildren<QLabel*>())
            if (label->text() == QStringLiteral("Customer") && label->isVisibleTo(detail))
                customer = label;
        ASSERT_NE(customer, nullptr);
        EXPECT_EQ(detail->refreshLoader()->parentWidget(), customer->parentWidget());
        EXPECT_FALSE(detail->centredLoader()->isVisible());
        xq::Queue::waitForIdle(10000);
        view.reset();
    }
}

TEST_F(ProductsScreenTest, APickedLaunchDateIsWrittenOnceWithoutALoop) {
    auto store = samples::offlineStore({samples::product(41, "Dated")});
    store->setSelectedProductId(41);
    makeView(store);
    XQWooProductDetailView* detail = view->detailView();
    ASSERT_TRUE(waitFor([&] { return detail->launchDateView() != nullptr; }));
    QTest::qWait(50);
    const auto* before = firstRecord(metadata.get(), 41);
    ASSERT_NE(before, nullptr);
    EXPECT_FALSE(before->metadata.eventDate.has_value());
    EXPECT_EQ(detail->launchDateView()->picker()->date(), QDate::currentDate());

    QSignalSpy announcements(metadata.get(), &XQWooProductComplementaryDataStore::objectWillChange);
    const QDate picked(2027, 3, 15);
    // A completed edit of the text: the new date typed, then Return.
    XQDateField* field = detail->launchDateView()->picker();
    field->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(field, QStringLiteral("15/03/2027"));
    EXPECT_EQ(announcements.count(), 0);
    QTest::keyClick(field, Qt::Key_Return);
    QTest::qWait(100);
    EXPECT_EQ(announcements.count(), 1);
    const auto* after = firstRecord(metadata.get(), 41);
    ASSERT_TRUE(after->metadata.eventDate.has_value());
    EXPECT_EQ(
        QDateTime::fromMSecsSinceEpoch(qint64(after->metadata.eventDate->secondsSince1970 * 1000)).date(),
        picked);
    // Redraws show the stored date without writing it again.
    detail->refresh();
    QTest::qWait(50);
    EXPECT_EQ(announcements.count(), 1);
    EXPECT_EQ(detail->launchDateView()->picker()->date(), picked);
}

// The extra data's record store (an SQLite file) answers late, as a slow server does at start-up,
// and another machine has set the product's target and launch date there: a target typed with
// Return and a launch date picked in the calendar meanwhile show in the detail from the moment
// they are entered, the store answers with them, and when the record store answers they stay,
// beside what the other machine set in the record's other fields.
TEST_F(ProductsScreenTest, ATargetAndADateEnteredBeforeTheRecordStoreAnswersShowAtOnceAndStay) {
    const auto ledraFile = std::filesystem::path(configHome.path().toStdString()) / "ledra.sqlite";
    const auto real = std::make_shared<xq::Ledra>("products-test", xq::Ledra::allUserId, "Ledra",
                                                  xq::LedraConfig::sqlite(ledraFile));
    XQWooProductComplementaryData other = XQWooProductComplementaryData::make(41, xq::Date::now());
    const QDate othersDay(2026, 12, 15);
    other.metadata.eventDate =
        xq::Date::fromUnix(double(QDateTime(othersDay, QTime(12, 0)).toMSecsSinceEpoch()) / 1000.0);
    other.metadata.salesTarget = 30;
    other.metadata.stockQuantity = 9;
    ASSERT_TRUE(other.uploadToLedra(*real));

    auto late = std::make_shared<xq::testing::LateLedra>(real);
    XQWooProductComplementaryDataStore::Options options;
    options.ledra = late;
    options.uploadDelay = 0.05;
    options.startupWait = 120;
    metadata.reset();
    metadata = std::make_unique<XQWooProductComplementaryDataStore>(options);
    ASSERT_TRUE(waitFor([&] { return late->asked() == 1; }));

    auto store = samples::offlineStore({samples::product(41, "Dated")});
    store->setSelectedProductId(41);
    store->setOrderList({{41, XQWooStoreStatus::done, {}}});
    makeView(store);
    XQWooProductDetailView* detail = view->detailView();
    ASSERT_TRUE(waitFor([&] { return detail->launchDateView()->isVisible(); }));
    ASSERT_FALSE(metadata->remoteSettled());
    XQDateField* field = detail->launchDateView()->picker();
    EXPECT_EQ(field->date(), QDate::currentDate());
    EXPECT_EQ(detail->targetField()->text(), "0");

    // The target, typed and ended with Return: the field, the ring and the store have it.
    detail->targetField()->setFocus();
    detail->targetField()->selectAll();
    QTest::keyClicks(detail->targetField(), "4");
    QTest::keyClick(detail->targetField(), Qt::Key_Return);
    EXPECT_EQ(detail->targetField()->text(), "4");
    EXPECT_EQ(firstRecord(metadata.get(), 41)->metadata.salesTarget, 4);
    ASSERT_TRUE(waitFor([&] { return detail->targetRing()->isVisible(); }));
    // A redraw reads it again from the store.
    detail->refresh();
    QTest::qWait(50);
    EXPECT_EQ(detail->targetField()->text(), "4");

    // The launch date, picked in the calendar.
    const QDate picked(2026, 12, 5);
    field->showCalendar();
    ASSERT_TRUE(waitFor([&] { return field->calendarWidget()->isVisible(); }));
    field->calendarWidget()->setSelectedDate(picked);
    emit field->calendarWidget()->clicked(picked);
    EXPECT_EQ(field->date(), picked);
    EXPECT_EQ(field->lineEdit()->text(), QStringLiteral("05/12/2026"));
    ASSERT_TRUE(metadata->eventDate(41).has_value());
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(qint64(metadata->eventDate(41)->secondsSince1970 * 1000)).date(),
              picked);
    detail->refresh();
    QTest::qWait(50);
    EXPECT_EQ(field->date(), picked);
    // Still held: the record store has not answered.
    EXPECT_FALSE(metadata->remoteSettled());
    EXPECT_EQ(metadata->pendingWrites(), 3u); // the total of the orders, the target, the date

    // The record store answers: the other machine's copy is later than the record this one made,
    // and wins the merge; what was entered here is made again on it.
    late->open();
    ASSERT_TRUE(waitFor([&] { return metadata->remoteSettled(); }));
    QTest::qWait(50);
    const auto* merged = firstRecord(metadata.get(), 41);
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->id, other.id);
    EXPECT_EQ(merged->metadata.salesTarget, 4);
    EXPECT_EQ(
        QDateTime::fromMSecsSinceEpoch(qint64(merged->metadata.eventDate->secondsSince1970 * 1000)).date(),
        picked);
    EXPECT_EQ(merged->metadata.stockQuantity, 9);
    EXPECT_EQ(merged->metadata.totalSales, 0);
    EXPECT_EQ(field->date(), picked);
    EXPECT_EQ(detail->targetField()->text(), "4");
    EXPECT_EQ(detail->stockValue()->text(), "9");
    const std::string saved = savedFile();
    EXPECT_NE(saved.find("\"salesTarget\":4"), std::string::npos) << saved;
    // And the record store gets them.
    ASSERT_TRUE(waitFor([&] {
        xq::LedraQuery query;
        query.table = complementaryDataTable;
        const auto records = decodeLedraRecords(real->asyncSelect(query));
        return records.size() == 1 && records[0].metadata.salesTarget == 4 && records[0].metadata.eventDate &&
               QDateTime::fromMSecsSinceEpoch(qint64(records[0].metadata.eventDate->secondsSince1970 * 1000))
                       .date() == picked;
    }));
}

TEST_F(ProductsScreenTest, TheTimerAsksForFreshOrdersAtItsInterval) {
    shop.addProduct(productJson(51, "Timed"));
    auto store = shopStore();
    store->setSelectedProductId(51);
    XQWooProductDetailView::Options options;
    // Long enough never to tick by itself here: the test fires the ticks.
    options.refreshIntervalMs = 3600 * 1000;
    makeView(store, options);
    XQWooProductDetailView* detail = view->detailView();
    ASSERT_TRUE(waitFor([&] { return orderRequests(51) >= 1 && !detail->isLoading(); }));
    QTimer& timer = detail->refreshTimer();
    EXPECT_EQ(timer.interval(), 3600 * 1000);
    EXPECT_TRUE(timer.isActive());
    for (int tick = 1; tick <= 2; ++tick) {
        const size_t before = orderRequests(51);
        QMetaObject::invokeMethod(&timer, "timeout");
        EXPECT_TRUE(detail->isLoading());
        ASSERT_TRUE(waitFor([&] { return orderRequests(51) == before + 1 && !detail->isLoading(); }));
    }
    view->hide();
    EXPECT_FALSE(timer.isActive());
}

// The store's "downloading" and "done" both reach the window before its next redraw when its
// thread is busy: the detail still sees the download end.
TEST_F(ProductsScreenTest, ADownloadThatStartsAndEndsWithinOneTurnClearsTheLoaderAndWritesTheSales) {
    shop.addProduct(productJson(71, "Busy"));
    shop.addOrder(orderJson(701, 71, "completed", "10.00"));
    auto store = shopStore();
    store->setSelectedProductId(71);
    makeView(store);
    XQWooProductDetailView* detail = view->detailView();
    ASSERT_TRUE(waitFor([&] { return detail->orderModel()->rowCount() == 1 && !detail->isLoading(); }));
    // Both downloads of the first showing (the list's and the detail's) are over, and what they
    // announced has been heard (a late "ended" of the first showing would end the refresh below).
    ASSERT_TRUE(xq::Queue::waitForIdle(30000));
    QCoreApplication::processEvents();
    ASSERT_TRUE(waitFor([&] { return !detail->isLoading(); }));
    ASSERT_EQ(firstRecord(metadata.get(), 71)->metadata.totalSales, 1);

    shop.addOrder(orderJson(702, 71, "completed", "12.00"));
    auto held = shop.hold(xq::testshop::Route::prefix("GET", "/wp-json/wc/v3/orders"));
    detail->refreshOrders();
    ASSERT_TRUE(held.waitUntilHeld());
    EXPECT_TRUE(detail->isLoading());
    // The window's thread is held until the download has been marked and has ended on the worker.
    held.release();
    ASSERT_TRUE(xq::Queue::waitForIdle(30000));
    ASSERT_TRUE(waitFor([&] { return detail->orderModel()->rowCount() == 2; }));
    ASSERT_TRUE(waitFor([&] { return !detail->isLoading(); }, 30000));
    EXPECT_FALSE(detail->refreshLoader()->isVisible());
    EXPECT_FALSE(detail->refreshSpinner()->isVisible());
    EXPECT_EQ(detail->ordersValue()->text(), "2");
    EXPECT_EQ(firstRecord(metadata.get(), 71)->metadata.totalSales, 2);
}

// Figures are computed once per change of the orders: a refresh that brings the same orders
// computes nothing and keeps the cards; one that brings a new order computes once.
TEST_F(ProductsScreenTest, ARefreshOfUnchangedOrdersComputesNoFigure) {
    shop.addProduct(productJson(81, "Steady"));
    shop.addOrder(orderJson(801, 81, "completed", "10.00"));
    shop.addOrder(orderJson(802, 81, "refunded", "10.00"));
    auto store = shopStore();
    store->setSelectedProductId(81);
    makeView(store);
    XQWooProductDetailView* detail = view->detailView();
    ASSERT_TRUE(waitFor([&] {
        return detail->orderModel()->rowCount() == 2 && !detail->isLoading() && detail->analyticsCards();
    }));
    // Both downloads of the first showing (the list's and the detail's) are over.
    ASSERT_TRUE(xq::Queue::waitForIdle(30000));
    QCoreApplication::processEvents();
    const QWidget* cards = detail->analyticsCards();
    const auto* shownCards = static_cast<const XQWooAnalyticsCards*>(cards);
    const std::vector<XQWooAnalyticsCard> before = shownCards->cards();
    const int runs = detail->figureRuns();

    const size_t requests = orderRequests(81);
    detail->refreshOrders();
    ASSERT_TRUE(waitFor([&] { return orderRequests(81) > requests && !detail->isLoading(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(detail->figureRuns(), runs);
    EXPECT_EQ(detail->analyticsCards(), cards);
    ASSERT_EQ(shownCards->cards().size(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(shownCards->cards()[i].value, before[i].value);

    shop.addOrder(orderJson(803, 81, "completed", "20.00"));
    detail->refreshOrders();
    ASSERT_TRUE(waitFor([&] {
        return detail->orderModel()->rowCount() == 3 && !detail->isLoading() &&
               detail->ordersValue()->text() == "2";
    }));
    EXPECT_EQ(detail->figureRuns(), runs + 1);
    EXPECT_EQ(detail->analyticsCards(), cards);
    EXPECT_EQ(detail->ordersValue()->text(), "2");
    EXPECT_EQ(detail->grossLabel()->text(), QString::fromUtf8("30.00 €"));
}

// The save panel tells a file's type by its name and never reads the file: a read of some files
// (/proc/kmsg) never returns, and the panel asks about every file of a folder typed into it.
TEST(ExportIconProvider, TellsTypesByNameWithoutReadingTheFiles) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    QMimeDatabase names;
    const struct {
        const char* file;
        QString expected;
    } cases[] = {
        {"orders.csv", names.mimeTypeForFile("orders.csv", QMimeDatabase::MatchExtension).comment()},
        {"notes.txt", names.mimeTypeForFile("notes.txt", QMimeDatabase::MatchExtension).comment()},
        {"no-extension", QStringLiteral("File")},
    };
    XQExportIconProvider provider;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        QFile file(folder.filePath(c.file));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png);
        file.close();
        const QFileInfo info(file.fileName());
        EXPECT_EQ(provider.type(info), c.expected);
        EXPECT_FALSE(provider.icon(info).isNull());
    }
    // The file without a name to go by: its bytes say PNG, which only a read finds.
    ASSERT_EQ(QMimeDatabase().mimeTypeForFile(QFileInfo(folder.filePath("no-extension"))).name(),
              "image/png");
    const QFileInfo dir(folder.path());
    EXPECT_EQ(provider.type(dir), QFileIconProvider().type(dir));
}

TEST_F(ProductsScreenTest, ExportReportsAFailureOnceAndOpensNothing) {
    auto store = samples::offlineStore({samples::product(61, "Exported")});
    store->setSelectedProductId(61);
    makeView(store);
    XQWooProductDetailView* detail = view->detailView();
    QTemporaryDir folder;
    panels->destination = folder.path().toStdString() + "/missing/folder/out.csv";
    detail->exportCSV();
    EXPECT_EQ(panels->titles, std::vector<QString>{"Esport CSV"});
    ASSERT_EQ(panels->errors.size(), 1u);
    EXPECT_TRUE(panels->opened.empty());
    // The message says which file failed and why, not only the system's reason.
    EXPECT_EQ(panels->errorTitles.back(), "The CSV file could not be written");
    EXPECT_TRUE(panels->errors.back().startsWith(QString::fromStdString(*panels->destination) + "\n"))
        << panels->errors.back().toStdString();
    EXPECT_GT(panels->errors.back().size(), panels->destination->size() + 1);

    panels->errors.clear();
    panels->destination = folder.path().toStdString() + "/missing/folder/out.xlsx";
    detail->exportExcel();
    ASSERT_EQ(panels->errors.size(), 1u);
    EXPECT_EQ(panels->errorTitles.back(), "The Excel file could not be written");
    EXPECT_TRUE(panels->errors.back().startsWith(QString::fromStdString(*panels->destination) + "\n"))
        << panels->errors.back().toStdString();
    EXPECT_TRUE(panels->revealed.empty());

    panels->errors.clear();
    panels->destination = folder.path().toStdString() + "/out.csv";
    detail->exportCSV();
    EXPECT_TRUE(panels->errors.empty());
    EXPECT_EQ(panels->opened, std::vector<std::string>{*panels->destination});
    EXPECT_TRUE(std::filesystem::exists(*panels->destination));

    panels->destination = folder.path().toStdString() + "/out.xlsx";
    detail->exportExcel();
    EXPECT_EQ(panels->titles.back(), "Esport Excel");
    EXPECT_EQ(panels->revealed, std::vector<std::string>{*panels->destination});

    panels->destination.reset();
    detail->exportExcel();
    EXPECT_EQ(panels->revealed.size(), 1u);
}

// A product's name is only a suggestion of a file name: never a hidden file, a path, or a name
// the system calls would cut at a NUL byte.
TEST(ExportPanels, SuggestedFileNamesFromOutside) {
    struct Case {
        QString name;
        QString suggested;
    };
    const Case cases[] = {
        {QStringLiteral("Poster"), QStringLiteral("Poster")},
        {QString::fromUtf8(".bash_aliases\0 Deluxe", 21), QStringLiteral("bash_aliases Deluxe")},
        {QString::fromUtf8(".bashrc\0 \u2026", 12), QStringLiteral("bashrc \u2026")},
        {QStringLiteral("../../.ssh/authorized_keys"), QStringLiteral("-..-.ssh-authorized_keys")},
        {QStringLiteral("Poster: A/B\\C"), QStringLiteral("Poster: A-B-C")},
        {QStringLiteral("  . .hidden  "), QStringLiteral("hidden")},
        {QStringLiteral("Tab\tand\nline\rend\x7f\u0085!"), QStringLiteral("Tabandlineend!")},
        {QStringLiteral("gpj.\u202Eexe"), QStringLiteral("gpj.exe")},
        {QStringLiteral("Caff\u00E8 \U0001F600"), QStringLiteral("Caff\u00E8 \U0001F600")},
        {QStringLiteral("..."), QStringLiteral("Export")},
        {QString(), QStringLiteral("Export")},
        {QString(QChar(0)), QStringLiteral("Export")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(XQExportPanels::suggestedFileName(c.name), c.suggested);
    }
    // A huge name fits a file name with its extension, cut between characters.
    const QString huge =
        XQExportPanels::suggestedFileName(QString(5000, QChar(0x00E8)) + QStringLiteral("\U0001F600"));
    EXPECT_LE(huge.toUtf8().size(), 200);
    EXPECT_GT(huge.toUtf8().size(), 190);
    EXPECT_FALSE(huge.back().isHighSurrogate());
}

TEST_F(ProductsScreenTest, ExportSuggestsACleanNameAndSaysWhereAFileItCouldNotOpenIs) {
    auto store = samples::offlineStore({samples::product(62, std::string(".bashrc\0 Deluxe", 15))});
    store->setSelectedProductId(62);
    makeView(store);
    XQWooProductDetailView* detail = view->detailView();
    QTemporaryDir folder;
    panels->destination = folder.path().toStdString() + "/out.csv";
    panels->openFailure = QStringLiteral("no program to open it was found");
    detail->exportCSV();
    ASSERT_EQ(panels->suggestedNames.size(), 1u);
    EXPECT_EQ(panels->suggestedNames.back(), "bashrc Deluxe");
    EXPECT_TRUE(panels->errors.empty());
    EXPECT_EQ(detail->exportMessageText(),
              QString::fromStdString("Saved to " + *panels->destination +
                                     "; it could not be opened: no program to open it was found"));
    EXPECT_TRUE(detail->exportMessageLabel()->isVisible());

    // The next export that opens its file clears the line.
    panels->openFailure.reset();
    detail->exportCSV();
    EXPECT_EQ(detail->exportMessageText(), QString());

    panels->openFailure = QStringLiteral("no program to show its folder was found");
    panels->destination = folder.path().toStdString() + "/out.xlsx";
    detail->exportExcel();
    EXPECT_EQ(
        detail->exportMessageText(),
        QString::fromStdString("Saved to " + *panels->destination +
                               "; its folder could not be shown: no program to show its folder was found"));
    EXPECT_TRUE(std::filesystem::exists(*panels->destination));
}

TEST(ProductLineView, FiguresComeFromTheFirstRecordAndTheShopsStockFirst) {
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    XQWooProductComplementaryDataStore::Options options;
    options.ledra = std::make_shared<samples::NullLedra>();
    options.downloadAtStart = false;
    XQWooProductComplementaryDataStore store(options);
    auto bare = XQWooProductLineView::figures(samples::product(1, "Bare"), &store);
    EXPECT_FALSE(bare.salesCount || bare.stock || bare.ringProgress);

    store.setSalesTarget(10, 2);
    auto targetOnly = XQWooProductLineView::figures(samples::product(2, "Target only"), &store);
    EXPECT_FALSE(targetOnly.salesCount || targetOnly.ringProgress);
    store.setTotalSales(5, 2);
    auto half = XQWooProductLineView::figures(samples::product(2, "Half", 0), &store);
    EXPECT_EQ(half.salesCount, 5);
    EXPECT_DOUBLE_EQ(*half.ringProgress, 0.5);
    EXPECT_EQ(half.stock, 0);
    EXPECT_TRUE(half.stockIsLow);
    EXPECT_FALSE(XQWooProductLineView::figures(samples::product(2, "Stocked", 3), &store).stockIsLow);

    XQWooProduct pictured = samples::product(3, "Pictured");
    pictured.images = {{1, std::string("")}, {2, std::string("https://example.com/b.jpg")}};
    EXPECT_FALSE(XQWooProductLineView::imageURL(pictured).has_value());
    pictured.images.front().src = "https://example.com/a.jpg";
    EXPECT_EQ(XQWooProductLineView::imageURL(pictured)->toString(), "https://example.com/a.jpg");
}

TEST_F(ProductsScreenTest, EveryTabStopOfTheScreenShowsAFocusMark) {
    XQUIStyle::applyDarkAppearance(*qApp);
    shop.addProduct(productJson(11, "First"));
    shop.addProduct(productJson(12, "Second"));
    shop.addOrder(orderJson(500, 12, "completed", "10.00"));
    auto store = shopStore();
    makeView(store);
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QListView* list = view->listView();
    const QRect second = list->visualRect(view->model()->index(*view->model()->rowOf(12)));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    ASSERT_TRUE(
        waitFor([&] { return view->detailView() && view->detailView()->orderModel()->rowCount() == 1; }));
    list->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();

    const auto stops = xq::testing::walkTabStops([] { QCoreApplication::processEvents(); });
    for (const auto& stop : stops)
        EXPECT_GE(stop.markPixels, stop.neededPixels)
            << "no visible focus mark on " << xq::testing::describe(stop.widget).toStdString();
    EXPECT_GE(stops.size(), 8u);
}

// "Edit Product" for a product the store's list does not hold opens the sheet empty; Escape
// closes it.
TEST_F(ProductsScreenTest, EditingAProductNotInTheListOpensAnEmptySheet) {
    auto store = samples::offlineStore({samples::product(41, "Listed")});
    XQWooProductDetailView detail(store, metadata.get(), 77);
    detail.resize(1000, 600);
    detail.show();
    QCoreApplication::processEvents();
    QTest::mouseClick(detail.editButton(), Qt::LeftButton);
    auto* sheet = detail.findChild<QDialog*>(QStringLiteral("emptyEditorSheet"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->findChildren<QWidget*>().isEmpty());
    QPointer<QDialog> watched(sheet);
    QTest::keyClick(sheet, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());
}

// The launch date is one Tab stop, where it stands: after the header's buttons, before the orders.
TEST_F(ProductsScreenTest, TheLaunchDateIsOneTabStopAfterTheHeader) {
    auto store = samples::offlineStore({samples::product(41, "Dated")});
    store->setSelectedProductId(41);
    makeView(store);
    XQWooProductDetailView* detail = view->detailView();
    ASSERT_TRUE(waitFor([&] { return detail->launchDateView() != nullptr; }));
    const auto nextStop = [](QWidget* from) {
        QWidget* next = from->nextInFocusChain();
        while (next != from && (!(next->focusPolicy() & Qt::TabFocus) || !next->isVisibleTo(next->window()) ||
                                next->focusProxy()))
            next = next->nextInFocusChain();
        return next;
    };
    XQDateField* picker = detail->launchDateView()->picker();
    EXPECT_EQ(nextStop(detail->editButton()), picker);
    QWidget* after = nextStop(picker);
    EXPECT_FALSE(detail->launchDateView()->isAncestorOf(after));
}

namespace {

// Labels of `root` whose text is drawn narrower than it needs, or that stick out of `root`.
std::vector<std::string> cutLabels(QWidget* root) {
    std::vector<std::string> cut;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(root) || label->text().isEmpty() || label->wordWrap())
            continue;
        const int needed = label->fontMetrics().horizontalAdvance(label->text());
        const QRect inRoot(label->mapTo(root, QPoint(0, 0)), label->size());
        if (label->contentsRect().width() < needed || !root->rect().contains(inRoot))
            cut.push_back(label->text().toStdString() + " (" + std::to_string(label->width()) + " of " +
                          std::to_string(needed) + ")");
    }
    return cut;
}

} // namespace

// At the widths the products screen gets in the smallest window and in a 1200 px one, with big
// counters, a ring over 100 % and the analytics cards, every number and caption shows whole, the
// ring's text fits inside it, and the product list keeps more than its minimum width.
TEST_F(ProductsScreenTest, TheDetailShowsEveryFigureWholeAtTheSmallestWindow) {
    std::vector<XQWooOrder> orders;
    for (int64_t i = 1; i <= 174; ++i)
        orders.push_back(samples::order(i, 41, "26.32", "completed", "ada", "lovelace"));
    auto store = samples::offlineStore({samples::product(41, "Poster", 12345)});
    store->setSelectedProductId(41);
    store->setOrderList({{41, XQWooStoreStatus::done, orders}});
    metadata->setSalesTarget(127, 41);
    // Window width less the shop sidebar at its minimum and the splitter's handle.
    for (const int width : {1000 - 250 - 1, 1200 - 250 - 1}) {
        SCOPED_TRACE(width);
        makeView(store);
        view->resize(width, 560);
        XQWooProductDetailView* detail = view->detailView();
        ASSERT_TRUE(waitFor([&] { return detail->ordersValue()->text() == "174"; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(cutLabels(detail->header()), std::vector<std::string>{});
        EXPECT_EQ(cutLabels(detail), std::vector<std::string>{});
        EXPECT_LE(detail->minimumSizeHint().width(), detail->width());
        const auto* ring = detail->findChild<RingView*>();
        ASSERT_NE(ring, nullptr);
        EXPECT_EQ(ring->text(), "137%");
        EXPECT_LE(QFontMetricsF(ring->textFont()).horizontalAdvance(ring->text()), ring->textRoom());
        EXPECT_GT(view->listView()->width(), 240 - 1);
        // The launch-date section spans the detail.
        ASSERT_NE(detail->launchDateView(), nullptr);
        EXPECT_GE(detail->launchDateView()->width(), detail->width() * 9 / 10);
        view.reset();
    }
}

// The column titles stand over the cards' cells: the first starts where a card's cells start, 8
// points into the list, and the last ends where they end, 8 points before the scroll bar.
TEST_F(ProductsScreenTest, TheColumnTitlesStandOverTheCardsCells) {
    XQWooProductDetailView* detail = showOneOrderDetail(560);
    ASSERT_NE(detail, nullptr) << "the order's counters did not come in";
    QCoreApplication::processEvents();
    const auto titleNamed = [&](const QString& text) -> QLabel* {
        for (QLabel* label : detail->findChildren<QLabel*>())
            if (label->text() == text && label->isVisibleTo(detail))
                return label;
        return nullptr;
    };
    QLabel* first = titleNamed(QStringLiteral("Customer"));
    QLabel* last = titleNamed(QStringLiteral("Method"));
    ASSERT_TRUE(first && last);
    const QWidget* cards = detail->orderListView()->viewport();
    const QRect cardsInDetail(cards->mapTo(detail, QPoint(0, 0)), cards->size());
    EXPECT_EQ(first->mapTo(detail, QPoint(0, 0)).x(), cardsInDetail.left() + 8);
    EXPECT_EQ(last->mapTo(detail, QPoint(last->width(), 0)).x(), cardsInDetail.right() + 1 - 8);
}

// A launch date typed key by key into the date field of a real detail is stored as typed, however
// the field was entered: by Tab, by Shift+Tab from the next control (the whole text selected), by
// a click at its left edge, between the day's two digits or right of the text, or by a click and
// Ctrl+A. The first digit starts a new date, separators are taken as typed, and Return reads the
// whole text: a real calendar day is stored exactly (29/02 of a leap year too), keeping the stored
// time of day; anything else stores nothing and the stored date shows again. Every key stays in
// the field: no other field of the screen changes and the product stays selected.
TEST_F(ProductsScreenTest, ALaunchDateTypedWithItsSeparatorsIsStoredWhole) {
    enum class Entry { tab, backtab, leftEdge, inTheDay, rightOfTheText, clickAndSelectAll };
    const std::pair<Entry, const char*> entries[] = {
        {Entry::tab, "Tab"},
        {Entry::backtab, "Shift+Tab from the next control"},
        {Entry::leftEdge, "click at the left edge"},
        {Entry::inTheDay, "click between the day's digits"},
        {Entry::rightOfTheText, "click right of the text"},
        {Entry::clickAndSelectAll, "click, then Ctrl+A"},
    };
    struct Case {
        const char* typed;
        std::optional<QDate> stored;
    };
    const Case cases[] = {
        {"24/06/2025", QDate(2025, 6, 24)}, {"24.06.2025", QDate(2025, 6, 24)},
        {"4/6/2025", QDate(2025, 6, 4)},    {"1/6/2025", QDate(2025, 6, 1)},
        {"24062025", QDate(2025, 6, 24)},   {"29/02/2024", QDate(2024, 2, 29)},
        {"31/02/2025", std::nullopt},       {"29/02/2025", std::nullopt},
        {"24/13/2025", std::nullopt},       {"00/06/2025", std::nullopt},
        {"24/06/2", std::nullopt},          {"24/06/25", QDate(2025, 6, 24)},
    };
    const QDate before(2026, 12, 15);
    const QTime timeOfDay(9, 30);
    const auto nextStop = [](QWidget* from) {
        QWidget* next = from->nextInFocusChain();
        while (next != from && (!(next->focusPolicy() & Qt::TabFocus) || !next->isVisibleTo(next->window()) ||
                                next->focusProxy()))
            next = next->nextInFocusChain();
        return next;
    };
    int64_t productId = 300;
    for (const auto& [entry, entryName] : entries) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << entryName << ", " << c.typed);
            ++productId;
            std::shared_ptr<XQWooStore> store;
            XQDateField* field = showDatedProduct(store, productId, QDateTime(before, timeOfDay));
            ASSERT_NE(field, nullptr);
            XQWooProductDetailView* detail = view->detailView();
            QLineEdit* text = field->lineEdit();
            const auto inField = [&](QWidget* w) { return w && (w == field || field->isAncestorOf(w)); };
            // What every other text field of the screen holds.
            const auto otherTexts = [&] {
                std::vector<QString> texts;
                for (QLineEdit* other : view->findChildren<QLineEdit*>())
                    if (!inField(other) && other->window() == view->window())
                        texts.push_back(other->text());
                return texts;
            };
            const std::vector<QString> textsBefore = otherTexts();
            const QPoint middle(text->width() / 2, text->height() / 2);

            switch (entry) {
            case Entry::tab:
                detail->editButton()->setFocus(Qt::OtherFocusReason);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                break;
            case Entry::backtab:
                nextStop(field)->setFocus(Qt::OtherFocusReason);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
                EXPECT_EQ(text->selectedText(), text->text());
                break;
            case Entry::leftEdge:
                QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(1, middle.y()));
                EXPECT_EQ(text->cursorPosition(), 0);
                break;
            case Entry::inTheDay: {
                int x = 0;
                while (x < text->width() && text->cursorPositionAt(QPoint(x, middle.y())) < 1)
                    ++x;
                QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(x + 1, middle.y()));
                EXPECT_EQ(text->cursorPosition(), 1);
                break;
            }
            case Entry::rightOfTheText:
                QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(text->width() - 2, middle.y()));
                EXPECT_EQ(text->cursorPosition(), text->text().size());
                break;
            case Entry::clickAndSelectAll:
                QTest::mouseClick(text, Qt::LeftButton, {}, middle);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
                EXPECT_EQ(text->selectedText(), text->text());
                break;
            }
            ASSERT_EQ(QApplication::focusWidget(), field);

            for (const char key : std::string(c.typed)) {
                QTest::keyClick(QApplication::focusWidget(), key);
                EXPECT_TRUE(inField(QApplication::focusWidget())) << "after " << key;
            }
            // Nothing is stored while typing.
            EXPECT_EQ(text->text(), c.typed);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QCoreApplication::processEvents();

            EXPECT_EQ(otherTexts(), textsBefore);
            EXPECT_EQ(store->selectedProductId(), productId);
            EXPECT_EQ(QApplication::focusWidget(), field);
            const auto stored = storedLaunch(productId);
            ASSERT_TRUE(stored.has_value());
            EXPECT_EQ(stored->date(), c.stored.value_or(before));
            EXPECT_EQ(stored->time(), timeOfDay);
            EXPECT_EQ(field->date(), c.stored.value_or(before));
            EXPECT_EQ(text->text(), XQDateField::format(c.stored.value_or(before)));
            // Under the row, why a text that is no date stored nothing.
            EXPECT_EQ(detail->launchDateRefusalLabel()->isVisible(), !c.stored);
            view.reset();
        }
    }
}

// The screen destroyed while shown with a launch date typed and its edit not ended (the quit deletes
// the window shown): the detail takes the date while it is whole, and the field's own end as Qt
// hides and deletes it reaches nothing that is gone (under the sanitizers, a write into it is
// reported). A text that is no date stores nothing then either.
TEST_F(ProductsScreenTest, AScreenDestroyedShownStoresTheLaunchDateTypedInIt) {
    const QDate before(2026, 12, 15);
    const QTime timeOfDay(9, 30);
    const struct {
        const char* typed;
        std::optional<QDate> stored;
    } cases[] = {{"24/06/2025", QDate(2025, 6, 24)}, {"31/02/2025", std::nullopt}};
    int64_t productId = 700;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ++productId;
        std::shared_ptr<XQWooStore> store;
        XQDateField* field = showDatedProduct(store, productId, QDateTime(before, timeOfDay));
        ASSERT_NE(field, nullptr);
        field->setFocus(Qt::OtherFocusReason);
        QTest::keyClicks(field, c.typed);
        ASSERT_TRUE(field->isEditing());

        view.reset();

        const auto stored = storedLaunch(productId);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->date(), c.stored.value_or(before));
        EXPECT_EQ(stored->time(), timeOfDay);
    }
}

// An order download that fails stops the loader and says why under the orders (the shop's own
// reason) instead of loading for ever; Refresh asks again, and once a download goes through the
// orders show and the reason goes.
TEST_F(ProductsScreenTest, AFailedOrderDownloadSaysWhyAndRefreshTriesAgain) {
    using xq::testshop::Fault;
    using xq::testshop::Route;
    struct Case {
        const char* name;
        Fault fault;
        const char* reason;
    };
    const Case cases[] = {
        {"shop error", Fault::error(500, "db_down", "The database is down."),
         "HTTP 500: The database is down."},
        {"closed connection", Fault::closeConnection(), "Could not connect to the server."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xq::testshop::TestShop failing;
        failing.setCredentials("ck_test", "cs_test");
        failing.addProduct(productJson(51, "Failing"));
        failing.addOrder(orderJson(701, 51, "completed", "10.00"));
        ASSERT_TRUE(failing.start());
        auto store = XQWooStore::create(failing.baseUrl(), "ck_test", "cs_test");
        ASSERT_TRUE(waitFor([&] { return store->status() == XQWooStoreStatus::done; }));
        store->setSelectedProductId(51);
        failing.addFault(Route::prefix("GET", "/wp-json/wc/v3/orders"), c.fault, true);
        makeView(store);
        XQWooProductDetailView* detail = view->detailView();
        ASSERT_NE(detail, nullptr);

        ASSERT_TRUE(waitFor([&] { return detail->ordersFailureLabel()->isVisible(); }));
        ASSERT_TRUE(waitFor([&] { return !detail->isLoading(); }));
        EXPECT_NE(detail->ordersFailureLabel()->text().indexOf(QString::fromUtf8(c.reason)), -1)
            << detail->ordersFailureLabel()->text().toStdString();
        EXPECT_FALSE(detail->centredLoader()->isVisible());
        EXPECT_FALSE(detail->refreshSpinner()->isVisible());
        EXPECT_FALSE(detail->noOrdersView()->isVisible());

        // The shop answers again: Refresh asks, loads, and the orders replace the reason.
        failing.clearFaults();
        xq::Queue::waitForIdle(20000);
        QCoreApplication::processEvents();
        QTest::mouseClick(detail->refreshButton(), Qt::LeftButton);
        EXPECT_TRUE(detail->isLoading());
        EXPECT_TRUE(detail->refreshSpinner()->isVisible());
        ASSERT_TRUE(waitFor([&] { return detail->orderModel()->rowCount() == 1 && !detail->isLoading(); }));
        EXPECT_FALSE(detail->ordersFailureLabel()->isVisible());
        EXPECT_EQ(detail->ordersValue()->text(), "1");
        view.reset();
        xq::Queue::waitForIdle(20000);
        QCoreApplication::processEvents();
    }
}

// A product changed in place (renamed by the product editor's save) is filtered again: it leaves
// a search it no longer matches and joins one it now matches.
TEST_F(ProductsScreenTest, TheSearchIsAppliedAgainToAProductRenamedInPlace) {
    shop.addProduct(productJson(61, "Blue Mug"));
    shop.addProduct(productJson(62, "Red Pot"));
    shop.addProduct(productJson(63, "Blue Cup"));
    auto store = shopStore();
    makeView(store);
    view->searchField()->setText(QStringLiteral("blue"));
    const auto shown = [&] {
        std::vector<QString> names;
        for (int row = 0; row < view->model()->rowCount(); ++row)
            names.push_back(view->model()->data(view->model()->index(row)).toString());
        std::sort(names.begin(), names.end());
        return names;
    };
    ASSERT_EQ(shown(), (std::vector<QString>{"Blue Cup", "Blue Mug"}));
    struct Step {
        int64_t id;
        const char* name;
        std::vector<QString> shown;
    };
    const Step steps[] = {
        {61, "Green Mug", {"Blue Cup"}},
        {62, "Blue Pot", {"Blue Cup", "Blue Pot"}},
        {63, "Blue Bowl", {"Blue Bowl", "Blue Pot"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        XQWooProductDraft draft;
        draft.name = step.name;
        draft.price = "10.00";
        auto saved = std::async(std::launch::async, [&] {
            return store->updateProduct(step.id, draft, std::nullopt, std::nullopt);
        });
        ASSERT_TRUE(saved.get());
        ASSERT_TRUE(waitFor([&] { return store->name(step.id) == std::optional<std::string>(step.name); }));
        waitFor([&] { return shown() == step.shown; });
        EXPECT_EQ(shown(), step.shown);
    }
}

// Down in the search goes on into the list: to the current product, or to the first one shown
// when none is current; with nothing shown it stays in the search.
TEST_F(ProductsScreenTest, DownInTheSearchMovesIntoTheList) {
    const struct {
        const char* name;
        std::optional<int64_t> selected;
        const char* search;
        bool intoList;
        std::optional<int64_t> current; // the list's current product afterwards
    } cases[] = {
        {"nothing current", std::nullopt, "", true, 1},
        {"a product current", 2, "", true, 2},
        {"filtered", std::nullopt, "pot", true, 2},
        {"nothing shown", std::nullopt, "zzz", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = samples::offlineStore({samples::product(1, "Blue Mug"), samples::product(2, "Red Pot")});
        if (c.selected)
            store->setSelectedProductId(*c.selected);
        makeView(store);
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        QLineEdit* search = view->searchField();
        search->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(search, c.search);
        QCoreApplication::processEvents();
        QTest::keyClick(search, Qt::Key_Down);
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget() == view->listView(), c.intoList);
        EXPECT_EQ(QApplication::focusWidget() == search, !c.intoList);
        const QModelIndex current = view->listView()->currentIndex();
        const std::optional<int64_t> currentId =
            current.isValid() ? std::optional<int64_t>(view->model()->product(current.row())->id)
                              : std::nullopt;
        EXPECT_EQ(currentId, c.current);
        view.reset();
    }
}

// The "Show Analytics" toggle goes from a faint accent circle under an accent symbol to an accent
// circle under a white symbol, and back, on the charts panel's own spring, step for step with the
// panel; whether the charts show changes at once. The transitions are driven by hand.
TEST_F(ProductsScreenTest, TheAnalyticsTogglesColoursFollowThePanelsSpring) {
    XQWooProductDetailView* detail = showOneOrderDetail(700);
    ASSERT_NE(detail, nullptr) << "the order's counters did not come in";
    ChartsPanelSlot* slot = detail->chartsSlot();
    XQWooProductHeader* header = detail->header();
    QToolButton* toggle = detail->chartsToggle();
    const QColor accent = XQUIStyle::color(XQUIColor::accent);
    const QColor onAccent = XQUIStyle::color(XQUIColor::onAccent);
    // The fill's opacity, as the button's style sheet gives it.
    const auto fillOpacity = [&] {
        const QString sheet = toggle->styleSheet();
        const int from = int(sheet.indexOf(QStringLiteral("rgba(")));
        const QStringList parts = sheet.mid(from + 5, sheet.indexOf(u')', from) - from - 5).split(u',');
        return parts.size() == 4 ? parts[3].toDouble() : -1.0;
    };
    // The colour of the symbol's most opaque pixel.
    const auto symbol = [&] {
        const QImage image = toggle->icon().pixmap(toggle->iconSize()).toImage();
        QColor best(0, 0, 0, 0);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).alpha() > best.alpha())
                    best = image.pixelColor(x, y);
        return best;
    };
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
               std::abs(a.blue() - b.blue()) <= 2;
    };
    ASSERT_EQ(header->chartsToggleFill(), 0.0);
    EXPECT_NEAR(fillOpacity(), 0.1, 1e-3);
    EXPECT_TRUE(near(symbol(), accent));

    XQUIStyle::setAnimationsEnabled(true);
    const XQUIStyle::Motion motion = ChartsPanelSlot::motion();
    const XQUIStyle::Motion spring = XQUIStyle::spring(0.5, 1.0);
    EXPECT_EQ(motion.durationMs, spring.durationMs);
    EXPECT_EQ(motion.curve, spring.curve);
    struct Case {
        const char* what;
        bool shown;
        qreal from;
        qreal to;
    };
    for (const Case& c : {Case{"shown", true, 0.0, 1.0}, Case{"hidden", false, 1.0, 0.0}}) {
        SCOPED_TRACE(c.what);
        toggle->click();
        EXPECT_EQ(detail->showCharts(), c.shown) << "the state changes at once";
        QVariantAnimation* colours = header->chartsToggleTransition();
        QVariantAnimation* panel = slot->transition();
        colours->pause();
        panel->pause();
        EXPECT_EQ(colours->duration(), motion.durationMs);
        EXPECT_EQ(colours->easingCurve(), motion.curve);
        const auto at = [&](int ms) {
            colours->setCurrentTime(ms);
            panel->setCurrentTime(ms);
            QCoreApplication::processEvents();
        };

        at(0);
        EXPECT_EQ(header->chartsToggleFill(), c.from);
        EXPECT_TRUE(near(symbol(), c.from > 0 ? onAccent : accent));

        at(motion.durationMs / 4);
        const qreal quarter = header->chartsToggleFill();
        EXPECT_GT(quarter, 0.0);
        EXPECT_LT(quarter, 1.0);
        EXPECT_NEAR(quarter, slot->progress(), 1e-9) << "step for step with the panel";
        EXPECT_NEAR(fillOpacity(), 0.1 + 0.9 * quarter, 1e-3);
        EXPECT_FALSE(near(symbol(), accent));
        EXPECT_FALSE(near(symbol(), onAccent));
        // A render in between (the orders coming in) leaves the colours on their way.
        detail->refresh();
        EXPECT_EQ(header->chartsToggleFill(), quarter);

        at(motion.durationMs);
        EXPECT_EQ(header->chartsToggleFill(), c.to);
        EXPECT_NEAR(fillOpacity(), c.to > 0 ? 1.0 : 0.1, 1e-3);
        EXPECT_TRUE(near(symbol(), c.to > 0 ? onAccent : accent));
    }
    XQUIStyle::setAnimationsEnabled(true);
}

// The charts panel moves in from the top edge while it fades in, on the analytics toggle's
// spring, and goes out the same way; with animations off it comes and goes at once. The
// transition is driven by hand.
TEST_F(ProductsScreenTest, TheChartsPanelMovesInFromTheTopAndFadesWithTheSpring) {
    XQWooProductDetailView* detail = showOneOrderDetail(700);
    ASSERT_NE(detail, nullptr) << "the order's counters did not come in";
    ChartsPanelSlot* slot = detail->chartsSlot();
    QWidget* orders = detail->ordersView();

    XQUIStyle::setAnimationsEnabled(true);
    const XQUIStyle::Motion spring = XQUIStyle::spring(0.5, 1.0);
    {
        SCOPED_TRACE("in");
        detail->chartsToggle()->click();
        QVariantAnimation* transition = slot->transition();
        ASSERT_NE(transition, nullptr);
        transition->pause();
        EXPECT_EQ(transition->duration(), spring.durationMs);
        EXPECT_EQ(transition->easingCurve(), spring.curve);
        QPointer<QWidget> panel = slot->shownPanel();
        ASSERT_NE(panel, nullptr);
        const int full = panel->sizeHint().height();
        ASSERT_GE(full, 180);

        transition->setCurrentTime(0);
        QCoreApplication::processEvents();
        EXPECT_DOUBLE_EQ(slot->progress(), 0.0);
        EXPECT_DOUBLE_EQ(slot->panelOpacity(), 0.0);
        EXPECT_EQ(panel->geometry().bottom(), -1); // wholly above the slot's top edge
        const int ordersTopAtStart = orders->y();

        transition->setCurrentTime(transition->duration() / 4);
        QCoreApplication::processEvents();
        const qreal quarter = slot->progress();
        EXPECT_GT(quarter, 0.0);
        EXPECT_LT(quarter, 1.0);
        EXPECT_DOUBLE_EQ(slot->panelOpacity(), quarter);
        // Its bottom edge has come down into sight; its top is still above the slot.
        EXPECT_LT(panel->y(), 0);
        EXPECT_GT(panel->geometry().bottom(), 0);
        EXPECT_NEAR(panel->geometry().bottom() + 1, full * quarter, 1.0);
        detail->layout()->activate();
        EXPECT_GT(orders->y(), ordersTopAtStart);

        transition->setCurrentTime(transition->duration());
        QCoreApplication::processEvents();
        EXPECT_DOUBLE_EQ(slot->progress(), 1.0);
        EXPECT_DOUBLE_EQ(slot->panelOpacity(), 1.0);
        EXPECT_EQ(panel->graphicsEffect(), nullptr); // drawn directly once in
        EXPECT_EQ(panel->y(), 0);
        EXPECT_EQ(panel->height(), full);
    }
    {
        SCOPED_TRACE("out");
        QPointer<QWidget> panel = slot->shownPanel();
        detail->chartsToggle()->click();
        EXPECT_EQ(slot->shownPanel(), nullptr);
        QVariantAnimation* transition = slot->transition();
        transition->pause();
        transition->setCurrentTime(transition->duration() / 4);
        QCoreApplication::processEvents();
        ASSERT_NE(panel, nullptr); // still on its way out
        EXPECT_GT(slot->progress(), 0.0);
        EXPECT_LT(slot->progress(), 1.0);
        EXPECT_LT(panel->y(), 0);
        EXPECT_DOUBLE_EQ(slot->panelOpacity(), slot->progress());
        transition->setCurrentTime(transition->duration());
        QCoreApplication::processEvents();
        EXPECT_EQ(panel, nullptr);
        EXPECT_FALSE(slot->isVisible());
    }
    {
        SCOPED_TRACE("animations off");
        XQUIStyle::setAnimationsEnabled(false);
        detail->chartsToggle()->click();
        EXPECT_FALSE(slot->isAnimating());
        ASSERT_NE(slot->shownPanel(), nullptr);
        EXPECT_DOUBLE_EQ(slot->progress(), 1.0);
        EXPECT_EQ(slot->shownPanel()->y(), 0);
        QPointer<QWidget> panel = slot->shownPanel();
        detail->chartsToggle()->click();
        EXPECT_FALSE(slot->isAnimating());
        EXPECT_EQ(panel, nullptr);
        EXPECT_FALSE(slot->isVisible());
    }
    XQUIStyle::setAnimationsEnabled(true);
}

// The customer's title gives way to the refresh's loader only while the loader shows: once the
// download has ended (with the same orders or new ones) it is whole again, also where the loader
// left it no room (larger text in the window of an 800 × 600 screen).
TEST_F(ProductsScreenTest, TheCustomersTitleIsWholeAgainOnceARefreshEnds) {
    struct FontKept {
        QFont font = QApplication::font();
        ~FontKept() { QApplication::setFont(font); }
    } kept;
    QFont larger = kept.font;
    larger.setPointSizeF(kept.font.pointSizeF() * 1.5);
    QApplication::setFont(larger);
    auto store = samples::offlineStore({samples::product(41, "Poster")});
    store->setSelectedProductId(41);
    std::vector<XQWooOrder> orders;
    for (int64_t id = 1; id <= 3; ++id)
        orders.push_back(samples::order(id, 41, "26.32", "completed", "ada", "lovelace"));
    store->setOrderList({{41, XQWooStoreStatus::done, orders}});
    makeView(store);
    view->resize(786 - 280 - 1, 565 - 50);
    XQWooProductDetailView* detail = view->detailView();
    ASSERT_TRUE(waitFor([&] { return detail->orderListView()->isVisible(); }));
    QLabel* customer = nullptr;
    for (QLabel* label : detail->findChildren<QLabel*>())
        if (label->text() == XQWooPurchaseView::columnTitle(XQWooPurchaseView::customer))
            customer = label;
    ASSERT_NE(customer, nullptr);
    const auto whole = [&] {
        return customer->isVisible() &&
               customer->width() >= customer->fontMetrics().horizontalAdvance(customer->text());
    };
    ASSERT_TRUE(waitFor(whole));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        detail->refreshOrders();
        ASSERT_TRUE(waitFor([&] { return detail->refreshLoader()->isVisible(); }));
        // The same orders, then one more.
        if (round == 1)
            orders.push_back(samples::order(9, 41, "26.32", "completed", "ada", "lovelace"));
        store->setOrderList({{41, XQWooStoreStatus::done, orders}});
        emit store->ordersDownloadEnded(41);
        ASSERT_TRUE(waitFor([&] { return !detail->refreshLoader()->isVisible(); }));
        EXPECT_TRUE(whole()) << "the title is " << customer->width() << " px wide";
    }
}

// The divider between the counters and the sales target stands only where the two share a line:
// on a narrower header it is hidden, never left at the header's top left.
TEST(ProductHeader, TheDividerStandsOnlyBetweenTheCountersAndTheTarget) {
    XQWooProductHeader header;
    auto* divider = header.findChild<XQUIDivider*>();
    ASSERT_NE(divider, nullptr);
    QWidget* stock = header.stockPill();
    QWidget* target = header.targetField();
    header.show();
    bool hiddenSeen = false;
    for (int width = header.sizeHint().width() + 40; width >= header.minimumSizeHint().width(); width -= 20) {
        SCOPED_TRACE(width);
        header.resize(width, header.heightForWidth(width));
        QCoreApplication::processEvents();
        const QRect stockBox(stock->mapTo(&header, QPoint(0, 0)), stock->size());
        const QRect targetBox(target->mapTo(&header, QPoint(0, 0)), target->size());
        const bool sameLine = stockBox.top() < targetBox.bottom() && targetBox.top() < stockBox.bottom();
        EXPECT_EQ(divider->isVisible(), sameLine);
        if (divider->isVisible()) {
            EXPECT_GT(divider->x(), stockBox.right());
            EXPECT_LT(divider->geometry().right(), targetBox.left());
        }
        hiddenSeen |= !divider->isVisible();
    }
    EXPECT_TRUE(hiddenSeen) << "no width put the target under the counters";
}
