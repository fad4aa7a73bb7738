#include "BQProductMetadataView.h"
#include "ChartsPanelSlot.h"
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
#include "XQRollingThreeLinesView.h"
#include "XQSortableList.h"
#include "XQStoreSelectionFade.h"
#include "XQUICapsuleButton.h"
#include "XQUISegmentedBar.h"
#include "XQUIStyle.h"
#include "XQUITextField.h"
#include "XQWOrderSearchManager.h"
#include "XQWOrderSearchView.h"
#include "XQWooCouponDetailView.h"
#include "XQWooCouponList.h"
#include "XQWooCouponsView.h"
#include "XQWooProductComplementaryDataStore.h"
#include "XQWooProductDetailView.h"
#include "XQWooProductHeader.h"
#include "XQWooProductLineView.h"
#include "XQWooProductsView.h"
#include "XQWooStoreManagerView.h"
#include "XQWooStoreTitleForListView.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>
#include <algorithm>
#include <functional>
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
                                                 {"quantity", 80},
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

        manager =
            std::make_unique<XQWooStoreManager>(fakeKeyring(), std::make_shared<XQDefaultShopStoreFactory>());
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
        // The panel has moved in from the top once its transition ends.
        ASSERT_TRUE(waitFor([&] { return !detail()->chartsSlot()->isAnimating(); }));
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

QRect inWindow(QWidget* widget) {
    return {widget->mapTo(widget->window(), QPoint(0, 0)), widget->size()};
}
// Whether `inner` lies whole inside `outer`.
bool liesInside(QWidget* inner, QWidget* outer) {
    return inWindow(outer).contains(inWindow(inner));
}
// Whether `inner` lies between the leading and the trailing edge of `outer`.
bool liesAcross(QWidget* inner, QWidget* outer) {
    return inWindow(inner).left() >= inWindow(outer).left() &&
           inWindow(inner).right() <= inWindow(outer).right();
}

