// The coupon screens offscreen against the local test shop: real HTTP, real cache files.
#include "DrawnColours.h"
#include "StoreTestSupport.h"
#include "TestShop.h"
#include "XQDateField.h"
#include "XQUICapsuleButton.h"
#include "XQUICaptionText.h"
#include "XQUICopiedBadge.h"
#include "XQUIElidedComboBox.h"
#include "XQUILabelColumn.h"
#include "XQUIPlainLabel.h"
#include "XQUISegmentedBar.h"
#include "XQUISheetCheck.h"
#include "XQUIStyle.h"
#include "XQUISwitch.h"
#include "XQUITextField.h"
#include "XQUIWholeTextCheck.h"
#include "XQUIWrappedLabel.h"
#include "XQWooCouponDetailView.h"
#include "XQWooCouponEditorView.h"
#include "XQWooCouponLineView.h"
#include "XQWooCouponListModel.h"
#include "XQWooCouponsView.h"
#include "XQWooStore.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QVariantAnimation>
#include <ctime>
#include <functional>
#include <set>

using xq::testshop::Fault;
using xq::testshop::Json;
using xq::testshop::RecordedRequest;
using xq::testshop::Route;
using xq::testshop::TestShop;

namespace {

// The desktop's text, scaled by a test and back as it was however the test ends.
struct DesktopFont {
    QFont font = QApplication::font();
    ~DesktopFont() { QApplication::setFont(font); }
    void scale(double by) const {
        QFont scaled = font;
        scaled.setPointSizeF(font.pointSizeF() * by);
        QApplication::setFont(scaled);
    }
};

struct Screen {
    const char* name;
    QSize room; // the window fitted to the screen, less the shop list and the tab bar
};
const Screen smallScreens[] = {{"800x600", QSize(786 - 280 - 1, 565 - 50)},
                               {"1366x768", QSize(1200 - 280 - 1, 707 - 50)}};

const std::string kEndpoint = "/wp-json/wc/v3/coupons";

Json coupon(int64_t id, const std::string& code, Json extra = Json::object()) {
    Json c{{"id", id}, {"code", code}};
    for (auto& [k, v] : extra.items())
        c[k] = v;
    return c;
}

void drain() {
    for (int i = 0; i < 5; ++i)
        QTest::qWait(5);
}

// Replaces the field's text as a user would, key by key.
void type(XQUITextField* field, const QString& text) {
    ASSERT_NE(field, nullptr);
    QLineEdit* edit = field->lineEdit();
    edit->setFocus();
    edit->selectAll();
    if (!edit->text().isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

class CouponScreens : public ConfigHomeFixture {
protected:
    void SetUp() override {
        ConfigHomeFixture::SetUp();
        XQUIStyle::applyDarkAppearance(*qApp);
        XQUIStyle::setAnimationsEnabled(false);
        ASSERT_TRUE(m_shop.start());
        m_shop.setCredentials("ck_screens", "cs_screens");
        m_woo.serverUrl = m_shop.baseUrl();
    }

    void TearDown() override {
        m_view.reset();
        m_coupons.reset();
        m_products.reset();
        XQUIStyle::setAnimationsEnabled(true);
    }

    // The stores of the shop: the coupons after their first download, the products set here.
    void makeStores() {
        m_coupons = std::make_shared<XQWooCouponStore>(m_woo);
        ASSERT_TRUE(settle(*m_coupons));
        XQWoo offline = m_woo;
        offline.serverUrl.clear();
        m_products = XQWooStore::create(offline);
        std::vector<XQWooProduct> products(2);
        products[0].id = 101;
        products[0].name = "Linen <i>Shirt</i>";
        products[1].id = 102;
        products[1].name = "Oak Chair";
        m_products->setProductList(products);
        drain();
    }

    XQWooCouponsView& open() {
        if (!m_coupons)
            makeStores();
        EXPECT_TRUE(showView({1000, 700}));
        drain();
        return *m_view;
    }

    // A new screen on the stores, `room` large, shown: whether it came on the screen.
    bool showView(const QSize& room) {
        m_view = std::make_unique<XQWooCouponsView>(m_coupons, m_products);
        m_view->resize(room);
        m_view->show();
        return QTest::qWaitForWindowExposed(m_view.get());
    }

    // The screen, and over it a new coupon's sheet with its expiry switched on; the sheet's expiry
    // field once it shows, nothing when the sheet or the field never shows.
    XQDateField* openNewCouponsExpiry(QPointer<XQWooCouponEditorView>& editor) {
        open();
        m_view->list()->createButton()->click();
        editor = m_view->list()->editor();
        if (!editor || !QTest::qWaitForWindowExposed(editor.data()))
            return nullptr;
        editor->expirySwitch()->click();
        XQDateField* date = editor->datePicker();
        return QTest::qWaitFor([&] { return date->isVisible(); }) ? date : nullptr;
    }

    std::vector<RecordedRequest> requests(const std::string& method) const {
        std::vector<RecordedRequest> result;
        for (const RecordedRequest& r : m_shop.requests())
            if (r.method == method && r.target.starts_with(kEndpoint))
                result.push_back(r);
        return result;
    }

    Json shopCoupon(int64_t id) const {
        for (const Json& c : m_shop.coupons())
            if (c["id"] == id)
                return c;
        return Json();
    }

    std::vector<QString> listedCodes() const {
        std::vector<QString> codes;
        for (const XQWooCoupon& c : m_view->list()->model()->coupons())
            codes.push_back(QString::fromStdString(c.code));
        return codes;
    }

    void clickRow(int64_t id) {
        QListView* list = m_view->list()->listView();
        const int row = m_view->list()->model()->rowOf(id);
        ASSERT_GE(row, 0);
        const QRect rect = list->visualRect(m_view->list()->model()->index(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        drain();
    }

    // Waits until the sheet has closed itself (or the limit passes).
    static bool closes(QPointer<XQWooCouponEditorView> editor) {
        return waitFor([&] { return editor.isNull() || !editor->isVisible(); });
    }

    static nlohmann::json body(const RecordedRequest& r) { return nlohmann::json::parse(r.body); }

    TestShop m_shop;
    XQWoo m_woo{"shop-ui", "Screens Shop", "", "ck_screens", "cs_screens", std::nullopt, std::nullopt};
    std::shared_ptr<XQWooCouponStore> m_coupons;
    std::shared_ptr<XQWooStore> m_products;
    std::unique_ptr<XQWooCouponsView> m_view;
};

// ---- the screen -------------------------------------------------------------------------------

TEST_F(CouponScreens, DownloadsOnAppearanceOnlyWhenTheListIsEmpty) {
    // Empty: the screen asks the shop once more when it appears.
    makeStores();
    ASSERT_TRUE(m_coupons->couponList().empty());
    m_shop.clearRequests();
    open();
    ASSERT_TRUE(settle(*m_coupons));
    EXPECT_EQ(requests("GET").size(), 1u);
    m_view.reset();

    // Not empty (the first download filled it): no request when it appears.
    m_shop.addCoupon(coupon(12, "twelve"));
    m_coupons->download();
    ASSERT_TRUE(settle(*m_coupons));
    ASSERT_EQ(m_coupons->couponList().size(), 1u);
    m_shop.clearRequests();
    open();
    drain();
    EXPECT_TRUE(requests("GET").empty());
}

TEST_F(CouponScreens, EveryRefreshDownloadsAndShowsItsProgress) {
    m_shop.addCoupon(coupon(12, "twelve"));
    open();
    m_shop.clearRequests();
    auto held = m_shop.hold(Route::prefix("GET", kEndpoint));
    m_view->list()->refreshButton()->click();
    ASSERT_TRUE(held.waitUntilHeld());
    drain();
    // Downloading with a list on screen: the refresh label turns, but no overlay.
    EXPECT_TRUE(m_view->list()->refreshSpinner()->isVisible());
    EXPECT_FALSE(m_view->list()->loadingOverlay()->isVisible());
    m_view->list()->refreshButton()->click();
    held.release();
    ASSERT_TRUE(waitFor([&] { return requests("GET").size() == 2; }));
    ASSERT_TRUE(settle(*m_coupons));
    drain();
    EXPECT_FALSE(m_view->list()->refreshSpinner()->isVisible());
}

TEST_F(CouponScreens, ShowsLoadingOverAnEmptyListUntilTheDownloadEnds) {
    makeStores();
    auto held = m_shop.hold(Route::prefix("GET", kEndpoint));
    open();
    ASSERT_TRUE(held.waitUntilHeld());
    drain();
    EXPECT_TRUE(m_view->list()->loadingOverlay()->isVisible());
    EXPECT_FALSE(m_view->showsDetail());
    EXPECT_TRUE(m_view->placeholder()->isVisible());
    held.release();
    ASSERT_TRUE(settle(*m_coupons));
    drain();
    EXPECT_FALSE(m_view->list()->loadingOverlay()->isVisible());
}

TEST_F(CouponScreens, FiltersByCodeOrElseDescription) {
    m_shop.addCoupon(
        coupon(3, "summer25", {{"description", "Holiday sale"}, {"date_created", "2024-01-03T00:00:00"}}));
    m_shop.addCoupon(coupon(2, "welcome", {{"date_created", "2024-01-02T00:00:00"}}));
    m_shop.addCoupon(
        coupon(1, "spring sale", {{"description", "SUMMER too"}, {"date_created", "2024-01-01T00:00:00"}}));
    open();
    struct Case {
        QString search;
        std::vector<QString> codes;
    };
    const Case cases[] = {
        {"", {"summer25", "welcome", "spring sale"}},
        {"SUMMER", {"summer25", "spring sale"}}, // the code, or else the description
        {"holiday", {"summer25"}},               // the description alone
        {"welcome", {"welcome"}},                // no description: the code decides
        {"xyz", {}},
        {" ", {"summer25", "spring sale"}}, // a blank is a search text, not an empty one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search.toStdString());
        m_view->list()->searchField()->setText(c.search);
        drain();
        EXPECT_EQ(listedCodes(), c.codes);
        EXPECT_EQ(m_view->list()->listView()->model()->rowCount(), int(c.codes.size()));
    }
}

TEST_F(CouponScreens, SelectionSurvivesFilteringDeletionAndReturn) {
    m_shop.addCoupon(coupon(12, "twelve", {{"date_created", "2024-01-02T00:00:00"}}));
    m_shop.addCoupon(coupon(13, "thirteen", {{"date_created", "2024-01-01T00:00:00"}}));
    open();
    EXPECT_FALSE(m_view->showsDetail());
    clickRow(12);
    ASSERT_EQ(m_view->selectedCouponId(), 12);
    ASSERT_TRUE(m_view->showsDetail());
    EXPECT_EQ(m_view->detailView()->codeLabel()->text(), "twelve");

    // A search that hides it keeps its detail; clearing the search selects its row again.
    m_view->list()->searchField()->setText("thir");
    drain();
    EXPECT_EQ(m_view->selectedCouponId(), 12);
    EXPECT_TRUE(m_view->showsDetail());
    EXPECT_TRUE(m_view->list()->listView()->selectionModel()->selectedRows().isEmpty());
    m_view->list()->searchField()->clear();
    drain();
    const QModelIndexList rows = m_view->list()->listView()->selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.front().data(XQWooCouponListModel::IdRole).toLongLong(), 12);

    // Deleted on the shop: the placeholder, the selection kept; back again: shown again.
    m_shop.clearData();
    m_shop.addCoupon(coupon(13, "thirteen"));
    m_coupons->download();
    ASSERT_TRUE(settle(*m_coupons));
    drain();
    EXPECT_EQ(m_view->selectedCouponId(), 12);
    EXPECT_FALSE(m_view->showsDetail());
    EXPECT_TRUE(m_view->placeholder()->isVisible());
    m_shop.addCoupon(coupon(12, "twelve again"));
    m_coupons->download();
    ASSERT_TRUE(settle(*m_coupons));
    drain();
    ASSERT_TRUE(m_view->showsDetail());
    EXPECT_EQ(m_view->detailView()->codeLabel()->text(), "twelve again");
}

TEST_F(CouponScreens, RowTextsComeFromTheCoupon) {
    struct Case {
        Json extra;
        QString amount;
        QString type;
    };
    const Case cases[] = {
        {{{"amount", "10.00"}, {"discount_type", "percent"}}, "10%", "Percent"},
        {{{"amount", "12.5"}, {"discount_type", "percent"}}, "12,50%", "Percent"},
        {{{"amount", "10"}, {"discount_type", "fixed_cart"}}, "10,00 \u20AC", "Fixed Cart"},
        {Json::object(), "0,00 \u20AC", "Fixed Cart"},
        {{{"amount", "abc"}, {"discount_type", "fixed_product"}}, "0,00 \u20AC", "Fixed Product"},
    };
    for (const Case& c : cases) {
        const XQWooCoupon record =
            XQWooCoupon::fromJson(nlohmann::json::parse(coupon(1, "x", c.extra).dump()));
        EXPECT_EQ(XQWooCouponLineView::amountText(record), c.amount);
        EXPECT_EQ(XQWooCouponLineView::discountTypeText(record), c.type);
    }
}

// ---- the detail view --------------------------------------------------------------------------

TEST_F(CouponScreens, DetailShowsFallbacksOnlyForAbsentFields) {
    using Rows = std::vector<std::pair<QString, QString>>;
    struct Case {
        const char* name;
        Json extra;
        Rows rows;
    };
    const Case cases[] = {
        {"only id and code",
         Json::object(),
         {{"Expires:", "Never"},
          {"Individual Use:", "No"},
          {"Free Shipping:", "No"},
          {"Exclude Sale Items:", "No"},
          {"Usage Count:", "0"},
          {"Usage Limit:", "Unlimited"},
          {"Limit Per User:", "Unlimited"},
          {"Min Amount:", "0.00"},
          {"Max Amount:", "No limit"}}},
        {"every field",
         {{"date_expires", "2026-12-31T00:00:00"},
          {"individual_use", true},
          {"free_shipping", false},
          {"exclude_sale_items", true},
          {"usage_count", 7},
          {"usage_limit", 0},
          {"usage_limit_per_user", 2},
          {"minimum_amount", ""},
          {"maximum_amount", "99.00"},
          {"email_restrictions", {"a@example.com", "b@example.org"}},
          {"product_ids", {102, 999, 101}}},
         {{"Expires:", "2026-12-31T00:00:00"},
          {"Individual Use:", "Yes"},
          {"Free Shipping:", "No"},
          {"Exclude Sale Items:", "Yes"},
          {"Usage Count:", "7"},
          {"Usage Limit:", "0"},
          {"Limit Per User:", "2"},
          {"Min Amount:", ""},
          {"Max Amount:", "99.00"},
          {"Emails:", "a@example.com, b@example.org"},
          {"Products:", "Oak Chair\nID: 999\nLinen <i>Shirt</i>"}}},
        {"empty lists leave their rows out",
         {{"email_restrictions", Json::array()}, {"product_ids", Json::array()}},
         {{"Expires:", "Never"},
          {"Individual Use:", "No"},
          {"Free Shipping:", "No"},
          {"Exclude Sale Items:", "No"},
          {"Usage Count:", "0"},
          {"Usage Limit:", "Unlimited"},
          {"Limit Per User:", "Unlimited"},
          {"Min Amount:", "0.00"},
          {"Max Amount:", "No limit"}}},
    };
    makeStores();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const XQWooCoupon record =
            XQWooCoupon::fromJson(nlohmann::json::parse(coupon(5, "c", c.extra).dump()));
        XQWooCouponDetailView detail(m_coupons, m_products, record);
        EXPECT_EQ(detail.rows(), c.rows);
    }
}

TEST_F(CouponScreens, DetailShowsDataAsPlainText) {
    makeStores();
    const XQWooCoupon record = XQWooCoupon::fromJson(nlohmann::json::parse(
        coupon(5, "<b>bold</b>",
               {{"description", "<i>x</i>"}, {"amount", "10.00"}, {"discount_type", "percent"}})
            .dump()));
    XQWooCouponDetailView detail(m_coupons, m_products, record);
    EXPECT_EQ(detail.codeLabel()->text(), "<b>bold</b>");
    EXPECT_EQ(detail.codeLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(detail.descriptionLabel()->text(), "<i>x</i>");
    EXPECT_EQ(detail.descriptionLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(detail.amountLabel()->text(), "10%");
    EXPECT_EQ(detail.typeLabel()->text(), "Percent");
    for (QLabel* label : detail.findChildren<QLabel*>()) {
        if (label->text().contains(QLatin1Char('<'))) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }

    // An empty description has no line.
    XQWooCoupon empty = record;
    empty.description = "";
    detail.setCoupon(empty);
    EXPECT_TRUE(detail.descriptionLabel()->isHidden());
}

// Every product name and e-mail is drawn whole, on as many lines as it takes in the pane's width:
// beside a long name or a long e-mail, at the panes of an 800 × 600 and a 1366 × 768 screen, at
// the desktop's text and at 1.5 times it.
TEST_F(CouponScreens, TheDetailDrawsEveryProductNameAndEmailWholeAcrossThePane) {
    const std::string longName =
        "Golden Tote Bag with an Extraordinarily Long Product Name Made For Wrapping "
        "Tests In The Coupon Detail";
    const std::string shortName = "Classic Tote Bag 39";
    // 100 characters with no place to break the line.
    const std::string longEmail = "customer.relations.for.the.extraordinarily.long.named.company.testing."
                                  "wraps@exampleshopdomain.com.it";
    struct Case {
        const char* name;
        Json products;
        Json emails;
    };
    const Case cases[] = {
        {"a long name, then a short one", {201, 202}, Json::array()},
        {"a short name, then a long one", {202, 201}, Json::array()},
        {"a short name under a long e-mail", {202}, {longEmail}},
        {"many e-mails and names",
         {201, 202, 999},
         {"anna@example.com", longEmail, "luca.bianchi@example.org", "giulia.rossi@example.net"}},
    };

    for (size_t i = 0; i < std::size(cases); ++i)
        m_shop.addCoupon(
            coupon(int64_t(10 + i), "tote" + std::to_string(i),
                   {{"product_ids", cases[i].products}, {"email_restrictions", cases[i].emails}}));
    makeStores();
    std::vector<XQWooProduct> products(2);
    products[0].id = 201;
    products[0].name = longName;
    products[1].id = 202;
    products[1].name = shortName;
    m_products->setProductList(products);
    const DesktopFont desktop;
    for (const double scale : {1.0, 1.5}) {
        desktop.scale(scale);
        for (const Screen& screen : smallScreens) {
            ASSERT_TRUE(showView(screen.room));
            for (size_t i = 0; i < std::size(cases); ++i) {
                const Case& c = cases[i];
                SCOPED_TRACE(std::string(c.name) + ", " + screen.name + " at text x" + std::to_string(scale));
                m_view->setSelectedCouponId(int64_t(10 + i));
                drain();
                // Where the screen is narrower than the coupon's texts need, the window scrolls as a
                // whole and the screen gets its least size.
                m_view->resize(screen.room.expandedTo(m_view->minimumSizeHint()));
                drain();
                XQWooCouponDetailView* detail = m_view->detailView();
                ASSERT_TRUE(m_view->showsDetail());
                ASSERT_EQ(detail->coupon().id, int64_t(10 + i));

                const QStringList cut = XQUIWholeText::wrappedFaults(m_view.get());
                EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
                // The names and the e-mails take the pane's width, up to its margin, and none of
                // them reaches past its side; each product's name is a text of its own, apart from
                // the next one.
                const QWidget* pane = detail->findChild<QScrollArea*>()->viewport();
                int freeTexts = 0;
                for (const auto& [label, value] : detail->rows()) {
                    if (label != "Products:" && label != "Emails:")
                        continue;
                    const QStringList texts =
                        label == "Products:" ? value.split(QLatin1Char('\n')) : QStringList{value};
                    for (const QLabel* shown : detail->findChildren<QLabel*>()) {
                        if (!texts.contains(shown->text()) || !shown->isVisible())
                            continue;
                        ++freeTexts;
                        SCOPED_TRACE(label.toStdString());
                        EXPECT_TRUE(shown->wordWrap());
                        EXPECT_EQ(shown->geometry().right(), shown->parentWidget()->rect().right());
                        EXPECT_GE(shown->width(), shown->minimumSizeHint().width());
                        EXPECT_LE(shown->mapTo(pane, QPoint(shown->width(), 0)).x(), pane->width());
                    }
                }
                EXPECT_EQ(freeTexts, int(c.products.size()) + (c.emails.empty() ? 0 : 1));
            }
            m_view.reset();
        }
    }
}

// A coupon's pane asks for the same least width whatever the length of its code and of its
// products' names: a code of 40 characters or a name of 97 without a blank wraps, anywhere where it
// has no blank, so a 1366 × 768 screen keeps the amount, Edit and Delete in view at its text and at
// 1.5 × text, and the window never scrolls sideways for them. A click still copies the whole code;
// an address with a hyphen reads as one.
TEST_F(CouponScreens, TheDetailsLeastWidthDoesNotFollowTheLengthOfItsCodeOrNames) {
    const std::string longCode = "SPRINGCLEARANCE2027EXTRALONGCOUPONCODE40";
    const std::string longName =
        "HandcraftedStonewareDinnerPlateSetWithReinforcedDoubleGlazedRimsForRestaurantsAndCateringKitchens";
    const std::string hyphenated = "carla.bianchi@shop-customers.example.net";
    struct Case {
        const char* name;
        std::string code;
        int64_t product;
        Json emails;
    };
    const Case cases[] = {
        {"a short code and name", "SAVE10", 301, Json::array()},
        {"a code of 40 characters", longCode, 301, Json::array()},
        {"a name of 97 characters without a blank", "SAVE10", 302, Json::array()},
        {"both, and an address with a hyphen", longCode, 302, {hyphenated, "anna@example.com"}},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        m_shop.addCoupon(coupon(int64_t(20 + i), cases[i].code,
                                {{"amount", "12.50"},
                                 {"product_ids", {cases[i].product}},
                                 {"email_restrictions", cases[i].emails}}));
    makeStores();
    std::vector<XQWooProduct> products(2);
    products[0].id = 301;
    products[0].name = "Oak Chair";
    products[1].id = 302;
    products[1].name = longName;
    m_products->setProductList(products);
    const DesktopFont desktop;
    // The window fitted to a 1366 × 768 screen, less the shop list and the tab bar.
    const QSize room(1200 - 280 - 1, 707 - 50);
    for (const double scale : {1.0, 1.5}) {
        desktop.scale(scale);
        ASSERT_TRUE(showView(room));
        std::optional<int> reference;
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(std::string(c.name) + " at text x" + std::to_string(scale));
            m_view->setSelectedCouponId(int64_t(20 + i));
            drain();
            XQWooCouponDetailView* detail = m_view->detailView();
            ASSERT_TRUE(m_view->showsDetail());
            ASSERT_EQ(detail->coupon().id, int64_t(20 + i));
            const int least = m_view->minimumSizeHint().width();
            if (!reference)
                reference = least;
            EXPECT_EQ(least, *reference) << "the short coupon's screen asks for " << *reference << " px";
            EXPECT_LE(least, room.width());

            // Nothing is cut, and the amount and the buttons are in view within the screen's room.
            const QStringList cut =
                XQUIWholeText::faults(m_view.get()) + XQUIWholeText::wrappedFaults(m_view.get());
            EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
            for (const QWidget* shown :
                 {static_cast<QWidget*>(detail->amountLabel()), static_cast<QWidget*>(detail->editButton()),
                  static_cast<QWidget*>(detail->deleteButton())}) {
                const QRect at(shown->mapTo(m_view.get(), QPoint(0, 0)), shown->size());
                EXPECT_TRUE(shown->isVisible());
                EXPECT_TRUE(m_view->rect().contains(at)) << shown->metaObject()->className();
            }
            const QString code = QString::fromStdString(c.code);
            EXPECT_EQ(detail->codeLabel()->text(), code);
            // A click on its last line copies it whole; the badge goes before the next coupon.
            detail->setCopiedFeedbackDuration(std::chrono::milliseconds(1));
            QApplication::clipboard()->setText("something else");
            QTest::mouseClick(detail->codeLabel(), Qt::LeftButton, {},
                              detail->codeLabel()->rect().bottomLeft() + QPoint(4, -4));
            EXPECT_EQ(QApplication::clipboard()->text(), code);
            EXPECT_TRUE(waitFor([&] { return !detail->copiedBadge()->isVisible(); }));
            // The address with a hyphen: never a line that ends at its hyphen.
            for (const QLabel* label : detail->findChildren<QLabel*>()) {
                const auto* wrapped = qobject_cast<const XQUIWrappedLabel*>(label);
                if (!wrapped || !label->text().contains(QString::fromStdString(hyphenated)))
                    continue;
                for (const XQUIWrappedLine& line : wrapped->shownLines())
                    EXPECT_FALSE(line.text.trimmed().endsWith(QLatin1Char('-'))) << line.text.toStdString();
            }
        }
        m_view.reset();
    }
}

// A code too wide for its line at its size takes a smaller size before it is split, down to about
// the body's: a short code ("longnames") stays whole on one line on a small screen at 1.5 × text,
// a code of 40 characters splits only at its least size.
TEST_F(CouponScreens, ACodeShrinksToItsLeastSizeBeforeItSplits) {
    struct Case {
        std::string code;
        bool split;
    };
    const Case cases[] = {{"longnames", false}, {"SPRINGCLEARANCE2027EXTRALONGCOUPONCODE40", true}};
    for (size_t i = 0; i < std::size(cases); ++i)
        m_shop.addCoupon(
            coupon(int64_t(40 + i), cases[i].code, {{"amount", "5.50"}, {"discount_type", "percent"}}));
    makeStores();
    const DesktopFont desktop;
    desktop.scale(1.5);
    const QSize room(786 - 280 - 1, 565 - 50);
    ASSERT_TRUE(showView(room));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].code);
        m_view->setSelectedCouponId(int64_t(40 + i));
        drain();
        m_view->resize(room.expandedTo(m_view->minimumSizeHint()));
        drain();
        const auto* code = qobject_cast<const XQUIWrappedLabel*>(m_view->detailView()->codeLabel());
        ASSERT_NE(code, nullptr);
        const QList<XQUIWrappedLine> lines = code->shownLines();
        const QFont drawn = code->fontAt(code->contentsRect().width());
        if (!cases[i].split) {
            EXPECT_EQ(lines.size(), 1);
            continue;
        }
        EXPECT_GT(lines.size(), 1);
        EXPECT_LE(drawn.pointSizeF(), code->font().pointSizeF() * 0.45 + 0.01)
            << "split only at its least size";
    }
}

// The values of every group ("Details", "Usage", "Restrictions") start at one x, after the widest
// label of them all.
TEST_F(CouponScreens, TheDetailsValuesStartAtOneX) {
    m_shop.addCoupon(coupon(
        12, "SAVE-12",
        {{"product_ids", {101}}, {"email_restrictions", {"anna@example.com"}}, {"minimum_amount", "10.00"}}));
    open();
    clickRow(12);
    XQWooCouponDetailView* detail = m_view->detailView();
    ASSERT_NE(detail, nullptr);
    // The groups: from the "Details" title down.
    std::optional<int> top;
    for (const QLabel* shown : detail->findChildren<QLabel*>())
        if (shown->text() == "Details")
            top = shown->mapTo(detail, QPoint(0, 0)).y();
    ASSERT_TRUE(top);
    std::set<int> starts;
    int found = 0;
    for (const auto& [label, value] : detail->rows()) {
        const QString first = value.split(QLatin1Char('\n')).first();
        for (const QLabel* shown : detail->findChildren<QLabel*>()) {
            if (shown->text() != first || !shown->isVisible() ||
                shown->mapTo(detail, QPoint(0, 0)).y() < *top)
                continue;
            ++found;
            starts.insert(shown->mapTo(detail, QPoint(0, 0)).x());
            break;
        }
    }
    EXPECT_EQ(found, int(detail->rows().size()));
    EXPECT_EQ(starts.size(), 1u);
}

TEST_F(CouponScreens, ClickingTheCodeCopiesItAndShowsTheBadge) {
    m_shop.addCoupon(coupon(12, "SAVE-12"));
    open();
    clickRow(12);
    XQWooCouponDetailView* detail = m_view->detailView();
    ASSERT_NE(detail, nullptr);
    detail->setCopiedFeedbackDuration(std::chrono::milliseconds(200));
    QApplication::clipboard()->setText("something else");
    QTest::mouseClick(detail->codeLabel(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), "SAVE-12");
    EXPECT_TRUE(detail->showingCopiedFeedback());
    EXPECT_TRUE(detail->copiedBadge()->isVisible());
    EXPECT_TRUE(waitFor([&] { return !detail->showingCopiedFeedback(); }));
    EXPECT_FALSE(detail->copiedBadge()->isVisible());
}

namespace {

// Lets every posted change of size reach the widgets, one level of widgets at a time.
void settleLayouts() {
    for (int level = 0; level < 10; ++level)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// Where each widget of `root` stands, and whether it shows, but for `apart` and what it holds.
std::vector<std::pair<QString, QRect>> placesOf(const QWidget* root, const QWidget* apart) {
    std::vector<std::pair<QString, QRect>> places;
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        if (w == apart || apart->isAncestorOf(w))
            continue;
        const QString name = QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') +
                             w->objectName() + QString::fromLatin1(w->isVisible() ? " shown" : " hidden");
        places.emplace_back(name, QRect(w->mapTo(root, QPoint(0, 0)), w->size()));
    }
    return places;
}

} // namespace

// The "Copied!" capsule stands over the pane: as it comes and goes nothing of the screen moves,
// re-wraps or changes size, and the screen asks for the same least width, on a small and a large
// screen at the desktop's text and at 1.5 × it. It shows beside a code that leaves room on its
// line, else under the code, never over the code or the amount.
TEST_F(CouponScreens, TheCopiedBadgeMovesNothing) {
    const std::string codes[] = {"SAVE-12", "longnames", "SPRINGCLEARANCE2027EXTRALONGCOUPONCODE40"};
    for (size_t i = 0; i < std::size(codes); ++i)
        m_shop.addCoupon(
            coupon(int64_t(30 + i), codes[i], {{"amount", "5.50"}, {"discount_type", "percent"}}));
    makeStores();
    const DesktopFont desktop;
    for (const double scale : {1.0, 1.5}) {
        desktop.scale(scale);
        for (const Screen& screen : smallScreens) {
            ASSERT_TRUE(showView(screen.room));
            for (size_t i = 0; i < std::size(codes); ++i) {
                SCOPED_TRACE(codes[i] + ", " + screen.name + " at text x" + std::to_string(scale));
                m_view->setSelectedCouponId(int64_t(30 + i));
                settleLayouts();
                m_view->resize(screen.room.expandedTo(m_view->minimumSizeHint()));
                settleLayouts();
                XQWooCouponDetailView* detail = m_view->detailView();
                ASSERT_TRUE(m_view->showsDetail());
                XQUICopiedBadge* badge = detail->copiedBadge();
                detail->setCopiedFeedbackDuration(std::chrono::hours(1));
                const int least = m_view->minimumSizeHint().width();
                const int detailLeast = detail->minimumSizeHint().width();
                const auto before = placesOf(m_view.get(), badge);

                QTest::mouseClick(detail->codeLabel(), Qt::LeftButton);
                settleLayouts();
                ASSERT_TRUE(badge->isVisible());
                EXPECT_EQ(m_view->minimumSizeHint().width(), least);
                EXPECT_EQ(detail->minimumSizeHint().width(), detailLeast);
                EXPECT_EQ(placesOf(m_view.get(), badge), before);

                // Over the pane, hiding none of the code's letters, clear of the amount; beside a
                // code that leaves room after it.
                const QWidget* pane = detail->findChild<QScrollArea*>()->viewport();
                const QRect shown(badge->mapTo(pane, QPoint(0, 0)), badge->size());
                EXPECT_TRUE(pane->rect().contains(shown));
                const auto* code = static_cast<const XQUIWrappedLabel*>(detail->codeLabel());
                const QRect codeBox(code->mapTo(pane, QPoint(0, 0)), code->size());
                const QRect letters = code->contentsRect().translated(codeBox.topLeft());
                const QFontMetrics codeMetrics(code->fontAt(letters.width()));
                const QList<XQUIWrappedLine> lines = code->shownLines();
                for (qsizetype line = 0; line < lines.size(); ++line) {
                    const QRect drawn(letters.left() + lines[line].indent,
                                      letters.top() + int(line) * codeMetrics.lineSpacing(),
                                      codeMetrics.horizontalAdvance(lines[line].text.trimmed()),
                                      codeMetrics.lineSpacing());
                    EXPECT_FALSE(shown.intersects(drawn)) << "over the code's line " << line;
                }
                const QLabel* amount = detail->amountLabel();
                EXPECT_FALSE(shown.intersects(QRect(amount->mapTo(pane, QPoint(0, 0)), amount->size())));
                if (codeBox.right() + 10 + shown.width() + 20 < amount->mapTo(pane, QPoint(0, 0)).x()) {
                    EXPECT_EQ(shown.left(), codeBox.right() + 1 + 10) << "beside the code";
                }

                badge->hideNow();
                settleLayouts();
                EXPECT_EQ(placesOf(m_view.get(), badge), before);
            }
            m_view.reset();
        }
    }
}

// With animations on, the "Copied!" capsule moves in from the trailing edge and fades in with the
// spring (0.5 s, damping 1.0), and at the end of its time goes the same way easing in and out.
TEST_F(CouponScreens, TheCopiedCapsuleMovesInWithTheSpringAndGoesEasing) {
    m_shop.addCoupon(coupon(12, "SAVE-12"));
    open();
    clickRow(12);
    XQWooCouponDetailView* detail = m_view->detailView();
    ASSERT_NE(detail, nullptr);
    XQUIStyle::setAnimationsEnabled(true);
    detail->setCopiedFeedbackDuration(std::chrono::hours(1));
    XQUICopiedBadge* badge = detail->copiedBadge();
    QVariantAnimation* transition = badge->transitionProgress()->animation();
    QTest::mouseClick(detail->codeLabel(), Qt::LeftButton);
    ASSERT_EQ(transition->state(), QAbstractAnimation::Running);
    transition->pause();
    const XQUIStyle::Motion spring = XQUIStyle::spring(0.5, 1.0);
    EXPECT_EQ(transition->duration(), spring.durationMs);
    EXPECT_EQ(transition->easingCurve(), spring.curve);
    transition->setCurrentTime(0);
    EXPECT_DOUBLE_EQ(badge->transitionOpacity(), 0.0);
    EXPECT_DOUBLE_EQ(badge->transitionOffset().x(), badge->parentWidget()->width() - badge->x())
        << "at the trailing edge of the coupon's pane";
    transition->setCurrentTime(transition->duration());
    EXPECT_DOUBLE_EQ(badge->transitionOpacity(), 1.0);
    EXPECT_EQ(badge->transitionOffset(), QPointF());

    transition->resume();
    ASSERT_TRUE(waitFor([&] { return transition->state() == QAbstractAnimation::Stopped; }));

    // A copy with a short time: the first copy's hour is not waited for, this one's end hides it.
    detail->setCopiedFeedbackDuration(std::chrono::milliseconds(1));
    QTest::mouseClick(detail->codeLabel(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !detail->showingCopiedFeedback(); }));
    const XQUIStyle::Motion easing = XQUIStyle::easeInOut(0.35);
    EXPECT_EQ(transition->duration(), easing.durationMs);
    EXPECT_EQ(transition->easingCurve(), easing.curve);
    EXPECT_TRUE(waitFor([&] { return !badge->isVisible(); }));
    XQUIStyle::setAnimationsEnabled(false);
}

// Tab reaches the code from the header's buttons, and Space, Return or Enter on it copies it.
TEST_F(CouponScreens, TheKeyboardReachesTheCodeAndCopiesIt) {
    m_shop.addCoupon(coupon(12, "SAVE-12"));
    open();
    clickRow(12);
    XQWooCouponDetailView* detail = m_view->detailView();
    ASSERT_NE(detail, nullptr);
    // The badge stays until the test has looked at it.
    detail->setCopiedFeedbackDuration(std::chrono::hours(1));
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key);
        QApplication::clipboard()->setText("something else");
        detail->editButton()->setFocus();
        for (int tabs = 0; tabs < 6 && QApplication::focusWidget() != detail->codeLabel(); ++tabs)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), detail->codeLabel());
        QTest::keyClick(detail->codeLabel(), key);
        EXPECT_EQ(QApplication::clipboard()->text(), "SAVE-12");
        EXPECT_TRUE(detail->showingCopiedFeedback());
    }
    // Other keys copy nothing.
    QApplication::clipboard()->setText("something else");
    QTest::keyClick(detail->codeLabel(), Qt::Key_A);
    EXPECT_EQ(QApplication::clipboard()->text(), "something else");
}

