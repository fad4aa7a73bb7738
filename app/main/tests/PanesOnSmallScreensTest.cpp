// The window's panes on the screens people have, at their text and at 1.5 times it: no pane over
// another, every splitter's handle between its panes, no button's or tab's title cut, and at
// 1366 × 768 the product's figures and its edit button in view without scrolling sideways; on an
// 800 × 600 screen at 1.5 only the window scrolls sideways, and it stays where the person left it.

#include "DetailToolbar.h"
#include "EmptyStateView.h"
#include "MainDetailView.h"
#include "ShellTestSupport.h"
#include "SidebarView.h"
#include "TestShop.h"
#include "XQConfig.h"
#include "XQExportPanels.h"
#include "XQProductsSamples.h"
#include "XQSortableList.h"
#include "XQUICapsuleButton.h"
#include "XQUIElidedLabel.h"
#include "XQUIScreenFit.h"
#include "XQUISegmentedBar.h"
#include "XQUIStyle.h"
#include "XQUITextField.h"
#include "XQUIWholeTextCheck.h"
#include "XQWOrderHTMLDetailView.h"
#include "XQWOrderSearchManager.h"
#include "XQWOrderSearchView.h"
#include "XQWooCouponDetailView.h"
#include "XQWooCouponEditorView.h"
#include "XQWooCouponsView.h"
#include "XQWooProductComplementaryDataStore.h"
#include "XQWooProductDetailView.h"
#include "XQWooProductEditorView.h"
#include "XQWooProductHeader.h"
#include "XQWooProductsView.h"
#include "XQWooPurchaseView.h"
#include "XQWooStoreManagerView.h"
#include "XQWooStoreTitleForListView.h"
#include "XQWooTestApp.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QToolTip>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace shelltest;
using xq::testshop::Json;

