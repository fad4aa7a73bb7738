// Nothing typed is lost when a screen goes away: a field commits on submit, on loss of focus and
// when it disappears. The whole application as main builds it (XQWooTestApp with every tab's
// screen, its window, its stores and its quit), against the local shop: each field of each screen
// is typed into, without Return and within the text fields' pause, and the screen goes away in
// each way it can while that field is shown.
//
//   field                     | way of going away                      | what is stored
//   --------------------------+----------------------------------------+-------------------------------
//   launch date, sales target | the Search or the Coupons tab clicked, | the typed value, in the extra
//   (product detail)          | another product clicked or selected,   | data store; shown when the
//                             | another shop clicked                   | product is shown again
//                             | the window's close, Ctrl+Q             | the typed value, in the saved
//                             |                                        | list the next run reads
//   shop sheet's title        | the sheet's close (Escape), Ctrl+Q     | the typed title, saved
//   coupon editor's amount,   | the sheet's close (Escape), Ctrl+Q     | nothing sent to the shop (a
//   product editor's price    |                                        | sheet closed unsaved is its
//                             |                                        | Cancel); the sheet's form held
//                             |                                        | the typed text as it closed
//
// A modal sheet keeps the window's close, the tabs and the lists from the user's hands: the sheets
// go away only by their own close or by the quit.

#include "BQProductMetadataView.h"
#include "DetailToolbar.h"
#include "MainDetailView.h"
#include "ShellTestSupport.h"
#include "SidebarView.h"
#include "TestShop.h"
#include "XQConfig.h"
#include "XQDateField.h"
#include "XQQuit.h"
#include "XQSortableList.h"
#include "XQUICapsuleButton.h"
#include "XQUISegmentedBar.h"
#include "XQUITextField.h"
#include "XQWOrderSearchView.h"
#include "XQWooCouponDetailView.h"
#include "XQWooCouponEditorView.h"
#include "XQWooCouponsView.h"
#include "XQWooProductComplementaryDataStore.h"
#include "XQWooProductDetailView.h"
#include "XQWooProductEditorView.h"
#include "XQWooProductLineView.h"
#include "XQWooProductsView.h"
#include "XQWooStoreInfoView.h"
#include "XQWooStoreManagerView.h"
#include "XQWooStoreTitleForListView.h"
#include "XQWooTestApp.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <chrono>
#include <functional>
#include <memory>

using namespace shelltest;
using xq::testshop::Json;

namespace {

constexpr int64_t kProduct = 11;
constexpr int64_t kOtherProduct = 12;
constexpr int64_t kCoupon = 7;
const QDate kStoredDay(2024, 11, 11);
const QDate kTypedDay(2024, 12, 12);
constexpr int64_t kStoredTarget = 10;
constexpr int64_t kTypedTarget = 77;

enum class Field { launchDate, salesTarget, shopTitle, couponAmount, productPrice };
enum class Way {
    searchTab,
    couponsTab,
    productClicked,
    productSelectedByTheStore,
    shopClicked,
    windowClosed,
    quitKey,
    sheetClosed
};

struct GoneCase {
    const char* name;
    Field field;
    Way way;
};

void PrintTo(const GoneCase& c, std::ostream* out) {
    *out << c.name;
}

QDate localDay(const std::optional<xq::Date>& date) {
    if (!date)
        return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(date->secondsSince1970 * 1000.0)).date();
}

xq::Date atNoon(const QDate& day) {
    return xq::Date::fromUnix(double(QDateTime(day, QTime(12, 0)).toMSecsSinceEpoch()) / 1000.0);
}

void clickSegment(XQUISegmentedBar* bar, int index) {
    QWidget* group = bar->segmentGroup();
    QTest::mouseClick(group, Qt::LeftButton, {}, group->mapFrom(bar, bar->segmentRect(index).center()));
}

// Types as the user does: a click into the text, the old text selected, the new keys.
void typeInto(QLineEdit* edit, const QString& text) {
    QWidget* window = edit->window();
    if (QApplication::activeWindow() != window) {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }));
    }
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(4, edit->height() / 2));
    ASSERT_TRUE(edit->hasFocus());
    edit->selectAll();
    QTest::keyClicks(QApplication::focusWidget(), text);
}