TEST_F(CouponScreens, DeleteAsksAndThenDeletesOnTheShop) {
    m_shop.addCoupon(coupon(12, "<b>doomed</b>"));
    open();
    clickRow(12);
    XQWooCouponDetailView* detail = m_view->detailView();
    ASSERT_NE(detail, nullptr);

    const auto choose = [&](const QString& buttonText) {
        detail->deleteButton()->click();
        drain();
        QMessageBox* box = detail->deleteConfirmation();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), "Delete Coupon?");
        EXPECT_EQ(
            box->informativeText(),
            "Are you sure you want to delete the coupon '<b>doomed</b>'? This action cannot be undone.");
        auto* informative = box->findChild<QLabel*>("qt_msgbox_informativelabel");
        ASSERT_NE(informative, nullptr);
        EXPECT_EQ(informative->textFormat(), Qt::PlainText);
        QAbstractButton* chosen = nullptr;
        for (QAbstractButton* b : box->buttons())
            if (b->text() == buttonText)
                chosen = b;
        ASSERT_NE(chosen, nullptr);
        chosen->click();
        drain();
    };

    m_shop.clearRequests();
    choose("Cancel");
    drain();
    EXPECT_TRUE(requests("DELETE").empty());

    choose("Delete Permanently");
    ASSERT_TRUE(waitFor([&] { return m_coupons->couponList().empty() && !m_coupons->isDownloading(); }));
    const auto deletes = requests("DELETE");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes.front().target, kEndpoint + "/12?force=true");
    drain();
    EXPECT_FALSE(m_view->showsDetail());
}