namespace {

constexpr int64_t kProduct = 11;
constexpr int64_t kCoupon = 7;
constexpr int64_t kLongNamed = 13;
constexpr int64_t kUsualOrders = 14;
constexpr int64_t kLargeOrders = 15;
// A window manager's frame: thin borders and a title bar.
constexpr QMargins kFrame(1, 28, 1, 1);

struct Screen {
    const char* name;
    QSize pixels;
};
const Screen kScreens[] = {
    {"1366x768", {1366, 768}}, {"1280x720", {1280, 720}}, {"1024x768", {1024, 768}}, {"800x600", {800, 600}}};

// Larger text, the two ways a desktop gives it: the whole screen scaled (QT_SCALE_FACTOR, a
// logical screen 1.5 times smaller with the text as it was), or the fonts alone (QT_FONT_DPI).
struct Text {
    const char* name;
    double screenScale;
    double fontScale;
};
const Text kTexts[] = {{"text x1", 1.0, 1.0}, {"screen x1.5", 1.5, 1.0}, {"fonts x1.5", 1.0, 1.5}};

// Every screen at every text size, each named as the faults found in it are.
struct Setting {
    const Screen& screen;
    const Text& size;
    QString name;
};
std::vector<Setting> everySetting() {
    std::vector<Setting> settings;
    for (const Screen& screen : kScreens)
        for (const Text& size : kTexts)
            settings.push_back(
                {screen, size,
                 QStringLiteral("%1 %2").arg(QLatin1String(screen.name), QLatin1String(size.name))});
    return settings;
}

QString text(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QString nameOf(const QWidget* w) {
    QString n = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        n += QStringLiteral(" '%1'").arg(w->objectName());
    return n;
}

// Where `w` is in `root`'s coordinates.
QRect inRoot(const QWidget* w, const QWidget* root) {
    return {w->mapTo(root, QPoint(0, 0)), w->size()};
}

// What is wrong with the panes under `root`: for every splitter shown, a pane past the splitter,
// a pane over another, a pane squeezed under the width or height its contents need, a handle that
// is not between the panes it parts.
QStringList paneFaults(const QWidget* root) {
    QStringList found;
    for (const QSplitter* splitter : root->findChildren<QSplitter*>()) {
        if (!splitter->isVisibleTo(root))
            continue;
        std::vector<const QWidget*> panes;
        for (int i = 0; i < splitter->count(); ++i)
            if (splitter->widget(i)->isVisibleTo(root))
                panes.push_back(splitter->widget(i));
        for (size_t i = 0; i < panes.size(); ++i) {
            const QWidget* pane = panes[i];
            if (!splitter->rect().contains(pane->geometry()))
                found << QStringLiteral("%1 at %2 reaches past its splitter's %3")
                             .arg(nameOf(pane), text(pane->geometry()), text(splitter->rect()));
            const QSize needed = pane->minimumSizeHint().expandedTo(pane->minimumSize());
            if (pane->width() < needed.width() || pane->height() < needed.height())
                found << QStringLiteral("%1 is squeezed to %2 where its contents need %3x%4")
                             .arg(nameOf(pane), text(pane->geometry()))
                             .arg(needed.width())
                             .arg(needed.height());
            if (i + 1 < panes.size()) {
                const QWidget* next = panes[i + 1];
                if (pane->geometry().intersects(next->geometry()))
                    found << QStringLiteral("%1 at %2 lies over %3 at %4")
                                 .arg(nameOf(pane), text(pane->geometry()), nameOf(next),
                                      text(next->geometry()));
                const QSplitterHandle* handle =
                    splitter->handle(splitter->indexOf(const_cast<QWidget*>(next)));
                if (handle && handle->isVisibleTo(root) &&
                    (handle->geometry().left() <= pane->geometry().right() ||
                     handle->geometry().right() >= next->geometry().left()))
                    found << QStringLiteral("the handle at %1 is not between %2 at %3 and %4 at %5")
                                 .arg(text(handle->geometry()), nameOf(pane), text(pane->geometry()),
                                      nameOf(next), text(next->geometry()));
            }
        }
    }
    return found;
}

// Every scroll area under `root` that scrolls sideways inside another that does too: two scroll bars
// one way, the inner one moving texts the outer one already moves.
QStringList sidewaysInSideways(const QWidget* root, const QAbstractScrollArea* except = nullptr) {
    const auto scrollsSideways = [root](const QAbstractScrollArea* area) {
        return area->isVisibleTo(root) && area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff &&
               area->horizontalScrollBar()->maximum() > 0;
    };
    QStringList found;
    for (const QAbstractScrollArea* area : root->findChildren<QAbstractScrollArea*>()) {
        if (area == except || !scrollsSideways(area))
            continue;
        for (const QWidget* up = area->parentWidget(); up && up != root; up = up->parentWidget())
            if (const auto* outer = qobject_cast<const QAbstractScrollArea*>(up);
                outer && scrollsSideways(outer))
                found << QStringLiteral("%1 (%2 px to scroll) scrolls sideways inside %3, which does too")
                             .arg(nameOf(area))
                             .arg(area->horizontalScrollBar()->maximum())
                             .arg(nameOf(outer));
    }
    return found;
}

// A click of the left button at `at` in `w`'s coordinates, on the innermost widget there.
void clickAt(QWidget* w, QPoint at) {
    QWidget* target = w->childAt(at);
    if (!target)
        target = w;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(w, at));
}

// The desktop of a machine that saves an export where it is asked and has no program to show it.
class NoFileManager final : public XQExportPanels {
public:
    std::optional<std::string> destination;
    std::optional<std::string> saveFile(const QString&, const QString&, const QString&) override {
        return destination;
    }
    void showError(const QString&, const QString&) override {}
    std::optional<QString> openFile(const std::string&) override { return QStringLiteral("no program"); }
    std::optional<QString> revealInFolder(const std::string&) override {
        return QStringLiteral("no program");
    }
};

// The window as the application builds it, against the local shop.
class PanesOnSmallScreens : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
            qputenv(name, m_home.path().toUtf8());
        qunsetenv("XQ_LEDRA_URL");
        XQUIStyle::applyDarkAppearance(*qApp);
        XQUIStyle::setAnimationsEnabled(false);
        m_font = QApplication::font();

