#include "BQProductMetadataView.h"
#include "DetailToolbar.h"
#include "FocusWalk.h"
#include "MainDetailView.h"
#include "ProductAnalyticsPanel.h"
#include "ShellTestSupport.h"
#include "SidebarView.h"
#include "TestShop.h"
#include "WidgetShots.h"
#include "XQConfig.h"
#include "XQDateField.h"
#include "XQProductsSamples.h"
#include "XQProductsWidgets.h"
#include "XQSortableList.h"
#include "XQUICapsuleButton.h"
#include "XQUISegmentedBar.h"
#include "XQUIStyle.h"
#include "XQUITextField.h"
#include "XQWOrderSearchView.h"
#include "XQWooCouponDetailView.h"
#include "XQWooCouponList.h"
#include "XQWooCouponsView.h"
#include "XQWooProductComplementaryDataStore.h"
#include "XQWooProductDetailView.h"
#include "XQWooProductsView.h"
#include "XQWooStoreManagerView.h"
#include "XQWooStoreTitleForListView.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <memory>

using namespace shelltest;
using xq::testing::expectRoundTheWindow;
using xq::testshop::Json;

namespace {

constexpr int64_t kProduct = 11;
constexpr int64_t kCoupon = 7;

ProductAnalyticsPanel* chartsPanel(XQWooProductDetailView* detail) {
    for (QWidget* w : detail->chartsSlot()->findChildren<QWidget*>())
        if (auto* panel = dynamic_cast<ProductAnalyticsPanel*>(w))
            return panel;
    return nullptr;
}

// The window as the application builds it: every tab's screen, real stores of the local shop.
class WholeWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
            qputenv(name, m_home.path().toUtf8());
        qunsetenv("XQ_LEDRA_URL");
        XQUIStyle::applyDarkAppearance(*qApp);

        shop.setCredentials("ck_test", "cs_test");
        ASSERT_TRUE(shop.start());
        shop.addProduct(Json{{"id", kProduct},
                             {"name", "Espresso Machine"},
                             {"price", "120.00"},
                             {"stock_quantity", 5},
                             {"images", Json::array()}});
        shop.addProduct(Json{{"id", 12}, {"name", "Grinder"}, {"price", "40.00"}, {"images", Json::array()}});
        for (int64_t id : {500, 501, 502})
            shop.addOrder(Json{
                {"id", id},
                {"status", "completed"},
                {"total", "120.00"},
                {"date_created", "2026-12-01T10:00:00"},
                {"billing", {{"first_name", "Ada"}, {"last_name", "Lovelace"}, {"email", "ada@example.com"}}},
                {"line_items", Json::array({Json{{"id", id * 10},
                                                 {"name", "Espresso Machine"},
                                                 {"product_id", kProduct},
                                                 {"quantity", 1},
                                                 {"total", "120.00"}}})}});
        shop.addCoupon(Json{{"id", kCoupon},
                            {"code", "welcome10"},
                            {"amount", "10"},
                            {"discount_type", "percent"},
                            {"description", "First order"}});

        makeWindow();
    }

    void TearDown() override { closeWindow(); }

    // A window on a manager and an extra data store of its own, over the same shop and HOME.
    void makeWindow() {
        XQWooProductComplementaryDataStore::Options options;
        options.ledra = std::make_shared<xq::products::samples::NullLedra>();
        options.downloadAtStart = false;
        metadata = std::make_unique<XQWooProductComplementaryDataStore>(options);
        metadata->setSalesTarget(10, kProduct);

        manager = std::make_unique<XQWooStoreManager>(std::make_shared<FakeKeyring>(),
                                                      std::make_shared<XQDefaultShopStoreFactory>());
        manager->setWooList(
            {XQWoo("shop", "Test Shop", shop.baseUrl(), "ck_test", "cs_test", std::nullopt, std::nullopt)});
        drain();

        XQTabScreens tabs;
        tabs.products = [](const XQTabContext& c) -> QWidget* {
            return new XQWooProductsView(c.wooStore, c.metadataStore, c.xqc);
        };
        tabs.coupons = [](const XQTabContext& c) -> QWidget* {
            return new XQWooCouponsView(c.couponStore, c.wooStore);
        };
        tabs.search = [](const XQTabContext& c) -> QWidget* { return new XQWOrderSearchView(c.wooStore); };
        window = std::make_unique<XQWooStoreManagerView>(
            XQAppEnvironment{manager.get(), &config, metadata.get(), std::move(tabs)});
    }

    void closeWindow() {
        window.reset();
        settle();
        manager.reset();
        metadata.reset();
        settle();
    }

    // Shows the window at its size, with the shop chosen and the product on screen.
    void openOnProduct(QSize size) {
        window->resize(size);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        row()->selectStore();
        ASSERT_TRUE(
            waitFor([&] { return products() && !manager->currentWooStore()->productList().empty(); }));
        manager->currentWooStore()->setSelectedProductId(kProduct);
        ASSERT_TRUE(waitFor([&] {
            XQWooProductDetailView* d = detail();
            return d && d->launchDateView() && d->orderListView()->isVisible() && !d->isLoading() &&
                   d->analyticsCards() && d->analyticsCards()->isVisible();
        }));
        drain();
    }

    XQWooStoreTitleForListView* row() const {
        return qobject_cast<XQWooStoreTitleForListView*>(window->sidebar()->list()->rowWidget(0));
    }
    XQWooProductsView* products() const {
        return qobject_cast<XQWooProductsView*>(window->detail()->tabContent());
    }
    XQWooProductDetailView* detail() const { return products() ? products()->detailView() : nullptr; }
    XQWooCouponsView* coupons() const {
        return qobject_cast<XQWooCouponsView*>(window->detail()->tabContent());
    }

    xq::testshop::TestShop shop;
    XQConfig config{XQConfig::defaultFileName, true};
    std::unique_ptr<XQWooProductComplementaryDataStore> metadata;
    std::unique_ptr<XQWooStoreManager> manager;
    std::unique_ptr<XQWooStoreManagerView> window;