// A code of 120 characters without a blank is whole in its delete question, on a large screen and
// on a small one at 1.5 × text: the lines of the message hold all of it, each inside the box.
TEST_F(CouponScreens, TheDeleteQuestionShowsALongCodeWhole) {
    const QString code = QStringLiteral("BLACKFRIDAYCYBERMONDAYEXTRAORDINARILYLONGPROMOTIONALCOUPONCODE"
                                        "FORTHEWHOLEHOLIDAYSEASONWITHNOBLANKSATALLINTHEMIDDLE123456");
    ASSERT_EQ(code.size(), 120);
    m_shop.addCoupon(coupon(12, code.toStdString()));
    makeStores();
    const DesktopFont desktop;
    const std::pair<QSize, double> screens[] = {{QSize(1200 - 280 - 1, 707 - 50), 1.0},
                                                {QSize(786 - 280 - 1, 565 - 50), 1.5}};
    for (const auto& [room, scale] : screens) {
        SCOPED_TRACE("text x" + std::to_string(scale));
        desktop.scale(scale);
        ASSERT_TRUE(showView(room));
        m_view->setSelectedCouponId(int64_t(12));
        XQWooCouponDetailView* detail = m_view->detailView();
        ASSERT_NE(detail, nullptr);
        detail->deleteButton()->click();
        QPointer<QMessageBox> box = detail->deleteConfirmation();
        ASSERT_FALSE(box.isNull());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box.data()));
        int shown = 0;
        for (const QLabel* label : box->findChildren<QLabel*>()) {
            if (!label->isVisible() || !label->text().contains(code))
                continue;
            ++shown;
            EXPECT_TRUE(box->rect().contains(QRect(label->mapTo(box.data(), QPoint(0, 0)), label->size())));
            const auto* wrapped = qobject_cast<const XQUIWrappedLabel*>(label);
            ASSERT_NE(wrapped, nullptr)
                << "the code on one line: " << label->fontMetrics().horizontalAdvance(code) << " px in "
                << label->width();
            QString lines;
            const QFontMetrics fm(wrapped->font());
            for (const XQUIWrappedLine& line : wrapped->shownLines()) {
                lines += line.text;
                EXPECT_LE(fm.horizontalAdvance(line.text.trimmed()), wrapped->contentsRect().width());
            }
            EXPECT_TRUE(lines.contains(code));
            EXPECT_GE(wrapped->height(), wrapped->heightForWidth(wrapped->width()));
        }
        EXPECT_EQ(shown, 1);
        box->reject();
        ASSERT_TRUE(waitFor([&] { return box.isNull(); }));
        m_view.reset();
    }
}