        shop.setCredentials("ck_test", "cs_test");
        ASSERT_TRUE(shop.start());
        shop.addProduct(Json{{"id", kProduct},
                             {"name", "Espresso Machine"},
                             {"price", "1200.00"},
                             {"stock_quantity", 5},
                             {"images", Json::array()}});
        shop.addProduct(Json{{"id", 12}, {"name", "Grinder"}, {"price", "40.00"}, {"images", Json::array()}});
        shop.addProduct(Json{{"id", kLongNamed},
                             {"name", "Supercalifragilisticexpialidocious Espresso Machine with Steam Wand"},
                             {"price", "40.00"},
                             {"images", Json::array()}});
        for (int64_t id : {500, 501, 502})
            shop.addOrder(Json{
                {"id", id},
                {"status", "completed"},
                {"total", "1200.00"},
                {"date_created", "2026-12-01T10:00:00"},
                {"payment_method_title", "Credit Card (Stripe)"},
                {"billing", {{"first_name", "Ada"}, {"last_name", "Lovelace"}, {"email", "ada@example.com"}}},
                {"line_items", Json::array({Json{{"id", id * 10},
                                                 {"name", "Espresso Machine"},
                                                 {"product_id", kProduct},
                                                 {"quantity", 1},
                                                 {"total", "1200.00"}}})}});
        // A product whose orders are of the usual names and amounts.
        shop.addProduct(
            Json{{"id", kUsualOrders}, {"name", "Milk Jug"}, {"price", "24.90"}, {"images", Json::array()}});
        // And one whose orders need more room: a large amount, a long first name and method.
        shop.addProduct(Json{
            {"id", kLargeOrders}, {"name", "Roaster"}, {"price", "41152.26"}, {"images", Json::array()}});
        struct Buyer {
            int64_t product;
            const char* name;
            const char* method;
            const char* total;
        };
        const Buyer buyers[] = {{kUsualOrders, "Giulia", "Direct bank transfer", "49.80"},
                                {kUsualOrders, "Pierre", "PayPal", "49.80"},
                                {kLargeOrders, "Maximiliane", "Ratenzahlungskauf", "123456.78"}};
        for (int64_t i = 0; i < 3; ++i)
            shop.addOrder(Json{
                {"id", 600 + i},
                {"status", "completed"},
                {"total", buyers[i].total},
                {"date_created", "2026-12-02T10:00:00"},
                {"payment_method_title", buyers[i].method},
                {"billing",
                 {{"first_name", buyers[i].name}, {"last_name", "Rossi"}, {"email", "buyer@example.com"}}},
                {"line_items", Json::array({Json{{"id", (600 + i) * 10},
                                                 {"name", "Item"},
                                                 {"product_id", buyers[i].product},
                                                 {"quantity", 3},
                                                 {"total", buyers[i].total}}})}});
        shop.addCoupon(Json{{"id", kCoupon},
                            {"code", "welcome10"},
                            {"amount", "10"},
                            {"discount_type", "percent"},
                            {"description", "First order"}});
    }

    void TearDown() override {
        closeWindow();
        QApplication::setFont(m_font);
        XQUIStyle::setAnimationsEnabled(true);
    }

    // A new window in the font of the text size, fitted as the application fits it to the free
    // area of the screen (its panel of 32 pixels at the top, in logical pixels).
    void openWindow(const Screen& screen, const Text& size) {
        QFont font = m_font;
        font.setPointSizeF(m_font.pointSizeF() * size.fontScale);
        QApplication::setFont(font);

        XQWooProductComplementaryDataStore::Options options;
        options.ledra = std::make_shared<xq::products::samples::NullLedra>();
        options.downloadAtStart = false;
        metadata = std::make_unique<XQWooProductComplementaryDataStore>(options);
        metadata->setSalesTarget(10, kProduct);
        manager =
            std::make_unique<XQWooStoreManager>(fakeKeyring(), std::make_shared<XQDefaultShopStoreFactory>());
        manager->setWooList(
            {XQWoo("shop", shopTitle, shop.baseUrl(), "ck_test", "cs_test", std::nullopt, std::nullopt)});
        drain();
        XQTabScreens tabs;
        tabs.products = [panels = panels](const XQTabContext& c) -> QWidget* {
            XQWooProductDetailView::Options options;
            options.panels = panels;
            return new XQWooProductsView(c.wooStore, c.metadataStore, c.xqc, options);
        };
        tabs.coupons = [](const XQTabContext& c) -> QWidget* {
            return new XQWooCouponsView(c.couponStore, c.wooStore);
        };
        tabs.search = [](const XQTabContext& c) -> QWidget* { return new XQWOrderSearchView(c.wooStore); };
        window = std::make_unique<XQWooStoreManagerView>(
            XQAppEnvironment{manager.get(), &config, metadata.get(), std::move(tabs)});

        const QSize logical(int(screen.pixels.width() / size.screenScale),
                            int(screen.pixels.height() / size.screenScale));
        const QRect available(0, 32, logical.width(), logical.height() - 32);
        const QSize least = QSize(XQWooStoreManagerView::minimumWidth, XQWooStoreManagerView::minimumHeight)
                                .boundedTo(XQUIScreenFit::room(available, kFrame));
        window->setMinimumSize(least);
        window->setGeometry(XQWooTestApp::firstGeometry(available, least, kFrame));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        drain();
    }

    void closeWindow() {
        window.reset();
        settle();
        manager.reset();
        metadata.reset();
        settle();
    }

    void selectShop() {
        auto* row = qobject_cast<XQWooStoreTitleForListView*>(window->sidebar()->list()->rowWidget(0));
        ASSERT_NE(row, nullptr);
        row->selectStore();
        ASSERT_TRUE(
            waitFor([&] { return products() && !manager->currentWooStore()->productList().empty(); }));
        drain();
    }

    void showProduct() {
        manager->currentWooStore()->setSelectedProductId(kProduct);
        ASSERT_TRUE(waitFor([&] {
            XQWooProductDetailView* d = products() ? products()->detailView() : nullptr;
            return d && d->orderListView()->isVisible() && !d->isLoading() &&
                   d->orderModel()->rowCount() == 3;
        }));
        drain();
    }

    XQWooProductsView* products() const {
        return qobject_cast<XQWooProductsView*>(window->detail()->tabContent());
    }
    // Shows tab `index` as a click on the window's tab picker does.
    void clickTab(int index) {
        XQUISegmentedBar* picker = window->detail()->toolbar()->picker();
        clickAt(picker, picker->segmentRect(index).center());
        drain();
    }

    // The layouts settled: a change of a pane's needs reaches the window one level at a time.
    static void settle() {
        for (int level = 0; level < 8; ++level)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }

    // Where the tab picker's segments stand in the window, as a click aims at them.
    std::vector<QRect> tabSegmentsInWindow() const {
        XQUISegmentedBar* picker = window->detail()->toolbar()->picker();
        std::vector<QRect> segments;
        for (int i = 0; i < 3; ++i)
            segments.push_back(picker->segmentRect(i).translated(picker->mapTo(window.get(), QPoint())));
        return segments;
    }

    XQWooCouponsView* coupons() const {
        return qobject_cast<XQWooCouponsView*>(window->detail()->tabContent());
    }
    XQWOrderSearchView* search() const {
        return qobject_cast<XQWOrderSearchView*>(window->detail()->tabContent());
    }

    // Everything wrong with the window as it is now, each fault led by `where`.
    QStringList faults(const QString& where) const {
        // A change of a pane's needs reaches the window one level of panes at a time.
        for (int level = 0; level < 8; ++level)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QStringList found = paneFaults(window.get()) + XQUIWholeText::faults(window.get());
        // The window's own content: within the window, or scrolled as a whole.
        const QScrollArea* scroll = window->windowScroll();
        const QWidget* panes = scroll->widget();
        const QSize needed = panes->minimumSizeHint();
        if (panes->width() < needed.width() || panes->height() < needed.height())
            found << QStringLiteral("the panes are squeezed to %1x%2 where they need %3x%4")
                         .arg(panes->width())
                         .arg(panes->height())
                         .arg(needed.width())
                         .arg(needed.height());
        for (QString& fault : found)
            fault.prepend(where + QStringLiteral(": "));
        return found;
    }

    xq::testshop::TestShop shop;
    std::shared_ptr<NoFileManager> panels = std::make_shared<NoFileManager>();
    std::string shopTitle = "Test Shop";
    XQConfig config{XQConfig::defaultFileName, true};
    std::unique_ptr<XQWooProductComplementaryDataStore> metadata;
    std::unique_ptr<XQWooStoreManager> manager;
    std::unique_ptr<XQWooStoreManagerView> window;