// Runs the application's event loop with `act` as its first step, until something ends it; 7
// when nothing did within the time.
int runUntilTheRunEnds(const std::function<void()>& act) {
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(20000);
    QTimer::singleShot(0, act);
    return QApplication::exec();
}

class ScreenGoesAway : public ::testing::TestWithParam<GoneCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
            qputenv(name, m_home.path().toUtf8());
        qunsetenv("XQ_LEDRA_URL");

        shop.setCredentials("ck_test", "cs_test");
        ASSERT_TRUE(shop.start());
        shop.addProduct(Json{
            {"id", kProduct}, {"name", "Espresso Machine"}, {"price", "120.00"}, {"images", Json::array()}});
        shop.addProduct(
            Json{{"id", kOtherProduct}, {"name", "Grinder"}, {"price", "40.00"}, {"images", Json::array()}});
        shop.addOrder(Json{{"id", 500},
                           {"status", "completed"},
                           {"total", "120.00"},
                           {"date_created", "2026-12-01T10:00:00"},
                           {"billing", {{"first_name", "Ada"}, {"last_name", "Lovelace"}}},
                           {"line_items", Json::array({Json{{"id", 5000},
                                                            {"name", "Espresso Machine"},
                                                            {"product_id", kProduct},
                                                            {"quantity", 1},
                                                            {"total", "120.00"}}})}});
        shop.addCoupon(
            Json{{"id", kCoupon}, {"code", "welcome10"}, {"amount", "10"}, {"discount_type", "percent"}});
    }

    void TearDown() override {
        app.reset();
        settle();
    }

    // The application, as main makes it; on its first run with two shops of the local shop and a
    // launch date and a target stored for the product.
    void startApp(bool firstRun) {
        XQTabScreens tabs;
        tabs.coupons = [](const XQTabContext& c) -> QWidget* {
            return new XQWooCouponsView(c.couponStore, c.wooStore);
        };
        tabs.search = [](const XQTabContext& c) -> QWidget* { return new XQWOrderSearchView(c.wooStore); };
        tabs.products = [](const XQTabContext& c) -> QWidget* {
            return new XQWooProductsView(c.wooStore, c.metadataStore, c.xqc);
        };
        app = std::make_unique<XQWooTestApp>(keyring, std::move(tabs));
        ASSERT_TRUE(waitFor([&] { return app->metadataStore()->remoteSettled(); }));
        if (firstRun) {
            app->wooManager()->setWooList(
                {XQWoo("a", "Test Shop", shop.baseUrl(), "ck_test", "cs_test", std::nullopt, std::nullopt),
                 XQWoo("b", "Other Shop", shop.baseUrl(), "ck_test", "cs_test", std::nullopt, std::nullopt)});
            app->metadataStore()->setEventDate(atNoon(kStoredDay), kProduct);
            app->metadataStore()->setSalesTarget(kStoredTarget, kProduct);
        }
        drain();
    }

    XQWooStoreManagerView* content() const {
        return qobject_cast<XQWooStoreManagerView*>(app->window()->centralWidget());
    }
    XQWooStoreTitleForListView* row(int index) const {
        return qobject_cast<XQWooStoreTitleForListView*>(content()->sidebar()->list()->rowWidget(index));
    }
    XQWooProductsView* products() const {
        return qobject_cast<XQWooProductsView*>(content()->detail()->tabContent());
    }
    XQWooProductDetailView* detail() const { return products() ? products()->detailView() : nullptr; }
    XQWooCouponsView* coupons() const {
        return qobject_cast<XQWooCouponsView*>(content()->detail()->tabContent());
    }
    XQWooProductComplementaryDataStore* metadata() const { return app->metadataStore(); }
    std::optional<int64_t> firstRecordTarget() const {
        for (const auto& record : metadata()->dataList())
            if (record.productId == kProduct)
                return record.metadata.salesTarget;
        return std::nullopt;
    }

    // The window shown, the first shop chosen and the product on screen.
    void openOnProduct() {
        QMainWindow* window = app->window();
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::mouseClick(row(0), Qt::LeftButton, {}, QPoint(30, row(0)->height() / 2));
        ASSERT_TRUE(waitFor(
            [&] { return products() && !app->wooManager()->currentWooStore()->productList().empty(); }));
        app->wooManager()->currentWooStore()->setSelectedProductId(kProduct);
        ASSERT_TRUE(waitFor([&] {
            XQWooProductDetailView* d = detail();
            return d && d->productId() == kProduct && d->launchDateView()->isVisible() && !d->isLoading();
        }));
        drain();
    }

    // What the launch-date field and the target field show for the product, once it is shown again.
    QString shownDate() const { return detail()->launchDateView()->picker()->lineEdit()->text(); }
    QString shownTarget() const { return detail()->targetField()->text(); }

    // The saved extra product data's record of the product, as the next run reads it.
    std::optional<XQWooProductComplementaryData> savedRecord() const {
        const auto path = std::filesystem::path(m_home.path().toStdString()) / "XQWooTest" / "Default.json";
        const auto saved = nlohmann::json::parse(readFile(path), nullptr, false);
        if (!saved.is_object())
            return std::nullopt;
        for (const auto& element : saved["dataList"]) {
            auto record = XQWooProductComplementaryData::fromJSON(element);
            if (record.productId == kProduct)
                return record;
        }
        return std::nullopt;
    }

    // Requests that would have changed the shop's coupons or products.
    size_t writesToTheShop() const {
        size_t writes = 0;
        for (const auto& request : shop.requests())
            writes += request.method != "GET";
        return writes;
    }

    xq::testshop::TestShop shop;
    std::shared_ptr<xq::XQCredentialStore> keyring = fakeKeyring();
    std::unique_ptr<XQWooTestApp> app;