// ---- the editor -------------------------------------------------------------------------------

TEST_F(CouponScreens, CreatesACouponFromTheForm) {
    open();
    m_view->list()->createButton()->click();
    QPointer<XQWooCouponEditorView> editor = m_view->list()->editor();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.data()));
    EXPECT_EQ(editor->titleLabel()->text(), "Create Coupon");
    EXPECT_TRUE(editor->typeBar()->isSelected("Cart"));
    EXPECT_EQ(editor->productPicker()->currentText(), "All Products");
    EXPECT_FALSE(editor->datePicker()->isVisible());
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    type(editor->field("Coupon Code"), " ");
    EXPECT_FALSE(editor->saveButton()->isEnabled()); // blanks around a code are no part of it
    type(editor->field("Coupon Code"), " x");
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    type(editor->field("Coupon Code"), "AUTUMN15");
    type(editor->field("Description"), "Autumn <sale>");
    type(editor->field("Amount"), "15");
    XQUISegmentedBar* bar = editor->typeBar();
    QTest::mouseClick(bar->segmentGroup(), Qt::LeftButton, {},
                      bar->segmentRect(1).center() - bar->segmentGroup()->pos());
    type(editor->field("Per Coupon"), " 12 "); // blanks around a limit go
    type(editor->field("Per User"), "");       // no limit: left out
    type(editor->field("Minimum Spend"), "20,5");
    editor->productPicker()->setCurrentIndex(2);
    emit editor->productPicker()->activated(2);
    editor->expirySwitch()->click();
    // The expiry as typed: the date field takes a date once its edit ends.
    editor->datePicker()->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(editor->datePicker(), "2026-11-30");
    QTest::keyClick(editor->datePicker(), Qt::Key_Return);
    m_shop.clearRequests();
    // The spend limit's decimal comma goes out as the shop's decimal point.
    editor->saveButton()->click();
    ASSERT_TRUE(closes(editor));
    const auto posts = requests("POST");
    ASSERT_EQ(posts.size(), 1u);
    const nlohmann::json expected =
        nlohmann::json::parse(R"({"id":0,"code":"AUTUMN15","amount":"15","discount_type":"percent",
        "description":"Autumn <sale>","date_expires":"2026-11-30","usage_limit":12,"individual_use":false,
        "product_ids":[102],"excluded_product_ids":[],"free_shipping":false,"product_categories":[],
        "excluded_product_categories":[],"exclude_sale_items":false,"minimum_amount":"20.5",
        "email_restrictions":[]})");
    EXPECT_EQ(body(posts.front()), expected);
    ASSERT_TRUE(settle(*m_coupons));
    ASSERT_EQ(m_coupons->couponList().size(), 1u);
    EXPECT_EQ(m_coupons->couponList().front().code, "autumn15");
}