// At the smallest window and at the start size, with a sales target whose ring reads three or
// four digits and with the analytics closed or open, nothing of the detail is cut or reachable
// only sideways: its content is as wide as the pane's viewport at most, every text of the header
// fits, the ring's text shows whole, and the Edit button, the order list's scroll bar, the Refresh
// button and the chart's average label lie inside the viewport.
TEST_F(WholeWindow, TheHeaderAndTheChartsLayOutOnTheirFirstShow) {
    const struct {
        const char* name;
        QSize size;
        int64_t target;
        bool charts;
    } cases[] = {
        {"the window's own start size", {1200, 760}, 100, false},
        {"the window's start size with the analytics", {1200, 760}, 100, true},
        {"the start size, a four-digit ring", {1200, 760}, 10, false},
        {"the start size, a four-digit ring and the analytics", {1200, 760}, 10, true},
        {"the smallest window", {1000, 600}, 100, false},
        {"the smallest window with the analytics", {1000, 600}, 100, true},
        {"the smallest window, a four-digit ring", {1000, 600}, 10, false},
        {"the smallest window, a four-digit ring and the analytics", {1000, 600}, 10, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        closeWindow();
        makeWindow();
        // 80 units in each of the three orders: 240 sold, 240% of 100, 2400% of 10.
        metadata->setSalesTarget(c.target, kProduct);
        openOnProduct(c.size);
        XQWooProductDetailView* d = detail();
        ASSERT_TRUE(d->stockPill()->isVisible());
        ASSERT_TRUE(d->targetRing()->isVisible());
        if (c.charts) {
            d->chartsToggle()->click();
            ASSERT_TRUE(waitFor([&] { return chartsPanel(d) && !d->chartsSlot()->isAnimating(); }));
        }
        drain();
        expectHeaderTextsWhole(d);
        // At the start size the header's groups stand on one line, a four-digit ring included.
        if (c.size.width() >= 1200) {
            EXPECT_EQ(d->header()->lineCount(), 1);
        }

        auto* scroll = d->findChild<QScrollArea*>(QStringLiteral("detailScroll"));
        ASSERT_NE(scroll, nullptr);
        QWidget* viewport = scroll->viewport();
        EXPECT_LE(scroll->widget()->width(), viewport->width());
        EXPECT_LE(scroll->widget()->minimumSizeHint().width(), viewport->width());
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);

        const xq::products::RingView* ring = d->targetRing();
        EXPECT_EQ(ring->text(), QString::number(240 * 100 / c.target) + QLatin1Char('%'));
        EXPECT_LE(QFontMetricsF(ring->textFont()).horizontalAdvance(ring->text()), ring->textRoom());
        EXPECT_TRUE(liesInside(const_cast<xq::products::RingView*>(ring), viewport));

        EXPECT_TRUE(d->editButton()->isVisible());
        EXPECT_TRUE(liesInside(d->editButton(), viewport));
        EXPECT_TRUE(liesInside(d->chartsToggle(), viewport));
        // The pane scrolls up and down when the window is short: the list's scroll bar lies across
        // the viewport whatever the scrolling.
        QScrollBar* bar = d->orderListView()->verticalScrollBar();
        ASSERT_TRUE(bar->isVisible());
        EXPECT_TRUE(liesAcross(bar, viewport));
        // The Refresh button at the bottom: brought into view, it lies whole inside the viewport.
        scroll->ensureWidgetVisible(d->refreshButton(), 0, 0);
        drain();
        EXPECT_TRUE(liesInside(d->refreshButton(), viewport));
        EXPECT_TRUE(liesInside(d->csvButton(), viewport));

        if (!c.charts)
            continue;
        ProductAnalyticsPanel* panel = chartsPanel(d);
        ASSERT_NE(panel, nullptr);
        AnalyticsChartView* chart = panel->chartView();
        ASSERT_NE(chart, nullptr);
        // The chart keeps the height its place asks for, whatever room the window has.
        const int wanted = chart->parentWidget()->minimumHeight();
        EXPECT_GE(wanted, 180);
        EXPECT_GE(chart->height(), wanted);
        // The tab bar over it is whole too.
        QWidget* tabs = panel->tabBar()->segmentGroup();
        EXPECT_GE(tabs->height(), tabs->sizeHint().height());
        EXPECT_GE(tabs->width(), tabs->sizeHint().width());
        // The average's label ends inside the chart, and the chart inside the viewport.
        ASSERT_TRUE(chart->hasAverageRule());
        EXPECT_LE(chart->averageLabelRect().right(), chart->width());
        scroll->ensureWidgetVisible(chart, 0, 0);
        drain();
        EXPECT_TRUE(liesInside(chart, viewport));
    }
}

// The Search tab's e-mail box takes a click anywhere on it, not only on its line of text: with
// the keyboard in the shop list, a click a few pixels above the box's lower edge, an address and
// Return search the shop; nothing of it reaches the shop list, where Return opens the settings.
TEST_F(WholeWindow, AClickNearTheEmailBoxsLowerEdgeThenReturnSearches) {
    window->resize(1200, 760);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    row()->selectStore();
    drain();
    window->setSelectedTab(2);
    drain();
    auto* search = qobject_cast<XQWOrderSearchView*>(window->detail()->tabContent());
    ASSERT_NE(search, nullptr);
    window->sidebar()->list()->setFocus(Qt::MouseFocusReason);
    drain();
    ASSERT_TRUE(window->sidebar()->list()->hasFocus());

    QWidget* box = search->emailField()->fieldBox();
    QLineEdit* edit = search->emailField()->lineEdit();
    // The box is painted 2 px inside its widget; the click is 4 px above its lower edge, well
    // below the line of text.
    const QPoint click(box->width() / 2, box->height() - 1 - 2 - 4);
    ASSERT_GT(click.y(), edit->geometry().bottom()) << "the click would land on the text itself";
    QTest::mouseClick(box, Qt::LeftButton, {}, click);
    drain();
    ASSERT_TRUE(edit->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ada@example.com"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitFor(
        [&] { return !search->searchManager()->isSearching() && search->resultList()->count() == 3; }));
    EXPECT_EQ(search->emailQuery(), QStringLiteral("ada@example.com"));
    EXPECT_FALSE(window->showStoreInfo());
    int searches = 0;
    for (const auto& request : shop.requests())
        searches += request.target == "/wp-json/wc/v3/orders?per_page=100&search=ada%40example.com";
    EXPECT_EQ(searches, 1);
}