private:
    QTemporaryDir m_home;
};

TEST_P(ScreenGoesAway, WhatWasTypedIsStored) {
    const GoneCase& c = GetParam();
    startApp(true);
    openOnProduct();
    ASSERT_FALSE(HasFatalFailure());

    // The field, typed into without Return; nothing of it is stored yet.
    QPointer<QDialog> sheet;
    XQUITextField* sheetField = nullptr;
    QString formAtClose;
    switch (c.field) {
    case Field::launchDate: {
        XQDateField* field = detail()->launchDateView()->picker();
        ASSERT_EQ(field->lineEdit()->text(), QStringLiteral("11/11/2024"));
        typeInto(field->lineEdit(), QStringLiteral("12/12/2024"));
        ASSERT_TRUE(field->hasFocus());
        ASSERT_EQ(field->lineEdit()->text(), QStringLiteral("12/12/2024"));
        ASSERT_EQ(localDay(metadata()->eventDate(kProduct)), kStoredDay);
        break;
    }
    case Field::salesTarget:
        ASSERT_EQ(shownTarget(), QString::number(kStoredTarget));
        typeInto(detail()->targetField(), QString::number(kTypedTarget));
        ASSERT_TRUE(detail()->targetField()->hasFocus());
        ASSERT_EQ(firstRecordTarget(), kStoredTarget);
        break;
    case Field::shopTitle: {
        row(0)->openSettings();
        drain();
        XQWooStoreInfoView* info = content()->storeInfoSheet();
        ASSERT_NE(info, nullptr);
        sheet = info;
        sheetField = info->fields()[0];
        // Long enough that only the field's own commit can write it within the test.
        sheetField->setCommitDelay(std::chrono::hours(1));
        typeInto(sheetField->lineEdit(), QStringLiteral("Renamed Shop"));
        ASSERT_EQ(app->wooManager()->wooList()[0].title, "Test Shop");
        break;
    }
    case Field::couponAmount: {
        clickSegment(content()->detail()->toolbar()->picker(), 1);
        ASSERT_TRUE(waitFor(
            [&] { return coupons() && !app->wooManager()->currentCouponStore()->couponList().empty(); }));
        coupons()->setSelectedCouponId(kCoupon);
        drain();
        ASSERT_TRUE(coupons()->showsDetail());
        QTest::mouseClick(coupons()->detailView()->editButton(), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] {
            auto* editor = coupons()->detailView()->editor();
            return editor && editor->isVisible();
        }));
        XQWooCouponEditorView* editor = coupons()->detailView()->editor();
        sheet = editor;
        sheetField = editor->field(QStringLiteral("Amount"));
        ASSERT_NE(sheetField, nullptr);
        sheetField->setCommitDelay(std::chrono::hours(1));
        QObject::connect(editor, &QDialog::finished, editor, [&formAtClose, editor] {
            formAtClose = QString::fromStdString(*editor->formCoupon().amount);
        });
        typeInto(sheetField->lineEdit(), QStringLiteral("12.5"));
        ASSERT_EQ(editor->formCoupon().amount, std::optional<std::string>("10"));
        break;
    }
    case Field::productPrice: {
        QTest::mouseClick(detail()->editButton(), Qt::LeftButton);
        XQWooProductEditorView* editor = nullptr;
        ASSERT_TRUE(waitFor([&] {
            editor = app->window()->findChild<XQWooProductEditorView*>();
            return editor && editor->isVisible();
        }));
        sheet = editor;
        sheetField = editor->priceField();
        sheetField->setCommitDelay(std::chrono::hours(1));
        QObject::connect(editor, &QDialog::finished, editor,
                         [&formAtClose, editor] { formAtClose = editor->form().price; });
        typeInto(sheetField->lineEdit(), QStringLiteral("99.90"));
        ASSERT_EQ(editor->form().price, QStringLiteral("120.00"));
        break;
    }
    }
    ASSERT_FALSE(HasFatalFailure());
    const size_t shopWritesBefore = writesToTheShop();

    // The screen goes away.
    bool runEnded = false;
    switch (c.way) {
    case Way::searchTab:
        clickSegment(content()->detail()->toolbar()->picker(), 2);
        break;
    case Way::couponsTab:
        clickSegment(content()->detail()->toolbar()->picker(), 1);
        break;
    case Way::productClicked: {
        QListView* list = products()->listView();
        const auto at = products()->model()->rowOf(kOtherProduct);
        ASSERT_TRUE(at.has_value());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(products()->model()->index(*at)).center());
        break;
    }
    case Way::productSelectedByTheStore:
        app->wooManager()->currentWooStore()->setSelectedProductId(kOtherProduct);
        break;
    case Way::shopClicked:
        QTest::mouseClick(row(1), Qt::LeftButton, {}, QPoint(30, row(1)->height() / 2));
        break;
    case Way::windowClosed: {
        // As the window manager's close button does.
        QWindow* handle = app->window()->windowHandle();
        EXPECT_EQ(runUntilTheRunEnds([handle] {
                      QCloseEvent close;
                      QCoreApplication::sendEvent(handle, &close);
                  }),
                  0);
        runEnded = true;
        break;
    }
    case Way::quitKey:
        EXPECT_EQ(runUntilTheRunEnds(
                      [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier); }),
                  0);
        runEnded = true;
        break;
    case Way::sheetClosed:
        ASSERT_TRUE(sheetField->lineEdit()->hasFocus());
        QTest::keyClick(sheetField->lineEdit(), Qt::Key_Escape);
        break;
    }
    drain();

    if (runEnded) {
        // The run ends as main ends it; the next run reads what was stored.
        xq::QuitDeadline::begin();
        app.reset();
        xq::QuitDeadline::end();
        settle();
        if (c.field == Field::launchDate || c.field == Field::salesTarget) {
            const auto saved = savedRecord();
            ASSERT_TRUE(saved.has_value());
            if (c.field == Field::launchDate)
                EXPECT_EQ(localDay(saved->metadata.eventDate), kTypedDay);
            else
                EXPECT_EQ(saved->metadata.salesTarget, kTypedTarget);
        }
        startApp(false);
        if (c.field == Field::launchDate || c.field == Field::salesTarget) {
            openOnProduct();
            ASSERT_FALSE(HasFatalFailure());
        }
    }

    switch (c.field) {
    case Field::launchDate:
        EXPECT_EQ(localDay(metadata()->eventDate(kProduct)), kTypedDay);
        break;
    case Field::salesTarget:
        EXPECT_EQ(firstRecordTarget(), kTypedTarget);
        break;
    case Field::shopTitle:
        ASSERT_TRUE(waitFor([&] { return !sheet; }));
        EXPECT_EQ(app->wooManager()->wooList()[0].title, "Renamed Shop");
        if (!runEnded) {
            // Saved: the next run reads it.
            app.reset();
            settle();
            startApp(false);
            EXPECT_EQ(app->wooManager()->wooList()[0].title, "Renamed Shop");
        }
        break;
    case Field::couponAmount:
        EXPECT_EQ(formAtClose, QStringLiteral("12.5"));
        settle();
        EXPECT_EQ(writesToTheShop(), shopWritesBefore);
        EXPECT_EQ(shop.coupons()[0]["amount"], "10");
        break;
    case Field::productPrice:
        EXPECT_EQ(formAtClose, QStringLiteral("99.90"));
        settle();
        EXPECT_EQ(writesToTheShop(), shopWritesBefore);
        break;
    }

    // The product shown again shows what was stored.
    if (c.field == Field::launchDate || c.field == Field::salesTarget) {
        if (c.way == Way::searchTab || c.way == Way::couponsTab)
            clickSegment(content()->detail()->toolbar()->picker(), 0);
        if (c.way == Way::shopClicked)
            QTest::mouseClick(row(0), Qt::LeftButton, {}, QPoint(30, row(0)->height() / 2));
        if (c.way == Way::productClicked || c.way == Way::productSelectedByTheStore) {
            ASSERT_TRUE(waitFor([&] { return detail() && detail()->productId() == kOtherProduct; }));
        }
        ASSERT_TRUE(waitFor([&] { return products() && detail(); }));
        app->wooManager()->currentWooStore()->setSelectedProductId(kProduct);
        ASSERT_TRUE(waitFor([&] {
            return detail() && detail()->productId() == kProduct && detail()->launchDateView()->isVisible();
        }));
        drain();
        if (c.field == Field::launchDate)
            EXPECT_EQ(shownDate(), QStringLiteral("12/12/2024"));
        else
            EXPECT_EQ(shownTarget(), QString::number(kTypedTarget));
    }
}