// Every click on the expiry date's arrow opens the calendar and changes no date: across the whole
// arrow, from its left edge to the box's right edge, at its top, middle and bottom; a click in the
// gap before the arrow steps nothing either.
TEST_F(CouponScreens, EveryClickOnTheExpirysArrowOpensTheCalendar) {
    QPointer<XQWooCouponEditorView> editor;
    XQDateField* date = openNewCouponsExpiry(editor);
    ASSERT_NE(date, nullptr);
    const QDate expiry(2027, 6, 15);
    date->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(date, "2027-06-15");
    QTest::keyClick(date, Qt::Key_Return);
    ASSERT_EQ(editor->dateExpires(), expiry);
    const QRect arrow = date->arrowRect();
    ASSERT_TRUE(arrow.isValid());
    QCalendarWidget* calendar = date->calendarWidget();
    for (int x = arrow.left(); x < date->width(); ++x) {
        for (const int y : {0, date->height() / 2, date->height() - 1}) {
            SCOPED_TRACE(testing::Message() << "x " << x << ", y " << y << " of " << date->width() << " x "
                                            << date->height() << "; the arrow from " << arrow.left());
            QTest::mouseClick(date, Qt::LeftButton, {}, QPoint(x, y));
            ASSERT_TRUE(QTest::qWaitFor([&] { return calendar->isVisible(); }));
            EXPECT_EQ(calendar->selectedDate(), expiry);
            EXPECT_EQ(date->date(), expiry);
            calendar->window()->hide();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !calendar->isVisible(); }));
        }
    }
    // The box between the text and the arrow is no button.
    const QLineEdit* text = date->lineEdit();
    for (int x = text->geometry().right() + 1; x < arrow.left(); ++x) {
        QTest::mouseClick(date, Qt::LeftButton, {}, QPoint(x, date->height() / 2));
        EXPECT_EQ(date->date(), expiry) << "x " << x;
        EXPECT_FALSE(calendar->isVisible()) << "x " << x;
    }
    EXPECT_EQ(editor->dateExpires(), expiry);
}