private:
    QTemporaryDir m_home;
    QFont m_font;
};

} // namespace

void PrintTo(const QStringList& list, std::ostream* os) {
    *os << "\n  " << list.join(QStringLiteral("\n  ")).toStdString();
}

// On every screen, at its text and at 1.5 times it, the empty state, the products with one
// shown, the coupons with one shown and the search with an order found: no pane over another,
// every handle between its panes, nothing squeezed, every button's and tab's title whole.
TEST_F(PanesOnSmallScreens, NoPaneIsDrawnOverAnotherOnAnyScreenOrTextSize) {
    QStringList found;
    for (const Setting& setting : everySetting()) {
        const QString& where = setting.name;
        SCOPED_TRACE(where.toStdString());
        openWindow(setting.screen, setting.size);
        found << faults(where + QStringLiteral(", no shop"));

        selectShop();
        found << faults(where + QStringLiteral(", products"));
        showProduct();
        found << faults(where + QStringLiteral(", a product"));

        window->setSelectedTab(1);
        ASSERT_TRUE(
            waitFor([&] { return coupons() && !manager->currentCouponStore()->couponList().empty(); }));
        drain();
        found << faults(where + QStringLiteral(", coupons"));
        coupons()->setSelectedCouponId(kCoupon);
        drain();
        EXPECT_TRUE(coupons()->showsDetail());
        found << faults(where + QStringLiteral(", a coupon"));

        window->setSelectedTab(2);
        drain();
        ASSERT_NE(search(), nullptr);
        found << faults(where + QStringLiteral(", search"));
        search()->emailField()->lineEdit()->setFocus();
        QTest::keyClicks(search()->emailField()->lineEdit(), QStringLiteral("ada@example.com"));
        search()->searchButton()->click();
        ASSERT_TRUE(waitFor([&] { return search()->resultList()->count() > 0; }));
        search()->resultList()->setCurrentRow(0);
        drain();
        found << faults(where + QStringLiteral(", an order found"));
        closeWindow();
    }
    EXPECT_EQ(found, QStringList());
}