// A shop that fails, then answers, in the whole window: the row and the products pane give the
// same reason (the pane whole), no spinner turns meanwhile, and the pane's "Try Again" brings the
// row's spinner and the pane's loader back, then the list.
TEST_F(WholeWindow, AFailedShopSaysWhyInItsRowAndThePaneAndTryAgainLoadsIt) {
    const auto route = xq::testshop::Route::prefix("GET", "/wp-json/wc/v3/products");
    shop.addFault(
        route,
        xq::testshop::Fault::error(401, "woocommerce_rest_authentication_error", "Consumer key is invalid."),
        true);
    window->resize(1200, 760);
    window->show();
    row()->selectStore();
    ASSERT_TRUE(waitFor([&] { return products() && products()->showsDownloadFailure(); }));
    ASSERT_TRUE(waitFor([&] { return row() && !row()->failureReason().isEmpty(); }));
    drain();
    const QString reason = QStringLiteral("HTTP 401: Consumer key is invalid.");
    EXPECT_EQ(row()->failureReason(), reason);
    EXPECT_EQ(products()->failureReasonLabel()->text(), reason);
    EXPECT_TRUE(products()->failureView()->isVisible());
    EXPECT_FALSE(products()->loaderView()->isVisible());
    EXPECT_EQ(row()->spinner(), nullptr);
    EXPECT_NE(manager->globalStatus(), QStringLiteral("Downloading Products..."));

    shop.clearFaults();
    auto held = shop.hold(route);
    QTest::mouseClick(products()->tryAgainButton(), Qt::LeftButton);
    EXPECT_TRUE(products()->loaderView()->isVisible());
    EXPECT_FALSE(products()->failureView()->isVisible());
    ASSERT_TRUE(held.waitUntilHeld());
    ASSERT_TRUE(waitFor([&] { return row() && row()->spinner() != nullptr; }));
    EXPECT_TRUE(row()->failureReason().isEmpty());
    EXPECT_TRUE(products()->loaderView()->isVisible());
    held.release();
    ASSERT_TRUE(waitFor([&] { return products() && products()->model()->rowCount() == 2; }));
    ASSERT_TRUE(waitFor([&] { return row() && row()->spinner() == nullptr; }));
    EXPECT_FALSE(products()->loaderView()->isVisible());
    EXPECT_FALSE(products()->failureView()->isVisible());
    EXPECT_TRUE(row()->failureReason().isEmpty());
}