// A sheet or a question takes the keyboard when it shows, whichever control of the window had it:
// the coupon sheet's first field, the delete question its own button; Escape then reaches it.
TEST_F(CouponScreens, ASheetTakesTheKeyboardFocusWhenItShows) {
    m_shop.addCoupon(coupon(31, "focus31"));
    open();
    clickRow(31);
    XQWooCouponDetailView* detail = m_view->detailView();
    ASSERT_NE(detail, nullptr);
    const auto sheets = [&]() -> std::vector<std::pair<const char*, std::function<QWidget*()>>> {
        return {{"+ Coupon",
                 [&]() -> QWidget* {
                     m_view->list()->createButton()->click();
                     return m_view->list()->editor();
                 }},
                {"Edit",
                 [&]() -> QWidget* {
                     detail->editButton()->click();
                     return detail->findChild<XQWooCouponEditorView*>();
                 }},
                {"Delete", [&]() -> QWidget* {
                     detail->deleteButton()->click();
                     return detail->deleteConfirmation();
                 }}};
    };
    for (const auto& [name, show] : sheets()) {
        SCOPED_TRACE(name);
        QApplication::setActiveWindow(m_view.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_view.get()));
        m_view->list()->listView()->setFocus(Qt::MouseFocusReason);
        QPointer<QWidget> sheet = show();
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == sheet.data(); }));
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        EXPECT_EQ(focused->window(), sheet.data());
        if (auto* editor = qobject_cast<XQWooCouponEditorView*>(sheet.data())) {
            EXPECT_EQ(focused, editor->field("Coupon Code")->lineEdit());
        }
        QTest::keyClick(focused, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.isNull() || !sheet->isVisible(); }));
    }
}

TEST_F(CouponScreens, SaveUsesTheTextTypedJustBefore) {
    open();
    m_view->list()->createButton()->click();
    QPointer<XQWooCouponEditorView> editor = m_view->list()->editor();
    ASSERT_TRUE(editor);
    for (const auto& [label, field] : {std::pair{"Coupon Code", "QUICK"}, std::pair{"Amount", "7"}}) {
        editor->field(label)->setCommitDelay(std::chrono::seconds(30));
        QTest::keyClicks(editor->field(label)->lineEdit(), field);
    }
    // Return in a field saves as well; the text goes out as typed.
    QTest::keyClick(editor->field("Amount")->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(closes(editor));
    const auto posts = requests("POST");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(body(posts.front())["code"], "QUICK");
    EXPECT_EQ(body(posts.front())["amount"], "7");
}

// The screen goes (its tab left, its shop changed) while the sheet is shown with texts still
// waiting for their pause: the sheet goes with it as its Cancel would close it. Nothing is sent,
// and the fields write into the sheet's form while the sheet is whole.
TEST_F(CouponScreens, ASheetThatGoesWithItsScreenWhileTextsWaitSendsNothing) {
    open();
    m_view->list()->createButton()->click();
    QPointer<XQWooCouponEditorView> editor = m_view->list()->editor();
    ASSERT_TRUE(editor);
    for (const auto& [label, field] : {std::pair{"Coupon Code", "GONE"}, std::pair{"Amount", "3"}}) {
        editor->field(label)->setCommitDelay(std::chrono::hours(1));
        QTest::keyClicks(editor->field(label)->lineEdit(), field);
    }
    ASSERT_TRUE(editor->field("Amount")->hasPendingCommit());
    m_view.reset();
    EXPECT_TRUE(editor.isNull());
    drain();
    ASSERT_TRUE(settle(*m_coupons));
    EXPECT_TRUE(requests("POST").empty());
    EXPECT_TRUE(requests("PUT").empty());
}

// A sheet destroyed while shown with a typed expiry whose edit has not ended (the quit deletes it
// shown; its screen going takes it along): the date field ends the edit as Qt hides and deletes
// it, after the sheet's own part is gone, and that end reaches nothing of the sheet (under the
// sanitizers, a write into the part that is gone is reported). Nothing is sent.
TEST_F(CouponScreens, ASheetDestroyedShownWithATypedExpiryTakesNothingFromIt) {
    const struct {
        const char* name;
        bool screenGoes;
    } cases[] = {{"the sheet deleted", false}, {"its screen deleted", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<XQWooCouponEditorView> editor;
        XQDateField* date = openNewCouponsExpiry(editor);
        ASSERT_NE(date, nullptr);
        date->setFocus(Qt::OtherFocusReason);
        QTest::keyClicks(date, "2027-06-15");
        ASSERT_TRUE(date->isEditing());
        m_shop.clearRequests();
        // The field still ends its edit as it goes.
        QSignalSpy entered(date, &XQDateField::entered);
        if (c.screenGoes)
            m_view.reset();
        else
            delete editor.data();
        EXPECT_TRUE(editor.isNull());
        ASSERT_EQ(entered.count(), 1);
        EXPECT_EQ(entered.front().front().toDate(), QDate(2027, 6, 15));
        ASSERT_TRUE(settle(*m_coupons));
        EXPECT_TRUE(requests("POST").empty());
        EXPECT_TRUE(requests("PUT").empty());
    }
}

TEST_F(CouponScreens, EditRoundTripKeepsDatesAndProducts) {
    m_shop.addCoupon(coupon(12, "twelve",
                            {{"amount", "5.00"},
                             {"discount_type", "percent"},
                             {"date_expires", "2026-12-31T00:00:00"},
                             {"usage_limit", 5},
                             {"product_ids", {101, 102}},
                             {"email_restrictions", {"a@example.com"}}}));
    open();
    clickRow(12);
    for (const char* zone : {"Pacific/Auckland", "America/Los_Angeles", "UTC"}) {
        SCOPED_TRACE(zone);
        qputenv("TZ", zone);
        tzset();
        m_view->detailView()->editButton()->click();
        QPointer<XQWooCouponEditorView> editor = m_view->detailView()->editor();
        ASSERT_TRUE(editor);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.data()));
        EXPECT_EQ(editor->titleLabel()->text(), "Edit Coupon");
        EXPECT_TRUE(editor->expirySwitch()->isOn());
        EXPECT_EQ(editor->datePicker()->date(), QDate(2026, 12, 31));
        EXPECT_TRUE(editor->typeBar()->isSelected("Percent"));
        EXPECT_EQ(editor->field("Per Coupon")->lineEdit()->text(), "5");
        EXPECT_EQ(editor->productPicker()->currentText(), "Linen <i>Shirt</i>");
        m_shop.clearRequests();
        editor->saveButton()->click();
        ASSERT_TRUE(closes(editor));
        const auto puts = requests("PUT");
        ASSERT_EQ(puts.size(), 1u);
        EXPECT_EQ(puts.front().target, kEndpoint + "/12");
        const nlohmann::json sent = body(puts.front());
        EXPECT_EQ(sent["date_expires"], "2026-12-31");
        EXPECT_EQ(sent["product_ids"], nlohmann::json::array({101, 102}));
        EXPECT_EQ(sent["usage_limit"], 5);
        EXPECT_EQ(sent["email_restrictions"], nlohmann::json::array({"a@example.com"}));
        EXPECT_EQ(shopCoupon(12)["date_expires"], "2026-12-31T00:00:00");
        ASSERT_TRUE(settle(*m_coupons));
        drain();
    }
    qputenv("TZ", "UTC");
    tzset();
}

TEST_F(CouponScreens, ClearedFieldsAreClearedOnTheShop) {
    m_shop.addCoupon(coupon(12, "twelve",
                            {{"date_expires", "2026-12-31T00:00:00"},
                             {"minimum_amount", "50.00"},
                             {"maximum_amount", "500.00"},
                             {"usage_limit", 5},
                             {"usage_limit_per_user", 2}}));
    open();
    clickRow(12);
    m_view->detailView()->editButton()->click();
    QPointer<XQWooCouponEditorView> editor = m_view->detailView()->editor();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.data()));
    for (const char* label : {"Minimum Spend", "Maximum Spend", "Per Coupon", "Per User"})
        type(editor->field(label), "");
    editor->expirySwitch()->click();
    EXPECT_FALSE(editor->hasExpiry());
    editor->saveButton()->click();
    ASSERT_TRUE(closes(editor));
    const Json stored = shopCoupon(12);
    EXPECT_TRUE(stored["date_expires"].is_null());
    EXPECT_EQ(stored["minimum_amount"], "0.00");
    EXPECT_EQ(stored["maximum_amount"], "0.00");
    EXPECT_TRUE(stored["usage_limit"].is_null());
    EXPECT_TRUE(stored["usage_limit_per_user"].is_null());
    ASSERT_TRUE(settle(*m_coupons));
    drain();
    const auto rows = m_view->detailView()->rows();
    EXPECT_EQ(rows[0], std::pair(QString("Expires:"), QString("Never")));
    EXPECT_EQ(rows[5], std::pair(QString("Usage Limit:"), QString("Unlimited")));
}