// On a 1366 × 768 screen at 1.5 times the text, the product's figures, its name and its edit
// button are in view as the product is shown: the panes share the width, nothing scrolls sideways.
TEST_F(PanesOnSmallScreens, TheProductsFiguresAndEditButtonShowWithoutScrollingSideways) {
    for (const Text& size : {kTexts[1], kTexts[2]}) {
        SCOPED_TRACE(size.name);
        openWindow(kScreens[0], size);
        selectShop();
        showProduct();
        XQWooProductDetailView* detail = products()->detailView();
        EXPECT_EQ(window->windowScroll()->horizontalScrollBar()->maximum(), 0);
        EXPECT_EQ(detail->scrollArea()->horizontalScrollBar()->maximum(), 0)
            << "the detail scrolls sideways: its content is " << detail->scrollArea()->widget()->width()
            << " px wide in " << detail->scrollArea()->viewport()->width();
        const QRect shown = inRoot(detail->scrollArea()->viewport(), window.get()) & window->rect();
        for (QWidget* w : std::initializer_list<QWidget*>{
                 detail->ordersValue(), detail->itemsValue(), detail->stockValue(), detail->targetField(),
                 detail->grossLabel(), detail->netLabel(), detail->chartsToggle(), detail->editButton()}) {
            SCOPED_TRACE(nameOf(w).toStdString());
            EXPECT_TRUE(w->isVisible());
            EXPECT_TRUE(shown.contains(inRoot(w, window.get())))
                << text(inRoot(w, window.get())).toStdString() << " outside " << text(shown).toStdString();
        }
        // The product's name in the list beside it: its row is as wide as the list.
        QListView* list = products()->listView();
        EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
        closeWindow();
    }
}

// On an 800 × 600 screen at 1.5 times the text the window scrolls sideways as a whole, and nothing
// inside it does too: not the product's detail, the coupon's, the lists or the search's results
// (only the order's HTML snippet, whose lines are code, in its own pane).
TEST_F(PanesOnSmallScreens, OnlyTheWindowScrollsSideways) {
    for (const Text& size : {kTexts[1], kTexts[2]}) {
        SCOPED_TRACE(size.name);
        openWindow(kScreens[3], size);
        selectShop();
        showProduct();
        EXPECT_GT(window->windowScroll()->horizontalScrollBar()->maximum(), 0);
        QStringList found = sidewaysInSideways(window.get());

        clickTab(1);
        ASSERT_TRUE(
            waitFor([&] { return coupons() && !manager->currentCouponStore()->couponList().empty(); }));
        coupons()->setSelectedCouponId(kCoupon);
        drain();
        ASSERT_TRUE(coupons()->showsDetail());
        found << sidewaysInSideways(window.get());

        clickTab(2);
        ASSERT_NE(search(), nullptr);
        search()->emailField()->lineEdit()->setFocus();
        QTest::keyClicks(search()->emailField()->lineEdit(), QStringLiteral("ada@example.com"));
        search()->searchButton()->click();
        ASSERT_TRUE(waitFor([&] { return search()->resultList()->count() > 0; }));
        search()->resultList()->setCurrentRow(0);
        drain();
        // The order's HTML snippet is code: its lines are never broken, and it scrolls sideways in
        // its own pane.
        auto* snippet = search()->findChild<XQWOrderHTMLDetailView*>();
        ASSERT_NE(snippet, nullptr);
        found << sidewaysInSideways(window.get(), snippet->snippetView());
        QPlainTextEdit* code = snippet->snippetView();
        EXPECT_EQ(code->document()->lineCount(), code->document()->blockCount())
            << "a line of the snippet broke";
        EXPECT_GT(code->horizontalScrollBar()->maximum(), 0) << "the snippet's pane is wider than its lines";
        EXPECT_EQ(found, QStringList());
        closeWindow();
    }
}

// Where the person scrolled the window sideways to the pane they work in, it stays there when a
// sheet they opened from that pane closes and when they change the tab (as far as the new tab's
// panes reach).
TEST_F(PanesOnSmallScreens, TheWindowStaysScrolledWhereThePersonLeftIt) {
    openWindow(kScreens[3], kTexts[1]);
    selectShop();
    showProduct();
    QScrollBar* bar = window->windowScroll()->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    const auto closeSheet = [&](QDialog* sheet) {
        QPointer<QDialog> held = sheet;
        ASSERT_TRUE(held);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(held));
        QTest::keyClick(held, Qt::Key_Escape);
        ASSERT_TRUE(waitFor([&] {
            drain();
            return !held;
        }));
        drain();
    };

    // The product's editor, opened with the detail's Edit button.
    bar->setValue(bar->maximum());
    int kept = bar->value();
    XQWooProductDetailView* detail = products()->detailView();
    clickAt(detail->editButton(), detail->editButton()->rect().center());
    closeSheet(detail->findChild<XQWooProductEditorView*>());
    EXPECT_EQ(bar->value(), kept) << "after the product's editor";

    // To the coupons, from the place the person left.
    bar->setValue(bar->maximum());
    kept = bar->value();
    clickTab(1);
    ASSERT_TRUE(waitFor([&] { return coupons() && !manager->currentCouponStore()->couponList().empty(); }));
    coupons()->setSelectedCouponId(kCoupon);
    drain();
    ASSERT_TRUE(coupons()->showsDetail());
    EXPECT_EQ(bar->value(), kept) << "after the change to the coupons";

    // The coupon's editor and its delete question, from the coupon's pane.
    bar->setValue(bar->maximum());
    kept = bar->value();
    auto* coupon = coupons()->findChild<XQWooCouponDetailView*>();
    ASSERT_NE(coupon, nullptr);
    clickAt(coupon->editButton(), coupon->editButton()->rect().center());
    closeSheet(coupon->editor());
    EXPECT_EQ(bar->value(), kept) << "after the coupon's editor";
    bar->setValue(bar->maximum());
    kept = bar->value();
    clickAt(coupon->deleteButton(), coupon->deleteButton()->rect().center());
    closeSheet(coupon->deleteConfirmation());
    EXPECT_EQ(bar->value(), kept) << "after the delete question";

    // Back to the products, and to the search.
    bar->setValue(bar->maximum());
    kept = bar->value();
    clickTab(0);
    ASSERT_TRUE(waitFor([&] { return products() && products()->detailView(); }));
    drain();
    EXPECT_EQ(bar->value(), std::min(kept, bar->maximum())) << "after the change to the products";
    kept = bar->value();
    clickTab(2);
    EXPECT_EQ(bar->value(), std::min(kept, bar->maximum())) << "after the change to the search";
}