const GoneCase goneCases[] = {
    {"LaunchDate_SearchTab", Field::launchDate, Way::searchTab},
    {"LaunchDate_CouponsTab", Field::launchDate, Way::couponsTab},
    {"LaunchDate_AnotherProductClicked", Field::launchDate, Way::productClicked},
    {"LaunchDate_AnotherProductSelectedByTheStore", Field::launchDate, Way::productSelectedByTheStore},
    {"LaunchDate_AnotherShopClicked", Field::launchDate, Way::shopClicked},
    {"LaunchDate_WindowClosed", Field::launchDate, Way::windowClosed},
    {"LaunchDate_CtrlQ", Field::launchDate, Way::quitKey},
    {"SalesTarget_SearchTab", Field::salesTarget, Way::searchTab},
    {"SalesTarget_CouponsTab", Field::salesTarget, Way::couponsTab},
    {"SalesTarget_AnotherProductClicked", Field::salesTarget, Way::productClicked},
    {"SalesTarget_AnotherProductSelectedByTheStore", Field::salesTarget, Way::productSelectedByTheStore},
    {"SalesTarget_AnotherShopClicked", Field::salesTarget, Way::shopClicked},
    {"SalesTarget_WindowClosed", Field::salesTarget, Way::windowClosed},
    {"SalesTarget_CtrlQ", Field::salesTarget, Way::quitKey},
    {"ShopSheetTitle_SheetClosed", Field::shopTitle, Way::sheetClosed},
    {"ShopSheetTitle_CtrlQ", Field::shopTitle, Way::quitKey},
    {"CouponEditorAmount_SheetClosed", Field::couponAmount, Way::sheetClosed},
    {"CouponEditorAmount_CtrlQ", Field::couponAmount, Way::quitKey},
    {"ProductEditorPrice_SheetClosed", Field::productPrice, Way::sheetClosed},
    {"ProductEditorPrice_CtrlQ", Field::productPrice, Way::quitKey},
};

INSTANTIATE_TEST_SUITE_P(Table, ScreenGoesAway, ::testing::ValuesIn(goneCases),
                         [](const ::testing::TestParamInfo<GoneCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