// A save the shop refused, or answered with anything but the saved coupon, keeps the sheet open
// with its values and says why there.
// A shop without an address (one just added) cannot take a coupon: the sheet stays open with its
// values and, like the list, says that the store has no address and where it goes.
TEST_F(CouponScreens, ACouponForAShopWithoutAnAddressSaysWhereTheAddressGoes) {
    const std::string expected = "Create Coupon: This store has no address. Add its Server URL with the "
                                 "Settings button of its row in the sidebar.";
    for (const char* address : {"", "  "}) {
        SCOPED_TRACE(std::string("address \"") + address + "\"");
        m_woo.serverUrl = address;
        m_coupons.reset();
        open();
        m_shop.clearRequests();
        m_view->list()->createButton()->click();
        QPointer<XQWooCouponEditorView> editor = m_view->list()->editor();
        ASSERT_TRUE(editor);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.data()));
        type(editor->field("Coupon Code"), "AUTUMN15");
        editor->saveButton()->click();
        ASSERT_TRUE(waitFor([&] { return !editor || !editor->isSaving(); }));
        drain();
        ASSERT_TRUE(editor);
        EXPECT_TRUE(editor->isVisible());
        EXPECT_EQ(editor->field("Coupon Code")->lineEdit()->text(), "AUTUMN15");
        EXPECT_TRUE(editor->failureLabel()->isVisible());
        EXPECT_EQ(editor->failureLabel()->text().toStdString(), expected);
        EXPECT_TRUE(m_view->list()->errorLabel()->isVisible());
        EXPECT_EQ(m_view->list()->errorLabel()->text().toStdString(), expected);
        EXPECT_TRUE(m_shop.requests().empty());
        editor->reject();
        m_view.reset();
    }
}

TEST_F(CouponScreens, ARefusedSaveKeepsTheSheetOpenWithItsValues) {
    m_shop.addCoupon(coupon(12, "twelve"));
    open();
    clickRow(12);
    m_view->detailView()->editButton()->click();
    QPointer<XQWooCouponEditorView> editor = m_view->detailView()->editor();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.data()));
    type(editor->field("Description"), "kept");
    struct Case {
        Fault fault;
        std::string lastError;
    };
    const Case cases[] = {
        {Fault::error(400, "rest_invalid_param", "Invalid"), "Update Coupon: Server error 400: Invalid"},
        {Fault::respond(200, "<html><body>Log in</body></html>", "text/html"),
         "Update Coupon: Invalid response"},
        {Fault::respond(200), "Update Coupon: Invalid response"},
        // Followed, the PUT would reach the coupon again without its body and read as saved.
        {Fault::redirect(301, std::string(kEndpoint) + "/12?moved=1"),
         "Update Coupon: The shop answered the save with a redirect to " +
             m_shop.baseUrl().substr(std::string("http://").size()) + kEndpoint + "/12; nothing was saved."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastError);
        m_shop.addFault(Route::prefix("PUT", kEndpoint), c.fault);
        ASSERT_TRUE(editor);
        editor->saveButton()->click();
        EXPECT_TRUE(editor->isSaving());
        ASSERT_TRUE(waitFor([&] { return !editor || !editor->isSaving(); }));
        drain();
        ASSERT_TRUE(editor);
        EXPECT_TRUE(editor->isVisible());
        EXPECT_EQ(editor->field("Description")->lineEdit()->text(), "kept");
        EXPECT_TRUE(editor->saveButton()->isEnabled());
        EXPECT_EQ(m_coupons->lastError(), c.lastError);
        EXPECT_TRUE(editor->failureLabel()->isVisible());
        EXPECT_EQ(editor->failureLabel()->text().toStdString(), c.lastError);
    }
    EXPECT_NE(shopCoupon(12)["description"], "kept");
}

namespace {

// A failure line as drawn: its text in the style's red over what lies behind it.
void expectDrawnInRed(const QLabel* label) {
    SCOPED_TRACE(label->text().toStdString());
    const QColor shown = drawn::labelInk(label);
    const QColor red = drawn::labelExpected(label, XQUIStyle::color(XQUIColor::destructive, label));
    EXPECT_TRUE(drawn::near(shown, red, 40))
        << shown.name().toStdString() << " instead of " << red.name().toStdString();
}

} // namespace

// Whatever failed on the shop, the screen says why, in red, under the list, until an operation
// goes through; a refused save says it in the sheet too.
TEST_F(CouponScreens, AFailedOperationShowsTheShopsReasonUntilOneGoesThrough) {
    m_shop.addCoupon(coupon(12, "twelve"));
    open();
    ASSERT_TRUE(settle(*m_coupons));
    QLabel* error = m_view->list()->errorLabel();
    EXPECT_TRUE(error->isHidden());
    QPointer<XQWooCouponEditorView> editor;
    struct Case {
        const char* what;
        const char* method;
        std::string reasonStart;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"refresh", "GET", "Download: ", [&] { m_view->list()->refreshButton()->click(); }},
        {"delete", "DELETE", "Delete Coupon: ",
         [&] {
             clickRow(12);
             m_view->detailView()->deleteButton()->click();
             drain();
             QMessageBox* box = m_view->detailView()->deleteConfirmation();
             ASSERT_NE(box, nullptr);
             for (QAbstractButton* b : box->buttons())
                 if (b->text() == "Delete Permanently")
                     b->click();
         }},
        {"save", "PUT", "Update Coupon: ",
         [&] {
             clickRow(12);
             m_view->detailView()->editButton()->click();
             editor = m_view->detailView()->editor();
             ASSERT_TRUE(editor);
             ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.data()));
             EXPECT_TRUE(editor->failureLabel()->isHidden());
             editor->saveButton()->click();
             ASSERT_TRUE(waitFor([&] { return !editor->isSaving(); }));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_shop.addFault(Route::prefix(c.method, kEndpoint),
                        Fault::error(403, "woocommerce_rest_cannot", "No <b>way</b>"));
        c.act();
        ASSERT_TRUE(waitFor([&] { return m_coupons->lastError() && !m_coupons->isDownloading(); }));
        drain();
        const QString reason = QString::fromStdString(*m_coupons->lastError());
        EXPECT_TRUE(reason.startsWith(QString::fromStdString(c.reasonStart))) << reason.toStdString();
        EXPECT_TRUE(error->isVisible());
        EXPECT_EQ(error->text(), reason);
        EXPECT_EQ(error->textFormat(), Qt::PlainText);
        expectDrawnInRed(error);
        if (editor) {
            EXPECT_TRUE(editor->isVisible());
            EXPECT_TRUE(editor->failureLabel()->isVisible());
            EXPECT_EQ(editor->failureLabel()->text(), reason);
            expectDrawnInRed(editor->failureLabel());
            // The next save goes through and closes the sheet.
            editor->saveButton()->click();
            EXPECT_TRUE(editor->failureLabel()->isHidden());
            ASSERT_TRUE(closes(editor));
        } else {
            m_view->list()->refreshButton()->click();
        }
        ASSERT_TRUE(waitFor([&] { return !m_coupons->lastError() && !m_coupons->isDownloading(); }));
        drain();
        EXPECT_TRUE(error->isHidden());
        EXPECT_EQ(m_coupons->couponList().size(), 1u);
    }
}

TEST_F(CouponScreens, EscapeAndReturnDoNothingWhileSaving) {
    m_shop.addCoupon(coupon(12, "twelve"));
    open();
    clickRow(12);
    m_view->detailView()->editButton()->click();
    QPointer<XQWooCouponEditorView> editor = m_view->detailView()->editor();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.data()));
    m_shop.clearRequests();
    auto held = m_shop.hold(Route::prefix("PUT", kEndpoint));
    editor->saveButton()->click();
    ASSERT_TRUE(held.waitUntilHeld());
    EXPECT_TRUE(editor->progressIndicator()->isVisible());
    EXPECT_FALSE(editor->scrollArea()->isEnabled());
    EXPECT_FALSE(editor->cancelButton()->isEnabled());
    QTest::keyClick(editor.data(), Qt::Key_Escape);
    QTest::keyClick(editor.data(), Qt::Key_Return);
    editor->close();
    drain();
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->isVisible());
    held.release();
    ASSERT_TRUE(closes(editor));
    EXPECT_EQ(requests("PUT").size(), 1u);
}

namespace {
// Runs the application's event loop until something ends it; 7 when the guard (far beyond what
// the loop needs) had to.
int runEventLoopUntilItEnds() {
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(60000);
    return QApplication::exec();
}
} // namespace

// A shop that answers 200 and then sends a byte every half second keeps a save running for as
// long as its budget allows; the application's quit must not wait for it. The quit goes through,
// the sheet goes with it, and neither the store, its cache nor the shop holds the coupon.
TEST_F(CouponScreens, TheApplicationsQuitAbandonsASaveToATricklingShop) {
    m_shop.addCoupon(coupon(12, "twelve"));
    const struct {
        const char* what;
        bool edit;
        const char* method;
    } cases[] = {{"a new coupon", false, "POST"}, {"an edited coupon", true, "PUT"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open();
        const std::string cacheBefore = readFile(cacheFile(m_woo.id));
        const Json shopBefore = m_shop.coupons();
        ASSERT_EQ(m_coupons->couponList().size(), 1u);
        QPointer<XQWooCouponEditorView> editor;
        if (c.edit) {
            clickRow(12);
            m_view->detailView()->editButton()->click();
            editor = m_view->detailView()->editor();
        } else {
            m_view->list()->createButton()->click();
            editor = m_view->list()->editor();
        }
        ASSERT_TRUE(editor);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.data()));
        type(editor->field("Coupon Code"), "NEVERSAVED");
        m_shop.clearRequests();
        m_shop.addFault(Route::prefix(c.method, kEndpoint), Fault::trickle(std::chrono::milliseconds(500)));
        editor->saveButton()->click();
        ASSERT_TRUE(waitFor([&] { return requests(c.method).size() == 1; }));
        ASSERT_TRUE(editor->isSaving());

        QTimer::singleShot(0, [] { QCoreApplication::quit(); });
        EXPECT_EQ(runEventLoopUntilItEnds(), 0);
        drain();
        EXPECT_TRUE(editor.isNull() || !editor->isVisible());
        std::vector<std::string> codes;
        for (const XQWooCoupon& kept : m_coupons->couponList())
            codes.push_back(kept.code);
        EXPECT_EQ(codes, std::vector<std::string>{"twelve"});
        EXPECT_EQ(readFile(cacheFile(m_woo.id)), cacheBefore);
        EXPECT_EQ(m_shop.coupons(), shopBefore);
    }
}