// On every screen, at its text and at 1.5 times it, "No Store Selected" and its message show whole
// inside the window, the message centred under the title, with nothing to scroll sideways: at the start, and
// after the selected shop was removed while its product showed (its screens leave no width behind). Between
// the two the shop's title in the toolbar is whole, the bar having room for it beside the tab picker.
TEST_F(PanesOnSmallScreens, NoStoreSelectedShowsWholeAndTheTitleWhereThereIsRoom) {
    const auto emptyStateFits = [&](const QString& where) {
        QStringList found;
        for (int level = 0; level < 8; ++level)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (!window->detail()->showsEmptyState())
            return QStringList{where + QStringLiteral(": the empty state is not shown")};
        if (const int range = window->windowScroll()->horizontalScrollBar()->maximum(); range > 0)
            found << QStringLiteral("%1: the window scrolls %2 px sideways").arg(where).arg(range);
        EmptyStateView* empty = window->detail()->emptyState();
        const QRect shown = inRoot(window->windowScroll()->viewport(), window.get());
        // The message is centred under the title.
        const int titleCentre = inRoot(empty->titleLabel(), window.get()).center().x();
        const int messageCentre = inRoot(empty->messageLabel(), window.get()).center().x();
        if (std::abs(titleCentre - messageCentre) > 1)
            found << QStringLiteral("%1: the message's centre is at %2, the title's at %3")
                         .arg(where)
                         .arg(messageCentre)
                         .arg(titleCentre);
        for (const QLabel* label : {empty->titleLabel(), empty->messageLabel()}) {
            const QRect at = inRoot(label, window.get());
            if (!shown.contains(at))
                found << QStringLiteral("%1: \"%2\" at %3 is not inside the window's %4")
                             .arg(where, label->text().left(20), text(at), text(shown));
            if (label->height() < label->heightForWidth(label->width()))
                found << QStringLiteral("%1: \"%2\" is %3 px high where its lines need %4")
                             .arg(where, label->text().left(20))
                             .arg(label->height())
                             .arg(label->heightForWidth(label->width()));
        }
        return found;
    };
    QStringList found;
    for (const Setting& setting : everySetting()) {
        const QString& where = setting.name;
        SCOPED_TRACE(where.toStdString());
        openWindow(setting.screen, setting.size);
        found << emptyStateFits(where + QStringLiteral(", at the start"));

        selectShop();
        DetailToolbar* toolbar = window->detail()->toolbar();
        if (toolbar->titleLabel()->isElided() || !toolbar->names()->isVisible())
            found << QStringLiteral("%1: the toolbar shows \"%2\" of \"%3\" in a bar %4 px wide")
                         .arg(where, toolbar->titleLabel()->shownText(), toolbar->titleLabel()->text())
                         .arg(toolbar->width());
        showProduct();
        auto* row = qobject_cast<XQWooStoreTitleForListView*>(window->sidebar()->list()->rowWidget(0));
        ASSERT_NE(row, nullptr);
        row->removeStore();
        ASSERT_TRUE(waitFor([&] {
            drain();
            return window->detail()->showsEmptyState();
        }));
        found << emptyStateFits(where + QStringLiteral(", the shop removed"));
        closeWindow();
    }
    EXPECT_EQ(found, QStringList());
}