// With animations off (XQUIStyle::animationsEnabled()) every transition of the window shows its
// end at once, nothing left running or part-way: the analytics toggle and its panel, the selected
// row's action buttons and fill, a shop's row coming in and going, and a roll of the three lines.
TEST_F(WholeWindow, WithAnimationsOffEveryTransitionShowsItsEndAtOnce) {
    openOnProduct({1200, 760});
    manager->appendStore(XQWoo("other", "Other Shop", "", "", "", std::nullopt, std::nullopt));
    drain();
    QCursor::setPos(window->mapToGlobal(QPoint(window->width() - 10, window->height() - 10)));
    drain();
    XQUIStyle::setAnimationsEnabled(false);
    SidebarView* sidebar = window->sidebar();
    XQSortableList* list = sidebar->list();
    const auto rowOf = [&](const std::string& id) -> XQWooStoreTitleForListView* {
        for (int i = 0; i < list->count(); ++i)
            if (auto* shown = qobject_cast<XQWooStoreTitleForListView*>(list->rowWidget(i));
                shown && shown->item().id == id)
                return shown;
        return nullptr;
    };
    const auto stopped = [](const QVariantAnimation* animation) {
        return animation->state() != QAbstractAnimation::Running;
    };
    XQRollingThreeLinesView lines(
        QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")},
        XQRollingTimings{1000000, 1000000});
    lines.resize(lines.sizeHint());
    lines.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&lines));

    struct Case {
        const char* what;
        std::function<void()> act;
        std::function<void()> expectEnd;
    };
    const Case cases[] = {
        {"Show Analytics turned on", [&] { detail()->chartsToggle()->click(); },
         [&] {
             EXPECT_TRUE(detail()->showCharts());
             EXPECT_EQ(detail()->header()->chartsToggleFill(), 1.0);
             EXPECT_TRUE(stopped(detail()->header()->chartsToggleTransition()));
             EXPECT_FALSE(detail()->chartsSlot()->isAnimating());
             EXPECT_EQ(detail()->chartsSlot()->progress(), 1.0);
         }},
        {"Show Analytics turned off", [&] { detail()->chartsToggle()->click(); },
         [&] {
             EXPECT_FALSE(detail()->showCharts());
             EXPECT_EQ(detail()->header()->chartsToggleFill(), 0.0);
             EXPECT_TRUE(stopped(detail()->header()->chartsToggleTransition()));
             EXPECT_FALSE(detail()->chartsSlot()->isVisible());
         }},
        {"another shop selected", [&] { rowOf("other")->selectStore(); },
         [&] {
             ASSERT_NE(rowOf("other"), nullptr);
             ASSERT_NE(rowOf("shop"), nullptr);
             EXPECT_FALSE(sidebar->selectionFade()->isFading());
             EXPECT_EQ(rowOf("other")->selectionHighlight(), 1.0);
             EXPECT_EQ(rowOf("other")->actionsOpacity(), 1.0);
             EXPECT_TRUE(rowOf("other")->actions()->isVisible());
             EXPECT_EQ(rowOf("shop")->selectionHighlight(), 0.0);
             EXPECT_EQ(rowOf("shop")->actionsOpacity(), 0.0);
             EXPECT_FALSE(rowOf("shop")->actions()->isVisible());
         }},
        {"a shop added",
         [&] {
             sidebar->addStore();
             window->setShowStoreInfo(false);
         },
         [&] {
             ASSERT_NE(rowOf("New Store"), nullptr);
             EXPECT_FALSE(sidebar->insertingId());
             EXPECT_TRUE(stopped(sidebar->insertion()));
             EXPECT_EQ(list->rowOpacity(2), 1.0);
             EXPECT_EQ(list->visualRect(list->indexOfRow(2)).height(),
                       rowOf("New Store")->sizeHint().height());
             EXPECT_EQ(rowOf("New Store")->actionsOpacity(), 1.0);
         }},
        {"a shop removed", [&] { rowOf("New Store")->removeStore(); },
         [&] {
             EXPECT_EQ(rowOf("New Store"), nullptr);
             EXPECT_EQ(list->count(), 2);
             EXPECT_FALSE(sidebar->isRemoving());
             EXPECT_TRUE(list->leavingRows().empty());
             EXPECT_EQ(list->listModel()->rowCount(), 2);
         }},
        {"a roll of the three lines", [&] { lines.advance(); },
         [&] {
             EXPECT_TRUE(stopped(lines.transition()));
             EXPECT_EQ(lines.leavingLine(), nullptr);
             ASSERT_EQ(lines.lineViews().size(), 3u);
             const int step = lines.lineViews()[1]->y() - lines.lineViews()[0]->y();
             for (size_t i = 0; i < 3; ++i) {
                 EXPECT_EQ(lines.lineViews()[i]->y(), int(i) * step) << i;
                 EXPECT_EQ(XQRollingThreeLinesView::lineOpacity(lines.lineViews()[i]), 1.0) << i;
             }
             EXPECT_EQ(lines.findChildren<RollingLineView*>().size(), 3u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        drain();
        c.expectEnd();
    }
    XQUIStyle::setAnimationsEnabled(true);
}