private:
    QTemporaryDir m_home;
};

TEST_F(WholeWindow, TabGoesRoundTheWindowOnEveryScreen) {
    openOnProduct({1200, 760});
    SidebarView* sidebar = window->sidebar();
    QWidget* tabPicker = window->detail()->toolbar()->picker()->segmentGroup();
    const auto productsOrder = [&](bool withCharts) {
        XQWooProductDetailView* d = detail();
        std::vector<QWidget*> order{sidebar->list(),
                                    sidebar->addButton(),
                                    tabPicker,
                                    products()->searchField(),
                                    products()->listView(),
                                    products()->productButton(),
                                    products()->emailsButton(),
                                    d->targetField(),
                                    d->chartsToggle(),
                                    d->editButton(),
                                    d->launchDateView()->picker()->focusProxy()
                                        ? d->launchDateView()->picker()->focusProxy()
                                        : d->launchDateView()->picker()};
        if (withCharts) {
            ProductAnalyticsPanel* panel = chartsPanel(d);
            order.push_back(panel ? panel->tabBar()->segmentGroup() : nullptr);
        }
        for (QWidget* w : std::initializer_list<QWidget*>{d->orderListView(), d->csvButton(),
                                                          d->excelButton(), d->refreshButton()})
            order.push_back(w);
        return order;
    };

    {
        SCOPED_TRACE("products");
        expectRoundTheWindow(window.get(), productsOrder(false), drain);
    }
    {
        SCOPED_TRACE("products with the analytics");
        detail()->chartsToggle()->click();
        drain();
        ASSERT_TRUE(detail()->showCharts());
        expectRoundTheWindow(window.get(), productsOrder(true), drain);
    }
    {
        SCOPED_TRACE("coupons");
        window->setSelectedTab(1);
        ASSERT_TRUE(
            waitFor([&] { return coupons() && !manager->currentCouponStore()->couponList().empty(); }));
        coupons()->setSelectedCouponId(kCoupon);
        drain();
        ASSERT_TRUE(coupons()->showsDetail());
        XQWooCouponList* list = coupons()->list();
        XQWooCouponDetailView* coupon = coupons()->detailView();
        expectRoundTheWindow(window.get(),
                             {sidebar->list(), sidebar->addButton(), tabPicker, list->searchField(),
                              list->listView(), list->createButton(), list->refreshButton(),
                              coupon->editButton(), coupon->deleteButton(), coupon->codeLabel()},
                             drain);
    }
    {
        SCOPED_TRACE("search");
        window->setSelectedTab(2);
        drain();
        auto* search = qobject_cast<XQWOrderSearchView*>(window->detail()->tabContent());
        ASSERT_NE(search, nullptr);
        expectRoundTheWindow(window.get(),
                             {sidebar->list(), sidebar->addButton(), tabPicker,
                              search->emailField()->lineEdit(), static_cast<QWidget*>(search->resultList())},
                             drain);
    }
}

} // namespace

namespace {

// Each text of the header shows whole: its label is as wide and as tall as the text needs.
void expectHeaderTextsWhole(XQWooProductDetailView* detail) {
    int labels = 0;
    for (QLabel* label : detail->header()->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        ++labels;
        const QFontMetrics metrics(label->font());
        const QRect room = label->contentsRect();
        EXPECT_LE(metrics.horizontalAdvance(label->text()), room.width())
            << label->text().toStdString() << " is cut to " << room.width() << " px";
        EXPECT_GE(room.height(), metrics.height()) << label->text().toStdString() << " is cut in height";
    }
    // The values and captions of three pills, the target's caption, the gross and the net line.
    EXPECT_GE(labels, 9);
    EXPECT_LE(detail->grossLabel()->geometry().bottom(), detail->netLabel()->geometry().top());
}

} // namespace

TEST_F(WholeWindow, TheHeaderAndTheChartsLayOutOnTheirFirstShow) {
    const struct {
        const char* name;
        QSize size;
        bool charts;
    } cases[] = {
        {"the window's own start size", {1200, 760}, false},
        {"the window's start size with the analytics", {1200, 760}, true},
        {"the smallest window with the analytics", {1000, 600}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        closeWindow();
        makeWindow();
        openOnProduct(c.size);
        XQWooProductDetailView* d = detail();
        ASSERT_TRUE(d->stockPill()->isVisible());
        ASSERT_TRUE(d->targetRing()->isVisible());
        if (c.charts) {
            d->chartsToggle()->click();
            drain();
        }
        expectHeaderTextsWhole(d);
        if (!c.charts)
            continue;
        ProductAnalyticsPanel* panel = chartsPanel(d);
        ASSERT_NE(panel, nullptr);
        QWidget* chart = panel->chartView();
        ASSERT_NE(chart, nullptr);
        // The chart keeps the height its place asks for, whatever room the window has.
        const int wanted = chart->parentWidget()->minimumHeight();
        EXPECT_GE(wanted, 180);
        EXPECT_GE(chart->height(), wanted);
        // The tab bar over it is whole too.
        QWidget* bar = panel->tabBar()->segmentGroup();
        EXPECT_GE(bar->height(), bar->sizeHint().height());
        EXPECT_GE(bar->width(), bar->sizeHint().width());
    }
}