// After an export the line that says where the file was saved shows inside the window, under the
// button the person clicked, at the sizes where the product's pane is taller than the window.
TEST_F(PanesOnSmallScreens, TheExportSaysWhereItSavedInView) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const Text& size : {kTexts[0], kTexts[1], kTexts[2]}) {
        SCOPED_TRACE(size.name);
        openWindow(kScreens[0], size);
        selectShop();
        showProduct();
        XQWooProductDetailView* detail = products()->detailView();
        for (XQUICapsuleButton* button : {detail->excelButton(), detail->csvButton()}) {
            SCOPED_TRACE(button->text().toStdString());
            const bool excel = button == detail->excelButton();
            panels->destination =
                folder.filePath(excel ? QStringLiteral("Espresso.xlsx") : QStringLiteral("Espresso.csv"))
                    .toStdString();
            detail->scrollArea()->verticalScrollBar()->setValue(0);
            button->click();
            ASSERT_TRUE(detail->exportMessageText().startsWith(QStringLiteral("Saved to ")));
            QLabel* line = detail->exportMessageLabel();
            ASSERT_TRUE(line->isVisible());
            const QRect at = inRoot(line, window.get());
            const QRect shown = inRoot(detail->scrollArea()->viewport(), window.get()) &
                                inRoot(window->windowScroll()->viewport(), window.get()) & window->rect();
            EXPECT_TRUE(shown.contains(at))
                << text(at).toStdString() << " outside " << text(shown).toStdString();
        }
        closeWindow();
    }
}

// On an 800 × 600 screen at 1.5 times the text every tab names the shop in its toolbar, inside
// the window's view after the click on the tab: a long name down to its first word and "…", and
// whole in its tooltip.
TEST_F(PanesOnSmallScreens, EveryTabNamesTheShop) {
    QStringList found;
    for (const char* title : {"Test Shop", "Bottega Verde: Cosmetics, Fragrances and Everything for the Bath",
                              "Kaffeehausgenossenschaft Wholesale Ceramics"}) {
        shopTitle = title;
        for (const Text& size : {kTexts[1], kTexts[2]}) {
            const QString where =
                QStringLiteral("%1, %2").arg(QLatin1String(size.name), QLatin1String(title));
            SCOPED_TRACE(where.toStdString());
            openWindow(kScreens[3], size);
            selectShop();
            DetailToolbar* toolbar = window->detail()->toolbar();
            XQUIElidedLabel* name = toolbar->titleLabel();
            for (const int tab : {1, 2, 0}) {
                clickTab(tab);
                for (int level = 0; level < 8; ++level)
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                const QString on = where + QStringLiteral(", tab %1").arg(tab);
                // The title keeps at least its least: its first word (of at most 20 characters) and "…".
                if (!name->isVisible() || name->width() < name->leastWidth())
                    found << QStringLiteral(
                                 "%1: the toolbar shows \"%2\" in %3 px where its least is %4 px%5")
                                 .arg(on, name->shownText())
                                 .arg(name->width())
                                 .arg(name->leastWidth())
                                 .arg(name->isVisible() ? QString() : QStringLiteral(", hidden"));
                // At least its least in view: where the window scrolls a whole name may reach past it.
                const QRect shown = inRoot(window->windowScroll()->viewport(), window.get());
                const QRect leastPart(inRoot(name, window.get()).topLeft(),
                                      QSize(std::min(name->width(), name->leastWidth()), name->height()));
                if (!shown.contains(leastPart))
                    found << QStringLiteral("%1: the name's start at %2 is outside the window's view %3")
                                 .arg(on, text(leastPart), text(shown));
                if (name->isElided()) {
                    const QPoint middle = name->rect().center();
                    QHelpEvent hover(QEvent::ToolTip, middle, name->mapToGlobal(middle));
                    QApplication::sendEvent(name, &hover);
                    QTextDocument tip;
                    tip.setHtml(QToolTip::text());
                    if (tip.toPlainText() != name->text())
                        found << QStringLiteral("%1: the tooltip says \"%2\"").arg(on, tip.toPlainText());
                    QToolTip::hideText();
                }
            }
            closeWindow();
        }
    }
    EXPECT_EQ(found, QStringList());
}