// The same shop without a quit: the save ends at the budget of a save, says why, and the sheet
// is usable again.
TEST_F(CouponScreens, ASaveToATricklingShopEndsAtTheBudgetOfASave) {
    const int64_t budget = XQWooRequest::transferBudgetSeconds(XQWooRequest::Transfer::save);
    XQWooRequest::setTransferBudgetSeconds(XQWooRequest::Transfer::save, 2);
    open();
    m_view->list()->createButton()->click();
    QPointer<XQWooCouponEditorView> editor = m_view->list()->editor();
    ASSERT_TRUE(editor);
    type(editor->field("Coupon Code"), "SLOW");
    m_shop.addFault(Route::prefix("POST", kEndpoint), Fault::trickle(std::chrono::milliseconds(500)));
    editor->saveButton()->click();
    EXPECT_TRUE(editor->isSaving());
    const bool ended = waitFor([&] { return !editor->isSaving(); });
    XQWooRequest::setTransferBudgetSeconds(XQWooRequest::Transfer::save, budget);
    ASSERT_TRUE(ended);
    EXPECT_EQ(m_coupons->lastError(), "Create Coupon: The request timed out.");
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(editor->cancelButton()->isEnabled());
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    EXPECT_TRUE(m_coupons->couponList().empty());
}

TEST_F(CouponScreens, CancelSendsNothing) {
    open();
    m_view->list()->createButton()->click();
    QPointer<XQWooCouponEditorView> editor = m_view->list()->editor();
    ASSERT_TRUE(editor);
    type(editor->field("Coupon Code"), "NOPE");
    m_shop.clearRequests();
    QTest::keyClick(editor.data(), Qt::Key_Escape);
    ASSERT_TRUE(closes(editor));
    drain();
    EXPECT_TRUE(requests("POST").empty());
}

// On a small screen, at a larger scale or with the desktop's text larger, the sheet stays within
// the screen's free area: its form scrolls and Cancel and Save stay in view below it; with every
// line under its fields and the save's failure showing a long reason, each shows all its lines.
TEST_F(CouponScreens, TheSheetFitsSmallScreensWithItsButtonsInView) {
    const QString longReason = QStringLiteral(
        "“12,5,0” is no amount the shop takes: type it as 12,50 or 12.50, with no more than two places "
        "after the decimal point and no other characters.");
    makeStores();
    const QStringList faults =
        XQUISheetCheck::atEveryTextSizeAndScreen([&](const XQUISheetCheck::Screen& screen) {
            XQWooCouponEditorView sheet(m_coupons, m_products, std::nullopt);
            XQUISheetCheck::showEveryMessage(&sheet, longReason);
            return XQUISheetCheck::faults(&sheet, screen.available, XQUISheetCheck::frame,
                                          {sheet.cancelButton(), sheet.saveButton()}, sheet.scrollArea());
        });
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

// Every pop-up list of the coupon's sheets that shows the shop's names (the product restriction's
// picker), in "+ Coupon" and in the editor of a coupon limited to a long-named product: it asks for
// the same width whatever the names, draws a long one cut with "…" and shows it whole in its
// tooltip, in its field and in its open list.
TEST_F(CouponScreens, EveryPickerOfNamesShortensThemWithAnEllipsisAndShowsThemWhole) {
    const QString longName = QStringLiteral(
        "Stoneware Dinner Plate Set of Twelve with Reinforced Double Glazed Rims for Restaurants and Hotels");
    m_shop.addCoupon(coupon(31, "PLATES", {{"product_ids", {103}}}));
    makeStores();
    std::vector<XQWooProduct> products(3);
    products[0].id = 101;
    products[0].name = "Oak Chair";
    products[1].id = 102;
    products[1].name = "Linen Shirt";
    products[2].id = 103;
    products[2].name = longName.toStdString();
    m_products->setProductList(products);
    drain();
    std::optional<XQWooCoupon> limited;
    for (const XQWooCoupon& c : m_coupons->couponList())
        if (c.id == 31)
            limited = c;
    ASSERT_TRUE(limited);
    for (const auto& [name, edited] :
         {std::pair{"+ Coupon", std::optional<XQWooCoupon>()}, std::pair{"the editor", limited}}) {
        SCOPED_TRACE(name);
        XQWooCouponEditorView sheet(m_coupons, m_products, edited);
        sheet.resize(500, 600);
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        const QList<QComboBox*> pickers = sheet.findChildren<QComboBox*>();
        ASSERT_FALSE(pickers.isEmpty());
        for (QComboBox* combo : pickers) {
            auto* picker = qobject_cast<XQUIElidedComboBox*>(combo);
            ASSERT_NE(picker, nullptr) << "a combo box of names is an XQUIElidedComboBox";
            const int index = picker->findText(longName);
            ASSERT_GE(index, 0);
            picker->setCurrentIndex(index);
            drain();
            EXPECT_LE(picker->sizeHint().width(), sheet.width());
            EXPECT_TRUE(picker->shownText().endsWith(QChar(0x2026))) << picker->shownText().toStdString();
            EXPECT_TRUE(longName.startsWith(picker->shownText().chopped(1)));
            EXPECT_LT(QFontMetrics(picker->font()).horizontalAdvance(picker->shownText()), picker->width());
            QHelpEvent help(QEvent::ToolTip, picker->rect().center(),
                            picker->mapToGlobal(picker->rect().center()));
            QApplication::sendEvent(picker, &help);
            EXPECT_EQ(QToolTip::text(), XQUIPlainLabel::toolTip(longName));
            QToolTip::hideText();

            picker->showPopup();
            QAbstractItemView* list = picker->view();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
            EXPECT_LE(list->window()->width(), std::max(picker->width(), sheet.width()));
            const QRect entry = list->visualRect(list->model()->index(index, 0));
            QHelpEvent entryHelp(QEvent::ToolTip, entry.center(),
                                 list->viewport()->mapToGlobal(entry.center()));
            QApplication::sendEvent(list->viewport(), &entryHelp);
            EXPECT_EQ(QToolTip::text(), XQUIPlainLabel::toolTip(longName));
            QToolTip::hideText();
            picker->hidePopup();
        }
    }
}

// The lines under the amount and limit fields and the expiry's row start under the fields' boxes,
// past the label column, at the text the sheet was made in and after every change of font.
TEST_F(CouponScreens, TheLinesUnderTheFieldsFollowTheLabelColumnAfterAChangeOfFont) {
    makeStores();
    XQWooCouponEditorView sheet(m_coupons, m_products, std::nullopt);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    const auto left = [&sheet](const QWidget* w) { return w->mapTo(&sheet, QPoint(0, 0)).x(); };
    const QList<XQUILabelColumn*> columns = sheet.findChildren<XQUILabelColumn*>();
    ASSERT_FALSE(columns.isEmpty());
    const QFont built = columns.front()->font();
    for (const double scale : {1.0, 1.5, 2.0, 1.0}) {
        SCOPED_TRACE(scale);
        // The label columns take the new font as a change of the desktop's text gives it them.
        QFont font = built;
        font.setPointSizeF(built.pointSizeF() * scale);
        for (XQUILabelColumn* column : columns)
            column->setFont(font);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        for (const QString& label :
             {QStringLiteral("Amount"), QStringLiteral("Minimum Spend"), QStringLiteral("Maximum Spend"),
              QStringLiteral("Per Coupon"), QStringLiteral("Per User")}) {
            SCOPED_TRACE(label.toStdString());
            QLabel* message = label == QStringLiteral("Per Coupon") || label == QStringLiteral("Per User")
                                  ? static_cast<QLabel*>(sheet.limitMessage(label))
                                  : static_cast<QLabel*>(sheet.amountMessage(label));
            ASSERT_NE(message, nullptr);
            const int boxLeft = left(sheet.field(label)->fieldBox());
            const int textLeft = left(message) + message->contentsMargins().left() + message->indent();
            EXPECT_NEAR(textLeft, boxLeft, 2);
        }
        // The expiry's row starts where the label column ends.
        const QWidget* dateRow = sheet.datePicker()->parentWidget();
        const QWidget* column = sheet.field(QStringLiteral("Amount"))->labelColumn();
        EXPECT_EQ(dateRow->layout()->contentsMargins().left(), column->width());
        if (scale == 2.0) {
            EXPECT_GT(column->width(), 100) << "the labels need more than their design width";
        }
    }
}

// ---- the editor's parsing ---------------------------------------------------------------------

TEST(CouponEditorParsing, ExpiryDates) {
    const std::pair<std::string, std::optional<QDate>> cases[] = {
        {"2025-06-30", QDate(2025, 6, 30)},
        {"2026-12-31T00:00:00", QDate(2026, 12, 31)},
        {"2026-12-31T23:59:59", QDate(2026, 12, 31)},
        {"2026-02-30", std::nullopt},
        {"31/12/2026", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(XQWooCouponEditorView::parseExpiry(text), expected) << text;
}

} // namespace