// On an 800 × 600 screen at every text size, selecting an item (a product of usual orders, one of
// orders of 1,200 euros, one whose orders ask for more room, a product of a long name and no
// orders, a coupon) leaves the tab picker where it stood and brings no window-wide scroll bar. The
// pane behind its placeholder asks for its width from the start, an orders list hidden for want of
// orders keeps it and the order cards' columns hold usual names and amounts from the start: the
// content's least width stays, but where the orders ask for more.
TEST_F(PanesOnSmallScreens, SelectingAnItemLeavesTheTabPickerWhereItStood) {
    struct Item {
        const char* name;
        int tab;
        int64_t id;
        bool leastStays;
    };
    const Item items[] = {{"a product of usual orders", 0, kUsualOrders, true},
                          {"a product of orders in thousands", 0, kProduct, true},
                          {"a product of large orders", 0, kLargeOrders, false},
                          {"a long-named product", 0, kLongNamed, true},
                          {"a coupon", 1, kCoupon, true}};
    for (const Text& size : kTexts) {
        for (const Item& item : items) {
            SCOPED_TRACE(std::string(size.name) + ", " + item.name);
            openWindow(kScreens[3], size);
            selectShop();
            if (item.tab != 0) {
                clickTab(item.tab);
                ASSERT_TRUE(waitFor(
                    [&] { return coupons() && !manager->currentCouponStore()->couponList().empty(); }));
                drain();
            }
            settle();
            const std::vector<QRect> before = tabSegmentsInWindow();
            const bool scrolledBefore = window->windowScroll()->horizontalScrollBar()->maximum() > 0;
            const int leastBefore = window->windowScroll()->widget()->minimumSizeHint().width();

            if (item.tab == 0) {
                manager->currentWooStore()->setSelectedProductId(item.id);
                ASSERT_TRUE(waitFor([&] {
                    XQWooProductDetailView* d = products()->detailView();
                    return d && d->isVisible() && d->productId() == item.id && !d->isLoading();
                }));
            } else {
                coupons()->setSelectedCouponId(item.id);
                ASSERT_TRUE(coupons()->showsDetail());
            }
            drain();
            settle();
            const std::vector<QRect> after = tabSegmentsInWindow();
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(after[i], before[i])
                    << "tab " << i << " moved from " << text(before[i]).toStdString() << " to "
                    << text(after[i]).toStdString();
            const int leastAfter = window->windowScroll()->widget()->minimumSizeHint().width();
            if (item.leastStays)
                EXPECT_EQ(leastAfter, leastBefore) << "the content's least width changed";
            else
                EXPECT_GT(leastAfter, leastBefore) << "the fixture's orders ask for no more room";
            if (!scrolledBefore)
                EXPECT_EQ(window->windowScroll()->horizontalScrollBar()->maximum(), 0)
                    << "the content's least width grew from " << leastBefore << " to " << leastAfter;
            closeWindow();
        }
    }
}

// On an 800 × 600 screen at every text size, where the tabs' screens need different widths (the
// products' wider than the window, the coupons' not), a click on each tab in turn leaves the tab
// picker where it stood and the shop's name as it was shown: the next click lands where the
// person saw the tab. So also with the window scrolled sideways to its end on the products: it
// stays where the person left it, and once scrolled back to its start it is as wide as the tab
// shown needs.
TEST_F(PanesOnSmallScreens, SwitchingTabsLeavesThePickerAndTheShopsNameWhereTheyStood) {
    for (const Text& size : kTexts) {
        int couponsLeast = 0;
        for (const bool scrolled : {false, true}) {
            SCOPED_TRACE(std::string(size.name) + (scrolled ? ", scrolled to the end" : ""));
            openWindow(kScreens[3], size);
            selectShop();
            settle();
            QScrollBar* bar = window->windowScroll()->horizontalScrollBar();
            const QWidget* panes = window->windowScroll()->widget();
            if (scrolled) {
                ASSERT_GT(bar->maximum(), 0);
                bar->setValue(bar->maximum());
            }
            const int at = bar->value();
            XQUIElidedLabel* name = window->detail()->toolbar()->titleLabel();
            const std::vector<QRect> segments = tabSegmentsInWindow();
            const QString shown = name->shownText();
            const QRect nameAt = inRoot(name, window.get());
            QSet<int> leasts{panes->minimumSizeHint().width()};
            for (const int tab : {1, 2, 0, 2, 1}) {
                SCOPED_TRACE(tab);
                clickTab(tab);
                settle();
                if (!scrolled)
                    leasts << panes->minimumSizeHint().width();
                if (!scrolled && tab == 1)
                    couponsLeast = panes->minimumSizeHint().width();
                EXPECT_EQ(bar->value(), at);
                const std::vector<QRect> now = tabSegmentsInWindow();
                for (int i = 0; i < 3; ++i)
                    EXPECT_EQ(now[i], segments[i])
                        << "tab " << i << " moved from " << text(segments[i]).toStdString() << " to "
                        << text(now[i]).toStdString();
                EXPECT_EQ(name->shownText(), shown);
                EXPECT_EQ(inRoot(name, window.get()), nameAt);
            }
            if (scrolled) {
                // Back at the start on the coupons: as wide as they need, scrolled only where they do.
                bar->setValue(0);
                settle();
                EXPECT_EQ(panes->minimumSizeHint().width(), couponsLeast);
                EXPECT_EQ(bar->maximum(),
                          std::max(0, couponsLeast - window->windowScroll()->viewport()->width()));
            } else {
                // The fixture's point: the tabs' screens ask for different widths.
                EXPECT_GT(leasts.size(), 1);
            }
            closeWindow();
        }
    }
}
